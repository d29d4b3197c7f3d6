/*
 * Reads numbers from text and decides which type a number text stands for. Both parsers trim the
 * text first and pass it to the two whole-text readers, which refuse leftovers and range errors.
 * The integer parser tries a plain integer, then an exact mantissa times a power of ten, and last
 * a double cut to an integer. numberTextType judges the shape alone, so its answer does not show
 * that the text parses.
 */
#include "core/numeric_text.h"

#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>

namespace {

constexpr bool isWhiteSpaceByte(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The "C" locale, so that a host's setlocale never changes what a number text means.
locale_t classicLocale() {
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return locale;
}

// strtod over the whole text: false when nothing was read, something is left, or on a range error.
bool readWholeDouble(const std::string& text, double& out) {
    const char* begin = text.c_str();
    char* end = nullptr;
    // errno is cleared first because strtod does not reset it on success; an old ERANGE would
    // reject a good text.
    errno = 0;
    double value = strtod_l(begin, &end, classicLocale());
    // Comparing end with the full size also refuses text with a zero byte inside, where strtod
    // stops early.
    if (end == begin || end != begin + text.size() || errno == ERANGE) return false;
    out = value;
    return true;
}

// Base-10 strtoll over the whole text, no range error.
bool readWholeLong(const std::string& text, long long& out) {
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    long long value = strtoll_l(begin, &end, 10, classicLocale());
    if (end == begin || end != begin + text.size() || errno == ERANGE) return false;
    out = value;
    return true;
}

size_t findExponentLetter(const std::string& text) { return text.find_first_of("eE"); }

}  // namespace

std::string trimWhiteSpace(std::string_view text) {
    size_t first = 0;
    while (first < text.size() && isWhiteSpaceByte(text[first])) ++first;
    size_t last = text.size();
    while (last > first && isWhiteSpaceByte(text[last - 1])) --last;
    return std::string(text.substr(first, last - first));
}

bool parseDoubleText(std::string_view text, double& out) {
    std::string trimmed = trimWhiteSpace(text);
    if (trimmed.empty()) return false;
    return readWholeDouble(trimmed, out);
}

bool parseIntegerText(std::string_view text, int64_t& out) {
    std::string trimmed = trimWhiteSpace(text);
    if (trimmed.empty()) return false;
    size_t dot = trimmed.find('.');
    size_t exponent = findExponentLetter(trimmed);

    if (dot == std::string::npos && exponent == std::string::npos) {
        long long value = 0;
        // No fallback to double here: 9223372036854775808 fails instead of being rounded.
        if (!readWholeLong(trimmed, value)) return false;
        out = value;
        return true;
    }

    if (dot == std::string::npos) {
        // Whole mantissa times a power of ten, without going through floating point.
        long long mantissa = 0, power = 0;
        std::string exponentText = trimmed.substr(exponent + 1);
        if (readWholeLong(exponentText, power) && power >= 0 &&
            readWholeLong(trimmed.substr(0, exponent), mantissa)) {
            // Negating as unsigned keeps the smallest mantissa, -9223372036854775808, from
            // overflowing.
            uint64_t magnitude = mantissa < 0 ? 0 - static_cast<uint64_t>(mantissa) : static_cast<uint64_t>(mantissa);
            bool overflow = false;
            // A non-zero magnitude overflows within 20 rounds, so a huge exponent does not loop
            // for long. The limit below is the largest value whose tenfold still fits 64 unsigned
            // bits.
            for (long long i = 0; i < power && !overflow; ++i) {
                if (magnitude > 1844674407370955161ULL)
                    overflow = true;
                else
                    magnitude *= 10;
                if (magnitude == 0) break;  // zero stays zero however large the exponent
            }
            constexpr uint64_t twoTo63 = 1ULL << 63;
            if (!overflow) {
                // The negative side reaches one further: a magnitude of 2^63 fits only with a
                // minus sign.
                if (mantissa < 0 && magnitude <= twoTo63) {
                    out = static_cast<int64_t>(0 - magnitude);
                    return true;
                }
                if (mantissa >= 0 && magnitude < twoTo63) {
                    out = static_cast<int64_t>(magnitude);
                    return true;
                }
            }
        }
    }

    double value = 0;
    if (!readWholeDouble(trimmed, value) || !std::isfinite(value)) return false;
    constexpr double twoTo63 = 9223372036854775808.0;
    // 2^63 is exact as a double while the largest int64_t is not, so the upper bound excludes it;
    // casting a value outside the range would be undefined.
    if (value < -twoTo63 || value >= twoTo63) return false;
    out = static_cast<int64_t>(value);
    return true;
}

var_types numberTextType(std::string_view text) {
    std::string trimmed = trimWhiteSpace(text);
    if (trimmed.empty()) return LONG;
    if (trimmed.find('.') != std::string::npos) return DOUBLE;
    size_t exponent = findExponentLetter(trimmed);
    if (exponent == std::string::npos) return LONG;
    if (exponent + 1 == trimmed.size() || trimmed[exponent + 1] == '-') return DOUBLE;
    return LONG;
}

var_types integerLiteralType(int64_t value) { return value >= -32768 && value <= 32767 ? INTEGER : LONG; }
