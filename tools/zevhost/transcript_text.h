#pragma once
// How zevhost writes texts on its transcript lines.
#include <string>
#include <string_view>

// C escapes: \n \r \t \\ \" and \xNN for other control bytes; everything else (UTF-8 included) as it is.
std::string cEscaped(std::string_view text);
