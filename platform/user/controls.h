// The built-in control classes: what they share.
#pragma once

#include <string>

#include "base/controls_table.h"
#include "user/user.h"

namespace win16 {

// The window procedures of the built-in controls, one for each row of the table.
#define ZOVA_DECLARE_PROC(name, proc, cursor, classStyle)                                          \
    LRESULT proc(HWND h, UINT message, WPARAM wParam, LPARAM lParam);
#define ZOVA_IGNORE_ROW(...)
ZOVA_BUILTIN_CONTROLS(ZOVA_DECLARE_PROC, ZOVA_IGNORE_ROW, ZOVA_IGNORE_ROW)
#undef ZOVA_DECLARE_PROC
#undef ZOVA_IGNORE_ROW

// Registers the classes of the table.
void RegisterBuiltinControls();

// Tells a control's parent about something that happened to it.
void NotifyParent(HWND control, WORD code);
// Registers a built-in control class.
void RegisterControlClass(const char* name, WNDPROC proc, LPCSTR cursor, UINT style = 0);
// The messages every control answers alike: its font, and forgetting it at the end. True when
// `message` was one of them, with its result in `result`.
bool FontMessage(Window& w, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);
// The font a control draws with (set by WM_SETFONT), selected into `dc`.
HFONT ControlFont(const Window& w);
// Draws `text` with the "&" prefix rule; greyed when disabled.
void DrawControlText(HDC dc, const std::string& text, RECT rect, UINT format, bool enabled);
// A dotted focus rectangle.
void DrawFocusMark(HDC dc, const RECT& r);
void FillSolid(HDC dc, const RECT& r, COLORREF colour);

template <class T> T& StateOf(Window& w) {
    if (!w.internal)
        w.internal = std::make_shared<T>();
    return *static_cast<T*>(w.internal.get());
}

} // namespace win16
