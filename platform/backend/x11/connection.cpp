// Opening the display, waiting on it, and replies that never block on a server that stops
// answering.
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include "backend/x11/backend_x11.h"

namespace win16 {
namespace x11 {
namespace {

// xcb_connect waits for the server's greeting without a way out; while it does, a session
// signal ends the process at once, as it would end the program with nothing shown yet.
void EndAtOnce(int) {
    _exit(ExitSaverEnded);
}

class SignalsEndAtOnce {
  public:
    SignalsEndAtOnce() {
        struct sigaction sa {};
        sa.sa_handler = EndAtOnce;
        sigemptyset(&sa.sa_mask);
        for (size_t i = 0; i < 3; ++i)
            sigaction(signals_[i], &sa, &before_[i]);
    }
    ~SignalsEndAtOnce() {
        for (size_t i = 0; i < 3; ++i)
            sigaction(signals_[i], &before_[i], nullptr);
    }
    SignalsEndAtOnce(const SignalsEndAtOnce&) = delete;
    SignalsEndAtOnce& operator=(const SignalsEndAtOnce&) = delete;

  private:
    const int signals_[3] = {SIGTERM, SIGINT, SIGHUP};
    struct sigaction before_[3]{};
};

bool Readable(int fd) {
    if (fd < 0)
        return false;
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, 0) == 1;
}

} // namespace

bool X11Backend::WakeReady() const {
    return Readable(WakeFd());
}

void X11Backend::CheckConnection() {
    if (xcb_connection_has_error(c_) == 0)
        return;
    if (!shuttingDown_)
        std::fprintf(stderr, "zova: the connection to the display was lost\n");
    std::fflush(nullptr);
    _exit(shuttingDown_ ? exitCode_ : ExitConfigurationEnded);
}

void* X11Backend::Await(unsigned sequence, uint32_t timeoutMs) {
    const uint64_t until = MonotonicNs() + static_cast<uint64_t>(timeoutMs) * 1000000u;
    xcb_flush(c_);
    for (;;) {
        void* reply = nullptr;
        xcb_generic_error_t* error = nullptr;
        if (xcb_poll_for_reply(c_, sequence, &reply, &error) != 0) {
            if (error != nullptr)
                std::free(error);
            return reply;
        }
        CheckConnection();
        uint64_t now = MonotonicNs();
        if (now >= until || WakeReady()) {
            xcb_discard_reply(c_, sequence);
            return nullptr;
        }
        pollfd fds[2] = {{xcb_get_file_descriptor(c_), POLLIN, 0}, {WakeFd(), POLLIN, 0}};
        timespec ts = ToTimespec(until - now);
        ppoll(fds, WakeFd() >= 0 ? 2 : 1, &ts, nullptr);
    }
}

void X11Backend::OnError(const xcb_generic_error_t& e) {
    if (shuttingDown_)
        return;
    // Requests to the saver's windows that another program destroyed: they are made again.
    if (std::find(gone_.begin(), gone_.end(), e.resource_id) != gone_.end())
        return;
    // A window made in the overlay as another program destroyed it: made anew on the root.
    if (saver_ != 0 && parent_ != 0 && e.resource_id == parent_) {
        parentLost_ = true;
        return;
    }
    if (e.major_code == XCB_CREATE_WINDOW) {
        std::fprintf(stderr,
                     "zova: cannot make a window on the display (X error %d; ZOVA_SCALE too "
                     "large?)\n",
                     e.error_code);
        std::fflush(nullptr);
        _exit(ExitNoDisplay);
    }
    if (shmMajor_ != 0 && e.major_code == shmMajor_) {
        // A server that cannot reach our memory (another machine's) gets plain images.
        shmAvailable_ = false;
        saverCanvas_.putInFlight = false;
        if (screenSurface_ != nullptr)
            saverDamage_.Add(screenSurface_->Bounds());
        return;
    }
    // Focus given to a window that a window manager has yet to map; the server's screen saver
    // that another program already stands in for.
    if (e.major_code == XCB_SET_INPUT_FOCUS ||
        (screenSaverMajor_ != 0 && e.major_code == screenSaverMajor_))
        return;
    if (errorsReported_ >= 5)
        return;
    ++errorsReported_;
    std::fprintf(stderr, "zova: X error ignored: code %d (request %d.%d, resource 0x%x)\n",
                 e.error_code, e.major_code, e.minor_code, e.resource_id);
}

void X11Backend::Pump(std::vector<InputEvent>& out) {
    for (InputEvent& e : pending_)
        out.push_back(std::move(e));
    pending_.clear();
    Service(out);
}

void X11Backend::Service(std::vector<InputEvent>& out) {
    bool any = false;
    for (;;) {
        xcb_generic_event_t* ev = held_ != nullptr ? held_ : xcb_poll_for_event(c_);
        held_ = nullptr;
        if (ev == nullptr)
            break;
        // The server's word that it read a frame, and changes to the stacking, are no reason
        // to take the grabs again.
        any = OnEvent(ev, out) || any;
        std::free(ev);
    }
    CheckConnection();
    if (monitorsChanged_) {
        monitorsChanged_ = false;
        FollowMonitors(out);
    }
    if (focusSeen_ && saver_ == 0) {
        focusSeen_ = false;
        if (focusIn_ != focused_) {
            focused_ = focusIn_;
            out.push_back(
                InputEvent{focused_ ? InputEvent::Type::FocusGained : InputEvent::Type::FocusLost,
                           clock_.Now()});
        }
    }
    KeepHoldAfterBatch(any, out);
}

void X11Backend::Poll(std::vector<InputEvent>& out) {
    Pump(out);
    xcb_flush(c_);
}

void X11Backend::DoWait(std::optional<uint32_t> deadline, std::vector<InputEvent>& out) {
    const size_t before = out.size();
    for (;;) {
        RedrawPending();
        Pump(out);
        if (out.size() != before || WakeReady() || Readable(EventFd()))
            return;
        uint64_t left = deadline ? clock_.NsUntil(*deadline) : UINT64_MAX;
        if (left == 0)
            return;
        // A raise held back by the rate limit, and a grab another program still holds, have
        // wake-ups of their own.
        const uint64_t hold = RaiseDeadlineNs();
        xcb_flush(c_);
        if ((held_ = xcb_poll_for_queued_event(c_)) != nullptr)
            continue;
        const uint64_t wait = std::min(left, hold);
        pollfd fds[3] = {{xcb_get_file_descriptor(c_), POLLIN, 0},
                         {WakeFd(), POLLIN, 0},
                         {EventFd(), POLLIN, 0}};
        timespec ts = ToTimespec(wait);
        int n = ppoll(fds, 3, wait == UINT64_MAX ? nullptr : &ts, nullptr);
        if (n == 0 && hold >= left)
            return;
    }
}

void X11Backend::DoWaitPastMillisecond(uint32_t last) {
    // The program polls the clock here (the reveal's pause at the end of a cycle): the display
    // is served all the while, the hold kept, and its input waits for the next Poll.
    for (;;) {
        RedrawPending();
        Service(pending_);
        uint64_t left = clock_.NsUntil(last + 1);
        if (left == 0)
            return;
        const uint64_t wait = std::min(left, RaiseDeadlineNs());
        xcb_flush(c_);
        if ((held_ = xcb_poll_for_queued_event(c_)) != nullptr)
            continue;
        // The wake descriptor is not watched: it ends the session at the next Poll, and the
        // clock's next millisecond comes first.
        pollfd fd{xcb_get_file_descriptor(c_), POLLIN, 0};
        timespec ts = ToTimespec(wait);
        ppoll(&fd, 1, &ts, nullptr);
    }
}

void X11Backend::Shutdown(int exitCode) {
    // Whatever the connection does from here on, the exit code stays.
    exitCode_ = exitCode;
    shuttingDown_ = true;
}

} // namespace x11

std::unique_ptr<Backend> OpenX11Backend(std::string& why, int wakeFd, bool onRoot) {
    const char* name = std::getenv("DISPLAY");
    std::string shown = name != nullptr ? name : "";
    if (wakeFd >= 0 && x11::Readable(wakeFd))
        _exit(ExitSaverEnded);
    int screen = 0;
    xcb_connection_t* c = nullptr;
    {
        x11::SignalsEndAtOnce guard;
        c = xcb_connect(name, &screen);
    }
    if (c == nullptr || xcb_connection_has_error(c) != 0) {
        if (c != nullptr)
            xcb_disconnect(c);
        why = "cannot open the display " +
              (shown.empty() ? std::string("(DISPLAY not set)") : shown) +
              "; set DISPLAY to a running X server, run under xvfb-run, or use "
              "ZOVA_BACKEND=headless";
        return nullptr;
    }
    std::unique_ptr<x11::X11Backend> backend = x11::NewX11Backend(c, screen, onRoot);
    backend->SetWakeFd(wakeFd);
    if (!backend->Start(why))
        return nullptr;
    return backend;
}

} // namespace win16
