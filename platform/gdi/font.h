// Fonts for GDI's text: a scalable sans face found through fontconfig, rendered by FreeType
// without smoothing, one bitmap per code page 1252 byte.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "base/codepage.h"
#include "gdi/gdi.h"

namespace win16 {

// One character's bitmap; (left, top) places its top-left pixel relative to the pen position
// on the baseline, top counting upwards.
struct Glyph {
    int advance = 0;
    int left = 0, top = 0;
    int width = 0, height = 0;
    std::vector<uint8_t> ink; // width * height, 1 where the character is drawn

    bool At(int x, int y) const { return ink[static_cast<size_t>(y) * width + x] != 0; }
};

struct LoadedFont {
    int ascent = 0, descent = 0; // the cell is ascent + descent rows, baseline after ascent
    int internalLeading = 0, externalLeading = 0;
    int aveCharWidth = 0, maxCharWidth = 0;
    int emHeight = 0;
    std::array<Glyph, 256> glyphs;

    int Height() const { return ascent + descent; }
    const Glyph& For(unsigned char c) const { return glyphs[c]; }
};

// The rendered font for a font object (the stock system font for null), loading it on first
// use; null when no usable face is installed.
const LoadedFont* FontFor(FontObject* font);

// True once FreeType or fontconfig has been started.
bool FontsLoaded();

} // namespace win16
