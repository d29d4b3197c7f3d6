#pragma once
// The 34 built-in FileMaker functions (ids 1 to 25 and 27 to 35) and their registration, and the plug-in's
// string resources (1 name, 2 description, 3 version, 100 + id the prototype of function id).
#include "platform/fmsdk/fmsdk.h"

#include <cstdint>
#include <string>

struct BuiltinFunction {
  int16_t id;
  int16_t minimumParameters;
  int16_t maximumParameters;  // -1: no limit
  uint32_t flags;
  FMExternalFunction callback;
};

// The table in registration order.
const BuiltinFunction* builtinFunctions();
int builtinFunctionCount();

// Registers every row in ascending id order; on the first refusal unregisters the ones made, in descending
// order, and answers false.
bool registerBuiltinFunctions();
// Unregisters every built-in id, 35 first and 1 last; the codes are not examined.
void unregisterBuiltinFunctions();
// Registers one function under the plug-in id, its name and prototype from resource id + 100. Answers
// FileMaker's code (0 = registered).
uint16_t registerFunction(int16_t id, int16_t minimumParameters, int16_t maximumParameters, uint32_t flags,
                          FMExternalFunction callback);
// Unregisters function id (built-in or ZUZO_) under the plug-in id; answers FileMaker's code (0 = done).
uint16_t unregisterFunction(int16_t id);

// Copies string resource `id` into `buffer` (at most capacity - 1 units and a terminating zero) and answers
// the number of units copied; 0 when the resource is missing or capacity is 0.
int loadStringResource(char16_t* buffer, int capacity, unsigned id);
int loadStringResource(unsigned id, int capacity, char16_t* buffer);
// Resource `id` into a FileMaker text; with `cut`, everything from the first "(" on is removed.
void loadFunctionText(unsigned resourceId, FMText* text, bool cut);
// Resource `id` as UTF-8 ("" when missing).
std::string stringResourceUtf8(unsigned id);

// The callback of built-in functions that this build does not have yet: answers the text
// "ERROR: <name> is not available in this build".
FMErrorCode unavailableFunction(int16_t functionId, const FMExprEnv* environment, const FMDataVect* parameters,
                                FMData* result);
