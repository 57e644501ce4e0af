// The desktop backend on the X11 protocol itself (XCB): the platform's screen is the first
// monitor's desktop, in logical pixels that are N x N blocks of real ones. While a full-screen
// topmost window exists one override-redirect window covers that monitor (and plain black ones
// the rest of the desktop) and holds all input; otherwise each top-level window is a desktop
// window of its own, scaled by the display's DPI.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "backend/backend.h"
#include "base/placement.h"

namespace win16 {

// Opens the display DISPLAY names; null with a one-line reason when it cannot. The wake
// descriptor (Backend::WakeFd) ends the wait for a server that does not answer. `hackWindow`:
// hack mode in the window it names (as XSCREENSAVER_WINDOW does), empty for the root window;
// none: windows of its own.
std::unique_ptr<Backend> OpenX11Backend(std::string& why,
                                        const std::optional<std::string>& hackWindow = {});

namespace x11 {

// The scale of desktop windows at `dpi` (96 is 1, rounded to the nearest whole scale), at most
// `limit` so that the logical screen still fits the monitor.
int DpiScale(double dpi, int limit);
// Xft.dpi from the text of the RESOURCE_MANAGER property, 0 when it has none.
double XftDpi(const std::string& resources);

// The areas that get a black cover while the saver runs on `monitors[saver]`: every part of
// `desktop` (the root window) outside that monitor.
std::vector<Rect> CoverRects(const std::vector<Rect>& monitors, size_t saver, const Rect& desktop);

// How a visual's pixels are laid out in an image: bits per pixel, the colour masks, the bits a
// row is padded to, and the byte order.
struct PixelFormat {
    int bitsPerPixel = 32;
    uint32_t red = 0xFF0000, green = 0xFF00, blue = 0xFF;
    int scanlinePad = 32;
    bool msbFirst = false;
    // Where the visual's pixels index colour maps (DirectColor): each 8-bit channel value's
    // bits in the pixel, red's 256 first, then green's and blue's (the owner keeps them). Null:
    // the value itself.
    const uint32_t* lut = nullptr;
};
// True when `format` can be written (16, 24 or 32 bits per pixel, contiguous masks, rows padded
// to whole bytes).
bool Supported(const PixelFormat& format);
// The bytes of one image row of `pixels` pixels, padded as the format asks.
size_t RowBytes(const PixelFormat& format, int pixels);
// The pixel value of a 0x00RRGGBB colour (a GC's foreground, say).
uint32_t PixelValue(const PixelFormat& format, uint32_t colour);
// Converts `count` 0x00RRGGBB pixels to `format` at `to`, each `repeat` times.
// The same for palette indices.
void ConvertRow(const PixelFormat& format, const uint8_t* from, int count, int repeat, uint8_t* to);
void ConvertRow(const PixelFormat& format, const uint32_t* from, int count, int repeat,
                uint8_t* to);

} // namespace x11
} // namespace win16
