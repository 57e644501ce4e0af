// The resource compiler: the real resource script, the script language, its errors, and the
// dialog template layout shared with the platform's decoder.

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/controls_table.h"
#include "dialog_encoder.h"
#include "kernel/dialog_template.h"
#include "module_image.h"
#include "resource_compiler.h"
#include "support/scenario.h"
#include "win16.h"

extern const ModuleImage ProgramModule;

namespace {

const std::string ResourceDir = std::string(ZOVA_SOURCE_DIR) + "/resources";

constexpr uint16_t String = 6, Dialog = 5, Bitmap = 2, GroupIcon = 14;

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

CompiledModule CompileRealScript() {
    CompileInput input;
    std::string script = ReadFile(ResourceDir + "/zova.rc");
    std::string def = ReadFile(ResourceDir + "/zova.def");
    input.script = script;
    input.scriptName = "zova.rc";
    input.scriptDir = ResourceDir;
    input.def = def;
    CompiledModule module;
    std::string error;
    EXPECT_TRUE(CompileResources(input, module, error)) << error;
    return module;
}

const CompiledResource* Find(const CompiledModule& m, uint16_t type, uint16_t id,
                             const std::string& name = "") {
    for (const CompiledResource& r : m.resources)
        if (r.type == type && r.id == id && r.name == name)
            return &r;
    return nullptr;
}

DialogTemplate DecodeDialog(const CompiledModule& m, uint16_t id) {
    const CompiledResource* r = Find(m, Dialog, id);
    DialogTemplate t;
    EXPECT_NE(r, nullptr) << "dialog " << id;
    if (r != nullptr) {
        EXPECT_TRUE(DecodeDialogTemplate(r->data.data(), r->data.size(), t)) << "dialog " << id;
    }
    return t;
}

// Compiles a script with a minimal module definition; files come from the given map.
struct Result {
    bool ok = false;
    std::string error;
    CompiledModule module;
};

Result Compile(const std::string& script, const std::map<std::string, std::string>& files = {},
               const std::string& def = "NAME T\nDESCRIPTION 'test'\n") {
    CompileInput input;
    input.script = script;
    input.scriptName = "t.rc";
    input.scriptDir = "dir";
    input.def = def;
    input.defName = "t.def";
    input.readFile = [&files](const std::string& path, std::string& contents) {
        auto it = files.find(path);
        if (it == files.end())
            return false;
        contents = it->second;
        return true;
    };
    Result r;
    r.ok = CompileResources(input, r.module, r.error);
    return r;
}

// The one dialog of a compiled test script.
DialogTemplate OnlyDialog(const Result& r) {
    EXPECT_TRUE(r.ok) << r.error;
    DialogTemplate t;
    if (r.ok) {
        EXPECT_EQ(r.module.resources.size(), 1u);
        const std::vector<uint8_t>& data = r.module.resources.at(0).data;
        EXPECT_TRUE(DecodeDialogTemplate(data.data(), data.size(), t));
    }
    return t;
}

struct ExpectedControl {
    const char* className;
    const char* text; // nullptr: any non-empty text
    int16_t id;
    int16_t x, y, cx, cy;
    uint32_t style; // without WS_CHILD | WS_VISIBLE
};

void ExpectControls(const DialogTemplate& t, const std::vector<ExpectedControl>& expected) {
    ASSERT_EQ(t.items.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE("control " + std::to_string(i + 1));
        const DialogItemTemplate& item = t.items[i];
        const ExpectedControl& e = expected[i];
        EXPECT_EQ(item.className, e.className);
        if (e.text != nullptr) {
            EXPECT_EQ(item.text, e.text);
        } else {
            EXPECT_FALSE(item.text.empty());
        }
        EXPECT_EQ(item.id, e.id);
        EXPECT_EQ(item.x, e.x);
        EXPECT_EQ(item.y, e.y);
        EXPECT_EQ(item.cx, e.cx);
        EXPECT_EQ(item.cy, e.cy);
        EXPECT_EQ(item.style, e.style | WS_CHILD | WS_VISIBLE);
    }
}

// ---------------------------------------------------------------- the real script

TEST(ResourceScript, StringTableHoldsTheExactTexts) {
    CompiledModule m = CompileRealScript();
    const std::pair<uint16_t, const char*> expected[] = {
        {1000, "PWProtected"},
        {1001, "control.ini"},
        {1002, "ScreenSaver"},
        {1003, "Password"},
        {1004, "The values for New Password and Retype New Password do not match.\n\nTry again."},
        {1005, "Change Password"},
        {1006, "The value for Old Password is not correct.\n\nCheck your screen-saver password, "
               "and then try again."},
        {1007, "ScreenSaver.VELTANO"},
        {1008, "Not enough memory to start Help.\n\nQuit one or more applications to increase "
               "available memory, and then try again."},
        {1009, "control.hlp"},
    };
    size_t strings = 0;
    for (const CompiledResource& r : m.resources)
        strings += r.type == String;
    EXPECT_EQ(strings, 10u);
    for (const auto& [id, text] : expected) {
        const CompiledResource* r = Find(m, String, id);
        ASSERT_NE(r, nullptr) << id;
        EXPECT_EQ(std::string(r->data.begin(), r->data.end()), text) << id;
    }
    EXPECT_EQ(m.moduleName, "ZOVA");
    EXPECT_EQ(m.description, "SCRNSAVE :ZOVA");
}

TEST(ResourceScript, ConfigurationDialog) {
    DialogTemplate t = DecodeDialog(CompileRealScript(), 2003);
    EXPECT_EQ(t.style,
              WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT);
    EXPECT_EQ(t.x, 34);
    EXPECT_EQ(t.y, 32);
    EXPECT_EQ(t.cx, 189);
    EXPECT_EQ(t.cy, 152);
    EXPECT_EQ(t.caption, "ZOVA");
    EXPECT_EQ(t.menu, "");
    EXPECT_EQ(t.className, "");
    EXPECT_EQ(t.pointSize, 8);
    EXPECT_EQ(t.faceName, "Helv");
    ExpectControls(
        t, {
               {"BUTTON", "OK", 1, 116, 6, 67, 16, BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP},
               {"BUTTON", "Cancel", 2, 116, 25, 67, 16, BS_PUSHBUTTON | WS_TABSTOP},
               {"BUTTON", "Password Options", -1, 3, 79, 179, 30, BS_GROUPBOX},
               {"BUTTON", "&Set Password...", 109, 113, 87, 66, 16, BS_PUSHBUTTON | WS_TABSTOP},
               {"BUTTON", "&Password Protected", 108, 7, 92, 78, 10, BS_AUTOCHECKBOX | WS_TABSTOP},
               {"SCROLLBAR", "", 1000, 14, 19, 89, 11, SBS_HORZ},
               {"STATIC", "Slow", -1, 14, 7, 23, 7, SS_LEFT | WS_GROUP},
               {"STATIC", "Fast", -1, 82, 7, 22, 7, SS_RIGHT | WS_GROUP},
               {"BUTTON", "Small", 1002, 21, 53, 34, 10, BS_AUTORADIOBUTTON},
               {"BUTTON", "Large", 1003, 62, 53, 34, 10, BS_AUTORADIOBUTTON},
               {"BUTTON", " Size of Pieces ", -1, 11, 40, 93, 31, BS_GROUPBOX},
               {"STATIC", nullptr, -1, 5, 118, 176, 32, SS_CENTER | WS_GROUP},
           });
}

TEST(ResourceScript, PasswordDialogs) {
    CompiledModule m = CompileRealScript();
    const uint32_t Hidden = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;

    DialogTemplate unlock = DecodeDialog(m, 2001);
    EXPECT_EQ(unlock.style, Hidden);
    EXPECT_EQ(unlock.x, 250);
    EXPECT_EQ(unlock.y, 175);
    EXPECT_EQ(unlock.cx, 170);
    EXPECT_EQ(unlock.cy, 96);
    EXPECT_EQ(unlock.pointSize, 8);
    EXPECT_EQ(unlock.faceName, "MS Sans Serif");
    ExpectControls(unlock,
                   {
                       {"STATIC",
                        "The screen saver you are using is password protected.  You must "
                        "type in the screen saver password to turn off the screen saver.",
                        -1, 31, 3, 140, 40, SS_LEFT | WS_GROUP},
                       {"STATIC", "Password:", 103, 31, 45, 40, 14, SS_LEFT | WS_GROUP},
                       {"EDIT", "", 107, 71, 45, 80, 14, ES_PASSWORD | WS_BORDER | WS_TABSTOP},
                       {"BUTTON", "OK", 1, 31, 66, 40, 14, BS_DEFPUSHBUTTON | WS_TABSTOP},
                       {"BUTTON", "Cancel", 2, 111, 66, 40, 14, BS_PUSHBUTTON | WS_TABSTOP},
                       {"STATIC", "", 108, 3, 3, 32, 32, SS_ICON},
                   });

    DialogTemplate notice = DecodeDialog(m, 2002);
    EXPECT_EQ(notice.style, Hidden);
    EXPECT_EQ(notice.x, 8);
    EXPECT_EQ(notice.y, 16);
    EXPECT_EQ(notice.cx, 174);
    EXPECT_EQ(notice.cy, 79);
    EXPECT_EQ(notice.faceName, "MS Sans Serif");
    ExpectControls(
        notice,
        {
            {"STATIC", "", 108, 3, 3, 0, 0, SS_ICON},
            {"STATIC", "Incorrect password;\n\nCheck your screen saver password and try again.", -1,
             40, 3, 130, 40, SS_LEFT | WS_GROUP},
            {"BUTTON", "OK", 1, 70, 50, 40, 14, BS_DEFPUSHBUTTON | WS_TABSTOP},
        });

    DialogTemplate change = DecodeDialog(m, 2000);
    EXPECT_EQ(change.style, Hidden);
    EXPECT_EQ(change.x, 8);
    EXPECT_EQ(change.y, 16);
    EXPECT_EQ(change.cx, 174);
    EXPECT_EQ(change.cy, 79);
    EXPECT_EQ(change.caption, "Change Password");
    EXPECT_EQ(change.pointSize, 8);
    EXPECT_EQ(change.faceName, "MS Sans Serif");
    const uint32_t Password = ES_PASSWORD | WS_BORDER | WS_TABSTOP;
    ExpectControls(change,
                   {
                       {"STATIC", "&Old Password:", 100, 4, 3, 80, 14, SS_LEFT | WS_GROUP},
                       {"EDIT", "", 104, 84, 3, 80, 14, Password},
                       {"STATIC", "&New Password:", 101, 4, 21, 80, 14, SS_LEFT | WS_GROUP},
                       {"EDIT", "", 105, 84, 21, 80, 14, Password},
                       {"STATIC", "&Retype New Password:", 102, 4, 39, 80, 14, SS_LEFT | WS_GROUP},
                       {"EDIT", "", 106, 84, 39, 80, 14, Password},
                       {"BUTTON", "OK", 1, 4, 59, 40, 14, BS_DEFPUSHBUTTON | WS_TABSTOP},
                       {"BUTTON", "&Help", 109, 64, 59, 40, 14, BS_PUSHBUTTON | WS_TABSTOP},
                       {"BUTTON", "Cancel", 2, 124, 59, 40, 14, BS_PUSHBUTTON | WS_TABSTOP},
                   });
}

TEST(ResourceScript, IconAndPictureComeFromTheirFiles) {
    CompiledModule m = CompileRealScript();
    const CompiledResource* icon = Find(m, GroupIcon, 100);
    ASSERT_NE(icon, nullptr);
    std::string ico = ReadFile(ResourceDir + "/zova.ico");
    EXPECT_EQ(std::string(icon->data.begin(), icon->data.end()), ico);

    const CompiledResource* picture = Find(m, Bitmap, 0, "BITMAP_1");
    ASSERT_NE(picture, nullptr);
    std::string bmp = ReadFile(ResourceDir + "/picture.bmp");
    ASSERT_EQ(picture->data.size(), 155624u);
    EXPECT_EQ(std::string(picture->data.begin(), picture->data.end()), bmp.substr(14));
}

// The module linked into the program is what the compiler makes of the script, byte for byte:
// this checks the generated source as well as the build's wiring.
TEST(ResourceScript, LinkedModuleMatchesTheCompiler) {
    CompiledModule m = CompileRealScript();
    EXPECT_STREQ(ProgramModule.moduleName, "ZOVA");
    EXPECT_STREQ(ProgramModule.description, "SCRNSAVE :ZOVA");
    ASSERT_EQ(ProgramModule.resourceCount, m.resources.size());
    for (uint32_t i = 0; i < ProgramModule.resourceCount; ++i) {
        const ResourceEntry& e = ProgramModule.resources[i];
        const CompiledResource& r = m.resources[i];
        SCOPED_TRACE("resource " + std::to_string(i));
        EXPECT_EQ(e.type, r.type);
        EXPECT_EQ(e.id, r.id);
        EXPECT_EQ(e.name == nullptr ? std::string() : std::string(e.name), r.name);
        ASSERT_EQ(e.size, r.data.size());
        EXPECT_TRUE(std::equal(r.data.begin(), r.data.end(), e.data));
    }
}

// ---------------------------------------------------------------- the script language

TEST(ResourceCompiler, StringEscapes) {
    // Raw 0xE9 in the source passes through like the escaped one.
    Result r = Compile("STRINGTABLE BEGIN\n"
                       "  1, \"a\\tb\\\\c\\\"d\"\"e\"\n"
                       "  2 \"\\101\\x42\\0101\\n\\xe9\xe9\"\n"
                       "  3, \"\"\n"
                       "END\n");
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.module.resources.size(), 3u);
    auto text = [&](size_t i) {
        const std::vector<uint8_t>& d = r.module.resources[i].data;
        return std::string(d.begin(), d.end());
    };
    EXPECT_EQ(text(0), "a\tb\\c\"d\"e");
    EXPECT_EQ(text(1), std::string("AB\b1\n\xe9\xe9"));
    EXPECT_EQ(text(2), "");
    EXPECT_EQ(r.module.resources[1].id, 2);
}

TEST(ResourceCompiler, ShortFormControlsGetTheirDefaultStyles) {
    const struct {
        const char* statement;
        const char* className;
        uint32_t style;
    } cases[] = {
        {"LTEXT \"t\", 5, 1, 2, 3, 4", "STATIC", SS_LEFT | WS_GROUP},
        {"CTEXT \"t\", 5, 1, 2, 3, 4", "STATIC", SS_CENTER | WS_GROUP},
        {"RTEXT \"t\", 5, 1, 2, 3, 4", "STATIC", SS_RIGHT | WS_GROUP},
        {"PUSHBUTTON \"t\", 5, 1, 2, 3, 4", "BUTTON", BS_PUSHBUTTON | WS_TABSTOP},
        {"DEFPUSHBUTTON \"t\", 5, 1, 2, 3, 4", "BUTTON", BS_DEFPUSHBUTTON | WS_TABSTOP},
        {"GROUPBOX \"t\", 5, 1, 2, 3, 4", "BUTTON", BS_GROUPBOX},
        {"CHECKBOX \"t\", 5, 1, 2, 3, 4", "BUTTON", BS_CHECKBOX | WS_TABSTOP},
        {"AUTOCHECKBOX \"t\", 5, 1, 2, 3, 4", "BUTTON", BS_AUTOCHECKBOX | WS_TABSTOP},
        {"RADIOBUTTON \"t\", 5, 1, 2, 3, 4", "BUTTON", BS_RADIOBUTTON},
        {"AUTORADIOBUTTON \"t\", 5, 1, 2, 3, 4", "BUTTON", BS_AUTORADIOBUTTON},
        {"EDITTEXT 5, 1, 2, 3, 4", "EDIT", ES_LEFT | WS_BORDER | WS_TABSTOP},
        {"SCROLLBAR 5, 1, 2, 3, 4", "SCROLLBAR", SBS_HORZ},
        {"ICON \"t\", 5, 1, 2, 3, 4", "STATIC", SS_ICON},
        // A trailing style adds to the defaults; NOT takes bits away.
        {"PUSHBUTTON \"t\", 5, 1, 2, 3, 4, NOT WS_TABSTOP | WS_DISABLED", "BUTTON",
         BS_PUSHBUTTON | WS_DISABLED},
        {"EDITTEXT 5, 1, 2, 3, 4, ES_PASSWORD | NOT WS_BORDER", "EDIT", ES_PASSWORD | WS_TABSTOP},
        {"LTEXT \"t\", 5, 1, 2, 3, 4, NOT WS_GROUP", "STATIC", SS_LEFT},
        {"SCROLLBAR 5, 1, 2, 3, 4, SBS_VERT", "SCROLLBAR", SBS_VERT},
        {"CONTROL \"t\", 5, \"MyClass\", 7, 1, 2, 3, 4", "MyClass", 7},
        {"control \"t\", 5, scrollbar, SBS_VERT, 1, 2, 3, 4", "SCROLLBAR", SBS_VERT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.statement);
        DialogTemplate t = OnlyDialog(
            Compile(std::string("1 DIALOG 0, 0, 9, 9\nBEGIN\n") + c.statement + "\nEND\n"));
        ASSERT_EQ(t.items.size(), 1u);
        EXPECT_EQ(t.items[0].className, c.className);
        EXPECT_EQ(t.items[0].style, c.style | WS_CHILD | WS_VISIBLE);
        EXPECT_EQ(t.items[0].id, 5);
        EXPECT_EQ(t.items[0].x, 1);
        EXPECT_EQ(t.items[0].y, 2);
        EXPECT_EQ(t.items[0].cx, 3);
        EXPECT_EQ(t.items[0].cy, 4);
    }
    // NOT also clears the bits every control gets.
    DialogTemplate hidden = OnlyDialog(Compile(
        "1 DIALOG 0,0,9,9 BEGIN CONTROL \"\", 1, STATIC, SS_ICON | NOT WS_VISIBLE, 0,0,0,0 END"));
    ASSERT_EQ(hidden.items.size(), 1u);
    EXPECT_EQ(hidden.items[0].style, SS_ICON | WS_CHILD);
}

TEST(ResourceCompiler, ScriptSyntax) {
    std::map<std::string, std::string> files;
    std::string bmp = ReadFile(ResourceDir + "/picture.bmp");
    files["dir/pic.bmp"] = bmp;
    files["dir/sub/a.ico"] = ReadFile(ResourceDir + "/zova.ico");
    Result r = Compile("#include <win16.h>\n"
                       "#include \"ids.h\"\n"
                       "/* a block\n comment */ #define IDC_NAME 0x10L // hex with L\n"
                       "#define IDD_MAIN (IDC_NAME + 4)\n"
                       "#define LABEL \"Named\"\n"
                       "Picture bitmap moveable discardable \"pic.bmp\"\n"
                       "7 ICON PRELOAD \"sub/a.ico\"\n"
                       "IDD_MAIN DIALOG DISCARDABLE -5, 10, 100 + 20, (3 | 4)\n"
                       "style WS_POPUP | WS_CAPTION\n"
                       "class \"Custom\"\n"
                       "menu MainMenu\n"
                       "CAPTION \"Title\"\n"
                       "{\n"
                       "  ICON 100, IDC_NAME, 1, 2\n"
                       "  ICON AppIcon, -1, 1, 2, 0, 0, SS_ICON | WS_GROUP\n"
                       "  LTEXT LABEL, 65535, -32768, 32767, 0, 0\n"
                       "}\n",
                       files);
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.module.resources.size(), 3u);
    const CompiledResource& picture = r.module.resources[0];
    EXPECT_EQ(picture.type, Bitmap);
    EXPECT_EQ(picture.id, 0);
    EXPECT_EQ(picture.name, "PICTURE"); // names are upper-cased
    EXPECT_EQ(picture.data.size(), bmp.size() - 14);
    EXPECT_EQ(r.module.resources[1].type, GroupIcon);
    EXPECT_EQ(r.module.resources[1].id, 7);

    EXPECT_EQ(r.module.resources[2].id, 20); // a #define names it by number
    DialogTemplate t;
    const std::vector<uint8_t>& d = r.module.resources[2].data;
    ASSERT_TRUE(DecodeDialogTemplate(d.data(), d.size(), t));
    EXPECT_EQ(t.style, WS_POPUP | WS_CAPTION); // no FONT, so no DS_SETFONT
    EXPECT_EQ(t.x, -5);
    EXPECT_EQ(t.cx, 120);
    EXPECT_EQ(t.cy, 7);
    EXPECT_EQ(t.className, "Custom");
    EXPECT_EQ(t.menu, "MAINMENU");
    EXPECT_EQ(t.caption, "Title");
    ASSERT_EQ(t.items.size(), 3u);
    EXPECT_EQ(t.items[0].text, "100");
    EXPECT_EQ(t.items[0].id, 16);
    EXPECT_EQ(t.items[0].cx, 0);
    EXPECT_EQ(t.items[1].text, "APPICON");
    EXPECT_EQ(t.items[1].style, SS_ICON | WS_GROUP | WS_CHILD | WS_VISIBLE);
    EXPECT_EQ(t.items[2].text, "Named");
    EXPECT_EQ(t.items[2].id, -1);
    EXPECT_EQ(t.items[2].x, -32768);
    EXPECT_EQ(t.items[2].y, 32767);

    // Without a STYLE a dialog gets the usual popup style.
    DialogTemplate plain = OnlyDialog(Compile("1 DIALOG 0, 0, 1, 1 FONT 10, \"F\" BEGIN END"));
    EXPECT_EQ(plain.style, WS_POPUP | WS_BORDER | WS_SYSMENU | DS_SETFONT);
    EXPECT_EQ(plain.pointSize, 10);
    EXPECT_EQ(plain.faceName, "F");
}

// Every style and dialog-id constant of the platform header can be used by name, with the
// header's value: the window and dialog styles, and those of each built-in control.
TEST(ResourceCompiler, KnowsEveryStyleConstantOfThePlatformHeader) {
    std::set<std::string> prefixes = {"WS_", "DS_"};
#define STYLE_PREFIX(name)                                                                         \
    prefixes.insert(std::string(#name).substr(0, std::string(#name).find('_') + 1));
#define IGNORE_ROW(...)
    ZOVA_BUILTIN_CONTROLS(IGNORE_ROW, STYLE_PREFIX, IGNORE_ROW)
#undef STYLE_PREFIX
#undef IGNORE_ROW
    EXPECT_EQ(prefixes, (std::set<std::string>{"WS_", "DS_", "SS_", "BS_", "ES_", "SBS_"}));
    std::string header = ReadFile(std::string(ZOVA_SOURCE_DIR) + "/platform/include/win16.h");
    // Lines of the form "#define NAME number"; a regex here trips a GCC 12 warning.
    std::istringstream lines(header);
    std::string line;
    int checked = 0;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string hash, name, number;
        if (!(words >> hash >> name >> number) || hash != "#define")
            continue;
        bool styled = prefixes.count(name.substr(0, name.find('_') + 1)) != 0;
        static const std::set<std::string> ids = {"IDOK",     "IDCANCEL", "IDABORT", "IDRETRY",
                                                  "IDIGNORE", "IDYES",    "IDNO"};
        if (!(styled || ids.count(name)) || number.empty() || !std::isdigit(number[0]))
            continue;
        if (number.back() == 'L')
            number.pop_back();
        if (number.find_first_not_of("0123456789abcdefABCDEFx") != std::string::npos)
            continue;
        uint32_t value = static_cast<uint32_t>(std::stoul(number, nullptr, 0));
        SCOPED_TRACE(name);
        DialogTemplate t = OnlyDialog(Compile("1 DIALOG 0, 0, 1, 1 STYLE " + name + " BEGIN END"));
        EXPECT_EQ(t.style, value);
        ++checked;
    }
    EXPECT_GT(checked, 60);
}

TEST(ResourceCompiler, ErrorsNameTheFileAndLine) {
    const std::string bmp = ReadFile(ResourceDir + "/picture.bmp");
    const std::map<std::string, std::string> files = {
        {"dir/ok.bmp", bmp},
        {"dir/bad.bmp", "XM" + bmp.substr(2)},
        {"dir/short.bmp", bmp.substr(0, 2000)},
        {"dir/bad.ico", std::string("\0\0\2\0\1\0", 6) + std::string(40, '\0')},
        {"dir/empty.ico", std::string("\0\0\1\0\0\0", 6)},
    };
    const struct {
        std::string script;
        int line;
        const char* message; // a part of the message
    } cases[] = {
        {"STRINGTABLE BEGIN\n1, \"open\nEND", 2, "unterminated string"},
        {"\n\n/* never closed\n", 3, "unterminated comment"},
        {"STRINGTABLE BEGIN\n1, \"a\"\n\n1, \"b\"\nEND", 4, "duplicate string id 1"},
        {"STRINGTABLE BEGIN\n1, \"a\" \"b\"\nEND", 2, "not joined"},
        {"STRINGTABLE BEGIN\n1, \"a\"\n", 3, "without END"},
        {"STRINGTABLE BEGIN\n0, \"a\"\nEND", 2, "string id"},
        {"STRINGTABLE BEGIN 1, \"\\q\" END", 1, "unknown escape"},
        {"STRINGTABLE BEGIN\n1, \"" + std::string(4096, 'x') + "\"\nEND", 2, "longer than 4095"},
        {"STRINGTABLE BEGIN\n0x100000000, \"a\"\nEND", 2, "too large"},
        {"STRINGTABLE BEGIN\n12ab, \"a\"\nEND", 2, "malformed number"},
        {"\nA BITMAP \"ok.bmp\"\nB BITMAP \"ok.bmp\"\na BITMAP \"ok.bmp\"\n", 4,
         "duplicate resource name A"},
        {"1 BITMAP \"missing.bmp\"", 1, "cannot read 'missing.bmp'"},
        {"1 BITMAP \"two\\r\\nlines.bmp\"", 1, "cannot read 'two\\r\\nlines.bmp'"},
        {"\n1 BITMAP\n\"bad.bmp\"", 3, "'BM'"},
        {"1 BITMAP \"short.bmp\"", 1, "too short"},
        {"1 ICON \"bad.ico\"", 1, "not an icon"},
        {"1 ICON \"empty.ico\"", 1, "no image"},
        {"1 CURSOR \"x.cur\"", 1, "unsupported resource type 'CURSOR'"},
        {"0 BITMAP \"ok.bmp\"", 1, "1 to 65535"},
        {"#include \"other.rc\"\n", 1, "only header files"},
        {"\n#if 1\n", 2, "unsupported directive #if"},
        {"\n  x # y", 2, "start of a line"},
        {"1 DIALOG 0, 0, 1, 1\nSTYLE WS_POPUP | WS_NOSUCH\nBEGIN END", 2,
         "unknown symbol 'WS_NOSUCH'"},
        {"1 DIALOG 0, 0, 1, 1\nBEGIN\n  LTEXT \"a\", 70000, 0, 0, 1, 1\nEND", 3, "16 bits"},
        {"1 DIALOG 0, 0, 1, 1\nBEGIN\n  LTEXT \"a\", 1, 0, 0, 1\nEND", 4, "expected ','"},
        {"1 DIALOG 0, 0, 1, 1\nBEGIN\n\n  LISTVIEW \"a\", 1, 0, 0, 1, 1\nEND", 4,
         "unknown control statement"},
        {"1 DIALOG 0, 0, 1, 1\nBEGIN\n  CONTROL \"a\", 1, WIDGET, 0, 0, 0, 1, 1\nEND", 3,
         "unknown control class 'WIDGET' (built in: STATIC, BUTTON, EDIT, SCROLLBAR)"},
        // Classes of the classic desktop that the dialog manager does not build.
        {"1 DIALOG 0, 0, 1, 1\nBEGIN\n  CONTROL \"a\", 1, ListBox, 0, 0, 0, 1, 1\nEND", 3,
         "unknown control class 'ListBox'"},
        {"1 DIALOG 0, 0, 1, 1\nBEGIN\n\n  CONTROL \"a\", 1, COMBOBOX, 0, 0, 0, 1, 1\nEND", 4,
         "unknown control class 'COMBOBOX'"},
        {"1 DIALOG 0,0,1,1\nBEGIN\n  CONTROL \"a\", 1, STATIC, 0, 0, 0, 1, 1, 0\nEND", 3,
         "extended styles"},
        {"1 DIALOG 0,0,1,1\nCAPTION \"a\\0b\"\nBEGIN END", 2, "zero byte"},
        {"1 DIALOG 0,0,1,1\nEXSTYLE 0\nBEGIN END", 2, "expected a dialog statement"},
        {"1 DIALOG 0, 0, 1, 1\nBEGIN\n", 3, "without END"},
        {"1 DIALOG 0, 0, 1, 1 STYLE " + std::string(200, '(') + "1" + std::string(200, ')') +
             " BEGIN END",
         1, "nested too deeply"},
        {"#define EMPTY\n1 DIALOG 0, 0, 1, EMPTY BEGIN END", 2, "not defined as a number"},
        {"1 DIALOG 0, 0, 1, 1\nSTYLE 3 @ 4\nBEGIN END", 2, "unexpected '@'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script.substr(0, 80));
        Result r = Compile(c.script, files);
        ASSERT_FALSE(r.ok);
        EXPECT_EQ(r.error.rfind("t.rc:" + std::to_string(c.line) + ": ", 0), 0u) << r.error;
        EXPECT_NE(r.error.find(c.message), std::string::npos) << r.error;
        EXPECT_EQ(r.error.find_first_of("\r\n"), std::string::npos) << r.error;
    }
}

BOOL CountControls(HWND dialog, UINT message, WPARAM, LPARAM) {
    if (message != WM_INITDIALOG)
        return FALSE;
    SHORT count = 0;
    for (HWND c = GetWindow(dialog, GW_CHILD); c != 0; c = GetWindow(c, GW_HWNDNEXT))
        ++count;
    EndDialog(dialog, count);
    return TRUE;
}

// What the compiler accepts, the dialog manager builds: each built-in class by name and each
// short-form statement, in one dialog that DialogBox shows.
TEST(ResourceCompiler, DialogManagerBuildsEveryControlTheCompilerAccepts) {
    std::string script = "1 DIALOG 0, 0, 200, 200\nBEGIN\n";
    std::vector<std::string> classes;
#define CLASS_ROW(name, proc, cursor, classStyle)                                                  \
    classes.push_back(name);                                                                       \
    script += "CONTROL \"\", 1, " name ", 0, 0, 0, 10, 10\n";
#define STATEMENT_ROW(keyword, className, style, form)                                             \
    classes.push_back(className);                                                                  \
    script += std::string(keyword) + (#form == std::string("NoText") ? " " : " \"t\", ") +         \
              "2, 0, 0" + (#form == std::string("Icon") ? "\n" : ", 10, 10\n");
#define IGNORE_ROW(...)
    ZOVA_BUILTIN_CONTROLS(CLASS_ROW, IGNORE_ROW, STATEMENT_ROW)
#undef CLASS_ROW
#undef STATEMENT_ROW
#undef IGNORE_ROW
    script += "END\n";
    Result r = Compile(script);
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.module.resources.size(), 1u);
    const std::vector<uint8_t>& data = r.module.resources[0].data;
    const ResourceEntry entry = {Dialog, 1, nullptr, data.data(),
                                 static_cast<uint32_t>(data.size())};
    const ModuleImage module = {"T", "test", &entry, 1};

    Scenario scenario;
    HINSTANCE instance = win16host::StartTask(module).instance;
    EXPECT_GT(classes.size(), 4u);
    EXPECT_EQ(DialogBox(instance, MAKEINTRESOURCE(1), 0, CountControls),
              static_cast<SHORT>(classes.size()))
        << script;
    win16host::EndTask();
}

TEST(ResourceCompiler, ModuleDefinitionErrors) {
    const struct {
        const char* def;
        int line;
        const char* message;
    } cases[] = {
        {"NAME ZOVA\n; only a comment\n", 3, "missing DESCRIPTION"},
        {"DESCRIPTION 'x'\n", 2, "missing NAME"},
        {"NAME ZOVA\nDESCRIPTION 'open\n", 2, "unterminated"},
        {"NAME ZOVA\nDESCRIPTION unquoted\n", 2, "quoted"},
        {"NAME ZOVA\nDESCRIPTION 'a'\nFROBNICATE 3\n", 3, "unknown statement 'FROBNICATE'"},
        {"NAME ZOVA\nNAME OTHER\nDESCRIPTION 'a'\n", 2, "NAME given twice"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.def);
        Result r = Compile("", {}, c.def);
        ASSERT_FALSE(r.ok);
        EXPECT_EQ(r.error.rfind("t.def:" + std::to_string(c.line) + ": ", 0), 0u) << r.error;
        EXPECT_NE(r.error.find(c.message), std::string::npos) << r.error;
    }
    // The statements of the classic linker are accepted and do not matter.
    Result ok = Compile("", {},
                        "; comment\nname Mod\nEXETYPE WINDOWS\nCODE MOVEABLE\nHEAPSIZE 1024\n"
                        "DESCRIPTION \"it''s \"\"quoted\"\"\" ; trailing\nEXPORTS\n    ONE @1\n"
                        "    TWO\nSTACKSIZE 4096\n");
    ASSERT_TRUE(ok.ok) << ok.error;
    EXPECT_EQ(ok.module.moduleName, "Mod");
    EXPECT_EQ(ok.module.description, "it''s \"quoted\"");
}

TEST(ResourceCompiler, RejectsMoreThanTheResourceLimit) {
    std::string script = "STRINGTABLE BEGIN\n";
    for (size_t i = 1; i <= MaxResources + 1; ++i)
        script += std::to_string(i) + " \"s\"\n";
    script += "END\n";
    Result r = Compile(script);
    ASSERT_FALSE(r.ok);
    EXPECT_EQ(r.error.rfind("t.rc:" + std::to_string(MaxResources + 2) + ": ", 0), 0u) << r.error;
}

// ---------------------------------------------------------------- the template layout

TEST(DialogTemplateLayout, DecodeInvertsEncode) {
    DialogTemplate withFont;
    withFont.style = WS_POPUP | DS_SETFONT | 0x80000000u;
    withFont.x = -32768;
    withFont.y = 32767;
    withFont.cx = 1;
    withFont.cy = -1;
    withFont.menu = "MENU";
    withFont.className = "Class";
    withFont.caption = "Caption \xe9";
    withFont.pointSize = 65535;
    withFont.faceName = "Face";
    withFont.items.push_back({WS_CHILD, 1, 2, 3, 4, -1, "BUTTON", "OK"});
    withFont.items.push_back({0xFFFFFFFFu, -5, -6, 0, 0, 32767, "STATIC", ""});

    DialogTemplate noFont; // the font fields are absent from the bytes
    noFont.style = WS_POPUP;
    noFont.caption = "x";

    for (const DialogTemplate& original : {withFont, noFont, DialogTemplate{}}) {
        std::vector<uint8_t> bytes = EncodeDialogTemplate(original);
        DialogTemplate decoded;
        ASSERT_TRUE(DecodeDialogTemplate(bytes.data(), bytes.size(), decoded));
        EXPECT_EQ(decoded, original);
    }
    // Little-endian fields in the documented order.
    std::vector<uint8_t> bytes = EncodeDialogTemplate(noFont);
    const std::vector<uint8_t> expected = {0x00, 0x00, 0x00, 0x80, 0, 0,   0, 0, 0,
                                           0,    0,    0,    0,    0, 'x', 0, 0, 0};
    EXPECT_EQ(bytes, expected);
}

TEST(DialogTemplateLayout, DecoderRejectsTruncatedOrPaddedTemplates) {
    CompiledModule m = CompileRealScript();
    for (uint16_t id : {2000, 2001, 2002, 2003}) {
        SCOPED_TRACE(id);
        const CompiledResource* r = Find(m, Dialog, id);
        ASSERT_NE(r, nullptr);
        DialogTemplate t;
        // Each prefix is copied to its own buffer so a read past it shows under a sanitizer.
        for (size_t n = 0; n < r->data.size(); ++n) {
            std::vector<uint8_t> prefix(r->data.begin(), r->data.begin() + n);
            EXPECT_FALSE(DecodeDialogTemplate(prefix.data(), prefix.size(), t)) << n;
        }
        std::vector<uint8_t> padded = r->data;
        padded.push_back(0);
        EXPECT_FALSE(DecodeDialogTemplate(padded.data(), padded.size(), t));
        EXPECT_TRUE(DecodeDialogTemplate(r->data.data(), r->data.size(), t));
    }
}

} // namespace
