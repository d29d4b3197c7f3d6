#pragma once
// The standalone compile of one source file: its used packages are resolved through the dependency database
// and installed, the source is compiled into a package file, and the package is recorded in the database.
#include <cstdint>
#include <string>
#include <vector>

#include "compiler/lexer.h"

// True when the package was compiled and written. Reports on standard output ("<input>:0:0: error: ...").
bool compileFile(const std::string& inputPath, const std::string& outputPath, int32_t debugLevel);

// Reads a package file and installs it; false (after a message on standard output) when it cannot be read
// or is not a package.
bool loadCompiledPackage(const std::string& path);

// What a source declares about itself: the package name (empty without a package statement) and the used
// names in the order of their first use, each once. The last token is never taken as a keyword.
struct SourceDeclarations {
    std::string packageName;
    std::vector<std::string> usedNames;
};
SourceDeclarations scanSourceDeclarations(const std::vector<Token>& tokens);
