#pragma once
// Text helpers of the layout-object lines of a design report.
#include <cstdint>
#include <string>
#include <string_view>

// Control characters, "&#10;", "&#09;" and every "self" removed, then white space collapsed.
std::string cleanCssText(const std::string& text);
// "62.0000000" -> "62", "12.5000" -> "12.5"; a text without "." is returned unchanged.
std::string trimTrailingZeros(const std::string& text);
// The part of text that trimTrailingZeros keeps, without a copy.
std::string_view trailingZerosTrimmed(std::string_view text);
