// The login password at the prompt, checked by a helper process: the headless saver on the real
// clock with a stand-in helper (support/fake_auth.cpp) that speaks the real one's protocol, so
// that neither PAM nor a user of its own is needed. The input follows what the program shows:
// each prompt and notice, as it opens, gets its keys.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "password/password.h"
#include "shell/shell.h"
#include "support/scenario.h"

namespace {

std::string Hex(const std::string& bytes) {
    std::string out;
    char two[3];
    for (unsigned char c : bytes) {
        std::snprintf(two, sizeof two, "%02x", c);
        out += two;
    }
    return out;
}

class LoginCheck : public ::testing::Test {
  protected:
    void SetUp() override {
        win16host::UseHeadless(640, 480, false);
        win16host::SetLoginHelper(ZOVA_FAKE_AUTH);
        // What the user types is ANSI; the helper gets UTF-8 ("\xe9" is e acute).
        setenv("ZOVA_FAKE_AUTH_PASSWORD", "LoginPw\xc3\xa9", 1);
        setenv("ZOVA_FAKE_AUTH_LOG", (s.Dir() + "/requests").c_str(), 1);
        unsetenv("ZOVA_FAKE_AUTH_HOLD");
        s.WriteIni(ProtectedIni("saver", 100, "Small") + "[ZOVA]\nLoginPassword=1\n");
        win16host::SetMessageTrace([this](const win16host::MessageRecord& m) { Saw(m); });
    }

    // Types `text` and Enter into the prompt that just opened.
    static void TypeAndEnter(const char* text) {
        DWORD t = win16host::VirtualNow() + 20;
        ScriptTyping(t, text);
        win16host::ScriptKey(t + 10, VK_RETURN, true);
    }

    void Saw(const win16host::MessageRecord& m) {
        if (m.message == WM_INITDIALOG && NoticeOpen) {
            ++notices;
            // Dismissed, and the saver woken again for the next try.
            DWORD now = win16host::VirtualNow();
            win16host::ScriptKey(now + 10, VK_RETURN, true);
            win16host::ScriptKey(now + 100, 'A', true);
        } else if (m.message == WM_INITDIALOG) {
            size_t i = prompts++;
            if (i < typed.size())
                TypeAndEnter(typed[i]);
        } else if (m.message == WM_CLOSE && m.window == SaverWindow) {
            ++unlocks;
        } else if (m.message == WM_TIMER && m.window == SaverWindow && LoginCheckPending) {
            ++ticksDuringCheck;
            DWORD now = win16host::VirtualNow();
            if (ticksDuringCheck == 1 && cancelFirst) {
                // Esc at the first prompt, and the saver woken again.
                win16host::ScriptKey(now + 10, VK_ESCAPE, true);
                win16host::ScriptKey(now + 200, 'A', true);
            } else if (ticksDuringCheck == 1 && release >= 0) {
                win16host::ScriptKey(now + 10, VK_RETURN, true);
            }
            if (ticksDuringCheck == 3 && release >= 0) {
                EXPECT_EQ(write(release, "g", 1), 1);
            }
        }
    }

    std::vector<std::string> Requests() const {
        std::ifstream in(s.Dir() + "/requests");
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    Scenario s;
    std::vector<const char*> typed; // what each prompt gets, in turn
    int prompts = 0, notices = 0, unlocks = 0, ticksDuringCheck = 0;
    // The helper answers once a byte comes here: after the third tick of the check, and a
    // second Enter typed after the first.
    int release = -1;
    bool cancelFirst = false;
};

TEST_F(LoginCheck, LoginPasswordUnlocksOnceAnsweredAndTheRevealGoesOnMeanwhile) {
    // Held open for writing and reading here, so that the helper's open never waits.
    const std::string fifo = s.Dir() + "/hold";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    release = open(fifo.c_str(), O_RDWR);
    ASSERT_GE(release, 0);
    setenv("ZOVA_FAKE_AUTH_HOLD", fifo.c_str(), 1);
    // A descriptor of the program's that is not marked close-on-exec, as xss-lock's sleep lock
    // is not, stays out of the helper.
    const int inherited = open("/dev/null", O_RDONLY);
    typed = {"LoginPw\xe9"};
    win16host::ScriptKey(100, 'A', true);
    win16host::ScriptEndSession(30000);
    EXPECT_EQ(s.Run("/s"), 0);
    EXPECT_EQ(unlocks, 1);
    EXPECT_EQ(notices, 0);
    // The helper held its answer until the saver had revealed three pieces during the check;
    // the second Enter sent nothing more.
    EXPECT_GE(ticksDuringCheck, 3);
    EXPECT_EQ(Requests(), std::vector<std::string>{Hex("LoginPw\xc3\xa9")});
    std::ifstream fds(s.Dir() + "/requests.fds");
    std::stringstream started;
    started << fds.rdbuf();
    EXPECT_EQ(started.str(), "0 1 2 3 ");
    close(release);
    close(inherited);
}

TEST_F(LoginCheck, CancelWhileItIsCheckedLeavesTheSaverRunningAndTheNextTryIsCheckedAfresh) {
    const std::string fifo = s.Dir() + "/hold";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    release = open(fifo.c_str(), O_RDWR);
    ASSERT_GE(release, 0);
    setenv("ZOVA_FAKE_AUTH_HOLD", fifo.c_str(), 1);
    cancelFirst = true;
    typed = {"LoginPw\xe9", "LoginPw\xe9"};
    win16host::ScriptKey(100, 'A', true);
    win16host::ScriptEndSession(30000);
    EXPECT_EQ(s.Run("/s"), 0);
    // The first check was never answered; the second prompt's went to a fresh helper.
    EXPECT_EQ(prompts, 2);
    EXPECT_EQ(unlocks, 1);
    EXPECT_EQ(notices, 0);
    EXPECT_EQ(Requests(),
              (std::vector<std::string>{Hex("LoginPw\xc3\xa9"), Hex("LoginPw\xc3\xa9")}));
    close(release);
}

TEST_F(LoginCheck, TheStoredSaverPasswordNoLongerUnlocks) {
    typed = {"saver", "LoginPw\xe9"};
    win16host::ScriptKey(100, 'A', true);
    win16host::ScriptEndSession(30000);
    EXPECT_EQ(s.Run("/s"), 0);
    EXPECT_EQ(notices, 1);
    EXPECT_EQ(prompts, 2);
    EXPECT_EQ(unlocks, 1);
    EXPECT_EQ(Requests(), (std::vector<std::string>{Hex("saver"), Hex("LoginPw\xc3\xa9")}));
}

TEST_F(LoginCheck, AHelperThatDiesWithThePasswordNeverUnlocksAndAFreshOneAnswersNext) {
    typed = {"crash", "LoginPw\xe9"};
    win16host::ScriptKey(100, 'A', true);
    win16host::ScriptEndSession(30000);
    testing::internal::CaptureStderr();
    EXPECT_EQ(s.Run("/s"), 0);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(notices, 1);
    EXPECT_EQ(unlocks, 1);
    EXPECT_EQ(prompts, 2);
    EXPECT_EQ(err, "zova: the login check ended without an answer\n");
    EXPECT_EQ(Requests(), (std::vector<std::string>{Hex("crash"), Hex("LoginPw\xc3\xa9")}));
}

TEST_F(LoginCheck, WithoutItsHelperTheSaverDoesNotStart) {
    win16host::SetLoginHelper(s.Dir() + "/no-such-helper");
    win16host::ScriptKey(100, 'A', true);
    win16host::ScriptEndSession(5000);
    testing::internal::CaptureStderr();
    SHORT code = s.Run("/s");
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(win16host::ExitCode(code), 3);
    EXPECT_EQ(SaverWindow, 0);
    EXPECT_NE(err.find("zova: cannot start the login check " + s.Dir() + "/no-such-helper: "),
              std::string::npos)
        << err;
}

TEST_F(LoginCheck, OffTheStoredPasswordUnlocksAndNoHelperStarts) {
    s.WriteIni(ProtectedIni("saver", 100, "Small") + "[ZOVA]\nLoginPassword=0\n");
    win16host::SetLoginHelper(s.Dir() + "/no-such-helper");
    typed = {"saver"};
    win16host::ScriptKey(100, 'A', true);
    win16host::ScriptEndSession(30000);
    EXPECT_EQ(s.Run("/s"), 0);
    EXPECT_EQ(unlocks, 1);
    EXPECT_EQ(notices, 0);
    EXPECT_TRUE(Requests().empty());
}

} // namespace
