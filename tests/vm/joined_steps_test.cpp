// The joined steps of the decoded code: the loop, test and parameter shapes give the same results whatever
// the locals' types, also where the joined step has to run its first instruction alone.
#include <algorithm>
#include <cmath>
#include <optional>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <map>
#include <tuple>

#include "joined_and_plain_runs.h"
#include "core/decoded_steps.h"
#include "core/document_holders.h"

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

// Runs the function joined and unjoined and expects the same result, error text (with its pc), console, stack
// pointer and remaining budget; returns the joined run's.
RunOutcome expectSameRuns(int32_t package, int32_t function, const std::vector<RuntimeValue>& arguments,
                          int64_t budget = -1, const std::string& label = "") {
    const RunOutcome joined = runOnce(package, function, arguments, budget, true);
    const RunOutcome plain = runOnce(package, function, arguments, budget, false);
    const std::string what = loadedPackages.at(package).functions.at(function).name + " budget " +
                             std::to_string(budget) + (label.empty() ? "" : " " + label);
    EXPECT_EQ(joined.result.type, plain.result.type) << what;
    EXPECT_EQ(joined.result.text, plain.result.text) << what;
    EXPECT_EQ(joined.result.intValue, plain.result.intValue) << what;
    EXPECT_EQ(joined.result.longValue, plain.result.longValue) << what;
    EXPECT_TRUE(joined.result.doubleValue == plain.result.doubleValue ||
                (std::isnan(joined.result.doubleValue) && std::isnan(plain.result.doubleValue)))
        << what << ": " << joined.result.doubleValue << " against " << plain.result.doubleValue;
    EXPECT_EQ(joined.console, plain.console) << what;
    EXPECT_EQ(joined.pc, plain.pc) << what;
    EXPECT_EQ(joined.rsp, plain.rsp) << what;
    EXPECT_EQ(joined.jumpBudget, plain.jumpBudget) << what;
    return joined;
}

// The joined and the plain run leave the same values in every slot of the stack.
void expectSameStacks(int32_t package, int32_t function, const std::vector<RuntimeValue>& arguments,
                      int64_t budget = -1) {
    const RunOutcome joined = runOnce(package, function, arguments, budget, true);
    const RunOutcome plain = runOnce(package, function, arguments, budget, false);
    ASSERT_EQ(joined.stack.size(), plain.stack.size());
    for (size_t i = 0; i < joined.stack.size(); ++i) {
        EXPECT_TRUE(sameFields(joined.stack[i], plain.stack[i])) << "slot " << i << " budget " << budget;
    }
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

// A parameter declared in a slot where an earlier call left a document: the slot is declared the plain way,
// so the double parameter holds no stale document and gives the same result as the plain run.
const char* const reusedSlots = R"(package reusedslots "Reused slots";

function holder(int n)
  json doc;
  doc = json("{\"a\": 1}");
  return n;
end

function middle(double a, double b)
  return (a + b) / 2;
end

function reuse(int n)
  int k;
  double r;
  k = holder(n);
  r = middle(1.5, 2.5);
  return r;
end
)";

TEST(JoinedSteps, AParameterInASlotThatHeldADocumentIsDeclaredAfresh) {
    const int32_t package = compileAndPlace(reusedSlots);
    const int32_t function = placedFunction(package, "reuse");
    expectSameRuns(package, function, {intValue(4)});
    loadedPackages.at(package).steps.clear();
    VirtualMachine machine;
    machine.reset();
    machine.push(intValue(4));
    RuntimeValue result;
    runFunction(machine, result, FunctionLocation{package, function});
    EXPECT_EQ(result.doubleValue, 2.0);
    // reuse's n, k, r, then the callees' slots: holder's n and doc, where middle's a and b come after.
    ASSERT_GE(machine.local_stack.size(), 5u);
    EXPECT_EQ(machine.local_stack[4].type, DOUBLE);
    EXPECT_EQ(machine.local_stack[4].payload, nullptr);
    clearConsoleOutput();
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

// Loops whose body is one a = a + c run whole in their test's step; beside them the shapes that must not.
const char* const wholeLoops = R"(package wholeloops "Whole loops";

function countint(int n)
  int i;
  int s;
  s = 0;
  for (i = 1, n)
    s = s + 2;
  endfor
  return s * 1000 + i;
end

function countconst()
  int i;
  int s;
  s = 5;
  for (i = 1, 1000)
    s = s + 3;
  endfor
  return s * 1000 + i;
end

function countdown(int n)
  int i;
  int s;
  s = 0;
  for (i = n, 1, -1)
    s = s + 1;
  endfor
  return s * 1000 + i;
end

function counttop(int n)
  int i;
  int s;
  s = 0;
  for (i = n - 10, n)
    s = s + 1;
  endfor
  return s;
end

function sumint(int n)
  int i;
  int s;
  s = 0;
  for (i = 1, n)
    s = s + i;
  endfor
  s = s + s;
  return s;
end

function countself(int n)
  int i;
  for (i = 1, n)
    i = i + 1;
  endfor
  return i;
end

function countbound(int n)
  int i;
  for (i = 1, n)
    n = n + 1;
  endfor
  return i;
end
)";

RunOutcome runNamed(int32_t package, const std::string& name, const std::vector<RuntimeValue>& arguments,
                    int64_t budget = -1) {
    return runOnce(package, placedFunction(package, name), arguments, budget, true);
}

// The tag of local `local` as the function's DECL of it declares it; returns the old tag.
int16_t retypeLocal(int32_t package, const std::string& name, int16_t local, int16_t tag) {
    LoadedPackage& placed = loadedPackages.at(package);
    for (int32_t p = placed.functions.at(placedFunction(package, name)).entry_point;
         p + 2 < static_cast<int32_t>(placed.code.size()); p += instructionOperandCount(placed.code[p]) + 1) {
        if (placed.code[p] == makeInstructionWord(OP_DECL, 2) && placed.code[p + 1] == local) {
            const int16_t old = placed.code[p + 2];
            placed.code[p + 2] = tag;
            return old;
        }
    }
    ADD_FAILURE() << "no DECL of local " << local << " in " << name;
    return 0;
}


bool hasWholeLoop(int32_t package, const std::string& name) {
    const LoadedPackage& placed = loadedPackages.at(package);
    const std::vector<DecodedStep> steps = decodeSteps(placed.code, placed.numberValues);
    const int32_t entry = placed.functions.at(placedFunction(package, name)).entry_point;
    const int32_t end = placedFunction(package, name) + 1 < static_cast<int32_t>(placed.functions.size())
                            ? placed.functions.at(placedFunction(package, name) + 1).entry_point
                            : static_cast<int32_t>(steps.size());
    for (int32_t p = entry; p < end && p < static_cast<int32_t>(steps.size()); ++p)
        if (steps[p].wholeLoop != 0) return true;
    return false;
}

TEST(JoinedSteps, LoopsRunWholeOnlyWhereTheBodyTouchesNeitherCounterNorBound) {
    const int32_t package = placeWithNumbers(wholeLoops);
    EXPECT_TRUE(hasWholeLoop(package, "countint"));
    EXPECT_TRUE(hasWholeLoop(package, "countconst"));
    EXPECT_TRUE(hasWholeLoop(package, "counttop"));
    EXPECT_FALSE(hasWholeLoop(package, "countdown"));  // its step is computed, not a constant
    EXPECT_FALSE(hasWholeLoop(package, "countself"));
    EXPECT_FALSE(hasWholeLoop(package, "countbound"));
    EXPECT_EQ(runNamed(package, "countint", {intValue(10)}).result.intValue, 20011);
    // a = a + b joins on its own, and with the loop's step after it.
    const LoadedPackage& placed = loadedPackages.at(package);
    const std::vector<DecodedStep> steps = decodeSteps(placed.code, placed.numberValues);
    const auto isLocalsAdd = [](const DecodedStep& step) { return step.kind == STEP_LOCALS_ADD; };
    EXPECT_EQ(std::count_if(steps.begin(), steps.end(), isLocalsAdd), 2);
    EXPECT_EQ(runNamed(package, "sumint", {intValue(10)}, -1).result.intValue, 110);
    EXPECT_EQ(runNamed(package, "countconst", {}, -1).result.intValue, 3006001);
}

TEST(JoinedSteps, WholeLoopsGiveThePlainResultsErrorsAndPcs) {
    const int32_t package = placeWithNumbers(wholeLoops);
    struct Case {
        const char* function;
        std::vector<RuntimeValue> arguments;
        int64_t jumpBudget;
    };
    const std::vector<Case> cases = {
        {"countint", {intValue(10)}, -1},          {"countint", {intValue(0)}, -1},
        {"countint", {intValue(-5)}, -1},          {"countint", {intValue(1)}, -1},
        {"countint", {intValue(1000)}, 999},       {"countint", {intValue(1000)}, 1000},
        {"countint", {intValue(1000)}, 1001},      {"countint", {intValue(1000)}, 0},
        {"countint", {intValue(1000)}, 1},         {"countint", {intValue(2147483647)}, 3000},
        {"countint", {longValue(12)}, -1},         {"countint", {}, -1},
        {"countconst", {}, -1},                    {"countconst", {}, 500},
        {"countdown", {intValue(20)}, -1},         {"countdown", {intValue(20)}, 7},
        {"counttop", {intValue(2147483647)}, 200}, {"counttop", {intValue(100)}, -1},
        {"countself", {intValue(9)}, -1},          {"countbound", {intValue(3)}, 100},
        {"sumint", {intValue(10)}, -1},            {"sumint", {intValue(0)}, -1},
        {"sumint", {intValue(100000)}, -1},        {"sumint", {intValue(1000)}, 5},
    };
    for (const Case& c : cases) {
        expectSameRuns(package, placedFunction(package, c.function), c.arguments, c.jumpBudget);
    }
    const RunOutcome stopped = runNamed(package, "countint", {intValue(1000)}, 999);
    EXPECT_NE(stopped.result.text.find("Step limit of the run reached(pc:" + std::to_string(stopped.pc) + ")"),
              std::string::npos)
        << stopped.result.text;
    EXPECT_EQ(runNamed(package, "countint", {intValue(1000)}, 1001).result.intValue, 2001001);
}

TEST(JoinedSteps, WholeLoopsOverLocalsOfAnotherTypeRunAsThePlainSteps) {
    const int32_t package = placeWithNumbers(wholeLoops);
    // countint's locals: 0 is n, 1 is i, 2 is s; countconst's: 0 is i, 1 is s. Each in turn is declared with
    // another tag than the code's INTEGER shapes. The budget ends the runs whose counter never reaches the
    // bound (a text counter keeps its number).
    struct Local {
        const char* function;
        int16_t local;
    };
    for (const Local& chosen : {Local{"countint", 0}, Local{"countint", 1}, Local{"countint", 2},
                                Local{"countconst", 0}, Local{"countconst", 1}, Local{"sumint", 0},
                                Local{"sumint", 1}, Local{"sumint", 2}}) {
        for (const int16_t tag : {LONG, DOUBLE, BOOL, STRING, DATE}) {
            const int16_t old = retypeLocal(package, chosen.function, chosen.local, tag);
            for (const int64_t budget : {int64_t{4}, int64_t{100}}) {
                const std::string label = std::string(chosen.function) + " local " + std::to_string(chosen.local) +
                                          " tag " + std::to_string(tag) + " budget " + std::to_string(budget);
                const std::vector<RuntimeValue> arguments = {intValue(9)};
                expectSameRuns(package, placedFunction(package, chosen.function), arguments, budget, label);
            }
            retypeLocal(package, chosen.function, chosen.local, old);
        }
    }
    // Counter and bound both LONG: the loop's test joins, the whole loop does not.
    retypeLocal(package, "countint", 0, LONG);
    retypeLocal(package, "countint", 1, LONG);
    for (const int64_t budget : {int64_t{4}, int64_t{100}})
        expectSameRuns(package, placedFunction(package, "countint"), {intValue(9)}, budget, "long counter and bound");
}

// Counted loops: a loop's step that goes straight into its test keeps the pushed step value in its slot. Bodies
// of several shapes, bounds in a local or a constant, steps of the pool and of LDINT, a body that changes the
// counter or the bound, a break, and counters at the int32 edges.
const char* const countedLoops = R"(package countedloops "Counted loops";

function afterloop(int n)
  int i;
  int s;
  int d;
  s = 0;
  d = 5;
  for (i = 1, n)
    s = s + d;
  endfor
  s = s + i;
  s = s + d;
  return s;
end

function addlocal(int n)
  int i;
  int s;
  int d;
  s = 0;
  d = 3;
  for (i = 1, n)
    s = s + d;
  endfor
  return s * 1000 + i;
end

function sumcounter(int n)
  int i;
  int s;
  s = 0;
  for (i = -n, n)
    s = s + i;
  endfor
  return s + i;
end

function twostatements(int n)
  int i;
  int s;
  int t;
  int d;
  s = 0;
  t = 0;
  d = 1;
  for (i = 1, n)
    s = s + d;
    t = t + 2;
  endfor
  return s + t * 7 + i;
end

function nested(int n)
  int i;
  int j;
  int s;
  int d;
  s = 0;
  d = 1;
  for (j = 1, n)
    for (i = 1, 7)
      s = s + d;
    endfor
  endfor
  return s * 1000 + i * 10 + j;
end

function stepped(int n)
  int i;
  int s;
  s = 0;
  for (i = 1, n, 3)
    s = s + i;
  endfor
  return s * 1000 + i;
end

function counter(int n)
  int i;
  int s;
  s = 0;
  for (i = 1, n)
    s = s + i;
  endfor
  return i;
end

function touchcounter(int n)
  int i;
  int s;
  s = 0;
  for (i = 1, n)
    i = i + 1;
    s = s + i;
  endfor
  return s * 1000 + i;
end

function touchbound(int n)
  int i;
  int s;
  s = 0;
  for (i = 1, n)
    n = n - 1;
    s = s + n;
  endfor
  return s * 1000 + i;
end

function broken(int n)
  int i;
  int s;
  s = 0;
  for (i = 1, n)
    s = s + i;
    if (s > 20) then
      break;
    endif
  endfor
  return s * 1000 + i;
end

function edge(int n)
  int i;
  int s;
  s = 0;
  for (i = n - 3, n)
    s = s + i;
  endfor
  return s + i;
end
)";

// How many of the decoded steps of the function's code pass the test.
template <class Test>
int stepsThat(int32_t package, const std::string& name, Test test) {
    const LoadedPackage& placed = loadedPackages.at(package);
    const std::vector<DecodedStep> steps = decodeSteps(placed.code, placed.numberValues);
    const int32_t function = placedFunction(package, name);
    const int32_t entry = placed.functions.at(function).entry_point;
    const int32_t end = function + 1 < static_cast<int32_t>(placed.functions.size())
                            ? placed.functions.at(function + 1).entry_point
                            : static_cast<int32_t>(steps.size());
    int count = 0;
    for (int32_t p = entry; p < end; ++p) count += test(steps[p]) ? 1 : 0;
    return count;
}

// How many loop steps of the function run as counted loops (relation 2 or 3), of any of their kinds.
bool isCountedStep(const DecodedStep& step) {
    return (step.kind == STEP_LOOP_STEP || step.kind == STEP_COUNT_UP_TO_LOCAL ||
            step.kind == STEP_COUNT_UP_TO_CONSTANT) &&
           step.relation >= 2;
}
int countedSteps(int32_t package, const std::string& name) { return stepsThat(package, name, isCountedStep); }
// How many steps of the function's code are of the kind.
int stepsOfKind(int32_t package, const std::string& name, uint16_t kind) {
    return stepsThat(package, name, [kind](const DecodedStep& step) { return step.kind == kind; });
}

TEST(JoinedSteps, CountedLoopsGiveThePlainResultsPcsAndBudgets) {
    const int32_t package = placeWithNumbers(countedLoops);
    for (const char* name : {"addlocal", "sumcounter", "twostatements", "stepped", "counter", "touchcounter",
                             "touchbound", "broken", "edge"})
        EXPECT_EQ(countedSteps(package, name), 1) << name;
    EXPECT_EQ(countedSteps(package, "nested"), 2);
    // The compiler's loops count up by a number-pool step: each has the kind of its bound.
    EXPECT_EQ(stepsOfKind(package, "addlocal", STEP_COUNT_UP_TO_LOCAL), 1);
    EXPECT_EQ(stepsOfKind(package, "nested", STEP_COUNT_UP_TO_LOCAL), 1);
    EXPECT_EQ(stepsOfKind(package, "nested", STEP_COUNT_UP_TO_CONSTANT), 1);
    EXPECT_EQ(runNamed(package, "addlocal", {intValue(10)}).result.intValue, 30011);
    EXPECT_EQ(runNamed(package, "nested", {intValue(3)}).result.intValue, 21084);
    EXPECT_EQ(runNamed(package, "sumcounter", {intValue(50000)}).result.intValue, 50001);
    constexpr int32_t top = 2147483647;
    constexpr int32_t bottom = -2147483647 - 1;
    struct Case {
        const char* function;
        int32_t n;
        int64_t jumpBudget;
    };
    const std::vector<Case> cases = {
        {"addlocal", 10, -1},        {"addlocal", 0, -1},          {"addlocal", -3, -1},
        {"addlocal", top, 2000},     {"addlocal", bottom, -1},     {"sumcounter", 1000, -1},
        {"sumcounter", 0, -1},       {"sumcounter", top, 300},     {"sumcounter", bottom, 300},
        {"twostatements", 100, -1},  {"twostatements", 100, 57},   {"nested", 20, -1},
        {"nested", 20, 100},         {"nested", 0, -1},            {"stepped", 100, -1},
        {"stepped", top, 500},       {"stepped", top - 1, 900},    {"counter", 10, -1},
        {"counter", top, 1000},      {"touchcounter", 50, -1},     {"touchbound", 50, -1},
        {"broken", 100, -1},         {"broken", 3, -1},            {"edge", top, 100},
        {"edge", bottom + 1, -1},    {"edge", bottom + 2, 100},    {"edge", 5, -1},
    };
    for (const Case& c : cases)
        expectSameRuns(package, placedFunction(package, c.function), {intValue(c.n)}, c.jumpBudget,
                       "n " + std::to_string(c.n));
    // A budget that runs out at every jump of the loops in turn.
    for (const char* name : {"addlocal", "twostatements", "nested", "stepped", "touchbound", "broken"})
        for (int64_t budget = 0; budget <= 40; ++budget)
            expectSameRuns(package, placedFunction(package, name), {intValue(6)}, budget);
    const RunOutcome stopped = runNamed(package, "addlocal", {intValue(100)}, 50);
    EXPECT_NE(stopped.result.text.find("Step limit of the run reached(pc:" + std::to_string(stopped.pc) + ")"),
              std::string::npos)
        << stopped.result.text;
}

TEST(JoinedSteps, CountedLoopsOverLocalsOfAnotherTypeRunAsThePlainSteps) {
    const int32_t package = placeWithNumbers(countedLoops);
    // addlocal's locals: 0 is n, 1 is i, 2 is s, 3 is d; nested's: 0 n, 1 i, 2 j, 3 s, 4 d.
    struct Local {
        const char* function;
        int16_t local;
    };
    for (const Local& chosen : {Local{"addlocal", 0}, Local{"addlocal", 1}, Local{"addlocal", 2},
                                Local{"addlocal", 3}, Local{"nested", 1}, Local{"nested", 2}, Local{"nested", 3}}) {
        for (const int16_t tag : {LONG, DOUBLE, BOOL, STRING, DATE}) {
            const int16_t old = retypeLocal(package, chosen.function, chosen.local, tag);
            for (const int64_t budget : {int64_t{4}, int64_t{25}, int64_t{100}}) {
                const std::string label = std::string(chosen.function) + " local " + std::to_string(chosen.local) +
                                          " tag " + std::to_string(tag);
                expectSameRuns(package, placedFunction(package, chosen.function), {intValue(5)}, budget, label);
            }
            retypeLocal(package, chosen.function, chosen.local, old);
        }
    }
}

// Replaces the first run of `words` in the function's code by `replacement` (as many words); false when none.
bool replaceWords(int32_t package, const std::string& name, const std::vector<int16_t>& words,
                  const std::vector<int16_t>& replacement) {
    LoadedPackage& placed = loadedPackages.at(package);
    const auto begin = placed.code.begin() + placed.functions.at(placedFunction(package, name)).entry_point;
    const auto found = std::search(begin, placed.code.end(), words.begin(), words.end());
    if (found == placed.code.end()) return false;
    std::copy(replacement.begin(), replacement.end(), found);
    return true;
}

// a = a + b inside a loop leaves its two values above the top as the plain loads do, though it writes them only
// when a step that could see them comes: at the loop's end, at a step limit, at a step of another kind (also
// where the locals' types send the loop the plain way), and under a PUSH that raises the stack over them after
// the loop.
TEST(JoinedSteps, ASumInALoopLeavesTheSlotsAboveTheTopAsThePlainSteps) {
    const int32_t package = placeWithNumbers(countedLoops);
    // afterloop's sums right after its loop take the slots one lower.
    ASSERT_EQ(stepsOfKind(package, "afterloop", STEP_LOCALS_ADD), 3);
    for (const char* name :
         {"addlocal", "afterloop", "sumcounter", "twostatements", "nested", "broken", "touchcounter"}) {
        const int32_t function = placedFunction(package, name);
        for (const int32_t n : {0, 1, 7})
            for (int64_t budget = -1; budget <= 30; ++budget)
                expectSameStacks(package, function, {intValue(n)}, budget);
    }
    // A sum as the last statement of an if's branch: the jump past the else runs in its step, and a step limit
    // there ends the run with the values deferred.
    const int32_t branched = placeWithNumbers(R"zev(package branchedsums;
function branched(int n)
  int i;
  int s;
  int d;
  s = 0;
  d = 5;
  i = 0;
  while (i < n)
    if (i < 3) then
      s = s + d;
    else
      s = s + 1;
    endif
    i = i + 1;
  endwhile
  return s;
end
)zev");
    ASSERT_GE(stepsOfKind(branched, "branched", STEP_LOCALS_ADD), 1);
    for (int64_t budget = -1; budget <= 20; ++budget) {
        expectSameRuns(branched, placedFunction(branched, "branched"), {intValue(6)}, budget);
        expectSameStacks(branched, placedFunction(branched, "branched"), {intValue(6)}, budget);
    }
    for (const int16_t local : {1, 2, 3}) {  // addlocal's i, s and d
        for (const int16_t tag : {LONG, DOUBLE, STRING}) {
            const int16_t old = retypeLocal(package, "addlocal", local, tag);
            for (const int64_t budget : {int64_t{3}, int64_t{12}, int64_t{100}})
                expectSameStacks(package, placedFunction(package, "addlocal"), {intValue(5)}, budget);
            retypeLocal(package, "addlocal", local, old);
        }
    }
    // After addlocal's loop, PUSH 2 raises the top to the sum the last round's loads left, PUSH 3 to its right
    // operand.
    for (const int16_t raise : {2, 3}) {
        const int32_t raised = placeWithNumbers(countedLoops);
        const std::vector<int16_t> sumTimesThousand = {makeInstructionWord(OP_LDVARL, 1), 2,
                                                       makeInstructionWord(OP_LDINT, 1), 1000};
        ASSERT_TRUE(replaceWords(raised, "addlocal", sumTimesThousand,
                                 {makeInstructionWord(OP_PUSH, 1), raise, makeInstructionWord(OP_LDINT, 1), 1000}));
        for (const int32_t n : {1, 6}) {
            const RunOutcome run = expectSameRuns(raised, placedFunction(raised, "addlocal"), {intValue(n)}, -1,
                                                  "push " + std::to_string(raise));
            EXPECT_EQ(run.result.type, INTEGER) << run.result.text;
            expectSameStacks(raised, placedFunction(raised, "addlocal"), {intValue(n)});
        }
        // addlocal with n 6 adds d (3) six times: the sum is 18 and the right operand 3, the counter ends at 7.
        EXPECT_EQ(runNamed(raised, "addlocal", {intValue(6)}).result.intValue, raise == 2 ? 18007 : 3007);
    }
}

// Loops written as the compiler writes them, whose body replaces the pushed step value in its slot (with another
// integer, a text, a double, or nothing left at all), so the loop's step finds there what the plain ADD_II finds.
TEST(JoinedSteps, ACountedLoopWhoseBodyReplacesItsStepRunsAsThePlainSteps) {
    PackageBuilder b("replacedsteps");
    std::vector<int> functions;
    const int text = b.stringIndex("x");
    const int half = b.numberIndex("2.5");
    const int one = b.numberIndex("1");
    const int seven = b.numberIndex("7");
    // The step pushed by LDINT, and by LDNUM of a number-pool INTEGER as the compiler writes it (numbered): that
    // one carries its value in the long field too, which variant 5 replaces.
    for (int form = 0; form < 2; ++form)
    for (int variant = 0; variant < 6; ++variant) {
        if (form == 0 && variant == 5) continue;
        functions.push_back(b.beginFunction((form == 0 ? "replaced" : "numbered") + std::to_string(variant), {}));
        b.emit(OP_DECL, {0, INTEGER});  // the counter
        b.emit(OP_DECL, {1, INTEGER});  // the sum
        b.emit(OP_LDINT, {0});
        b.emit(OP_STOREL, {1});
        b.emit(OP_LDINT, {1});
        b.emit(OP_STOREL, {0});
        const int start = b.emit(OP_LDVARL, {0});
        b.emit(OP_LDINT, {12});
        b.emit(OP_SKP_LEQ);
        const int exit = b.emit(OP_JMP, {0});
        if (form == 0) b.emit(OP_LDINT, {1});
        else b.emit(OP_LDNUM, {one});
        if (variant == 1) {
            b.emit(OP_POP, {1});
            b.emit(OP_LDINT, {2});
        } else if (variant == 2) {
            b.emit(OP_POP, {1});
            b.emit(OP_LDSTR, {text});
        } else if (variant == 3) {
            b.emit(OP_POP, {1});
            b.emit(OP_LDNUM, {half});
        } else if (variant == 4) {
            b.emit(OP_POP, {1});  // the loop's step finds the stack one lower
        } else if (variant == 5) {
            b.emit(OP_POP, {1});
            b.emit(OP_LDNUM, {seven});
        }
        b.emit(OP_LDVARL, {1});
        b.emit(OP_LDINT, {1});
        b.emit(OP_ADD_II);
        b.emit(OP_STOREL, {1});
        b.emit(OP_LDVARL, {0});
        b.emit(OP_ADD_II);
        b.emit(OP_STOREL, {0});
        b.emit(OP_JMP, {start});
        b.patch(exit + 1, b.here());
        b.emit(OP_LDVARL, {1});
        b.emit(OP_LDINT, {1000});
        b.emit(OP_MUL_II);
        b.emit(OP_LDVARL, {0});
        b.emit(OP_ADD_II);
        b.emit(OP_RETURN, {1});
    }
    const int32_t package = placePackage(b);
    LoadedPackage& placed = loadedPackages.at(package);
    for (const std::string& literal : placed.numberLiterals) placed.numberValues.push_back(numberLiteralValue(literal));
    for (const int function : functions)
        for (const int64_t budget : {int64_t{-1}, int64_t{3}, int64_t{20}})
            expectSameRuns(package, function, {}, budget, "variant " + std::to_string(function));
    EXPECT_EQ(countedSteps(package, "replaced0"), 0);  // a = a + c alone: the whole loop
    EXPECT_EQ(countedSteps(package, "replaced1"), 1);
    EXPECT_EQ(stepsOfKind(package, "numbered5", STEP_COUNT_UP_TO_CONSTANT), 1);
    EXPECT_EQ(runOnce(package, functions[0], {}, -1, true).result.intValue, 12013);
    EXPECT_EQ(runOnce(package, functions[1], {}, -1, true).result.intValue, 6013);
}

// Operations of loads with what follows them, and loads in a row: while and repeat loops with if tests on mod
// and comparisons, integer division by int and floor, longs and doubles, small functions of doubles, stores
// that convert, MOD's errors and texts compared.
const char* const operationShapes = R"(package joinedoperations "Joined operations";

function collatz(int n)
  int x;
  int steps;
  x = n;
  steps = 0;
  while (x != 1)
    if (mod(x, 2) == 0) then
      x = int(x / 2);
    else
      x = 3 * x + 1;
    endif
    steps = steps + 1;
  endwhile
  return steps;
end

function collatzlong(long n)
  long v;
  long c;
  v = n;
  c = 0;
  repeat
    if (mod(v, 2) != 1) then
      v = floor(v / 2);
    else
      v = v * 3 + 1;
    endif
    c = c + 1;
  until (v <= 1)
  return c;
end

function modded(int a, int b)
  int r;
  r = mod(a, b) + 1;
  return r;
end

function poly(double x, double y, double z)
  return x * y + z / 4;
end

// Operations in a row, each taking the one before's value with a load of its own; the middle one can fail.
function chained(int a, int b)
  int r;
  r = mod(a * 2, b) + 1;
  return r;
end

function calls(int n)
  int i;
  int k;
  double s;
  s = 0;
  k = 0;
  for (i = 1, n)
    s = s + poly(i * 0.5, 1.5, s);
    k = poly(i, 2, 0.25);
  endfor
  return string(s) + "/" + string(k);
end

function compares(double a, int b)
  string s;
  s = "";
  if (a >= 2.5) then
    s = s + "a";
  endif
  if (b == 3) then
    s = s + "b";
  endif
  if (a * 2 > b) then
    s = s + "c";
  endif
  if (b * 1.5 <= a + 1) then
    s = s + "d";
  endif
  return s;
end

function converts(int n)
  double d;
  int k;
  long l;
  double half;
  d = n * 1.5;
  k = d * 3;
  l = n + 7;
  half = n - 1;
  k = k + half * 0.5;
  return string(k) + "/" + string(l) + "/" + string(half);
end

function lessthan(int a)
  return a < 3;
end

function branches(int a)
  int r;
  int k;
  k = 0;
  if (a > 0) then
    r = a * 2;
  else
    r = a - 1;
  endif
  while (k < a)
    k = k + 1;
  endwhile
  if (a > 2) then
    r = r + k;
  else
    r = r + 5;
  endif
  return r;
end

// Operations of integers stored or pushed on: quotients floored, converted and kept as doubles (one pushed into the
// next operation), a comparison stored into a flag, a product into a long (which the plain store converts), a MOD
// behind a product. Those tested by an if or a while are collatz's.
function integers(int a, int b)
  int q;
  int f;
  bool flag;
  double d;
  long l;
  q = 0;
  f = floor(a / b);
  d = a / b;
  d = d + a / b;
  flag = a < b;
  l = a * b;
  q = a - b * 2;
  q = q + mod(a, b) * 3;
  if (flag) then
    q = q + 100;
  endif
  return string(q) + "/" + string(f) + "/" + string(d) + "/" + string(l);
end

function words(string a, string b)
  int r;
  r = 0;
  if (a < b) then
    r = 1;
  endif
  if (a == b) then
    r = r + 2;
  endif
  return r;
end
)";


// floor behind an operation (joined) and as the plain instruction gives the library's floor of every kind of
// double: halves on both sides of zero, -0, the last fractions below 2^52, whole numbers past it, infinities, NaN.
TEST(JoinedSteps, FloorRoundsEveryDoubleDownAsTheLibraryDoes) {
    const int32_t package = placeWithNumbers(R"zev(package floors;
function floored(double x)
  double r;
  r = floor(x / 1);
  return r;
end
)zev");
    const auto isJoinedFloor = [](const DecodedStep& step) {
        return step.kind == STEP_OPERATION && step.pushed == OP_FLOOR;
    };
    ASSERT_GE(stepsThat(package, "floored", isJoinedFloor), 1);
    const double values[] = {0.0, -0.0, 0.5, -0.5, 1.0, -1.0, 2.5, -2.5, 0.9999999999999999, -0.9999999999999999,
                             1e-300, -1e-300, 2147483648.5, -2147483649.5, 4503599627370495.5, -4503599627370495.5,
                             4503599627370496.0, -4503599627370497.0, 1e300, -1e300,
                             std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                             std::numeric_limits<double>::quiet_NaN()};
    const int32_t function = placedFunction(package, "floored");
    for (const double x : values) {
        const double expected = std::floor(x);
        for (const bool joined : {true, false}) {
            const RunOutcome run = runOnce(package, function, {doubleValue(x)}, -1, joined);
            ASSERT_EQ(run.result.type, DOUBLE) << x;
            if (std::isnan(expected)) {
                EXPECT_TRUE(std::isnan(run.result.doubleValue)) << (joined ? "joined" : "plain");
            } else {
                EXPECT_EQ(std::memcmp(&run.result.doubleValue, &expected, sizeof expected), 0)
                    << x << " gave " << run.result.doubleValue << (joined ? " joined" : " plain");
            }
        }
    }
}

// Two programs whose joined steps once computed other values than their instructions: a counted loop bounded by
// its own counter (its test compares the stored counter with itself, so only the break ends it) and the
// rounded-down quotient of int locals 0 and -5 left pushed (floor(0 / -5) is -0, whose inverse is -inf).
TEST(JoinedSteps, ACounterAsItsOwnBoundAndAFlooredZeroQuotientGiveThePlainValues) {
    const int32_t package = placeWithNumbers(R"zev(package ownbound;
function ownbound()
  int i;
  int s;
  s = 0;
  for (i = 1, i)
    s = s + 1;
    if (s > 5) then
      break;
    endif
  endfor
  return s;
end

function flooredzero(int a, int b)
  return string(floor(a / b)) + " " + string(1 / (floor(a / b) * 1.0));
end
)zev");
    EXPECT_EQ(countedSteps(package, "ownbound"), 1);
    EXPECT_EQ(runNamed(package, "ownbound", {}).result.intValue, 6);
    const int32_t ownbound = placedFunction(package, "ownbound");
    for (int64_t budget = -1; budget <= 12; ++budget) expectSameRuns(package, ownbound, {}, budget);
    EXPECT_EQ(runNamed(package, "flooredzero", {intValue(0), intValue(-5)}).result.text, "-0.000000 -inf");
    EXPECT_EQ(runNamed(package, "flooredzero", {intValue(0), intValue(5)}).result.text, "0.000000 inf");
    const int32_t flooredzero = placedFunction(package, "flooredzero");
    for (const auto& [a, b] : {std::pair{0, -5}, {0, 5}, {-3, 5}, {3, -5}, {-10, -5}, {7, 2}})
        expectSameRuns(package, flooredzero, {intValue(a), intValue(b)});
}

// A local returned ("return n;") is the joined return, not a load followed by a plain RETURN.
TEST(JoinedSteps, AReturnedLocalIsTheJoinedReturn) {
    const int32_t package = placeWithNumbers(R"zev(package returns;
function fib(int n)
  if (n < 2) then
    return n;
  endif
  return fib(n - 1) + fib(n - 2);
end
)zev");
    const LoadedPackage& placed = loadedPackages.at(package);
    const std::vector<DecodedStep> steps = decodeSteps(placed.code, placed.numberValues);
    const auto isReturnLocal = [](const DecodedStep& step) { return step.kind == STEP_RETURN_LOCAL; };
    EXPECT_EQ(std::count_if(steps.begin(), steps.end(), isReturnLocal), 1);
    EXPECT_EQ(runNamed(package, "fib", {intValue(20)}).result.intValue, 6765);
}

TEST(JoinedSteps, OperationsGiveThePlainResultsErrorsPcsAndStacks) {
    const int32_t package = placeWithNumbers(operationShapes);
    // The shapes as a class: other variables, constants, kinds and statements beside them are joined too.
    for (const char* name :
         {"collatz", "collatzlong", "modded", "chained", "poly", "calls", "compares", "words", "converts", "lessthan",
          "branches", "integers"})
        EXPECT_GT(stepsOfKind(package, name, STEP_OPERATION), 0) << name;
    EXPECT_EQ(runNamed(package, "integers", {intValue(7), intValue(2)}).result.text, "6/3/7.000000/14");
    EXPECT_GT(stepsOfKind(package, "calls", STEP_LOADS), 0);
    EXPECT_EQ(runNamed(package, "collatz", {intValue(27)}).result.intValue, 111);
    EXPECT_EQ(runNamed(package, "compares", {doubleValue(2.5), intValue(3)}).result.text, "abc");
    // Stores that convert: a double into an integer, integers into a long and a double.
    EXPECT_EQ(runNamed(package, "converts", {intValue(5)}).result.text, "24/12/4.000000");
    // A comparison returned, and the stores and sums that end a branch or a while loop's body with their jump.
    EXPECT_EQ(runNamed(package, "lessthan", {intValue(1)}).result.intValue, 1);
    EXPECT_EQ(runNamed(package, "lessthan", {intValue(5)}).result.intValue, 0);
    EXPECT_EQ(runNamed(package, "branches", {intValue(4)}).result.intValue, 12);
    EXPECT_EQ(runNamed(package, "branches", {intValue(-4)}).result.intValue, 0);
    EXPECT_NE(runNamed(package, "modded", {intValue(5), intValue(0)}).result.text.find("MOD: division by zero"),
              std::string::npos);
    constexpr int32_t bottom = -2147483647 - 1;
    const std::vector<std::pair<const char*, std::vector<RuntimeValue>>> runs = {
        {"collatz", {intValue(27)}},
        {"collatz", {intValue(1)}},
        {"collatz", {longValue(6)}},
        {"collatz", {doubleValue(7.5)}},
        {"collatzlong", {longValue(97)}},
        {"collatzlong", {intValue(12)}},
        {"modded", {intValue(17), intValue(5)}},
        {"modded", {intValue(-17), intValue(5)}},
        {"modded", {intValue(5), intValue(0)}},
        {"modded", {intValue(bottom), intValue(-1)}},
        {"modded", {doubleValue(7.75), intValue(2)}},
        {"modded", {textValue("9"), intValue(4)}},
        {"modded", {}},
        {"chained", {intValue(7), intValue(5)}},
        {"chained", {intValue(7), intValue(0)}},
        {"chained", {intValue(bottom), intValue(-1)}},
        {"chained", {doubleValue(2.5), intValue(2)}},
        {"poly", {doubleValue(1.5), doubleValue(2.0), doubleValue(3.0)}},
        {"poly", {intValue(2), intValue(3), intValue(4)}},
        {"calls", {intValue(20)}},
        {"calls", {intValue(0)}},
        {"compares", {doubleValue(2.5), intValue(3)}},
        {"compares", {doubleValue(-1.0), intValue(-4)}},
        {"compares", {doubleValue(0.0 / 0.0), intValue(3)}},
        {"compares", {textValue("x"), textValue("3")}},
        {"words", {textValue("abc"), textValue("abd")}},
        {"words", {textValue("same"), textValue("same")}},
        {"words", {intValue(3), intValue(3)}},
        {"lessthan", {intValue(1)}},
        {"lessthan", {intValue(5)}},
        {"lessthan", {doubleValue(2.5)}},
        {"branches", {intValue(4)}},
        {"branches", {intValue(-4)}},
        {"converts", {intValue(5)}},
        {"converts", {intValue(-3)}},
        {"converts", {intValue(2000000000)}},
        {"converts", {doubleValue(2.5)}},
        {"integers", {intValue(7), intValue(2)}},
        {"integers", {intValue(-7), intValue(2)}},
        {"integers", {intValue(2), intValue(7)}},
        {"integers", {intValue(7), intValue(0)}},
        {"integers", {intValue(bottom), intValue(-1)}},
        {"integers", {intValue(2000000000), intValue(3)}},
        {"integers", {longValue(9), intValue(4)}},
        {"integers", {doubleValue(9.5), intValue(4)}},
    };
    for (const auto& [name, arguments] : runs) {
        expectSameRuns(package, placedFunction(package, name), arguments);
        expectSameStacks(package, placedFunction(package, name), arguments);
    }
    // A budget that runs out at every jump in turn: at an if's jump past its body, a while loop's jump back.
    for (int64_t budget = 0; budget <= 30; ++budget) {
        expectSameRuns(package, placedFunction(package, "collatz"), {intValue(7)}, budget);
        expectSameRuns(package, placedFunction(package, "collatzlong"), {longValue(7)}, budget);
        expectSameRuns(package, placedFunction(package, "calls"), {intValue(4)}, budget);
        expectSameRuns(package, placedFunction(package, "compares"), {doubleValue(3.0), intValue(3)}, budget);
        expectSameRuns(package, placedFunction(package, "branches"), {intValue(4)}, budget);
        expectSameRuns(package, placedFunction(package, "integers"), {intValue(7), intValue(2)}, budget);
    }
}

// The steps that always span as many words have next just past them, as the run, which adds the length, relies on.
TEST(JoinedSteps, StepsOfOneLengthGoOnPastTheirWords) {
    const auto lengthOf = [](const DecodedStep& step) -> int {
        switch (step.kind) {
        case STEP_LOCALS_ADD:
        case STEP_LOCAL_ADD_CONST: return 7;
        case STEP_LOCAL_CONST_ARITH:
        case STEP_DECLARE_PARAMETER:
        case STEP_LOOP_STEP:
        case STEP_COUNT_UP_TO_LOCAL:
        case STEP_COUNT_UP_TO_CONSTANT: return 5;
        case STEP_STORE_LOCAL: return 2;
        default: return 0;
        }
    };
    std::map<uint16_t, int> seen;
    for (const char* source : {callShapes, countedLoops, operationShapes}) {
        const LoadedPackage& placed = loadedPackages.at(placeWithNumbers(source));
        const std::vector<DecodedStep> steps = decodeSteps(placed.code, placed.numberValues);
        for (size_t p = 0; p < steps.size(); ++p) {
            const int length = lengthOf(steps[p]);
            if (length == 0) continue;
            ++seen[steps[p].kind];
            EXPECT_EQ(steps[p].next, static_cast<int32_t>(p) + length) << "kind " << steps[p].kind << " at " << p;
        }
    }
    for (const uint16_t kind : {STEP_LOCALS_ADD, STEP_LOCAL_ADD_CONST, STEP_DECLARE_PARAMETER, STEP_COUNT_UP_TO_LOCAL,
                                STEP_COUNT_UP_TO_CONSTANT, STEP_STORE_LOCAL})
        EXPECT_GT(seen[kind], 0) << "kind " << kind;
}

TEST(JoinedSteps, OperationsOverLocalsOfAnotherTypeRunAsThePlainSteps) {
    // collatz's locals: 0 n, 1 x, 2 steps; calls': 0 n, 1 i, 2 k, 3 s.
    const std::vector<std::tuple<const char*, int16_t, int16_t, RuntimeValue>> cases = {
        {"collatz", 1, STRING, intValue(6)},  {"collatz", 1, DOUBLE, intValue(6)}, {"collatz", 2, LONG, intValue(6)},
        {"calls", 3, STRING, intValue(3)},    {"calls", 2, DOUBLE, intValue(3)},   {"calls", 3, INTEGER, intValue(3)},
    };
    for (const auto& [name, local, tag, argument] : cases) {
        const int32_t package = placeWithNumbers(operationShapes);
        retypeLocal(package, name, local, tag);
        // A retyped local can make a loop endless (a double x compared by value never reaches 1): the budget
        // ends both runs alike.
        expectSameRuns(package, placedFunction(package, name), {argument}, 100000,
                       "local " + std::to_string(local) + " tag " + std::to_string(tag));
        expectSameStacks(package, placedFunction(package, name), {argument}, 100000);
    }
}

// x op c of integer operands at the edges of the integers, each shape the integer operation runs: stored,
// chained into an operation with one load, tested, stored into a flag, each relation tested, a rounded-down
// quotient into an integer and into a double (which the general operation stores), a difference after a call; a
// zero divisor and INT32_MIN / -1 run the plain instruction. Each runs in a loop, after deep() has grown the stack.
// Each shape as a function of x and c: its name, its parameters, its result local r and the statement that its
// loop runs twice.
struct OperationShape {
    const char* name;
    const char* parameters;
    const char* result;
    const char* statement;
};
const OperationShape integerShapes[] = {
    {"sum", "int x, int c", "int r", "r = x + c;"},
    {"difference", "int x, int c", "int r", "r = c - x;"},
    {"affine", "int x, int c", "int r", "r = x * c + 7;"},
    {"remainder", "int x, int c", "int r", "r = mod(x, c) - c;"},
    {"modtest", "int x, int c", "int r", "if (mod(x, c) == 1) then\n      r = r + i;\n    endif"},
    {"truncated", "int x, int c", "int r", "r = int(x / c);"},
    {"floored", "int x, int c", "int r", "r = floor(x / c);"},
    {"flooreddouble", "int x, int c", "double r", "r = floor(x / c);"},
    {"flag", "int x, int c", "bool r", "r = x <= c;"},
    {"relations", "int x, int c", "int r",
     "if (x > c) then\n      r = r + 1;\n    endif\n    if (x < c) then\n      r = r + 2;\n    endif\n"
     "    if (x == c) then\n      r = r + 4;\n    endif\n    if (x != c) then\n      r = r + 8;\n    endif\n"
     "    if (x >= c) then\n      r = r + 16;\n    endif\n    if (x <= c) then\n      r = r + 32;\n    endif"},
    {"aftercall", "int x, int c", "int r", "r = twice(x) - c;"},
};

// The operations that make a double of doubles and integers: two loads stored, a product chained into an
// operation with one load, a quotient, the loop's counter times a double, a constant less a product taken from
// the stack, integers divided, a double stored into an integer (the general operation's), a sum after a call.
const OperationShape doubleShapes[] = {
    {"dsum", "double x, double c", "double r", "r = x + c;"},
    {"dscaled", "double x, double c", "double r", "r = x * 0.5 - c;"},
    {"dquotient", "double x, double c", "double r", "r = c / x;"},
    {"dcounted", "double x, double c", "double r", "r = i * 0.25 + x;"},
    {"dconstant", "double x, double c", "double r", "r = 3 - x * i;"},
    {"dintegers", "int x, int c", "double r", "r = x / c;"},
    {"dintoint", "double x, double c", "int r", "r = x * c;"},
    {"daftercall", "double x, double c", "double r", "r = r + half(x) - c;"},
    {"dproduct", "double x, double c", "double r", "r = (x - c) * (x + c);"},
};

// The package of the shapes, with twice() and half() to call and deep(), which stacks five values: the stack
// grows under it, so the shapes' operations need not grow it.
template <size_t N>
std::string shapesPackage(const OperationShape (&shapes)[N]) {
    std::string source = R"(package operationshapes;

function twice(int a)
  int d;
  d = a + a;
  return d;
end

function half(double a)
  return a / 2;
end

function deep(int a)
  int d;
  d = a + (a + (a + (a + a)));
  return d;
end
)";
    for (const OperationShape& shape : shapes)
        source += std::string("\nfunction ") + shape.name + "(" + shape.parameters + ")\n  int i;\n  " + shape.result +
                  ";\n  i = deep(2);\n  for (i = 1, 2)\n    " + shape.statement + "\n  endfor\n  return r;\nend\n";
    return source;
}

TEST(JoinedSteps, IntegerOperationsGiveThePlainResultsErrorsAndStacks) {
    const int32_t package = placeWithNumbers(shapesPackage(integerShapes).c_str());
    const int32_t values[] = {INT32_MIN, -7, -2, -1, 0, 1, 2, 3, 7, INT32_MAX};
    for (const OperationShape& shape : integerShapes) {
        const char* const name = shape.name;
        EXPECT_GT(stepsOfKind(package, name, STEP_INTEGER_OPERATION), 0) << name;
        const int32_t function = placedFunction(package, name);
        for (const int32_t x : values)
            for (const int32_t c : values) {
                const std::string label = "x " + std::to_string(x) + " c " + std::to_string(c);
                expectSameRuns(package, function, {intValue(x), intValue(c)}, -1, label);
                expectSameStacks(package, function, {intValue(x), intValue(c)});
            }
    }
    EXPECT_EQ(runNamed(package, "floored", {intValue(-7), intValue(2)}).result.intValue, -4);
    EXPECT_EQ(runNamed(package, "truncated", {intValue(-7), intValue(2)}).result.intValue, -3);
    EXPECT_EQ(runNamed(package, "flooreddouble", {intValue(7), intValue(-2)}).result.doubleValue, -4.0);
    EXPECT_EQ(runNamed(package, "affine", {intValue(INT32_MAX), intValue(2)}).result.intValue, 5);
    // Each relation's bit, twice: greater, less, then equal.
    EXPECT_EQ(runNamed(package, "relations", {intValue(3), intValue(-7)}).result.intValue, 2 * (1 + 8 + 16));
    EXPECT_EQ(runNamed(package, "relations", {intValue(-7), intValue(3)}).result.intValue, 2 * (2 + 8 + 32));
    EXPECT_EQ(runNamed(package, "relations", {intValue(2), intValue(2)}).result.intValue, 2 * (4 + 16 + 32));
}

TEST(JoinedSteps, DoubleOperationsGiveThePlainResultsErrorsAndStacks) {
    const int32_t package = placeWithNumbers(shapesPackage(doubleShapes).c_str());
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    const std::vector<RuntimeValue> doubles = {doubleValue(nan),   doubleValue(-infinity), doubleValue(-1e308),
                                               doubleValue(-3.25), doubleValue(-0.0),      doubleValue(0.0),
                                               doubleValue(0.5),   doubleValue(7),         doubleValue(1e308),
                                               doubleValue(infinity)};
    std::vector<RuntimeValue> integers;
    for (const int32_t v : {INT32_MIN, -7, -2, -1, 0, 1, 2, 3, 7, INT32_MAX}) integers.push_back(intValue(v));
    const auto shown = [](const RuntimeValue& v) {
        return v.type == DOUBLE ? std::to_string(v.doubleValue) : std::to_string(v.intValue);
    };
    for (const OperationShape& shape : doubleShapes) {
        const char* const name = shape.name;
        EXPECT_GT(stepsOfKind(package, name, STEP_DOUBLE_OPERATION), 0) << name;
        const int32_t function = placedFunction(package, name);
        const std::vector<RuntimeValue>& values = shape.parameters[0] == 'i' ? integers : doubles;
        for (const RuntimeValue& x : values)
            for (const RuntimeValue& c : values) {
                const std::string label = "x " + shown(x) + " c " + shown(c);
                expectSameRuns(package, function, {x, c}, -1, label);
                expectSameStacks(package, function, {x, c});
            }
    }
    EXPECT_EQ(runNamed(package, "dscaled", {doubleValue(3), doubleValue(0.25)}).result.doubleValue, 1.25);
    EXPECT_EQ(runNamed(package, "dcounted", {doubleValue(1), doubleValue(0)}).result.doubleValue, 1.5);
    EXPECT_EQ(runNamed(package, "dconstant", {doubleValue(0.5), doubleValue(0)}).result.doubleValue, 2.0);
    EXPECT_EQ(runNamed(package, "dintegers", {intValue(-7), intValue(2)}).result.doubleValue, -3.5);
    EXPECT_EQ(runNamed(package, "daftercall", {doubleValue(3), doubleValue(1)}).result.doubleValue, 1.0);
    EXPECT_TRUE(std::signbit(runNamed(package, "dproduct", {doubleValue(-0.0), doubleValue(0.0)}).result.doubleValue));
}

// Operations on the stack's edges and over slots that hold texts, built by hand: a stack too short for the
// operation, a store into a local past the frame, loads over slots a PUSH raised over, a number-pool index past
// the pool, and a test whose JMP's target lies outside the code.
TEST(JoinedSteps, OperationsThatFailTheirChecksRunAsThePlainInstructions) {
    PackageBuilder b("damagedoperations");
    const int shortStack = b.beginFunction("shortstack", {});
    b.emit(OP_LDINT, {4});
    b.emit(OP_MUL_II);
    b.emit(OP_STOREL, {0});
    b.emit(OP_RETURN, {1});
    const int farStore = b.beginFunction("farstore", {INTEGER});
    b.emit(OP_LDVARL, {0});
    b.emit(OP_LDINT, {3});
    b.emit(OP_MUL_II);
    b.emit(OP_STOREL, {5});
    b.emit(OP_RETURN, {1});
    const int overTexts = b.beginFunction("overtexts", {INTEGER});
    b.emit(OP_LDSTR, {b.stringIndex("one")});
    b.emit(OP_LDSTR, {b.stringIndex("two")});
    b.emit(OP_LDSTR, {b.stringIndex("three")});
    b.emit(OP_POP, {3});
    b.emit(OP_LDVARL, {0});
    b.emit(OP_LDINT, {2});
    b.emit(OP_LDNUM, {b.numberIndex("0.5")});
    b.emit(OP_CALL, {0, 0, 0});  // no function: only what the loads left counts
    const int raised = b.beginFunction("raised", {INTEGER});
    for (int k = 0; k < 4; ++k) b.emit(OP_LDINT, {0});  // the stack's slots made to 5
    b.emit(OP_POP, {4});
    b.emit(OP_LDVARL, {0});
    b.emit(OP_LDINT, {7});
    b.emit(OP_SUB_II);
    b.emit(OP_POP, {1});
    b.emit(OP_PUSH, {2});  // over the result and the 7 the loads left
    b.emit(OP_ADD_II);
    b.emit(OP_RETURN, {1});
    const int pastPool = b.beginFunction("pastpool", {INTEGER});
    b.emit(OP_LDVARL, {0});
    b.emit(OP_LDNUM, {40});
    b.emit(OP_ADD_IF);
    b.emit(OP_RETURN, {1});
    const int farJump = b.beginFunction("farjump", {INTEGER});
    b.emit(OP_LDVARL, {0});
    b.emit(OP_LDINT, {2});
    b.emit(OP_MOD);
    b.emit(OP_LDINT, {0});
    b.emit(OP_CMP_EQ);
    b.emit(OP_SKP_One);
    b.emit(OP_JMP, {30000});
    b.emit(OP_LDVARL, {0});
    b.emit(OP_RETURN, {1});
    // The other steps that take the JMP behind them, with its target past the code's end or below its start: a
    // test of a local and a constant, a = a + c, a = a + b, x op c stored and a loop's step.
    struct Instruction {
        int opcode;
        std::optional<int> operand;
    };
    struct FarJump {
        const char* name;
        size_t parameters;
        std::vector<Instruction> before;  // the instructions before the JMP
    };
    const FarJump farShapes[] = {
        {"fartest", 1, {{OP_LDVARL, 0}, {OP_LDINT, 5}, {OP_CMP_LE, {}}, {OP_SKP_One, {}}}},
        {"faraddconst", 1, {{OP_LDVARL, 0}, {OP_LDINT, 5}, {OP_ADD_II, {}}, {OP_STOREL, 0}}},
        {"faraddlocals", 2, {{OP_LDVARL, 0}, {OP_LDVARL, 1}, {OP_ADD_II, {}}, {OP_STOREL, 0}}},
        {"farstorejump", 1, {{OP_LDVARL, 0}, {OP_LDINT, 3}, {OP_MUL_II, {}}, {OP_STOREL, 0}}},
        {"farloopstep", 1, {{OP_LDINT, 1}, {OP_LDVARL, 0}, {OP_ADD_II, {}}, {OP_STOREL, 0}}},
    };
    std::vector<int> farJumps;
    for (const int16_t target : {int16_t{30000}, int16_t{-3}})
        for (const FarJump& shape : farShapes) {
            farJumps.push_back(b.beginFunction(shape.name + std::to_string(target),
                                               std::vector<var_types>(shape.parameters, INTEGER)));
            for (const Instruction& instruction : shape.before) {
                if (instruction.operand) b.emit(instruction.opcode, {*instruction.operand});
                else b.emit(instruction.opcode);
            }
            b.emit(OP_JMP, {target});
            b.emit(OP_LDVARL, {0});  // the test's way when it holds
            b.emit(OP_RETURN, {1});
        }
    // Operations of doubles: with the stack too short for both operands, over slots that hold texts, and with
    // a number-pool integer (which carries its value in the long field too) as an operand.
    const int shortDouble = b.beginFunction("shortdouble", {DOUBLE});
    b.emit(OP_ADD_FF);
    b.emit(OP_STOREL, {0});
    b.emit(OP_RETURN, {1});
    // x = x * number; return x; as the compiler writes it.
    const auto emitScaled = [&b](const char* number, int multiplication) {
        b.emit(OP_LDVARL, {0});
        b.emit(OP_LDNUM, {b.numberIndex(number)});
        b.emit(multiplication);
        b.emit(OP_STOREL, {0});
        b.emit(OP_LDVARL, {0});
        b.emit(OP_RETURN, {1});
    };
    const int doubleOverTexts = b.beginFunction("doubleovertexts", {DOUBLE});
    b.emit(OP_LDSTR, {b.stringIndex("one")});
    b.emit(OP_LDSTR, {b.stringIndex("two")});
    b.emit(OP_POP, {2});
    emitScaled("0.5", OP_MUL_FF);
    const int poolInteger = b.beginFunction("poolinteger", {DOUBLE});
    for (int k = 0; k < 2; ++k) b.emit(OP_LDINT, {0});  // the stack's slots made for the operands
    b.emit(OP_POP, {2});
    emitScaled("7", OP_MUL_FI);
    const int32_t package = placePackage(b);
    LoadedPackage& placed = loadedPackages.at(package);
    for (const std::string& literal : placed.numberLiterals) placed.numberValues.push_back(numberLiteralValue(literal));
    std::vector<int> functions = {shortStack, farStore, overTexts, raised, pastPool, farJump, shortDouble,
                                  doubleOverTexts, poolInteger};
    functions.insert(functions.end(), farJumps.begin(), farJumps.end());
    for (const int function : farJumps)
        EXPECT_NE(runOnce(package, function, {intValue(5), intValue(1)}, -1, true).result.text.find("Array check error"),
                  std::string::npos)
            << function;
    for (const int function : functions)
        for (const RuntimeValue& argument : {intValue(4), intValue(5), textValue("6"), doubleValue(2.5)}) {
            expectSameRuns(package, function, {argument}, -1, "function " + std::to_string(function));
            expectSameStacks(package, function, {argument});
        }
    EXPECT_NE(runOnce(package, farJump, {intValue(5)}, -1, true).result.text.find("Array check error"),
              std::string::npos);
}

// a = a + b built by hand with either local outside the frame (past its slots or negative) runs as the plain
// loads, which report the slot; with both inside it is the joined step.
TEST(JoinedSteps, ASumOfLocalsOutsideTheFrameRunsAsThePlainLoads) {
    PackageBuilder b("farsums");
    const std::pair<int16_t, int16_t> sums[] = {{0, 1}, {1, 0}, {0, 5}, {5, 0}, {0, -1}, {-1, 1}, {1, 300}};
    std::vector<std::pair<std::string, int>> functions;
    for (const auto& [a, c] : sums) {
        const std::string name = "sum" + std::to_string(functions.size());
        functions.emplace_back(name, b.beginFunction(name, {INTEGER, INTEGER}));
        b.emit(OP_LDVARL, {a});
        b.emit(OP_LDVARL, {c});
        b.emit(OP_ADD_II);
        b.emit(OP_STOREL, {a});
        b.emit(OP_LDVARL, {0});
        b.emit(OP_RETURN, {1});
    }
    const int32_t package = placePackage(b);
    for (size_t k = 0; k < functions.size(); ++k) {
        const auto& [name, function] = functions[k];
        EXPECT_EQ(stepsOfKind(package, name, STEP_LOCALS_ADD), 1) << name;
        expectSameRuns(package, function, {intValue(4), intValue(9)}, -1, name);
        expectSameStacks(package, function, {intValue(4), intValue(9)});
        const RunOutcome joined = runOnce(package, function, {intValue(4), intValue(9)}, -1, true);
        if (k < 2) EXPECT_EQ(joined.result.intValue, k == 0 ? 13 : 4) << name;
        else EXPECT_NE(joined.result.text.find("Array check error"), std::string::npos) << name << joined.result.text;
    }
}

// Small calls of every shape the joined call takes whole (one to three number and flag parameters, another
// statement beside, the result stored or summed), and those it leaves to the instructions: a text parameter,
// own locals, recursion, a call inside a TRY, an error the caller's TRY takes out of the callee and a return
// from inside a TRY, which closes it.
const char* const smallCalls = R"(package smallcalls "Small calls";

function half(double x)
  return x * 0.5 + 1.25;
end

function midway(double a, double b)
  return (a + b) / 2;
end

function mix(int k, double f, bool flag)
  if (flag) then
    return k + f;
  endif
  return k - f;
end

function span(long a, int b)
  return a + b;
end

function keeps(double x)
  double y;
  y = x * 2;
  return y;
end

function nap(int n)
  if (n < 1) then
    return 0;
  endif
  return nap(n - 1) + n;
end

function word(string s, int n)
  return s + string(n);
end

function risky(int a, int b)
  return mod(a, b) + 1;
end

function inside(int a)
  try
    return a * 2;
  catch
    return 0;
  endtry
end

function holder(int n)
  json doc;
  string s;
  doc = json("{\"a\": 1}");
  s = "a text in the slot";
  return n;
end

function caller(int n)
  int i;
  double s;
  double m;
  long l;
  bool up;
  string msg;
  s = holder(n);
  l = 0;
  msg = "";
  for (i = 1, n)
    s = s + half(i * 0.001);
    m = midway(s, 3.5);
    up = i > 2;
    s = s + mix(i, m, up);
    l = span(l, i);
    try
      l = l + risky(i + 5, i - 2);
    catch
      msg = msg + "caught ";
    endtry
  endfor
  msg = msg + string(inside(n)) + last_error;
  return string(s) + "/" + string(l) + "/" + string(keeps(m)) + "/" + string(nap(n)) + word("w", n) + msg;
end
)";

// expectSameRuns and expectSameStacks, with the locals and frames compared too.
void expectSameCalls(int32_t package, int32_t function, const std::vector<RuntimeValue>& arguments, int64_t budget,
                     const std::string& label) {
    expectSameRuns(package, function, arguments, budget, label);
    expectSameStacks(package, function, arguments, budget);
    const RunOutcome joined = runOnce(package, function, arguments, budget, true);
    const RunOutcome plain = runOnce(package, function, arguments, budget, false);
    expectSameFrames(joined, plain, label + " budget " + std::to_string(budget));
}

// expectSameCalls of caller(n) for each of the counts, then of caller(budgetCount) under every step budget from 0
// to lastBudget, so that the budget runs out at each call, declaration and return in turn.
void expectSameCallsAtEveryBudget(int32_t package, int32_t caller, std::initializer_list<int32_t> counts,
                                  int32_t budgetCount, int64_t lastBudget) {
    for (const int32_t n : counts) expectSameCalls(package, caller, {intValue(n)}, -1, "n " + std::to_string(n));
    for (int64_t budget = 0; budget <= lastBudget; ++budget)
        expectSameCalls(package, caller, {intValue(budgetCount)}, budget, "");
}

// How many calls of the function declare the callee's parameters in the same step, and how many.
int wholeCalls(int32_t package, const std::string& name, int declared) {
    return stepsThat(package, name, [declared](const DecodedStep& step) {
        return step.kind == STEP_CALL_ENTER && step.loadCount == declared;
    });
}

// Text parameters passed a text, a number, nothing, a text the callee changes and a document's text, beside a
// number parameter and in a recursion: the callee's locals, the caller's texts and every result as the plain
// DECL and LDPARX make them, at every budget.
TEST(JoinedSteps, TextParametersGiveThePlainLocalsAndResults) {
    const int32_t package = placeWithNumbers(R"zev(package textparameters;
function joined(string first, string second)
  return first + second;
end
function changed(string s, int n)
  s = s + string(n);
  return s;
end
function nested(string s, int n)
  if (n <= 0) then
    return s;
  endif
  return nested(s + "x", n - 1) + s;
end
function caller(int n)
  int i;
  string given;
  string total;
  json order;
  given = "Anna";
  order["name"] = "Smith";
  total = "";
  for (i = 1, n)
    total = total + joined(given, string(i)) + joined(i, given) + changed(given, i);
  endfor
  return total + "|" + given + "|" + joined(order["name"], "") + "|" + nested("a", 3) + "|" + changed("", 0);
end
)zev");
    EXPECT_GE(stepsOfKind(package, "joined", STEP_DECLARE_PARAMETER), 2);
    EXPECT_EQ(runNamed(package, "caller", {intValue(2)}).result.text,
              "Anna11AnnaAnna1Anna22AnnaAnna2|Anna|Smith|axxxaxxaxa|0");
    expectSameCallsAtEveryBudget(package, placedFunction(package, "caller"), {0, 1, 3}, 3, 30);
    expectSameCalls(package, placedFunction(package, "joined"), {}, -1, "no arguments");
    expectSameCalls(package, placedFunction(package, "joined"), {textValue("a")}, -1, "one argument");
    expectSameCalls(package, placedFunction(package, "joined"), {intValue(4), doubleValue(0.5)}, -1, "numbers");
}

// Locals declared into slots that earlier calls left holding documents, texts and arrays, and declared again
// in a loop: each is empty of its own type, as DECL and STOZL make it, the documents freed.
TEST(JoinedSteps, LocalsDeclaredOverSlotsOfEarlierCallsAreEmptyOfTheirType) {
    const int32_t package = placeWithNumbers(R"zev(package redeclared;
function documents(int n)
  json j;
  xml x;
  string t;
  array int a;
  j["k"] = n;
  x["r"] = "v";
  t = "text" + string(n);
  a[] = n;
  return string(j["k"]) + t + string(sizeof(a));
end
function numbers(int n)
  int i;
  long l;
  double d;
  string t;
  bool b;
  date day;
  l = l + n;
  d = d + n;
  t = t + "+";
  b = !b;
  return string(i) + string(l) + string(d) + t + string(b) + string(day + 1);
end
function caller(int n)
  int k;
  string r;
  r = "";
  for (k = 1, n)
    r = r + documents(k) + numbers(k);
  endfor
  return r;
end
)zev");
    EXPECT_EQ(runNamed(package, "caller", {intValue(2)}).result.text.substr(0, 7), "1text11");
    expectSameCallsAtEveryBudget(package, placedFunction(package, "caller"), {0, 1, 3}, 3, 12);
}

TEST(JoinedSteps, SmallCallsGiveThePlainResultsStacksLocalsAndFrames) {
    const int32_t package = placeWithNumbers(smallCalls);
    // half, nap: one parameter; midway, span, word (a text and a number): two; mix: three; holder's and
    // risky's two-parameter calls are the instructions' own or whole in turn.
    EXPECT_EQ(wholeCalls(package, "caller", 1), 5);  // holder, half, keeps (its own local after x), nap, inside
    EXPECT_EQ(wholeCalls(package, "caller", 2), 4);  // midway, span, risky, word
    EXPECT_EQ(wholeCalls(package, "caller", 3), 1);  // mix
    EXPECT_EQ(wholeCalls(package, "caller", 0), 0);
    EXPECT_EQ(wholeCalls(package, "nap", 1), 1);
    const RunOutcome run = runNamed(package, "caller", {intValue(4)});
    EXPECT_NE(run.result.text.find("/10w4caught 8LAST_ERROR used outside catch block"), std::string::npos)
        << run.result.text;
    const int32_t caller = placedFunction(package, "caller");
    expectSameCallsAtEveryBudget(package, caller, {0, 1, 3, 6}, 3, 90);
    expectSameCalls(package, caller, {longValue(3)}, -1, "a long n");
    expectSameCalls(package, placedFunction(package, "nap"), {intValue(30)}, -1, "recursion");
}

// Parameters declared with another type than the call passes, or in slots that a plain declaration has to make:
// the joined call leaves them to the instructions, with the same locals, frames and errors.
TEST(JoinedSteps, CallsWhoseParametersDifferFromTheArgumentsRunAsThePlainSteps) {
    // midway's a and b, mix's k, f and flag, span's a and b, caller's m and l retyped in turn.
    const std::vector<std::tuple<const char*, int16_t, int16_t>> cases = {
        {"midway", 0, LONG}, {"midway", 1, INTEGER}, {"midway", 1, STRING}, {"mix", 0, DOUBLE}, {"mix", 2, INTEGER},
        {"mix", 1, BOOL},    {"span", 0, INTEGER}, {"span", 1, DATE},  {"half", 0, JSON},
        {"caller", 3, LONG}, {"caller", 3, STRING}, {"caller", 4, DOUBLE},  // the locals that store a result
    };
    for (const auto& [name, local, tag] : cases) {
        const int32_t package = placeWithNumbers(smallCalls);
        retypeLocal(package, name, local, tag);
        const std::string label = std::string(name) + " local " + std::to_string(local) + " tag " + std::to_string(tag);
        expectSameCalls(package, placedFunction(package, "caller"), {intValue(3)}, -1, label);
        expectSameCalls(package, placedFunction(package, "caller"), {intValue(2)}, 40, label);
    }
}

// Calls built by hand: fewer and more arguments than the callee declares, an ENTER that counts other parameters
// than its declarations, declarations of other locals than 0, 1, ..., a callee past the frames a run has made,
// and a stack whose slots above the top hold texts when the arguments are loaded.
TEST(JoinedSteps, CallsWithOtherArgumentCountsRunAsThePlainSteps) {
    PackageBuilder b("handcalls");
    const int two = b.beginFunction("two", {INTEGER, DOUBLE});
    b.emit(OP_LDVARL, {0});
    b.emit(OP_LDVARL, {1});
    b.emit(OP_ADD_IF);
    b.emit(OP_RETURN, {1});
    const int counted = b.beginFunction("counted", {INTEGER, DOUBLE});
    b.patch(b.function(counted).entry_point + 2, 1);  // ENTER counts one of the two
    b.emit(OP_LDVARL, {1});
    b.emit(OP_RETURN, {1});
    const int skipping = b.beginFunction("skipping", {});
    b.emit(OP_DECL, {1, INTEGER});
    b.emit(OP_LDPARX, {1});
    b.emit(OP_LDVARL, {0});
    b.emit(OP_RETURN, {1});
    b.patch(b.function(skipping).entry_point + 2, 1);
    std::vector<int> callers;
    const std::vector<std::pair<int, int>> calls = {{two, 1}, {two, 2}, {two, 3}, {counted, 2}, {counted, 1}, {skipping, 1}};
    for (const auto& [callee, passed] : calls) {
        callers.push_back(b.beginFunction("call" + std::to_string(callers.size()), {}));
        b.emit(OP_LDSTR, {b.stringIndex("a text above the top")});
        b.emit(OP_POP, {1});
        for (int k = 0; k < passed; ++k) {
            b.emit(OP_LDINT, {k + 7});
            if (k == 1) b.emit(OP_I2F);  // the second argument a double, as two and counted declare it
        }
        b.emit(OP_CALL, {b.function(callee).entry_point, passed});
        b.emit(OP_RETURN, {1});
    }
    const int32_t package = placePackage(b);
    for (size_t k = 0; k < callers.size(); ++k)
        for (const int64_t budget : {int64_t{-1}, int64_t{0}, int64_t{1}})
            expectSameCalls(package, callers[k], {}, budget, "call " + std::to_string(k));
}

// How many calls of the function run their callee's expression whole.
int expressionCallsOf(int32_t package, const std::string& name) {
    return stepsThat(package, name, [](const DecodedStep& step) { return step.kind == STEP_CALL_ENTER && step.mask != 0; });
}

// Callees built by hand whose body the call declares whole but runs as one expression only where the decoding
// proved every load, the stack's depth and the return inside the code: the bodies as built (their loads of INTEGER
// and LONG parameters read from arguments that hold more than the locals would), and a local past the
// parameters, a number past the pool, one value under an operation, five values deep, a RETURN 1 whose operand
// the code's end cuts off and a call that ends the code, which run as the instructions with the plain results;
// and bodies whose operations read values of another kind as doubles (the double fields the slots hold from
// before), which run whole with the plain results.
TEST(JoinedSteps, ACallRunsItsCalleesExpressionWholeOnlyWhereTheDecodingProvedIt) {
    const int16_t load = makeInstructionWord(OP_LDVARL, 1);
    const int16_t number = makeInstructionWord(OP_LDNUM, 1);
    const int16_t addII = makeInstructionWord(OP_ADD_II, 0);
    const int16_t addFF = makeInstructionWord(OP_ADD_FF, 0);
    const int16_t mulII = makeInstructionWord(OP_MUL_II, 0);
    const int16_t ret = makeInstructionWord(OP_RETURN, 1);
    const int16_t integer = makeInstructionWord(OP_LDINT, 1);
    const int16_t mulFF = makeInstructionWord(OP_MUL_FF, 0);
    const int16_t mulLL = makeInstructionWord(OP_MUL_LL, 0);
    enum Ends { calleeFirst, calleeLast, callLast };  // what ends the code: the caller, the callee, its call
    const struct {
        const char* what;
        std::vector<var_types> parameters;
        std::vector<int16_t> body;
        Ends ends;
        bool expression;  // the call runs the body whole
    } rows[] = {
        {"a product as built", {INTEGER, INTEGER}, {load, 0, load, 1, mulII, ret, 1}, calleeFirst, true},
        {"a local past the parameters", {INTEGER, INTEGER}, {load, 0, load, 2, mulII, ret, 1}, calleeFirst, false},
        {"a number of the pool", {DOUBLE}, {load, 0, number, 0, addFF, ret, 1}, calleeFirst, true},
        {"a product of longs", {LONG, LONG}, {load, 0, load, 1, mulLL, ret, 1}, calleeFirst, true},
        {"a number past the pool", {DOUBLE}, {load, 0, number, 1, addFF, ret, 1}, calleeFirst, false},
        {"one value under an ADD_II", {INTEGER}, {load, 0, addII, load, 0, ret, 1}, calleeFirst, false},
        {"four values deep", {INTEGER}, {load, 0, load, 0, load, 0, load, 0, addII, addII, addII, ret, 1},
         calleeFirst, true},
        {"five values deep", {INTEGER},
         {load, 0, load, 0, load, 0, load, 0, load, 0, addII, addII, addII, addII, ret, 1}, calleeFirst, false},
        {"a RETURN 1 without its operand", {INTEGER, INTEGER}, {load, 0, load, 1, mulII, ret}, calleeLast, false},
        {"a call that ends the code", {INTEGER, INTEGER}, {load, 0, load, 1, mulII, ret, 1}, callLast, false},
        // Operands of another kind than their values: the double fields the slots hold from before are read.
        {"an integer added as a double", {DOUBLE}, {integer, 3, load, 0, addFF, ret, 1}, calleeFirst, true},
        {"a product of integers times a double", {INTEGER},
         {integer, 2, load, 0, mulII, number, 0, mulFF, ret, 1}, calleeFirst, true},
        {"a double plus a product of integers", {DOUBLE},
         {load, 0, integer, 2, integer, 3, mulII, addFF, ret, 1}, calleeFirst, true},
    };
    for (const auto& row : rows) {
        PackageBuilder b("provedcalls");
        b.numberIndex("0.5");
        const auto addCallee = [&] {
            const int callee = b.beginFunction("callee", row.parameters);
            b.source.code.insert(b.source.code.end(), row.body.begin(), row.body.end());
            return b.function(callee).entry_point;
        };
        const int32_t entry = row.ends == calleeLast ? 0 : addCallee();
        b.beginFunction("caller", {});
        // The stack's slots made for the body, each left holding 0.5.
        for (int k = 0; k < 6; ++k) b.emit(OP_LDNUM, {0});
        b.emit(OP_POP, {6});
        // Two calls: the first makes the callee's frame record and slots, which the second finds there.
        int calls[2] = {};
        for (int& call : calls) {
            if (&call != calls) b.emit(OP_POP, {1});
            // Each argument of its parameter's tag; an INTEGER or LONG one also holds its value in the other
            // field (I2L and L2I leave it), which its local would not.
            for (size_t k = 0; k < row.parameters.size(); ++k) {
                b.emit(OP_LDINT, {static_cast<int>(k) + 7});
                if (row.parameters[k] == DOUBLE) b.emit(OP_I2F);
                if (row.parameters[k] != DOUBLE) b.emit(OP_I2L);
                if (row.parameters[k] == INTEGER) b.emit(OP_L2I);
            }
            call = b.emit(OP_CALL, {entry, static_cast<int>(row.parameters.size())});
        }
        if (row.ends != callLast) b.emit(OP_RETURN, {1});
        if (row.ends == calleeLast) {
            const int32_t calleeEntry = addCallee();
            for (const int call : calls) b.patch(call + 1, calleeEntry);
        }
        const int32_t package = placePackage(b);
        LoadedPackage& placed = loadedPackages.at(package);
        for (const std::string& literal : placed.numberLiterals) placed.numberValues.push_back(numberLiteralValue(literal));
        // The call and the declarations are one step either way: only the body decides.
        EXPECT_EQ(stepsOfKind(package, "caller", STEP_CALL_ENTER), 2) << row.what;
        EXPECT_EQ(wholeCalls(package, "caller", static_cast<int>(row.parameters.size())), 2) << row.what;
        // Where the second call ends the code, the first one, whose return lies inside it, runs the body whole.
        EXPECT_EQ(expressionCallsOf(package, "caller"), row.expression ? 2 : row.ends == callLast ? 1 : 0) << row.what;
        const int32_t caller = placedFunction(package, "caller");
        for (const int64_t budget : {int64_t{-1}, int64_t{0}, int64_t{1}, int64_t{2}})
            expectSameCalls(package, caller, {}, budget, row.what);
        // A return past the code's end fails as an array check at the return pc.
        if (row.ends == callLast) {
            const std::string pastTheCode = std::to_string(placed.code.size());
            const RunOutcome joined = runOnce(package, caller, {}, -1, true);
            EXPECT_NE(joined.result.text.find("Array check error: " + pastTheCode + " pc: " + pastTheCode),
                      std::string::npos)
                << joined.result.text;
        }
    }
}


// Calls of functions that return one expression of their number parameters and constants, which the call runs
// whole with the return: every kind of the typed arithmetic, constants of the pool and of LDINT, a flag
// parameter, a returned parameter, the deepest expression so run; and callees it leaves to the instructions
// (one value deeper, an INTEGER parameter plus a small constant, a local of its own, a test, an argument of
// another type).
const char* const expressionCalls = R"(package expressioncalls "Expression calls";

function scaled(double x)
  return x * 0.5 + 1.25;
end

function mean(double a, double b)
  return (a + b) / 2;
end

function mixed(int k, long l, double f)
  return k * l - f / k;
end

function longs(long a, int b)
  return a * 100000 + b - 7;
end

function flagged(bool up, int k)
  return k * 3 - 1;
end

function itself(long v)
  return v;
end

function deep4(int a, int b, int c, int d)
  return a * (b + (c - d * 2));
end

function deep5(int a, int b, int c, int d)
  return a * (b + (c - d * (a - 2)));
end

function bumped(int k)
  return k + 1;
end

function owned(double x)
  double y;
  y = x * 2;
  return y;
end

function tested(int k)
  if (k > 2) then
    return k;
  endif
  return 0;
end

function caller(int n)
  int i;
  double s;
  long l;
  long m;
  int k;
  s = 0;
  l = 0;
  for (i = 1, n)
    m = i;
    s = s + scaled(i * 0.001);
    s = s + mean(s, 3.5);
    s = s + mixed(i, m, s);
    l = l + longs(m, i) + itself(m);
    // A LONG argument whose int field is i's, an INTEGER one from the pool whose long field holds its value.
    l = l + longs(i + m, 100000);
    k = flagged(i > 2, i) + deep4(i, 2, 3, 4) + deep5(i, 2, 3, 4) + bumped(i) + tested(i);
    l = l + k;
    s = s + owned(s) + scaled(i);
  endfor
  return string(s) + "/" + string(l);
end
)";

TEST(JoinedSteps, CallsOfFunctionsThatReturnOneExpressionGiveThePlainResultsStacksLocalsAndFrames) {
    const int32_t package = placeWithNumbers(expressionCalls);
    // scaled, mean, mixed, longs twice, itself, flagged, deep4; not deep5, bumped, owned, tested, nor scaled(i) of
    // an int.
    EXPECT_EQ(expressionCallsOf(package, "caller"), 8);
    const int32_t caller = placedFunction(package, "caller");
    // The budget runs out at the joined returns too.
    expectSameCallsAtEveryBudget(package, caller, {0, 1, 2, 5}, 2, 120);
}

// Expression calls inside a TRY block of the caller, which an error after them in the same block takes: the
// block stays the caller's, as in the plain run.
TEST(JoinedSteps, ExpressionCallsInsideATryBlockLeaveItAsThePlainCalls) {
    const int32_t package = placeWithNumbers(R"(package expressiontry;
function scaled(double x)
  return x * 0.5 + 1.25;
end

function caller(int n)
  int i;
  double s;
  string msg;
  s = 0;
  msg = "";
  for (i = 1, n)
    try
      s = s + scaled(i * 0.5);
      s = s + mod(i, i - 2);
    catch
      msg = msg + "caught ";
      s = s + scaled(s);
    endtry
  endfor
  return string(s) + msg;
end
)");
    EXPECT_EQ(expressionCallsOf(package, "caller"), 2);
    const int32_t caller = placedFunction(package, "caller");
    const RunOutcome run = runNamed(package, "caller", {intValue(3)});
    EXPECT_NE(run.result.text.find("caught"), std::string::npos) << run.result.text;
    expectSameCallsAtEveryBudget(package, caller, {0, 1, 3}, 3, 40);
}

// The slots above the arguments held values a run left there before the call: documents, which make the call run
// its callee's instructions one by one (the next call, on slots those made plain, runs the expression whole), and
// texts, over which the expression runs whole at once. An operation of doubles stored over documents runs as the
// plain instructions, over texts joined.
TEST(JoinedSteps, AnExpressionCallOverSlotsThatHoldDocumentsOrTextsGivesThePlainStack) {
    const int32_t package = placeWithNumbers(R"(package overslots;
function scaled(double x)
  return x * 0.5 + 1.25;
end

function twice(double x)
  return scaled(x) + scaled(x + 1);
end

function stored(double x)
  double y;
  y = x * 0.5;
  return y;
end
)");
    RuntimeValue document(JSON);
    document.json()->document = nlohmann::json::parse(R"({"a": [1, 2]})");
    for (const char* name : {"twice", "stored"})
        for (const RuntimeValue& filler : {document, textValue("a text left above the top")}) {
            const int32_t function = placedFunction(package, name);
            const auto runOverFiller = [&](bool joined) {
                if (joined) loadedPackages.at(package).steps.clear();
                else unjoinSteps(package);
                VirtualMachine machine;
                machine.reset();
                machine.push(doubleValue(2.5));
                for (int k = 0; k < 6; ++k) machine.push(filler);
                machine.rsp = 0;
                RunOutcome outcome;
                runFunction(machine, outcome.result, FunctionLocation{package, function});
                outcome.stack = machine.valueStack;
                for (const RuntimeValue& slot : machine.valueStack) outcome.holders.push_back(slot.payload != nullptr);
                outcome.pc = machine.pc;
                outcome.rsp = machine.rsp;
                loadedPackages.at(package).steps.clear();
                return outcome;
            };
            const std::string what = std::string(name) + (filler.type == JSON ? " documents" : " texts");
            const RunOutcome joined = runOverFiller(true);
            const RunOutcome plain = runOverFiller(false);
            EXPECT_EQ(joined.result.type, DOUBLE) << what;
            EXPECT_EQ(joined.result.doubleValue, std::string(name) == "twice" ? 2.5 * 0.5 + 1.25 + 3.5 * 0.5 + 1.25
                                                                                : 1.25)
                << what;
            EXPECT_EQ(joined.result.doubleValue, plain.result.doubleValue) << what;
            EXPECT_EQ(joined.pc, plain.pc) << what;
            EXPECT_EQ(joined.rsp, plain.rsp) << what;
            ASSERT_EQ(joined.stack.size(), plain.stack.size()) << what;
            for (size_t i = 0; i < joined.stack.size(); ++i) {
                EXPECT_TRUE(sameFields(joined.stack[i], plain.stack[i]) && joined.holders[i] == plain.holders[i])
                    << what << " slot " << i;
            }
        }
}

}  // namespace
