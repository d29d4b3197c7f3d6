#include "compiler/lexer.h"

#include <algorithm>
#include <array>
#include <memory>
#include <utility>

#include "core/vocabulary.h"

std::vector<std::string_view> sourceLines;
SourceCut lastSourceCut;

namespace {

// The source of the last tokenize, which sourceLines point into.
std::string sourceText;

// The token vector of the compilation before: its memory is written again by the next tokenize instead of
// being returned to the system and faulted in anew (about 48 bytes for every 4 bytes of source). Kept only up
// to the size of an ordinary source, as the copy of the source and the text store are: the plug-in lives as
// long as FileMaker, and one large compile would otherwise keep its memory to the end.
std::vector<Token> spareTokens;
constexpr size_t keptSpareTokens = 1u << 16;
constexpr size_t keptSourceBytes = 1u << 20;

// The texts of the last tokenize that are not the source's own bytes, in blocks that never move; the blocks
// are kept for the next tokenize.
class TextStore {
public:
    void clear()
    {
        block_ = 0;
        used_ = 0;
    }

    char* allocate(size_t size)
    {
        while (block_ < blocks_.size() && used_ + size > blocks_[block_].size) {
            ++block_;
            used_ = 0;
        }
        if (block_ == blocks_.size()) {
            const size_t bytes = std::max(size, blockSize);
            blocks_.push_back(Block{std::make_unique<char[]>(bytes), bytes});
        }
        char* at = blocks_[block_].bytes.get() + used_;
        used_ += size;
        return at;
    }

    // Gives back the blocks past the first ones that hold keptBytes together.
    void release(size_t keptBytes)
    {
        clear();
        size_t kept = 0, total = 0;
        while (kept < blocks_.size() && total + blocks_[kept].size <= keptBytes) total += blocks_[kept++].size;
        if (kept < blocks_.size()) {
            blocks_.resize(kept);
            blocks_.shrink_to_fit();
        }
    }

    std::string_view join(std::string_view first, std::string_view second)
    {
        char* at = allocate(first.size() + second.size());
        std::memcpy(at, first.data(), first.size());
        std::memcpy(at + first.size(), second.data(), second.size());
        return {at, first.size() + second.size()};
    }

private:
    static constexpr size_t blockSize = 64 * 1024;
    struct Block {
        std::unique_ptr<char[]> bytes;
        size_t size = 0;
    };
    std::vector<Block> blocks_;
    size_t block_ = 0;
    size_t used_ = 0;
};
TextStore textStore;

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

// The five word sets in one open-addressing table, looked up once per word. A word in more than one set
// takes the kind of the first set that holds it, in the order below.
class WordKinds {
public:
    WordKinds()
    {
        const std::pair<const WordSet*, int32_t> sets[] = {{&reservedWords, TOK_RESERVEDWORD},
                                                           {&builtinFunctionNames, TOK_STDFUNCTION},
                                                           {&typeKeywords, TOK_TYPEDEF},
                                                           {&converterNames, TOK_CONVERTER},
                                                           {&constantNames, TOK_CONSTANT}};
        for (const auto& [set, kind] : sets)
            for (const std::string& word : *set) insert(word, kind);
    }

    static constexpr uint32_t hashStart = 2166136261u;
    static uint32_t hashStep(uint32_t h, unsigned char c) { return (h ^ c) * 16777619u; }

    // The kind of a word of the sets, or TOK_NONE; h is the word's hash (hashStart, then hashStep per byte).
    int32_t find(std::string_view word, uint32_t h) const
    {
        if (word.size() > longest_) return TOK_NONE;
        const uint32_t tag = tagOf(h);
        // The tags alone are probed (a few cache lines); a word is compared only where its whole hash matches.
        for (uint32_t slot = h & mask;; slot = (slot + 1) & mask) {
            if (tags_[slot] == 0) return TOK_NONE;
            if (tags_[slot] == tag && entries_[slot].word == word) return entries_[slot].kind;
        }
    }

private:
    static constexpr uint32_t slotCount = 2048;  // a power of two, well above the vocabulary's size
    static constexpr uint32_t mask = slotCount - 1;
    struct Entry {
        std::string_view word;  // into the word sets, which live as long as the program
        int32_t kind = TOK_NONE;
    };
    std::array<uint32_t, slotCount> tags_{};  // the word's hash, 0 for an empty slot
    std::array<Entry, slotCount> entries_{};
    size_t longest_ = 0;

    static uint32_t tagOf(uint32_t h) { return h == 0 ? 1 : h; }

    void insert(std::string_view word, int32_t kind)
    {
        uint32_t h = hashStart;
        for (unsigned char c : word) h = hashStep(h, c);
        uint32_t slot = h & mask;
        for (; tags_[slot] != 0; slot = (slot + 1) & mask)
            if (entries_[slot].word == word) return;  // an earlier set keeps the word
        tags_[slot] = tagOf(h);
        entries_[slot] = {word, kind};
        longest_ = std::max(longest_, word.size());
    }
};

const WordKinds& wordKinds()
{
    static const WordKinds kinds;
    return kinds;
}

// The kind of a scanned word (lower case, with its hash); hasColons when it holds "::".
int32_t classifyWord(std::string_view text, uint32_t h, bool hasColons)
{
    if (int32_t kind = wordKinds().find(text, h); kind != TOK_NONE) return kind;
    if (hasColons) return TOK_FILEMAKER;
    if (!text.empty() && text[0] == '$') return TOK_FILEMAKER;
    return TOK_IDENTIFIER;
}

class Scanner {
public:
    explicit Scanner(std::string_view source)
    {
        const size_t nul = source.find('\0');
        cut_ = nul != std::string_view::npos && source.find_first_not_of('\0', nul) != std::string_view::npos;
        sourceText.assign(source.substr(0, nul));
        src_ = sourceText;
        textStore.clear();
    }

    std::vector<Token> run()
    {
        tokens_ = std::move(spareTokens);
        spareTokens = {};
        tokens_.reserve(src_.size() / 4 + 1);
        while (i_ < src_.size()) scanOne();
        storeLine(src_.substr(lineStart_, src_.size() - lineStart_), false);
        lastSourceCut = cut_ ? SourceCut{line_, static_cast<int32_t>(src_.size() - lineStart_)} : SourceCut{};
        sourceLines.resize(lineCount_);
        tokens_.resize(tokenCount_);
        return std::move(tokens_);
    }

private:
    std::string_view src_;
    bool cut_ = false;  // a NUL ends the source before other bytes
    size_t i_ = 0;
    int32_t line_ = 1;
    size_t lineStart_ = 0;
    // The tokens and lines written so far. The vectors may hold more entries, left from the compilation
    // before: they are written over, so that their memory is not faulted in anew.
    std::vector<Token> tokens_;
    size_t tokenCount_ = 0;
    size_t lineCount_ = 0;

    char at(size_t index) const { return index < src_.size() ? src_[index] : '\0'; }

    // Length of the line end at index: 2 for CR LF, 1 for a lone LF or CR, 0 for none.
    size_t lineEndLength(size_t index) const
    {
        char c = at(index);
        if (c == '\r') return at(index + 1) == '\n' ? 2 : 1;
        return c == '\n' ? 1 : 0;
    }

    void storeLine(std::string_view text, bool trimmed)
    {
        if (lineCount_ == sourceLines.size()) sourceLines.emplace_back();
        sourceLines[lineCount_++] = trimmed ? trimmedSourceLine(text) : text;
    }

    // Counts the line end that starts at index (of length len) and stores the line it closes.
    void countLineEnd(size_t index, size_t len, bool trimmed)
    {
        ++line_;
        storeLine(src_.substr(lineStart_, index - lineStart_), trimmed);
        lineStart_ = index + len;
    }

    // A fresh token at the end, its texts empty.
    Token& newToken(int32_t kind)
    {
        if (tokenCount_ == tokens_.size()) tokens_.emplace_back();
        Token& token = tokens_[tokenCount_++];
        token = Token{};
        token.kind = kind;
        return token;
    }

    // The source's bytes up to stop; line ends inside are kept and counted (stored lines trimmed).
    std::string_view takeMultiLine(size_t stop)
    {
        const size_t begin = i_;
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
        return src_.substr(begin, stop - begin);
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

    // Ends the last token, scanned from start: joined to the token before it when the two form one word,
    // otherwise given its line and position (and followed by a ";" when pendingSemicolon is set).
    void emit(size_t start, bool pendingSemicolon)
    {
        Token& token = tokens_[tokenCount_ - 1];
        if (tokenCount_ >= 2) {
            Token& previous = tokens_[tokenCount_ - 2];
            const TokenText& before = previous.text;
            bool join = (before == "end" && blockKeywords.count(token.text)) ||
                        (before == "try" && token.text == "again") ||
                        (before == "array" && arrayElementTypeWords.count(token.text));
            if (join) {
                previous.text = textStore.join(previous.text, token.text);
                --tokenCount_;
                return;
            }
        }
        token.line = line_;
        token.position = static_cast<int32_t>(static_cast<int64_t>(start) - static_cast<int64_t>(lineStart_));
        if (pendingSemicolon) {
            const int32_t line = token.line, position = token.position;
            Token& semicolon = newToken(TOK_EOSTM);
            semicolon.text = ";";
            semicolon.line = line;
            semicolon.position = position;
        }
    }

    void emitSpan(int32_t kind, size_t start)
    {
        newToken(kind).text = src_.substr(start, i_ - start);
        emit(start, false);
    }

    void scanOne()
    {
        const size_t start = i_;
        const unsigned char b = static_cast<unsigned char>(src_[i_]);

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
            emitSpan(TOK_NUMBER, start);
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
            emitSpan(TOK_DATELITERAL, start);
            return;
        }
        if (hasClass(b, BYTE_IDENT_START)) {
            bool hasColons = false;
            while (i_ < src_.size()) {
                if (isIdentifierByte(src_[i_])) {
                    ++i_;
                } else if (src_[i_] == ':' && at(i_ + 1) == ':') {
                    i_ += 2;
                    hasColons = true;
                } else {
                    break;
                }
            }
            const std::string_view word = src_.substr(start, i_ - start);
            Token& token = newToken(TOK_NONE);
            token.textCS = word;
            // Hashed lower-cased for the word table; a word with capitals gets its lower-cased form stored.
            uint32_t h = WordKinds::hashStart;
            bool hasCapitals = false;
            for (const char c : word) {
                hasCapitals |= c >= 'A' && c <= 'Z';
                h = WordKinds::hashStep(h, static_cast<unsigned char>(asciiLower(c)));
            }
            if (hasCapitals) {
                char* lower = textStore.allocate(word.size());
                for (size_t k = 0; k < word.size(); ++k) lower[k] = asciiLower(word[k]);
                token.text = std::string_view(lower, word.size());
            } else {
                token.text = word;
            }
            token.kind = classifyWord(token.text, h, hasColons);
            emit(start, false);
            return;
        }
        if (b == 0xE2 && static_cast<unsigned char>(at(i_ + 1)) == 0x89 &&
            static_cast<unsigned char>(at(i_ + 2)) == 0xA0) {
            i_ += 3;
            emitSpan(TOK_OPERATOR, start);  // "≠"
            return;
        }
        // "%^" (power by a percentage) is the one operator that begins with a byte outside the operator set.
        if (b == '%' && at(i_ + 1) == '^') {
            i_ += 2;
            emitSpan(TOK_OPERATOR, start);
            return;
        }
        if (hasClass(b, BYTE_OPERATOR)) {
            ++i_;
            if (isTwoByteOperator(static_cast<char>(b), at(i_))) ++i_;
            emitSpan(TOK_OPERATOR, start);
            return;
        }
        if (b == '@' && at(i_ + 1) == '@') {
            i_ += 2;
            size_t close = src_.find("@@", i_);
            size_t stop = close == std::string_view::npos ? src_.size() : close;
            Token& token = newToken(TOK_FILEMAKER);
            token.text = takeMultiLine(stop);
            if (close != std::string_view::npos) i_ += 2;
            if (!token.text.empty()) emit(start, false);
            else --tokenCount_;
            return;
        }
        if (b == '@') {
            ++i_;
            bool endedByLineFeed = false;
            size_t lineFeedAt = 0;
            Token& token = newToken(TOK_FILEMAKER);
            // The reference is the bytes between the "@" and its end.
            const size_t begin = i_;
            size_t end = src_.size();
            while (i_ < src_.size()) {
                char c = src_[i_];
                if (c == '@') {
                    end = i_++;
                    break;
                }
                if (c == '\n') {
                    endedByLineFeed = true;
                    end = lineFeedAt = i_++;
                    break;
                }
                if (c == '\r') {
                    // A CR inside is content; a CR LF pair ends the reference like a lone LF.
                    if (at(i_ + 1) == '\n') {
                        endedByLineFeed = true;
                        end = lineFeedAt = i_;
                        i_ += 2;
                        break;
                    }
                    countLineEnd(i_, 1, true);
                    ++i_;
                    continue;
                }
                ++i_;
            }
            token.text = src_.substr(begin, end - begin);
            if (!token.text.empty()) emit(start, endedByLineFeed);
            else --tokenCount_;
            if (endedByLineFeed) countLineEnd(lineFeedAt, i_ - lineFeedAt, false);
            return;
        }
        if (b == ';') {
            ++i_;
            emitSpan(TOK_EOSTM, start);
            return;
        }
        if (b == '"' || b == '\'') {
            scanStringLiteral(static_cast<char>(b), start);
            return;
        }
        ++i_;  // any other byte is skipped
    }

    // The text is the bytes between the quotes, unless an escape is resolved: from the first one on, the
    // text is built in scratch_ and stored.
    void scanStringLiteral(char quote, size_t start)
    {
        Token& token = newToken(TOK_LITERAL);
        ++i_;
        const size_t begin = i_;
        size_t end = src_.size();
        bool escaped = false;
        std::string& text = scratch_;
        auto resolve = [&](char c) {
            if (!escaped) {
                escaped = true;
                text.assign(src_.data() + begin, i_ - begin);
            }
            text.push_back(c);
            i_ += 2;
        };
        while (i_ < src_.size()) {
            // The bytes up to the next quote, backslash or line end go in as one piece.
            size_t run = i_;
            while (run < src_.size()) {
                const char c = src_[run];
                if (c == quote || c == '\\' || c == '\n' || c == '\r') break;
                ++run;
            }
            if (escaped) text.append(src_.data() + i_, run - i_);
            i_ = run;
            if (i_ >= src_.size()) break;
            char c = src_[i_];
            if (c == quote) {
                end = i_++;
                break;
            }
            if (c == '\\') {
                if (i_ + 1 >= src_.size()) {
                    if (escaped) text.push_back(c);
                    ++i_;
                    continue;
                }
                char next = src_[i_ + 1];
                if (next == quote) resolve(quote);
                else if (next == '\\') resolve('\\');
                else if (next == 'n') resolve('\n');
                else if (next == 'r') resolve('\r');
                else if (next == 't') resolve('\t');
                else {
                    if (escaped) text.push_back(c);
                    ++i_;  // the next byte is read on its own (it may be a line end)
                }
                continue;
            }
            const size_t len = lineEndLength(i_);
            if (escaped) text.append(src_.substr(i_, len));
            countLineEnd(i_, len, true);
            i_ += len;
        }
        if (escaped) {
            char* stored = textStore.allocate(text.size());
            std::memcpy(stored, text.data(), text.size());
            token.text = std::string_view(stored, text.size());
        } else {
            token.text = src_.substr(begin, end - begin);
        }
        emit(start, false);
    }

    std::string scratch_;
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
    // Kept whole: the next tokenize writes over the tokens in memory already faulted in.
    if (tokens.capacity() > spareTokens.capacity() && tokens.capacity() <= keptSpareTokens)
        spareTokens = std::move(tokens);
    std::vector<Token>().swap(tokens);
}

void releaseLexerMemory()
{
    if (sourceText.capacity() > keptSourceBytes || sourceLines.capacity() > keptSourceBytes / 64) {
        std::string().swap(sourceText);
        std::vector<std::string_view>().swap(sourceLines);
    }
    textStore.release(keptSourceBytes);
}

Token makeEofToken()
{
    Token token;
    token.text = "EOF";
    token.kind = TOK_NONE;
    return token;
}

void assignToken(Token& target, const Token& source) { target = source; }

std::string_view trimmedSourceLine(std::string_view line)
{
    auto isBlank = [](char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; };
    size_t end = line.size();
    while (end > 0 && isBlank(line[end - 1])) --end;
    if (end < line.size()) return line.substr(0, end);
    size_t begin = 0;
    while (begin < line.size() && isBlank(line[begin])) ++begin;
    return line.substr(begin);
}
