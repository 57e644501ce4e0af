// Opening the display, waiting on it, and replies that never block on a server that stops
// answering.
#include <algorithm>
#include <arpa/inet.h>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include "backend/x11/backend_x11.h"

namespace win16 {
namespace x11 {
namespace {

// xcb_connect waits for the server's greeting without a way out. While it does, a timer and the
// session's signals shut down the sockets it may have opened (descriptors that were free when
// it began), which ends its wait with an error.
constexpr int GreetingMs = 5000;
constexpr int GuardedDescriptors = 8;
int guarded[GuardedDescriptors];
volatile sig_atomic_t greetingTimedOut = 0;
struct sigaction beforeGreeting[3];
const int sessionSignals[3] = {SIGTERM, SIGINT, SIGHUP};

void OnGreetingSignal(int sig) {
    for (int fd : guarded)
        if (fd >= 0)
            shutdown(fd, SHUT_RDWR);
    if (sig == SIGALRM) {
        greetingTimedOut = 1;
        return;
    }
    // The session's own handler still learns of it.
    for (size_t i = 0; i < 3; ++i)
        if (sessionSignals[i] == sig && (beforeGreeting[i].sa_flags & SA_SIGINFO) == 0 &&
            beforeGreeting[i].sa_handler != SIG_DFL && beforeGreeting[i].sa_handler != SIG_IGN)
            beforeGreeting[i].sa_handler(sig);
}

class GreetingGuard {
  public:
    GreetingGuard() {
        int n = 0;
        for (int fd = 0; fd < 1024 && n < GuardedDescriptors; ++fd)
            if (fcntl(fd, F_GETFD) == -1 && errno == EBADF)
                guarded[n++] = fd;
        for (; n < GuardedDescriptors; ++n)
            guarded[n] = -1;
        greetingTimedOut = 0;
        struct sigaction sa {};
        sa.sa_handler = OnGreetingSignal;
        sigemptyset(&sa.sa_mask);
        for (size_t i = 0; i < 3; ++i)
            sigaction(sessionSignals[i], &sa, &beforeGreeting[i]);
        sigaction(SIGALRM, &sa, &beforeAlarm_);
        // Signals held back for the waits (no wake descriptor) come through here too.
        sigset_t let;
        sigemptyset(&let);
        for (int sig : sessionSignals)
            sigaddset(&let, sig);
        sigaddset(&let, SIGALRM);
        sigprocmask(SIG_UNBLOCK, &let, &mask_);
        itimerval timer{};
        timer.it_value.tv_sec = GreetingMs / 1000;
        timer.it_value.tv_usec = GreetingMs % 1000 * 1000;
        setitimer(ITIMER_REAL, &timer, nullptr);
    }
    ~GreetingGuard() {
        itimerval off{};
        setitimer(ITIMER_REAL, &off, nullptr);
        sigprocmask(SIG_SETMASK, &mask_, nullptr);
        sigaction(SIGALRM, &beforeAlarm_, nullptr);
        for (size_t i = 0; i < 3; ++i)
            sigaction(sessionSignals[i], &beforeGreeting[i], nullptr);
        for (int& fd : guarded)
            fd = -1;
    }
    GreetingGuard(const GreetingGuard&) = delete;
    GreetingGuard& operator=(const GreetingGuard&) = delete;
    bool TimedOut() const { return greetingTimedOut != 0; }

  private:
    struct sigaction beforeAlarm_ {};
    sigset_t mask_{};
};

// Whether the server's greeting holds together: every list it announces lies within the bytes
// it sent, and the lengths the backend relies on are sane.
bool SetupWhole(const xcb_setup_t* setup) {
    const size_t total = 8 + static_cast<size_t>(setup->length) * 4;
    size_t at = sizeof(xcb_setup_t) + (static_cast<size_t>(setup->vendor_len) + 3) / 4 * 4 +
                static_cast<size_t>(setup->pixmap_formats_len) * sizeof(xcb_format_t);
    if (at > total || setup->roots_len == 0 || setup->maximum_request_length < 1024)
        return false;
    const auto* bytes = reinterpret_cast<const uint8_t*>(setup);
    for (int s = 0; s < setup->roots_len; ++s) {
        if (at + sizeof(xcb_screen_t) > total)
            return false;
        xcb_screen_t screen;
        std::memcpy(&screen, bytes + at, sizeof screen);
        at += sizeof(xcb_screen_t);
        for (int d = 0; d < screen.allowed_depths_len; ++d) {
            if (at + sizeof(xcb_depth_t) > total)
                return false;
            xcb_depth_t depth;
            std::memcpy(&depth, bytes + at, sizeof depth);
            at += sizeof(xcb_depth_t) +
                  static_cast<size_t>(depth.visuals_len) * sizeof(xcb_visualtype_t);
            if (at > total)
                return false;
        }
    }
    return true;
}

bool Readable(int fd) {
    if (fd < 0)
        return false;
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, 0) == 1;
}

} // namespace

std::string PeerDisplay(int fd) {
    sockaddr_storage peer{};
    socklen_t size = sizeof peer;
    if (fd < 0 || getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size) != 0)
        return {};
    char host[INET6_ADDRSTRLEN] = {};
    if (peer.ss_family == AF_UNIX) {
        const auto& un = reinterpret_cast<const sockaddr_un&>(peer);
        const size_t at = offsetof(sockaddr_un, sun_path);
        if (size <= at)
            return {};
        std::string path(un.sun_path, size - at);
        if (!path.empty() && path.front() == '\0')
            path.erase(0, 1); // the abstract name
        path = path.substr(0, path.find('\0'));
        const std::string local = "/tmp/.X11-unix/X";
        if (path.compare(0, local.size(), local) == 0 && path.size() > local.size() &&
            path.find_first_not_of("0123456789", local.size()) == std::string::npos)
            path.replace(0, local.size(), ":");
        else
            path.insert(0, "unix/");
        return path;
    }
    int port = 0;
    if (peer.ss_family == AF_INET) {
        const auto& in = reinterpret_cast<const sockaddr_in&>(peer);
        inet_ntop(AF_INET, &in.sin_addr, host, sizeof host);
        port = ntohs(in.sin_port);
    } else if (peer.ss_family == AF_INET6) {
        const auto& in6 = reinterpret_cast<const sockaddr_in6&>(peer);
        inet_ntop(AF_INET6, &in6.sin6_addr, host, sizeof host);
        port = ntohs(in6.sin6_port);
    } else {
        return {};
    }
    return std::string(host) + ":" + std::to_string(port - 6000);
}

bool X11Backend::MayRead() const {
    // A program that only polls for messages still sees input within this long.
    constexpr uint64_t StaleNs = 5000000;
    return mayRead_ || MonotonicNs() - readNs_ > StaleNs;
}

void X11Backend::Waited(short revents) {
    mayRead_ = revents != 0;
    if (!mayRead_)
        readNs_ = MonotonicNs();
}

bool X11Backend::WakeReady() const {
    return Woken();
}

void X11Backend::CheckConnection() {
    if (lost_ || xcb_connection_has_error(c_) == 0)
        return;
    lost_ = true;
    if (shuttingDown_ || ended_)
        return;
    std::fprintf(stderr, "zova: the connection to the display was lost\n");
    // The session ends as at any other end; a saver that held the screen has lost its hold.
    EndWith(saver_ != 0 ? ExitHoldLost : 0);
}

Reply<void> X11Backend::AwaitReply(unsigned sequence, uint32_t timeoutMs) {
    const uint64_t until = MonotonicNs() + static_cast<uint64_t>(timeoutMs) * 1000000u;
    xcb_flush(c_);
    for (;;) {
        void* reply = nullptr;
        xcb_generic_error_t* error = nullptr;
        if (xcb_poll_for_reply(c_, sequence, &reply, &error) != 0) {
            // No reply and no error: the connection broke, perhaps before any read saw its end.
            if (reply == nullptr && error == nullptr)
                CheckConnection();
            Reply<xcb_generic_error_t> dropped(error);
            return Reply<void>(reply);
        }
        CheckConnection();
        uint64_t now = MonotonicNs();
        if (now >= until || WakeReady()) {
            xcb_discard_reply(c_, sequence);
            return nullptr;
        }
        timespec ts = ToTimespec(until - now);
        WaitFor(xcb_get_file_descriptor(c_), POLLIN, &ts, true, false);
        mayRead_ = true;
    }
}

void X11Backend::OnError(const xcb_generic_error_t& e) {
    if (shuttingDown_ || ended_)
        return;
    // Requests to the saver's windows that another program destroyed: they are made again.
    if (std::find(gone_.begin(), gone_.end(), e.resource_id) != gone_.end())
        return;
    // The overlay window watched where no program holds it.
    if (overlayId_ != 0 && e.resource_id == overlayId_ && overlay_ == 0)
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
        EndWith(ExitNoDisplay);
        return;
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

void X11Backend::EndWith(int code) {
    if (ended_)
        return;
    ended_ = true;
    InputEvent end{InputEvent::Type::EndSession, clock_.Now()};
    end.code = code;
    pending_.push_back(end);
}

void X11Backend::HandOnPending(std::vector<InputEvent>& out) {
    if (&out == &pending_)
        return;
    for (InputEvent& e : pending_)
        out.push_back(std::move(e));
    pending_.clear();
}

void X11Backend::Pump(std::vector<InputEvent>& out) {
    HandOnPending(out);
    Service(out);
    // The end of a connection that broke meanwhile.
    HandOnPending(out);
}

void X11Backend::Service(std::vector<InputEvent>& out) {
    bool any = false;
    for (;;) {
        xcb_generic_event_t* ev = held_;
        held_ = nullptr;
        if (ev == nullptr)
            ev = xcb_poll_for_queued_event(c_);
        if (ev == nullptr && MayRead()) {
            // One read after a wait: what came with it is queued, and what is still on the
            // connection makes the next wait return at once.
            ev = xcb_poll_for_event(c_);
            mayRead_ = false;
            readNs_ = MonotonicNs();
        }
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
    // The wake and event descriptors end the wait once the ppoll finds them readable (at once
    // when they are already), without a poll of their own.
    bool woken = false;
    for (;;) {
        RedrawPending();
        Pump(out);
        if (out.size() != before || woken)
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
        timespec ts = ToTimespec(wait);
        const WaitSeen seen = WaitFor(xcb_get_file_descriptor(c_), POLLIN,
                                      wait == UINT64_MAX ? nullptr : &ts, true, true);
        Waited(seen.display);
        woken = seen.woken;
        if (seen.timedOut && hold >= left)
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
        timespec ts = ToTimespec(wait);
        Waited(WaitFor(xcb_get_file_descriptor(c_), POLLIN, &ts, false, false).display);
    }
}

void X11Backend::Shutdown(int exitCode) {
    // Whatever the connection does from here on, the exit code stays.
    exitCode_ = exitCode;
    shuttingDown_ = true;
}

} // namespace x11

std::unique_ptr<Backend> OpenX11Backend(std::string& why,
                                        const std::optional<std::string>& hackWindow) {
    const int wakeFd = Backend::WakeFd();
    const char* name = std::getenv("DISPLAY");
    std::string shown = name != nullptr ? name : "";
    shown = shown.empty() ? std::string("(DISPLAY not set)") : shown;
    // A session that has ended opens nothing (the caller sees why).
    if (wakeFd >= 0 && x11::Readable(wakeFd))
        return nullptr;
    int screen = 0;
    xcb_connection_t* c = nullptr;
    bool timedOut = false;
    {
        x11::GreetingGuard guard;
        c = xcb_connect(name, &screen);
        timedOut = guard.TimedOut();
    }
    if (c == nullptr || xcb_connection_has_error(c) != 0) {
        if (c != nullptr)
            xcb_disconnect(c);
        why = timedOut ? "the display " + shown + " does not answer"
                       : "cannot open the display " + shown +
                             "; set DISPLAY to a running X server, run under xvfb-run, or use "
                             "ZOVA_BACKEND=headless";
        return nullptr;
    }
    if (!x11::SetupWhole(xcb_get_setup(c))) {
        xcb_disconnect(c);
        why = "the display " + shown + " answered with a malformed greeting";
        return nullptr;
    }
    std::unique_ptr<x11::X11Backend> backend = x11::NewX11Backend(c, screen, hackWindow);
    if (!backend->Start(why))
        return nullptr;
    return backend;
}

} // namespace win16
