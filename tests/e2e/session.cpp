#include "e2e/session.h"

#include <cstdlib>

#include <sys/stat.h>

namespace e2e {

Session::Session(int width, int height, const std::string& lsanSuppressions, int monitors)
    : Session(ServerSpec{width, height, 24, monitors, monitors > 1, {}}, lsanSuppressions) {}

Session::Session(const ServerSpec& spec, const std::string& lsanSuppressions)
    : server_(spec, dir_.File("xvfb.log")), lsan_(lsanSuppressions) {
    mkdir(dir_.File("run").c_str(), 0700);
    if (server_.Started())
        client_ = std::make_unique<XClient>(server_.Name());
}

EnvChanges Session::Environment() const {
    EnvChanges env{
        {"DISPLAY", server_.Name()},
        {"WAYLAND_DISPLAY", std::nullopt},
        {"ZOVA_BACKEND", std::getenv("ZOVA_E2E_BACKEND") != nullptr
                             ? std::optional<std::string>(std::getenv("ZOVA_E2E_BACKEND"))
                             : std::nullopt},
        {"ZOVA_SCALE", std::nullopt},
        {"ZOVA_WINDIR", dir_.Path()},
        {"XDG_RUNTIME_DIR", dir_.File("run")},
        {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + dir_.File("no-session-bus")},
    };
    if (!lsan_.empty())
        env["LSAN_OPTIONS"] = "suppressions=" + lsan_ + ":print_suppressions=0";
    return env;
}

std::unique_ptr<Child> Session::Start(const std::string& binary,
                                      const std::vector<std::string>& args,
                                      const EnvChanges& extra) {
    EnvChanges env = Environment();
    for (const auto& [name, value] : extra)
        env[name] = value;
    std::vector<std::string> argv{binary};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string log = dir_.File("program-" + std::to_string(++started_) + ".log");
    return std::make_unique<Child>(argv, env, log);
}

} // namespace e2e
