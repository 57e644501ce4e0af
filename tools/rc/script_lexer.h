// Splits a resource script into tokens: numbers, identifiers, string literals, punctuation,
// and the preprocessor lines (#include, #define, #undef) that the parser acts on.
#pragma once

#include <stdint.h>

#include <string>
#include <string_view>
#include <vector>

enum class TokenKind {
    Number,     // value holds it; a trailing L or U is accepted and dropped
    Identifier, // text holds it as written
    String,     // text holds the bytes after escapes
    Punct,      // text holds the one character: , | + - ~ ( ) { }
    Directive,  // text holds the directive name; its tokens follow, up to EndDirective
    EndDirective,
    End,
};

struct Token {
    TokenKind kind = TokenKind::End;
    std::string text;
    uint32_t value = 0;
    int line = 1;
};

// The longest string literal accepted, in bytes after escapes.
constexpr size_t MaxStringLength = 4095;

// Tokenises the whole script. On failure returns false with line and message describing the
// first lexical error.
bool TokenizeScript(std::string_view script, std::vector<Token>& tokens, int& errorLine,
                    std::string& error);
