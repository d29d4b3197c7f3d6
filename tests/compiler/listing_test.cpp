#include <gtest/gtest.h>

#include "compile_snippet.h"

namespace {

using zevtest::compileSnippet;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(Listing, LinesCommentsPatchesAndDumpsAtLevelOne)
{
    auto result = compileSnippet("package t;\nfunction f()\nprint 5;\nend", 1);
    ASSERT_EQ(result.errorCount, 0);
    const std::string& log = result.log;
    EXPECT_EQ(log.rfind("Deb level is: 1\n", 0), 0u);
    EXPECT_TRUE(contains(log, "\n(SP:-1) 0:         THROW          // THROW - In case some jumps to 0, we throw an exception"));
    EXPECT_TRUE(contains(log, "\n(SP:-1) 1:         ENTER 0 -1          // f"));
    EXPECT_TRUE(contains(log, "\nPATCHED 3 to 0"));
    EXPECT_TRUE(contains(log, "\n(SP:0) 4:         LDINT 5          // 5"));
    EXPECT_TRUE(contains(log, "\n(SP:-1) 6:         PRINT          // Print to consolle or debug var...."));
    EXPECT_TRUE(contains(log, "\n ===================== START FUNCTION f ENTRY AT1======================== \n"));
    EXPECT_TRUE(contains(log, "\n ===================== STRING LITERALS ======================== \n0: f\n"));
    EXPECT_TRUE(contains(log, "\n// 3: print 5;"));
    EXPECT_FALSE(contains(log, "ENTER PARCE CODE"));
}

TEST(Listing, TracesFromLevelTwoAndNothingAtLevelZero)
{
    auto traced = compileSnippet("package t;\nfunction f()\nwhile (true)\nendwhile\nend", 2);
    EXPECT_TRUE(contains(traced.log, "\n --------------- ENTER PARCE CODE -------- end -------- \n"));
    EXPECT_TRUE(contains(traced.log, "ENTER whiledo\n"));
    EXPECT_TRUE(contains(traced.log, "\nPATCH: "));

    auto quiet = compileSnippet("package t;\nfunction f()\nwhile (true)\nendwhile\nend", 0);
    EXPECT_FALSE(contains(quiet.log, "(SP:"));
    EXPECT_FALSE(contains(quiet.log, "PATCH"));
    EXPECT_TRUE(contains(quiet.log, "\n// 1: package t;\nCompiling package t\n\nNameless package\n\n"
                                    "\n// 2: function f()\n// 3: while (true)"));
}

TEST(Listing, NegativeLevelListsWithoutPatchLines)
{
    auto result = compileSnippet("package t;\nfunction f()\nend", -1);
    EXPECT_TRUE(contains(result.log, "(SP:-1) 0:         THROW"));
    EXPECT_FALSE(contains(result.log, "PATCHED"));
}

TEST(Listing, MacroInsertIsLoggedAtEveryLevel)
{
    auto result = compileSnippet("package t;\nfunction f()\nmacro m()\nprint 1;\nendmacro\nm();\nend", 0);
    EXPECT_TRUE(contains(result.log, "Next token after insert: print\n"));
    EXPECT_FALSE(contains(result.log, "Invocation of Macro"));
}

}  // namespace

namespace {

// Past "Package too large" nothing is listed: no package can hold that code, and a large source would list
// without bound. One line says where the listing stops; the diagnostics go on as before.
TEST(Listing, StopsAtThePackageRangeError)
{
    std::string body;
    for (int k = 0; k < 11000; ++k) body += "print 'x';\n";
    for (int level : {1, 2}) {
        auto result = zevtest::compileBody("int x;\n" + body + "x = zz;\n", level);
        EXPECT_EQ(result.errors(),
                  (std::vector<std::string>{"Package too large: the code passes word 32767", "Undeclared identifier zz"}))
            << level;
        const std::string& log = result.log;
        const std::string stopLine = "\nThe listing stops here: the package is too large\n";
        const size_t stop = log.find(stopLine);
        ASSERT_NE(stop, std::string::npos) << level;
        EXPECT_EQ(log.find(stopLine, stop + 1), std::string::npos) << level;
        const std::string after = log.substr(stop + stopLine.size());
        for (const char* listed : {"(SP:", "         // ", "PATCHED", "PATCH:", "=====", "Parser_Token", "ENTER PARCE"})
            EXPECT_FALSE(contains(after, listed)) << level << " " << listed;
        // The listing up to the stop: the last line lists the instruction that passed word 32767.
        EXPECT_TRUE(contains(log.substr(0, stop), ":         PRINT")) << level;
        EXPECT_TRUE(contains(after, "FATAL ERROR: Undeclared identifier zz")) << level;
        // The source echo is not listing: it goes on.
        EXPECT_TRUE(contains(after, "\n// 11004: x = zz;")) << level;
    }
}


// The token echo of level 3 ("(text)" on standard output) is part of the listing: it stops where the listing does.
TEST(Listing, TokenEchoStopsWithTheListing)
{
    std::string body = "int i, k;\n";
    for (int k = 0; k < 20000; ++k) body += "i = i + k;\n";
    testing::internal::CaptureStdout();
    auto result = zevtest::compileBody(body, 3);
    const std::string echo = testing::internal::GetCapturedStdout();
    EXPECT_EQ(result.errors(), std::vector<std::string>{"Package too large: the code passes word 32767"});
    size_t sums = 0;
    for (size_t at = echo.find("(+)"); at != std::string::npos; at = echo.find("(+)", at + 1)) ++sums;
    // Each line is 8 words of code: the listing stops a little past line 4,000.
    EXPECT_GT(sums, 3000u);
    EXPECT_LT(sums, 5000u);
    EXPECT_FALSE(contains(result.log, "Parser_Token"));
}

// The token dump of level 3 lists the source's tokens and up to 100,000 read in through macros, then one line
// with the number left out.
TEST(Listing, TokenDumpIsBoundedAtTheTokensReadThroughMacros)
{
    std::string uses;
    for (int k = 0; k < 150; ++k) uses += "pass();\n";
    testing::internal::CaptureStdout();
    auto result = zevtest::compileBody("macro pass()\n" + std::string(999, ';') + "\nendmacro\n" + uses, 3);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(result.errors(), std::vector<std::string>{});
    // The source: package t ; function f ( ) macro pass ( ) 999 x ; endmacro, 150 x pass ( ) ;, end.
    const size_t sourceTokens = 7 + 4 + 999 + 1 + 150 * 4 + 1;
    size_t dumped = 0;
    for (size_t at = result.log.find("Parser_Token: "); at != std::string::npos;
         at = result.log.find("Parser_Token: ", at + 1))
        ++dumped;
    EXPECT_EQ(dumped, sourceTokens + 100000);
    EXPECT_TRUE(contains(result.log, "\nThe token dump stops here: " + std::to_string(150 * 1000 - 100000) +
                                         " more tokens left out\n"));
    auto small = zevtest::compileBody("macro pass()\n;\nendmacro\npass();", 3);
    EXPECT_FALSE(contains(small.log, "The token dump stops here"));
}

}  // namespace
