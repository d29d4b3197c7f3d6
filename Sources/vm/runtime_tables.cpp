/*
 * Keeps the list of handle tables and closes what is still open in them. Registration fills one
 * list, and clearRuntimeTables walks it, asking each table for its open handles and closing them
 * one by one. The families' tables are added on the first clear at the latest, guarded by a flag
 * that shares its lifetime with the list.
 */
#include "vm/runtime_tables.h"

#include <exception>

#include "common/console_output.h"
#include "excel/drawings.h"

namespace {

// Built on first call, so a registration made during static initialisation in another file still
// finds a ready list.
std::vector<RuntimeTable>& tables() {
    static std::vector<RuntimeTable> registered;
    return registered;
}

bool familiesRegistered = false;

}  // namespace

void registerRuntimeTable(RuntimeTable table) {
    for (RuntimeTable& existing : tables()) {
        if (existing.name == table.name) {
            existing = std::move(table);
            return;
        }
    }
    tables().push_back(std::move(table));
}

void registerFamilyTables() {
    if (familiesRegistered) return;
    familiesRegistered = true;
    registerRuntimeTable(openFileTable());
    registerRuntimeTable(fileMakerSqlTable());
    registerRuntimeTable({"temporary pictures", temporaryPictureHandles, removeTemporaryPictureHandle});
}

void clearRuntimeTables() {
    registerFamilyTables();
    for (const RuntimeTable& table : tables()) {
        // The handles are gathered before the first close, so closing may change the family's
        // table without upsetting this loop.
        std::vector<int32_t> handles;
        try {
            if (table.openHandles) handles = table.openHandles();
        } catch (const std::exception& error) {
            consoleOutput << "ERROR: " << table.name << ": " << error.what() << "\n";
            continue;
        }
        for (const int32_t handle : handles) {
            try {
                table.close(handle);
            } catch (const std::exception& error) {
                consoleOutput << "ERROR: " << table.name << " " << handle << ": " << error.what() << "\n";
            } catch (...) {
                consoleOutput << "ERROR: " << table.name << " " << handle << ": unknown failure\n";
            }
        }
    }
}

std::vector<std::string> runtimeTableNames() {
    std::vector<std::string> names;
    for (const RuntimeTable& table : tables()) names.push_back(table.name);
    return names;
}

void resetRuntimeTables() {
    tables().clear();
    // Reset together with the list; otherwise the next clear would skip registration and find no
    // tables.
    familiesRegistered = false;
}

// The families' tables stand in their own files: the open files in vm/file_builtins.cpp, the FileMaker SQL
// queries in vm/sql_builtins.cpp.
