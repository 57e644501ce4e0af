// The login check: the user's own login password, checked through PAM by a helper process
// (zova-auth) over a socket, so that the task's one thread never waits on PAM. The answer comes
// as a message; until then the queue's waits watch the socket (the backend's event descriptor).
// The password crosses once, in one write, and is wiped here as soon as it is sent.
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "backend/backend.h"
#include "base/codepage.h"
#include "base/exit_code.h"
#include "user/user.h"

extern char** environ;

namespace win16 {
namespace {

constexpr char HelperName[] = "zova-auth";
// The longest request: two bytes of length and the password's UTF-8, at most three bytes for
// each ANSI character.
constexpr size_t MaxRequest = 2 + 511;

std::string helperOverride;
pid_t helper = -1;
int channel = -1;
bool pending = false;
HWND answerWindow = 0;
UINT answerMessage = 0;
bool embedded = false;

std::string ProgramFolder() {
    char path[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return "";
    std::string p(path, static_cast<size_t>(n));
    size_t slash = p.rfind('/');
    return slash == std::string::npos ? "" : p.substr(0, slash);
}

// Beside the program (a build tree), else where the install put it, found from the program's
// folder first so that a tree installed under another root uses its own.
std::string HelperPath() {
    if (!helperOverride.empty())
        return helperOverride;
    const std::string folder = ProgramFolder();
    for (const std::string& p :
         {folder + "/" + HelperName, folder + "/" ZOVA_AUTH_FROM_PROGRAM "/" + HelperName,
          std::string(ZOVA_INSTALLED_AUTHDIR "/") + HelperName})
        if (access(p.c_str(), X_OK) == 0)
            return p;
    return std::string(ZOVA_INSTALLED_AUTHDIR "/") + HelperName;
}

void Stop() {
    if (channel >= 0)
        close(channel);
    channel = -1;
    pending = false;
    Backend::SetEventFd(-1);
    if (helper > 0) {
        kill(helper, SIGKILL);
        while (waitpid(helper, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    helper = -1;
}

bool Start() {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        std::fprintf(stderr, "zova: cannot start the login check: %s\n", std::strerror(errno));
        return false;
    }
    const std::string path = HelperPath();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pair[1], 3);
    // Nothing else the program holds goes with it: a descriptor another program waits to see
    // closed (xss-lock's sleep lock) must close when the program closes it.
    posix_spawn_file_actions_addclosefrom_np(&actions, 4);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (int sig : {SIGPIPE, SIGCHLD, SIGTERM, SIGINT, SIGHUP})
        sigaddset(&defaults, sig);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
    pid_t pid = -1;
    int error = posix_spawn(&pid, path.c_str(), &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(pair[1]);
    if (error != 0) {
        close(pair[0]);
        std::fprintf(stderr, "zova: cannot start the login check %s: %s\n", path.c_str(),
                     std::strerror(error));
        return false;
    }
    helper = pid;
    channel = pair[0];
    fcntl(channel, F_SETFL, fcntl(channel, F_GETFL) | O_NONBLOCK);
    return true;
}

bool Running() {
    if (helper <= 0)
        return false;
    int status = 0;
    if (waitpid(helper, &status, WNOHANG) == 0)
        return true;
    // It ended while idle: whatever it was, a fresh one answers the next request.
    helper = -1;
    Stop();
    return false;
}

// The request in `out`: two bytes of length, then the UTF-8 form of the ANSI text.
size_t Request(LPCSTR password, unsigned char (&out)[MaxRequest]) {
    size_t n = 2;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(password); *p != 0; ++p) {
        char32_t c = Cp1252ToUnicode(*p);
        if (n + 3 > MaxRequest)
            break;
        if (c < 0x80) {
            out[n++] = static_cast<unsigned char>(c);
        } else if (c < 0x800) {
            out[n++] = static_cast<unsigned char>(0xC0 | (c >> 6));
            out[n++] = static_cast<unsigned char>(0x80 | (c & 0x3F));
        } else {
            out[n++] = static_cast<unsigned char>(0xE0 | (c >> 12));
            out[n++] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
            out[n++] = static_cast<unsigned char>(0x80 | (c & 0x3F));
        }
    }
    out[0] = static_cast<unsigned char>((n - 2) >> 8);
    out[1] = static_cast<unsigned char>((n - 2) & 0xFF);
    return n;
}

} // namespace

void SetLoginHelperPath(const std::string& path) {
    helperOverride = path;
}

void SetEmbedded(bool inAnotherProgramsWindow) {
    embedded = inAnotherProgramsWindow;
}

void CollectLoginAnswer() {
    if (!pending)
        return;
    char verdict = 0;
    ssize_t n = recv(channel, &verdict, 1, MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        return;
    pending = false;
    Backend::SetEventFd(-1);
    if (n != 1) {
        // The helper died (or was killed) with the password: the check failed.
        std::fprintf(stderr, "zova: the login check ended without an answer\n");
        Stop();
    }
    PostMessage(answerWindow, answerMessage, n == 1 && verdict == 'Y' ? TRUE : FALSE, 0);
}

void EndLoginCheck() {
    Stop();
}

} // namespace win16

using namespace win16;

BOOL LoginCheckStart(void) {
    // A saver framework's window for its hacks shows no prompt: its owner locks the screen.
    if (embedded || Running())
        return TRUE;
    if (Start())
        return TRUE;
    // A saver that cannot check the password does not cover the screen, as one that cannot
    // hold the input does not.
    EndSessionWithCode(ExitCannotHold);
    return FALSE;
}

BOOL LoginCheckAsync(HWND window, UINT message, LPCSTR password) {
    if (password == nullptr || IsWindow(window) == FALSE)
        return FALSE;
    // A check still running for an earlier prompt is abandoned with its helper.
    if (pending)
        Stop();
    if (!Running() && !Start())
        return FALSE;
    unsigned char request[MaxRequest];
    size_t n = Request(password, request);
    // The socket is empty and the request far below its buffer, so it goes whole at once.
    ssize_t sent = send(channel, request, n, MSG_NOSIGNAL | MSG_DONTWAIT);
    explicit_bzero(request, sizeof request);
    if (sent != static_cast<ssize_t>(n)) {
        Stop();
        return FALSE;
    }
    pending = true;
    answerWindow = window;
    answerMessage = message;
    Backend::SetEventFd(channel);
    return TRUE;
}
