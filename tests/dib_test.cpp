// Decoding device-independent bitmaps of each depth: an odd width (a half-used last byte, row
// padding), both row orders, and the colour table's entries.
#include <gtest/gtest.h>

#include <vector>

#include "base/palette.h"
#include "gdi/dib.h"

namespace {

void Put32(std::vector<uint8_t>& d, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        d.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A 3 x 2 DIB; `rows` holds each stored row's bytes without padding, in storage order.
std::vector<uint8_t> Dib(int bits, bool topDown, const std::vector<uint32_t>& table,
                         const std::vector<std::vector<uint8_t>>& rows) {
    std::vector<uint8_t> d;
    Put32(d, 40);
    Put32(d, 3);
    Put32(d, topDown ? static_cast<uint32_t>(-2) : 2u);
    d.push_back(1); // planes
    d.push_back(0);
    d.push_back(static_cast<uint8_t>(bits));
    d.push_back(0);
    for (int i = 0; i < 4; ++i)
        Put32(d, 0);                               // compression, size, resolutions
    Put32(d, static_cast<uint32_t>(table.size())); // colours used (0: none, or all the depth has)
    Put32(d, 0);
    for (uint32_t c : table)
        Put32(d, c); // blue, green, red, 0 in memory order
    for (const auto& row : rows) {
        d.insert(d.end(), row.begin(), row.end());
        while (d.size() % 4 != 0)
            d.push_back(0xAA); // padding, never read as pixels
    }
    return d;
}

constexpr uint32_t Red = 0xFF0000, Green = 0x00FF00, Blue = 0x0000FF, White = 0xFFFFFF;

TEST(Dib, DecodesEveryDepthInBothRowOrders) {
    struct Case {
        const char* name;
        int bits;
        std::vector<uint32_t> table;
        std::vector<std::vector<uint8_t>> rows; // top row first
        std::vector<uint32_t> want;             // 3 x 2, top row first
    };
    const std::vector<uint32_t> four(16, 0);
    std::vector<uint32_t> table16 = four;
    table16[1] = Red;
    table16[2] = Green;
    table16[3] = Blue;
    table16[15] = White;
    const std::vector<Case> cases = {
        {"1-bit", 1, {0, White}, {{0xA0}, {0x60}}, {White, 0, White, 0, White, White}},
        {"4-bit", 4, table16, {{0x12, 0x3F}, {0xF1, 0x2F}}, {Red, Green, Blue, White, Red, Green}},
        {"8-bit", 8, table16, {{1, 2, 3}, {15, 0, 1}}, {Red, Green, Blue, White, 0, Red}},
        {"24-bit",
         24,
         {},
         {{0, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0, 0}, {0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0xFF}},
         {Red, Green, Blue, White, 0, Red}},
    };
    for (const Case& c : cases)
        for (bool topDown : {false, true}) {
            auto stored = c.rows;
            if (!topDown)
                std::swap(stored[0], stored[1]);
            const std::vector<uint8_t> dib = Dib(c.bits, topDown, c.table, stored);
            win16::Surface out;
            size_t end = 0;
            ASSERT_TRUE(win16::DecodeDib(dib.data(), dib.size(), out, 0, &end)) << c.name;
            EXPECT_EQ(end, dib.size()) << c.name;
            ASSERT_EQ(out.width, 3);
            ASSERT_EQ(out.height, 2);
            EXPECT_EQ(out.pixels, c.want) << c.name << (topDown ? " top-down" : " bottom-up");
            win16::IndexedSurface indexed;
            ASSERT_TRUE(win16::DecodeDib(dib.data(), dib.size(), indexed)) << c.name;
            for (size_t i = 0; i < c.want.size(); ++i)
                EXPECT_EQ(win16::PaletteColour(indexed.pixels[i]), c.want[i]) << c.name << " " << i;
        }
}

TEST(Dib, RefusesWhatItCannotDecode) {
    std::vector<uint8_t> good = Dib(8, false, {0, White}, {{1, 0, 1}, {0, 1, 0}});
    win16::Surface out;
    ASSERT_TRUE(win16::DecodeDib(good.data(), good.size(), out));
    // Pixels cut short, and a depth it does not know.
    EXPECT_FALSE(win16::DecodeDib(good.data(), good.size() - 1, out));
    std::vector<uint8_t> sixteen = good;
    sixteen[14] = 16;
    EXPECT_FALSE(win16::DecodeDib(sixteen.data(), sixteen.size(), out));
}

} // namespace
