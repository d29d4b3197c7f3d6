// Runs of whole functions built from tables: the results of a run, calls and frames, errors and TRY/CATCH,
// variables and arrays, and damaged code.
#include "vm_test_support.h"

namespace {

// A function "f" without parameters whose body the test emits; the run's result is the value on top at the
// final RETURN.
struct Program {
    // Must stay declared before function: members are initialized in declaration order, and the
    // initializer below already calls beginFunction on this builder.
    PackageBuilder builder{"t"};
    int function = builder.beginFunction("f", {});
    // Returns the position of the instruction word in the code. The operands follow it, so
    // position + 1 is the first operand and position + 2 the second, which is how the tests patch
    // jump targets. The same number appears as the pc in error texts.
    int emit(int opcode, std::initializer_list<int> operands = {}) { return builder.emit(opcode, operands); }
    // The operand is an index into the package's string pool, not the text itself.
    int text(const std::string& value) { return emit(OP_LDSTR, {builder.stringIndex(value)}); }
    int number(int value) { return emit(OP_LDINT, {value}); }
    // Closes the body with a RETURN and installs the package, so it is meant to be the last call
    // on a Program: anything emitted afterwards would land behind that RETURN.
    RuntimeValue run(const std::vector<RuntimeValue>& arguments = {}, int64_t budget = -1) {
        builder.emit(OP_RETURN);
        return runInstalled(placePackage(builder), function, arguments, budget);
    }
};

TEST_F(MachineTest, RunResults) {
    {
        Program p;
        // Nothing was pushed, so the final RETURN finds no value to hand back and the run reports
        // that as text.
        EXPECT_EQ(p.run().text, "No result");
    }
    clearInstalledPackages();
    {
        // Without a return statement the last parameter as it was pushed is the result.
        PackageBuilder b("t");
        int f = b.beginFunction("f", {INTEGER, STRING});
        b.emit(OP_RETURN);
        RuntimeValue result = runInstalled(placePackage(b), f, {intValue(1), textValue("last")});
        EXPECT_EQ(result.type, STRING);
        EXPECT_EQ(result.text, "last");
    }
    // A package index of -1 matches no installed package. The error comes back as an ordinary
    // STRING result, with nothing between the two blanks where a name would stand.
    RuntimeValue notFound = runInstalled(-1, 0);
    EXPECT_EQ(notFound.type, STRING);
    EXPECT_EQ(notFound.text, "Function  not found");
}

// One result value, given to run after run, takes each run's result whole: the fields of its tag, and the
// others as an assignment of the value leaves them, whatever the run before left there.
TEST_F(MachineTest, AResultTakesEachRunsValueWhole) {
    PackageBuilder b("t");
    const int f = b.beginFunction("f", {});
    b.emit(OP_RETURN);  // the value pushed before the run is the result
    const int32_t package = placePackage(b);
    RuntimeValue text = textValue("left");
    RuntimeValue emptyText = textValue("");
    RuntimeValue real = doubleValue(2.5);
    RuntimeValue integer = intValue(9);
    RuntimeValue flag = boolValue(true);
    RuntimeValue date = longValue(86400, DATE);
    RuntimeValue undefined;
    // A value without a type but with a number in one field, so a run that copied by tag alone
    // would show a difference from plain assignment.
    undefined.intValue = 4;
    // The order makes neighbours differ in type: text is followed by an integer, a date by an
    // integer, and an empty text comes right after an integer. A field left over from the run
    // before would then show up in the next comparison.
    const RuntimeValue* const sequence[] = {&text,    &integer, &real, &date,  &integer, &emptyText, &real,
                                            &flag,    &text,    &real, &undefined, &date, &text,      &integer};
    RuntimeValue result;
    for (const RuntimeValue* value : sequence) {
        // The machine is new in each round, so result is the only thing carried from one run to
        // the next.
        VirtualMachine machine;
        machine.push(*value);
        runFunction(machine, result, FunctionLocation{package, f});
        // Filled by assignment to an existing object, not by copy construction, because the rule
        // under test is stated in terms of what an assignment leaves in the fields.
        RuntimeValue expected;
        expected = *value;
        EXPECT_EQ(result.type, expected.type);
        EXPECT_EQ(result.text, expected.text) << value->text;
        EXPECT_EQ(result.intValue, expected.intValue) << value->type;
        EXPECT_EQ(result.longValue, expected.longValue) << value->type;
        EXPECT_EQ(result.doubleValue, expected.doubleValue) << value->type;
        EXPECT_EQ(result.payload, nullptr);
    }
}

TEST_F(MachineTest, ThrowWithoutTryEndsTheRun) {
    Program p;
    p.text("boom");
    const int at = p.emit(OP_THROW);
    // The message names the function, then the thrown text, then the position of the THROW
    // instruction.
    const std::string expected = "ERROR - Exception: Thrown in: f:boom\n(pc:" + std::to_string(at) + ")\n";
    const RuntimeValue result = p.run();
    EXPECT_EQ(result.text, expected);
    // An uncaught error is also printed, with one more line end than the result carries.
    EXPECT_EQ(consoleOutput.str(), expected + "\n");
}

// try: <body> catch: LAST_ERROR end; the catch returns LAST_ERROR.
TEST_F(MachineTest, CatchSeesTheErrorText) {
    Program p;
    // The two operands are the positions of the catch block and of the end of the TRY. Neither is
    // known yet, so zeros hold the places until the patches below.
    const int tryAt = p.emit(OP_TRY, {0, 0});
    p.text("boom");
    const int throwAt = p.emit(OP_THROW);
    // Leads a body that finishes normally past the catch block. Here the THROW before it means it
    // is not reached.
    const int jump = p.emit(OP_JMP, {0});
    const int catchAt = p.emit(OP_CATCH);
    p.emit(OP_LASTERROR);
    p.emit(OP_RETURN, {1});
    const int end = p.emit(OP_ENDTRY);
    p.builder.patch(tryAt + 1, catchAt);
    p.builder.patch(tryAt + 2, end);
    p.builder.patch(jump + 1, end);
    // The text the error result would have had.
    EXPECT_EQ(p.run().text, "ERROR - Exception: Thrown in: f:boom\n(pc:" + std::to_string(throwAt) + ")\n");
    // A caught error is not printed, unlike the uncaught one in the test before.
    EXPECT_EQ(consoleOutput.str(), "");
}

TEST_F(MachineTest, LastErrorOutsideACatch) {
    {
        Program p;  // inside a TRY body, before any error
        // The targets 20 and 20 lie outside this short body; they do no harm because nothing
        // throws.
        p.emit(OP_TRY, {20, 20});
        p.emit(OP_LASTERROR);
        EXPECT_EQ(p.run().text, "");
    }
    clearInstalledPackages();
    {
        Program p;
        // With no TRY open, the instruction itself fails, and its message becomes the result in
        // place of the empty text above.
        p.emit(OP_LASTERROR);
        EXPECT_EQ(p.run().text, "LAST_ERROR used outside catch block\n");
    }
}

TEST_F(MachineTest, StackUnderflowInsideTryKeepsItsText) {
    Program p;
    // Only the catch position gets patched; the catch block returns by itself, so the end position
    // is not needed.
    const int tryAt = p.emit(OP_TRY, {0, 0});
    // The stack is empty here, so popping one value raises the machine's own error instead of a
    // thrown one. LAST_ERROR then holds the bare text, without the "ERROR - Exception: " prefix
    // that an uncaught underflow gets in the damaged code cases.
    const int popAt = p.emit(OP_POP, {1});
    const int catchAt = p.emit(OP_CATCH);
    p.emit(OP_LASTERROR);
    p.emit(OP_RETURN, {1});
    p.builder.patch(tryAt + 1, catchAt);
    EXPECT_EQ(p.run().text, "Stack underflow: 1 pc: " + std::to_string(popAt));
}

// A local counts the runs of a body that always fails; the catch retries it.
RuntimeValue countRetries(int limit) {
    // Returns the number of times the body ran, which is one first run plus the retries. With
    // limit 1 the local becomes 1, the catch retries, it becomes 2, and the second TRYAGAIN falls
    // through to ENDTRY, so the result is 2.
    Program p;
    p.emit(OP_DECL, {0, INTEGER});
    const int tryAt = p.emit(OP_TRY, {0, 0});
    // The counter is raised before the THROW, so a failing run is counted too. It lives in a local
    // because values pushed inside the body are dropped when the error is caught.
    p.emit(OP_LDVARL, {0});
    p.emit(OP_ADDC, {1});
    p.emit(OP_STOREL, {0});
    p.text("again");
    p.emit(OP_THROW);
    const int catchAt = p.emit(OP_CATCH);
    // A negative limit picks the form with operand 0, which takes no count from the stack and uses
    // the machine's default. Otherwise the limit is pushed first and operand 1 says that it is
    // there.
    if (limit < 0) {
        p.emit(OP_TRYAGAIN, {0});
    } else {
        p.number(limit);
        p.emit(OP_TRYAGAIN, {1});
    }
    const int end = p.emit(OP_ENDTRY);
    // Reached once the retries are used up; the closing RETURN added by run() hands this value
    // back.
    p.emit(OP_LDVARL, {0});
    p.builder.patch(tryAt + 1, catchAt);
    p.builder.patch(tryAt + 2, end);
    return p.run();
}

TEST_F(MachineTest, TryAgainRunsTheBodyUpToTheLimit) {
    EXPECT_EQ(countRetries(-1).intValue, 4);  // the default of three retries
    clearInstalledPackages();
    // A limit of 0 is not the same as no limit given: the body runs once and is not retried.
    EXPECT_EQ(countRetries(0).intValue, 1);
    clearInstalledPackages();
    EXPECT_EQ(countRetries(1).intValue, 2);
}

// A value kept below a TRY body (a for loop's step) is still there after the catch.
TEST_F(MachineTest, CaughtErrorKeepsValuesBelowTheTry) {
    Program p;
    // Pushed before the TRY opens, so it belongs to the part of the stack that a caught error must
    // leave alone.
    p.number(7);
    const int tryAt = p.emit(OP_TRY, {0, 0});
    // Left on the stack by the failing body. If the catch did not cut the stack back to its height
    // at the TRY, the result would be 99 instead of 7.
    p.number(99);
    p.text("inner");
    p.emit(OP_THROW);
    const int catchAt = p.emit(OP_CATCH);
    const int end = p.emit(OP_ENDTRY);
    p.builder.patch(tryAt + 1, catchAt);
    p.builder.patch(tryAt + 2, end);
    const RuntimeValue result = p.run();
    EXPECT_EQ(result.type, INTEGER) << result.text;
    EXPECT_EQ(result.intValue, 7);
}

TEST_F(MachineTest, ErrorInsideCatchEndsTheRun) {
    Program p;
    const int tryAt = p.emit(OP_TRY, {0, 0});
    p.text("first");
    p.emit(OP_THROW);
    const int catchAt = p.emit(OP_CATCH);
    p.text("second");
    // Thrown while the catch block of the same TRY is running. That TRY must not take it again, or
    // the block would run in a loop; the run ends with the second text and its position.
    const int second = p.emit(OP_THROW);
    p.builder.patch(tryAt + 1, catchAt);
    EXPECT_EQ(p.run().text, "ERROR - Exception: Thrown in: f:second\n(pc:" + std::to_string(second) + ")\n");
}

// f calls g; g returns from inside its TRY body; a later error in f must not land in g's catch block.
TEST_F(MachineTest, ReturnInsideTryClosesThatTry) {
    PackageBuilder b("t");
    const int f = b.beginFunction("f", {});
    // A local call takes the entry point and the number of arguments. The entry of g is unknown
    // until g has been started, so it is patched at the end.
    const int call = b.emit(OP_CALL, {0, 0});
    // Drops the 5 that g returned, so that only "late" is on the stack for the THROW.
    b.emit(OP_POP, {1});
    b.emit(OP_LDSTR, {b.stringIndex("late")});
    const int late = b.emit(OP_THROW);
    b.emit(OP_RETURN);
    b.beginFunction("g", {});
    const int tryAt = b.emit(OP_TRY, {0, 0});
    b.emit(OP_LDINT, {5});
    // Leaves g without passing ENDTRY, so the RETURN itself has to close the TRY that g opened.
    b.emit(OP_RETURN, {1});
    const int catchAt = b.emit(OP_CATCH);
    // Becomes the result if g's TRY is still open when f throws, which makes the mistake visible
    // in the text.
    b.emit(OP_LDSTR, {b.stringIndex("wrong catch")});
    b.emit(OP_RETURN, {1});
    b.emit(OP_ENDTRY);
    b.emit(OP_RETURN);
    b.patch(call + 1, b.function(1).entry_point);
    b.patch(tryAt + 1, catchAt);
    EXPECT_EQ(runInstalled(placePackage(b), f).text,
              "ERROR - Exception: Thrown in: f:late\n(pc:" + std::to_string(late) + ")\n");
}

// fib(n) = n < 2 ? n : fib(n - 1) + fib(n - 2)
TEST_F(MachineTest, RecursionThroughLocalCalls) {
    PackageBuilder b("t");
    const int fib = b.beginFunction("fib", {INTEGER});
    const int entry = b.function(fib).entry_point;
    b.emit(OP_LDVARL, {0});
    b.emit(OP_LDINT, {2});
    // Skips the JMP below when n is under 2, so that n itself is returned. For n = 2 the jump must
    // be taken: returning 2 there would turn fib(15) from 610 into 987.
    b.emit(OP_SKP_LE);
    const int jump = b.emit(OP_JMP, {0});
    b.emit(OP_LDVARL, {0});
    b.emit(OP_RETURN, {1});
    b.patch(jump + 1, b.here());
    // The first result stays on the stack while the second call runs, so the frames of the
    // recursion must not disturb values lying below them.
    b.emit(OP_LDVARL, {0});
    b.emit(OP_SUBC, {1});
    // One argument is on the stack, and the called function reads it as its local 0.
    b.emit(OP_CALL, {entry, 1});
    b.emit(OP_LDVARL, {0});
    b.emit(OP_SUBC, {2});
    b.emit(OP_CALL, {entry, 1});
    b.emit(OP_ADD_II);
    b.emit(OP_RETURN, {1});
    b.emit(OP_RETURN);
    const RuntimeValue result = runInstalled(placePackage(b), fib, {intValue(15)});
    EXPECT_EQ(result.intValue, 610) << result.text;
    // An empty console shows that none of the nested returns gave the warning about extra stack
    // values.
    EXPECT_EQ(consoleOutput.str(), "");
}

TEST_F(MachineTest, RunawayRecursionHitsTheDepthLimit) {
    PackageBuilder b("t");
    const int f = b.beginFunction("f", {});
    // The function calls itself with no way out. Its entry point is known as soon as it has been
    // started, so no patch is needed.
    b.emit(OP_CALL, {b.function(f).entry_point, 0});
    b.emit(OP_RETURN);
    const RuntimeValue result = runInstalled(placePackage(b), f);
    // Only part of the text is compared, so the rest of the message may change without breaking
    // the test.
    EXPECT_NE(result.text.find("Call depth limit of 100000 exceeded"), std::string::npos) << result.text;
}

TEST_F(MachineTest, ReturnWithExtraValuesWarns) {
    PackageBuilder b("t");
    const int f = b.beginFunction("f", {});
    const int call = b.emit(OP_CALL, {0, 0});
    b.emit(OP_LDSTR, {b.stringIndex("after")});
    b.emit(OP_RETURN);
    b.beginFunction("g", {});
    // Left on the stack on purpose: the RETURN that follows has no operand and so announces no
    // return value.
    b.emit(OP_LDINT, {1});
    const int ret = b.emit(OP_RETURN);
    b.patch(call + 1, b.function(1).entry_point);
    // The mismatch is only a warning. The run goes on in f, which pushes "after" and returns it.
    EXPECT_EQ(runInstalled(placePackage(b), f).text, "after");
    EXPECT_EQ(consoleOutput.str(), "\nWarning, stack at return did not comply with return value count: 0/-1\nPC: " +
                                       std::to_string(ret) + " SP: 0\n");
}

// Package a holds twice(x) and a global; package b calls it through its link table.
TEST_F(MachineTest, CallIntoAnotherPackage) {
    PackageBuilder a("a");
    a.addGlobal("g", STRING);
    // The parameter types, the parameter names and the return type. Package b repeats the types
    // and the return type in its link.
    const int twice = a.beginFunction("twice", {INTEGER}, {"x"}, STRING);
    a.emit(OP_LDSTR, {a.stringIndex("from a ")});
    // Stores the text in global 0 and loads it back, so the result also shows that a's own globals
    // are in use while the call runs.
    a.emit(OP_STOREG, {0});
    a.emit(OP_LDVARG, {0});
    // With x = 21 the sum is 42; it is turned into text before it can be joined to "from a ".
    a.emit(OP_LDVARL, {0});
    a.emit(OP_LDVARL, {0});
    a.emit(OP_ADD_II);
    a.emit(OP_I2A);
    a.emit(OP_CONC);
    a.emit(OP_RETURN, {1});
    a.emit(OP_RETURN);
    (void)twice;
    placePackage(a);

    PackageBuilder b("b");
    const int link = b.addLink("twice", "a", {INTEGER}, STRING);
    const int f = b.beginFunction("f", {});
    b.emit(OP_LDINT, {21});
    // A call into another package has three operands, with the link's index in the second and the
    // argument count in the third; a local call has two.
    b.emit(OP_CALL, {0, link, 1});
    // Loaded after the return, so the string index must be looked up in b's pool again and not in
    // a's.
    b.emit(OP_LDSTR, {b.stringIndex(" back in b")});
    b.emit(OP_CONC);
    b.emit(OP_RETURN, {1});
    b.emit(OP_RETURN);
    EXPECT_EQ(runInstalled(placePackage(b), f).text, "from a 42 back in b");
}

TEST_F(MachineTest, ErrorInAnotherPackageIsCaughtInTheCaller) {
    PackageBuilder a("a");
    a.beginFunction("fails", {});
    a.emit(OP_LDSTR, {a.stringIndex("deep")});
    // Its position counts in a's code, and the message keeps it although the error is caught in b.
    const int throwAt = a.emit(OP_THROW);
    a.emit(OP_RETURN);
    placePackage(a);

    PackageBuilder b("b");
    const int link = b.addLink("fails", "a", {});
    const int f = b.beginFunction("f", {});
    const int tryAt = b.emit(OP_TRY, {0, 0});
    // The error leaves the called function and crosses the package border before it meets the TRY
    // opened here.
    b.emit(OP_CALL, {0, link, 0});
    const int catchAt = b.emit(OP_CATCH);
    b.emit(OP_LASTERROR);
    b.emit(OP_LDSTR, {b.stringIndex("|caught in b")});  // b's own string pool again
    b.emit(OP_CONC);
    b.emit(OP_RETURN, {1});
    b.emit(OP_RETURN);
    b.patch(tryAt + 1, catchAt);
    EXPECT_EQ(runInstalled(placePackage(b), f).text,
              "ERROR - Exception: Thrown in: fails:deep\n(pc:" + std::to_string(throwAt) + ")\n|caught in b");
}

TEST_F(MachineTest, UnresolvedLinkIsRefused) {
    PackageBuilder b("b");
    const int link = b.addLink("missing", "nowhere", {});
    const int f = b.beginFunction("f", {});
    // The link names a package that was not placed. The call is what fails, with an error naming
    // both the function and the package.
    b.emit(OP_CALL, {0, link, 0});
    b.emit(OP_RETURN);
    const RuntimeValue result = runInstalled(placePackage(b), f);
    EXPECT_NE(result.text.find("Call of a function that is not installed: missing in package nowhere"),
              std::string::npos)
        << result.text;
}

TEST_F(MachineTest, ParameterNotPassedReadsEmpty) {
    PackageBuilder b("t");
    const int f = b.beginFunction("f", {INTEGER, STRING});
    b.emit(OP_LDVARL, {1});
    b.emit(OP_RETURN, {1});
    b.emit(OP_RETURN);
    // One argument for two parameters: the second slot exists on the stack but was not passed.
    VirtualMachine machine;
    machine.reset();
    machine.push(textValue("stale"));
    machine.push(intValue(3));
    // Lowers the stack to one value by hand. The 3 stays in memory just above the top, where the
    // second parameter's slot will be, so reading that slot without a check would give 3. The
    // expected result is an empty value of the declared type, STRING.
    machine.rsp = 0;
    RuntimeValue result;
    runFunction(machine, result, FunctionLocation{placePackage(b), f});
    EXPECT_EQ(result.type, STRING);
    EXPECT_EQ(result.text, "");
}

TEST_F(MachineTest, GlobalsKeepTheirValuesBetweenRuns) {
    PackageBuilder b("t");
    b.addGlobal("counter", LONG);
    b.addGlobal("box", CONTAINER);
    const int f = b.beginFunction("f", {});
    b.emit(OP_LDVARG, {0});
    // The global starts at 0 and is kept with the installed package, not with the machine, so the
    // first run gives 5 and the second 10.
    b.emit(OP_ADDC, {5});
    b.emit(OP_STOREG, {0});
    b.emit(OP_LDVARG, {0});
    b.emit(OP_RETURN, {1});
    b.emit(OP_RETURN);
    const int box = b.beginFunction("box", {});
    b.emit(OP_LDVARG, {1});
    b.emit(OP_RETURN, {1});
    b.emit(OP_RETURN);
    const int package = placePackage(b);
    EXPECT_EQ(runInstalled(package, f).longValue, 5);
    EXPECT_EQ(runInstalled(package, f).longValue, 10);
    const RuntimeValue container = runInstalled(package, box);
    EXPECT_EQ(container.type, CONTAINER);
    // A container global that was not assigned holds -1 and not 0.
    EXPECT_EQ(container.intValue, -1);
}

TEST_F(MachineTest, PrintWritesValuesWithoutLineEnds) {
    Program p;
    p.number(5);
    p.emit(OP_PRINT);
    p.text("x");
    p.emit(OP_PRINT);
    p.emit(OP_LDNUM, {p.builder.numberIndex("2.5")});
    p.emit(OP_PRINT);
    // The seconds are printed as a date with time in UTC: they end 37800 seconds into their day,
    // which is 10:30:00. The type given as second operand selects this form.
    p.emit(OP_LDDATETIME, {p.builder.numberIndex("1576060200"), TIMESTAMP});
    p.emit(OP_PRINT);
    p.run();
    EXPECT_EQ(consoleOutput.str(), "5x2.511.12.2019 10:30:00");
}

// --- arrays

struct ArrayProgram : Program {
    // Local 0 is the array in the programs built on this type. The instruction goes out before
    // anything the test emits, so the array exists from the start of the body.
    explicit ArrayProgram(var_types elementType) { emit(OP_DECL, {0, ARRAY, elementType}); }
    // The callback emits the code that pushes one value; the instruction after it takes that value
    // off the stack and appends it. The second operand selects the form: 4 appends, while 2
    // expects a position or key below the value.
    void append(std::function<void()> value) {
        value();
        emit(OP_STARRVAL, {0, 4});
    }
};

TEST_F(MachineTest, ArrayElementsByPositionAndKey) {
    ArrayProgram p(STRING);
    p.append([&] { p.text("one"); });
    p.append([&] { p.text("two"); });
    // Positions start at 1, so with two elements stored, 3 is the first free place.
    p.number(3);  // position 3 = one past the end: appends
    p.text("three");
    p.emit(OP_STARRVAL, {0, 2});
    p.text("k");  // a new key appends an element carrying it
    p.text("keyed");
    p.emit(OP_STARRVAL, {0, 2});
    p.number(1);  // replaces element 1
    p.text("ONE");
    p.emit(OP_STARRVAL, {0, 2});
    // The separator is pushed first and the array on top of it, giving "ONE|two|three|keyed".
    p.text("|");
    p.emit(OP_LDVARL, {0});
    p.emit(OP_IMPLODE);
    p.text("/");
    p.text("k");
    p.emit(OP_LDARRVAL, {0});
    p.emit(OP_CONC);
    p.emit(OP_CONC);
    p.text("/");
    // An unknown key in a STRING array reads as "-", which is the dash in front of the 4 in the
    // expected text.
    p.text("nokey");
    p.emit(OP_LDARRVAL, {0});
    p.emit(OP_CONC);
    p.emit(OP_CONC);
    // Counts the keyed element like the others: three by position and one by key make 4. The
    // failed lookup before it added nothing.
    p.emit(OP_SIZEOFL, {0});
    p.emit(OP_I2A);
    p.emit(OP_CONC);
    EXPECT_EQ(p.run().text, "ONE|two|three|keyed/keyed/-4");
}

TEST_F(MachineTest, MissingKeyOfAnIntegerArrayGivesMinusOne) {
    ArrayProgram p(INTEGER);
    p.text("absent");
    p.emit(OP_LDARRVAL, {0});  // the key's slot keeps its tag and gets the integer -1
    // The lookup left the slot with the type of the key, so adding 0 is what turns it into a
    // proper INTEGER that can be compared.
    p.number(0);
    p.emit(OP_ADD_II);
    const RuntimeValue result = p.run();
    EXPECT_EQ(result.type, INTEGER);
    EXPECT_EQ(result.intValue, -1);
}

TEST_F(MachineTest, ElementPositionsOutsideTheArrayFail) {
    // Position 0 lies before the first element. Position 1 is read after the array has been
    // emptied. Position 3 is written to an array of one element, where 2 would still append but 3
    // would leave a gap.
    const std::vector<std::pair<int, int>> cases = {{0, OP_LDARRVAL}, {1, OP_LDARRVAL}, {3, OP_STARRVAL}};
    for (auto [position, opcode] : cases) {
        clearInstalledPackages();
        ArrayProgram p(INTEGER);
        p.append([&] { p.number(10); });
        p.number(position);
        if (opcode == OP_STARRVAL) {
            p.number(1);
            p.emit(OP_STARRVAL, {0, 2});
        } else {
            if (position == 1) {
                // The position is already on the stack; emptying the array does not touch it.
                p.emit(OP_STOZL, {0});  // emptied: element 1 is gone
            }
            p.emit(OP_LDARRVAL, {0});
        }
        EXPECT_EQ(p.run().text, "ERROR - Exception: Index out of range") << position;
    }
}

// arr[] = {1, 2, 3}: every value is appended in order and all leave the stack.
TEST_F(MachineTest, ListAppendTakesEveryValue) {
    ArrayProgram p(INTEGER);
    p.number(77);  // below the list: must survive
    p.number(1);
    p.number(2);
    p.number(3);
    // The form 6 takes a third operand, the number of values in the list. It removes exactly those
    // three and leaves the 77 below.
    p.emit(OP_STARRVAL, {0, 6, 3});
    p.emit(OP_SIZEOFL, {0});
    p.emit(OP_I2A);
    // Element 3 must be the last value of the list. Had the values gone in from the top of the
    // stack down, it would be 1 and the result "3177".
    p.number(3);
    p.emit(OP_LDARRVAL, {0});
    p.emit(OP_I2A);
    p.emit(OP_CONC);
    // Brings the 77 above the joined "33", so that it can be turned into text and appended.
    p.emit(OP_SWAP);
    p.emit(OP_I2A);
    p.emit(OP_CONC);
    EXPECT_EQ(p.run().text, "3377");
}

TEST_F(MachineTest, ExplodeAndImplode) {
    Program p;
    // The separator goes on the stack first and the text to split above it.
    p.text(",");
    p.text("a,b,");
    p.emit(OP_EXPLODE);  // three elements, the last one empty
    p.emit(OP_DECL, {0, ARRAY, STRING});
    p.emit(OP_STOREL, {0});
    p.text("-");
    p.emit(OP_LDVARL, {0});
    p.emit(OP_IMPLODE);
    p.text("|");  // separator of the second implode
    p.text("|");
    p.text("");
    p.emit(OP_EXPLODE);  // an empty separator gives no elements
    p.emit(OP_IMPLODE);
    p.emit(OP_CONC);
    // The array still has three elements after being joined: "a-b-", then nothing from the second
    // join, then "3".
    p.emit(OP_SIZEOFL, {0});
    p.emit(OP_I2A);
    p.emit(OP_CONC);
    EXPECT_EQ(p.run().text, "a-b-3");  // "a", "b" and an empty last element
}

TEST_F(MachineTest, ImplodePutsTheSeparatorBetweenEveryTwoElements) {
    ArrayProgram p(STRING);
    p.append([&] { p.text(""); });
    p.append([&] { p.text("x"); });
    p.append([&] { p.text(""); });
    p.append([&] { p.text("y"); });
    // Four elements need three separators, also next to empty ones. Leaving out the empty elements
    // would give "x,y".
    p.text(",");
    p.emit(OP_LDVARL, {0});
    p.emit(OP_IMPLODE);
    EXPECT_EQ(p.run().text, ",x,,y");
}

TEST_F(MachineTest, TemporaryArraySlotsAreReused) {
    VirtualMachine machine;
    machine.reset();
    const int32_t first = machine.allocateUserArray(STRING, true);
    const int32_t second = machine.allocateUserArray(INTEGER, false);
    machine.freeUserArray(first);
    // The freed slot is handed out again, with another element type, while the one still in use is
    // passed over.
    EXPECT_EQ(machine.allocateUserArray(DOUBLE, false), first);
    EXPECT_EQ(second, 1);
    // A reset gives back all slots, including the one that was not freed, so numbering starts at 0
    // again.
    machine.reset();
    EXPECT_EQ(machine.allocateUserArray(DOUBLE, false), 0);
}

// A function that fills an array local and returns it; the caller stores it into its own array.
TEST_F(MachineTest, ReturnedArrayIsCopiedAndItsSlotFreed) {
    PackageBuilder b("t");
    const int f = b.beginFunction("f", {});
    // The slots are taken in this order: 0 for f's array, 1 and 2 for the two arrays of the called
    // function. The checks at the end rely on that order.
    b.emit(OP_DECL, {0, ARRAY, INTEGER});
    const int call = b.emit(OP_CALL, {0, 0});
    // Copies the elements into slot 0 and then releases slot 1, which held the returned array.
    b.emit(OP_STOREL, {0});
    b.emit(OP_DECL, {1, ARRAY, INTEGER});  // reuses the freed temporary slot
    b.emit(OP_LDVARL, {1});
    b.emit(OP_LDINT, {0});  // handle of the caller's first array
    b.emit(OP_SIZEOFL, {0});
    b.emit(OP_RETURN, {1});
    b.emit(OP_RETURN);
    // The declared return type is ARRAY; the handle it returns stays valid after its frame is
    // gone, until the caller has stored it.
    b.beginFunction("make", {}, {}, ARRAY);
    b.emit(OP_DECL, {0, ARRAY, INTEGER});
    b.emit(OP_DECL, {1, ARRAY, INTEGER});  // not returned: freed at the return
    b.emit(OP_LDINT, {4});
    b.emit(OP_STARRVAL, {0, 4});
    b.emit(OP_LDINT, {5});
    b.emit(OP_STARRVAL, {0, 4});
    b.emit(OP_LDVARL, {0});
    b.emit(OP_RETURN, {1});
    b.emit(OP_RETURN);
    b.patch(call + 1, b.function(1).entry_point);
    // The test keeps the machine itself, since the state of its array slots after the run is what
    // it checks.
    VirtualMachine machine;
    machine.reset();
    RuntimeValue result;
    runFunction(machine, result, FunctionLocation{placePackage(b), f});
    EXPECT_EQ(result.intValue, 2) << result.text;
    // Three slots prove the reuse: without it, the second array of f would have needed a fourth.
    // ASSERT stops the test here, because the lines below index into the vector.
    ASSERT_EQ(machine.User_arrays.size(), 3u);
    EXPECT_EQ(machine.User_arrays[0].size(), 2u);  // the caller's copy
    EXPECT_EQ(machine.User_arrays[1].elementType, INTEGER);  // the temporary, freed, then reused by DECL 1
    EXPECT_TRUE(machine.User_arrays[1].empty());
    EXPECT_EQ(machine.User_arrays[2].elementType, NOT_DEFINED);  // the callee's second array
}

TEST_F(MachineTest, ClearingVariables) {
    Program p;
    p.emit(OP_DECL, {0, DOUBLE});
    p.emit(OP_LDNUM, {p.builder.numberIndex("2.5")});
    p.emit(OP_STOREL, {0});
    // Resets the value but keeps the declared type, so the result is a DOUBLE 0.0 and not an
    // undefined value.
    p.emit(OP_CLEARVARIABLE, {0});
    p.emit(OP_LDVARL, {0});
    const RuntimeValue result = p.run();
    EXPECT_EQ(result.type, DOUBLE);
    EXPECT_EQ(result.doubleValue, 0.0);
}

// --- the locale

TEST_F(MachineTest, SetLocaleChangesTheCollationAtOnce) {
    // The locale name is shared by the whole process, so it is saved here and put back at the end.
    // The checks in between do not stop the test when they fail, so the restore is still reached.
    const std::string previous = globalLocaleName();
    Program p;
    p.text("de_DE.UTF-8");
    p.emit(OP_SETOPTION, {2});
    p.text("Ä");
    p.text("B");
    // In German order "Ä" comes before "B". By bytes it would come after, as its UTF-8 form starts
    // with 0xC3 and "B" is 0x42. The result 1 therefore shows that the new locale is already used
    // within the same run.
    p.emit(OP_CMP_LE);
    const RuntimeValue result = p.run();
    EXPECT_EQ(result.intValue, 1);
    EXPECT_EQ(globalLocaleName(), "de_DE.UTF-8");
    globalLocaleName() = previous;
}

// Names the locale library would crash on are refused with an error, and the name stays; well-formed names,
// with a codeset and a modifier, are taken.
TEST_F(MachineTest, SetLocaleRefusesNamesTheLocaleLibraryCrashesOn) {
    const std::string previous = globalLocaleName();
    // set_locale name; then 1 as the result.
    const auto setLocale = [](const char* name) {
        Program p;
        p.text(name);
        p.emit(OP_SETOPTION, {2});
        // Reached only if the name was accepted; a refused name ends the run with an error text
        // instead.
        p.emit(OP_LDINT, {1});
        return p.run();
    };
    for (const char* name : {"7TNGATBZ3DESRWO3B2JJIMXBJZ2AA643", "ABCDEFGHIJKL", "x-ABCDEFGHIJ", "de_DE.ABCDEFGHIJKLMNOP",
                             "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9",
                             "yAU_t7X@=gH1kmF", "de_DE@a=b", "de DE", "de_DE_X_Y", "de_.UTF-8"}) {
        EXPECT_NE(setLocale(name).text.find(std::string("Invalid locale name: ") + name), std::string::npos) << name;
        // A refused name must leave no trace: the global still holds what it held before the loop.
        EXPECT_EQ(globalLocaleName(), previous) << name;
    }
    // Close to the refused names on purpose: "de_DE_X" passes while "de_DE_X_Y" does not, and a
    // modifier passes unless it contains "=". The empty name is accepted too.
    for (const char* name : {"de_DE", "C", "POSIX", "", "de_DE.ISO-8859-15@euro", "sr_RS@latin", "de_DE_X"}) {
        EXPECT_EQ(setLocale(name).intValue, 1) << name;
        EXPECT_EQ(globalLocaleName(), name);
    }
    globalLocaleName() = previous;
}

// --- damaged code: a clear error, never a crash

TEST_F(MachineTest, DamagedCodeGivesErrors) {
    struct Damage {
        const char* name;
        // Raw code words: an instruction word followed by its operands, numbered from 0. The
        // instruction at 0 is a THROW, and ENTER usually stands at 1 with operands at 2 and 3, so
        // the next instruction is at 4. That is the pc in many of the expected texts.
        std::vector<int16_t> code;
        // Where the run starts. It is 1 except in the case that tests an entry outside the code.
        int32_t entry;
        std::string expected;
    };
    // Packs the opcode and its operand count into one word. The count is given by hand, so a case
    // can promise more operands than follow: in OperandsCutOff the JMP at 4 claims one, but
    // position 5 is already past the end, hence "5 pc: 4".
    const auto w = [](int opcode, int count) { return makeInstructionWord(opcode, count); };
    const Damage cases[] = {
        {"JumpBeyondTheCode", {w(OP_THROW, 0), w(OP_ENTER, 2), 0, 0, w(OP_JMP, 1), 500}, 1,
         "ERROR - Exception: Array check error: 500 pc: 500"},
        {"EntryBeyondTheCode", {w(OP_THROW, 0)}, 9, "ERROR - Exception: Array check error: 9 pc: 9"},
        {"OperandsCutOff", {w(OP_THROW, 0), w(OP_ENTER, 2), 0, 0, w(OP_JMP, 1)}, 1,
         "ERROR - Exception: Array check error: 5 pc: 4"},
        {"StringPoolIndex", {w(OP_THROW, 0), w(OP_ENTER, 2), 0, 0, w(OP_LDSTR, 1), 7}, 1,
         "ERROR - Exception: Array check error: 7 pc: 4"},
        {"NumberPoolIndex", {w(OP_THROW, 0), w(OP_ENTER, 2), 0, 0, w(OP_LDNUM, 1), 0}, 1,
         "ERROR - Exception: Array check error: 0 pc: 4"},
        {"LocalWithoutFrame", {w(OP_THROW, 0), w(OP_LDVARL, 1), 0}, 1,
         "ERROR - Exception: Array check error: 0 pc: 1"},
        {"NegativeLocal", {w(OP_THROW, 0), w(OP_ENTER, 2), 0, 0, w(OP_DECL, 2), 0, 1, w(OP_STOZL, 1), -3}, 1,
         "ERROR - Exception: Array check error: -3 pc: 7"},
        {"BadTypeTag", {w(OP_THROW, 0), w(OP_ENTER, 2), 0, 0, w(OP_DECL, 2), 0, 77}, 1,
         "ERROR - Exception: Array check error: 77 pc: 4"},
        {"BadArrayHandle", {w(OP_THROW, 0), w(OP_ENTER, 2), 0, 0, w(OP_DECL, 2), 0, INTEGER, w(OP_SIZEOFL, 1), 0},
         1, "ERROR - Exception: Index out of range: User_arrays"},
        {"ArgumentsNeverPushed", {w(OP_THROW, 0), w(OP_ENTER, 2), 0, 3, w(OP_DECL, 2), 0, 1, w(OP_LDPARX, 1), 2},
         1, "ERROR - Exception: Array check error: 2 pc: 7"},
        {"ReturnDroppingMoreThanTheStack",
         {w(OP_THROW, 0), w(OP_ENTER, 2), 0, 0, w(OP_CALL, 2), 9, 0, w(OP_RETURN, 0), 0, w(OP_ENTER, 2), 0, 500,
          w(OP_RETURN, 1), 1},
         1, "ERROR - Exception: Stack underflow: 1 pc: 12"},
        {"CallOperandsCutOff", {w(OP_THROW, 0), w(OP_ENTER, 2), 0, 0, w(OP_CALL, 3), 5, 0}, 1,
         "ERROR - Exception: Array check error: 7 pc: 4"},
        {"NegativeParameterCount", {w(OP_THROW, 0), w(OP_ENTER, 2), 0, -5}, 1,
         "ERROR - Exception: Array check error: -5 pc: 1"},
        {"ThrowOnEmptyStack", {w(OP_THROW, 0), w(OP_ENTER, 2), 0, 0, w(OP_JMP, 1), 0}, 1,
         "ERROR - Exception: Stack underflow: 1 pc: 0"},
    };
    for (const Damage& c : cases) {
        clearInstalledPackages();
        // Installs the words as they are, without the builder, which would not produce such code.
        const int32_t package = placeRaw(c.code, c.entry);
        // The whole text is compared, so the reported index and pc must both be exact. In
        // ReturnDroppingMoreThanTheStack, for example, the call goes to the ENTER at 9, and the
        // RETURN that fails stands at 12.
        EXPECT_EQ(runInstalled(package, 0).text, c.expected) << c.name;
    }
}

TEST_F(MachineTest, JumpBudgetEndsEndlessLoops) {
    const auto w = [](int opcode, int count) { return makeInstructionWord(opcode, count); };
    // An endless loop inside a TRY: the budget still ends the run.
    const int32_t package =
        placeRaw({w(OP_THROW, 0), w(OP_ENTER, 2), 0, 0, w(OP_TRY, 2), 9, 9, w(OP_JMP, 1), 7, w(OP_CATCH, 0)});
    // The JMP at 7 jumps to itself until the budget of 1000 is used up. The error does not go to
    // the CATCH at 9, since a body could otherwise catch it and keep running.
    const RuntimeValue result = runInstalled(package, 0, {}, 1000);
    EXPECT_EQ(result.text, "ERROR - Exception: Step limit of the run reached(pc:7)\n");
}

}  // namespace

namespace {

// USEC counts the microseconds since its run started. A run reads the clock at its start only once some
// decoded code holds a USEC; code decoded during the run (a placed package reached by a call) counts from
// its first USEC.
TEST_F(MachineTest, UsecCountsFromTheStartOfItsRun) {
    constexpr int64_t oneSecond = 1000000;
    // The flag is shared by the process, and earlier tests may have set it. It is cleared here,
    // because the first two blocks need a start where no decoded code is known to read the clock.
    const bool before = decodedCodeReadsRunClock.exchange(false);
    {
        Program p;
        p.number(7);
        p.emit(OP_RETURN, {1});
        p.builder.emit(OP_RETURN);
        const int32_t package = placePackage(p.builder);
        // Runs on a machine of its own instead of through Program::run, because runStart has to be
        // looked at afterwards.
        VirtualMachine machine;
        machine.reset();
        RuntimeValue result;
        runFunction(machine, result, FunctionLocation{package, p.function});
        EXPECT_EQ(result.intValue, 7);
        // A default time_point means that runStart was left untouched.
        EXPECT_EQ(machine.runStart, std::chrono::steady_clock::time_point{}) << "the clock was read";
        EXPECT_FALSE(decodedCodeReadsRunClock.load());
    }
    {
        PackageBuilder clock("clock");
        clock.beginFunction("elapsed", {}, {}, LONG);
        clock.emit(OP_USEC);
        clock.emit(OP_RETURN, {1});
        clock.emit(OP_RETURN);
        placePackage(clock);
        PackageBuilder caller("caller");
        const int link = caller.addLink("elapsed", "clock", {}, LONG);
        const int f = caller.beginFunction("f", {});
        // The flag is still false when this run starts, so its start time is not taken. The USEC
        // is decoded only when the call reaches the other package, and counting begins there. A
        // raw clock value would very likely break the one-second bound below.
        caller.emit(OP_CALL, {0, link, 0});
        caller.emit(OP_RETURN, {1});
        caller.emit(OP_RETURN);
        const RuntimeValue result = runInstalled(placePackage(caller), f);
        EXPECT_EQ(result.type, LONG);
        EXPECT_GE(result.longValue, 0);
        EXPECT_LT(result.longValue, oneSecond);
        // Decoding the USEC has set the flag, so the runs in the next block read the clock at
        // their start.
        EXPECT_TRUE(decodedCodeReadsRunClock.load());
    }
    {
        // Two readings in one run: the second is not below the first, and both count from this run's start.
        PackageBuilder twice("twice");
        const int f = twice.beginFunction("f", {}, {}, LONG);
        twice.emit(OP_USEC);
        twice.emit(OP_USEC);
        // Subtracts the second reading from the first, so the result is 0 or negative: readings of
        // 5 and 8 give -3.
        twice.emit(OP_SUB_LL);
        twice.emit(OP_RETURN, {1});
        twice.emit(OP_RETURN);
        const int32_t package = placePackage(twice);
        // The second round uses code that is already decoded, on a new machine; its start time
        // must be set again.
        for (int run = 0; run < 2; ++run) {
            VirtualMachine machine;
            machine.reset();
            RuntimeValue result;
            runFunction(machine, result, FunctionLocation{package, f});
            EXPECT_NE(machine.runStart, std::chrono::steady_clock::time_point{});
            EXPECT_EQ(result.type, LONG);
            EXPECT_LE(result.longValue, 0);
            EXPECT_GT(result.longValue, -oneSecond);
        }
    }
    // Puts a flag that was set on entry back, so that later tests in the same process find it
    // still set.
    if (before) decodedCodeReadsRunClock = true;
}

}  // namespace
