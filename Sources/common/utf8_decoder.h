#pragma once
// The one UTF-8 decoder of the tree, beside the encoder: header-only, so that every library and program uses it
// without linking more than it needs.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// One character read from UTF-8 text.
struct Utf8Character {
    char32_t codePoint;  // U+FFFD for a bad sequence
    uint32_t length;     // bytes taken, at least 1 while text remains
    bool valid;
};

// Reads the character that starts at `at` (which must lie inside the text). Well-formed means the shortest form,
// no surrogate and nothing above U+10FFFF. A bad sequence spans the longest start of a sequence that could still
// have become well-formed, at least one byte (the rule of Unicode's "maximal subpart", which Python's and ICU's
// decoders follow): "\xE2\x82" cut short is one bad sequence, "\xC0\xAF" (an overlong form) two, "\xED\xA0\x80" (a
// surrogate) three. Each caller decides what a bad sequence gives: U+FFFD, nothing, or a refusal.
inline Utf8Character decodeUtf8At(std::string_view text, size_t at) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) return {lead, 1, true};
    uint32_t length;
    char32_t value;
    // The second byte's range narrows for the leads where the shortest form and the surrogates are decided.
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, value = lead & 0x0F;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, value = lead & 0x07;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return {0xFFFD, 1, false};
    }
    for (uint32_t k = 1; k < length; ++k) {
        if (at + k >= text.size()) return {0xFFFD, k, false};
        const unsigned char next = byte(at + k);
        if (next < low || next > high) return {0xFFFD, k, false};
        low = 0x80, high = 0xBF;
        value = (value << 6) | (next & 0x3F);
    }
    return {value, length, true};
}

// UTF-8 to UTF-16 into `wide` (its storage reused), a bad sequence becoming U+FFFD or, with skipBad, nothing.
inline void decodeUtf8ToUtf16Into(std::u16string& wide, std::string_view text, bool skipBad) {
    wide.resize(text.size());
    size_t i = 0;
    // ASCII, the common case, unit for byte.
    while (i < text.size() && static_cast<unsigned char>(text[i]) < 0x80) {
        wide[i] = static_cast<char16_t>(text[i]);
        ++i;
    }
    size_t written = i;
    // Never more units than bytes: a surrogate pair comes from four bytes.
    while (i < text.size()) {
        const Utf8Character character = decodeUtf8At(text, i);
        i += character.length;
        if (!character.valid && skipBad) continue;
        const char32_t codePoint = character.codePoint;
        if (codePoint >= 0x10000) {
            wide[written++] = static_cast<char16_t>(0xD800 + ((codePoint - 0x10000) >> 10));
            wide[written++] = static_cast<char16_t>(0xDC00 + ((codePoint - 0x10000) & 0x3FF));
        } else {
            wide[written++] = static_cast<char16_t>(codePoint);
        }
    }
    wide.resize(written);
}

// UTF-8 to UTF-16, a bad sequence becoming U+FFFD or, with skipBad, nothing.
inline std::u16string decodeUtf8ToUtf16(std::string_view text, bool skipBad) {
    std::u16string wide;
    decodeUtf8ToUtf16Into(wide, text, skipBad);
    return wide;
}
