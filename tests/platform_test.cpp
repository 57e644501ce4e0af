// The platform stand-in's own behaviour that the program relies on: messages and their order,
// timers, the queue's limits, handles, painting and drawing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "backend/headless/headless.h"
#include "support/scenario.h"

namespace {

struct Seen {
    UINT message;
    WPARAM wParam;
};
std::vector<Seen> seen;
LRESULT refuseDeactivation = -1; // WM_NCACTIVATE(FALSE) answer when >= 0

LRESULT RecordingProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    seen.push_back({m, w});
    if (m == WM_NCACTIVATE && w == 0 && refuseDeactivation >= 0)
        return refuseDeactivation;
    return DefWindowProc(h, m, w, l);
}

class Platform : public ::testing::Test {
  protected:
    Platform() : scenario(320, 200) {
        instance = win16host::StartTask(ProgramModule).instance;
        WNDCLASS wc{};
        wc.lpfnWndProc = RecordingProc;
        wc.hInstance = instance;
        wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
        wc.lpszClassName = "TestWindow";
        EXPECT_NE(RegisterClass(&wc), 0);
        seen.clear();
        refuseDeactivation = -1;
    }
    HWND Popup(int x, int y, int w, int h, DWORD exStyle = 0) {
        return CreateWindowEx(exStyle, "TestWindow", "", WS_POPUP | WS_VISIBLE,
                              static_cast<SHORT>(x), static_cast<SHORT>(y), static_cast<SHORT>(w),
                              static_cast<SHORT>(h), 0, 0, instance, nullptr);
    }
    std::vector<UINT> Messages() const {
        std::vector<UINT> out;
        for (const Seen& s : seen)
            out.push_back(s.message);
        return out;
    }
    // Runs the queue until nothing is left to do without waiting.
    void Drain() {
        MSG msg;
        while (PeekMessage(&msg, 0, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessage(&msg);
        }
    }
    // Runs the task's loop until the session ends.
    void Loop() {
        MSG msg;
        while (GetMessage(&msg, 0, 0, 0)) {
            TranslateMessage(&msg);
            DispatchMessage(&msg);
        }
    }
    Scenario scenario;
    HINSTANCE instance = 0;
};

TEST_F(Platform, CreationActivatesAndPaintsInOrder) {
    HWND w = Popup(0, 0, 100, 100);
    ASSERT_NE(w, 0);
    std::vector<UINT> expected = {WM_NCCREATE,   WM_CREATE,      WM_SIZE,       WM_MOVE,
                                  WM_SHOWWINDOW, WM_ACTIVATEAPP, WM_NCACTIVATE, WM_ACTIVATE,
                                  WM_SETFOCUS,   WM_NCHITTEST,   WM_SETCURSOR};
    EXPECT_EQ(Messages(), expected);
    seen.clear();
    Drain();
    EXPECT_EQ(Messages(), (std::vector<UINT>{WM_PAINT, WM_ERASEBKGND}));
    EXPECT_EQ(win16host::ScreenPixel(50, 50), 0xFFFFFFu);
    EXPECT_EQ(GetActiveWindow(), w);
    EXPECT_EQ(GetFocus(), w);
}

TEST_F(Platform, RefusedDeactivationKeepsTheWindowActive) {
    HWND w = Popup(0, 0, 100, 100);
    Drain();
    refuseDeactivation = FALSE;
    seen.clear();
    std::vector<Seen> upToProbe;
    win16host::ScriptFocusLost(10);
    win16host::ScriptProbe(20, [&] {
        upToProbe = seen;
        EXPECT_EQ(GetActiveWindow(), w);
        EXPECT_EQ(GetFocus(), w);
    });
    win16host::ScriptEndSession(30);
    Loop();
    ASSERT_EQ(upToProbe.size(), 1u) << "a refused deactivation goes no further";
    EXPECT_EQ(upToProbe[0].message, WM_NCACTIVATE);
    EXPECT_EQ(upToProbe[0].wParam, 0);
    EXPECT_EQ(win16host::FocusReclaims(), 1);
}

TEST_F(Platform, AcceptedDeactivationSendsAllThreeWithZero) {
    Popup(0, 0, 100, 100);
    Drain();
    seen.clear();
    std::vector<UINT> upToProbe;
    win16host::ScriptFocusLost(10);
    win16host::ScriptProbe(20, [&] {
        upToProbe = Messages();
        EXPECT_EQ(GetActiveWindow(), 0);
        EXPECT_EQ(GetFocus(), 0);
    });
    win16host::ScriptEndSession(30);
    Loop();
    EXPECT_EQ(upToProbe,
              (std::vector<UINT>{WM_NCACTIVATE, WM_ACTIVATE, WM_ACTIVATEAPP, WM_KILLFOCUS}));
    EXPECT_EQ(win16host::FocusReclaims(), 0);
}

TEST_F(Platform, DefaultCloseHandlingDestroysTheWindow) {
    HWND w = Popup(0, 0, 50, 50);
    seen.clear();
    SendMessage(w, WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_FALSE(IsWindow(w));
    std::vector<UINT> m = Messages();
    ASSERT_GE(m.size(), 3u);
    EXPECT_EQ(m[0], WM_SYSCOMMAND);
    EXPECT_EQ(m[1], WM_CLOSE);
    EXPECT_NE(std::find(m.begin(), m.end(), WM_DESTROY), m.end());
}

TEST_F(Platform, StaleAndForeignHandlesFailCleanly) {
    HWND w = Popup(0, 0, 50, 50);
    ASSERT_TRUE(DestroyWindow(w));
    HDC dc = GetDC(w);
    EXPECT_EQ(dc, 0);
    EXPECT_EQ(SendMessage(w, WM_USER, 0, 0), 0);
    EXPECT_FALSE(PostMessage(w, WM_USER, 0, 0));
    EXPECT_EQ(SetTimer(w, 1, 10, nullptr), 0);
    EXPECT_FALSE(DestroyWindow(w));
    HBRUSH brush = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    EXPECT_EQ(GetDC(brush), 0) << "a brush is not a window";
    RECT r = {0, 0, 10, 10};
    EXPECT_EQ(FillRect(static_cast<HDC>(brush), &r, brush), 0) << "a brush is not a DC";
    EXPECT_FALSE(DeleteDC(0xFFFE));
    EXPECT_EQ(LoadString(0x1234, 1007, nullptr, 0), 0);
    char text[8] = "x";
    EXPECT_EQ(LoadString(brush, 1007, text, sizeof text), 0);
}

TEST_F(Platform, TimersFireAtTheirIntervalWithAtMostOnePending) {
    HWND w = Popup(0, 0, 50, 50);
    ASSERT_EQ(SetTimer(w, 7, 100, nullptr), 7);
    ASSERT_EQ(SetTimer(w, 8, 0, nullptr), 8); // an interval of 0 runs as 1 ms
    std::vector<DWORD> ticks7;
    int ticks8 = 0;
    DWORD start = win16host::VirtualNow();
    MSG msg;
    while (GetMessage(&msg, 0, 0, 0)) {
        if (msg.message == WM_TIMER && msg.wParam == 7)
            ticks7.push_back(msg.time - start);
        if (msg.message == WM_TIMER && msg.wParam == 8)
            ++ticks8;
        if (ticks7.size() == 3) {
            KillTimer(w, 7);
            KillTimer(w, 8);
            DestroyWindow(w);
            PostQuitMessage(0);
        }
        DispatchMessage(&msg);
    }
    EXPECT_EQ(ticks7, (std::vector<DWORD>{100, 200, 300}));
    EXPECT_GE(ticks8, 250);
    EXPECT_LE(ticks8, 301);
    EXPECT_EQ(win16host::LiveCounts().timers, 0);
}

TEST_F(Platform, PostedQueueIsBoundedAndMouseMovesMerge) {
    HWND w = Popup(0, 0, 50, 50);
    int accepted = 0;
    for (int i = 0; i < 100000; ++i)
        accepted += PostMessage(w, WM_USER, 0, 0);
    EXPECT_GT(accepted, 100);
    EXPECT_LT(accepted, 100000) << "the posted queue grows without bound";
    Drain();
    seen.clear();
    for (int i = 0; i < 5000; ++i)
        win16host::ScriptMouseMove(10, static_cast<SHORT>(i % 40), 5);
    win16host::ScriptEndSession(20);
    Loop();
    int moves = 0;
    for (const Seen& s : seen)
        moves += s.message == WM_MOUSEMOVE;
    EXPECT_EQ(moves, 1);
}

TEST_F(Platform, TickCountNeverRepeatsWhenPolled) {
    DWORD a = GetTickCount();
    DWORD b = GetTickCount();
    DWORD c = GetTickCount();
    EXPECT_NE(a, b);
    EXPECT_NE(b, c);
}

// A pause that polls the tick count until `ms` have gone by, as the program's pause does; the
// values it read.
std::vector<DWORD> PollFor(DWORD ms) {
    std::vector<DWORD> read{GetTickCount()};
    while (read.back() - read.front() < ms)
        read.push_back(GetTickCount());
    return read;
}

TEST_F(Platform, APauseThatPollsTheTickCountSleepsInSteps) {
    // The first pause: steps of 20 ms, ending exactly where it aims.
    std::vector<DWORD> first = PollFor(1000);
    EXPECT_EQ(first.back() - first.front(), 1000u);
    EXPECT_EQ(first.size(), 51u);
    for (size_t i = 1; i < first.size(); ++i)
        ASSERT_EQ(first[i] - first[i - 1], 20u) << "poll " << i;
    // Taking a message ends the run; the same pause again is one sleep, as long as the first.
    Drain();
    std::vector<DWORD> again = PollFor(1000);
    EXPECT_EQ(again, (std::vector<DWORD>{again.front(), again.front() + 1000}));
    // A longer pause goes on in steps after the last one's length, past its end by less than one.
    Drain();
    std::vector<DWORD> longer = PollFor(1015);
    EXPECT_EQ(longer,
              (std::vector<DWORD>{longer.front(), longer.front() + 1000, longer.front() + 1020}));
    // Polls with something else between them wait one millisecond each, as before.
    Drain();
    std::vector<DWORD> busy{GetTickCount()};
    for (int i = 0; i < 5; ++i) {
        Drain();
        busy.push_back(GetTickCount());
    }
    EXPECT_EQ(busy.back() - busy.front(), 5u);
}

// The in-memory display whose every sleep ends 3 ms past its aim, as on a loaded machine.
class LateWakeUps : public win16::HeadlessBackend {
  public:
    LateWakeUps() : HeadlessBackend(320, 200, true) {}

  protected:
    void DoWaitPastMillisecond(uint32_t last) override {
        HeadlessBackend::DoWaitPastMillisecond(last + 3);
    }
};

TEST_F(Platform, APauseRepeatedWhileSleepsEndLateKeepsItsLength) {
    auto before = win16::InstallBackend(std::make_unique<LateWakeUps>());
    PollFor(1000);
    for (int i = 0; i < 5; ++i) {
        Drain();
        std::vector<DWORD> again = PollFor(1000);
        EXPECT_EQ(again, (std::vector<DWORD>{again.front(), again.front() + 1003}))
            << "pause " << i;
    }
    win16::InstallBackend(std::move(before));
}

TEST_F(Platform, DrawingIsClippedToWhatIsVisible) {
    HWND below = Popup(0, 0, 200, 100);
    HWND above = Popup(50, 0, 50, 100, WS_EX_TOPMOST);
    Drain();
    // A black fill of the lower window stops at the window above it.
    HDC dc = GetDC(below);
    RECT r = {0, 0, 200, 100};
    FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    ReleaseDC(below, dc);
    EXPECT_EQ(win16host::ScreenPixel(10, 10), 0u);
    EXPECT_EQ(win16host::ScreenPixel(60, 10), 0xFFFFFFu);
    EXPECT_EQ(win16host::ScreenPixel(150, 10), 0u);
    // Closing the upper window gives the area beneath it an erase and a paint.
    seen.clear();
    DestroyWindow(above);
    Drain();
    std::vector<UINT> m = Messages();
    EXPECT_NE(std::find(m.begin(), m.end(), WM_ERASEBKGND), m.end());
    EXPECT_EQ(win16host::ScreenPixel(60, 10), 0xFFFFFFu);
    EXPECT_EQ(win16host::ScreenPixel(10, 10), 0u) << "only the uncovered area is repainted";
}

TEST_F(Platform, BitBltCopiesExactlyAndClipsNegativeCoordinates) {
    HWND w = Popup(0, 0, 320, 200);
    Drain();
    HDC screen = GetDC(w);
    HDC mem = CreateCompatibleDC(screen);
    HBITMAP bmp = CreateCompatibleBitmap(screen, 4, 4);
    SelectObject(mem, bmp);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            SetPixel(mem, static_cast<SHORT>(x), static_cast<SHORT>(y), RGB(x * 60, y * 60, 7));
    EXPECT_TRUE(BitBlt(screen, -2, -1, 4, 4, mem, 0, 0, SRCCOPY));
    EXPECT_EQ(win16host::ScreenPixel(0, 0), static_cast<DWORD>((120 << 16) | (60 << 8) | 7));
    EXPECT_EQ(win16host::ScreenPixel(1, 2), static_cast<DWORD>((180 << 16) | (180 << 8) | 7));
    EXPECT_EQ(win16host::ScreenPixel(2, 0), 0xFFFFFFu) << "nothing lands outside the copy";
    ReleaseDC(w, screen);
    DeleteDC(mem);
    EXPECT_TRUE(DeleteObject(bmp));
}

TEST_F(Platform, RegisteredMessagesAreSharedByName) {
    UINT a = RegisterWindowMessage("ScreenSaver.VELTANO");
    EXPECT_GE(a, 0xC000);
    EXPECT_EQ(RegisterWindowMessage("screensaver.veltano"), a);
    EXPECT_NE(RegisterWindowMessage("Other"), a);
    EXPECT_EQ(RegisterWindowMessage(""), 0);
}

TEST_F(Platform, CursorStaysOnTheScreen) {
    SetCursorPos(-5, 500);
    POINT p;
    GetCursorPos(&p);
    EXPECT_EQ(p.x, 0);
    EXPECT_EQ(p.y, 199);
}

// The colour raster operations combine the colours, whatever the screen stores them as.
TEST_F(Platform, RasterOperationsCombineColours) {
    HWND w = Popup(0, 0, 320, 200);
    Drain();
    HDC screen = GetDC(w);
    HDC mem = CreateCompatibleDC(screen);
    HBITMAP bmp = CreateCompatibleBitmap(screen, 1, 1);
    SelectObject(mem, bmp);
    const COLORREF source = RGB(0x0F, 0xF0, 0x33), dest = RGB(0x55, 0x66, 0x0F);
    SetPixel(mem, 0, 0, source);
    struct Case {
        DWORD rop;
        DWORD expected;
    } cases[] = {
        {SRCINVERT, 0x5A963C}, {SRCAND, 0x056003u}, {SRCPAINT, 0x5FF63Fu}, {DSTINVERT, 0xAA99F0u}};
    for (const Case& c : cases) {
        SetPixel(screen, 5, 5, dest);
        EXPECT_TRUE(BitBlt(screen, 5, 5, 1, 1, mem, 0, 0, c.rop));
        EXPECT_EQ(win16host::ScreenPixel(5, 5), c.expected) << std::hex << c.rop;
        EXPECT_EQ(GetPixel(screen, 5, 5),
                  RGB(c.expected >> 16, (c.expected >> 8) & 0xFF, c.expected & 0xFF));
    }
    ReleaseDC(w, screen);
    DeleteDC(mem);
    EXPECT_TRUE(DeleteObject(bmp));
}

// Every colour drawn is kept exact while there is room; past 256 distinct colours a new one is
// drawn as the nearest kept (last in this file: it leaves the colours full).
TEST_F(Platform, ColoursStayExactUntilTheTableIsFull) {
    HWND w = Popup(0, 0, 320, 200);
    Drain();
    HDC dc = GetDC(w);
    for (int i = 0; i < 300; ++i)
        SetPixel(dc, static_cast<SHORT>(i % 300), 0, RGB(i % 256, i / 256 + 1, 3));
    EXPECT_EQ(win16host::ScreenPixel(0, 0), 0x000103u);
    EXPECT_EQ(win16host::ScreenPixel(200, 0), 0xC80103u);
    SetPixel(dc, 0, 1, RGB(0xFF, 0xFF, 0xFE));
    EXPECT_EQ(win16host::ScreenPixel(0, 1), 0xFFFFFFu) << "the nearest of the 16";
    SetPixel(dc, 1, 1, RGB(0x80, 0x80, 0x80));
    EXPECT_EQ(win16host::ScreenPixel(1, 1), 0x808080u) << "the 16 stay exact";
    ReleaseDC(w, dc);
}

} // namespace
