#pragma once
// The language's dates, times and timestamps: conversions to and from text, values built from calendar
// numbers, the current time, and the day and second arithmetic. Values are the seconds of their calendar
// fields counted as UTC (a DATE is the seconds of its midnight, a TIME the seconds of the day), so a value
// shows the same fields on every host whatever its time zone.
#include <cstdint>
#include <string>
#include <vector>

#include "core/runtime_value.h"

constexpr int64_t secondsPerDay = 86400;
// 2100-01-01 00:00:00: D2A shows dates up to it.
constexpr int64_t latestShownDate = 4102444800;

// D2A: in the host's date format; values outside 1970-01-01 .. 2100-01-01 show as 1970-01-01.
std::string dateToText(int64_t seconds);
// D2AF: in the given format, which may hold only the directives %a %A %b %B %c %d %f %H %I %j %M %m %p %S %U
// %W %w %x %X %y %Y %z %Z; every value a timestamp formats (years 1 to 9999 and beyond) shows its own day.
// Throws "Invalid date format string: " and the format.
std::string dateToTextFormatted(int64_t seconds, const std::string& format);
// T2A and T2AF (the format unchecked).
std::string timeToText(int64_t seconds);
std::string timeToTextFormatted(int64_t seconds, const std::string& format);
// TS2A (the host's date format and the time) and TS2AF (checked as for D2AF).
std::string timestampToText(int64_t seconds);
std::string timestampToTextFormatted(int64_t seconds, const std::string& format);

// A2D and A2TS: the host's format first (text after it passed over), then forms that count only where they
// read the whole text: the ISO day (a four-digit year, "1899-12-31" too) alone or with a clock time ("T" or a
// blank, then HH:MM or HH:MM:SS, a fraction of a second and a zone "Z" or "+01:00" passed over); for A2D the
// day of "11.12.2019" with or without a clock time, for A2TS the host's day with a clock time of HH:MM too.
// A2D gives the day of a text with a clock time. -1 when nothing reads.
int64_t textToDate(const std::string& text);
int64_t textToTimestamp(const std::string& text);
// A2T: the seconds of the day of what "%H:%M:%S" reads (fields not read count 0).
int64_t textToTime(const std::string& text);
// A text given for a DATE, TIME or TIMESTAMP parameter (the tag), read as A2D, A2T and A2TS read it. A text
// none of them reads is refused by a runtime error naming the parameter and the text: parameter index by its
// name in names, or by its number where names has none.
int64_t parameterTextToDateTime(int32_t tag, const std::string& text, const std::vector<std::string>& names,
                                size_t index);
// A column text of an SQL result as the seconds of a bound variable of that tag.
int64_t parseSqlDateTime(const std::string& text, int32_t tag);

// MAKEDATE: the numbers the target takes (DATE month, day, year; TIME hour, minute [, second]; TIMESTAMP
// month, day, year, hour, minute [, second]). Throws for a wrong count or target.
void checkDateTimeArguments(int32_t count, int32_t target);
// Two-digit years are read as 1970 .. 2069; fields out of range carry over as a calendar does.
int64_t makeDateTime(const int32_t* numbers, int32_t count, int32_t target);

// NOW: the wall clock counted as UTC. With `hours`, that many hours east of UTC (an INTEGER or a DOUBLE;
// any other value counts 0), without it the local zone's offset.
int64_t nowLocal(const RuntimeValue* hours);

// Day arithmetic; products and sums wrap instead of overflowing.
inline int64_t daysToSeconds(int64_t days) {
    return static_cast<int64_t>(static_cast<uint64_t>(days) * static_cast<uint64_t>(secondsPerDay));
}
inline int64_t addSeconds(int64_t seconds, int64_t more) {
    return static_cast<int64_t>(static_cast<uint64_t>(seconds) + static_cast<uint64_t>(more));
}
