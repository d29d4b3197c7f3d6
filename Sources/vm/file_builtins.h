#pragma once
// The file, zip-archive and folder built-ins on the machine's stack, the file queries of FILEINFO, and the
// adapters through which the spreadsheet engine reads and writes its files like a package does.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/loaded_package.h"

namespace tinyxml2 {
class XMLDocument;
}
struct VirtualMachine;

// The archive table of the package whose code runs (an empty one when none runs).
std::vector<ZipArchiveEntry>& runningArchives(VirtualMachine& machine);

// OPEN_FILE: path, mode -> reference.
void openFileOp(VirtualMachine& machine);
// CLOSE_FILE: reference ->.
void closeFileOp(VirtualMachine& machine);
// READ: reference -> text (whole, or one line); keepLineEnds as readFile takes it.
void readFileOp(VirtualMachine& machine, bool whole, bool keepLineEnds = false);
// WRITE: reference, text -> BOOL (false when it raises).
void writeFileOp(VirtualMachine& machine);
// ZIPFUNCTION 0 open_zip (path -> prefix), 1 close_zip (prefix ->); other operations do nothing.
void zipFunctionOp(VirtualMachine& machine, int32_t operation);
// CREDIRS, DELETEFILE, DELETEDIR: path -> result text, in the path's slot.
void folderOp(VirtualMachine& machine, std::string (*builtin)(const std::string&));
// FILEMOVE and FILECOPY: source, destination -> result text.
void transferOp(VirtualMachine& machine, bool isMove);
// FILEINFO's file and folder selectors (1 to 6, 50 to 54, 100 to 102); false for any other selector.
bool fileQueryBuiltin(VirtualMachine& machine, int32_t selector, int32_t argumentCount);

// The names of a folder or of an open archive of the running package (list_files without its line ends);
// the spreadsheet engine enumerates workbook parts with it.
std::vector<std::string> List_files(VirtualMachine& machine, const std::string& path, int32_t mode);

// The spreadsheet engine's doors to the four file built-ins: each pushes its arguments, runs the built-in
// as the instruction would and pops the result, so the stack is as before.
int32_t nativeOpenFile(VirtualMachine& machine, const std::string& path, const std::string& mode);
void nativeCloseFile(VirtualMachine& machine, int32_t reference);
// The bytes unchanged, in every mode.
std::string nativeReadFile(VirtualMachine& machine, int32_t reference);
void nativeWriteFile(VirtualMachine& machine, int32_t reference, const std::string& text);
// The whole remaining content parsed as XML (entities processed, white space preserved).
std::unique_ptr<tinyxml2::XMLDocument> nativeParseXmlFile(VirtualMachine& machine, int32_t reference);
