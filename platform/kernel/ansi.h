// Code page 1252 case mapping shared by the kernel, USER and the profile code.
#pragma once

#include <string_view>

namespace win16::ansi {

// The desktop's own case pairs: a-z with A-Z, and 0xE0-0xFE (but 0xF7) with 0xC0-0xDE.
unsigned char ToUpper(unsigned char c);
unsigned char ToLower(unsigned char c);

// Compares as unsigned bytes after upper-casing both sides: <0, 0 or >0.
int CompareNoCase(std::string_view a, std::string_view b);
inline bool EqualNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && CompareNoCase(a, b) == 0;
}

} // namespace win16::ansi
