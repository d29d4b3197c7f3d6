#pragma once
// The ZEVcompiler command line: options, version and usage texts, and what a run is asked to do.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

extern const char* const usageText;
extern const char* const versionText;

struct CommandLineSettings {
    std::string inputPath;
    std::string outputPath;  // the package file, extension "Lunq" already given
    int32_t debugLevel = 0;
    std::string format;      // empty or "TM"
};

enum class CommandAction { showVersion, showUsage, compile, fail };

struct ParsedCommandLine {
    CommandAction action = CommandAction::fail;
    CommandLineSettings settings;
    std::string errorLine;  // for fail: the "Error: ..." line for standard error, with its line end
};

// Pass 1 (the first version or help option decides) and pass 2 (options with values, later ones winning,
// anything else ignored).
ParsedCommandLine parseCommandLine(const std::vector<std::string>& arguments);

// Reads a debug level the way std::stoi does (leading white space and a sign allowed, text after the digits
// ignored); none when no digits lead or the value does not fit 32 bits.
std::optional<int32_t> parseDebugLevel(const std::string& text);

// The package file for an output (or, when that is empty, input) path: the extension of the file-name part
// becomes "Lunq", and a name without one gets it appended.
std::string packageOutputPath(const std::string& inputPath, const std::string& outputPath);

// The whole program on its arguments (without the program name); answers the exit code.
int runCompilerCommandLine(const std::vector<std::string>& arguments);
