// The saver's picture file as the tests read it back: resources/picture.bmp and its like; and the
// program's icon file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A 4-bit bottom-up BMP file, as 0x00RRGGBB; not loaded when the file is anything else.
class BmpPicture {
  public:
    explicit BmpPicture(const std::string& path);
    bool Loaded() const { return width_ > 0; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    // Pixel (x, y), y counted from the top.
    uint32_t At(int x, int y) const { return pixels_[static_cast<size_t>(y) * width_ + x]; }

  private:
    int width_ = 0, height_ = 0;
    std::vector<uint32_t> pixels_;
};

// The first image of an icon file, 4-bit with its mask, as 0xAARRGGBB: opaque colours, and 0
// where the mask lets the background through; not loaded when the file is anything else.
class IconFile {
  public:
    explicit IconFile(const std::string& path);
    bool Loaded() const { return width_ > 0; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    uint32_t At(int x, int y) const { return pixels_[static_cast<size_t>(y) * width_ + x]; }

  private:
    int width_ = 0, height_ = 0;
    std::vector<uint32_t> pixels_;
};
