// What the start-up code does before and after the program's entry: the session's signals, the
// display, the task. Tests start tasks through the same calls (win16_host.h includes this).
#pragma once

#include <functional>
#include <string>

#include "kernel/task.h"

namespace win16host {

struct TaskStart {
    HINSTANCE instance = 0;
    HINSTANCE previousInstance = 0; // non-zero when another saver runs on the display
};

// True for the command lines with which the desktop starts a screen saver.
bool IsSaverStart(const char* commandLine);
// Installs handlers that end the session on SIGTERM, SIGINT and SIGHUP.
void InstallSessionSignals();
// Picks the backend from the environment: ZOVA_BACKEND, else the desktop's display when DISPLAY
// or WAYLAND_DISPLAY is set. Returns false with a one-line reason when no display can be used.
// `onRoot`: hack mode on the X display's root window. In a saver-mode start with
// XSCREENSAVER_WINDOW set, or `onRoot`, the saver draws in another program's window.
bool UseDisplayFromEnvironment(std::string& why, bool onRoot = false);
// Registers the module. A saver-mode start takes the instance lock (held until the process ends;
// when it cannot be held, says so on stderr and runs without it), unless the saver draws in
// another program's window, which leaves the one-saver rule to that program.
TaskStart StartTask(const ModuleImage& module, const char* commandLine = "");
// Hands the program's icon (icon resource 100 of `instance`) to the display, for its windows.
void OfferProgramIcon(HINSTANCE instance);
// Destroys the task's windows, timers and hooks; the start-up code calls it after the entry
// returns.
void EndTask();
// Tells the platform how to learn whether a wake-up of the saver asks for a password (asked as
// saver mode starts: the display must then hold the input, or show nothing).
void SetProtectionQuery(std::function<bool()> query);
// Work for the moment saver mode first holds the screen (covered, first frame shown, input
// held), run once by the display.
void SetHeldWork(std::function<void()> work);
// The code the process leaves with: the program's, unless the display ended the session
// because it could not go on.
int ExitCode(int programCode);
// Closes the display at the program's end; the process then leaves with `exitCode` whatever the
// connection to the display does on the way.
void CloseDisplay(int exitCode);

} // namespace win16host
