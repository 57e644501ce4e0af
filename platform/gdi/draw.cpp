// Drawing on device contexts: block transfers, rectangles, pixels and lines, always clipped.
#include <cstdlib>
#include <cstring>

#include "gdi/gdi.h"
#include "kernel/hooks.h"
#include "kernel/rects.h"

namespace win16 {
namespace {

void PutPixel(DeviceContext& dc, const Target& t, int x, int y, uint8_t value) {
    ForClipped(dc, t, Rect{x, y, x + 1, y + 1},
               [&](const Rect& p) { t.surface->Row(p.top)[p.left] = value; });
}

// The colour operations work on the colours, not on their palette indices.
template <class Op> void Combine(uint8_t* d, const uint8_t* s, int count, Op op) {
    const uint32_t* colours = PaletteColours();
    for (int k = 0; k < count; ++k)
        d[k] = PaletteIndex(op(colours[d[k]], colours[s[k]]) & 0xFFFFFF);
}

} // namespace
} // namespace win16

using namespace win16;

BOOL BitBlt(HDC destDC, SHORT x, SHORT y, SHORT width, SHORT height, HDC sourceDC, SHORT sourceX,
            SHORT sourceY, DWORD rop) {
    DeviceContext* dest = GetDeviceContext(destDC);
    if (dest == nullptr)
        return FALSE;
    Target dt = TargetOf(*dest);
    if (dt.surface == nullptr)
        return FALSE;
    bool needsSource = rop == SRCCOPY || rop == SRCPAINT || rop == SRCAND || rop == SRCINVERT;
    DeviceContext* src = needsSource ? GetDeviceContext(sourceDC) : nullptr;
    if (needsSource && src == nullptr)
        return FALSE;
    TraceBlit({dest->window, x, y, width, height, sourceX, sourceY, rop});
    if (width <= 0 || height <= 0)
        return TRUE;

    Rect destRect = Rect{x, y, x + width, y + height}.Offset(dest->originX, dest->originY);
    uint8_t fill = 0;
    if (!needsSource) {
        switch (rop) {
        case BLACKNESS: fill = 0; break;
        case WHITENESS: fill = PaletteIndex(0xFFFFFF); break;
        case PATCOPY: {
            BrushObject* b = GetBrush(dest->brush);
            if (b == nullptr || b->hollow)
                return TRUE;
            fill = ToPixel(b->color);
            break;
        }
        case DSTINVERT: break;
        default: return FALSE;
        }
        ForClipped(*dest, dt, destRect, [&](const Rect& p) {
            if (rop == DSTINVERT) {
                const uint32_t* colours = PaletteColours();
                for (int yy = p.top; yy < p.bottom; ++yy)
                    for (int xx = p.left; xx < p.right; ++xx) {
                        uint8_t& d = dt.surface->Row(yy)[xx];
                        d = PaletteIndex(colours[d] ^ 0xFFFFFF);
                    }
            } else {
                FillPixels(*dt.surface, p, fill);
            }
        });
        return TRUE;
    }

    Target st = TargetOf(*src);
    if (st.surface == nullptr)
        return FALSE;
    // Source pixel for device point (dx, dy) of the destination.
    int sx0 = sourceX + src->originX - destRect.left;
    int sy0 = sourceY + src->originY - destRect.top;
    // Only the part whose source lies inside the source surface is copied.
    Rect srcBounds = st.surface->Bounds().Offset(-sx0, -sy0);
    Rect copyRect = destRect.Intersect(srcBounds);
    if (copyRect.Empty())
        return TRUE;
    bool sameSurface = st.surface == dt.surface;
    ForClipped(*dest, dt, copyRect, [&](const Rect& p) {
        int w = p.Width();
        // Walk rows in the order that keeps an overlapping copy on one surface correct.
        bool bottomUp = sameSurface && sy0 < 0;
        for (int i = 0; i < p.Height(); ++i) {
            int yy = bottomUp ? p.bottom - 1 - i : p.top + i;
            uint8_t* d = dt.surface->Row(yy) + p.left;
            const uint8_t* s = st.surface->Row(yy + sy0) + p.left + sx0;
            switch (rop) {
            case SRCCOPY: std::memmove(d, s, static_cast<size_t>(w)); break;
            case SRCPAINT: Combine(d, s, w, [](uint32_t a, uint32_t b) { return a | b; }); break;
            case SRCAND: Combine(d, s, w, [](uint32_t a, uint32_t b) { return a & b; }); break;
            case SRCINVERT: Combine(d, s, w, [](uint32_t a, uint32_t b) { return a ^ b; }); break;
            }
        }
    });
    return TRUE;
}

SHORT FillRect(HDC h, const RECT* rect, HBRUSH brush) {
    DeviceContext* dc = GetDeviceContext(h);
    BrushObject* b = GetBrush(brush);
    if (dc == nullptr || rect == nullptr || b == nullptr)
        return 0;
    Target t = TargetOf(*dc);
    if (t.surface == nullptr)
        return 0;
    if (b->hollow)
        return 1;
    uint8_t value = ToPixel(b->color);
    Rect r = RectFrom(*rect).Offset(dc->originX, dc->originY);
    ForClipped(*dc, t, r, [&](const Rect& p) { FillPixels(*t.surface, p, value); });
    return 1;
}

SHORT FrameRect(HDC h, const RECT* rect, HBRUSH brush) {
    if (rect == nullptr)
        return 0;
    RECT edges[4] = {{rect->left, rect->top, rect->right, static_cast<SHORT>(rect->top + 1)},
                     {rect->left, static_cast<SHORT>(rect->bottom - 1), rect->right, rect->bottom},
                     {rect->left, rect->top, static_cast<SHORT>(rect->left + 1), rect->bottom},
                     {static_cast<SHORT>(rect->right - 1), rect->top, rect->right, rect->bottom}};
    SHORT ok = 1;
    for (const RECT& e : edges)
        ok = static_cast<SHORT>(ok & FillRect(h, &e, brush));
    return ok;
}

COLORREF SetPixel(HDC h, SHORT x, SHORT y, COLORREF color) {
    DeviceContext* dc = GetDeviceContext(h);
    if (dc == nullptr)
        return static_cast<COLORREF>(-1);
    Target t = TargetOf(*dc);
    if (t.surface == nullptr)
        return static_cast<COLORREF>(-1);
    PutPixel(*dc, t, x + dc->originX, y + dc->originY, ToPixel(color));
    return color & 0xFFFFFF;
}

COLORREF GetPixel(HDC h, SHORT x, SHORT y) {
    DeviceContext* dc = GetDeviceContext(h);
    if (dc == nullptr)
        return static_cast<COLORREF>(-1);
    Target t = TargetOf(*dc);
    int dx = x + dc->originX, dy = y + dc->originY;
    if (t.surface == nullptr || !t.surface->Bounds().Contains(dx, dy))
        return static_cast<COLORREF>(-1);
    uint32_t p = PaletteColour(t.surface->Row(dy)[dx]);
    return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
}

BOOL MoveTo(HDC h, SHORT x, SHORT y) {
    DeviceContext* dc = GetDeviceContext(h);
    if (dc == nullptr)
        return FALSE;
    dc->penX = x;
    dc->penY = y;
    return TRUE;
}

COLORREF SetTextColor(HDC h, COLORREF color) {
    DeviceContext* dc = GetDeviceContext(h);
    if (dc == nullptr)
        return 0;
    COLORREF old = dc->textColor;
    dc->textColor = color & 0xFFFFFF;
    return old;
}

COLORREF SetBkColor(HDC h, COLORREF color) {
    DeviceContext* dc = GetDeviceContext(h);
    if (dc == nullptr)
        return 0;
    COLORREF old = dc->bkColor;
    dc->bkColor = color & 0xFFFFFF;
    return old;
}

SHORT SetBkMode(HDC h, SHORT mode) {
    DeviceContext* dc = GetDeviceContext(h);
    if (dc == nullptr)
        return 0;
    SHORT old = static_cast<SHORT>(dc->bkMode);
    dc->bkMode = mode;
    return old;
}

void SetRect(RECT* r, SHORT left, SHORT top, SHORT right, SHORT bottom) {
    if (r != nullptr)
        *r = {left, top, right, bottom};
}

void SetRectEmpty(RECT* r) {
    SetRect(r, 0, 0, 0, 0);
}

void OffsetRect(RECT* r, SHORT dx, SHORT dy) {
    if (r != nullptr)
        *r = ToRECT(RectFrom(*r).Offset(dx, dy));
}

void InflateRect(RECT* r, SHORT dx, SHORT dy) {
    if (r != nullptr)
        *r = {static_cast<SHORT>(r->left - dx), static_cast<SHORT>(r->top - dy),
              static_cast<SHORT>(r->right + dx), static_cast<SHORT>(r->bottom + dy)};
}

BOOL PtInRect(const RECT* r, POINT p) {
    return r != nullptr && RectFrom(*r).Contains(p.x, p.y);
}
