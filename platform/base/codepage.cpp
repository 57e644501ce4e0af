#include "base/codepage.h"

namespace win16 {
namespace {

// 0x80..0x9F; 0 where the code page assigns nothing.
constexpr char16_t Cp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

bool Assigned(unsigned char c) {
    return c < 0x80 || c >= 0xA0 || Cp1252High[c - 0x80] != 0;
}

} // namespace

char32_t Cp1252ToUnicode(unsigned char c) {
    if (c < 0x80 || c >= 0xA0 || !Assigned(c))
        return c;
    return Cp1252High[c - 0x80];
}

uint8_t AnsiFromUnicode(char32_t cp) {
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF))
        return static_cast<uint8_t>(cp);
    for (int i = 0; i < 32; ++i)
        if (Cp1252High[i] != 0 && Cp1252High[i] == cp)
            return static_cast<uint8_t>(0x80 + i);
    return 0;
}

uint8_t AnsiChar(const char* utf8) {
    if (utf8 == nullptr)
        return 0;
    const auto* s = reinterpret_cast<const unsigned char*>(utf8);
    char32_t cp;
    if (s[0] < 0x80) {
        cp = s[0];
    } else if ((s[0] & 0xE0) == 0xC0 && (s[1] & 0xC0) == 0x80) {
        cp = ((s[0] & 0x1Fu) << 6) | (s[1] & 0x3Fu);
    } else if ((s[0] & 0xF0) == 0xE0 && (s[1] & 0xC0) == 0x80 && (s[2] & 0xC0) == 0x80) {
        cp = ((s[0] & 0x0Fu) << 12) | ((s[1] & 0x3Fu) << 6) | (s[2] & 0x3Fu);
    } else {
        return 0;
    }
    return AnsiFromUnicode(cp);
}

std::string Utf8FromAnsi(const std::string& ansi) {
    std::string out;
    for (unsigned char c : ansi) {
        char32_t cp = Assigned(c) ? Cp1252ToUnicode(c) : U'?';
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

std::string AnsiFromUtf8(const std::string& utf8) {
    std::string out;
    const auto* s = reinterpret_cast<const unsigned char*>(utf8.data());
    const size_t n = utf8.size();
    for (size_t i = 0; i < n;) {
        unsigned char c = s[i];
        size_t length = c < 0x80             ? 1
                        : (c & 0xE0) == 0xC0 ? 2
                        : (c & 0xF0) == 0xE0 ? 3
                        : (c & 0xF8) == 0xF0 ? 4
                                             : 0;
        bool whole = length != 0 && i + length <= n;
        for (size_t k = 1; whole && k < length; ++k)
            whole = (s[i + k] & 0xC0) == 0x80;
        if (!whole) {
            out += '?';
            ++i;
            continue;
        }
        char32_t cp = length == 1 ? c : c & (0x7F >> length);
        for (size_t k = 1; k < length; ++k)
            cp = (cp << 6) | (s[i + k] & 0x3Fu);
        i += length;
        if (cp == 0)
            continue;
        uint8_t a = AnsiFromUnicode(cp);
        out += a != 0 ? static_cast<char>(a) : '?';
    }
    return out;
}

std::string Latin1FromAnsi(const std::string& ansi) {
    std::string out = ansi;
    for (char& c : out)
        if (static_cast<unsigned char>(c) >= 0x80 && static_cast<unsigned char>(c) < 0xA0)
            c = '?';
    return out;
}

std::string AnsiFromLatin1(const std::string& latin1) {
    return Latin1FromAnsi(latin1);
}

} // namespace win16
