#pragma once
// The lexer: one pass over the source bytes into a vector of tokens, plus every source line (a view into
// the lexer's copy of the source) for the compile log's source echo. Every byte class is a set of bytes (never the process locale), positions are
// byte offsets, and identifiers are lower-cased by ASCII rules.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

enum TokenKind : int32_t {
    TOK_NONE = 0,         // only the end token "EOF"
    TOK_NUMBER = 1,
    TOK_LITERAL = 2,      // string literal in double or single quotes
    TOK_IDENTIFIER = 3,
    TOK_FILEMAKER = 4,    // Table::Field, $variable, @calculation@
    TOK_OPERATOR = 5,
    TOK_EOSTM = 6,        // ";"
    TOK_RESERVEDWORD = 7,
    TOK_STDFUNCTION = 8,
    TOK_TYPEDEF = 9,
    TOK_CONSTANT = 10,
    TOK_CONVERTER = 11,
    TOK_DATELITERAL = 12,
};

// The names the token dump prints.
const char* tokenKindName(int32_t kind);

// A token's text. The compiler compares token texts with words at every step: against a string literal the
// length is tested first and the bytes are compared inline.
struct TokenText : std::string {
    using std::string::string;
    using std::string::operator=;
    TokenText() = default;

    template <size_t N>
    friend bool operator==(const TokenText& text, const char (&word)[N])
    {
        return text.size() == N - 1 && std::memcmp(text.data(), word, N - 1) == 0;
    }
};

struct Token {
    TokenText text;    // identifiers lower-cased, literals with escapes resolved
    TokenText textCS;  // as written, only for tokens scanned as identifiers
    int32_t kind = TOK_NONE;
    int32_t line = 0;
    int32_t position = 0;  // byte offset from the start of the token's line (may be negative, see lexer)
};

// One entry per source line; entry k holds line k+1. Rebuilt by every tokenize, which also replaces the
// text the entries point into.
extern std::vector<std::string_view> sourceLines;

// The source ends at its first NUL byte or at its end.
std::vector<Token> tokenize(std::string_view source);

// Hands back the tokens of a finished compilation; the next tokenize reuses their memory.
void recycleTokens(std::vector<Token>&& tokens);

Token makeEofToken();
void assignToken(Token& target, const Token& source);
// True when the token's text is the word and the token is not a string literal.
inline bool tokenIsWord(const Token& token, std::string_view word)
{
    return token.kind != TOK_LITERAL && std::string_view(token.text) == word;
}
// Trailing blanks are removed; only a line without trailing blanks loses its leading ones.
std::string_view trimmedSourceLine(std::string_view line);
