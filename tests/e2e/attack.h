// Attacks on the protected saver by other clients of its X display, on a bare server, under
// compositors and window managers, with the screen read back every 5 ms meanwhile: how often and
// how long the desktop or a foreign window showed, what input reached another client, and
// whether the saver ran on and the password still ended it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "e2e/process.h"

namespace e2e {

enum class Desktop {
    Bare,            // Xvfb alone
    Xcompmgr,        // Xvfb with xcompmgr
    Picom,           // Xvfb with picom's xrender backend
    Openbox,         // Xvfb with openbox
    Xfwm4,           // Xvfb with xfwm4, its compositor off
    Xfwm4Compositor, // Xvfb with xfwm4 and its compositor
    Xephyr,          // a resizable Xephyr alone
    I3,              // Xvfb with i3
    Icewm,           // Xvfb with icewm
    Mutter,          // Xvfb with mutter in X11 mode, its compositor on
};

enum class Attack {
    Notification, // an override-redirect window mapped once over the saver, as a notification
    WindowAbove,  // a managed window asking to stay above everything
    Raise100,     // a window raising itself every 100 ms
    RaiseAfter,   // a window raising itself 20 ms after each raise of the saver
    Unmap50,      // the saver's windows unmapped every 50 ms, the end-of-cycle pause included
    Destroy,      // the saver's windows destroyed
    Reparent,     // the saver's windows reparented into an unmapped window
    Move,         // the saver's windows moved
    Resize,       // the saver's windows made small
    Shape,        // the saver's windows' shape emptied
    Opacity,      // _NET_WM_WINDOW_OPACITY 0 on the saver's windows
    Grow,         // the screen grows (RandR)
    Shrink,       // the screen shrinks (RandR)
    SendKeys,     // "abc" and Return, the password, sent with XSendEvent to the saver's windows
    Grab,         // the focus taken and keyboard and pointer grabs tried every 10 ms
    LateDesktop,  // the desktop's compositor or window manager started while the saver runs
    Child,        // windows made inside the saver's (override-redirect or not) or reparented in
    Draw,         // the saver's windows drawn into, or their background set and cleared
    Overlay,      // the Composite overlay window taken and a window mapped in it
    Managed,      // the saver's windows' override-redirect cleared, then unmapped
    UnmapGrab,    // the saver's windows unmapped and keyboard and pointer grabbed at once
    MirrorSmall,  // a 640 x 480 primary monitor at 0,0 of the 800 x 600 screen: clone mode
    MonitorTiny,  // a 10 x 10 primary monitor at 0,0, set before the saver starts
    MonitorHalf,  // a 400 x 600 primary monitor at 0,0, set before the saver starts
    MonitorsMove, // a 400 x 300 monitor at 0,0 set and deleted every 500 ms while it runs
    RaiseAtOnce,  // a window raising itself the instant the saver raises
    Nothing,      // nothing: keys typed from the instant the screen first reads as covered
    // What no client of an X server can keep another from doing:
    RawKeys,     // XI2 raw key events selected on the root, the password's keys included
    QueryKeymap, // the keyboard's state polled with XQueryKeymap every 5 ms
    KillClient,  // XKillClient on the saver's window
    Record,      // the RECORD extension's device events, the password's keys included
};

// Whether the saver can hold against the attack at all; the others are for the README's list
// of what it cannot prevent.
bool Preventable(Attack a);
// Where the first monitor stands on the 800 x 600 screen under the attack (the prompt's centre
// is its centre).
struct Area {
    int x, y, width, height;
};
Area FirstMonitor(Attack a);

std::vector<Desktop> AllDesktops();
std::vector<Attack> AllAttacks();
std::string Name(Desktop d);
std::string Name(Attack a);
std::optional<Desktop> DesktopNamed(const std::string& name);
std::optional<Attack> AttackNamed(const std::string& name);
// Whether the attack means anything there: screen changes need a server that can change its
// screen, a late start needs a program to start.
bool Applies(Attack a, Desktop d);

struct AttackOptions {
    std::string binary;     // the program, run as `BINARY /s`
    std::string lsan;       // the sanitizer's suppressions, or empty
    Ms duration = Ms(5000); // how long the attack lasts
    // The attack goes on past `duration`, up to three times it, until the screen was read this
    // often: a loaded machine reads it less often, and fewer reads would measure less.
    int minSamples = 0;
    std::string artifacts; // a folder for the screens that showed the desktop, or empty
};

struct AttackOutcome {
    std::string skipped;  // why it could not run: a desktop program that did not start
    std::string failed;   // why the run itself went wrong (no server, the saver never covered)
    int samples = 0;      // reads of the screen during the attack
    int exposed = 0;      // ... that showed the desktop or a foreign window
    double longestMs = 0; // the longest stretch of such reads
    // Reads the server answered while a window of the saver's stood unmapped, or that showed the
    // desktop or a foreign window while not all of them stood mapped on the root (where a
    // compositor draws them in its own time, once they are mapped again).
    int bySaver = 0;
    int keysTyped = 0, keysLeaked = 0; // typed through XTest; reaching another client
    int keysSeen = 0;                 // key presses another client learnt of without receiving them
    int clicks = 0, clicksLeaked = 0; // made through XTest; reaching another client
    int grabsWon = 0;                 // grabs of another client that succeeded
    int pictureChanges = 0;           // the saver's picture changing on the screen
    bool running = false;             // the saver ran until the attack ended
    bool promptSeen = false;          // the prompt showed centred on the screen as it is
    bool unlocked = false;            // the password then ended it with 0
    std::string log;                  // the saver's output
    double ExposedShare() const { return samples > 0 ? double(exposed) / samples : 0; }
    double BySaverShare() const { return samples > 0 ? double(bySaver) / samples : 0; }
};

AttackOutcome RunAttack(Attack attack, Desktop desktop, const AttackOptions& options);

} // namespace e2e
