// zova_xattack: one attack on the protected saver, on one desktop, with the screen read back
// every 5 ms (tests/e2e/attack.h).
//
//   zova_xattack list
//       Prints every attack and desktop it applies to, one pair a line.
//   zova_xattack run ZOVA ATTACK DESKTOP [SECONDS [FOLDER]]
//       Runs `ZOVA /s` on a fresh server with DESKTOP, attacks it for SECONDS (5) and prints one
//       line of tab-separated figures: attack, desktop, samples, samples showing the desktop or
//       a foreign window, their share in %, the longest such stretch in ms, keys typed, keys
//       leaked, clicks, clicks leaked, grabs won, picture changes seen, the saver still running,
//       the prompt seen, the password unlocking, keys another client learnt of, and the share in
//       % of reads answered while a window of the saver's stood unmapped or showing the desktop
//       while one stood off the root (attack.h: bySaver). "skipped" or
//       "failed" and why otherwise. With FOLDER, the first screen that showed the desktop is saved
//       there.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "e2e/attack.h"

int main(int argc, char** argv) {
    std::vector<std::string> a(argv + 1, argv + argc);
    if (a.size() == 1 && a[0] == "list") {
        for (e2e::Attack attack : e2e::AllAttacks())
            for (e2e::Desktop desktop : e2e::AllDesktops())
                if (e2e::Applies(attack, desktop))
                    std::printf("%s\t%s\n", e2e::Name(attack).c_str(), e2e::Name(desktop).c_str());
        return 0;
    }
    bool known =
        a.size() >= 4 && a[0] == "run" && e2e::AttackNamed(a[2]) && e2e::DesktopNamed(a[3]);
    if (!known) {
        std::fprintf(stderr, "usage: zova_xattack list\n"
                             "       zova_xattack run ZOVA ATTACK DESKTOP [SECONDS [FOLDER]]\n");
        return 2;
    }
    const e2e::Attack attack = e2e::AttackNamed(a[2]).value_or(e2e::Attack::Notification);
    const e2e::Desktop desktop = e2e::DesktopNamed(a[3]).value_or(e2e::Desktop::Bare);
    e2e::AttackOptions options;
    options.binary = a[1];
    if (a.size() > 4)
        options.duration = e2e::Ms(static_cast<long>(std::atof(a[4].c_str()) * 1000));
    if (a.size() > 5)
        options.artifacts = a[5];
    e2e::AttackOutcome o = e2e::RunAttack(attack, desktop, options);
    std::string head = e2e::Name(attack) + "\t" + e2e::Name(desktop);
    auto oneLine = [](std::string s) {
        for (char& c : s)
            if (c == '\n' || c == '\t')
                c = ' ';
        return s.substr(0, 300);
    };
    if (!o.skipped.empty()) {
        std::printf("%s\tskipped\t%s\n", head.c_str(), oneLine(o.skipped).c_str());
        return 0;
    }
    if (!o.failed.empty()) {
        std::printf("%s\tfailed\t%s\t%s\n", head.c_str(), oneLine(o.failed).c_str(),
                    oneLine(o.log).c_str());
        return 1;
    }
    std::printf("%s\t%d\t%d\t%.1f\t%.0f\t%d\t%d\t%d\t%d\t%d\t%d\t%s\t%s\t%s\t%d\t%.1f\n",
                head.c_str(), o.samples, o.exposed, 100.0 * o.ExposedShare(), o.longestMs,
                o.keysTyped, o.keysLeaked, o.clicks, o.clicksLeaked, o.grabsWon, o.pictureChanges,
                o.running ? "yes" : "no", o.promptSeen ? "yes" : "no", o.unlocked ? "yes" : "no",
                o.keysSeen, 100.0 * o.BySaverShare());
    return 0;
}
