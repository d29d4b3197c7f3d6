/*
 * Compiles short control-flow snippets and compares the instructions and messages they produce.
 * The table cases share one set of declarations and go through compileBody; shape() then rewrites
 * jump targets as indices into the instruction list, so the expectations do not depend on word
 * addresses. The separate tests after the table cover what break and return must clean up when
 * they leave enclosing blocks, and the limit on nesting.
 */
#include <gtest/gtest.h>

#include "compile_snippet.h"

namespace {

using zevtest::compileBody;
using Code = std::vector<std::string>;
using Texts = std::vector<std::string>;

// Slots: i 0 INTEGER, b 1 BOOL, d 2 DOUBLE, s 3 STRING.
const char* const declarations = "int i; bool b; double d; string s;\n";

// In `shape`, "@n" is the index of the instruction jumped to, and an index equal to the list's
// size means the function's closing RETURN. "if (b) then endif" gives three instructions, so its
// JMP @3 leaves the body; SKP_One steps over that JMP when the condition holds.
struct ShapeCase {
    const char* source;
    Code shape;
    Texts errors;
    Texts warnings;
};

// GoogleTest finds this by argument-dependent lookup and shows the snippet when a case fails.
void PrintTo(const ShapeCase& c, std::ostream* os) { *os << c.source; }

class Shapes : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(Shapes, CodeShapeAndMessages)
{
    const ShapeCase& c = GetParam();
    auto result = compileBody(std::string(declarations) + c.source);
    EXPECT_EQ(result.shape(), c.shape) << c.source;
    EXPECT_EQ(result.errors(), c.errors) << c.source;
    EXPECT_EQ(result.warnings(), c.warnings) << c.source;
}

// A for loop loads its step before the body and leaves it on the stack until the addition at the
// end. In the case with a break, the normal exit JMP @16 is taken before the step is loaded, while
// the break goes to @15, where POP 1 drops it. The bound test follows the sign of a constant step:
// -1 gives SKP_GEQ, while a variable step keeps SKP_LEQ. TRY carries two targets, the CATCH and
// the ENDTRY. Rows with errors still list code, because compilation carries on after a message.
const ShapeCase shapeCases[] = {
    {"if (b) then\nendif", {"LDVARL 1", "SKP_One", "JMP @3"}, {}, {}},
    {"if (b) then i = 1;\nelseif (i == 2) then i = 2;\nelse i = 3;\nendif",
     {"LDVARL 1", "SKP_One", "JMP @6", "LDINT 1", "STOREL 0", "JMP @16",  //
      "LDVARL 0", "LDINT 2", "CMP_EQ", "SKP_One", "JMP @14", "LDINT 2", "STOREL 0", "JMP @16",  //
      "LDINT 3", "STOREL 0"},
     {}, {}},
    {"if (b) i = 1;\nendif", {"LDVARL 1", "SKP_One", "JMP @3"},
     {"Missing 'then' after if expression: i", "Unexpected token: =", "Unexpected token: 1"}, {}},
    {"for (i = 1, 3)\nprint i;\nendfor",
     {"LDINT 1", "STOREL 0", "LDVARL 0", "LDINT 3", "SKP_LEQ", "JMP @13", "LDNUM 0",  //
      "LDVARL 0", "PRINT", "LDVARL 0", "ADD_II", "STOREL 0", "JMP @2"},
     {}, {}},
    {"for (i = 10, 1, -1)\nendfor",
     {"LDINT 10", "STOREL 0", "LDVARL 0", "LDINT 1", "SKP_GEQ", "JMP @13", "LDINT 1", "LDNUM 0", "MUL_II",  //
      "LDVARL 0", "ADD_II", "STOREL 0", "JMP @2"},
     {}, {}},
    {"for (i = 10, 1, i)\nendfor",
     {"LDINT 10", "STOREL 0", "LDVARL 0", "LDINT 1", "SKP_LEQ", "JMP @11", "LDVARL 0", "LDVARL 0", "ADD_II",
      "STOREL 0", "JMP @2"},
     {}, {}},
    {"for (i = 1, 3)\nif (b) then break; endif\nendfor",
     {"LDINT 1", "STOREL 0", "LDVARL 0", "LDINT 3", "SKP_LEQ", "JMP @16", "LDNUM 0",  //
      "LDVARL 1", "SKP_One", "JMP @11", "JMP @15",  //
      "LDVARL 0", "ADD_II", "STOREL 0", "JMP @2", "POP 1"},
     {}, {}},
    {"for (s = 1, 3)\nendfor",
     {"LDINT 1", "STOREL 3", "LDVARL 3", "LDINT 3", "SKP_LEQ", "JMP @10", "LDNUM 0", "LDVARL 3", "STOREL 3",
      "JMP @2"},
     {"Control identifier evaluation expects numeric result: s"}, {}},
    {"for (i = 1, 3, 'x')\nendfor",
     {"LDINT 1", "STOREL 0", "LDVARL 0", "LDINT 3", "SKP_LEQ", "JMP @10", "LDSTR 1", "LDVARL 0", "STOREL 0",
      "JMP @2"},
     {"For Loop - Increment step error - mismatch typestack types"}, {}},
    {"while (i < 3)\ni++;\nendwhile",
     {"LDVARL 0", "LDINT 3", "CMP_LE", "SKP_One", "JMP @9", "LDVARL 0", "ADDC 1", "STOREL 0", "JMP @0"}, {}, {}},
    {"while (s)\nendwhile", {"LDVARL 3", "SKP_One", "JMP @4", "JMP @0"}, {}, {"While expression not resulting in bool type"}},
    {"repeat\ni++;\nuntil (i > 3)",
     {"LDVARL 0", "ADDC 1", "STOREL 0", "LDVARL 0", "LDINT 3", "CMP_GE", "SKP_One", "JMP @0"}, {}, {}},
    {"repeat\nbreak;\nuntil (b)", {"JMP @4", "LDVARL 1", "SKP_One", "JMP @0"}, {}, {}},
    {"case\nendcase", {}, {}, {}},
    {"case\n: (b) i = 1;\n: (i == 2) i = 2;\ndefault i = 3;\nendcase",
     {"LDVARL 1", "SKP_One", "JMP @6", "LDINT 1", "STOREL 0", "JMP @16",  //
      "LDVARL 0", "LDINT 2", "CMP_EQ", "SKP_One", "JMP @14", "LDINT 2", "STOREL 0", "JMP @16",  //
      "LDINT 3", "STOREL 0"},
     {}, {}},
    {"case\n: (i) i = 1;\nendcase", {"LDVARL 0", "SKP_One", "JMP @5", "LDINT 1", "STOREL 0"},
     {"Result of branch expression is not BOOL: ("}, {}},
    {"try\ni = 1;\ncatch\nprint last_error;\nendtry",
     {"TRY @4 @7", "LDINT 1", "STOREL 0", "JMP @7", "CATCH", "LASTERROR", "PRINT", "ENDTRY"}, {}, {}},
    {"try\ncatch\ntryagain (2);\nendtry", {"TRY @2 @5", "JMP @5", "CATCH", "LDINT 2", "TRYAGAIN 1", "ENDTRY"}, {}, {}},
    {"tryagain;", {"TRYAGAIN 0"}, {"TRY AGAIN cannot be used outside CATCH block"}, {}},
    {"try\ntry\ncatch\nendtry\ncatch\nendtry",
     {"TRY @6 @7", "TRY @3 @4", "JMP @4", "CATCH", "ENDTRY", "JMP @7", "CATCH", "ENDTRY"},
     {"Nested TRY/CATCH/END CATCH NOT ALLOWED", "Nested TRY/CATCH/END TRY block is not allowed: "}, {}},
    {"try\nendtry", {"TRY @2 @3", "JMP @3", "CATCH", "ENDTRY"}, {"Missing CATCH inside TRY/ENDTRY block"}, {}},
    {"if (b) then\nendwhile\nendif", {"LDVARL 1", "SKP_One", "JMP @3"},
     {"This command is not allowed here endwhile, expected: else"}, {}},
};

// Each row runs as a test of its own, so one failing snippet does not hide the rest.
INSTANTIATE_TEST_SUITE_P(ControlFlow, Shapes, ::testing::ValuesIn(shapeCases));

TEST(Breaks, EachLoopKeepsItsOwnBreaks)
{
    // The outer break stands before the inner loop; it must leave the outer loop.
    auto result = compileBody("bool b;\nwhile (b)\nbreak;\nwhile (b)\nbreak;\nendwhile\nendwhile");
    EXPECT_EQ(result.errorCount, 0);
    // The outer break at index 3 goes to @10, past the whole loop. The inner one at index 7 goes
    // to @9, the outer loop's jump back to its condition, so the outer loop continues.
    EXPECT_EQ(result.shape(), (Code{"LDVARL 0", "SKP_One", "JMP @10",  //
                                    "JMP @10",                          // outer break
                                    "LDVARL 0", "SKP_One", "JMP @9", "JMP @9", "JMP @4",  //
                                    "JMP @0"}));
}

TEST(Breaks, LeavingATryClosesItsFrame)
{
    auto result = compileBody("bool b;\nwhile (b)\ntry\nbreak;\ncatch\nendtry\nendwhile");
    EXPECT_EQ(result.errorCount, 0);
    // The break is the pair at 4 and 5: ENDTRY closes the frame opened by TRY before JMP @10
    // leaves the loop. The JMP @8 after it is the ordinary end of the try part, which skips the
    // CATCH.
    EXPECT_EQ(result.shape(), (Code{"LDVARL 0", "SKP_One", "JMP @10", "TRY @7 @8", "ENDTRY", "JMP @10", "JMP @8",
                                    "CATCH", "ENDTRY", "JMP @0"}));
}

TEST(Breaks, ABreakInACaseLeavesTheCase)
{
    auto result = compileBody("bool b;\nwhile (b)\ncase\n: (b) break;\nendcase\nendwhile");
    EXPECT_EQ(result.errorCount, 0);
    // The break at index 6 goes to @7, the loop's jump back, and not to @8 behind the loop. A
    // break in a case therefore does not end the surrounding while.
    EXPECT_EQ(result.shape(), (Code{"LDVARL 0", "SKP_One", "JMP @8", "LDVARL 0", "SKP_One", "JMP @7", "JMP @7",
                                    "JMP @0"}));
}

TEST(Returns, DropTheStepsOfEnclosingForLoops)
{
    auto result = compileBody("int i; int j;\nfor (i = 1, 2)\nfor (j = 1, 2)\nreturn i;\nendfor\nendfor");
    auto body = result.body();
    // Two open for loops have each left a step on the stack, so the return needs POP 2. It must
    // come before the result is loaded, or it would drop the result too.
    auto at = std::find(body.begin(), body.end(), "POP 2");
    // Stops the test here when POP 2 is absent, since the next lines dereference the iterator.
    ASSERT_NE(at, body.end());
    EXPECT_EQ(*(at + 1), "LDVARL 0");
    EXPECT_EQ(*(at + 2), "RETURN 1");
}

TEST(Nesting, DeepBlocksAreAnErrorNotACrash)
{
    std::string source;
    for (int k = 0; k < 400; ++k) source += "if (b) then\n";
    auto result = compileBody("bool b;\n" + source);
    // The 400 blocks are also left unclosed, so the exact number of errors is left open and the
    // nesting message is searched for in the log.
    EXPECT_GE(result.errorCount, 1);
    EXPECT_NE(result.log.find("Statement blocks nested too deeply"), std::string::npos);
}

}  // namespace
