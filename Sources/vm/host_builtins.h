#pragma once
// The instructions that talk to the host: EVAL (FileMaker calculations and variables) and FILEINFO (file and
// folder queries, the platform and version constants).
#include <cstdint>
#include <string>

struct VirtualMachine;

// The plug-in's version text (the constant pluginversion).
constexpr const char* pluginVersionText = "1.7.8.4";

// The calculation that assigns the value at stack index valueIndex to the FileMaker variable or field `name`
// ("Let($x=7.000000;1)"). Texts are quoted so that no data can end the literal.
std::string assignmentCalculation(VirtualMachine& machine, const std::string& name, int32_t valueIndex);

// EVAL with operandCount 0: the top text is evaluated and replaced by the answer; with 1: the value below the
// top is assigned to the FileMaker name on top, both popped.
void evalBuiltin(VirtualMachine& machine, int32_t operandCount);

// Runs FILEINFO with its selector and argument count on the machine's stack.
void fileInfoBuiltin(VirtualMachine& machine, int32_t selector, int32_t argumentCount);
