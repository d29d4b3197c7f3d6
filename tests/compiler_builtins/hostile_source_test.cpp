// Broken and truncated built-in calls and statements: the compilation ends, with errors or with a package
// (a few tails happen to be valid), never with a crash, a hang or a read past the tokens (the sanitizer
// build watches the reads).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../compiler/compile_snippet.h"
#include "compiler/builtin_table.h"

namespace {

const char* const tails[] = {
    "", "(", "(,", "(,,,,)", "((((", "(1", "(\"x\",", "(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12)", ")", "(;", "(x]);",
    "(1 2 3)", "(, , ;", "[1]", "(\")\")",
};

std::vector<std::string> allBuiltinNames()
{
    std::vector<std::string> names;
    for (auto family : {numericBuiltinCalls, textBuiltinCalls, fileBuiltinCalls, networkBuiltinCalls,
                        cryptoBuiltinCalls, spreadsheetBuiltinCalls, dialogBuiltinCalls})
        for (const BuiltinCallRow& row : family()) names.emplace_back(row.name);
    for (const BuiltinStatementRow& row : builtinStatements()) names.emplace_back(row.name);
    return names;
}

TEST(HostileBuiltinSource, TruncatedCallsAndStatementsEndTheCompilation)
{
    for (const std::string& name : allBuiltinNames()) {
        for (const char* tail : tails) {
            const std::string call = name + tail;
            for (const std::string& body : {call, "x = " + call, "return " + call + " + 1;", call + ";\nend"}) {
                auto result = zevtest::compileSnippet("package t;\nfunction f()\nint x;\n" + body);
                EXPECT_TRUE(result.errorCount > 0 || !result.packageText.empty()) << body;
            }
        }
    }
}

}  // namespace
