#pragma once
// Version-4 UUIDs from the system's random source, for mail boundaries and content ids and the names of
// workbook pictures.
#include <string>

// 36 characters, lower-case hex in the groups 8-4-4-4-12. A failing random source throws std::runtime_error
// "RAND_bytes failed".
std::string randomUuidText();
