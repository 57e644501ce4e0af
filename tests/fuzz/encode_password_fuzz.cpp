// Fuzzes the password encoding over every text a 20-character password edit control can hold.
#include "password/encoding.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

bool InSafeSet(unsigned c) {
    return (c >= 0x21 && c <= 0x3C) || (c >= 0x3E && c <= 0x5A) || c == 0x5C ||
           (c >= 0x5E && c <= 0x7E) || c == 0x91 || c == 0x92 || c >= 0xA0;
}

// Encodes in a 21-byte buffer whose bytes past the terminator are marked, and traps when any of
// them changes or the length does.
void EncodeChecked(const char* plain, size_t length, char* encoded) {
    char buffer[21];
    std::memset(buffer, '#', sizeof buffer);
    std::memcpy(buffer, plain, length);
    buffer[length] = '\0';
    EncodePassword(buffer);
    if (std::strlen(buffer) != length)
        __builtin_trap();
    for (size_t i = length + 1; i < sizeof buffer; ++i) {
        if (buffer[i] != '#')
            __builtin_trap();
    }
    std::memcpy(encoded, buffer, length + 1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    size_t length = size < 20 ? size : 20;
    char plain[21];
    // A zero byte would end the text early; the edit control never yields one.
    for (size_t i = 0; i < length; ++i)
        plain[i] = static_cast<char>(data[i] ? data[i] : 0x01);
    plain[length] = '\0';

    char encoded[21];
    EncodeChecked(plain, length, encoded);

    char upper[21];
    std::memcpy(upper, plain, length + 1);
    AnsiUpper(upper);
    for (size_t i = 0; i < length; ++i) {
        auto e = static_cast<unsigned char>(encoded[i]);
        if (e != static_cast<unsigned char>(upper[i]) && !InSafeSet(e))
            __builtin_trap();
    }

    char lower[21];
    std::memcpy(lower, plain, length + 1);
    AnsiLower(lower);
    char fromUpper[21];
    char fromLower[21];
    EncodeChecked(upper, length, fromUpper);
    EncodeChecked(lower, length, fromLower);
    if (std::memcmp(fromUpper, encoded, length + 1) != 0 ||
        std::memcmp(fromLower, encoded, length + 1) != 0)
        __builtin_trap();
    return 0;
}
