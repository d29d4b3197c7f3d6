/*
 * Percent-encodes text in two passes over one table of bytes that pass unchanged: the first gives
 * the exact size, the second builds the result in memory reserved for it.
 */
#include "vm/url_encoding.h"

#include <array>

namespace {

constexpr std::array<bool, 256> unreservedUrlBytes = [] {
    std::array<bool, 256> table{};
    for (int c = 0; c < 256; ++c)
        table[c] = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                   c == '.' || c == '_' || c == '~';
    return table;
}();

}  // namespace

uint64_t urlEncodedSize(const std::string& text) {
    uint64_t size = text.size();
    // An escaped byte grows from one to three, hence 2 more: "a b" gives 3 + 2 = 5.
    for (char ch : text) size += unreservedUrlBytes[static_cast<unsigned char>(ch)] ? 0 : 2;
    return size;
}

std::string urlEncode(const std::string& text, size_t encodedSize) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(encodedSize);
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (unreservedUrlBytes[c]) {
            out += ch;
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}
