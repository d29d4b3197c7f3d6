#pragma once
// What the run loop needs for the array built-ins (array_cases.inc): sort_array and the minimum and maximum
// over values in which arrays stand for their elements.
#include <cstdint>
#include <string>
#include <vector>

#include "vm/virtual_machine.h"

#define ZEV_ARRAY_OPCODES(X) X(SORTARRAYS) X(MIN) X(MAX)

// Sorts the listed user arrays together by the key columns (direction 1 ascending, -1 descending, 0 no key).
void sort_array(VirtualMachine& machine, const std::vector<int32_t>& handles, const std::vector<int32_t>& directions);

namespace arrays {

// SORTARRAYS: the sort order text on top, {"sortColumns": [...], "sortDirections": [...]}.
void sortArrays(VirtualMachine& m, int32_t localBase);
// MIN / MAX: count values replaced by one value tagged resultType.
void minMax(VirtualMachine& m, int32_t count, int32_t resultType, bool maximum);

}  // namespace arrays
