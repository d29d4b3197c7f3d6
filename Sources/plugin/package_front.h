#pragma once
// Running package functions from FileMaker (ZEV_run and the ZUZO_ functions) and managing packages (compile,
// install, list, clear, the console and the duration timer).
#include <cstdint>
#include <string>

#include "platform/fmsdk/fmsdk.h"

// Appends the text and a line end to the console.
void consoleWriteLine(const std::string& text);

// Package functions running now (a package function can reach the plug-in again through EVAL or a dialog).
// While it is above 0, whatever would free or replace installed packages is refused.
extern int runningPackageCalls;

FMErrorCode ZEV_run(int16_t functionId, const FMExprEnv* environment, const FMDataVect* parameters,
                    FMData* result);
// The callback of every ZUZO_ function: finds the function by the FileMaker id it is called with.
FMErrorCode zuzoFunctionCallback(int16_t functionId, const FMExprEnv* environment, const FMDataVect* parameters,
                                 FMData* result);

FMErrorCode ZEV_Compile(int16_t, const FMExprEnv* environment, const FMDataVect* parameters, FMData* result);
FMErrorCode ZEV_CompileFile(int16_t, const FMExprEnv* environment, const FMDataVect* parameters, FMData* result);
FMErrorCode ZEV_Install_base64Text(int16_t, const FMExprEnv* environment, const FMDataVect* parameters,
                                   FMData* result);
FMErrorCode ZEV_InstallFile(int16_t, const FMExprEnv* environment, const FMDataVect* parameters, FMData* result);
FMErrorCode ZEV_GetAllPrototypes(int16_t, const FMExprEnv* environment, const FMDataVect* parameters,
                                 FMData* result);
FMErrorCode ZEV_GetConsolleOutput(int16_t, const FMExprEnv* environment, const FMDataVect* parameters,
                                  FMData* result);
FMErrorCode ZEV_StartDurationTimer(int16_t, const FMExprEnv* environment, const FMDataVect* parameters,
                                   FMData* result);
FMErrorCode ZEV_GetDuration_uSec(int16_t, const FMExprEnv* environment, const FMDataVect* parameters,
                                 FMData* result);
FMErrorCode ZEV_ClearPackages(int16_t, const FMExprEnv* environment, const FMDataVect* parameters, FMData* result);

// The package file a source compiles to: the file name's extension replaced by "Lunq" (added when it has
// none). Throws std::invalid_argument when that would be the source itself.
std::string packageFilePathFor(const std::string& sourcePath);
