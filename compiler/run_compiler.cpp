/*
 * Runs the one action the parsed arguments ask for and returns the exit status: requested text
 * goes to standard output with 0, a parse error to standard error with 1.
 */
#include <iostream>

#include "compiler/command_line.h"
#include "compiler/compile_driver.h"
#include "compiler/compiler_services.h"

int runCompilerCommandLine(const std::vector<std::string>& arguments) {
    const ParsedCommandLine parsed = parseCommandLine(arguments);
    switch (parsed.action) {
    case CommandAction::showVersion:
        std::cout << versionText;
        return 0;
    case CommandAction::showUsage:
        std::cout << usageText;
        return 0;
    case CommandAction::fail:
        std::cerr << parsed.errorLine;
        return 1;
    case CommandAction::compile:
        break;
    }
    // The format is not among compileFile's arguments, so it is set before that call.
    setFormat(parsed.settings.format);
    const CommandLineSettings& settings = parsed.settings;
    return compileFile(settings.inputPath, settings.outputPath, settings.debugLevel) ? 0 : 1;
}
