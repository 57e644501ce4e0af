// The session's end while the saver runs: a signal after a cancelled prompt ends the program,
// and the windows' destruction opens no new prompt.
#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "support/scenario.h"

namespace {

class SessionEndAfterPrompt : public ::testing::TestWithParam<int> {};

// A key wakes the saver, the pointer moves far at the prompt, the prompt is cancelled; then the
// signal. The destruction of the saver window must not count as a deactivation that wakes it.
TEST_P(SessionEndAfterPrompt, TheSignalEndsTheProgramWithoutANewPrompt) {
    Scenario s(800, 600);
    s.WriteIni("[ScreenSaver.VELTANO]\nPWProtected=1\n");
    win16host::InstallSessionSignals();
    int prompts = 0;
    bool signalled = false;
    win16host::SetMessageTrace([&](const win16host::MessageRecord& m) {
        if (m.message == WM_INITDIALOG && signalled)
            ++prompts;
    });
    win16host::ScriptMouseMove(50, 100, 100); // the saver's reference
    win16host::ScriptKey(100, VK_SHIFT, true);
    win16host::ScriptKey(101, VK_SHIFT, false);
    win16host::ScriptMouseMove(200, 300, 250); // at the prompt
    win16host::ScriptKey(300, VK_ESCAPE, true);
    win16host::ScriptKey(301, VK_ESCAPE, false);
    bool cancelled = false;
    win16host::ScriptProbe(400, [&] {
        cancelled = PromptWindow() == 0;
        signalled = true;
        raise(GetParam());
    });
    // Reached only while the program still runs: it then cancels whatever prompt stands.
    bool stillRunning = false;
    win16host::ScriptProbe(5000, [&] { stillRunning = true; });
    win16host::ScriptKey(5001, VK_ESCAPE, true);
    win16host::ScriptKey(5002, VK_ESCAPE, false);
    EXPECT_EQ(s.Run("/s"), 0);
    EXPECT_TRUE(cancelled) << "the prompt stayed after Esc";
    EXPECT_TRUE(signalled);
    EXPECT_EQ(prompts, 0) << "the session's end opened a prompt";
    EXPECT_FALSE(stillRunning) << "the program went on after the signal";
}

INSTANTIATE_TEST_SUITE_P(
    Signals, SessionEndAfterPrompt, ::testing::Values(SIGTERM, SIGINT, SIGHUP), [](const auto& p) {
        return std::string(p.param == SIGTERM ? "Term" : p.param == SIGINT ? "Int" : "Hup");
    });

} // namespace
