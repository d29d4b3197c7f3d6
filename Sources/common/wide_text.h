#pragma once
// UTF-8 and UTF-16 texts at the desktop's and the legacy exchange's edges.
#include <cstdint>
#include <string>
#include <string_view>

#include "common/utf8_encoder.h"

// The text up to its first zero byte as UTF-16; invalid byte sequences become U+FFFD.
std::u16string utf8ToWide(std::string_view utf8);

// The conversions of the dialogs: byte sequences or code units that are not valid are skipped.
std::u16string utf8ToUtf16Skipping(std::string_view utf8);
std::string utf16ToUtf8Skipping(std::u16string_view utf16);

