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
#include "password/encoding.h"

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

// The password of the protected saver's settings below.
inline constexpr const char* Password = "lock";

// Settings that protect the saver with `password` (at most 20 characters), or only store it.
inline std::string PasswordIni(const char* password, bool protect = true,
                               const char* size = "Small") {
    char encoded[21] = {};
    for (int i = 0; password[i] != 0 && i < 20; ++i)
        encoded[i] = password[i];
    EncodePassword(encoded);
    return std::string("[ScreenSaver.VELTANO]\nSpeed=100\nSize=") + size +
           "\nPWProtected=" + (protect ? "1" : "0") + "\n[ScreenSaver]\nPassword=" + encoded + "\n";
}

// How a saver starts: its server and settings, where the picture stands on the screen and in
// how many pieces, more of its environment, what the test does on the display first, and
// whether it starts at once or at Start().
struct SaverSetup {
    ServerSpec spec;
    std::string ini = Ini(100, "Small");
    int originX = 80, originY = 60, scale = 1, grid = 16;
    EnvChanges env;
    std::function<void(XClient&)> prepare;
    bool start = true;
};

// The saver protected with Password on a fresh 800 x 600 server (`monitors` side by side).
inline SaverSetup Protected(const char* size = "Small", int monitors = 1, bool start = true) {
    SaverSetup setup;
    setup.spec = ServerSpec{800, 600, 24, monitors, monitors > 1, {}};
    setup.ini = PasswordIni(Password, true, size);
    setup.grid = std::string(size) == "Small" ? 16 : 4;
    setup.start = start;
    return setup;
}

// Starts the saver on a fresh server; CoversScreen() waits until it covers the screen: black,
// with whole pieces of the picture at most.
struct Running {
    Session session;
    std::unique_ptr<Child> saver;
    PictureOnScreen view;
    EnvChanges env;

    explicit Running(const SaverSetup& setup)
        : session(setup.spec, LsanSuppressions()),
          view(ThePicture(), setup.originX, setup.originY, setup.scale, setup.grid,
               session.Ready() ? session.Client().Colours() : ColourBits{}),
          env(setup.env) {
        if (!session.Ready())
            return;
        session.Dir().Write("control.ini", setup.ini);
        if (setup.prepare)
            setup.prepare(session.Client());
        if (setup.start)
            Start();
    }

    Running(const ServerSpec& spec, const std::string& ini, int originX, int originY, int scale,
            int grid, const EnvChanges& extra = {},
            const std::function<void(XClient&)>& prepare = nullptr)
        : Running(SaverSetup{spec, ini, originX, originY, scale, grid, extra, prepare}) {}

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

    void Start() { saver = session.Start(ZovaBinary(), {"/s"}, env); }

    XClient& X() { return session.Client(); }
    Image Screen() { return session.Client().Capture(); }

    int Pieces() { return view.PiecesShown(Screen()); }

    // Whether the rectangle shows nothing but `colour`.
    bool All(int x, int y, int width, int height, uint32_t colour) {
        return X().Capture(x, y, width, height).All(0, 0, width, height, colour);
    }
    // Nothing but white: the body of a dialog, as the picture holds no white area that large.
    bool White(int x, int y, int width, int height) { return All(x, y, width, height, 0xFFFFFF); }
    // The prompt and the notice, read where they stand (see e2e/picture.h).
    bool PromptShown() { return White(255, 350, 40, 25); }
    bool NoticeShown() { return White(564, 300, 6, 95); }
    // The prompt's white body in the middle, the black margin of the saver in two corners.
    bool Covered() { return PromptShown() && All(0, 0, 60, 40, 0) && All(740, 560, 60, 40, 0); }

    ::testing::AssertionResult CoversScreen() {
        if (!session.Ready())
            return ::testing::AssertionFailure() << "no X server: " << session.ServerLog();
        if (!ThePicture().Loaded())
            return ::testing::AssertionFailure() << "resources/picture.bmp unreadable";
        if (Eventually([&] { return Pieces() >= 0 || !saver->Running(); }, Ms(20000)) &&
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

    // Wakes the saver and waits for the prompt.
    ::testing::AssertionResult OpensPrompt() {
        X().TapKey("Shift_L");
        if (Eventually([&] { return PromptShown(); }, Ms(10000)))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "no prompt on the screen; its log:\n"
                                             << saver->Log();
    }

    // Types `text` and Enter.
    void Type(const std::string& text) {
        for (char c : text)
            X().TapKey(std::string(1, c).c_str());
        X().TapKey("Return");
    }

    // Types the password: the saver ends with 0.
    ::testing::AssertionResult Unlocks(const char* password = Password) {
        Type(password);
        std::optional<int> code = Exit();
        if (code == 0)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << "the password did not unlock it (exit " << (code ? *code : -1) << "); its log:\n"
               << saver->Log();
    }

    std::optional<int> Exit(Ms timeout = Ms(10000)) { return saver->WaitExit(timeout); }
};

} // namespace e2e
