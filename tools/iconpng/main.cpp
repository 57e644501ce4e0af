// zova_iconpng: writes the program's icon 100, as the platform draws it, to a PNG with alpha.
//
//   zova_iconpng OUT.png
//
// The icon is drawn twice, over black and over white: a pixel that keeps its colour on both is
// the icon's, one that takes the background's is transparent.
#include <cstdio>
#include <vector>

#include <png.h>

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

bool WritePng(const char* path, const std::vector<png_byte>& rgba) {
    FILE* f = std::fopen(path, "wb");
    if (f == nullptr)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (png == nullptr || info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, Size, Size, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < Size; ++y)
        png_write_row(png, rgba.data() + static_cast<size_t>(y) * Size * 4);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return std::fclose(f) == 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: zova_iconpng OUT.png\n");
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
    std::vector<png_byte> rgba(Size * Size * 4);
    for (size_t i = 0; i < onBlack.size(); ++i) {
        bool opaque = onBlack[i] == onWhite[i];
        COLORREF c = onBlack[i];
        rgba[i * 4] = static_cast<png_byte>(opaque ? GetRValue(c) : 0);
        rgba[i * 4 + 1] = static_cast<png_byte>(opaque ? GetGValue(c) : 0);
        rgba[i * 4 + 2] = static_cast<png_byte>(opaque ? GetBValue(c) : 0);
        rgba[i * 4 + 3] = opaque ? 255 : 0;
    }
    if (!WritePng(argv[1], rgba)) {
        std::fprintf(stderr, "zova_iconpng: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
