// zova_wlprobe: the saver on sway's headless backend beside the X11 backend on Xvfb.
//
//   zova_wlprobe bench SECONDS RUNS ZOVA FLOOR [BEFORE]
//       Runs `ZOVA /s` at 800 x 600, Speed=100, Small pieces, for SECONDS per run, RUNS times on
//       each display in turn: on sway 1.7 headless (pixman), the layer surfaces with the input
//       inhibitor, in front of a program that had the keyboard; on Xvfb, the X11 backend; and
//       FLOOR (bench/zova_floor, an X client) under the XWayland of the same sway, in front of
//       the same program. It prints the time from exec to locked (the whole screen pieces on
//       black, and the input held: the other program lost the keyboard, or another client's
//       keyboard grab fails; for the floor, the screen black around its first piece), the
//       saver's CPU in all and after locked, its wake-ups per second after locked, the
//       compositor's or X server's CPU after locked, the saver's peak RSS, the medians and the
//       ratios of ZOVA's on sway to the floor's. With BEFORE (another build of ZOVA) it runs that
//       on sway too, in the same turn, and prints its ratios and ZOVA's to it.
//
//   zova_wlprobe lockers SECONDS RUNS ZOVA ROOT
//       On sway 1.10 headless (pixman) in the Debian 13 root ROOT (tests/debian/make-root), in
//       front of a program that had the keyboard, RUNS times in turn: `ZOVA /s` with a password
//       (the session lock) and `swaylock -c 000000`. It prints the time from exec to locked (the
//       other program lost the keyboard and the screen shows the locker alone: pieces on black,
//       or black), the locker's and sway's CPU over SECONDS once locked, the locker's peak RSS,
//       and the medians.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/picture.h"
#include "e2e/session.h"
#include "wayland/headless.h"

namespace {

using Clock = std::chrono::steady_clock;
using e2e::Ms;

const int Width = 800, Height = 600;
const char* const Ini = "[ScreenSaver.VELTANO]\nSpeed=100\nSize=Small\n";

struct Figures {
    double lockedMs = 0, cpu = 0, cpuSaving = 0, serverCpu = 0, rssMb = 0, checkMs = 0, wakeUps = 0;
};

double Seconds(const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

double MsSince(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n == 0 ? 0 : n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

const e2e::PictureOnScreen& View() {
    static e2e::Picture picture(std::string(ZOVA_SOURCE_DIR) + "/resources/picture.bmp");
    static e2e::PictureOnScreen view(picture, (Width - 640) / 2, (Height - 480) / 2, 1, 16);
    return view;
}

// Waits until the screen shows only whole pieces on black (or what `shown` accepts) and `held`
// holds; the time of each look at the screen goes to `checks`.
bool WaitLocked(const std::function<e2e::Image()>& capture, const std::function<bool()>& held,
                std::vector<double>& checks,
                const std::function<bool(const e2e::Image&)>& shown = {}) {
    return e2e::Eventually(
        [&] {
            if (!held())
                return false;
            Clock::time_point t = Clock::now();
            const e2e::Image shot = capture();
            bool covered = shown ? shown(shot) : View().PiecesShown(shot) >= 0;
            checks.push_back(MsSince(t));
            return covered;
        },
        Ms(20000), Ms(1));
}

// The rest of a run once locked: CPU and memory up to `seconds` after `start`, then SIGTERM.
bool Finish(e2e::Child& saver, pid_t server, Clock::time_point start, int seconds, Figures& f) {
    double saver0 = e2e::CpuSeconds(saver.Pid());
    double server0 = e2e::CpuSeconds(server);
    long wake0 = e2e::WakeUps(saver.Pid());
    Clock::time_point locked = Clock::now();
    std::this_thread::sleep_until(start + std::chrono::seconds(seconds));
    f.cpuSaving = e2e::CpuSeconds(saver.Pid()) - saver0;
    f.serverCpu = e2e::CpuSeconds(server) - server0;
    f.wakeUps = static_cast<double>(e2e::WakeUps(saver.Pid()) - wake0) / (MsSince(locked) / 1000);
    f.rssMb = static_cast<double>(saver.PeakRssKb()) / 1024.0;
    saver.Signal(SIGTERM);
    std::optional<int> code = saver.WaitExit(Ms(5000));
    if (code != 0) {
        std::fprintf(stderr, "zova_wlprobe: the saver ended with %d; its log:\n%s\n",
                     code.value_or(-1), saver.Log().c_str());
        return false;
    }
    f.cpu = Seconds(saver.Usage().ru_utime) + Seconds(saver.Usage().ru_stime);
    return true;
}

// The other program on sway, which logs the keys it gets and has the keyboard before the saver.
struct Victim {
    std::string keys;
    std::unique_ptr<e2e::Child> child;

    // False (said on stderr) when it never had the keyboard.
    bool Start(wltest::Headless& sway) {
        keys = sway.File("keys.log");
        child = sway.Start({sway.Install(ZOVA_WL_VICTIM), keys}, "victim.log");
        if (e2e::Eventually([&] { return Logged("focus"); }, Ms(10000)))
            return true;
        std::fprintf(stderr, "zova_wlprobe: the other program never had the keyboard\n");
        return false;
    }
    bool Logged(const char* what) const {
        std::ifstream in(keys);
        std::stringstream s;
        s << in.rdbuf();
        return s.str().find(what) != std::string::npos;
    }
};

bool OnSway(const std::string& binary, int seconds, Figures& f) {
    wltest::Headless sway(Width, Height);
    if (!sway.Problem().empty()) {
        std::fprintf(stderr, "zova_wlprobe: %s\n", sway.Problem().c_str());
        return false;
    }
    sway.Write("control.ini", Ini);
    std::string installed = sway.Install(binary);
    Victim victim;
    if (!victim.Start(sway))
        return false;
    Clock::time_point start = Clock::now();
    auto saver = sway.Start({installed, "/s"}, "zova.log", {{"ZOVA_WINDIR", sway.Dir()}});
    std::vector<double> checks;
    if (!WaitLocked([&] { return sway.Screenshot(); }, [&] { return victim.Logged("unfocus"); },
                    checks)) {
        std::fprintf(stderr, "zova_wlprobe: not locked within 20 s; the saver's log:\n%s\n",
                     saver->Log().c_str());
        return false;
    }
    f.lockedMs = MsSince(start);
    f.checkMs = Median(checks);
    return Finish(*saver, sway.Pid(), start, seconds, f);
}

bool OnXvfb(const std::string& binary, int seconds, Figures& f) {
    e2e::Session s(Width, Height);
    if (!s.Ready()) {
        std::fprintf(stderr, "zova_wlprobe: no X server: %s\n", s.ServerLog().c_str());
        return false;
    }
    s.Dir().Write("control.ini", Ini);
    Clock::time_point start = Clock::now();
    auto saver = s.Start(binary, {"/s"});
    std::vector<double> checks;
    if (!WaitLocked([&] { return s.Client().Capture(); },
                    [&] { return s.Client().KeyboardTaken(); }, checks)) {
        std::fprintf(stderr, "zova_wlprobe: not locked within 20 s; the saver's log:\n%s\n",
                     saver->Log().c_str());
        return false;
    }
    f.lockedMs = MsSince(start);
    f.checkMs = Median(checks);
    return Finish(*saver, s.ServerPid(), start, seconds, f);
}

// The floor under sway's XWayland: an X client beside the Wayland backend on the same
// compositor. Locked once the screen is black around the picture and a piece shows.
bool FloorOnSway(const std::string& floor, int seconds, Figures& f) {
    wltest::Headless sway(Width, Height);
    if (!sway.Problem().empty()) {
        std::fprintf(stderr, "zova_wlprobe: %s\n", sway.Problem().c_str());
        return false;
    }
    std::string keys = sway.File("keys.log");
    auto logged = [&](const char* what) {
        std::ifstream in(keys);
        std::stringstream s;
        s << in.rdbuf();
        return s.str().find(what) != std::string::npos;
    };
    auto victim = sway.Start({sway.Install(ZOVA_WL_VICTIM), keys}, "victim.log");
    std::string installed = sway.Install(floor);
    if (!e2e::Eventually([&] { return logged("focus"); }, Ms(10000))) {
        std::fprintf(stderr, "zova_wlprobe: the other program never had the keyboard\n");
        return false;
    }
    // sway's X display, as its own children see it.
    std::string named = sway.File("display");
    std::string display;
    if (!sway.Swaymsg({"exec", "echo $DISPLAY > " + named}) ||
        !e2e::Eventually(
            [&] {
                std::ifstream in(named);
                return static_cast<bool>(in >> display);
            },
            Ms(10000))) {
        std::fprintf(stderr, "zova_wlprobe: sway names no X display (XWayland)\n");
        return false;
    }
    Clock::time_point start = Clock::now();
    auto client = sway.Start({installed, "Small"}, "floor.log", {{"DISPLAY", display}});
    const int left = (Width - 640) / 2, top = (Height - 480) / 2;
    auto covered = [&](const e2e::Image& shot) {
        if (shot.width != Width || shot.height != Height)
            return false;
        bool piece = false;
        for (int y = 0; y < Height; ++y)
            for (int x = 0; x < Width; ++x) {
                const bool inside = x >= left && x < left + 640 && y >= top && y < top + 480;
                if (!inside && shot.At(x, y) != 0)
                    return false;
                piece = piece || (inside && shot.At(x, y) != 0);
            }
        return piece;
    };
    std::vector<double> checks;
    if (!WaitLocked([&] { return sway.Screenshot(); }, [] { return true; }, checks, covered)) {
        std::fprintf(stderr, "zova_wlprobe: the floor showed no piece within 20 s; its log:\n%s\n",
                     client->Log().c_str());
        return false;
    }
    f.lockedMs = MsSince(start);
    f.checkMs = Median(checks);
    return Finish(*client, sway.Pid(), start, seconds, f);
}

void Print(const std::string& label, const Figures& f, int seconds) {
    std::printf("%s exec to locked %.1f ms (one look at the screen %.1f ms); saver CPU %.3f s in "
                "all (%.2f%% of one core), %.3f s and %.1f wake-ups/s after locked; %s CPU after "
                "locked %.3f s; peak RSS %.1f MB\n",
                label.c_str(), f.lockedMs, f.checkMs, f.cpu, 100.0 * f.cpu / seconds, f.cpuSaving,
                f.wakeUps, label.rfind("sway", 0) == 0 ? "sway's" : "the X server's", f.serverCpu,
                f.rssMb);
}

std::string LoadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

// One locker on sway in `root`: `zova` says whether it is ZOVA (else swaylock).
bool Locker(const std::string& binary, const std::string& root, bool zova, int seconds,
            Figures& f) {
    wltest::Headless sway(wltest::Setup{wltest::Kind::Sway, Width, Height, 1, root});
    if (!sway.Problem().empty()) {
        std::fprintf(stderr, "zova_wlprobe: %s\n", sway.Problem().c_str());
        return false;
    }
    sway.Write("control.ini", std::string(Ini) + "PWProtected=1\n[ScreenSaver]\nPassword=ABC\n");
    std::string installed = zova ? sway.Install(binary) : "/usr/bin/swaylock";
    Victim victim;
    if (!victim.Start(sway))
        return false;
    Clock::time_point start = Clock::now();
    auto locker = zova ? sway.Start({installed, "/s"}, "locker.log", {{"ZOVA_WINDIR", sway.Dir()}})
                       : sway.Start({installed, "-c", "000000"}, "locker.log");
    auto black = [](const e2e::Image& s) {
        return s.width == Width &&
               std::all_of(s.pixels.begin(), s.pixels.end(), [](uint32_t p) { return p == 0; });
    };
    std::vector<double> checks;
    bool locked = e2e::Eventually(
        [&] {
            if (!victim.Logged("unfocus"))
                return false;
            Clock::time_point t = Clock::now();
            e2e::Image shot = sway.Screenshot();
            checks.push_back(MsSince(t));
            return zova ? View().PiecesShown(shot) >= 0 : black(shot);
        },
        Ms(20000), Ms(1));
    if (!locked) {
        std::fprintf(stderr, "zova_wlprobe: not locked within 20 s; the locker's log:\n%s\n",
                     locker->Log().c_str());
        return false;
    }
    f.lockedMs = MsSince(start);
    f.checkMs = Median(checks);
    double locker0 = e2e::CpuSeconds(locker->Pid());
    double sway0 = e2e::CpuSeconds(sway.Pid());
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    f.cpuSaving = e2e::CpuSeconds(locker->Pid()) - locker0;
    f.serverCpu = e2e::CpuSeconds(sway.Pid()) - sway0;
    f.rssMb = static_cast<double>(locker->PeakRssKb()) / 1024.0;
    // swaylock unlocks on SIGUSR1, as it is told to by a session manager.
    locker->Signal(zova ? SIGTERM : SIGUSR1);
    std::optional<int> code = locker->WaitExit(Ms(5000));
    if (code != 0) {
        std::fprintf(stderr, "zova_wlprobe: the locker ended with %d; its log:\n%s\n",
                     code.value_or(-1), locker->Log().c_str());
        return false;
    }
    f.cpu = Seconds(locker->Usage().ru_utime) + Seconds(locker->Usage().ru_stime);
    return true;
}

void PrintLocker(const std::string& label, const Figures& f, int seconds) {
    std::printf("%s exec to locked %.1f ms (one look at the screen %.1f ms); over %d s locked: "
                "locker CPU %.3f s (%.3f%% of one core), sway's CPU %.3f s; locker peak RSS "
                "%.1f MB\n",
                label.c_str(), f.lockedMs, f.checkMs, seconds, f.cpuSaving,
                100.0 * f.cpuSaving / seconds, f.serverCpu, f.rssMb);
}

// Runs each of `names` in turn, `runs` times (`run(d, f)` fills the figures of the d-th),
// printing each run's figures and then each one's medians with `print` (kept in `medians`
// when given); 1 when a run failed.
int Interleaved(const std::vector<const char*>& names, int runs, int seconds,
                const std::function<bool(int, Figures&)>& run,
                void (*print)(const std::string&, const Figures&, int),
                std::vector<Figures>* medians = nullptr) {
    const int n = static_cast<int>(names.size());
    std::vector<std::vector<Figures>> all(names.size());
    for (int i = 0; i < runs; ++i)
        for (int d = 0; d < n; ++d) {
            Figures f;
            if (!run(d, f))
                return 1;
            all[d].push_back(f);
            print(std::string(names[d]) + " run " + std::to_string(i + 1) + ":", f, seconds);
            std::fflush(stdout);
        }
    for (int d = 0; d < n; ++d) {
        auto median = [&](double Figures::*field) {
            std::vector<double> v;
            for (const Figures& f : all[d])
                v.push_back(f.*field);
            return Median(v);
        };
        Figures m{median(&Figures::lockedMs),  median(&Figures::cpu),   median(&Figures::cpuSaving),
                  median(&Figures::serverCpu), median(&Figures::rssMb), median(&Figures::checkMs),
                  median(&Figures::wakeUps)};
        print(std::string(names[d]) + " median:", m, seconds);
        if (medians != nullptr)
            medians->push_back(m);
    }
    return 0;
}

int Lockers(const std::string& binary, const std::string& root, int seconds, int runs) {
    std::printf("ZOVA (%s /s, protected) beside swaylock -c 000000 on sway 1.10 headless in %s at "
                "800x600, %d s locked per run, %d run(s) of each in turn; load average %s\n",
                binary.c_str(), root.c_str(), seconds, runs, LoadAverage().c_str());
    const int failed = Interleaved(
        {"ZOVA", "swaylock"}, runs, seconds,
        [&](int d, Figures& f) { return Locker(binary, root, d == 0, seconds, f); }, PrintLocker);
    std::printf("load average at the end %s\n", LoadAverage().c_str());
    return failed;
}

int Bench(const std::string& binary, const std::string& floor, int seconds, int runs,
          const std::string& before) {
    std::printf("%s /s at 800x600, Speed=100, Size=Small, %d s per run, %d run(s) on each in "
                "turn, beside the floor %s under sway's XWayland%s%s; load average %s\n",
                binary.c_str(), seconds, runs, floor.c_str(),
                before.empty() ? "" : " and the build before, ", before.c_str(),
                LoadAverage().c_str());
    std::vector<const char*> names = {"sway headless", "Xvfb", "sway floor (XWayland)"};
    if (!before.empty())
        names.push_back("sway headless, before");
    std::vector<Figures> m;
    if (Interleaved(
            names, runs, seconds,
            [&](int d, Figures& f) {
                return d == 0   ? OnSway(binary, seconds, f)
                       : d == 1 ? OnXvfb(binary, seconds, f)
                       : d == 2 ? FloorOnSway(floor, seconds, f)
                                : OnSway(before, seconds, f);
            },
            Print, &m) != 0)
        return 1;
    auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
    auto ratios = [&](const char* label, const Figures& f) {
        std::printf("%s on sway / the floor under XWayland, medians: CPU after locked %.2fx, "
                    "wake-ups %.2fx, sway's CPU %.2fx, peak RSS %.2fx\n",
                    label, ratio(f.cpuSaving, m[2].cpuSaving), ratio(f.wakeUps, m[2].wakeUps),
                    ratio(f.serverCpu, m[2].serverCpu), ratio(f.rssMb, m[2].rssMb));
    };
    ratios("ZOVA", m[0]);
    if (!before.empty()) {
        ratios("ZOVA before", m[3]);
        std::printf("ZOVA / before on sway, medians: CPU after locked %.2fx, wake-ups %.2fx, "
                    "sway's CPU %.2fx, peak RSS %.2fx\n",
                    ratio(m[0].cpuSaving, m[3].cpuSaving), ratio(m[0].wakeUps, m[3].wakeUps),
                    ratio(m[0].serverCpu, m[3].serverCpu), ratio(m[0].rssMb, m[3].rssMb));
    }
    std::printf("load average at the end %s\n", LoadAverage().c_str());
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> a(argv + 1, argv + argc);
    if ((a.size() == 5 || a.size() == 6) && a[0] == "bench")
        return Bench(a[3], a[4], std::max(1, std::atoi(a[1].c_str())),
                     std::max(1, std::atoi(a[2].c_str())), a.size() == 6 ? a[5] : "");
    if (a.size() == 5 && a[0] == "lockers")
        return Lockers(a[3], a[4], std::max(1, std::atoi(a[1].c_str())),
                       std::max(1, std::atoi(a[2].c_str())));
    std::fprintf(stderr, "usage: zova_wlprobe bench SECONDS RUNS ZOVA FLOOR [BEFORE]\n"
                         "       zova_wlprobe lockers SECONDS RUNS ZOVA ROOT\n");
    return 2;
}
