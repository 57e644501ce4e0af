// Password encoding, bit for bit as the other savers sharing the "Password" key expect it.
#include "password/encoding.h"

namespace {

// Safe characters are what the settings file can hold as a value: no control character, no
// space, none of "=", "[" and "]", and none of 0x7F to 0x90 or 0x93 to 0x9F.
BOOL IsSafeCharacter(BYTE c) {
    if (c <= 0x20)
        return FALSE;
    if (c == '=' || c == '[' || c == ']')
        return FALSE;
    if (c >= 0x7F && c <= 0x90)
        return FALSE;
    if (c >= 0x93 && c <= 0x9F)
        return FALSE;
    return TRUE;
}

// The first position of a pass has no neighbour; the fixed 42 takes its place.
BYTE ScrambleFirst(BYTE c, SHORT n) {
    XorIfSafe(c, n);
    XorIfSafe(c, 42);
    return c;
}

BYTE ScrambleNext(BYTE c, SHORT n, SHORT i, BYTE neighbour) {
    XorIfSafe(c, n);
    XorIfSafe(c, i);
    XorIfSafe(c, neighbour);
    return c;
}

} // namespace

BOOL XorIfSafe(BYTE& c, SHORT v) {
    BYTE result = static_cast<BYTE>(c ^ (v & 0xFF));
    if (!IsSafeCharacter(result))
        return FALSE;
    c = result;
    return TRUE;
}

void ScramblePassword(LPSTR text) {
    SHORT n = lstrlen(text);
    if (n == 0)
        return;
    BYTE* s = reinterpret_cast<BYTE*>(text);

    // Ascending: each position mixes in the one just rewritten before it.
    s[0] = ScrambleFirst(s[0], n);
    for (SHORT i = 1; i < n; ++i)
        s[i] = ScrambleNext(s[i], n, i, s[i - 1]);
    if (n == 1)
        return;

    // Descending: each position mixes in the one just rewritten after it.
    s[n - 1] = ScrambleFirst(s[n - 1], n);
    for (SHORT i = static_cast<SHORT>(n - 2); i >= 0; --i)
        s[i] = ScrambleNext(s[i], n, i, s[i + 1]);
}

void EncodePassword(LPSTR text) {
    AnsiUpper(text);
    ScramblePassword(text);
}

void WipePassword(LPSTR buffer, size_t size) {
    volatile char* p = buffer;
    for (size_t i = 0; i < size; ++i)
        p[i] = 0;
}
