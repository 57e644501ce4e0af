// Painting: visible regions, update regions, exposure and the device contexts of windows.
#include "gdi/gdi.h"
#include "kernel/rects.h"
#include "user/user.h"

namespace win16 {
namespace {

constexpr uint32_t DesktopColour = 0x008080;

void InvalidateTree(Window& w, const Rect& screenRect, bool erase) {
    if (!(w.style & WS_VISIBLE))
        return;
    Rect client = ClientRectOnScreen(w);
    if (!(client == w.rect) && !w.rect.Intersect(screenRect).Empty()) {
        Region frame(w.rect.Intersect(screenRect));
        frame.Subtract(client);
        if (!frame.Empty())
            w.ncDirty = true;
    }
    Rect c = client.Intersect(screenRect);
    if (!c.Empty()) {
        w.update.Add(c);
        w.erase = w.erase || erase;
    }
    if (w.style & WS_CLIPCHILDREN)
        return;
    for (HWND child : w.children)
        if (Window* cw = FindWindow(child))
            InvalidateTree(*cw, screenRect.Intersect(cw->rect), erase);
}

HWND FindNeedingPaint(HWND h) {
    Window* w = FindWindow(h);
    if (w == nullptr || !(w->style & WS_VISIBLE))
        return 0;
    if (!w->update.Empty() || w->ncDirty)
        return h;
    for (HWND c : w->children)
        if (HWND found = FindNeedingPaint(c))
            return found;
    return 0;
}

} // namespace

Region VisibleRegion(HWND h, bool clientOnly) {
    Region r;
    VisibleRegion(h, clientOnly, r);
    return r;
}

void VisibleRegion(HWND h, bool clientOnly, Region& r) {
    r.Clear();
    Window* w = FindWindow(h);
    if (w == nullptr || !IsVisibleTree(h))
        return;
    r.Assign(Rect(clientOnly ? ClientRectOnScreen(*w) : w->rect).Intersect(Screen().Bounds()));
    for (Window* cur = w; cur->parent != 0;) {
        Window* p = FindWindow(cur->parent);
        if (p == nullptr) {
            r.Clear();
            return;
        }
        r.Intersect(ClientRectOnScreen(*p));
        if (cur->style & WS_CLIPSIBLINGS) {
            for (HWND s : p->children) {
                if (s == cur->handle)
                    break;
                Window* sw = FindWindow(s);
                if (sw != nullptr && (sw->style & WS_VISIBLE))
                    r.Subtract(sw->rect);
            }
        }
        cur = p;
    }
    HWND top = TopLevelOf(h);
    for (HWND t : TopLevelOrder()) {
        if (t == top)
            break;
        Window* tw = FindWindow(t);
        if (tw != nullptr && (tw->style & WS_VISIBLE))
            r.Subtract(tw->rect);
    }
    if (w->style & WS_CLIPCHILDREN)
        for (HWND c : w->children)
            if (Window* cw = FindWindow(c); cw != nullptr && (cw->style & WS_VISIBLE))
                r.Subtract(cw->rect);
}

void PaintDesktop(const Region& area) {
    IndexedSurface& s = Screen();
    const uint8_t desktop = PaletteIndex(DesktopColour);
    for (const Rect& r : area.Rects()) {
        Rect c = r.Intersect(s.Bounds());
        for (int y = c.top; y < c.bottom; ++y)
            std::fill(s.Row(y) + c.left, s.Row(y) + c.right, desktop);
        MarkScreenChanged(c);
    }
}

void ExposeScreenArea(const Rect& screenRect) {
    Region remaining(screenRect.Intersect(Screen().Bounds()));
    for (HWND t : TopLevelOrder()) {
        if (remaining.Empty())
            return;
        Window* w = FindWindow(t);
        if (w == nullptr || !(w->style & WS_VISIBLE))
            continue;
        for (const Rect& r : remaining.Rects())
            InvalidateTree(*w, r.Intersect(w->rect), true);
        remaining.Subtract(w->rect);
    }
    PaintDesktop(remaining);
}

void InvalidateScreenRect(HWND h, const Rect& screenRect, bool erase) {
    if (Window* w = FindWindow(h); w != nullptr && IsVisibleTree(h))
        InvalidateTree(*w, screenRect, erase);
}

HWND WindowNeedingPaint() {
    for (HWND t : TopLevelOrder())
        if (HWND h = FindNeedingPaint(t))
            return h;
    return 0;
}

} // namespace win16

using namespace win16;

void InvalidateRect(HWND h, const RECT* rect, BOOL erase) {
    if (h == 0) {
        for (HWND t : TopLevelOrder())
            InvalidateRect(t, rect, erase);
        return;
    }
    Window* w = FindWindow(h);
    if (w == nullptr)
        return;
    Rect client = ClientRectOnScreen(*w);
    Rect area = rect != nullptr ? RectFrom(*rect).Offset(client.left, client.top) : client;
    InvalidateScreenRect(h, area, erase != 0);
}

void ValidateRect(HWND h, const RECT* rect) {
    Window* w = FindWindow(h);
    if (w == nullptr)
        return;
    if (rect == nullptr) {
        w->update.Clear();
        w->erase = false;
        return;
    }
    Rect client = ClientRectOnScreen(*w);
    w->update.Subtract(RectFrom(*rect).Offset(client.left, client.top));
}

void UpdateWindow(HWND h) {
    Window* w = FindWindow(h);
    if (w != nullptr && !w->update.Empty())
        CallProc(h, WM_PAINT, 0, 0, true);
}

HDC BeginPaint(HWND h, PAINTSTRUCT* ps) {
    Window* w = FindWindow(h);
    if (w == nullptr || ps == nullptr)
        return 0;
    Rect client = ClientRectOnScreen(*w);
    Region clip = VisibleRegion(h, true);
    Region update = w->update;
    update.Intersect(client);
    Rect bounds = update.Bounds();
    clip.Intersect(bounds.Empty() ? Rect{} : bounds);
    // The frame comes first, as it does when a window's turn to paint comes.
    if (w->ncDirty)
        DrawNonClient(h);
    bool erase = w->erase;
    w->update.Clear();
    w->erase = false;
    HDC dc = CreateWindowDC(h, client.left, client.top, clip, true);
    *ps = PAINTSTRUCT{};
    ps->hdc = dc;
    ps->rcPaint =
        bounds.Empty() ? RECT{0, 0, 0, 0} : ToRECT(bounds.Offset(-client.left, -client.top));
    ps->fErase = TRUE;
    if (erase && dc != 0)
        ps->fErase = CallProc(h, WM_ERASEBKGND, dc, 0, true) == 0 ? TRUE : FALSE;
    return dc;
}

void EndPaint(HWND, const PAINTSTRUCT* ps) {
    if (ps != nullptr)
        FreeWindowDC(ps->hdc);
}

HDC GetDC(HWND h) {
    if (h == 0)
        return CreateWindowDC(0, 0, 0, Region(Screen().Bounds()), false);
    Window* w = FindWindow(h);
    if (w == nullptr)
        return 0;
    Rect client = ClientRectOnScreen(*w);
    static Region visible; // room kept from call to call
    VisibleRegion(h, true, visible);
    return CreateWindowDC(h, client.left, client.top, visible, false);
}

HDC GetWindowDC(HWND h) {
    if (h == 0)
        return GetDC(0);
    Window* w = FindWindow(h);
    if (w == nullptr)
        return 0;
    return CreateWindowDC(h, w->rect.left, w->rect.top, VisibleRegion(h, false), false);
}

SHORT ReleaseDC(HWND h, HDC dc) {
    DeviceContext* d = GetDeviceContext(dc);
    if (d == nullptr || d->memory || d->window != h)
        return 0;
    return FreeWindowDC(dc) ? 1 : 0;
}
