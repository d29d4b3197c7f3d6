#pragma once
// The text of an XML or JSON value of the machine, references resolved through the variable they designate.
#include <cstdint>
#include <string>

#include "core/runtime_value.h"

struct VirtualMachine;

// An XML value (or reference) as text (xmlElementToText of its root or designated element, cut past limit).
std::string xmlValueToText(VirtualMachine& machine, const RuntimeValue& value, size_t limit = SIZE_MAX);

// A JSON reference as text: the node it designates (created along its path, as every reference lookup does).
std::string jsonReferenceText(VirtualMachine& machine, const RuntimeValue& reference);
