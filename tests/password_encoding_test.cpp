// Password encoding: the stored form must match the other savers' byte for byte.
#include "password/encoding.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>

namespace {

// Bytes written as space-separated hex pairs, so high characters read unambiguously.
std::string Bytes(const char* hex) {
    std::istringstream in(hex);
    std::string out;
    std::string pair;
    while (in >> pair)
        out += static_cast<char>(std::strtoul(pair.c_str(), nullptr, 16));
    return out;
}

std::string Hex(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        char pair[4];
        std::snprintf(pair, sizeof pair, "%s%02X", out.empty() ? "" : " ", c);
        out += pair;
    }
    return out;
}

// A 21-byte buffer as every caller uses, with the bytes past the terminator marked.
std::string Encoded(const std::string& plain) {
    char buffer[21];
    std::fill(std::begin(buffer), std::end(buffer), '#');
    plain.copy(buffer, plain.size());
    buffer[plain.size()] = '\0';
    EncodePassword(buffer);
    std::string encoded(buffer);
    for (size_t i = plain.size() + 1; i < sizeof buffer; ++i)
        EXPECT_EQ(buffer[i], '#') << "byte " << i << " past the terminator was written";
    return encoded;
}

// The safe set written as the ranges it accepts.
bool InSafeSet(unsigned c) {
    return (c >= 0x21 && c <= 0x3C) || (c >= 0x3E && c <= 0x5A) || c == 0x5C ||
           (c >= 0x5E && c <= 0x7E) || c == 0x91 || c == 0x92 || c >= 0xA0;
}

TEST(PasswordEncodingTest, WorkedExamples) {
    EXPECT_EQ(Hex(Encoded("abc")), "6B 69 43");
    EXPECT_EQ(Hex(Encoded("ABC")), "6B 69 43");
    EXPECT_EQ(Encoded("A"), "j");
    EXPECT_EQ(Encoded("AB"), "A*");

    char upper[] = "ABC";
    ScramblePassword(upper);
    EXPECT_STREQ(upper, "kiC");
}

TEST(PasswordEncodingTest, EmptyTextStaysEmptyAndNothingPastTheTerminatorChanges) {
    EXPECT_EQ(Encoded(""), "");

    char embedded[] = "A\0bc";
    EncodePassword(embedded);
    EXPECT_EQ(std::string(embedded, sizeof embedded), std::string("j\0bc", 5));
}

// Each row traced by hand through both passes; the comment names the refused steps that make
// the row worth having.
TEST(PasswordEncodingTest, HandTracedTexts) {
    struct {
        const char* plain;
        const char* encoded;
    } cases[] = {
        // "hi": pass 2 refuses 28 XOR 2A = 02 at its first position.
        {"68 69", "4A 28"},
        // "_abc": pass 1 refuses 5F XOR 04 = 5B "[" at position 0.
        {"5F 61 62 63", "71 72 46 35"},
        // e acute upper-cases to C9; division sign F7 and y diaeresis FF stay as they are.
        {"E9 F7 FF", "E3 F7 D7"},
        {"C9 F7 FF", "E3 F7 D7"},
        // One character: AB XOR 2A = 81 refused; BB XOR 2A = 91 accepted; B9 XOR 2A = 93
        // refused; BA XOR 2A = 90 refused; 8B XOR 01 = 8A refused, then 8B XOR 2A = A1.
        {"AA", "AB"},
        {"BA", "91"},
        {"B8", "B9"},
        {"BB", "BA"},
        {"8B", "A1"},
        // ")password1234567890z", 20 characters: 29 XOR 14 = 3D "=" is refused at position 0
        // in both passes, 44 XOR 3B = 7F in pass 1 and 52 XOR 2D = 7F in pass 2, 4F XOR 14 =
        // 5B "[" at position 6 in pass 1 and 4E XOR 13 = 5D "]" at position 19 in pass 1.
        {"29 70 61 73 73 77 6F 72 64 31 32 33 34 35 36 37 38 39 30 7A",
         "50 79 7E 53 53 57 4F 52 2D 69 79 3F 54 54 2D 7B 6D 35 50 70"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.plain);
        EXPECT_EQ(Hex(Encoded(Bytes(c.plain))), c.encoded);
    }
}

TEST(PasswordEncodingTest, XorIfSafeAcceptsExactlyTheSafeSet) {
    // Only the low 8 bits of v count: 0x1203 acts as 03 and -214 (0xFF2A) as 2A.
    const SHORT values[] = {0x00, 0x01, 0x03, 0x2A, 0x14, 0x7F, 0xFF, 0x1203, -214, 0x0100};
    for (SHORT v : values) {
        for (unsigned original = 0; original < 256; ++original) {
            SCOPED_TRACE(::testing::Message() << "c " << original << " v " << v);
            unsigned result = original ^ (static_cast<unsigned>(v) & 0xFF);
            BYTE c = static_cast<BYTE>(original);
            BOOL accepted = XorIfSafe(c, v);
            if (InSafeSet(result)) {
                EXPECT_EQ(accepted, TRUE);
                EXPECT_EQ(c, result);
            } else {
                EXPECT_EQ(accepted, FALSE);
                EXPECT_EQ(c, original);
            }
        }
    }
}

TEST(PasswordEncodingTest, GeneratedTextsKeepTheirLengthAndGiveOnlySafeCharacters) {
    std::mt19937 random(20240601);
    for (int round = 0; round < 20000; ++round) {
        std::string plain(random() % 21, '\0');
        for (char& c : plain)
            c = static_cast<char>(random() % 255 + 1);
        SCOPED_TRACE(Hex(plain));

        std::string upper = plain;
        AnsiUpper(upper.data());
        std::string lower = plain;
        AnsiLower(lower.data());

        std::string encoded = Encoded(plain);
        ASSERT_EQ(encoded.size(), plain.size());
        for (size_t i = 0; i < encoded.size(); ++i) {
            auto e = static_cast<unsigned char>(encoded[i]);
            if (e != static_cast<unsigned char>(upper[i])) {
                ASSERT_TRUE(InSafeSet(e)) << "position " << i;
            }
        }
        ASSERT_EQ(Encoded(upper), encoded);
        ASSERT_EQ(Encoded(lower), encoded);
    }
}

TEST(PasswordEncodingTest, StoredValuesDifferingInLetterCaseMatchUnderLstrcmpi) {
    std::string typed = Encoded("abc");
    EXPECT_EQ(lstrcmpi(typed.c_str(), "KIc"), 0);
    EXPECT_NE(lstrcmpi(typed.c_str(), "kiD"), 0);
    // An empty stored value matches only an empty typed text.
    EXPECT_EQ(lstrcmpi(Encoded("").c_str(), ""), 0);
    EXPECT_NE(lstrcmpi(typed.c_str(), ""), 0);
}

} // namespace
