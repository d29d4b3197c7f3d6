// Arithmetic reads the fields its variant names whatever the tags (the compiler types both operands), so a
// hand-made package that runs a DOUBLE through ADD_II reads the integer its own run left in that slot. What
// such a read can reach ends with the call: a machine kept for the next call shows it nothing of this one.
#include "vm/machine_reuse.h"
#include "vm_test_support.h"

namespace {

// leave: 7 and 4242 pushed, 4242 popped again (it stays in its slot), 7 returned.
// read: 1 pushed, then the DOUBLE 1.5 into the second slot, added by ADD_II as if it were an integer.
struct StaleReader {
    int32_t package;
    int32_t leave;
    int32_t read;
};

StaleReader placeStaleReader() {
    PackageBuilder builder("stale");
    const int number = builder.numberIndex("1.5");
    const int leave = builder.beginFunction("leave", {});
    builder.emit(OP_LDINT, {7});
    builder.emit(OP_LDINT, {4242});
    builder.emit(OP_POP, {1});
    builder.emit(OP_RETURN);
    const int read = builder.beginFunction("read", {});
    builder.emit(OP_LDINT, {1});
    builder.emit(OP_LDNUM, {number});
    builder.emit(OP_ADD_II);
    builder.emit(OP_RETURN);
    return {placePackage(builder), leave, read};
}

TEST(StaleFields, AKeptMachineShowsTheNextCallNothingOfTheLastOne) {
    const StaleReader p = placeStaleReader();
    VirtualMachine machine;
    RuntimeValue result;
    // Within one machine's stacks the read reaches the slot: a second run after a bare reset sees 4242.
    runFunction(machine, result, FunctionLocation{p.package, p.leave});
    ASSERT_EQ(result.intValue, 7) << result.text;
    machine.reset();
    runFunction(machine, result, FunctionLocation{p.package, p.read});
    ASSERT_EQ(result.intValue, 4243) << result.text;
    // The FileMaker call path recycles the machine between calls: the slot is a fresh one.
    machine.reset();
    runFunction(machine, result, FunctionLocation{p.package, p.leave});
    recycleMachine(machine);
    runFunction(machine, result, FunctionLocation{p.package, p.read});
    ASSERT_EQ(result.type, INTEGER) << result.text;
    EXPECT_EQ(result.intValue, 1);
}

}  // namespace
