#pragma once
// What the plug-in learns from FileMaker once per process (decimal separator, date order, application
// version, server mode), the evaluation of FileMaker calculations, the EVAL instruction, and the emptying of
// the machine's process-wide tables at shutdown.
#include <cstdint>
#include <string>

#include "platform/fmsdk/fmsdk.h"

struct VirtualMachine;

// standardDateFormat and hostDecimalSeparator live in core/global_tables.h, isFileMakerServer in the machine.
extern std::string hostApplicationVersion;
extern bool hostFormatsProbed;

// Asks FileMaker for "3/2", "date ( 12; 11; 2019 )" and "Get ( ApplicationVersion )" and fills the globals.
// An empty answer to "3/2" is an std::out_of_range and leaves hostFormatsProbed false.
void probeHostFormats(const FMExprEnv* environment);
// The probe, unless it has succeeded before in this process.
inline void probeHostFormatsOnce(const FMExprEnv* environment) {
    if (!hostFormatsProbed) probeHostFormats(environment);
}

// FileMaker's text answer for a calculation ("?" for a calculation FileMaker cannot evaluate).
std::string evaluateExpression(const FMExprEnv* environment, const std::string& calculation);

// The calculation that assigns the value below the top of the stack to the FileMaker variable or field named by
// the top ("Let($x=7.000000;1)"). Texts are quoted so that no data can end the literal.
std::string assignmentCalculation(VirtualMachine& machine, const std::string& name, int32_t valueIndex);

// EVAL with operandCount 0: the top text is evaluated and replaced by the answer; with 1: the value below the
// top is assigned to the FileMaker name on top, both popped.
void evalBuiltin(VirtualMachine& machine, const FMExprEnv* environment, int32_t operandCount);

// Shutdown: closes the open files and FileMaker SQL queries of every run.
void clearRuntimeTables();
