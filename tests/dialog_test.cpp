// The platform's own dialogs and controls that the program's dialogs build on: message boxes,
// the scroll bar control and the help window.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "support/scenario.h"

namespace {

struct Scroll {
    WORD code;
    SHORT pos;
};
std::vector<Scroll> scrolls;
SHORT boxResult = -100;
bool ownerDisabledDuringBox = false;
std::vector<DWORD> scrollTimes;

constexpr UINT ShowBox = WM_USER + 7;

LRESULT OwnerProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_HSCROLL) {
        scrolls.push_back({w, static_cast<SHORT>(LOWORD(l))});
        scrollTimes.push_back(win16host::VirtualNow());
        return 0;
    }
    if (m == ShowBox) {
        boxResult =
            MessageBox(h, "Something went wrong.\n\nTry again.", "Trouble", MB_OK | MB_ICONHAND);
        return 0;
    }
    if (m == WM_ENABLE && w == 0)
        ownerDisabledDuringBox = true;
    return DefWindowProc(h, m, w, l);
}

class Dialogs : public ::testing::Test {
  protected:
    Dialogs() : scenario(640, 480) {
        instance = win16host::StartTask(ProgramModule).instance;
        WNDCLASS wc{};
        wc.lpfnWndProc = OwnerProc;
        wc.hInstance = instance;
        wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
        wc.lpszClassName = "Owner";
        RegisterClass(&wc);
        owner = CreateWindowEx(0, "Owner", "Owner", WS_POPUP | WS_VISIBLE, 100, 100, 300, 200, 0, 0,
                               instance, nullptr);
    }
    void Loop() {
        MSG msg;
        while (GetMessage(&msg, 0, 0, 0)) {
            TranslateMessage(&msg);
            DispatchMessage(&msg);
        }
    }
    Scenario scenario;
    HINSTANCE instance = 0;
    HWND owner = 0;
};

TEST_F(Dialogs, MessageBoxIsOwnedCentredAndClosedByEnterOrEsc) {
    PostMessage(owner, ShowBox, 0, 0);
    win16host::ScriptProbe(50, [&] {
        HWND box = GetActiveWindow();
        ASSERT_NE(box, owner);
        EXPECT_FALSE(IsWindowEnabled(owner));
        char text[128];
        GetWindowText(box, text, sizeof text);
        EXPECT_STREQ(text, "Trouble");
        RECT b, o;
        GetWindowRect(box, &b);
        GetWindowRect(owner, &o);
        EXPECT_LE(std::abs((b.left + b.right) - (o.left + o.right)), 2) << "centred over its owner";
        EXPECT_LE(std::abs((b.top + b.bottom) - (o.top + o.bottom)), 2);
        // The text is one of its statics, whole.
        bool found = false;
        for (HWND c = GetWindow(box, GW_CHILD); c != 0; c = GetWindow(c, GW_HWNDNEXT)) {
            GetWindowText(c, text, sizeof text);
            found = found || std::strcmp(text, "Something went wrong.\n\nTry again.") == 0;
        }
        EXPECT_TRUE(found);
    });
    win16host::ScriptKey(100, VK_RETURN, true);
    win16host::ScriptProbe(150, [&] {
        EXPECT_EQ(boxResult, IDOK);
        EXPECT_TRUE(IsWindowEnabled(owner));
        EXPECT_EQ(GetActiveWindow(), owner);
        boxResult = -100;
        PostMessage(owner, ShowBox, 0, 0);
    });
    win16host::ScriptKey(200, VK_ESCAPE, true);
    win16host::ScriptEndSession(300);
    Loop();
    EXPECT_EQ(boxResult, IDOK) << "Esc closes a box whose one button is OK";
    EXPECT_TRUE(ownerDisabledDuringBox);
}

// The hand icon is the classic stop sign: an octagon (its cut corners show the box behind, the
// middles of its edges are outline), red inside, in the 16 classic colours only, with white
// letters across its middle, as a message box shows it.
TEST_F(Dialogs, TheHandIconIsARedOctagonReadingStop) {
    PostMessage(owner, ShowBox, 0, 0);
    std::vector<DWORD> icon;
    DWORD behind = 0;
    win16host::ScriptProbe(50, [&] {
        HWND box = GetActiveWindow();
        for (HWND c = GetWindow(box, GW_CHILD); c != 0; c = GetWindow(c, GW_HWNDNEXT)) {
            if ((GetWindowLong(c, GWL_STYLE) & 0x0F) != SS_ICON)
                continue;
            RECT r;
            GetWindowRect(c, &r);
            behind = win16host::ScreenPixel(r.left - 1, r.top);
            for (int y = 0; y < 32; ++y)
                for (int x = 0; x < 32; ++x)
                    icon.push_back(win16host::ScreenPixel(r.left + x, r.top + y));
        }
    });
    win16host::ScriptKey(100, VK_RETURN, true);
    win16host::ScriptEndSession(300);
    Loop();
    ASSERT_EQ(icon.size(), 32u * 32u) << "no icon in the box";
    auto at = [&](int x, int y) { return icon[static_cast<size_t>(y) * 32 + x]; };
    const std::vector<DWORD> classic = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080,
                                        0x008080, 0x808080, 0xC0C0C0, 0xFF0000, 0x00FF00, 0xFFFF00,
                                        0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
    int red = 0, whiteInMiddle = 0;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            DWORD p = at(x, y);
            EXPECT_NE(std::find(classic.begin(), classic.end(), p), classic.end())
                << std::hex << p << " at " << std::dec << x << "," << y;
            red += p == 0xFF0000;
            whiteInMiddle += p == 0xFFFFFF && y >= 11 && y <= 20 && x >= 4 && x <= 27;
        }
    for (auto [x, y] : {std::pair{0, 0}, {31, 0}, {0, 31}, {31, 31}, {4, 4}, {27, 27}})
        EXPECT_EQ(at(x, y), behind) << "corner " << x << "," << y;
    for (auto [x, y] : {std::pair{0, 15}, {31, 16}, {15, 0}, {16, 31}})
        EXPECT_EQ(at(x, y), 0x000000u) << "edge " << x << "," << y;
    EXPECT_EQ(at(15, 8), 0xFF0000u);
    EXPECT_GT(red, 400);
    EXPECT_GT(whiteInMiddle, 50) << "no letters across the middle";
}

TEST_F(Dialogs, ScrollBarClampsAndReportsArrowsPagesAndThumb) {
    HWND bar = CreateWindowEx(0, "SCROLLBAR", "", WS_CHILD | WS_VISIBLE | SBS_HORZ, 10, 10, 200, 20,
                              owner, 1000, instance, nullptr);
    ASSERT_NE(bar, 0);
    SetScrollRange(bar, SB_CTL, -1000, -100, TRUE);
    EXPECT_EQ(GetScrollPos(bar, SB_CTL), -100) << "a position outside a new range is clamped";
    SetScrollPos(bar, SB_CTL, -50, TRUE);
    EXPECT_EQ(GetScrollPos(bar, SB_CTL), -100);
    SetScrollPos(bar, SB_CTL, -2000, TRUE);
    EXPECT_EQ(GetScrollPos(bar, SB_CTL), -1000);
    SetScrollPos(bar, SB_CTL, -550, TRUE);
    // Screen x of the bar: owner at 100, bar at 10, 200 wide, 20 high: arrows 0..19, 180..199.
    const SHORT y = 120;
    win16host::ScriptMouseMove(10, 115, y);
    win16host::ScriptButton(11, 0, true); // left arrow, held: repeats
    win16host::ScriptButton(1000, 0, false);
    win16host::ScriptMouseMove(1010, 295, y);
    win16host::ScriptButton(1011, 0, true); // right arrow
    win16host::ScriptButton(1012, 0, false);
    win16host::ScriptMouseMove(1020, 130, y);
    win16host::ScriptButton(1021, 0, true); // page area left of the thumb
    win16host::ScriptButton(1022, 0, false);
    win16host::ScriptMouseMove(1030, 260, y);
    win16host::ScriptButton(1031, 0, true); // page area right of the thumb
    win16host::ScriptButton(1032, 0, false);
    // The thumb sits in the middle at -550: grab it and drag it to the right end.
    win16host::ScriptMouseMove(1040, 210, y);
    win16host::ScriptButton(1041, 0, true);
    win16host::ScriptMouseMove(1042, 400, y);
    win16host::ScriptButton(1043, 0, false);
    SHORT posAfter = 0;
    win16host::ScriptProbe(1500, [&] { posAfter = GetScrollPos(bar, SB_CTL); });
    win16host::ScriptEndSession(2000);
    Loop();
    auto count = [&](WORD code) {
        int n = 0;
        for (const Scroll& s : scrolls)
            n += s.code == code;
        return n;
    };
    EXPECT_GT(count(SB_LINEUP), 10) << "a held arrow repeats";
    EXPECT_LT(count(SB_LINEUP), 40);
    EXPECT_EQ(count(SB_LINEDOWN), 1);
    EXPECT_EQ(count(SB_PAGEUP), 1);
    EXPECT_EQ(count(SB_PAGEDOWN), 1);
    EXPECT_GE(count(SB_THUMBTRACK), 1);
    ASSERT_EQ(count(SB_THUMBPOSITION), 1);
    for (const Scroll& s : scrolls) {
        if (s.code == SB_THUMBPOSITION) {
            EXPECT_EQ(s.pos, -100) << "the released thumb's position, as a signed value";
        }
    }
    EXPECT_EQ(count(SB_ENDSCROLL), 5);
    EXPECT_EQ(posAfter, -550) << "the owner, not the bar, moves the position";
}

TEST_F(Dialogs, HelpOpensATopicAndQuitCloses) {
    int before = win16host::LiveCounts().windows;
    EXPECT_TRUE(WinHelp(owner, "control.hlp", HELP_CONTEXT, 9000));
    HWND help = GetActiveWindow();
    ASSERT_NE(help, owner);
    char title[128];
    GetWindowText(help, title, sizeof title);
    EXPECT_STREQ(title, "Help - The screen-saver password");
    EXPECT_EQ(win16host::LiveCounts().windows, before + 1);
    EXPECT_TRUE(WinHelp(owner, "control.hlp", HELP_CONTEXT, 9000)) << "a second request reuses it";
    EXPECT_EQ(win16host::LiveCounts().windows, before + 1);
    EXPECT_TRUE(WinHelp(owner, "control.hlp", HELP_QUIT, 0));
    EXPECT_FALSE(IsWindow(help));
    EXPECT_FALSE(WinHelp(owner, "control.hlp", HELP_CONTEXT, 1234)) << "no such topic";
    EXPECT_FALSE(WinHelp(owner, "missing.hlp", HELP_CONTEXT, 9000)) << "no such file";
    win16host::SetFault(win16host::Fault::WinHelp, true);
    EXPECT_FALSE(WinHelp(owner, "control.hlp", HELP_CONTEXT, 9000));
    EXPECT_EQ(win16host::LiveCounts().windows, before);
}

} // namespace

namespace {

TEST_F(Dialogs, AWindowMovesByItsCaption) {
    HWND framed =
        CreateWindowEx(0, "Owner", "Framed", WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE, 50,
                       50, 200, 120, 0, 0, instance, nullptr);
    ASSERT_NE(framed, 0);
    RECT before;
    GetWindowRect(framed, &before);
    // Take the caption right of the system-menu box and drag it by (60, 40).
    SHORT x = static_cast<SHORT>(before.left + 100), y = static_cast<SHORT>(before.top + 8);
    win16host::ScriptMouseMove(10, x, y);
    win16host::ScriptButton(11, 0, true);
    win16host::ScriptMouseMove(12, static_cast<SHORT>(x + 30), static_cast<SHORT>(y + 10));
    win16host::ScriptMouseMove(13, static_cast<SHORT>(x + 60), static_cast<SHORT>(y + 40));
    win16host::ScriptButton(14, 0, false);
    win16host::ScriptMouseMove(20, static_cast<SHORT>(x + 90), static_cast<SHORT>(y + 90));
    RECT after{};
    win16host::ScriptProbe(30, [&] { GetWindowRect(framed, &after); });
    win16host::ScriptEndSession(40);
    Loop();
    EXPECT_EQ(after.left, before.left + 60);
    EXPECT_EQ(after.top, before.top + 40);
    EXPECT_EQ(after.right - after.left, before.right - before.left);
    EXPECT_EQ(GetCapture(), 0) << "the release ends the move";
}

} // namespace

namespace {

TEST_F(Dialogs, TheHelpWindowHasASizingBorderThatSizesItAndEscClosesIt) {
    ASSERT_TRUE(WinHelp(owner, "control.hlp", HELP_CONTEXT, 9000));
    HWND help = GetActiveWindow();
    ASSERT_NE(help, owner);
    RECT before;
    GetWindowRect(help, &before);
    SHORT midY = static_cast<SHORT>((before.top + before.bottom) / 2);
    RECT after{}, narrowed{};
    bool closed = false;
    win16host::ScriptProbe(5, [&] {
        // Grey, not the caption's blue of a dialog frame.
        EXPECT_EQ(win16host::ScreenPixel(before.left + 1, midY), 0xC0C0C0u);
        EXPECT_EQ(win16host::ScreenPixel(before.left + 2, midY), 0xC0C0C0u);
        const struct {
            int x, y;
            LRESULT code;
        } parts[] = {{before.left + 1, midY, HTLEFT},
                     {before.right - 2, midY, HTRIGHT},
                     {(before.left + before.right) / 2, before.top + 1, HTTOP},
                     {(before.left + before.right) / 2, before.bottom - 2, HTBOTTOM},
                     {before.left + 1, before.top + 1, HTTOPLEFT},
                     {before.right - 2, before.bottom - 2, HTBOTTOMRIGHT}};
        for (const auto& p : parts)
            EXPECT_EQ(SendMessage(help, WM_NCHITTEST, 0, MAKELPARAM(p.x, p.y)), p.code)
                << p.x << "," << p.y;
    });
    // The bottom-right corner dragged by (-40, -30), then the left edge by (25, 0).
    SHORT cx = static_cast<SHORT>(before.right - 2), cy = static_cast<SHORT>(before.bottom - 2);
    win16host::ScriptMouseMove(10, cx, cy);
    win16host::ScriptButton(11, 0, true);
    win16host::ScriptMouseMove(12, static_cast<SHORT>(cx - 20), static_cast<SHORT>(cy - 10));
    win16host::ScriptMouseMove(13, static_cast<SHORT>(cx - 40), static_cast<SHORT>(cy - 30));
    win16host::ScriptButton(14, 0, false);
    win16host::ScriptProbe(20, [&] { GetWindowRect(help, &after); });
    SHORT lx = static_cast<SHORT>(before.left + 1);
    win16host::ScriptMouseMove(30, lx, midY);
    win16host::ScriptButton(31, 0, true);
    win16host::ScriptMouseMove(32, static_cast<SHORT>(lx + 25), midY);
    win16host::ScriptButton(33, 0, false);
    win16host::ScriptProbe(40, [&] { GetWindowRect(help, &narrowed); });
    win16host::ScriptKey(50, VK_ESCAPE, true);
    win16host::ScriptKey(51, VK_ESCAPE, false);
    win16host::ScriptProbe(60, [&] { closed = !IsWindow(help) && GetActiveWindow() == owner; });
    win16host::ScriptEndSession(70);
    Loop();
    EXPECT_EQ(after.left, before.left);
    EXPECT_EQ(after.top, before.top);
    EXPECT_EQ(after.right, before.right - 40);
    EXPECT_EQ(after.bottom, before.bottom - 30);
    EXPECT_EQ(narrowed.left, before.left + 25);
    EXPECT_EQ(narrowed.right, after.right);
    EXPECT_TRUE(closed) << "Esc did not close the help window";
}

} // namespace

namespace {

struct Measured {
    RECT client{};
    RECT units{};
};

BOOL MeasureProc(HWND h, UINT m, WPARAM, LPARAM l) {
    if (m != WM_INITDIALOG)
        return FALSE;
    Measured* out = reinterpret_cast<Measured*>(l);
    GetClientRect(h, &out->client);
    out->units = {0, 0, 4, 8};
    MapDialogRect(h, &out->units);
    EndDialog(h, 0);
    return TRUE;
}

// Dialog units are a quarter of the bold 8-point font's mean letter width and an eighth of its
// height; the figures are printed for the README.
TEST_F(Dialogs, DialogUnitsComeFromTheBoldEightPointFontsLetters) {
    // The prompt, 170 x 96 units, in "MS Sans Serif"; the configuration, 189 x 152, in "Helv".
    const struct {
        int id, cx, cy;
        const char* face;
    } dialogs[] = {{2001, 170, 96, "MS Sans Serif"}, {2003, 189, 152, "Helv"}};
    for (const auto& d : dialogs) {
        SCOPED_TRACE(d.face);
        HFONT font = CreateFont(-(8 * 96 + 36) / 72, 0, 0, 0, FW_BOLD, 0, 0, 0, ANSI_CHARSET, 0, 0,
                                0, 0, d.face);
        HDC dc = GetDC(0);
        HGDIOBJ old = SelectObject(dc, font);
        TEXTMETRIC tm{};
        ASSERT_TRUE(GetTextMetrics(dc, &tm));
        const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
        int width = LOWORD(GetTextExtent(dc, letters, 52));
        SelectObject(dc, old);
        ReleaseDC(0, dc);
        DeleteObject(font);
        EXPECT_EQ(tm.tmAveCharWidth, (width + 26) / 52);

        Measured m;
        DialogBoxParam(instance, MAKEINTRESOURCE(d.id), owner, MeasureProc,
                       reinterpret_cast<LPARAM>(&m));
        EXPECT_EQ(m.units.right, tm.tmAveCharWidth);
        EXPECT_EQ(m.units.bottom, tm.tmHeight);
        EXPECT_EQ(m.client.right, (d.cx * tm.tmAveCharWidth + 2) / 4);
        EXPECT_EQ(m.client.bottom, (d.cy * tm.tmHeight + 4) / 8);
        std::printf("%s, bold, 8 points: a..z A..Z %d px, average width %d, height %d; dialog "
                    "%d, %d x %d units: client area %d x %d px\n",
                    d.face, width, tm.tmAveCharWidth, tm.tmHeight, d.id, d.cx, d.cy,
                    static_cast<int>(m.client.right), static_cast<int>(m.client.bottom));
    }
}

} // namespace

namespace {

// The help window's links: green text. The first row of green pixels in the client area below
// `fromY` (screen coordinates), or -1.
int GreenRow(HWND help, int fromY, int* x) {
    RECT r;
    GetWindowRect(help, &r);
    for (int y = std::max<int>(fromY, r.top); y < r.bottom; ++y)
        for (int i = r.left; i < r.right; ++i)
            if (win16host::ScreenPixel(i, y) == 0x008000u) {
                *x = i;
                return y;
            }
    return -1;
}

std::string Title(HWND h) {
    char title[128] = {};
    GetWindowText(h, title, sizeof title);
    return title;
}

TEST_F(Dialogs, HelpLinksLeadToTheirTopicsAndBackspaceGoesBack) {
    ASSERT_TRUE(WinHelp(owner, "control.hlp", HELP_CONTEXT, 9000));
    HWND help = GetActiveWindow();
    ASSERT_NE(help, owner);
    std::vector<std::string> titles;
    auto seen = [&](DWORD t) { win16host::ScriptProbe(t, [&] { titles.push_back(Title(help)); }); };
    auto key = [&](DWORD t, WORD vk) {
        win16host::ScriptKey(t, vk, true);
        win16host::ScriptKey(t + 1, vk, false);
    };
    // The password topic is longer than the window: its last link, Contents, is reached by
    // scrolling to the end, and a click follows it.
    int topBefore = -1, x = 0;
    win16host::ScriptProbe(5, [&] { topBefore = GreenRow(help, 0, &x); });
    key(10, VK_END);
    win16host::ScriptProbe(20, [&] {
        RECT r;
        GetWindowRect(help, &r);
        int last = -1, lastX = 0;
        for (int y = GreenRow(help, 0, &x); y >= 0; y = GreenRow(help, y + 14, &x)) {
            last = y;
            lastX = x;
        }
        ASSERT_GE(last, 0) << "no link shows after End";
        EXPECT_NE(last, topBefore) << "End scrolled nothing";
        win16host::ScriptMouseMove(25, static_cast<SHORT>(lastX + 1), static_cast<SHORT>(last + 1));
        win16host::ScriptButton(26, 0, true);
        win16host::ScriptButton(27, 0, false);
    });
    seen(30);
    // Tab chooses the first link, Shift+Tab from there the last; Enter follows.
    key(40, VK_TAB);
    key(42, VK_RETURN);
    seen(50);
    key(60, VK_BACK);
    seen(70);
    win16host::ScriptKey(80, VK_SHIFT, true);
    key(81, VK_TAB);
    win16host::ScriptKey(83, VK_SHIFT, false);
    key(84, VK_RETURN);
    seen(90);
    key(100, VK_BACK);
    key(102, VK_BACK);
    seen(110);
    key(120, VK_BACK); // nothing before
    seen(130);
    win16host::ScriptEndSession(140);
    Loop();
    EXPECT_EQ(titles, (std::vector<std::string>{
                          "Help - Contents", "Help - The screen saver", "Help - Contents",
                          "Help - OK, Help and Cancel in Change Password",
                          "Help - The screen-saver password", "Help - The screen-saver password"}));
}

} // namespace
