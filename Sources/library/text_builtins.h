#pragma once
// The language's text functions. Texts are UTF-8 byte strings that are never validated: a character is
// counted from its lead byte alone, so cutting counts characters while searching works on bytes. Nothing
// here depends on the process locale but the case conversions, which take the machine's locale.
#include <cstddef>
#include <cstdint>
#include <locale>
#include <string>
#include <vector>

#include "common/utf8_encoder.h"
#include "core/runtime_value.h"

// The bytes a character takes by its lead byte: 1 for ASCII and for any byte that cannot lead (a
// continuation byte or 11111xxx), else 2, 3 or 4. The announced bytes may run past the end of the text.
inline size_t utf8CharBytes(unsigned char lead) {
    if (lead < 0xC0) return 1;
    if (lead < 0xE0) return 2;
    if (lead < 0xF0) return 3;
    if (lead < 0xF8) return 4;
    return 1;
}

// A cut of a text, in bytes.
struct TextRange {
    size_t start = 0;
    size_t length = 0;
};

// Counts: -1, and every other negative count read as unsigned, means "to the end of the text".
constexpr uint32_t toTheEnd = 0xFFFFFFFFu;

// How many bytes from the start are ASCII (below 0x80).
size_t asciiPrefixLength(const char* bytes, size_t size);
size_t utf8Length(const std::string& text);

// What the cuts of one unchanged text have learnt of it, so that the next cut need not walk from its start: the
// ASCII bytes it starts with (one character each), a character boundary that the last cut reached, and the
// length once counted. A walk forward by character costs each character once. Belongs to one text as long as
// the text does not change; a fresh one knows nothing.
struct TextWalk {
    static constexpr uint64_t unknown = ~uint64_t{0};
    uint64_t asciiBytes = 0;  // known ASCII from the start; read on as far as cuts need
    bool asciiEnds = false;   // a byte outside ASCII or the end follows them
    uint64_t characters = 0;  // characters before byte
    size_t byte = 0;
    uint64_t length = unknown;
};

// The bytes of `count` characters after the first `skip`. Throws std::out_of_range "invalid string
// position" when the skip walks past the end of a text whose last character is cut short.
TextRange utf8CutRange(const std::string& text, uint32_t skip, uint32_t count, size_t* extra = nullptr);
// The same cut, using and adding to what the walk knows of the text.
TextRange utf8CutRange(const std::string& text, uint32_t skip, uint32_t count, TextWalk& walk, size_t* extra = nullptr);
size_t utf8Length(const std::string& text, TextWalk& walk);
TextRange utf8RightRange(const std::string& text, uint32_t n, TextWalk& walk);
std::string utf8Substr(const std::string& text, uint32_t skip, uint32_t count);
// As utf8Substr; `extra` gets the bytes of the cut beyond one per character.
std::string utf8SubstrExtra(const std::string& text, uint32_t skip, uint32_t count, size_t& extra);
// The last n characters; n past the length gives the empty text.
TextRange utf8RightRange(const std::string& text, uint32_t n);
// The cut in place.
void keepRange(std::string& text, const TextRange& range);

uint32_t utf8FirstCodePoint(const std::string& text);

// Every occurrence replaced, searching on after each inserted replacement. An empty search text matches
// before every character and at the end ("ab" with "-" gives "-a-b-").
std::string replaceAll(const std::string& text, const std::string& search, const std::string& replacement);
// The size of replaceAll's result, counted without building it.
uint64_t replacedSize(const std::string& text, const std::string& search, const std::string& replacement);

// Mode 0 both ends, 1 the start, 2 the end; other modes change nothing. Trims space, tab, LF, VT, FF, CR and
// the no-break space C2 A0.
void trimText(std::string& text, int32_t mode);
// Every word begun with a capital, its other letters small; letters outside ASCII belong to their word and
// change case under the locale.
void properCase(std::string& text, const std::locale& locale);
std::string urlDecode(const std::string& text);
// The text read as lines ended by the separator; a last part counts when it is not empty.
std::vector<std::string> splitString(const std::string& text, char separator);

// The tail after `before` up to `after`; empty when either is missing and when `after` is empty.
std::string betweenText(const std::string& text, const std::string& before, const std::string& after);

// Return-separated value lists: the number of values, and value n (1-based; 0 or past the end gives "").
int32_t valueCount(const std::string& text);
std::string valueAt(const std::string& text, int32_t n);

// The text in upper or lower case under the locale, in place; ASCII outside the context of other letters goes
// the short way, with the same result.
void changeCase(std::string& text, const std::locale& locale, bool upper);
std::string lowerText(const std::string& text, const std::locale& locale);
std::string upperText(const std::string& text, const std::locale& locale);

// The language's printf-like format: values[0] is the format, values[1 .. count-1] its arguments. "%%" is one
// '%'; every other '%' not preceded by a backslash starts a directive that owns the bytes up to the next '%'
// of either kind. A format without either is given back as it stands. Only a piece's leading conversion
// reaches snprintf, and only when it suits its argument; the rest of the piece (an escaped "\%" included)
// follows it as written, and a piece whose conversion does not suit is copied as written. Texts are padded
// by characters. Throws std::invalid_argument "invalid stoi argument" / std::out_of_range "stoi argument
// out of range" for a text directive without a readable width.
std::string formatText(const RuntimeValue* values, size_t count);
