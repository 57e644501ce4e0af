// The configuration dialog of the real program on a private X server, driven from the keyboard:
// a password set there protects the saver that runs next.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "e2e/session.h"
#include "password/encoding.h"

// Last: its macros (None, Bool) clash with the headers above.
#include <X11/Xlib.h>

using e2e::Child;
using e2e::Ms;
using e2e::Session;

namespace {

const std::string Binary = ZOVA_BINARY;
const std::string Suppressions = std::string(ZOVA_SOURCE_DIR) + "/tests/lsan-system.supp";

std::string Encoded(const std::string& typed) {
    char buffer[21] = {};
    typed.copy(buffer, sizeof buffer - 1);
    EncodePassword(buffer);
    return buffer;
}

// The value of `key` in `section` of an ini text, or nullopt when it is missing.
std::optional<std::string> IniValue(const std::string& ini, const std::string& section,
                                    const std::string& key) {
    std::istringstream in(ini);
    std::string line, current;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']')
            current = line.substr(1, line.size() - 2);
        else if (current == section && line.rfind(key + "=", 0) == 0)
            return line.substr(key.size() + 1);
    }
    return std::nullopt;
}

// The test's second connection: which of the program's windows are mapped, and where the focus is.
struct Viewer {
    Display* display;
    explicit Viewer(const std::string& name) : display(XOpenDisplay(name.c_str())) {}
    ~Viewer() {
        if (display != nullptr)
            XCloseDisplay(display);
    }
    Viewer(const Viewer&) = delete;
    Viewer& operator=(const Viewer&) = delete;

    std::vector<unsigned long> Mapped(e2e::XClient& x, pid_t pid) {
        std::vector<unsigned long> mapped;
        for (unsigned long w : x.WindowsOf(pid)) {
            XWindowAttributes a{};
            if (XGetWindowAttributes(display, w, &a) != 0 && a.map_state == IsViewable)
                mapped.push_back(w);
        }
        return mapped;
    }
    // Where the window stands on the screen, as the server places it.
    std::pair<int, int> Origin(unsigned long window) {
        int x = 0, y = 0;
        Window child = 0;
        XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
        return {x, y};
    }
};

struct Desk {
    Session session{800, 600, Suppressions};
    Viewer viewer{session.Ready() ? session.Display() : std::string()};

    e2e::XClient& X() { return session.Client(); }

    void Type(const std::string& text) {
        for (char c : text)
            X().TapKey(std::string(1, c).c_str());
    }
    void Chord(const char* modifier, const char* key) {
        X().PressKey(modifier, true);
        X().TapKey(key);
        X().PressKey(modifier, false);
    }
    // The prompt's body stands centred on the screen, white where the picture has no white.
    bool PromptShown() {
        e2e::Image image = X().Capture(255, 350, 40, 25);
        return !image.pixels.empty() && std::all_of(image.pixels.begin(), image.pixels.end(),
                                                    [](uint32_t p) { return p == 0xFFFFFF; });
    }
    // No window manager runs: the program itself gives the keyboard to the window it activates.
    ::testing::AssertionResult FocusComesTo(unsigned long window, Child& child) {
        if (e2e::Eventually([&] { return X().Focus() == window; }, Ms(10000)))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << "the focus stayed on 0x" << std::hex << X().Focus() << "; its log:\n"
               << child.Log();
    }
    // Waits until `count` windows of the process are mapped; the newest one, or 0.
    unsigned long WaitMapped(Child& child, size_t count, std::vector<unsigned long>* seen) {
        unsigned long fresh = 0;
        e2e::Eventually(
            [&] {
                std::vector<unsigned long> now = viewer.Mapped(X(), child.Pid());
                if (now.size() != count)
                    return false;
                for (unsigned long w : now)
                    if (std::find(seen->begin(), seen->end(), w) == seen->end())
                        fresh = w;
                *seen = now;
                return true;
            },
            Ms(10000));
        return fresh;
    }
};

TEST(Config, PasswordSetFromTheKeyboardLocksTheNextSaver) {
    const std::string password = "opensesame";
    Desk d;
    ASSERT_TRUE(d.session.Ready()) << d.session.ServerLog();
    ASSERT_NE(d.viewer.display, nullptr);

    std::unique_ptr<Child> config = d.session.Start(Binary, {"/c"});
    std::vector<unsigned long> seen;
    unsigned long dialog = d.WaitMapped(*config, 1, &seen);
    ASSERT_NE(dialog, 0u) << "no configuration window; its log:\n" << config->Log();
    ASSERT_TRUE(d.FocusComesTo(dialog, *config));

    d.Chord("Alt_L", "p");
    d.Chord("Alt_L", "s");
    unsigned long change = d.WaitMapped(*config, 2, &seen);
    ASSERT_NE(change, 0u) << "no change-password window; its log:\n" << config->Log();
    ASSERT_TRUE(d.FocusComesTo(change, *config));
    d.Type(password);
    d.X().TapKey("Tab");
    d.Type(password);
    d.X().TapKey("Return");
    d.WaitMapped(*config, 1, &seen);
    ASSERT_EQ(seen, std::vector<unsigned long>{dialog})
        << "the change-password window stayed; its log:\n"
        << config->Log();
    ASSERT_TRUE(d.FocusComesTo(dialog, *config));
    d.X().TapKey("Return");
    EXPECT_EQ(config->WaitExit(Ms(10000)), 1) << config->Log();

    std::string ini = d.session.Dir().Read("control.ini");
    EXPECT_EQ(IniValue(ini, "ScreenSaver.VELTANO", "PWProtected"), "1") << ini;
    EXPECT_EQ(IniValue(ini, "ScreenSaver", "Password"), Encoded(password)) << ini;

    std::unique_ptr<Child> saver = d.session.Start(Binary, {"/s"});
    ASSERT_TRUE(e2e::Eventually(
        [&] {
            std::vector<unsigned long> w = d.viewer.Mapped(d.X(), saver->Pid());
            XWindowAttributes a{};
            return w.size() == 1 && XGetWindowAttributes(d.viewer.display, w[0], &a) != 0 &&
                   a.width == 800 && a.height == 600 && d.X().KeyboardTaken();
        },
        Ms(20000)))
        << "the saver never covered the screen; its log:\n"
        << saver->Log();
    d.X().TapKey("Shift_L");
    ASSERT_TRUE(e2e::Eventually([&] { return d.PromptShown(); }, Ms(10000)))
        << "no prompt after a key; its log:\n"
        << saver->Log();
    d.Type(password);
    d.X().TapKey("Return");
    EXPECT_EQ(saver->WaitExit(Ms(10000)), 0) << "the password did not unlock it; its log:\n"
                                             << saver->Log();
}

TEST(Config, DialogMovesWhereItsCaptionIsDragged) {
    Desk d;
    ASSERT_TRUE(d.session.Ready()) << d.session.ServerLog();
    ASSERT_NE(d.viewer.display, nullptr);
    std::unique_ptr<Child> config = d.session.Start(Binary, {"/c"});
    std::vector<unsigned long> seen;
    unsigned long dialog = d.WaitMapped(*config, 1, &seen);
    ASSERT_NE(dialog, 0u) << "no configuration window; its log:\n" << config->Log();
    XWindowAttributes a{};
    ASSERT_NE(XGetWindowAttributes(d.viewer.display, dialog, &a), 0);
    auto [x0, y0] = d.viewer.Origin(dialog);
    // The middle of the caption bar: clear of the system menu box at its left.
    const int grabX = x0 + a.width / 2, grabY = y0 + 10;
    d.X().MovePointer(grabX, grabY);
    d.X().PressButton(1, true);
    for (int step = 1; step <= 10; ++step)
        d.X().MovePointer(grabX + step * 12, grabY + step * 7);
    d.X().PressButton(1, false);
    EXPECT_TRUE(e2e::Eventually(
        [&] { return d.viewer.Origin(dialog) == std::make_pair(x0 + 120, y0 + 70); }, Ms(5000)))
        << "the dialog stands at " << d.viewer.Origin(dialog).first << ","
        << d.viewer.Origin(dialog).second << " after a drag from " << x0 << "," << y0
        << " by 120,70; its log:\n"
        << config->Log();
    // One jump that leaves the window behind before it follows: the drag holds the pointer.
    const int x1 = x0 + 120, y1 = y0 + 70;
    d.X().MovePointer(grabX + 120, grabY + 70);
    d.X().PressButton(1, true);
    d.X().MovePointer(grabX + 120 - 250, grabY + 70 + 180);
    d.X().PressButton(1, false);
    EXPECT_TRUE(e2e::Eventually(
        [&] { return d.viewer.Origin(dialog) == std::make_pair(x1 - 250, y1 + 180); }, Ms(5000)))
        << "the dialog stands at " << d.viewer.Origin(dialog).first << ","
        << d.viewer.Origin(dialog).second << " after a jump from " << x1 << "," << y1;
    // Still the same dialog, answering the keyboard where it now stands.
    d.X().TapKey("Escape");
    EXPECT_EQ(config->WaitExit(Ms(10000)), 1) << config->Log();
}

} // namespace
