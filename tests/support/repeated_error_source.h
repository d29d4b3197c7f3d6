#pragma once
// A source whose errors repeat without end: a macro naming an undeclared identifier of nameBytes bytes, used
// uses times.
#include <string>

namespace zevtest {

inline std::string repeatedErrorSource(size_t nameBytes = 10000, int uses = 300) {
    std::string source = "package big;\nfunction f()\nint x;\nmacro m()\n  x = " + std::string(nameBytes, 'v') +
                         ";\nendmacro\n";
    for (int k = 0; k < uses; ++k) source += "m();\n";
    return source + "end\n";
}

}  // namespace zevtest
