#include "builtin_constants.h"

// The values come straight from the platform header, so the two cannot drift apart. The
// header is included here only, as its macros would otherwise leak into the compiler.
#include "win16.h"

#include "base/controls_table.h"

namespace {

struct NamedConstant {
    std::string_view name;
    uint32_t value;
};

#define ZOVA_CONSTANT(n)                                                                           \
    { #n, static_cast < uint32_t>(n) }

constexpr NamedConstant Constants[] = {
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
    ZOVA_CONSTANT(IDOK),
    ZOVA_CONSTANT(IDCANCEL),
    ZOVA_CONSTANT(IDABORT),
    ZOVA_CONSTANT(IDRETRY),
    ZOVA_CONSTANT(IDIGNORE),
    ZOVA_CONSTANT(IDYES),
    ZOVA_CONSTANT(IDNO),
};

#undef ZOVA_CONSTANT

#define ZOVA_IGNORE_ROW(...)

#define ZOVA_STYLE_ROW(name) {#name, static_cast<uint32_t>(name)},
constexpr NamedConstant ControlStyles[] = {
    ZOVA_BUILTIN_CONTROLS(ZOVA_IGNORE_ROW, ZOVA_STYLE_ROW, ZOVA_IGNORE_ROW)};
#undef ZOVA_STYLE_ROW

#define ZOVA_STATEMENT_ROW(keyword, className, style, form)                                        \
    {keyword, className, static_cast<uint32_t>(style), ControlForm::form},
constexpr ControlKind ControlKinds[] = {
    ZOVA_BUILTIN_CONTROLS(ZOVA_IGNORE_ROW, ZOVA_IGNORE_ROW, ZOVA_STATEMENT_ROW)};
#undef ZOVA_STATEMENT_ROW

#define ZOVA_CLASS_ROW(name, proc, cursor, classStyle) std::string_view(name),
constexpr std::string_view ControlClasses[] = {
    ZOVA_BUILTIN_CONTROLS(ZOVA_CLASS_ROW, ZOVA_IGNORE_ROW, ZOVA_IGNORE_ROW)};
#undef ZOVA_CLASS_ROW

#undef ZOVA_IGNORE_ROW

template <size_t N>
bool Lookup(const NamedConstant (&table)[N], std::string_view name, uint32_t& value) {
    for (const NamedConstant& c : table) {
        if (c.name == name) {
            value = c.value;
            return true;
        }
    }
    return false;
}

constexpr bool IsControlClass(std::string_view name) {
    for (std::string_view c : ControlClasses)
        if (c == name)
            return true;
    return false;
}

constexpr bool StatementsMakeListedClasses() {
    for (const ControlKind& k : ControlKinds)
        if (!IsControlClass(k.className))
            return false;
    return true;
}
static_assert(StatementsMakeListedClasses(), "a statement makes a class that has no row");

} // namespace

bool LookupBuiltinConstant(std::string_view name, uint32_t& value) {
    return Lookup(Constants, name, value) || Lookup(ControlStyles, name, value);
}

const uint32_t ControlBaseStyle = WS_CHILD | WS_VISIBLE;
const uint32_t DefaultDialogStyle = WS_POPUP | WS_BORDER | WS_SYSMENU;
const uint32_t SetFontStyle = DS_SETFONT;

const ControlKind* FindControlKind(std::string_view keyword) {
    for (const ControlKind& k : ControlKinds)
        if (k.keyword == keyword)
            return &k;
    return nullptr;
}

bool IsBuiltinControlClass(std::string_view name) {
    return IsControlClass(name);
}

std::string BuiltinControlClassList() {
    std::string list;
    for (std::string_view c : ControlClasses)
        list += (list.empty() ? "" : ", ") + std::string(c);
    return list;
}
