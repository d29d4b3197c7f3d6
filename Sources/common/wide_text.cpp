/*
 * Converts between UTF-8 and UTF-16 by handing each text to the shared decoder or encoder,
 * choosing only the range and the flag for invalid input.
 */
#include "common/wide_text.h"

#include "common/utf8_decoder.h"

#include <cstdint>

// Without a zero byte find gives npos, and substr then keeps the whole text.
std::u16string utf8ToWide(std::string_view utf8) { return decodeUtf8ToUtf16(utf8.substr(0, utf8.find('\0')), false); }

std::u16string utf8ToUtf16Skipping(std::string_view utf8) { return decodeUtf8ToUtf16(utf8, true); }

std::string utf16ToUtf8Skipping(std::u16string_view utf16) { return encodeUtf16AsUtf8(utf16, true); }
