// Where the platform reports to the host's traces and asks about faults.
#pragma once

#include "win16_host.h"

namespace win16 {

bool FaultOn(win16host::Fault fault);
void TraceBlit(const win16host::BlitRecord& record);
void TraceMessage(const win16host::MessageRecord& record);
bool MessageTraceOn();

} // namespace win16
