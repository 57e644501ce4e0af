// The frames and captions of windows, drawn by the platform in the classic look.
#include "gdi/gdi.h"
#include "user/user.h"

namespace win16 {
namespace {

void Fill(HDC dc, int l, int t, int r, int b, COLORREF colour) {
    HBRUSH brush = CreateSolidBrush(colour);
    RECT rect = {static_cast<SHORT>(l), static_cast<SHORT>(t), static_cast<SHORT>(r),
                 static_cast<SHORT>(b)};
    FillRect(dc, &rect, brush);
    DeleteObject(brush);
}

void Frame(HDC dc, int l, int t, int r, int b, COLORREF colour) {
    Fill(dc, l, t, r, t + 1, colour);
    Fill(dc, l, b - 1, r, b, colour);
    Fill(dc, l, t, l + 1, b, colour);
    Fill(dc, r - 1, t, r, b, colour);
}

} // namespace

void DrawNonClient(HWND h) {
    Window* w = FindWindow(h);
    if (w == nullptr || !IsVisibleTree(h))
        return;
    w->ncDirty = false;
    Rect in = NonClientInsets(w->style, w->exStyle);
    if (in.left == 0 && in.top == 0)
        return;
    HDC dc = GetWindowDC(h);
    DeviceContext* d = GetDeviceContext(dc);
    if (d == nullptr)
        return;
    d->clip.Subtract(ClientRectOnScreen(*w)); // the client area is the window's own
    int width = w->rect.Width(), height = w->rect.Height();
    bool active = w->ncActive;
    if (w->style & WS_THICKFRAME) {
        // A sizing border: black edges around a grey band, notched where the corners end.
        Frame(dc, 0, 0, width, height, colours::Frame);
        Frame(dc, 1, 1, width - 1, height - 1, colours::ActiveBorder);
        Frame(dc, 2, 2, width - 2, height - 2, colours::ActiveBorder);
        Frame(dc, 3, 3, width - 3, height - 3, colours::Frame);
        constexpr int corner = 22;
        Fill(dc, corner, 0, corner + 1, 4, colours::Frame);
        Fill(dc, width - corner - 1, 0, width - corner, 4, colours::Frame);
        Fill(dc, corner, height - 4, corner + 1, height, colours::Frame);
        Fill(dc, width - corner - 1, height - 4, width - corner, height, colours::Frame);
        Fill(dc, 0, corner, 4, corner + 1, colours::Frame);
        Fill(dc, width - 4, corner, width, corner + 1, colours::Frame);
        Fill(dc, 0, height - corner - 1, 4, height - corner, colours::Frame);
        Fill(dc, width - 4, height - corner - 1, width, height - corner, colours::Frame);
    } else if (in.left >= 4) {
        // A dialog frame: black edges around a band in the caption's colour.
        COLORREF band = active ? colours::ActiveCaption : colours::ActiveBorder;
        Frame(dc, 0, 0, width, height, colours::Frame);
        Frame(dc, 1, 1, width - 1, height - 1, band);
        Frame(dc, 2, 2, width - 2, height - 2, band);
        Frame(dc, 3, 3, width - 3, height - 3, colours::Frame);
    } else {
        Frame(dc, 0, 0, width, height, colours::Frame);
    }
    if ((w->style & WS_CAPTION) == WS_CAPTION) {
        int l = in.left, t = in.left == 4 ? 4 : 1, r = width - in.right;
        int b = t + 17;
        Fill(dc, l, t, r, b, active ? colours::ActiveCaption : colours::InactiveCaption);
        Fill(dc, l, b, r, b + 1, colours::Frame);
        int textLeft = l;
        if (w->style & WS_SYSMENU) {
            // The system-menu box with its bar.
            Fill(dc, l, t, l + 18, b, colours::ButtonFace);
            Fill(dc, l + 18, t, l + 19, b, colours::Frame);
            Fill(dc, l + 4, t + 7, l + 14, t + 10, colours::ButtonHighlight);
            Frame(dc, l + 3, t + 6, l + 15, t + 11, colours::ButtonShadow);
            textLeft = l + 19;
        }
        if (!w->text.empty()) {
            HGDIOBJ old = SelectObject(dc, GetStockObject(SYSTEM_FONT));
            SetBkMode(dc, TRANSPARENT);
            SetTextColor(dc, active ? colours::CaptionText : colours::InactiveCaptionText);
            RECT rect = {static_cast<SHORT>(textLeft), static_cast<SHORT>(t), static_cast<SHORT>(r),
                         static_cast<SHORT>(b)};
            DrawText(dc, w->text.c_str(), -1, &rect,
                     DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
            SelectObject(dc, old);
        }
    }
    ReleaseDC(h, dc);
}

} // namespace win16
