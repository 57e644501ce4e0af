// Password protection: the unlock gate.
#pragma once

#include "win16.h"

BOOL ConfirmUnlock(HWND saverWindow);
