#pragma once
// The FILEINFO instruction: file and folder queries and the platform and version constants.
#include <cstdint>

struct VirtualMachine;

// The plug-in's version text (the constant pluginversion).
constexpr const char* pluginVersionText = "1.7.8.4";

// Runs FILEINFO with its selector and argument count on the machine's stack.
void fileInfoBuiltin(VirtualMachine& machine, int32_t selector, int32_t argumentCount);
