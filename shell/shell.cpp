// The saver shell.
#include "shell/shell.h"

#include "password/password.h"
#include "reveal/reveal.h"
#include "settings/config.h"

HINSTANCE SaverInstance = 0;
char SaverSection[40];
UINT HelpRequestMessage = 0;
FARPROC FilterHookInstance = nullptr;
FARPROC NextFilterHook = nullptr;
HWND SaverWindow = 0;
BOOL UnlockInProgress = 0;
BOOL CursorReferenceSet = 0;
POINT CursorReference = {0, 0};

namespace {

typedef void (*PenRegisterProc)(WORD flags, BOOL registering);

// The pen extension's entry, when the platform has one; held from start to end.
FARPROC PenRegisterEntry = nullptr;

const char SaverClassName[] = "WindowsScreenSaverClass";

LRESULT DefaultHandling(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProc(window, message, wParam, lParam);
}

LRESULT UnlockPath(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // A wake-up event while a check runs, or after one allowed the end, does nothing.
    if (UnlockInProgress)
        return 0;
    UnlockInProgress = 1;
    if (ConfirmUnlock(SaverWindow)) {
        PostMessage(window, WM_CLOSE, 0, 0);
    } else {
        UnlockInProgress = 0;
        SetFocus(window);
        if (message == WM_MOUSEMOVE)
            CursorReferenceSet = 0;
    }
    return DefaultHandling(window, message, wParam, lParam);
}

SHORT Magnitude(SHORT v) {
    return v < 0 ? static_cast<SHORT>(-v) : v;
}

LRESULT MovementCheck(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!CursorReferenceSet) {
        // The first movement only records where the cursor is.
        GetCursorPos(&CursorReference);
        CursorReferenceSet = 1;
        return DefaultHandling(window, message, wParam, lParam);
    }
    POINT now;
    GetCursorPos(&now);
    SHORT d = static_cast<SHORT>(Magnitude(static_cast<SHORT>(now.x - CursorReference.x)) +
                                 Magnitude(static_cast<SHORT>(now.y - CursorReference.y)));
    if (d <= 3)
        return DefaultHandling(window, message, wParam, lParam);
    return UnlockPath(window, message, wParam, lParam);
}

void NudgeCursor(void) {
    POINT was, moved;
    GetCursorPos(&was);
    SetCursorPos(static_cast<SHORT>(was.x + 1), static_cast<SHORT>(was.y + 1));
    GetCursorPos(&moved);
    // Held back in both directions (the bottom-right corner): go left instead.
    SHORT x = static_cast<SHORT>(was.x + 1);
    if (moved.x != static_cast<SHORT>(was.x + 1) && moved.y != static_cast<SHORT>(was.y + 1))
        x = static_cast<SHORT>(was.x - 1);
    SetCursorPos(x, static_cast<SHORT>(was.y - 1));
}

BOOL IsWord(LPSTR commandLine, LPCSTR a, LPCSTR b, LPCSTR c) {
    return lstrcmpi(commandLine, a) == 0 || lstrcmpi(commandLine, b) == 0 ||
           lstrcmpi(commandLine, c) == 0;
}

} // namespace

SHORT SaverMain(HINSTANCE instance, HINSTANCE previousInstance, LPSTR commandLine, SHORT) {
    SHORT exitCode = 0;

    SaverInstance = instance;
    PenRegisterEntry =
        GetProcAddress(static_cast<HMODULE>(GetSystemMetrics(SM_PENWINDOWS)), "RegisterPenApp");
    if (PenRegisterEntry != nullptr)
        reinterpret_cast<PenRegisterProc>(PenRegisterEntry)(1, TRUE);
    LoadString(SaverInstance, 1007, SaverSection, sizeof SaverSection);
    HelpRequestMessage = RegisterWindowMessage(SaverSection);
    if (HelpRequestMessage != 0) {
        FilterHookInstance = MakeProcInstance(
            reinterpret_cast<FARPROC>(HELPMESSAGEFILTERHOOKFUNCTION), SaverInstance);
        NextFilterHook = SetWindowsHook(WH_MSGFILTER, FilterHookInstance);
    }

    if (IsWord(commandLine, "/s", "-s", "s")) {
        if (CreateSaverWindow(instance, previousInstance)) {
            MSG msg;
            while (GetMessage(&msg, 0, 0, 0)) {
                TranslateMessage(&msg);
                DispatchMessage(&msg);
            }
            exitCode = static_cast<SHORT>(msg.wParam);
        }
    } else if (IsWord(commandLine, "/c", "-c", "c")) {
        exitCode = RunConfiguration(instance, TRUE);
    } else {
        exitCode = RunConfiguration(instance, FALSE);
    }

    if (PenRegisterEntry != nullptr)
        reinterpret_cast<PenRegisterProc>(PenRegisterEntry)(1, FALSE);
    if (HelpRequestMessage != 0) {
        UnhookWindowsHook(WH_MSGFILTER, FilterHookInstance);
        FreeProcInstance(FilterHookInstance);
    }
    return exitCode;
}

BOOL CreateSaverWindow(HINSTANCE, HINSTANCE previousInstance) {
    // While another instance runs, in either mode, no saver window is made.
    if (previousInstance != 0)
        return FALSE;
    if (!PrepareUnlock())
        return FALSE;
    WNDCLASS wc;
    wc.style = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS | CS_SAVEBITS;
    wc.lpfnWndProc = SCREENSAVERPROC;
    wc.cbClsExtra = 0;
    wc.cbWndExtra = 0;
    wc.hInstance = SaverInstance;
    wc.hIcon = LoadIcon(SaverInstance, MAKEINTRESOURCE(100));
    wc.hCursor = 0;
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    wc.lpszMenuName = nullptr;
    wc.lpszClassName = SaverClassName;
    if (!RegisterClass(&wc))
        return FALSE;
    SaverWindow = CreateWindowEx(WS_EX_TOPMOST, SaverClassName, "", WS_POPUP | WS_VISIBLE, 0, 0,
                                 GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN), 0, 0,
                                 SaverInstance, nullptr);
    return SaverWindow != 0 ? TRUE : FALSE;
}

LRESULT SaverDefaultProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_DESTROY: PostQuitMessage(0); break;
    case WM_ACTIVATE:
    case WM_ACTIVATEAPP:
        if (wParam == 0)
            return MovementCheck(window, message, wParam, lParam);
        break;
    case WM_SETCURSOR: SetCursor(0); break;
    case WM_NCACTIVATE:
        // Refuses to be deactivated while watching.
        if (wParam == 0 && !UnlockInProgress)
            return FALSE;
        break;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN: return UnlockPath(window, message, wParam, lParam);
    case WM_SYSCOMMAND:
        if (wParam == SC_SCREENSAVE || wParam == SC_CLOSE)
            return 0;
        break;
    case WM_MOUSEMOVE: return MovementCheck(window, message, wParam, lParam);
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN: NudgeCursor(); return UnlockPath(window, message, wParam, lParam);
    default: break;
    }
    return DefaultHandling(window, message, wParam, lParam);
}

SHORT RunConfiguration(HINSTANCE instance, BOOL owned) {
    FARPROC dialogProc =
        MakeProcInstance(reinterpret_cast<FARPROC>(SCREENSAVERCONFIGUREDIALOG), instance);
    if (dialogProc == nullptr)
        return 0;
    // The owner is taken before the program has shown any window of its own.
    HWND owner = owned ? GetActiveWindow() : 0;
    if (RegisterConfigClasses(instance))
        DialogBox(instance, MAKEINTRESOURCE(2003), owner, reinterpret_cast<DLGPROC>(dialogProc));
    FreeProcInstance(dialogProc);
    return 1;
}

LRESULT HELPMESSAGEFILTERHOOKFUNCTION(SHORT code, WPARAM wParam, LPARAM lParam) {
    if (code < 0)
        return DefHookProc(code, wParam, lParam, &NextFilterHook);
    if (code > 0)
        return 0; // another modal loop's message: neither handled nor handed on
    const MSG* msg = reinterpret_cast<const MSG*>(lParam);
    if (msg == nullptr || msg->message != WM_KEYDOWN || msg->wParam != VK_F1)
        return DefHookProc(code, wParam, lParam, &NextFilterHook);
    // The help request goes to the top of the window chain: normally the dialog that holds the
    // focus control. A key with no window asks the active window.
    HWND target = msg->hwnd != 0 ? msg->hwnd : GetActiveWindow();
    while (target != 0 && (GetWindowLong(target, GWL_STYLE) & WS_CHILD)) {
        HWND parent = static_cast<HWND>(GetWindowWord(target, GWW_HWNDPARENT));
        if (parent == 0)
            break;
        target = parent;
    }
    if (target != 0)
        PostMessage(target, HelpRequestMessage, 0, 0);
    return 1;
}
