// The reporter's bounds: after 100 counted errors compiling stops at the next error, whatever counted them, and
// after 100 warnings the rest are only counted, one closing warning saying how many were left out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compile_snippet.h"

namespace {

using zevtest::compileBody;
using zevtest::Message;

std::string repeated(const std::string& line, int times)
{
    std::string out;
    for (int k = 0; k < times; ++k) out += line;
    return out;
}

const std::string stopLine = "\n\nCompilation stopped after 100 errors.\n";
const std::string closingPrefix = "Only the first 100 warnings are shown; left out from here on: ";

// Each line declares an array and draws one warning, at its own line and the same position.
std::string warningLines(int count)
{
    std::string out;
    for (int k = 0; k < count; ++k) {
        const std::string digits = std::to_string(1000 + k);
        out += "array int a" + digits + " = {\"t\"};\n";
    }
    return out;
}

// Line numbers of a compileBody source: "package t;" is line 1, "function f()" line 2.
constexpr int32_t firstBodyLine = 3;

TEST(ReportLimits, ErrorsCountedPastTheCodeLimitStopAtTheNextError)
{
    // 11,000 prints pass word 32767; every instruction after that is counted, so the count passes 100 long
    // before the undeclared names are reached.
    auto result = compileBody("int x;\n" + repeated("print 'x';\n", 11000) + repeated("x = zz;\n", 150));
    EXPECT_EQ(result.errors(),
              (std::vector<std::string>{"Package too large: the code passes word 32767", "Undeclared identifier zz"}));
    EXPECT_GT(result.errorCount, 100);
    const size_t stop = result.log.find(stopLine);
    ASSERT_NE(stop, std::string::npos);
    EXPECT_EQ(result.log.find("\n\nFATAL ERROR", stop), std::string::npos);
    EXPECT_TRUE(result.packageText.empty());
}

TEST(ReportLimits, WarningsPastTheHundredthAreCountedNotShown)
{
    struct Case {
        int warnings;
        int errors;
    } cases[] = {{99, 0}, {100, 0}, {101, 0}, {250, 0}, {150, 150}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.warnings) + " warnings, " + std::to_string(c.errors) + " errors");
        auto result = compileBody(warningLines(c.warnings) + repeated("zz = 1;\n", c.errors));
        std::vector<Message> shown;
        for (const Message& message : result.messages)
            if (message.warning) shown.push_back(message);
        const int leftOut = c.warnings > 100 ? c.warnings - 100 : 0;
        ASSERT_EQ(shown.size(), static_cast<size_t>(std::min(c.warnings, 100) + (leftOut ? 1 : 0)));
        for (int k = 0; k < std::min(c.warnings, 100); ++k) {
            EXPECT_EQ(shown[k].text, "Array initializers for array of type INTEGER must conform to that type. Element #1");
            EXPECT_EQ(shown[k].line, firstBodyLine + k);
        }
        if (leftOut) {
            // The closing line comes last, at the first warning left out.
            EXPECT_EQ(shown.back().text, closingPrefix + std::to_string(leftOut));
            EXPECT_EQ(shown.back().line, firstBodyLine + 100);
            EXPECT_EQ(shown.back().position, shown[0].position);
            EXPECT_EQ(result.log.find("\n\nWARNING: "), result.log.find("\n\nWARNING: " + shown[0].text));
            const size_t closing = result.log.find("\n\nWARNING: " + closingPrefix);
            EXPECT_EQ(result.log.find("\n\nFATAL ERROR: ", closing), std::string::npos);
            EXPECT_EQ(result.log.find("\n\nWARNING: ", closing + 1), std::string::npos);
        } else {
            EXPECT_EQ(result.log.find(closingPrefix), std::string::npos);
        }
        if (c.errors == 0) {
            // Warnings do not fail the compile, and the package is saved.
            EXPECT_EQ(result.errorCount, 0);
            EXPECT_NE(result.packageText.find("=== END ===\n"), std::string::npos);
        } else {
            EXPECT_EQ(result.errors().size(), 100u);
            // The stop line keeps its place right after the hundredth error; the closing line follows it.
            const size_t stop = result.log.find(stopLine);
            ASSERT_NE(stop, std::string::npos);
            EXPECT_EQ(result.log.find("\n\nFATAL ERROR: ", stop), std::string::npos);
            EXPECT_LT(stop, result.log.find(closingPrefix));
        }
    }
}

}  // namespace
