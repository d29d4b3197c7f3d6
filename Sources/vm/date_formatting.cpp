/*
 * Turns a count of seconds into text: the shared time code splits it into fields, and strftime
 * formats them with one "C" locale object, created on first use and kept.
 */
#include "vm/date_formatting.h"

#include <ctime>
#include <locale.h>

#include "common/shared_time.h"

namespace {

locale_t classicTimeLocale() {
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return c;
}

}  // namespace

std::string formatSeconds(int64_t seconds, const std::string& format) {
    std::tm fields{};
    if (!secondsToTimeFields(seconds, fields)) return {};
    char buffer[80];
    // A result that does not fit with its terminator gives length 0, and so an empty text.
    const size_t length = strftime_l(buffer, sizeof buffer, format.c_str(), &fields, classicTimeLocale());
    return std::string(buffer, length);
}
