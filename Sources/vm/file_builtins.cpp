/*
 * Runs the file, zip-archive and folder operations on the machine's value stack. An operation
 * checks the depth, reads its arguments downwards from rsp, calls the library and writes any
 * result over an argument slot, so rsp alone tells which values are live. The native functions
 * give C++ callers the same operations: they push arguments, run the operation and take the result
 * off again, with keepingStack restoring rsp on failure. Zip-aware operations reach their archives
 * through runningArchives, whereas open files sit in the separate openFiles table, which
 * openFileTable exposes for shutdown.
 */
#include "vm/file_builtins.h"

#include <tinyxml2.h>

#include <stdexcept>

#include "library/files_folders.h"
#include "library/open_files.h"
#include "library/zip_archives.h"
#include "vm/host_services.h"
#include "vm/runtime_tables.h"
#include "vm/virtual_machine.h"

namespace {

RuntimeValue& top(VirtualMachine& machine) { return machine.valueStack[static_cast<size_t>(machine.rsp)]; }

void storeText(RuntimeValue& target, std::string text) {
    setValueTag(target, STRING);
    target.text = std::move(text);
}
void storeInteger(RuntimeValue& target, int32_t value) {
    setValueTag(target, INTEGER);
    target.intValue = value;
}
void storeBool(RuntimeValue& target, bool value) {
    setValueTag(target, BOOL);
    target.intValue = value ? 1 : 0;
}
void storeSeconds(RuntimeValue& target, var_types tag, int64_t value) {
    setValueTag(target, tag);
    target.longValue = value;
}

// The adapters push at rsp + 1: in place inside the stack, appended at its end.
void pushForAdapter(VirtualMachine& machine, const RuntimeValue& value) {
    // Widened to 64 bits so that rsp + 1 cannot overflow. An index equal to the size is an append:
    // with 4 values, rsp 3 gives 4 and passes, rsp 4 gives 5 and is refused.
    const int64_t index = int64_t{machine.rsp} + 1;
    if (index < 0 || index > static_cast<int64_t>(machine.valueStack.size()))
        throw std::runtime_error("Invalid rsp value for local_stack.");
    machine.push(value);
}
void pushReference(VirtualMachine& machine, int32_t reference) {
    RuntimeValue value(INTEGER);
    value.intValue = reference;
    pushForAdapter(machine, value);
}
void pushText(VirtualMachine& machine, const std::string& text) {
    RuntimeValue value(STRING);
    value.text = text;
    pushForAdapter(machine, value);
}

}  // namespace

std::vector<ZipArchiveEntry>& runningArchives(VirtualMachine& machine) {
    // A machine outside any package (bare tests, adapters before a run) shares one table of its own.
    static std::vector<ZipArchiveEntry> outsideAnyPackage;
    return machine.currentPackage ? machine.currentPackage->openZipArchives : outsideAnyPackage;
}

void openFileOp(VirtualMachine& machine) {
    machine.checkStackDepth(2, machine.pc);
    const std::string mode = machine.getstringfromstack(machine.rsp);
    const std::string path = machine.getstringfromstack(machine.rsp - 1);
    // Both arguments are gone before the open is tried. With rsp 5 the mode was at 5 and the path
    // at 4; rsp becomes 3 and the reference lands at 4, the path's old slot.
    machine.rsp -= 2;
    // Still -1 in the catch-all below means openFile failed before it claimed a slot, so no result
    // is pushed.
    int32_t reference = -1;
    try {
        openFile(runningArchives(machine), path, mode, &reference, machine.textLimit);
    } catch (const TextLimitReached& e) {
        VirtualMachine::throwTextTooLong("OPEN", e.limit);
    } catch (...) {
        // A claimed slot stays claimed (and is the result) also when its stream did not open.
        if (reference >= 0) {
            storeInteger(machine.valueStack[static_cast<size_t>(machine.rsp + 1)], reference);
            ++machine.rsp;
        }
        // The error travels on even with the reference on the stack; under nativeOpenFile,
        // keepingStack then takes that reference off again.
        throw;
    }
    storeInteger(machine.valueStack[static_cast<size_t>(machine.rsp + 1)], reference);
    ++machine.rsp;
}

void closeFileOp(VirtualMachine& machine) {
    machine.checkStackDepth(1, machine.pc);
    const int32_t reference = machine.getintfromstack(machine.rsp);
    // Popped before the close, so the reference is consumed even when closeFile throws.
    --machine.rsp;
    closeFile(reference);
}

void readFileOp(VirtualMachine& machine, bool whole, bool keepLineEnds) {
    machine.checkStackDepth(1, machine.pc);
    std::string text;
    try {
        // rsp does not move here: a failed read leaves the reference in its slot, a successful one
        // has the text replace it.
        text = readFile(machine.getintfromstack(machine.rsp), whole, keepLineEnds, machine.textLimit);
    } catch (const TextLimitReached& e) {
        VirtualMachine::throwTextTooLong(whole ? "READ" : "READLINE", e.limit);
    }
    storeText(top(machine), std::move(text));
}

void writeFileOp(VirtualMachine& machine) {
    machine.checkStackDepth(2, machine.pc);
    const std::string text = machine.getstringfromstack(machine.rsp);
    --machine.rsp;
    const int32_t reference = machine.getintfromstack(machine.rsp);
    // The reference has to be read before this line, because the result shares its slot.
    storeBool(top(machine), false);
    writeFile(reference, text);
    storeBool(top(machine), true);
}

void zipFunctionOp(VirtualMachine& machine, int32_t operation) {
    // An unknown operation returns ahead of the depth check, so it neither needs an operand nor
    // touches the stack.
    if (operation != 0 && operation != 1) return;
    machine.checkStackDepth(1, machine.pc);
    if (operation == 0) {
        RuntimeValue& path = top(machine);
        path.text = openZipBuiltin(runningArchives(machine), machine.getstringfromstack(machine.rsp));
        return;
    }
    closeZipBuiltin(runningArchives(machine), machine.getstringfromstack(machine.rsp));
    --machine.rsp;
}

void folderOp(VirtualMachine& machine, std::string (*builtin)(const std::string&)) {
    machine.checkStackDepth(1, machine.pc);
    top(machine).text = builtin(machine.getstringfromstack(machine.rsp));
}

void transferOp(VirtualMachine& machine, bool isMove) {
    machine.checkStackDepth(2, machine.pc);
    const std::string destination = machine.getstringfromstack(machine.rsp);
    const std::string source = machine.getstringfromstack(machine.rsp - 1);
    --machine.rsp;
    top(machine).text = moveOrCopyFile(runningArchives(machine), source, destination, isMove);
}

// The result says whether the selector is known, not what the query found. Selectors that take an
// operand overwrite it with their answer, while 50 to 54 take none and push, so only those make
// the stack grow.
bool fileQueryBuiltin(VirtualMachine& machine, int32_t selector, int32_t argumentCount) {
    switch (selector) {
    case 1:
        machine.checkStackDepth(1, machine.pc);
        storeSeconds(top(machine), LONG, fileSizeOfPath(machine.getstringfromstack(machine.rsp)));
        return true;
    case 2:
        machine.checkStackDepth(1, machine.pc);
        storeSeconds(top(machine), LONG, fileSizeOfReference(machine.getintfromstack(machine.rsp)));
        return true;
    case 3:
    case 5:
        machine.checkStackDepth(1, machine.pc);
        storeSeconds(top(machine), TIMESTAMP, modifiedSecondsOfPath(machine.getstringfromstack(machine.rsp)));
        return true;
    case 4:
    case 6:
        machine.checkStackDepth(1, machine.pc);
        storeSeconds(top(machine), LONG, modifiedSecondsOfReference(machine.getintfromstack(machine.rsp)));
        return true;
    case 50:
    case 51:
    case 52:
    case 53:
    case 54: {
        std::string folder;
        if (isFileMakerServer) {
            static const char* const calculations[] = {"Get(TemporaryPath)", "Get(DesktopPath)", "Get(DocumentsPath)"};
            // On the server the host is asked, with 50, 51 and 52 indexing the table as 0, 1 and
            // 2; 53 and 54 would run past its end and answer an empty text instead.
            if (selector <= 52)
                folder = requireHost("FILEINFO").evaluate(machine.hostEnvironment, calculations[selector - 50]);
        } else {
            folder = standardFolder(selector);
        }
        RuntimeValue value(STRING);
        value.text = std::move(folder);
        machine.push(value);
        return true;
    }
    case 100:
    case 101: {
        machine.checkStackDepth(1, machine.pc);
        const std::string path = machine.getstringfromstack(machine.rsp);
        auto& archives = runningArchives(machine);
        storeBool(top(machine), selector == 100 ? fileExistsBuiltin(archives, path) : directoryExistsBuiltin(archives, path));
        return true;
    }
    case 102: {
        int32_t mode = 0;
        // The mode is optional and lies above the path. Popping it leaves the path on top, where
        // the code below expects it in both cases; without it the mode is 0.
        if (argumentCount >= 2) {
            machine.checkStackDepth(2, machine.pc);
            mode = machine.getintfromstack(machine.rsp);
            --machine.rsp;
        }
        machine.checkStackDepth(1, machine.pc);
        storeText(top(machine), listFilesText(runningArchives(machine), machine.getstringfromstack(machine.rsp), mode));
        return true;
    }
    default:
        return false;
    }
}

std::vector<std::string> List_files(VirtualMachine& machine, const std::string& path, int32_t mode) {
    // Picks the library's overload by its archive-table argument, so this is no recursion.
    return List_files(runningArchives(machine), path, mode);
}

// Runs one adapter's pushes and built-in; a failure leaves the stack as it was before the pushes.
template <class Body>
auto keepingStack(VirtualMachine& machine, Body body) {
    // Only the index is saved, not the values above it. It is restored on failure alone, so a body
    // that succeeds must pop whatever it pushed.
    const int32_t before = machine.rsp;
    try {
        return body();
    } catch (...) {
        machine.rsp = before;
        throw;
    }
}

int32_t nativeOpenFile(VirtualMachine& machine, const std::string& path, const std::string& mode) {
    return keepingStack(machine, [&] {
        pushText(machine, path);
        pushText(machine, mode);
        openFileOp(machine);
        const int32_t reference = machine.getintfromstack(machine.rsp);
        --machine.rsp;
        return reference;
    });
}

void nativeCloseFile(VirtualMachine& machine, int32_t reference) {
    keepingStack(machine, [&] {
        pushReference(machine, reference);
        closeFileOp(machine);
    });
}

std::string nativeReadFile(VirtualMachine& machine, int32_t reference) {
    return keepingStack(machine, [&] {
        pushReference(machine, reference);
        readFileOp(machine, true, true);
        std::string text = std::move(top(machine).text);
        --machine.rsp;
        return text;
    });
}

void nativeWriteFile(VirtualMachine& machine, int32_t reference, const std::string& text) {
    keepingStack(machine, [&] {
        pushReference(machine, reference);
        pushText(machine, text);
        writeFileOp(machine);
        // Drops the BOOL: callers learn of a failed write from the exception.
        --machine.rsp;
    });
}

std::unique_ptr<tinyxml2::XMLDocument> nativeParseXmlFile(VirtualMachine& machine, int32_t reference) {
    const std::string text = nativeReadFile(machine, reference);
    auto document = std::make_unique<tinyxml2::XMLDocument>(true, tinyxml2::PRESERVE_WHITESPACE);
    // An empty text is an error for tinyxml2 too, so an empty file raises instead of giving an
    // empty document.
    if (document->Parse(text.c_str()) != tinyxml2::XML_SUCCESS) {
        const std::string error = document->ErrorStr();
        throw std::runtime_error("Failed to parse XML content: " + error);
    }
    return document;
}

// Shutdown destroys every slot, closing its streams and its reader; nothing pending is written.
RuntimeTable openFileTable() {
    return RuntimeTable{"open files",
                        [] {
                            std::vector<int32_t> slots;
                            // Lists every index without asking whether the slot is in use.
                            for (size_t i = 0; i < openFiles.size(); ++i) slots.push_back(static_cast<int32_t>(i));
                            return slots;
                        },
                        [](int32_t slot) {
                            if (slot < 0 || static_cast<size_t>(slot) >= openFiles.size()) return;
                            openFiles[static_cast<size_t>(slot)] = FileSlot();
                            // Emptied slots keep their place so the other indexes stay valid; the
                            // table itself goes with its last index. With 3 slots, 0 and 1 are
                            // only reset and 2 clears it.
                            if (static_cast<size_t>(slot) + 1 == openFiles.size()) clearOpenFiles();
                        }};
}
