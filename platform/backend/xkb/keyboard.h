// Key translation on xkbcommon, shared by the backends whose display server hands out an xkb
// keymap: key presses and releases become the platform's key events, with the Windows virtual-key
// code (by the layout's letter or digit, else by the key's place on a US keyboard) and the
// character typed in the ANSI code page, dead keys and compose sequences included.
#pragma once

#include <cstdint>
#include <vector>

#include "backend/backend.h"

struct xkb_keymap;
struct xkb_state;
struct xkb_context;
struct xkb_compose_table;
struct xkb_compose_state;

namespace win16::xkb {

class Keyboard {
  public:
    // Takes a reference of `keymap`. Compose sequences come from `locale` (null: LC_ALL,
    // LC_CTYPE, LANG, else "C"), read at the first key press.
    explicit Keyboard(xkb_keymap* keymap, const char* locale = nullptr);
    ~Keyboard();
    Keyboard(const Keyboard&) = delete;
    Keyboard& operator=(const Keyboard&) = delete;

    // The modifier and group state as the display server reports it.
    void UpdateMask(uint32_t depressed, uint32_t latched, uint32_t locked, uint32_t group);
    // Shift, Ctrl and Alt as the state holds them, for a display server that tells a modifier
    // only by its state (one held as the focus arrived): appends the KeyDown of each that is
    // held but no key of which went down here, and its KeyUp once the state lets it go.
    void SyncModifiers(uint32_t time, std::vector<InputEvent>& out);
    // A key (an xkb keycode: evdev code + 8) went down or up at `time`: appends its KeyDown or
    // KeyUp, nothing for keys that have no virtual-key code.
    void Key(uint32_t keycode, bool down, uint32_t time, std::vector<InputEvent>& out);
    // True when the layout repeats the key while it is held.
    bool Repeats(uint32_t keycode) const;

  private:
    void LoadCompose();
    void Pressed(uint16_t vk, bool down);

    xkb_keymap* keymap_;
    xkb_state* state_;
    const char* locale_;
    bool composeTried_ = false;
    xkb_context* composeContext_ = nullptr;
    xkb_compose_table* composeTable_ = nullptr;
    xkb_compose_state* compose_ = nullptr;
    // Shift, Ctrl, Alt: held by a key's event; held by the state alone (reported by
    // SyncModifiers).
    bool keyHeld_[3] = {}, stateHeld_[3] = {};
};

// The virtual-key code of a key: `base` is the keysym of its first level in the active layout,
// `evdev` its evdev code. 0 for none.
uint16_t VirtualKey(uint32_t base, uint32_t evdev);

// A key (an xkb keycode) with no keymap to read it by, xkbcommon being unavailable: appends its
// KeyDown or KeyUp by the key's place on a US keyboard, typing nothing, so a key still wakes the
// saver and moves through a dialog.
void BareKey(uint32_t keycode, bool down, uint32_t time, std::vector<InputEvent>& out);

} // namespace win16::xkb
