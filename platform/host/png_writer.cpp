#include "png_writer.h"

#include <cstdio>
#include <png.h>
#include <vector>

namespace win16host {

bool WritePng(const std::string& path, int width, int height, const uint32_t* pixels,
              const uint8_t* alpha) {
    FILE* f = std::fopen(path.c_str(), "wb");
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
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 alpha != nullptr ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    const size_t channels = alpha != nullptr ? 4 : 3;
    std::vector<png_byte> row(static_cast<size_t>(width) * channels);
    for (int y = 0; y < height; ++y) {
        const size_t first = static_cast<size_t>(y) * width;
        for (int x = 0; x < width; ++x) {
            png_byte* out = row.data() + x * channels;
            out[0] = static_cast<png_byte>(pixels[first + x] >> 16);
            out[1] = static_cast<png_byte>(pixels[first + x] >> 8);
            out[2] = static_cast<png_byte>(pixels[first + x]);
            if (alpha != nullptr)
                out[3] = alpha[first + x];
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return std::fclose(f) == 0;
}

} // namespace win16host
