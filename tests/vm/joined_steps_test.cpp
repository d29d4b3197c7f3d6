// The joined steps of the decoded code: the loop, test and parameter shapes give the same results whatever
// the locals' types, also where the joined step has to run its first instruction alone.
#include "compiled_program.h"

namespace {

const char* const joinedShapes = R"(package joinedsteps "Joined steps";

function countint(int n)
  int i;
  int s;
  s = 0;
  for (i = 1, n)
    s = s + 2;
  endfor
  return s;
end

function countlong(long n)
  long i;
  long s;
  s = 0;
  for (i = 1, n)
    s = s + 1;
  endfor
  return s;
end

function countdouble(double n)
  double i;
  int s;
  s = 0;
  for (i = 1, n)
    s = s + 1;
  endfor
  return s;
end

function fibint(int n)
  if (n < 2) then
    return n;
  endif
  return fibint(n - 1) + fibint(n - 2);
end
)";

TEST(JoinedSteps, LoopsTestsAndParametersOfEveryTypeGiveThePlainResults) {
    const int32_t package = compileAndPlace(joinedShapes);
    EXPECT_EQ(callPlaced(package, "countint", {intValue(10)}).intValue, 20);
    EXPECT_EQ(callPlaced(package, "countint", {intValue(0)}).intValue, 0);
    EXPECT_EQ(callPlaced(package, "countlong", {longValue(7)}).longValue, 7);
    EXPECT_EQ(callPlaced(package, "countlong", {intValue(7)}).longValue, 7);  // an argument of another type
    EXPECT_EQ(callPlaced(package, "countdouble", {doubleValue(4.5)}).intValue, 4);
    EXPECT_EQ(callPlaced(package, "fibint", {intValue(15)}).intValue, 610);
    EXPECT_EQ(callPlaced(package, "fibint", {longValue(10)}).intValue, 55);  // the parameter converted
    EXPECT_EQ(callPlaced(package, "fibint").intValue, 0);                    // no argument at all
}

// The functions' ends and calls: returns of locals of every kind and of sums, calls into functions whose
// parameters are declared in the joined step, if tests that jump past their body (on an integer, and on a long
// that the joined test leaves to the plain instructions), and a runaway recursion that a TRY catches.
const char* const callShapes = R"(package joinedcalls "Joined calls";

function fibint(int n)
  if (n < 2) then
    return n;
  endif
  return fibint(n - 1) + fibint(n - 2);
end

function backdown(int n)
  if (n < 1) then
    return n;
  endif
  return backdown(n - 1) - n;
end

function longdown(long n)
  if (n < 1) then
    return n;
  endif
  return longdown(n - 1);
end

function same(double x)
  return x;
end

function word(string s)
  return s;
end

function list(int n)
  array int a;
  a[] = n;
  a[] = n + 1;
  return a;
end

function mixed(int n)
  array int b;
  string s;
  double d;
  b = list(n);
  s = word("w");
  d = same(1.5);
  if (d > 1.25) then
    s = s + "d";
  endif
  return s + string(sizeof(b)) + string(fibint(n));
end

function deep(int n)
  int deep;
  return deep(n + 1) + 1;
end

function guarded(int n)
  string msg;
  int r;
  msg = "none";
  try
    r = deep(n);
  catch
    msg = last_error;
  endtry
  return msg + string(fibint(n));
end
)";

// The decoded steps of the package with every joined step put back to its first instruction, so that the
// run takes the instructions one by one at the same positions.
void unjoinSteps(int32_t package) {
    LoadedPackage& loaded = loadedPackages.at(package);
    loaded.steps = decodeSteps(loaded.code, loaded.numberValues);
    for (size_t p = 0; p < loaded.steps.size(); ++p) {
        DecodedStep& step = loaded.steps[p];
        if (step.kind > STEP_TRUNCATED) step = DecodedStep{static_cast<uint16_t>(instructionOpcode(loaded.code[p])), step.count};
    }
}

struct RunOutcome {
    RuntimeValue result;
    std::string console;
};

RunOutcome runOnce(int32_t package, int32_t function, const std::vector<RuntimeValue>& arguments, int64_t budget,
                   bool joined) {
    if (joined) loadedPackages.at(package).steps.clear();  // decoded again, joined, when the run starts
    else unjoinSteps(package);
    clearConsoleOutput();
    RunOutcome outcome{runInstalled(package, function, arguments, budget), consoleOutput.str()};
    clearConsoleOutput();
    return outcome;
}

// Runs the function joined and unjoined and expects the same result, error text (with its pc) and console;
// returns the joined run's.
RunOutcome expectSameRuns(int32_t package, int32_t function, const std::vector<RuntimeValue>& arguments,
                    int64_t budget = -1) {
    const RunOutcome joined = runOnce(package, function, arguments, budget, true);
    const RunOutcome plain = runOnce(package, function, arguments, budget, false);
    const std::string what = loadedPackages.at(package).functions.at(function).name + " budget " + std::to_string(budget);
    EXPECT_EQ(joined.result.type, plain.result.type) << what;
    EXPECT_EQ(joined.result.text, plain.result.text) << what;
    EXPECT_EQ(joined.result.intValue, plain.result.intValue) << what;
    EXPECT_EQ(joined.result.longValue, plain.result.longValue) << what;
    EXPECT_EQ(joined.result.doubleValue, plain.result.doubleValue) << what;
    EXPECT_EQ(joined.console, plain.console) << what;
    return joined;
}

TEST(JoinedSteps, CallsAndReturnsGiveThePlainResults) {
    const int32_t package = compileAndPlace(callShapes);
    EXPECT_EQ(callPlaced(package, "fibint", {intValue(12)}).intValue, 144);
    EXPECT_EQ(callPlaced(package, "backdown", {intValue(4)}).intValue, -10);
    EXPECT_EQ(callPlaced(package, "mixed", {intValue(6)}).text, "wd28");
    const std::vector<std::pair<const char*, std::vector<RuntimeValue>>> runs = {
        {"fibint", {intValue(10)}},      {"fibint", {longValue(9)}},     {"fibint", {textValue("8")}},
        {"fibint", {}},                  {"backdown", {intValue(6)}},    {"same", {doubleValue(2.25)}},
        {"same", {intValue(3)}},         {"word", {textValue("text")}},  {"word", {intValue(5)}},
        {"mixed", {intValue(5)}},        {"list", {intValue(1)}},        {"longdown", {longValue(6)}},
    };
    for (const auto& [name, arguments] : runs) expectSameRuns(package, placedFunction(package, name), arguments);
}

TEST(JoinedSteps, AStepLimitInACallOrReturnStopsAtThePlainPc) {
    const int32_t package = compileAndPlace(callShapes);
    const int32_t fib = placedFunction(package, "fibint");
    const int32_t mixed = placedFunction(package, "mixed");
    const int32_t longdown = placedFunction(package, "longdown");
    for (int64_t budget = 0; budget <= 40; ++budget) {
        expectSameRuns(package, fib, {intValue(5)}, budget);
        expectSameRuns(package, mixed, {intValue(3)}, budget);
        expectSameRuns(package, longdown, {longValue(4)}, budget);
    }
}

TEST(JoinedSteps, TheRecursionLimitIsCaughtAsInThePlainRun) {
    const int32_t package = compileAndPlace(callShapes);
    const RunOutcome caught = expectSameRuns(package, placedFunction(package, "guarded"), {intValue(7)});
    EXPECT_NE(caught.result.text.find("Call depth limit of 100000 exceeded(pc:"), std::string::npos)
        << caught.result.text;
    EXPECT_EQ(caught.result.text.substr(caught.result.text.size() - 2), "13") << caught.result.text;
}

// Returns the joined steps and the short way cannot take whole, each run alone and called: a local past the
// frame's slots, a sum on a stack too short, a stack left higher than the result (the warning), and callees that
// declare more parameters than the call passes.
TEST(JoinedSteps, ReturnsThatFailTheirChecksRunAsThePlainInstructions) {
    PackageBuilder b("damagedreturns");
    const int farLocal = b.beginFunction("farlocal", {});
    b.emit(OP_LDVARL, {3});
    b.emit(OP_RETURN, {1});
    const int shortSum = b.beginFunction("shortsum", {});
    b.emit(OP_LDINT, {1});
    b.emit(OP_ADD_II);
    b.emit(OP_RETURN, {1});
    const int high = b.beginFunction("high", {});
    b.emit(OP_LDINT, {1});
    b.emit(OP_LDINT, {2});
    b.emit(OP_LDINT, {3});
    b.emit(OP_ADD_II);
    b.emit(OP_RETURN, {1});
    const int wide = b.beginFunction("wide", {INTEGER, INTEGER});
    b.emit(OP_LDVARL, {0});
    b.emit(OP_LDVARL, {1});
    b.emit(OP_ADD_II);
    b.emit(OP_RETURN, {1});
    // Three parameters declared, none passed, and one value below: the return has no three to drop.
    const int unpassed = b.beginFunction("unpassed", {});
    b.patch(b.function(unpassed).entry_point + 2, 3);
    b.emit(OP_RETURN);
    std::vector<int> callers;
    for (const int callee : {farLocal, shortSum, high, wide, unpassed}) {
        callers.push_back(b.beginFunction("call" + std::to_string(callee), {}));
        const bool passes = callee == wide;  // 7 of 9, 7 as the one argument, the stack's slots made to 3
        if (callee == unpassed) b.emit(OP_LDINT, {1});
        if (passes) {
            b.emit(OP_LDINT, {9});
            b.emit(OP_LDINT, {7});
            b.emit(OP_LDINT, {0});
            b.emit(OP_POP, {1});
        }
        b.emit(OP_CALL, {b.function(callee).entry_point, passes ? 1 : 0});
        b.emit(OP_LDINT, {2});
        b.emit(OP_ADD_II);
        b.emit(OP_RETURN, {1});
    }
    const int32_t package = placePackage(b);
    for (const int function : {farLocal, shortSum, high, wide}) expectSameRuns(package, function, {intValue(4)});
    for (const int function : callers) expectSameRuns(package, function, {});
    const std::vector<std::pair<int, std::string>> called = {
        {callers[0], "Array check error"}, {callers[1], "Stack underflow"}, {callers[2], "7"}, {callers[3], "9"},
        {callers[4], "Stack underflow: 3"}};
    for (const auto& [function, expected] : called) {
        const RunOutcome run = runOnce(package, function, {}, -1, true);
        const std::string shown = run.result.type == STRING ? run.result.text : std::to_string(run.result.intValue);
        EXPECT_NE(shown.find(expected), std::string::npos) << shown;
    }
    EXPECT_NE(runOnce(package, callers[2], {}, -1, true).console.find("Warning, stack at return"), std::string::npos);
}

TEST(JoinedSteps, AStepLimitInsideAJoinedLoopEndsTheRunAsThePlainJumpDoes) {
    const int32_t package = compileAndPlace(joinedShapes);
    const RuntimeValue result = runInstalled(package, 0, {intValue(1000000)}, 50);
    EXPECT_NE(result.text.find("Step limit of the run reached"), std::string::npos) << result.text;
}

}  // namespace
