// The kernel's 8-bit text functions: code page 1252 case pairs, comparisons and wsprintf.
#include <win16.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

std::string Upper(std::string text) {
    AnsiUpper(text.data());
    return text;
}
std::string Lower(std::string text) {
    AnsiLower(text.data());
    return text;
}

TEST(AnsiTest, CaseMappingUsesTheCodePagePairsOnly) {
    struct {
        unsigned char lower;
        unsigned char upper;
    } pairs[] = {
        {'a', 'A'},   {'z', 'Z'},   {0xE0, 0xC0}, {0xE9, 0xC9},
        {0xF6, 0xD6}, {0xF8, 0xD8}, {0xFE, 0xDE},
    };
    for (auto p : pairs) {
        SCOPED_TRACE(static_cast<int>(p.lower));
        EXPECT_EQ(Upper(std::string(1, static_cast<char>(p.lower))),
                  std::string(1, static_cast<char>(p.upper)));
        EXPECT_EQ(Lower(std::string(1, static_cast<char>(p.upper))),
                  std::string(1, static_cast<char>(p.lower)));
    }
    // Division and multiplication signs, y with diaeresis, sharp s, micro sign and the
    // characters beside the letter ranges have no partner here.
    for (unsigned char same : {0xF7, 0xD7, 0xFF, 0xDF, 0xB5, 0x9A, 0x8A, 0x40, 0x5B, 0x60, 0x7B}) {
        SCOPED_TRACE(static_cast<int>(same));
        std::string one(1, static_cast<char>(same));
        EXPECT_EQ(Upper(one), one);
        EXPECT_EQ(Lower(one), one);
    }
    // Across all bytes exactly the 56 lower-case letters change.
    std::string all;
    for (int c = 1; c < 256; ++c) {
        all += static_cast<char>(c);
    }
    std::string upper = Upper(all);
    int changed = 0;
    for (size_t i = 0; i < all.size(); ++i) {
        changed += all[i] != upper[i];
    }
    EXPECT_EQ(changed, 56);
    EXPECT_EQ(Upper("Mixed \xE9t\xE9 Text"), "MIXED \xC9T\xC9 TEXT");
}

TEST(AnsiTest, CaseMappingReturnsItsArgumentOrTheOneCharacter) {
    char text[] = "abc";
    EXPECT_EQ(AnsiUpper(text), text);
    EXPECT_EQ(AnsiLower(text), text);
    // A character in place of a pointer comes back converted, in the same form.
    auto asPointer = [](unsigned c) { return reinterpret_cast<LPSTR>(static_cast<uintptr_t>(c)); };
    EXPECT_EQ(AnsiUpper(asPointer('q')), asPointer('Q'));
    EXPECT_EQ(AnsiUpper(asPointer(0xE9)), asPointer(0xC9));
    EXPECT_EQ(AnsiLower(asPointer('Q')), asPointer('q'));
    EXPECT_EQ(AnsiUpper(asPointer(0xFF)), asPointer(0xFF));
    EXPECT_EQ(AnsiUpper(nullptr), nullptr);
}

int SignOf(int v) {
    return (v > 0) - (v < 0);
}

TEST(AnsiTest, ComparisonsAreUnsignedAndCaseBlindOnlyForPairs) {
    struct {
        const char* a;
        const char* b;
        int cmpi;
        int cmp;
    } cases[] = {
        {"abc", "ABC", 0, 1},
        {"\xE9t\xE9", "\xC9T\xC9", 0, 1},
        {"\xF7", "\xD7", 1, 1},
        {"\xFF", "\xDF", 1, 1},
        {"a", "b", -1, -1},
        {"B", "a", 1, -1},
        // Both sides are upper-cased: '[' sorts after the letters.
        {"[", "a", 1, -1},
        {"\xE0", "z", 1, 1},
        {"\x80", "a", 1, 1},
        {"abc", "abcd", -1, -1},
        {"", "", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        EXPECT_EQ(SignOf(lstrcmpi(c.a, c.b)), c.cmpi);
        EXPECT_EQ(SignOf(lstrcmpi(c.b, c.a)), -c.cmpi);
        EXPECT_EQ(SignOf(lstrcmp(c.a, c.b)), c.cmp);
    }
    EXPECT_EQ(lstrcmpi(nullptr, ""), 0);
    EXPECT_LT(lstrcmp(nullptr, "a"), 0);
}

TEST(AnsiTest, LengthCopyAndConcatenate) {
    EXPECT_EQ(lstrlen("abc"), 3);
    EXPECT_EQ(lstrlen(""), 0);
    EXPECT_EQ(lstrlen(nullptr), 0);

    char buffer[16] = "#";
    EXPECT_EQ(lstrcpy(buffer, "ab"), buffer);
    EXPECT_EQ(lstrcat(buffer, "cd"), buffer);
    EXPECT_STREQ(buffer, "abcd");
    EXPECT_EQ(lstrcpy(nullptr, "x"), nullptr);
    EXPECT_EQ(lstrcpy(buffer, nullptr), nullptr);
    EXPECT_EQ(lstrcat(buffer, nullptr), nullptr);
    EXPECT_STREQ(buffer, "abcd");
}

TEST(AnsiTest, FormatsIntegersInSixteenOrThirtyTwoBits) {
    struct {
        const char* format;
        int arg;
        const char* expected;
    } cases[] = {
        {"%u", -1, "65535"},
        {"%u", 65536, "0"},
        {"%d", 65535, "-1"},
        {"%d", -32768, "-32768"},
        {"%i", 40000, "-25536"},
        {"%5d", 42, "   42"},
        {"%-5d|", 42, "42   |"},
        {"%05d", -42, "-0042"},
        {"%x", 0xBEEF, "beef"},
        {"%X", 255, "FF"},
        {"%x", 0x12345, "2345"},
        {"%#x", 255, "0xff"},
        {"%lu", static_cast<int>(4000000000u), "4000000000"},
        {"%ld", -100000, "-100000"},
        {"%ld", INT32_MIN, "-2147483648"},
        {"%lx", static_cast<int>(0xDEADBEEFu), "deadbeef"},
        {"%lX", 0x1A2B3C, "1A2B3C"},
        {"%c", 'A', "A"},
        {"%3c|", 'z', "  z|"},
        {"100%%", 0, "100%"},
        {"%q", 0, "q"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        char buffer[64];
        SHORT n = wsprintf(buffer, c.format, c.arg);
        EXPECT_STREQ(buffer, c.expected);
        EXPECT_EQ(n, static_cast<SHORT>(std::strlen(c.expected)));
    }
}

TEST(AnsiTest, FormatsStrings) {
    struct {
        const char* format;
        const char* arg;
        const char* expected;
    } cases[] = {
        {"%s", "hi", "hi"},
        {"%-5s|", "ab", "ab   |"},
        {"%5s|", "ab", "   ab|"},
        {"%.2s", "abc", "ab"},
        {"%5.1s|", "abc", "    a|"},
        {"[%s]", nullptr, "[]"},
        {"%s", "\xE9\xFF", "\xE9\xFF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        char buffer[64];
        SHORT n = wsprintf(buffer, c.format, c.arg);
        EXPECT_STREQ(buffer, c.expected);
        EXPECT_EQ(n, static_cast<SHORT>(std::strlen(c.expected)));
    }
    char buffer[64];
    EXPECT_EQ(wsprintf(buffer, "%s=%d (%lu) %c", "Timeout", -5, 70000, '!'), 20);
    EXPECT_STREQ(buffer, "Timeout=-5 (70000) !");
}

TEST(AnsiTest, FormatStopsAt1024BytesWithTheZero) {
    std::string longText(2000, 'x');
    std::string buffer(1100, '#');
    EXPECT_EQ(wsprintf(buffer.data(), "%s", longText.c_str()), 1023);
    EXPECT_EQ(buffer.substr(0, 1023), std::string(1023, 'x'));
    EXPECT_EQ(buffer[1023], '\0');
    EXPECT_EQ(buffer[1024], '#');

    buffer.assign(1100, '#');
    EXPECT_EQ(wsprintf(buffer.data(), "ab%5000d", 7), 1023);
    EXPECT_EQ(buffer.substr(0, 4), "ab  ");
    EXPECT_EQ(buffer[1023], '\0');
    EXPECT_EQ(buffer[1024], '#');

    EXPECT_EQ(wsprintf(nullptr, "%d", 1), 0);
    char small[4] = "zzz";
    EXPECT_EQ(wsprintf(small, nullptr), 0);
    EXPECT_STREQ(small, "");
}

} // namespace
