// One run of the real program on a private X server: its own Windows directory, runtime
// directory and display, and the test's connection to that display.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "e2e/process.h"
#include "e2e/xserver.h"

namespace e2e {

class Session {
  public:
    // `lsanSuppressions`: the file that names the system libraries' leaks, or empty. `monitors`
    // monitors of `width` x `height` stand side by side.
    Session(int width, int height, const std::string& lsanSuppressions = "", int monitors = 1);
    Session(const ServerSpec& spec, const std::string& lsanSuppressions = "");
    bool Ready() const { return server_.Started() && client_ && client_->Connected(); }
    const std::string& Display() const { return server_.Name(); }
    pid_t ServerPid() const { return server_.Pid(); }
    XClient& Client() { return *client_; }
    TempDir& Dir() { return dir_; }
    std::string ServerLog() const { return dir_.Read("xvfb.log"); }

    // The program's environment: this display only, this session's directories, no session
    // bus (so that nothing starts one for the display).
    EnvChanges Environment() const;
    // Starts `binary` with `args`; its output goes to a log of its own.
    std::unique_ptr<Child> Start(const std::string& binary, const std::vector<std::string>& args,
                                 const EnvChanges& extra = {});

  private:
    TempDir dir_;
    Xvfb server_;
    std::unique_ptr<XClient> client_;
    std::string lsan_;
    int started_ = 0;
};

} // namespace e2e
