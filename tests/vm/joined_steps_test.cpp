// The joined steps of the decoded code: the loop, test and parameter shapes give the same results whatever
// the locals' types, also where the joined step has to run its first instruction alone.
#include <algorithm>

#include "compiled_program.h"
#include "core/decoded_steps.h"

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

// What a run leaves: its result and the machine's pc, stack pointer and step budget.
struct RunOutcome {
    var_types type = NOT_DEFINED;
    int32_t intValue = 0;
    int64_t longValue = 0;
    double doubleValue = 0.0;
    std::string text;
    int32_t pc = 0;
    int32_t rsp = 0;
    int64_t jumpBudget = 0;
};

void expectSameOutcome(const RunOutcome& joined, const RunOutcome& plain, const std::string& label) {
    EXPECT_EQ(joined.type, plain.type) << label;
    EXPECT_EQ(joined.intValue, plain.intValue) << label;
    EXPECT_EQ(joined.longValue, plain.longValue) << label;
    EXPECT_EQ(joined.doubleValue, plain.doubleValue) << label;
    EXPECT_EQ(joined.text, plain.text) << label;
    EXPECT_EQ(joined.pc, plain.pc) << label;
    EXPECT_EQ(joined.rsp, plain.rsp) << label;
    EXPECT_EQ(joined.jumpBudget, plain.jumpBudget) << label;
}

// Every step its own instruction: the code as the plain cases run it, nothing joined.
std::vector<DecodedStep> plainSteps(const std::vector<int16_t>& code) {
    std::vector<DecodedStep> steps(code.size());
    for (size_t p = 0; p < code.size(); ++p) {
        const int opcode = instructionOpcode(code[p]);
        steps[p].count = static_cast<uint8_t>(instructionOperandCount(code[p]));
        steps[p].kind = static_cast<uint16_t>(opcode >= 0 && opcode <= lastOpcode ? opcode : 0);
        if (p + steps[p].count >= code.size()) steps[p].kind = STEP_TRUNCATED;
    }
    return steps;
}

RunOutcome runFunctionOf(int32_t package, const std::string& name, const std::vector<RuntimeValue>& arguments,
                         int64_t jumpBudget, bool joined) {
    LoadedPackage& placed = loadedPackages.at(package);
    if (joined) placed.steps.clear();  // decoded again, joined, when the run starts
    else placed.steps = plainSteps(placed.code);
    VirtualMachine machine;
    machine.reset();
    machine.jumpBudget = jumpBudget;
    for (const RuntimeValue& argument : arguments) machine.push(argument);
    RuntimeValue result;
    runFunction(machine, result, FunctionLocation{package, placedFunction(package, name)});
    placed.steps.clear();
    return {result.type, result.intValue,  result.longValue, result.doubleValue,
            result.text, machine.pc,       machine.rsp,      machine.jumpBudget};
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

// The source placed with its number pool parsed, as the loader installs it (the loop steps push from it).
int32_t placeWithNumbers(const char* source) {
    const int32_t package = compileAndPlace(source);
    LoadedPackage& placed = loadedPackages.at(package);
    for (const std::string& literal : placed.numberLiterals) placed.numberValues.push_back(numberLiteralValue(literal));
    return package;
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
    EXPECT_EQ(runFunctionOf(package, "countint", {intValue(10)}, -1, true).intValue, 20011);
    // a = a + b joins on its own, and with the loop's step after it.
    const LoadedPackage& placed = loadedPackages.at(package);
    const std::vector<DecodedStep> steps = decodeSteps(placed.code, placed.numberValues);
    const auto isLocalsAdd = [](const DecodedStep& step) { return step.kind == STEP_LOCALS_ADD; };
    EXPECT_EQ(std::count_if(steps.begin(), steps.end(), isLocalsAdd), 2);
    EXPECT_EQ(runFunctionOf(package, "sumint", {intValue(10)}, -1, true).intValue, 110);
    EXPECT_EQ(runFunctionOf(package, "countconst", {}, -1, true).intValue, 3006001);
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
        const std::string label = std::string(c.function) + " budget " + std::to_string(c.jumpBudget);
        expectSameOutcome(runFunctionOf(package, c.function, c.arguments, c.jumpBudget, true),
                          runFunctionOf(package, c.function, c.arguments, c.jumpBudget, false), label);
    }
    const RunOutcome stopped = runFunctionOf(package, "countint", {intValue(1000)}, 999, true);
    EXPECT_NE(stopped.text.find("Step limit of the run reached(pc:" + std::to_string(stopped.pc) + ")"),
              std::string::npos)
        << stopped.text;
    EXPECT_EQ(runFunctionOf(package, "countint", {intValue(1000)}, 1001, true).intValue, 2001001);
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
                expectSameOutcome(runFunctionOf(package, chosen.function, arguments, budget, true),
                                  runFunctionOf(package, chosen.function, arguments, budget, false), label);
            }
            retypeLocal(package, chosen.function, chosen.local, old);
        }
    }
    // Counter and bound both LONG: the loop's test joins, the whole loop does not.
    retypeLocal(package, "countint", 0, LONG);
    retypeLocal(package, "countint", 1, LONG);
    for (const int64_t budget : {int64_t{4}, int64_t{100}})
        expectSameOutcome(runFunctionOf(package, "countint", {intValue(9)}, budget, true),
                          runFunctionOf(package, "countint", {intValue(9)}, budget, false), "long counter and bound");
}

}  // namespace
