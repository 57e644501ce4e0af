// The kernel's 8-bit text functions: case mapping, comparison, copying and wsprintf.
#include "kernel/ansi.h"

#include <win16.h>

#include <array>
#include <cstdarg>
#include <cstring>

namespace win16::ansi {
namespace {

constexpr bool IsLowerLetter(unsigned c) {
    return (c >= 'a' && c <= 'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7);
}
constexpr bool IsUpperLetter(unsigned c) {
    return (c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7);
}

// Each pair differs by 0x20 in both ranges.
constexpr std::array<unsigned char, 256> MakeUpperTable() {
    std::array<unsigned char, 256> table{};
    for (unsigned c = 0; c < 256; ++c)
        table[c] = static_cast<unsigned char>(IsLowerLetter(c) ? c - 0x20 : c);
    return table;
}
constexpr std::array<unsigned char, 256> MakeLowerTable() {
    std::array<unsigned char, 256> table{};
    for (unsigned c = 0; c < 256; ++c)
        table[c] = static_cast<unsigned char>(IsUpperLetter(c) ? c + 0x20 : c);
    return table;
}

constexpr auto Upper = MakeUpperTable();
constexpr auto Lower = MakeLowerTable();

} // namespace

unsigned char ToUpper(unsigned char c) {
    return Upper[c];
}
unsigned char ToLower(unsigned char c) {
    return Lower[c];
}

int CompareNoCase(std::string_view a, std::string_view b) {
    size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        int ca = Upper[static_cast<unsigned char>(a[i])];
        int cb = Upper[static_cast<unsigned char>(b[i])];
        if (ca != cb)
            return ca - cb;
    }
    if (a.size() == b.size())
        return 0;
    return a.size() < b.size() ? -1 : 1;
}

} // namespace win16::ansi

namespace {

using win16::ansi::ToLower;
using win16::ansi::ToUpper;

// A null pointer reads as the empty text, so comparisons never fault.
const char* OrEmpty(LPCSTR text) {
    return text ? text : "";
}

SHORT Sign(int difference) {
    return static_cast<SHORT>(difference < 0 ? -1 : difference > 0);
}

LPSTR MapText(LPSTR text, unsigned char (*map)(unsigned char)) {
    // A value below 0x10000 is one character passed in place of a pointer.
    if (IS_INTRESOURCE(text)) {
        auto c = static_cast<unsigned char>(reinterpret_cast<uintptr_t>(text));
        return reinterpret_cast<LPSTR>(static_cast<uintptr_t>(map(c)));
    }
    for (char* p = text; *p; ++p)
        *p = static_cast<char>(map(static_cast<unsigned char>(*p)));
    return text;
}

} // namespace

SHORT lstrlen(LPCSTR text) {
    if (!text)
        return 0;
    // The 16-bit count saturates rather than turning negative.
    size_t n = strnlen(text, 0x7FFF);
    return static_cast<SHORT>(n);
}

SHORT lstrcmp(LPCSTR a, LPCSTR b) {
    return Sign(std::strcmp(OrEmpty(a), OrEmpty(b)));
}

SHORT lstrcmpi(LPCSTR a, LPCSTR b) {
    return Sign(win16::ansi::CompareNoCase(OrEmpty(a), OrEmpty(b)));
}

LPSTR lstrcpy(LPSTR dest, LPCSTR src) {
    if (!dest || !src)
        return nullptr;
    std::memmove(dest, src, std::strlen(src) + 1);
    return dest;
}

LPSTR lstrcat(LPSTR dest, LPCSTR src) {
    if (!dest || !src)
        return nullptr;
    size_t len = std::strlen(dest);
    std::memmove(dest + len, src, std::strlen(src) + 1);
    return dest;
}

LPSTR AnsiUpper(LPSTR text) {
    return MapText(text, ToUpper);
}
LPSTR AnsiLower(LPSTR text) {
    return MapText(text, ToLower);
}

namespace {

// The classic function never writes more than this, zero included.
constexpr size_t FormatLimit = 1024;

class Output {
  public:
    explicit Output(char* buffer) : buffer_(buffer) {}

    void Put(char c) {
        if (length_ < FormatLimit - 1)
            buffer_[length_++] = c;
    }
    void Repeat(char c, size_t count) {
        for (size_t i = 0; i < count && length_ < FormatLimit - 1; ++i)
            Put(c);
    }
    void Append(const char* text, size_t count) {
        for (size_t i = 0; i < count && length_ < FormatLimit - 1; ++i)
            Put(text[i]);
    }
    bool Full() const { return length_ >= FormatLimit - 1; }
    SHORT Finish() {
        buffer_[length_] = '\0';
        return static_cast<SHORT>(length_);
    }

  private:
    char* buffer_;
    size_t length_ = 0;
};

struct Spec {
    bool left = false;
    bool zero = false;
    bool alternate = false;
    size_t width = 0;
    bool hasPrecision = false;
    size_t precision = 0;
    bool isLong = false;
};

// Widths past the output limit cannot show, so they saturate instead of overflowing.
size_t ReadNumber(const char*& p) {
    size_t n = 0;
    while (*p >= '0' && *p <= '9') {
        if (n < FormatLimit)
            n = n * 10 + static_cast<size_t>(*p - '0');
        ++p;
    }
    return n;
}

void Pad(Output& out, const Spec& spec, const char* body, size_t bodyLength, const char* prefix,
         size_t prefixLength) {
    size_t total = bodyLength + prefixLength;
    size_t padding = spec.width > total ? spec.width - total : 0;
    if (spec.left) {
        out.Append(prefix, prefixLength);
        out.Append(body, bodyLength);
        out.Repeat(' ', padding);
    } else if (spec.zero) {
        out.Append(prefix, prefixLength);
        out.Repeat('0', padding);
        out.Append(body, bodyLength);
    } else {
        out.Repeat(' ', padding);
        out.Append(prefix, prefixLength);
        out.Append(body, bodyLength);
    }
}

void FormatNumber(Output& out, const Spec& spec, char conversion, va_list& args) {
    // Arguments arrive promoted to int; WORD and SHORT ones keep only their 16 bits.
    int raw = va_arg(args, int);
    bool isSigned = conversion == 'd' || conversion == 'i';
    bool negative = false;
    uint32_t magnitude;
    if (spec.isLong) {
        auto value = static_cast<uint32_t>(raw);
        negative = isSigned && static_cast<int32_t>(value) < 0;
        magnitude = negative ? 0u - value : value;
    } else if (isSigned) {
        int16_t value = static_cast<int16_t>(raw);
        negative = value < 0;
        magnitude = static_cast<uint32_t>(negative ? -static_cast<int32_t>(value) : value);
    } else {
        magnitude = static_cast<uint16_t>(raw);
    }

    const char* digits = conversion == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
    unsigned base = (conversion == 'x' || conversion == 'X') ? 16 : 10;
    char body[16];
    size_t length = 0;
    do {
        body[sizeof body - 1 - length++] = digits[magnitude % base];
        magnitude /= base;
    } while (magnitude != 0);

    char prefix[2];
    size_t prefixLength = 0;
    if (negative) {
        prefix[prefixLength++] = '-';
    } else if (spec.alternate && base == 16 && raw != 0) {
        prefix[prefixLength++] = '0';
        prefix[prefixLength++] = conversion;
    }
    Pad(out, spec, body + sizeof body - length, length, prefix, prefixLength);
}

} // namespace

SHORT wsprintf(LPSTR buffer, LPCSTR format, ...) {
    if (!buffer)
        return 0;
    Output out(buffer);
    if (!format)
        return out.Finish();
    va_list args;
    va_start(args, format);
    const char* p = format;
    while (*p && !out.Full()) {
        if (*p != '%') {
            out.Put(*p++);
            continue;
        }
        ++p;
        Spec spec;
        for (;; ++p) {
            if (*p == '-') {
                spec.left = true;
            } else if (*p == '0') {
                spec.zero = true;
            } else if (*p == '#') {
                spec.alternate = true;
            } else {
                break;
            }
        }
        spec.width = ReadNumber(p);
        if (*p == '.') {
            ++p;
            spec.hasPrecision = true;
            spec.precision = ReadNumber(p);
        }
        if (*p == 'l' || *p == 'L') {
            spec.isLong = true;
            ++p;
        } else if (*p == 'h') {
            ++p;
        }
        char conversion = *p;
        if (conversion == '\0')
            break;
        ++p;
        switch (conversion) {
        case 'd':
        case 'i':
        case 'u':
        case 'x':
        case 'X': FormatNumber(out, spec, conversion, args); break;
        case 'c': {
            char c = static_cast<char>(va_arg(args, int));
            Spec plain = spec;
            plain.zero = false;
            Pad(out, plain, &c, 1, nullptr, 0);
            break;
        }
        case 's': {
            const char* text = va_arg(args, const char*);
            text = text ? text : "";
            size_t length = spec.hasPrecision ? strnlen(text, spec.precision) : std::strlen(text);
            Spec plain = spec;
            plain.zero = false;
            Pad(out, plain, text, length, nullptr, 0);
            break;
        }
        default:
            // "%%" and unknown conversions print the character itself.
            out.Put(conversion);
            break;
        }
    }
    va_end(args);
    return out.Finish();
}
