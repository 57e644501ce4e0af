#include "module_definition.h"

#include <vector>

namespace {

// The longest module name or description accepted, in bytes.
constexpr size_t MaxDefText = 4095;

std::string Upper(std::string_view s) {
    std::string u(s);
    for (char& c : u)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return u;
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v';
}

// Statements whose arguments do not matter here.
bool IsIgnoredStatement(std::string_view word) {
    static const char* const Ignored[] = {"EXETYPE",  "STUB",      "CODE",     "DATA",
                                          "HEAPSIZE", "STACKSIZE", "PROTMODE", "APPLOADER",
                                          "LIBRARY",  "VERSION",   "REALMODE"};
    for (const char* k : Ignored)
        if (word == k)
            return true;
    return false;
}

// Statements followed by indented entry lines.
bool IsListStatement(std::string_view word) {
    return word == "EXPORTS" || word == "IMPORTS" || word == "SEGMENTS";
}

} // namespace

bool ParseModuleDefinition(std::string_view text, const std::string& defName, ModuleDefinition& out,
                           std::string& error) {
    ModuleDefinition def;
    bool haveName = false, haveDescription = false, inList = false;
    int line = 0;
    auto fail = [&](int at, const std::string& what) {
        error = defName + ":" + std::to_string(at) + ": " + what;
        return false;
    };
    size_t pos = 0;
    while (pos <= text.size()) {
        size_t eol = text.find('\n', pos);
        if (eol == std::string_view::npos)
            eol = text.size();
        std::string_view raw = text.substr(pos, eol - pos);
        pos = eol + 1;
        ++line;

        size_t i = 0;
        while (i < raw.size() && IsBlank(raw[i]))
            ++i;
        if (i == raw.size() || raw[i] == ';')
            continue;
        size_t wordEnd = i;
        while (wordEnd < raw.size() && !IsBlank(raw[wordEnd]) && raw[wordEnd] != ';')
            ++wordEnd;
        std::string word = Upper(raw.substr(i, wordEnd - i));
        std::string_view rest = raw.substr(wordEnd);

        if (word == "NAME") {
            inList = false;
            if (haveName)
                return fail(line, "NAME given twice");
            size_t a = 0;
            while (a < rest.size() && IsBlank(rest[a]))
                ++a;
            size_t b = a;
            while (b < rest.size() && !IsBlank(rest[b]) && rest[b] != ';')
                ++b;
            if (a == b)
                return fail(line, "NAME without a module name");
            if (b - a > MaxDefText)
                return fail(line, "module name too long");
            def.name = std::string(rest.substr(a, b - a));
            haveName = true;
        } else if (word == "DESCRIPTION") {
            inList = false;
            if (haveDescription)
                return fail(line, "DESCRIPTION given twice");
            size_t a = 0;
            while (a < rest.size() && IsBlank(rest[a]))
                ++a;
            if (a == rest.size() || (rest[a] != '\'' && rest[a] != '"'))
                return fail(line, "DESCRIPTION needs a quoted text");
            char quote = rest[a];
            std::string value;
            size_t b = a + 1;
            for (;;) {
                if (b >= rest.size())
                    return fail(line, "unterminated DESCRIPTION text");
                if (rest[b] == quote) {
                    if (b + 1 < rest.size() && rest[b + 1] == quote) { // doubled: one quote
                        value += quote;
                        b += 2;
                        continue;
                    }
                    ++b;
                    break;
                }
                if (rest[b] == '\0')
                    return fail(line, "zero byte in DESCRIPTION text");
                value += rest[b++];
            }
            if (value.size() > MaxDefText)
                return fail(line, "DESCRIPTION text too long");
            while (b < rest.size() && IsBlank(rest[b]))
                ++b;
            if (b < rest.size() && rest[b] != ';')
                return fail(line, "unexpected text after DESCRIPTION");
            def.description = std::move(value);
            haveDescription = true;
        } else if (IsListStatement(word)) {
            inList = true;
        } else if (IsIgnoredStatement(word)) {
            inList = false;
        } else if (inList) {
            // An entry of EXPORTS or IMPORTS: nothing to record.
        } else {
            return fail(line,
                        "unknown statement '" + std::string(raw.substr(i, wordEnd - i)) + "'");
        }
    }
    if (!haveName)
        return fail(line, "missing NAME statement");
    if (!haveDescription)
        return fail(line, "missing DESCRIPTION statement");
    if (def.name.find('\0') != std::string::npos)
        return fail(line, "zero byte in NAME");
    out = std::move(def);
    return true;
}
