/*
 * Brings a compositor up in a private directory under /tmp and drives it from outside by running
 * small command-line programs against its socket. The constructor does its work in a fixed order:
 * check the tools, make the directory, write the configuration, start the compositor, wait for its
 * socket; the first step that fails fills problem_ and ends it there. Start() is the common path
 * for the compositor and its clients: it takes Environment(), lays the caller's changes over it
 * and lets AsUser() wrap the command for the right user or root. Configurations, sockets, logs,
 * screenshots and the marks left by key bindings all lie in that one directory, which the
 * destructor removes.
 */
#include "wayland/headless.h"

#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace wltest {
namespace {

// Used as both user and group id. AsUser() spells the same number out for setpriv, so the two must
// change together, or the compositor could not use the files given to it here.
constexpr uid_t Nobody = 65534;

bool Executable(const std::string& path) {
    return access(path.c_str(), X_OK) == 0;
}

// A file that cannot be opened reads as an empty string, so Log() may be called before there is a
// log.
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
    // Exactly one whitespace byte separates the maxval from the pixels, which may themselves hold
    // bytes that look like whitespace. For "P6", "800 600" and "255", each ending in a newline,
    // the pixels start at offset 3 + 8 + 4 = 15.
    in.get();
    size_t offset = static_cast<size_t>(in.tellg());
    // A file cut short gives the empty image rather than a partly filled one; 800 x 600 needs
    // 1440000 bytes after the header.
    if (data.size() < offset + static_cast<size_t>(w) * h * 3)
        return img;
    img.width = w;
    img.height = h;
    img.pixels.resize(static_cast<size_t>(w) * h);
    const auto* p = reinterpret_cast<const unsigned char*>(data.data() + offset);
    // Three bytes become one 0xRRGGBB value: 255, 128, 0 gives 0xFF8000.
    for (size_t i = 0; i < img.pixels.size(); ++i, p += 3)
        img.pixels[i] = (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
    return img;
}

} // namespace

// The name doubles as the program's file name under /usr/bin, so it must match the installed
// binary exactly.
const char* NameOf(Kind kind) {
    switch (kind) {
    case Kind::Sway: return "sway";
    case Kind::Labwc: return "labwc";
    case Kind::Wayfire: return "wayfire";
    case Kind::Weston: return "weston";
    }
    return "";
}

std::string TrixieRoot(std::string& why, bool& must) {
    const char* set = std::getenv("ZOVA_TRIXIE_ROOT");
    // Settled before any return, so that the caller can tell a root that was asked for from the
    // default one on failure too. A variable set to nothing counts as unset.
    must = set != nullptr && set[0] != 0;
    std::string root = must ? set : "/var/cache/zova/trixie-e2e";
    if (geteuid() != 0) {
        why = "the Debian 13 root's compositors run through chroot, which needs root";
        return "";
    }
    // Made by tests/debian/make-root, whose stamp tells the root has the packages listed now.
    std::string check = std::string(ZOVA_SOURCE_DIR) +
                        "/tests/debian/make-root --check --set trixie trixie '" + root +
                        "' >/dev/null 2>&1";
    bool made = std::system(check.c_str()) == 0;
    if (!made) {
        why = "no Debian 13 root at " + root +
              " (make it with tests/debian/make-root --set trixie trixie " + root +
              ", as root with the network; CI does)";
        return "";
    }
    return root;
}

Headless::Headless(const Setup& setup) : setup_(setup) {
    const std::string name = NameOf(setup.kind);
    std::vector<std::string> tools{"/usr/bin/" + name};
    if (setup.kind != Kind::Weston)
        tools.insert(tools.end(), {"/usr/bin/wtype", "/usr/bin/grim"});
    if (setup.kind == Kind::Labwc)
        tools.insert(tools.end(), {"/usr/bin/wlr-randr", "/usr/bin/wlrctl"});
    // The check looks through setup.root from outside, while the commands started later name plain
    // /usr/bin paths, since run-in is handed the root separately.
    for (const std::string& tool : tools)
        if (!Executable(setup.root + tool)) {
            problem_ = setup.root + tool + " is missing (" +
                       (setup.root.empty() ? "tools/install-packages installs it"
                                           : "tests/debian/make-root --set trixie installs it") +
                       ")";
            return;
        }
    root_ = geteuid() == 0;
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array.
    char pattern[] = "/tmp/zova-wl-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        problem_ = "no temporary directory";
        return;
    }
    dir_ = pattern;
    // mkdtemp makes the directory with mode 0700, so until it changes hands nobody could not even
    // enter it.
    if (root_ && chown(dir_.c_str(), Nobody, Nobody) != 0) {
        problem_ = "cannot give " + dir_ + " to nobody";
        return;
    }
    char scale[32];
    // %g keeps the number short: 1 becomes "1" and 1.5 stays "1.5", where std::to_string would
    // give "1.000000".
    std::snprintf(scale, sizeof scale, "%g", setup.scale);
    const std::string w = std::to_string(setup.width), h = std::to_string(setup.height);
    std::vector<std::string> argv;
    e2e::EnvChanges env{{"WLR_BACKENDS", "headless"},
                        {"WLR_RENDERER", "pixman"},
                        {"WLR_LIBINPUT_NO_DEVICES", "1"},
                        {"WAYLAND_DISPLAY", std::nullopt}};
    switch (setup.kind) {
    case Kind::Sway:
        Write("config", "output HEADLESS-1 resolution " + w + "x" + h + " scale " + scale +
                            "\nbindsym Mod4+Return exec touch " + File("bound") +
                            "\nbindsym --locked Mod4+b exec touch " + File("bound-locked") + "\n");
        argv = {"/usr/bin/sway", "-c", File("config")};
        break;
    case Kind::Labwc:
        // Write() does not create directories and hands over only the file itself, so the
        // directory is made first and given to nobody separately.
        mkdir(File("labwc").c_str(), 0755);
        Write("labwc/rc.xml",
              "<?xml version=\"1.0\"?>\n<labwc_config><keyboard>\n"
              "<keybind key=\"W-Return\"><action name=\"Execute\" command=\"touch " +
                  File("bound") +
                  "\"/></keybind>\n"
                  "<keybind key=\"W-b\" allowWhenLocked=\"yes\"><action "
                  "name=\"Execute\" command=\"touch " +
                  File("bound-locked") + "\"/></keybind>\n</keyboard></labwc_config>\n");
        if (root_)
            chown(File("labwc").c_str(), Nobody, Nobody);
        argv = {"/usr/bin/labwc", "-C", File("labwc")};
        break;
    case Kind::Wayfire:
        Write("wayfire.ini",
              "[core]\nplugins = session-lock command\nxwayland = false\n"
              "[command]\nbinding_bound = <super> KEY_ENTER\ncommand_bound = touch " +
                  File("bound") + "\n[output:HEADLESS-1]\nmode = " + w + "x" + h +
                  "@60000\nscale = " + scale + "\n");
        argv = {"/usr/bin/wayfire", "-c", File("wayfire.ini")};
        break;
    case Kind::Weston:
        // Weston gets its whole setup as arguments and no bindings, so BindingRan() stays false
        // for it. The scale is passed as a whole number: 1.5 would arrive as 1.
        argv = {"/usr/bin/weston",
                "--backend=headless",
                "--renderer=pixman",
                "--socket=wl-weston",
                "--width=" + w,
                "--height=" + h,
                "--scale=" + std::to_string(static_cast<int>(setup.scale)),
                "--idle-time=0"};
        break;
    }
    compositor_ = Start(argv, "compositor.log", env);
    // Its socket appears once it accepts clients.
    bool up = e2e::Eventually(
        [&] {
            // A compositor that died ends the wait at once instead of using up the 20 seconds; the
            // test after the loop tells this from success.
            if (!compositor_->Running())
                return true;
            DIR* d = opendir(dir_.c_str());
            if (d == nullptr)
                return false;
            while (dirent* e = readdir(d)) {
                std::string n = e->d_name;
                // The lock file beside a socket shares its prefix: "wayland-1" is taken,
                // "wayland-1.lock" is not.
                if ((n.rfind("wayland-", 0) == 0 || n == "wl-weston") &&
                    n.find(".lock") == std::string::npos)
                    socket_ = n;
            }
            closedir(d);
            return !socket_.empty();
        },
        e2e::Ms(20000));
    // Running() is asked again because a compositor may create its socket and still exit right
    // after.
    if (!up || socket_.empty() || !compositor_->Running()) {
        problem_ = name + " did not start on its headless backend: " + Log();
        return;
    }
    // The other kinds got their mode from the configuration or arguments. This has to come after
    // the wait, as wlr-randr finds the compositor through socket_.
    if (setup.kind == Kind::Labwc && !Run({"/usr/bin/wlr-randr", "--output", "HEADLESS-1",
                                           "--custom-mode", w + "x" + h, "--scale", scale})) {
        problem_ = "wlr-randr could not set labwc's output: " + Log();
        return;
    }
    // The seat has a keyboard for as long as a virtual one exists: one stays for the whole test,
    // as a real keyboard would, so that no key lands while a client is still asking for it.
    if (setup.kind != Kind::Weston)
        keyboard_ = Start({"/usr/bin/wtype", "-s", "3600000"}, "keyboard.log");
}

// The virtual keyboard goes before the compositor it is a client of, and both go before the
// directory that holds their logs and socket.
Headless::~Headless() {
    keyboard_.reset();
    compositor_.reset();
    if (!dir_.empty()) {
        std::string cmd = "rm -rf '" + dir_ + "'";
        int r = std::system(cmd.c_str());
        (void)r;
    }
}

std::string Headless::Log() const {
    return Slurp(File("compositor.log"));
}

// The evidence is a file the binding touches, so the answer stays true until ForgetBindings()
// removes it; call that before looking for a second press.
bool Headless::BindingRan(bool locked) const {
    return access(File(locked ? "bound-locked" : "bound").c_str(), F_OK) == 0;
}

void Headless::ForgetBindings() const {
    unlink(File("bound").c_str());
    unlink(File("bound-locked").c_str());
}

void Headless::Write(const std::string& name, const std::string& content) const {
    // The temporary stream closes at the end of the statement, so the content is on file before
    // mode and owner change.
    std::ofstream(File(name), std::ios::binary) << content;
    chmod(File(name).c_str(), 0644);
    // The compositor's user's own, so that its programs may write it too.
    if (root_ && chown(File(name).c_str(), Nobody, Nobody) != 0)
        std::fprintf(stderr, "cannot give %s to nobody\n", File(name).c_str());
}

// Only the last part of the path is kept, so two files of the same name would overwrite each
// other. A path without a slash is used whole, as npos + 1 wraps to 0.
std::string Headless::Install(const std::string& path) const {
    std::string to = File(path.substr(path.find_last_of('/') + 1));
    {
        // The block closes both streams before the copy is used: Linux refuses to execute a file
        // that is still open for writing.
        std::ifstream in(path, std::ios::binary);
        std::ofstream out(to, std::ios::binary);
        out << in.rdbuf();
    }
    chmod(to.c_str(), 0755);
    return to;
}

// Also the base for the compositor itself, at a time when socket_ is still empty; the constructor
// therefore overrides WAYLAND_DISPLAY for that start.
e2e::EnvChanges Headless::Environment() const {
    return {{"XDG_RUNTIME_DIR", dir_},
            {"HOME", dir_},
            {"WAYLAND_DISPLAY", socket_},
            {"DISPLAY", std::nullopt},
            {"ZOVA_BACKEND", std::nullopt},
            {"ZOVA_SCALE", std::nullopt},
            {"WAYLAND_DEBUG", std::nullopt},
            {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + dir_ + "/no-session-bus"}};
}

// With a Debian root the run-in script gets the root and the command. Otherwise a test run as root
// drops to nobody through setpriv, and an ordinary user's command is left as it is.
std::vector<std::string> Headless::AsUser(const std::vector<std::string>& argv) const {
    if (!setup_.root.empty()) {
        std::vector<std::string> v{std::string(ZOVA_SOURCE_DIR) + "/tests/debian/run-in",
                                   setup_.root};
        v.insert(v.end(), argv.begin(), argv.end());
        return v;
    }
    if (!root_)
        return argv;
    // setpriv replaces itself with the program, so the process id stays that of the program.
    // Clearing the groups drops root's supplementary ones.
    std::vector<std::string> v{"/usr/bin/setpriv", "--reuid=65534", "--regid=65534",
                               "--clear-groups"};
    v.insert(v.end(), argv.begin(), argv.end());
    return v;
}

std::unique_ptr<e2e::Child> Headless::Start(const std::vector<std::string>& argv,
                                            const std::string& log, const e2e::EnvChanges& extra) {
    e2e::EnvChanges env = Environment();
    // The caller's value wins over the base: a DISPLAY given in `extra` replaces the nullopt from
    // Environment().
    for (const auto& [name, value] : extra)
        env[name] = value;
    return std::make_unique<e2e::Child>(AsUser(argv), env, File(log));
}

bool Headless::Run(const std::vector<std::string>& argv) {
    std::string name = argv[0].substr(argv[0].find_last_of('/') + 1);
    // runs_ is shared with Swaymsg() and Screenshot(), so a repeated program gets a new log each
    // time, such as wtype-1.log and then wtype-2.log.
    auto c = Start(argv, name + "-" + std::to_string(++runs_) + ".log");
    // No exit within 10 seconds counts as failure, like a nonzero code.
    return c->WaitExit(e2e::Ms(10000)) == 0;
}

bool Headless::Wtype(const std::vector<std::string>& args) {
    std::vector<std::string> argv{"/usr/bin/wtype"};
    argv.insert(argv.end(), args.begin(), args.end());
    return Run(argv);
}

bool Headless::MovePointer(int dx, int dy) {
    return Run({"/usr/bin/wlrctl", "pointer", "move", std::to_string(dx), std::to_string(dy)});
}

bool Headless::Swaymsg(const std::vector<std::string>& args) {
    // sway puts its process id into the socket's name, so it is looked up by prefix. Without a
    // match, as on the other compositors, the call fails before starting anything.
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

e2e::Image Headless::Screenshot() {
    std::string name = "shot-" + std::to_string(++runs_) + ".ppm";
    auto c = Start({"/usr/bin/grim", "-t", "ppm", File(name)}, name + ".log");
    if (c->WaitExit(e2e::Ms(10000)) != 0)
        return {};
    e2e::Image img = ReadPpm(Slurp(File(name)));
    // Only the picture is deleted, about 1.4 MB at 800 x 600; grim's log stays until the directory
    // goes.
    unlink(File(name).c_str());
    return img;
}

} // namespace wltest
