#pragma once
// Storing a whole value into a variable of a composite kind (array, xml, json and the references).
#include <cstdint>

#include "vm/virtual_machine.h"

// Stores the value at stack index `stackIndex` (the top) into local_stack slot `variableIndex`, or with
// `global` set into global value number `variableIndex` of the current package. `valueCount` is the number
// of stack values that make up an array's new content (the store instruction's second operand, else 1); the
// caller pops the top afterwards, and an array store lowers rsp by valueCount - 1 itself.
void storeComposite(VirtualMachine& machine, int32_t stackIndex, int32_t variableIndex, bool global,
                    int32_t valueCount);

// One element value read from stack index `index` as `elementType` (the array element rule of the stores).
RuntimeValue elementValueFromStack(const VirtualMachine& machine, int32_t index, int32_t elementType);
// What a store of stack value `index` into an element of an array of `elementType` keeps: for an array of
// JSON the json value `j = v` makes (an xml value converted, never kept as xml), else elementValueFromStack's.
RuntimeValue storedElementValue(VirtualMachine& machine, int32_t index, int32_t elementType);
// The same rule for a value anywhere (an element of another array).
RuntimeValue elementValueOf(const VirtualMachine& machine, const RuntimeValue& value, int32_t elementType);
// The elements of the array with this handle after those of `elements`, each converted to its element type
// as elementValueOf converts; a temporary source is freed. A source that is the array `target` (the one
// being stored into) gives the elements it has now.
void appendArrayElements(VirtualMachine& machine, UserArray& elements, int32_t handle, int32_t target);
