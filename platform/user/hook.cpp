// The task's message-filter hooks, called by the modal loops of dialogs, menus and scroll bars.
#include <algorithm>
#include <vector>

#include "kernel/hooks.h"
#include "user/user.h"

namespace win16 {
namespace {

std::vector<FARPROC> filters; // newest first

} // namespace

int LiveHooks() {
    return static_cast<int>(filters.size());
}

} // namespace win16

using namespace win16;

FARPROC SetWindowsHook(SHORT id, FARPROC proc) {
    if (id != WH_MSGFILTER || proc == nullptr || FaultOn(Fault::SetWindowsHook))
        return nullptr;
    FARPROC previous = filters.empty() ? nullptr : filters.front();
    filters.insert(filters.begin(), proc);
    return previous;
}

BOOL UnhookWindowsHook(SHORT id, FARPROC proc) {
    if (id != WH_MSGFILTER)
        return FALSE;
    auto it = std::find(filters.begin(), filters.end(), proc);
    if (it == filters.end())
        return FALSE;
    filters.erase(it);
    return TRUE;
}

LRESULT DefHookProc(SHORT code, WPARAM wParam, LPARAM lParam, HHOOK* nextHook) {
    if (nextHook == nullptr || *nextHook == nullptr)
        return 0;
    // Only a filter that is still installed is called on.
    if (std::find(filters.begin(), filters.end(), *nextHook) == filters.end())
        return 0;
    return reinterpret_cast<HOOKPROC>(*nextHook)(code, wParam, lParam);
}

BOOL CallMsgFilter(MSG* msg, SHORT code) {
    if (msg == nullptr || filters.empty())
        return FALSE;
    auto top = reinterpret_cast<HOOKPROC>(filters.front());
    return top(code, 0, reinterpret_cast<LPARAM>(msg)) != 0 ? TRUE : FALSE;
}
