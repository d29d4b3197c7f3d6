#include "compiler/source_text.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "common/wide_text.h"

namespace {

struct Encoding {
    const char* name;
    int unitSize;  // 2 or 4 bytes
    bool bigEndian;
};

constexpr Encoding utf16le{"UTF-16 LE", 2, false};
constexpr Encoding utf16be{"UTF-16 BE", 2, true};
constexpr Encoding utf32le{"UTF-32 LE", 4, false};
constexpr Encoding utf32be{"UTF-32 BE", 4, true};

uint8_t byteAt(std::string_view bytes, size_t k) { return k < bytes.size() ? static_cast<uint8_t>(bytes[k]) : 0xFF; }

constexpr std::string_view utf8Mark = "\xEF\xBB\xBF";

constexpr const Encoding* wideEncodings[] = {&utf32le, &utf32be, &utf16le, &utf16be};

// Without a mark, wide text is taken only on a pattern over several units: its first characters (up to
// patternUnits of them, at least two) all have zero high bytes, the first one is ASCII and none is NUL. A
// character with a high byte (a comment in Japanese after "// ") ends the pattern early; it holds when at least
// two units came before it. One unit alone proves nothing: a UTF-8 file with a zero byte as its first or second
// byte would be read as wide.
constexpr size_t patternUnits = 4;

bool showsWidePattern(std::string_view bytes, const Encoding& encoding)
{
    const size_t unit = static_cast<size_t>(encoding.unitSize);
    const size_t units = std::min(patternUnits, bytes.size() / unit);
    if (units < 2) return false;
    for (size_t k = 0; k < units; ++k) {
        const size_t low = k * unit + (encoding.bigEndian ? unit - 1 : 0);
        // The high bytes first: a character such as U+4E00 has a zero low byte and is no NUL.
        for (size_t b = 0; b < unit; ++b)
            if (k * unit + b != low && byteAt(bytes, k * unit + b) != 0) return k >= 2;
        const uint8_t c = byteAt(bytes, low);
        if (c == 0 || (k == 0 && c >= 0x80)) return false;
    }
    return true;
}

// The encoding a wide mark names, or null.
const Encoding* markedEncoding(std::string_view bytes)
{
    const auto b = [&](size_t k) { return byteAt(bytes, k); };
    if (bytes.size() >= 4 && b(0) == 0xFF && b(1) == 0xFE && b(2) == 0 && b(3) == 0) return &utf32le;
    if (bytes.size() >= 4 && b(0) == 0 && b(1) == 0 && b(2) == 0xFE && b(3) == 0xFF) return &utf32be;
    if (bytes.size() >= 2 && b(0) == 0xFF && b(1) == 0xFE) return &utf16le;
    if (bytes.size() >= 2 && b(0) == 0xFE && b(1) == 0xFF) return &utf16be;
    return nullptr;
}

// The encoding of the file; null for UTF-8 (or anything else, taken as bytes). A mark is decoded with the text:
// U+FEFF becomes the UTF-8 mark.
const Encoding* detect(std::string_view bytes)
{
    if (const Encoding* marked = markedEncoding(bytes)) return marked;
    for (const Encoding* encoding : wideEncodings)
        if (showsWidePattern(bytes, *encoding)) return encoding;
    return nullptr;
}

// The wide text from the mark on as UTF-8, or false with the byte offset of the first unit that is not valid.
bool decodeWide(std::string_view bytes, const Encoding& encoding, std::string& out, size_t& badAt)
{
    const size_t unit = static_cast<size_t>(encoding.unitSize);
    const auto read = [&](size_t at) {
        uint32_t value = 0;
        for (size_t k = 0; k < unit; ++k) {
            const uint32_t byte = static_cast<uint8_t>(bytes[at + (encoding.bigEndian ? k : unit - 1 - k)]);
            value = (value << 8) | byte;
        }
        return value;
    };
    out.clear();
    out.reserve(bytes.size());
    size_t at = 0;
    for (; at + unit <= bytes.size(); at += unit) {
        uint32_t c = read(at);
        if (unit == 2 && c >= 0xD800 && c <= 0xDBFF) {
            const uint32_t low = at + 2 * unit <= bytes.size() ? read(at + unit) : 0;
            if (low < 0xDC00 || low > 0xDFFF) {
                badAt = at;
                return false;
            }
            c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
            at += unit;
        } else if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) {
            badAt = at;
            return false;
        }
        appendUtf8(out, c);
    }
    if (at != bytes.size()) {
        badAt = at;  // a unit cut short at the end
        return false;
    }
    return true;
}

}  // namespace

SourceFileText decodeSourceFile(std::string bytes)
{
    SourceFileText source;
    if (std::string_view(bytes).starts_with(utf8Mark)) {
        // A wide text saved behind a UTF-8 mark (an editor that added one to a file it took for bytes) would be
        // read as bytes up to its first zero byte: refused, naming what follows the mark.
        if (const Encoding* behind = detect(std::string_view(bytes).substr(utf8Mark.size()))) {
            source.refusal = std::string("The file has a UTF-8 mark followed by ") + behind->name +
                             " text; save it as UTF-8";
            return source;
        }
    }
    const Encoding* encoding = detect(bytes);
    if (!encoding) {
        source.text = std::move(bytes);
        return source;
    }
    source.encoding = encoding->name;
    size_t badAt = 0;
    if (!decodeWide(bytes, *encoding, source.text, badAt)) {
        source.text.clear();
        source.refusal = std::string("The file is not valid ") + encoding->name + " text (at byte " +
                         std::to_string(badAt) + "); save it as UTF-8";
    }
    return source;
}

namespace {

// The lexer stops at the first NUL byte; with more text after it the source is refused at the NUL's place.
void refuseCutSource(SourceReading& reading)
{
    if (lastSourceCut.line == 0) return;
    reading.refusal = nulByteRefusal;
    reading.line = lastSourceCut.line;
    reading.position = lastSourceCut.position;
    reading.tokens.clear();
}

bool holdsProgram(const std::vector<Token>& tokens)
{
    return std::any_of(tokens.begin(), tokens.end(), [](const Token& token) {
        return tokenIsWord(token, "package") || tokenIsWord(token, "function");
    });
}

}  // namespace

SourceReading readSourceText(std::string_view text)
{
    SourceReading reading;
    reading.tokens = tokenize(text);
    refuseCutSource(reading);
    return reading;
}

SourceReading readSourceFile(std::string bytes)
{
    SourceFileText decoded = decodeSourceFile(std::move(bytes));
    if (!decoded.refusal.empty()) {
        SourceReading reading;
        reading.encoding = decoded.encoding;
        reading.refusal = std::move(decoded.refusal);
        return reading;
    }
    SourceReading reading = readSourceText(decoded.text);
    reading.encoding = decoded.encoding;
    // A wide mark alone is an empty file, as an empty UTF-8 file is.
    const bool emptyAfterMark = decoded.text.empty() || decoded.text == utf8Mark;
    if (reading.refusal.empty() && !decoded.encoding.empty() && !emptyAfterMark && !holdsProgram(reading.tokens)) {
        reading.refusal = "The file read as " + decoded.encoding +
                          " text holds no package and no function; save it as UTF-8";
        reading.tokens.clear();
    }
    return reading;
}
