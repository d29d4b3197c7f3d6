#pragma once
// FileMaker parameters onto a fresh machine's stack, each as a value of the function's declared type.
#include <cstdint>
#include <string>
#include <vector>

#include "core/runtime_value.h"
#include "platform/fmsdk/fmsdk.h"

struct VirtualMachine;

// ZEV_run: parameters firstIndex, firstIndex + 1, ... read in their FileMaker form, one per declared type. A
// failing parameter writes "Error processing parameter <i>: <message>" to standard error and throws on.
// A date, time or timestamp given as a text that none of the converters reads fails, naming the parameter
// by its entry in names (its number where names has none).
void pushFileMakerParameters(VirtualMachine& machine, const FMDataVect* parameters, uint32_t firstIndex,
                             const std::vector<var_types>& types, const std::vector<std::string>& names = {});
// The ZUZO_ functions: parameter index given as UTF-8 text, read by its declared type (dates as above).
void pushTypedText(VirtualMachine& machine, var_types type, const std::string& text,
                   const std::vector<std::string>& names = {}, size_t index = 0);
