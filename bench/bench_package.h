#pragma once
// Compiles a benchmark's ZEV programs and installs their package as the plug-in does, so every benchmark that
// runs ZEV code starts the same way.
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "common/console_output.h"
#include "compiler/compiler.h"
#include "compiler/lexer.h"
#include "core/loaded_package.h"
#include "core/package_writer.h"

// Whether the package of the source at path is installed, told by one of its functions; else the compiler's or
// the installer's reason is on standard error.
inline bool installBenchmarkPackage(const std::string& path, const char* oneOfItsFunctions) {
    std::ifstream in(path);
    std::ostringstream source;
    source << in.rdbuf();
    compilePackage(tokenize(source.str()), "");
    if (compilerState.errorCount != 0) {
        std::cerr << consoleOutput.str();
        return false;
    }
    FunctionLocation probe;
    if (!findFunctionByName(oneOfItsFunctions, probe)) {
        try {
            installPackage(lastOutput);  // the package text the compiler left
        } catch (const std::exception& error) {
            std::cerr << error.what() << "\n";
        }
    }
    if (!findFunctionByName(oneOfItsFunctions, probe)) {
        std::cerr << "The benchmark package was not installed:\n" << consoleOutput.str();
        return false;
    }
    return true;
}
