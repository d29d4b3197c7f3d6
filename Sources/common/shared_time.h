// The one conversion between broken-down date/time fields and the stored seconds of DATE, TIME and
// TIMESTAMP values. The compiler (date literals) and the machine (MAKEDATE, conversions) both call it, so a
// literal and a computed value of the same fields always agree. Fields are read as UTC, so a value shows the
// same day on every host, whatever its time zone.
#pragma once

#include <cstdint>
#include <ctime>

// Seconds since 1970-01-01 00:00:00 UTC of the fields (tm_year since 1900, tm_mon 0-11, ...). Out-of-range
// fields are normalised as timegm does (day 32 of January is 1 February); tm_isdst is ignored.
std::int64_t timeFieldsToSeconds(std::tm fields);

// The inverse: the UTC breakdown of a seconds value. False when the value lies outside what the platform
// can break down (fields are then left zeroed).
bool secondsToTimeFields(std::int64_t seconds, std::tm& fields);
