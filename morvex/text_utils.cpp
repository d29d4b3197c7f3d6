/*
 * Trims, collapses, indents and joins byte strings, makes names fit for the disk, and turns option
 * ids, key codes and file times into the text the output shows. No function changes state shared
 * with another; the tables at the top are read-only. Whitespace work rests on trimmedView and
 * appendCollapsedWhitespace, and the std::string forms only copy their result. The indenters go
 * through prefixLines, told apart by prefix and by how a missing final LF is treated. Names have
 * two stages: safeFileName replaces separators, while diskFileName handles only a leading dot and
 * the length.
 */
#include "morvex/text_utils.h"

#include "common/utf8_check.h"
#include "common/utf8_encoder.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace {

const std::string openingQuote = "\xE2\x80\x9C";  // U+201C
const std::string closingQuote = "\xE2\x80\x9D";  // U+201D
// Options that the design report lists whatever the mask says.
const std::unordered_set<int32_t> alwaysShownOptionIds = {0x20000, 0x80};

struct NamedKey {
    int32_t keyCode;
    const char* text;
};
// Searched after the control codes and printable ASCII are dealt with, so a row below 127 would
// never be reached.
const NamedKey namedKeys[] = {
    {127, "\xE2\x8C\xAB"},     // ⌫
    {0xE004, "\xE2\x86\x90"},  // ←
    {0xE005, "\xE2\x86\x91"},  // ↑
    {0xE006, "\xE2\x86\x92"},  // →
    {0xE007, "\xE2\x86\x93"},  // ↓
    {0xF728, "\xE2\x8C\xA6"},  // ⌦
    {0xF729, "\xE2\x86\x96"},  // ↖
    {0xF72B, "\xE2\x86\x98"},  // ↘
    {0xF72C, "\xE2\x87\x9E"},  // ⇞
    {0xF72D, "\xE2\x87\x9F"},  // ⇟
};
constexpr int32_t functionKeyF1 = 0xF704;
constexpr int32_t functionKeyF15 = 0xF712;

struct ModifierSymbol {
    int32_t bit;
    const char* symbol;
};
// Row order is glyph order in the result: modifiers 5 (1 + 4) gives shift, then command.
const ModifierSymbol modifierSymbols[] = {
    {1, "\xE2\x87\xA7"},  // ⇧ shift
    {2, "\xE2\x8C\xA5"},  // ⌥ option
    {4, "\xE2\x8C\x98"},  // ⌘ command
    {8, "\xE2\x8C\x83"},  // ⌃ control
};

// Calls emit for every line: the text up to each LF; a final LF starts no further line.
template <typename Emit>
void forEachLine(const std::string& text, Emit emit) {
    // "a\n\nb" emits "a", "" and "b". The views point into text, so emit must not change it.
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        emit(std::string_view(text).substr(start, end - start));
        start = end + 1;
    }
}

// Each line first gets an LF; keepOwnEnding then takes the last one off if text had none. With a
// TAB prefix "a\nb" becomes "\ta\n\tb\n", or "\ta\n\tb" with keepOwnEnding. Empty lines get the
// prefix too, and an empty text stays empty.
std::string prefixLines(const std::string& text, const std::string& prefix, bool keepOwnEnding) {
    std::string out;
    out.reserve(text.size() + prefix.size() * 8);
    forEachLine(text, [&](std::string_view line) {
        out += prefix;
        out += line;
        out += '\n';
    });
    if (keepOwnEnding && !text.empty() && text.back() != '\n' && !out.empty()) out.pop_back();
    return out;
}

}  // namespace

// The space goes before each word but the first, so " a \n b " appends "a b" and nothing separates
// it from what out already held. text must not view into out, whose growth could move the bytes
// being read.
void appendCollapsedWhitespace(std::string& out, std::string_view text) {
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end && isSplitterWhitespace(*p)) ++p;
    bool first = true;
    while (p < end) {
        const char* word = p;
        while (p < end && !isSplitterWhitespace(*p)) ++p;
        if (!first) out += ' ';
        out.append(word, static_cast<size_t>(p - word));
        first = false;
        while (p < end && isSplitterWhitespace(*p)) ++p;
    }
}

std::string collapseWhitespace(const std::string& text) {
    std::string out;
    appendCollapsedWhitespace(out, text);
    return out;
}

std::string curlyQuote(const std::string& text) { return openingQuote + text + closingQuote; }

// The result points into the caller's bytes and must not outlive them. For a text of whitespace
// alone the second loop stops at front, giving an empty view.
std::string_view trimmedView(std::string_view text) {
    size_t front = 0, back = text.size();
    while (front < back && isSplitterWhitespace(text[front])) ++front;
    while (back > front && isSplitterWhitespace(text[back - 1])) --back;
    return text.substr(front, back - front);
}

std::string trimWhitespace(const std::string& text) { return std::string(trimmedView(text)); }

std::string lowerAscii(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

void ensureTrailingNewline(std::string& text) {
    if (!text.empty() && text.back() != '\n') text += '\n';
}

std::string safeFileName(const std::string& name) {
    std::string out = trimWhitespace(name);
    for (char& c : out)
        if (c == '/' || c == '<' || c == '>' || c == '?' || c == '\\') c = '_';
    return out;
}

std::string diskFileName(const std::string& name) {
    // The added "_" counts towards the limit: a 255-byte name that starts with "." is 256 bytes
    // here and gets cut.
    std::string visible = !name.empty() && name[0] == '.' ? "_" + name : name;
    if (visible.size() <= maxFileNameBytes) return visible;
    // FNV-1a of the whole name, folded to 32 bits: stable from run to run, so the next split finds the file.
    uint64_t hash = 0xcbf29ce484222325ull;
    // unsigned char keeps bytes from 0x80 up from being sign-extended into the hash's upper bits.
    // Any change to this computation renames the files of all overlong names.
    for (unsigned char c : name) hash = (hash ^ c) * 0x100000001b3ull;
    char tag[16];
    std::snprintf(tag, sizeof tag, "~%08x", static_cast<uint32_t>(hash ^ (hash >> 32)));
    // A short extension (".txt", ".css") stays; a long tail after a dot is part of the name.
    size_t dot = visible.rfind('.');
    std::string extension;
    if (dot != std::string::npos && dot > 0 && visible.size() - dot <= 16) extension = visible.substr(dot);
    // The tag has 9 bytes and the extension at most 16, so the subtraction cannot wrap; with
    // ".txt" it leaves 255 - 4 - 9 = 242 bytes.
    size_t keep = maxFileNameBytes - extension.size() - std::strlen(tag);
    // Never cut inside a UTF-8 sequence.
    return std::string(utf8Prefix(visible, keep)) + tag + extension;
}

std::string themeStem(const std::string& name) {
    std::string stem = safeFileName(name);
    // Tested after safeFileName because trimming can produce these names: " .. " becomes "..",
    // then "__".
    if (stem == "." || stem == "..") stem.assign(stem.size(), '_');
    return stem;
}

std::string indentLinesTab(const std::string& text) { return prefixLines(text, "\t", false); }

std::string indentLines(const std::string& text, int32_t level) {
    return prefixLines(text, std::string(4 * static_cast<size_t>(level < 0 ? 0 : level), ' '), true);
}

std::string indentLinesTwoTabs(const std::string& text) { return prefixLines(text, "\t\t", true); }

std::string joinStrings(const std::vector<std::string>& items, const std::string& separator) {
    std::string out;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i) out += separator;
        out += items[i];
    }
    return out;
}

// Hidden options give an empty string. Id 4 is shown under mask 6 but not under mask 3. A shown
// label "Wrap" reads "Wrap" when on and "Wrap: Off" when off.
std::string onOffText(const std::string& label, bool isOn, int32_t optionId, int32_t shownMask) {
    bool shown = (optionId & shownMask) != 0 || alwaysShownOptionIds.count(optionId) != 0;
    if (!shown) return {};
    if (label.empty()) return isOn ? "On" : "Off";
    return isOn ? label : label + ": Off";
}

std::string shortcutText(int32_t keyCode, int32_t modifiers) {
    std::string out;
    for (const ModifierSymbol& modifier : modifierSymbols)
        if (modifiers & modifier.bit) out += modifier.symbol;
    // No key, or a control code: a control byte would make git store the menu file as binary.
    if (keyCode >= 0 && keyCode < 32) return out;
    if (keyCode >= 32 && keyCode <= 126) return out + static_cast<char>(keyCode);
    for (const NamedKey& key : namedKeys)
        if (key.keyCode == keyCode) return out + key.text;
    // The codes are consecutive, so 0xF706 gives 0xF706 - 0xF704 + 1, "F3".
    if (keyCode >= functionKeyF1 && keyCode <= functionKeyF15)
        return out + "F" + std::to_string(keyCode - functionKeyF1 + 1);
    // Negative codes come only from unusual exports: they have no code point.
    if (keyCode < 0 || keyCode > 0x10FFFF) return out + "?";
    appendUtf8(out, static_cast<uint32_t>(keyCode));
    return out;
}

std::string predicateName(const std::string& name) {
    static const std::unordered_map<std::string, std::string> operatorNames = {
        {"Less", "LessThan"},
        {"LessOrEqual", "LessThanOrEqualTo"},
        {"Greater", "GreaterThan"},
        {"GreaterOrEqual", "GreaterThanOrEqualTo"},
        {"Equal", "Equal"},
        {"NotEqual", "NotEqual"},
        {"CartesianProduct", "CartesianProduct"},
    };
    // A name without a row comes back unchanged, so new operators pass through under their own
    // name.
    auto found = operatorNames.find(name);
    return found == operatorNames.end() ? name : found->second;
}

void fileTimeToDateTime(int64_t fileTime, std::string& date, std::string& time) {
    constexpr int64_t ticksFrom1601To1970 = 116444736000000000LL;
    constexpr int64_t ticksPerSecond = 10000000;
    int64_t ticks = fileTime - ticksFrom1601To1970;
    // Truncation toward zero, as a duration cast does.
    std::time_t seconds = static_cast<std::time_t>(ticks / ticksPerSecond);
    std::tm local{};
    // Uses the process's time zone, so one fileTime can give different dates on two machines.
    localtime_r(&seconds, &local);
    std::array<char, 32> buffer{};
    // strftime with only numeric conversions does not depend on the locale.
    std::strftime(buffer.data(), buffer.size(), "%Y-%m-%d", &local);
    date = buffer.data();
    std::strftime(buffer.data(), buffer.size(), "%H:%M:%S", &local);
    time = buffer.data();
}
