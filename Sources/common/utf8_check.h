#pragma once
// Whether bytes are well-formed UTF-8: shortest forms only, no surrogates, nothing above U+10FFFF; and where a
// UTF-8 text may be cut.
#include <cstddef>
#include <string_view>

#include "common/utf8_decoder.h"

// The offset of the first byte that starts no well-formed sequence (a stray continuation byte, a cut
// sequence, an overlong form, a surrogate, a code point past U+10FFFF); npos when the whole text is UTF-8.
inline size_t invalidUtf8Offset(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++i;
            continue;
        }
        const Utf8Character character = decodeUtf8At(text, i);
        if (!character.valid) return i;
        i += character.length;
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
