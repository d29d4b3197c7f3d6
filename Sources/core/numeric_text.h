#pragma once
// What a number written as text means, shared by the compiler's literals and the machine's conversions.
// Independent of the process locale: "." is the decimal point, white space is the six ASCII space bytes.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/runtime_value.h"

std::string trimWhiteSpace(std::string_view text);
// The whole trimmed text as a double (strtod forms, also inf and nan); false on junk or a range error.
bool parseDoubleText(std::string_view text, double& out);
// Whole base-10 integers, integers with a non-negative exponent (1e3 = 1000 exactly), else a finite double
// within the 64-bit range, truncated. The output is written only on success.
bool parseIntegerText(std::string_view text, int64_t& out);
// DOUBLE when the text has a "." or an exponent that is last or followed by "-"; LONG otherwise.
var_types numberTextType(std::string_view text);
// INTEGER for the 16-bit range, LONG otherwise.
var_types integerLiteralType(int64_t value);
