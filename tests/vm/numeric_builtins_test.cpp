// Remainders, rounding, factorials, thrown numbers and joined arrays, compiled and run. Each expression runs
// after code that leaves other numbers in the stack slots it passes through, so a result that read a field
// its value does not hold would show them.
#include "../support/file_helpers.h"
#include "compiled_program.h"

#include <vector>

namespace {

using NumericBuiltinsTest = MachineTest;

// The expected value is compared with the result's text, so a numeric expression has to be wrapped
// in string() before it can stand in this table.
struct ExpressionCase {
    const char* expression;  // a text expression; the locals below are in scope
    const char* expected;
};

// A float expression and the number it gives.
struct NumberCase {
    // The expression is stored into a double, so its result is compared as a number and needs no
    // string() around it.
    const char* expression;
    double expected;
};

// The name of case k's function, "c" and k (appended: GCC 12 warns wrongly on a literal + a temporary string).
std::string caseName(size_t k) {
    std::string name = "c";
    name += std::to_string(k);
    return name;
}

// One function per case: the locals, then numbers left in the slots, then the case's expression stored into
// the result, of the type given.
std::string caseFunctions(const std::vector<const char*>& expressions, const char* resultType) {
    // All cases share one package, so the tables need a single compile, and case k is found again
    // by the name caseName(k) gives it.
    std::string source = "package numbers;\n";
    for (size_t k = 0; k < expressions.size(); ++k) {
        source += "function " + caseName(k) + "()\n";
        // The result variable s takes resultType: "string" for cases compared by text, "double"
        // for cases compared as numbers.
        source += "  double d; int i; long l; " + std::string(resultType) + " s;\n";
        source += "  array int ints = {1, 20, -3};\n  array long longs = {10000000000, -1};\n";
        source += "  array float floats = {0.5, 2.0};\n  array bool flags = {true, false};\n";
        source += "  array date dates = {!2020-01-02!, !2021-03-04!};\n";
        // The expressions see d = 1975.25, i = 14 and l = 10000000007. The value of l does not fit
        // in 32 bits, so a machine that cut longs short would show it in the results.
        source += "  d = 987.625 * 2.0;\n  i = 9 + 5;\n  l = 10000000007;\n";
        // The std::string around the first literal is needed: expressions[k] is a plain char
        // pointer, and C++ cannot add two pointers.
        source += std::string("  s = ") + expressions[k] + ";\n  return s;\nend\n";
    }
    return source;
}

void expectCases(const ExpressionCase* cases, size_t count) {
    std::vector<const char*> expressions;
    for (size_t k = 0; k < count; ++k) expressions.push_back(cases[k].expression);
    const int32_t p = compileAndPlace(caseFunctions(expressions, "string"));
    for (size_t k = 0; k < count; ++k) {
        const RuntimeValue result = callPlaced(p, caseName(k));
        // EXPECT lets the remaining cases run after a mismatch. The expression is printed because
        // the function names are only c0, c1 and so on.
        EXPECT_EQ(result.text, cases[k].expected) << cases[k].expression;
    }
}

// The numbers themselves, not their six-decimal texts: a result off in the last digits shows.
void expectNumbers(const NumberCase* cases, size_t count) {
    std::vector<const char*> expressions;
    for (size_t k = 0; k < count; ++k) expressions.push_back(cases[k].expression);
    const int32_t p = compileAndPlace(caseFunctions(expressions, "double"));
    for (size_t k = 0; k < count; ++k) {
        const RuntimeValue result = callPlaced(p, caseName(k));
        // The tag is checked beside the value, since doubleValue tells something only when the
        // result is a DOUBLE.
        EXPECT_EQ(result.type, DOUBLE) << cases[k].expression;
        // EXPECT_DOUBLE_EQ allows four units in the last place, so the usual error of a sum such
        // as 1975.3 + 1 passes while a wrong digit does not.
        EXPECT_DOUBLE_EQ(result.doubleValue, cases[k].expected) << cases[k].expression;
    }
}

TEST_F(NumericBuiltinsTest, ModHasItsDividendsTypeAndTheWholeDivisor) {
    // The fraction of the divisor counts: 8.75 is 3 * 2.5 + 1.25, while a divisor cut to 2 would
    // leave 0.75. The sign follows the dividend, so -7.25 by 2 leaves -1.25. With d = 1975.25, the
    // divisor 0.5 goes in 3950 times and leaves 0.25. The "+ 1" case uses the remainder in a
    // further sum, which goes wrong if its fraction is lost on the way.
    const NumberCase remainders[] = {
        {"mod(7.5, 2)", 1.5},          {"mod(7.5, 2) + 1", 2.5},   {"mod(7.5, 2.5)", 0.0},
        {"mod(8.75, 2.5)", 1.25},      {"mod(-7.25, 2)", -1.25},   {"mod(d, 0.5)", 0.25},
    };
    expectNumbers(remainders, std::size(remainders));
    // Whole dividends give whole texts without decimals. The divisor must keep its 64 bits: the
    // low 32 bits of 4294967296 are all zero, so a shortened divisor would turn mod(7, 4294967296)
    // into a division by zero instead of 7.
    const ExpressionCase wholeRemainders[] = {
        {"string(mod(l, 10000000000))", "7"},
        {"string(mod(l, 3))", "2"},
        {"string(mod(7, 4294967296))", "7"},
        {"string(mod(-7, 2))", "-1"},
        {"string(mod(i, 4))", "2"},
    };
    expectCases(wholeRemainders, std::size(wholeRemainders));
}

TEST_F(NumericBuiltinsTest, RoundGivesAFloatRoundedToTheDigitsGiven) {
    // Halves go away from zero: 2.5 gives 3 and -2.5 gives -3. The digits may be int, long or
    // float; l - 10000000004 is the long 3, hence 3.142. 2.675 has no exact double and is stored
    // slightly below that value, yet 2.68 is expected, so cutting or rounding the exact stored
    // value is not enough. Negative digits round left of the point, as in 1234 with -2 giving
    // 1200.
    const NumberCase cases[] = {
        {"round(7, 0)", 7.0},
        {"round(i, 0)", 14.0},
        {"round(1234, -2)", 1200.0},
        {"round(l, -3)", 10000000000.0},
        {"round(3.14159, 2.0)", 3.14},
        {"round(3.14159, l - 10000000004)", 3.142},
        {"round(2.5, 0)", 3.0},
        {"round(-2.5, 0)", -3.0},
        {"round(1234.5, -2)", 1200.0},
        {"round(0.125, 2)", 0.13},
        {"round(2.675, 2)", 2.68},
        // digits past what a double holds leave it as it is, digits far below zero give 0
        {"round(1.5, 400)", 1.5},
        {"round(1.5, 2147483647)", 1.5},
        {"round(1.5, 1e300)", 1.5},
        {"round(0.1, 320)", 0.1},
        {"round(1234.5, -400)", 0.0},
        {"round(1234.5, -2147483647)", 0.0},
        {"round(d, 1) + 1", 1976.3},
    };
    expectNumbers(cases, std::size(cases));
}

TEST_F(NumericBuiltinsTest, FactIsExactUpTo20AndRefusesTheRest) {
    // 12! is the last factorial that fits in 32 bits, and 13! the first that needs a long. 5.9
    // loses its fraction before the product is formed, giving 5! = 120 and not 6! = 720.
    const ExpressionCase cases[] = {
        {"string(fact(0))", "1"},
        {"string(fact(1))", "1"},
        {"string(fact(12))", "479001600"},
        {"string(fact(13))", "6227020800"},
        {"string(fact(20))", "2432902008176640000"},
        {"string(fact(5.9))", "120"},
    };
    expectCases(cases, std::size(cases));
    // The parameter is a long so that values past 32 bits reach fact whole.
    const int32_t p = compileAndPlace(R"(package facts;
function f(long n)
  return string(fact(n));
end
)");
    // 21 is the first value past the limit. 34! contains 2 thirty-two times, so a 32-bit product
    // would have wrapped to 0. 4294967301 is 2^32 + 5, which would pass for 5 and give 120 if it
    // were cut to 32 bits.
    for (int64_t n : {int64_t{21}, int64_t{34}, int64_t{4294967301}, int64_t{-1}, int64_t{-3}}) {
        const RuntimeValue result = callPlaced(p, "f", {longValue(n)});
        const std::string shown = std::to_string(n);
        const std::string expected =
            n < 0 ? "ERROR - Exception: FACT: no factorial of a negative number: " + shown
                  : "ERROR - Exception: FACT: " + shown + "! does not fit in 64 bits, 20! is the largest";
        EXPECT_EQ(result.text, expected) << n;
    }
}

TEST_F(NumericBuiltinsTest, ANumberIsThrownAsItsText) {
    // Each kind throws a different sort of number; a kind that matches no if falls through to the
    // text "plain". The catch returns last_error, so the caller sees the message as an ordinary
    // result.
    const int32_t p = compileAndPlace(R"(package throws;
function t(int kind)
  int i; long l; double d;
  i = 7; l = 10000000000; d = -0.25;
  try
    if (kind == 1) then
      throw 42;
    endif
    if (kind == 2) then
      throw l;
    endif
    if (kind == 3) then
      throw d;
    endif
    if (kind == 4) then
      throw i * 6;
    endif
    throw "plain";
  catch
    return last_error;
  endtry
end
function uncaught()
  throw 42;
end
)");
    // Kind 3 expects six decimals, as string() gives them for a double, and kind 4 throws a
    // computed value, 7 * 6.
    const std::pair<int32_t, const char*> cases[] = {{1, "42"}, {2, "10000000000"}, {3, "-0.250000"}, {4, "42"}, {5, "plain"}};
    for (const auto& [kind, text] : cases) {
        const RuntimeValue result = callPlaced(p, "t", {intValue(kind)});
        // rfind with position 0 can match only at the start, so this asks whether the text begins
        // with the prefix. The number after "(pc:" is left open because it depends on how the code
        // was laid out.
        EXPECT_EQ(result.text.rfind(std::string("ERROR - Exception: Thrown in: t:") + text + "\n(pc:", 0), 0u)
            << kind << ": " << result.text;
    }
    // Without a try, the message becomes the result of the run itself and names the function that
    // threw.
    const RuntimeValue uncaught = callPlaced(p, "uncaught");
    EXPECT_EQ(uncaught.text.rfind("ERROR - Exception: Thrown in: uncaught:42\n(pc:", 0), 0u) << uncaught.text;
}

TEST_F(NumericBuiltinsTest, ImplodeUndoesExplodeAndJoinsTheTextsOfNumbers) {
    // Empty parts have to survive both ways: "a,,b," splits into "a", "", "b" and "", which join
    // to "a;;b;", and a lone "," splits into two empty parts. In "1-20--3" the second of the two
    // dashes is the sign of -3. Dates are compared with string() of their elements, so the test
    // does not fix a date format; array indexes start at 1.
    const ExpressionCase cases[] = {
        {"implode(\",\", explode(\",\", \",,b,,c\"))", ",,b,,c"},
        {"implode(\"|\", explode(\",\", \",a\"))", "|a"},
        {"implode(\";\", explode(\",\", \"a,,b,\"))", "a;;b;"},
        {"implode(\",\", explode(\",\", \",\"))", ","},
        {"implode(\",\", explode(\";\", \"x;y\"))", "x,y"},
        {"implode(\"-\", ints)", "1-20--3"},
        {"implode(\"-\", longs)", "10000000000--1"},
        {"implode(\";\", floats)", "0.500000;2.000000"},
        {"implode(\",\", flags)", "T,F"},
        {"string(implode(\",\", dates) == string(dates[1]) + \",\" + string(dates[2]))", "T"},
    };
    expectCases(cases, std::size(cases));
}

// A package compiled and stored by an older compiler gives the same results without a recompile (the type the
// compiler gives mod follows on a recompile).
TEST_F(NumericBuiltinsTest, StoredPackageOfAnOlderCompilerGivesTheSameResults) {
    int32_t package = installStoredPackage("tests/vm/stored_numeric_builtins.Lunq", "numericcalls");
    // ASSERT stops the test here, because a negative index names no package that run could use.
    ASSERT_GE(package, 0);
    // The function is looked up by name on each call, so the order of functions in the stored
    // package does not matter.
    const auto run = [&](const char* function, const std::vector<RuntimeValue>& arguments = {}) {
        return runInstalled(package, placedFunction(package, function), arguments);
    };
    struct StoredCase {
        const char* function;
        std::vector<RuntimeValue> arguments;
        const char* expected;
    };
    const StoredCase cases[] = {
        {"round_int", {}, "7.000000"},
        {"round_long", {}, "1200.000000"},
        {"round_float_digits", {}, "3.140000"},
        {"round_large_digits", {}, "1.500000/1.500000/0.000000"},
        {"mod_long_divisor", {}, "7"},
        {"implode_leading_empty", {}, ",,b,,c"},
        {"implode_numbers", {}, "1-20--3|0.500000;2.000000|T,F"},
        {"fact_of", {intValue(13)}, "6227020800"},
        {"fact_of", {intValue(20)}, "2432902008176640000"},
        {"fact_of", {intValue(21)}, "ERROR - Exception: FACT: 21! does not fit in 64 bits, 20! is the largest"},
        {"fact_of", {intValue(-3)}, "ERROR - Exception: FACT: no factorial of a negative number: -3"},
        {"throw_number", {intValue(1)}, "42"},
        {"throw_number", {intValue(2)}, "10000000000"},
        {"throw_number", {intValue(3)}, "2.500000"},
    };
    for (const StoredCase& c : cases) EXPECT_EQ(run(c.function, c.arguments).text, c.expected) << c.function;
    // This result is checked by tag and number rather than by text. 1.25 is exact in binary, so
    // plain equality is right.
    const RuntimeValue remainder = run("mod_float_divisor");
    EXPECT_EQ(remainder.type, DOUBLE);
    EXPECT_EQ(remainder.doubleValue, 1.25);
}

}  // namespace
