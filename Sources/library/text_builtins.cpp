#include "library/text_builtins.h"

#include <boost/locale/conversion.hpp>
#include <boost/locale/info.hpp>
#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <limits>
#include <locale.h>
#include <stdexcept>
#include <string_view>
#include <unicode/uchar.h>

#include "common/utf8_decoder.h"

namespace {

bool isAsciiSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool isWordByte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}
int hexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The separator of a value list: CR when the text holds CR LF, else LF when it holds one, else CR.
char valueSeparator(const std::string& text) {
    if (text.find("\r\n") != std::string::npos) return '\r';
    if (text.find('\n') != std::string::npos) return '\n';
    return '\r';
}

// ------------------------------------------------------------------------------------------------------
// format

locale_t classicLocale() {
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return c;
}

// The host may switch the process locale; numbers keep the C forms.
struct ClassicLocaleScope {
    locale_t previous = uselocale(classicLocale());
    ~ClassicLocaleScope() { uselocale(previous); }
    ClassicLocaleScope() = default;
    ClassicLocaleScope(const ClassicLocaleScope&) = delete;
    ClassicLocaleScope& operator=(const ClassicLocaleScope&) = delete;
};

// No width or precision beyond 511 is applied; larger ones would only make the C library pad for seconds.
constexpr int64_t largestFieldWidth = 511;

enum class LengthModifier { none, hh, h, l, ll, j, z, t, L };

// The one printf conversion a piece starts with. `valid` is false for anything snprintf must not see: a
// '*' width or precision, a positional argument, an unknown or pointer-writing conversion. Only the
// conversion reaches snprintf: an escaped "\%" behind it is copied with the rest of the piece.
struct Conversion {
    bool valid = false;
    char letter = 0;
    LengthModifier length = LengthModifier::none;
    int64_t width = 0;
    int64_t precision = 0;
    size_t end = 0;  // just past the conversion letter: the rest of the piece is plain text
};

int64_t readDigits(std::string_view piece, size_t& i) {
    int64_t value = 0;
    while (i < piece.size() && piece[i] >= '0' && piece[i] <= '9') {
        if (value <= largestFieldWidth) value = value * 10 + (piece[i] - '0');
        ++i;
    }
    return value;
}

Conversion readConversion(std::string_view piece) {
    Conversion conversion;
    size_t i = 1;  // piece[0] is the '%'
    while (i < piece.size() && (piece[i] == '-' || piece[i] == '+' || piece[i] == ' ' || piece[i] == '#' ||
                                piece[i] == '0' || piece[i] == '\''))
        ++i;
    conversion.width = readDigits(piece, i);
    if (i < piece.size() && piece[i] == '.') {
        ++i;
        conversion.precision = readDigits(piece, i);
    }
    if (i < piece.size()) {
        switch (piece[i]) {
        case 'h':
            ++i;
            conversion.length = LengthModifier::h;
            if (i < piece.size() && piece[i] == 'h') {
                ++i;
                conversion.length = LengthModifier::hh;
            }
            break;
        case 'l':
            ++i;
            conversion.length = LengthModifier::l;
            if (i < piece.size() && piece[i] == 'l') {
                ++i;
                conversion.length = LengthModifier::ll;
            }
            break;
        case 'j': ++i; conversion.length = LengthModifier::j; break;
        case 'z': ++i; conversion.length = LengthModifier::z; break;
        case 't': ++i; conversion.length = LengthModifier::t; break;
        case 'L': ++i; conversion.length = LengthModifier::L; break;
        default: break;
        }
    }
    if (i >= piece.size()) return conversion;
    conversion.letter = piece[i];
    ++i;
    conversion.end = i;
    conversion.valid = conversion.width <= largestFieldWidth && conversion.precision <= largestFieldWidth;
    return conversion;
}

bool isIntegerConversion(const Conversion& c) {
    switch (c.letter) {
    case 'd': case 'i': case 'o': case 'u': case 'x': case 'X':
        return c.length != LengthModifier::L;
    case 'c':
        return c.length == LengthModifier::none;
    default:
        return false;
    }
}

bool isFloatingConversion(const Conversion& c) {
    switch (c.letter) {
    case 'f': case 'F': case 'e': case 'E': case 'g': case 'G': case 'a': case 'A':
        return c.length == LengthModifier::none || c.length == LengthModifier::l || c.length == LengthModifier::L;
    default:
        return false;
    }
}

// Only the conversion goes to snprintf, into a buffer as large as it needs; the text after it is copied.
template <class... Argument>
void appendPrinted(std::string& out, std::string_view piece, const Conversion& c, Argument... argument) {
    const std::string conversion(piece.substr(0, c.end));
    char buffer[512];
    const int written = std::snprintf(buffer, sizeof buffer, conversion.c_str(), argument...);
    if (written > 0 && static_cast<size_t>(written) < sizeof buffer) {
        out.append(buffer, static_cast<size_t>(written));
    } else if (written > 0) {
        std::string wide(static_cast<size_t>(written) + 1, '\0');
        std::snprintf(wide.data(), wide.size(), conversion.c_str(), argument...);
        out.append(wide, 0, static_cast<size_t>(written));
    }
    out.append(piece.substr(c.end));
}

// An integer argument as its 64 bits: the length modifier decides how many of them the conversion reads.
void appendInteger(std::string& out, std::string_view piece, const Conversion& c, uint64_t bits) {
    const bool isSigned = c.letter == 'd' || c.letter == 'i';
    const auto low = static_cast<uint32_t>(bits);
    switch (c.length) {
    case LengthModifier::none:
    case LengthModifier::hh:
    case LengthModifier::h:
        if (isSigned || c.letter == 'c') appendPrinted(out, piece, c, static_cast<int>(low));
        else appendPrinted(out, piece, c, static_cast<unsigned>(low));
        return;
    case LengthModifier::l:
        if (isSigned) appendPrinted(out, piece, c, static_cast<long>(bits));
        else appendPrinted(out, piece, c, static_cast<unsigned long>(bits));
        return;
    case LengthModifier::ll:
        if (isSigned) appendPrinted(out, piece, c, static_cast<long long>(bits));
        else appendPrinted(out, piece, c, static_cast<unsigned long long>(bits));
        return;
    case LengthModifier::j:
        if (isSigned) appendPrinted(out, piece, c, static_cast<intmax_t>(bits));
        else appendPrinted(out, piece, c, static_cast<uintmax_t>(bits));
        return;
    case LengthModifier::z:
        if (isSigned) appendPrinted(out, piece, c, static_cast<ssize_t>(bits));
        else appendPrinted(out, piece, c, static_cast<size_t>(bits));
        return;
    case LengthModifier::t:
        appendPrinted(out, piece, c, static_cast<ptrdiff_t>(bits));
        return;
    case LengthModifier::L:
        return;  // refused by isIntegerConversion
    }
}

void formatInteger(std::string& out, std::string_view piece, uint64_t bits) {
    const Conversion c = readConversion(piece);
    if (!c.valid || !isIntegerConversion(c)) {
        out += piece;
        return;
    }
    appendInteger(out, piece, c, bits);
}

void formatDouble(std::string& out, std::string_view piece, double value) {
    const Conversion c = readConversion(piece);
    if (!c.valid || !isFloatingConversion(c)) {
        out += piece;
        return;
    }
    if (c.length == LengthModifier::L) appendPrinted(out, piece, c, static_cast<long double>(value));
    else appendPrinted(out, piece, c, value);
}

// std::stoi as the width reader: leading white space, a sign, decimal digits up to the first other byte.
int32_t readWidth(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && isAsciiSpace(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    const size_t firstDigit = i;
    int64_t value = 0;
    bool outOfRange = false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > int64_t{std::numeric_limits<int32_t>::max()} + 1) outOfRange = true, value = 0;
    }
    if (i == firstDigit) throw std::invalid_argument("invalid stoi argument");
    if (negative) value = -value;
    if (outOfRange || value > std::numeric_limits<int32_t>::max() || value < std::numeric_limits<int32_t>::min())
        throw std::out_of_range("stoi argument out of range");
    return static_cast<int32_t>(value);
}

// A text under a directive other than a plain "%s": the width counts characters, so the bytes that
// multi-byte characters take beyond one are added to the width snprintf sees.
void formatString(std::string& out, std::string_view piece, const std::string& text) {
    const bool dash = piece.size() >= 3 && piece[1] == '-';
    const size_t widthBegin = dash ? 2 : 1;
    const size_t widthEnd = dash ? piece.size() : piece.size() - 1;
    const int32_t width =
        readWidth(widthEnd > widthBegin ? std::string(piece.substr(widthBegin, widthEnd - widthBegin)) : std::string());
    size_t extra = 0;
    const std::string shown = utf8SubstrExtra(text, 0, static_cast<uint32_t>(width), extra);
    std::string padded(piece);
    if (extra != 0) {
        const std::string prefix = dash ? "%-" : "%";
        const std::string written = prefix + std::to_string(width) + "s";
        const size_t at = padded.find(written);
        const int64_t widened = int64_t{width} + static_cast<int64_t>(extra);
        if (at != std::string::npos) padded.replace(at, written.size(), prefix + std::to_string(widened) + "s");
    }
    const Conversion c = readConversion(padded);
    const bool tooWide = c.width > largestFieldWidth || c.precision > largestFieldWidth;
    if (padded.size() + shown.size() < 501 && !tooWide) {
        if (!c.valid || c.letter != 's' || c.length != LengthModifier::none) {
            out += piece;
            return;
        }
        appendPrinted(out, padded, c, shown.c_str());
        return;
    }
    // Too long or too wide for the buffer: the text unpadded, then what follows the conversion.
    out += shown;
    const size_t s = padded.find('s');
    out.append(padded, s == std::string::npos ? 0 : s + 1, std::string::npos);
}

}  // namespace

size_t asciiPrefixLength(const char* bytes, size_t size) {
    size_t at = 0;
    // Eight bytes at a time: none has its high bit set.
    for (; at + 8 <= size; at += 8) {
        uint64_t word;
        std::memcpy(&word, bytes + at, 8);
        if ((word & 0x8080808080808080u) != 0) break;
    }
    while (at < size && static_cast<unsigned char>(bytes[at]) < 0x80) ++at;
    return at;
}

size_t utf8Length(const std::string& text) {
    size_t count = 0;
    for (size_t pos = 0; pos < text.size(); pos += utf8CharBytes(static_cast<unsigned char>(text[pos]))) ++count;
    return count;
}

TextRange utf8CutRange(const std::string& text, uint32_t skip, uint32_t count, size_t* extra) {
    TextWalk walk;
    return utf8CutRange(text, skip, count, walk, extra);
}

namespace {

// From the boundary (characters, pos), on by characters up to `last` or the end; pos may pass the end when the
// last character is cut short.
void walkCharacters(const std::string& text, uint64_t last, uint64_t& characters, size_t& pos) {
    const size_t size = text.size();
    while (characters < last && pos < size) {
        pos += utf8CharBytes(static_cast<unsigned char>(text[pos]));
        ++characters;
    }
}

// The ASCII start read on up to `need` bytes where it goes on, at least doubled each time, so that a walk forward
// reads each byte once and a single cut no more than it takes.
void learnAscii(const std::string& text, TextWalk& walk, uint64_t need) {
    if (walk.asciiEnds || walk.asciiBytes >= need) return;
    const size_t size = text.size();
    const uint64_t upTo = std::min<uint64_t>(size, std::max<uint64_t>({need, 2 * walk.asciiBytes, 256}));
    const auto from = static_cast<size_t>(walk.asciiBytes);
    walk.asciiBytes += asciiPrefixLength(text.data() + from, static_cast<size_t>(upTo) - from);
    if (walk.asciiBytes < upTo || walk.asciiBytes == size) walk.asciiEnds = true;
}

}  // namespace

TextRange utf8CutRange(const std::string& text, uint32_t skip, uint32_t count, TextWalk& walk, size_t* extra) {
    const size_t size = text.size();
    const uint64_t last = count == toTheEnd ? std::numeric_limits<uint64_t>::max() : uint64_t{skip} + count;
    learnAscii(text, walk, last);
    const uint64_t ascii = walk.asciiBytes;
    // The nearest known boundary at or before the skip: inside the ASCII start, its end, or the walk's.
    uint64_t characters;
    size_t pos;
    if (skip <= ascii) {
        characters = skip;
        pos = skip;
    } else if (walk.characters > ascii && walk.characters <= skip) {
        characters = walk.characters;
        pos = walk.byte;
    } else {
        characters = ascii;
        pos = ascii;
    }
    walkCharacters(text, skip, characters, pos);
    if (pos > size) throw std::out_of_range("invalid string position");
    const size_t start = pos;
    const uint64_t first = characters;
    if (characters < ascii && pos == characters) {  // still inside the ASCII start
        const uint64_t step = std::min(last, ascii) - characters;
        characters += step;
        pos += step;
    }
    walkCharacters(text, last, characters, pos);
    if (pos <= size && characters > ascii) {
        walk.characters = characters;
        walk.byte = pos;
    }
    if (pos == size) walk.length = characters;
    const size_t end = pos < size ? pos : size;
    if (extra != nullptr) *extra = (end - start) - static_cast<size_t>(characters - first);
    return {start, end - start};
}

size_t utf8Length(const std::string& text, TextWalk& walk) {
    if (walk.length != TextWalk::unknown) return static_cast<size_t>(walk.length);
    // Counted by a cut to the end, which keeps the boundary a walk forward is at.
    const uint64_t characters = walk.characters;
    const size_t byte = walk.byte;
    utf8CutRange(text, 0, toTheEnd, walk);
    walk.characters = characters;
    walk.byte = byte;
    if (walk.length == TextWalk::unknown) walk.length = utf8Length(text);  // the last character is cut short
    return static_cast<size_t>(walk.length);
}

TextRange utf8RightRange(const std::string& text, uint32_t n, TextWalk& walk) {
    const size_t length = utf8Length(text, walk);
    if (n > length) return {text.size(), 0};
    return utf8CutRange(text, static_cast<uint32_t>(length - n), n, walk);
}

std::string utf8Substr(const std::string& text, uint32_t skip, uint32_t count) {
    const TextRange range = utf8CutRange(text, skip, count);
    return text.substr(range.start, range.length);
}

std::string utf8SubstrExtra(const std::string& text, uint32_t skip, uint32_t count, size_t& extra) {
    const TextRange range = utf8CutRange(text, skip, count, &extra);
    return text.substr(range.start, range.length);
}

TextRange utf8RightRange(const std::string& text, uint32_t n) {
    TextWalk walk;
    return utf8RightRange(text, n, walk);
}

void keepRange(std::string& text, const TextRange& range) {
    text.erase(range.start + range.length);
    text.erase(0, range.start);
}

uint32_t utf8FirstCodePoint(const std::string& text) {
    if (text.empty()) return 0;
    const Utf8Character first = decodeUtf8At(text, 0);
    return first.valid ? first.codePoint : 0;  // a first character that is no valid UTF-8 has no code
}

uint64_t replacedSize(const std::string& text, const std::string& search, const std::string& replacement) {
    uint64_t occurrences = 0;
    if (search.empty()) {
        for (size_t pos = 0; pos < text.size(); pos += utf8CharBytes(static_cast<unsigned char>(text[pos])))
            ++occurrences;
        return text.size() + (occurrences + 1) * replacement.size();
    }
    for (size_t found = text.find(search); found != std::string::npos; found = text.find(search, found + search.size()))
        ++occurrences;
    return text.size() - occurrences * search.size() + occurrences * replacement.size();
}

std::string replaceAll(const std::string& text, const std::string& search, const std::string& replacement) {
    std::string out;
    if (search.empty()) {
        // The empty text is found before every character and at the end; the search then steps over one
        // character, so it ends.
        for (size_t pos = 0; pos < text.size();) {
            const size_t next = std::min(text.size(), pos + utf8CharBytes(static_cast<unsigned char>(text[pos])));
            out += replacement;
            out.append(text, pos, next - pos);
            pos = next;
        }
        out += replacement;
        return out;
    }
    size_t found = text.find(search);
    if (found == std::string::npos) return text;
    size_t from = 0;
    for (; found != std::string::npos; found = text.find(search, from)) {
        out.append(text, from, found - from);
        out += replacement;
        from = found + search.size();
    }
    out.append(text, from, std::string::npos);
    return out;
}

void trimText(std::string& text, int32_t mode) {
    if (mode != 0 && mode != 1 && mode != 2) return;
    const bool atStart = mode != 2;
    const bool atEnd = mode != 1;
    for (;;) {
        const size_t before = text.size();
        if (atEnd) {
            size_t end = text.size();
            while (end > 0 && isAsciiSpace(text[end - 1])) --end;
            text.erase(end);
        }
        if (atStart) {
            size_t begin = 0;
            while (begin < text.size() && isAsciiSpace(text[begin])) ++begin;
            text.erase(0, begin);
        }
        if (text.size() < 2) return;
        if (atStart && text[0] == '\xC2' && text[1] == '\xA0') text.erase(0, 2);
        if (atEnd && text.size() >= 2 && text[text.size() - 2] == '\xC2' && text.back() == '\xA0')
            text.erase(text.size() - 2);
        if (text.size() == before) return;
    }
}

// A word is a run of ASCII letters, digits and '_' and of letters, marks and digits outside ASCII; its first
// letter becomes its title case (the capital, for nearly every letter), the rest small. ASCII letters change
// byte by byte as they always have, the others under the locale, as `upper` and `lower` change them. Bytes
// that are no character separate words, unchanged.
void properCase(std::string& text, const std::locale& locale) {
    std::string out;
    out.reserve(text.size());
    std::string smaller;  // letters outside ASCII inside a word, lowered together
    const auto flushSmaller = [&] {
        if (smaller.empty()) return;
        out += boost::locale::to_lower(smaller, locale);
        smaller.clear();
    };
    bool inWord = false;
    for (size_t i = 0; i < text.size();) {
        const size_t start = i;
        const Utf8Character read = decodeUtf8At(text, i);
        i += read.length;
        const UChar32 c = read.valid ? static_cast<UChar32>(read.codePoint) : -1;
        if (c >= 0 && c < 0x80) {
            flushSmaller();
            char ascii = static_cast<char>(c);
            if (ascii >= 'A' && ascii <= 'Z') ascii = static_cast<char>(ascii - 'A' + 'a');
            if (!inWord && ascii >= 'a' && ascii <= 'z') ascii = static_cast<char>(ascii - 'a' + 'A');
            out += ascii;
            inWord = isWordByte(ascii);
            continue;
        }
        const bool letter = c >= 0 && (u_hasBinaryProperty(c, UCHAR_ALPHABETIC) || u_isdigit(c) ||
                                       (U_GET_GC_MASK(c) & U_GC_M_MASK) != 0);
        const std::string character = text.substr(start, i - start);
        if (!letter) {
            flushSmaller();
            out += character;
            inWord = false;
        } else if (inWord) {
            smaller += character;
        } else {
            flushSmaller();
            // The title case, not the capital: "ﬁ" begins "Fish", "ǆ" becomes "ǅ" (the capital would be "FI", "Ǆ").
            out += boost::locale::to_title(character, locale);
            inWord = true;
        }
    }
    flushSmaller();
    text = std::move(out);
}

std::string urlDecode(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        if (text[i] == '%' && i + 2 < text.size()) {
            const int high = hexDigitValue(text[i + 1]);
            const int low = hexDigitValue(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out += static_cast<char>(high << 4 | low);
            } else {
                out += text[i + 1];
                out += text[i + 2];
            }
            i += 3;
            continue;
        }
        out += text[i++];
    }
    return out;
}

std::vector<std::string> splitString(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start < text.size()) {
        const size_t found = text.find(separator, start);
        if (found == std::string::npos) {
            parts.push_back(text.substr(start));
            break;
        }
        parts.push_back(text.substr(start, found - start));
        start = found + 1;
    }
    return parts;
}

std::string betweenText(const std::string& text, const std::string& before, const std::string& after) {
    const size_t found = text.find(before);
    if (found == std::string::npos || after.empty()) return {};
    const size_t tail = found + before.size();
    const size_t end = text.find(after, tail);
    if (end == std::string::npos) return {};
    return text.substr(tail, end - tail);
}

int32_t valueCount(const std::string& text) {
    if (text.empty()) return 0;
    const char separator = valueSeparator(text);
    int32_t count = 0;
    for (char c : text)
        if (c == separator) ++count;
    if (text.back() != separator) ++count;  // a last value without its line end
    return count;
}

std::string valueAt(const std::string& text, int32_t n) {
    if (n <= 0) return {};
    if (text.find_first_of("\r\n") == std::string::npos) return n == 1 ? text : std::string();
    const char separator = valueSeparator(text);
    size_t start = 0;
    for (int32_t k = 1; k < n; ++k) {
        const size_t found = text.find(separator, start);
        if (found == std::string::npos) return {};
        start = found + 1;
    }
    const size_t end = text.find(separator, start);
    return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

namespace {

// Whether the language maps some ASCII letters to others than their ASCII case partners (Turkish and Azeri
// dotted and dotless i).
bool mapsAsciiItsOwnWay(const std::locale& locale) {
    if (!std::has_facet<boost::locale::info>(locale)) return true;
    const std::string language = std::use_facet<boost::locale::info>(locale).language();
    return language == "tr" || language == "az" || language == "tur" || language == "aze";
}

// ASCII bytes that a neighbouring character's mapping may depend on: letters (final sigma after a cased
// letter, Lithuanian i before a combining accent) and the case-ignorable ones between them and it.
bool mayGiveCaseContext(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '\'' || c == '.' || c == ':' || c == '^' || c == '`';
}

}  // namespace

// ASCII letters are mapped byte by byte up to the first byte outside ASCII; from the start of the word before
// it the rest takes the full mapping, which sees the context its rules need.
void changeCase(std::string& text, const std::locale& locale, bool upper) {
    const auto fullMapping = [&](const std::string& part) {
        return upper ? boost::locale::to_upper(part, locale) : boost::locale::to_lower(part, locale);
    };
    if (mapsAsciiItsOwnWay(locale)) {
        text = fullMapping(text);
        return;
    }
    const size_t size = text.size();
    const size_t ascii = asciiPrefixLength(text.data(), size);
    size_t shortWay = ascii;
    if (ascii < size)
        while (shortWay > 0 && mayGiveCaseContext(text[shortWay - 1])) --shortWay;
    const char from = upper ? 'a' : 'A';
    char* bytes = text.data();
    for (size_t i = 0; i < shortWay; ++i) {
        const char c = bytes[i];
        bytes[i] = static_cast<unsigned char>(c - from) < 26u ? static_cast<char>(c ^ 0x20) : c;
    }
    if (shortWay == size) return;
    std::string rest = fullMapping(text.substr(shortWay));
    text.resize(shortWay);
    text += rest;
}

std::string lowerText(const std::string& text, const std::locale& locale) {
    std::string changed = text;
    changeCase(changed, locale, false);
    return changed;
}

std::string upperText(const std::string& text, const std::locale& locale) {
    std::string changed = text;
    changeCase(changed, locale, true);
    return changed;
}

std::string formatText(const RuntimeValue* values, size_t count) {
    if (count == 0) return {};
    const std::string& format = values[0].text;
    // Every '%' not preceded by a backslash is a mark: "%%" is one literal '%', any other starts a directive.
    struct Mark {
        size_t at;
        bool literal;
    };
    std::vector<Mark> marks;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%' || (i > 0 && format[i - 1] == '\\')) continue;
        const bool literal = i + 1 < format.size() && format[i + 1] == '%';
        marks.push_back({i, literal});
        if (literal) ++i;
    }
    if (marks.empty()) return format;

    const ClassicLocaleScope classic;
    std::string out = format.substr(0, marks[0].at);
    out.reserve(format.size() + 64);
    size_t k = 0;  // directives so far
    for (size_t mark = 0; mark < marks.size(); ++mark) {
        const size_t end = mark + 1 < marks.size() ? marks[mark + 1].at : format.size();
        if (marks[mark].literal) {
            out += '%';
            out.append(format, marks[mark].at + 2, end - marks[mark].at - 2);
            continue;
        }
        const std::string_view piece = std::string_view(format).substr(marks[mark].at, end - marks[mark].at);
        ++k;
        if (k >= count) {
            out += piece;  // no argument left
            continue;
        }
        const RuntimeValue& argument = values[k];
        switch (argument.type) {
        case INTEGER:
            formatInteger(out, piece, static_cast<uint32_t>(argument.intValue));
            break;
        case LONG:
            formatInteger(out, piece, static_cast<uint64_t>(argument.longValue));
            break;
        case DOUBLE:
            formatDouble(out, piece, argument.doubleValue);
            break;
        case STRING:
            if (piece.compare(0, 2, "%s") == 0) {
                out += argument.text;
                out.append(piece.substr(2));
            } else {
                formatString(out, piece, argument.text);
            }
            break;
        default:
            out += piece;
            break;
        }
    }
    return out;
}
