// The picture and the icon: the generator reproduces the committed files, and the files have
// exactly the layout the program and the desktop read.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <string>

#include "support/bmp.h"

namespace {

const std::string ResourceDir = std::string(ZOVA_SOURCE_DIR) + "/resources";

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

uint32_t U16(const std::string& s, size_t at) {
    return static_cast<uint8_t>(s.at(at)) |
           (static_cast<uint32_t>(static_cast<uint8_t>(s.at(at + 1))) << 8);
}

uint32_t U32(const std::string& s, size_t at) {
    return U16(s, at) | (U16(s, at + 2) << 16);
}

// The 16-colour table as red, green, blue.
constexpr uint8_t Palette[16][3] = {
    {0, 0, 0},     {128, 0, 0},     {0, 128, 0},     {128, 128, 0},   {0, 0, 128}, {128, 0, 128},
    {0, 128, 128}, {128, 128, 128}, {192, 192, 192}, {255, 0, 0},     {0, 255, 0}, {255, 255, 0},
    {0, 0, 255},   {255, 0, 255},   {0, 255, 255},   {255, 255, 255},
};

constexpr uint32_t Magenta = 0xFF00FF;

// Checks a BITMAPINFOHEADER of a 4-bit picture and the colour table that follows it.
void ExpectInfoHeaderAndPalette(const std::string& f, size_t at, uint32_t width, uint32_t height) {
    EXPECT_EQ(U32(f, at), 40u);        // header size
    EXPECT_EQ(U32(f, at + 4), width);  // width
    EXPECT_EQ(U32(f, at + 8), height); // height, positive: bottom row first
    EXPECT_EQ(U16(f, at + 12), 1u);    // planes
    EXPECT_EQ(U16(f, at + 14), 4u);    // bits per pixel
    EXPECT_EQ(U32(f, at + 16), 0u);    // compression
    EXPECT_EQ(U32(f, at + 20), 0u);    // image size
    EXPECT_EQ(U32(f, at + 24), 0u);    // horizontal resolution
    EXPECT_EQ(U32(f, at + 28), 0u);    // vertical resolution
    EXPECT_EQ(U32(f, at + 32), 0u);    // colours used
    EXPECT_EQ(U32(f, at + 36), 0u);    // colours important
    for (int i = 0; i < 16; ++i) {
        size_t entry = at + 40 + static_cast<size_t>(i) * 4;
        SCOPED_TRACE("colour " + std::to_string(i));
        EXPECT_EQ(static_cast<uint8_t>(f.at(entry)), Palette[i][2]);
        EXPECT_EQ(static_cast<uint8_t>(f.at(entry + 1)), Palette[i][1]);
        EXPECT_EQ(static_cast<uint8_t>(f.at(entry + 2)), Palette[i][0]);
        EXPECT_EQ(static_cast<uint8_t>(f.at(entry + 3)), 0);
    }
}

TEST(Artwork, GeneratorReproducesTheCommittedFiles) {
    char dir[] = "/tmp/zova_artgen_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string command = std::string(ZOVA_ARTGEN) + " " + dir;
    ASSERT_EQ(system(command.c_str()), 0);
    for (const char* name : {"picture.bmp", "zova.ico"}) {
        SCOPED_TRACE(name);
        std::string generated = ReadFile(std::string(dir) + "/" + name);
        std::string committed = ReadFile(ResourceDir + "/" + name);
        EXPECT_FALSE(generated.empty());
        EXPECT_TRUE(generated == committed) << "run zova_artgen resources/ and commit the result";
        unlink((std::string(dir) + "/" + name).c_str());
    }
    rmdir(dir);
}

TEST(Artwork, PictureHeaderAndColourTable) {
    std::string bmp = ReadFile(ResourceDir + "/picture.bmp");
    ASSERT_EQ(bmp.size(), 155638u);
    EXPECT_EQ(bmp.substr(0, 2), "BM");
    EXPECT_EQ(U32(bmp, 2), 155638u); // file size
    EXPECT_EQ(U32(bmp, 6), 0u);      // reserved
    EXPECT_EQ(U32(bmp, 10), 118u);   // pixels right after the colour table
    ExpectInfoHeaderAndPalette(bmp, 14, 648, 480);
}

// The eight columns right of 640 are never shown; they hold magenta and nothing else does, so
// a view of the picture that lets them through is easy to spot.
TEST(Artwork, MagentaFillsExactlyTheUnseenColumns) {
    BmpPicture picture(ResourceDir + "/picture.bmp");
    ASSERT_TRUE(picture.Loaded());
    ASSERT_EQ(picture.Width(), 648);
    int wrongHidden = 0, magentaShown = 0;
    std::set<uint32_t> colours;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 648; ++x) {
            uint32_t p = picture.At(x, y);
            if (x >= 640)
                wrongHidden += p != Magenta;
            else {
                magentaShown += p == Magenta;
                colours.insert(p);
            }
        }
    EXPECT_EQ(wrongHidden, 0);
    EXPECT_EQ(magentaShown, 0);
    EXPECT_GE(colours.size(), 8u) << "the scene should use most of the palette";
}

// A scene, not noise or stripes: dark sky at the top, and most neighbouring pixels alike.
TEST(Artwork, PictureIsAScene) {
    std::string bmp = ReadFile(ResourceDir + "/picture.bmp");
    ASSERT_EQ(bmp.size(), 155638u);
    BmpPicture picture(ResourceDir + "/picture.bmp");
    ASSERT_TRUE(picture.Loaded());
    int dark = 0, same = 0, pairs = 0;
    for (int x = 0; x < 640; ++x) {
        uint32_t p = picture.At(x, 2);
        dark += p == 0 || p == 0x000080; // black or navy
    }
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x + 1 < 640; ++x, ++pairs)
            same += picture.At(x, y) == picture.At(x + 1, y);
    EXPECT_GT(dark, 600);
    EXPECT_GT(same * 2, pairs);
    // Rows differ: the picture is not one horizontal pattern repeated.
    std::set<std::string> rows;
    for (int y = 0; y < 480; ++y)
        rows.insert(bmp.substr(118 + static_cast<size_t>(y) * 324, 320));
    EXPECT_GT(rows.size(), 300u);
}

TEST(Artwork, IconStructure) {
    std::string ico = ReadFile(ResourceDir + "/zova.ico");
    const size_t Image = 40 + 64 + 32 * 16 + 32 * 4;
    ASSERT_EQ(ico.size(), 22 + Image);
    EXPECT_EQ(U16(ico, 0), 0u); // reserved
    EXPECT_EQ(U16(ico, 2), 1u); // icon
    EXPECT_EQ(U16(ico, 4), 1u); // one image
    EXPECT_EQ(static_cast<uint8_t>(ico[6]), 32);
    EXPECT_EQ(static_cast<uint8_t>(ico[7]), 32);
    EXPECT_EQ(static_cast<uint8_t>(ico[8]), 16); // colours
    EXPECT_EQ(static_cast<uint8_t>(ico[9]), 0);
    EXPECT_EQ(U16(ico, 10), 1u); // planes
    EXPECT_EQ(U16(ico, 12), 4u); // bits per pixel
    EXPECT_EQ(U32(ico, 14), Image);
    EXPECT_EQ(U32(ico, 18), 22u);
    ExpectInfoHeaderAndPalette(ico, 22, 32, 64);

    // Transparent pixels (mask bit 1) must be black in the colour image, or the desktop would
    // draw them inverted; and the icon has both kinds.
    const size_t xorAt = 22 + 40 + 64, andAt = xorAt + 32 * 16;
    int transparent = 0, opaque = 0, litTransparent = 0;
    std::set<int> colours;
    for (int row = 0; row < 32; ++row)
        for (int x = 0; x < 32; ++x) {
            uint8_t byte = static_cast<uint8_t>(ico[xorAt + static_cast<size_t>(row) * 16 + x / 2]);
            int colour = (x & 1) ? (byte & 15) : (byte >> 4);
            uint8_t mask = static_cast<uint8_t>(ico[andAt + static_cast<size_t>(row) * 4 + x / 8]);
            bool clear = (mask >> (7 - x % 8)) & 1;
            if (clear) {
                ++transparent;
                litTransparent += colour != 0;
            } else {
                ++opaque;
                colours.insert(colour);
            }
        }
    EXPECT_GT(transparent, 0);
    EXPECT_GT(opaque, 32 * 16);
    EXPECT_EQ(litTransparent, 0);
    EXPECT_GE(colours.size(), 6u);
}

} // namespace
