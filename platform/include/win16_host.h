// The host side of the platform: what the start-up code, tests and benchmarks use to start a
// task, pick a display, script input, watch what happens and switch faults on. The program
// itself never includes this header.
#pragma once

#include <functional>
#include <string>

#include "module_image.h"
#include "win16.h"

namespace win16host {

// ---- the task

struct TaskStart {
    HINSTANCE instance = 0;
    HINSTANCE previousInstance = 0; // non-zero when another instance of the program runs
};

// Registers the module and takes the instance lock (held until the process ends).
TaskStart StartTask(const ModuleImage& module);
// Destroys the task's windows, timers and hooks; the start-up code calls it after the entry
// returns.
void EndTask();
// The lock file that tells a running instance, for tests.
std::string InstanceLockPath();

// Installs handlers that end the session on SIGTERM, SIGINT and SIGHUP.
void InstallSessionSignals();

// ---- the display

// Uses an in-memory screen. With a virtual clock, time jumps to the next due timer or scripted
// input whenever the program would wait, and the session ends when nothing is left to happen.
void UseHeadless(int width, int height, bool virtualClock = true, DWORD startTime = 0);
// Picks the backend from the environment: ZOVA_BACKEND=headless or sdl, else the desktop's
// display when DISPLAY or WAYLAND_DISPLAY is set. Returns false with a one-line reason when no
// display can be used.
bool UseDisplayFromEnvironment(std::string& why);
// Closes the display at the program's end; the process then leaves with `exitCode` whatever the
// connection to the display does on the way.
void CloseDisplay(int exitCode);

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

struct BlitRecord {
    HWND destWindow; // 0 for a memory destination
    SHORT x, y, width, height;
    SHORT sourceX, sourceY;
    DWORD rop;
};
void SetBlitTrace(std::function<void(const BlitRecord&)> trace);

struct MessageRecord {
    HWND window;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    bool sent; // true for SendMessage, false for a dispatched one
};
// Called for every message that reaches a window procedure.
void SetMessageTrace(std::function<void(const MessageRecord&)> trace);

struct Counts {
    int windows, deviceContexts, bitmaps, brushes, timers, hooks, procInstances;
};
Counts LiveCounts();

struct PresentStats {
    unsigned long long calls, rects, pixels;
};
PresentStats Presented();

int FocusReclaims();

// ---- faults, for tests of failure paths

enum class Fault {
    LoadBitmap,
    SetTimer,
    RegisterClass,
    CreateWindow,
    RegisterWindowMessage,
    MakeProcInstance,
    DialogBox,
    SetWindowsHook,
    WinHelp,
    Count
};
void SetFault(Fault fault, bool on);

// A pen extension module whose "RegisterPenApp" entry reports each call.
void InstallPenExtension(std::function<void(WORD, BOOL)> onRegister);

} // namespace win16host
