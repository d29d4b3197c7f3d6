#pragma once
// Reading dates and times from text into the machine's seconds. Dates, times and timestamps are the seconds
// of their calendar fields counted as UTC; no time zone is involved, so a value reads the same on every host.
#include <cstdint>
#include <ctime>
#include <string>

// The year of date(m, d, y): below 70 is 20xx, 70 to 99 is 19xx, any other year stays. A year written with one
// or two digits in a text is read the same way (%Y and %y alike).
int64_t fullYear(int32_t year);

// The fields counted as UTC (not normalised first: day 0 is the last day of the month before), minus 3600
// when the daylight-saving flag is positive.
int64_t tmToSeconds(const std::tm& record);

// Reads the text with a strptime format (%d %e %m %Y %y %H %k %I %l %p %M %S %j %b %B %h %a %A %n %t %T %D %F
// %R %%; English month and day names whatever the process locale). Text after the format is ignored. Fields
// are filled as far as the reading got; false when it did not get through the whole format.
bool readDateTimeFields(const std::string& text, const std::string& format, std::tm& fields);
// The same; end receives the position in the text up to which the format read.
bool readDateTimeFieldsUpTo(const std::string& text, const std::string& format, std::tm& fields, size_t& end);

// Seconds of what the text gives under the format, or -1 when it does not match. Fields the format does not
// read stay 0.
int64_t parseFormattedDateTime(const std::string& text, int dstFlag, const std::string& format);

// Hours * 3600 + minutes * 60 + seconds of what could be read; never fails (the flag has no effect).
int64_t parseTimeText(const std::string& text, int dstFlag, const std::string& format);
