#include "backend/xkb/keyboard.h"
#include "backend/xkb/library.h"

#include <cstdlib>
#include <iterator>
#include <linux/input-event-codes.h>
#include <xkbcommon/xkbcommon-compose.h>
#include <xkbcommon/xkbcommon.h>

#include "base/codepage.h"
#include "win16_keys.h"

namespace win16::xkb {
namespace {

// Punctuation keys by position on a US keyboard, as the platform's OEM codes name them.
constexpr uint16_t VkOem1 = 0xBA, VkOemPlus = 0xBB, VkOemComma = 0xBC, VkOemMinus = 0xBD,
                   VkOemPeriod = 0xBE, VkOem2 = 0xBF, VkOem3 = 0xC0, VkOem4 = 0xDB, VkOem5 = 0xDC,
                   VkOem6 = 0xDD, VkOem7 = 0xDE, VkOem102 = 0xE2, VkLWin = 0x5B, VkRWin = 0x5C,
                   VkApps = 0x5D;

// Evdev codes are 8 below xkb keycodes.
constexpr uint32_t EvdevOffset = 8;

uint16_t FromPosition(uint32_t evdev) {
    // The rows of letters as a US keyboard has them.
    static constexpr struct {
        uint32_t first;
        const char* letters;
    } rows[] = {{KEY_Q, "QWERTYUIOP"}, {KEY_A, "ASDFGHJKL"}, {KEY_Z, "ZXCVBNM"}};
    for (const auto& row : rows)
        for (uint32_t i = 0; row.letters[i] != 0; ++i)
            if (evdev == row.first + i)
                return static_cast<uint16_t>(row.letters[i]);
    if (evdev >= KEY_1 && evdev <= KEY_9)
        return static_cast<uint16_t>('1' + evdev - KEY_1);
    if (evdev >= KEY_F1 && evdev <= KEY_F10)
        return static_cast<uint16_t>(VK_F1 + evdev - KEY_F1);
    switch (evdev) {
    case KEY_0: return '0';
    case KEY_KP0: return VK_NUMPAD0;
    case KEY_KP1: return VK_NUMPAD0 + 1;
    case KEY_KP2: return VK_NUMPAD0 + 2;
    case KEY_KP3: return VK_NUMPAD0 + 3;
    case KEY_KP4: return VK_NUMPAD0 + 4;
    case KEY_KP5: return VK_NUMPAD0 + 5;
    case KEY_KP6: return VK_NUMPAD0 + 6;
    case KEY_KP7: return VK_NUMPAD0 + 7;
    case KEY_KP8: return VK_NUMPAD0 + 8;
    case KEY_KP9: return VK_NUMPAD0 + 9;
    case KEY_KPDOT: return VK_DECIMAL;
    case KEY_KPSLASH: return VK_DIVIDE;
    case KEY_KPASTERISK: return VK_MULTIPLY;
    case KEY_KPMINUS: return VK_SUBTRACT;
    case KEY_KPPLUS: return VK_ADD;
    case KEY_KPENTER: return VK_RETURN;
    case KEY_SEMICOLON: return VkOem1;
    case KEY_EQUAL: return VkOemPlus;
    case KEY_COMMA: return VkOemComma;
    case KEY_MINUS: return VkOemMinus;
    case KEY_DOT: return VkOemPeriod;
    case KEY_SLASH: return VkOem2;
    case KEY_GRAVE: return VkOem3;
    case KEY_LEFTBRACE: return VkOem4;
    case KEY_BACKSLASH: return VkOem5;
    case KEY_RIGHTBRACE: return VkOem6;
    case KEY_APOSTROPHE: return VkOem7;
    case KEY_102ND: return VkOem102;
    case KEY_F11: return VK_F11;
    case KEY_F12: return VK_F12;
    case KEY_ESC: return VK_ESCAPE;
    case KEY_BACKSPACE: return VK_BACK;
    case KEY_TAB: return VK_TAB;
    case KEY_ENTER: return VK_RETURN;
    case KEY_SPACE: return VK_SPACE;
    case KEY_LEFTSHIFT:
    case KEY_RIGHTSHIFT: return VK_SHIFT;
    case KEY_LEFTCTRL:
    case KEY_RIGHTCTRL: return VK_CONTROL;
    case KEY_LEFTALT:
    case KEY_RIGHTALT: return VK_MENU;
    case KEY_CAPSLOCK: return VK_CAPITAL;
    default: return 0;
    }
}

} // namespace

uint16_t VirtualKey(uint32_t base, uint32_t evdev) {
    if (base >= XKB_KEY_a && base <= XKB_KEY_z)
        return static_cast<uint16_t>('A' + base - XKB_KEY_a);
    if (base >= XKB_KEY_A && base <= XKB_KEY_Z)
        return static_cast<uint16_t>(base);
    if (base >= XKB_KEY_0 && base <= XKB_KEY_9)
        return static_cast<uint16_t>(base);
    if (base >= XKB_KEY_F1 && base <= XKB_KEY_F24)
        return static_cast<uint16_t>(VK_F1 + base - XKB_KEY_F1);
    switch (base) {
    case XKB_KEY_Return: return VK_RETURN;
    case XKB_KEY_Escape: return VK_ESCAPE;
    case XKB_KEY_BackSpace: return VK_BACK;
    case XKB_KEY_Tab:
    case XKB_KEY_ISO_Left_Tab: return VK_TAB;
    case XKB_KEY_space: return VK_SPACE;
    case XKB_KEY_Left: return VK_LEFT;
    case XKB_KEY_Right: return VK_RIGHT;
    case XKB_KEY_Up: return VK_UP;
    case XKB_KEY_Down: return VK_DOWN;
    case XKB_KEY_Home: return VK_HOME;
    case XKB_KEY_End: return VK_END;
    case XKB_KEY_Prior: return VK_PRIOR;
    case XKB_KEY_Next: return VK_NEXT;
    case XKB_KEY_Insert: return VK_INSERT;
    case XKB_KEY_Delete: return VK_DELETE;
    case XKB_KEY_Shift_L:
    case XKB_KEY_Shift_R: return VK_SHIFT;
    case XKB_KEY_Control_L:
    case XKB_KEY_Control_R: return VK_CONTROL;
    case XKB_KEY_Alt_L:
    case XKB_KEY_Alt_R:
    case XKB_KEY_Meta_L:
    case XKB_KEY_Meta_R:
    case XKB_KEY_ISO_Level3_Shift:
    case XKB_KEY_Mode_switch: return VK_MENU;
    case XKB_KEY_Super_L: return VkLWin;
    case XKB_KEY_Super_R: return VkRWin;
    case XKB_KEY_Menu: return VkApps;
    case XKB_KEY_Caps_Lock: return VK_CAPITAL;
    case XKB_KEY_Num_Lock: return VK_NUMLOCK;
    case XKB_KEY_Scroll_Lock: return VK_SCROLL;
    case XKB_KEY_Pause:
    case XKB_KEY_Break: return VK_PAUSE;
    case XKB_KEY_Print:
    case XKB_KEY_Sys_Req: return VK_SNAPSHOT;
    case XKB_KEY_Help: return VK_HELP;
    case XKB_KEY_Clear: return VK_CLEAR;
    default: break;
    }
    // Letters of other alphabets, keypad keys and punctuation: by the key's position.
    return evdev >= 1 && evdev < 256 ? FromPosition(evdev) : 0;
}

void BareKey(uint32_t keycode, bool down, uint32_t time, std::vector<InputEvent>& out) {
    InputEvent e{down ? InputEvent::Type::KeyDown : InputEvent::Type::KeyUp, time};
    e.vk = VirtualKey(XKB_KEY_NoSymbol, keycode >= EvdevOffset ? keycode - EvdevOffset : 0);
    if (e.vk != 0)
        out.push_back(e);
}

namespace {

// A reference of a keymap made by xkbcommon, through the same library (opened here for a caller
// that reached it some other way, as the tests do).
xkb_keymap* Ref(xkb_keymap* keymap) {
    return keymap != nullptr && Open() ? lib.xkb_keymap_ref(keymap) : nullptr;
}

} // namespace

Keyboard::Keyboard(xkb_keymap* keymap, const char* locale)
    : keymap_(Ref(keymap)), state_(keymap_ != nullptr ? lib.xkb_state_new(keymap_) : nullptr),
      locale_(locale) {}

Keyboard::~Keyboard() {
    if (keymap_ == nullptr)
        return;
    lib.xkb_compose_state_unref(compose_);
    lib.xkb_compose_table_unref(composeTable_);
    lib.xkb_context_unref(composeContext_);
    lib.xkb_state_unref(state_);
    lib.xkb_keymap_unref(keymap_);
}

void Keyboard::UpdateMask(uint32_t depressed, uint32_t latched, uint32_t locked, uint32_t group) {
    if (state_ != nullptr)
        lib.xkb_state_update_mask(state_, depressed, latched, locked, 0, 0, group);
}

namespace {

struct Modifier {
    const char* name;
    uint16_t vk;
};
constexpr Modifier Modifiers[] = {
    {XKB_MOD_NAME_SHIFT, VK_SHIFT}, {XKB_MOD_NAME_CTRL, VK_CONTROL}, {XKB_MOD_NAME_ALT, VK_MENU}};

} // namespace

void Keyboard::Pressed(uint16_t vk, bool down) {
    for (size_t i = 0; i < std::size(Modifiers); ++i)
        if (Modifiers[i].vk == vk) {
            keyHeld_[i] = down;
            stateHeld_[i] = false; // the key's own events tell from here on
        }
}

void Keyboard::SyncModifiers(uint32_t time, std::vector<InputEvent>& out) {
    if (state_ == nullptr)
        return;
    for (size_t i = 0; i < std::size(Modifiers); ++i) {
        const bool held = lib.xkb_state_mod_name_is_active(state_, Modifiers[i].name,
                                                           XKB_STATE_MODS_DEPRESSED) > 0;
        InputEvent e{InputEvent::Type::KeyDown, time};
        e.vk = Modifiers[i].vk;
        if (held && !keyHeld_[i] && !stateHeld_[i]) {
            stateHeld_[i] = true;
            out.push_back(e);
        } else if (!held && stateHeld_[i]) {
            stateHeld_[i] = false;
            e.type = InputEvent::Type::KeyUp;
            out.push_back(e);
        }
    }
}

bool Keyboard::Repeats(uint32_t keycode) const {
    return keymap_ != nullptr && lib.xkb_keymap_key_repeats(keymap_, keycode) != 0;
}

void Keyboard::LoadCompose() {
    // Read on the first key press: the table is large and the saver may never need it.
    composeTried_ = true;
    const char* locale = locale_;
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        if (locale != nullptr)
            break;
        const char* v = std::getenv(name);
        if (v != nullptr && v[0] != 0)
            locale = v;
    }
    composeContext_ = lib.xkb_context_new(XKB_CONTEXT_NO_DEFAULT_INCLUDES);
    if (composeContext_ == nullptr)
        return;
    // Without a Compose table keys type as they are: a minimal system without one is no error.
    lib.xkb_context_set_log_level(composeContext_, XKB_LOG_LEVEL_CRITICAL);
    composeTable_ = lib.xkb_compose_table_new_from_locale(composeContext_, locale ? locale : "C",
                                                          XKB_COMPOSE_COMPILE_NO_FLAGS);
    if (composeTable_ == nullptr)
        composeTable_ = lib.xkb_compose_table_new_from_locale(composeContext_, "C",
                                                              XKB_COMPOSE_COMPILE_NO_FLAGS);
    if (composeTable_ != nullptr)
        compose_ = lib.xkb_compose_state_new(composeTable_, XKB_COMPOSE_STATE_NO_FLAGS);
}

void Keyboard::Key(uint32_t keycode, bool down, uint32_t time, std::vector<InputEvent>& out) {
    if (state_ == nullptr)
        return;
    xkb_keysym_t base = XKB_KEY_NoSymbol;
    xkb_layout_index_t layout = lib.xkb_state_key_get_layout(state_, keycode);
    const xkb_keysym_t* syms = nullptr;
    if (layout != XKB_LAYOUT_INVALID &&
        lib.xkb_keymap_key_get_syms_by_level(keymap_, keycode, layout, 0, &syms) > 0)
        base = syms[0];
    InputEvent e{down ? InputEvent::Type::KeyDown : InputEvent::Type::KeyUp, time};
    e.vk = VirtualKey(base, keycode >= EvdevOffset ? keycode - EvdevOffset : 0);
    if (e.vk == 0)
        return;
    Pressed(e.vk, down);
    if (base == XKB_KEY_ISO_Level3_Shift) {
        Pressed(VK_CONTROL, down);
        // The key that picks a layout's third level is Ctrl and Alt together, as on the desktop
        // the platform stands in for: what it types is no system key.
        InputEvent ctrl = e;
        ctrl.vk = VK_CONTROL;
        if (down)
            out.push_back(ctrl);
        out.push_back(e);
        if (!down)
            out.push_back(ctrl);
        return;
    }
    if (down) {
        const bool alt = lib.xkb_state_mod_name_is_active(state_, XKB_MOD_NAME_ALT,
                                                          XKB_STATE_MODS_EFFECTIVE) > 0;
        const bool ctrl = lib.xkb_state_mod_name_is_active(state_, XKB_MOD_NAME_CTRL,
                                                           XKB_STATE_MODS_EFFECTIVE) > 0;
        // Alt with a key makes a system key, whose text is not typed.
        if (!alt || ctrl) {
            if (!composeTried_)
                LoadCompose();
            char32_t typed = 0;
            xkb_compose_status status = XKB_COMPOSE_NOTHING;
            if (compose_ != nullptr &&
                lib.xkb_compose_state_feed(compose_,
                                           lib.xkb_state_key_get_one_sym(state_, keycode)) ==
                    XKB_COMPOSE_FEED_ACCEPTED)
                status = lib.xkb_compose_state_get_status(compose_);
            switch (status) {
            case XKB_COMPOSE_COMPOSING: break; // a dead key types nothing by itself
            case XKB_COMPOSE_COMPOSED: {
                char text[16] = "";
                lib.xkb_compose_state_get_utf8(compose_, text, sizeof text);
                typed = Cp1252ToUnicode(AnsiChar(text));
                lib.xkb_compose_state_reset(compose_);
                break;
            }
            case XKB_COMPOSE_CANCELLED: lib.xkb_compose_state_reset(compose_); break;
            case XKB_COMPOSE_NOTHING: typed = lib.xkb_state_key_get_utf32(state_, keycode); break;
            }
            e.ch = AnsiFromUnicode(typed);
        }
    }
    out.push_back(e);
}

} // namespace win16::xkb
