#pragma once
// Whether bytes are well-formed UTF-8: shortest forms only, no surrogates, nothing above U+10FFFF; and where a
// UTF-8 text may be cut.
#include <cstddef>
#include <string_view>

// The offset of the first byte that starts no well-formed sequence (a stray continuation byte, a cut
// sequence, an overlong form, a surrogate, a code point past U+10FFFF); npos when the whole text is UTF-8.
inline size_t invalidUtf8Offset(std::string_view text) {
    const auto* b = reinterpret_cast<const unsigned char*>(text.data());
    const size_t size = text.size();
    size_t i = 0;
    while (i < size) {
        const unsigned char lead = b[i];
        if (lead < 0x80) {
            ++i;
            continue;
        }
        size_t length;
        char32_t value;
        if ((lead & 0xE0) == 0xC0) {
            length = 2, value = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3, value = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4, value = lead & 0x07;
        } else {
            return i;
        }
        if (size - i < length) return i;
        for (size_t k = 1; k < length; ++k) {
            if ((b[i + k] & 0xC0) != 0x80) return i;
            value = (value << 6) | (b[i + k] & 0x3F);
        }
        static constexpr char32_t smallestOfLength[5] = {0, 0, 0x80, 0x800, 0x10000};
        if (value < smallestOfLength[length] || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF)
            return i;
        i += length;
    }
    return std::string_view::npos;
}

inline bool isWellFormedUtf8(std::string_view text) { return invalidUtf8Offset(text) == std::string_view::npos; }

// The text's first limit bytes, or fewer, so that no sequence is split: the cut backs off continuation bytes
// to where a character begins. The whole text when it holds no more than limit bytes.
inline std::string_view utf8Prefix(std::string_view text, size_t limit) {
    if (text.size() <= limit) return text;
    size_t cut = limit;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return text.substr(0, cut);
}
