#pragma once
// What the run loop needs for the Excel built-ins (excel_cases.inc): all of them share EXCEL_OP, whose
// operands are the engine's code and the argument count.
#include <cstdint>

struct VirtualMachine;

#define ZEV_EXCEL_OPCODES(X) X(EXCEL_OP)

// Takes the count arguments of Excel built-in `code` from the stack, runs it on the workbook table and
// leaves its result (if any) in place of the arguments. `atPc` is the instruction's position.
void ExecuteEXCELfunction(VirtualMachine& machine, int32_t code, int32_t count, int32_t atPc);
