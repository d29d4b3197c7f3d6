#include "common/wide_text.h"

#include "common/utf8_decoder.h"

#include <algorithm>
#include <cstdint>

std::u16string utf8ToWide(std::string_view utf8) { return decodeUtf8ToUtf16(utf8.substr(0, utf8.find('\0')), false); }

std::u16string utf8ToUtf16Skipping(std::string_view utf8) { return decodeUtf8ToUtf16(utf8, true); }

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
