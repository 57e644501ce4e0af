// GDI's objects: the screen surface, bitmaps, brushes, pens, fonts and device contexts.
#pragma once

#include <cstring>
#include <string>

#include "base/palette.h"
#include "base/region.h"
#include "base/surface.h"
#include "kernel/handles.h"

namespace win16 {

struct BitmapObject {
    IndexedSurface surface;
    HDC selectedInto = 0;
};

struct BrushObject {
    COLORREF color = 0;
    bool hollow = false;
    bool stock = false;
};

struct PenObject {
    COLORREF color = 0;
    int width = 1;
    bool none = false;
    bool stock = false;
};

struct LoadedFont;

struct FontObject {
    std::string face;
    int pixelHeight = 13; // > 0: cell height, < 0: character (em) height, 0: the default
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strikeOut = false;
    bool stock = false;
    const LoadedFont* loaded = nullptr; // rendered on first use; owned by the font cache
};

struct DeviceContext {
    HWND window = 0; // the window drawn on, 0 for a memory DC
    bool memory = false;
    bool paint = false; // made by BeginPaint
    HBITMAP bitmap = 0; // memory DC: the selected bitmap
    HBITMAP defaultBitmap = 0;
    HBRUSH brush = 0;
    HPEN pen = 0;
    HFONT font = 0;
    COLORREF textColor = 0;
    COLORREF bkColor = 0xFFFFFF;
    int bkMode = OPAQUE;
    int originX = 0, originY = 0; // device position of logical (0, 0)
    int penX = 0, penY = 0;
    Region clip; // in device coordinates
};

// The screen: one surface that every window draws on.
IndexedSurface& Screen();
void MarkScreenChanged(const Rect& r);
// Shows what changed since the last flush; runs before every blocking wait of the backend.
void FlushScreen();
// Forgets the screen so that the next use sizes it from the backend again.
void ResetScreen();
// The backend's screen has a new size: the screen is made anew, black, and shown whole.
void ResizeScreen(int width, int height);

BitmapObject* GetBitmap(HBITMAP h);
BrushObject* GetBrush(HBRUSH h);
PenObject* GetPen(HPEN h);
FontObject* GetFont(HFONT h);
DeviceContext* GetDeviceContext(HDC h);

HBITMAP CreateBitmapObject(IndexedSurface surface);
HFONT CreateFontObject(const FontObject& font);
// A DC on a window, clipped to `clip` (device coordinates), with logical (0, 0) at originX/Y.
HDC CreateWindowDC(HWND window, int originX, int originY, const Region& clip, bool paint);
// Releases a window DC; false when `dc` is not one.
bool FreeWindowDC(HDC dc);

// The palette index a colour is drawn with.
inline uint8_t ToPixel(COLORREF c) {
    return PaletteIndex((static_cast<uint32_t>(GetRValue(c)) << 16) |
                        (static_cast<uint32_t>(GetGValue(c)) << 8) | GetBValue(c));
}

// Where a DC draws: its bitmap for a memory DC, else the screen.
struct Target {
    IndexedSurface* surface = nullptr;
    bool screen = false;
};

inline Target TargetOf(DeviceContext& dc) {
    if (dc.memory) {
        BitmapObject* b = GetBitmap(dc.bitmap);
        return {b != nullptr ? &b->surface : nullptr, false};
    }
    return {&Screen(), true};
}

// Visits the parts of a device-space rectangle inside the DC's clip and its surface.
template <class F> void ForClipped(DeviceContext& dc, const Target& t, const Rect& r, F&& f) {
    Rect inSurface = r.Intersect(t.surface->Bounds());
    if (inSurface.Empty())
        return;
    for (const Rect& c : dc.clip.Rects()) {
        Rect part = inSurface.Intersect(c);
        if (!part.Empty()) {
            f(part);
            if (t.screen)
                MarkScreenChanged(part);
        }
    }
}

inline void FillPixels(IndexedSurface& s, const Rect& r, uint8_t value) {
    if (r.Empty())
        return;
    const size_t bytes = static_cast<size_t>(r.Width());
    for (int y = r.top; y < r.bottom; ++y)
        std::memset(s.Row(y) + r.left, value, bytes);
}

} // namespace win16
