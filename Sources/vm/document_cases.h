#pragma once
// What the run loop needs for the JSON and XML built-ins (document_cases.inc, included among the loop's
// cases): the opcode list and the operations behind the cases, with the document branches of the element
// reads, stores and sizes that the loop's own LDARRVAL, STARRVAL and SIZEOF cases hand over.
#include <cstdint>

#include "vm/virtual_machine.h"

#define ZEV_DOCUMENT_OPCODES(X)                                                                         \
    X(LISTKEYS) X(JSON2STRING) X(CONVERT2JSON) X(FINDELEMENT) X(CONVERT2XML) X(XML2STRING) X(SETXMLATTR) \
    X(GETXMLATTR) X(HASXMLATTR)

namespace documents {

// LDARRVAL / LDARRVAG on a JSON, XML or reference variable; designator names the variable itself (its
// absolute slot, or ~global). following is the opcode of the instruction behind the read: when it converts
// the text to a number (A2F, A2L, A2I) and the read finds a floating number, the number itself is converted
// in the same step, not its six-decimal text, and the answer is true (the caller steps over that instruction).
bool readElement(VirtualMachine& m, const RuntimeValue& variable, int32_t designator, int following);
// STARRVAL / STARRVAG on a JSON, XML or reference variable.
void storeElement(VirtualMachine& m, const RuntimeValue& variable, int32_t mode, int32_t count);
// SIZEOFL / SIZEOFG on a JSON, XML or reference variable.
void size(VirtualMachine& m, const RuntimeValue& variable, bool hasPath);

// Variable operands in signed form (negative w: global ~w, else local w of the running function).
void listKeys(VirtualMachine& m, int32_t operand, bool hasPath, int32_t localBase);
void findElement(VirtualMachine& m, int32_t operand, int32_t localBase);
void attributes(VirtualMachine& m, int32_t operand, bool hasPath, int32_t localBase, bool onlyAsk);
void setAttributes(VirtualMachine& m, int32_t operand, int32_t count, int32_t localBase);

void jsonToString(VirtualMachine& m);
void convertToJson(VirtualMachine& m, int32_t count, bool arrayMode);
void convertToXml(VirtualMachine& m, int32_t count);
void xmlToString(VirtualMachine& m);

}  // namespace documents
