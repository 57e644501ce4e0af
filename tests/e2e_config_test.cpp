// The configuration dialog of the real program on a private X server, driven from the keyboard:
// a password set there protects the saver that runs next.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <sstream>

#include "e2e/cursor.h"
#include "e2e/session.h"
#include "e2e/viewer.h"
#include "password/encoding.h"
#include "user/user.h"

// Last: its macros (None, Bool) clash with the headers above.
#include <X11/Xlib.h>

using e2e::Child;
using e2e::Ms;
using e2e::Session;
using e2e::Viewer;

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

// Where the window stands on the screen, as the server places it.
std::pair<int, int> Origin(Viewer& viewer, unsigned long window) {
    std::array<int, 4> place = viewer.Place(window);
    return {place[0], place[1]};
}

struct Desk {
    Session session{800, 600, Suppressions};
    Viewer viewer{session.Ready() ? session.Display() : std::string()};

    e2e::XClient& X() { return session.Client(); }

    void Type(const std::string& text) {
        for (char c : text)
            X().TapKey(std::string(1, c).c_str());
    }
    void Chord(const char* modifier, const char* key) { X().Chord(modifier, key); }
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
        return viewer.WaitMapped(X(), child.Pid(), count, seen, Ms(10000));
    }

    // The configuration dialog Open() started: the program, the windows seen, the dialog.
    struct Opened {
        std::unique_ptr<Child> config;
        std::vector<unsigned long> seen;
        unsigned long dialog = 0;
    } opened;

    // Writes `ini` as control.ini (when given), starts `zova /c` and waits until its dialog is
    // mapped and, with `focus`, holds the keyboard.
    ::testing::AssertionResult Open(const char* ini = nullptr, bool focus = true) {
        if (!session.Ready())
            return ::testing::AssertionFailure() << "no X server: " << session.ServerLog();
        if (viewer.display == nullptr)
            return ::testing::AssertionFailure() << "no connection of the viewer's";
        if (ini != nullptr)
            session.Dir().Write("control.ini", ini);
        opened.config = session.Start(Binary, {"/c"});
        opened.dialog = WaitMapped(*opened.config, 1, &opened.seen);
        if (opened.dialog == 0)
            return ::testing::AssertionFailure() << "no configuration window; its log:\n"
                                                 << opened.config->Log();
        return focus ? FocusComesTo(opened.dialog, *opened.config) : ::testing::AssertionSuccess();
    }

    // Waits until the change-password window, `change`, is mapped and holds the keyboard.
    ::testing::AssertionResult ChangePasswordComes(unsigned long& change) {
        change = WaitMapped(*opened.config, 2, &opened.seen);
        if (change == 0)
            return ::testing::AssertionFailure() << "no change-password window; its log:\n"
                                                 << opened.config->Log();
        return FocusComesTo(change, *opened.config);
    }
    // Alt+P and Alt+S in the open dialog, and the change-password window that comes.
    ::testing::AssertionResult OpenChangePassword(unsigned long& change) {
        Chord("Alt_L", "p");
        Chord("Alt_L", "s");
        return ChangePasswordComes(change);
    }
};

TEST(Config, PasswordSetFromTheKeyboardLocksTheNextSaver) {
    const std::string password = "opensesame";
    Desk d;
    ASSERT_TRUE(d.Open());
    auto& [config, seen, dialog] = d.opened;

    unsigned long change = 0;
    ASSERT_TRUE(d.OpenChangePassword(change));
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

// The password fields take the X clipboard's text by Shift+Ins and Ctrl+V, converted to the
// ANSI code page, and give none of theirs to it: copy and cut leave another program's text there.
TEST(Config, PasswordFieldsPasteFromTheClipboardAndNeverCopyToIt) {
    Desk d;
    ASSERT_TRUE(d.Open());
    auto& [config, seen, dialog] = d.opened;
    unsigned long change = 0;
    ASSERT_TRUE(d.OpenChangePassword(change));
    d.X().OfferClipboard("caf\xC3\xA9");
    const unsigned long ours = d.X().ClipboardOwner();
    d.Chord("Shift_L", "Insert");
    EXPECT_TRUE(d.X().AnswerClipboard(Ms(10000))) << "Shift+Ins asked nothing";
    // The whole field selected, then every way to copy or cut it.
    d.Chord("Shift_L", "Home");
    d.Chord("Control_L", "c");
    d.Chord("Control_L", "Insert");
    d.Chord("Control_L", "x");
    d.Chord("Shift_L", "Delete");
    d.X().TapKey("End");
    d.X().TapKey("Tab");
    d.Chord("Control_L", "v");
    EXPECT_TRUE(d.X().AnswerClipboard(Ms(10000))) << "Ctrl+V asked nothing";
    d.X().TapKey("Return");
    d.WaitMapped(*config, 1, &seen);
    ASSERT_EQ(seen, std::vector<unsigned long>{dialog})
        << "the change-password window stayed; its log:\n"
        << config->Log();
    EXPECT_EQ(d.X().ClipboardOwner(), ours) << "a password field gave its text to the clipboard";
    ASSERT_TRUE(d.FocusComesTo(dialog, *config));
    d.X().TapKey("Return");
    EXPECT_EQ(config->WaitExit(Ms(10000)), 1) << config->Log();
    std::string ini = d.session.Dir().Read("control.ini");
    EXPECT_EQ(IniValue(ini, "ScreenSaver", "Password"), Encoded("caf\xE9")) << ini;
}

// The message box of two new passwords that differ shows the stop sign, pixel for pixel, with
// the arrow over the box.
TEST(Config, TheMismatchMessageShowsTheStopSignWithTheArrow) {
    Desk d;
    ASSERT_TRUE(d.Open("[ScreenSaver.VELTANO]\nPWProtected=1\n"));
    auto& [config, seen, dialog] = d.opened;
    d.Chord("Alt_L", "s");
    unsigned long change = 0;
    ASSERT_TRUE(d.ChangePasswordComes(change));
    d.Type("a");
    d.X().TapKey("Tab");
    d.Type("b");
    d.X().TapKey("Return");
    unsigned long box = d.WaitMapped(*config, 3, &seen);
    ASSERT_NE(box, 0u) << "no message box; its log:\n" << config->Log();
    std::array<int, 4> place = d.viewer.Place(box);
    d.X().MovePointer(place[0] + place[2] / 2, place[1] + place[3] / 2);
    EXPECT_TRUE(e2e::Eventually([&] { return e2e::ShowsCursor(d.X(), win16::PointerShape::Arrow); },
                                Ms(5000)));
    // The platform's hand icon, every opaque pixel of it, somewhere in the box.
    win16::Surface hand;
    std::vector<uint8_t> opaque;
    ASSERT_TRUE(win16::IconImage(LoadIcon(0, IDI_HAND), hand, opaque));
    auto showsHand = [&](const e2e::Image& shown) {
        for (int oy = 0; oy + hand.height <= shown.height; ++oy)
            for (int ox = 0; ox + hand.width <= shown.width; ++ox) {
                bool same = true;
                for (int y = 0; y < hand.height && same; ++y)
                    for (int x = 0; x < hand.width && same; ++x)
                        same = !opaque[static_cast<size_t>(y) * hand.width + x] ||
                               shown.At(ox + x, oy + y) == (hand.Row(y)[x] & 0xFFFFFF);
                if (same)
                    return true;
            }
        return false;
    };
    EXPECT_TRUE(e2e::Eventually(
        [&] { return showsHand(d.X().Capture(place[0], place[1], place[2], place[3])); }, Ms(5000)))
        << "the box shows no stop sign";
    if (const char* dir = std::getenv("ZOVA_SHOTS_DIR")) {
        int x = std::max(0, place[0] - 16), y = std::max(0, place[1] - 16);
        e2e::Image shot =
            d.X().Capture(x, y, std::min(800 - x, place[2] + 32), std::min(600 - y, place[3] + 32));
        e2e::WritePng(e2e::WithCursor(d.X(), shot, x, y),
                      std::string(dir) + "/message-box-stop.png");
    }
    d.X().TapKey("Return"); // closes the box
    ASSERT_TRUE(d.FocusComesTo(change, *config));
    d.X().TapKey("Escape");
    d.WaitMapped(*config, 1, &seen);
    ASSERT_TRUE(d.FocusComesTo(dialog, *config));
    d.X().TapKey("Escape");
    EXPECT_EQ(config->WaitExit(Ms(10000)), 1) << config->Log();
}

// Bare letters: "p" ticks the check box from the OK button, "s" presses "Set Password..." from
// the check box, and in the password fields the same letters are typed.
TEST(Config, BareMnemonicsChooseFromButtonsAndAreTypedInFields) {
    Desk d;
    ASSERT_TRUE(d.Open());
    auto& [config, seen, dialog] = d.opened;
    d.Type("ps");
    unsigned long change = 0;
    ASSERT_TRUE(d.ChangePasswordComes(change));
    d.Type("ps");
    d.X().TapKey("Tab");
    d.Type("ps");
    d.X().TapKey("Return");
    d.WaitMapped(*config, 1, &seen);
    ASSERT_TRUE(d.FocusComesTo(dialog, *config));
    d.X().TapKey("Return");
    EXPECT_EQ(config->WaitExit(Ms(10000)), 1) << config->Log();
    std::string ini = d.session.Dir().Read("control.ini");
    EXPECT_EQ(IniValue(ini, "ScreenSaver.VELTANO", "PWProtected"), "1") << ini;
    EXPECT_EQ(IniValue(ini, "ScreenSaver", "Password"), Encoded("ps")) << ini;
}

TEST(Config, DialogMovesWhereItsCaptionIsDragged) {
    Desk d;
    ASSERT_TRUE(d.Open(nullptr, false));
    auto& [config, seen, dialog] = d.opened;
    XWindowAttributes a{};
    ASSERT_NE(XGetWindowAttributes(d.viewer.display, dialog, &a), 0);
    auto [x0, y0] = Origin(d.viewer, dialog);
    // The middle of the caption bar: clear of the system menu box at its left.
    const int grabX = x0 + a.width / 2, grabY = y0 + 10;
    d.X().MovePointer(grabX, grabY);
    d.X().PressButton(1, true);
    for (int step = 1; step <= 10; ++step)
        d.X().MovePointer(grabX + step * 12, grabY + step * 7);
    d.X().PressButton(1, false);
    EXPECT_TRUE(e2e::Eventually(
        [&] { return Origin(d.viewer, dialog) == std::make_pair(x0 + 120, y0 + 70); }, Ms(5000)))
        << "the dialog stands at " << Origin(d.viewer, dialog).first << ","
        << Origin(d.viewer, dialog).second << " after a drag from " << x0 << "," << y0
        << " by 120,70; its log:\n"
        << config->Log();
    // One jump that leaves the window behind before it follows: the drag holds the pointer.
    const int x1 = x0 + 120, y1 = y0 + 70;
    d.X().MovePointer(grabX + 120, grabY + 70);
    d.X().PressButton(1, true);
    d.X().MovePointer(grabX + 120 - 250, grabY + 70 + 180);
    d.X().PressButton(1, false);
    EXPECT_TRUE(e2e::Eventually(
        [&] { return Origin(d.viewer, dialog) == std::make_pair(x1 - 250, y1 + 180); }, Ms(5000)))
        << "the dialog stands at " << Origin(d.viewer, dialog).first << ","
        << Origin(d.viewer, dialog).second << " after a jump from " << x1 << "," << y1;
    // Still the same dialog, answering the keyboard where it now stands.
    d.X().TapKey("Escape");
    EXPECT_EQ(config->WaitExit(Ms(10000)), 1) << config->Log();
}

} // namespace

// ---- the dialogs under the pointer

namespace {

// Where a dialog's controls stand on the screen: its client area's origin and the dialog's base
// units, found from the window's size (`cx` x `cy` dialog units of client area).
struct Layout {
    int x = 0, y = 0, baseX = 0, baseY = 0;
    static int Scale(int v, int base, int div) { return (v * base + div / 2) / div; }
    // The screen point of dialog units (u, v) of the client area.
    std::pair<int, int> At(int u, int v) const {
        return {x + Scale(u, baseX, 4), y + Scale(v, baseY, 8)};
    }
    // The middle of a control at (u, v), cu x cv units.
    std::pair<int, int> Middle(int u, int v, int cu, int cv) const {
        return At(u + cu / 2, v + cv / 2);
    }
};

// A frame of 4 pixels and a caption of 18 around the client area.
Layout LayoutOf(Viewer& viewer, unsigned long window, int cx, int cy) {
    XWindowAttributes a{};
    XGetWindowAttributes(viewer.display, window, &a);
    auto [x, y] = Origin(viewer, window);
    Layout l;
    l.x = x + 4;
    l.y = y + 22;
    l.baseX = ((a.width - 8) * 4 + cx / 2) / cx;
    l.baseY = ((a.height - 26) * 8 + cy / 2) / cy;
    return l;
}

std::string NameOf(Viewer& viewer, unsigned long window) {
    char* name = nullptr;
    std::string out;
    if (XFetchName(viewer.display, window, &name) != 0 && name != nullptr)
        out = name;
    if (name != nullptr)
        XFree(name);
    return out;
}

void ClickAt(e2e::XClient& x, std::pair<int, int> p) {
    x.MovePointer(p.first, p.second);
    x.Click(1);
}

const char StartingIni[] = "[ScreenSaver.VELTANO]\nSpeed=500\nPWProtected=0\nSize=Small\n";

// Written only when asked for, to make the pictures in docs/.
void Keep(const e2e::Image& image, const char* name) {
    if (const char* dir = std::getenv("ZOVA_SHOTS_DIR"))
        e2e::WritePng(image, std::string(dir) + "/" + name);
}

} // namespace

TEST(ConfigPointer, EveryControlOfTheThreeDialogsAnswersThePointer) {
    Desk d;
    ASSERT_TRUE(d.Open(StartingIni));
    auto& [config, seen, dialog] = d.opened;
    Layout c = LayoutOf(d.viewer, dialog, 189, 152);
    ASSERT_GT(c.baseX, 0);

    // The speed scale at (14, 19), 89 x 11 units: the thumb dragged to the left end (1000 ms),
    // the right arrow (950), the page area right of the thumb (750), the left arrow (800), the
    // page area left of the thumb (1000), which then stands two ninths along its track.
    auto [barLeft, barTop] = c.At(14, 19);
    auto [barRight, barBottom] = c.At(14 + 89, 19 + 11);
    int thickness = barBottom - barTop, middle = (barTop + barBottom) / 2;
    int thumb = barLeft + thickness + thickness / 2 + (barRight - barLeft - 3 * thickness) * 5 / 9;
    d.X().MovePointer(thumb, middle);
    d.X().PressButton(1, true);
    d.X().MovePointer(thumb - 60, middle);
    d.X().MovePointer(barLeft - 40, middle);
    d.X().PressButton(1, false);
    ClickAt(d.X(), {barRight - thickness / 2, middle});
    ClickAt(d.X(), {barLeft + (barRight - barLeft) * 3 / 4, middle});
    ClickAt(d.X(), {barLeft + thickness / 2, middle});
    ClickAt(d.X(), {barLeft + thickness + (barRight - barLeft - 3 * thickness) / 9, middle});
    ClickAt(d.X(), c.Middle(62, 53, 34, 10));  // Large
    ClickAt(d.X(), c.Middle(7, 92, 78, 10));   // Password Protected
    ClickAt(d.X(), c.Middle(113, 87, 66, 16)); // Set Password..., enabled by the box

    unsigned long change = d.WaitMapped(*config, 2, &seen);
    ASSERT_NE(change, 0u) << "Set Password did not open its dialog; its log:\n" << config->Log();
    Layout p = LayoutOf(d.viewer, change, 174, 79);
    // The I-beam over a field, the arrow over a button.
    auto shows = [&](std::pair<int, int> at, win16::PointerShape shape) {
        d.X().MovePointer(at.first, at.second);
        return e2e::Eventually([&] { return e2e::ShowsCursor(d.X(), shape); }, Ms(5000));
    };
    EXPECT_TRUE(shows(p.Middle(84, 21, 80, 14), win16::PointerShape::IBeam));
    EXPECT_TRUE(shows(p.Middle(64, 59, 40, 14), win16::PointerShape::Arrow));
    ClickAt(d.X(), p.Middle(64, 59, 40, 14)); // Help
    unsigned long help = d.WaitMapped(*config, 3, &seen);
    ASSERT_NE(help, 0u) << "Help did not open the help window; its log:\n" << config->Log();
    EXPECT_EQ(NameOf(d.viewer, help).rfind("Help - ", 0), 0u) << NameOf(d.viewer, help);
    // Its sizing border: the bottom-right corner dragged up and left.
    XWindowAttributes before{};
    XGetWindowAttributes(d.viewer.display, help, &before);
    auto [hx, hy] = Origin(d.viewer, help);
    if (std::getenv("ZOVA_SHOTS_DIR") != nullptr) {
        // Once drawn (its grey border, black text in it), with what it stands over around it.
        int left = std::max(0, hx - 16), top = std::max(0, hy - 16);
        int right = std::min(800, hx + before.width + 16);
        int bottom = std::min(600, hy + before.height + 16);
        e2e::Image shown;
        e2e::Eventually(
            [&] {
                shown = d.X().Capture(left, top, right - left, bottom - top);
                return shown.width == right - left && shown.height == bottom - top &&
                       shown.At(hx - left + 1, hy - top + before.height / 2) == 0xC0C0C0 &&
                       std::count(shown.pixels.begin(), shown.pixels.end(), 0u) > 0;
            },
            Ms(5000));
        Keep(shown, "help-window.png");
    }
    d.X().MovePointer(hx + before.width - 2, hy + before.height - 2);
    d.X().PressButton(1, true);
    d.X().MovePointer(hx + before.width - 42, hy + before.height - 32);
    d.X().PressButton(1, false);
    EXPECT_TRUE(e2e::Eventually(
        [&] {
            XWindowAttributes a{};
            XGetWindowAttributes(d.viewer.display, help, &a);
            return a.width == before.width - 40 && a.height == before.height - 30;
        },
        Ms(5000)))
        << "the help window did not follow its corner";
    d.X().TapKey("Escape"); // closes the help window, which has the focus
    d.WaitMapped(*config, 2, &seen);
    EXPECT_EQ(std::find(seen.begin(), seen.end(), help), seen.end()) << "Esc left the help window";
    ASSERT_NE(std::find(seen.begin(), seen.end(), change), seen.end())
        << "Esc closed the change-password dialog as well";
    ClickAt(d.X(), p.Middle(124, 59, 40, 14)); // Cancel
    d.WaitMapped(*config, 1, &seen);
    ASSERT_EQ(seen, std::vector<unsigned long>{dialog}) << "its Cancel did not close it";
    // Again, to set a password: the two new fields and OK.
    ClickAt(d.X(), c.Middle(113, 87, 66, 16));
    change = d.WaitMapped(*config, 2, &seen);
    ASSERT_NE(change, 0u) << "Set Password did not open its dialog again";
    p = LayoutOf(d.viewer, change, 174, 79);
    ClickAt(d.X(), p.Middle(84, 21, 80, 14)); // New Password
    d.Type("abc");
    ClickAt(d.X(), p.Middle(84, 39, 80, 14)); // Retype New Password
    d.Type("abc");
    ClickAt(d.X(), p.Middle(4, 59, 40, 14)); // OK
    d.WaitMapped(*config, 1, &seen);
    ASSERT_EQ(seen, std::vector<unsigned long>{dialog}) << "its OK did not close it";
    ClickAt(d.X(), c.Middle(116, 6, 67, 16)); // OK
    EXPECT_EQ(config->WaitExit(Ms(10000)), 1) << config->Log();
    std::string ini = d.session.Dir().Read("control.ini");
    EXPECT_EQ(IniValue(ini, "ScreenSaver", "Password"), Encoded("abc")) << ini;
    EXPECT_EQ(IniValue(ini, "ScreenSaver.VELTANO", "Speed"), "1000") << ini;
    EXPECT_EQ(IniValue(ini, "ScreenSaver.VELTANO", "PWProtected"), "1") << ini;
    EXPECT_EQ(IniValue(ini, "ScreenSaver.VELTANO", "Size"), "Large") << ini;
}

TEST(ConfigPointer, ClicksOnTheDisabledConfigurationChangeNothing) {
    Desk d;
    ASSERT_TRUE(d.session.Ready()) << d.session.ServerLog();
    d.session.Dir().Write("control.ini", "[ScreenSaver.VELTANO]\nSpeed=500\nPWProtected=1\n");
    const std::string before = d.session.Dir().Read("control.ini");
    ASSERT_TRUE(d.Open());
    auto& [config, seen, dialog] = d.opened;
    Layout c = LayoutOf(d.viewer, dialog, 189, 152);
    d.Chord("Alt_L", "s");
    unsigned long change = d.WaitMapped(*config, 2, &seen);
    ASSERT_NE(change, 0u) << "no change-password window; its log:\n" << config->Log();
    // The top of OK and of Cancel's right end stay in view above and beside the dialog.
    auto [cx, cy] = Origin(d.viewer, change);
    auto ok = c.At(150, 8);
    ASSERT_LT(ok.second, cy);
    ClickAt(d.X(), ok);
    ClickAt(d.X(), c.At(150, 30));
    ClickAt(d.X(), c.Middle(7, 92, 78, 10));
    (void)cx;
    d.X().Sync();
    EXPECT_EQ(config->WaitExit(Ms(1000)), std::nullopt)
        << "a click on the disabled dialog ended it";
    d.X().TapKey("Escape"); // the change-password dialog
    d.WaitMapped(*config, 1, &seen);
    ASSERT_EQ(seen, std::vector<unsigned long>{dialog});
    EXPECT_EQ(config->WaitExit(Ms(1000)), std::nullopt)
        << "the configuration ended itself after the change-password dialog";
    ClickAt(d.X(), c.Middle(116, 25, 67, 16)); // Cancel, now that it is enabled again
    EXPECT_EQ(config->WaitExit(Ms(10000)), 1) << config->Log();
    EXPECT_EQ(d.session.Dir().Read("control.ini"), before);
}

namespace {

// The screen's pixels inside a window, as the server shows them.
e2e::Image Shot(Desk& d, unsigned long window) {
    XWindowAttributes a{};
    XGetWindowAttributes(d.viewer.display, window, &a);
    auto [x, y] = Origin(d.viewer, window);
    return d.X().Capture(x, y, a.width, a.height);
}

} // namespace

TEST(ConfigSystemMenu, OpensByAClickOnItsBoxAndCloseEndsTheDialog) {
    Desk d;
    ASSERT_TRUE(d.session.Ready()) << d.session.ServerLog();
    d.session.Dir().Write("control.ini", StartingIni);
    const std::string before = d.session.Dir().Read("control.ini");
    ASSERT_TRUE(d.Open());
    auto& [config, seen, dialog] = d.opened;
    auto [x, y] = Origin(d.viewer, dialog);
    ClickAt(d.X(), {x + 13, y + 13});
    unsigned long menu = d.WaitMapped(*config, 2, &seen);
    ASSERT_NE(menu, 0u) << "no menu after a click on the box; its log:\n" << config->Log();
    auto [mx, my] = Origin(d.viewer, menu);
    EXPECT_EQ(mx, x + 4);
    EXPECT_EQ(my, y + 22) << "the menu hangs below the box";
    e2e::Image shown = Shot(d, menu);
    ASSERT_FALSE(shown.pixels.empty());
    EXPECT_NE(std::count(shown.pixels.begin(), shown.pixels.end(), 0u), 0) << "no text";
    Keep(d.X().Capture(x, y, shown.width + 220, shown.height + 60), "system-menu.png");
    // Move, a separator, Close.
    ClickAt(d.X(), {mx + shown.width / 2, my + 1 + 18 + 8 + 9});
    EXPECT_EQ(config->WaitExit(Ms(10000)), 1) << "Close did not end it; its log:\n"
                                              << config->Log();
    EXPECT_EQ(d.session.Dir().Read("control.ini"), before);
}

TEST(ConfigSystemMenu, OpensByAltSpaceAndTheKeysChooseClose) {
    Desk d;
    ASSERT_TRUE(d.Open());
    auto& [config, seen, dialog] = d.opened;
    d.Chord("Alt_L", "space");
    unsigned long menu = d.WaitMapped(*config, 2, &seen);
    ASSERT_NE(menu, 0u) << "no menu after Alt+Space; its log:\n" << config->Log();
    d.X().TapKey("Down");
    d.X().TapKey("Return");
    EXPECT_EQ(config->WaitExit(Ms(10000)), 1) << "Close did not end it; its log:\n"
                                              << config->Log();
}

TEST(ConfigKeys, TheDefaultFrameFollowsTab) {
    Desk d;
    ASSERT_TRUE(d.Open("[ScreenSaver.VELTANO]\nPWProtected=1\n"));
    auto& [config, seen, dialog] = d.opened;
    Layout c = LayoutOf(d.viewer, dialog, 189, 152);
    // The default frame is the second black ring inside a button's outline, at its left edge.
    auto framed = [&](int u, int v) {
        auto [x, y] = c.At(u, v);
        return d.X().Capture(x + 1, y + Layout::Scale(8, c.baseY, 8), 1, 1).pixels ==
               std::vector<uint32_t>{0};
    };
    struct Expect {
        bool ok, cancel, setPassword;
    };
    auto frames = [&](Expect e) {
        return e2e::Eventually(
            [&] {
                return framed(116, 6) == e.ok && framed(116, 25) == e.cancel &&
                       framed(113, 87) == e.setPassword;
            },
            Ms(5000));
    };
    EXPECT_TRUE(frames({true, false, false})) << "at the start";
    d.X().TapKey("Tab");
    EXPECT_TRUE(frames({false, true, false})) << "on Cancel";
    d.X().TapKey("Tab");
    EXPECT_TRUE(frames({false, false, true})) << "on Set Password";
    d.X().TapKey("Tab");
    EXPECT_TRUE(frames({true, false, false})) << "on the check box, back to OK";
    d.X().TapKey("Escape");
    EXPECT_EQ(config->WaitExit(Ms(10000)), 1) << config->Log();
}

struct Open {
    const char* name;
    int windows; // 1: the configuration; 2: and the change-password dialog; 3: and its help
    int signal;
};

void PrintTo(const Open& o, std::ostream* os) {
    *os << o.name;
}

class ConfigSignal : public ::testing::TestWithParam<Open> {};

// A signal ends the open configuration with its exit code, 1, and writes nothing, whichever of
// its dialogs are open.
TEST_P(ConfigSignal, EndsTheDialogWithExitCode1) {
    Desk d;
    ASSERT_TRUE(d.Open(StartingIni, false));
    auto& [config, seen, dialog] = d.opened;
    if (GetParam().windows >= 2) {
        ASSERT_TRUE(d.FocusComesTo(dialog, *config));
        unsigned long change = 0;
        ASSERT_TRUE(d.OpenChangePassword(change));
    }
    if (GetParam().windows >= 3) {
        d.X().TapKey("F1");
        ASSERT_NE(d.WaitMapped(*config, 3, &seen), 0u) << config->Log();
    }
    config->Signal(GetParam().signal);
    EXPECT_EQ(config->WaitExit(Ms(3000)), 1) << config->Log();
    EXPECT_EQ(d.session.Dir().Read("control.ini"), StartingIni);
}

INSTANTIATE_TEST_SUITE_P(Signals, ConfigSignal,
                         ::testing::Values(Open{"Term", 1, SIGTERM}, Open{"Int", 1, SIGINT},
                                           Open{"Hup", 1, SIGHUP},
                                           Open{"TermInChangePassword", 2, SIGTERM},
                                           Open{"HupInChangePassword", 2, SIGHUP},
                                           Open{"TermOverHelp", 3, SIGTERM}),
                         [](const auto& p) { return std::string(p.param.name); });
