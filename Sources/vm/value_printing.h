#pragma once
// PRINT: a value written to the console output.
#include "core/runtime_value.h"

// Numbers, flags, texts, dates, times and timestamps as their text; arrays, documents, references and
// containers print nothing.
void printValue(const RuntimeValue& v);
