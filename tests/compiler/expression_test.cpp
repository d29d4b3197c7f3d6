/*
 * Compiles expressions and literals and checks the stack code, the resulting type and the error
 * texts. Most cases are table rows that a parameterised test hands to a shared helper together
 * with one set of declarations, whose order fixes the slot numbers in the expected loads. The
 * remaining tests look at what a single row cannot show: the contents of the literal pools, the
 * jump targets of an inline if, and the limit on nesting.
 */
#include <gtest/gtest.h>

#include "compile_snippet.h"

namespace {

using zevtest::compileBody;
using Code = std::vector<std::string>;
using Texts = std::vector<std::string>;

// Slots: i 0 INTEGER, l 1 LONG, d 2 DOUBLE, s 3 STRING, b 4 BOOL, dt 5 DATE, tm 6 TIME, ts 7 TIMESTAMP.
const char* const declarations = "int i; long l; double d; string s; bool b; date dt; time tm; timestamp ts;\n";

using ExpressionCase = zevtest::ReturnExpressionCase;

class Expressions : public ::testing::TestWithParam<ExpressionCase> {};

// The same declarations go in front of each row, so a new variable belongs at their end; anywhere
// else it would renumber the slots used in the table.
TEST_P(Expressions, CompileToTypedCode) { zevtest::expectReturnExpression(declarations, GetParam()); }

// Operator suffixes name the left and right operand types, so l * d is MUL_LF. Conversions work on
// the top of the stack: to convert the left operand, POP 1 sets the right one aside and PUSH 1
// brings it back, as in i + s. Operators of equal rank group from the left, powers included: 2 ^ 3
// ^ 2 is 8 ^ 2 = 64, not 512. Integers up to 32767 stay in the instruction, while 32768 goes to
// the pool as a LONG. The second operand of LDDATETIME is the type, 0 where the format is not
// recognised.
const ExpressionCase expressionCases[] = {
    // numeric typing table and precedence
    {"1 + 2", {"LDINT 1", "LDINT 2", "ADD_II"}, INTEGER, {}},
    {"i + l", {"LDVARL 0", "LDVARL 1", "ADD_IL"}, LONG, {}},
    {"l * d", {"LDVARL 1", "LDVARL 2", "MUL_LF"}, DOUBLE, {}},
    {"d - i", {"LDVARL 2", "LDVARL 0", "SUB_FI"}, DOUBLE, {}},
    {"i / i", {"LDVARL 0", "LDVARL 0", "DIV_II"}, DOUBLE, {}},
    {"1 + 2 * 3", {"LDINT 1", "LDINT 2", "LDINT 3", "MUL_II", "ADD_II"}, INTEGER, {}},
    {"1 - 2 - 3", {"LDINT 1", "LDINT 2", "SUB_II", "LDINT 3", "SUB_II"}, INTEGER, {}},
    {"2 ^ 3 ^ 2", {"LDINT 2", "LDINT 3", "XupY", "LDINT 2", "XupY"}, DOUBLE, {}},
    {"(1 + 2) * 3", {"LDINT 1", "LDINT 2", "ADD_II", "LDINT 3", "MUL_II"}, INTEGER, {}},
    {"d %^ i", {"LDVARL 2", "LDVARL 0", "LDNUM 0", "DIV_IF", "XupY"}, DOUBLE, {}},
    // strings
    {"s + i", {"LDVARL 3", "LDVARL 0", "I2A", "CONC"}, STRING, {}},
    {"i + s", {"LDVARL 0", "LDVARL 3", "POP 1", "I2A", "PUSH 1", "CONC"}, STRING, {}},
    {"s + dt", {"LDVARL 3", "LDVARL 5", "D2A", "CONC"}, STRING, {}},
    {"s * i", {"LDVARL 3", "LDVARL 0", "REPEAT_STR"}, STRING, {}},
    {"s + b", {"LDVARL 3", "LDVARL 4"}, STRING, {"Cannot concatenate string with this type, do explicit typing: "}},
    // dates and times
    {"dt + i", {"LDVARL 5", "LDVARL 0", "ADDD"}, DATE, {}},
    {"dt + tm", {"LDVARL 5", "LDVARL 6", "T2L", "ADD_LL"}, TIMESTAMP, {}},
    {"dt - i", {"LDVARL 5", "LDVARL 0", "LDINT -1", "MUL_II", "ADDD"}, DATE, {}},
    {"dt - dt", {"LDVARL 5", "LDVARL 5", "POP 1", "DATED", "PUSH 1", "DATED", "SUB_LL"}, LONG, {}},
    {"tm + i", {"LDVARL 6", "LDVARL 0", "POP 1", "TIMS", "PUSH 1", "ADD_LI", "SECT"}, TIME, {}},
    {"tm - d", {"LDVARL 6", "LDVARL 2", "POP 1", "TIMS", "PUSH 1", "SUB_LF", "F2L", "SECT"}, TIME, {}},
    {"tm + dt", {"LDVARL 6", "LDVARL 5", "POP 1", "T2L", "PUSH 1", "ADD_LL"}, TIMESTAMP, {}},
    {"ts + d", {"LDVARL 7", "LDVARL 2", "ADD_LF", "F2L"}, TIMESTAMP, {}},
    // comparisons promote to the common class
    {"i == l", {"LDVARL 0", "LDVARL 1", "POP 1", "I2L", "PUSH 1", "CMP_EQ"}, BOOL, {}},
    {"s < i", {"LDVARL 3", "LDVARL 0", "I2A", "CMP_LE"}, BOOL, {}},
    {"dt >= l", {"LDVARL 5", "LDVARL 1", "CMP_GEQ"}, BOOL, {}},
    {"i \xE2\x89\xA0 i", {"LDVARL 0", "LDVARL 0", "CMP_NEQ"}, BOOL, {}},
    {"b && b || b", {"LDVARL 4", "LDVARL 4", "AND", "LDVARL 4", "OR"}, BOOL, {}},
    {"i && b", {"LDVARL 0", "LDVARL 4", "AND"}, BOOL, {"AND operator only works on boolean arguments"}},
    // operand errors
    {"b + i", {"LDVARL 4", "LDVARL 0"}, BOOL, {"Cannot add or concatenate theese types BOOL, INTEGER"}},
    {"s / i", {"LDVARL 3", "LDVARL 0"}, DOUBLE, {"Cannot divide theese types STRING, INTEGER"}},
    {"s - i", {"LDVARL 3", "LDVARL 0"}, STRING, {"Cannot subtract theese types STRING, INTEGER"}},
    {"b * i", {"LDVARL 4", "LDVARL 0"}, BOOL, {"Cannot multiply theese types BOOL, INTEGER"}},
    {"s ^ i", {"LDVARL 3", "LDVARL 0"}, DOUBLE, {"Cannot power theese types STRING, INTEGER"}},
    // literals and negation
    {"32767", {"LDINT 32767"}, INTEGER, {}},
    {"32768", {"LDNUM 0"}, LONG, {}},
    {"2.5", {"LDNUM 0"}, DOUBLE, {}},
    {"12e3", {"LDINT 12000"}, INTEGER, {}},
    {"1.2.3", {"LDNUM 0"}, DOUBLE, {}},
    {"-5", {"LDINT 5", "LDNUM 0", "MUL_II"}, INTEGER, {}},
    {"-d", {"LDVARL 2", "LDNUM 0", "MUL_FI"}, DOUBLE, {}},
    {"!b", {"LDVARL 4", "INVERSE"}, BOOL, {}},
    {"-s", {"LDVARL 3"}, STRING, {"cannot negate a non-numeric type: s"}},
    {"'x'", {"LDSTR 1"}, STRING, {}},
    {"Table::Field", {"LDSTR 1", "EVAL"}, STRING, {}},
    // constants
    {"true", {"LDINT 1 1"}, BOOL, {}},
    {"false", {"LDINT 0 1"}, BOOL, {}},
    {"pi", {"LDNUM 0"}, DOUBLE, {}},
    {"md5", {"LDNUM 0"}, INTEGER, {}},
    {"linetype_dashdot", {"LDSTR 1"}, STRING, {}},
    {"last_error", {"LASTERROR"}, STRING, {}},
    {"http_status_code", {"HTTPSTATUS"}, INTEGER, {}},
    {"appversion", {"FILEINFO 304 0"}, STRING, {}},
    {"islinux", {"FILEINFO 302 0"}, BOOL, {}},
    // dates
    {"!2024-02-29!", {"LDDATETIME 0 6"}, DATE, {}},
    {"!23:59:59!", {"LDDATETIME 0 7"}, TIME, {}},
    {"!2024-02-29T23:59:59!", {"LDDATETIME 0 8"}, TIMESTAMP, {}},
    {"!2024-2-29!", {"LDDATETIME 0 0"}, NOT_DEFINED, {"Unrecognized date/time format: 2024-2-29"}},
    {"!2024-02-29", {"LDDATETIME 0 0"}, NOT_DEFINED, {"Invalid date/time literal format: !2024-02-29"}},
    {"!2023-02-29!", {"LDDATETIME 0 6"}, DATE,
     {"Error parsing date/time literal: Invalid date/time format: 2023-02-29"}},
    // names
    {"nothere", {}, INTEGER, {"Undeclared identifier nothere"}},
    {"(1 + 2]", {"LDINT 1", "LDINT 2", "ADD_II"}, INTEGER,
     {"Expression not terminated with same type of parenthesis as started: ]"}},
};

INSTANTIATE_TEST_SUITE_P(Typing, Expressions, ::testing::ValuesIn(expressionCases));

// A time counts from midnight: 23 * 3600 + 59 * 60 + 59 = 86399. A date stands for its midnight in
// UTC, 19782 days of 86400 seconds for 2024-02-29, so the results must not depend on the time zone
// of the machine.
TEST(Literals, DateLiteralsCarryTheirUtcSeconds)
{
    struct Case {
        const char* literal;
        const char* seconds;
    } cases[] = {{"!2000-01-01T12:00:00!", "946728000"}, {"!23:59:59!", "86399"}, {"!2024-02-29!", "1709164800"}};
    for (const Case& c : cases) {
        auto result = compileBody(std::string("print ") + c.literal + ";");
        ASSERT_EQ(result.errorCount, 0) << c.literal;
        EXPECT_EQ(result.numberLiterals, (std::vector<std::string>{c.seconds})) << c.literal;
    }
}

// Entries are matched by their text, not by value or without regard to case: 'A' gets its own
// entry beside 'a', and 2.50 one beside 2.5, while a repeated spelling reuses the index it already
// has.
TEST(Literals, PoolsKeepFirstUseOrderAndCase)
{
    auto result = compileBody("print 'a' + 'A' + 'a'; print 2.5 + 2.50 + 2.5;");
    ASSERT_EQ(result.errorCount, 0);
    // The function name f takes index 0, which is why the first string of a snippet is loaded with
    // LDSTR 1.
    EXPECT_EQ(result.stringLiterals, (std::vector<std::string>{"f", "a", "A"}));
    EXPECT_EQ(result.numberLiterals, (std::vector<std::string>{"2.5", "2.50"}));
    EXPECT_EQ(result.body(), (Code{"LDSTR 1", "LDSTR 2", "CONC", "LDSTR 1", "CONC", "PRINT", "LDNUM 0", "LDNUM 1",
                                   "ADD_FF", "LDNUM 0", "ADD_FF", "PRINT"}));
}

// A true condition makes SKP_One step over the first JMP and fall into the true value, whose own
// JMP then leaves out the false one. Both branches leave one value, so a single STOREL serves
// them.
TEST(Literals, InlineIfJumpsAroundItsBranches)
{
    auto result = compileBody("int i; bool b;\ni = b ? 1 : 2;");
    ASSERT_EQ(result.errorCount, 0);
    auto code = result.function("f");
    // ENTER, DECL/STOZL x2, then the inline if.
    ASSERT_GE(code.size(), 12u);
    // One ENTER and two pairs of DECL and STOZL fill indexes 0 to 4. The last index read below is
    // k + 6 = 11, which the size check above covers.
    size_t k = 5;
    EXPECT_EQ(code[k].text(), "LDVARL 1");
    EXPECT_EQ(code[k + 1].text(), "SKP_One");
    EXPECT_EQ(code[k + 2].mnemonic, "JMP");
    // Jump operands hold code positions, so they are compared with the target's position and not
    // with its index in this vector.
    EXPECT_EQ(code[k + 2].operands[0], code[k + 5].position);  // to the false value
    EXPECT_EQ(code[k + 3].text(), "LDINT 1");
    EXPECT_EQ(code[k + 4].mnemonic, "JMP");
    EXPECT_EQ(code[k + 4].operands[0], code[k + 6].position);  // past the false value
    EXPECT_EQ(code[k + 5].text(), "LDINT 2");
    EXPECT_EQ(code[k + 6].text(), "STOREL 0");
}

// The 5000 open brackets would drive a recursive parser just as deep, so the compiler has to give
// up with a message before its call stack runs out.
TEST(Nesting, DeepExpressionsAreAnErrorNotACrash)
{
    std::string deep(5000, '(');
    auto result = compileBody("print " + deep + "1;");
    // At least one, because the brackets left open may lead to more messages; the one about
    // nesting is looked up in the log.
    EXPECT_GE(result.errorCount, 1);
    EXPECT_NE(result.log.find("Expression nested too deeply"), std::string::npos);
    // A failed compilation must not leave a partly written package behind.
    EXPECT_TRUE(result.packageText.empty());
}

}  // namespace
