// The platform's named constants that a resource script may use in expressions, and its
// built-in controls (platform/base/controls_table.h).
#pragma once

#include <stdint.h>

#include <string>
#include <string_view>

// Looks up a window, dialog, control style or dialog-id constant by its exact (case-sensitive)
// name, as the platform header defines it.
bool LookupBuiltinConstant(std::string_view name, uint32_t& value);

// How a short-form control statement lays out its arguments.
enum class ControlForm {
    Text,   // text, id, x, y, cx, cy [, style]
    NoText, // id, x, y, cx, cy [, style]
    Icon,   // text, id, x, y [, cx, cy [, style]]
};

struct ControlKind {
    std::string_view keyword;   // upper case
    std::string_view className; // the built-in class it creates
    uint32_t defaultStyle;      // before WS_CHILD | WS_VISIBLE, which every control gets
    ControlForm form;
};

// The short-form control statement for an upper-case keyword, or nullptr.
const ControlKind* FindControlKind(std::string_view keyword);

// Whether the dialog manager has the control class of this upper-case name built in.
bool IsBuiltinControlClass(std::string_view name);
// The built-in control classes, for error messages: "STATIC, BUTTON, ...".
std::string BuiltinControlClassList();

// Style bits the compiler itself adds.
extern const uint32_t ControlBaseStyle;   // WS_CHILD | WS_VISIBLE
extern const uint32_t DefaultDialogStyle; // WS_POPUP | WS_BORDER | WS_SYSMENU
extern const uint32_t SetFontStyle;       // DS_SETFONT
