// System menus: the entries each window's menu has, their greyed state, and the popup that the
// platform draws and runs in a modal loop of its own when the menu is opened.
#include <algorithm>
#include <cctype>
#include <unordered_map>

#include "gdi/gdi.h"
#include "user/controls.h"

namespace win16 {
namespace {

struct Item {
    UINT command = 0; // 0 for a separator
    std::string text; // "&Close\tAlt+F4": the mnemonic, then the shortcut after the tab
    UINT state = MF_ENABLED;
};

struct SystemMenu {
    HWND window;
    std::vector<Item> items;
};

std::unordered_map<HMENU, SystemMenu> menus;

SystemMenu* MenuOf(HWND h) {
    for (auto& [handle, menu] : menus)
        if (menu.window == h)
            return &menu;
    return nullptr;
}

HMENU HandleOf(HWND h) {
    for (auto& [handle, menu] : menus)
        if (menu.window == h)
            return handle;
    return 0;
}

// A dialog's menu moves and closes it; a window with a sizing border sizes too. What this
// platform cannot do (minimise, maximise, restore) stays greyed.
std::vector<Item> ItemsFor(const Window& w) {
    if (!(w.style & WS_THICKFRAME))
        return {{SC_MOVE, "&Move"}, {0, ""}, {SC_CLOSE, "&Close\tAlt+F4"}};
    return {{SC_RESTORE, "&Restore", MF_GRAYED},
            {SC_MOVE, "&Move"},
            {SC_SIZE, "&Size"},
            {SC_MINIMIZE, "Mi&nimize", MF_GRAYED},
            {SC_MAXIMIZE, "Ma&ximize", MF_GRAYED},
            {0, ""},
            {SC_CLOSE, "&Close\tAlt+F4"}};
}

Item* FindItem(SystemMenu& m, UINT item, UINT flags) {
    if (flags & MF_BYPOSITION)
        return item < m.items.size() ? &m.items[item] : nullptr;
    for (Item& i : m.items)
        if (i.command != 0 && i.command == item)
            return &i;
    return nullptr;
}

bool Greyed(const Item& i) {
    return (i.state & (MF_GRAYED | MF_DISABLED)) != 0;
}

// ---- the popup and its loop

constexpr int ItemHeight = 18;
constexpr int SeparatorHeight = 8;
constexpr int TextInset = 12; // either side of an entry's text
constexpr int ShortcutGap = 20;

struct Track {
    HWND owner = 0;
    HWND popup = 0;
    std::vector<Item> items;
    int selected = -1;
    bool done = false;
    UINT chosen = 0;
    HFONT font = 0;
};

Track* current = nullptr; // the open menu: one at a time

std::string Label(const std::string& text) {
    return text.substr(0, text.find('\t'));
}

std::string Shortcut(const std::string& text) {
    size_t tab = text.find('\t');
    return tab == std::string::npos ? "" : text.substr(tab + 1);
}

int Top(const Track& t, size_t index) {
    int y = 1;
    for (size_t i = 0; i < index; ++i)
        y += t.items[i].command != 0 ? ItemHeight : SeparatorHeight;
    return y;
}

int ItemAt(const Track& t, int x, int y) {
    RECT r;
    GetClientRect(t.popup, &r);
    if (x < 0 || x >= r.right)
        return -1;
    for (size_t i = 0; i < t.items.size(); ++i) {
        int top = Top(t, i), h = t.items[i].command != 0 ? ItemHeight : SeparatorHeight;
        if (y >= top && y < top + h)
            return t.items[i].command != 0 ? static_cast<int>(i) : -1;
    }
    return -1;
}

void PaintPopup(HWND h) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(h, &ps);
    RECT r;
    GetClientRect(h, &r);
    FillSolid(dc, r, colours::Window);
    HBRUSH black = CreateSolidBrush(colours::Frame);
    FrameRect(dc, &r, black);
    DeleteObject(black);
    if (current != nullptr && current->popup == h) {
        HGDIOBJ old = SelectObject(dc, current->font);
        SetBkMode(dc, TRANSPARENT);
        for (size_t i = 0; i < current->items.size(); ++i) {
            const Item& item = current->items[i];
            int top = Top(*current, i);
            if (item.command == 0) {
                FillSolid(dc,
                          {1, static_cast<SHORT>(top + SeparatorHeight / 2 - 1),
                           static_cast<SHORT>(r.right - 1),
                           static_cast<SHORT>(top + SeparatorHeight / 2)},
                          colours::Frame);
                continue;
            }
            RECT row = {1, static_cast<SHORT>(top), static_cast<SHORT>(r.right - 1),
                        static_cast<SHORT>(top + ItemHeight)};
            bool lit = static_cast<int>(i) == current->selected;
            if (lit)
                FillSolid(dc, row, colours::ActiveCaption);
            SetTextColor(dc, Greyed(item) ? colours::GrayText
                             : lit        ? colours::CaptionText
                                          : colours::WindowText);
            RECT text = row;
            text.left = static_cast<SHORT>(text.left + TextInset);
            text.right = static_cast<SHORT>(text.right - TextInset);
            DrawText(dc, Label(item.text).c_str(), -1, &text, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
            std::string keys = Shortcut(item.text);
            if (!keys.empty())
                DrawText(dc, keys.c_str(), -1, &text,
                         DT_RIGHT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
        }
        SelectObject(dc, old);
    }
    EndPaint(h, &ps);
}

LRESULT PopupProc(HWND h, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_PAINT: PaintPopup(h); return 0;
    case WM_ERASEBKGND: return 1;
    case WM_MOUSEACTIVATE: return 3; // a menu never takes the activation
    default: return DefWindowProc(h, message, wParam, lParam);
    }
}

void Select(Track& t, int index) {
    if (index == t.selected)
        return;
    t.selected = index;
    InvalidateRect(t.popup, nullptr, FALSE);
    UINT command = index >= 0 ? t.items[static_cast<size_t>(index)].command : 0;
    UINT flags = index >= 0 ? t.items[static_cast<size_t>(index)].state : 0xFFFF;
    SendMessage(t.owner, WM_MENUSELECT, command, MAKELPARAM(flags, HandleOf(t.owner)));
}

// An entry chosen: a greyed one closes the menu and does nothing.
void Choose(Track& t, int index) {
    t.done = true;
    if (index >= 0 && !Greyed(t.items[static_cast<size_t>(index)]))
        t.chosen = t.items[static_cast<size_t>(index)].command;
}

void Step(Track& t, bool back) {
    int n = static_cast<int>(t.items.size());
    int i = t.selected;
    for (int k = 0; k < n; ++k) {
        i = back ? (i <= 0 ? n - 1 : i - 1) : (i + 1) % n;
        if (t.items[static_cast<size_t>(i)].command != 0) {
            Select(t, i);
            return;
        }
    }
}

void Mnemonic(Track& t, WPARAM key) {
    for (size_t i = 0; i < t.items.size(); ++i) {
        const std::string& text = t.items[i].text;
        size_t amp = text.find('&');
        if (t.items[i].command == 0 || amp == std::string::npos || amp + 1 >= text.size() ||
            std::toupper(static_cast<BYTE>(text[amp + 1])) != static_cast<int>(key))
            continue;
        if (!Greyed(t.items[i])) {
            Select(t, static_cast<int>(i));
            Choose(t, static_cast<int>(i));
        }
        return;
    }
}

bool OnSystemMenuBox(HWND owner, const MSG& msg, HWND popup) {
    POINT p = {static_cast<SHORT>(LOWORD(msg.lParam)), static_cast<SHORT>(HIWORD(msg.lParam))};
    ClientToScreen(popup, &p);
    Window* w = FindWindow(owner);
    return w != nullptr && w->rect.Contains(p.x, p.y) &&
           SendMessage(owner, WM_NCHITTEST, 0, MAKELPARAM(p.x, p.y)) == HTSYSMENU;
}

constexpr DWORD DoubleClickMs = 500;

// One message of the menu's loop; keyboard and mouse input is the menu's, the rest goes on.
void Handle(Track& t, MSG& msg, bool byMouse, DWORD openedAt, bool& released) {
    switch (msg.message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
        switch (msg.wParam) {
        case VK_UP: Step(t, true); break;
        case VK_DOWN: Step(t, false); break;
        case VK_RETURN: Choose(t, t.selected); break;
        case VK_ESCAPE:
        case VK_MENU:
        case VK_F10: t.done = true; break;
        default:
            if ((msg.wParam >= 'A' && msg.wParam <= 'Z') ||
                (msg.wParam >= '0' && msg.wParam <= '9'))
                Mnemonic(t, msg.wParam);
            break;
        }
        return;
    case WM_KEYUP:
    case WM_SYSKEYUP:
    case WM_CHAR:
    case WM_SYSCHAR: return;
    case WM_MOUSEMOVE: {
        int at = ItemAt(t, static_cast<SHORT>(LOWORD(msg.lParam)),
                        static_cast<SHORT>(HIWORD(msg.lParam)));
        if (at >= 0 || (msg.wParam & MK_LBUTTON))
            Select(t, at);
        return;
    }
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDBLCLK: {
        int at = ItemAt(t, static_cast<SHORT>(LOWORD(msg.lParam)),
                        static_cast<SHORT>(HIWORD(msg.lParam)));
        if (at >= 0) {
            Select(t, at);
            return;
        }
        RECT r;
        GetClientRect(t.popup, &r);
        POINT p = {static_cast<SHORT>(LOWORD(msg.lParam)), static_cast<SHORT>(HIWORD(msg.lParam))};
        if (PtInRect(&r, p))
            return; // a separator or the border
        // A second click on the box that opened the menu is a double-click: it closes the
        // window, as Close does. Any other click outside closes the menu alone.
        if (byMouse && msg.message == WM_LBUTTONDOWN && OnSystemMenuBox(t.owner, msg, t.popup) &&
            msg.time - openedAt <= DoubleClickMs)
            t.chosen = SC_CLOSE;
        t.done = true;
        return;
    }
    case WM_LBUTTONUP:
    case WM_RBUTTONUP: {
        int at = ItemAt(t, static_cast<SHORT>(LOWORD(msg.lParam)),
                        static_cast<SHORT>(HIWORD(msg.lParam)));
        // The release of the click that opened the menu, over the box, leaves it open.
        bool first = !released;
        released = true;
        if (at >= 0)
            Choose(t, at);
        else if (!first)
            Select(t, -1);
        return;
    }
    case WM_CANCELMODE: t.done = true; return;
    default:
        TranslateMessage(&msg);
        DispatchMessage(&msg);
        return;
    }
}

} // namespace

bool SystemCommandDisabled(HWND h, UINT command) {
    SystemMenu* m = MenuOf(TopLevelOf(h));
    if (m == nullptr)
        return false;
    for (const Item& i : m->items)
        if (i.command != 0 && i.command == (command & 0xFFF0))
            return Greyed(i);
    return false;
}

void ForgetSystemMenu(HWND h) {
    for (auto it = menus.begin(); it != menus.end(); ++it)
        if (it->second.window == h) {
            FreeHandle(it->first);
            menus.erase(it);
            return;
        }
}

void TrackSystemMenu(HWND window, bool byMouse) {
    window = TopLevelOf(window);
    Window* w = FindWindow(window);
    if (w == nullptr || !(w->style & WS_SYSMENU) || current != nullptr || SessionEnded())
        return;
    HMENU handle = GetSystemMenu(window, FALSE);
    SendMessage(window, WM_INITMENU, handle, 0);
    SendMessage(window, WM_INITMENUPOPUP, handle, MAKELPARAM(0, TRUE));
    SystemMenu* m = MenuOf(window);
    w = FindWindow(window);
    if (m == nullptr || w == nullptr)
        return;
    static bool registered = false;
    if (!registered) {
        RegisterControlClass("#32768", PopupProc, IDC_ARROW);
        registered = true;
    }
    Track t;
    t.owner = window;
    t.items = m->items;
    t.font = static_cast<HFONT>(GetStockObject(SYSTEM_FONT));

    // As wide as the longest entry with its shortcut; below the box, inside the screen.
    HDC dc = GetDC(0);
    HGDIOBJ old = SelectObject(dc, t.font);
    int widest = 0, height = 2;
    for (const Item& i : t.items) {
        height += i.command != 0 ? ItemHeight : SeparatorHeight;
        std::string label = Label(i.text);
        std::erase(label, '&');
        std::string keys = Shortcut(i.text);
        int width = LOWORD(GetTextExtent(dc, label.c_str(), static_cast<SHORT>(label.size())));
        if (!keys.empty())
            width += ShortcutGap +
                     LOWORD(GetTextExtent(dc, keys.c_str(), static_cast<SHORT>(keys.size())));
        widest = std::max(widest, width);
    }
    SelectObject(dc, old);
    ReleaseDC(0, dc);
    int width = widest + 2 * TextInset + 2;
    Rect client = ClientRectOnScreen(*w);
    Rect insets = NonClientInsets(w->style, w->exStyle);
    int x = w->rect.left + insets.left, y = client.top;
    x = std::clamp(x, 0, std::max(0, Screen().width - width));
    y = std::clamp(y, 0, std::max(0, Screen().height - height));

    t.popup = CreateWindowEx(0, "#32768", "", WS_POPUP, static_cast<SHORT>(x),
                             static_cast<SHORT>(y), static_cast<SHORT>(width),
                             static_cast<SHORT>(height), window, 0, 0, nullptr);
    if (t.popup == 0)
        return;
    current = &t;
    ShowWindow(t.popup, SW_SHOWNA);
    if (!byMouse)
        Step(t, false); // the keyboard starts on the first entry
    HWND previousCapture = SetCapture(t.popup);
    (void)previousCapture;
    DWORD openedAt = GetMessageTime();
    bool released = !byMouse;
    MSG msg;
    while (!t.done) {
        if (!IsWindow(t.popup) || !IsWindow(window) || SessionEnded())
            break;
        if (!GetMessage(&msg, 0, 0, 0)) {
            PostQuitMessage(static_cast<SHORT>(msg.wParam)); // for the loop outside
            break;
        }
        // The task's message filters see the menu's messages, with the menu's code.
        if (CallMsgFilter(&msg, MSGF_MENU))
            continue;
        Handle(t, msg, byMouse, openedAt, released);
    }
    current = nullptr;
    if (GetCapture() == t.popup)
        ReleaseCapture();
    if (IsWindow(t.popup))
        DestroyWindow(t.popup);
    SendMessage(window, WM_MENUSELECT, 0, MAKELPARAM(0xFFFF, 0));
    if (t.chosen != 0 && IsWindow(window))
        PostMessage(window, WM_SYSCOMMAND, t.chosen, 0);
}

} // namespace win16

using namespace win16;

HMENU GetSystemMenu(HWND window, BOOL revert) {
    Window* w = FindWindow(window);
    if (w == nullptr)
        return 0;
    if (revert) {
        ForgetSystemMenu(window);
        return 0;
    }
    if (HMENU h = HandleOf(window))
        return h;
    HMENU h = AllocHandle(HandleKind::Menu);
    if (h == 0)
        return 0;
    menus.emplace(h, SystemMenu{window, ItemsFor(*w)});
    return h;
}

BOOL EnableMenuItem(HMENU menu, UINT item, UINT flags) {
    auto it = menus.find(menu);
    if (it == menus.end() || !IsKind(menu, HandleKind::Menu))
        return -1;
    Item* i = FindItem(it->second, item, flags);
    if (i == nullptr || i->command == 0)
        return -1;
    UINT old = i->state;
    i->state = flags & (MF_GRAYED | MF_DISABLED);
    return static_cast<BOOL>(old);
}
