#pragma once
// JSON values of the machine: the variables that references designate, the resolution of JSON references,
// and the conversions of machine values and user arrays into JSON. Every use of a reference's designator
// goes through designatedVariable, which checks the slot or global against the machine.
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "vm/virtual_machine.h"

// The variable a reference's designator names: local_stack slot d (d >= 0) or global ~d of the current
// package. A designator outside them raises "Array check error: <index> pc: <pc>"; a reference never set
// "Reference is not set"; a reference to a local of a call that has returned "Reference to a variable of a
// function that has returned".
// A reference to a global carries the package that made it (globalReferenceStamp in its long) and reaches
// that package's global from any package; one whose package is no longer installed, or has been installed
// again since, raises "Reference to a global of a package that is no longer installed".
RuntimeValue& designatedVariable(VirtualMachine& machine, const RuntimeValue& reference);

// What a reference to a global of the running package carries: its index in loadedPackages + 1, with the
// package's installStamp above the low 32 bits, so that a reinstall of the package at the same index (a
// recompile) leaves the reference stale; 0 where the running package is not an installed one (the global is
// then looked up in the running package).
int64_t globalReferenceStamp(const VirtualMachine& machine);

// The document of the JSON variable a JSON reference designates; a variable of another kind or without
// holder raises "JSON allocation error. ".
nlohmann::json& designatedJsonDocument(VirtualMachine& machine, const RuntimeValue& reference);

// The node a JSON reference designates, missing members created along its path.
nlohmann::json& resolveJsonRef(VirtualMachine& machine, const RuntimeValue& reference);

// An xml value (its document) or xmlref value (its element, missing elements along the path created) as JSON,
// as storing it into a json variable converts it; an xml value without holder raises "XML Allocation error".
nlohmann::json xmlValueToJson(VirtualMachine& machine, const RuntimeValue& value);

// A machine value as JSON for element stores and the constructors: texts holding strict JSON are parsed,
// booleans are true/false, dates UTC texts, xml values by xmlValueToJson, arrays null.
nlohmann::json valueToJson(VirtualMachine& machine, const RuntimeValue& value);
// A user array as JSON (null without elements); nested lists become JSON arrays.
nlohmann::json arrayToJson(VirtualMachine& machine, const UserArray& array);
nlohmann::json elementToJson(VirtualMachine& machine, const ArrayElement& element);

// A stack value as JSON for whole stores into JSON variables: texts are never parsed, booleans are 1 or 0,
// dates their seconds, xml values by xmlValueToJson, containers null.
nlohmann::json getJsonFromStack(VirtualMachine& machine, int32_t index);
// The json value `j = v` makes of a stack value, for a JSON array element or a json parameter: a json value
// copied whole, an xml value or a reference converted by getJsonFromStack, anything else as CONVERT2JSON
// converts one value (texts of JSON parsed, arrays as lists, the error object for what is no object or list).
RuntimeValue jsonValueFromStack(VirtualMachine& machine, int32_t index);
