#pragma once
// The machines the package front runs FileMaker calls on: one per nesting level (a package function can reach
// ZEV_run again through EVAL or a dialog), kept between calls and emptied after each one, so that a call
// starts on a machine as good as new without building its stacks again.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/runtime_value.h"
#include "plugin/fm_objects.h"
#include "vm/virtual_machine.h"

// What one call of the front uses besides the machine; kept with it for the storage of the texts and the
// FileMaker number a numeric result is set through (released at shutdown).
struct CallSlot {
    VirtualMachine machine;
    std::string parameterText;  // the parameter being read: ZEV_run's function name, a ZUZO_ function's texts
    std::vector<var_types> declaredTypes;
    std::optional<FmFixPt> resultNumber;

    FMFixPt* number() {
        if (!resultNumber) resultNumber.emplace(0, 16);
        return resultNumber->get();
    }
};

namespace callslots {
// The slots, one per nesting level, and how many levels are in use; only the lease below changes them.
extern std::vector<std::unique_ptr<CallSlot>> slots;
extern size_t levelsInUse;
// The slot of a level reached for the first time.
CallSlot& addSlot();
// Empties the slot for the next call at its level.
void emptySlot(CallSlot& slot);
}  // namespace callslots

// Holds the slot of the next nesting level for the time of one call; on leaving, the slot's machine is
// emptied (recycleMachine) and the level is free again. Inline: every FileMaker call into a package takes one.
class CallSlotLease {
 public:
    CallSlotLease()
        : slot_(callslots::levelsInUse < callslots::slots.size() ? *callslots::slots[callslots::levelsInUse]
                                                                  : callslots::addSlot()) {
        ++callslots::levelsInUse;
    }
    ~CallSlotLease() {
        callslots::emptySlot(slot_);
        --callslots::levelsInUse;
    }
    CallSlotLease(const CallSlotLease&) = delete;
    CallSlotLease& operator=(const CallSlotLease&) = delete;
    CallSlot& slot() { return slot_; }

 private:
    CallSlot& slot_;
};

// Shutdown: the slots of the levels not in use go back to the heap.
void releaseCallSlots();
