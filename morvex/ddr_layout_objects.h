#pragma once
// Text helpers of the layout-object lines of a design report.
#include <cstdint>
#include <string>

// Control characters, "&#10;", "&#09;" and every "self" removed, then white space collapsed.
std::string cleanCssText(const std::string& text);
// "62.0000000" -> "62", "12.5000" -> "12.5"; a text without "." is returned unchanged.
std::string trimTrailingZeros(const std::string& text);

// Layout objects, tab panels and the elements inside field, text and button objects are read by handlers
// that call each other; past this many open handlers the report is refused, long before the stack runs out.
constexpr int32_t maxLayoutNesting = 256;
