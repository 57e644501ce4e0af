// Windows: creation, destruction, the window tree and z-order, geometry and window data.
#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "gdi/gdi.h"
#include "kernel/hooks.h"
#include "kernel/rects.h"
#include "user/user.h"

namespace win16 {
namespace {

std::unordered_map<HWND, std::unique_ptr<Window>> windows;
std::vector<HWND> topLevel; // front first; topmost windows ahead of the others

bool IsTopmost(HWND h) {
    Window* w = FindWindow(h);
    return w != nullptr && (w->exStyle & WS_EX_TOPMOST) != 0;
}

void InsertTopLevel(HWND h) {
    auto it = topLevel.begin();
    if (!IsTopmost(h))
        while (it != topLevel.end() && IsTopmost(*it))
            ++it;
    topLevel.insert(it, h);
}

void Unlink(Window& w) {
    if (w.parent != 0) {
        if (Window* p = FindWindow(w.parent))
            std::erase(p->children, w.handle);
    } else {
        std::erase(topLevel, w.handle);
    }
}

void OffsetTree(Window& w, int dx, int dy) {
    w.rect = w.rect.Offset(dx, dy);
    w.update.Offset(dx, dy);
    for (HWND c : w.children)
        if (Window* cw = FindWindow(c))
            OffsetTree(*cw, dx, dy);
}

void NotifyBackendOfTopLevels();

SaverHold held; // what saver mode asks of the display now
std::function<bool()> protection;

} // namespace

void SetProtectionQuery(std::function<bool()> query) {
    protection = std::move(query);
}

bool InSaverMode() {
    return held.cover;
}

void CursorFromWindowUnder() {
    // The window that comes under a still cursor sets its shape at once, not at the next
    // movement.
    if (SessionEnded() || Input().capture != 0)
        return;
    HWND under = WindowFromPoint(Input().cursor);
    if (under == 0)
        return;
    LRESULT hit =
        CallProc(under, WM_NCHITTEST, 0, MAKELPARAM(Input().cursor.x, Input().cursor.y), true);
    if (FindWindow(under) != nullptr)
        CallProc(under, WM_SETCURSOR, under, MAKELPARAM(static_cast<WORD>(hit), WM_MOUSEMOVE),
                 true);
}

void TopLevelsChanged() {
    NotifyBackendOfTopLevels();
}

namespace {

void NotifyBackendOfTopLevels() {
    bool saver = false;
    const Rect screen = Screen().Bounds();
    std::vector<TopLevelWindow> shown;
    for (HWND h : topLevel) {
        Window* w = FindWindow(h);
        if (w == nullptr || !(w->style & WS_VISIBLE))
            continue;
        bool topmost = (w->exStyle & WS_EX_TOPMOST) != 0;
        if (topmost && w->rect.Intersect(screen) == screen)
            saver = true;
        shown.push_back({h, w->owner, w->rect, topmost, w->text});
    }
    // Saver mode starts before the saver's window is reported, so that it never shows as a
    // desktop window of its own, and ends before the windows left are reported.
    // Whether the hold is required is asked as saver mode starts, and kept while it lasts.
    const bool mustHold = saver && (held.cover ? held.mustHold : protection && protection());
    SaverHold wanted{saver, saver, mustHold};
    if (!(wanted == held)) {
        held = wanted;
        TheBackend().SetSaverHold(held);
    }
    TheBackend().TopLevelWindows(shown);
}

void HideWindowArea(Window& w) {
    // The area the window covered is repainted by whatever lies beneath it.
    Region vacated = VisibleRegion(w.handle, false);
    w.style &= ~WS_VISIBLE;
    for (const Rect& r : vacated.Rects())
        ExposeScreenArea(r);
}

void ShowWindowArea(Window& w) {
    w.style |= WS_VISIBLE;
    InvalidateScreenRect(w.handle, w.rect, true);
}

void DestroyTree(HWND h);

} // namespace

Window* FindWindow(HWND h) {
    if (!IsKind(h, HandleKind::Window))
        return nullptr;
    auto it = windows.find(h);
    return it == windows.end() ? nullptr : it->second.get();
}

bool IsChild(const Window& w) {
    return (w.style & WS_CHILD) != 0;
}

bool IsVisibleTree(HWND h) {
    for (Window* w = FindWindow(h); w != nullptr; w = FindWindow(w->parent)) {
        if (!(w->style & WS_VISIBLE))
            return false;
        if (w->parent == 0)
            return true;
    }
    return false;
}

HWND TopLevelOf(HWND h) {
    Window* w = FindWindow(h);
    while (w != nullptr && w->parent != 0)
        w = FindWindow(w->parent);
    return w != nullptr ? w->handle : 0;
}

Rect NonClientInsets(DWORD style, DWORD exStyle) {
    Rect in;
    int frame = 0;
    if ((style & WS_THICKFRAME) || (exStyle & WS_EX_DLGMODALFRAME) ||
        ((style & WS_CAPTION) == WS_DLGFRAME))
        frame = 4;
    else if (style & WS_BORDER)
        frame = 1;
    in = {frame, frame, frame, frame};
    if ((style & WS_CAPTION) == WS_CAPTION)
        in.top += 18;
    return in;
}

Rect ClientRectOnScreen(const Window& w) {
    Rect in = NonClientInsets(w.style, w.exStyle);
    Rect c{w.rect.left + in.left, w.rect.top + in.top, w.rect.right - in.right,
           w.rect.bottom - in.bottom};
    if (c.right < c.left)
        c.right = c.left;
    if (c.bottom < c.top)
        c.bottom = c.top;
    return c;
}

const std::vector<HWND>& TopLevelOrder() {
    return topLevel;
}

void BringToTop(HWND h) {
    Window* w = FindWindow(h);
    if (w == nullptr)
        return;
    if (w->parent != 0) {
        Window* p = FindWindow(w->parent);
        if (p != nullptr) {
            std::erase(p->children, h);
            p->children.insert(p->children.begin(), h);
        }
        return;
    }
    Region before = VisibleRegion(h, false);
    std::erase(topLevel, h);
    InsertTopLevel(h);
    // Owned windows stay above their owners.
    std::vector<HWND> owned;
    for (HWND t : topLevel)
        if (Window* tw = FindWindow(t); tw != nullptr && tw->owner == h)
            owned.push_back(t);
    for (HWND o : owned)
        BringToTop(o);
    // Only what was covered before needs painting now.
    Region uncovered = VisibleRegion(h, false);
    uncovered.Subtract(before);
    for (const Rect& r : uncovered.Rects())
        InvalidateScreenRect(h, r, true);
    NotifyBackendOfTopLevels();
}

HWND NextTopLevel(HWND after, bool previous) {
    std::vector<HWND> candidates;
    for (HWND h : topLevel) {
        Window* w = FindWindow(h);
        if (w != nullptr && (w->style & WS_VISIBLE) && !(w->style & WS_DISABLED))
            candidates.push_back(h);
    }
    if (candidates.empty())
        return 0;
    auto it = std::find(candidates.begin(), candidates.end(), after);
    if (it == candidates.end())
        return candidates.front();
    size_t i = static_cast<size_t>(it - candidates.begin());
    size_t n = candidates.size();
    return candidates[previous ? (i + n - 1) % n : (i + 1) % n];
}

void DestroyAllWindows() {
    std::vector<HWND> all = topLevel;
    for (HWND h : all)
        DestroyWindow(h);
}

namespace {

void DestroyTree(HWND h) {
    Window* w = FindWindow(h);
    if (w == nullptr || w->destroying)
        return;
    w->destroying = true;
    CallProc(h, WM_DESTROY, 0, 0, true);
    w = FindWindow(h);
    if (w == nullptr)
        return;
    std::vector<HWND> kids = w->children;
    for (HWND c : kids)
        DestroyTree(c);
    w = FindWindow(h);
    if (w == nullptr)
        return;
    CallProc(h, WM_NCDESTROY, 0, 0, true);
    KillTimersOf(h);
    ForgetSystemMenu(h);
    RemoveQueuedFor(h);
    ForgetWindowInFocus(h);
    w = FindWindow(h);
    if (w == nullptr)
        return;
    Unlink(*w);
    windows.erase(h);
    FreeHandle(h);
}

} // namespace

} // namespace win16

using namespace win16;

HWND CreateWindowEx(DWORD exStyle, LPCSTR className, LPCSTR title, DWORD style, SHORT x, SHORT y,
                    SHORT width, SHORT height, HWND parent, HMENU menu, HINSTANCE instance,
                    LPVOID param) {
    if (className == nullptr || FaultOn(Fault::CreateWindow))
        return 0;
    const WindowClass* cls = FindClass(className, instance);
    if (cls == nullptr)
        return 0;
    Window* parentWindow = nullptr;
    if (style & WS_CHILD) {
        parentWindow = FindWindow(parent);
        if (parentWindow == nullptr)
            return 0;
    } else if (parent != 0 && FindWindow(parent) == nullptr) {
        return 0;
    }

    HWND h = AllocHandle(HandleKind::Window);
    if (h == 0)
        return 0;
    auto owned = std::make_unique<Window>();
    Window& w = *owned;
    w.handle = h;
    w.cls = cls;
    w.proc = cls->proc;
    w.style = style & ~WS_VISIBLE;
    w.exStyle = exStyle;
    w.instance = instance;
    w.text = title != nullptr ? title : "";
    w.extra.assign(static_cast<size_t>(std::max(0, cls->windowExtra)), 0);
    if (x == CW_USEDEFAULT) {
        x = 0;
        y = 0;
    }
    if (width == CW_USEDEFAULT) {
        width = static_cast<SHORT>(Screen().width / 2);
        height = static_cast<SHORT>(Screen().height / 2);
    }
    int ox = 0, oy = 0;
    if (parentWindow != nullptr) {
        Rect pc = ClientRectOnScreen(*parentWindow);
        ox = pc.left;
        oy = pc.top;
        w.parent = parent;
        w.id = menu;
    } else {
        w.owner = TopLevelOf(parent);
        // A window owned by a topmost window is topmost too, or it would hide beneath it.
        if (Window* o = FindWindow(w.owner); o != nullptr && (o->exStyle & WS_EX_TOPMOST))
            w.exStyle |= WS_EX_TOPMOST;
    }
    w.rect = {ox + x, oy + y, ox + x + std::max<int>(0, width), oy + y + std::max<int>(0, height)};
    windows.emplace(h, std::move(owned));
    if (parentWindow != nullptr)
        parentWindow->children.push_back(h); // later siblings lie below earlier ones
    else
        InsertTopLevel(h);

    CREATESTRUCT cs{};
    cs.lpCreateParams = param;
    cs.hInstance = instance;
    cs.hMenu = menu;
    cs.hwndParent = parent;
    cs.cx = width;
    cs.cy = height;
    cs.x = x;
    cs.y = y;
    cs.style = static_cast<LONG>(style);
    cs.lpszName = title;
    cs.lpszClass = className;
    cs.dwExStyle = exStyle;
    LPARAM lp = reinterpret_cast<LPARAM>(&cs);
    if (CallProc(h, WM_NCCREATE, 0, lp, true) == 0 || CallProc(h, WM_CREATE, 0, lp, true) == -1) {
        DestroyWindow(h);
        return 0;
    }
    if (FindWindow(h) == nullptr)
        return 0;
    RECT client;
    GetClientRect(h, &client);
    CallProc(h, WM_SIZE, 0, MAKELPARAM(client.right, client.bottom), true);
    CallProc(h, WM_MOVE, 0, MAKELPARAM(x, y), true);
    if ((style & WS_VISIBLE) && FindWindow(h) != nullptr)
        ShowWindow(h, SW_SHOW);
    return FindWindow(h) != nullptr ? h : 0;
}

HWND CreateWindow(LPCSTR className, LPCSTR title, DWORD style, SHORT x, SHORT y, SHORT width,
                  SHORT height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
    return CreateWindowEx(0, className, title, style, x, y, width, height, parent, menu, instance,
                          param);
}

BOOL DestroyWindow(HWND h) {
    Window* w = FindWindow(h);
    if (w == nullptr || w->destroying)
        return FALSE;
    // Owned windows go first.
    std::vector<HWND> ownedWindows;
    for (HWND t : TopLevelOrder())
        if (Window* tw = FindWindow(t); tw != nullptr && tw->owner == h)
            ownedWindows.push_back(t);
    for (HWND o : ownedWindows)
        DestroyWindow(o);
    w = FindWindow(h);
    if (w == nullptr)
        return FALSE;
    bool topLevelWindow = w->parent == 0;
    if (w->style & WS_VISIBLE) {
        CallProc(h, WM_SHOWWINDOW, FALSE, 0, true);
        w = FindWindow(h);
        if (w == nullptr)
            return TRUE;
        HideWindowArea(*w);
    }
    if (topLevelWindow)
        ActivateAfterLoss(h);
    DestroyTree(h);
    if (topLevelWindow) {
        NotifyBackendOfTopLevels();
        CursorFromWindowUnder();
    }
    return TRUE;
}

BOOL IsWindow(HWND h) {
    return FindWindow(h) != nullptr;
}

BOOL IsWindowVisible(HWND h) {
    return IsVisibleTree(h) ? TRUE : FALSE;
}

BOOL IsWindowEnabled(HWND h) {
    Window* w = FindWindow(h);
    return w != nullptr && !(w->style & WS_DISABLED);
}

BOOL EnableWindow(HWND h, BOOL enable) {
    Window* w = FindWindow(h);
    if (w == nullptr)
        return FALSE;
    BOOL wasDisabled = (w->style & WS_DISABLED) ? TRUE : FALSE;
    if ((enable != 0) == !wasDisabled)
        return wasDisabled;
    if (enable) {
        w->style &= ~WS_DISABLED;
    } else {
        w->style |= WS_DISABLED;
        if (GetFocus() == h || (GetFocus() != 0 && TopLevelOf(GetFocus()) == h && w->parent == 0))
            SetFocus(0);
        if (Input().capture == h)
            ReleaseCapture();
    }
    CallProc(h, WM_ENABLE, enable ? TRUE : FALSE, 0, true);
    return wasDisabled;
}

BOOL ShowWindow(HWND h, SHORT command) {
    Window* w = FindWindow(h);
    if (w == nullptr)
        return FALSE;
    BOOL wasVisible = (w->style & WS_VISIBLE) ? TRUE : FALSE;
    bool show = command != SW_HIDE;
    bool activate = show && command != SW_SHOWNA && command != SW_SHOWNOACTIVATE &&
                    command != SW_SHOWMINNOACTIVE && !IsChild(*w);
    if (show != (wasVisible != 0)) {
        CallProc(h, WM_SHOWWINDOW, show ? TRUE : FALSE, 0, true);
        w = FindWindow(h);
        if (w == nullptr)
            return wasVisible;
        if (show)
            ShowWindowArea(*w);
        else
            HideWindowArea(*w);
        if (w->parent == 0)
            NotifyBackendOfTopLevels();
        if (!show && w->parent == 0)
            ActivateAfterLoss(h);
        if (!show && (GetFocus() == h))
            SetFocus(0);
    }
    if (activate && FindWindow(h) != nullptr) {
        ActivateWindow(h, false);
        CursorFromWindowUnder();
    } else if (!show && wasVisible) {
        CursorFromWindowUnder();
    }
    return wasVisible;
}

void win16::ScreenResized(int width, int height) {
    const Rect old = Screen().Bounds();
    if (width <= 0 || height <= 0 || (width == old.Width() && height == old.Height()))
        return;
    ResizeScreen(width, height);
    const std::vector<HWND> windows = topLevel;
    // Full-screen windows first, so that saver mode never sees a screen its window misses.
    for (bool full : {true, false}) {
        for (HWND h : windows) {
            Window* w = FindWindow(h);
            if (w == nullptr || (w->rect.Intersect(old) == old) != full)
                continue;
            if (full) {
                MoveWindow(h, 0, 0, static_cast<SHORT>(width), static_cast<SHORT>(height), FALSE);
                continue;
            }
            const int x = std::clamp(w->rect.left + (width - old.Width()) / 2, 0,
                                     std::max(0, width - w->rect.Width()));
            const int y = std::clamp(w->rect.top + (height - old.Height()) / 2, 0,
                                     std::max(0, height - w->rect.Height()));
            MoveWindow(h, static_cast<SHORT>(x), static_cast<SHORT>(y),
                       static_cast<SHORT>(w->rect.Width()), static_cast<SHORT>(w->rect.Height()),
                       FALSE);
        }
    }
    ExposeScreenArea(Screen().Bounds());
    NotifyBackendOfTopLevels();
}

void MoveWindow(HWND h, SHORT x, SHORT y, SHORT width, SHORT height, BOOL repaint) {
    Window* w = FindWindow(h);
    if (w == nullptr)
        return;
    int ox = 0, oy = 0;
    if (Window* p = FindWindow(w->parent)) {
        Rect pc = ClientRectOnScreen(*p);
        ox = pc.left;
        oy = pc.top;
    }
    Rect next{ox + x, oy + y, ox + x + std::max<int>(0, width), oy + y + std::max<int>(0, height)};
    if (next == w->rect)
        return;
    bool visible = IsVisibleTree(h);
    Region before = visible ? VisibleRegion(h, false) : Region();
    bool sized = next.Width() != w->rect.Width() || next.Height() != w->rect.Height();
    OffsetTree(*w, next.left - w->rect.left, next.top - w->rect.top);
    w->rect = next;
    if (visible) {
        before.Subtract(VisibleRegion(h, false));
        for (const Rect& r : before.Rects())
            ExposeScreenArea(r);
        if (repaint)
            InvalidateScreenRect(h, w->rect, true);
    }
    if (w->parent == 0)
        NotifyBackendOfTopLevels();
    CallProc(h, WM_MOVE, 0, MAKELPARAM(x, y), true);
    if (sized && FindWindow(h) != nullptr) {
        RECT c;
        GetClientRect(h, &c);
        CallProc(h, WM_SIZE, 0, MAKELPARAM(c.right, c.bottom), true);
    }
}

void GetWindowRect(HWND h, RECT* rect) {
    Window* w = FindWindow(h);
    if (rect == nullptr)
        return;
    *rect = w != nullptr ? ToRECT(w->rect) : RECT{0, 0, 0, 0};
}

void GetClientRect(HWND h, RECT* rect) {
    Window* w = FindWindow(h);
    if (rect == nullptr)
        return;
    if (w == nullptr) {
        *rect = {0, 0, 0, 0};
        return;
    }
    Rect c = ClientRectOnScreen(*w);
    *rect = {0, 0, static_cast<SHORT>(c.Width()), static_cast<SHORT>(c.Height())};
}

void ClientToScreen(HWND h, POINT* p) {
    Window* w = FindWindow(h);
    if (w == nullptr || p == nullptr)
        return;
    Rect c = ClientRectOnScreen(*w);
    p->x = static_cast<SHORT>(p->x + c.left);
    p->y = static_cast<SHORT>(p->y + c.top);
}

void ScreenToClient(HWND h, POINT* p) {
    Window* w = FindWindow(h);
    if (w == nullptr || p == nullptr)
        return;
    Rect c = ClientRectOnScreen(*w);
    p->x = static_cast<SHORT>(p->x - c.left);
    p->y = static_cast<SHORT>(p->y - c.top);
}

HWND WindowFromPoint(POINT p) {
    for (HWND t : TopLevelOrder()) {
        Window* w = FindWindow(t);
        if (w == nullptr || !(w->style & WS_VISIBLE) || !w->rect.Contains(p.x, p.y))
            continue;
        // Descend to the topmost enabled, visible child under the point, level by level.
        for (;;) {
            HWND next = 0;
            if (ClientRectOnScreen(*w).Contains(p.x, p.y)) {
                std::vector<HWND> kids = w->children;
                for (HWND c : kids) {
                    Window* cw = FindWindow(c);
                    if (cw == nullptr || !(cw->style & WS_VISIBLE) || (cw->style & WS_DISABLED) ||
                        !cw->rect.Contains(p.x, p.y))
                        continue;
                    // Group boxes and static frames let the pointer through to what lies beneath.
                    if (CallProc(c, WM_NCHITTEST, 0, MAKELPARAM(p.x, p.y), true) == HTTRANSPARENT)
                        continue;
                    next = c;
                    break;
                }
            }
            if (next == 0)
                return w->handle;
            w = FindWindow(next);
        }
    }
    return 0;
}

LONG GetWindowLong(HWND h, SHORT index) {
    Window* w = FindWindow(h);
    if (w == nullptr)
        return 0;
    switch (index) {
    case GWL_STYLE: return static_cast<LONG>(w->style);
    case GWL_EXSTYLE: return static_cast<LONG>(w->exStyle);
    default: break;
    }
    if (index >= 0 && static_cast<size_t>(index) + 4 <= w->extra.size()) {
        LONG v;
        std::memcpy(&v, w->extra.data() + index, 4);
        return v;
    }
    return 0;
}

LONG SetWindowLong(HWND h, SHORT index, LONG value) {
    Window* w = FindWindow(h);
    if (w == nullptr)
        return 0;
    LONG old = GetWindowLong(h, index);
    switch (index) {
    case GWL_STYLE: w->style = static_cast<DWORD>(value); return old;
    case GWL_EXSTYLE: w->exStyle = static_cast<DWORD>(value); return old;
    default: break;
    }
    if (index >= 0 && static_cast<size_t>(index) + 4 <= w->extra.size()) {
        std::memcpy(w->extra.data() + index, &value, 4);
        return old;
    }
    return 0;
}

WORD GetWindowWord(HWND h, SHORT index) {
    Window* w = FindWindow(h);
    if (w == nullptr)
        return 0;
    switch (index) {
    case GWW_HINSTANCE: return w->instance;
    case GWW_HWNDPARENT: return w->parent != 0 ? w->parent : w->owner;
    case GWW_ID: return w->id;
    default: break;
    }
    if (index >= 0 && static_cast<size_t>(index) + 2 <= w->extra.size()) {
        WORD v;
        std::memcpy(&v, w->extra.data() + index, 2);
        return v;
    }
    return 0;
}

HWND GetParent(HWND h) {
    Window* w = FindWindow(h);
    if (w == nullptr)
        return 0;
    return w->parent != 0 ? w->parent : w->owner;
}

HWND GetWindow(HWND h, UINT relation) {
    Window* w = FindWindow(h);
    if (w == nullptr)
        return 0;
    if (relation == GW_CHILD)
        return w->children.empty() ? 0 : w->children.front();
    if (relation == GW_OWNER)
        return w->owner;
    const std::vector<HWND>* list = &TopLevelOrder();
    if (w->parent != 0) {
        Window* p = FindWindow(w->parent);
        if (p == nullptr)
            return 0;
        list = &p->children;
    }
    auto it = std::find(list->begin(), list->end(), h);
    switch (relation) {
    case GW_HWNDFIRST: return list->empty() ? 0 : list->front();
    case GW_HWNDLAST: return list->empty() ? 0 : list->back();
    case GW_HWNDNEXT: return (it == list->end() || it + 1 == list->end()) ? 0 : *(it + 1);
    case GW_HWNDPREV: return (it == list->end() || it == list->begin()) ? 0 : *(it - 1);
    default: return 0;
    }
}

void SetWindowText(HWND h, LPCSTR text) {
    if (FindWindow(h) != nullptr)
        SendMessage(h, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text != nullptr ? text : ""));
}

SHORT GetWindowText(HWND h, LPSTR buffer, SHORT size) {
    if (FindWindow(h) == nullptr || buffer == nullptr || size <= 0)
        return 0;
    return static_cast<SHORT>(
        SendMessage(h, WM_GETTEXT, static_cast<WPARAM>(size), reinterpret_cast<LPARAM>(buffer)));
}

SHORT GetClassName(HWND h, LPSTR buffer, SHORT size) {
    Window* w = FindWindow(h);
    if (w == nullptr || buffer == nullptr || size <= 0)
        return 0;
    size_t n = std::min(w->cls->name.size(), static_cast<size_t>(size - 1));
    std::memcpy(buffer, w->cls->name.data(), n);
    buffer[n] = 0;
    return static_cast<SHORT>(n);
}

void BringWindowToTop(HWND h) {
    Window* w = FindWindow(h);
    if (w == nullptr)
        return;
    if (w->parent == 0 && (w->style & WS_VISIBLE) && !(w->style & WS_DISABLED))
        ActivateWindow(h, false);
    else
        BringToTop(h);
}
