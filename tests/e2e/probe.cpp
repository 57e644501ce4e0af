// zova_xprobe: the end-to-end machinery as a tool.
//
//   zova_xprobe bench ZOVA [SECONDS [RUNS]]
//       Runs `ZOVA /s` on a private 800 x 600 X server at Speed=100 with Small pieces for SECONDS
//       (30) per run and prints its CPU time, the X server's, its peak RSS and the time from
//       exec to its first frame on the screen; with RUNS > 1, the medians too.
//   zova_xprobe shot ZOVA OUT.png WIDTHxHEIGHT SPEED Small|Large full|PIECES [SCALE]
//       Saves a screenshot once the whole picture stands, or once PIECES pieces show.
//   zova_xprobe stopped ZOVA [RUNS [xephyr]]
//       Starts `ZOVA /s` on a private 800 x 600 server (Xvfb, or a nested Xephyr), stops the
//       server (SIGSTOP) once the first frame shows, and times from SIGTERM, SIGINT and SIGHUP
//       in turn to the saver's end, RUNS (21) times; prints every time and the median.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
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
    double cpu = 0, cpuStart = 0, cpuSaving = 0, serverCpu = 0, rssMb = 0, firstFrameMs = 0;
};

double Seconds(const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

bool Black(const e2e::Image& image) {
    return !image.pixels.empty() &&
           std::all_of(image.pixels.begin(), image.pixels.end(), [](uint32_t p) { return p == 0; });
}

bool BenchRun(const std::string& binary, int seconds, Figures& f) {
    const int w = 800, h = 600;
    e2e::Session s(w, h);
    if (!s.Ready()) {
        std::fprintf(stderr, "zova_xprobe: no X server: %s\n", s.ServerLog().c_str());
        return false;
    }
    s.Dir().Write("control.ini", Ini(100, "Small"));
    double server0 = e2e::CpuSeconds(s.ServerPid());
    Clock::time_point start = Clock::now();
    std::unique_ptr<e2e::Child> saver = s.Start(binary, {"/s"});
    // The first frame: the screen, which shows the server's grey weave until then, is black.
    // Three rows stand for it, so that looking costs the server next to nothing.
    bool shown = e2e::Eventually(
        [&] {
            return Black(s.Client().Capture(0, 0, w, 1)) &&
                   Black(s.Client().Capture(0, h / 2, w, 1)) &&
                   Black(s.Client().Capture(0, h - 1, w, 1));
        },
        Ms(10000), Ms(1));
    Clock::time_point first = Clock::now();
    if (!shown || !saver->Running()) {
        std::fprintf(stderr, "zova_xprobe: no frame within 10 s; the saver's log:\n%s\n",
                     saver->Log().c_str());
        return false;
    }
    double cpuAtFirst = e2e::CpuSeconds(saver->Pid());
    std::this_thread::sleep_until(start + std::chrono::seconds(seconds));
    double cpuAtEnd = e2e::CpuSeconds(saver->Pid());
    double server1 = e2e::CpuSeconds(s.ServerPid());
    long rss = e2e::PeakRssKb(saver->Pid());
    saver->Signal(SIGTERM);
    std::optional<int> code = saver->WaitExit(Ms(5000));
    if (code != 0) {
        std::fprintf(stderr, "zova_xprobe: the saver ended with %d; its log:\n%s\n",
                     code.value_or(-1), saver->Log().c_str());
        return false;
    }
    f.cpu = Seconds(saver->Usage().ru_utime) + Seconds(saver->Usage().ru_stime);
    f.cpuStart = cpuAtFirst;
    f.cpuSaving = cpuAtEnd - cpuAtFirst;
    f.serverCpu = server1 - server0;
    f.rssMb = static_cast<double>(std::max(rss, saver->Usage().ru_maxrss)) / 1024.0;
    f.firstFrameMs = std::chrono::duration<double, std::milli>(first - start).count();
    return true;
}

void Print(const char* label, const Figures& f, int seconds) {
    std::printf("%s CPU %.3f s in all (%.2f%% of one core), of which %.3f s up to the first "
                "frame and %.3f s (%.2f%%) saving after it; X server CPU %.3f s; peak RSS "
                "%.1f MB; exec to first frame %.1f ms\n",
                label, f.cpu, 100.0 * f.cpu / seconds, f.cpuStart, f.cpuSaving,
                100.0 * f.cpuSaving / seconds, f.serverCpu, f.rssMb, f.firstFrameMs);
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

int Bench(const std::string& binary, int seconds, int runs) {
    std::printf("%s /s at 800x600, Speed=100, Size=Small, %d s per run, %d run(s)\n",
                binary.c_str(), seconds, runs);
    std::vector<Figures> all;
    for (int i = 0; i < runs; ++i) {
        Figures f;
        if (!BenchRun(binary, seconds, f))
            return 1;
        all.push_back(f);
        Print(("run " + std::to_string(i + 1) + ":").c_str(), f, seconds);
        std::fflush(stdout);
    }
    if (runs > 1) {
        auto median = [&](double Figures::*field) {
            std::vector<double> v;
            for (const Figures& f : all)
                v.push_back(f.*field);
            return Median(v);
        };
        Figures m{median(&Figures::cpu),       median(&Figures::cpuStart),
                  median(&Figures::cpuSaving), median(&Figures::serverCpu),
                  median(&Figures::rssMb),     median(&Figures::firstFrameMs)};
        Print("median:", m, seconds);
    }
    return 0;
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

int Stopped(const std::string& binary, int runs, bool nested) {
    std::printf("%s /s on a stopped %s, %d run(s): milliseconds from the signal to the end\n",
                binary.c_str(), nested ? "Xephyr" : "Xvfb", runs);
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
    if (a.size() >= 2 && a[0] == "bench")
        return Bench(a[1], a.size() > 2 ? std::atoi(a[2].c_str()) : 30,
                     a.size() > 3 ? std::max(1, std::atoi(a[3].c_str())) : 1);
    if (a.size() >= 2 && a[0] == "stopped")
        return Stopped(a[1], a.size() > 2 ? std::max(1, std::atoi(a[2].c_str())) : 21,
                       a.size() > 3 && a[3] == "xephyr");
    int w = 0, h = 0;
    if (a.size() >= 7 && a[0] == "shot" && std::sscanf(a[3].c_str(), "%dx%d", &w, &h) == 2)
        return Shot(a[1], a[2], w, h, std::atoi(a[4].c_str()), a[5], a[6],
                    a.size() > 7 ? std::atoi(a[7].c_str()) : 0);
    std::fprintf(stderr, "usage: zova_xprobe bench ZOVA [SECONDS [RUNS]]\n"
                         "       zova_xprobe shot ZOVA OUT.png WxH SPEED Small|Large full|PIECES "
                         "[SCALE]\n"
                         "       zova_xprobe stopped ZOVA [RUNS [xephyr]]\n");
    return 2;
}
