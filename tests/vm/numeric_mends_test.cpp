// Remainders, rounding, factorials, thrown numbers and joined arrays, compiled and run. Each expression runs
// after code that leaves other numbers in the stack slots it passes through, so a result that read a field
// its value does not hold would show them.
#include "../support/file_helpers.h"
#include "compiled_program.h"

namespace {

using NumericMendsTest = MachineTest;

// The unnamed namespace keeps this type and the helpers below local to the file, so equal names in
// another test file do not clash at link time.
struct ExpressionCase {
    const char* expression;  // a text expression; the locals below are in scope
    const char* expected;
};

// One function per case: the locals, then numbers left in the slots, then the case's expression.
std::string caseFunctions(const ExpressionCase* cases, size_t count) {
    // Function c<k> belongs to cases[k]; expectCases builds the same name to call it, so the two
    // must change together.
    std::string source = "package mends;\n";
    for (size_t k = 0; k < count; ++k) {
        source += "function c" + std::to_string(k) + "()\n";
        // s is a text, so a case has to yield a text: numbers go through string() and implode
        // gives one already.
        source += "  double d; int i; long l; string s;\n";
        source += "  array int ints = {1, 20, -3};\n  array long longs = {10000000000, -1};\n";
        source += "  array float floats = {0.5, 2.0};\n  array bool flags = {true, false};\n";
        source += "  array date dates = {!2020-01-02!, !2021-03-04!};\n";
        // These lines set d to 1975.25, i to 14 and l to 10000000007, the values the expected
        // texts are worked out from.
        source += "  d = 987.625 * 2.0;\n  i = 9 + 5;\n  l = 10000000007;\n";
        // One operand of the first + must be a std::string, as the literal and the expression are
        // both char pointers.
        source += std::string("  s = ") + cases[k].expression + ";\n  return s;\nend\n";
    }
    return source;
}

void expectCases(const ExpressionCase* cases, size_t count) {
    // The whole table is compiled once, and p then serves every call in the loop.
    const int32_t p = compileAndPlace(caseFunctions(cases, count));
    for (size_t k = 0; k < count; ++k) {
        const RuntimeValue result = callPlaced(p, "c" + std::to_string(k));
        // Only texts are compared, so a double is seen to six decimals and a smaller error would
        // not show here.
        EXPECT_EQ(result.text, cases[k].expected) << cases[k].expression;
    }
}

TEST_F(NumericMendsTest, ModHasItsDividendsTypeAndTheWholeDivisor) {
    // The decimals in the text also show the type: a float dividend gives "1.500000", an int or
    // long one gives "7" or "-1". mod(7.5, 2) + 1 must stay a float through the sum. mod(l,
    // 10000000000) is 10000000007 - 10000000000 = 7, which comes out only when both numbers keep
    // their 64 bits.
    const ExpressionCase cases[] = {
        {"string(mod(7.5, 2))", "1.500000"},
        {"string(mod(7.5, 2) + 1)", "2.500000"},
        {"string(mod(7.5, 2.5))", "0.000000"},
        {"string(mod(8.75, 2.5))", "1.250000"},
        {"string(mod(-7.25, 2))", "-1.250000"},
        {"string(mod(d, 0.5))", "0.250000"},
        {"string(mod(l, 10000000000))", "7"},
        {"string(mod(l, 3))", "2"},
        {"string(mod(7, 4294967296))", "7"},
        {"string(mod(-7, 2))", "-1"},
        {"string(mod(i, 4))", "2"},
    };
    expectCases(cases, std::size(cases));
}

TEST_F(NumericMendsTest, RoundGivesAFloatRoundedToTheDigitsGiven) {
    // round gives a float even for whole input, so round(7, 0) reads "7.000000". For round(d, 1) +
    // 1, 1975.25 lies exactly between two tenths and goes up to 1975.3, and the sum is 1976.3. A
    // scale of 10^400 or 10^320 is beyond the range of a double, so the extreme digit counts
    // cannot be handled by plain multiplying and dividing.
    const ExpressionCase cases[] = {
        {"string(round(7, 0))", "7.000000"},
        {"string(round(i, 0))", "14.000000"},
        {"string(round(1234, -2))", "1200.000000"},
        {"string(round(l, -3))", "10000000000.000000"},
        {"string(round(3.14159, 2.0))", "3.140000"},
        {"string(round(3.14159, l - 10000000004))", "3.142000"},
        {"string(round(2.5, 0))", "3.000000"},
        {"string(round(-2.5, 0))", "-3.000000"},
        {"string(round(1234.5, -2))", "1200.000000"},
        {"string(round(0.125, 2))", "0.130000"},
        // digits past what a double holds leave it as it is, digits far below zero give 0
        {"string(round(1.5, 400))", "1.500000"},
        {"string(round(1.5, 2147483647))", "1.500000"},
        {"string(round(1.5, 1e300))", "1.500000"},
        {"string(round(0.1, 320))", "0.100000"},
        {"string(round(1234.5, -400))", "0.000000"},
        {"string(round(1234.5, -2147483647))", "0.000000"},
        {"string(round(d, 1) + 1)", "1976.300000"},
    };
    expectCases(cases, std::size(cases));
}

TEST_F(NumericMendsTest, FactIsExactUpTo20AndRefusesTheRest) {
    // 20! = 2432902008176640000 is below the 64-bit maximum of 9223372036854775807, while 21! is
    // about 5.1e19 and above it. The digits must be exact, which a double could not promise for
    // every whole number of this size.
    const ExpressionCase cases[] = {
        {"string(fact(0))", "1"},
        {"string(fact(1))", "1"},
        {"string(fact(12))", "479001600"},
        {"string(fact(13))", "6227020800"},
        {"string(fact(20))", "2432902008176640000"},
        {"string(fact(5.9))", "120"},
    };
    expectCases(cases, std::size(cases));
    // f takes a long, so the refused values below arrive uncut and can appear whole in the
    // message.
    const int32_t p = compileAndPlace(R"(package facts;
function f(long n)
  return string(fact(n));
end
)");
    // Both refusals are covered: values above 20 and negative values. 4294967301 has 5 in its low
    // 32 bits, so a check made after shortening would let it through.
    for (int64_t n : {int64_t{21}, int64_t{34}, int64_t{4294967301}, int64_t{-1}, int64_t{-3}}) {
        const RuntimeValue result = callPlaced(p, "f", {longValue(n)});
        const std::string shown = std::to_string(n);
        // The message repeats the value as it was passed, and the sign alone decides which of the
        // two wordings is expected.
        const std::string expected =
            n < 0 ? "ERROR - Exception: FACT: no factorial of a negative number: " + shown
                  : "ERROR - Exception: FACT: " + shown + "! does not fit in 64 bits, 20! is the largest";
        EXPECT_EQ(result.text, expected) << n;
    }
}

TEST_F(NumericMendsTest, ANumberIsThrownAsItsText) {
    // The throws sit inside try, so the result of t is what the catch reads from last_error. The
    // final throw is reached only when no kind matched, which makes kind 5 the comparison case
    // with a plain text.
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
    // The int and long texts are their digits, the double's has six decimals, and i * 6 is thrown
    // as the product 42.
    const std::pair<int32_t, const char*> cases[] = {{1, "42"}, {2, "10000000000"}, {3, "-0.250000"}, {4, "42"}, {5, "plain"}};
    for (const auto& [kind, text] : cases) {
        const RuntimeValue result = callPlaced(p, "t", {intValue(kind)});
        // Only the start of the text is compared: the function's name, the thrown text and the
        // opening of the position, whose number may change with the compiled code.
        EXPECT_EQ(result.text.rfind(std::string("ERROR - Exception: Thrown in: t:") + text + "\n(pc:", 0), 0u)
            << kind << ": " << result.text;
    }
    // Here nothing catches the throw, and the same form of message comes back as the run's result,
    // with "uncaught" as the function's name.
    const RuntimeValue uncaught = callPlaced(p, "uncaught");
    EXPECT_EQ(uncaught.text.rfind("ERROR - Exception: Thrown in: uncaught:42\n(pc:", 0), 0u) << uncaught.text;
}

TEST_F(NumericMendsTest, ImplodeUndoesExplodeAndJoinsTheTextsOfNumbers) {
    // With a different separator on each side, explode and implode can be told apart: ",a" split
    // at "," and joined with "|" gives "|a", so the empty first part was kept. Bools join as T and
    // F and floats with six decimals, the texts string() gives for them.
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

// A package compiled and stored before the mends runs them without a recompile (the type the compiler gives
// mod follows on a recompile).
TEST_F(NumericMendsTest, StoredPackageRunsTheMends) {
    int32_t package = installStoredPackage("tests/vm/numeric_mends.Lunq", "numericmends");
    // The calls below use this index, so a failed install has to end the test at once.
    ASSERT_GE(package, 0);
    // Arguments default to none, which lets the table below hold only names and texts; the
    // functions that take a value are called one by one after it.
    const auto run = [&](const char* function, const std::vector<RuntimeValue>& arguments = {}) {
        return runInstalled(package, placedFunction(package, function), arguments);
    };
    const std::pair<const char*, const char*> cases[] = {
        {"round_int", "7.000000"},
        {"round_long", "1200.000000"},
        {"round_float_digits", "3.140000"},
        {"round_large_digits", "1.500000/1.500000/0.000000"},
        {"mod_long_divisor", "7"},
        {"implode_leading_empty", ",,b,,c"},
        {"implode_numbers", "1-20--3|0.500000;2.000000|T,F"},
    };
    // The function's name is printed on a mismatch, since the expected text alone would not tell
    // which call failed.
    for (const auto& [function, expected] : cases) EXPECT_EQ(run(function).text, expected) << function;
    // The tag shows that the stored code leaves a DOUBLE, and 1.25 can be compared exactly because
    // it has an exact binary form.
    const RuntimeValue remainder = run("mod_float_divisor");
    EXPECT_EQ(remainder.type, DOUBLE);
    EXPECT_EQ(remainder.doubleValue, 1.25);
    EXPECT_EQ(run("fact_of", {intValue(13)}).text, "6227020800");
    EXPECT_EQ(run("fact_of", {intValue(20)}).text, "2432902008176640000");
    // 20 and 21 stand on the two sides of the limit: the first gives its digits, the second a
    // refusal as the run's result.
    EXPECT_EQ(run("fact_of", {intValue(21)}).text,
              "ERROR - Exception: FACT: 21! does not fit in 64 bits, 20! is the largest");
    EXPECT_EQ(run("fact_of", {intValue(-3)}).text, "ERROR - Exception: FACT: no factorial of a negative number: -3");
    EXPECT_EQ(run("throw_number", {intValue(1)}).text, "42");
    EXPECT_EQ(run("throw_number", {intValue(2)}).text, "10000000000");
    EXPECT_EQ(run("throw_number", {intValue(3)}).text, "2.500000");
}

}  // namespace
