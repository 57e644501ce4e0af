// zova_xprobe: the end-to-end machinery as a tool.
//
//   zova_xprobe bench SECONDS RUNS WxH[,WxH...] Small|Large[,...] FLOOR ZOVA [ZOVA]
//       Runs FLOOR (bench/zova_floor) and `ZOVA /s` on a private X server of each size at
//       Speed=100 with each piece size for SECONDS per run, each in turn, RUNS times over, and
//       prints their CPU time in all, from the first frame + 1 s their CPU, wake-ups and the X
//       server's CPU per second, their peak RSS and the time from exec to the first frame on the
//       screen and to the keyboard and pointer held; the medians and the ratios to the floor's
//       (and of the first ZOVA to the second); and, through xtrace, the replies each ZOVA waited
//       for per tick.
//   zova_xprobe shot ZOVA OUT.png WIDTHxHEIGHT SPEED Small|Large full|PIECES [SCALE]
//       Saves a screenshot once the whole picture stands, or once PIECES pieces show.
//   zova_xprobe stopped ZOVA [RUNS [xvfb|xephyr [shown|connecting]]]
//       Starts `ZOVA /s` on a private 800 x 600 server (Xvfb, or a nested Xephyr), stops the
//       server (SIGSTOP) once the first frame shows (or before the saver connects: it waits
//       for the server's greeting), and times from SIGTERM, SIGINT and SIGHUP in turn to the
//       saver's end, RUNS (21) times; prints every time and the median.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "e2e/picture.h"
#include "e2e/session.h"

namespace {

using Clock = std::chrono::steady_clock;
using e2e::Ms;

std::string Ini(int speed, const std::string& size) {
    return "[ScreenSaver.VELTANO]\nSpeed=" + std::to_string(speed) + "\nSize=" + size + "\n";
}

struct Figures {
    double cpu = 0, steadyMs = 0, wakeUps = 0, serverMs = 0, rssMb = 0, firstFrameMs = 0,
           lockedMs = 0;
};

double Seconds(const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

bool Black(const e2e::Image& image) {
    return !image.pixels.empty() &&
           std::all_of(image.pixels.begin(), image.pixels.end(), [](uint32_t p) { return p == 0; });
}

// The first frame: the screen, which shows the server's grey weave until then, is black. Three
// rows stand for it, so that looking costs the server next to nothing.
bool FirstFrameShown(e2e::Session& s, int w, int h) {
    return Black(s.Client().Capture(0, 0, w, 1)) && Black(s.Client().Capture(0, h / 2, w, 1)) &&
           Black(s.Client().Capture(0, h - 1, w, 1));
}

struct Lane {
    int width = 800, height = 600;
    std::string pieces = "Small";
};

// One run of `binary` (the floor takes the piece size as its argument, a saver runs as `/s`):
// the CPU in all, and from the first frame + 1 s to the end the CPU, the wake-ups and the X
// server's CPU per second.
bool BenchRun(const std::string& binary, bool floor, const Lane& lane, int seconds, Figures& f) {
    const int w = lane.width, h = lane.height;
    e2e::Session s(w, h);
    if (!s.Ready()) {
        std::fprintf(stderr, "zova_xprobe: no X server: %s\n", s.ServerLog().c_str());
        return false;
    }
    s.Dir().Write("control.ini", Ini(100, lane.pieces));
    Clock::time_point start = Clock::now();
    std::unique_ptr<e2e::Child> saver = s.Start(binary, {floor ? lane.pieces : std::string("/s")});
    bool shown = e2e::Eventually([&] { return FirstFrameShown(s, w, h); }, Ms(10000), Ms(1));
    Clock::time_point first = Clock::now();
    // Locked: the keyboard and the pointer are held too (another client's grab fails).
    bool held =
        shown &&
        e2e::Eventually([&] { return s.Client().KeyboardTaken() && s.Client().PointerTaken(); },
                        Ms(10000), Ms(1));
    Clock::time_point locked = Clock::now();
    if (!shown || !held || !saver->Running()) {
        std::fprintf(stderr,
                     "zova_xprobe: no frame or no grabs within 10 s; the saver's log:\n%s\n",
                     saver->Log().c_str());
        return false;
    }
    std::this_thread::sleep_until(first + std::chrono::seconds(1));
    Clock::time_point steady = Clock::now();
    const double cpu0 = e2e::CpuSeconds(saver->Pid()), server0 = e2e::CpuSeconds(s.ServerPid());
    const long wake0 = e2e::WakeUps(saver->Pid());
    std::this_thread::sleep_until(start + std::chrono::seconds(seconds));
    const double cpu1 = e2e::CpuSeconds(saver->Pid()), server1 = e2e::CpuSeconds(s.ServerPid());
    const long wake1 = e2e::WakeUps(saver->Pid());
    const double span = std::chrono::duration<double>(Clock::now() - steady).count();
    const long rss = saver->PeakRssKb();
    saver->Signal(SIGTERM);
    std::optional<int> code = saver->WaitExit(Ms(5000));
    if (code != 0) {
        std::fprintf(stderr, "zova_xprobe: %s ended with %d; its log:\n%s\n", binary.c_str(),
                     code.value_or(-1), saver->Log().c_str());
        return false;
    }
    f.cpu = Seconds(saver->Usage().ru_utime) + Seconds(saver->Usage().ru_stime);
    f.steadyMs = 1000.0 * (cpu1 - cpu0) / span;
    f.wakeUps = static_cast<double>(wake1 - wake0) / span;
    f.serverMs = 1000.0 * (server1 - server0) / span;
    f.rssMb = static_cast<double>(rss) / 1024.0;
    f.firstFrameMs = std::chrono::duration<double, std::milli>(first - start).count();
    f.lockedMs = std::chrono::duration<double, std::milli>(locked - start).count();
    return true;
}

void Print(const std::string& label, const Figures& f) {
    std::printf("%-28s %8.3f %9.2f %9.1f %9.2f %8.1f %8.1f %8.1f\n", label.c_str(), f.cpu,
                f.steadyMs, f.wakeUps, f.serverMs, f.rssMb, f.firstFrameMs, f.lockedMs);
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

std::string LoadAverage() {
    std::ifstream in("/proc/loadavg");
    double one = 0, five = 0, fifteen = 0;
    in >> one >> five >> fifteen;
    char text[64];
    std::snprintf(text, sizeof text, "%.2f %.2f %.2f", one, five, fifteen);
    return text;
}

// A display number that neither a server nor a proxy uses.
std::string FreeDisplay() {
    for (int n = 200; n < 1000; ++n) {
        std::string number = std::to_string(n);
        if (access(("/tmp/.X11-unix/X" + number).c_str(), F_OK) != 0 &&
            access(("/tmp/.X" + number + "-lock").c_str(), F_OK) != 0) {
            number.insert(number.begin(), ':');
            return number;
        }
    }
    return "";
}

struct Trips {
    long replies = 0, pieces = 0;
};

// The requests that waited for the server, counted on the wire: a run through xtrace, a proxy
// between the saver and the server that logs every request and reply. After the first piece
// drawn, replies (and errors, which answer a request too) over the pieces drawn, one per tick.
bool TraceRun(const std::string& binary, int seconds, Trips& t) {
    const int w = 800, h = 600;
    e2e::Session s(w, h);
    std::string fake = FreeDisplay();
    if (!s.Ready() || fake.empty()) {
        std::fprintf(stderr, "zova_xprobe: no X server, or no display number free\n");
        return false;
    }
    s.Dir().Write("control.ini", Ini(100, "Small"));
    std::string trace = s.Dir().File("xtrace.log");
    e2e::Child proxy({"/usr/bin/xtrace", "-n", "-k", "-d", s.Display(), "-D", fake, "-o", trace},
                     {}, s.Dir().File("xtrace.out"));
    std::string socket = "/tmp/.X11-unix/X" + fake.substr(1);
    if (!e2e::Eventually([&] { return access(socket.c_str(), F_OK) == 0 || !proxy.Running(); },
                         Ms(10000)) ||
        !proxy.Running()) {
        std::fprintf(stderr, "zova_xprobe: xtrace did not start: %s\n", proxy.Log().c_str());
        return false;
    }
    Clock::time_point start = Clock::now();
    std::unique_ptr<e2e::Child> saver = s.Start(binary, {"/s"}, {{"DISPLAY", fake}});
    bool shown = e2e::Eventually([&] { return FirstFrameShown(s, w, h); }, Ms(10000), Ms(1));
    std::this_thread::sleep_until(start + std::chrono::seconds(seconds));
    saver->Signal(SIGTERM);
    std::optional<int> code = saver->WaitExit(Ms(5000));
    proxy.Signal(SIGTERM);
    proxy.WaitExit(Ms(5000));
    if (!shown || code != 0) {
        std::fprintf(stderr,
                     "zova_xprobe: the traced saver showed no frame or ended with %d:\n%s\n",
                     code.value_or(-1), saver->Log().c_str());
        return false;
    }
    std::ifstream in(trace);
    std::string line;
    bool drawing = false;
    while (std::getline(in, line)) {
        // A piece: a put of 40 x 30 pixels (Small pieces of the 640 x 480 picture at scale 1).
        bool request = line.find(":<:") != std::string::npos;
        if (request && line.find("PutImage") != std::string::npos &&
            (line.find("src-width=40 src-height=30") != std::string::npos ||
             line.find(" width=40 height=30") != std::string::npos)) {
            drawing = true;
            ++t.pieces;
        } else if (drawing && !request &&
                   (line.find(": Reply to ") != std::string::npos ||
                    line.find(": Error ") != std::string::npos ||
                    line.find(":Error") != std::string::npos))
            ++t.replies;
    }
    return t.pieces > 0;
}

const char* const Header =
    "                               CPU s  steady    wake-ups  X server  peak RSS"
    "    first   held\n"
    "                               in all  ms/s      per s     ms/s      MB"
    "          frame ms ms\n";

// Every lane (size and pieces) in turn, and in each the floor and every saver in turn, RUNS
// times over: the medians per lane and the ratios of each saver's to the floor's and of the first
// saver's to the second's.
int Bench(const std::string& floor, const std::vector<std::string>& savers,
          const std::vector<Lane>& lanes, int seconds, int runs) {
    std::vector<std::string> binaries{floor};
    binaries.insert(binaries.end(), savers.begin(), savers.end());
    std::printf("Speed=100, %d s per run from exec, steady figures from the first frame + 1 s, "
                "%d run(s) of each in turn; load average %s\n",
                seconds, runs, LoadAverage().c_str());
    for (size_t b = 0; b < binaries.size(); ++b)
        std::printf("  [%zu] %s%s\n", b, binaries[b].c_str(), b == 0 ? " (the floor)" : "");
    // all[lane][binary][run]
    std::vector<std::vector<std::vector<Figures>>> all(
        lanes.size(), std::vector<std::vector<Figures>>(binaries.size()));
    std::printf("%s", Header);
    for (int i = 0; i < runs; ++i)
        for (size_t l = 0; l < lanes.size(); ++l)
            for (size_t b = 0; b < binaries.size(); ++b) {
                Figures f;
                if (!BenchRun(binaries[b], b == 0, lanes[l], seconds, f))
                    return 1;
                all[l][b].push_back(f);
                char label[96];
                std::snprintf(label, sizeof label, "%dx%d %s [%zu] run %d", lanes[l].width,
                              lanes[l].height, lanes[l].pieces.c_str(), b, i + 1);
                Print(label, f);
                std::fflush(stdout);
            }
    std::printf("\nmedians, and ratios to the floor [0]%s\n%s",
                savers.size() == 2 ? " and of [1] to [2]" : "", Header);
    for (size_t l = 0; l < lanes.size(); ++l) {
        std::vector<Figures> medians;
        for (size_t b = 0; b < binaries.size(); ++b) {
            auto median = [&](double Figures::*field) {
                std::vector<double> v;
                for (const Figures& f : all[l][b])
                    v.push_back(f.*field);
                return Median(v);
            };
            medians.push_back(Figures{median(&Figures::cpu), median(&Figures::steadyMs),
                                      median(&Figures::wakeUps), median(&Figures::serverMs),
                                      median(&Figures::rssMb), median(&Figures::firstFrameMs),
                                      median(&Figures::lockedMs)});
            char label[96];
            std::snprintf(label, sizeof label, "%dx%d %s [%zu]", lanes[l].width, lanes[l].height,
                          lanes[l].pieces.c_str(), b);
            Print(label, medians.back());
        }
        auto ratio = [&](size_t a, size_t b) {
            const Figures &x = medians[a], &y = medians[b];
            char label[96];
            std::snprintf(label, sizeof label, "%dx%d %s [%zu]/[%zu]", lanes[l].width,
                          lanes[l].height, lanes[l].pieces.c_str(), a, b);
            Print(label, Figures{x.cpu / y.cpu, x.steadyMs / y.steadyMs, x.wakeUps / y.wakeUps,
                                 x.serverMs / y.serverMs, x.rssMb / y.rssMb,
                                 x.firstFrameMs / y.firstFrameMs, x.lockedMs / y.lockedMs});
        };
        for (size_t b = 1; b < binaries.size(); ++b)
            ratio(b, 0);
        if (savers.size() == 2)
            ratio(1, 2);
    }
    if (access("/usr/bin/xtrace", X_OK) != 0) {
        std::printf("round trips: not counted, /usr/bin/xtrace is missing (tools/install-packages "
                    "installs it)\n");
    } else {
        for (const std::string& binary : savers) {
            Trips t;
            if (!TraceRun(binary, seconds, t))
                return 1;
            std::printf("%s through xtrace at 800x600 Small, %d s: %ld replies over %ld pieces "
                        "drawn after the first: %.2f round trips per tick at most\n",
                        binary.c_str(), seconds, t.replies, t.pieces,
                        static_cast<double>(t.replies) / static_cast<double>(t.pieces));
        }
    }
    std::printf("load average at the end %s\n", LoadAverage().c_str());
    return 0;
}

std::vector<std::string> Split(const std::string& list) {
    std::vector<std::string> out;
    size_t at = 0;
    while (at <= list.size()) {
        size_t comma = list.find(',', at);
        if (comma == std::string::npos)
            comma = list.size();
        if (comma > at)
            out.push_back(list.substr(at, comma - at));
        at = comma + 1;
    }
    return out;
}

int Shot(const std::string& binary, const std::string& out, int w, int h, int speed,
         const std::string& size, const std::string& when, int scale) {
    e2e::Picture picture(std::string(ZOVA_SOURCE_DIR) + "/resources/picture.bmp");
    e2e::Session s(w, h);
    if (!s.Ready() || !picture.Loaded()) {
        std::fprintf(stderr, "zova_xprobe: no X server or no picture\n");
        return 1;
    }
    s.Dir().Write("control.ini", Ini(speed, size));
    e2e::EnvChanges extra;
    if (scale > 0)
        extra["ZOVA_SCALE"] = std::to_string(scale);
    else
        scale = std::max(1, std::min(w / 640, h / 480));
    int lw = w / scale, lh = h / scale;
    if (lw == 640 && lh > 480)
        lh = 480; // the saver keeps a screen just as wide as the picture to its height
    int ox = (w - lw * scale) / 2 + (lw > 640 ? (lw - 640) / 2 : 0) * scale;
    int oy = (h - lh * scale) / 2 + (lw > 640 ? (lh - 480) / 2 : 0) * scale;
    e2e::PictureOnScreen view(picture, ox, oy, scale, size == "Small" ? 16 : 4);
    std::unique_ptr<e2e::Child> saver = s.Start(binary, {"/s"}, extra);
    int pieces = when == "full" ? view.Pieces() : std::atoi(when.c_str());
    e2e::Image screen;
    bool ready = e2e::Eventually(
        [&] {
            screen = s.Client().Capture();
            return when == "full" ? view.Mismatches(screen) == 0
                                  : view.PiecesShown(screen) >= pieces;
        },
        Ms(120000), Ms(5));
    saver->Signal(SIGTERM);
    saver->WaitExit(Ms(5000));
    if (!ready || !e2e::WritePng(screen, out)) {
        std::fprintf(stderr, "zova_xprobe: no such screen, or %s unwritable\n", out.c_str());
        return 1;
    }
    return 0;
}

int Stopped(const std::string& binary, int runs, bool nested, bool connecting) {
    std::printf("%s /s on %s, stopped %s, %d run(s): milliseconds from the signal to the "
                "end\n",
                binary.c_str(), nested ? "Xephyr" : "Xvfb",
                connecting ? "before it connects" : "after the first frame", runs);
    const int signals[] = {SIGTERM, SIGINT, SIGHUP};
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        e2e::Session s(e2e::ServerSpec{800, 600, 24, 1, nested, {}});
        if (!s.Ready()) {
            std::fprintf(stderr, "zova_xprobe: no X server: %s\n", s.ServerLog().c_str());
            return 1;
        }
        s.Dir().Write("control.ini", Ini(100, "Small"));
        std::unique_ptr<e2e::Child> saver = s.Start(binary, {"/s"});
        if (!e2e::Eventually([&] { return Black(s.Client().Capture(0, 0, 800, 1)); }, Ms(10000),
                             Ms(1))) {
            std::fprintf(stderr, "zova_xprobe: no frame within 10 s\n");
            return 1;
        }
        kill(s.ServerPid(), SIGSTOP);
        int signal = signals[i % 3];
        Clock::time_point sent = Clock::now();
        saver->Signal(signal);
        std::optional<int> code = saver->WaitExit(Ms(10000));
        double ms = std::chrono::duration<double, std::milli>(Clock::now() - sent).count();
        kill(s.ServerPid(), SIGCONT);
        if (code != 0) {
            std::fprintf(stderr, "zova_xprobe: the saver ended with %d after signal %d\n",
                         code.value_or(-1), signal);
            return 1;
        }
        times.push_back(ms);
        std::printf("run %d (signal %d): %.2f ms\n", i + 1, signal, ms);
        std::fflush(stdout);
    }
    std::printf("median: %.2f ms, longest %.2f ms\n", Median(times),
                *std::max_element(times.begin(), times.end()));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> a(argv + 1, argv + argc);
    if (a.size() >= 7 && a[0] == "bench") {
        std::vector<Lane> lanes;
        for (const std::string& size : Split(a[3]))
            for (const std::string& pieces : Split(a[4])) {
                Lane lane{0, 0, pieces};
                if (std::sscanf(size.c_str(), "%dx%d", &lane.width, &lane.height) != 2 ||
                    (pieces != "Small" && pieces != "Large")) {
                    std::fprintf(stderr, "zova_xprobe: no such lane: %s %s\n", size.c_str(),
                                 pieces.c_str());
                    return 2;
                }
                lanes.push_back(lane);
            }
        return Bench(a[5], std::vector<std::string>(a.begin() + 6, a.end()), lanes,
                     std::max(2, std::atoi(a[1].c_str())), std::max(1, std::atoi(a[2].c_str())));
    }
    if (a.size() >= 2 && a[0] == "stopped")
        return Stopped(a[1], a.size() > 2 ? std::max(1, std::atoi(a[2].c_str())) : 21,
                       a.size() > 3 && a[3] == "xephyr", a.size() > 4 && a[4] == "connecting");
    int w = 0, h = 0;
    if (a.size() >= 7 && a[0] == "shot" && std::sscanf(a[3].c_str(), "%dx%d", &w, &h) == 2)
        return Shot(a[1], a[2], w, h, std::atoi(a[4].c_str()), a[5], a[6],
                    a.size() > 7 ? std::atoi(a[7].c_str()) : 0);
    std::fprintf(stderr,
                 "usage: zova_xprobe bench SECONDS RUNS WxH[,WxH...] Small|Large[,...] FLOOR "
                 "ZOVA [ZOVA]\n"
                 "       zova_xprobe shot ZOVA OUT.png WxH SPEED Small|Large full|PIECES "
                 "[SCALE]\n"
                 "       zova_xprobe stopped ZOVA [RUNS [xvfb|xephyr [shown|connecting]]]\n");
    return 2;
}
