#include "script_lexer.h"

namespace {

bool IsIdentStart(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
bool IsIdentChar(char c) {
    return IsIdentStart(c) || IsDigit(c);
}

int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::string Describe(char c) {
    static const char HexDigits[] = "0123456789abcdef";
    unsigned char u = static_cast<unsigned char>(c);
    if (u >= 0x21 && u < 0x7f)
        return std::string("'") + c + "'";
    return std::string("byte 0x") + HexDigits[u >> 4] + HexDigits[u & 15];
}

class Lexer {
  public:
    Lexer(std::string_view s, std::vector<Token>& out) : s_(s), out_(out) {}

    bool Run() {
        bool atLineStart = true;
        bool inDirective = false;
        while (pos_ < s_.size()) {
            char c = s_[pos_];
            if (c == '\n') {
                if (inDirective) {
                    Emit(TokenKind::EndDirective, "");
                    inDirective = false;
                }
                ++line_;
                ++pos_;
                atLineStart = true;
                continue;
            }
            if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
                ++pos_;
                continue;
            }
            if (c == '/' && Peek(1) == '/') {
                while (pos_ < s_.size() && s_[pos_] != '\n')
                    ++pos_;
                continue;
            }
            if (c == '/' && Peek(1) == '*') {
                int startLine = line_;
                pos_ += 2;
                while (pos_ < s_.size() && !(s_[pos_] == '*' && Peek(1) == '/')) {
                    if (s_[pos_] == '\n')
                        ++line_;
                    ++pos_;
                }
                if (pos_ >= s_.size())
                    return Fail(startLine, "unterminated comment");
                pos_ += 2;
                continue;
            }
            if (c == '#') {
                if (!atLineStart || inDirective)
                    return Fail(line_, "'#' is only allowed at the start of a line");
                ++pos_;
                while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t'))
                    ++pos_;
                size_t start = pos_;
                while (pos_ < s_.size() && IsIdentChar(s_[pos_]))
                    ++pos_;
                if (start == pos_)
                    return Fail(line_, "missing directive name after '#'");
                Emit(TokenKind::Directive, std::string(s_.substr(start, pos_ - start)));
                inDirective = true;
                // A header name in angle brackets is one token, like a quoted one.
                if (out_.back().text == "include" && SkipBlanks() && s_[pos_] == '<') {
                    size_t close = s_.find_first_of(">\n", pos_);
                    if (close == std::string_view::npos || s_[close] != '>')
                        return Fail(line_, "unterminated header name");
                    Emit(TokenKind::String, std::string(s_.substr(pos_ + 1, close - pos_ - 1)));
                    pos_ = close + 1;
                }
                atLineStart = false;
                continue;
            }
            atLineStart = false;
            if (IsDigit(c)) {
                if (!LexNumber())
                    return false;
            } else if (IsIdentStart(c)) {
                size_t start = pos_;
                while (pos_ < s_.size() && IsIdentChar(s_[pos_]))
                    ++pos_;
                Emit(TokenKind::Identifier, std::string(s_.substr(start, pos_ - start)));
            } else if (c == '"') {
                if (!LexString())
                    return false;
            } else if (c == ',' || c == '|' || c == '+' || c == '-' || c == '~' || c == '(' ||
                       c == ')' || c == '{' || c == '}') {
                Emit(TokenKind::Punct, std::string(1, c));
                ++pos_;
            } else {
                return Fail(line_, "unexpected " + Describe(c));
            }
        }
        if (inDirective)
            Emit(TokenKind::EndDirective, "");
        Emit(TokenKind::End, "");
        return true;
    }

    int errorLine = 0;
    std::string error;

  private:
    char Peek(size_t ahead) const { return pos_ + ahead < s_.size() ? s_[pos_ + ahead] : '\0'; }

    // Skips blanks on the current line; true when something other than a line end follows.
    bool SkipBlanks() {
        while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t'))
            ++pos_;
        return pos_ < s_.size() && s_[pos_] != '\n';
    }

    void Emit(TokenKind kind, std::string text, uint32_t value = 0) {
        Token t;
        t.kind = kind;
        t.text = std::move(text);
        t.value = value;
        t.line = line_;
        out_.push_back(std::move(t));
    }

    bool Fail(int line, std::string message) {
        errorLine = line;
        error = std::move(message);
        return false;
    }

    bool LexNumber() {
        uint64_t value = 0;
        bool hex = s_[pos_] == '0' && (Peek(1) == 'x' || Peek(1) == 'X');
        size_t start = pos_;
        if (hex) {
            pos_ += 2;
            size_t digits = pos_;
            while (pos_ < s_.size() && HexValue(s_[pos_]) >= 0) {
                value = value * 16 + static_cast<uint64_t>(HexValue(s_[pos_]));
                if (value > 0xFFFFFFFFull)
                    return Fail(line_, "number too large for 32 bits");
                ++pos_;
            }
            if (digits == pos_)
                return Fail(line_, "hexadecimal number without digits");
        } else {
            while (pos_ < s_.size() && IsDigit(s_[pos_])) {
                value = value * 10 + static_cast<uint64_t>(s_[pos_] - '0');
                if (value > 0xFFFFFFFFull)
                    return Fail(line_, "number too large for 32 bits");
                ++pos_;
            }
        }
        while (pos_ < s_.size() &&
               (s_[pos_] == 'L' || s_[pos_] == 'l' || s_[pos_] == 'U' || s_[pos_] == 'u'))
            ++pos_;
        if (pos_ < s_.size() && IsIdentChar(s_[pos_])) {
            while (pos_ < s_.size() && IsIdentChar(s_[pos_]))
                ++pos_;
            return Fail(line_,
                        "malformed number '" + std::string(s_.substr(start, pos_ - start)) + "'");
        }
        Emit(TokenKind::Number, "", static_cast<uint32_t>(value));
        return true;
    }

    bool LexString() {
        ++pos_; // opening quote
        std::string text;
        for (;;) {
            if (pos_ >= s_.size() || s_[pos_] == '\n')
                return Fail(line_, "unterminated string");
            char c = s_[pos_];
            if (c == '"') {
                if (Peek(1) == '"') { // "" stands for one quote
                    text += '"';
                    pos_ += 2;
                    continue;
                }
                ++pos_;
                break;
            }
            if (c == '\\') {
                if (!LexEscape(text))
                    return false;
            } else {
                text += c;
                ++pos_;
            }
            if (text.size() > MaxStringLength)
                return Fail(line_,
                            "string longer than " + std::to_string(MaxStringLength) + " bytes");
        }
        Emit(TokenKind::String, std::move(text));
        return true;
    }

    bool LexEscape(std::string& text) {
        char e = Peek(1);
        pos_ += 2;
        switch (e) {
        case 'n': text += '\n'; return true;
        case 't': text += '\t'; return true;
        case 'r': text += '\r'; return true;
        case 'a': text += '\a'; return true;
        case '\\': text += '\\'; return true;
        case '"': text += '"'; return true;
        case '\'': text += '\''; return true;
        case 'x':
        case 'X': {
            int value = 0, digits = 0;
            while (digits < 2 && HexValue(Peek(0)) >= 0) {
                value = value * 16 + HexValue(Peek(0));
                ++pos_;
                ++digits;
            }
            if (digits == 0)
                return Fail(line_, "\\x without hexadecimal digits");
            text += static_cast<char>(value);
            return true;
        }
        default:
            if (e >= '0' && e <= '7') {
                int value = e - '0', digits = 1;
                while (digits < 3 && Peek(0) >= '0' && Peek(0) <= '7') {
                    value = value * 8 + (Peek(0) - '0');
                    ++pos_;
                    ++digits;
                }
                if (value > 0xFF)
                    return Fail(line_, "octal escape above \\377");
                text += static_cast<char>(value);
                return true;
            }
            if (e == '\0' || e == '\n')
                return Fail(line_, "unterminated string");
            return Fail(line_, "unknown escape sequence \\" + std::string(1, e));
        }
    }

    std::string_view s_;
    std::vector<Token>& out_;
    size_t pos_ = 0;
    int line_ = 1;
};

} // namespace

bool TokenizeScript(std::string_view script, std::vector<Token>& tokens, int& errorLine,
                    std::string& error) {
    tokens.clear();
    Lexer lexer(script, tokens);
    if (lexer.Run())
        return true;
    errorLine = lexer.errorLine;
    error = lexer.error;
    return false;
}
