#include "wayland/sway.h"

#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace wltest {
namespace {

constexpr uid_t Nobody = 65534;

bool Executable(const std::string& path) {
    return access(path.c_str(), X_OK) == 0;
}

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A binary PPM (P6, maxval 255) as grim writes it.
e2e::Image ReadPpm(const std::string& data) {
    e2e::Image img;
    std::istringstream in(data);
    std::string magic;
    int w = 0, h = 0, max = 0;
    in >> magic >> w >> h >> max;
    if (magic != "P6" || w <= 0 || h <= 0 || max != 255)
        return img;
    in.get();
    size_t offset = static_cast<size_t>(in.tellg());
    if (data.size() < offset + static_cast<size_t>(w) * h * 3)
        return img;
    img.width = w;
    img.height = h;
    img.pixels.resize(static_cast<size_t>(w) * h);
    const auto* p = reinterpret_cast<const unsigned char*>(data.data() + offset);
    for (size_t i = 0; i < img.pixels.size(); ++i, p += 3)
        img.pixels[i] = (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
    return img;
}

} // namespace

Sway::Sway(int width, int height) {
    for (const char* tool : {"/usr/bin/sway", "/usr/bin/wtype", "/usr/bin/grim"})
        if (!Executable(tool)) {
            problem_ = std::string(tool) + " is missing (tools/install-packages installs it)";
            return;
        }
    root_ = geteuid() == 0;
    char pattern[] = "/tmp/zova-sway-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        problem_ = "no temporary directory";
        return;
    }
    dir_ = pattern;
    Write("config", "output HEADLESS-1 resolution " + std::to_string(width) + "x" +
                        std::to_string(height) + "\nbindsym Mod4+Return exec touch " +
                        File("bound") + "\n");
    if (root_ && chown(dir_.c_str(), Nobody, Nobody) != 0) {
        problem_ = "cannot give " + dir_ + " to nobody";
        return;
    }
    sway_ = Start({"/usr/bin/sway", "-c", File("config")}, "sway.log",
                  {{"WLR_BACKENDS", "headless"},
                   {"WLR_RENDERER", "pixman"},
                   {"WLR_LIBINPUT_NO_DEVICES", "1"},
                   {"WAYLAND_DISPLAY", std::nullopt}});
    // Its socket appears once it accepts clients.
    bool up = e2e::Eventually(
        [&] {
            if (!sway_->Running())
                return true;
            DIR* d = opendir(dir_.c_str());
            if (d == nullptr)
                return false;
            while (dirent* e = readdir(d)) {
                std::string name = e->d_name;
                if (name.rfind("wayland-", 0) == 0 && name.find(".lock") == std::string::npos)
                    socket_ = name;
            }
            closedir(d);
            return !socket_.empty();
        },
        e2e::Ms(20000));
    if (!up || socket_.empty() || !sway_->Running()) {
        problem_ = "sway did not start on its headless backend: " + Log();
        return;
    }
    // The seat has a keyboard for as long as a virtual one exists: one stays for the whole test,
    // as a real keyboard would, so that no key lands while a client is still asking for it.
    keyboard_ = Start({"/usr/bin/wtype", "-s", "3600000"}, "keyboard.log");
}

Sway::~Sway() {
    keyboard_.reset();
    sway_.reset();
    if (!dir_.empty()) {
        std::string cmd = "rm -rf '" + dir_ + "'";
        int r = std::system(cmd.c_str());
        (void)r;
    }
}

std::string Sway::Log() const {
    return Slurp(File("sway.log"));
}

bool Sway::BindingRan() const {
    return access(File("bound").c_str(), F_OK) == 0;
}

void Sway::Write(const std::string& name, const std::string& content) const {
    std::ofstream(File(name), std::ios::binary) << content;
    chmod(File(name).c_str(), 0644);
}

std::string Sway::Install(const std::string& path) const {
    std::string to = File(path.substr(path.find_last_of('/') + 1));
    {
        std::ifstream in(path, std::ios::binary);
        std::ofstream out(to, std::ios::binary);
        out << in.rdbuf();
    }
    chmod(to.c_str(), 0755);
    return to;
}

e2e::EnvChanges Sway::Environment() const {
    return {{"XDG_RUNTIME_DIR", dir_},
            {"HOME", dir_},
            {"WAYLAND_DISPLAY", socket_},
            {"DISPLAY", std::nullopt},
            {"ZOVA_BACKEND", std::nullopt},
            {"ZOVA_SCALE", std::nullopt},
            {"WAYLAND_DEBUG", std::nullopt},
            {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + dir_ + "/no-session-bus"}};
}

std::vector<std::string> Sway::AsUser(const std::vector<std::string>& argv) const {
    if (!root_)
        return argv;
    std::vector<std::string> v{"/usr/bin/setpriv", "--reuid=65534", "--regid=65534",
                               "--clear-groups"};
    v.insert(v.end(), argv.begin(), argv.end());
    return v;
}

std::unique_ptr<e2e::Child> Sway::Start(const std::vector<std::string>& argv,
                                        const std::string& log, const e2e::EnvChanges& extra) {
    e2e::EnvChanges env = Environment();
    for (const auto& [name, value] : extra)
        env[name] = value;
    return std::make_unique<e2e::Child>(AsUser(argv), env, File(log));
}

bool Sway::Wtype(const std::vector<std::string>& args) {
    std::vector<std::string> argv{"/usr/bin/wtype"};
    argv.insert(argv.end(), args.begin(), args.end());
    auto c = Start(argv, "wtype-" + std::to_string(++runs_) + ".log");
    return c->WaitExit(e2e::Ms(10000)) == 0;
}

bool Sway::Swaymsg(const std::vector<std::string>& args) {
    std::string socket;
    if (DIR* d = opendir(dir_.c_str())) {
        while (dirent* e = readdir(d))
            if (std::string(e->d_name).rfind("sway-ipc.", 0) == 0)
                socket = File(e->d_name);
        closedir(d);
    }
    if (socket.empty())
        return false;
    std::vector<std::string> argv{"/usr/bin/swaymsg", "-s", socket};
    argv.insert(argv.end(), args.begin(), args.end());
    auto c = Start(argv, "swaymsg-" + std::to_string(++runs_) + ".log");
    return c->WaitExit(e2e::Ms(10000)) == 0;
}

e2e::Image Sway::Screenshot() {
    std::string name = "shot-" + std::to_string(++runs_) + ".ppm";
    auto c = Start({"/usr/bin/grim", "-t", "ppm", File(name)}, name + ".log");
    if (c->WaitExit(e2e::Ms(10000)) != 0)
        return {};
    e2e::Image img = ReadPpm(Slurp(File(name)));
    unlink(File(name).c_str());
    return img;
}

} // namespace wltest
