#pragma once
// A program run twice, in the decoded code with its joined steps and instruction by instruction (every joined
// step put back to its first instruction), and what each run leaves, for tests that compare the two.
#include <algorithm>
#include <cmath>
#include <string>
#include <tuple>
#include <vector>

#include "compiled_program.h"
#include "core/decoded_steps.h"

// The source placed with its number pool parsed, as the loader installs it (the loop steps push from it).
inline int32_t placeWithNumbers(const std::string& source) {
    const int32_t package = compileAndPlace(source);
    LoadedPackage& placed = loadedPackages.at(package);
    for (const std::string& literal : placed.numberLiterals) placed.numberValues.push_back(numberLiteralValue(literal));
    return package;
}

// The decoded steps of the package with every joined step put back to its first instruction, so that the
// run takes the instructions one by one at the same positions.
inline void unjoinSteps(int32_t package) {
    LoadedPackage& loaded = loadedPackages.at(package);
    loaded.steps = decodeSteps(loaded.code, loaded.numberValues);
    for (size_t p = 0; p < loaded.steps.size(); ++p) {
        DecodedStep& step = loaded.steps[p];
        if (step.kind > STEP_TRUNCATED) step = DecodedStep{static_cast<uint16_t>(instructionOpcode(loaded.code[p])), step.count};
    }
}

// What a run leaves: its result, its console and the machine's pc, stack pointer and step budget.
struct RunOutcome {
    RuntimeValue result;
    std::string console;
    int32_t pc = 0;
    int32_t rsp = 0;
    int64_t jumpBudget = 0;
    std::vector<RuntimeValue> stack;  // every slot, also those above the top that a PUSH can raise over
    std::vector<RuntimeValue> locals;  // every local slot and frame record, also those of closed frames
    std::vector<bool> holders;  // which local slots hold a document (a copy of a value of another tag drops it)
    std::vector<CallFrame> frames;
    int32_t localTop = 0;
    int32_t frameIndex = 0;
    int32_t tryIndex = 0;
};

inline RunOutcome runOnce(int32_t package, int32_t function, const std::vector<RuntimeValue>& arguments, int64_t budget,
                   bool joined) {
    if (joined) loadedPackages.at(package).steps.clear();  // decoded again, joined, when the run starts
    else unjoinSteps(package);
    clearConsoleOutput();
    VirtualMachine machine;
    machine.reset();
    machine.jumpBudget = budget;
    for (const RuntimeValue& argument : arguments) machine.push(argument);
    // Each machine numbers its frames from a base of its own: a reference's frame serial (kept in a slot's long
    // field, also after the slot takes another value) is compared as its distance from that base.
    const int64_t serialBase = machine.lastFrameSerial;
    const auto fromBase = [serialBase](int64_t value) {
        return value >= serialBase && value - serialBase < (int64_t{1} << 32) ? value - serialBase : value;
    };
    RunOutcome outcome;
    runFunction(machine, outcome.result, FunctionLocation{package, function});
    outcome.result.longValue = fromBase(outcome.result.longValue);
    outcome.console = consoleOutput.str();
    outcome.pc = machine.pc;
    outcome.rsp = machine.rsp;
    outcome.jumpBudget = machine.jumpBudget;
    // Every field of every slot, also those a copy leaves out (a slot's fields of other tags stay for an
    // instruction that reads them after a PUSH).
    for (const RuntimeValue& slot : machine.valueStack) {
        RuntimeValue& copied = outcome.stack.emplace_back();
        copied.type = slot.payload == nullptr ? slot.type : NOT_DEFINED;
        copied.text = slot.text;
        copied.intValue = slot.intValue;
        copied.longValue = fromBase(slot.longValue);
        copied.doubleValue = slot.doubleValue;
    }
    outcome.locals = machine.local_stack;
    for (RuntimeValue& local : outcome.locals) local.longValue = fromBase(local.longValue);
    for (const RuntimeValue& local : machine.local_stack) outcome.holders.push_back(local.payload != nullptr);
    outcome.frames = machine.callFrames;
    outcome.localTop = machine.localTop;
    outcome.frameIndex = machine.frameIndex;
    outcome.tryIndex = machine.tryIndex;
    clearConsoleOutput();
    loadedPackages.at(package).steps.clear();
    return outcome;
}

// Whether two slots hold the same fields, a NaN equal to a NaN.
inline bool sameFields(const RuntimeValue& x, const RuntimeValue& y) {
    return x.type == y.type && x.intValue == y.intValue && x.longValue == y.longValue &&
           (x.doubleValue == y.doubleValue || (std::isnan(x.doubleValue) && std::isnan(y.doubleValue))) &&
           x.text == y.text;
}

// The joined and the plain run leave the same live local slots and frame records. Those above the live ones are
// storage that the next call writes anew (a callee whose expression runs whole makes none, nor grows it).
inline void expectSameFrames(const RunOutcome& joined, const RunOutcome& plain, const std::string& what) {
    ASSERT_EQ(joined.localTop, plain.localTop) << what;
    ASSERT_EQ(joined.frameIndex, plain.frameIndex) << what;
    EXPECT_EQ(joined.tryIndex, plain.tryIndex) << what;
    // A hostile package may leave the top past the slots made.
    const auto live = [](size_t made, int32_t top) { return std::min<size_t>(made, static_cast<size_t>(top + 1)); };
    const size_t liveLocals = live(joined.locals.size(), joined.localTop);
    ASSERT_EQ(liveLocals, live(plain.locals.size(), plain.localTop)) << what;
    for (size_t i = 0; i < liveLocals; ++i) {
        EXPECT_TRUE(sameFields(joined.locals[i], plain.locals[i]) && joined.holders[i] == plain.holders[i])
            << "local " << i << " " << what;
    }
    const size_t liveFrames = live(joined.frames.size(), joined.frameIndex);
    ASSERT_EQ(liveFrames, live(plain.frames.size(), plain.frameIndex)) << what;
    for (size_t i = 0; i < liveFrames; ++i) {
        const CallFrame& x = joined.frames[i];
        const CallFrame& y = plain.frames[i];
        EXPECT_TRUE(std::tie(x.returnPc, x.paramBase, x.savedRsp, x.localBase, x.localTop, x.nameIndex, x.paramCount,
                             x.argCount, x.callerPackage) ==
                    std::tie(y.returnPc, y.paramBase, y.savedRsp, y.localBase, y.localTop, y.nameIndex, y.paramCount,
                             y.argCount, y.callerPackage))
            << "frame " << i << " " << what;
    }
}

