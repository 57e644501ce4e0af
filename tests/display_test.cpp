// The desktop backend's decisions that need no display: where the logical screen lies, which
// virtual key an SDL key is, which character its text is, and which monitors get covered.
#include <SDL_keyboard.h>
#include <cstring>
#include <gtest/gtest.h>

#include "backend/sdl/sdl.h"
#include "backend/x11/x11.h"
#include "base/codepage.h"

using win16::Rect;
namespace sdl = win16::sdl;

TEST(Placement, LargestScaleThatKeeps640x480Centred) {
    struct Case {
        int width, height, forced;
        int scale, logicalWidth, logicalHeight, offsetX, offsetY;
    };
    const Case cases[] = {
        {640, 480, 0, 1, 640, 480, 0, 0},    {800, 600, 0, 1, 800, 600, 0, 0},
        {1279, 960, 0, 1, 1279, 960, 0, 0},  {1280, 960, 0, 2, 640, 480, 0, 0},
        {1920, 1080, 0, 2, 960, 540, 0, 0},  {2560, 1440, 0, 3, 853, 480, 0, 0},
        {3840, 2160, 0, 4, 960, 540, 0, 0},  {1922, 1442, 0, 3, 640, 480, 1, 1},
        {320, 200, 0, 1, 320, 200, 0, 0},    {800, 600, 2, 2, 400, 300, 0, 0},
        {1280, 960, 1, 1, 1280, 960, 0, 0},  {1281, 961, 2, 2, 640, 480, 0, 0},
        {1283, 963, 3, 3, 427, 321, 1, 0},   {800, 600, -1, 1, 800, 600, 0, 0},
        {1280, 960, 961, 2, 640, 480, 0, 0},
    };
    for (const Case& c : cases) {
        sdl::Placement p = sdl::PlaceScreen(c.width, c.height, c.forced);
        EXPECT_EQ(p.scale, c.scale) << c.width << "x" << c.height << " forced " << c.forced;
        EXPECT_EQ(p.width, c.logicalWidth) << c.width << "x" << c.height;
        EXPECT_EQ(p.height, c.logicalHeight) << c.width << "x" << c.height;
        EXPECT_EQ(p.offsetX, c.offsetX) << c.width << "x" << c.height;
        EXPECT_EQ(p.offsetY, c.offsetY) << c.width << "x" << c.height;
    }
}

TEST(Keys, VirtualKeysByMeaningThenByPosition) {
    struct Case {
        int32_t keycode;
        int scancode;
        uint16_t vk;
    };
    const Case cases[] = {
        {SDLK_a, SDL_SCANCODE_A, 'A'},
        {SDLK_z, SDL_SCANCODE_Z, 'Z'},
        {SDLK_a, SDL_SCANCODE_Q, 'A'}, // a layout with the letter elsewhere
        {0x0444, SDL_SCANCODE_A, 'A'}, // a Cyrillic letter: by position
        {SDLK_0, SDL_SCANCODE_0, '0'},
        {SDLK_9, SDL_SCANCODE_9, '9'},
        {SDLK_AMPERSAND, SDL_SCANCODE_1, '1'}, // a digit key that types a sign
        {SDLK_F1, SDL_SCANCODE_F1, VK_F1},
        {SDLK_F12, SDL_SCANCODE_F12, VK_F12},
        {SDLK_LSHIFT, SDL_SCANCODE_LSHIFT, VK_SHIFT},
        {SDLK_RSHIFT, SDL_SCANCODE_RSHIFT, VK_SHIFT},
        {SDLK_LCTRL, SDL_SCANCODE_LCTRL, VK_CONTROL},
        {SDLK_RCTRL, SDL_SCANCODE_RCTRL, VK_CONTROL},
        {SDLK_LALT, SDL_SCANCODE_LALT, VK_MENU},
        {SDLK_RALT, SDL_SCANCODE_RALT, VK_MENU},
        {SDLK_RETURN, SDL_SCANCODE_RETURN, VK_RETURN},
        {SDLK_KP_ENTER, SDL_SCANCODE_KP_ENTER, VK_RETURN},
        {SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, VK_ESCAPE},
        {SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE, VK_BACK},
        {SDLK_TAB, SDL_SCANCODE_TAB, VK_TAB},
        {SDLK_SPACE, SDL_SCANCODE_SPACE, VK_SPACE},
        {SDLK_UP, SDL_SCANCODE_UP, VK_UP},
        {SDLK_PAGEDOWN, SDL_SCANCODE_PAGEDOWN, VK_NEXT},
        {SDLK_DELETE, SDL_SCANCODE_DELETE, VK_DELETE},
        {SDLK_KP_1, SDL_SCANCODE_KP_1, VK_NUMPAD0 + 1},
        {SDLK_KP_0, SDL_SCANCODE_KP_0, VK_NUMPAD0},
        {SDLK_KP_PLUS, SDL_SCANCODE_KP_PLUS, VK_ADD},
        {SDLK_SEMICOLON, SDL_SCANCODE_SEMICOLON, 0xBA},
        {0xF6, SDL_SCANCODE_SEMICOLON, 0xBA}, // the same key on another layout
        {SDLK_SLASH, SDL_SCANCODE_SLASH, 0xBF},
        {SDLK_CAPSLOCK, SDL_SCANCODE_CAPSLOCK, VK_CAPITAL},
        {SDLK_UNKNOWN, SDL_SCANCODE_UNKNOWN, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sdl::VirtualKey(c.keycode, c.scancode), c.vk)
            << "keycode 0x" << std::hex << c.keycode << " scancode " << std::dec << c.scancode;
}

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
}

TEST(Keys, AltWithoutCtrlTypesNothing) {
    EXPECT_TRUE(sdl::DropsTypedText(KMOD_LALT));
    EXPECT_TRUE(sdl::DropsTypedText(KMOD_RALT | KMOD_LSHIFT));
    EXPECT_FALSE(sdl::DropsTypedText(KMOD_LALT | KMOD_RCTRL)); // how some layouts type
    EXPECT_FALSE(sdl::DropsTypedText(KMOD_LSHIFT | KMOD_CAPS));
    EXPECT_FALSE(sdl::DropsTypedText(KMOD_NONE));
}

TEST(Monitors, EveryOtherMonitorIsCoveredOnce) {
    const Rect a{0, 0, 1920, 1080}, b{1920, 0, 3840, 1080}, c{-1280, 200, 0, 1224};
    EXPECT_TRUE(sdl::CoverRects({a}, 0).empty());
    EXPECT_EQ(sdl::CoverRects({a, b}, 0), (std::vector<Rect>{b}));
    EXPECT_EQ(sdl::CoverRects({a, b, c}, 1), (std::vector<Rect>{a, c}));
    // A mirror shows the saver already; a display listed twice gets one cover.
    EXPECT_TRUE(sdl::CoverRects({a, a}, 0).empty());
    EXPECT_TRUE(sdl::CoverRects({a, Rect{960, 0, 2880, 1080}}, 0).empty());
    EXPECT_EQ(sdl::CoverRects({a, b, b}, 0), (std::vector<Rect>{b}));
    EXPECT_TRUE(sdl::CoverRects({a, Rect{}}, 0).empty());
    EXPECT_TRUE(sdl::CoverRects({a, b}, 2).empty());
}

TEST(Monitors, DesktopThatNoDisplayReportsIsCoveredToo) {
    const Rect a{0, 0, 800, 600}, b{800, 0, 1440, 480};
    // Screens joined behind SDL's back: one display reported, a wider desktop.
    EXPECT_EQ(sdl::CoverRects({a}, 0, Rect{0, 0, 1440, 600}),
              (std::vector<Rect>{Rect{800, 0, 1440, 600}}));
    // Displays that tile the desktop leave nothing more; the gap beside a shorter one is covered.
    EXPECT_TRUE(sdl::CoverRects({a}, 0, a).empty());
    EXPECT_EQ(sdl::CoverRects({a, b}, 0, Rect{0, 0, 1440, 600}),
              (std::vector<Rect>{b, Rect{800, 480, 1440, 600}}));
}

namespace x11 = win16::x11;

TEST(X11Placement, LargestScaleThatKeeps640x480WithThePictureCentred) {
    struct Case {
        int width, height, forced;
        int scale, logicalWidth, logicalHeight, offsetX, offsetY;
    };
    const Case cases[] = {
        {640, 480, 0, 1, 640, 480, 0, 0},    {800, 600, 0, 1, 800, 600, 0, 0},
        {1280, 960, 0, 2, 640, 480, 0, 0},   {1920, 1080, 0, 2, 960, 540, 0, 0},
        {1280, 1024, 0, 2, 640, 480, 0, 32}, {2560, 2048, 0, 4, 640, 480, 0, 64},
        {640, 512, 0, 1, 640, 480, 0, 16},   {1280, 800, 0, 1, 1280, 800, 0, 0},
        {2560, 1440, 0, 3, 853, 480, 0, 0},  {3840, 2160, 0, 4, 960, 540, 0, 0},
        {1922, 1442, 0, 3, 640, 480, 1, 1},  {320, 200, 0, 1, 320, 200, 0, 0},
        {800, 600, 2, 2, 400, 300, 0, 0},    {1283, 963, 3, 3, 427, 321, 1, 0},
        {800, 600, -1, 1, 800, 600, 0, 0},   {1280, 960, 961, 2, 640, 480, 0, 0},
    };
    for (const Case& c : cases) {
        x11::Placement p = x11::PlaceScreen(c.width, c.height, c.forced);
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

TEST(X11Monitors, EveryOtherMonitorAndTheRestOfTheDesktopAreCovered) {
    const Rect a{0, 0, 1920, 1080}, b{1920, 0, 3840, 1080}, c{-1280, 200, 0, 1224};
    EXPECT_TRUE(x11::CoverRects({a}, 0).empty());
    EXPECT_EQ(x11::CoverRects({a, b, c}, 1), (std::vector<Rect>{a, c}));
    EXPECT_TRUE(x11::CoverRects({a, Rect{960, 0, 2880, 1080}}, 0).empty()); // a mirror
    EXPECT_EQ(x11::CoverRects({a, b, b}, 0), (std::vector<Rect>{b}));
    EXPECT_TRUE(x11::CoverRects({a, b}, 2).empty());
    const Rect d{0, 0, 800, 600}, e{800, 0, 1440, 480};
    EXPECT_EQ(x11::CoverRects({d, e}, 0, Rect{0, 0, 1440, 600}),
              (std::vector<Rect>{e, Rect{800, 480, 1440, 600}}));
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
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(x11::Supported(c.format));
        const int bytes = c.format.bitsPerPixel / 8;
        std::vector<uint8_t> out(4 * 2 * bytes, 0xAA);
        x11::ConvertRow(c.format, from, 4, 2, out.data());
        for (size_t i = 0; i < 8; ++i) {
            uint32_t v = 0;
            std::memcpy(&v, out.data() + i * bytes, bytes);
            EXPECT_EQ(v, c.expected[i / 2]) << "bits " << c.format.bitsPerPixel << " pixel " << i;
        }
    }
    EXPECT_FALSE(x11::Supported({8, 0xE0, 0x1C, 0x03}));
    EXPECT_FALSE(x11::Supported({24, 0xFF0000, 0xFF00, 0xFF}));
    EXPECT_FALSE(x11::Supported({32, 0xF0F000, 0xFF00, 0xFF}));
    EXPECT_FALSE(x11::Supported({32, 0, 0, 0}));
}
