#include "library/number_text.h"

#include <algorithm>
#include <charconv>
#include <clocale>
#include <cstdio>
#include <locale.h>
#include <stdexcept>
#include <system_error>

namespace {

std::string toChars(double value, std::chars_format form, int precision) {
    // "%f" of the largest double has 309 integer digits plus six decimals.
    char buffer[400];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, form, precision);
    if (error != std::errc()) return {};
    return std::string(buffer, end);
}

bool isFloatConversion(char c) {
    switch (c) {
    case 'f': case 'F': case 'e': case 'E': case 'g': case 'G': case 'a': case 'A':
        return true;
    default:
        return false;
    }
}

// A decimal field of a format, read without overflow: past the cap it stays at the cap.
uint64_t readFormatNumber(const std::string& format, size_t& i) {
    constexpr uint64_t cap = uint64_t{1} << 62;
    uint64_t number = 0;
    while (i < format.size() && format[i] >= '0' && format[i] <= '9') {
        number = std::min(cap, number * 10 + static_cast<uint64_t>(format[i] - '0'));
        ++i;
    }
    return number;
}

// True when the format holds exactly one floating conversion and otherwise only "%%"; widest is set to the
// larger of that conversion's width and precision.
bool isSingleDoubleFormat(const std::string& format, uint64_t& widest) {
    int conversions = 0;
    widest = 0;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%') continue;
        ++i;
        if (i < format.size() && format[i] == '%') continue;
        while (i < format.size() && (format[i] == '-' || format[i] == '+' || format[i] == ' ' || format[i] == '#' ||
                                     format[i] == '0' || format[i] == '\''))
            ++i;
        widest = readFormatNumber(format, i);
        if (i < format.size() && format[i] == '.') {
            ++i;
            widest = std::max(widest, readFormatNumber(format, i));
        }
        if (i >= format.size() || !isFloatConversion(format[i])) return false;
        ++conversions;
    }
    return conversions == 1;
}

locale_t classicLocale() {
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return c;
}

uint64_t checkSingleDoubleFormat(const std::string& format) {
    uint64_t widest = 0;
    if (!isSingleDoubleFormat(format, widest))
        throw std::invalid_argument("Invalid format for a floating-point number: " + format);
    return widest;
}

// The host may have switched the process locale; the decimal point stays ".".
struct ClassicLocaleScope {
    locale_t previous = uselocale(classicLocale());
    ~ClassicLocaleScope() { uselocale(previous); }
};

}  // namespace

std::string doubleToText(double value) { return toChars(value, std::chars_format::fixed, 6); }

std::string doubleToShortText(double value) { return toChars(value, std::chars_format::general, 6); }

uint64_t formattedDoubleSize(const std::string& format, double value, uint64_t limit) {
    // The C library allocates about the precision while it counts: a width or precision past the limit is
    // answered from the format alone.
    const uint64_t widest = checkSingleDoubleFormat(format);
    if (widest > limit) return widest;
    const ClassicLocaleScope scope;
    const int length = std::snprintf(nullptr, 0, format.c_str(), value);
    return length >= 0 ? static_cast<uint64_t>(length) : UINT64_MAX;  // past INT_MAX the C library gives up
}

std::string formatDoubleText(const std::string& format, double value) {
    checkSingleDoubleFormat(format);
    const ClassicLocaleScope scope;
    std::string out;
    const int length = std::snprintf(nullptr, 0, format.c_str(), value);
    if (length > 0) {
        out.resize(static_cast<size_t>(length) + 1);
        std::snprintf(out.data(), out.size(), format.c_str(), value);
        out.resize(static_cast<size_t>(length));
    }
    return out;
}
