#pragma once
// The text forms of JSON and XML values that function results and the string conversions give.
#include <string>

#include <nlohmann/json.hpp>

#include "core/runtime_value.h"

struct VirtualMachine;

// Indented by 4 per level, non-ASCII characters as UTF-8; invalid UTF-8 in a string is the library's type
// error 316.
std::string jsonToText(const nlohmann::json& json);

// An XML value (or reference) as text: an element with text only gives that text, one without children the
// empty text, anything else the XML declaration line and the indented element.
std::string xmlValueToText(VirtualMachine& machine, const RuntimeValue& value);

// A JSON reference as text: the designated variable's document (references with a path come with the JSON
// path built-ins and are "not available" until then).
std::string jsonReferenceText(VirtualMachine& machine, const RuntimeValue& reference);
