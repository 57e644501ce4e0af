// The task's message queue: posted messages, input, paint requests and timers, in that order,
// and the waiting in between. Memory stays bounded whatever arrives: the posted queue and the
// input queue have fixed limits, and consecutive pointer moves merge into one.
#include <string>
#include <vector>

#include "gdi/gdi.h"
#include "kernel/hooks.h"
#include "kernel/signals.h"
#include "kernel/time.h"
#include "user/user.h"

namespace win16 {
namespace {

constexpr size_t PostedLimit = 4096;
constexpr size_t InputLimit = 1024;
constexpr int SendDepthLimit = 1000;

std::deque<MSG> posted;
std::deque<InputEvent> input;
std::deque<MSG> readyInput; // input already turned into messages but not yet taken
bool quitPending = false;
SHORT quitCode = 0;
bool sessionEnded = false;
int sessionEndCode = 0;
DWORD lastMessageTime = 0;
int sendDepth = 0;

bool Matches(const MSG& m, HWND filter, UINT first, UINT last) {
    if (m.message == WM_QUIT)
        return true;
    if (filter != 0 && m.hwnd != filter && TopLevelOf(m.hwnd) != filter &&
        GetParent(m.hwnd) != filter)
        return false;
    return (first == 0 && last == 0) || (m.message >= first && m.message <= last);
}

void QueueInput(InputEvent e) {
    using T = InputEvent::Type;
    if (e.type == T::MouseMove && !input.empty() && input.back().type == T::MouseMove &&
        !input.back().keep) {
        input.back() = std::move(e);
        return;
    }
    // The oldest input wins and a flood loses its tail, but releases always get through (there
    // are at most 259 keys and buttons to release), so no key stays down for good.
    bool release = e.type == T::KeyUp || e.type == T::ButtonUp;
    if (input.size() >= InputLimit && !(release && input.size() < InputLimit + 260))
        return;
    input.push_back(std::move(e));
}

void Take(std::vector<InputEvent>& events) {
    using T = InputEvent::Type;
    for (InputEvent& e : events) {
        switch (e.type) {
        case T::EndSession: EndSessionWithCode(e.code); break;
        case T::FocusLost: DeactivateApp(); break;
        case T::ScreenChanged: ScreenResized(e.x, e.y); break;
        case T::FocusGained:
            if (ActiveWindow() == 0)
                if (HWND next = NextTopLevel(0, false))
                    ActivateWindow(next, false);
            break;
        default: QueueInput(std::move(e)); break;
        }
    }
    events.clear();
    if (EndSessionRequested())
        ProcessSessionEnd();
}

void Stamp(MSG& m) {
    m.time = TheBackend().Now();
    GetCursorPos(&m.pt);
    lastMessageTime = m.time;
}

bool Retrieve(MSG* out, HWND filter, UINT first, UINT last, bool remove) {
    NoteActivity();
    std::vector<InputEvent> events;
    TheBackend().Poll(events);
    Take(events);
    CollectLoginAnswer();

    for (auto it = posted.begin(); it != posted.end(); ++it) {
        if (Matches(*it, filter, first, last)) {
            *out = *it;
            if (remove)
                posted.erase(it);
            return true;
        }
    }
    if (quitPending) {
        *out = MSG{};
        out->message = WM_QUIT;
        out->wParam = static_cast<WPARAM>(quitCode);
        Stamp(*out);
        if (remove)
            quitPending = false;
        return true;
    }
    while (readyInput.empty() && !input.empty()) {
        InputEvent e = std::move(input.front());
        input.pop_front();
        MSG m;
        if (MessageFromInput(e, m)) {
            Stamp(m);
            readyInput.push_back(m);
        }
    }
    for (auto it = readyInput.begin(); it != readyInput.end(); ++it) {
        if (Matches(*it, filter, first, last)) {
            *out = *it;
            if (remove)
                readyInput.erase(it);
            return true;
        }
    }
    auto wants = [&](UINT message) {
        return (first == 0 && last == 0) || (message >= first && message <= last);
    };
    HWND needing = WindowNeedingPaint();
    while (needing != 0) {
        // A window whose frame alone needs drawing gets it without a message.
        Window* w = FindWindow(needing);
        if (w == nullptr || !w->update.Empty())
            break;
        DrawNonClient(needing);
        needing = WindowNeedingPaint();
    }
    if (HWND h = needing; h != 0 && (filter == 0 || h == filter) && wants(WM_PAINT)) {
        *out = MSG{};
        out->hwnd = h;
        out->message = WM_PAINT;
        Stamp(*out);
        return true;
    }
    MSG t{};
    if (wants(WM_TIMER) && DueTimer(TheBackend().Now(), filter, t, remove)) {
        *out = t;
        Stamp(*out);
        return true;
    }
    return false;
}

} // namespace

bool PostToQueue(const MSG& msg) {
    if (posted.size() >= PostedLimit)
        return false;
    posted.push_back(msg);
    return true;
}

LRESULT CallProc(HWND h, UINT message, WPARAM wParam, LPARAM lParam, bool sent) {
    Window* w = FindWindow(h);
    if (w == nullptr || w->proc == nullptr || sendDepth >= SendDepthLimit)
        return 0;
    if (MessageTraceOn())
        TraceMessage({h, message, wParam, lParam, sent});
    NoteActivity();
    ++sendDepth;
    LRESULT r = w->proc(h, message, wParam, lParam);
    --sendDepth;
    return r;
}

void RemoveQueuedFor(HWND h) {
    std::erase_if(posted, [h](const MSG& m) { return m.hwnd == h; });
    std::erase_if(readyInput, [h](const MSG& m) { return m.hwnd == h; });
}

void ProcessSessionEnd() {
    if (sessionEnded)
        return;
    sessionEnded = true;
    input.clear();
    readyInput.clear();
    // Set first, so that a modal loop that a window's destruction starts ends at once.
    quitPending = true;
    DestroyAllWindows();
    quitPending = true;
}

void EndSessionWithCode(int code) {
    if (!sessionEnded && code != 0)
        sessionEndCode = code;
    ProcessSessionEnd();
}

bool SessionEnded() {
    return sessionEnded;
}

int SessionEndCode() {
    return sessionEndCode;
}

} // namespace win16

using namespace win16;

BOOL GetMessage(MSG* msg, HWND window, UINT first, UINT last) {
    if (msg == nullptr)
        return FALSE;
    std::vector<InputEvent> events;
    for (;;) {
        if (Retrieve(msg, window, first, last, true))
            return msg->message == WM_QUIT ? FALSE : TRUE;
        TheBackend().Wait(NextTimerDue(), events);
        Take(events);
    }
}

BOOL PeekMessage(MSG* msg, HWND window, UINT first, UINT last, UINT remove) {
    if (msg == nullptr)
        return FALSE;
    return Retrieve(msg, window, first, last, (remove & PM_REMOVE) != 0) ? TRUE : FALSE;
}

LONG DispatchMessage(const MSG* msg) {
    if (msg == nullptr)
        return 0;
    if (msg->message == WM_TIMER && msg->lParam != 0) {
        auto proc = reinterpret_cast<TIMERPROC>(msg->lParam);
        proc(msg->hwnd, WM_TIMER, msg->wParam, TheBackend().Now());
        return 0;
    }
    return CallProc(msg->hwnd, msg->message, msg->wParam, msg->lParam, false);
}

BOOL PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (window != 0 && FindWindow(window) == nullptr)
        return FALSE;
    MSG m{};
    m.hwnd = window;
    m.message = message;
    m.wParam = wParam;
    m.lParam = lParam;
    Stamp(m);
    return PostToQueue(m) ? TRUE : FALSE;
}

LRESULT SendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (window == 0xFFFF) {
        std::vector<HWND> all = TopLevelOrder();
        for (HWND h : all)
            CallProc(h, message, wParam, lParam, true);
        return 0;
    }
    return CallProc(window, message, wParam, lParam, true);
}

void PostQuitMessage(SHORT exitCode) {
    quitPending = true;
    quitCode = exitCode;
}

UINT RegisterWindowMessage(LPCSTR name) {
    static std::vector<std::string> names;
    if (name == nullptr || name[0] == 0 || FaultOn(Fault::RegisterWindowMessage))
        return 0;
    for (size_t i = 0; i < names.size(); ++i)
        if (lstrcmpi(names[i].c_str(), name) == 0)
            return static_cast<UINT>(0xC000 + i);
    if (names.size() >= 0x3FFF)
        return 0;
    names.emplace_back(name);
    return static_cast<UINT>(0xC000 + names.size() - 1);
}

DWORD GetMessageTime(void) {
    return lastMessageTime;
}
