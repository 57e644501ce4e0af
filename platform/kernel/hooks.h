// Where the platform reports to a test host's traces and asks which faults to feign. The shipped
// program sets none of them: every fault is off and no trace is called.
#pragma once

#include <functional>

#include "win16.h"

namespace win16 {

// Failures a test can switch on, each for one platform operation.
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

struct BlitRecord {
    HWND destWindow; // 0 for a memory destination
    SHORT x, y, width, height;
    SHORT sourceX, sourceY;
    DWORD rop;
};

struct MessageRecord {
    HWND window;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    bool sent; // true for SendMessage, false for a dispatched one
};

bool FaultOn(Fault fault);
void SetFault(Fault fault, bool on);

void TraceBlit(const BlitRecord& record);
void SetBlitTrace(std::function<void(const BlitRecord&)> trace);

// Called for every message that reaches a window procedure.
void TraceMessage(const MessageRecord& record);
bool MessageTraceOn();
void SetMessageTrace(std::function<void(const MessageRecord&)> trace);

} // namespace win16
