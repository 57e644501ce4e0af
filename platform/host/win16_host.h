// The test host: what tests, benchmarks and tools use to start a task on an in-memory display,
// script input, watch what happens and switch faults on. The program itself never includes this
// header, and the shipped executable does not link it.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "base/cursor.h"
#include "kernel/hooks.h"
#include "win16_startup.h"

namespace win16host {

// ---- the task (and win16_startup.h)

// The instance lock that tells a saver that another one runs.
using win16::InstanceLock;
using win16::InstanceLockPath;
using win16::TakeInstanceLock;
// A pen extension module whose "RegisterPenApp" entry reports each call.
using win16::InstallPenExtension;

// The login check's helper to start instead of the installed zova-auth.
void SetLoginHelper(const std::string& path);

// ---- the display

// Uses the in-memory display a program gets from ZOVA_BACKEND=headless: ZOVA_HEADLESS_SIZE
// (640 x 480 by default), the real clock. The tests' main installs it before each test.
void UseDefaultDisplay();
// Uses an in-memory screen. With a virtual clock, time jumps to the next due timer or scripted
// input whenever the program would wait, and the session ends when nothing is left to happen.
void UseHeadless(int width, int height, bool virtualClock = true, DWORD startTime = 0);

// ---- scripted input (headless backend only); times are virtual-clock milliseconds

void ScriptMouseMove(DWORD time, SHORT x, SHORT y);
void ScriptButton(DWORD time, int button, bool down); // 0 left, 1 right, 2 middle
void ScriptKey(DWORD time, WORD vk, bool down, char ch = 0);
void ScriptClose(DWORD time, HWND window); // the desktop's close request for a window
void ScriptFocusLost(DWORD time);
void ScriptEndSession(DWORD time);
// Runs `probe` when the clock reaches `time`, from inside the platform's wait.
void ScriptProbe(DWORD time, std::function<void()> probe);
DWORD VirtualNow();

// ---- observation

bool WriteScreenPng(const std::string& path);
// Screen pixel as 0x00RRGGBB.
DWORD ScreenPixel(int x, int y);

using win16::BlitRecord;
using win16::SetBlitTrace;

using win16::MessageRecord;
// Called for every message that reaches a window procedure.
using win16::SetMessageTrace;

struct Counts {
    int windows, deviceContexts, bitmaps, brushes, timers, hooks, procInstances;
};
Counts LiveCounts();

struct PresentStats {
    unsigned long long calls, rects, pixels;
};
PresentStats Presented();

int FocusReclaims();
// The shape the pointer shows, as the platform last told the display.
win16::PointerShape PointerShown();
// The desktop's clipboard, as other programs see it.
std::optional<std::string> DesktopClipboard();
void SetDesktopClipboard(const std::string& ansi);

// ---- faults, for tests of failure paths

using win16::Fault;
using win16::SetFault;

} // namespace win16host
