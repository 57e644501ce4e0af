// The configuration dialog.
#pragma once

#include "win16.h"

BOOL RegisterConfigClasses(HINSTANCE instance);
BOOL SCREENSAVERCONFIGUREDIALOG(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
