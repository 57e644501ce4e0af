// System menus: only their items' enabled state is kept, which is what decides whether the
// window's close commands work.
#include <unordered_map>

#include "user/user.h"

namespace win16 {
namespace {

struct SystemMenu {
    HWND window;
    std::unordered_map<UINT, UINT> states; // command -> MF_GRAYED / MF_DISABLED bits
};

std::unordered_map<HMENU, SystemMenu> menus;

SystemMenu* MenuOf(HWND h) {
    for (auto& [handle, menu] : menus)
        if (menu.window == h)
            return &menu;
    return nullptr;
}

const UINT DefaultItems[] = {SC_RESTORE,  SC_MOVE,  SC_SIZE,    SC_MINIMIZE,
                             SC_MAXIMIZE, SC_CLOSE, SC_TASKLIST};

} // namespace

bool SystemCommandDisabled(HWND h, UINT command) {
    SystemMenu* m = MenuOf(TopLevelOf(h));
    if (m == nullptr)
        return false;
    auto it = m->states.find(command & 0xFFF0);
    return it != m->states.end() && (it->second & (MF_GRAYED | MF_DISABLED)) != 0;
}

void ForgetSystemMenu(HWND h) {
    for (auto it = menus.begin(); it != menus.end(); ++it)
        if (it->second.window == h) {
            FreeHandle(it->first);
            menus.erase(it);
            return;
        }
}

} // namespace win16

using namespace win16;

HMENU GetSystemMenu(HWND window, BOOL revert) {
    Window* w = FindWindow(window);
    if (w == nullptr)
        return 0;
    if (revert) {
        ForgetSystemMenu(window);
        return 0;
    }
    for (auto& [handle, menu] : menus)
        if (menu.window == window)
            return handle;
    HMENU h = AllocHandle(HandleKind::Menu);
    if (h == 0)
        return 0;
    SystemMenu m{window, {}};
    for (UINT item : DefaultItems)
        m.states[item] = MF_ENABLED;
    menus.emplace(h, std::move(m));
    return h;
}

BOOL EnableMenuItem(HMENU menu, UINT item, UINT flags) {
    auto it = menus.find(menu);
    if (it == menus.end() || !IsKind(menu, HandleKind::Menu))
        return -1;
    auto state = it->second.states.find(item);
    if (state == it->second.states.end())
        return -1;
    UINT old = state->second;
    state->second = flags & (MF_GRAYED | MF_DISABLED);
    return static_cast<BOOL>(old);
}
