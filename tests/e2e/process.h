// Child processes for the end-to-end tests and the desktop benchmark: started with a changed
// environment, waited for with a deadline (blocking on the process, never polling it).
#pragma once

#include <chrono>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <sys/types.h>
#include <vector>

namespace e2e {

using Ms = std::chrono::milliseconds;

// Environment changes: a value sets a variable, nullopt removes it.
using EnvChanges = std::map<std::string, std::optional<std::string>>;

class Child {
  public:
    // Starts `argv` with the environment changed by `env`; its output goes to `logPath`.
    Child(const std::vector<std::string>& argv, const EnvChanges& env, const std::string& logPath);
    ~Child(); // kills it when it still runs
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t Pid() const { return pid_; }
    bool Started() const { return pid_ > 0; }
    // Waits until it ends or `timeout` passes: its exit code (128 + the signal when a signal
    // ended it), or nullopt when it still runs.
    std::optional<int> WaitExit(Ms timeout);
    bool Running();
    void Signal(int signal);
    // What it wrote to stdout and stderr so far.
    std::string Log() const;
    // Its resource use; valid once it ended. Its ru_maxrss counts the pages of the test's
    // process it was forked from, from before its exec: its own peak is PeakRssKb.
    const rusage& Usage() const { return usage_; }
    // The peak resident memory of the program it runs (since its exec), in kilobytes, while it
    // runs; negative when unknown.
    long PeakRssKb() const;

  private:
    pid_t pid_ = -1;
    int pidfd_ = -1;
    std::optional<int> status_;
    rusage usage_{};
    std::string logPath_;
};

// Checks `ready` every `every` until it holds or `timeout` passes; true when it held.
bool Eventually(const std::function<bool()>& ready, Ms timeout, Ms every = Ms(20));

// A fresh directory under /tmp, removed with everything in it when the object goes.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& Path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }
    void Write(const std::string& name, const std::string& content) const;
    std::string Read(const std::string& name) const;

  private:
    std::string path_;
};

// CPU time a process used so far (from /proc), in seconds; negative when it cannot be read.
double CpuSeconds(pid_t pid);
// Peak resident memory of a running process (VmHWM), in kilobytes; negative when unknown.
long PeakRssKb(pid_t pid);
// Times a process went to sleep of its own accord so far (its threads' voluntary context
// switches): its wake-ups; negative when unknown.
long WakeUps(pid_t pid);
// Whether the process maps a file whose name holds one of `names`.
bool MapsAny(pid_t pid, std::initializer_list<const char*> names);

} // namespace e2e
