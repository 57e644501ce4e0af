#include "resource_compiler.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <tuple>

#include "builtin_constants.h"
#include "dialog_encoder.h"
#include "file_checks.h"
#include "module_definition.h"
#include "script_lexer.h"

namespace {

constexpr uint16_t RtBitmap = 2;
constexpr uint16_t RtDialog = 5;
constexpr uint16_t RtString = 6;
constexpr uint16_t RtGroupIcon = 14;

std::string Upper(std::string_view s) {
    std::string u(s);
    for (char& c : u)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return u;
}

// Script text quoted in an error, such as a file name with a \n escape, keeps it on one line.
std::string OnOneLine(const std::string& message) {
    std::string line;
    for (char c : message) {
        if (c == '\n')
            line += "\\n";
        else if (c == '\r')
            line += "\\r";
        else
            line += c;
    }
    return line;
}

bool EndsWith(const std::string& s, std::string_view suffix) {
    return s.size() >= suffix.size() && Upper(s.substr(s.size() - suffix.size())) == suffix;
}

// The value of an expression: bits set, and bits that a NOT asks to clear from the default
// the expression is applied to.
struct Value {
    uint32_t set = 0;
    uint32_t clear = 0;

    uint32_t ApplyTo(uint32_t base) const { return (base & ~clear) | set; }
};

struct Define {
    enum class Kind { Empty, Number, String } kind = Kind::Empty;
    uint32_t number = 0;
    std::string text;
};

bool IsMemoryOption(const std::string& upper) {
    static const char* const Options[] = {"DISCARDABLE", "MOVEABLE", "PURE",   "PRELOAD",
                                          "LOADONCALL",  "FIXED",    "IMPURE", "NONDISCARDABLE",
                                          "SHARED",      "NONSHARED"};
    for (const char* o : Options)
        if (upper == o)
            return true;
    return false;
}

class Parser {
  public:
    Parser(const CompileInput& input, std::vector<Token> tokens, CompiledModule& out)
        : input_(input), tokens_(std::move(tokens)), out_(out) {}

    bool Run() {
        while (!failed_ && Peek().kind != TokenKind::End) {
            if (!ParseTopLevel())
                break;
        }
        return !failed_;
    }

    std::string error;

  private:
    // ---------------------------------------------------------------- token access

    const Token& Peek() {
        while (!failed_ && tokens_[pos_].kind == TokenKind::Directive)
            HandleDirective();
        if (failed_)
            return end_;
        return tokens_[pos_];
    }

    Token Next() {
        const Token& t = Peek();
        if (t.kind != TokenKind::End)
            ++pos_;
        return t;
    }

    bool Fail(int line, const std::string& what) {
        if (!failed_) {
            failed_ = true;
            error = input_.scriptName + ":" + std::to_string(line) + ": " + what;
            end_.line = line;
        }
        return false;
    }

    bool FailAt(const Token& t, const std::string& what) { return Fail(t.line, what); }

    static std::string Describe(const Token& t) {
        switch (t.kind) {
        case TokenKind::Number: return "number " + std::to_string(t.value);
        case TokenKind::Identifier: return "'" + t.text + "'";
        case TokenKind::String: return "string";
        case TokenKind::Punct: return "'" + t.text + "'";
        case TokenKind::Directive: return "#" + t.text;
        case TokenKind::EndDirective: return "end of line";
        case TokenKind::End: return "end of file";
        }
        return "token";
    }

    bool IsKeyword(const Token& t, std::string_view keyword) {
        return t.kind == TokenKind::Identifier && t.text.size() == keyword.size() &&
               Upper(t.text) == keyword;
    }

    bool IsPunct(const Token& t, char c) {
        return t.kind == TokenKind::Punct && t.text.size() == 1 && t.text[0] == c;
    }

    bool IsBegin(const Token& t) { return IsKeyword(t, "BEGIN") || IsPunct(t, '{'); }
    bool IsEnd(const Token& t) { return IsKeyword(t, "END") || IsPunct(t, '}'); }

    bool ExpectComma(const char* what) {
        const Token& t = Peek();
        if (!IsPunct(t, ','))
            return FailAt(t, std::string("expected ',' ") + what + ", found " + Describe(t));
        Next();
        return true;
    }

    bool ExpectBegin() {
        const Token& t = Peek();
        if (!IsBegin(t))
            return FailAt(t, "expected BEGIN or '{', found " + Describe(t));
        Next();
        return true;
    }

    bool ExpectString(std::string& text, const char* what) {
        const Token& t = Peek();
        if (t.kind != TokenKind::String)
            return FailAt(t, std::string("expected ") + what + ", found " + Describe(t));
        text = Next().text;
        return true;
    }

    void SkipMemoryOptions() {
        while (Peek().kind == TokenKind::Identifier && IsMemoryOption(Upper(Peek().text)))
            Next();
    }

    // ---------------------------------------------------------------- preprocessor

    // Consumes a directive and its tokens, directly from the token list (directives do not
    // nest: the lexer ends each one at its line end).
    void HandleDirective() {
        const Token& d = tokens_[pos_++];
        int line = d.line;
        std::string name = d.text;
        std::vector<Token> args;
        while (tokens_[pos_].kind != TokenKind::EndDirective &&
               tokens_[pos_].kind != TokenKind::End)
            args.push_back(tokens_[pos_++]);
        if (tokens_[pos_].kind == TokenKind::EndDirective)
            ++pos_;

        if (name == "include") {
            if (args.size() != 1 || args[0].kind != TokenKind::String) {
                Fail(line, "#include needs one file name");
                return;
            }
            const std::string& file = args[0].text;
            if (!EndsWith(file, ".H") && !EndsWith(file, ".HPP") && !EndsWith(file, ".HH")) {
                Fail(line, "only header files can be included, not '" + file + "'");
                return;
            }
            return; // the platform's constants are built in
        }
        if (name == "define") {
            if (args.empty() || args[0].kind != TokenKind::Identifier) {
                Fail(line, "#define needs a name");
                return;
            }
            Define def;
            if (args.size() == 1) {
                def.kind = Define::Kind::Empty;
            } else if (args.size() == 2 && args[1].kind == TokenKind::String) {
                def.kind = Define::Kind::String;
                def.text = args[1].text;
            } else {
                // Evaluate the value now, over its own tokens.
                std::vector<Token> saved;
                saved.swap(tokens_);
                size_t savedPos = pos_;
                tokens_.assign(args.begin() + 1, args.end());
                Token end;
                end.kind = TokenKind::End;
                end.line = line;
                tokens_.push_back(end);
                pos_ = 0;
                Value v;
                bool ok = ParseExpression(v, 0);
                if (ok && Peek().kind != TokenKind::End)
                    ok = FailAt(Peek(), "unexpected " + Describe(Peek()) + " in #define");
                tokens_.swap(saved);
                pos_ = savedPos;
                if (!ok)
                    return;
                if (v.clear != 0) {
                    Fail(line, "NOT cannot be used in #define");
                    return;
                }
                def.kind = Define::Kind::Number;
                def.number = v.set;
            }
            defines_[args[0].text] = def;
            return;
        }
        if (name == "undef") {
            if (args.size() != 1 || args[0].kind != TokenKind::Identifier) {
                Fail(line, "#undef needs one name");
                return;
            }
            defines_.erase(args[0].text);
            return;
        }
        if (name == "pragma")
            return;
        Fail(line, "unsupported directive #" + name);
    }

    // ---------------------------------------------------------------- expressions

    bool LookupSymbol(const Token& t, uint32_t& value) {
        auto it = defines_.find(t.text);
        if (it != defines_.end()) {
            if (it->second.kind == Define::Kind::Number) {
                value = it->second.number;
                return true;
            }
            return FailAt(t, "'" + t.text + "' is not defined as a number");
        }
        if (LookupBuiltinConstant(t.text, value))
            return true;
        return FailAt(t, "unknown symbol '" + t.text + "'");
    }

    bool ParseUnary(Value& v, int depth) {
        if (depth > MaxExpressionDepth)
            return FailAt(Peek(), "expression nested too deeply");
        const Token& t = Peek();
        if (IsPunct(t, '-') || IsPunct(t, '~')) {
            bool negate = t.text[0] == '-';
            Next();
            if (!ParseUnary(v, depth + 1))
                return false;
            if (v.clear != 0)
                return FailAt(t, "NOT cannot be negated");
            v.set = negate ? 0u - v.set : ~v.set;
            return true;
        }
        if (IsPunct(t, '(')) {
            Next();
            if (!ParseExpression(v, depth + 1))
                return false;
            const Token& close = Peek();
            if (!IsPunct(close, ')'))
                return FailAt(close, "expected ')', found " + Describe(close));
            Next();
            return true;
        }
        if (t.kind == TokenKind::Number) {
            v = Value{Next().value, 0};
            return true;
        }
        if (t.kind == TokenKind::Identifier && !IsKeyword(t, "NOT")) {
            uint32_t value = 0;
            if (!LookupSymbol(t, value))
                return false;
            Next();
            v = Value{value, 0};
            return true;
        }
        return FailAt(t, "expected a number, found " + Describe(t));
    }

    // term (('|' | '+') term)*, where a term is a unary value or "NOT unary".
    bool ParseExpression(Value& acc, int depth) {
        if (depth > MaxExpressionDepth)
            return FailAt(Peek(), "expression nested too deeply");
        acc = Value{};
        char op = '|';
        for (;;) {
            bool isNot = IsKeyword(Peek(), "NOT");
            if (isNot)
                Next();
            Value t;
            if (!ParseUnary(t, depth + 1))
                return false;
            if (isNot) {
                acc.set &= ~t.set;
                acc.clear |= t.set;
            } else {
                acc.set = op == '+' ? acc.set + t.set : (acc.set & ~t.clear) | t.set;
                acc.clear = (acc.clear & ~t.set) | t.clear;
            }
            const Token& next = Peek();
            if (!IsPunct(next, '|') && !IsPunct(next, '+'))
                return true;
            op = next.text[0];
            Next();
        }
    }

    // A plain number: an expression without NOT, fitting 16 bits signed or unsigned.
    bool ParseInt16(int16_t& out, const char* what) {
        const Token& start = Peek();
        int line = start.line;
        Value v;
        if (!ParseExpression(v, 0))
            return false;
        if (v.clear != 0)
            return Fail(line, std::string("NOT cannot be used in ") + what);
        int32_t s = static_cast<int32_t>(v.set);
        if (!(v.set <= 0xFFFF || (s >= -32768 && s < 0)))
            return Fail(line, std::string(what) + " does not fit in 16 bits");
        out = static_cast<int16_t>(static_cast<uint16_t>(v.set & 0xFFFF));
        return true;
    }

    bool ParseStyle(uint32_t base, uint32_t& style) {
        Value v;
        if (!ParseExpression(v, 0))
            return false;
        style = v.ApplyTo(base);
        return true;
    }

    // ---------------------------------------------------------------- resources

    bool AddResource(int line, uint16_t type, uint16_t id, const std::string& name,
                     std::vector<uint8_t> data) {
        if (out_.resources.size() >= MaxResources)
            return Fail(line, "more than " + std::to_string(MaxResources) + " resources");
        if (totalBytes_ + data.size() > MaxTotalResourceBytes)
            return Fail(line, "resources larger than " +
                                  std::to_string(MaxTotalResourceBytes >> 20) + " MiB in all");
        if (!names_.insert(std::make_tuple(type, id, name)).second) {
            if (type == RtString)
                return Fail(line, "duplicate string id " + std::to_string(id));
            return Fail(line,
                        "duplicate resource name " + (name.empty() ? std::to_string(id) : name));
        }
        totalBytes_ += data.size();
        CompiledResource r;
        r.type = type;
        r.id = id;
        r.name = name;
        r.data = std::move(data);
        out_.resources.push_back(std::move(r));
        return true;
    }

    // A resource name: a number from 1 to 65535, or an identifier (upper-cased) unless it is
    // #defined as a number.
    bool ParseResourceName(uint16_t& id, std::string& name) {
        Token t = Next();
        uint32_t value = 0;
        if (t.kind == TokenKind::Number) {
            value = t.value;
        } else if (t.kind == TokenKind::Identifier) {
            auto it = defines_.find(t.text);
            if (it == defines_.end() || it->second.kind != Define::Kind::Number) {
                id = 0;
                name = Upper(t.text);
                return true;
            }
            value = it->second.number;
        } else {
            return FailAt(t, "expected a resource name or STRINGTABLE, found " + Describe(t));
        }
        if (value == 0 || value > 0xFFFF)
            return FailAt(t, "resource number must be 1 to 65535");
        id = static_cast<uint16_t>(value);
        name.clear();
        return true;
    }

    bool ParseTopLevel() {
        const Token& first = Peek();
        if (IsKeyword(first, "STRINGTABLE")) {
            Next();
            return ParseStringTable();
        }
        int line = first.line;
        uint16_t id = 0;
        std::string name;
        if (!ParseResourceName(id, name))
            return false;
        const Token& type = Peek();
        if (IsKeyword(type, "ICON") || IsKeyword(type, "BITMAP")) {
            bool icon = IsKeyword(type, "ICON");
            Next();
            return ParseFileResource(line, icon, id, name);
        }
        if (IsKeyword(type, "DIALOG")) {
            Next();
            return ParseDialog(line, id, name);
        }
        if (type.kind == TokenKind::Identifier)
            return FailAt(type, "unsupported resource type '" + type.text + "'");
        return FailAt(type, "expected a resource type, found " + Describe(type));
    }

    bool ParseStringTable() {
        SkipMemoryOptions();
        if (!ExpectBegin())
            return false;
        for (;;) {
            const Token& t = Peek();
            if (IsEnd(t)) {
                Next();
                return true;
            }
            if (t.kind == TokenKind::End)
                return FailAt(t, "STRINGTABLE without END");
            int line = t.line;
            Value v;
            if (!ParseExpression(v, 0))
                return false;
            if (v.clear != 0 || v.set == 0 || v.set > 0xFFFF)
                return Fail(line, "string id must be 1 to 65535");
            if (IsPunct(Peek(), ','))
                Next();
            std::string text;
            if (!ExpectString(text, "the text of the string"))
                return false;
            if (Peek().kind == TokenKind::String)
                return FailAt(Peek(), "adjacent string literals are not joined");
            if (!AddResource(line, RtString, static_cast<uint16_t>(v.set), "",
                             std::vector<uint8_t>(text.begin(), text.end())))
                return false;
        }
    }

    bool ParseFileResource(int line, bool icon, uint16_t id, const std::string& name) {
        SkipMemoryOptions();
        const Token& t = Peek();
        int fileLine = t.line;
        std::string file;
        if (!ExpectString(file, "a quoted file name"))
            return false;
        if (file.empty() || file.find('\0') != std::string::npos)
            return Fail(fileLine, "bad file name");
        std::string path = file[0] == '/' ? file : input_.scriptDir + "/" + file;
        std::string contents;
        bool read =
            input_.readFile ? input_.readFile(path, contents) : ReadFileContents(path, contents);
        if (!read)
            return Fail(fileLine, "cannot read '" + file + "'");
        if (contents.size() > MaxResourceFileSize)
            return Fail(fileLine, "'" + file + "' is too large");
        std::string why;
        std::vector<uint8_t> data;
        if (icon) {
            if (!CheckIconFile(contents, why))
                return Fail(fileLine, "'" + file + "': " + why);
            data.assign(contents.begin(), contents.end());
        } else if (!BitmapFileToResource(contents, data, why)) {
            return Fail(fileLine, "'" + file + "': " + why);
        }
        return AddResource(line, icon ? RtGroupIcon : RtBitmap, id, name, std::move(data));
    }

    bool CheckDialogText(const Token& at, const std::string& text) {
        if (text.find('\0') != std::string::npos)
            return FailAt(at, "zero byte in a dialog text");
        return true;
    }

    bool ParseDialog(int line, uint16_t id, const std::string& name) {
        SkipMemoryOptions();
        DialogTemplate d;
        d.style = DefaultDialogStyle;
        if (!ParseInt16(d.x, "x") || !ExpectComma("after x") || !ParseInt16(d.y, "y") ||
            !ExpectComma("after y") || !ParseInt16(d.cx, "width") || !ExpectComma("after width") ||
            !ParseInt16(d.cy, "height"))
            return false;
        bool haveFont = false;
        for (;;) {
            const Token& t = Peek();
            if (IsBegin(t))
                break;
            if (IsKeyword(t, "STYLE")) {
                Next();
                if (!ParseStyle(0, d.style))
                    return false;
            } else if (IsKeyword(t, "CAPTION")) {
                Token at = Next();
                if (!ExpectString(d.caption, "the caption text") || !CheckDialogText(at, d.caption))
                    return false;
            } else if (IsKeyword(t, "FONT")) {
                Token at = Next();
                int16_t points = 0;
                if (!ParseInt16(points, "point size") || !ExpectComma("after the point size") ||
                    !ExpectString(d.faceName, "the font name") || !CheckDialogText(at, d.faceName))
                    return false;
                d.pointSize = static_cast<uint16_t>(points);
                haveFont = true;
            } else if (IsKeyword(t, "CLASS")) {
                Token at = Next();
                if (!ExpectString(d.className, "the class name") ||
                    !CheckDialogText(at, d.className))
                    return false;
            } else if (IsKeyword(t, "MENU")) {
                Next();
                uint16_t menuId = 0;
                std::string menuName;
                if (!ParseResourceName(menuId, menuName))
                    return false;
                d.menu = menuName.empty() ? std::to_string(menuId) : menuName;
            } else {
                return FailAt(t, "expected a dialog statement or BEGIN, found " + Describe(t));
            }
        }
        if (haveFont)
            d.style |= SetFontStyle;
        Next(); // BEGIN
        for (;;) {
            const Token& t = Peek();
            if (IsEnd(t)) {
                Next();
                break;
            }
            if (t.kind == TokenKind::End)
                return FailAt(t, "dialog without END");
            if (d.items.size() >= MaxDialogControls)
                return FailAt(t, "more than " + std::to_string(MaxDialogControls) +
                                     " controls in one dialog");
            DialogItemTemplate item;
            if (!ParseControl(item))
                return false;
            d.items.push_back(std::move(item));
        }
        return AddResource(line, RtDialog, id, name, EncodeDialogTemplate(d));
    }

    // A control's text: a string, or a number or identifier (an icon's name) kept as text.
    bool ParseControlText(std::string& text) {
        const Token& t = Peek();
        if (t.kind == TokenKind::String) {
            text = t.text;
            return CheckDialogText(Next(), text);
        }
        if (t.kind == TokenKind::Number) {
            text = std::to_string(Next().value);
            return true;
        }
        if (t.kind == TokenKind::Identifier) {
            auto it = defines_.find(t.text);
            if (it != defines_.end() && it->second.kind == Define::Kind::Number)
                text = std::to_string(it->second.number);
            else if (it != defines_.end() && it->second.kind == Define::Kind::String)
                text = it->second.text;
            else
                text = Upper(t.text);
            return CheckDialogText(Next(), text);
        }
        return FailAt(t, "expected the control's text, found " + Describe(t));
    }

    bool ParseRect(DialogItemTemplate& item) {
        return ParseInt16(item.x, "x") && ExpectComma("after x") && ParseInt16(item.y, "y") &&
               ExpectComma("after y") && ParseInt16(item.cx, "width") &&
               ExpectComma("after width") && ParseInt16(item.cy, "height");
    }

    bool ParseControl(DialogItemTemplate& item) {
        Token keyword = Next();
        if (keyword.kind != TokenKind::Identifier)
            return FailAt(keyword, "expected a control statement, found " + Describe(keyword));
        std::string upper = Upper(keyword.text);
        if (upper == "CONTROL")
            return ParseGenericControl(item);
        const ControlKind* kind = FindControlKind(upper);
        if (kind == nullptr)
            return FailAt(keyword, "unknown control statement '" + keyword.text + "'");
        item.className = std::string(kind->className);
        uint32_t base = kind->defaultStyle | ControlBaseStyle;
        item.style = base;
        if (kind->form != ControlForm::NoText) {
            if (!ParseControlText(item.text) || !ExpectComma("after the text"))
                return false;
        }
        if (!ParseInt16(item.id, "control id") || !ExpectComma("after the id"))
            return false;
        if (kind->form == ControlForm::Icon) {
            if (!ParseInt16(item.x, "x") || !ExpectComma("after x") || !ParseInt16(item.y, "y"))
                return false;
            if (!IsPunct(Peek(), ','))
                return true;
            Next();
            if (!ParseInt16(item.cx, "width") || !ExpectComma("after width") ||
                !ParseInt16(item.cy, "height"))
                return false;
        } else if (!ParseRect(item)) {
            return false;
        }
        if (IsPunct(Peek(), ',')) {
            Next();
            if (!ParseStyle(base, item.style))
                return false;
        }
        if (IsPunct(Peek(), ','))
            return FailAt(Peek(), "too many arguments (extended styles are not supported)");
        return true;
    }

    // CONTROL text, id, class, style, x, y, cx, cy
    bool ParseGenericControl(DialogItemTemplate& item) {
        if (!ParseControlText(item.text) || !ExpectComma("after the text") ||
            !ParseInt16(item.id, "control id") || !ExpectComma("after the id"))
            return false;
        const Token& cls = Peek();
        if (cls.kind == TokenKind::String) {
            item.className = cls.text;
            if (item.className.empty())
                return FailAt(cls, "empty class name");
            if (!CheckDialogText(Next(), item.className))
                return false;
        } else if (cls.kind == TokenKind::Identifier) {
            std::string upper = Upper(cls.text);
            if (!IsBuiltinControlClass(upper))
                return FailAt(cls, "unknown control class '" + cls.text +
                                       "' (built in: " + BuiltinControlClassList() + ")");
            item.className = upper;
            Next();
        } else {
            return FailAt(cls, "expected the control's class, found " + Describe(cls));
        }
        if (!ExpectComma("after the class") || !ParseStyle(ControlBaseStyle, item.style) ||
            !ExpectComma("after the style") || !ParseRect(item))
            return false;
        if (IsPunct(Peek(), ','))
            return FailAt(Peek(), "too many arguments (extended styles are not supported)");
        return true;
    }

    const CompileInput& input_;
    std::vector<Token> tokens_;
    size_t pos_ = 0;
    CompiledModule& out_;
    bool failed_ = false;
    Token end_;
    std::map<std::string, Define> defines_;
    std::set<std::tuple<uint16_t, uint16_t, std::string>> names_;
    size_t totalBytes_ = 0;
};

} // namespace

bool ReadFileContents(const std::string& path, std::string& contents) {
    // Devices and pipes could block or never end; only plain files are resources.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec))
        return false;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    contents.clear();
    char buffer[65536];
    while (in) {
        in.read(buffer, sizeof buffer);
        contents.append(buffer, static_cast<size_t>(in.gcount()));
        if (contents.size() > MaxResourceFileSize)
            return false;
    }
    return in.eof();
}

bool CompileResources(const CompileInput& input, CompiledModule& out, std::string& error) {
    CompiledModule module;
    ModuleDefinition def;
    if (!ParseModuleDefinition(input.def, input.defName, def, error)) {
        error = OnOneLine(error);
        return false;
    }
    module.moduleName = def.name;
    module.description = def.description;

    std::vector<Token> tokens;
    int line = 0;
    std::string lexError;
    if (!TokenizeScript(input.script, tokens, line, lexError)) {
        error = OnOneLine(input.scriptName + ":" + std::to_string(line) + ": " + lexError);
        return false;
    }
    Parser parser(input, std::move(tokens), module);
    if (!parser.Run()) {
        error = OnOneLine(parser.error);
        return false;
    }
    out = std::move(module);
    return true;
}

bool CompileResources(std::string_view script, const std::string& scriptDir, std::string_view def,
                      CompiledModule& out, std::string& error) {
    CompileInput input;
    input.script = script;
    input.scriptDir = scriptDir;
    input.def = def;
    return CompileResources(input, out, error);
}
