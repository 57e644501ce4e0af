// The desktop platform as the program sees it: handles, messages, windows, dialogs, drawing,
// resources and profile files, with the classic names, argument orders and 16-bit types.
//
// Sections: basic types; constants (styles, messages, codes); records; KERNEL; USER; GDI.
//
// Integers that the classic platform kept in 16 bits stay 16 bits here, so that sign and
// overflow behave as they did. Two widths differ on purpose: LPARAM is pointer-wide, because
// messages carry addresses in it and addresses no longer fit 32 bits, and procedure addresses
// are native function pointers.
#pragma once

#include <stdint.h>

// ---------------------------------------------------------------- basic types

typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef int16_t SHORT;
typedef int16_t BOOL;
typedef uint16_t UINT;
typedef int32_t LONG;
typedef UINT WPARAM;
typedef intptr_t LPARAM;
typedef LONG LRESULT;
typedef UINT ATOM;

typedef char* LPSTR;
typedef const char* LPCSTR;
typedef void* LPVOID;

#define FAR
#define NEAR
#define PASCAL
#define CALLBACK
#define WINAPI
#define _export

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif
#ifndef NULL
#define NULL 0
#endif

// Handles are 16-bit table indices. A stale or foreign handle makes a call fail, never crash.
typedef WORD HANDLE;
typedef HANDLE HWND;
typedef HANDLE HDC;
typedef HANDLE HINSTANCE;
typedef HANDLE HMODULE;
typedef HANDLE HGDIOBJ;
typedef HANDLE HBITMAP;
typedef HANDLE HBRUSH;
typedef HANDLE HPEN;
typedef HANDLE HFONT;
typedef HANDLE HICON;
typedef HANDLE HCURSOR;
typedef HANDLE HMENU;
typedef HANDLE HRSRC;
typedef HANDLE HGLOBAL;

// void (*)(void) is the one function-pointer type that converts to and from every other
// without a warning; callers cast to the real signature before calling.
typedef void (*FARPROC)(void);
typedef LRESULT (*WNDPROC)(HWND, UINT, WPARAM, LPARAM);
typedef BOOL (*DLGPROC)(HWND, UINT, WPARAM, LPARAM);
typedef LRESULT (*HOOKPROC)(SHORT code, WPARAM, LPARAM);
typedef void (*TIMERPROC)(HWND, UINT, UINT, DWORD);
typedef FARPROC HHOOK;

#define MAKEWORD(lo, hi)   ((WORD)(((BYTE)(lo)) | ((WORD)((BYTE)(hi))) << 8))
#define MAKELONG(lo, hi)   ((LONG)(((WORD)(lo)) | ((DWORD)((WORD)(hi))) << 16))
#define MAKELPARAM(lo, hi) ((LPARAM)MAKELONG(lo, hi))
#define LOWORD(l)          ((WORD)((DWORD)(l)&0xFFFF))
#define HIWORD(l)          ((WORD)(((DWORD)(l) >> 16) & 0xFFFF))
#define LOBYTE(w)          ((BYTE)((w)&0xFF))
#define HIBYTE(w)          ((BYTE)(((WORD)(w) >> 8) & 0xFF))

// A resource named by number travels as a fake string pointer below 0x10000.
#define MAKEINTRESOURCE(i) ((LPCSTR)(uintptr_t)(WORD)(i))
#define IS_INTRESOURCE(p)  (((uintptr_t)(p) >> 16) == 0)

// ---------------------------------------------------------------- records

typedef struct tagPOINT {
    SHORT x;
    SHORT y;
} POINT;

typedef struct tagRECT {
    SHORT left;
    SHORT top;
    SHORT right;
    SHORT bottom;
} RECT;

typedef struct tagMSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
} MSG;

typedef struct tagWNDCLASS {
    UINT style;
    WNDPROC lpfnWndProc;
    SHORT cbClsExtra;
    SHORT cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCSTR lpszMenuName;
    LPCSTR lpszClassName;
} WNDCLASS;

typedef struct tagCREATESTRUCT {
    LPVOID lpCreateParams;
    HINSTANCE hInstance;
    HMENU hMenu;
    HWND hwndParent;
    SHORT cy;
    SHORT cx;
    SHORT y;
    SHORT x;
    LONG style;
    LPCSTR lpszName;
    LPCSTR lpszClass;
    DWORD dwExStyle;
} CREATESTRUCT;

typedef struct tagPAINTSTRUCT {
    HDC hdc;
    BOOL fErase;
    RECT rcPaint;
    BOOL fRestore;
    BOOL fIncUpdate;
    BYTE rgbReserved[16];
} PAINTSTRUCT;

typedef struct tagTEXTMETRIC {
    SHORT tmHeight;
    SHORT tmAscent;
    SHORT tmDescent;
    SHORT tmInternalLeading;
    SHORT tmExternalLeading;
    SHORT tmAveCharWidth;
    SHORT tmMaxCharWidth;
} TEXTMETRIC;

typedef struct tagBITMAPINFOHEADER {
    DWORD biSize;
    LONG biWidth;
    LONG biHeight;
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
} BITMAPINFOHEADER;

typedef DWORD COLORREF;
#define RGB(r, g, b)                                                                               \
    ((COLORREF)(((BYTE)(r)) | ((WORD)((BYTE)(g)) << 8) | (((DWORD)(BYTE)(b)) << 16)))
#define GetRValue(c) ((BYTE)(c))
#define GetGValue(c) ((BYTE)(((WORD)(c)) >> 8))
#define GetBValue(c) ((BYTE)((c) >> 16))

// ---------------------------------------------------------------- window styles

#define WS_OVERLAPPED   0x00000000L
#define WS_POPUP        0x80000000L
#define WS_CHILD        0x40000000L
#define WS_MINIMIZE     0x20000000L
#define WS_VISIBLE      0x10000000L
#define WS_DISABLED     0x08000000L
#define WS_CLIPSIBLINGS 0x04000000L
#define WS_CLIPCHILDREN 0x02000000L
#define WS_MAXIMIZE     0x01000000L
#define WS_CAPTION      0x00C00000L
#define WS_BORDER       0x00800000L
#define WS_DLGFRAME     0x00400000L
#define WS_VSCROLL      0x00200000L
#define WS_HSCROLL      0x00100000L
#define WS_SYSMENU      0x00080000L
#define WS_THICKFRAME   0x00040000L
#define WS_GROUP        0x00020000L
#define WS_TABSTOP      0x00010000L
#define WS_MINIMIZEBOX  0x00020000L
#define WS_MAXIMIZEBOX  0x00010000L

#define WS_EX_DLGMODALFRAME  0x00000001L
#define WS_EX_NOPARENTNOTIFY 0x00000004L
#define WS_EX_TOPMOST        0x00000008L

#define CS_VREDRAW     0x0001
#define CS_HREDRAW     0x0002
#define CS_DBLCLKS     0x0008
#define CS_OWNDC       0x0020
#define CS_SAVEBITS    0x0800
#define CS_GLOBALCLASS 0x4000

#define CW_USEDEFAULT ((SHORT)0x8000)

// Dialog styles.
#define DS_ABSALIGN   0x01L
#define DS_SYSMODAL   0x02L
#define DS_LOCALEDIT  0x20L
#define DS_SETFONT    0x40L
#define DS_MODALFRAME 0x80L
#define DS_NOIDLEMSG  0x100L

// Static control styles.
#define SS_LEFT           0x00000000L
#define SS_CENTER         0x00000001L
#define SS_RIGHT          0x00000002L
#define SS_ICON           0x00000003L
#define SS_BLACKRECT      0x00000004L
#define SS_SIMPLE         0x0000000BL
#define SS_LEFTNOWORDWRAP 0x0000000CL
#define SS_NOPREFIX       0x00000080L

// Edit control styles.
#define ES_LEFT        0x0000L
#define ES_CENTER      0x0001L
#define ES_RIGHT       0x0002L
#define ES_MULTILINE   0x0004L
#define ES_UPPERCASE   0x0008L
#define ES_LOWERCASE   0x0010L
#define ES_PASSWORD    0x0020L
#define ES_AUTOVSCROLL 0x0040L
#define ES_AUTOHSCROLL 0x0080L
#define ES_NOHIDESEL   0x0100L
#define ES_READONLY    0x0800L

// Button styles.
#define BS_PUSHBUTTON      0x00L
#define BS_DEFPUSHBUTTON   0x01L
#define BS_CHECKBOX        0x02L
#define BS_AUTOCHECKBOX    0x03L
#define BS_RADIOBUTTON     0x04L
#define BS_3STATE          0x05L
#define BS_AUTO3STATE      0x06L
#define BS_GROUPBOX        0x07L
#define BS_USERBUTTON      0x08L
#define BS_AUTORADIOBUTTON 0x09L
#define BS_OWNERDRAW       0x0BL
#define BS_LEFTTEXT        0x20L

// Scroll bar styles.
#define SBS_HORZ 0x0000L
#define SBS_VERT 0x0001L

// ---------------------------------------------------------------- messages

#define WM_NULL              0x0000
#define WM_CREATE            0x0001
#define WM_DESTROY           0x0002
#define WM_MOVE              0x0003
#define WM_SIZE              0x0005
#define WM_ACTIVATE          0x0006
#define WM_SETFOCUS          0x0007
#define WM_KILLFOCUS         0x0008
#define WM_ENABLE            0x000A
#define WM_SETREDRAW         0x000B
#define WM_SETTEXT           0x000C
#define WM_GETTEXT           0x000D
#define WM_GETTEXTLENGTH     0x000E
#define WM_PAINT             0x000F
#define WM_CLOSE             0x0010
#define WM_QUERYENDSESSION   0x0011
#define WM_QUIT              0x0012
#define WM_ERASEBKGND        0x0014
#define WM_SYSCOLORCHANGE    0x0015
#define WM_ENDSESSION        0x0016
#define WM_SHOWWINDOW        0x0018
#define WM_ACTIVATEAPP       0x001C
#define WM_CANCELMODE        0x001F
#define WM_SETCURSOR         0x0020
#define WM_MOUSEACTIVATE     0x0021
#define WM_GETMINMAXINFO     0x0024
#define WM_NEXTDLGCTL        0x0028
#define WM_DRAWITEM          0x002B
#define WM_SETFONT           0x0030
#define WM_GETFONT           0x0031
#define WM_WINDOWPOSCHANGING 0x0046
#define WM_WINDOWPOSCHANGED  0x0047
#define WM_NCCREATE          0x0081
#define WM_NCDESTROY         0x0082
#define WM_NCCALCSIZE        0x0083
#define WM_NCHITTEST         0x0084
#define WM_NCPAINT           0x0085
#define WM_NCACTIVATE        0x0086
#define WM_GETDLGCODE        0x0087
#define WM_NCMOUSEMOVE       0x00A0
#define WM_NCLBUTTONDOWN     0x00A1
#define WM_NCLBUTTONUP       0x00A2
#define WM_NCLBUTTONDBLCLK   0x00A3
#define WM_KEYFIRST          0x0100
#define WM_KEYDOWN           0x0100
#define WM_KEYUP             0x0101
#define WM_CHAR              0x0102
#define WM_DEADCHAR          0x0103
#define WM_SYSKEYDOWN        0x0104
#define WM_SYSKEYUP          0x0105
#define WM_SYSCHAR           0x0106
#define WM_SYSDEADCHAR       0x0107
#define WM_KEYLAST           0x0108
#define WM_INITDIALOG        0x0110
#define WM_COMMAND           0x0111
#define WM_SYSCOMMAND        0x0112
#define WM_TIMER             0x0113
#define WM_HSCROLL           0x0114
#define WM_VSCROLL           0x0115
#define WM_INITMENU          0x0116
#define WM_INITMENUPOPUP     0x0117
#define WM_MENUSELECT        0x011F
#define WM_ENTERIDLE         0x0121
#define WM_CTLCOLOR          0x0019
#define WM_MOUSEFIRST        0x0200
#define WM_MOUSEMOVE         0x0200
#define WM_LBUTTONDOWN       0x0201
#define WM_LBUTTONUP         0x0202
#define WM_LBUTTONDBLCLK     0x0203
#define WM_RBUTTONDOWN       0x0204
#define WM_RBUTTONUP         0x0205
#define WM_RBUTTONDBLCLK     0x0206
#define WM_MBUTTONDOWN       0x0207
#define WM_MBUTTONUP         0x0208
#define WM_MBUTTONDBLCLK     0x0209
#define WM_MOUSELAST         0x0209
#define WM_CUT               0x0300
#define WM_COPY              0x0301
#define WM_PASTE             0x0302
#define WM_CLEAR             0x0303
#define WM_USER              0x0400

// WM_ACTIVATE codes.
#define WA_INACTIVE    0
#define WA_ACTIVE      1
#define WA_CLICKACTIVE 2

// Hit-test codes.
#define HTERROR       (-2)
#define HTTRANSPARENT (-1)
#define HTNOWHERE     0
#define HTCLIENT      1
#define HTCAPTION     2
#define HTSYSMENU     3
#define HTLEFT        10
#define HTRIGHT       11
#define HTTOP         12
#define HTTOPLEFT     13
#define HTTOPRIGHT    14
#define HTBOTTOM      15
#define HTBOTTOMLEFT  16
#define HTBOTTOMRIGHT 17

// WM_SYSCOMMAND codes.
#define SC_SIZE       0xF000
#define SC_MOVE       0xF010
#define SC_MINIMIZE   0xF020
#define SC_MAXIMIZE   0xF030
#define SC_NEXTWINDOW 0xF040
#define SC_PREVWINDOW 0xF050
#define SC_CLOSE      0xF060
#define SC_VSCROLL    0xF070
#define SC_HSCROLL    0xF080
#define SC_MOUSEMENU  0xF090
#define SC_KEYMENU    0xF100
#define SC_ARRANGE    0xF110
#define SC_RESTORE    0xF120
#define SC_TASKLIST   0xF130
#define SC_SCREENSAVE 0xF140
#define SC_HOTKEY     0xF150

// Key state flags in wParam of mouse messages.
#define MK_LBUTTON 0x0001
#define MK_RBUTTON 0x0002
#define MK_SHIFT   0x0004
#define MK_CONTROL 0x0008
#define MK_MBUTTON 0x0010

#include "win16_keys.h" // the virtual keys

// ShowWindow commands.
#define SW_HIDE            0
#define SW_SHOWNORMAL      1
#define SW_NORMAL          1
#define SW_SHOWMINIMIZED   2
#define SW_SHOWMAXIMIZED   3
#define SW_SHOWNOACTIVATE  4
#define SW_SHOW            5
#define SW_MINIMIZE        6
#define SW_SHOWMINNOACTIVE 7
#define SW_SHOWNA          8
#define SW_RESTORE         9

// GetWindowLong / GetWindowWord indices.
#define GWL_WNDPROC    (-4)
#define GWW_HINSTANCE  (-6)
#define GWW_HWNDPARENT (-8)
#define GWW_ID         (-12)
#define GWL_STYLE      (-16)
#define GWL_EXSTYLE    (-20)
#define DWL_MSGRESULT  0

// GetWindow relations.
#define GW_HWNDFIRST 0
#define GW_HWNDLAST  1
#define GW_HWNDNEXT  2
#define GW_HWNDPREV  3
#define GW_OWNER     4
#define GW_CHILD     5

// System metrics.
#define SM_CXSCREEN     0
#define SM_CYSCREEN     1
#define SM_CXVSCROLL    2
#define SM_CYHSCROLL    3
#define SM_CYCAPTION    4
#define SM_CXBORDER     5
#define SM_CYBORDER     6
#define SM_CXDLGFRAME   7
#define SM_CYDLGFRAME   8
#define SM_CXICON       11
#define SM_CYICON       12
#define SM_CXCURSOR     13
#define SM_CYCURSOR     14
#define SM_CYMENU       15
#define SM_CXFULLSCREEN 16
#define SM_CYFULLSCREEN 17
#define SM_MOUSEPRESENT 19
#define SM_CXHSCROLL    21
#define SM_CYVSCROLL    20
#define SM_SWAPBUTTON   23
#define SM_CXDOUBLECLK  36
#define SM_CYDOUBLECLK  37
#define SM_PENWINDOWS   41

// Hooks.
#define WH_MSGFILTER    (-1)
#define MSGF_DIALOGBOX  0
#define MSGF_MESSAGEBOX 1
#define MSGF_MENU       2
#define MSGF_MOVE       3
#define MSGF_SIZE       4
#define MSGF_SCROLLBAR  5
#define MSGF_NEXTWINDOW 6

// PeekMessage options.
#define PM_NOREMOVE 0x0000
#define PM_REMOVE   0x0001
#define PM_NOYIELD  0x0002

// Dialog ids and messages.
#define IDOK     1
#define IDCANCEL 2
#define IDABORT  3
#define IDRETRY  4
#define IDIGNORE 5
#define IDYES    6
#define IDNO     7

#define DM_GETDEFID (WM_USER + 0)
#define DM_SETDEFID (WM_USER + 1)
#define DC_HASDEFID 0x534B

#define DLGC_WANTARROWS      0x0001
#define DLGC_WANTTAB         0x0002
#define DLGC_WANTALLKEYS     0x0004
#define DLGC_WANTMESSAGE     0x0004
#define DLGC_HASSETSEL       0x0008
#define DLGC_DEFPUSHBUTTON   0x0010
#define DLGC_UNDEFPUSHBUTTON 0x0020
#define DLGC_RADIOBUTTON     0x0040
#define DLGC_WANTCHARS       0x0080
#define DLGC_STATIC          0x0100
#define DLGC_BUTTON          0x2000

// Button messages and notifications.
#define BM_GETCHECK      (WM_USER + 0)
#define BM_SETCHECK      (WM_USER + 1)
#define BM_GETSTATE      (WM_USER + 2)
#define BM_SETSTATE      (WM_USER + 3)
#define BM_SETSTYLE      (WM_USER + 4)
#define BN_CLICKED       0
#define BN_PAINT         1
#define BN_HILITE        2
#define BN_UNHILITE      3
#define BN_DISABLE       4
#define BN_DOUBLECLICKED 5

// Edit messages and notifications.
#define EM_GETSEL          (WM_USER + 0)
#define EM_SETSEL          (WM_USER + 1)
#define EM_GETRECT         (WM_USER + 2)
#define EM_LIMITTEXT       (WM_USER + 21)
#define EM_SETPASSWORDCHAR (WM_USER + 28)
#define EN_SETFOCUS        0x0100
#define EN_KILLFOCUS       0x0200
#define EN_CHANGE          0x0300
#define EN_UPDATE          0x0400
#define EN_ERRSPACE        0x0500
#define EN_MAXTEXT         0x0501

// Static messages.
#define STM_SETICON (WM_USER + 0)
#define STM_GETICON (WM_USER + 1)

// Scroll bars.
#define SB_HORZ          0
#define SB_VERT          1
#define SB_CTL           2
#define SB_BOTH          3
#define SB_LINEUP        0
#define SB_LINEDOWN      1
#define SB_PAGEUP        2
#define SB_PAGEDOWN      3
#define SB_THUMBPOSITION 4
#define SB_THUMBTRACK    5
#define SB_TOP           6
#define SB_BOTTOM        7
#define SB_ENDSCROLL     8

// Menus.
#define MF_ENABLED    0x0000
#define MF_GRAYED     0x0001
#define MF_DISABLED   0x0002
#define MF_BYCOMMAND  0x0000
#define MF_BYPOSITION 0x0400

// Message boxes.
#define MB_OK               0x0000
#define MB_OKCANCEL         0x0001
#define MB_ABORTRETRYIGNORE 0x0002
#define MB_YESNOCANCEL      0x0003
#define MB_YESNO            0x0004
#define MB_RETRYCANCEL      0x0005
#define MB_ICONHAND         0x0010
#define MB_ICONSTOP         MB_ICONHAND
#define MB_ICONQUESTION     0x0020
#define MB_ICONEXCLAMATION  0x0030
#define MB_ICONASTERISK     0x0040
#define MB_ICONINFORMATION  MB_ICONASTERISK
#define MB_APPLMODAL        0x0000
#define MB_SYSTEMMODAL      0x1000
#define MB_TASKMODAL        0x2000

// Help.
#define HELP_CONTEXT  0x0001
#define HELP_QUIT     0x0002
#define HELP_INDEX    0x0003
#define HELP_CONTENTS 0x0003

// Predefined icons and cursors.
#define IDI_APPLICATION MAKEINTRESOURCE(32512)
#define IDI_HAND        MAKEINTRESOURCE(32513)
#define IDI_QUESTION    MAKEINTRESOURCE(32514)
#define IDI_EXCLAMATION MAKEINTRESOURCE(32515)
#define IDI_ASTERISK    MAKEINTRESOURCE(32516)
#define IDC_ARROW       MAKEINTRESOURCE(32512)
#define IDC_IBEAM       MAKEINTRESOURCE(32513)
#define IDC_WAIT        MAKEINTRESOURCE(32514)

// Resource types.
#define RT_CURSOR     MAKEINTRESOURCE(1)
#define RT_BITMAP     MAKEINTRESOURCE(2)
#define RT_ICON       MAKEINTRESOURCE(3)
#define RT_MENU       MAKEINTRESOURCE(4)
#define RT_DIALOG     MAKEINTRESOURCE(5)
#define RT_STRING     MAKEINTRESOURCE(6)
#define RT_GROUP_ICON MAKEINTRESOURCE(14)

// ---------------------------------------------------------------- GDI constants

#define WHITE_BRUSH  0
#define LTGRAY_BRUSH 1
#define GRAY_BRUSH   2
#define DKGRAY_BRUSH 3
#define BLACK_BRUSH  4
#define NULL_BRUSH   5
#define HOLLOW_BRUSH NULL_BRUSH
#define WHITE_PEN    6
#define BLACK_PEN    7
#define NULL_PEN     8
#define SYSTEM_FONT  13

#define HORZRES    8
#define VERTRES    10
#define BITSPIXEL  12
#define PLANES     14
#define NUMCOLORS  24
#define LOGPIXELSX 88
#define LOGPIXELSY 90

#define SRCCOPY   0x00CC0020L
#define SRCPAINT  0x00EE0086L
#define SRCAND    0x008800C6L
#define SRCINVERT 0x00660046L
#define PATCOPY   0x00F00021L
#define BLACKNESS 0x00000042L
#define WHITENESS 0x00FF0062L
#define DSTINVERT 0x00550009L

#define TRANSPARENT 1
#define OPAQUE      2

#define DT_LEFT       0x0000
#define DT_CENTER     0x0001
#define DT_RIGHT      0x0002
#define DT_VCENTER    0x0004
#define DT_BOTTOM     0x0008
#define DT_WORDBREAK  0x0010
#define DT_SINGLELINE 0x0020
#define DT_EXPANDTABS 0x0040
#define DT_NOCLIP     0x0100
#define DT_CALCRECT   0x0400
#define DT_NOPREFIX   0x0800

#define FW_NORMAL    400
#define FW_BOLD      700
#define ANSI_CHARSET 0

// ---------------------------------------------------------------- KERNEL

// Modules and procedure instances.
FARPROC MakeProcInstance(FARPROC proc, HINSTANCE instance);
void FreeProcInstance(FARPROC proc);
FARPROC GetProcAddress(HMODULE module, LPCSTR name);
UINT GetWindowsDirectory(LPSTR buffer, UINT size);

// Resources.
SHORT LoadString(HINSTANCE instance, UINT id, LPSTR buffer, SHORT size);

// Time: milliseconds since the system started, wrapping after 2^32.
DWORD GetTickCount(void);

// Private profile (INI) files; a file name without a directory lives in the Windows directory.
UINT GetPrivateProfileInt(LPCSTR section, LPCSTR key, SHORT defaultValue, LPCSTR file);
SHORT GetPrivateProfileString(LPCSTR section, LPCSTR key, LPCSTR defaultText, LPSTR buffer,
                              SHORT size, LPCSTR file);
BOOL WritePrivateProfileString(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR file);

// 8-bit ANSI text (Western, code page 1252).
SHORT lstrlen(LPCSTR text);
SHORT lstrcmp(LPCSTR a, LPCSTR b);
SHORT lstrcmpi(LPCSTR a, LPCSTR b);
LPSTR lstrcpy(LPSTR dest, LPCSTR src);
LPSTR lstrcat(LPSTR dest, LPCSTR src);
LPSTR AnsiUpper(LPSTR text);
LPSTR AnsiLower(LPSTR text);
// Formats like the classic function: %d %u %x %X %c %s with 16-bit int arguments, the l prefix
// for 32-bit ones; output stops at 1024 bytes including the terminating zero.
SHORT wsprintf(LPSTR buffer, LPCSTR format, ...);

// ---------------------------------------------------------------- USER

ATOM RegisterClass(const WNDCLASS* windowClass);
HWND CreateWindowEx(DWORD exStyle, LPCSTR className, LPCSTR title, DWORD style, SHORT x, SHORT y,
                    SHORT width, SHORT height, HWND parent, HMENU menu, HINSTANCE instance,
                    LPVOID param);
HWND CreateWindow(LPCSTR className, LPCSTR title, DWORD style, SHORT x, SHORT y, SHORT width,
                  SHORT height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param);
BOOL DestroyWindow(HWND window);
BOOL IsWindow(HWND window);
BOOL IsWindowVisible(HWND window);
BOOL IsWindowEnabled(HWND window);
BOOL EnableWindow(HWND window, BOOL enable);
BOOL ShowWindow(HWND window, SHORT command);
void MoveWindow(HWND window, SHORT x, SHORT y, SHORT width, SHORT height, BOOL repaint);
void GetWindowRect(HWND window, RECT* rect);
void GetClientRect(HWND window, RECT* rect);
void ClientToScreen(HWND window, POINT* point);
void ScreenToClient(HWND window, POINT* point);
HWND WindowFromPoint(POINT point);
LONG GetWindowLong(HWND window, SHORT index);
LONG SetWindowLong(HWND window, SHORT index, LONG value);
WORD GetWindowWord(HWND window, SHORT index);
HWND GetParent(HWND window);
HWND GetWindow(HWND window, UINT relation);
void SetWindowText(HWND window, LPCSTR text);
SHORT GetWindowText(HWND window, LPSTR buffer, SHORT size);
SHORT GetClassName(HWND window, LPSTR buffer, SHORT size);
void BringWindowToTop(HWND window);

// Messages.
BOOL GetMessage(MSG* msg, HWND window, UINT first, UINT last);
BOOL PeekMessage(MSG* msg, HWND window, UINT first, UINT last, UINT remove);
BOOL TranslateMessage(const MSG* msg);
LONG DispatchMessage(const MSG* msg);
BOOL PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT SendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(SHORT exitCode);
LRESULT DefWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
UINT RegisterWindowMessage(LPCSTR name);
DWORD GetMessageTime(void);

// Painting.
void InvalidateRect(HWND window, const RECT* rect, BOOL erase);
void ValidateRect(HWND window, const RECT* rect);
void UpdateWindow(HWND window);
HDC BeginPaint(HWND window, PAINTSTRUCT* paint);
void EndPaint(HWND window, const PAINTSTRUCT* paint);
HDC GetDC(HWND window);
HDC GetWindowDC(HWND window);
SHORT ReleaseDC(HWND window, HDC dc);

// Timers.
UINT SetTimer(HWND window, UINT id, UINT elapse, TIMERPROC proc);
BOOL KillTimer(HWND window, UINT id);

// Activation, focus and the cursor.
HWND SetFocus(HWND window);
HWND GetFocus(void);
HWND GetActiveWindow(void);
HWND SetCapture(HWND window);
void ReleaseCapture(void);
HWND GetCapture(void);
HCURSOR SetCursor(HCURSOR cursor);
HCURSOR LoadCursor(HINSTANCE instance, LPCSTR name);
void GetCursorPos(POINT* point);
void SetCursorPos(SHORT x, SHORT y);
SHORT ShowCursor(BOOL show);
SHORT GetKeyState(SHORT virtualKey);
SHORT GetSystemMetrics(SHORT index);

// Hooks.
// Hook procedures travel as procedure addresses (a HOOKPROC cast to FARPROC), as callable
// instances do; the previous filter that SetWindowsHook returns is the caller's to hand on.
FARPROC SetWindowsHook(SHORT id, FARPROC proc);
BOOL UnhookWindowsHook(SHORT id, FARPROC proc);
LRESULT DefHookProc(SHORT code, WPARAM wParam, LPARAM lParam, HHOOK* nextHook);
BOOL CallMsgFilter(MSG* msg, SHORT code);

// Resources kept by USER.
HICON LoadIcon(HINSTANCE instance, LPCSTR name);
BOOL DrawIcon(HDC dc, SHORT x, SHORT y, HICON icon);
HBITMAP LoadBitmap(HINSTANCE instance, LPCSTR name);

// Dialogs and controls.
SHORT DialogBox(HINSTANCE instance, LPCSTR templateName, HWND owner, DLGPROC proc);
SHORT DialogBoxParam(HINSTANCE instance, LPCSTR templateName, HWND owner, DLGPROC proc,
                     LPARAM param);
void EndDialog(HWND dialog, SHORT result);
HWND GetDlgItem(HWND dialog, SHORT id);
SHORT GetDlgCtrlID(HWND window);
LRESULT SendDlgItemMessage(HWND dialog, SHORT id, UINT message, WPARAM wParam, LPARAM lParam);
void SetDlgItemText(HWND dialog, SHORT id, LPCSTR text);
SHORT GetDlgItemText(HWND dialog, SHORT id, LPSTR buffer, SHORT size);
void CheckDlgButton(HWND dialog, SHORT id, UINT check);
UINT IsDlgButtonChecked(HWND dialog, SHORT id);
void CheckRadioButton(HWND dialog, SHORT first, SHORT last, SHORT check);
BOOL IsDialogMessage(HWND dialog, MSG* msg);
HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous);
HWND GetNextDlgGroupItem(HWND dialog, HWND control, BOOL previous);
void MapDialogRect(HWND dialog, RECT* rect);
SHORT MessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT type);
BOOL WinHelp(HWND window, LPCSTR helpFile, UINT command, DWORD data);

// Scroll bars.
SHORT SetScrollPos(HWND window, SHORT bar, SHORT pos, BOOL redraw);
SHORT GetScrollPos(HWND window, SHORT bar);
void SetScrollRange(HWND window, SHORT bar, SHORT minPos, SHORT maxPos, BOOL redraw);
void GetScrollRange(HWND window, SHORT bar, SHORT* minPos, SHORT* maxPos);

// Menus.
HMENU GetSystemMenu(HWND window, BOOL revert);
BOOL EnableMenuItem(HMENU menu, UINT item, UINT flags);

// ---------------------------------------------------------------- GDI

HGDIOBJ GetStockObject(SHORT index);
BOOL DeleteObject(HGDIOBJ object);
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
HDC CreateCompatibleDC(HDC dc);
BOOL DeleteDC(HDC dc);
HBITMAP CreateCompatibleBitmap(HDC dc, SHORT width, SHORT height);
HBRUSH CreateSolidBrush(COLORREF color);
// height < 0: character (em) height in pixels; > 0: cell height; 0: the default size.
HFONT CreateFont(SHORT height, SHORT width, SHORT escapement, SHORT orientation, SHORT weight,
                 BYTE italic, BYTE underline, BYTE strikeOut, BYTE charSet, BYTE outputPrecision,
                 BYTE clipPrecision, BYTE quality, BYTE pitchAndFamily, LPCSTR face);
SHORT GetDeviceCaps(HDC dc, SHORT index);
BOOL BitBlt(HDC dest, SHORT x, SHORT y, SHORT width, SHORT height, HDC source, SHORT sourceX,
            SHORT sourceY, DWORD rop);
SHORT FillRect(HDC dc, const RECT* rect, HBRUSH brush);
SHORT FrameRect(HDC dc, const RECT* rect, HBRUSH brush);
COLORREF SetPixel(HDC dc, SHORT x, SHORT y, COLORREF color);
COLORREF GetPixel(HDC dc, SHORT x, SHORT y);
BOOL MoveTo(HDC dc, SHORT x, SHORT y);
COLORREF SetTextColor(HDC dc, COLORREF color);
COLORREF SetBkColor(HDC dc, COLORREF color);
SHORT SetBkMode(HDC dc, SHORT mode);
BOOL TextOut(HDC dc, SHORT x, SHORT y, LPCSTR text, SHORT count);
SHORT DrawText(HDC dc, LPCSTR text, SHORT count, RECT* rect, UINT format);
DWORD GetTextExtent(HDC dc, LPCSTR text, SHORT count);
BOOL GetTextMetrics(HDC dc, TEXTMETRIC* metrics);

// Rectangles.
void SetRect(RECT* rect, SHORT left, SHORT top, SHORT right, SHORT bottom);
void SetRectEmpty(RECT* rect);
void OffsetRect(RECT* rect, SHORT dx, SHORT dy);
void InflateRect(RECT* rect, SHORT dx, SHORT dy);
BOOL PtInRect(const RECT* rect, POINT point);

// ---------------------------------------------------------------- the login check
// Not of the classic desktop: this platform's own. The user's login password is checked through
// PAM by a helper process, so that the task's one thread never waits on it.

// Starts the helper unless it runs; saver mode calls it before the screen is covered. FALSE,
// with one line on stderr, when it cannot be started: the session then ends with exit code 3.
BOOL LoginCheckStart(void);
// Hands `password` (ANSI) to the helper, starting one when none runs, and returns at once. The
// answer comes later as `message` posted to `window`: wParam TRUE when it is the user's login
// password, FALSE when it is not or the check failed (the helper ended without an answer).
// FALSE when the check cannot start; no message comes then. A check still running for an
// earlier request is abandoned.
BOOL LoginCheckAsync(HWND window, UINT message, LPCSTR password);
