// sway on its headless backend for one end-to-end test, run as an unprivileged user (sway refuses
// to run as root: as root the tests use the user `nobody`), with a runtime directory of its own,
// and the programs that drive it: wtype for keys, grim for screenshots.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "e2e/process.h"
#include "e2e/xserver.h" // Image

namespace wltest {

class Sway {
  public:
    // One output of `width` x `height`; Mod4+Return runs `touch <dir>/bound`.
    Sway(int width, int height);
    ~Sway();
    // Empty when it runs; else why it cannot, for the test's skip.
    const std::string& Problem() const { return problem_; }
    std::string Log() const;
    const std::string& Dir() const { return dir_; }
    pid_t Pid() const { return sway_ ? sway_->Pid() : -1; }
    std::string File(const std::string& name) const { return dir_ + "/" + name; }
    // Whether the binding ran.
    bool BindingRan() const;

    // The environment of a client of this compositor.
    e2e::EnvChanges Environment() const;
    // Starts `argv` as the compositor's user; its output goes to `log` in the directory.
    std::unique_ptr<e2e::Child> Start(const std::vector<std::string>& argv, const std::string& log,
                                      const e2e::EnvChanges& extra = {});
    // Runs wtype with `args` and waits for it; true when it succeeded.
    bool Wtype(const std::vector<std::string>& args);
    // The outputs' contents through grim, as they stand side by side; empty when grim fails.
    e2e::Image Screenshot();
    // Runs swaymsg with `args` on sway's socket and waits for it; true when it succeeded.
    bool Swaymsg(const std::vector<std::string>& args);
    // A copy of the file at `path` in the directory, where the compositor's user may run or
    // read it; its path.
    std::string Install(const std::string& path) const;
    // Writes `content` to a file in the directory that the compositor's user may read.
    void Write(const std::string& name, const std::string& content) const;

  private:
    std::vector<std::string> AsUser(const std::vector<std::string>& argv) const;
    std::string dir_;
    std::string socket_;
    std::string problem_;
    bool root_ = false;
    std::unique_ptr<e2e::Child> sway_;
    std::unique_ptr<e2e::Child> keyboard_;
    int runs_ = 0;
};

} // namespace wltest
