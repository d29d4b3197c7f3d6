// Programs compiled from ZEV source with the real compiler, then run.
#include "compiled_program.h"

namespace {


using CompiledSourceTest = MachineTest;

TEST_F(CompiledSourceTest, ResultsOfARun) {
    const int32_t p = compileAndPlace(R"(package t;
function nothing()
end
function echo(int a, string b)
end
)");
    EXPECT_EQ(callPlaced(p, "nothing").text, "No result");
    EXPECT_EQ(callPlaced(p, "echo", {intValue(1), textValue("last")}).text, "last");
}

TEST_F(CompiledSourceTest, ThrowAndLastError) {
    const int32_t p = compileAndPlace(R"(package t;
function thrower()
  throw "boom";
end
function caught()
  string msg;
  try
    throw "boom";
  catch
    msg = last_error;
  endtry
  return msg;
end
function inbody()
  string msg;
  msg = "unset";
  try
    msg = last_error;
  catch
    msg = "caught";
  endtry
  return msg;
end
function outside()
  return last_error;
end
)");
    const RuntimeValue thrown = callPlaced(p, "thrower");
    ASSERT_EQ(thrown.type, STRING);
    EXPECT_EQ(thrown.text.rfind("ERROR - Exception: Thrown in: thrower:boom\n(pc:", 0), 0u) << thrown.text;
    const RuntimeValue caught = callPlaced(p, "caught");
    EXPECT_EQ(caught.text.rfind("ERROR - Exception: Thrown in: caught:boom\n(pc:", 0), 0u) << caught.text;
    EXPECT_EQ(callPlaced(p, "inbody").text, "");
    EXPECT_EQ(callPlaced(p, "outside").text, "LAST_ERROR used outside catch block\n");
}

TEST_F(CompiledSourceTest, TryAgainCountsTheRuns) {
    const int32_t p = compileAndPlace(R"(package t;
function retries()
  int n;
  n = 0;
  try
    n = n + 1;
    throw "again";
  catch
    tryagain;
  endtry
  return n;
end
function once()
  int n;
  n = 0;
  try
    n = n + 1;
    throw "again";
  catch
    tryagain(0);
  endtry
  return n;
end
)");
    EXPECT_EQ(callPlaced(p, "retries").intValue, 4);
    EXPECT_EQ(callPlaced(p, "once").intValue, 1);
}

TEST_F(CompiledSourceTest, ErrorCaughtInsideAForBodyLetsTheLoopGoOn) {
    const int32_t p = compileAndPlace(R"(package t;
function loop()
  int i;
  string s;
  s = "";
  for (i = 1, 4)
    try
      if (i == 2) then
        throw "skip";
      endif
      s = s + string(i);
    catch
      s = s + "x";
    endtry
  endfor
  return s;
end
)");
    const RuntimeValue result = callPlaced(p, "loop");
    EXPECT_EQ(result.text, "1x34") << consoleOutput.str();
}

TEST_F(CompiledSourceTest, RecursionAndLocals) {
    const int32_t p = compileAndPlace(R"(package t;
function fib(int n)
  if (n < 2) then
    return n;
  endif
  return fib(n - 1) + fib(n - 2);
end
function fact(long n)
  long r;
  r = 1;
  while (n > 1)
    r = r * n;
    n = n - 1;
  endwhile
  return r;
end
)");
    EXPECT_EQ(callPlaced(p, "fib", {intValue(20)}).intValue, 6765);
    EXPECT_EQ(callPlaced(p, "fact", {longValue(20)}).longValue, 2432902008176640000);
    EXPECT_EQ(consoleOutput.str(), "");
}

TEST_F(CompiledSourceTest, GlobalsLastBetweenCalls) {
    const int32_t p = compileAndPlace(R"(package t;
int counter;
function bump()
  counter = counter + 1;
  return counter;
end
)");
    EXPECT_EQ(callPlaced(p, "bump").intValue, 1);
    EXPECT_EQ(callPlaced(p, "bump").intValue, 2);
}

TEST_F(CompiledSourceTest, CallIntoAnotherPackage) {
    compileAndPlace(R"(package lib;
string greeting;
function greet(string who)
  greeting = "hello ";
  return greeting + who;
end
)");
    const int32_t app = compileAndPlace(R"(package app;
use lib;
function main()
  return greet("you") + "!";
end
)");
    EXPECT_EQ(callPlaced(app, "main").text, "hello you!");
}

TEST_F(CompiledSourceTest, ArraysExplodeAndImplode) {
    const int32_t p = compileAndPlace(R"(package t;
function positional()
  array int a;
  a[] = 10;
  a[] = 20;
  a[2] = 25;
  a[3] = 30;
  return string(a[1] + a[2] + a[3]) + "/" + string(sizeof(a));
end
function keyed()
  array string a;
  a["x"] = "ex";
  a["y"] = "why";
  a["x"] = "EX";
  return a["x"] + a["y"] + a["none"];
end
function split()
  array string parts;
  parts = explode(",", "a,b,c");
  return implode("-", parts) + string(sizeof(parts));
end
)");
    EXPECT_EQ(callPlaced(p, "positional").text, "65/3") << consoleOutput.str();
    EXPECT_EQ(callPlaced(p, "keyed").text, "EXwhy-") << consoleOutput.str();
    EXPECT_EQ(callPlaced(p, "split").text, "a-b-c3") << consoleOutput.str();
}

TEST_F(CompiledSourceTest, ConversionsAndPrint) {
    const int32_t p = compileAndPlace(R"(package t;
function convert()
  int i;
  double d;
  long l;
  i = int("42");
  d = double("1,5");
  l = long("9999999999");
  print i;
  print " ";
  print d;
  print " ";
  print l;
  print "\n";
  return string(d * 2) + "|" + string(7 / 2) + "|" + string(mod(7, 3));
end
)");
    const RuntimeValue result = callPlaced(p, "convert");
    EXPECT_EQ(result.text, "3.000000|3.500000|1") << consoleOutput.str();
    EXPECT_EQ(consoleOutput.str(), "42 1.5 9999999999\n");
}

// Statement shapes the run loop takes in one step: x = x + c, x = x + text, the for loop's step and test.
TEST_F(CompiledSourceTest, LoopsAndAppendsGiveTheSameResultsInOneStep) {
    const int32_t p = compileAndPlace(R"(package t;
function count(int n)
  int i;
  int s;
  s = 0;
  for (i = 1, n)
    s = s + 3;
  endfor
  return s;
end
function down(int n)
  int i;
  int s;
  s = 0;
  for (i = n, 1, -2)
    s = s + i;
  endfor
  return s;
end
function build(int n)
  string s;
  string t;
  int i;
  s = "";
  t = "-";
  for (i = 1, n)
    s = s + "ab";
    s = s + t;
  endfor
  s = s + s;
  return s;
end
)");
    EXPECT_EQ(callPlaced(p, "count", {intValue(1000)}).intValue, 3000);
    EXPECT_EQ(callPlaced(p, "count", {intValue(0)}).intValue, 0);
    EXPECT_EQ(callPlaced(p, "down", {intValue(9)}).intValue, 9 + 7 + 5 + 3 + 1);
    EXPECT_EQ(callPlaced(p, "build", {intValue(3)}).text, "ab-ab-ab-ab-ab-ab-");
    EXPECT_EQ(consoleOutput.str(), "");
}

// Loop tests against a constant, if tests, calls and parameters: the shapes the run loop joins into one step,
// each run on both sides of its condition.
TEST_F(CompiledSourceTest, JoinedTestsCallsAndParametersGiveTheSameResults) {
    const int32_t p = compileAndPlace(R"(package t;
function upto(int n)
  int i;
  int s;
  s = 0;
  for (i = n, 10)
    s = s + i;
  endfor
  return s;
end
function countdown(int n)
  int i;
  int s;
  s = 0;
  for (i = n, 1, -1)
    s = s + 1;
  endfor
  return s;
end
function stepped(int n)
  int i;
  int s;
  s = 0;
  for (i = 1, n, 3)
    s = s + i;
  endfor
  return s;
end
function classify(int n)
  int r;
  r = 0;
  if (n < 5) then
    r = r + 1;
  endif
  if (n >= 5) then
    r = r + 10;
  endif
  if (n == 7) then
    r = r + 100;
  endif
  return r;
end
function fib(int n)
  if (n < 2) then
    return n;
  endif
  return fib(n - 1) + fib(n - 2);
end
function mix(int a, long b, double c, string d)
  return d + ":" + a + ":" + b + ":" + c;
end
function callmix(int a)
  return mix(a, a, a, "x");
end
)");
    struct Case {
        const char* function;
        int32_t argument;
        int32_t expected;
    };
    const Case cases[] = {{"upto", 1, 55},       {"upto", 10, 10},     {"upto", 11, 0},      {"upto", -2, 52},
                          {"countdown", 5, 5},   {"countdown", 1, 1},  {"countdown", 0, 0},  {"stepped", 10, 22},
                          {"stepped", 1, 1},     {"stepped", 0, 0},    {"classify", 4, 1},   {"classify", 5, 10},
                          {"classify", 7, 110},  {"fib", 0, 0},        {"fib", 1, 1},        {"fib", 20, 6765}};
    for (const Case& c : cases) {
        const RuntimeValue result = callPlaced(p, c.function, {intValue(c.argument)});
        ASSERT_EQ(result.type, INTEGER) << c.function << " " << c.argument << " " << result.text;
        EXPECT_EQ(result.intValue, c.expected) << c.function << " " << c.argument;
    }
    EXPECT_EQ(callPlaced(p, "callmix", {intValue(-3)}).text, callPlaced(p, "mix", {intValue(-3), longValue(-3), doubleValue(-3),
                                                                         textValue("x")}).text);
    EXPECT_EQ(callPlaced(p, "mix", {intValue(2), longValue(3), doubleValue(0.5), textValue("x")}).text.rfind("x:2:3:", 0),
              0u);
    EXPECT_EQ(consoleOutput.str(), "");
}

// Every jump of a loop counts against the run's budget, also when the step and the jump back are one step,
// and the budget error names the jump.
TEST_F(CompiledSourceTest, JoinedLoopStepsSpendTheirJumps) {
    const int32_t p = compileAndPlace(R"(package t;
function count(int n)
  int i;
  int s;
  s = 0;
  for (i = 1, n)
    s = s + 1;
  endfor
  return s;
end
)");
    int32_t exitJump = -1;  // the jump out after the loop's test
    int32_t backJump = -1;  // the jump back to the test
    const auto& code = loadedPackages[p].code;
    for (size_t at = 0; at + 1 < code.size(); at += 1 + instructionOperandCount(code[at])) {
        if (code[at] != makeInstructionWord(OP_JMP, 1)) continue;
        (code[at + 1] < static_cast<int16_t>(at) ? backJump : exitJump) = static_cast<int32_t>(at);
    }
    ASSERT_GT(exitJump, 0);
    ASSERT_GT(backJump, exitJump);
    // Three rounds: three jumps back, then the jump out.
    const RuntimeValue done = runInstalled(p, 0, {intValue(3)}, 4);
    ASSERT_EQ(done.type, INTEGER) << done.text;
    EXPECT_EQ(done.intValue, 3);
    const std::string limit = "ERROR - Exception: Step limit of the run reached(pc:";
    EXPECT_EQ(runInstalled(p, 0, {intValue(3)}, 3).text, limit + std::to_string(exitJump) + ")\n");
    EXPECT_EQ(runInstalled(p, 0, {intValue(3)}, 2).text, limit + std::to_string(backJump) + ")\n");
}


// How many slots of the machine's value and local stacks hold the text.
size_t slotsHolding(const VirtualMachine& machine, const std::string& text) {
    size_t count = 0;
    for (const RuntimeValue& v : machine.valueStack) count += v.text == text ? 1 : 0;
    for (const RuntimeValue& v : machine.local_stack) count += v.text == text ? 1 : 0;
    return count;
}

// A text that leaves the stack for good (a function's result, a store into a variable, the run's result) is
// moved along, and a return lets the texts of the closed frame's locals go: after t = made(n); return t; only t
// holds the text in the machine, the copy its return loaded having gone into the result. While some decoded
// code may raise the stack over a popped slot (a PUSH of a hand-made package), the stack's texts are copied, as
// the popped slots must keep their values: then the slot the text was returned through and the top hold it too.
// The results are the same either way.
TEST_F(CompiledSourceTest, TextsLeavingTheStackMoveUnlessAPopCanBeRaisedOver) {
    const bool before = decodedCodeReadsPoppedSlots.exchange(false);
    const int32_t p = compileAndPlace(R"(package moves;
function made(int n)
  string s;
  s = "ab" * n;
  return s;
end
function stored(int n)
  string t;
  t = made(n);
  return t;
end
function measured(int n)
  return length(made(n));
end
)");
    std::string expected;
    for (int k = 0; k < 20; ++k) expected += "ab";
    decodePackage(loadedPackages.at(p));  // decoded here, so that no run judges the list again
    for (const bool copying : {false, true}) {
        decodedCodeReadsPoppedSlots = copying;
        VirtualMachine machine;
        machine.reset();
        machine.push(intValue(20));
        RuntimeValue result;
        runFunction(machine, result, FunctionLocation{p, placedFunction(p, "stored")});
        ASSERT_EQ(result.text, expected) << copying;
        EXPECT_EQ(slotsHolding(machine, expected), copying ? 3u : 1u) << copying;
        EXPECT_EQ(callPlaced(p, "measured", {intValue(20)}).intValue, 40) << copying;
    }
    decodedCodeReadsPoppedSlots = before;
}

// The compiler's own PUSH, which raises the stack over the value its POP left after converting the one below
// (or with nothing between), leaves popped slots unread; any other PUSH at an instruction start marks the code as
// reading them. A PUSH word inside an operand (a constant, a text's or a jump's number) is no instruction, as long
// as every jump, call, catch and entry lands on an instruction start; where one does not, every PUSH word counts.
TEST(PoppedSlots, OnlyAPushRightAfterItsPopAndAConversionLeavesThemUnread) {
    const auto w = [](int opcode, int count) { return makeInstructionWord(opcode, count); };
    const int16_t push = w(OP_PUSH, 1);
    struct Case {
        const char* name;
        std::vector<int16_t> code;
        std::vector<int32_t> entries;
        bool reads;
    };
    const Case cases[] = {
        {"conversion between", {w(OP_POP, 1), 1, w(OP_I2A, 0), push, 1, w(OP_CONC, 0)}, {0}, false},
        {"nothing between", {w(OP_POP, 1), 1, push, 1}, {0}, false},
        {"another count", {w(OP_POP, 1), 1, w(OP_I2A, 0), push, 2}, {0}, true},
        {"another instruction between", {w(OP_POP, 1), 1, w(OP_RETURN, 0), push, 1}, {0}, true},
        {"no pop before", {w(OP_LDINT, 1), 1, push, 1}, {0}, true},
        {"a bare push", {w(OP_PUSH, 0), 1}, {0}, true},
        {"a constant", {w(OP_LDINT, 1), push, w(OP_RETURN, 0)}, {0}, false},
        {"a text's number", {w(OP_LDSTR, 1), push, w(OP_RETURN, 0)}, {0}, false},
        {"a jump's target", {w(OP_JMP, 1), push, w(OP_RETURN, 0)}, {0}, false},
        {"a pop's count", {w(OP_POP, 1), push, w(OP_RETURN, 0)}, {0}, false},
        {"a jump into a constant", {w(OP_JMP, 1), 3, w(OP_LDINT, 1), push, 1}, {0}, true},
        {"a relative jump into a constant", {w(OP_JMPR, 1), 3, w(OP_LDINT, 1), push, 1}, {0}, true},
        {"a call into a constant", {w(OP_CALL, 2), 4, 0, w(OP_LDINT, 1), push, 1}, {0}, true},
        {"a catch inside a constant", {w(OP_TRY, 2), 4, 6, w(OP_LDINT, 1), push, 1, w(OP_RETURN, 0)}, {0}, true},
        {"an entry inside a constant", {w(OP_LDINT, 1), push, 1}, {0, 1}, true},
        {"a jump onto the compiler's push", {w(OP_JMP, 1), 4, w(OP_POP, 1), 1, push, 1}, {0}, true},
        {"a jump onto the conversion", {w(OP_JMP, 1), 4, w(OP_POP, 1), 1, w(OP_I2A, 0), push, 1}, {0}, true},
        {"a jump onto the pop", {w(OP_JMP, 1), 2, w(OP_POP, 1), 1, push, 1}, {0}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(codeReadsPoppedSlots(c.code, c.entries), c.reads) << c.name;
}

// The answer is kept per package and the list's is theirs together: a package whose code reads popped slots
// turns the moves off while it is installed, and they come back when its code is replaced by code that does not.
TEST(PoppedSlots, TheListReadsPoppedSlotsWhileOnePackageDoes) {
    const bool before = decodedCodeReadsPoppedSlots.load();
    const int32_t clean = compileAndPlace("package cleanmoves;\nfunction f()\n  return 116 + 117;\nend\n");
    const int32_t raising = compileAndPlace("package raisingmoves;\nfunction g()\n  return 1;\nend\n");
    LoadedPackage& raised = loadedPackages.at(raising);
    const std::vector<int16_t> compiled = raised.code;
    raised.code.insert(raised.code.end(), {makeInstructionWord(OP_PUSH, 1), 1});
    for (const int32_t k : {clean, raising}) decodePackage(loadedPackages.at(k));
    EXPECT_FALSE(loadedPackages.at(clean).readsPoppedSlots);
    EXPECT_TRUE(raised.readsPoppedSlots);
    notePoppedSlotReaders();
    EXPECT_TRUE(decodedCodeReadsPoppedSlots.load());
    raised.code = compiled;
    decodePackage(raised);
    notePoppedSlotReaders();
    EXPECT_EQ(decodedCodeReadsPoppedSlots.load(),
              std::any_of(loadedPackages.begin(), loadedPackages.end(),
                          [](const LoadedPackage& package) { return package.readsPoppedSlots; }));
    EXPECT_FALSE(raised.readsPoppedSlots);
    clearInstalledPackages();
    EXPECT_FALSE(decodedCodeReadsPoppedSlots.load());
    decodedCodeReadsPoppedSlots = before;
}

}  // namespace
