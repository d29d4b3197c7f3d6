// For loops whose counter and limit have different number types: the test compares them by their values.
#include <cmath>

#include "../support/file_helpers.h"
#include "compiled_program.h"

namespace {

using ForLoopTypesTest = MachineTest;

// Enough for every loop below; a loop that never ends runs out of it instead of hanging the test.
constexpr int64_t jumpBudget = 1'000'000;

struct LoopCase {
    const char* counterType;  // int, long or float
    const char* limitType;    // "" for a literal, else the type of the local that holds it
    const char* start;
    const char* limit;
    const char* step;  // "" for the default step
};

// What the loop should do: rounds and the counter after the loop (as counter * 10, so that a float shows
// its half). A step written with a minus counts down (the test is >=); any other step keeps the <= test.
std::string expectedOutcome(const LoopCase& c) {
    const double limit = std::stod(c.limit);
    const double step = c.step[0] == '\0' ? 1.0 : std::stod(c.step);
    const bool down = c.step[0] == '-';
    double counter = std::stod(c.start);
    if (std::string(c.counterType) != "float") counter = std::trunc(counter);
    int rounds = 0;
    while (down ? counter >= limit : counter <= limit) {
        ++rounds;
        counter += step;
    }
    return std::to_string(rounds) + "/" + std::to_string(static_cast<long long>(counter * 10));
}

std::string loopFunction(const std::string& name, const LoopCase& c) {
    const bool limitInLocal = c.limitType[0] != '\0';
    std::string source = "function " + name + "()\n  " + c.counterType + " i; int rounds;\n";
    if (limitInLocal) source += std::string("  ") + c.limitType + " n;\n  n = " + c.limit + ";\n";
    source += std::string("  for (i = ") + c.start + ", " + (limitInLocal ? "n" : c.limit);
    if (c.step[0] != '\0') source += std::string(", ") + c.step;
    source += ")\n    rounds = rounds + 1;\n  endfor\n  return string(rounds) + \"/\" + string(long(i * 10));\nend\n";
    return source;
}

TEST_F(ForLoopTypesTest, CounterAndLimitOfEveryNumberTypeInBothDirections) {
    // Limits below 32768 are INTEGER literals, from 32768 on LONG ones; a float limit ends between two counts.
    struct Range {
        const char* start;
        const char* limit;
        const char* floatLimit;
        const char* step;
    };
    const Range ranges[] = {
        {"1", "10", "7.5", ""},              // up, small
        {"39990", "40000", "39995.5", ""},   // up across 32768
        {"10", "1", "1.5", "-2"},            // down, small
        {"40000", "39990", "39990.5", "-2"}, // down from above 32768
        {"32760", "32770", "32765.5", "3"},  // up by a step of its own
    };
    std::vector<LoopCase> cases;
    for (const char* counter : {"int", "long", "float"})
        for (const char* limitType : {"", "int", "long", "float"})
            for (const Range& r : ranges) {
                const bool floatLimit = std::string(limitType) == "float";
                cases.push_back({counter, limitType, r.start, r.limit, r.step});
                if (floatLimit || limitType[0] == '\0')
                    cases.push_back({counter, limitType, r.start, r.floatLimit, r.step});
            }
    cases.push_back({"long", "", "3000000000", "3000000004", ""});

    std::string source = "package t;\n";
    for (size_t k = 0; k < cases.size(); ++k) source += loopFunction("loop" + std::to_string(k), cases[k]);
    const int32_t p = compileAndPlace(source);
    for (size_t k = 0; k < cases.size(); ++k) {
        const LoopCase& c = cases[k];
        const RuntimeValue result = runInstalled(p, placedFunction(p, "loop" + std::to_string(k)), {}, jumpBudget);
        EXPECT_EQ(result.text, expectedOutcome(c))
            << c.counterType << " i, limit " << (c.limitType[0] ? c.limitType : "literal") << " " << c.limit
            << ", from " << c.start << (c.step[0] ? std::string(" step ") + c.step : std::string());
    }
}

// A negative step held in a variable keeps the <= test: from above the limit the body never runs.
TEST_F(ForLoopTypesTest, NegativeStepInAVariableKeepsTheUpwardTest) {
    const int32_t p = compileAndPlace(R"(package t;
function down()
  int i; int s; int rounds;
  s = -1;
  for (i = 10, 1, s)
    rounds = rounds + 1;
  endfor
  return string(rounds) + "/" + string(i);
end
)");
    EXPECT_EQ(runInstalled(p, placedFunction(p, "down"), {}, jumpBudget).text, "0/10");
}

// The loop's test between a long and a double: exact for longs that no double holds, and never true for NaN.
// Each function tells whether its body ran once.
TEST_F(ForLoopTypesTest, LongAndDoubleCompareExactly) {
    const int32_t p = compileAndPlace(R"(package t;
function le(long a, double b)
  long i; int r;
  for (i = a, b)
    r = 1;
    break;
  endfor
  return r;
end
function ge(long a, double b)
  long i; int r;
  for (i = a, b, -1)
    r = 1;
    break;
  endfor
  return r;
end
function double_le(double b, long a)
  double x; int r;
  for (x = b, a)
    r = 1;
    break;
  endfor
  return r;
end
)");
    struct Case {
        int64_t a;
        double b;
    };
    const Case cases[] = {
        {3, 3.5}, {4, 3.5}, {-4, -3.5}, {3, 3.0}, {-3, -3.0},
        {9007199254740993, 9007199254740992.0},  // 2^53 + 1 is no double
        {9007199254740991, 9007199254740992.0},
        {INT64_MAX, 9223372036854775808.0}, {INT64_MIN, -9223372036854775808.0}, {0, 1e300}, {0, -1e300},
        {0, NAN}, {0, INFINITY}, {0, -INFINITY},
    };
    for (const Case& c : cases) {
        const auto ran = [&](const char* function, const std::vector<RuntimeValue>& arguments) {
            const RuntimeValue result = runInstalled(p, placedFunction(p, function), arguments, jumpBudget);
            EXPECT_EQ(result.type, INTEGER) << function << " " << result.text;
            return result.intValue == 1;
        };
        const bool less = !std::isnan(c.b) && static_cast<long double>(c.a) < static_cast<long double>(c.b);
        const bool equal = !std::isnan(c.b) && static_cast<long double>(c.a) == static_cast<long double>(c.b);
        const bool greater = !std::isnan(c.b) && !less && !equal;
        EXPECT_EQ(ran("le", {longValue(c.a), doubleValue(c.b)}), less || equal) << c.a << " <= " << c.b;
        EXPECT_EQ(ran("ge", {longValue(c.a), doubleValue(c.b)}), greater || equal) << c.a << " >= " << c.b;
        EXPECT_EQ(ran("double_le", {doubleValue(c.b), longValue(c.a)}), greater || equal) << c.b << " <= " << c.a;
    }
}

// A package compiled and stored by an older compiler runs its loops right.
TEST_F(ForLoopTypesTest, StoredPackageRunsItsMixedLoops) {
    int32_t package = installStoredPackage("tests/vm/mixed_type_for_loops.Lunq", "mixedloops");
    ASSERT_GE(package, 0);
    const std::pair<const char*, const char*> cases[] = {
        {"int_to_long_literal", "40000/40001"},   {"int_to_long_local", "50000/50001"},
        {"int_to_double_local", "7/8"},           {"long_to_int_literal", "10/11"},
        {"double_to_int_literal", "3/35"},        {"int_down_to_long_literal", "6/39988"},
        {"int_to_int_literal", "30000/30001"},    {"long_to_long_literal", "5/3000000005"},
    };
    for (const auto& [function, expected] : cases)
        EXPECT_EQ(runInstalled(package, placedFunction(package, function), {}, jumpBudget).text, expected) << function;
}

}  // namespace
