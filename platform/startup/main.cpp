// The start-up code: answers the words a Linux user types first (--help, --version), joins the
// other words after the program's name into the command line, picks the display, starts the task
// and calls the program's entry; its result is the exit code.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "base/exit_code.h"
#include "win16_startup.h"

SHORT SaverMain(HINSTANCE instance, HINSTANCE previousInstance, LPSTR commandLine,
                SHORT showCommand);
BOOL PasswordGuardOn(void);
extern const ModuleImage ProgramModule;

namespace {

// A process started with standard descriptors closed (as some daemons start their children)
// would hand their numbers to the first descriptors it opens, and the lines meant for stderr
// would go into the display's connection: they are opened on /dev/null first.
void OpenClosedStandardDescriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        // The lowest free number: this one, as those below it are open.
        (void)open("/dev/null", O_RDWR);
    }
}

// Memory that cannot be had ends the program at once with one line, never with an abort.
void OutOfMemory() {
    const char line[] = "zova: out of memory\n";
    ssize_t n = write(2, line, sizeof line - 1);
    (void)n;
    _exit(win16::ExitOutOfMemory);
}

const char Usage[] =
    "Usage: zova /s          run the screen saver until a key, a button or a movement ends it\n"
    "       zova /s --fork   the same, returning 0 once the screen is covered and input held\n"
    "                        (the saver runs on in a process of its own): before sleep\n"
    "       zova /s --root   draw on the X root window, as a screen-saver framework's hack\n"
    "       zova /c          open its settings (any other command line opens them too)\n"
    "       zova --help      print this text (also -h and /?)\n"
    "       zova --version   print the version\n"
    "\n"
    "Settings: control.ini in ~/.config/zova/ ($XDG_CONFIG_HOME/zova when that is set,\n"
    "$ZOVA_WINDIR when that is). LoginPassword=1 in its [ZOVA] section: the password prompt\n"
    "takes the login password, checked through PAM.\n"
    "Environment: DISPLAY or WAYLAND_DISPLAY, the display to show on; ZOVA_BACKEND=x11, wayland\n"
    "or headless insists on one; XSCREENSAVER_WINDOW, the X window to draw in as a hack;\n"
    "XSS_SLEEP_LOCK_FD, closed once the screen is held.\n"
    "The manual page tells more: man zova\n";

// The words that print and exit before any display is looked for; they stand alone on the
// command line. True when `word` was one of them; `code` is then the exit code.
bool AnswerAtOnce(const char* word, int& code) {
    const char* text = nullptr;
    std::string version;
    if (std::strcmp(word, "--help") == 0 || std::strcmp(word, "-h") == 0 ||
        std::strcmp(word, "/?") == 0) {
        text = Usage;
    } else if (std::strcmp(word, "--version") == 0) {
        version = "zova " ZOVA_VERSION "\n";
        text = version.c_str();
    } else {
        return false;
    }
    // Output that cannot be written is said so, as by every peer.
    const bool written = std::fputs(text, stdout) >= 0 && std::fflush(stdout) == 0;
    code = written ? win16::ExitAnswered : win16::ExitCannotWrite;
    if (!written)
        std::fprintf(stderr, "zova: cannot write to the standard output: %s\n",
                     std::strerror(errno));
    return true;
}

// `zova /s --fork`: the saver runs in a child; the parent returns 0 once the child holds the
// screen, or the child's own code when it ends first (no display, another saver running). Fork
// before any display opens, so that no connection is shared. Returns -1 in the child, with
// `held` the descriptor to tell through.
int ForkUntilHeld(int& held) {
    int fds[2];
    pid_t child = -1;
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0) {
        child = fork();
        if (child < 0) {
            close(fds[0]);
            close(fds[1]);
        }
    }
    if (child < 0) {
        std::fprintf(stderr, "zova: cannot fork, so the saver runs in the foreground: %s\n",
                     std::strerror(errno));
        return -1;
    }
    if (child == 0) {
        close(fds[0]);
        held = fds[1];
        return -1;
    }
    close(fds[1]);
    char told = 0;
    ssize_t n;
    do
        n = read(fds[0], &told, 1);
    while (n < 0 && errno == EINTR);
    close(fds[0]);
    if (n == 1)
        return win16::ExitSaverEnded; // held: the child goes on alone
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

} // namespace

int main(int argc, char** argv) {
    OpenClosedStandardDescriptors();
    std::set_new_handler(OutOfMemory);
    int answered = 0;
    if (argc == 2 && AnswerAtOnce(argv[1], answered))
        return answered;
    std::vector<std::string> words;
    for (int i = 1; i < argc; ++i) {
        // xscreensaver's settings start a preview with `--window-id ID` after the hack's command
        // line, as well as XSCREENSAVER_WINDOW: the option names the window, the rest is the
        // command line.
        const std::string word = argv[i];
        if ((word == "--window-id" || word == "-window-id") && i + 1 < argc) {
            setenv("XSCREENSAVER_WINDOW", argv[++i], 1);
            continue;
        }
        words.push_back(word);
    }
    // Options of saver mode after its word: only these, else the whole text is the command line.
    bool onRoot = false, forkOnHold = false;
    if (words.size() > 1 && win16host::IsSaverStart(words[0].c_str())) {
        bool root = false, fork = false, others = false;
        for (size_t i = 1; i < words.size(); ++i) {
            if (words[i] == "--root" || words[i] == "-root")
                root = true;
            else if (words[i] == "--fork")
                fork = true;
            else
                others = true;
        }
        if (!others) {
            words.resize(1);
            onRoot = root;
            forkOnHold = fork;
        }
    }
    std::string commandLine;
    for (const std::string& word : words)
        commandLine += (commandLine.empty() ? "" : " ") + word;
    // A saver that draws into another program's window holds nothing, so it never forks.
    const char* hackWindow = std::getenv("XSCREENSAVER_WINDOW");
    int held = -1;
    if (forkOnHold && !onRoot && !(hackWindow != nullptr && hackWindow[0] != 0)) {
        int parent = ForkUntilHeld(held);
        if (parent >= 0)
            return parent;
    }
    // A session that ends while the display opens is seen once the program waits.
    win16host::InstallSessionSignals();
    // The window a saver framework hands its hacks is for the saver alone: the configuration
    // shows windows of its own.
    if (!win16host::IsSaverStart(commandLine.c_str()))
        unsetenv("XSCREENSAVER_WINDOW");
    std::string why;
    if (!win16host::UseDisplayFromEnvironment(why, onRoot)) {
        std::fprintf(stderr, "zova: %s\n", why.c_str());
        return win16::ExitNoDisplay;
    }
    // A display that cannot hold the input refuses to show a saver that guards a password.
    win16host::SetProtectionQuery([] { return PasswordGuardOn() != FALSE; });
    if (held >= 0)
        win16host::SetHeldWork([held] {
            const char told = 'h';
            ssize_t n = send(held, &told, 1, MSG_NOSIGNAL);
            (void)n;
            close(held);
        });
    win16host::TaskStart task = win16host::StartTask(ProgramModule, commandLine.c_str());
    win16host::OfferProgramIcon(task.instance);
    SHORT exitCode =
        SaverMain(task.instance, task.previousInstance, commandLine.data(), SW_SHOWNORMAL);
    win16host::EndTask();
    int code = win16host::ExitCode(static_cast<WORD>(exitCode) & 0xFF);
    win16host::CloseDisplay(code);
    return code;
}
