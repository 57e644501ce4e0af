// The display backend: where the platform's screen is shown, where input and time come from.
// The platform draws into one in-memory screen surface; a backend shows the changed rectangles,
// reports input as events and blocks until the next event or deadline.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gdi/region.h"

namespace win16 {

// Pixels are 0x00RRGGBB, rows top to bottom.
struct Surface {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;

    void Resize(int w, int h, uint32_t fill = 0) {
        width = w;
        height = h;
        pixels.assign(static_cast<size_t>(w) * h, fill);
    }
    uint32_t* Row(int y) { return pixels.data() + static_cast<size_t>(y) * width; }
    const uint32_t* Row(int y) const { return pixels.data() + static_cast<size_t>(y) * width; }
    Rect Bounds() const { return {0, 0, width, height}; }
};

struct InputEvent {
    enum class Type : uint8_t {
        MouseMove,  // x, y: new pointer position on the screen
        ButtonDown, // button 0 left, 1 right, 2 middle, at x, y
        ButtonUp,
        KeyDown, // vk, ch (the character the key types, 0 for none)
        KeyUp,
        CloseRequest, // the desktop asks the top-level window `window` to close
        FocusLost,    // another program took the keyboard focus
        FocusGained,
        EndSession, // the session ends (signal, or a test's end of script)
        Probe,      // a test's callback, run when the clock passes `time`
    };
    Type type = Type::MouseMove;
    uint32_t time = 0;
    int x = 0, y = 0;
    int button = 0;
    uint16_t vk = 0;
    uint8_t ch = 0;
    uint16_t window = 0;
    bool keep = false; // a pointer move that later moves must not merge into (a window appeared)
    std::function<void()> probe;
};

// A visible top-level window as the platform reports it to the backend.
struct TopLevelWindow {
    uint16_t handle = 0;
    uint16_t owner = 0; // the window it stays above, 0 for none
    Rect rect;          // screen coordinates
    bool topmost = false;
    std::string title;
};

class Backend {
  public:
    virtual ~Backend() = default;

    virtual int ScreenWidth() const = 0;
    virtual int ScreenHeight() const = 0;

    // Milliseconds since some start, wrapping at 2^32.
    virtual uint32_t Now() = 0;
    // Blocks until the clock has moved past `last`.
    virtual void WaitPastMillisecond(uint32_t last) = 0;
    // Appends whatever input is ready, without blocking.
    virtual void Poll(std::vector<InputEvent>& out) = 0;
    // Blocks until input is ready or the clock reaches `deadline` (none: no deadline), then
    // appends what is ready.
    virtual void Wait(std::optional<uint32_t> deadline, std::vector<InputEvent>& out) = 0;

    // Shows the changed rectangles of the screen.
    virtual void Present(const Surface& screen, const std::vector<Rect>& changed) = 0;

    virtual void WarpPointer(int x, int y) = 0;
    virtual void SetPointerVisible(bool visible) = 0;

    // The top-level windows changed (shown, hidden, moved, restacked); `saverActive` is true
    // while a full-screen topmost window exists.
    virtual void TopLevelChanged(bool saverActive) { (void)saverActive; }
    // The visible top-level windows, front first; reported just before each TopLevelChanged.
    virtual void TopLevelWindows(const std::vector<TopLevelWindow>& frontFirst) {
        (void)frontFirst;
    }
    // The platform refused a deactivation: take the keyboard focus back.
    virtual void ReclaimFocus() {}
};

// The backend in use; an in-memory one unless another was installed.
Backend& TheBackend();
// The backend that the environment asks for: ZOVA_BACKEND=headless or sdl, else the desktop's
// display when DISPLAY or WAYLAND_DISPLAY is set. Null with a one-line reason when none works.
std::unique_ptr<Backend> BackendFromEnvironment(std::string& why);
// Installs a backend (the start-up code and tests use this); returns the previous one.
std::unique_ptr<Backend> InstallBackend(std::unique_ptr<Backend> backend);

} // namespace win16
