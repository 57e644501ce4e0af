// xscreensaver, the X11 saver framework, on a session's display with ZOVA as its one hack: a home
// of its own holding ~/.xscreensaver, and an unprivileged user when the test runs as root (it
// launches no hacks for root).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "e2e/process.h"
#include "e2e/session.h"

namespace e2e {

class XScreenSaver {
  public:
    // Empty when xscreensaver can run here, else why not.
    static std::string Unavailable();
    // A path to `binary` that the daemon's user may run wherever the checkout is: a copy in the
    // session's directory when that user is another.
    static std::string Runnable(Session& session, const std::string& binary);
    // Starts the daemon with `programLine` (what ~/.xscreensaver's programs list holds for the
    // hack) as its only program, mode "one".
    XScreenSaver(Session& session, const std::string& programLine);
    ~XScreenSaver();
    XScreenSaver(const XScreenSaver&) = delete;
    XScreenSaver& operator=(const XScreenSaver&) = delete;
    bool Started() { return daemon_ && daemon_->Running(); }
    // Runs `xscreensaver-command ARG`, again while the daemon does not answer yet; true once it
    // succeeded.
    bool Command(const std::string& arg, Ms timeout = Ms(15000));
    // Starts xscreensaver's settings dialog, which previews the selected hack.
    std::unique_ptr<Child> Settings();
    // What the daemon and its hacks wrote.
    std::string Log() const { return daemon_ ? daemon_->Log() : ""; }

  private:
    Session& session_;
    std::vector<std::string> prefix_; // runs a command as the daemon's user
    EnvChanges env_;
    std::unique_ptr<Child> daemon_;
};

// The running processes of `binary` whose environment holds `entry` ("NAME=value").
std::vector<pid_t> ProcessesOf(const std::string& binary, const std::string& entry);
// The value of `name` in the environment of process `pid`; empty when it has none.
std::string EnvironmentOf(pid_t pid, const std::string& name);

} // namespace e2e
