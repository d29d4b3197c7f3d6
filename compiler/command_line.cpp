/*
 * Turns the argument list into a result that says what to do; it prints nothing itself, and hands
 * error lines back to the caller. A version or help option settles the result before other options
 * are checked. Otherwise option pairs fill the settings, the first bad value ends the parse, and
 * the output path is derived last.
 */
#include "compiler/command_line.h"

#include <charconv>
#include <filesystem>

#include "common/package_paths.h"

const char* const usageText =
    "ZEV Standalone Compiler\n"
    "Usage:\n"
    "  -i <input.zev>      Specify input ZEV file (required)\n"
    "  -o <output.Lunq>  Specify output file (optional)\n"
    "  -d <level>          Debug level (0\u20133)\n"
    "  -f TM               Output format (currently only 'TM' supported)\n"
    "  -v, --version       Show version info\n"
    "  -h, --help          Show this help message\n";

const char* const versionText = "ZEV Standalone Compiler - version 1.7.8.3\n";

namespace {

bool isAsciiSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Starts from a fresh result, so settings read before the error are dropped.
ParsedCommandLine failure(std::string errorLine) {
    ParsedCommandLine parsed;
    parsed.action = CommandAction::fail;
    parsed.errorLine = std::move(errorLine);
    return parsed;
}

}  // namespace

std::optional<int32_t> parseDebugLevel(const std::string& text) {
    const char* cursor = text.data();
    const char* const end = text.data() + text.size();
    while (cursor != end && isAsciiSpace(*cursor))
        ++cursor;
    // from_chars takes a '-' but not a '+'; stoi takes either, not both.
    if (cursor != end && *cursor == '+' && cursor + 1 != end && *(cursor + 1) != '-')
        ++cursor;
    int32_t level = 0;
    // Parsing stops at the first non-digit: " +2x" loses its space and plus above and gives 2,
    // while "+-2" keeps its plus and fails here.
    const auto result = std::from_chars(cursor, end, level, 10);
    if (result.ec != std::errc())
        return std::nullopt;
    return level;
}

std::string packageOutputPath(const std::string& inputPath, const std::string& outputPath) {
    return withPackageExtension(outputPath.empty() ? inputPath : outputPath);
}

ParsedCommandLine parseCommandLine(const std::vector<std::string>& arguments) {
    ParsedCommandLine parsed;
    // Values are compared too, so "-i -h" shows the usage.
    for (const std::string& argument : arguments) {
        if (argument == "-v" || argument == "--version") {
            parsed.action = CommandAction::showVersion;
            return parsed;
        }
        if (argument == "-h" || argument == "--help") {
            parsed.action = CommandAction::showUsage;
            return parsed;
        }
    }

    CommandLineSettings& settings = parsed.settings;
    // The last argument can only be a value, so a trailing "-i" is ignored. Adding to i, not
    // subtracting from size(), keeps an empty list from wrapping around.
    for (size_t i = 0; i + 1 < arguments.size(); ++i) {
        const std::string& option = arguments[i];
        const std::string& value = arguments[i + 1];
        if (option == "-i" || option == "--input") {
            settings.inputPath = value;
        } else if (option == "-o" || option == "--output") {
            settings.outputPath = value;
        } else if (option == "-d" || option == "--debug") {
            const std::optional<int32_t> level = parseDebugLevel(value);
            if (!level)
                return failure("Error: Invalid debug level: " + value + "\n");
            settings.debugLevel = *level;
        } else if (option == "-f" || option == "--format") {
            if (value != "TM")
                return failure("Error: Unknown format specifier: " + value + "\n");
            settings.format = value;
        } else {
            // Skips the extra step below, so in "x -i a.zev" the "-i" is still read as an option.
            continue;
        }
        ++i;  // the value is taken
    }

    if (settings.inputPath.empty())
        return failure("Error: No input file provided.\n");
    // Needs the finished loop, since "-o" may come before "-i" or be absent.
    settings.outputPath = packageOutputPath(settings.inputPath, settings.outputPath);
    parsed.action = CommandAction::compile;
    return parsed;
}
