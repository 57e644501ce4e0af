// Driving and reading the program's dialogs in scenario tests: scripted keys and clicks, and
// what a window or a message box shows.
#pragma once

#include <string>

#include "win16.h"

// A key pressed at `t` and let go a millisecond later.
void Press(DWORD t, WORD vk);
// Alt held around a letter, from `t` to `t + 3`.
void AltKey(DWORD t, WORD letter);
// From a probe: a left click at a point of a window's client area, starting at `t`.
void ClickAt(DWORD t, HWND window, SHORT x, SHORT y);
// From a probe: a left click in the middle of a window's client area.
void Click(DWORD t, HWND window);

// The configuration dialog when it is the active window (it holds the scroll bar 1000), else 0.
HWND ConfigDialog();
// The saver's setting `key` as control.ini holds it, or "(missing)".
std::string StoredSetting(const char* key);

std::string ClassOf(HWND window);
std::string TextOf(HWND window);

// A message box as its controls show it.
struct Box {
    std::string caption, text;
    HWND owner = 0;
    HICON icon = 0;
};
Box ReadBox(HWND box);
