#include "common/wide_text.h"

#include <algorithm>
#include <cstdint>

namespace {

// UTF-8 to UTF-16; each invalid sequence becomes U+FFFD, or nothing when `skipInvalid`. A sequence cut short
// ends before the byte that breaks it, so a valid character after it is kept.
std::u16string decodeUtf8(std::string_view text, bool skipInvalid) {
    std::u16string wide;
    wide.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        uint32_t codePoint = 0;
        size_t length = 0;
        uint32_t minimum = 0;
        if (lead < 0x80) { codePoint = lead; length = 1; }
        else if (lead >= 0xC2 && lead <= 0xDF) { codePoint = lead & 0x1F; length = 2; minimum = 0x80; }
        else if (lead >= 0xE0 && lead <= 0xEF) { codePoint = lead & 0x0F; length = 3; minimum = 0x800; }
        else if (lead >= 0xF0 && lead <= 0xF4) { codePoint = lead & 0x07; length = 4; minimum = 0x10000; }
        size_t taken = 1;
        bool valid = length > 0;
        for (size_t k = 1; valid && k < length; ++k) {
            if (i + k >= text.size() || (static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) {
                valid = false;
                break;
            }
            codePoint = (codePoint << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
            taken = k + 1;
        }
        if (valid && (codePoint < minimum || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)))
            valid = false;
        if (!valid) {
            // One replacement for the longest start of a sequence that could still have been valid.
            if (!skipInvalid) wide.push_back(u'\uFFFD');
            i += length > 1 ? std::max<size_t>(taken, 1) : 1;
            continue;
        }
        if (codePoint >= 0x10000) {
            codePoint -= 0x10000;
            wide.push_back(static_cast<char16_t>(0xD800 + (codePoint >> 10)));
            wide.push_back(static_cast<char16_t>(0xDC00 + (codePoint & 0x3FF)));
        } else {
            wide.push_back(static_cast<char16_t>(codePoint));
        }
        i += length;
    }
    return wide;
}

}  // namespace

std::u16string utf8ToWide(std::string_view utf8) { return decodeUtf8(utf8.substr(0, utf8.find('\0')), false); }

std::u16string utf8ToUtf16Skipping(std::string_view utf8) { return decodeUtf8(utf8, true); }

std::string utf16ToUtf8Skipping(std::u16string_view utf16) {
    std::string utf8;
    utf8.reserve(utf16.size());
    for (size_t i = 0; i < utf16.size(); ++i) {
        uint32_t codePoint = utf16[i];
        if (codePoint >= 0xD800 && codePoint <= 0xDBFF) {
            if (i + 1 >= utf16.size() || utf16[i + 1] < 0xDC00 || utf16[i + 1] > 0xDFFF) continue;  // lone high
            codePoint = 0x10000 + ((codePoint - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
            ++i;
        } else if (codePoint >= 0xDC00 && codePoint <= 0xDFFF) {
            continue;  // lone low surrogate
        }
        appendUtf8(utf8, codePoint);
    }
    return utf8;
}
