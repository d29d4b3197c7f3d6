#pragma once
// Keeping a machine for the next run: the FileMaker call path runs every call on a machine that is as good
// as new, without paying for its stacks again.
#include "vm/virtual_machine.h"

// Makes the machine equal to a freshly constructed one, which is also a reset one (every value, frame, array,
// TRY block and container of the last run released, the counters at -1, options, HTTP state and limits back
// to their defaults) while its stacks and tables keep their storage, up to a bound, for the next run.
void recycleMachine(VirtualMachine& machine);
