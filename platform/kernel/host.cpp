// The host side: backends, scripted input, traces, counts and faults for the start-up code and
// the tests.
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <png.h>

#include "backend/headless.h"
#include "backend/sdl_x11.h"
#include "gdi/gdi.h"
#include "kernel/host_hooks.h"
#include "kernel/module.h"
#include "kernel/signals.h"
#include "user/user.h"
#include "win16_host.h"

namespace win16 {
namespace {

std::array<bool, static_cast<size_t>(win16host::Fault::Count)> faults{};
std::function<void(const win16host::BlitRecord&)> blitTrace;
std::function<void(const win16host::MessageRecord&)> messageTrace;

HeadlessBackend* Headless() {
    return dynamic_cast<HeadlessBackend*>(&TheBackend());
}

void Script(InputEvent e) {
    if (HeadlessBackend* h = Headless())
        h->Script(std::move(e));
}

InputEvent Event(InputEvent::Type type, DWORD time) {
    InputEvent e;
    e.type = type;
    e.time = time;
    return e;
}

} // namespace

bool FaultOn(win16host::Fault fault) {
    return faults[static_cast<size_t>(fault)];
}

void TraceBlit(const win16host::BlitRecord& record) {
    if (blitTrace)
        blitTrace(record);
}

void TraceMessage(const win16host::MessageRecord& record) {
    if (messageTrace)
        messageTrace(record);
}

bool MessageTraceOn() {
    return static_cast<bool>(messageTrace);
}

} // namespace win16

namespace win16host {

using namespace win16;

void EndTask() {
    DestroyAllWindows();
}

void InstallSessionSignals() {
    win16::InstallSessionSignals();
}

void UseHeadless(int width, int height, bool virtualClock, DWORD startTime) {
    InstallBackend(std::make_unique<HeadlessBackend>(width, height, virtualClock, startTime));
    ResetScreen();
}

bool UseDisplayFromEnvironment(std::string& why) {
    std::unique_ptr<Backend> backend = BackendFromEnvironment(why);
    if (!backend)
        return false;
    InstallBackend(std::move(backend));
    ResetScreen();
    return true;
}

void CloseDisplay(int exitCode) {
    // Whatever the connection to the display does from here on, the exit code stays.
    x11::BeginShutdown(exitCode);
    InstallBackend(nullptr);
}

void ScriptMouseMove(DWORD time, SHORT x, SHORT y) {
    InputEvent e = Event(InputEvent::Type::MouseMove, time);
    e.x = x;
    e.y = y;
    Script(std::move(e));
}

void ScriptButton(DWORD time, int button, bool down) {
    InputEvent e = Event(down ? InputEvent::Type::ButtonDown : InputEvent::Type::ButtonUp, time);
    e.button = button;
    // The press happens wherever the pointer is at that time.
    e.x = -1;
    e.y = -1;
    Script(std::move(e));
}

void ScriptKey(DWORD time, WORD vk, bool down, char ch) {
    InputEvent e = Event(down ? InputEvent::Type::KeyDown : InputEvent::Type::KeyUp, time);
    e.vk = vk;
    e.ch = static_cast<uint8_t>(ch);
    Script(std::move(e));
}

void ScriptClose(DWORD time, HWND window) {
    InputEvent e = Event(InputEvent::Type::CloseRequest, time);
    e.window = window;
    Script(std::move(e));
}

void ScriptFocusLost(DWORD time) {
    Script(Event(InputEvent::Type::FocusLost, time));
}

void ScriptEndSession(DWORD time) {
    Script(Event(InputEvent::Type::EndSession, time));
}

void ScriptProbe(DWORD time, std::function<void()> probe) {
    InputEvent e = Event(InputEvent::Type::Probe, time);
    e.probe = std::move(probe);
    Script(std::move(e));
}

DWORD VirtualNow() {
    return TheBackend().Now();
}

bool WriteScreenPng(const std::string& path) {
    const Surface& s = Screen();
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (png == nullptr || info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, static_cast<png_uint_32>(s.width), static_cast<png_uint_32>(s.height),
                 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<png_byte> row(static_cast<size_t>(s.width) * 3);
    for (int y = 0; y < s.height; ++y) {
        const uint32_t* src = s.Row(y);
        for (int x = 0; x < s.width; ++x) {
            row[x * 3] = static_cast<png_byte>(src[x] >> 16);
            row[x * 3 + 1] = static_cast<png_byte>(src[x] >> 8);
            row[x * 3 + 2] = static_cast<png_byte>(src[x]);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return std::fclose(f) == 0;
}

DWORD ScreenPixel(int x, int y) {
    const Surface& s = Screen();
    if (!s.Bounds().Contains(x, y))
        return 0xFFFFFFFFu;
    return s.Row(y)[x];
}

void SetBlitTrace(std::function<void(const BlitRecord&)> trace) {
    blitTrace = std::move(trace);
}

void SetMessageTrace(std::function<void(const MessageRecord&)> trace) {
    messageTrace = std::move(trace);
}

Counts LiveCounts() {
    return {LiveHandles(HandleKind::Window),
            LiveHandles(HandleKind::DeviceContext),
            LiveHandles(HandleKind::Bitmap),
            LiveHandles(HandleKind::Brush),
            LiveTimers(),
            LiveHooks(),
            LiveProcInstances()};
}

PresentStats Presented() {
    HeadlessBackend* h = Headless();
    if (h == nullptr)
        return {0, 0, 0};
    return {h->presentCalls(), h->presentedRects(), h->presentedPixels()};
}

int FocusReclaims() {
    HeadlessBackend* h = Headless();
    return h != nullptr ? h->focusReclaims() : 0;
}

void SetFault(Fault fault, bool on) {
    faults[static_cast<size_t>(fault)] = on;
}

} // namespace win16host
