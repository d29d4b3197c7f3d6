#pragma once
// Exported package functions as FileMaker functions "ZUZO_" + name, under the plug-in id QZRT. Only the
// registrations FileMaker accepted are remembered, and only those are unregistered.
#include <cstdint>
#include <string>
#include <vector>

#include "core/loaded_package.h"
#include "platform/fmsdk/fmsdk.h"

constexpr uint32_t packageFunctionFlags = 0xFF01;
// The plug-in's own FileMaker functions use these ids; a package function with one of them is not registered.
constexpr int32_t firstPluginFunctionId = 1;
constexpr int32_t lastPluginFunctionId = 35;

// Runs a ZUZO_ call. The package front sets it; until then every call answers "not available".
extern FMExternalFunction packageFunctionCallback;
FMErrorCode packageFunctionsNotAvailable(int16_t functionId, const FMExprEnv* environment,
                                         const FMDataVect* parameters, FMData* result);

// "undef", "num", "text", "bool", "date", "time", "timestamp", "repetitions", "XML", "JSON", "JSONref",
// "XMLref"; "" for CONTAINER and unknown tags.
std::string fileMakerTypeWord(var_types type);
// "ZUZO_" + nameCS, then "( type_name; type_name )" when the function has parameters.
std::string buildFileMakerPrototype(label function);

// Registers the exported functions of installed package packageIndex (the loader does this after install).
void registerPackageFunctions(int32_t packageIndex);
// Unregisters the functions registered for one package (before it is replaced).
void unregisterFunctionsOfPackage(int32_t packageIndex);

// Changes whenever the installed functions may have changed: at every install (the loader registers after
// it has rebuilt the function index), before a package is replaced, and when the list is emptied here. What
// was found by name stays valid while it stays the same.
uint64_t installedFunctionsGeneration();

// Shutdown and ZEV_ClearPackages: unregisters every package function that was registered, then empties the
// package list, both function indexes and (through releaseCompilerTables) the compiler's tables.
void unregisterPackageFunctions();
// Set by the compiler to free its tables at shutdown; may stay unset.
extern void (*releaseCompilerTables)();

struct PackageFunctionRegistration {
    int32_t packageIndex = 0;
    int16_t functionId = 0;
    std::string nameCS;
};
// The registrations in force, in the order they were made.
const std::vector<PackageFunctionRegistration>& packageFunctionRegistrations();
