#pragma once
// Dates, times and timestamps as the machine prints them.
#include <cstdint>
#include <string>

// The seconds broken down as UTC and formatted by strftime in the "C" locale into at most 79 characters;
// empty when either fails.
std::string formatSeconds(int64_t seconds, const std::string& format);
