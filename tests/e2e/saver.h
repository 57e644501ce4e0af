// The saver of a test executable (ZOVA_BINARY) on a fresh server of its own, judged by what the
// screen shows: black with whole pieces of the picture from resources/picture.bmp.
#pragma once

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>

#include "e2e/picture.h"
#include "e2e/session.h"

namespace e2e {

inline const std::string& ZovaBinary() {
    static const std::string binary = ZOVA_BINARY;
    return binary;
}

inline const std::string& LsanSuppressions() {
    static const std::string path = std::string(ZOVA_SOURCE_DIR) + "/tests/lsan-system.supp";
    return path;
}

inline const Picture& ThePicture() {
    static Picture picture(std::string(ZOVA_SOURCE_DIR) + "/resources/picture.bmp");
    return picture;
}

inline std::string Ini(int speed, const char* size) {
    return "[ScreenSaver.VELTANO]\nSpeed=" + std::to_string(speed) + "\nSize=" + size + "\n";
}

// Starts the saver on a fresh server and waits until it covers the screen: black, with whole
// pieces of the picture at most.
struct Running {
    Session session;
    std::unique_ptr<Child> saver;
    PictureOnScreen view;

    Running(const ServerSpec& spec, const std::string& ini, int originX, int originY, int scale,
            int grid, const EnvChanges& extra = {},
            const std::function<void(XClient&)>& prepare = nullptr)
        : session(spec, LsanSuppressions()),
          view(ThePicture(), originX, originY, scale, grid,
               session.Ready() ? session.Client().Colours() : ColourBits{}) {
        if (!session.Ready())
            return;
        session.Dir().Write("control.ini", ini);
        if (prepare)
            prepare(session.Client());
        saver = session.Start(ZovaBinary(), {"/s"}, extra);
    }

    Running(int width, int height, const std::string& ini, int originX, int originY, int scale,
            int grid, const EnvChanges& extra = {}, int pointerX = -1, int pointerY = -1,
            const std::function<void(XClient&)>& prepare = nullptr)
        : Running(ServerSpec{width, height, 24, 1, false, {}}, ini, originX, originY, scale, grid,
                  extra, [&](XClient& c) {
                      if (pointerX >= 0)
                          c.MovePointer(pointerX, pointerY);
                      if (prepare)
                          prepare(c);
                  }) {}

    Image Screen() { return session.Client().Capture(); }

    // On an 800 x 600 screen the unlock prompt's body is white where the picture has no white.
    bool PromptShown() {
        Image body = session.Client().Capture(255, 350, 40, 25);
        return !body.pixels.empty() && std::all_of(body.pixels.begin(), body.pixels.end(),
                                                   [](uint32_t p) { return p == 0xFFFFFF; });
    }

    ::testing::AssertionResult CoversScreen() {
        if (!session.Ready())
            return ::testing::AssertionFailure() << "no X server: " << session.ServerLog();
        if (!ThePicture().Loaded())
            return ::testing::AssertionFailure() << "resources/picture.bmp unreadable";
        if (Eventually([&] { return view.PiecesShown(Screen()) >= 0 || !saver->Running(); },
                       Ms(20000)) &&
            saver->Running())
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the saver never covered the screen; its log:\n"
                                             << saver->Log();
    }

    // Waits until the screen has changed `times` times (new pieces), all of them while the
    // saver kept running.
    ::testing::AssertionResult KeepsRevealing(int times) {
        Image last = Screen();
        for (int i = 0; i < times; ++i) {
            bool changed = Eventually(
                [&] {
                    Image now = Screen();
                    if (now == last)
                        return false;
                    last = std::move(now);
                    return true;
                },
                Ms(10000));
            if (!changed || !saver->Running())
                return ::testing::AssertionFailure()
                       << "the saver stopped revealing after " << i << " pieces ("
                       << (saver->Running() ? "still running" : "ended") << "); its log:\n"
                       << saver->Log();
        }
        return ::testing::AssertionSuccess();
    }

    // Waits until the whole picture stands on black, as it does for a second at the end of
    // each cycle; how many pixels were wrong at best, when it never did.
    ::testing::AssertionResult ShowsThePicture(Ms timeout = Ms(20000)) {
        long fewest = -1;
        bool exact = Eventually(
            [&] {
                long wrong = view.Mismatches(Screen());
                fewest = fewest < 0 ? wrong : std::min(fewest, wrong);
                return wrong == 0;
            },
            timeout, Ms(10));
        if (exact)
            return ::testing::AssertionSuccess();
        WritePng(Screen(), session.Dir().File("last.png"));
        return ::testing::AssertionFailure()
               << "the whole picture never stood; fewest wrong pixels: " << fewest << "; its log:\n"
               << saver->Log();
    }

    std::optional<int> Exit(Ms timeout = Ms(10000)) { return saver->WaitExit(timeout); }
};

} // namespace e2e
