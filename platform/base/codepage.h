// The platform's ANSI code page, Windows-1252, and its Unicode forms.
#pragma once

#include <cstdint>
#include <string>

namespace win16 {

// The Unicode character of an ANSI byte; the five bytes the code page leaves unassigned map to
// the C1 controls of the same value, as the desktop's own conversion does.
char32_t Cp1252ToUnicode(unsigned char c);
// The ANSI byte of a Unicode character, 0 when the code page has none (C1 controls included).
uint8_t AnsiFromUnicode(char32_t cp);
// The ANSI byte of the first character of UTF-8 text, 0 when it has none or the text is cut.
uint8_t AnsiChar(const char* utf8);
// The UTF-8 form of ANSI text; unassigned bytes become '?'.
std::string Utf8FromAnsi(const std::string& ansi);
// The ANSI form of UTF-8 text; characters the code page lacks, and bytes that are no UTF-8,
// become '?'.
std::string AnsiFromUtf8(const std::string& utf8);
// ANSI text as ISO 8859-1 and back: the bytes 0x80 to 0x9F, which differ, become '?'.
std::string Latin1FromAnsi(const std::string& ansi);
std::string AnsiFromLatin1(const std::string& latin1);

} // namespace win16
