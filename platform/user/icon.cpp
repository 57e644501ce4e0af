// Icons: the program's own from its resources, and the system's, which are drawn here.
#include <cstring>
#include <memory>
#include <unordered_map>

#include "gdi/dib.h"
#include "gdi/gdi.h"
#include "kernel/module.h"
#include "user/user.h"

namespace win16 {
namespace {

struct IconObject {
    Surface image;
    std::vector<uint8_t> opaque; // 1 where the icon covers what is beneath
};

std::unordered_map<HICON, std::unique_ptr<IconObject>> icons;
std::unordered_map<uintptr_t, HICON> systemIcons;

HICON AddIcon(std::unique_ptr<IconObject> icon) {
    HICON h = AllocHandle(HandleKind::Icon);
    if (h != 0)
        icons.emplace(h, std::move(icon));
    return h;
}

uint16_t U16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
uint32_t U32(const uint8_t* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

std::unique_ptr<IconObject> DecodeIco(const uint8_t* data, size_t size) {
    if (size < 6 || U16(data) != 0 || U16(data + 2) != 1)
        return nullptr;
    int count = U16(data + 4);
    for (int i = 0; i < count; ++i) {
        size_t at = 6 + static_cast<size_t>(i) * 16;
        if (at + 16 > size)
            return nullptr;
        uint32_t bytes = U32(data + at + 8), offset = U32(data + at + 12);
        if (offset > size || bytes > size - offset || bytes < 40)
            continue;
        const uint8_t* dib = data + offset;
        int32_t width = static_cast<int32_t>(U32(dib + 4));
        int32_t height2 = static_cast<int32_t>(U32(dib + 8));
        if (width <= 0 || width > 256 || height2 <= 0 || height2 / 2 <= 0 || height2 > 512)
            continue;
        int height = height2 / 2;
        auto icon = std::make_unique<IconObject>();
        size_t end = 0;
        if (!DecodeDib(dib, bytes, icon->image, height, &end))
            continue;
        size_t maskStride = ((static_cast<size_t>(width) + 31) / 32) * 4;
        icon->opaque.assign(static_cast<size_t>(width) * height, 1);
        if (end + maskStride * height <= bytes) {
            for (int y = 0; y < height; ++y) {
                const uint8_t* row = dib + end + maskStride * (height - 1 - y);
                for (int x = 0; x < width; ++x)
                    icon->opaque[static_cast<size_t>(y) * width + x] =
                        ((row[x >> 3] >> (7 - (x & 7))) & 1) ? 0 : 1;
            }
        }
        return icon;
    }
    return nullptr;
}

// The hand icon: a red octagon in a black outline and a white ring, reading STOP in white.
std::unique_ptr<IconObject> DrawStopSign() {
    auto icon = std::make_unique<IconObject>();
    icon->image.Resize(32, 32);
    icon->opaque.assign(32 * 32, 0);
    // Distances in half pixels from the middle: inside the octagon of half-width `r` when both
    // coordinates are within r and their sum within r + r * 0.41 (the cut corners).
    auto inside = [](int dx, int dy, int r) {
        dx = dx < 0 ? -dx : dx;
        dy = dy < 0 ? -dy : dy;
        return dx <= r && dy <= r && dx + dy <= r + r * 41 / 100 + 1;
    };
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            int dx = 2 * x - 31, dy = 2 * y - 31;
            if (!inside(dx, dy, 31))
                continue;
            icon->opaque[y * 32 + x] = 1;
            icon->image.Row(y)[x] = !inside(dx, dy, 29)   ? 0x000000
                                    : !inside(dx, dy, 25) ? 0xFFFFFF
                                                          : 0xFF0000;
        }
    static const char* const letters[4][7] = {
        {".####", "#....", "#....", ".###.", "....#", "....#", "####."},
        {"#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."},
        {".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."},
        {"####.", "#...#", "#...#", "####.", "#....", "#....", "#...."},
    };
    for (int l = 0; l < 4; ++l)
        for (int gy = 0; gy < 7; ++gy)
            for (int gx = 0; gx < 5; ++gx)
                if (letters[l][gy][gx] == '#')
                    icon->image.Row(12 + gy)[5 + l * 6 + gx] = 0xFFFFFF;
    return icon;
}

// The other system icons: a round badge with a mark, in the 16-colour palette.
std::unique_ptr<IconObject> DrawSystemIcon(uintptr_t id) {
    if (id == 32513)
        return DrawStopSign();
    auto icon = std::make_unique<IconObject>();
    icon->image.Resize(32, 32);
    icon->opaque.assign(32 * 32, 0);
    uint32_t fill = 0xFFFFFF;
    // 5 x 7 marks, scaled by 3.
    static const char* exclamation[7] = {"..#..", "..#..", "..#..", "..#..",
                                         "..#..", ".....", "..#.."};
    static const char* question[7] = {".###.", "#...#", "....#", "..##.",
                                      "..#..", ".....", "..#.."};
    static const char* info[7] = {"..#..", ".....", ".##..", "..#..", "..#..", "..#..", ".###."};
    const char* const* glyph = exclamation;
    switch (id) {
    case 32514:
        fill = 0x00FFFF;
        glyph = question;
        break; // question
    case 32515:
        fill = 0xFFFF00;
        glyph = exclamation;
        break; // exclamation
    case 32516:
        fill = 0xFFFFFF;
        glyph = info;
        break; // information
    default:
        fill = 0xC0C0C0;
        glyph = nullptr;
        break; // application
    }
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            int dx = 2 * x - 31, dy = 2 * y - 31;
            int d2 = dx * dx + dy * dy;
            if (d2 <= 30 * 30) {
                icon->image.Row(y)[x] = d2 >= 27 * 27 ? 0x000000 : fill;
                icon->opaque[y * 32 + x] = 1;
            }
        }
    if (glyph != nullptr) {
        uint32_t ink = 0x000000;
        for (int gy = 0; gy < 7; ++gy)
            for (int gx = 0; gx < 5; ++gx)
                if (glyph[gy][gx] == '#')
                    for (int k = 0; k < 9; ++k)
                        icon->image.Row(6 + gy * 3 + k / 3)[9 + gx * 3 + k % 3] = ink;
    }
    return icon;
}

} // namespace

bool IconImage(HICON icon, Surface& image, std::vector<uint8_t>& opaque) {
    auto it = icons.find(icon);
    if (it == icons.end() || !IsKind(icon, HandleKind::Icon))
        return false;
    image = it->second->image;
    opaque = it->second->opaque;
    return true;
}

} // namespace win16

using namespace win16;

HICON LoadIcon(HINSTANCE instance, LPCSTR name) {
    if (name == nullptr)
        return 0;
    if (instance == 0) {
        if (!IS_INTRESOURCE(name))
            return 0;
        uintptr_t id = reinterpret_cast<uintptr_t>(name);
        if (id < 32512 || id > 32516)
            return 0;
        HICON& slot = systemIcons[id];
        if (slot == 0)
            slot = AddIcon(DrawSystemIcon(id));
        return slot;
    }
    const ResourceEntry* e = FindResourceEntry(instance, 14 /* RT_GROUP_ICON */, name);
    if (e == nullptr)
        return 0;
    auto icon = DecodeIco(e->data, e->size);
    return icon ? AddIcon(std::move(icon)) : 0;
}

BOOL DrawIcon(HDC h, SHORT x, SHORT y, HICON hicon) {
    auto it = icons.find(hicon);
    if (it == icons.end() || !IsKind(hicon, HandleKind::Icon) || GetDeviceContext(h) == nullptr)
        return FALSE;
    const IconObject& icon = *it->second;
    for (int yy = 0; yy < icon.image.height; ++yy)
        for (int xx = 0; xx < icon.image.width; ++xx)
            if (icon.opaque[static_cast<size_t>(yy) * icon.image.width + xx]) {
                uint32_t p = icon.image.Row(yy)[xx];
                SetPixel(h, static_cast<SHORT>(x + xx), static_cast<SHORT>(y + yy),
                         RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF));
            }
    return TRUE;
}
