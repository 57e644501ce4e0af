// The resource compiler: a resource script and a module-definition file in, the module's
// description and resources out, ready for the source emitter.
//
// Script language, in short:
//   comments      // to the end of the line, /* ... */
//   #include      a header ("*.h", "*.hpp" or <...>) is skipped, since the platform's named
//                 constants are built in; including anything else is an error
//   #define N v   v is a string literal or a constant expression, evaluated at once; #undef N
//   numbers       decimal or 0x hex, a trailing L or U allowed; unary - and ~
//   expressions   terms joined by | or +, with parentheses; "NOT x" clears the bits of x from
//                 the value so far, which for a control starts from its default style
//   STRINGTABLE [options] BEGIN id [,] "text" ... END
//   name ICON [options] "file"        name BITMAP [options] "file"
//   id DIALOG [options] x, y, cx, cy  then STYLE, CAPTION, FONT, CLASS, MENU, and a block of
//                 CONTROL statements and the short forms of the built-in controls (LTEXT,
//                 PUSHBUTTON, EDITTEXT ...: platform/base/controls_table.h)
//   CONTROL text, id, class, style, x, y, cx, cy  where class is a built-in control class by
//                 name, or a quoted class name that the program registers
// Keywords are case-insensitive; symbols are not. BEGIN/END and { } are interchangeable. A
// resource name that is an identifier is stored upper-cased; files are relative to the
// script's directory. A dialog's style is its STYLE (WS_POPUP | WS_BORDER | WS_SYSMENU
// without one), plus DS_SETFONT when it has a FONT.
#pragma once

#include <stdint.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

struct CompiledResource {
    uint16_t type = 0; // RT_* number
    uint16_t id = 0;   // numeric name, or 0 when named by text
    std::string name;  // upper-case text name, empty when named by number
    std::vector<uint8_t> data;
};

struct CompiledModule {
    std::string moduleName;
    std::string description;
    std::vector<CompiledResource> resources;
};

// Reads a file named by a script statement; false when it cannot be read.
using ResourceFileReader = std::function<bool(const std::string& path, std::string& contents)>;

struct CompileInput {
    std::string_view script;
    std::string scriptName = "script.rc"; // used in error messages
    std::string scriptDir = ".";          // where ICON and BITMAP files are looked up
    std::string_view def;
    std::string defName = "module.def";
    ResourceFileReader readFile; // empty: read from disk
};

// Limits that keep hostile input from taking unbounded time or memory.
constexpr size_t MaxResources = 10000;
constexpr size_t MaxDialogControls = 1000;
constexpr size_t MaxResourceFileSize = 16u << 20;
constexpr size_t MaxTotalResourceBytes = 64u << 20;
constexpr int MaxExpressionDepth = 64;

// Compiles the script and the module definition. On failure returns false with error set to
// one line, "<file>:<line>: <what is wrong>", and leaves out unchanged.
bool CompileResources(const CompileInput& input, CompiledModule& out, std::string& error);

// The same with default names, reading files from disk under scriptDir.
bool CompileResources(std::string_view script, const std::string& scriptDir, std::string_view def,
                      CompiledModule& out, std::string& error);

// Reads a whole file within MaxResourceFileSize; false when it cannot be read or is larger.
bool ReadFileContents(const std::string& path, std::string& contents);
