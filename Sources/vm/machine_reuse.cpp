#include "vm/machine_reuse.h"

namespace {

// Storage beyond this many records goes back to the heap: one deep run must not pin its stacks for good.
constexpr size_t keptRecords = 4096;

template <class T>
[[gnu::always_inline]] inline void emptyKeepingStorage(std::vector<T>& records) {
    records.clear();
    if (records.capacity() > keptRecords) std::vector<T>().swap(records);
}

}  // namespace

// Every field of the machine is set back below; one added to VirtualMachine must be added here too, or a
// call would see what the call before it left.
static_assert(sizeof(VirtualMachine) == 616, "recycleMachine must reset every field of VirtualMachine");

void recycleMachine(VirtualMachine& machine) {
    static const VirtualMachine fresh;  // the constructor's values
    // Emptied in the order the destructor releases them, so that a run's values go as they would with the
    // machine.
    machine.localeReady = false;  // the locale is made again, from the global name, on first use
    machine.httpHeaders.clear();
    machine.httpStatus = fresh.httpStatus;
    machine.markdownHtmlRoot.clear();
    machine.markdownCssPath.clear();
    emptyKeepingStorage(machine.containers);
    emptyKeepingStorage(machine.tryFrames);
    emptyKeepingStorage(machine.User_arrays);
    emptyKeepingStorage(machine.callFrames);
    emptyKeepingStorage(machine.local_stack);
    emptyKeepingStorage(machine.valueStack);
    machine.pc = fresh.pc;
    machine.rsp = fresh.rsp;
    machine.frameIndex = fresh.frameIndex;
    machine.localTop = fresh.localTop;
    machine.tryIndex = fresh.tryIndex;
    machine.frameLocals = fresh.frameLocals;
    machine.currentPackage = fresh.currentPackage;
    machine.hostEnvironment = fresh.hostEnvironment;
    machine.jumpBudget = fresh.jumpBudget;
    machine.textLimit = fresh.textLimit;
    machine.runStart = fresh.runStart;
    machine.forgetTextWalks();
    machine.nextTextWalk = fresh.nextTextWalk;
    // lastFrameSerial runs on: a reference kept from a call before must not match a frame of a later one.
}
