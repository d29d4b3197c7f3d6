#include "plugin/call_machines.h"

#include <memory>

#include "vm/machine_reuse.h"

namespace {

std::vector<std::unique_ptr<CallSlot>> slots;
size_t levelsInUse = 0;

[[gnu::noinline]] void addSlot() { slots.push_back(std::make_unique<CallSlot>()); }

CallSlot& takeSlot() {
    if (levelsInUse == slots.size()) addSlot();
    return *slots[levelsInUse++];
}

}  // namespace

CallSlotLease::CallSlotLease() : slot_(takeSlot()) {}

CallSlotLease::~CallSlotLease() {
    recycleMachine(slot_.machine);
    slot_.parameterText.clear();
    slot_.declaredTypes.clear();
    --levelsInUse;
}

void releaseCallSlots() { slots.resize(levelsInUse); }
