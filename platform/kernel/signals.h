// The end of the desktop session, as signals tell it: SIGTERM, SIGINT and SIGHUP set a flag and
// wake whatever wait the backend is in (through its wake descriptor).
#pragma once

namespace win16 {

void InstallSessionSignals();
bool EndSessionRequested();
// A descriptor that becomes readable when a session signal arrives (-1 before installation).
int SignalWakeFd();

} // namespace win16
