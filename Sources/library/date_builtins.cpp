#include "library/date_builtins.h"

#include <array>
#include <cmath>
#include <ctime>
#include <limits>
#include <optional>
#include <locale.h>
#include <stdexcept>

#include "common/shared_time.h"
#include "core/global_tables.h"
#include "library/date_parsing.h"

namespace {

locale_t classicTimeLocale() {
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return c;
}

// The fields of the seconds as UTC in the format, into a buffer of `Size` bytes; the empty text when the
// value cannot be broken down or the result does not fit.
template <size_t Size>
std::string formatFields(const std::tm& fields, const std::string& format) {
    char buffer[Size];
    const size_t length = strftime_l(buffer, sizeof buffer, format.c_str(), &fields, classicTimeLocale());
    return std::string(buffer, length);
}

template <size_t Size>
std::string formatSeconds(int64_t seconds, const std::string& format) {
    std::tm fields{};
    if (!secondsToTimeFields(seconds, fields)) return {};
    return formatFields<Size>(fields, format);
}

// Texts made only of characters other than '%' and of '%' followed by one of the admitted directives.
bool isCheckedDateFormat(const std::string& format) {
    static constexpr std::string_view admitted = "aAbBcdfHIjMmpSUWwxXyYzZ";
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%') continue;
        if (++i >= format.size() || admitted.find(format[i]) == std::string_view::npos) return false;
    }
    return true;
}

void checkDateFormat(const std::string& format) {
    if (!isCheckedDateFormat(format)) throw std::runtime_error("Invalid date format string: " + format);
}

int64_t clampShown(int64_t seconds) { return seconds < 0 || seconds > latestShownDate ? 0 : seconds; }

std::string timestampFormat() { return standardDateFormat + " %H:%M:%S"; }

bool isBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

size_t skipBlanks(const std::string& text, size_t pos) {
    while (pos < text.size() && isBlank(text[pos])) ++pos;
    return pos;
}

size_t skipDigits(const std::string& text, size_t pos) {
    while (pos < text.size() && isDigit(text[pos])) ++pos;
    return pos;
}

// A zone designator after a clock time: "Z", or a sign with two digits of hours and, with or without a colon,
// two of minutes. Values hold no zone, so the clock time is taken as written.
size_t skipZone(const std::string& text, size_t pos) {
    if (pos < text.size() && text[pos] == 'Z') return pos + 1;
    if (pos >= text.size() || (text[pos] != '+' && text[pos] != '-')) return pos;
    const size_t hours = pos + 1;
    const size_t digits = skipDigits(text, hours) - hours;
    if (digits == 4) return hours + 4;
    if (digits != 2) return pos;
    const size_t colon = hours + 2;
    if (colon < text.size() && text[colon] == ':' && skipDigits(text, colon + 1) == colon + 3) return colon + 3;
    return colon;
}

// Whether what follows a form's last field at pos leaves nothing unread: blanks only, after a clock time its
// zone, and after its seconds a fraction of a second (dropped: values count whole seconds).
bool onlyTailFollows(const std::string& text, size_t pos, bool afterClock, bool afterSeconds) {
    if (afterSeconds && pos + 1 < text.size() && (text[pos] == '.' || text[pos] == ',') && isDigit(text[pos + 1]))
        pos = skipDigits(text, pos + 1);
    if (afterClock) pos = skipZone(text, pos);
    return skipBlanks(text, pos) == text.size();
}

struct ClockForm {
    const char* format;
    bool seconds;
};
// The clock time after a day, from the longest form on, so that a form only counts where it reads to the end.
constexpr std::array<ClockForm, 4> clockForms = {{
    {"T%H:%M:%S", true}, {" %H:%M:%S", true}, {"T%H:%M", false}, {" %H:%M", false}}};

// A day's format alone and followed by each clock form.
struct DayForms {
    explicit DayForms(const std::string& format) : day(format) {
        for (size_t i = 0; i < clockForms.size(); ++i) withClock[i] = format + clockForms[i].format;
    }
    std::string day;
    std::array<std::string, clockForms.size()> withClock;
};

// The fields of the text read whole as the day followed by a clock time or, with dayAlone, by nothing;
// nothing where no form reads the whole text.
std::optional<std::tm> readWhole(const std::string& text, const DayForms& forms, bool dayAlone) {
    for (size_t i = 0; i < clockForms.size(); ++i) {
        std::tm fields{};
        size_t end = 0;
        if (readDateTimeFieldsUpTo(text, forms.withClock[i], fields, end) &&
            onlyTailFollows(text, end, true, clockForms[i].seconds))
            return fields;
    }
    std::tm fields{};
    size_t end = 0;
    if (dayAlone && readDateTimeFieldsUpTo(text, forms.day, fields, end) && onlyTailFollows(text, end, false, false))
        return fields;
    return std::nullopt;
}

// The ISO forms need the year written with four digits (ISO 8601's form), so that "11-12-2019" or "11-12-20"
// is never read as a day of the year 11.
bool startsWithFourDigitYear(const std::string& text) {
    const size_t start = skipBlanks(text, 0);
    return skipDigits(text, start) == start + 4 && start + 4 < text.size() && text[start + 4] == '-';
}

std::optional<std::tm> readWholeIso(const std::string& text) {
    static const DayForms iso("%Y-%m-%d");
    if (!startsWithFourDigitYear(text)) return std::nullopt;
    return readWhole(text, iso, true);
}

int64_t dayOfFields(std::tm fields) {
    fields.tm_hour = fields.tm_min = fields.tm_sec = 0;
    return tmToSeconds(fields);
}

int64_t floorDivide(int64_t a, int64_t b) { return a / b - ((a % b != 0 && (a < 0) != (b < 0)) ? 1 : 0); }

// The seconds of the calendar fields, normalised as a calendar does (month 13 is January of the next year,
// day 32 the first of the next month).
int64_t calendarSeconds(int64_t year, int64_t month, int32_t day, int32_t hour, int32_t minute, int32_t second) {
    const int64_t months = year * 12 + (month - 1);
    const int64_t normalisedYear = floorDivide(months, 12);
    const int64_t yearsSince1900 = normalisedYear - 1900;
    if (yearsSince1900 < std::numeric_limits<int>::min() || yearsSince1900 > std::numeric_limits<int>::max())
        return -1;
    std::tm fields{};
    fields.tm_year = static_cast<int>(yearsSince1900);
    fields.tm_mon = static_cast<int>(months - normalisedYear * 12);
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    return timeFieldsToSeconds(fields);
}

// The local zone's offset from UTC at that moment, in whole minutes as "%z" shows it.
int64_t localOffsetSeconds(int64_t now) {
    const std::time_t moment = static_cast<std::time_t>(now);
    std::tm local{};
    if (localtime_r(&moment, &local) == nullptr) return 0;
    return local.tm_gmtoff / 60 * 60;
}

}  // namespace

std::string dateToText(int64_t seconds) { return formatSeconds<80>(clampShown(seconds), standardDateFormat); }

// Every day a timestamp shows is shown: the clamp to 1900 .. 2100 printed other days as 1970-01-01.
std::string dateToTextFormatted(int64_t seconds, const std::string& format) {
    std::tm fields{};
    if (!secondsToTimeFields(seconds, fields))
        throw std::runtime_error("Error D2AF: gmtime_s failed for value: " + std::to_string(seconds));
    checkDateFormat(format);
    return formatFields<200>(fields, format);
}

std::string timeToText(int64_t seconds) { return formatSeconds<80>(seconds, "%H:%M:%S"); }

std::string timeToTextFormatted(int64_t seconds, const std::string& format) {
    return formatSeconds<80>(seconds, format);
}

std::string timestampToText(int64_t seconds) { return formatSeconds<80>(seconds, timestampFormat()); }

std::string timestampToTextFormatted(int64_t seconds, const std::string& format) {
    std::tm fields{};
    const bool brokenDown = secondsToTimeFields(seconds, fields);
    checkDateFormat(format);
    return brokenDown ? formatFields<80>(fields, format) : std::string();
}

// The host's format reads as it always has (text after it passed over); the other forms count only where
// they read the whole text.
int64_t textToDate(const std::string& text) {
    const int64_t seconds = parseFormattedDateTime(text, 0, standardDateFormat);
    if (seconds != -1) return seconds;
    if (const std::optional<std::tm> fields = readWholeIso(text)) return dayOfFields(*fields);
    static const DayForms dotted("%d.%m.%Y");
    if (const std::optional<std::tm> fields = readWhole(text, dotted, true)) return dayOfFields(*fields);
    return -1;
}

int64_t textToTimestamp(const std::string& text) {
    const int64_t seconds = parseFormattedDateTime(text, 0, timestampFormat());
    if (seconds != -1) return seconds;
    if (const std::optional<std::tm> fields = readWholeIso(text)) return tmToSeconds(*fields);
    if (const std::optional<std::tm> fields = readWhole(text, DayForms(standardDateFormat), false))
        return tmToSeconds(*fields);
    return -1;
}

int64_t textToTime(const std::string& text) { return parseTimeText(text, 0, "%H:%M:%S"); }

int64_t parameterTextToDateTime(int32_t tag, const std::string& text, const std::vector<std::string>& names,
                                size_t index) {
    int64_t seconds = -1;
    const char* kind = "timestamp";
    if (tag == TIME) {
        // A2T reads what it can; a text is taken once it gives the hour.
        std::tm fields{};
        if (readDateTimeFields(text, "%H", fields)) seconds = textToTime(text);
        kind = "time";
    } else if (tag == DATE) {
        seconds = textToDate(text);
        kind = "date";
    } else {
        seconds = textToTimestamp(text);
    }
    if (seconds == -1) {
        const std::string parameter = index < names.size() ? names[index] : std::to_string(index + 1);
        throw std::runtime_error("Parameter " + parameter + ": \"" + text + "\" is not a " + kind);
    }
    return seconds;
}

int64_t parseSqlDateTime(const std::string& text, int32_t tag) {
    switch (tag) {
    case TIMESTAMP: return parseFormattedDateTime(text, 0, "%Y-%m-%d %H:%M:%S");
    case DATE: return parseFormattedDateTime(text, 0, "%Y-%m-%d");
    case TIME: return parseTimeText(text, 0, "%H:%M:%S");
    default: return parseFormattedDateTime(text, 0, timestampFormat());
    }
}

void checkDateTimeArguments(int32_t count, int32_t target) {
    switch (target) {
    case DATE:
        if (count != 3) throw std::runtime_error("Incorrect number of parameters for date conversion");
        return;
    case TIME:
        if (count != 2 && count != 3) throw std::runtime_error("Incorrect number of parameters for time conversion");
        return;
    case TIMESTAMP:
        if (count != 5 && count != 6)
            throw std::runtime_error("Incorrect number of parameters for timestamp conversion");
        return;
    default:
        throw std::runtime_error("Date conversion called with wrong target type");
    }
}

int64_t makeDateTime(const int32_t* numbers, int32_t count, int32_t target) {
    checkDateTimeArguments(count, target);
    switch (target) {
    case DATE:
        return calendarSeconds(fullYear(numbers[2]), numbers[0], numbers[1], 0, 0, 0);
    case TIME:
        return calendarSeconds(1970, 1, 1, numbers[0], numbers[1], count == 3 ? numbers[2] : 0);
    default:
        return calendarSeconds(fullYear(numbers[2]), numbers[0], numbers[1], numbers[3], numbers[4],
                               count == 6 ? numbers[5] : 0);
    }
}

int64_t nowLocal(const RuntimeValue* hours) {
    const auto now = static_cast<int64_t>(std::time(nullptr));
    if (hours == nullptr) return addSeconds(now, localOffsetSeconds(now));
    int64_t offset = 0;
    if (hours->type == INTEGER) {
        offset = int64_t{hours->intValue} * 3600;
    } else if (hours->type == DOUBLE) {
        const double rounded = std::round(hours->doubleValue * 3600.0);
        const bool representable = rounded >= -9223372036854775808.0 && rounded < 9223372036854775808.0;
        const int64_t whole = representable ? static_cast<int64_t>(rounded) : std::numeric_limits<int64_t>::min();
        offset = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(whole)));
    }
    return addSeconds(now, offset);
}
