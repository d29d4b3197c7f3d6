#pragma once
// The text of an XML or JSON value of the machine, references resolved through the variable they designate.
#include <string>

#include "core/runtime_value.h"

struct VirtualMachine;

// An XML value (or reference) as text (xmlElementToText of its root or designated element).
std::string xmlValueToText(VirtualMachine& machine, const RuntimeValue& value);

// A JSON reference as text: the node it designates (created along its path, as every reference lookup does).
std::string jsonReferenceText(VirtualMachine& machine, const RuntimeValue& reference);
