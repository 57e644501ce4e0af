// Password encoding: the form in which the saver password is stored and compared.
#pragma once

#include <cstddef>

#include "win16.h"

// Upper-cases the text in place, then scrambles it; the length never changes.
void EncodePassword(LPSTR text);
// Scrambles an already upper-cased text in place.
void ScramblePassword(LPSTR text);
// Replaces c with c XOR (v AND 0xFF) and returns TRUE when that value is a safe character;
// otherwise leaves c as it is and returns FALSE.
BOOL XorIfSafe(BYTE& c, SHORT v);
// Clears a buffer that held a typed password before it goes out of scope, in writes that the
// compiler keeps.
void WipePassword(LPSTR buffer, size_t size);
