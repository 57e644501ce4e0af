#include "file_checks.h"

namespace {

uint32_t U16At(const std::string& s, size_t at) {
    return static_cast<uint8_t>(s[at]) |
           (static_cast<uint32_t>(static_cast<uint8_t>(s[at + 1])) << 8);
}

uint32_t U32At(const std::string& s, size_t at) {
    return U16At(s, at) | (U16At(s, at + 2) << 16);
}

constexpr size_t FileHeaderSize = 14;
constexpr size_t InfoHeaderSize = 40;
constexpr size_t IconDirSize = 6;
constexpr size_t IconEntrySize = 16;

} // namespace

bool BitmapFileToResource(const std::string& file, std::vector<uint8_t>& dib, std::string& error) {
    if (file.size() < FileHeaderSize + InfoHeaderSize) {
        error = "bitmap file too short";
        return false;
    }
    if (file[0] != 'B' || file[1] != 'M') {
        error = "not a bitmap file (no 'BM' header)";
        return false;
    }
    uint32_t offBits = U32At(file, 10);
    uint32_t headerSize = U32At(file, 14);
    int32_t width = static_cast<int32_t>(U32At(file, 18));
    int32_t height = static_cast<int32_t>(U32At(file, 22));
    uint32_t planes = U16At(file, 26);
    uint32_t bitCount = U16At(file, 28);
    uint32_t compression = U32At(file, 30);
    uint32_t colorsUsed = U32At(file, 46);
    // Core (12-byte) headers are laid out differently; only the 40-byte family is accepted.
    if (headerSize < InfoHeaderSize || headerSize > 124 || headerSize > file.size() - 14) {
        error = "bitmap info header size " + std::to_string(headerSize) + " not supported";
        return false;
    }
    if (width <= 0 || width > 32767 || height == 0 || height > 32767 || height < -32767) {
        error = "bitmap dimensions out of range";
        return false;
    }
    if (planes != 1) {
        error = "bitmap must have one plane";
        return false;
    }
    if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 16 && bitCount != 24 &&
        bitCount != 32) {
        error = "bitmap bit count " + std::to_string(bitCount) + " not supported";
        return false;
    }
    if (compression != 0) {
        error = "compressed bitmaps are not supported";
        return false;
    }
    uint64_t maxColors = bitCount <= 8 ? (1u << bitCount) : 0;
    uint64_t colors = colorsUsed != 0 ? colorsUsed : maxColors;
    if (colors > maxColors && bitCount <= 8) {
        error = "bitmap colour table larger than its bit count allows";
        return false;
    }
    if (bitCount > 8)
        colors = 0; // a colour table beside direct colours is not supported
    uint64_t pixelsAt = FileHeaderSize + headerSize + colors * 4;
    if (offBits != pixelsAt) {
        error = "bitmap pixels do not follow the colour table";
        return false;
    }
    uint64_t rows = static_cast<uint64_t>(height < 0 ? -static_cast<int64_t>(height) : height);
    uint64_t stride = ((static_cast<uint64_t>(width) * bitCount + 31) / 32) * 4;
    if (pixelsAt + rows * stride > file.size()) {
        error = "bitmap file too short for its pixels";
        return false;
    }
    dib.assign(file.begin() + FileHeaderSize, file.end());
    return true;
}

bool CheckIconFile(const std::string& file, std::string& error) {
    if (file.size() < IconDirSize) {
        error = "icon file too short";
        return false;
    }
    if (U16At(file, 0) != 0 || U16At(file, 2) != 1) {
        error = "not an icon file (bad icon directory header)";
        return false;
    }
    uint32_t count = U16At(file, 4);
    if (count == 0) {
        error = "icon file holds no image";
        return false;
    }
    if (IconDirSize + static_cast<uint64_t>(count) * IconEntrySize > file.size()) {
        error = "icon directory runs past the end of the file";
        return false;
    }
    for (uint32_t i = 0; i < count; ++i) {
        size_t entry = IconDirSize + i * IconEntrySize;
        uint64_t bytes = U32At(file, entry + 8);
        uint64_t offset = U32At(file, entry + 12);
        if (bytes < InfoHeaderSize || offset < IconDirSize + count * IconEntrySize ||
            offset + bytes > file.size()) {
            error = "icon image " + std::to_string(i + 1) + " lies outside the file";
            return false;
        }
    }
    return true;
}
