// Scenario tests of the saver shell: command-line modes and exit codes, what start and end set
// up and undo (pen registration, help hook), the wake-up watch, the unlock trigger and the F1
// help hook. The program's state lives once per process, so every test makes one run; a table
// of runs is a parameterised test, and ctest runs each row in its own process.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shell/shell.h"
#include "support/scenario.h"

namespace {

using win16host::Fault;
using win16host::LiveCounts;

// A slow reveal of large pieces keeps the first cycle's end (16 s) after every script here.
const char Unprotected[] = "[ScreenSaver.VELTANO]\nSpeed=1000\nSize=Large\nPWProtected=0\n";
const char Protected[] = "[ScreenSaver.VELTANO]\nSpeed=1000\nSize=Large\nPWProtected=1\n";

// Ends any run that nothing else ends, so that a saver which fails to wake cannot hang a test.
constexpr DWORD SessionEnd = 9000;

struct Seen {
    HWND window;
    UINT message;
    WPARAM wParam;
    bool sent;
    DWORD time;
};

// Every message that reaches a window procedure, with the virtual time it arrived.
class MessageLog {
  public:
    MessageLog() {
        win16host::SetMessageTrace([this](const win16host::MessageRecord& r) {
            seen_.push_back({r.window, r.message, r.wParam, r.sent, win16host::VirtualNow()});
        });
    }
    ~MessageLog() { win16host::SetMessageTrace(nullptr); }

    size_t Mark() const { return seen_.size(); }
    int Count(UINT message, size_t from = 0) const {
        int n = 0;
        for (size_t i = from; i < seen_.size(); ++i)
            n += seen_[i].message == message;
        return n;
    }
    int CountCommand(WPARAM command, size_t from = 0) const {
        int n = 0;
        for (size_t i = from; i < seen_.size(); ++i)
            n += seen_[i].message == WM_SYSCOMMAND && seen_[i].wParam == command;
        return n;
    }
    // When the posted close request reached the window; -1 when it never did.
    long CloseTime() const {
        for (const Seen& s : seen_)
            if (s.message == WM_CLOSE && !s.sent)
                return static_cast<long>(s.time);
        return -1;
    }
    const std::vector<Seen>& All() const { return seen_; }

  private:
    std::vector<Seen> seen_;
};

struct PenCall {
    WORD flags;
    BOOL registering;
    int hooksLive; // filters installed when the call came
};
std::vector<PenCall> penCalls;

void InstallPenLog() {
    win16host::InstallPenExtension([](WORD flags, BOOL registering) {
        penCalls.push_back({flags, registering, LiveCounts().hooks});
    });
}

// Registered at start before the help hook exists, and undone at the end while it still does.
void ExpectPenAroundHook(int hooksAtStart, int hooksAtEnd) {
    ASSERT_EQ(penCalls.size(), 2u);
    EXPECT_EQ(penCalls[0].flags, 1);
    EXPECT_EQ(penCalls[0].registering, TRUE);
    EXPECT_EQ(penCalls[0].hooksLive, hooksAtStart);
    EXPECT_EQ(penCalls[1].flags, 1);
    EXPECT_EQ(penCalls[1].registering, FALSE);
    EXPECT_EQ(penCalls[1].hooksLive, hooksAtEnd);
}

struct FilterCall {
    SHORT code;
    WPARAM wParam;
    LPARAM lParam;
};
std::vector<FilterCall> earlierFilterCalls;

// A message filter installed before the program's own, to see what is handed on to it.
LRESULT EarlierFilter(SHORT code, WPARAM wParam, LPARAM lParam) {
    earlierFilterCalls.push_back({code, wParam, lParam});
    return 77;
}

FARPROC InstallEarlierFilter() {
    FARPROC filter = reinterpret_cast<FARPROC>(EarlierFilter);
    SetWindowsHook(WH_MSGFILTER, filter);
    return filter;
}

// Holds the instance lock as a running instance does.
void HoldInstanceLock() {
    int fd = open(win16host::InstanceLockPath().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(flock(fd, LOCK_EX), 0);
}

// The window of the posted `message` at the head of the queue, taken from it; 0 when none.
HWND TakePosted(HWND window, UINT message) {
    MSG m{};
    if (!PeekMessage(&m, window, message, message, PM_REMOVE))
        return 0;
    EXPECT_EQ(m.message, message) << "PeekMessage returned a message outside its range";
    return m.message == message ? m.hwnd : 0;
}

bool ClosePending() {
    MSG m{};
    return PeekMessage(&m, SaverWindow, WM_CLOSE, WM_CLOSE, PM_NOREMOVE) && m.message == WM_CLOSE;
}

// Names each row of a table after its `name`.
struct ByName {
    template <class Case> std::string operator()(const testing::TestParamInfo<Case>& row) const {
        return row.param.name;
    }
};

// Shows a row by its name where gtest prints a parameter, as in ctest's test names.
template <class Case>
requires requires(const Case& c) {
    c.name;
}
void PrintTo(const Case& row, std::ostream* out) {
    *out << row.name;
}

// ---- command line, exit codes, start and end

struct ModeCase {
    const char* name;
    const char* commandLine;
    bool saver;
};

class ShellCommandLine : public testing::TestWithParam<ModeCase> {};

TEST_P(ShellCommandLine, PicksTheModeAndUndoesTheStartAtTheEnd) {
    const ModeCase& c = GetParam();
    Scenario s;
    s.WriteIni(Unprotected);
    InstallPenLog();
    MessageLog log;
    win16host::ScriptKey(100, 'A', true);
    win16host::ScriptEndSession(SessionEnd);

    EXPECT_EQ(s.Run(c.commandLine), c.saver ? 0 : 1);

    // Only a saver holds the instance lock (for as long as the process lives): a settings
    // dialog left open never stops a saver from starting.
    win16host::InstanceLock lock = win16host::TakeInstanceLock();
    EXPECT_EQ(lock.otherInstance, c.saver) << lock.problem;
    if (lock.fd >= 0)
        close(lock.fd);
    // Saver mode makes the one saver window; configuration mode makes none of that class.
    if (c.saver) {
        EXPECT_EQ(log.Count(WM_CREATE), 1);
    }
    EXPECT_EQ(SaverWindow != 0, c.saver);
    if (c.saver) {
        EXPECT_EQ(log.CloseTime(), 100); // the key ended it, not the end of the session
    }
    ExpectPenAroundHook(0, 1);
    EXPECT_EQ(LiveCounts().hooks, 0);
    EXPECT_EQ(LiveCounts().procInstances, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Words, ShellCommandLine,
    testing::Values(ModeCase{"s", "s", true}, ModeCase{"UpperSlashS", "/S", true},
                    ModeCase{"DashS", "-s", true}, ModeCase{"UpperS", "S", true},
                    ModeCase{"SlashC", "/c", false}, ModeCase{"UpperDashC", "-C", false},
                    ModeCase{"UpperC", "C", false}, ModeCase{"Empty", "", false},
                    ModeCase{"SlashX", "/x", false}, ModeCase{"LeadingBlank", " /s", false},
                    ModeCase{"TrailingBlank", "/s ", false},
                    ModeCase{"FurtherWord", "/s extra", false},
                    ModeCase{"DoubledLetter", "/ss", false}),
    ByName());

struct OtherInstanceCase {
    const char* name;
    const char* commandLine;
    SHORT exitCode;
};

class ShellOtherInstance : public testing::TestWithParam<OtherInstanceCase> {};

TEST_P(ShellOtherInstance, MakesNoSaverWindow) {
    const OtherInstanceCase& c = GetParam();
    Scenario s;
    s.WriteIni(Unprotected);
    HoldInstanceLock();
    InstallPenLog();
    MessageLog log;
    win16host::ScriptEndSession(SessionEnd);

    EXPECT_EQ(s.Run(c.commandLine), c.exitCode);

    EXPECT_EQ(SaverWindow, 0);
    if (c.exitCode == 0) {
        EXPECT_EQ(log.Count(WM_CREATE), 0);
        EXPECT_LT(win16host::VirtualNow(), SessionEnd); // nothing waited
    }
    ExpectPenAroundHook(0, 1);
    EXPECT_EQ(LiveCounts().hooks, 0);
    EXPECT_EQ(LiveCounts().procInstances, 0);
}

INSTANTIATE_TEST_SUITE_P(Modes, ShellOtherInstance,
                         testing::Values(OtherInstanceCase{"Saver", "/s", 0},
                                         OtherInstanceCase{"Configure", "/c", 1}),
                         ByName());

TEST(ShellNoInstanceLock, SaverSaysSoAndCoversTheScreen) {
    Scenario s;
    s.WriteIni(Unprotected);
    // No private directory anywhere: the runtime directory is a file, and so is the fallback.
    std::string file = s.IniPath();
    setenv("XDG_RUNTIME_DIR", file.c_str(), 1);
    std::string tmp = file + ".tmp";
    ASSERT_EQ(mkdir(tmp.c_str(), 0700), 0);
    setenv("TMPDIR", tmp.c_str(), 1);
    std::ofstream(tmp + "/zova-" + std::to_string(geteuid())) << "x";
    MessageLog log;
    win16host::ScriptKey(100, 'A', true);
    win16host::ScriptEndSession(SessionEnd);
    testing::internal::CaptureStderr();

    EXPECT_EQ(s.Run("/s"), 0);

    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(log.Count(WM_CREATE), 1);
    EXPECT_EQ(log.CloseTime(), 100);
    EXPECT_NE(said.find("zova: no instance lock"), std::string::npos) << said;
    EXPECT_NE(said.find(tmp + "/zova-"), std::string::npos) << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    unsetenv("TMPDIR");
}

struct StartFailureCase {
    const char* name;
    Fault fault;
    const char* commandLine;
};

class ShellStartFailure : public testing::TestWithParam<StartFailureCase> {};

TEST_P(ShellStartFailure, ExitsWithZeroAndShowsNothing) {
    const StartFailureCase& c = GetParam();
    Scenario s;
    s.WriteIni(Unprotected);
    MessageLog log;
    win16host::SetFault(c.fault, true);
    win16host::ScriptEndSession(SessionEnd);

    EXPECT_EQ(s.Run(c.commandLine), 0);

    EXPECT_EQ(log.Count(WM_CREATE), 0);
    EXPECT_EQ(SaverWindow, 0);
    EXPECT_LT(win16host::VirtualNow(), SessionEnd);
    EXPECT_EQ(LiveCounts().hooks, 0);
    EXPECT_EQ(LiveCounts().procInstances, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, ShellStartFailure,
    testing::Values(StartFailureCase{"RegisterClass", Fault::RegisterClass, "/s"},
                    StartFailureCase{"CreateWindow", Fault::CreateWindow, "/s"},
                    StartFailureCase{"WrapConfigDialog", Fault::MakeProcInstance, "/c"}),
    ByName());

struct HookFailureCase {
    const char* name;
    Fault fault;
    bool messageRegistered;
    int procInstancesDuring;
};

class ShellHookFailure : public testing::TestWithParam<HookFailureCase> {};

TEST_P(ShellHookFailure, LeavesNoHookAndTheSaverRuns) {
    const HookFailureCase& c = GetParam();
    Scenario s;
    s.WriteIni(Unprotected);
    MessageLog log;
    win16host::SetFault(c.fault, true);
    win16host::ScriptProbe(150, [&c] {
        EXPECT_EQ(HelpRequestMessage != 0, c.messageRegistered);
        EXPECT_EQ(LiveCounts().hooks, 0);
        EXPECT_EQ(LiveCounts().procInstances, c.procInstancesDuring);
    });
    win16host::ScriptKey(300, 'A', true);
    win16host::ScriptEndSession(SessionEnd);

    EXPECT_EQ(s.Run("/s"), 0);

    EXPECT_EQ(log.CloseTime(), 300);
    EXPECT_EQ(LiveCounts().hooks, 0);
    EXPECT_EQ(LiveCounts().procInstances, 0); // released even when installing it failed
}

INSTANTIATE_TEST_SUITE_P(
    Faults, ShellHookFailure,
    testing::Values(HookFailureCase{"RegisterWindowMessage", Fault::RegisterWindowMessage, false,
                                    0},
                    HookFailureCase{"MakeProcInstance", Fault::MakeProcInstance, true, 0},
                    HookFailureCase{"SetWindowsHook", Fault::SetWindowsHook, true, 1}),
    ByName());

TEST(ShellLifecycle, SaverWindowAndHookLiveForTheRunAndGoAtTheEnd) {
    Scenario s(800, 600);
    s.WriteIni(Unprotected);
    InstallPenLog();
    FARPROC earlier = InstallEarlierFilter();
    MessageLog log;
    win16host::ScriptProbe(150, [earlier] {
        EXPECT_STREQ(SaverSection, "ScreenSaver.VELTANO");
        EXPECT_NE(HelpRequestMessage, 0);
        EXPECT_EQ(HelpRequestMessage, RegisterWindowMessage("ScreenSaver.VELTANO"));
        EXPECT_EQ(LiveCounts().hooks, 2);
        EXPECT_EQ(LiveCounts().procInstances, 1);
        EXPECT_EQ(NextFilterHook, earlier);
        // The program's filter is the one the task's modal loops call first.
        MSG f1{};
        f1.hwnd = SaverWindow;
        f1.message = WM_KEYDOWN;
        f1.wParam = VK_F1;
        EXPECT_TRUE(CallMsgFilter(&f1, MSGF_DIALOGBOX));
        EXPECT_EQ(TakePosted(0, HelpRequestMessage), SaverWindow);

        RECT r;
        GetWindowRect(SaverWindow, &r);
        EXPECT_EQ(r.left, 0);
        EXPECT_EQ(r.top, 0);
        EXPECT_EQ(r.right, 800);
        EXPECT_EQ(r.bottom, 600);
        EXPECT_EQ(static_cast<DWORD>(GetWindowLong(SaverWindow, GWL_STYLE)),
                  static_cast<DWORD>(WS_POPUP | WS_VISIBLE));
        EXPECT_TRUE(GetWindowLong(SaverWindow, GWL_EXSTYLE) & WS_EX_TOPMOST);
        char cls[40];
        GetClassName(SaverWindow, cls, sizeof cls);
        EXPECT_STREQ(cls, "WindowsScreenSaverClass");
        EXPECT_EQ(GetActiveWindow(), SaverWindow);
        EXPECT_EQ(GetFocus(), SaverWindow);
        // No cursor shows over the window.
        SetCursor(LoadCursor(0, IDC_ARROW));
        SendMessage(SaverWindow, WM_SETCURSOR, SaverWindow, MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
        EXPECT_EQ(SetCursor(0), 0);
    });
    win16host::ScriptKey(300, 'A', true);
    win16host::ScriptEndSession(SessionEnd);

    EXPECT_EQ(s.Run("/s"), 0);

    // The key takes the unlock path, which posts the close; the window goes at once.
    std::vector<UINT> order;
    for (const Seen& m : log.All())
        if (m.time == 300 && (m.message == WM_KEYDOWN || m.message == WM_CLOSE ||
                              m.message == WM_DESTROY || m.message == WM_NCDESTROY))
            order.push_back(m.message);
    EXPECT_EQ(order, (std::vector<UINT>{WM_KEYDOWN, WM_CLOSE, WM_DESTROY, WM_NCDESTROY}));
    EXPECT_EQ(log.CloseTime(), 300);
    EXPECT_EQ(UnlockInProgress, 1);
    ExpectPenAroundHook(1, 2);
    EXPECT_EQ(LiveCounts().hooks, 1); // only the program's own filter is removed
    EXPECT_EQ(LiveCounts().procInstances, 0);
    EXPECT_EQ(LiveCounts().timers, 0);
}

// ---- the wake-up watch

struct MoveCase {
    const char* name;
    std::vector<POINT> moves; // one every 100 ms from 100 ms
    int wakesAt;              // index of the move that wakes the saver; -1 for none
};

class ShellMovement : public testing::TestWithParam<MoveCase> {};

TEST_P(ShellMovement, WakesOnlyBeyondThreeFromTheFirstPosition) {
    const MoveCase& c = GetParam();
    Scenario s;
    s.WriteIni(Unprotected);
    MessageLog log;
    for (size_t i = 0; i < c.moves.size(); ++i)
        win16host::ScriptMouseMove(static_cast<DWORD>(100 * (i + 1)), c.moves[i].x, c.moves[i].y);
    win16host::ScriptEndSession(SessionEnd);

    EXPECT_EQ(s.Run("/s"), 0);

    EXPECT_EQ(log.Count(WM_MOUSEMOVE),
              static_cast<int>(c.wakesAt < 0 ? c.moves.size() : c.wakesAt + 1));
    EXPECT_EQ(log.CloseTime(), c.wakesAt < 0 ? -1 : 100L * (c.wakesAt + 1));
    EXPECT_EQ(UnlockInProgress, c.wakesAt < 0 ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, ShellMovement,
    testing::Values(
        // The cursor starts at (0, 0): however far the first move goes, it only records.
        MoveCase{"FirstMoveOnlyRecords", {{600, 400}}, -1},
        MoveCase{"ThreeStaysFourWakes", {{100, 100}, {102, 101}, {102, 102}}, 2},
        MoveCase{"FourAlongOneAxis", {{100, 100}, {104, 100}}, 1},
        MoveCase{"BothSignsCount", {{100, 100}, {98, 99}, {99, 102}, {97, 99}}, 3},
        MoveCase{
            "SmallStepsAddUp", {{100, 100}, {101, 100}, {102, 100}, {103, 100}, {104, 100}}, 4},
        MoveCase{"BackAndForthWithinThree", {{100, 100}, {103, 100}, {100, 100}, {97, 100}}, -1}),
    ByName());

TEST(ShellDeactivation, IsMeasuredLikeAMovement) {
    Scenario s;
    s.WriteIni(Unprotected);
    MessageLog log;
    win16host::ScriptProbe(100, [] {
        ASSERT_EQ(CursorReferenceSet, 0);
        SetCursorPos(50, 50);
        SendMessage(SaverWindow, WM_ACTIVATEAPP, 0, 0); // the first one records
        EXPECT_EQ(CursorReferenceSet, 1);
        EXPECT_EQ(CursorReference.x, 50);
        EXPECT_EQ(CursorReference.y, 50);

        SetCursorPos(300, 300); // activation is no wake-up, however far the cursor is
        SendMessage(SaverWindow, WM_ACTIVATEAPP, TRUE, 0);
        SendMessage(SaverWindow, WM_ACTIVATE, WA_ACTIVE, 0);
        EXPECT_EQ(UnlockInProgress, 0);
        EXPECT_FALSE(ClosePending());

        SetCursorPos(52, 51);
        SendMessage(SaverWindow, WM_ACTIVATEAPP, 0, 0);
        SendMessage(SaverWindow, WM_ACTIVATE, WA_INACTIVE, 0);
        EXPECT_EQ(UnlockInProgress, 0);
        EXPECT_FALSE(ClosePending());
        EXPECT_EQ(CursorReference.x, 50); // the reference does not follow

        SetCursorPos(54, 50);
        SendMessage(SaverWindow, WM_ACTIVATE, WA_INACTIVE, 0);
        EXPECT_EQ(UnlockInProgress, 1);
        EXPECT_EQ(TakePosted(SaverWindow, WM_CLOSE), SaverWindow);

        UnlockInProgress = 0;
        SendMessage(SaverWindow, WM_ACTIVATEAPP, 0, 0);
        EXPECT_EQ(UnlockInProgress, 1);
        EXPECT_TRUE(ClosePending()); // left for the loop, which closes the window
    });
    win16host::ScriptEndSession(SessionEnd);

    EXPECT_EQ(s.Run("/s"), 0);

    EXPECT_EQ(log.CloseTime(), 100);
}

TEST(ShellWakeUp, KeyAndButtonPressesWakeReleasesAndCharactersDoNot) {
    Scenario s;
    s.WriteIni(Unprotected);
    MessageLog log;
    win16host::ScriptProbe(100, [] {
        SetCursorPos(200, 200);
        SendMessage(SaverWindow, WM_MOUSEMOVE, 0, MAKELPARAM(200, 200));
        ASSERT_EQ(CursorReferenceSet, 1);

        const struct {
            const char* name;
            UINT message;
            WPARAM wParam;
        } quiet[] = {
            {"key up", WM_KEYUP, 'A'},
            {"system key up", WM_SYSKEYUP, VK_MENU},
            {"character", WM_CHAR, 'a'},
            {"dead character", WM_DEADCHAR, '`'},
            {"system character", WM_SYSCHAR, 'a'},
            {"left up", WM_LBUTTONUP, 0},
            {"right up", WM_RBUTTONUP, 0},
            {"middle up", WM_MBUTTONUP, 0},
            {"left double-click", WM_LBUTTONDBLCLK, MK_LBUTTON},
            {"right double-click", WM_RBUTTONDBLCLK, MK_RBUTTON},
            {"middle double-click", WM_MBUTTONDBLCLK, MK_MBUTTON},
        };
        for (const auto& q : quiet) {
            SendMessage(SaverWindow, q.message, q.wParam, 0);
            EXPECT_EQ(UnlockInProgress, 0) << q.name;
            EXPECT_FALSE(ClosePending()) << q.name;
        }

        const struct {
            const char* name;
            UINT message;
            WPARAM wParam;
        } waking[] = {
            {"key down", WM_KEYDOWN, 'A'},
            {"system key down", WM_SYSKEYDOWN, VK_MENU},
            {"left down", WM_LBUTTONDOWN, MK_LBUTTON},
            {"right down", WM_RBUTTONDOWN, MK_RBUTTON},
            {"middle down", WM_MBUTTONDOWN, MK_MBUTTON},
        };
        for (const auto& w : waking) {
            UnlockInProgress = 0;
            SendMessage(SaverWindow, w.message, w.wParam, 0);
            EXPECT_EQ(UnlockInProgress, 1) << w.name;
            EXPECT_EQ(TakePosted(SaverWindow, WM_CLOSE), SaverWindow) << w.name;
        }
        UnlockInProgress = 0;
    });
    // Through the platform: a lone release does nothing, the Alt key alone wakes.
    win16host::ScriptKey(200, 'B', false);
    win16host::ScriptKey(300, VK_MENU, true);
    win16host::ScriptEndSession(SessionEnd);

    EXPECT_EQ(s.Run("/s"), 0);

    bool altSeen = false;
    for (const Seen& m : log.All())
        altSeen |= m.message == WM_SYSKEYDOWN && m.wParam == VK_MENU && !m.sent && m.time == 300;
    EXPECT_TRUE(altSeen);
    EXPECT_EQ(log.CloseTime(), 300);
}

TEST(ShellSysCommand, CloseAndScreenSaveAreRefusedOtherCommandsAreNot) {
    Scenario s;
    s.WriteIni(Unprotected);
    MessageLog log;
    win16host::ScriptClose(100, 0); // the desktop asks the active window to close
    win16host::ScriptProbe(200, [&log] {
        EXPECT_EQ(log.CountCommand(SC_CLOSE), 1);
        EXPECT_TRUE(IsWindow(SaverWindow));
        EXPECT_EQ(SendMessage(SaverWindow, WM_SYSCOMMAND, SC_CLOSE, 0), 0);
        EXPECT_EQ(SendMessage(SaverWindow, WM_SYSCOMMAND, SC_SCREENSAVE, 0), 0);
        EXPECT_TRUE(IsWindow(SaverWindow));
        EXPECT_EQ(UnlockInProgress, 0);
        EXPECT_FALSE(ClosePending());
        // SC_CLOSE with low bits set is another command: default handling closes the window.
        SendMessage(SaverWindow, WM_SYSCOMMAND, SC_CLOSE | 0x0003, 0);
        EXPECT_FALSE(IsWindow(SaverWindow));
    });
    win16host::ScriptEndSession(SessionEnd);

    EXPECT_EQ(s.Run("/s"), 0);

    EXPECT_EQ(log.Count(WM_DESTROY), 1);
    EXPECT_EQ(win16host::VirtualNow(), 200u);
}

// ---- the unlock path with protection on, where every check fails

TEST(ShellUnlock, DeactivationIsRefusedOnlyWhileWatching) {
    Scenario s;
    s.WriteIni(Protected);
    // The prompt cannot be made, so every check fails at once and the saver runs on.
    win16host::SetFault(win16host::Fault::DialogBox, true);
    MessageLog log;
    win16host::ScriptFocusLost(100);
    win16host::ScriptKey(150, VK_CONTROL, true); // held for Ctrl+Esc below; a failed check
    win16host::ScriptProbe(200, [&log] {
        // The platform asked, the window refused, and it took the focus back.
        EXPECT_EQ(win16host::FocusReclaims(), 1);
        EXPECT_EQ(GetActiveWindow(), SaverWindow);
        EXPECT_EQ(SendMessage(SaverWindow, WM_NCACTIVATE, FALSE, 0), FALSE);
        EXPECT_EQ(SendMessage(SaverWindow, WM_NCACTIVATE, TRUE, 0), TRUE);
        EXPECT_EQ(UnlockInProgress, 0);

        // While a check runs, a key press returns at once: Ctrl+Esc's default (the task
        // list) does not happen.
        UnlockInProgress = 1;
        EXPECT_EQ(SendMessage(SaverWindow, WM_NCACTIVATE, FALSE, 0), TRUE);
        size_t mark = log.Mark();
        EXPECT_EQ(SendMessage(SaverWindow, WM_KEYDOWN, VK_ESCAPE, 0), 0);
        EXPECT_EQ(log.CountCommand(SC_TASKLIST, mark), 0);
        EXPECT_EQ(UnlockInProgress, 1);
        EXPECT_FALSE(ClosePending());

        // After a failed check the key gets its default handling, and the focus is back.
        UnlockInProgress = 0;
        SetFocus(0);
        mark = log.Mark();
        SendMessage(SaverWindow, WM_KEYDOWN, VK_ESCAPE, 0);
        EXPECT_EQ(log.CountCommand(SC_TASKLIST, mark), 1);
        EXPECT_EQ(UnlockInProgress, 0);
        EXPECT_EQ(GetFocus(), SaverWindow);
        UnlockInProgress = 1; // as while the prompt runs
    });
    win16host::ScriptFocusLost(250);
    win16host::ScriptProbe(300, [] {
        EXPECT_EQ(win16host::FocusReclaims(), 1); // let go this time
        EXPECT_EQ(GetActiveWindow(), 0);
        UnlockInProgress = 0;
    });
    win16host::ScriptEndSession(SessionEnd);

    EXPECT_EQ(s.Run("/s"), 0);

    EXPECT_EQ(log.CloseTime(), -1);
}

TEST(ShellUnlock, FailedCheckAfterMovementRecordsANewReference) {
    Scenario s;
    s.WriteIni(Protected);
    // The prompt cannot be made, so every check fails at once and the saver runs on.
    win16host::SetFault(win16host::Fault::DialogBox, true);
    MessageLog log;
    win16host::ScriptMouseMove(100, 100, 100);
    win16host::ScriptMouseMove(200, 104, 100); // a failed check
    win16host::ScriptProbe(250, [&s] {
        EXPECT_EQ(CursorReferenceSet, 0);
        EXPECT_EQ(UnlockInProgress, 0);
        EXPECT_TRUE(IsWindow(SaverWindow));
        EXPECT_EQ(GetFocus(), SaverWindow);
        s.WriteIni(Unprotected); // from now on a check lets the saver end
    });
    win16host::ScriptMouseMove(300, 200, 200); // records
    win16host::ScriptMouseMove(400, 202, 201); // 3 from the new reference
    win16host::ScriptMouseMove(500, 203, 202); // 5
    win16host::ScriptEndSession(SessionEnd);

    EXPECT_EQ(s.Run("/s"), 0);

    EXPECT_EQ(CursorReference.x, 200);
    EXPECT_EQ(CursorReference.y, 200);
    EXPECT_EQ(log.CloseTime(), 500);
}

enum class Trigger { Key, Button, Deactivation };

struct TriggerCase {
    const char* name;
    Trigger trigger;
};

class ShellFailedCheck : public testing::TestWithParam<TriggerCase> {};

TEST_P(ShellFailedCheck, KeepsTheReferenceAfterOtherWakeUps) {
    Scenario s;
    s.WriteIni(Protected);
    // The prompt cannot be made, so every check fails at once and the saver runs on.
    win16host::SetFault(win16host::Fault::DialogBox, true);
    MessageLog log;
    win16host::ScriptMouseMove(100, 100, 100);
    switch (GetParam().trigger) {
    case Trigger::Key:
        win16host::ScriptKey(200, 'A', true);
        win16host::ScriptKey(210, 'A', false);
        break;
    case Trigger::Button:
        win16host::ScriptButton(200, 0, true);
        win16host::ScriptButton(210, 0, false);
        break;
    case Trigger::Deactivation:
        win16host::ScriptProbe(200, [] {
            SetCursorPos(110, 100);
            SendMessage(SaverWindow, WM_ACTIVATEAPP, 0, 0);
        });
        break;
    }
    win16host::ScriptProbe(250, [&s] {
        EXPECT_EQ(CursorReferenceSet, 1);
        EXPECT_EQ(CursorReference.x, 100);
        EXPECT_EQ(CursorReference.y, 100);
        EXPECT_EQ(UnlockInProgress, 0);
        EXPECT_EQ(GetFocus(), SaverWindow);
        s.WriteIni(Unprotected);
    });
    win16host::ScriptMouseMove(300, 104, 100); // 4 from the old reference: a check at once
    win16host::ScriptEndSession(SessionEnd);

    EXPECT_EQ(s.Run("/s"), 0);

    EXPECT_EQ(log.CloseTime(), 300);
}

INSTANTIATE_TEST_SUITE_P(Triggers, ShellFailedCheck,
                         testing::Values(TriggerCase{"Key", Trigger::Key},
                                         TriggerCase{"Button", Trigger::Button},
                                         TriggerCase{"Deactivation", Trigger::Deactivation}),
                         ByName());

TEST(ShellNudge, ButtonPressMovesTheCursorUpAndAside) {
    Scenario s(640, 480);
    s.WriteIni(Protected);
    // The prompt cannot be made, so every check fails at once and the saver runs on.
    win16host::SetFault(win16host::Fault::DialogBox, true);
    win16host::ScriptMouseMove(100, 200, 150);
    win16host::ScriptButton(200, 0, true);
    win16host::ScriptProbe(250, [] {
        POINT p;
        GetCursorPos(&p);
        EXPECT_EQ(p.x, 201);
        EXPECT_EQ(p.y, 149);

        const struct {
            SHORT x, y;
            UINT message;
            SHORT endX, endY;
        } cases[] = {
            {200, 150, WM_LBUTTONDOWN, 201, 149},
            {639, 479, WM_RBUTTONDOWN, 638, 478}, // held back both ways: goes left
            {639, 200, WM_MBUTTONDOWN, 639, 199}, // held back across only
            {300, 479, WM_LBUTTONDOWN, 301, 478}, // held back down only
        };
        for (const auto& c : cases) {
            SetCursorPos(c.x, c.y);
            SendMessage(SaverWindow, c.message, 0, 0);
            GetCursorPos(&p);
            EXPECT_EQ(p.x, c.endX) << "from " << c.x << "," << c.y;
            EXPECT_EQ(p.y, c.endY) << "from " << c.x << "," << c.y;
            EXPECT_EQ(UnlockInProgress, 0);
        }
    });
    win16host::ScriptEndSession(SessionEnd);

    EXPECT_EQ(s.Run("/s"), 0);
}

// ---- the F1 help hook

struct HelpWindows {
    HWND owner, dialog, child, grandchild;
};

LRESULT PlainWindowProc(HWND h, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProc(h, message, wParam, lParam);
}

// A dialog-like popup owned by another popup, with a child control and a grandchild in it.
HelpWindows MakeHelpWindows() {
    WNDCLASS wc{};
    wc.lpfnWndProc = PlainWindowProc;
    wc.hInstance = SaverInstance;
    wc.lpszClassName = "ShellTestPlain";
    EXPECT_NE(RegisterClass(&wc), 0);
    HelpWindows w{};
    w.owner =
        CreateWindow("ShellTestPlain", "", WS_POPUP, 0, 0, 200, 200, 0, 0, SaverInstance, nullptr);
    w.dialog = CreateWindow("ShellTestPlain", "", WS_POPUP, 10, 10, 150, 150, w.owner, 0,
                            SaverInstance, nullptr);
    w.child = CreateWindow("ShellTestPlain", "", WS_CHILD, 5, 5, 100, 100, w.dialog, 1,
                           SaverInstance, nullptr);
    w.grandchild = CreateWindow("ShellTestPlain", "", WS_CHILD, 5, 5, 50, 50, w.child, 2,
                                SaverInstance, nullptr);
    EXPECT_NE(w.grandchild, 0);
    return w;
}

void CheckHelpHook(const char* held) {
    static HelpWindows w = MakeHelpWindows();
    enum Target { None, Dialog, Any };
    const struct {
        const char* name;
        SHORT code;
        UINT message;
        WPARAM key;
        HWND window;
        LRESULT result;
        Target target;
        bool handedOn;
    } cases[] = {
        {"F1 in a grandchild", MSGF_DIALOGBOX, WM_KEYDOWN, VK_F1, w.grandchild, 1, Dialog, false},
        {"F1 in a child", MSGF_DIALOGBOX, WM_KEYDOWN, VK_F1, w.child, 1, Dialog, false},
        {"F1 in the dialog", MSGF_DIALOGBOX, WM_KEYDOWN, VK_F1, w.dialog, 1, Dialog, false},
        {"F1 without a window", MSGF_DIALOGBOX, WM_KEYDOWN, VK_F1, 0, 1, Any, false},
        {"Alt+F1", MSGF_DIALOGBOX, WM_SYSKEYDOWN, VK_F1, w.child, 77, None, true},
        {"F1 released", MSGF_DIALOGBOX, WM_KEYUP, VK_F1, w.child, 77, None, true},
        {"F2", MSGF_DIALOGBOX, WM_KEYDOWN, VK_F2, w.child, 77, None, true},
        {"character 0x70", MSGF_DIALOGBOX, WM_CHAR, 0x70, w.child, 77, None, true},
        {"F1 in a menu", MSGF_MENU, WM_KEYDOWN, VK_F1, w.child, 0, None, false},
        {"F1 in a scroll bar", MSGF_SCROLLBAR, WM_KEYDOWN, VK_F1, w.child, 0, None, false},
        {"negative code", -1, WM_KEYDOWN, VK_F1, w.child, 77, None, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + held);
        MSG msg{};
        msg.hwnd = c.window;
        msg.message = c.message;
        msg.wParam = c.key;
        LPARAM lParam = reinterpret_cast<LPARAM>(&msg);
        size_t before = earlierFilterCalls.size();

        EXPECT_EQ(HELPMESSAGEFILTERHOOKFUNCTION(c.code, 0x1234, lParam), c.result);

        if (c.handedOn) {
            ASSERT_EQ(earlierFilterCalls.size(), before + 1);
            EXPECT_EQ(earlierFilterCalls.back().code, c.code);
            EXPECT_EQ(earlierFilterCalls.back().wParam, 0x1234);
            EXPECT_EQ(earlierFilterCalls.back().lParam, lParam);
        } else {
            EXPECT_EQ(earlierFilterCalls.size(), before);
        }
        HWND target = TakePosted(0, HelpRequestMessage);
        if (c.target == Dialog) {
            EXPECT_EQ(target, w.dialog);
        } else if (c.target == None) {
            EXPECT_EQ(target, 0);
        }
        EXPECT_EQ(TakePosted(0, HelpRequestMessage), 0); // posted once, to one window
    }
}

TEST(ShellHelpHook, F1GoesToTheDialogWhateverShiftKeysAreHeld) {
    Scenario s;
    s.WriteIni(Protected);
    // The prompt cannot be made, so every check fails at once and the saver runs on.
    win16host::SetFault(win16host::Fault::DialogBox, true);
    InstallEarlierFilter();
    win16host::ScriptProbe(150, [] { CheckHelpHook(""); });
    win16host::ScriptKey(200, VK_SHIFT, true);
    win16host::ScriptProbe(250, [] {
        ASSERT_TRUE(GetKeyState(VK_SHIFT) & 0x8000);
        CheckHelpHook(", Shift held");
    });
    win16host::ScriptKey(300, VK_SHIFT, false);
    win16host::ScriptKey(350, VK_CONTROL, true);
    win16host::ScriptProbe(400, [] {
        ASSERT_TRUE(GetKeyState(VK_CONTROL) & 0x8000);
        CheckHelpHook(", Ctrl held");
    });
    win16host::ScriptEndSession(SessionEnd);

    EXPECT_EQ(s.Run("/s"), 0);
}

} // namespace
