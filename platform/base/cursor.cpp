/*
 * Turns small character drawings into cursor images. DrawCursor picks the rows and the hot spot
 * for a shape, sizes the image from the longest row, then enlarges each character into a square
 * block of cells.
 */
#include "base/cursor.h"

#include <algorithm>
#include <cstring>

namespace win16 {
namespace {

// '#' black, 'o' white, ' ' clear.
const char* const Arrow[] = {
    "#",         "##",        "#o#",        "#oo#",        "#ooo#",     "#oooo#",   "#ooooo#",
    "#oooooo#",  "#ooooooo#", "#oooooooo#", "#ooooo#####", "#oo#oo#",   "#o# #oo#", "##  #oo#",
    "#    #oo#", "     #oo#", "      #oo#", "      #oo#",  "       ##",
};
// The stem stands in column 3 of 7, which the hot spot in DrawCursor relies on.
const char* const IBeam[] = {
    "### ###", "   #", "   #", "   #", "   #", "   #", "   #", "   #",
    "   #",    "   #", "   #", "   #", "   #", "   #", "   #", "### ###",
};

} // namespace

CursorImage DrawCursor(PointerShape shape, int scale) {
    scale = std::max(1, scale);
    CursorImage c;
    const char* const* rows = nullptr;
    int count = 0;
    switch (shape) {
    case PointerShape::Hidden:
        c.width = c.height = 1;
        c.cells.assign(1, 0);
        return c;
    case PointerShape::Arrow:
        rows = Arrow;
        count = static_cast<int>(std::size(Arrow));
        break;
    case PointerShape::IBeam:
        rows = IBeam;
        count = static_cast<int>(std::size(IBeam));
        // The hot spot scales with the picture: at scale 2 it is (6, 16) in an image of 14 x 32.
        // The arrow keeps (0, 0), its tip.
        c.hotX = 3 * scale;
        c.hotY = 8 * scale;
        break;
    }
    int width = 0;
    for (int r = 0; r < count; ++r)
        width = std::max(width, static_cast<int>(std::strlen(rows[r])));
    c.width = width * scale;
    c.height = count * scale;
    c.cells.assign(static_cast<size_t>(c.width) * c.height, 0);
    for (int y = 0; y < c.height; ++y) {
        const char* row = rows[y / scale];
        int length = static_cast<int>(std::strlen(row));
        // Rows may be shorter than the widest one; the loop stops at the row's end and the cells
        // beyond keep the 0 they were filled with.
        for (int x = 0; x < c.width && x / scale < length; ++x) {
            char k = row[x / scale];
            c.cells[static_cast<size_t>(y) * c.width + x] = k == '#' ? 1 : k == 'o' ? 2 : 0;
        }
    }
    return c;
}

} // namespace win16
