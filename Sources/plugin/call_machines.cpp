/*
 * Builds the call slots, empties them between calls and frees the idle ones.
 */
#include "plugin/call_machines.h"

#include "vm/machine_reuse.h"

namespace callslots {

// Pointers, so growth of the vector leaves slots held by outer leases in place.
std::vector<std::unique_ptr<CallSlot>> slots;
size_t levelsInUse = 0;

CallSlot& addSlot() {
    slots.push_back(std::make_unique<CallSlot>());
    return *slots.back();
}

void emptySlot(CallSlot& slot) {
    recycleMachine(slot.machine);
    slot.parameterText.clear();
    slot.declaredTypes.clear();
}

}  // namespace callslots

void releaseCallSlots() { callslots::slots.resize(callslots::levelsInUse); }
