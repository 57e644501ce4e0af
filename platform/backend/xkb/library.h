// xkbcommon and xkbcommon-x11, opened when the first key needs them rather than linked, so that a
// saver nobody types at never maps them (nor xcb-xkb, which xkbcommon-x11 brings in). Every call
// into them goes through `lib`, whose pointers are set once Open() (and OpenX11()) said yes.
#pragma once

#include <xkbcommon/xkbcommon-compose.h>
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

namespace win16::xkb {

#define ZOVA_XKBCOMMON_FUNCTIONS(X)                                                                \
    X(xkb_context_new)                                                                             \
    X(xkb_context_unref)                                                                           \
    X(xkb_context_set_log_level)                                                                   \
    X(xkb_keymap_new_from_buffer)                                                                  \
    X(xkb_keymap_ref)                                                                              \
    X(xkb_keymap_unref)                                                                            \
    X(xkb_keymap_key_get_syms_by_level)                                                            \
    X(xkb_keymap_key_repeats)                                                                      \
    X(xkb_state_new)                                                                               \
    X(xkb_state_unref)                                                                             \
    X(xkb_state_update_mask)                                                                       \
    X(xkb_state_key_get_layout)                                                                    \
    X(xkb_state_key_get_one_sym)                                                                   \
    X(xkb_state_key_get_utf32)                                                                     \
    X(xkb_state_mod_name_is_active)                                                                \
    X(xkb_compose_table_new_from_locale)                                                           \
    X(xkb_compose_table_unref)                                                                     \
    X(xkb_compose_state_new)                                                                       \
    X(xkb_compose_state_unref)                                                                     \
    X(xkb_compose_state_reset)                                                                     \
    X(xkb_compose_state_feed)                                                                      \
    X(xkb_compose_state_get_status)                                                                \
    X(xkb_compose_state_get_utf8)
#define ZOVA_XKBCOMMON_X11_FUNCTIONS(X)                                                            \
    X(xkb_x11_setup_xkb_extension)                                                                 \
    X(xkb_x11_get_core_keyboard_device_id)                                                         \
    X(xkb_x11_keymap_new_from_device)

struct Library {
#define ZOVA_POINTER(name) decltype(&::name) name = nullptr;
    ZOVA_XKBCOMMON_FUNCTIONS(ZOVA_POINTER)
    ZOVA_XKBCOMMON_X11_FUNCTIONS(ZOVA_POINTER)
#undef ZOVA_POINTER
};
extern Library lib;

// Opens xkbcommon the first time (later calls answer as the first did): false when it or one of
// its functions is missing, said once on stderr.
bool Open();
// Opens xkbcommon and xkbcommon-x11 likewise.
bool OpenX11();

} // namespace win16::xkb
