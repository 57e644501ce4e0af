// The single-line edit control. A password edit shows "*" for every character and keeps its
// text in one buffer of fixed size, locked in memory and wiped when the text is replaced or the
// control goes away, so a typed password does not linger in memory.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

#include "gdi/gdi.h"
#include "user/controls.h"

namespace win16 {
namespace {

constexpr size_t DefaultLimit = 30000;
// A password edit's buffer holds this many characters from the start and never grows, so it
// never moves and leaves no copy behind.
constexpr size_t PasswordCapacity = 255;

// Whole pages of their own for an edit control's text: locked in memory (out of swap) and out of
// core dumps where the system allows, and wiped before they go back.
template <class T> struct LockedAllocator {
    using value_type = T;
    LockedAllocator() = default;
    template <class U> explicit LockedAllocator(const LockedAllocator<U>&) {}
    static size_t Bytes(size_t n) {
        const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        return (n * sizeof(T) + page - 1) / page * page;
    }
    T* allocate(size_t n) {
        void* p =
            mmap(nullptr, Bytes(n), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED)
            std::abort();
        mlock(p, Bytes(n));
        madvise(p, Bytes(n), MADV_DONTDUMP);
        return static_cast<T*>(p);
    }
    void deallocate(T* p, size_t n) {
        explicit_bzero(p, Bytes(n));
        munlock(p, Bytes(n));
        munmap(p, Bytes(n));
    }
    bool operator==(const LockedAllocator&) const { return true; }
};
using Text = std::basic_string<char, std::char_traits<char>, LockedAllocator<char>>;

struct EditState {
    Text text;
    size_t limit = DefaultLimit;
    size_t caret = 0;
    size_t anchor = 0; // the other end of the selection
    size_t scroll = 0; // first character shown
    bool focused = false;
    bool dragging = false; // the left button is down in the field, selecting

    ~EditState() { Wipe(); }
    void Wipe() {
        // All of it: characters deleted earlier may stand past the end of the text.
        explicit_bzero(text.data(), text.capacity());
        text.clear();
    }
    size_t SelStart() const { return std::min(caret, anchor); }
    size_t SelEnd() const { return std::max(caret, anchor); }
};

bool IsPassword(const Window& w) {
    return (w.style & ES_PASSWORD) != 0;
}

std::string Shown(const Window& w, const EditState& s) {
    return IsPassword(w) ? std::string(s.text.size(), '*')
                         : std::string(s.text.data(), s.text.size());
}

// What a password edit holds: no more than its buffer.
size_t Limit(const Window& w, size_t limit) {
    return IsPassword(w) ? std::min(limit, PasswordCapacity) : limit;
}

// Asterisks stand apart, so that a person can count them: each takes its own width and a gap.
constexpr int PasswordGap = 2;

int TextWidth(HDC dc, const Window& w, const std::string& t, size_t from, size_t to) {
    if (to <= from)
        return 0;
    if (IsPassword(w))
        return static_cast<int>(to - from) * (LOWORD(GetTextExtent(dc, "*", 1)) + PasswordGap);
    return LOWORD(GetTextExtent(dc, t.c_str() + from, static_cast<SHORT>(to - from)));
}

// Keeps the caret inside the visible part of the text.
void ScrollToCaret(HWND h, Window& w, EditState& s) {
    RECT r;
    GetClientRect(h, &r);
    int width = std::max(1, r.right - 4);
    HDC dc = GetDC(h);
    HGDIOBJ old = SelectObject(dc, ControlFont(w));
    std::string shown = Shown(w, s);
    if (s.caret < s.scroll)
        s.scroll = s.caret;
    while (s.scroll < s.caret && TextWidth(dc, w, shown, s.scroll, s.caret) > width)
        ++s.scroll;
    SelectObject(dc, old);
    ReleaseDC(h, dc);
}

void Changed(HWND h, Window& w, EditState& s) {
    ScrollToCaret(h, w, s);
    InvalidateRect(h, nullptr, FALSE);
    NotifyParent(h, EN_UPDATE);
    NotifyParent(h, EN_CHANGE);
}

void Moved(HWND h, Window& w, EditState& s) {
    ScrollToCaret(h, w, s);
    InvalidateRect(h, nullptr, FALSE);
}

bool DeleteSelection(EditState& s) {
    if (s.caret == s.anchor)
        return false;
    s.text.erase(s.SelStart(), s.SelEnd() - s.SelStart());
    s.caret = s.anchor = s.SelStart();
    return true;
}

void Paint(HWND h, Window& w, EditState& s) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(h, &ps);
    RECT r;
    GetClientRect(h, &r);
    FillSolid(dc, r, colours::Window);
    HGDIOBJ old = SelectObject(dc, ControlFont(w));
    TEXTMETRIC tm;
    GetTextMetrics(dc, &tm);
    std::string shown = Shown(w, s);
    int y = std::max(0, (r.bottom - tm.tmHeight) / 2);
    int x = 2;
    bool enabled = !(w.style & WS_DISABLED);
    SetBkMode(dc, TRANSPARENT);
    size_t selStart = s.focused ? s.SelStart() : 0, selEnd = s.focused ? s.SelEnd() : 0;
    for (size_t i = s.scroll; i < shown.size() && x < r.right; ++i) {
        int cw = TextWidth(dc, w, shown, i, i + 1);
        bool selected = i >= selStart && i < selEnd;
        if (selected)
            FillSolid(dc,
                      {static_cast<SHORT>(x), static_cast<SHORT>(y), static_cast<SHORT>(x + cw),
                       static_cast<SHORT>(y + tm.tmHeight)},
                      colours::ActiveCaption);
        SetTextColor(dc, !enabled   ? colours::GrayText
                         : selected ? colours::CaptionText
                                    : colours::WindowText);
        int inset = IsPassword(w) ? (PasswordGap + 1) / 2 : 0;
        TextOut(dc, static_cast<SHORT>(x + inset), static_cast<SHORT>(y), shown.c_str() + i, 1);
        x += cw;
    }
    if (s.focused && s.caret == s.anchor) {
        int cx = 2 + TextWidth(dc, w, shown, s.scroll, s.caret);
        FillSolid(dc,
                  {static_cast<SHORT>(cx), static_cast<SHORT>(y), static_cast<SHORT>(cx + 1),
                   static_cast<SHORT>(y + tm.tmHeight)},
                  colours::WindowText);
    }
    SelectObject(dc, old);
    EndPaint(h, &ps);
}

size_t CaretFromX(HWND h, Window& w, EditState& s, int x) {
    HDC dc = GetDC(h);
    HGDIOBJ old = SelectObject(dc, ControlFont(w));
    std::string shown = Shown(w, s);
    size_t i = s.scroll;
    int at = 2;
    while (i < shown.size()) {
        int cw = TextWidth(dc, w, shown, i, i + 1);
        if (x < at + cw / 2)
            break;
        at += cw;
        ++i;
    }
    SelectObject(dc, old);
    ReleaseDC(h, dc);
    return i;
}

// ---- selection by the mouse

// A press puts the caret under the pointer (Shift keeps the anchor: the selection grows to it)
// and starts a drag that selects up to where the pointer goes.
void MouseDown(HWND h, Window& w, EditState& s, LPARAM lParam, WPARAM keys) {
    if (GetFocus() != h)
        SetFocus(h);
    s.caret = CaretFromX(h, w, s, static_cast<SHORT>(LOWORD(lParam)));
    if (!(keys & MK_SHIFT))
        s.anchor = s.caret;
    s.dragging = true;
    SetCapture(h);
    Moved(h, w, s);
}

void MouseDrag(HWND h, Window& w, EditState& s, LPARAM lParam) {
    if (!s.dragging)
        return;
    SHORT x = static_cast<SHORT>(LOWORD(lParam));
    size_t caret = CaretFromX(h, w, s, x);
    // Left of the field the selection runs on to the text before the part shown.
    if (x < 0 && caret > 0 && caret == s.scroll)
        --caret;
    if (caret == s.caret)
        return;
    s.caret = caret;
    Moved(h, w, s);
}

void MouseUp(HWND h, EditState& s) {
    if (!s.dragging)
        return;
    s.dragging = false;
    if (GetCapture() == h)
        ReleaseCapture();
}

// A double click selects the word under the pointer with the spaces after it; in a password
// field, whose words are not shown, the whole text.
void SelectWord(HWND h, Window& w, EditState& s) {
    const Text& t = s.text;
    size_t at = std::min(s.caret, t.size());
    if (IsPassword(w)) {
        s.anchor = 0;
        s.caret = t.size();
    } else {
        auto space = [&](size_t i) { return t[i] == ' ' || t[i] == '\t'; };
        size_t from = at, to = at;
        if (at < t.size() && space(at)) {
            while (from > 0 && space(from - 1))
                --from;
        } else {
            while (from > 0 && !space(from - 1))
                --from;
            while (to < t.size() && !space(to))
                ++to;
        }
        while (to < t.size() && space(to))
            ++to;
        s.anchor = from;
        s.caret = to;
    }
    s.dragging = false;
    Moved(h, w, s);
}

// ---- the clipboard

void Copy(const Window& w, const EditState& s) {
    // A password field never gives its text out.
    if (IsPassword(w) || s.caret == s.anchor)
        return;
    PutOnClipboard(std::string(s.text.data() + s.SelStart(), s.SelEnd() - s.SelStart()));
}

void Cut(HWND h, Window& w, EditState& s) {
    if (IsPassword(w) || s.caret == s.anchor)
        return;
    Copy(w, s);
    DeleteSelection(s);
    Changed(h, w, s);
}

void Clear(HWND h, Window& w, EditState& s) {
    if (DeleteSelection(s))
        Changed(h, w, s);
}

void WipeText(std::string& t) {
    volatile char* p = t.data();
    for (size_t i = 0; i < t.size(); ++i)
        p[i] = 0;
    t.clear();
}

// The clipboard's first line replaces the selection, without control characters, cut to the
// field's limit.
void Paste(HWND h, Window& w, EditState& s) {
    std::optional<std::string> taken = TakeFromClipboard();
    if (!taken)
        return;
    std::string line;
    for (char c : *taken) {
        if (c == '\r' || c == '\n')
            break;
        if (static_cast<BYTE>(c) >= 0x20 && c != 0x7F)
            line.push_back(c);
    }
    WipeText(*taken);
    const size_t kept = s.text.size() - (s.SelEnd() - s.SelStart());
    const size_t room = kept < s.limit ? s.limit - kept : 0;
    bool cut = line.size() > room;
    if (cut)
        line.resize(room);
    if (!line.empty() || s.caret != s.anchor) {
        DeleteSelection(s);
        s.text.insert(s.caret, line);
        s.caret += line.size();
        s.anchor = s.caret;
        Changed(h, w, s);
    }
    WipeText(line);
    if (cut)
        NotifyParent(h, EN_MAXTEXT);
}

// The classic keys (Shift+Ins, Ctrl+Ins, Shift+Del) and the later ones (Ctrl+V, C, X); true when
// `vk` was one of them.
bool ClipboardKey(HWND h, WPARAM vk) {
    const bool shift = (GetKeyState(VK_SHIFT) & 0x8000) != 0;
    const bool control = (GetKeyState(VK_CONTROL) & 0x8000) != 0;
    UINT message = 0;
    if (vk == VK_INSERT && shift && !control)
        message = WM_PASTE;
    else if (vk == VK_INSERT && control && !shift)
        message = WM_COPY;
    else if (vk == VK_DELETE && shift && !control)
        message = WM_CUT;
    else if (control && !shift && vk == 'V')
        message = WM_PASTE;
    else if (control && !shift && vk == 'C')
        message = WM_COPY;
    else if (control && !shift && vk == 'X')
        message = WM_CUT;
    if (message == 0)
        return false;
    SendMessage(h, message, 0, 0);
    return true;
}

} // namespace

LRESULT EditProc(HWND h, UINT message, WPARAM wParam, LPARAM lParam) {
    Window* w = FindWindow(h);
    if (w == nullptr)
        return 0;
    if (LRESULT r; FontMessage(*w, message, wParam, lParam, r))
        return r;
    EditState& s = StateOf<EditState>(*w);
    switch (message) {
    case WM_CREATE:
        if (IsPassword(*w))
            s.text.reserve(PasswordCapacity);
        s.limit = Limit(*w, s.limit);
        s.text.assign(w->text.data(), std::min(w->text.size(), Limit(*w, w->text.size())));
        explicit_bzero(w->text.data(), w->text.size());
        w->text.clear();
        s.caret = s.anchor = 0;
        return 0;
    case WM_NCDESTROY: s.Wipe(); return 0;
    case WM_GETDLGCODE: return DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
    case WM_SETTEXT: {
        const char* t = reinterpret_cast<const char*>(lParam);
        s.Wipe();
        if (t != nullptr)
            s.text.assign(t, Limit(*w, std::strlen(t)));
        s.caret = s.anchor = 0;
        s.scroll = 0;
        Changed(h, *w, s);
        return TRUE;
    }
    case WM_GETTEXT: {
        char* buf = reinterpret_cast<char*>(lParam);
        if (buf == nullptr || wParam == 0)
            return 0;
        size_t n = std::min(s.text.size(), static_cast<size_t>(wParam - 1));
        std::memcpy(buf, s.text.data(), n);
        buf[n] = 0;
        return static_cast<LRESULT>(n);
    }
    case WM_GETTEXTLENGTH: return static_cast<LRESULT>(s.text.size());
    case EM_LIMITTEXT: s.limit = Limit(*w, wParam == 0 ? DefaultLimit : wParam); return 0;
    case EM_GETSEL: return MAKELONG(s.SelStart(), s.SelEnd());
    case EM_SETSEL: {
        size_t a = LOWORD(lParam), b = HIWORD(lParam);
        if (b == 0xFFFF || b > s.text.size())
            b = s.text.size();
        s.anchor = std::min(a, s.text.size());
        s.caret = b;
        Moved(h, *w, s);
        return 0;
    }
    case WM_SETFOCUS:
        s.focused = true;
        InvalidateRect(h, nullptr, FALSE);
        NotifyParent(h, EN_SETFOCUS);
        return 0;
    case WM_KILLFOCUS:
        s.focused = false;
        MouseUp(h, s);
        s.anchor = s.caret;
        InvalidateRect(h, nullptr, FALSE);
        NotifyParent(h, EN_KILLFOCUS);
        return 0;
    case WM_ENABLE: InvalidateRect(h, nullptr, FALSE); return 0;
    case WM_LBUTTONDOWN: MouseDown(h, *w, s, lParam, wParam); return 0;
    case WM_MOUSEMOVE: MouseDrag(h, *w, s, lParam); return 0;
    case WM_LBUTTONUP: MouseUp(h, s); return 0;
    case WM_LBUTTONDBLCLK: SelectWord(h, *w, s); return 0;
    case WM_CHAR: {
        BYTE c = static_cast<BYTE>(wParam);
        if (c == 8) {
            if (!DeleteSelection(s)) {
                if (s.caret == 0)
                    return 0;
                s.text.erase(s.caret - 1, 1);
                s.anchor = --s.caret;
            }
            Changed(h, *w, s);
            return 0;
        }
        if (c < 0x20 || c == 0x7F)
            return 0;
        if (s.text.size() - (s.SelEnd() - s.SelStart()) >= s.limit) {
            NotifyParent(h, EN_MAXTEXT);
            return 0;
        }
        DeleteSelection(s);
        s.text.insert(s.caret, 1, static_cast<char>(c));
        s.anchor = ++s.caret;
        Changed(h, *w, s);
        return 0;
    }
    case WM_CUT: Cut(h, *w, s); return 0;
    case WM_COPY: Copy(*w, s); return 0;
    case WM_PASTE: Paste(h, *w, s); return 0;
    case WM_CLEAR: Clear(h, *w, s); return 0;
    case WM_KEYDOWN: {
        if (ClipboardKey(h, wParam))
            return 0;
        bool shift = (GetKeyState(VK_SHIFT) & 0x8000) != 0;
        size_t before = s.caret;
        switch (wParam) {
        case VK_LEFT: s.caret = s.caret > 0 ? s.caret - 1 : 0; break;
        case VK_RIGHT: s.caret = std::min(s.text.size(), s.caret + 1); break;
        case VK_HOME: s.caret = 0; break;
        case VK_END: s.caret = s.text.size(); break;
        case VK_DELETE:
            if (!DeleteSelection(s)) {
                if (s.caret >= s.text.size())
                    return 0;
                s.text.erase(s.caret, 1);
            }
            Changed(h, *w, s);
            return 0;
        default: return DefWindowProc(h, message, wParam, lParam);
        }
        if (!shift)
            s.anchor = s.caret;
        if (before != s.caret || !shift)
            Moved(h, *w, s);
        return 0;
    }
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: Paint(h, *w, s); return 0;
    default: return DefWindowProc(h, message, wParam, lParam);
    }
}

} // namespace win16
