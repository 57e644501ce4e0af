/*
 * Keeps the process-wide table that gives each drawn colour an 8-bit index. PaletteIndex tries the
 * last colour asked for, then searches the taken entries, then appends, and falls back on Nearest
 * once the table is full. Entries are never changed or removed, so an index handed out keeps its
 * colour.
 */
#include "base/palette.h"

#include <initializer_list>

namespace win16 {
namespace {

struct Table {
    uint32_t colours[256] = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080,
                             0x008080, 0xC0C0C0, 0x808080, 0xFF0000, 0x00FF00, 0xFFFF00,
                             0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
    int size = 16;
    // The starting pair is already true, since entry 0 is black.
    uint32_t lastColour = 0;
    uint8_t lastIndex = 0;
};

Table& TheTable() {
    static Table table;
    return table;
}

// Compares by the sum of squared channel differences; on a tie the lower index wins, because only
// a strictly smaller distance replaces the best.
int Nearest(const Table& t, uint32_t colour) {
    auto channel = [](uint32_t c, int shift) { return static_cast<int>((c >> shift) & 0xFF); };
    int best = 0;
    long bestDistance = -1;
    for (int i = 0; i < t.size; ++i) {
        long d = 0;
        for (int shift : {16, 8, 0}) {
            long e = channel(colour, shift) - channel(t.colours[i], shift);
            d += e * e;
        }
        if (bestDistance < 0 || d < bestDistance) {
            best = i;
            bestDistance = d;
        }
    }
    return best;
}

} // namespace

uint8_t PaletteIndex(uint32_t colour) {
    Table& t = TheTable();
    // The top byte is cleared so that it cannot make equal colours look different.
    colour &= 0xFFFFFF;
    if (colour == t.lastColour)
        return t.lastIndex;
    int found = -1;
    for (int i = 0; i < t.size && found < 0; ++i)
        if (t.colours[i] == colour)
            found = i;
    if (found < 0 && t.size < 256) {
        found = t.size++;
        t.colours[found] = colour;
    }
    if (found < 0)
        return static_cast<uint8_t>(Nearest(t, colour)); // not remembered: the table is full
    t.lastColour = colour;
    t.lastIndex = static_cast<uint8_t>(found);
    return t.lastIndex;
}

const uint32_t* PaletteColours() {
    return TheTable().colours;
}

int PaletteSize() {
    return TheTable().size;
}

} // namespace win16
