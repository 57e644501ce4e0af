// Key translation on xkbcommon: virtual keys by the layout's letter or digit, else by the key's
// place; the text typed in the ANSI code page, dead keys and Alt included. Keymaps are compiled
// from layout names, as a display server would hand them over.
#include <cstdlib>
#include <gtest/gtest.h>
#include <linux/input-event-codes.h>
#include <string>
#include <unistd.h>
#include <xkbcommon/xkbcommon.h>

#include "backend/xkb/keyboard.h"
#include "win16_keys.h"

using win16::InputEvent;
namespace xkb = win16::xkb;

namespace {

constexpr uint32_t Kc(uint32_t evdev) {
    return evdev + 8;
}

class Layout {
  public:
    explicit Layout(const char* layout, const char* variant = "") {
        context_ = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
        xkb_rule_names names{"evdev", "pc105", layout, variant, ""};
        keymap_ = xkb_keymap_new_from_names(context_, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
    }
    ~Layout() {
        xkb_keymap_unref(keymap_);
        xkb_context_unref(context_);
    }
    xkb_keymap* keymap() const { return keymap_; }
    // The modifier mask of the named modifiers.
    uint32_t Mask(std::initializer_list<const char*> names) const {
        uint32_t mask = 0;
        for (const char* n : names)
            mask |= 1u << xkb_keymap_mod_get_index(keymap_, n);
        return mask;
    }

  private:
    xkb_context* context_;
    xkb_keymap* keymap_;
};

// The events of pressing and releasing `evdev` with `depressed` modifiers held.
std::vector<InputEvent> Press(xkb::Keyboard& k, uint32_t evdev, uint32_t depressed = 0) {
    std::vector<InputEvent> out;
    k.UpdateMask(depressed, 0, 0, 0);
    k.Key(Kc(evdev), true, 5, out);
    k.Key(Kc(evdev), false, 6, out);
    k.UpdateMask(0, 0, 0, 0);
    return out;
}

} // namespace

TEST(Keyboard, VirtualKeysByLetterThenByPlace) {
    struct Case {
        const char* layout;
        uint32_t evdev;
        uint16_t vk;
    };
    const Case cases[] = {
        {"us", KEY_A, 'A'},
        {"us", KEY_Z, 'Z'},
        {"de", KEY_Y, 'Z'},          // the letter where the layout puts it
        {"fr", KEY_Q, 'A'},          // likewise
        {"fr", KEY_1, '1'},          // a digit key that types a sign: by place
        {"de", KEY_SEMICOLON, 0xBA}, // ö: by place
        {"ru", KEY_A, 'A'},          // another alphabet: by place
        {"us", KEY_0, '0'},
        {"us", KEY_F1, VK_F1},
        {"us", KEY_F12, VK_F12},
        {"us", KEY_LEFTSHIFT, VK_SHIFT},
        {"us", KEY_RIGHTCTRL, VK_CONTROL},
        {"us", KEY_LEFTALT, VK_MENU},
        {"us", KEY_ENTER, VK_RETURN},
        {"us", KEY_KPENTER, VK_RETURN},
        {"us", KEY_ESC, VK_ESCAPE},
        {"us", KEY_BACKSPACE, VK_BACK},
        {"us", KEY_TAB, VK_TAB},
        {"us", KEY_SPACE, VK_SPACE},
        {"us", KEY_UP, VK_UP},
        {"us", KEY_PAGEDOWN, VK_NEXT},
        {"us", KEY_DELETE, VK_DELETE},
        {"us", KEY_KP1, VK_NUMPAD0 + 1},
        {"us", KEY_KP0, VK_NUMPAD0},
        {"us", KEY_KPPLUS, VK_ADD},
        {"us", KEY_SLASH, 0xBF},
        {"us", KEY_102ND, 0xE2},
        {"us", KEY_CAPSLOCK, VK_CAPITAL},
        {"us", KEY_LEFTMETA, 0x5B},
    };
    for (const Case& c : cases) {
        Layout layout(c.layout);
        ASSERT_NE(layout.keymap(), nullptr) << c.layout;
        xkb::Keyboard k(layout.keymap(), "C");
        std::vector<InputEvent> out = Press(k, c.evdev);
        ASSERT_EQ(out.size(), 2u) << c.layout << " key " << c.evdev;
        EXPECT_EQ(out[0].type, InputEvent::Type::KeyDown);
        EXPECT_EQ(out[1].type, InputEvent::Type::KeyUp);
        EXPECT_EQ(out[0].vk, c.vk) << c.layout << " key " << c.evdev;
        EXPECT_EQ(out[1].vk, c.vk) << c.layout << " key " << c.evdev;
        EXPECT_EQ(out[0].time, 5u);
        EXPECT_EQ(out[1].ch, 0) << "a release types nothing";
    }
    Layout us("us");
    xkb::Keyboard k(us.keymap(), "C");
    std::vector<InputEvent> out;
    k.Key(Kc(KEY_RESERVED), true, 0, out);
    k.Key(700, true, 0, out);
    EXPECT_TRUE(out.empty()) << "keys without a code give no event";
}

TEST(Keyboard, TypedCharactersInTheAnsiCodePage) {
    struct Case {
        const char* layout;
        uint32_t evdev;
        std::initializer_list<const char*> mods;
        uint8_t ch;
    };
    const Case cases[] = {
        {"us", KEY_A, {}, 'a'},
        {"us", KEY_A, {XKB_MOD_NAME_SHIFT}, 'A'},
        {"us", KEY_1, {XKB_MOD_NAME_SHIFT}, '!'},
        {"us", KEY_ENTER, {}, '\r'},
        {"us", KEY_A, {XKB_MOD_NAME_CTRL}, 1},
        {"fr", KEY_2, {}, 0xE9},              // é
        {"de", KEY_E, {"Mod5"}, 0x80},        // the euro sign with the third level
        {"us", KEY_A, {XKB_MOD_NAME_ALT}, 0}, // a system key types nothing
        {"us", KEY_A, {XKB_MOD_NAME_ALT, XKB_MOD_NAME_SHIFT}, 0},
        {"us", KEY_A, {XKB_MOD_NAME_ALT, XKB_MOD_NAME_CTRL}, 1}, // with Ctrl no system key
        {"ru", KEY_A, {}, 0},                                    // no ANSI form
        {"us", KEY_LEFTSHIFT, {}, 0},
    };
    for (const Case& c : cases) {
        Layout layout(c.layout);
        xkb::Keyboard k(layout.keymap(), "C");
        std::vector<InputEvent> out = Press(k, c.evdev, layout.Mask(c.mods));
        ASSERT_EQ(out.size(), 2u);
        EXPECT_EQ(out[0].ch, c.ch) << c.layout << " key " << c.evdev;
    }
}

TEST(Keyboard, DeadKeysComposeTheAnsiCharacter) {
    for (const char* locale : {"C", "en_US.UTF-8"}) {
        Layout fr("fr");
        xkb::Keyboard k(fr.keymap(), locale);
        // On the French layout the key right of P is a dead circumflex.
        std::vector<InputEvent> dead = Press(k, KEY_LEFTBRACE);
        ASSERT_EQ(dead.size(), 2u);
        EXPECT_EQ(dead[0].vk, 0xDB);
        EXPECT_EQ(dead[0].ch, 0) << locale << ": a dead key types nothing by itself";
        std::vector<InputEvent> e = Press(k, KEY_E);
        EXPECT_EQ(e[0].ch, 0xEA) << locale << ": ê";
        EXPECT_EQ(e[0].vk, 'E');
        EXPECT_EQ(Press(k, KEY_E)[0].ch, 'e') << locale << ": the sequence ended";
        // Shift between the dead key and the letter keeps the sequence.
        Press(k, KEY_LEFTBRACE);
        std::vector<InputEvent> out;
        k.Key(Kc(KEY_LEFTSHIFT), true, 0, out);
        EXPECT_EQ(Press(k, KEY_O, fr.Mask({XKB_MOD_NAME_SHIFT}))[0].ch, 0xD4) << locale << ": Ô";
    }
    Layout us("us", "intl");
    xkb::Keyboard k(us.keymap(), "C");
    Press(k, KEY_APOSTROPHE); // dead acute
    EXPECT_EQ(Press(k, KEY_E)[0].ch, 0xE9);
}

TEST(Keyboard, ThirdLevelKeyIsCtrlWithAlt) {
    Layout de("de");
    xkb::Keyboard k(de.keymap(), "C");
    std::vector<InputEvent> out = Press(k, KEY_RIGHTALT);
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(out[0].vk, VK_CONTROL);
    EXPECT_EQ(out[1].vk, VK_MENU);
    EXPECT_EQ(out[2].vk, VK_MENU);
    EXPECT_EQ(out[2].type, InputEvent::Type::KeyUp);
    EXPECT_EQ(out[3].vk, VK_CONTROL);
    EXPECT_EQ(out[3].type, InputEvent::Type::KeyUp);
    // Its letters are typed.
    EXPECT_EQ(Press(k, KEY_Q, de.Mask({"Mod5"}))[0].ch, '@');
    // The plain Alt key stays Alt alone.
    EXPECT_EQ(Press(k, KEY_LEFTALT).size(), 2u);
}

TEST(Keyboard, RepeatsFollowTheLayout) {
    Layout us("us");
    xkb::Keyboard k(us.keymap(), "C");
    EXPECT_TRUE(k.Repeats(Kc(KEY_A)));
    EXPECT_FALSE(k.Repeats(Kc(KEY_LEFTSHIFT)));
}

TEST(Keyboard, NoComposeTableTypesPlainKeysAndSaysNothing) {
    // A system without the locales' Compose files (a minimal install): keys still type, and
    // xkbcommon's complaints about the missing table do not reach stderr.
    char dir[] = "/tmp/zova-nocompose-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    setenv("XLOCALEDIR", dir, 1);
    setenv("XCOMPOSEFILE", "/nonexistent", 1);
    Layout us("us");
    xkb::Keyboard k(us.keymap(), "en_US.UTF-8");
    testing::internal::CaptureStderr();
    std::vector<InputEvent> e = Press(k, KEY_A);
    std::string said = testing::internal::GetCapturedStderr();
    rmdir(dir);
    ASSERT_FALSE(e.empty());
    EXPECT_EQ(e[0].ch, 'a');
    EXPECT_EQ(said, "");
}

// A modifier the display server tells only by its state (held as the focus arrived) counts as
// held, for mnemonics; the keys' own events are not repeated, and a third-level key is no Alt.
TEST(Keyboard, ModifiersHeldOnlyByTheStateAreReportedOnceAndLetGo) {
    Layout de("de");
    xkb::Keyboard k(de.keymap(), "C");
    std::vector<InputEvent> out;
    k.UpdateMask(de.Mask({XKB_MOD_NAME_ALT, XKB_MOD_NAME_SHIFT}), 0, 0, 0);
    k.SyncModifiers(1, out);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].type, InputEvent::Type::KeyDown);
    EXPECT_EQ(out[0].vk, VK_SHIFT);
    EXPECT_EQ(out[1].vk, VK_MENU);
    k.SyncModifiers(2, out); // the same state again
    EXPECT_EQ(out.size(), 2u);
    k.UpdateMask(de.Mask({XKB_MOD_NAME_SHIFT}), 0, 0, 0);
    k.SyncModifiers(3, out);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[2].type, InputEvent::Type::KeyUp);
    EXPECT_EQ(out[2].vk, VK_MENU);
    // Shift's own release ends it: no second KeyUp from the state.
    k.Key(Kc(KEY_LEFTSHIFT), false, 4, out);
    k.UpdateMask(0, 0, 0, 0);
    k.SyncModifiers(5, out);
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(out[3].vk, VK_SHIFT);

    // Keys that report themselves: Alt, and the third-level key (Ctrl with Alt, state Mod5).
    for (uint32_t evdev : {KEY_LEFTALT, KEY_RIGHTALT}) {
        out.clear();
        k.Key(Kc(evdev), true, 6, out);
        k.UpdateMask(de.Mask({evdev == KEY_LEFTALT ? XKB_MOD_NAME_ALT : "Mod5"}), 0, 0, 0);
        k.SyncModifiers(6, out);
        k.Key(Kc(evdev), false, 7, out);
        k.UpdateMask(0, 0, 0, 0);
        k.SyncModifiers(7, out);
        EXPECT_EQ(out.size(), evdev == KEY_LEFTALT ? 2u : 4u) << evdev;
    }
}
