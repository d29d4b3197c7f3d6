// The built-ins that reach the file system and the host: files, zip archives, folders, shell commands,
// Markdown rendering and image sizes.
#include "compiler/builtin_table.h"
#include "compiler/compiler.h"

namespace {

constexpr int16_t n = operandArgumentCount;
constexpr TypeSet num = numericTypes;
constexpr TypeSet str = typeBit(STRING);

// A text names the file by its path; any other value is taken as an open-file reference, which the
// machine asks for by the next selector.
void pathOrOpenFileRule(CallRuleState& state)
{
    if (state.popTypes(1).front() != STRING) state.instruction.operands[0] += 1;
}

const BuiltinCallRow rows[] = {
    // Opens a file (path, mode) and gives its file number.
    {"open", exactly(2), typed(TypeCheck::allForm3, {str, str}), emit(OP_OPEN_FILE), INTEGER, "OPEN_FILE"},
    // Opens or creates a zip archive and gives the prefix that names files inside it.
    {"open_zip", exactly(1), typed(TypeCheck::allForm3, {str}), emit(OP_ZIPFUNCTION, 0), STRING, "OPEN_ZIP"},
    // CLOSE_FILE leaves no value, so an expression would lack its operand: closing is a statement only.
    refusedCall("close", "close cannot be used inside an expression - close the file with the statement close(file);"),
    // The whole content of an open file.
    {"read", exactly(1), typed(TypeCheck::eachForm1, {num}), emit(OP_READ), STRING, "READ"},
    // The next line of an open file.
    {"readline", exactly(1), typed(TypeCheck::eachForm1, {num}), emit(OP_READ, 0), STRING, "READ LINE"},
    // Writes a text to an open file; true when it was written.
    {"write", exactly(2), typed(TypeCheck::allForm4, {num, str}), emit(OP_WRITE), BOOL, "WRITE"},
    // Whether a file, or a folder, exists.
    {"file_exists", exactly(1), typed(TypeCheck::eachForm2, {str}), emit(OP_FILEINFO, 100, 1), BOOL},
    {"directory_exists", exactly(1), typed(TypeCheck::eachForm2, {str}), emit(OP_FILEINFO, 101, 1), BOOL},
    // Deletes a file.
    {"delete_file", exactly(1), typed(TypeCheck::eachExpect, {str}), emit(OP_DELETEFILE), STRING},
    // Creates a folder with the folders above it.
    {"create_directory", exactly(1), typed(TypeCheck::eachExpect, {str}), emit(OP_CREDIRS), STRING},
    // The listing of a folder, optionally with an option number.
    {"list_files", countRange(1, 2), typed(TypeCheck::eachExpect, {str, typeBit(INTEGER)}), emit(OP_FILEINFO, 102, n),
     STRING},
    // Deletes a folder.
    {"delete_directory", exactly(1), typed(TypeCheck::eachExpect, {str}), emit(OP_DELETEDIR), STRING},
    // The well-known folders, each ending with "/".
    {"temporary_directory", exactly(0), untested(), emit(OP_FILEINFO, 50, 0), STRING},
    {"desktop_directory", exactly(0), untested(), emit(OP_FILEINFO, 51, 0), STRING},
    {"documents_directory", exactly(0), untested(), emit(OP_FILEINFO, 52, 0), STRING},
    {"home_directory", exactly(0), untested(), emit(OP_FILEINFO, 53, 0), STRING},
    {"applicationsupport_directory", exactly(0), untested(), emit(OP_FILEINFO, 54, 0), STRING},
    // Size of a file, by path or by open file.
    {"file_size", exactly(1), untested(), emit(OP_FILEINFO, 1, 1), LONG, nullptr, pathOrOpenFileRule},
    // Last change of a file, by path or by open file.
    {"modified_date", exactly(1), untested(), emit(OP_FILEINFO, 5, 1), TIMESTAMP, nullptr, pathOrOpenFileRule},
    // Moves or renames a file.
    {"move_file", exactly(2), typed(TypeCheck::eachExpect, {str, str}), emit(OP_FILEMOVE), STRING},
    // Copies a file.
    {"copy_file", exactly(2), typed(TypeCheck::eachExpect, {str, str}), emit(OP_FILECOPY), STRING},
    // Runs a shell command and gives its output.
    {"systemcommand", countRange(1, 3), firstArgument(str, "Parameters must be string type"), emit(OP_EXECSYS, n),
     STRING, nullptr, nullptr, 0, "SystemCommand needs at least the command"},
    // Renders a Markdown file as an HTML page.
    {"markdown2html", countRange(1, 4), untested(), emit(OP_MARKDOWN2HTML, 0, n), STRING, "Convert Markdown File",
     nullptr, popEveryArgument},
    // Renders a Markdown text as HTML.
    {"mdsnippet", countRange(1, 3), untested(), emit(OP_MARKDOWN2HTML, 1, n), STRING, "Convert Markdown Text",
     nullptr, popEveryArgument},
    // Width and height of a picture file or container.
    {"get_imagesize", exactly(1), typed(TypeCheck::eachForm2, {str | typeBit(CONTAINER)}), emit(OP_GET_IMAGESIZE),
     STRING},
};

}  // namespace

std::span<const BuiltinCallRow> fileBuiltinCalls() { return rows; }
