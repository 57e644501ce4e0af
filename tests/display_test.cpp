// The desktop backend's decisions that need no display: where the logical screen lies, the scale
// of desktop windows, which character typed text is, which monitors get covered, and pixels in
// each true-colour layout, and which areas go as fills.
#include <cstring>
#include <gtest/gtest.h>

#include "backend/x11/x11.h"
#include "base/codepage.h"
#include "base/placement.h"
#include "base/surface.h"

using win16::Rect;

TEST(Keys, TypedTextBecomesAnsi) {
    EXPECT_EQ(win16::AnsiChar("a"), 'a');
    EXPECT_EQ(win16::AnsiChar("Ab"), 'A');            // the first character
    EXPECT_EQ(win16::AnsiChar("\xC3\xA9"), 0xE9);     // é
    EXPECT_EQ(win16::AnsiChar("\xC2\xA0"), 0xA0);     // no-break space
    EXPECT_EQ(win16::AnsiChar("\xE2\x82\xAC"), 0x80); // the euro sign
    EXPECT_EQ(win16::AnsiChar("\xC5\x93"), 0x9C);     // œ
    EXPECT_EQ(win16::AnsiChar("\xE3\x81\x82"), 0);    // no ANSI form
    EXPECT_EQ(win16::AnsiChar("\xF0\x9F\x98\x80"), 0);
    EXPECT_EQ(win16::AnsiChar("\xC2"), 0);     // cut short
    EXPECT_EQ(win16::AnsiChar("\xC2\x85"), 0); // a C1 control, not in the code page
    EXPECT_EQ(win16::AnsiChar(""), 0);
    EXPECT_EQ(win16::AnsiChar(nullptr), 0);
    EXPECT_EQ(win16::Utf8FromAnsi("Caf\xE9 \x80"), "Caf\xC3\xA9 \xE2\x82\xAC");
    EXPECT_EQ(win16::Utf8FromAnsi("\x81"), "?");
    // Clipboard text: what the code page lacks, and what is no UTF-8, becomes '?'.
    EXPECT_EQ(win16::AnsiFromUtf8("Caf\xC3\xA9 \xE2\x82\xAC\xF0\x9F\x98\x80.\xC2"),
              "Caf\xE9 \x80?.?");
    EXPECT_EQ(win16::AnsiFromUtf8(std::string("a\0b\xFF", 4)), "ab?");
    EXPECT_EQ(win16::Latin1FromAnsi("\xE9\x80\x9F\xA0"), "\xE9??\xA0");
}

namespace x11 = win16::x11;

TEST(Placement, LargestScaleThatKeeps640x480WithThePictureCentred) {
    struct Case {
        int width, height, forced;
        int scale, logicalWidth, logicalHeight, offsetX, offsetY;
    };
    const Case cases[] = {
        {640, 480, 0, 1, 640, 480, 0, 0},    {800, 600, 0, 1, 800, 600, 0, 0},
        {1280, 960, 0, 2, 640, 480, 0, 0},   {1920, 1080, 0, 2, 960, 540, 0, 0},
        {1280, 1024, 0, 2, 640, 480, 0, 32}, {2560, 2048, 0, 4, 640, 480, 0, 64},
        {640, 512, 0, 1, 640, 512, 0, 0},    {1280, 800, 0, 1, 1280, 800, 0, 0},
        {2560, 1440, 0, 3, 853, 480, 0, 0},  {3840, 2160, 0, 4, 960, 540, 0, 0},
        {1922, 1442, 0, 3, 640, 480, 1, 1},  {320, 200, 0, 1, 320, 200, 0, 0},
        {800, 600, 2, 2, 400, 300, 0, 0},    {1283, 963, 3, 3, 427, 321, 1, 0},
        {800, 600, -1, 1, 800, 600, 0, 0},   {1280, 960, 961, 2, 640, 480, 0, 0},
        {640, 600, 0, 1, 640, 600, 0, 0},    {1280, 1200, 2, 2, 640, 480, 0, 120},
    };
    for (const Case& c : cases) {
        win16::Placement p = win16::PlaceScreen(c.width, c.height, c.forced);
        EXPECT_EQ(p.scale, c.scale) << c.width << "x" << c.height << " forced " << c.forced;
        EXPECT_EQ(p.width, c.logicalWidth) << c.width << "x" << c.height;
        EXPECT_EQ(p.height, c.logicalHeight) << c.width << "x" << c.height;
        EXPECT_EQ(p.offsetX, c.offsetX) << c.width << "x" << c.height;
        EXPECT_EQ(p.offsetY, c.offsetY) << c.width << "x" << c.height;
    }
}

TEST(X11Placement, DesktopWindowsScaleByDpi) {
    EXPECT_EQ(x11::DpiScale(96, 4), 1);
    EXPECT_EQ(x11::DpiScale(0, 4), 1); // unknown
    EXPECT_EQ(x11::DpiScale(72, 4), 1);
    EXPECT_EQ(x11::DpiScale(143, 4), 1);
    EXPECT_EQ(x11::DpiScale(144, 4), 2);
    EXPECT_EQ(x11::DpiScale(192, 4), 2);
    EXPECT_EQ(x11::DpiScale(288, 4), 3);
    EXPECT_EQ(x11::DpiScale(288, 2), 2); // kept on the monitor
    EXPECT_EQ(x11::XftDpi("Xft.antialias:\t1\nXft.dpi:\t192\nXft.hinting:\t1\n"), 192);
    EXPECT_EQ(x11::XftDpi("Xft.dpi: 144.5"), 144.5);
    EXPECT_EQ(x11::XftDpi("*dpi:\t120\n"), 120);
    EXPECT_EQ(x11::XftDpi("Xft.dpix:\t192\nXft.dpi:\tabc\n"), 0);
    EXPECT_EQ(x11::XftDpi(""), 0);
    EXPECT_EQ(x11::XftDpi("Xft.dpi:\t-5\n"), 0);
}

TEST(X11Monitors, EverythingOfTheRootButTheSaversMonitorIsCovered) {
    struct Case {
        const char* what;
        std::vector<Rect> monitors;
        Rect root;
    };
    const Rect a{0, 0, 1920, 1080}, b{1920, 0, 3840, 1080};
    const Case cases[] = {
        {"one monitor", {a}, a},
        {"side by side", {a, b}, Rect{0, 0, 3840, 1080}},
        {"the saver's on the right", {b, a}, Rect{0, 0, 3840, 1080}},
        {"a mirror at another resolution", {Rect{0, 0, 1280, 1024}, a}, Rect{0, 0, 1920, 1080}},
        {"a smaller mirror first",
         {Rect{0, 0, 800, 600}, Rect{0, 0, 1024, 768}},
         Rect{0, 0, 1024, 768}},
        {"a monitor set by hand inside the screen", {Rect{0, 0, 10, 10}, a}, a},
        {"a monitor set by hand, alone", {Rect{0, 0, 400, 600}}, Rect{0, 0, 800, 600}},
        {"a gap and different heights",
         {Rect{0, 0, 800, 600}, Rect{900, 0, 1540, 480}},
         Rect{0, 0, 1540, 600}},
        {"the same monitor twice", {a, b, b}, Rect{0, 0, 3840, 1080}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Rect> covers = x11::CoverRects(c.monitors, 0, c.root);
        win16::Region covered;
        for (const Rect& r : covers) {
            EXPECT_TRUE(r.Intersect(c.monitors[0]).Empty()) << "a cover over the saver's monitor";
            covered.Add(r);
        }
        covered.Add(c.monitors[0].Intersect(c.root));
        win16::Region left(c.root);
        left.Subtract(covered);
        EXPECT_TRUE(left.Empty()) << "part of the root is left bare";
    }
    EXPECT_TRUE(x11::CoverRects({a}, 1, a).empty());
}

// A row of an image is as long as the server's format pads it: odd widths at 16 and 24 bits
// per pixel are longer than their pixels.
TEST(X11Pixels, RowsArePaddedAsTheFormatAsks) {
    struct Case {
        int bits, pad, pixels;
        size_t bytes;
    } cases[] = {
        {16, 32, 331, 664}, {16, 32, 332, 664},  {16, 16, 331, 662}, {24, 32, 331, 996},
        {24, 8, 331, 993},  {32, 32, 331, 1324}, {16, 64, 1, 8},
    };
    for (const Case& c : cases) {
        x11::PixelFormat format{c.bits, 0xFF0000, 0xFF00, 0xFF, c.pad, false};
        EXPECT_EQ(x11::RowBytes(format, c.pixels), c.bytes)
            << c.bits << " bits, pad " << c.pad << ", " << c.pixels << " pixels";
    }
}

TEST(X11Pixels, EveryTrueColourLayoutGetsTheRightBits) {
    const uint32_t from[] = {0xFF8000, 0x0000FF, 0xFFFFFF, 0x000000};
    struct Case {
        x11::PixelFormat format;
        std::vector<uint32_t> expected;
    };
    const Case cases[] = {
        {{32, 0xFF0000, 0xFF00, 0xFF}, {0xFF8000, 0x0000FF, 0xFFFFFF, 0}},
        {{32, 0xFF, 0xFF00, 0xFF0000}, {0x0080FF, 0xFF0000, 0xFFFFFF, 0}},      // BGR
        {{16, 0xF800, 0x07E0, 0x001F}, {0xFC00, 0x001F, 0xFFFF, 0}},            // depth 16
        {{16, 0x7C00, 0x03E0, 0x001F}, {0x7E00, 0x001F, 0x7FFF, 0}},            // depth 15
        {{32, 0x3FF00000, 0xFFC00, 0x3FF}, {0x3FF80800, 0x3FF, 0x3FFFFFFF, 0}}, // depth 30
        {{24, 0xFF0000, 0xFF00, 0xFF}, {0xFF8000, 0x0000FF, 0xFFFFFF, 0}},      // packed
        {{16, 0xF800, 0x07E0, 0x001F, 32, true}, {0xFC00, 0x001F, 0xFFFF, 0}},  // big-endian
        {{32, 0xFF0000, 0xFF00, 0xFF, 32, true}, {0xFF8000, 0x0000FF, 0xFFFFFF, 0}},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(x11::Supported(c.format));
        const int bytes = c.format.bitsPerPixel / 8;
        std::vector<uint8_t> out(4 * 2 * bytes, 0xAA);
        x11::ConvertRow(c.format, from, 4, 2, out.data());
        for (size_t i = 0; i < 8; ++i) {
            uint32_t v = 0;
            for (int b = 0; b < bytes; ++b) {
                const int shift = 8 * (c.format.msbFirst ? bytes - 1 - b : b);
                v |= static_cast<uint32_t>(out[i * bytes + b]) << shift;
            }
            EXPECT_EQ(v, c.expected[i / 2]) << "bits " << c.format.bitsPerPixel << " pixel " << i
                                            << (c.format.msbFirst ? " big-endian" : "");
        }
    }
    EXPECT_EQ(x11::PixelValue({32, 0xFF, 0xFF00, 0xFF0000}, 0xFF8000), 0x0080FFu);
    EXPECT_EQ(x11::PixelValue({16, 0xF800, 0x07E0, 0x001F, 32, true}, 0xFF8000), 0xFC00u);
    EXPECT_FALSE(x11::Supported({8, 0xE0, 0x1C, 0x03}));
    EXPECT_FALSE(x11::Supported({16, 0xF800, 0x07E0, 0x001F, 4}));
    EXPECT_FALSE(x11::Supported({32, 0xF0F000, 0xFF00, 0xFF}));
    EXPECT_FALSE(x11::Supported({32, 0, 0, 0}));
}

TEST(Fills, OnlyWhatDiffersFromTheFillIsSentAsPixels) {
    win16::Surface s;
    s.Resize(8, 6, 0x123456);
    s.Row(5)[7] = 0;        // the last pixel of the last row differs
    s.Row(2)[3] = 0xABCDEF; // one pixel inside differs
    s.Row(3)[1] = 0xABCDEF; // and one below it, to its left
    struct Case {
        Rect area;
        uint32_t colour;
        Rect differing;
    };
    const Case cases[] = {
        {{0, 0, 8, 2}, 0x123456, {}},           // whole rows above all
        {{0, 0, 8, 6}, 0x123456, {1, 2, 8, 6}}, // the whole surface
        {{0, 0, 7, 5}, 0x123456, {1, 2, 4, 4}}, // the two inside
        {{4, 0, 8, 5}, 0x123456, {}},           // beside them
        {{7, 5, 8, 6}, 0, {}},                  // one pixel of the colour
        {{7, 5, 8, 6}, 0x123456, {7, 5, 8, 6}}, // one pixel of another
        {{0, 3, 8, 6}, 0x123456, {1, 3, 8, 6}}, // the last pixel and one above, far apart
        {{2, 2, 4, 3}, 0xABCDEF, {2, 2, 3, 3}}, // the first of the row differs from the fill
        {{0, 0, 8, 6}, 0xFFFFFF, {0, 0, 8, 6}}, // every pixel differs
        {{3, 3, 3, 5}, 0x123456, {}},           // nothing
    };
    std::vector<uint32_t> row;
    for (const Case& c : cases) {
        Rect d = win16::Differing(s, c.area, c.colour, row);
        EXPECT_TRUE(d == c.differing || (d.Empty() && c.differing.Empty()))
            << c.area.left << "," << c.area.top << " " << c.area.Width() << "x" << c.area.Height()
            << " against " << std::hex << c.colour << ": " << std::dec << d.left << "," << d.top
            << "-" << d.right << "," << d.bottom;
    }
}
