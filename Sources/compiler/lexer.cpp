#include "compiler/lexer.h"

#include <array>

#include "core/vocabulary.h"

std::vector<std::string> sourceLines;

namespace {

// The token vector of the compilation before, emptied: its memory is written again by the next tokenize
// instead of being returned to the system and faulted in anew (about 80 bytes for every 4 bytes of source).
std::vector<Token> spareTokens;

enum ByteClass : uint8_t {
    BYTE_OTHER = 0,
    BYTE_DIGIT = 1 << 0,
    BYTE_IDENT_START = 1 << 1,  // letters, "$", "_"
    BYTE_OPERATOR = 1 << 2,
    BYTE_BLANK = 1 << 3,
};

constexpr std::array<uint8_t, 256> makeByteClasses()
{
    std::array<uint8_t, 256> classes{};
    for (int c = '0'; c <= '9'; ++c) classes[c] |= BYTE_DIGIT;
    for (int c = 'a'; c <= 'z'; ++c) classes[c] |= BYTE_IDENT_START;
    for (int c = 'A'; c <= 'Z'; ++c) classes[c] |= BYTE_IDENT_START;
    classes['$'] |= BYTE_IDENT_START;
    classes['_'] |= BYTE_IDENT_START;
    for (unsigned char c : std::string_view("+-*/(){}[]^=,:><!&|?")) classes[c] |= BYTE_OPERATOR;
    // The lead bytes of "≠" count as operator bytes on their own too.
    classes[0xE2] |= BYTE_OPERATOR;
    classes[0x89] |= BYTE_OPERATOR;
    for (unsigned char c : std::string_view(" \n\r\t")) classes[c] |= BYTE_BLANK;
    // "¶" (C2 B6) and the no-break space (C2 A0, A0 read as a blank where a token starts).
    classes[0xC2] |= BYTE_BLANK;
    classes[0xB6] |= BYTE_BLANK;
    return classes;
}
constexpr std::array<uint8_t, 256> byteClasses = makeByteClasses();

inline bool hasClass(unsigned char byte, uint8_t mask) { return (byteClasses[byte] & mask) != 0; }
inline bool isIdentifierByte(unsigned char byte) { return hasClass(byte, BYTE_IDENT_START | BYTE_DIGIT); }
inline char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool isTwoByteOperator(char first, char second)
{
    switch (first) {
    case '+': return second == '+' || second == '=';
    case '-': return second == '-' || second == '=';
    case '>':
    case '<':
    case '!':
    case '=': return second == '=';
    case '|': return second == '|';
    case '&': return second == '&';
    default: return false;
    }
}

int32_t classifyWord(const std::string& text)
{
    if (reservedWords.count(text)) return TOK_RESERVEDWORD;
    if (builtinFunctionNames.count(text)) return TOK_STDFUNCTION;
    if (typeKeywords.count(text)) return TOK_TYPEDEF;
    if (converterNames.count(text)) return TOK_CONVERTER;
    if (constantNames.count(text)) return TOK_CONSTANT;
    if (text.find("::") != std::string::npos) return TOK_FILEMAKER;
    if (!text.empty() && text[0] == '$') return TOK_FILEMAKER;
    return TOK_IDENTIFIER;
}

class Scanner {
public:
    explicit Scanner(std::string_view source) : src_(source.substr(0, source.find('\0'))) {}

    std::vector<Token> run()
    {
        sourceLines.clear();
        tokens_ = std::move(spareTokens);
        tokens_.clear();
        spareTokens = {};
        tokens_.reserve(src_.size() / 4 + 1);
        while (i_ < src_.size()) scanOne();
        sourceLines.emplace_back(src_.substr(lineStart_, src_.size() - lineStart_));
        return std::move(tokens_);
    }

private:
    std::string_view src_;
    size_t i_ = 0;
    int32_t line_ = 1;
    size_t lineStart_ = 0;
    std::vector<Token> tokens_;
    std::string previousText_;

    char at(size_t index) const { return index < src_.size() ? src_[index] : '\0'; }

    // Length of the line end at index: 2 for CR LF, 1 for a lone LF or CR, 0 for none.
    size_t lineEndLength(size_t index) const
    {
        char c = at(index);
        if (c == '\r') return at(index + 1) == '\n' ? 2 : 1;
        return c == '\n' ? 1 : 0;
    }

    // Counts the line end that starts at index (of length len) and stores the line it closes.
    void countLineEnd(size_t index, size_t len, bool trimmed)
    {
        ++line_;
        std::string stored(src_.substr(lineStart_, index - lineStart_));
        if (trimmed) trimSourceLine(stored);
        sourceLines.push_back(std::move(stored));
        lineStart_ = index + len;
    }

    // Copies bytes into text until stop; line ends inside are kept and counted (stored lines trimmed).
    void takeMultiLine(std::string& text, size_t stop)
    {
        while (i_ < stop) {
            size_t len = lineEndLength(i_);
            if (len) {
                if (i_ + len > stop) len = stop - i_;
                text.append(src_.substr(i_, len));
                countLineEnd(i_, len, true);
                i_ += len;
            } else {
                text.push_back(src_[i_++]);
            }
        }
    }

    void skipBlockComment()
    {
        size_t close = src_.find("*/", i_ + 1);
        size_t stop = close == std::string_view::npos ? src_.size() : close + 2;
        while (i_ < stop) {
            size_t len = lineEndLength(i_);
            if (len) {
                if (i_ + len > stop) len = stop - i_;
                countLineEnd(i_, len, true);
                i_ += len;
            } else {
                ++i_;
            }
        }
    }

    void emit(Token token, size_t start, bool pendingSemicolon)
    {
        bool join = (previousText_ == "end" && blockKeywords.count(token.text)) ||
                    (previousText_ == "try" && token.text == "again") ||
                    (previousText_ == "array" && arrayElementTypeWords.count(token.text));
        if (join && !tokens_.empty()) {
            tokens_.back().text = previousText_ + token.text;
            previousText_ = tokens_.back().text;
            return;
        }
        token.line = line_;
        token.position = static_cast<int32_t>(static_cast<int64_t>(start) - static_cast<int64_t>(lineStart_));
        previousText_ = token.text;
        tokens_.push_back(std::move(token));
        if (pendingSemicolon) {
            Token semicolon;
            semicolon.text = ";";
            semicolon.kind = TOK_EOSTM;
            semicolon.line = tokens_.back().line;
            semicolon.position = tokens_.back().position;
            tokens_.push_back(std::move(semicolon));
            previousText_ = ";";
        }
    }

    void scanOne()
    {
        const size_t start = i_;
        const unsigned char b = static_cast<unsigned char>(src_[i_]);
        Token token;

        if (size_t len = lineEndLength(i_)) {
            countLineEnd(i_, len, false);
            i_ += len;
            return;
        }
        if (b == 0xA0 || (hasClass(b, BYTE_BLANK))) {
            ++i_;
            return;
        }
        if (b == '/' && at(i_ + 1) == '/') {
            while (i_ < src_.size() && src_[i_] != '\n' && src_[i_] != '\r') ++i_;
            return;
        }
        if (b == '/' && at(i_ + 1) == '*') {
            skipBlockComment();
            return;
        }
        if (hasClass(b, BYTE_DIGIT) || b == '.') {
            while (i_ < src_.size() && (hasClass(src_[i_], BYTE_DIGIT) || src_[i_] == '.')) ++i_;
            if (at(i_) == 'e' || at(i_) == 'E') {
                ++i_;
                if (at(i_) == '+' || at(i_) == '-') ++i_;
                while (i_ < src_.size() && (hasClass(src_[i_], BYTE_DIGIT) || src_[i_] == '.')) ++i_;
            }
            token.text.assign(src_.substr(start, i_ - start));
            token.kind = TOK_NUMBER;
            emit(std::move(token), start, false);
            return;
        }
        if (b == '!' && hasClass(at(i_ + 1), BYTE_DIGIT)) {
            ++i_;
            while (i_ < src_.size()) {
                char c = src_[i_];
                if (!(hasClass(c, BYTE_DIGIT) || c == '-' || c == ':' || c == 'T')) break;
                ++i_;
            }
            if (at(i_) == '!') ++i_;
            token.text.assign(src_.substr(start, i_ - start));
            token.kind = TOK_DATELITERAL;
            emit(std::move(token), start, false);
            return;
        }
        if (hasClass(b, BYTE_IDENT_START)) {
            while (i_ < src_.size()) {
                char c = src_[i_];
                if (isIdentifierByte(c)) {
                    token.text.push_back(asciiLower(c));
                    token.textCS.push_back(c);
                    ++i_;
                } else if (c == ':' && at(i_ + 1) == ':') {
                    token.text += "::";
                    token.textCS += "::";
                    i_ += 2;
                } else {
                    break;
                }
            }
            token.kind = classifyWord(token.text);
            emit(std::move(token), start, false);
            return;
        }
        if (b == 0xE2 && static_cast<unsigned char>(at(i_ + 1)) == 0x89 &&
            static_cast<unsigned char>(at(i_ + 2)) == 0xA0) {
            i_ += 3;
            token.text = "≠";
            token.kind = TOK_OPERATOR;
            emit(std::move(token), start, false);
            return;
        }
        // "%^" (power by a percentage) is the one operator that begins with a byte outside the operator set.
        if (b == '%' && at(i_ + 1) == '^') {
            i_ += 2;
            token.text = "%^";
            token.kind = TOK_OPERATOR;
            emit(std::move(token), start, false);
            return;
        }
        if (hasClass(b, BYTE_OPERATOR)) {
            ++i_;
            if (isTwoByteOperator(static_cast<char>(b), at(i_))) ++i_;
            token.text.assign(src_.substr(start, i_ - start));
            token.kind = TOK_OPERATOR;
            emit(std::move(token), start, false);
            return;
        }
        if (b == '@' && at(i_ + 1) == '@') {
            i_ += 2;
            size_t close = src_.find("@@", i_);
            size_t stop = close == std::string_view::npos ? src_.size() : close;
            takeMultiLine(token.text, stop);
            if (close != std::string_view::npos) i_ += 2;
            token.kind = TOK_FILEMAKER;
            if (!token.text.empty()) emit(std::move(token), start, false);
            return;
        }
        if (b == '@') {
            ++i_;
            bool endedByLineFeed = false;
            size_t lineFeedAt = 0;
            while (i_ < src_.size()) {
                char c = src_[i_];
                if (c == '@') {
                    ++i_;
                    break;
                }
                if (c == '\n') {
                    endedByLineFeed = true;
                    lineFeedAt = i_++;
                    break;
                }
                if (c == '\r') {
                    // A CR inside is content; a CR LF pair ends the reference like a lone LF.
                    if (at(i_ + 1) == '\n') {
                        endedByLineFeed = true;
                        lineFeedAt = i_;
                        i_ += 2;
                        break;
                    }
                    token.text.push_back(c);
                    countLineEnd(i_, 1, true);
                    ++i_;
                    continue;
                }
                token.text.push_back(c);
                ++i_;
            }
            token.kind = TOK_FILEMAKER;
            if (!token.text.empty()) emit(std::move(token), start, endedByLineFeed);
            if (endedByLineFeed) countLineEnd(lineFeedAt, i_ - lineFeedAt, false);
            return;
        }
        if (b == ';') {
            ++i_;
            token.text = ";";
            token.kind = TOK_EOSTM;
            emit(std::move(token), start, false);
            return;
        }
        if (b == '"' || b == '\'') {
            scanStringLiteral(static_cast<char>(b), start);
            return;
        }
        ++i_;  // any other byte is skipped
    }

    void scanStringLiteral(char quote, size_t start)
    {
        Token token;
        token.kind = TOK_LITERAL;
        ++i_;
        while (i_ < src_.size()) {
            char c = src_[i_];
            if (c == quote) {
                ++i_;
                break;
            }
            if (c == '\\' && i_ + 1 < src_.size()) {
                char next = src_[i_ + 1];
                if (next == quote) token.text.push_back(quote);
                else if (next == '\\') token.text.push_back('\\');
                else if (next == 'n') token.text.push_back('\n');
                else if (next == 'r') token.text.push_back('\r');
                else if (next == 't') token.text.push_back('\t');
                else {
                    token.text.push_back(c);
                    ++i_;
                    continue;  // the next byte is read on its own (it may be a line end)
                }
                i_ += 2;
                continue;
            }
            if (size_t len = lineEndLength(i_)) {
                token.text.append(src_.substr(i_, len));
                countLineEnd(i_, len, true);
                i_ += len;
                continue;
            }
            token.text.push_back(c);
            ++i_;
        }
        emit(std::move(token), start, false);
    }
};

}  // namespace

const char* tokenKindName(int32_t kind)
{
    static const char* const names[] = {"TOK_NONE",      "TOK_NUMBER",       "TOK_LITERAL",     "TOK_IDENTIFIER",
                                        "TOK_FILEMAKER", "TOK_OPERATOR",     "TOK_EOSTM",       "TOK_RESERVEDWORD",
                                        "TOK_STDFUNCTION", "TOK_TYPEDEF",    "TOK_CONSTANT",    "TOK_CONVERTER",
                                        "TOK_DATELITERAL"};
    if (kind < 0 || kind > TOK_DATELITERAL) return "";
    return names[kind];
}

std::vector<Token> tokenize(std::string_view source) { return Scanner(source).run(); }

void recycleTokens(std::vector<Token>&& tokens)
{
    if (tokens.capacity() > spareTokens.capacity()) spareTokens = std::move(tokens);
}

Token makeEofToken()
{
    Token token;
    token.text = "EOF";
    token.kind = TOK_NONE;
    return token;
}

void assignToken(Token& target, const Token& source) { target = source; }

bool tokenIsWord(const Token& token, std::string_view word) { return token.kind != TOK_LITERAL && token.text == word; }

void trimSourceLine(std::string& line)
{
    auto isBlank = [](char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; };
    size_t end = line.size();
    while (end > 0 && isBlank(line[end - 1])) --end;
    if (end < line.size()) {
        line.resize(end);
        return;
    }
    size_t begin = 0;
    while (begin < line.size() && isBlank(line[begin])) ++begin;
    line.erase(0, begin);
}
