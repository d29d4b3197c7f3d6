#pragma once
// The one UTF-8 encoder of the tree: header-only, so that every library and program uses it without linking
// more than it needs.
#include <cstdint>
#include <string>
#include <string_view>

// Appends one code point in UTF-8: nothing above U+10FFFF; a surrogate value is encoded as it is (callers that
// must write well-formed UTF-8 turn lone surrogates into U+FFFD first).
inline void appendUtf8(std::string& utf8, uint32_t codePoint) {
    if (codePoint < 0x80) {
        utf8 += static_cast<char>(codePoint);
    } else if (codePoint < 0x800) {
        const char bytes[] = {static_cast<char>(0xC0 | (codePoint >> 6)), static_cast<char>(0x80 | (codePoint & 0x3F))};
        utf8.append(bytes, sizeof bytes);
    } else if (codePoint < 0x10000) {
        const char bytes[] = {static_cast<char>(0xE0 | (codePoint >> 12)),
                              static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)),
                              static_cast<char>(0x80 | (codePoint & 0x3F))};
        utf8.append(bytes, sizeof bytes);
    } else if (codePoint <= 0x10FFFF) {
        const char bytes[] = {static_cast<char>(0xF0 | (codePoint >> 18)),
                              static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F)),
                              static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)),
                              static_cast<char>(0x80 | (codePoint & 0x3F))};
        utf8.append(bytes, sizeof bytes);
    }
}

// The UTF-8 form of one code point, by the rules of appendUtf8.
inline std::string codePointToUtf8(uint32_t codePoint) {
    std::string utf8;
    appendUtf8(utf8, codePoint);
    return utf8;
}

// UTF-16 to UTF-8: a surrogate pair is one code point; a lone surrogate becomes U+FFFD or, with skipLone, nothing.
inline std::string encodeUtf16AsUtf8(std::u16string_view utf16, bool skipLone) {
    std::string utf8;
    utf8.reserve(utf16.size());
    for (size_t i = 0; i < utf16.size(); ++i) {
        uint32_t codePoint = utf16[i];
        if (codePoint >= 0xD800 && codePoint <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
            utf16[i + 1] <= 0xDFFF) {
            codePoint = 0x10000 + ((codePoint - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
            ++i;
        } else if (codePoint >= 0xD800 && codePoint <= 0xDFFF) {
            if (skipLone) continue;
            codePoint = 0xFFFD;
        }
        appendUtf8(utf8, codePoint);
    }
    return utf8;
}
