// The test host: the in-memory display, scripted input, observation and faults.
#include "win16_host.h"

#include "backend/headless/headless.h"
#include "gdi/gdi.h"
#include "kernel/handles.h"
#include "kernel/module.h"
#include "png_writer.h"
#include "user/user.h"

namespace win16host {
namespace {

using namespace win16;

// The in-memory backend that UseHeadless installed, while it is the one in use.
HeadlessBackend* installedHeadless = nullptr;

HeadlessBackend* Headless() {
    return installedHeadless != nullptr && &TheBackend() == installedHeadless ? installedHeadless
                                                                              : nullptr;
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

void SetLoginHelper(const std::string& path) {
    win16::SetLoginHelperPath(path);
}

void UseDefaultDisplay() {
    installedHeadless = nullptr;
    InstallBackend(MakeDefaultBackend());
}

void UseHeadless(int width, int height, bool virtualClock, DWORD startTime) {
    auto backend = std::make_unique<HeadlessBackend>(width, height, virtualClock, startTime);
    installedHeadless = backend.get();
    InstallBackend(std::move(backend));
    ResetScreen();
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
    if (HeadlessBackend* h = Headless())
        h->ScriptProbe(time, std::move(probe));
}

DWORD VirtualNow() {
    return TheBackend().Now();
}

bool WriteScreenPng(const std::string& path) {
    const IndexedSurface& s = Screen();
    std::vector<uint32_t> colours(s.pixels.size());
    PaletteRow(s.pixels.data(), static_cast<int>(s.pixels.size()), colours.data());
    return WritePng(path, s.width, s.height, colours.data());
}

DWORD ScreenPixel(int x, int y) {
    const IndexedSurface& s = Screen();
    if (!s.Bounds().Contains(x, y))
        return 0xFFFFFFFFu;
    return PaletteColour(s.Row(y)[x]);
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

win16::PointerShape PointerShown() {
    HeadlessBackend* h = Headless();
    return h != nullptr ? h->pointerShape() : win16::PointerShape::Hidden;
}

std::optional<std::string> DesktopClipboard() {
    HeadlessBackend* h = Headless();
    return h != nullptr ? h->ClipboardText() : std::nullopt;
}

void SetDesktopClipboard(const std::string& ansi) {
    if (HeadlessBackend* h = Headless())
        h->SetClipboardText(ansi);
}

} // namespace win16host
