#include "backend/sdl/sdl.h"

#include <SDL.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <poll.h>

#include "backend/sdl/sdl_x11.h"
#include "base/clock.h"
#include "base/codepage.h"

namespace win16 {
namespace sdl {
namespace {

// Punctuation keys by position on a US keyboard, as the platform's OEM codes name them.
constexpr uint16_t VkOem1 = 0xBA, VkOemPlus = 0xBB, VkOemComma = 0xBC, VkOemMinus = 0xBD,
                   VkOemPeriod = 0xBE, VkOem2 = 0xBF, VkOem3 = 0xC0, VkOem4 = 0xDB, VkOem5 = 0xDC,
                   VkOem6 = 0xDD, VkOem7 = 0xDE, VkOem102 = 0xE2, VkLWin = 0x5B, VkRWin = 0x5C,
                   VkApps = 0x5D;

uint16_t KeyFromScancode(int scancode) {
    if (scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z)
        return static_cast<uint16_t>('A' + scancode - SDL_SCANCODE_A);
    if (scancode >= SDL_SCANCODE_1 && scancode <= SDL_SCANCODE_9)
        return static_cast<uint16_t>('1' + scancode - SDL_SCANCODE_1);
    if (scancode >= SDL_SCANCODE_KP_1 && scancode <= SDL_SCANCODE_KP_9)
        return static_cast<uint16_t>(VK_NUMPAD0 + 1 + scancode - SDL_SCANCODE_KP_1);
    switch (scancode) {
    case SDL_SCANCODE_0: return '0';
    case SDL_SCANCODE_KP_0: return VK_NUMPAD0;
    case SDL_SCANCODE_KP_PERIOD: return VK_DECIMAL;
    case SDL_SCANCODE_KP_DIVIDE: return VK_DIVIDE;
    case SDL_SCANCODE_KP_MULTIPLY: return VK_MULTIPLY;
    case SDL_SCANCODE_KP_MINUS: return VK_SUBTRACT;
    case SDL_SCANCODE_KP_PLUS: return VK_ADD;
    case SDL_SCANCODE_KP_ENTER: return VK_RETURN;
    case SDL_SCANCODE_SEMICOLON: return VkOem1;
    case SDL_SCANCODE_EQUALS: return VkOemPlus;
    case SDL_SCANCODE_COMMA: return VkOemComma;
    case SDL_SCANCODE_MINUS: return VkOemMinus;
    case SDL_SCANCODE_PERIOD: return VkOemPeriod;
    case SDL_SCANCODE_SLASH: return VkOem2;
    case SDL_SCANCODE_GRAVE: return VkOem3;
    case SDL_SCANCODE_LEFTBRACKET: return VkOem4;
    case SDL_SCANCODE_BACKSLASH: return VkOem5;
    case SDL_SCANCODE_RIGHTBRACKET: return VkOem6;
    case SDL_SCANCODE_APOSTROPHE: return VkOem7;
    case SDL_SCANCODE_NONUSBACKSLASH: return VkOem102;
    default: return 0;
    }
}

} // namespace

uint16_t VirtualKey(int32_t keycode, int scancode) {
    if (keycode >= SDLK_a && keycode <= SDLK_z)
        return static_cast<uint16_t>('A' + keycode - SDLK_a);
    if (keycode >= SDLK_0 && keycode <= SDLK_9)
        return static_cast<uint16_t>(keycode);
    if (keycode >= SDLK_F1 && keycode <= SDLK_F12)
        return static_cast<uint16_t>(VK_F1 + keycode - SDLK_F1);
    if (keycode >= SDLK_F13 && keycode <= SDLK_F24)
        return static_cast<uint16_t>(VK_F12 + 1 + keycode - SDLK_F13);
    switch (keycode) {
    case SDLK_RETURN: return VK_RETURN;
    case SDLK_ESCAPE: return VK_ESCAPE;
    case SDLK_BACKSPACE: return VK_BACK;
    case SDLK_TAB: return VK_TAB;
    case SDLK_SPACE: return VK_SPACE;
    case SDLK_LEFT: return VK_LEFT;
    case SDLK_RIGHT: return VK_RIGHT;
    case SDLK_UP: return VK_UP;
    case SDLK_DOWN: return VK_DOWN;
    case SDLK_HOME: return VK_HOME;
    case SDLK_END: return VK_END;
    case SDLK_PAGEUP: return VK_PRIOR;
    case SDLK_PAGEDOWN: return VK_NEXT;
    case SDLK_INSERT: return VK_INSERT;
    case SDLK_DELETE: return VK_DELETE;
    case SDLK_LSHIFT:
    case SDLK_RSHIFT: return VK_SHIFT;
    case SDLK_LCTRL:
    case SDLK_RCTRL: return VK_CONTROL;
    case SDLK_LALT:
    case SDLK_RALT:
    case SDLK_MODE: return VK_MENU;
    case SDLK_LGUI: return VkLWin;
    case SDLK_RGUI: return VkRWin;
    case SDLK_APPLICATION: return VkApps;
    case SDLK_CAPSLOCK: return VK_CAPITAL;
    case SDLK_NUMLOCKCLEAR: return VK_NUMLOCK;
    case SDLK_SCROLLLOCK: return VK_SCROLL;
    case SDLK_PAUSE: return VK_PAUSE;
    case SDLK_PRINTSCREEN: return VK_SNAPSHOT;
    case SDLK_HELP: return VK_HELP;
    case SDLK_CLEAR: return VK_CLEAR;
    default: break;
    }
    // Letters of other alphabets, keypad keys and punctuation: by the key's position.
    return KeyFromScancode(scancode);
}

bool DropsTypedText(uint16_t modifiers) {
    return (modifiers & KMOD_ALT) != 0 && (modifiers & KMOD_CTRL) == 0;
}

std::vector<Rect> CoverRects(const std::vector<Rect>& displays, size_t saver, const Rect& desktop) {
    std::vector<Rect> covers;
    if (saver >= displays.size())
        return covers;
    const Rect& own = displays[saver];
    Region unreported(desktop);
    for (size_t i = 0; i < displays.size(); ++i) {
        const Rect& d = displays[i];
        unreported.Subtract(d);
        if (i == saver || d.Empty() || !d.Intersect(own).Empty())
            continue;
        if (std::find(covers.begin(), covers.end(), d) == covers.end())
            covers.push_back(d);
    }
    for (const Rect& r : unreported.Rects())
        covers.push_back(r);
    return covers;
}

} // namespace sdl

namespace {

using sdl::Placement;

// How long a wait may last when nothing but SDL itself can tell that an event came.
constexpr uint64_t BlindWaitNs = 100u * 1000000u;
// At most one raise per this many milliseconds against another window that covers the saver.
constexpr uint32_t RaiseIntervalMs = 100;
// SDL reads the display at least this often, for its own timed work (the desktop saver's hold).
constexpr uint32_t PumpIntervalMs = 5000;

Rect FromSdl(const SDL_Rect& r) {
    return {r.x, r.y, r.x + r.w, r.y + r.h};
}

class SdlBackend final : public Backend {
  public:
    SdlBackend(const SDL_Rect& desktop, const Placement& placement)
        : desktop_(desktop), place_(placement),
          x11_(std::strcmp(SDL_GetCurrentVideoDriver(), "x11") == 0) {}
    ~SdlBackend() override;

    int ScreenWidth() const override { return place_.width; }
    int ScreenHeight() const override { return place_.height; }
    uint32_t Now() override { return clock_.Now(); }
    void Poll(std::vector<InputEvent>& out) override { Pump(out); }
    void Present(const Surface& screen, const std::vector<Rect>& changed) override;
    void WarpPointer(int x, int y) override;
    void SetPointerVisible(bool visible) override;
    void SetSaverHold(const SaverHold& hold) override;
    void TopLevelWindows(const std::vector<TopLevelWindow>& frontFirst) override {
        topLevels_ = frontFirst;
        if (saver_ == nullptr)
            SyncShown();
    }
    void ReclaimFocus() override;
    void Shutdown(int exitCode) override;

  protected:
    void DoWaitPastMillisecond(uint32_t last) override { clock_.WaitPast(last); }
    void DoWait(std::optional<uint32_t> deadline, std::vector<InputEvent>& out) override;

  private:
    // A top-level platform window shown as a desktop window of its own.
    struct Shown {
        SDL_Window* window = nullptr;
        Rect rect;
        uint16_t owner = 0;
        std::string title;
        bool redraw = true; // its whole content is still to be shown
    };

    InputEvent Event(InputEvent::Type type) { return InputEvent{type, clock_.Now()}; }
    // Hands out the input that is ready.
    void Pump(std::vector<InputEvent>& out);
    bool InputWaiting();
    void OnWindowEvent(const SDL_WindowEvent& e, std::vector<InputEvent>& out);
    bool ToScreen(uint32_t windowId, int x, int y, int& sx, int& sy);
    uint16_t HandleOf(uint32_t windowId) const;

    void EnterSaverMode();
    void LeaveSaverMode();
    void MakeCovers();
    void DropCovers();
    void RaiseSaver();
    SDL_Window* MakeWindow(const char* title, const SDL_Rect& at, uint32_t flags, bool cover);
    void Learn(SDL_Window* window);

    void SyncShown();
    void DropShown();
    SDL_Rect Place(const Rect& screenRect) const;
    // Copies `area` (screen coordinates) of the screen, scaled, to `window`'s surface, whose
    // real pixel (`offsetX`, `offsetY`) shows the screen's pixel (`originX`, `originY`); adds
    // what it drew to `pushed`.
    bool Blit(SDL_Window* window, const Surface& screen, const Rect& area, int originX, int originY,
              int offsetX, int offsetY, std::vector<SDL_Rect>& pushed);
    void RedrawPending();

    MillisecondClock clock_;
    SDL_Rect desktop_;
    Placement place_;
    bool x11_;
    void* display_ = nullptr; // the X connection, once a window told it
    SDL_Window* anchor_ = nullptr;

    SDL_Window* saver_ = nullptr;
    std::vector<SDL_Window*> covers_;
    bool saverShown_ = false; // its first frame is on the screen
    bool screensaverHeld_ = false;
    uint32_t lastRaise_ = 0;
    bool raised_ = false;
    bool grabbed_ = false;          // the saver holds keyboard and pointer
    bool grabMissReported_ = false; // said once on stderr that another program held one
    bool raisePending_ = false;
    uint32_t lastPump_ = 0;

    std::vector<TopLevelWindow> topLevels_;
    std::map<uint16_t, Shown> shown_;
    uint16_t front_ = 0;

    const Surface* screen_ = nullptr;
    std::vector<InputEvent> pending_;
    std::vector<uint32_t> row_;
    bool focused_ = false;
    bool pointerVisible_ = true;
    bool reportedFailure_ = false;
};

void SdlBackend::Shutdown(int exitCode) {
    // Whatever the connection to the display does from here on, the exit code stays.
    x11::BeginShutdown(exitCode);
}

SdlBackend::~SdlBackend() {
    LeaveSaverMode();
    DropShown();
    if (anchor_ != nullptr)
        SDL_DestroyWindow(anchor_);
    SDL_Quit();
}

void SdlBackend::Learn(SDL_Window* window) {
    if (display_ == nullptr && x11_) {
        display_ = x11::DisplayOf(window);
        x11::WatchFocusEvents(display_);
    }
}

SDL_Window* SdlBackend::MakeWindow(const char* title, const SDL_Rect& at, uint32_t flags,
                                   bool cover) {
    SDL_Window* w = SDL_CreateWindow(title, at.x, at.y, std::max(1, at.w), std::max(1, at.h),
                                     flags | SDL_WINDOW_HIDDEN);
    if (w == nullptr) {
        if (!reportedFailure_)
            std::fprintf(stderr, "zova: cannot make a window on the display: %s\n", SDL_GetError());
        reportedFailure_ = true;
        return nullptr;
    }
    Learn(w);
    // Black from the first instant, drawn by the display server before any frame of ours.
    x11::PaintBackgroundBlack(w);
    if (cover && !x11_) {
        if (SDL_Surface* s = SDL_GetWindowSurface(w)) {
            SDL_FillRect(s, nullptr, SDL_MapRGB(s->format, 0, 0, 0));
            SDL_UpdateWindowSurface(w);
        }
    }
    return w;
}

// ---- saver mode

void SdlBackend::EnterSaverMode() {
    DropShown();
    uint32_t flags = SDL_WINDOW_BORDERLESS | SDL_WINDOW_ALWAYS_ON_TOP | SDL_WINDOW_SKIP_TASKBAR;
    // Without a window manager nothing resizes or places a window, so it is made at the
    // display's place and size; on X11 the window manager is kept out of it altogether.
    if (!x11_)
        flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    SDL_SetHint(SDL_HINT_X11_FORCE_OVERRIDE_REDIRECT, "1");
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "1");
    saver_ = MakeWindow("ZOVA", desktop_, flags, false);
    if (saver_ == nullptr) {
        SDL_SetHint(SDL_HINT_X11_FORCE_OVERRIDE_REDIRECT, "0");
        SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
        return;
    }
    // SDL must not take part in the saver's grabs: it would let them go on every focus change
    // it hears of, and when a captured button is let go. The saver asks the server instead.
    x11::HoldFocusEvents(true);
    SDL_SetHint(SDL_HINT_MOUSE_AUTO_CAPTURE, "0");
    // The platform learns where the pointer stood as the saver appeared: asked before the
    // window shows, so that no move made once the screen is black can become the reference.
    int x = 0, y = 0;
    SDL_GetGlobalMouseState(&x, &y);
    InputEvent e = Event(InputEvent::Type::MouseMove);
    e.keep = true; // where the saver's movement is measured from, so never merged away
    if (ToScreen(SDL_GetWindowID(saver_), x - desktop_.x, y - desktop_.y, e.x, e.y))
        pending_.push_back(e);
    x11::WatchVisibility(saver_);
    SDL_ShowWindow(saver_);
    // Keyboard and pointer stay with the saver from the moment it shows. On X11 it takes them
    // itself, and again after every batch of events, in case another program held one at first
    // or the window was unmapped. Elsewhere SDL takes them while the window has the focus.
    if (!x11_) {
        SDL_SetWindowKeyboardGrab(saver_, SDL_TRUE);
        SDL_SetWindowMouseGrab(saver_, SDL_TRUE);
    }
    grabbed_ = x11::GrabInput(saver_);
    MakeCovers();
    SDL_SetHint(SDL_HINT_X11_FORCE_OVERRIDE_REDIRECT, "0");
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    saverShown_ = false;
    SDL_ShowCursor(SDL_DISABLE);
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    SDL_RaiseWindow(saver_);
    SDL_SetWindowInputFocus(saver_);
}

void SdlBackend::LeaveSaverMode() {
    if (saver_ == nullptr)
        return;
    SDL_EventState(SDL_SYSWMEVENT, SDL_DISABLE);
    DropCovers();
    SDL_DestroyWindow(saver_);
    saver_ = nullptr;
    if (screensaverHeld_)
        SDL_EnableScreenSaver();
    screensaverHeld_ = false;
    SDL_ShowCursor(pointerVisible_ ? SDL_ENABLE : SDL_DISABLE);
    x11::HoldFocusEvents(false);
    SDL_SetHint(SDL_HINT_MOUSE_AUTO_CAPTURE, "1");
    focused_ = SDL_GetKeyboardFocus() != nullptr;
}

void SdlBackend::MakeCovers() {
    DropCovers();
    std::vector<Rect> displays;
    for (int i = 0, n = SDL_GetNumVideoDisplays(); i < n; ++i) {
        SDL_Rect r;
        displays.push_back(SDL_GetDisplayBounds(i, &r) == 0 ? FromSdl(r) : Rect{});
    }
    SDL_SetHint(SDL_HINT_X11_FORCE_OVERRIDE_REDIRECT, "1");
    int rootWidth = 0, rootHeight = 0;
    x11::DesktopSize(saver_, rootWidth, rootHeight);
    for (const Rect& r : sdl::CoverRects(displays, 0, Rect{0, 0, rootWidth, rootHeight})) {
        SDL_Rect at{r.left, r.top, r.Width(), r.Height()};
        uint32_t flags = SDL_WINDOW_BORDERLESS | SDL_WINDOW_ALWAYS_ON_TOP | SDL_WINDOW_SKIP_TASKBAR;
        if (SDL_Window* w = MakeWindow("ZOVA", at, flags, true)) {
            SDL_ShowWindow(w);
            x11::WatchVisibility(w);
            covers_.push_back(w);
        }
    }
    SDL_SetHint(SDL_HINT_X11_FORCE_OVERRIDE_REDIRECT, saver_ != nullptr ? "1" : "0");
}

void SdlBackend::DropCovers() {
    for (SDL_Window* w : covers_)
        SDL_DestroyWindow(w);
    covers_.clear();
}

void SdlBackend::RaiseSaver() {
    raisePending_ = false;
    if (saver_ == nullptr)
        return;
    for (SDL_Window* w : covers_)
        SDL_RaiseWindow(w);
    SDL_RaiseWindow(saver_);
    lastRaise_ = clock_.Now();
    raised_ = true;
}

void SdlBackend::ReclaimFocus() {
    if (saver_ != nullptr) {
        RaiseSaver();
        SDL_SetWindowInputFocus(saver_);
        return;
    }
    auto it = shown_.find(front_);
    if (it != shown_.end()) {
        SDL_RaiseWindow(it->second.window);
        SDL_SetWindowInputFocus(it->second.window);
    }
}

// ---- ordinary desktop windows

SDL_Rect SdlBackend::Place(const Rect& r) const {
    return {desktop_.x + place_.offsetX + r.left * place_.scale,
            desktop_.y + place_.offsetY + r.top * place_.scale, r.Width() * place_.scale,
            r.Height() * place_.scale};
}

void SdlBackend::SyncShown() {
    std::map<uint16_t, Shown> kept;
    for (const TopLevelWindow& t : topLevels_) {
        if (t.rect.Empty())
            continue;
        Shown s;
        auto it = shown_.find(t.handle);
        if (it != shown_.end()) {
            s = it->second;
            shown_.erase(it);
        }
        SDL_Rect at = Place(t.rect);
        if (s.window == nullptr) {
            uint32_t flags = SDL_WINDOW_BORDERLESS;
            if (t.owner != 0)
                flags |= SDL_WINDOW_SKIP_TASKBAR;
            if (t.topmost)
                flags |= SDL_WINDOW_ALWAYS_ON_TOP;
            s.window = MakeWindow(Utf8FromAnsi(t.title).c_str(), at, flags, false);
            if (s.window == nullptr)
                continue;
            s.title = t.title;
            s.redraw = true;
        } else if (!(s.rect == t.rect)) {
            SDL_SetWindowPosition(s.window, at.x, at.y);
            SDL_SetWindowSize(s.window, at.w, at.h);
            s.redraw = true;
        }
        if (s.title != t.title) {
            SDL_SetWindowTitle(s.window, Utf8FromAnsi(t.title).c_str());
            s.title = t.title;
        }
        s.rect = t.rect;
        s.owner = t.owner;
        kept.emplace(t.handle, s);
    }
    DropShown();
    shown_ = std::move(kept);
    // Owned windows stay above their owners; new windows appear back to front.
    for (auto it = topLevels_.rbegin(); it != topLevels_.rend(); ++it) {
        auto s = shown_.find(it->handle);
        if (s == shown_.end())
            continue;
        auto owner = shown_.find(s->second.owner);
        if (owner != shown_.end())
            SDL_SetWindowModalFor(s->second.window, owner->second.window);
        if (SDL_GetWindowFlags(s->second.window) & SDL_WINDOW_HIDDEN)
            SDL_ShowWindow(s->second.window);
    }
    uint16_t front = topLevels_.empty() ? 0 : topLevels_.front().handle;
    if (front != front_) {
        front_ = front;
        auto s = shown_.find(front);
        if (s != shown_.end()) {
            // The newest active window takes the keyboard, also where no window manager hands
            // it over.
            SDL_RaiseWindow(s->second.window);
            SDL_SetWindowInputFocus(s->second.window);
        }
    }
}

void SdlBackend::DropShown() {
    for (auto& [handle, s] : shown_)
        SDL_DestroyWindow(s.window);
    shown_.clear();
    front_ = 0;
}

void SdlBackend::SetSaverHold(const SaverHold& hold) {
    if (hold.cover) {
        if (saver_ == nullptr)
            EnterSaverMode();
        return;
    }
    LeaveSaverMode();
}

// ---- drawing

bool SdlBackend::Blit(SDL_Window* window, const Surface& screen, const Rect& area, int originX,
                      int originY, int offsetX, int offsetY, std::vector<SDL_Rect>& pushed) {
    SDL_Surface* dst = SDL_GetWindowSurface(window);
    if (dst == nullptr)
        return false;
    const int n = place_.scale;
    Rect src = area.Intersect(screen.Bounds());
    // Clip to the window surface, in logical pixels.
    Rect fits{originX + (0 - offsetX + n - 1) / n, originY + (0 - offsetY + n - 1) / n,
              originX + (dst->w - offsetX) / n, originY + (dst->h - offsetY) / n};
    src = src.Intersect(fits);
    if (src.Empty())
        return true;
    const int w = src.Width() * n;
    row_.resize(static_cast<size_t>(w));
    const bool direct = dst->format->format == SDL_PIXELFORMAT_RGB888;
    auto* base = static_cast<uint8_t*>(dst->pixels);
    const int dx = offsetX + (src.left - originX) * n;
    const int dy = offsetY + (src.top - originY) * n;
    for (int y = src.top; y < src.bottom; ++y) {
        const uint32_t* from = screen.Row(y) + src.left;
        uint32_t* wide = row_.data();
        for (int x = 0; x < src.Width(); ++x)
            for (int k = 0; k < n; ++k)
                *wide++ = from[x];
        for (int k = 0; k < n; ++k) {
            uint8_t* to = base + static_cast<size_t>(dy + (y - src.top) * n + k) * dst->pitch +
                          static_cast<size_t>(dx) * dst->format->BytesPerPixel;
            if (direct)
                std::memcpy(to, row_.data(), static_cast<size_t>(w) * 4);
            else
                SDL_ConvertPixels(w, 1, SDL_PIXELFORMAT_RGB888, row_.data(), w * 4,
                                  dst->format->format, to, dst->pitch);
        }
    }
    pushed.push_back({dx, dy, w, src.Height() * n});
    return true;
}

void SdlBackend::Present(const Surface& screen, const std::vector<Rect>& changed) {
    screen_ = &screen;
    std::vector<SDL_Rect> pushed;
    if (saver_ != nullptr) {
        for (const Rect& r : changed)
            Blit(saver_, screen, r, 0, 0, place_.offsetX, place_.offsetY, pushed);
        if (!pushed.empty())
            SDL_UpdateWindowSurfaceRects(saver_, pushed.data(), static_cast<int>(pushed.size()));
        if (!saverShown_) {
            // Only now, with the first frame shown, the desktop's own saver is held off.
            saverShown_ = true;
            SDL_DisableScreenSaver();
            screensaverHeld_ = true;
        }
        return;
    }
    RedrawPending();
    for (auto& [handle, s] : shown_) {
        pushed.clear();
        for (const Rect& r : changed)
            if (!r.Intersect(s.rect).Empty())
                Blit(s.window, screen, r, s.rect.left, s.rect.top, 0, 0, pushed);
        if (!pushed.empty())
            SDL_UpdateWindowSurfaceRects(s.window, pushed.data(), static_cast<int>(pushed.size()));
    }
}

void SdlBackend::RedrawPending() {
    if (screen_ == nullptr || saver_ != nullptr)
        return;
    for (auto& [handle, s] : shown_) {
        if (!s.redraw)
            continue;
        std::vector<SDL_Rect> pushed;
        if (Blit(s.window, *screen_, s.rect, s.rect.left, s.rect.top, 0, 0, pushed)) {
            SDL_UpdateWindowSurface(s.window);
            s.redraw = false;
        }
    }
}

// ---- the pointer

void SdlBackend::WarpPointer(int x, int y) {
    const int n = place_.scale;
    if (saver_ != nullptr) {
        SDL_WarpMouseInWindow(saver_, place_.offsetX + x * n, place_.offsetY + y * n);
        return;
    }
    SDL_WarpMouseGlobal(desktop_.x + place_.offsetX + x * n, desktop_.y + place_.offsetY + y * n);
}

void SdlBackend::SetPointerVisible(bool visible) {
    pointerVisible_ = visible;
    SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE);
}

// ---- input

uint16_t SdlBackend::HandleOf(uint32_t windowId) const {
    for (const auto& [handle, s] : shown_)
        if (SDL_GetWindowID(s.window) == windowId)
            return handle;
    return 0;
}

bool SdlBackend::ToScreen(uint32_t windowId, int x, int y, int& sx, int& sy) {
    const int n = place_.scale;
    auto floorDiv = [](int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); };
    if (saver_ != nullptr) {
        if (windowId != SDL_GetWindowID(saver_))
            return false;
        sx = floorDiv(x - place_.offsetX, n);
        sy = floorDiv(y - place_.offsetY, n);
        return true;
    }
    for (const auto& [handle, s] : shown_)
        if (SDL_GetWindowID(s.window) == windowId) {
            sx = s.rect.left + floorDiv(x, n);
            sy = s.rect.top + floorDiv(y, n);
            return true;
        }
    return false;
}

void SdlBackend::OnWindowEvent(const SDL_WindowEvent& e, std::vector<InputEvent>& out) {
    switch (e.event) {
    case SDL_WINDOWEVENT_CLOSE: {
        // The window manager (or another program) asks a window to close; the platform decides.
        InputEvent close = Event(InputEvent::Type::CloseRequest);
        close.window = HandleOf(e.windowID);
        out.push_back(close);
        break;
    }
    case SDL_WINDOWEVENT_EXPOSED: {
        SDL_Window* w = SDL_GetWindowFromID(e.windowID);
        if (w == nullptr)
            break;
        if (w == saver_ || HandleOf(e.windowID) != 0)
            SDL_UpdateWindowSurface(w);
        break;
    }
    case SDL_WINDOWEVENT_HIDDEN: {
        // Any program on the display may unmap the saver's windows, which would show the
        // desktop and end the grabs: they are shown again at once and the grabs taken back.
        SDL_Window* w = SDL_GetWindowFromID(e.windowID);
        if (w == nullptr || saver_ == nullptr ||
            (w != saver_ && std::find(covers_.begin(), covers_.end(), w) == covers_.end()))
            break;
        SDL_ShowWindow(w);
        raisePending_ = true;
        grabbed_ = false;
        break;
    }
    case SDL_WINDOWEVENT_SIZE_CHANGED:
        for (auto& [handle, s] : shown_)
            if (SDL_GetWindowID(s.window) == e.windowID)
                s.redraw = true;
        break;
    default: break;
    }
}

bool SdlBackend::InputWaiting() {
    if (display_ == nullptr)
        return true; // only SDL can tell
    if (x11::Queued(display_))
        return true;
    pollfd p{x11::ConnectionFd(display_), POLLIN, 0};
    return poll(&p, 1, 0) == 1;
}

void SdlBackend::Pump(std::vector<InputEvent>& out) {
    for (InputEvent& e : pending_)
        out.push_back(std::move(e));
    pending_.clear();
    // SDL reads the display only when it has something to say (and now and then for its own
    // periodic work), then hands out what it read and whatever its own calls queued meanwhile.
    uint32_t now = clock_.Now();
    bool pumped = InputWaiting() || now - lastPump_ >= PumpIntervalMs;
    if (pumped) {
        lastPump_ = now;
        SDL_PumpEvents();
    }
    // The key-down that the next text event belongs to, and whether its text counts.
    size_t keyDown = SIZE_MAX;
    bool typed = false;
    SDL_Event ev;
    while (SDL_PeepEvents(&ev, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1) {
        switch (ev.type) {
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            bool down = ev.type == SDL_KEYDOWN;
            InputEvent k = Event(down ? InputEvent::Type::KeyDown : InputEvent::Type::KeyUp);
            k.vk = sdl::VirtualKey(ev.key.keysym.sym, ev.key.keysym.scancode);
            keyDown = SIZE_MAX;
            if (k.vk == 0)
                break;
            out.push_back(k);
            if (down) {
                keyDown = out.size() - 1;
                // Alt with a letter is a system key; SDL reports its letter as text too.
                typed = !sdl::DropsTypedText(ev.key.keysym.mod);
            }
            break;
        }
        case SDL_TEXTINPUT:
            if (keyDown != SIZE_MAX && typed)
                out[keyDown].ch = AnsiChar(ev.text.text);
            keyDown = SIZE_MAX;
            break;
        case SDL_MOUSEMOTION: {
            InputEvent m = Event(InputEvent::Type::MouseMove);
            if (ToScreen(ev.motion.windowID, ev.motion.x, ev.motion.y, m.x, m.y))
                out.push_back(m);
            break;
        }
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            int button = ev.button.button == SDL_BUTTON_LEFT     ? 0
                         : ev.button.button == SDL_BUTTON_RIGHT  ? 1
                         : ev.button.button == SDL_BUTTON_MIDDLE ? 2
                                                                 : -1;
            InputEvent b = Event(ev.type == SDL_MOUSEBUTTONDOWN ? InputEvent::Type::ButtonDown
                                                                : InputEvent::Type::ButtonUp);
            b.button = button;
            if (button >= 0 && ToScreen(ev.button.windowID, ev.button.x, ev.button.y, b.x, b.y))
                out.push_back(b);
            break;
        }
        case SDL_WINDOWEVENT: OnWindowEvent(ev.window, out); break;
        case SDL_DISPLAYEVENT:
            if (saver_ != nullptr && ev.display.event != SDL_DISPLAYEVENT_ORIENTATION)
                MakeCovers();
            break;
        case SDL_SYSWMEVENT:
            if (uint64_t covered = x11::CoveredWindow(ev); covered != 0 && saver_ != nullptr) {
                bool ours = covered == x11::WindowId(saver_);
                for (SDL_Window* w : covers_)
                    ours = ours || covered == x11::WindowId(w);
                raisePending_ = raisePending_ || ours;
            }
            break;
        default: break;
        }
    }
    // Another window came over the saver: raise it again, but not in a race with a window that
    // does the same (the next wake-up does a raise that had to wait).
    if (raisePending_ && (!raised_ || clock_.Now() - lastRaise_ >= RaiseIntervalMs))
        RaiseSaver();
    // Focus moving between our own windows is no loss; judge it once the batch is in. The
    // saver asks the X server, which SDL may not have told of a focus it got at its start.
    bool focused = SDL_GetKeyboardFocus() != nullptr;
    if (saver_ != nullptr && x11_) {
        if (pumped || !grabbed_)
            grabbed_ = x11::GrabInput(saver_);
        if (!grabbed_ && !grabMissReported_)
            std::fprintf(stderr, "zova: another program holds the keyboard or the pointer; the "
                                 "saver takes them as soon as it lets go\n");
        grabMissReported_ = grabMissReported_ || !grabbed_;
        focused = pumped ? x11::HasFocus(saver_) : focused_;
    }
    if (focused != focused_) {
        focused_ = focused;
        out.push_back(Event(focused ? InputEvent::Type::FocusGained : InputEvent::Type::FocusLost));
    }
}

void SdlBackend::DoWait(std::optional<uint32_t> deadline, std::vector<InputEvent>& out) {
    const size_t before = out.size();
    for (;;) {
        RedrawPending();
        Pump(out);
        if (out.size() != before)
            return;
        uint64_t left = deadline ? clock_.NsUntil(*deadline) : UINT64_MAX;
        if (left == 0)
            return;
        if (display_ == nullptr && x11_ && anchor_ == nullptr && saver_ == nullptr &&
            shown_.empty()) {
            // A hidden window that is never shown tells which connection to wait on.
            anchor_ = SDL_CreateWindow("", 0, 0, 1, 1, SDL_WINDOW_HIDDEN);
            Learn(anchor_);
        }
        if (display_ != nullptr) {
            if (x11::FlushAndCheckQueued(display_))
                continue;
            // Input from the display, a session signal or the deadline, whichever comes first.
            pollfd fds[2] = {{x11::ConnectionFd(display_), POLLIN, 0}, {WakeFd(), POLLIN, 0}};
            timespec ts = ToTimespec(left);
            ppoll(fds, fds[1].fd >= 0 ? 2 : 1, left == UINT64_MAX ? nullptr : &ts, nullptr);
            continue;
        }
        // Only SDL can wait for this display: in bounded slices, so that a signal is seen.
        uint64_t slice = std::min(left, BlindWaitNs);
        if (saver_ != nullptr || !shown_.empty()) {
            SDL_WaitEventTimeout(nullptr, static_cast<int>((slice + 999999u) / 1000000u));
        } else {
            pollfd fd{WakeFd(), POLLIN, 0};
            timespec ts = ToTimespec(slice);
            ppoll(&fd, fd.fd >= 0 ? 1 : 0, &ts, nullptr);
        }
    }
}

} // namespace

std::unique_ptr<Backend> OpenSdlBackend(std::string& why) {
    // SDL leaves signals to the platform, keeps the desktop's own saver running until the saver
    // shows (only then does it hold it off), draws without OpenGL and keeps the program running
    // when a window closes: the platform decides what a close request means.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    x11::InstallErrorHandlers();

    const char* x = std::getenv("DISPLAY");
    const char* wl = std::getenv("WAYLAND_DISPLAY");
    bool hasX = x != nullptr && x[0] != 0, hasWayland = wl != nullptr && wl[0] != 0;
    std::vector<const char*> drivers;
    if (std::getenv("SDL_VIDEODRIVER") == nullptr) {
        if (hasX)
            drivers.push_back("x11");
        if (hasWayland)
            drivers.push_back("wayland");
    }
    if (drivers.empty())
        drivers.push_back(nullptr); // SDL's own choice
    std::string errors;
    bool opened = false;
    for (const char* d : drivers) {
        if (d != nullptr)
            SDL_SetHint(SDL_HINT_VIDEODRIVER, d);
        if (SDL_Init(SDL_INIT_VIDEO) == 0) {
            opened = true;
            break;
        }
        errors += std::string(errors.empty() ? "" : "; ") + SDL_GetError();
    }
    SDL_Rect desktop{0, 0, 0, 0};
    if (opened && (SDL_GetDisplayBounds(0, &desktop) != 0 || desktop.w <= 0 || desktop.h <= 0)) {
        errors = std::string("no screen: ") + SDL_GetError();
        SDL_Quit();
        opened = false;
    }
    if (!opened) {
        std::string which = hasX && hasWayland ? std::string(x) + " or " + wl
                            : hasX             ? std::string(x)
                            : hasWayland       ? std::string(wl)
                                               : std::string("of SDL's choice");
        why = "cannot open the display " + which + " (" + errors +
              "); set DISPLAY or WAYLAND_DISPLAY to a running display, run under xvfb-run, or "
              "use ZOVA_BACKEND=headless";
        return nullptr;
    }
    return std::make_unique<SdlBackend>(desktop, PlaceScreen(desktop.w, desktop.h, ForcedScale()));
}

} // namespace win16
