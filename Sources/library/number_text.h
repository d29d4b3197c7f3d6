#pragma once
// Text forms of numbers shared by the machine's conversions, PRINT and the FileMaker bridge. None of them
// depends on the process locale: the decimal point is always ".".
#include <cstdint>
#include <string>

// As printf "%f": six decimals, no exponent, "inf" / "nan" for those.
std::string doubleToText(double value);
// As a stream's default formatting (printf "%g"): six significant digits, no trailing zeros.
std::string doubleToShortText(double value);
// printf of one double under a format that holds exactly one floating conversion (flags, width and precision
// allowed) and any number of "%%". Throws std::invalid_argument naming the format otherwise.
std::string formatDoubleText(const std::string& format, double value);
// The size of formatDoubleText's result, counted without building it (the C library's count; the largest
// size when it cannot count that far). A width or precision past limit is returned as the size without
// asking the C library. Throws as formatDoubleText does for a format it refuses.
uint64_t formattedDoubleSize(const std::string& format, double value, uint64_t limit);
