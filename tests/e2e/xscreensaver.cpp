#include "e2e/xscreensaver.h"

#include <climits>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace e2e {
namespace {

constexpr uid_t Unprivileged = 65534;
const char Daemon[] = "/usr/bin/xscreensaver";
const char Commander[] = "/usr/bin/xscreensaver-command";
const char Setpriv[] = "/usr/bin/setpriv";
const char SettingsDialog[] = "/usr/bin/xscreensaver-settings";

std::string RealPath(const std::string& path) {
    char buffer[PATH_MAX];
    return realpath(path.c_str(), buffer) != nullptr ? buffer : path;
}

// Copies `from` to `to` with `mode`; false when it could not.
bool Copy(const std::string& from, const std::string& to, mode_t mode) {
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    out << in.rdbuf();
    out.close();
    return in.good() && out.good() && chmod(to.c_str(), mode) == 0;
}

} // namespace

std::string XScreenSaver::Runnable(Session& session, const std::string& binary) {
    if (geteuid() != 0)
        return binary;
    // The checkout may sit where only its owner may enter: the daemon's user runs a copy in the
    // session's directory, which it may enter.
    const std::string bin = session.Dir().File("bin");
    mkdir(bin.c_str(), 0755);
    chmod(bin.c_str(), 0755);
    const std::string copy = bin + "/" + binary.substr(binary.rfind('/') + 1);
    return Copy(binary, copy, 0755) ? copy : binary;
}

std::string XScreenSaver::Unavailable() {
    if (access(Daemon, X_OK) != 0 || access(Commander, X_OK) != 0)
        return "xscreensaver is not installed (tools/packages, [test])";
    if (geteuid() == 0 && access(Setpriv, X_OK) != 0)
        return "running as root, and no setpriv to run xscreensaver as another user";
    return "";
}

XScreenSaver::XScreenSaver(Session& session, const std::string& programLine) : session_(session) {
    const std::string home = session.Dir().File("home");
    mkdir(home.c_str(), 0700);
    session.Dir().Write("home/.xscreensaver", "mode: one\n"
                                              "selected: 0\n"
                                              "timeout: 0:30:00\n"
                                              "cycle: 0:30:00\n"
                                              "lock: False\n"
                                              "splash: False\n"
                                              "fade: False\n"
                                              "unfade: False\n"
                                              "dpmsEnabled: False\n"
                                              "programs: " +
                                                  programLine + " \\n\n");
    if (geteuid() == 0) {
        // The session's directory opens to the daemon's user, its home becomes that user's.
        chmod(session.Dir().Path().c_str(), 0755);
        if (chown(home.c_str(), Unprivileged, Unprivileged) != 0 ||
            chown(session.Dir().File("home/.xscreensaver").c_str(), Unprivileged, Unprivileged) !=
                0)
            return;
        const std::string id = std::to_string(Unprivileged);
        prefix_ = {Setpriv, "--reuid=" + id, "--regid=" + id, "--clear-groups"};
    }
    env_ = session.Environment();
    // The leak sanitizer's suppressions, read by the hack, from where its user may read them.
    const auto lsan = env_.find("LSAN_OPTIONS");
    const std::string key = "suppressions=";
    if (!prefix_.empty() && lsan != env_.end() && lsan->second &&
        lsan->second->compare(0, key.size(), key) == 0) {
        const std::string& options = *lsan->second;
        const size_t end = options.find(':');
        const std::string file = options.substr(key.size(), end - key.size());
        const std::string copy = session.Dir().File("lsan.supp");
        if (Copy(file, copy, 0644))
            lsan->second = key + copy + (end == std::string::npos ? "" : options.substr(end));
    }
    env_["HOME"] = home;
    std::vector<std::string> argv = prefix_;
    argv.insert(argv.end(), {Daemon, "-no-splash", "-verbose"});
    daemon_ = std::make_unique<Child>(argv, env_, session.Dir().File("xscreensaver.log"));
}

XScreenSaver::~XScreenSaver() {
    if (daemon_ && daemon_->Running()) {
        Command("-exit", Ms(3000));
        if (!daemon_->WaitExit(Ms(3000)))
            daemon_->Signal(SIGKILL);
        daemon_->WaitExit(Ms(3000));
    }
}

std::unique_ptr<Child> XScreenSaver::Settings() {
    std::vector<std::string> argv = prefix_;
    argv.push_back(SettingsDialog);
    return std::make_unique<Child>(argv, env_, session_.Dir().File("xscreensaver-settings.log"));
}

bool XScreenSaver::Command(const std::string& arg, Ms timeout) {
    if (!daemon_)
        return false;
    std::vector<std::string> argv = prefix_;
    argv.insert(argv.end(), {Commander, arg});
    return Eventually(
        [&] {
            Child c(argv, env_, session_.Dir().File("xscreensaver-command.log"));
            return c.WaitExit(Ms(5000)) == 0;
        },
        timeout, Ms(100));
}

std::vector<pid_t> ProcessesOf(const std::string& binary, const std::string& entry) {
    std::vector<pid_t> found;
    const std::string wanted = RealPath(binary);
    DIR* d = opendir("/proc");
    if (d == nullptr)
        return found;
    while (dirent* e = readdir(d)) {
        char* end = nullptr;
        long pid = std::strtol(e->d_name, &end, 10);
        if (pid <= 0 || *end != 0)
            continue;
        const std::string dir = std::string("/proc/") + e->d_name;
        char exe[PATH_MAX];
        ssize_t n = readlink((dir + "/exe").c_str(), exe, sizeof exe - 1);
        if (n <= 0 || std::string(exe, static_cast<size_t>(n)) != wanted)
            continue;
        const auto eq = entry.find('=');
        if (eq != std::string::npos &&
            EnvironmentOf(static_cast<pid_t>(pid), entry.substr(0, eq)) == entry.substr(eq + 1))
            found.push_back(static_cast<pid_t>(pid));
    }
    closedir(d);
    return found;
}

std::string EnvironmentOf(pid_t pid, const std::string& name) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
    std::string var;
    while (std::getline(in, var, '\0'))
        if (var.size() > name.size() && var.compare(0, name.size(), name) == 0 &&
            var[name.size()] == '=')
            return var.substr(name.size() + 1);
    return "";
}

} // namespace e2e
