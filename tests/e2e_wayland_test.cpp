// The real program on a Wayland compositor of our own (tests/wayland/): the session lock taken on
// every output and given back only by unlocking, the keys it holds, a lock the compositor ends,
// a compositor that offers no lock, the configuration dialog as a toplevel, and the backend
// itself drawing the saver's ticks without allocating.
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <linux/input-event-codes.h>
#include <new>
#include <sstream>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include "backend/wayland/wayland.h"
#include "base/cursor.h"
#include "base/palette.h"
#include "e2e/saver.h"
#include "wayland/compositor.h"

using e2e::Child;
using e2e::Image;
using e2e::Ms;

// The allocations of this thread while counting: the test compositor's thread is left out.
thread_local bool countAllocations = false;
thread_local long allocations = 0;

// The pair below is malloc's and free's; GCC cannot see that through inlining.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void* operator new(std::size_t size) {
    if (countAllocations)
        ++allocations;
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

const std::string Binary = ZOVA_BINARY;
const std::string Victim = ZOVA_WL_VICTIM;
const std::string Suppressions = std::string(ZOVA_SOURCE_DIR) + "/tests/lsan-system.supp";
using e2e::Password;
using e2e::ThePicture;

struct Desktop {
    e2e::TempDir dir;
    std::unique_ptr<wltest::Compositor> wl;
    std::unique_ptr<Child> victim;
    int started = 0;

    explicit Desktop(bool lockManager = true, int outputs = 1) {
        mkdir(dir.File("run").c_str(), 0700);
        wl = std::make_unique<wltest::Compositor>(dir.File("run"), "wl-test", lockManager);
        for (int i = 0; i < outputs; ++i)
            wl->AddOutput(800, 600);
    }

    e2e::EnvChanges Env() const {
        return {{"WAYLAND_DISPLAY", "wl-test"},
                {"DISPLAY", std::nullopt},
                {"ZOVA_BACKEND", std::nullopt},
                {"ZOVA_SCALE", std::nullopt},
                {"ZOVA_WINDIR", dir.Path()},
                {"XDG_RUNTIME_DIR", dir.File("run")},
                {"WAYLAND_DEBUG", std::nullopt},
                {"LSAN_OPTIONS", "suppressions=" + Suppressions + ":print_suppressions=0"}};
    }

    std::unique_ptr<Child> Start(const std::vector<std::string>& args, bool protect) {
        dir.Write("control.ini", e2e::PasswordIni(Password, protect));
        std::vector<std::string> argv{Binary};
        argv.insert(argv.end(), args.begin(), args.end());
        return std::make_unique<Child>(argv, Env(),
                                       dir.File("zova-" + std::to_string(++started) + ".log"));
    }

    // Another program, focused before the saver starts.
    ::testing::AssertionResult StartVictim() {
        victim = std::make_unique<Child>(std::vector<std::string>{Victim, dir.File("keys.log")},
                                         Env(), dir.File("victim.log"));
        if (e2e::Eventually([&] { return VictimLog().find("focus") != std::string::npos; },
                            Ms(10000)))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the victim never got the focus";
    }
    std::string VictimLog() const { return dir.Read("keys.log"); }

    bool AllBlack(int output) {
        Image s = wl->Screen(output);
        return !s.pixels.empty() &&
               std::all_of(s.pixels.begin(), s.pixels.end(), [](uint32_t p) { return p == 0; });
    }
    bool PromptShown() { return e2e::PromptIn(wl->Screen(0)); }
    bool NoticeShown() { return e2e::NoticeIn(wl->Screen(0)); }
};

// Whether the top `rows` rows of `part` appear anywhere in `whole`.
bool Contains(const Image& whole, const Image& part, int rows) {
    for (int y = 0; y + rows <= whole.height; ++y)
        for (int x = 0; x + part.width <= whole.width; ++x) {
            bool same = true;
            for (int j = 0; j < rows && same; ++j)
                for (int i = 0; i < part.width && same; ++i)
                    same = whole.At(x + i, y + j) == part.At(i, j);
            if (same)
                return true;
        }
    return false;
}

::testing::AssertionResult Locks(Desktop& d, Child& saver) {
    if (!d.wl->Started())
        return ::testing::AssertionFailure() << "the test compositor did not start";
    if (e2e::Eventually([&] { return d.wl->Lock().locked || !saver.Running(); }, Ms(20000)) &&
        saver.Running())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "the session never locked; errors: " << ::testing::PrintToString(d.wl->Errors())
           << "; its log:\n"
           << saver.Log();
}

TEST(WaylandLock, CoversEveryOutputPictureOnTheFirstAndOutputsThatComeLater) {
    Desktop d(true, 2);
    std::unique_ptr<Child> saver = d.Start({"/s"}, true);
    ASSERT_TRUE(Locks(d, *saver));
    e2e::PictureOnScreen view(ThePicture(), 80, 60, 1, 16);
    // Pieces appear on black, each exact, and keep appearing.
    ASSERT_TRUE(e2e::Eventually([&] { return view.PiecesShown(d.wl->Screen(0)) >= 3; }, Ms(10000)))
        << saver->Log();
    EXPECT_TRUE(d.AllBlack(1));
    // A second saver on the same compositor, with an X display named as well, stops at once.
    e2e::EnvChanges env = d.Env();
    env["DISPLAY"] = ":99";
    Child second({Binary, "/s"}, env, d.dir.File("second.log"));
    EXPECT_EQ(second.WaitExit(Ms(10000)), 0) << second.Log();
    EXPECT_EQ(d.wl->Lock().locks, 1);
    int third = d.wl->AddOutput(1024, 768);
    EXPECT_TRUE(e2e::Eventually([&] { return d.wl->LockSurfaceShown(third); }, Ms(10000)));
    EXPECT_TRUE(d.AllBlack(third));
    d.wl->RemoveOutput(1);
    int before = view.PiecesShown(d.wl->Screen(0));
    EXPECT_TRUE(
        e2e::Eventually([&] { return view.PiecesShown(d.wl->Screen(0)) > before; }, Ms(10000)));
    EXPECT_TRUE(d.wl->Lock().locked);
    EXPECT_TRUE(d.wl->Errors().empty()) << ::testing::PrintToString(d.wl->Errors());
    saver->Signal(SIGTERM);
    EXPECT_EQ(saver->WaitExit(Ms(10000)), 0);
    wltest::LockState lock = d.wl->Lock();
    EXPECT_EQ(lock.unlocks, 1);
    EXPECT_EQ(lock.destroyedLocked, 0);
    EXPECT_FALSE(lock.clientLeftLocked);
}

// zova /s --fork, for an idle daemon that waits before the system sleeps: the command returns
// once the session is locked and every output shows its lock surface; the saver runs on.
TEST(WaylandLock, WithForkTheCommandReturnsOnceEveryOutputIsLocked) {
    Desktop d(true, 2);
    ASSERT_TRUE(d.wl->Started());
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    std::unique_ptr<Child> command = d.Start({"/s", "--fork"}, false);
    ASSERT_EQ(command->WaitExit(Ms(20000)), 0) << command->Log();
    EXPECT_TRUE(d.wl->Lock().locked) << "returned before the session was locked";
    EXPECT_TRUE(d.wl->LockSurfaceShown(0) && d.wl->LockSurfaceShown(1))
        << "returned before every output was covered";
    e2e::PictureOnScreen view(ThePicture(), 80, 60, 1, 16);
    EXPECT_TRUE(e2e::Eventually([&] { return view.PiecesShown(d.wl->Screen(0)) >= 3; }, Ms(10000)))
        << "the saver did not run on";
    d.wl->TapKey(KEY_A);
    EXPECT_TRUE(e2e::Eventually([&] { return d.wl->Lock().unlocks == 1; }, Ms(10000)))
        << "a key did not end it";
    EXPECT_TRUE(d.wl->Errors().empty()) << ::testing::PrintToString(d.wl->Errors());
}

// An output at scale 2: a buffer of its real pixels at buffer scale 2, each logical pixel of the
// 800 x 600 screen a 2 x 2 block.
TEST(WaylandLock, AnOutputAtScale2ShowsThePictureInBlocksOfItsRealPixels) {
    Desktop d(true, 0);
    d.wl->AddOutput(1600, 1200, 2);
    std::unique_ptr<Child> saver = d.Start({"/s"}, false);
    ASSERT_TRUE(Locks(d, *saver));
    e2e::PictureOnScreen view(ThePicture(), 160, 120, 2, 16);
    EXPECT_TRUE(e2e::Eventually([&] { return view.PiecesShown(d.wl->Screen(0)) >= 3; }, Ms(10000)))
        << saver->Log();
    EXPECT_EQ(d.wl->Screen(0).width, 1600);
    d.wl->TapKey(KEY_A);
    EXPECT_EQ(saver->WaitExit(Ms(10000)), 0) << saver->Log();
    EXPECT_TRUE(d.wl->Errors().empty()) << ::testing::PrintToString(d.wl->Errors());
}

TEST(WaylandLock, KeysGoOnlyToTheSaverAndOnlyTheRightPasswordUnlocks) {
    Desktop d;
    ASSERT_TRUE(d.StartVictim());
    std::unique_ptr<Child> saver = d.Start({"/s"}, true);
    ASSERT_TRUE(Locks(d, *saver));
    d.wl->TapKey(KEY_LEFTSHIFT);
    ASSERT_TRUE(e2e::Eventually([&] { return d.PromptShown(); }, Ms(10000))) << saver->Log();
    d.wl->Type("wrong\n");
    EXPECT_TRUE(e2e::Eventually([&] { return d.NoticeShown(); }, Ms(10000))) << saver->Log();
    d.wl->TapKey(KEY_ENTER); // the notice's OK
    EXPECT_TRUE(saver->Running());
    EXPECT_TRUE(d.wl->Lock().locked);
    d.wl->TapKey(KEY_LEFTSHIFT);
    ASSERT_TRUE(e2e::Eventually([&] { return d.PromptShown(); }, Ms(10000))) << saver->Log();
    d.wl->Type(std::string(Password) + "\n");
    EXPECT_EQ(saver->WaitExit(Ms(10000)), 0) << saver->Log();
    wltest::LockState lock = d.wl->Lock();
    EXPECT_EQ(lock.unlocks, 1);
    EXPECT_EQ(lock.destroyedLocked, 0);
    EXPECT_FALSE(lock.locked);
    // The victim had the focus before and gets it back after, and not one key between.
    std::string log = d.VictimLog();
    EXPECT_EQ(log.find("key "), std::string::npos) << log;
    EXPECT_TRUE(d.wl->Errors().empty()) << ::testing::PrintToString(d.wl->Errors());
}

// The keymap the compositor sends at the start is compiled with the first key: a saver nobody
// types at maps neither xkbcommon nor the font libraries, the prompt (opened by a key) both, and
// the keys typed then still unlock.
TEST(WaylandLock, TheFontAndKeyboardLibrariesOnlyOnceUsed) {
    Desktop d;
    std::unique_ptr<Child> saver = d.Start({"/s"}, true);
    ASSERT_TRUE(Locks(d, *saver));
    ASSERT_TRUE(e2e::Eventually([&] { return !d.AllBlack(0); }, Ms(10000))) << saver->Log();
    EXPECT_FALSE(e2e::MapsAny(saver->Pid(), {"libxkbcommon"}));
    EXPECT_FALSE(e2e::MapsAny(saver->Pid(), {"libfreetype", "libfontconfig"}));
    d.wl->TapKey(KEY_LEFTSHIFT);
    ASSERT_TRUE(e2e::Eventually([&] { return d.PromptShown(); }, Ms(10000))) << saver->Log();
    EXPECT_TRUE(e2e::MapsAny(saver->Pid(), {"libxkbcommon.so"}));
    EXPECT_TRUE(e2e::MapsAny(saver->Pid(), {"libfreetype", "libfontconfig"}));
    d.wl->Type(std::string(Password) + "\n");
    EXPECT_EQ(saver->WaitExit(Ms(10000)), 0) << saver->Log();
    EXPECT_TRUE(d.wl->Errors().empty()) << ::testing::PrintToString(d.wl->Errors());
}

// A tick of the saver on Wayland: one piece of the screen changed, drawn into a free buffer and
// committed, then the wait for the next tick, with the compositor's releases between. Once the
// buffers exist none of it allocates.
TEST(WaylandTick, DrawingAPieceAndWaitingAllocateNothing) {
    Desktop d;
    ASSERT_TRUE(d.wl->Started());
    setenv("WAYLAND_DISPLAY", "wl-test", 1);
    setenv("XDG_RUNTIME_DIR", d.dir.File("run").c_str(), 1);
    std::string why;
    std::unique_ptr<win16::Backend> backend = win16::OpenWaylandBackend(why);
    ASSERT_NE(backend, nullptr) << why;
    win16::IndexedSurface screen;
    screen.Resize(backend->ScreenWidth(), backend->ScreenHeight());
    std::vector<win16::InputEvent> events;
    events.reserve(64);
    backend->SetSaverHold(win16::SaverHold{true, true, false});
    backend->Present(screen, {screen.Bounds()});
    ASSERT_TRUE(e2e::Eventually(
        [&] {
            backend->Poll(events);
            events.clear();
            return d.wl->Lock().locked && d.wl->LockSurfaceShown(0);
        },
        Ms(10000)));
    const std::vector<win16::Rect> piece(1, win16::Rect{0, 0, 40, 30});
    std::vector<win16::Rect> changed;
    changed.reserve(1);
    auto tick = [&](int i) {
        const win16::Rect r = piece[0].Offset(40 * (i % 16), 30 * (i / 16 % 16));
        for (int y = r.top; y < r.bottom; ++y)
            std::fill(screen.Row(y) + r.left, screen.Row(y) + r.right,
                      static_cast<uint8_t>(1 + i % 15));
        changed.assign(1, r);
        backend->Present(screen, changed);
        backend->Wait(backend->Now() + 20, events);
        events.clear();
    };
    // A cycle of pieces first, then another counted.
    for (int i = 0; i < 40; ++i)
        tick(i);
    countAllocations = true;
    for (int i = 40; i < 80; ++i)
        tick(i);
    countAllocations = false;
    EXPECT_EQ(allocations, 0);
    // The compositor shows the screen as it stands, every piece drawn in every buffer.
    const Image shown = d.wl->Screen(0);
    ASSERT_EQ(shown.width, screen.width);
    ASSERT_EQ(shown.height, screen.height);
    int wrong = 0;
    for (int y = 0; y < screen.height; ++y)
        for (int x = 0; x < screen.width; ++x)
            wrong += shown.At(x, y) != (win16::PaletteColours()[screen.Row(y)[x]] & 0xFFFFFF);
    EXPECT_EQ(wrong, 0);
    backend.reset();
    EXPECT_TRUE(d.wl->Errors().empty()) << ::testing::PrintToString(d.wl->Errors());
}

// Whether the compositor shows the platform's `shape` as the saver's cursor: a pointer with no
// surface for Hidden, else the shape's pixels (clear ones show the desktop) at its hotspot.
bool ShowsCursor(wltest::Compositor& wl, win16::PointerShape shape) {
    wltest::Compositor::CursorState c = wl.Cursor();
    if (!c.set)
        return false;
    if (shape == win16::PointerShape::Hidden)
        return c.hidden;
    win16::CursorImage want = win16::DrawCursor(shape, 1);
    if (c.hidden || c.hotX != want.hotX || c.hotY != want.hotY || c.image.width < want.width ||
        c.image.height < want.height)
        return false;
    for (int y = 0; y < want.height; ++y)
        for (int x = 0; x < want.width; ++x) {
            uint8_t cell = want.cells[static_cast<size_t>(y) * want.width + x];
            uint32_t p = c.image.At(x, y);
            if (cell == 1 ? p != 0 : cell == 2 ? p != 0xFFFFFF : p == 0 || p == 0xFFFFFF)
                return false;
        }
    return true;
}

// The arrow over the prompt, the I-beam over its field, no pointer over the picture beside it.
TEST(WaylandLock, ThePromptShowsTheArrowAndThePictureNoPointer) {
    Desktop d;
    std::unique_ptr<Child> saver = d.Start({"/s"}, true);
    ASSERT_TRUE(Locks(d, *saver));
    d.wl->TapKey(KEY_LEFTSHIFT);
    ASSERT_TRUE(e2e::Eventually([&] { return d.PromptShown(); }, Ms(10000))) << saver->Log();
    auto shows = [&](double x, double y, win16::PointerShape shape) {
        d.wl->MovePointer(0, x, y);
        return e2e::Eventually([&] { return ShowsCursor(*d.wl, shape); }, Ms(5000));
    };
    // The prompt's client area starts at (251, 237): OK at units (31, 66), the field at (71, 45).
    EXPECT_TRUE(shows(251 + 51 * 7 / 4, 237 + 73 * 12 / 8, win16::PointerShape::Arrow));
    EXPECT_TRUE(shows(251 + 111 * 7 / 4, 237 + 52 * 12 / 8, win16::PointerShape::IBeam));
    EXPECT_TRUE(shows(60, 60, win16::PointerShape::Hidden));
    EXPECT_TRUE(shows(400, 260, win16::PointerShape::Arrow));
    d.wl->Type(std::string(Password) + "\n");
    EXPECT_EQ(saver->WaitExit(Ms(10000)), 0) << saver->Log();
    EXPECT_TRUE(d.wl->Errors().empty()) << ::testing::PrintToString(d.wl->Errors());
}

TEST(WaylandLock, WithoutProtectionAKeyOrAMoveEndsItByUnlocking) {
    for (bool byKey : {true, false}) {
        SCOPED_TRACE(byKey ? "a key" : "a pointer move");
        Desktop d;
        std::unique_ptr<Child> saver = d.Start({"/s"}, false);
        ASSERT_TRUE(Locks(d, *saver));
        if (byKey) {
            d.wl->TapKey(KEY_A);
        } else {
            // Within the threshold nothing happens; beyond it the saver ends.
            d.wl->MovePointer(0, 100, 100);
            d.wl->MovePointer(0, 102, 101);
            EXPECT_FALSE(saver->WaitExit(Ms(500)).has_value());
            d.wl->MovePointer(0, 110, 100);
        }
        EXPECT_EQ(saver->WaitExit(Ms(10000)), 0) << saver->Log();
        // A normal run says nothing (a request of a version the global was not bound at would).
        EXPECT_EQ(saver->Log(), "");
        EXPECT_EQ(d.wl->Lock().unlocks, 1) << saver->Log();
        EXPECT_EQ(d.wl->Lock().destroyedLocked, 0);
        EXPECT_TRUE(d.wl->Errors().empty()) << ::testing::PrintToString(d.wl->Errors());
    }
}

TEST(WaylandLock, ALockTheCompositorEndsOrRefusesIsReported) {
    struct Case {
        const char* name;
        bool protect;
        bool refused; // another lock holds the session, so this one is refused at once
        int code;
    };
    for (const Case& c :
         {Case{"ended, protected", true, false, 4}, Case{"ended, unprotected", false, false, 4},
          Case{"refused, unprotected", false, true, 0},
          Case{"refused, protected", true, true, 4}}) {
        SCOPED_TRACE(c.name);
        Desktop d;
        std::unique_ptr<Child> holder;
        if (c.refused) {
            holder = d.Start({"/s"}, false);
            ASSERT_TRUE(Locks(d, *holder));
            // A second instance would stop at the instance lock: it gets a runtime dir of its own.
            mkdir(d.dir.File("run2").c_str(), 0700);
            symlink(d.dir.File("run/wl-test").c_str(), d.dir.File("run2/wl-test").c_str());
        }
        d.dir.Write("control.ini", e2e::PasswordIni(Password, c.protect));
        e2e::EnvChanges env = d.Env();
        if (c.refused)
            env["XDG_RUNTIME_DIR"] = d.dir.File("run2");
        Child saver({Binary, "/s"}, env, d.dir.File("second.log"));
        if (!c.refused) {
            ASSERT_TRUE(Locks(d, saver));
            d.wl->FinishLock();
        }
        EXPECT_EQ(saver.WaitExit(Ms(10000)), c.code) << saver.Log();
        EXPECT_NE(saver.Log().find(c.refused ? "refused" : "ended the session lock"),
                  std::string::npos)
            << saver.Log();
        if (holder) {
            holder->Signal(SIGTERM);
            EXPECT_EQ(holder->WaitExit(Ms(10000)), 0);
        }
        EXPECT_EQ(d.wl->Lock().destroyedLocked, 0);
        EXPECT_TRUE(d.wl->Errors().empty()) << ::testing::PrintToString(d.wl->Errors());
    }
}

TEST(WaylandNoLock, AProtectedSaverRefusesAndAnUnprotectedOneShowsFullscreen) {
    {
        SCOPED_TRACE("protected");
        Desktop d(false);
        std::unique_ptr<Child> saver = d.Start({"/s"}, true);
        EXPECT_EQ(saver->WaitExit(Ms(10000)), 3) << saver->Log();
        EXPECT_NE(saver->Log().find("does not start"), std::string::npos) << saver->Log();
        EXPECT_TRUE(d.wl->Toplevels().empty());
    }
    {
        SCOPED_TRACE("unprotected");
        Desktop d(false);
        std::unique_ptr<Child> saver = d.Start({"/s"}, false);
        e2e::PictureOnScreen view(ThePicture(), 80, 60, 1, 16);
        EXPECT_TRUE(
            e2e::Eventually([&] { return view.PiecesShown(d.wl->Screen(0)) >= 2; }, Ms(20000)))
            << saver->Log();
        d.wl->TapKey(KEY_A);
        EXPECT_EQ(saver->WaitExit(Ms(10000)), 0) << saver->Log();
    }
}

// A session in configuration mode: the dialog a toplevel the compositor moves by its caption,
// the change-password dialog a toplevel with the dialog as its parent, the keys to the newest.
TEST(WaylandConfig, TheDialogsAreToplevelsThatTheCompositorMovesAndThatTakeKeys) {
    Desktop d;
    std::unique_ptr<Child> config = d.Start({"/c"}, true);
    // A dialog: its frame and a white body.
    auto drawn = [](const Image& img) {
        return img.width > 100 && img.height > 100 && img.At(0, 0) != 0xFFFFFF &&
               std::count(img.pixels.begin(), img.pixels.end(), 0xFFFFFFu) >
                   static_cast<long>(img.pixels.size() / 4);
    };
    std::vector<wltest::Toplevel> shown;
    auto showing = [&](size_t count) {
        return e2e::Eventually(
            [&] {
                shown = d.wl->Toplevels();
                return shown.size() == count &&
                       std::all_of(shown.begin(), shown.end(),
                                   [&](const wltest::Toplevel& t) { return drawn(t.image); });
            },
            Ms(20000));
    };
    ASSERT_TRUE(showing(1)) << config->Log();
    const std::string title = shown[0].title;
    EXPECT_FALSE(title.empty());
    EXPECT_FALSE(shown[0].fullscreen);
    EXPECT_TRUE(shown[0].parentTitle.empty());
    // The middle of the caption, clear of the system-menu box.
    d.wl->MovePointer(0, shown[0].image.width / 2, 10);
    d.wl->Button(BTN_LEFT, true);
    d.wl->MovePointer(0, shown[0].image.width / 2 + 40, 30);
    d.wl->Button(BTN_LEFT, false);
    EXPECT_TRUE(e2e::Eventually([&] { return d.wl->Toplevels().at(0).moves == 1; }, Ms(10000)))
        << "no xdg_toplevel.move for a drag on the caption";

    d.wl->Key(KEY_LEFTALT, true); // Set Password...
    d.wl->TapKey(KEY_S);
    d.wl->Key(KEY_LEFTALT, false);
    ASSERT_TRUE(showing(2)) << config->Log();
    auto owned = std::find_if(shown.begin(), shown.end(),
                              [&](const wltest::Toplevel& t) { return t.title != title; });
    ASSERT_NE(owned, shown.end());
    EXPECT_EQ(owned->parentTitle, title);
    // Each dialog keeps its size, so that a tiling compositor floats it; the owned one is drawn
    // in its own surface only, not also inside its owner's where the platform placed it.
    for (const wltest::Toplevel& t : shown) {
        std::pair<int, int> size{t.image.width, t.image.height};
        EXPECT_EQ(t.minSize, size) << t.title;
        EXPECT_EQ(t.maxSize, size) << t.title;
    }
    const Image& owner = owned == shown.begin() ? shown[1].image : shown[0].image;
    EXPECT_FALSE(Contains(owner, owned->image, 24)) << "the owned dialog shows inside its owner";
    for (const char* typed : {"lock", "new"}) { // the old password, then the new one twice
        d.wl->Type(typed);
        d.wl->TapKey(KEY_TAB);
    }
    d.wl->Type("new\n");
    ASSERT_TRUE(showing(1)) << "the change-password dialog stayed; its log:\n" << config->Log();
    d.wl->TapKey(KEY_ENTER); // OK
    EXPECT_EQ(config->WaitExit(Ms(10000)), 1) << config->Log();
    char encoded[21] = "new";
    EncodePassword(encoded);
    EXPECT_NE(d.dir.Read("control.ini").find(std::string("Password=") + encoded), std::string::npos)
        << d.dir.Read("control.ini");
    EXPECT_TRUE(d.wl->Errors().empty()) << ::testing::PrintToString(d.wl->Errors());
}

// The password fields paste the compositor's selection (UTF-8 made ANSI) by Shift+Ins and
// Ctrl+V, also while the compositor replaces its offer as each read asks it: a paste reads the
// newest offer.
TEST(WaylandConfig, APasteReadsTheNewestOfferWhileTheCompositorReplacesIt) {
    Desktop d;
    d.wl->SetSelection("caf\xC3\xA9", 6);
    std::unique_ptr<Child> config = d.Start({"/c"}, true);
    auto showing = [&](size_t count) {
        return e2e::Eventually([&] { return d.wl->Toplevels().size() == count; }, Ms(20000));
    };
    ASSERT_TRUE(showing(1)) << config->Log();
    d.wl->Key(KEY_LEFTALT, true); // Set Password...
    d.wl->TapKey(KEY_S);
    d.wl->Key(KEY_LEFTALT, false);
    ASSERT_TRUE(showing(2)) << config->Log();
    d.wl->Type("lock"); // the old password
    d.wl->TapKey(KEY_TAB);
    for (uint32_t modifier : {KEY_LEFTSHIFT, KEY_LEFTCTRL}) { // the new one, and again
        d.wl->Key(modifier, true);
        d.wl->TapKey(modifier == KEY_LEFTSHIFT ? KEY_INSERT : KEY_V);
        d.wl->Key(modifier, false);
        d.wl->TapKey(modifier == KEY_LEFTSHIFT ? KEY_TAB : KEY_ENTER);
    }
    ASSERT_TRUE(showing(1)) << "the change-password dialog stayed; its log:\n" << config->Log();
    d.wl->TapKey(KEY_ENTER); // OK
    EXPECT_EQ(config->WaitExit(Ms(10000)), 1) << config->Log();
    char encoded[21] = "caf\xE9";
    EncodePassword(encoded);
    EXPECT_NE(d.dir.Read("control.ini").find(std::string("Password=") + encoded + "\n"),
              std::string::npos)
        << d.dir.Read("control.ini");
    EXPECT_TRUE(d.wl->Errors().empty()) << ::testing::PrintToString(d.wl->Errors());
}

// A compositor that takes the connection and never answers (as one stopped with SIGSTOP does):
// the start gives up on it within seconds with one line, and a session signal meanwhile ends
// the program at once.
TEST(WaylandSilent, ACompositorThatNeverAnswersHoldsNeitherModeUp) {
    e2e::TempDir dir;
    mkdir(dir.File("run").c_str(), 0700);
    int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", dir.File("run/wl-mute").c_str());
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(listen(listener, 16), 0);
    dir.Write("control.ini", e2e::PasswordIni(Password, false));
    e2e::EnvChanges env{{"WAYLAND_DISPLAY", "wl-mute"},
                        {"DISPLAY", std::nullopt},
                        {"ZOVA_BACKEND", std::nullopt},
                        {"ZOVA_WINDIR", dir.Path()},
                        {"XDG_RUNTIME_DIR", dir.File("run")},
                        {"LSAN_OPTIONS", "suppressions=" + Suppressions + ":print_suppressions=0"}};
    int runs = 0;
    for (const char* mode : {"/s", "/c"})
        for (int signal : {SIGTERM, SIGINT, SIGHUP, 0}) {
            SCOPED_TRACE(std::string(mode) + (signal != 0 ? " signal " + std::to_string(signal)
                                                          : std::string(" no signal")));
            Child saver({Binary, mode}, env, dir.File("run-" + std::to_string(++runs) + ".log"));
            // It has connected and waits for the answer.
            EXPECT_FALSE(saver.WaitExit(Ms(300)).has_value()) << saver.Log();
            if (signal != 0) {
                // The program ends as at any session's end, with its mode's code.
                saver.Signal(signal);
                EXPECT_EQ(saver.WaitExit(Ms(2000)), std::string(mode) == "/s" ? 0 : 1)
                    << saver.Log();
                continue;
            }
            EXPECT_EQ(saver.WaitExit(Ms(15000)), 2) << saver.Log();
            std::string log = saver.Log();
            EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
            EXPECT_NE(log.find("does not answer"), std::string::npos) << log;
        }
    close(listener);
}

} // namespace
