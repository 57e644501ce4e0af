// zova_xhack: ZOVA as xscreensaver's hack, for the pictures in docs/.
//
//   zova_xhack hack ZOVA OUT.png WIDTHxHEIGHT SPEED Small|Large full|PIECES
//       Runs xscreensaver with `ZOVA /s` as its hack on a private X server, activates it and
//       saves a screenshot once the whole picture stands, or once PIECES pieces show.
//   zova_xhack preview ZOVA OUT.png WIDTHxHEIGHT SPEED Small|Large
//       xscreensaver's settings dialog once its preview pane shows the whole picture.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "e2e/picture.h"
#include "e2e/session.h"
#include "e2e/xscreensaver.h"

namespace {

using e2e::Ms;

std::string Ini(int speed, const std::string& size) {
    return "[ScreenSaver.VELTANO]\nSpeed=" + std::to_string(speed) + "\nSize=" + size + "\n";
}

std::string ProgramLine(const std::string& binary) {
    return "\"ZOVA\" " + binary + " /s";
}

int Hack(const std::string& binary, const std::string& out, int w, int h, int speed,
         const std::string& size, const std::string& when) {
    e2e::Picture picture(std::string(ZOVA_SOURCE_DIR) + "/resources/picture.bmp");
    const std::string why = e2e::XScreenSaver::Unavailable();
    e2e::Session s(w, h);
    if (!why.empty() || !s.Ready() || !picture.Loaded()) {
        std::fprintf(stderr, "zova_xhack: %s\n",
                     why.empty() ? "no X server or no picture" : why.c_str());
        return 1;
    }
    s.Dir().Write("control.ini", Ini(speed, size));
    e2e::XScreenSaver xss(s, ProgramLine(binary));
    const int scale = std::max(1, std::min(w / 640, h / 480));
    e2e::PictureOnScreen view(picture, (w / scale - 640) / 2 * scale + (w % scale) / 2,
                              (h / scale - 480) / 2 * scale + (h % scale) / 2, scale,
                              size == "Small" ? 16 : 4);
    const int pieces = when == "full" ? view.Pieces() : std::atoi(when.c_str());
    e2e::Image screen;
    bool ready = xss.Command("-activate") &&
                 e2e::Eventually(
                     [&] {
                         screen = s.Client().Capture();
                         return when == "full" ? view.Mismatches(screen) == 0
                                               : view.PiecesShown(screen) >= pieces;
                     },
                     Ms(120000), Ms(5));
    if (!ready || !e2e::WritePng(screen, out)) {
        std::fprintf(stderr,
                     "zova_xhack: no such screen, or %s unwritable; xscreensaver's log:\n%s\n",
                     out.c_str(), xss.Log().c_str());
        return 1;
    }
    return 0;
}

int Preview(const std::string& binary, const std::string& out, int w, int h, int speed,
            const std::string& size) {
    e2e::Picture picture(std::string(ZOVA_SOURCE_DIR) + "/resources/picture.bmp");
    const std::string why = e2e::XScreenSaver::Unavailable();
    e2e::Session s(w, h);
    if (!why.empty() || !s.Ready() || !picture.Loaded()) {
        std::fprintf(stderr, "zova_xhack: %s\n",
                     why.empty() ? "no X server or no picture" : why.c_str());
        return 1;
    }
    s.Dir().Write("control.ini", Ini(speed, size));
    e2e::XScreenSaver xss(s, ProgramLine(binary));
    std::unique_ptr<e2e::Child> settings = xss.Settings();
    std::vector<pid_t> hacks;
    std::vector<int> pane;
    e2e::Image screen;
    bool ready = e2e::Eventually(
        [&] {
            hacks = e2e::ProcessesOf(binary, "ZOVA_WINDIR=" + s.Dir().Path());
            if (hacks.size() != 1)
                return false;
            pane = s.Client().WindowRect(std::strtoul(
                e2e::EnvironmentOf(hacks[0], "XSCREENSAVER_WINDOW").c_str(), nullptr, 0));
            if (pane.size() != 4)
                return false;
            e2e::Image expected =
                e2e::Fitted(picture, 640, 480, pane[2], pane[3], e2e::FitRect(pane[2], pane[3]));
            screen = s.Client().Capture();
            return e2e::Differences(s.Client().Capture(pane[0], pane[1], pane[2], pane[3]),
                                    expected) == 0;
        },
        Ms(60000), Ms(10));
    if (!ready || !e2e::WritePng(screen, out)) {
        std::fprintf(stderr, "zova_xhack: no preview, or %s unwritable; the settings' log:\n%s\n",
                     out.c_str(), settings->Log().c_str());
        return 1;
    }
    std::printf("preview pane %dx%d at %d,%d\n", pane[2], pane[3], pane[0], pane[1]);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> a(argv + 1, argv + argc);
    int w = 0, h = 0;
    if (a.size() >= 7 && a[0] == "hack" && std::sscanf(a[3].c_str(), "%dx%d", &w, &h) == 2)
        return Hack(a[1], a[2], w, h, std::atoi(a[4].c_str()), a[5], a[6]);
    if (a.size() >= 6 && a[0] == "preview" && std::sscanf(a[3].c_str(), "%dx%d", &w, &h) == 2)
        return Preview(a[1], a[2], w, h, std::atoi(a[4].c_str()), a[5]);
    std::fprintf(stderr, "usage: zova_xhack hack ZOVA OUT.png WxH SPEED Small|Large full|PIECES\n"
                         "       zova_xhack preview ZOVA OUT.png WxH SPEED Small|Large\n");
    return 2;
}
