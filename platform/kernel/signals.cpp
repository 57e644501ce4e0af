#include "kernel/signals.h"

#include "backend/backend.h"

#include <csignal>
#include <fcntl.h>
#include <initializer_list>
#include <unistd.h>

namespace win16 {
namespace {

volatile sig_atomic_t endRequested = 0;
int wakePipe[2] = {-1, -1};

void OnSessionSignal(int) {
    endRequested = 1;
    if (wakePipe[1] >= 0) {
        char c = 1;
        ssize_t n = write(wakePipe[1], &c, 1);
        (void)n;
    }
}

} // namespace

void InstallSessionSignals() {
    if (wakePipe[0] < 0 && pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) != 0)
        wakePipe[0] = wakePipe[1] = -1;
    Backend::SetWakeFd(wakePipe[0]);
    struct sigaction sa {};
    sa.sa_handler = OnSessionSignal;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGTERM, SIGINT, SIGHUP})
        sigaction(sig, &sa, nullptr);
    // A display's connection that the other end closed fails its writes instead of ending the
    // program without a word.
    signal(SIGPIPE, SIG_IGN);
    if (wakePipe[0] >= 0)
        return;
    // No descriptors for the pipe: the signals wait, held back, for the next wait to let them
    // through (a signal that comes between a look at the flag and the wait is not lost).
    static sigset_t waitMask;
    sigset_t session;
    sigemptyset(&session);
    for (int sig : {SIGTERM, SIGINT, SIGHUP})
        sigaddset(&session, sig);
    sigprocmask(SIG_BLOCK, &session, &waitMask);
    for (int sig : {SIGTERM, SIGINT, SIGHUP})
        sigdelset(&waitMask, sig);
    Backend::SetWaitMask(&waitMask, &endRequested);
}

bool EndSessionRequested() {
    return endRequested != 0;
}

int SignalWakeFd() {
    return wakePipe[0];
}

} // namespace win16
