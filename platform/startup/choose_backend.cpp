// The backend the environment asks for.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "choose_backend.h"

#include "backend/headless/headless.h"
#include "backend/wayland/wayland.h"
#include "backend/x11/x11.h"
#include "kernel/signals.h"

namespace win16 {
namespace {

bool Set(const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr && v[0] != 0;
}

} // namespace

namespace {

std::unique_ptr<Backend> Chosen(std::string& why, const std::optional<std::string>& hack,
                                bool& embedded);

} // namespace

std::unique_ptr<Backend> BackendFromEnvironment(std::string& why, bool onRoot, bool& embedded) {
    // The window a saver framework hands its hacks, else the root window when asked for.
    std::optional<std::string> hack;
    if (Set("XSCREENSAVER_WINDOW"))
        hack = std::getenv("XSCREENSAVER_WINDOW");
    else if (onRoot)
        hack = "";
    embedded = false;
    std::unique_ptr<Backend> backend = Chosen(why, hack, embedded);
    // The session ended while the display opened: the program ends as at any session's end,
    // on the in-memory display, which its wake descriptor ends at once.
    if (!backend && EndSessionRequested())
        return MakeDefaultBackend();
    return backend;
}

namespace {

std::unique_ptr<Backend> X11(std::string& why, const std::optional<std::string>& hack,
                             bool& embedded) {
    std::unique_ptr<Backend> backend = OpenX11Backend(why, hack);
    embedded = backend != nullptr && hack.has_value();
    return backend;
}

std::unique_ptr<Backend> Chosen(std::string& why, const std::optional<std::string>& hack,
                                bool& embedded) {
    const char* chosen = std::getenv("ZOVA_BACKEND");
    std::string choice = chosen != nullptr ? chosen : "";
    if (choice == "headless")
        return MakeDefaultBackend();
    if (choice == "x11")
        return X11(why, hack, embedded);
    if (choice == "wayland")
        return OpenWaylandBackend(why);
    if (!choice.empty()) {
        why = "unknown display backend ZOVA_BACKEND=" + choice +
              " (ZOVA_BACKEND=x11 or ZOVA_BACKEND=wayland for the desktop's display, "
              "ZOVA_BACKEND=headless for none)";
        return nullptr;
    }
    if (!Set("DISPLAY") && !Set("WAYLAND_DISPLAY")) {
        why = "no display to show the saver on: neither DISPLAY nor WAYLAND_DISPLAY is set (run "
              "it in a desktop session, under xvfb-run, or choose ZOVA_BACKEND=x11, "
              "ZOVA_BACKEND=wayland or ZOVA_BACKEND=headless)";
        return nullptr;
    }
    // In a Wayland session XWayland cannot hold the compositor's keyboard: Wayland comes first,
    // unless an X saver framework hands over a window of its own to draw into, or the root
    // window is asked for.
    if (Set("WAYLAND_DISPLAY") && !(hack && Set("DISPLAY")))
        return OpenWaylandBackend(why);
    return X11(why, hack, embedded);
}

} // namespace

} // namespace win16
