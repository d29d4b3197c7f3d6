/*
 * Converts both ways through timegm and gmtime_r, so the host's time zone plays no part.
 */
#include "common/shared_time.h"

static_assert(sizeof(std::time_t) == 8, "dates need a 64-bit time_t");

std::int64_t timeFieldsToSeconds(std::tm fields)
{
    fields.tm_isdst = 0;
    return static_cast<std::int64_t>(timegm(&fields));
}

bool secondsToTimeFields(std::int64_t seconds, std::tm& fields)
{
    fields = std::tm{};
    std::time_t value = static_cast<std::time_t>(seconds);
    std::tm result{};
    // Null when the year does not fit tm_year, an int.
    if (gmtime_r(&value, &result) == nullptr)
        return false;
    fields = result;
    return true;
}
