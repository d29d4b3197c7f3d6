#pragma once
// The text of an XML or JSON value of the machine, references resolved through the variable they designate.
#include <cstdint>
#include <string>

#include "core/runtime_value.h"

struct VirtualMachine;
struct CallFrame;

// An XML value (or reference) as text (xmlElementToText of its root or designated element, cut past limit).
std::string xmlValueToText(VirtualMachine& machine, const RuntimeValue& value, size_t limit = SIZE_MAX);

// A function's result that is a reference to one of its own variables becomes, as its frame closes, the value
// it designates (JSON: a copy of the node; XML: a document holding a copy of the element); the variable goes
// with the frame. A reference that cannot be resolved is left as it is, for its use to report.
void detachReturnedReference(VirtualMachine& machine, const CallFrame& frame, RuntimeValue& result);

// A JSON reference as text: the node it designates (created along its path, as every reference lookup does).
std::string jsonReferenceText(VirtualMachine& machine, const RuntimeValue& reference);
