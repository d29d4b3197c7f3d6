#pragma once
// Element reads and writes of user arrays, and EXPLODE / IMPLODE, as the run loop performs them.
#include <cstdint>

#include "vm/virtual_machine.h"

// The key or position on top becomes that element of the array (a missing key its mark), read as
// declaredType (an array parameter's element type; NOT_DEFINED: the array's own).
void readArrayElement(VirtualMachine& m, int32_t handle, int32_t declaredType, int32_t pc);
// Element stores into an array: mode 0, 1 or 4 appends the top value, 2 or 8 writes at the key or position
// below it, 6 appends the count values on top in order; an array among the appended values appends its
// elements.
void writeArrayElement(VirtualMachine& m, int32_t handle, int32_t mode, int32_t count, int32_t pc);
// The pieces, their bytes and a record each (textElementCost), are held to the text limit before any is made:
// "EXPLODE: the text would exceed <limit> bytes".
void explode(VirtualMachine& m, int32_t pc);
void implode(VirtualMachine& m, int32_t pc);
