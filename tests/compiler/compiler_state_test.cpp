/*
 * Calls the compiler's helpers directly rather than compiling a program: message reporting, the
 * type stack, the token cursor, block terminators, type names and the time conversions. Most of
 * these work on the global compilerState and consoleOutput, which outlive a single test. Tests
 * that depend on them therefore set the fields they need first, and the Reporter fixture also
 * resets the output form afterwards.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>

#include "common/console_output.h"
#include "common/shared_time.h"
#include "compiler/builtin_calls.h"
#include "compiler/compiler_state.h"

namespace {

Token tokenAt(int32_t line, int32_t position)
{
    Token token;
    token.line = line;
    token.position = position;
    return token;
}

class Reporter : public ::testing::Test {
protected:
    void SetUp() override
    {
        consoleOutput.str("");
        compilerState.errorCount = 0;
        compilerState.tmFormat = false;
        setStandaloneCompiler(false);
    }
    // The TM test ends with the format still on, since an empty format does not clear it, so the
    // flag is cleared directly here.
    void TearDown() override
    {
        compilerState.tmFormat = false;
        setStandaloneCompiler(false);
    }
};

TEST_F(Reporter, PluginFormGoesToTheConsoleAndCountsErrorsOnly)
{
    // The last argument selects the severity: 0 is an error, 1 a warning. Only the error moves
    // errorCount, so it ends at 1 after two reports.
    reportCompileError(tokenAt(4, 7), "Bad thing", 0);
    reportCompileError(tokenAt(5, -2), "Odd thing", 1);
    EXPECT_EQ(consoleOutput.str(),
              "\n\nFATAL ERROR: Bad thing\n>At Line number 4 Position: 7\n"
              "\n\nWARNING: Odd thing\n>At Line number 5 Position: -2\n");
    EXPECT_EQ(compilerState.errorCount, 1);
}

TEST_F(Reporter, StandaloneFormHasNoPrefix)
{
    setStandaloneCompiler(true);
    ::testing::internal::CaptureStdout();
    reportCompileError(tokenAt(2, 3), "Bad thing", 0);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Bad thing\n>At Line number 2 Position: 3\n");
    EXPECT_EQ(consoleOutput.str(), "");
}

TEST_F(Reporter, TmFormIsOneLineOnStandardError)
{
    setStandaloneCompiler(true);
    setFormat("TM");
    setSourceFileName("demo.zev");
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    reportCompileError(tokenAt(4, 0), "Bad thing", 0);
    reportCompileError(tokenAt(6, 2), "Odd thing", 1);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "demo.zev:4:0: error: Bad thing\ndemo.zev:6:2: warning: Odd thing\n");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    // An empty format afterwards leaves TM on.
    setFormat("");
    EXPECT_TRUE(compilerState.tmFormat);
}

TEST(TypeStack, HoldsThreeHundredEntries)
{
    compilerState.typeSp = -1;
    compilerState.forLoopFloor = -1;
    // With typeSp at -1 the stack is empty, so exactly typeStackCapacity pushes fit. The same
    // number of pops must then empty it, which also shows that the refused push left nothing
    // behind.
    for (int k = 0; k < typeStackCapacity; ++k) pushType(INTEGER);
    EXPECT_THROW(pushType(INTEGER), std::invalid_argument);
    for (int k = 0; k < typeStackCapacity; ++k) popType();
    try {
        popType();
        FAIL() << "no underflow";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "stack underflow");
    }
}

TEST(Cursor, EchoesEachSourceLineOnceBeforeItsFirstToken)
{
    consoleOutput.str("");
    setStandaloneCompiler(false);
    CompilerState& s = compilerState;
    s.tokens.reset(tokenize("\n\nx ( ')' y"));
    s.tokenCount = s.tokens.size();
    s.cursor = -1;
    s.lastEchoedLine = 0;
    s.echoSuppressed = false;
    s.debugLevel = 0;
    s.parenDepth = 0;
    EXPECT_EQ(nextToken().text, "x");
    EXPECT_EQ(consoleOutput.str(), "\n// 1: \n// 2: \n// 3: x ( ')' y");
    nextToken();
    nextToken();  // a literal ")" leaves the depth alone
    EXPECT_EQ(s.parenDepth, 1);
    nextToken();
    EXPECT_EQ(nextToken().text, "EOF");
    // Reading on after the EOF token gives a token of kind TOK_NONE instead of failing.
    EXPECT_EQ(nextToken().kind, TOK_NONE);
}

TEST(BlockEnds, MatchTheirTerminators)
{
    // The second argument is the terminator waited for, and some stand for a group: "else" also
    // accepts elseif and endif, "endcase" also a new branch or default. The relation is one-way,
    // so else does not end a block waiting for endif.
    EXPECT_TRUE(matchesBlockEnd("elseif", "else"));
    EXPECT_TRUE(matchesBlockEnd("endif", "else"));
    EXPECT_TRUE(matchesBlockEnd(":", "endcase"));
    EXPECT_TRUE(matchesBlockEnd("default", "endcase"));
    EXPECT_FALSE(matchesBlockEnd("else", "endif"));
    EXPECT_TRUE(matchesBlockEnd("until", "until"));
}

TEST(TypeNames, AreTheDisplayNames)
{
    EXPECT_EQ(typeName(0), "NOT DEFINED");
    EXPECT_EQ(typeName(12), "JSONref");
    EXPECT_EQ(typeName(14), "CONTAINER");
    EXPECT_EQ(typeName(15), "");
    EXPECT_EQ(typeName(-1), "");
    // Only ASCII letters are lowered; the two bytes of a UTF-8 umlaut pass through unchanged.
    EXPECT_EQ(toLowerCopy("AbC\xC3\x84"), "abc\xC3\x84");
}

TEST(SharedTime, ReadsFieldsAsUtcInEveryZone)
{
    std::tm fields{};
    // tm_year counts from 1900 and tm_mon from 0, so these fields mean 2000-01-01 12:00, which is
    // 946728000 in UTC.
    fields.tm_year = 100;
    fields.tm_mon = 0;
    fields.tm_mday = 1;
    fields.tm_hour = 12;
    const char* old = std::getenv("TZ");
    // Copied before the loop, because setenv may invalidate the pointer getenv returned.
    std::string saved = old ? old : "";
    for (const char* zone : {"UTC", "Europe/Berlin", "America/New_York"}) {
        setenv("TZ", zone, 1);
        tzset();
        EXPECT_EQ(timeFieldsToSeconds(fields), 946728000) << zone;
    }
    setenv("TZ", saved.empty() ? "UTC" : saved.c_str(), 1);
    tzset();
    std::tm back{};
    ASSERT_TRUE(secondsToTimeFields(946728000, back));
    EXPECT_EQ(back.tm_year, 100);
    EXPECT_EQ(back.tm_hour, 12);
    // Before 1970 works too (64-bit time).
    fields.tm_year = 0;
    EXPECT_EQ(timeFieldsToSeconds(fields), -2208945600LL);
}

TEST(ParseDateTimeText, ReadsTheNamedFields)
{
    std::tm fields = parseDateTimeText("2024-02-29", "%Y-%m-%d");
    EXPECT_EQ(fields.tm_mday, 29);
    EXPECT_EQ(fields.tm_mon, 1);
    EXPECT_EQ(fields.tm_year, 124);
    EXPECT_EQ(fields.tm_hour, 0);
    fields = parseDateTimeText("23:59:58", "%H:%M:%S");
    EXPECT_EQ(fields.tm_hour, 23);
    EXPECT_EQ(fields.tm_sec, 58);
}

TEST(ParseDateTimeText, RefusesTextsThatDoNotFit)
{
    // One text has the wrong separator; the others match the pattern but name a day or month the
    // calendar lacks, such as 29 February in a year that is not a leap year.
    for (const char* text : {"2024/02/29", "2023-02-29", "2024-04-31", "2024-13-01"}) {
        try {
            parseDateTimeText(text, "%Y-%m-%d");
            ADD_FAILURE() << text;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), std::string("Invalid date/time format: ") + text);
        }
    }
}

}  // namespace
