/*
 * Checks how an argument list turns into an action, settings or an error line, using tables whose
 * rows run one by one under a trace that names the row. The whole parse comes first; reading a
 * debug level and naming the output file are then tried directly. The last test pins the version
 * text and one line of the usage text. No test leaves state behind for the next.
 */
#include "compiler/command_line.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

TEST(CommandLine, ParsesOptionsAndRoutesErrors) {
    struct Case {
        std::vector<std::string> arguments;
        CommandAction action;
        std::string input;
        std::string output;
        int32_t debugLevel;
        std::string format;
        std::string errorLine;
    };
    // In these rows a help or version option wins even right after -i or behind a bad format, and
    // the first of two counts. Otherwise -i takes whatever word follows: in the last row -o
    // becomes the input and x.zev is ignored. A repeated -o keeps its last value, and a final -d
    // without a value leaves level 0.
    const std::vector<Case> cases = {
        {{"-h", "-v"}, CommandAction::showUsage, "", "", 0, "", ""},
        {{"-v", "-h"}, CommandAction::showVersion, "", "", 0, "", ""},
        {{"-i", "-v"}, CommandAction::showVersion, "", "", 0, "", ""},
        {{"-i", "a.zev", "--help"}, CommandAction::showUsage, "", "", 0, "", ""},
        {{"-f", "bad", "--version"}, CommandAction::showVersion, "", "", 0, "", ""},
        {{}, CommandAction::fail, "", "", 0, "", "Error: No input file provided.\n"},
        {{"-i"}, CommandAction::fail, "", "", 0, "", "Error: No input file provided.\n"},
        {{"-f", "tm", "-i", "a.zev"}, CommandAction::fail, "", "", 0, "", "Error: Unknown format specifier: tm\n"},
        {{"-f", "TM"}, CommandAction::fail, "", "", 0, "", "Error: No input file provided.\n"},
        {{"-i", "a.zev", "-d", "x1"}, CommandAction::fail, "", "", 0, "", "Error: Invalid debug level: x1\n"},
        {{"-i", "a.zev", "-d", "99999999999"}, CommandAction::fail, "", "", 0, "",
         "Error: Invalid debug level: 99999999999\n"},
        {{"-i", "a.zev", "-d", ""}, CommandAction::fail, "", "", 0, "", "Error: Invalid debug level: \n"},
        {{"--input", "src/a.zev"}, CommandAction::compile, "src/a.zev", "src/a.Lunq", 0, "", ""},
        {{"-i", "a.zev", "-o", "out.bin", "-d", " 2x", "-f", "TM"}, CommandAction::compile, "a.zev", "out.Lunq", 2,
         "TM", ""},
        {{"-i", "a.zev", "--output", "o1", "-o", "o2.x", "--debug", "-1", "--format", "TM"},
         CommandAction::compile, "a.zev", "o2.Lunq", -1, "TM", ""},
        {{"stray", "-i", "a.zev", "extra", "-d"}, CommandAction::compile, "a.zev", "a.Lunq", 0, "", ""},
        {{"-i", "-o", "x.zev"}, CommandAction::compile, "-o", "-o.Lunq", 0, "", ""},
    };
    for (const Case& c : cases) {
        // Brackets keep an empty argument visible in the trace, as in [-i][a.zev][-d][].
        std::string joined;
        for (const std::string& argument : c.arguments)
            joined += "[" + argument + "]";
        SCOPED_TRACE(joined);
        const ParsedCommandLine parsed = parseCommandLine(c.arguments);
        EXPECT_EQ(parsed.action, c.action);
        EXPECT_EQ(parsed.errorLine, c.errorLine);
        // Settings are compared for a compile only, so the empty texts and zeros in the other rows
        // are fillers.
        if (c.action == CommandAction::compile) {
            EXPECT_EQ(parsed.settings.inputPath, c.input);
            EXPECT_EQ(parsed.settings.outputPath, c.output);
            EXPECT_EQ(parsed.settings.debugLevel, c.debugLevel);
            EXPECT_EQ(parsed.settings.format, c.format);
        }
    }
}

TEST(CommandLine, ReadsDebugLevelsLikeStoi) {
    // Blanks and one sign may lead, and reading stops at the first character that is no digit, so
    // 0x10 gives 0. An empty optional stands for no digits or a value outside 32 bits, such as
    // 2147483648.
    const std::vector<std::pair<std::string, std::optional<int32_t>>> cases = {
        {"0", 0},           {"3", 3},       {"  \t2", 2},        {"+1", 1},          {"-3", -3},
        {"12abc", 12},      {"007", 7},     {"2147483647", 2147483647},              {"-2147483648", INT32_MIN},
        {"2147483648", {}}, {"abc", {}},    {"", {}},            {"+", {}},          {"-", {}},
        {"+-1", {}},        {" ", {}},      {"0x10", 0},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(parseDebugLevel(text), expected);
    }
}

TEST(CommandLine, OutputPathTakesTheExtensionOfTheFileNameOnly) {
    // The dot in src.v2 belongs to a folder and the one in .hidden starts the name, so both paths
    // get the extension appended. Of a.b.zev only the last part is replaced.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"prog", "prog.Lunq"},          {"./prog", "./prog.Lunq"},   {"src.v2/prog", "src.v2/prog.Lunq"},
        {"src/a.zev", "src/a.Lunq"},    {"a.b.zev", "a.b.Lunq"},     {"out.bin", "out.Lunq"},
        {".hidden", ".hidden.Lunq"},    {"x.Lunq", "x.Lunq"},
    };
    for (const auto& [path, expected] : cases) {
        SCOPED_TRACE(path);
        // An empty output path means the name is derived from the input; a given one follows the
        // same rule and the input no longer matters.
        EXPECT_EQ(packageOutputPath(path, ""), expected);
        EXPECT_EQ(packageOutputPath("in.zev", path), expected);
    }
}

TEST(CommandLine, UsageAndVersionTexts) {
    EXPECT_STREQ(versionText, "ZEV Standalone Compiler - version 1.7.8.3\n");
    // The literal is split before the 3 because a hex escape takes in every hex digit that follows
    // it.
    EXPECT_NE(std::string(usageText).find("  -d <level>          Debug level (0\xE2\x80\x93" "3)\n"), std::string::npos);
}
