#include "kernel/hooks.h"

#include <array>

namespace win16 {
namespace {

std::array<bool, static_cast<size_t>(Fault::Count)> faults{};
std::function<void(const BlitRecord&)> blitTrace;
std::function<void(const MessageRecord&)> messageTrace;

} // namespace

bool FaultOn(Fault fault) {
    return faults[static_cast<size_t>(fault)];
}

void SetFault(Fault fault, bool on) {
    faults[static_cast<size_t>(fault)] = on;
}

void TraceBlit(const BlitRecord& record) {
    if (blitTrace)
        blitTrace(record);
}

void SetBlitTrace(std::function<void(const BlitRecord&)> trace) {
    blitTrace = std::move(trace);
}

void TraceMessage(const MessageRecord& record) {
    if (messageTrace)
        messageTrace(record);
}

bool MessageTraceOn() {
    return static_cast<bool>(messageTrace);
}

void SetMessageTrace(std::function<void(const MessageRecord&)> trace) {
    messageTrace = std::move(trace);
}

} // namespace win16
