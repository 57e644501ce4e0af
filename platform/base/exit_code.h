// The codes the process exits with, every mode and backend alike. The program's entry gives the
// modes' own two; the platform gives the others when the display or the memory fails it.
#pragma once

namespace win16 {

enum ExitCode : int {
    // Saver mode ended: woken (after the right password with protection on), a session signal,
    // another saver already running, the hack's window destroyed, or the display lost while
    // nothing was held or guarded.
    ExitSaverEnded = 0,
    // Configuration mode ended: OK, Cancel or a session signal alike.
    ExitConfigurationEnded = 1,
    // No display could be used: none set, none answering, a malformed greeting, a screen that
    // cannot be drawn on, a window that cannot be made, no window to draw into for the hack.
    ExitNoDisplay = 2,
    // Saver mode with protection on where the display offers no way to hold the input, or where
    // the login check (LoginPassword=1) cannot start: the saver does not start.
    ExitCannotHold = 3,
    // Saver mode: the display stopped holding the screen without the user (the connection was
    // lost, or the compositor refused or ended its lock) while it was held or a password guarded
    // it.
    ExitHoldLost = 4,
    // Memory ran out, in any mode.
    ExitOutOfMemory = 5,
    // --help, -h, /? or --version: the text printed.
    ExitAnswered = 0,
    // --help, -h, /? or --version: the text could not be written to the standard output.
    ExitCannotWrite = 6,
};

} // namespace win16
