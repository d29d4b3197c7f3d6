#pragma once
// Containers, shell commands and the file choosers on the machine: the container values of a run (indices into
// the machine's container table, whose entries hold the host's containers), and the stack work of their
// instructions.
#include <cstdint>
#include <string>
#include <utility>

struct RuntimeValue;
struct VirtualMachine;

// The bytes of the stream of `type` (exactly four characters, else "QuadChar requires exactly 4 characters");
// an empty type takes the type of the stored file name. "" for a value that holds no container or no such stream.
std::string Container_GetData(const VirtualMachine& machine, const RuntimeValue& value, const std::string& type);
// The stored file name without its prefix up to the first ":"; "" when there is none.
std::string Container_GetFileName(const VirtualMachine& machine, const RuntimeValue& value);
// The stored picture size; (0, 0) when there is none.
std::pair<int16_t, int16_t> Get_ImageSize(const VirtualMachine& machine, const RuntimeValue& value);
// The file's bytes into the container variable: a new container (file name, picture size, content) for an empty
// variable, a further stream of a container it holds.
void containerLoadFile(VirtualMachine& machine, RuntimeValue& variable, const std::string& path);
// The top's text as a FileMaker calculation; its container (a copy) or its text (as the file name of an empty
// container) becomes the top.
void getContainer(VirtualMachine& machine, const void* environment);

// The instructions, on the machine's stack.
void containerLoadFileBuiltin(VirtualMachine& machine, int32_t variableOperand);
void containerGetDataBuiltin(VirtualMachine& machine, int32_t variableOperand, bool typeGiven);
void containerGetFileNameBuiltin(VirtualMachine& machine, int32_t variableOperand);
void imageSizeBuiltin(VirtualMachine& machine);
void systemCommandBuiltin(VirtualMachine& machine, int32_t argumentCount);
// Flag 1: a file to open, 0: a folder.
void selectFileFolderBuiltin(VirtualMachine& machine, int32_t argumentCount, int32_t flag);
void saveFileDialogBuiltin(VirtualMachine& machine, int32_t argumentCount);
// Mode 0: a Markdown file to a page (or written to an output file); mode 1: a Markdown text to a fragment.
void markdownToHtml(VirtualMachine& machine, int32_t mode, int32_t argumentCount);
