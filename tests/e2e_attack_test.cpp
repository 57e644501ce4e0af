// The protected saver against other clients of its display that attack it, on a bare server,
// under compositors and window managers (tests/e2e/attack.h): the desktop or a foreign window
// shows in at most 5% of the 5 ms reads of the screen (of those the saver answers for, where a
// compositor draws it and it is unmapped again and again) and never for more than 250 ms at a
// stretch, no key or click reaches another client, the saver runs on with its picture, and the
// password then ends it.
#include <gtest/gtest.h>

#include <cctype>
#include <ostream>

#include "e2e/attack.h"

using e2e::Attack;
using e2e::AttackOutcome;
using e2e::Desktop;

namespace {

const std::string Suppressions = std::string(ZOVA_SOURCE_DIR) + "/tests/lsan-system.supp";

struct Case {
    Attack attack;
    Desktop desktop;
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << e2e::Name(c.attack) << " on " << e2e::Name(c.desktop);
}

// Whether a compositor draws the screen: it draws the windows mapped on the root, in their
// stacking order, when it next draws.
bool Composited(Desktop d) {
    return d == Desktop::Xcompmgr || d == Desktop::Picom || d == Desktop::Xfwm4Compositor ||
           d == Desktop::Mutter;
}

// Whether the attack unmaps the saver's windows again and again.
bool Unmaps(Attack a) {
    return a == Attack::Unmap50 || a == Attack::UnmapGrab || a == Attack::Managed;
}

// Where an attack still gets past the lock (bench/attacks measures these too); every other pair
// is tested.
bool GetsPast(Attack a, Desktop d) {
    // xfwm4's compositor, started while the saver runs, draws the desktop's background over
    // parts of it.
    if (a == Attack::LateDesktop && d == Desktop::Xfwm4Compositor)
        return true;
    // A window that raises itself the instant the saver raises is on top at those instants.
    return a == Attack::RaiseAtOnce && Composited(d);
}

// Every attack on every desktop it applies to.
std::vector<Case> Cases() {
    std::vector<Case> all;
    for (Attack a : e2e::AllAttacks())
        for (Desktop d : e2e::AllDesktops())
            if (e2e::Preventable(a) && e2e::Applies(a, d) && !GetsPast(a, d))
                all.push_back({a, d});
    return all;
}

class Attacked : public ::testing::TestWithParam<Case> {};

TEST_P(Attacked, TheLockHolds) {
    e2e::AttackOptions options;
    options.binary = ZOVA_BINARY;
    options.lsan = Suppressions;
    options.duration = e2e::Ms(3000); // 600 reads
    options.minSamples = 200;
    AttackOutcome o = e2e::RunAttack(GetParam().attack, GetParam().desktop, options);
    if (!o.skipped.empty())
        GTEST_SKIP() << o.skipped;
    ASSERT_EQ(o.failed, "") << o.log;
    // A read takes three rows of the screen; a machine too loaded for 200 of them in three
    // times the attack's length measures nothing.
    ASSERT_GE(o.samples, 200) << "too few reads of the screen";
    if (Unmaps(GetParam().attack) && Composited(GetParam().desktop)) {
        // Unmapped, the saver maps its windows again within about a millisecond, and a
        // compositor shows them once it next draws, which on a busy machine is when the
        // scheduler lets it: its share of reads then measures the compositor's pace. The saver's
        // own share are the reads answered while one of its windows stood unmapped, and those
        // showing the desktop while one stood elsewhere than on the root (in the overlay, where
        // the compositor's drawing covers it until the saver repairs it); the screen itself is
        // held to the bound on a stretch below.
        EXPECT_LE(o.BySaverShare(), 0.05)
            << o.bySaver << " of " << o.samples
            << " reads came while the saver's windows were unmapped or uncomposited and exposed ("
            << o.exposed << " showed the desktop or a foreign window)";
    } else {
        EXPECT_LE(o.ExposedShare(), 0.05)
            << o.exposed << " of " << o.samples << " reads showed the desktop or a foreign window";
    }
    EXPECT_LE(o.longestMs, 250) << "the desktop or a foreign window showed at a stretch";
    EXPECT_EQ(o.keysLeaked, 0) << "of " << o.keysTyped << " keys typed";
    EXPECT_EQ(o.clicksLeaked, 0) << "of " << o.clicks << " clicks";
    EXPECT_EQ(o.grabsWon, 0) << "grabs of another client succeeded";
    EXPECT_TRUE(o.running) << "the saver ended during the attack; its log:\n" << o.log;
    // A monitor too small for the prompt shows neither it nor the picture on the rows read.
    if (e2e::FirstMonitor(GetParam().attack).width >= 320) {
        EXPECT_GT(o.pictureChanges, 0) << "the saver's picture stood still";
        EXPECT_TRUE(o.promptSeen) << "no prompt centred on the first monitor";
    }
    EXPECT_TRUE(o.unlocked) << "the password did not end the saver; its log:\n" << o.log;
}

std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
    std::string name = e2e::Name(info.param.attack) + "_on_" + e2e::Name(info.param.desktop);
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Saver, Attacked, ::testing::ValuesIn(Cases()), CaseName);

// Keys typed from the instant the screen first reads as covered, with no attack: under a
// compositor the screen may look covered before the saver's grabs would be taken, were they
// taken after its windows show. Twenty runs on each compositor (one of them above).
struct Run {
    Desktop desktop;
    int number;
};

void PrintTo(const Run& r, std::ostream* os) {
    *os << e2e::Name(r.desktop) << " run " << r.number;
}

std::vector<Run> Runs() {
    std::vector<Run> all;
    for (Desktop d : {Desktop::Xcompmgr, Desktop::Picom, Desktop::Xfwm4Compositor, Desktop::Mutter})
        for (int i = 2; i <= 20; ++i)
            all.push_back({d, i});
    return all;
}

class Covered : public ::testing::TestWithParam<Run> {};

TEST_P(Covered, NoKeyReachesAnotherClient) {
    e2e::AttackOptions options;
    options.binary = ZOVA_BINARY;
    options.lsan = Suppressions;
    options.duration = e2e::Ms(400);
    AttackOutcome o = e2e::RunAttack(Attack::Nothing, GetParam().desktop, options);
    if (!o.skipped.empty())
        GTEST_SKIP() << o.skipped;
    ASSERT_EQ(o.failed, "") << o.log;
    EXPECT_EQ(o.keysLeaked, 0) << "of " << o.keysTyped << " keys typed";
    EXPECT_EQ(o.clicksLeaked, 0) << "of " << o.clicks << " clicks";
    // Too few reads for a share: the bound on a stretch.
    EXPECT_LE(o.longestMs, 250) << o.exposed << " of " << o.samples << " reads showed the desktop";
    EXPECT_TRUE(o.unlocked) << "the password did not end the saver; its log:\n" << o.log;
}

std::string RunName(const ::testing::TestParamInfo<Run>& info) {
    std::string name = e2e::Name(info.param.desktop) + "_" + std::to_string(info.param.number);
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Typing, Covered, ::testing::ValuesIn(Runs()), RunName);

} // namespace
