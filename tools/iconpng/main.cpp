// zova_iconpng: writes the program's icon 100, as the platform draws it, to a PNG with alpha,
// at its own 32 x 32 or scaled to SIZE x SIZE as the classic desktop scaled icons: each pixel
// the nearest of the icon's.
//
//   zova_iconpng OUT.png [SIZE]
//
// The icon is drawn twice, over black and over white: a pixel that keeps its colour on both is
// the icon's, one that takes the background's is transparent.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "png_writer.h"
#include "win16_host.h"

extern const ModuleImage ProgramModule;

namespace {

constexpr int Size = 32;

bool Draw(HINSTANCE instance, HBRUSH background, std::vector<COLORREF>& pixels) {
    HDC screen = GetDC(0);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, Size, Size);
    ReleaseDC(0, screen);
    HICON icon = LoadIcon(instance, MAKEINTRESOURCE(100));
    bool ok = dc != 0 && bitmap != 0 && icon != 0;
    if (ok) {
        HGDIOBJ old = SelectObject(dc, bitmap);
        RECT all = {0, 0, Size, Size};
        FillRect(dc, &all, background);
        ok = DrawIcon(dc, 0, 0, icon) != 0;
        pixels.resize(Size * Size);
        for (int y = 0; y < Size; ++y)
            for (int x = 0; x < Size; ++x)
                pixels[y * Size + x] = GetPixel(dc, static_cast<SHORT>(x), static_cast<SHORT>(y));
        SelectObject(dc, old);
    }
    DeleteObject(bitmap);
    DeleteDC(dc);
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    const int size = argc == 3 ? std::atoi(argv[2]) : Size;
    if (argc < 2 || argc > 3 || size < 1 || size > 1024) {
        std::fprintf(stderr, "usage: zova_iconpng OUT.png [SIZE (1 to 1024)]\n");
        return 2;
    }
    win16host::UseHeadless(Size, Size, true);
    win16host::TaskStart task = win16host::StartTask(ProgramModule);
    std::vector<COLORREF> onBlack, onWhite;
    bool drawn = Draw(task.instance, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)), onBlack) &&
                 Draw(task.instance, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)), onWhite);
    win16host::EndTask();
    if (!drawn) {
        std::fprintf(stderr, "zova_iconpng: icon 100 cannot be drawn\n");
        return 1;
    }
    std::vector<uint32_t> rgb(static_cast<size_t>(size) * size);
    std::vector<uint8_t> alpha(rgb.size());
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const size_t from = static_cast<size_t>(y * Size / size) * Size + x * Size / size;
            const size_t i = static_cast<size_t>(y) * size + x;
            bool opaque = onBlack[from] == onWhite[from];
            COLORREF c = onBlack[from];
            rgb[i] =
                opaque ? (uint32_t{GetRValue(c)} << 16 | uint32_t{GetGValue(c)} << 8 | GetBValue(c))
                       : 0;
            alpha[i] = opaque ? 255 : 0;
        }
    if (!win16host::WritePng(argv[1], size, size, rgb.data(), alpha.data())) {
        std::fprintf(stderr, "zova_iconpng: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
