#pragma once
// The text of an XML or JSON value of the machine, references resolved to the variable they designate.
#include <string>

#include "core/runtime_value.h"

struct VirtualMachine;

// An XML value (or reference) as text (xmlDocumentText of its document).
std::string xmlValueToText(VirtualMachine& machine, const RuntimeValue& value);

// A JSON reference as text: the designated variable's document (references with a path come with the JSON
// path built-ins and are "not available" until then).
std::string jsonReferenceText(VirtualMachine& machine, const RuntimeValue& reference);
