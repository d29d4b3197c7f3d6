#pragma once
// The lexer: one pass over the source bytes into a vector of tokens, plus every source line (a view into
// the lexer's copy of the source) for the compile log's source echo. Every byte class is a set of bytes (never the process locale), positions are
// byte offsets, and identifiers are lower-cased by ASCII rules.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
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

// A token's text: a place in the lexer's copy of the source, or, where the text differs from the source's
// bytes (a lower-cased word, a literal with escapes, two words joined into one), in the lexer's text store.
// Both live until the next tokenize. The compiler compares token texts with words at every step: against a
// string literal the length is tested first and the bytes are compared inline.
struct TokenText : std::string_view {
    using std::string_view::string_view;
    constexpr TokenText() = default;
    constexpr TokenText(std::string_view text) : std::string_view(text) {}

    // An owned copy, where the text outlives the tokens (names, messages, pools).
    operator std::string() const { return std::string(data(), size()); }

    template <size_t N>
    friend bool operator==(const TokenText& text, const char (&word)[N])
    {
        return text.size() == N - 1 && std::memcmp(text.data(), word, N - 1) == 0;
    }

    friend std::string operator+(const std::string& left, TokenText right)
    {
        std::string joined;
        joined.reserve(left.size() + right.size());
        joined += left;
        joined += std::string_view(right);
        return joined;
    }
    friend std::string operator+(std::string&& left, TokenText right)
    {
        left += std::string_view(right);
        return std::move(left);
    }
    friend std::string operator+(const char* left, TokenText right)
    {
        std::string joined(left);
        joined += std::string_view(right);
        return joined;
    }
    friend std::string operator+(TokenText left, const std::string& right) { return std::string(left) + right; }
    friend std::string operator+(TokenText left, const char* right) { return std::string(left) + right; }
    friend std::string operator+(TokenText left, char right) { return std::string(left) + right; }
    friend std::string operator+(char left, TokenText right) { return std::string(1, left) + std::string(right); }
    friend std::string operator+(TokenText left, TokenText right) { return std::string(left) + std::string(right); }
};

// What a number's text means to the compiler, once it was read (a number in a macro body is read once, at the
// definition, not again at every use).
enum NumberClass : uint8_t {
    NUMBER_UNREAD = 0,
    NUMBER_INTEGER,       // the 16-bit value is in numberValue
    NUMBER_LONG_INT32,    // a LONG within 32 bits
    NUMBER_LONG,
    NUMBER_DOUBLE,
};

struct Token {
    TokenText text;    // identifiers lower-cased, literals with escapes resolved
    TokenText textCS;  // as written, only for tokens scanned as identifiers
    int32_t kind = TOK_NONE;
    int32_t line = 0;
    int32_t position = 0;  // byte offset from the start of the token's line (may be negative, see lexer)
    int16_t numberValue = 0;
    uint8_t numberClass = NUMBER_UNREAD;
};
static_assert(sizeof(Token) == 48, "the number's class and value fit in the padding");

// One entry per source line; entry k holds line k+1. Rebuilt by every tokenize, which also replaces the
// text the entries point into.
extern std::vector<std::string_view> sourceLines;

// The source ends at its first NUL byte or at its end. The tokens' texts stay valid until the next tokenize.
std::vector<Token> tokenize(std::string_view source);

// Where the last tokenize stopped at a NUL byte that other bytes follow (line and position of the NUL, as the
// tokens count them); line 0 when nothing was left out.
struct SourceCut {
    int32_t line = 0;
    int32_t position = 0;
};
extern SourceCut lastSourceCut;

// Hands back the tokens of a finished compilation; the next tokenize reuses their memory (up to the size of an
// ordinary source's tokens).
void recycleTokens(std::vector<Token>&& tokens);
// After a compilation, when its tokens are gone: the copy of a large source and its lines are given back.
void releaseLexerMemory();

Token makeEofToken();
void assignToken(Token& target, const Token& source);
// True when the token's text is the word and the token is not a string literal.
inline bool tokenIsWord(const Token& token, std::string_view word)
{
    return token.kind != TOK_LITERAL && std::string_view(token.text) == word;
}
// Trailing blanks are removed; only a line without trailing blanks loses its leading ones.
std::string_view trimmedSourceLine(std::string_view line);
