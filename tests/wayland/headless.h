// A real compositor on its headless backend (pixman) for one end-to-end test: sway, labwc,
// wayfire or weston, on this machine or inside a Debian root (tests/debian/make-root) that shares
// this machine's /tmp. It runs as an unprivileged user (compositors refuse root: as root the tests
// use the user `nobody`), with a runtime directory of its own, and the programs that drive it:
// wtype for keys, wlrctl for the pointer, grim for screenshots, swaymsg for sway's commands.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "e2e/process.h"
#include "e2e/xserver.h" // Image

namespace wltest {

enum class Kind { Sway, Labwc, Wayfire, Weston };
const char* NameOf(Kind kind);

struct Setup {
    Kind kind = Kind::Sway;
    int width = 800, height = 600; // the output's mode, real pixels
    double scale = 1;              // the output's scale
    std::string root;              // the Debian root to run in; empty: this machine
};

class Headless {
  public:
    // One output; Mod4+Return runs `touch <dir>/bound`, and Mod4+b, a binding the compositor is
    // asked to run also while the session is locked, `touch <dir>/bound-locked` (sway, labwc).
    explicit Headless(const Setup& setup);
    Headless(int width, int height) : Headless(Setup{Kind::Sway, width, height, 1, ""}) {}
    ~Headless();
    // Empty when it runs; else why it cannot, for the test's skip.
    const std::string& Problem() const { return problem_; }
    std::string Log() const;
    const std::string& Dir() const { return dir_; }
    wltest::Kind Kind() const { return setup_.kind; }
    pid_t Pid() const { return compositor_ ? compositor_->Pid() : -1; }
    std::string File(const std::string& name) const { return dir_ + "/" + name; }
    // Whether the binding ran (`locked`: the one asked to run while locked).
    bool BindingRan(bool locked = false) const;
    void ForgetBindings() const;

    // The environment of a client of this compositor.
    e2e::EnvChanges Environment() const;
    // Starts `argv` as the compositor's user, where the compositor runs; its output goes to
    // `log` in the directory.
    std::unique_ptr<e2e::Child> Start(const std::vector<std::string>& argv, const std::string& log,
                                      const e2e::EnvChanges& extra = {});
    // Runs wtype with `args` and waits for it; true when it succeeded.
    bool Wtype(const std::vector<std::string>& args);
    // Moves the pointer by (dx, dy) through a virtual pointer (wlrctl); true when it succeeded.
    bool MovePointer(int dx, int dy);
    // The outputs' contents through grim, as they stand side by side; empty when grim fails.
    e2e::Image Screenshot();
    // Runs swaymsg with `args` on sway's socket and waits for it; true when it succeeded.
    bool Swaymsg(const std::vector<std::string>& args);
    // A copy of the file at `path` in the directory, where the compositor's user may run or
    // read it; its path.
    std::string Install(const std::string& path) const;
    // Writes `content` to a file in the directory that the compositor's user owns.
    void Write(const std::string& name, const std::string& content) const;

  private:
    std::vector<std::string> AsUser(const std::vector<std::string>& argv) const;
    bool Run(const std::vector<std::string>& argv);
    Setup setup_;
    std::string dir_;
    std::string socket_;
    std::string problem_;
    bool root_ = false;
    std::unique_ptr<e2e::Child> compositor_;
    std::unique_ptr<e2e::Child> keyboard_;
    int runs_ = 0;
};

// The Debian 13 root of the end-to-end tests: ZOVA_TRIXIE_ROOT when set (then it must be ready),
// else the one tests/debian/make-root keeps in /var/cache/zova when it has been made. Empty with
// `why` filled when there is none; `must`: set when ZOVA_TRIXIE_ROOT asked for one.
std::string TrixieRoot(std::string& why, bool& must);

} // namespace wltest
