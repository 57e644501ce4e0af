#include "builtin_constants.h"

// The values come straight from the platform header, so the two cannot drift apart. The
// header is included here only, as its macros would otherwise leak into the compiler.
#include "win16.h"

namespace {

struct NamedConstant {
    std::string_view name;
    uint32_t value;
};

#define ZOVA_CONSTANT(n)                                                                           \
    { #n, static_cast < uint32_t>(n) }

constexpr NamedConstant kConstants[] = {
    ZOVA_CONSTANT(WS_OVERLAPPED),
    ZOVA_CONSTANT(WS_POPUP),
    ZOVA_CONSTANT(WS_CHILD),
    ZOVA_CONSTANT(WS_MINIMIZE),
    ZOVA_CONSTANT(WS_VISIBLE),
    ZOVA_CONSTANT(WS_DISABLED),
    ZOVA_CONSTANT(WS_CLIPSIBLINGS),
    ZOVA_CONSTANT(WS_CLIPCHILDREN),
    ZOVA_CONSTANT(WS_MAXIMIZE),
    ZOVA_CONSTANT(WS_CAPTION),
    ZOVA_CONSTANT(WS_BORDER),
    ZOVA_CONSTANT(WS_DLGFRAME),
    ZOVA_CONSTANT(WS_VSCROLL),
    ZOVA_CONSTANT(WS_HSCROLL),
    ZOVA_CONSTANT(WS_SYSMENU),
    ZOVA_CONSTANT(WS_THICKFRAME),
    ZOVA_CONSTANT(WS_GROUP),
    ZOVA_CONSTANT(WS_TABSTOP),
    ZOVA_CONSTANT(WS_MINIMIZEBOX),
    ZOVA_CONSTANT(WS_MAXIMIZEBOX),
    ZOVA_CONSTANT(WS_EX_DLGMODALFRAME),
    ZOVA_CONSTANT(WS_EX_NOPARENTNOTIFY),
    ZOVA_CONSTANT(WS_EX_TOPMOST),
    ZOVA_CONSTANT(DS_ABSALIGN),
    ZOVA_CONSTANT(DS_SYSMODAL),
    ZOVA_CONSTANT(DS_LOCALEDIT),
    ZOVA_CONSTANT(DS_SETFONT),
    ZOVA_CONSTANT(DS_MODALFRAME),
    ZOVA_CONSTANT(DS_NOIDLEMSG),
    ZOVA_CONSTANT(SS_LEFT),
    ZOVA_CONSTANT(SS_CENTER),
    ZOVA_CONSTANT(SS_RIGHT),
    ZOVA_CONSTANT(SS_ICON),
    ZOVA_CONSTANT(SS_BLACKRECT),
    ZOVA_CONSTANT(SS_SIMPLE),
    ZOVA_CONSTANT(SS_LEFTNOWORDWRAP),
    ZOVA_CONSTANT(SS_NOPREFIX),
    ZOVA_CONSTANT(ES_LEFT),
    ZOVA_CONSTANT(ES_CENTER),
    ZOVA_CONSTANT(ES_RIGHT),
    ZOVA_CONSTANT(ES_MULTILINE),
    ZOVA_CONSTANT(ES_UPPERCASE),
    ZOVA_CONSTANT(ES_LOWERCASE),
    ZOVA_CONSTANT(ES_PASSWORD),
    ZOVA_CONSTANT(ES_AUTOVSCROLL),
    ZOVA_CONSTANT(ES_AUTOHSCROLL),
    ZOVA_CONSTANT(ES_NOHIDESEL),
    ZOVA_CONSTANT(ES_READONLY),
    ZOVA_CONSTANT(BS_PUSHBUTTON),
    ZOVA_CONSTANT(BS_DEFPUSHBUTTON),
    ZOVA_CONSTANT(BS_CHECKBOX),
    ZOVA_CONSTANT(BS_AUTOCHECKBOX),
    ZOVA_CONSTANT(BS_RADIOBUTTON),
    ZOVA_CONSTANT(BS_3STATE),
    ZOVA_CONSTANT(BS_AUTO3STATE),
    ZOVA_CONSTANT(BS_GROUPBOX),
    ZOVA_CONSTANT(BS_USERBUTTON),
    ZOVA_CONSTANT(BS_AUTORADIOBUTTON),
    ZOVA_CONSTANT(BS_OWNERDRAW),
    ZOVA_CONSTANT(BS_LEFTTEXT),
    ZOVA_CONSTANT(SBS_HORZ),
    ZOVA_CONSTANT(SBS_VERT),
    ZOVA_CONSTANT(IDOK),
    ZOVA_CONSTANT(IDCANCEL),
    ZOVA_CONSTANT(IDABORT),
    ZOVA_CONSTANT(IDRETRY),
    ZOVA_CONSTANT(IDIGNORE),
    ZOVA_CONSTANT(IDYES),
    ZOVA_CONSTANT(IDNO),
};

#undef ZOVA_CONSTANT

} // namespace

bool LookupBuiltinConstant(std::string_view name, uint32_t& value) {
    for (const NamedConstant& c : kConstants) {
        if (c.name == name) {
            value = c.value;
            return true;
        }
    }
    return false;
}

const uint32_t kControlBaseStyle = WS_CHILD | WS_VISIBLE;
const uint32_t kDefaultDialogStyle = WS_POPUP | WS_BORDER | WS_SYSMENU;
const uint32_t kSetFontStyle = DS_SETFONT;

namespace {

constexpr ControlKind kControlKinds[] = {
    {"LTEXT", "STATIC", SS_LEFT | WS_GROUP, ControlForm::Text},
    {"CTEXT", "STATIC", SS_CENTER | WS_GROUP, ControlForm::Text},
    {"RTEXT", "STATIC", SS_RIGHT | WS_GROUP, ControlForm::Text},
    {"PUSHBUTTON", "BUTTON", BS_PUSHBUTTON | WS_TABSTOP, ControlForm::Text},
    {"DEFPUSHBUTTON", "BUTTON", BS_DEFPUSHBUTTON | WS_TABSTOP, ControlForm::Text},
    {"GROUPBOX", "BUTTON", BS_GROUPBOX, ControlForm::Text},
    {"CHECKBOX", "BUTTON", BS_CHECKBOX | WS_TABSTOP, ControlForm::Text},
    {"AUTOCHECKBOX", "BUTTON", BS_AUTOCHECKBOX | WS_TABSTOP, ControlForm::Text},
    {"STATE3", "BUTTON", BS_3STATE | WS_TABSTOP, ControlForm::Text},
    {"AUTO3STATE", "BUTTON", BS_AUTO3STATE | WS_TABSTOP, ControlForm::Text},
    {"RADIOBUTTON", "BUTTON", BS_RADIOBUTTON, ControlForm::Text},
    {"AUTORADIOBUTTON", "BUTTON", BS_AUTORADIOBUTTON, ControlForm::Text},
    {"EDITTEXT", "EDIT", ES_LEFT | WS_BORDER | WS_TABSTOP, ControlForm::NoText},
    {"SCROLLBAR", "SCROLLBAR", SBS_HORZ, ControlForm::NoText},
    {"ICON", "STATIC", SS_ICON, ControlForm::Icon},
};

} // namespace

const ControlKind* FindControlKind(std::string_view keyword) {
    for (const ControlKind& k : kControlKinds)
        if (k.keyword == keyword)
            return &k;
    return nullptr;
}
