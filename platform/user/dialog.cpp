// The dialog manager: dialogs made from templates, the modal loop, keyboard handling and the
// dialog-item functions.
//
// Dialog units become pixels through the dialog font: one horizontal unit is a quarter of the
// font's average character width, one vertical unit an eighth of its height, as on the classic
// desktop (x * averageWidth / 4, y * height / 8, rounded).
#include <algorithm>
#include <cctype>

#include "gdi/gdi.h"
#include "kernel/dialog_template.h"
#include "kernel/hooks.h"
#include "kernel/module.h"
#include "user/controls.h"
#include "user/dialog_internal.h"

namespace win16 {
namespace {

constexpr int DialogExtraBytes = 30;

struct DialogState {
    DLGPROC proc = nullptr;
    HFONT font = 0;
    int baseX = 4, baseY = 8;
    WORD defaultId = IDOK;
    bool ended = false;
    SHORT result = 0;
    HWND savedFocus = 0;
};

DialogState* DialogOf(HWND h) {
    Window* w = FindWindow(h);
    if (w == nullptr || w->cls == nullptr || w->cls->name != "#32770" || !w->internal)
        return nullptr;
    return static_cast<DialogState*>(w->internal.get());
}

SHORT Scale(int v, int base, int div) {
    long n = static_cast<long>(v) * base;
    // Rounded to nearest, halves away from zero.
    return static_cast<SHORT>(n >= 0 ? (n + div / 2) / div : -((-n + div / 2) / div));
}

UINT DialogCode(HWND control, const MSG* msg) {
    return static_cast<UINT>(SendMessage(control, WM_GETDLGCODE, msg != nullptr ? msg->wParam : 0,
                                         reinterpret_cast<LPARAM>(msg)));
}

bool IsPushButton(HWND control) {
    return (DialogCode(control, nullptr) & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)) != 0;
}

bool IsDescendant(HWND h, HWND ancestor) {
    for (Window* w = FindWindow(h); w != nullptr && w->parent != 0; w = FindWindow(w->parent))
        if (w->parent == ancestor)
            return true;
    return false;
}

// A control the keyboard can reach: shown and enabled by its own style, whether or not its
// dialog is on the screen yet.
bool Usable(HWND h) {
    LONG style = GetWindowLong(h, GWL_STYLE);
    return IsWindow(h) && (style & WS_VISIBLE) && !(style & WS_DISABLED);
}

// Moves the focus to a control the way the keyboard does: an edit's text is selected whole.
void FocusControl(HWND control) {
    if (control == 0)
        return;
    SetFocus(control);
    if (DialogCode(control, nullptr) & DLGC_HASSETSEL)
        SendMessage(control, EM_SETSEL, 0, MAKELPARAM(0, 0xFFFF));
}

// The push button that Enter presses wears the default frame: the focused push button, else the
// dialog's default.
void ShowDefaultFrame(HWND dialog, const DialogState& d) {
    HWND focus = GetFocus();
    HWND shown = focus != 0 && IsDescendant(focus, dialog) && IsPushButton(focus)
                     ? focus
                     : GetDlgItem(dialog, static_cast<SHORT>(d.defaultId));
    Window* w = FindWindow(dialog);
    if (w == nullptr)
        return;
    std::vector<HWND> kids = w->children;
    for (HWND k : kids) {
        UINT code = DialogCode(k, nullptr);
        if ((code & DLGC_DEFPUSHBUTTON) && k != shown)
            SendMessage(k, BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
        else if ((code & DLGC_UNDEFPUSHBUTTON) && k == shown)
            SendMessage(k, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
    }
}

void SetDefaultButton(HWND dialog, DialogState& d, WORD id) {
    d.defaultId = id;
    ShowDefaultFrame(dialog, d);
}

void Command(HWND dialog, WORD id, WORD code) {
    HWND control = GetDlgItem(dialog, static_cast<SHORT>(id));
    SendMessage(dialog, WM_COMMAND, id, MAKELPARAM(control, code));
}

void PressDefault(HWND dialog, DialogState& d) {
    HWND focus = GetFocus();
    WORD id = d.defaultId;
    if (focus != 0 && IsDescendant(focus, dialog) && IsPushButton(focus))
        id = static_cast<WORD>(GetDlgCtrlID(focus));
    HWND button = GetDlgItem(dialog, static_cast<SHORT>(id));
    if (button != 0 && !IsWindowEnabled(button))
        return; // a greyed default button does nothing
    Command(dialog, id, BN_CLICKED);
}

bool HasMnemonic(const std::string& text, BYTE key) {
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != '&')
            continue;
        if (text[i + 1] == '&') {
            ++i;
            continue;
        }
        return std::toupper(static_cast<BYTE>(text[i + 1])) == std::toupper(key);
    }
    return false;
}

// Alt with an underlined letter: a label moves the focus to the control after it; a button is
// pressed.
bool Mnemonic(HWND dialog, BYTE key) {
    Window* d = FindWindow(dialog);
    if (d == nullptr)
        return false;
    std::vector<HWND> kids = d->children;
    for (size_t i = 0; i < kids.size(); ++i) {
        Window* c = FindWindow(kids[i]);
        if (c == nullptr || !Usable(kids[i]))
            continue;
        char text[256];
        GetWindowText(kids[i], text, sizeof text);
        if (!HasMnemonic(text, key))
            continue;
        UINT code = DialogCode(kids[i], nullptr);
        if (code & DLGC_STATIC) {
            for (size_t j = i + 1; j < kids.size(); ++j)
                if (Usable(kids[j]) && !(DialogCode(kids[j], nullptr) & DLGC_STATIC)) {
                    FocusControl(kids[j]);
                    break;
                }
        } else if (code & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)) {
            Command(dialog, c->id, BN_CLICKED);
        } else {
            FocusControl(kids[i]);
            SendMessage(kids[i], WM_KEYDOWN, VK_SPACE, 0);
            SendMessage(kids[i], WM_KEYUP, VK_SPACE, 0);
        }
        return true;
    }
    return false;
}

LRESULT DefaultDialogHandling(HWND h, UINT message, WPARAM wParam, LPARAM lParam) {
    DialogState* d = DialogOf(h);
    if (d == nullptr)
        return DefWindowProc(h, message, wParam, lParam);
    switch (message) {
    case WM_ERASEBKGND: {
        RECT r;
        GetClientRect(h, &r);
        FillSolid(static_cast<HDC>(wParam), r, colours::Window);
        return 1;
    }
    case WM_CLOSE:
        // Closing a dialog is its Cancel, when that is enabled.
        if (HWND cancel = GetDlgItem(h, IDCANCEL); cancel != 0 && !IsWindowEnabled(cancel))
            return 0;
        PostMessage(h, WM_COMMAND, IDCANCEL, MAKELPARAM(GetDlgItem(h, IDCANCEL), BN_CLICKED));
        return 0;
    case WM_ACTIVATE:
        if (LOWORD(wParam) == WA_INACTIVE) {
            HWND focus = GetFocus();
            if (focus != 0 && IsDescendant(focus, h))
                d->savedFocus = focus;
        } else {
            HWND target = IsWindow(d->savedFocus) && IsDescendant(d->savedFocus, h)
                              ? d->savedFocus
                              : GetNextDlgTabItem(h, 0, FALSE);
            if (target != 0)
                SetFocus(target);
            else
                SetFocus(h);
        }
        return 0;
    case WM_SETFOCUS:
        if (HWND target = GetNextDlgTabItem(h, 0, FALSE))
            FocusControl(target);
        return 0;
    case DM_GETDEFID: return MAKELONG(d->defaultId, DC_HASDEFID);
    case DM_SETDEFID: SetDefaultButton(h, *d, wParam); return TRUE;
    case WM_NEXTDLGCTL: {
        HWND target = LOWORD(lParam) ? static_cast<HWND>(wParam)
                                     : GetNextDlgTabItem(h, GetFocus(), wParam != 0);
        if (target == 0 || !IsDescendant(target, h))
            return 0;
        FocusControl(target);
        if (IsPushButton(target))
            SetDefaultButton(h, *d, static_cast<WORD>(GetDlgCtrlID(target)));
        return 0;
    }
    case WM_NCDESTROY:
        if (d->font != 0)
            DeleteObject(d->font);
        d->font = 0;
        return DefWindowProc(h, message, wParam, lParam);
    default: return DefWindowProc(h, message, wParam, lParam);
    }
}

LRESULT DialogWindowProc(HWND h, UINT message, WPARAM wParam, LPARAM lParam) {
    DialogState* d = DialogOf(h);
    if (d == nullptr || d->proc == nullptr)
        return DefaultDialogHandling(h, message, wParam, lParam);
    SetWindowLong(h, DWL_MSGRESULT, 0);
    BOOL handled = d->proc(h, message, wParam, lParam);
    if (FindWindow(h) == nullptr)
        return 0;
    if (handled) {
        // A handled message answers with the result the procedure left, except these, whose
        // answer is the procedure's own.
        if (message == WM_INITDIALOG || message == WM_CTLCOLOR)
            return handled;
        return GetWindowLong(h, DWL_MSGRESULT);
    }
    return DefaultDialogHandling(h, message, wParam, lParam);
}

std::vector<HWND> Controls(HWND dialog) {
    Window* d = FindWindow(dialog);
    return d != nullptr ? d->children : std::vector<HWND>{};
}

} // namespace

void DialogFocusMoved(HWND focus) {
    Window* w = FindWindow(focus);
    if (w == nullptr || w->parent == 0)
        return;
    if (DialogState* d = DialogOf(w->parent))
        ShowDefaultFrame(w->parent, *d);
}

void RegisterDialogClasses() {
    static bool done = false;
    if (done)
        return;
    done = true;
    WindowClass c;
    c.name = "#32770";
    c.proc = DialogWindowProc;
    c.windowExtra = DialogExtraBytes;
    c.cursor = LoadCursor(0, IDC_ARROW);
    RegisterSystemClass(c);
    RegisterBuiltinControls();
}

HWND CreateDialogFromTemplate(HINSTANCE instance, const DialogTemplate& t, HWND owner, DLGPROC proc,
                              LPARAM param) {
    auto state = std::make_shared<DialogState>();
    state->proc = proc;
    if (t.style & DS_SETFONT) {
        SHORT height = static_cast<SHORT>(-Scale(t.pointSize, 96, 72));
        state->font = CreateFont(height, 0, 0, 0, FW_BOLD, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0,
                                 t.faceName.c_str());
    }
    HFONT font = state->font != 0 ? state->font : static_cast<HFONT>(GetStockObject(SYSTEM_FONT));
    HDC screen = GetDC(0);
    HGDIOBJ old = SelectObject(screen, font);
    TEXTMETRIC tm{};
    if (GetTextMetrics(screen, &tm)) {
        state->baseX = std::max<int>(1, tm.tmAveCharWidth);
        state->baseY = std::max<int>(1, tm.tmHeight);
    }
    SelectObject(screen, old);
    ReleaseDC(0, screen);

    DWORD exStyle = (t.style & DS_MODALFRAME) ? WS_EX_DLGMODALFRAME : 0;
    DWORD style = t.style & ~WS_VISIBLE;
    Rect insets = NonClientInsets(style, exStyle);
    int width = Scale(t.cx, state->baseX, 4) + insets.left + insets.right;
    int height = Scale(t.cy, state->baseY, 8) + insets.top + insets.bottom;
    POINT at = {Scale(t.x, state->baseX, 4), Scale(t.y, state->baseY, 8)};
    if (owner != 0 && !(t.style & DS_ABSALIGN))
        ClientToScreen(owner, &at);
    // The whole dialog stays on the screen.
    at.x = static_cast<SHORT>(std::clamp<int>(at.x, 0, std::max(0, Screen().width - width)));
    at.y = static_cast<SHORT>(std::clamp<int>(at.y, 0, std::max(0, Screen().height - height)));

    HWND dialog = CreateWindowEx(exStyle, "#32770", t.caption.c_str(), style, at.x, at.y,
                                 static_cast<SHORT>(width), static_cast<SHORT>(height), owner, 0,
                                 instance, nullptr);
    if (dialog == 0) {
        if (state->font != 0)
            DeleteObject(state->font);
        return 0;
    }
    FindWindow(dialog)->internal = state;
    for (const DialogItemTemplate& item : t.items) {
        HWND control =
            CreateWindowEx(0, item.className.c_str(), item.text.c_str(), item.style | WS_CHILD,
                           Scale(item.x, state->baseX, 4), Scale(item.y, state->baseY, 8),
                           Scale(item.cx, state->baseX, 4), Scale(item.cy, state->baseY, 8), dialog,
                           static_cast<HMENU>(item.id), instance, nullptr);
        if (control == 0) {
            DestroyWindow(dialog);
            return 0;
        }
        if (DialogCode(control, nullptr) & DLGC_DEFPUSHBUTTON)
            state->defaultId = static_cast<WORD>(item.id);
        SendMessage(control, WM_SETFONT, font, FALSE);
    }
    HWND first = GetNextDlgTabItem(dialog, 0, FALSE);
    if (SendMessage(dialog, WM_INITDIALOG, first, param) != 0 && IsWindow(first))
        FocusControl(first);
    if (!IsWindow(dialog))
        return 0;
    if (t.style & WS_VISIBLE)
        ShowWindow(dialog, SW_SHOWNORMAL);
    return dialog;
}

SHORT RunModalDialog(HWND dialog, HWND owner, SHORT filterCode) {
    // Shown first, so that the owner hands over the focus before it is disabled.
    if (!IsWindowVisible(dialog))
        ShowWindow(dialog, SW_SHOWNORMAL);
    bool ownerWasEnabled = owner != 0 && IsWindowEnabled(owner);
    if (ownerWasEnabled)
        EnableWindow(owner, FALSE);
    SHORT result = 0;
    MSG msg;
    for (;;) {
        DialogState* d = DialogOf(dialog);
        if (d == nullptr)
            break; // destroyed under the loop: the session ended
        if (d->ended) {
            result = d->result;
            break;
        }
        if (!GetMessage(&msg, 0, 0, 0)) {
            PostQuitMessage(static_cast<SHORT>(msg.wParam)); // for the loop outside
            break;
        }
        if (CallMsgFilter(&msg, filterCode))
            continue;
        if (!IsDialogMessage(dialog, &msg)) {
            TranslateMessage(&msg);
            DispatchMessage(&msg);
        }
    }
    // The owner is enabled first, so that it becomes active again when the dialog goes.
    if (ownerWasEnabled && IsWindow(owner))
        EnableWindow(owner, TRUE);
    if (IsWindow(dialog))
        DestroyWindow(dialog);
    return result;
}

} // namespace win16

using namespace win16;

SHORT DialogBox(HINSTANCE instance, LPCSTR templateName, HWND owner, DLGPROC proc) {
    return DialogBoxParam(instance, templateName, owner, proc, 0);
}

SHORT DialogBoxParam(HINSTANCE instance, LPCSTR templateName, HWND owner, DLGPROC proc,
                     LPARAM param) {
    if (FaultOn(Fault::DialogBox) || proc == nullptr || SessionEnded())
        return -1;
    if (owner != 0 && !IsWindow(owner))
        return -1;
    RegisterDialogClasses();
    const ResourceEntry* e = FindResourceEntry(instance, 5 /* RT_DIALOG */, templateName);
    DialogTemplate t;
    if (e == nullptr || !DecodeDialogTemplate(e->data, e->size, t))
        return -1;
    HWND dialog = CreateDialogFromTemplate(instance, t, owner, proc, param);
    if (dialog == 0)
        return -1;
    return RunModalDialog(dialog, owner, MSGF_DIALOGBOX);
}

void EndDialog(HWND dialog, SHORT result) {
    DialogState* d = DialogOf(dialog);
    if (d == nullptr)
        return;
    d->ended = true;
    d->result = result;
}

BOOL IsDialogMessage(HWND dialog, MSG* msg) {
    DialogState* d = DialogOf(dialog);
    if (d == nullptr || msg == nullptr)
        return FALSE;
    if (msg->hwnd != dialog && !IsDescendant(msg->hwnd, dialog))
        return FALSE;
    UINT code = DialogCode(msg->hwnd, msg);
    bool shift = (GetKeyState(VK_SHIFT) & 0x8000) != 0;
    bool control = (GetKeyState(VK_CONTROL) & 0x8000) != 0;
    if (msg->message == WM_KEYDOWN && !(code & DLGC_WANTALLKEYS)) {
        switch (msg->wParam) {
        case VK_TAB:
            if (code & DLGC_WANTTAB)
                break;
            FocusControl(GetNextDlgTabItem(dialog, GetFocus(), shift));
            return TRUE;
        case VK_LEFT:
        case VK_UP:
        case VK_RIGHT:
        case VK_DOWN: {
            if (code & DLGC_WANTARROWS)
                break;
            bool back = msg->wParam == VK_LEFT || msg->wParam == VK_UP;
            // Labels and group boxes take no focus: the arrows pass over them.
            HWND next = GetNextDlgGroupItem(dialog, GetFocus(), back);
            for (HWND first = next; next != 0 && (DialogCode(next, nullptr) & DLGC_STATIC);) {
                next = GetNextDlgGroupItem(dialog, next, back);
                if (next == first)
                    next = 0;
            }
            if (next != 0 && next != GetFocus()) {
                FocusControl(next);
                if (DialogCode(next, nullptr) & DLGC_RADIOBUTTON) {
                    SendMessage(next, WM_KEYDOWN, VK_SPACE, 0);
                    SendMessage(next, WM_KEYUP, VK_SPACE, 0);
                }
            }
            return TRUE;
        }
        case VK_RETURN: PressDefault(dialog, *d); return TRUE;
        case VK_ESCAPE:
            if (control)
                break; // the task list key, handled by default
            Command(dialog, IDCANCEL, BN_CLICKED);
            return TRUE;
        default: break;
        }
    }
    if (msg->message == WM_SYSCHAR && Mnemonic(dialog, static_cast<BYTE>(msg->wParam)))
        return TRUE;
    // A control that takes no characters lets a bare letter choose as Alt with it would.
    if (msg->message == WM_CHAR && !(code & (DLGC_WANTCHARS | DLGC_WANTMESSAGE)) &&
        Mnemonic(dialog, static_cast<BYTE>(msg->wParam)))
        return TRUE;
    TranslateMessage(msg);
    DispatchMessage(msg);
    return TRUE;
}

HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous) {
    std::vector<HWND> kids = Controls(dialog);
    std::vector<HWND> stops;
    for (HWND k : kids)
        if ((GetWindowLong(k, GWL_STYLE) & WS_TABSTOP) && Usable(k))
            stops.push_back(k);
    if (stops.empty())
        return 0;
    auto it = std::find(kids.begin(), kids.end(), control);
    if (it == kids.end())
        return previous ? stops.back() : stops.front();
    size_t at = static_cast<size_t>(it - kids.begin());
    size_t n = kids.size();
    for (size_t step = 1; step <= n; ++step) {
        HWND k = kids[previous ? (at + n - step) % n : (at + step) % n];
        if ((GetWindowLong(k, GWL_STYLE) & WS_TABSTOP) && Usable(k))
            return k;
    }
    return control;
}

HWND GetNextDlgGroupItem(HWND dialog, HWND control, BOOL previous) {
    std::vector<HWND> kids = Controls(dialog);
    auto it = std::find(kids.begin(), kids.end(), control);
    if (it == kids.end())
        return 0;
    size_t at = static_cast<size_t>(it - kids.begin());
    // The group runs from the last WS_GROUP control at or before this one to the next one.
    size_t first = at;
    while (first > 0 && !(GetWindowLong(kids[first], GWL_STYLE) & WS_GROUP))
        --first;
    size_t last = at + 1;
    while (last < kids.size() && !(GetWindowLong(kids[last], GWL_STYLE) & WS_GROUP))
        ++last;
    size_t n = last - first;
    for (size_t step = 1; step <= n; ++step) {
        size_t i = previous ? first + (at - first + n - step) % n : first + (at - first + step) % n;
        if (Usable(kids[i]))
            return kids[i];
    }
    return control;
}

HWND GetDlgItem(HWND dialog, SHORT id) {
    for (HWND k : Controls(dialog))
        if (Window* w = FindWindow(k); w != nullptr && static_cast<SHORT>(w->id) == id)
            return k;
    return 0;
}

SHORT GetDlgCtrlID(HWND window) {
    Window* w = FindWindow(window);
    return w != nullptr ? static_cast<SHORT>(w->id) : 0;
}

LRESULT SendDlgItemMessage(HWND dialog, SHORT id, UINT message, WPARAM wParam, LPARAM lParam) {
    HWND control = GetDlgItem(dialog, id);
    return control != 0 ? SendMessage(control, message, wParam, lParam) : 0;
}

void SetDlgItemText(HWND dialog, SHORT id, LPCSTR text) {
    if (HWND control = GetDlgItem(dialog, id))
        SetWindowText(control, text);
}

SHORT GetDlgItemText(HWND dialog, SHORT id, LPSTR buffer, SHORT size) {
    HWND control = GetDlgItem(dialog, id);
    if (control == 0) {
        if (buffer != nullptr && size > 0)
            buffer[0] = 0;
        return 0;
    }
    return GetWindowText(control, buffer, size);
}

void CheckDlgButton(HWND dialog, SHORT id, UINT check) {
    SendDlgItemMessage(dialog, id, BM_SETCHECK, check, 0);
}

UINT IsDlgButtonChecked(HWND dialog, SHORT id) {
    return static_cast<UINT>(SendDlgItemMessage(dialog, id, BM_GETCHECK, 0, 0));
}

void CheckRadioButton(HWND dialog, SHORT first, SHORT last, SHORT check) {
    for (SHORT id = first; id <= last && id >= first; ++id)
        SendDlgItemMessage(dialog, id, BM_SETCHECK, id == check ? 1 : 0, 0);
}

void MapDialogRect(HWND dialog, RECT* rect) {
    DialogState* d = DialogOf(dialog);
    if (d == nullptr || rect == nullptr)
        return;
    rect->left = Scale(rect->left, d->baseX, 4);
    rect->right = Scale(rect->right, d->baseX, 4);
    rect->top = Scale(rect->top, d->baseY, 8);
    rect->bottom = Scale(rect->bottom, d->baseY, 8);
}
