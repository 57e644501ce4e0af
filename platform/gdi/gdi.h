// GDI's objects: the screen surface, bitmaps, brushes, pens, fonts and device contexts.
#pragma once

#include <string>

#include "backend/backend.h"
#include "gdi/region.h"
#include "kernel/handles.h"

namespace win16 {

struct BitmapObject {
    Surface surface;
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

struct FontObject {
    std::string face;
    int pixelHeight = 13;
    bool bold = false;
    bool stock = false;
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
Surface& Screen();
void MarkScreenChanged(const Rect& r);
// Shows what changed since the last flush; the platform calls it before it waits.
void FlushScreen();
// Forgets the screen so that the next use sizes it from the backend again.
void ResetScreen();

BitmapObject* GetBitmap(HBITMAP h);
BrushObject* GetBrush(HBRUSH h);
PenObject* GetPen(HPEN h);
FontObject* GetFont(HFONT h);
DeviceContext* GetDeviceContext(HDC h);

HBITMAP CreateBitmapObject(Surface surface);
// A DC on a window, clipped to `clip` (device coordinates), with logical (0, 0) at originX/Y.
HDC CreateWindowDC(HWND window, int originX, int originY, const Region& clip, bool paint);
// Releases a window DC; false when `dc` is not one.
bool FreeWindowDC(HDC dc);

inline uint32_t ToPixel(COLORREF c) {
    return (static_cast<uint32_t>(GetRValue(c)) << 16) |
           (static_cast<uint32_t>(GetGValue(c)) << 8) | GetBValue(c);
}

} // namespace win16
