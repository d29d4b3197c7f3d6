#include "compiler/compile_driver.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string_view>
#include <unordered_set>

#include "common/files/file_layer.h"
#include "compiler/compiler_services.h"
#include "compiler/dependency_db.h"
#include "compiler/source_text.h"
#include "core/package_writer.h"

namespace fs = std::filesystem;

namespace {

// False for a missing file, one that cannot be opened, no regular file (a folder, a FIFO) or one past the text
// limit.
bool readWholeFile(const std::string& path, std::string& content) {
    return !files::readFile(path, content);
}

// Package files made on Windows have CRLF line ends; the loader expects LF.
std::string withLineFeeds(const std::string& text) {
    std::string result;
    result.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            continue;
        result += text[i];
    }
    return result;
}

// Recorded paths are absolute, so a package compiled in one folder can be used from any other.
std::string absolutePackagePath(const std::string& path) {
    std::error_code ec;
    const fs::path absolute = fs::absolute(path, ec);
    return ec ? path : absolute.lexically_normal().string();
}

// An exception's message on the one line of its report: the loader's messages begin with a line end.
std::string exceptionLineText(std::string_view message) {
    const size_t begin = message.find_first_not_of("\r\n");
    if (begin == std::string_view::npos) return "";
    const size_t end = message.find_last_not_of("\r\n");
    return diagnosticLineText(message.substr(begin, end + 1 - begin));
}

}  // namespace

SourceDeclarations scanSourceDeclarations(const std::vector<Token>& tokens) {
    SourceDeclarations declarations;
    std::unordered_set<std::string> used;
    for (size_t i = 0; i + 1 < tokens.size(); ++i) {
        // The names as package headers keep them, so that the database finds what a `use` names.
        if (tokenIsWord(tokens[i], "package")) {
            declarations.packageName = storedPackageName(std::string(tokens[i + 1].text));
        } else if (tokenIsWord(tokens[i], "use")) {
            std::string name = storedPackageName(std::string(tokens[i + 1].text));
            if (used.insert(name).second)
                declarations.usedNames.push_back(std::move(name));
        }
    }
    return declarations;
}

bool loadCompiledPackage(const std::string& path) {
    std::string packageText;
    if (!readWholeFile(path, packageText)) {
        std::cout << "ZEV: error: failed to open package file '" << path << "'\nCompile this package first.\n";
        return false;
    }
    if (!installPackage(withLineFeeds(packageText))) {
        std::cout << "ZEV: error: failed to load compiled package from '" << path
                  << "'\nCompile this package first.\n";
        return false;
    }
    return true;
}

bool compileFile(const std::string& inputPath, const std::string& outputPath, int32_t debugLevel) {
    setStandaloneCompiler(true);
    packageTmFormat = compilerState.tmFormat;
    try {
        installBootstrapPackageIfAvailable();

        std::string bytes;
        if (const files::Failure failed = files::readFile(inputPath, bytes)) {
            std::cout << inputPath << ":0:0: error: Cannot open file" << failed.reasonUnlessMissing() << "\n";
            return false;
        }
        std::error_code ec;
        if (fs::equivalent(inputPath, outputPath, ec)) {
            std::cout << inputPath << ":0:0: error: Output file would overwrite the input file\n";
            return false;
        }
        SourceReading source = readSourceFile(std::move(bytes));
        if (!source.refusal.empty()) {
            std::cout << inputPath << ":" << source.line << ":" << source.position << ": error: " << source.refusal
                      << "\n";
            return false;
        }
        setDebugLevel(debugLevel);

        std::vector<Token> tokens = std::move(source.tokens);
        if (tokens.empty()) {
            std::cout << inputPath << ":1:1: error: No tokens found in file\n";
            return false;
        }
        const SourceDeclarations declarations = scanSourceDeclarations(tokens);

        const std::string databasePath = dependencyFilePath();
        DependencyDb database;
        database.load(databasePath);

        std::vector<std::string> packagesToInstall;
        std::string unresolved;
        if (!database.resolveAll(declarations.usedNames, packagesToInstall, unresolved)) {
            std::cout << inputPath << ":0:0: error: Failed to resolve dependency: " << unresolved << "\n";
            return false;
        }
        // A package that fails to load is not fatal here: the compile reports the calls it cannot resolve.
        for (const std::string& packageName : packagesToInstall) {
            if (packageName == bootstrapPackageName)
                continue;
            if (const std::optional<std::string> packageFile = database.pathOf(packageName))
                loadCompiledPackage(*packageFile);
        }

        lastOutput.clear();
        compilerState.errorCount = 0;
        clearConsoleOutput();
        setSourceFileName(fs::path(inputPath).filename().string());
        compilePackage(std::move(tokens), outputPath);
        if (compilerState.errorCount > 0)
            return false;
        // The writer leaves the path in lastOutput only after the file was written: a compile stopped before
        // that without a counted error must not be reported as compiled.
        if (lastOutput != outputPath) {
            std::cout << inputPath << ":0:0: error: Cannot write package file " << outputPath << "\n";
            return false;
        }

        // The package is written and valid even when the database cannot be saved; save reports why.
        database.add(declarations.packageName, absolutePackagePath(outputPath), declarations.usedNames);
        database.save(databasePath);
        std::cout << "Compiled successfully: " << outputPath << "\n";
        return true;
    } catch (const std::exception& e) {
        std::cout << inputPath << ":0:0: error: Exception during compile: " << exceptionLineText(e.what()) << "\n";
        return false;
    }
}
