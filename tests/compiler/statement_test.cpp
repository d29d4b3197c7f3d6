/*
 * Compiles one statement at a time inside a small function and compares the instructions, errors
 * and warnings with those a table row expects. The parameterised test puts the same declarations
 * in front of every row's source, so the slot numbers in the expected code depend on their order.
 * A separate test compiles loops with declarations of their own and checks how variables declared
 * in the loop body are cleared or zeroed.
 */
#include <gtest/gtest.h>

#include "compile_snippet.h"

namespace {

using zevtest::compileBody;
using Code = std::vector<std::string>;
using Texts = std::vector<std::string>;

// Slots: i 0 INTEGER, s 1 STRING, d 2 DOUBLE, a 3 ARRAY of INTEGER, j 4 JSON, b 5 BOOL; global g 0 LONG.
const char* const declarations = "int i; string s; double d; array int a; json j; bool b;\n";

// An empty errors or warnings list is an expectation too: the statement must then give no such
// message.
struct StatementCase {
    const char* source;
    // Jump targets are instruction indexes counted from 0: in the row for b = b ? true : false,
    // JMP @5 goes to LDINT 0 1, the sixth entry.
    Code code;
    Texts errors;
    Texts warnings;
};

// GoogleTest finds this through the case's namespace; without it a failed case would be shown as
// raw bytes.
void PrintTo(const StatementCase& c, std::ostream* os) { *os << c.source; }

class Statements : public ::testing::TestWithParam<StatementCase> {};

TEST_P(Statements, CompileTo)
{
    const StatementCase& c = GetParam();
    // The declarations take slots 0 to 5, so a variable that a case declares itself starts at slot
    // 6, as x does in int x = 2, y;.
    auto result = zevtest::compileSnippet(std::string("package t;\nlong g;\nfunction f()\n") + declarations + c.source +
                                          "\nend\n");
    EXPECT_EQ(result.shape(), c.code) << c.source;
    EXPECT_EQ(result.errors(), c.errors) << c.source;
    // The order counts as well: array int v = {1, 2.5, 'x'} has to warn about element 3 before
    // element 2.
    EXPECT_EQ(result.warnings(), c.warnings) << c.source;
}

// Rows with errors can still list code: i = b reports the types and emits STOREL 0 all the same,
// while i += '5' converts with A2I but gets no ADD. String constants count from 1 and number
// constants from 0, so 2.5 is LDNUM 0 and 'x' is LDSTR 1.
const StatementCase statementCases[] = {
    {"i = 5;", {"LDINT 5", "STOREL 0"}, {}, {}},
    {"s = i;", {"LDVARL 0", "I2A", "STOREL 1"}, {}, {}},
    {"d = i;", {"LDVARL 0", "STOREL 2"}, {}, {}},
    {"g = i;", {"LDVARL 0", "STOREG 0"}, {}, {}},
    {"i = b;", {"LDVARL 5", "STOREL 0"}, {"Incompatible types in assignment (No converter for this type): BOOL should be INTEGER"}, {}},
    {"j = s;", {"LDVARL 1", "CONVERT2JSON 1", "STOREL 4"}, {}, {}},
    {"a[] = 7;", {"LDINT 7", "STARRVAL 3 4"}, {}, {}},
    {"a[i] = 7;", {"LDVARL 0", "LDINT 7", "STARRVAL 3 2"}, {}, {}},
    {"a[] = {1, 2};", {"LDINT 1", "LDINT 2", "STARRVAL 3 6 2"}, {}, {}},
    {"a[1] = {1, 2};", {"LDINT 1", "LDINT 1", "LDINT 2", "STARRVAL 3 2"},
     {"Cannot assign multiple values into one location in the array"}, {}},
    {"j['k'] = 1;", {"LDSTR 1", "LDINT 1", "STARRVAL 4 2 2"}, {}, {}},
    {"i[1] = 2;", {"LDINT 1", "LDINT 2"}, {"Assignement of array type to simple type"}, {}},
    {"b = b ? true : false;", {"LDVARL 5", "SKP_One", "JMP @5", "LDINT 1 1", "JMP @6", "LDINT 0 1", "STOREL 5"}, {}, {}},
    {"x = 5;", {"LDINT 5"}, {"Auto declaring feature has been removed"}, {}},
    // compound assignments, increments
    {"s += 5;", {"LDVARL 1", "LDINT 5", "I2A", "CONC", "STOREL 1"}, {}, {}},
    {"i += 2;", {"LDVARL 0", "LDINT 2", "ADD_II", "STOREL 0"}, {}, {}},
    {"d -= i;", {"LDVARL 2", "LDVARL 0", "SUB_FI", "STOREL 2"}, {}, {}},
    {"g += i;", {"LDVARG 0", "LDVARL 0", "ADD_LI", "STOREG 0"}, {}, {}},
    {"i -= '5';", {"LDVARL 0", "LDSTR 1", "STOREL 0"}, {"Only numeric types can be used in assignment '-=': i"}, {}},
    {"i += '5';", {"LDVARL 0", "LDSTR 1", "A2I", "STOREL 0"}, {"Only numeric types can be used in assignment '+=': i"}, {}},
    {"zz += 1;", {"LDINT 1"}, {"Undeclared identifier used in += expression: zz"}, {}},
    {"i++;", {"LDVARL 0", "ADDC 1", "STOREL 0"}, {}, {}},
    {"g--;", {"LDVARG 0", "SUBC 1", "STOREG 0"}, {}, {}},
    {"s++;", {"LDVARL 1", "ADDC 1", "STOREL 1"}, {"Increment can only be used on numeric types"}, {}},
    {"zz++;", {}, {"Undeclared identifier used in increment expression: zz"}, {}},
    {"a[1]++;", {"LDINT 1"}, {"Increment and compound assignment work on whole variables only: a"}, {}},
    // FileMaker targets
    {"Table::Field = 5;", {"LDINT 5", "LDSTR 1", "EVAL 2"}, {}, {}},
    {"$Var = 'x';", {"LDSTR 1", "LDSTR 2", "EVAL 2"}, {}, {}},
    {"$var 5;", {}, {"Not a valid expression - must have '=' here: 5", "Unexpected token: 5"}, {}},
    // statement starts
    {"i 5;", {}, {"Not a valid expression \xE2\x80\x93 expected '=' or macro/function call: 5", "Unexpected token: 5"}, {}},
    {"5;", {}, {"Unexpected token: 5"}, {}},
    {";;", {}, {}, {}},
    {"nothing(1);", {},
     {"Not a valid expression \xE2\x80\x93 expected '=' or macro/function call: (", "Unexpected token: (",
      "Unexpected token: 1", "Unexpected token: )"},
     {}},
    {"endwhile;", {}, {"This command is not allowed here endwhile, expected: end"}, {}},
    {"set_decimal_point;", {}, {"This command is not allowed here set_decimal_point, expected: end"}, {}},
    // declarations with values
    {"int x = 2, y;", {"LDINT 2", "STOREL 6"}, {}, {}},
    {"array int v = {1, 2.5, 'x'};", {"LDINT 1", "LDNUM 0", "LDSTR 1", "STOREL 6 3"}, {},
     {"Array initializers for array of type INTEGER must conform to that type. Element #3",
      "Array initializers for array of type INTEGER must conform to that type. Element #2"}},
    {"array float w = {1, 2};", {"LDINT 1", "LDINT 2", "STOREL 6 2"}, {}, {}},
    {"array int v = {1;", {"LDINT 1", "STOREL 6 1"},
     {"Invalid termination of declaration: end", "Invalid separator in array initializers: ;"}, {}},
    {"try\nint q;\ncatch\nendtry", {"TRY @2 @3", "JMP @3", "CATCH", "ENDTRY"},
     {"Declarations inside TRY/CATCH/ENDTRY not allowed: q"}, {}},
};

INSTANTIATE_TEST_SUITE_P(Forms, Statements, ::testing::ValuesIn(statementCases));

TEST(Declarations, InsideLoopsTheyAreClearedAndZeroed)
{
    auto inWhile = compileBody("bool b;\nwhile (b)\nint i, j = 2, k;\nendwhile");
    EXPECT_EQ(inWhile.errorCount, 0);
    // Slots 1, 2 and 3 are i, j and k. All three are cleared, j even before its 2 is stored, and
    // JMP @0 goes back to the condition, so the clearing is repeated on each pass. JMP @9 leaves
    // the loop.
    EXPECT_EQ(inWhile.shape(), (Code{"LDVARL 0", "SKP_One", "JMP @9", "CLEARVARIABLE 1", "CLEARVARIABLE 2", "LDINT 2",
                                     "STOREL 2", "CLEARVARIABLE 3", "JMP @0"}));
    auto inFor = compileBody("int n;\nfor (n = 1, 2)\nint i, j = 2, k;\nendfor");
    EXPECT_EQ(inFor.errorCount, 0);
    auto body = inFor.body();
    EXPECT_EQ(std::count(body.begin(), body.end(), "STOZL 1"), 1);
    EXPECT_EQ(std::count(body.begin(), body.end(), "STOZL 3"), 1);
    // Slot 2 is j, which stores its own 2 and must not be zeroed. Only these counts are checked,
    // not the for loop's other instructions.
    EXPECT_EQ(std::count(body.begin(), body.end(), "STOZL 2"), 0);
}

}  // namespace
