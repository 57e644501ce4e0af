// The colours the screen and bitmaps are drawn in: their pixels are indices into one table of 256.
// The first 16 entries are the 16-colour desktop's; any other colour drawn takes the next free
// entry and keeps its exact value. Once all 256 are taken, a new colour is drawn as the nearest.
#pragma once

#include <cstdint>

namespace win16 {

// The index of `colour` (0x00RRGGBB), which is added when it is new.
uint8_t PaletteIndex(uint32_t colour);
// The colour of each index, 256 entries (those not taken are black).
const uint32_t* PaletteColours();
inline uint32_t PaletteColour(uint8_t index) {
    return PaletteColours()[index];
}
// How many entries are taken; it only grows, so a copy made for a size stays right for it.
int PaletteSize();

// Converts `count` indices at `from` to colours at `to`.
inline void PaletteRow(const uint8_t* from, int count, uint32_t* to) {
    const uint32_t* colours = PaletteColours();
    for (int i = 0; i < count; ++i)
        to[i] = colours[from[i]];
}

} // namespace win16
