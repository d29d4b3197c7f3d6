#pragma once
// The one owner of the handle tables that Shutdown empties (open files, FileMaker SQL queries). A family whose
// handles live between calls and close at Shutdown registers its table here; tables that outlive Shutdown
// (MySQL connections, workbooks) do not.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct RuntimeTable {
    std::string name;
    std::function<std::vector<int32_t>()> openHandles;  // the handles open now
    std::function<void(int32_t)> close;                  // closes one handle; may throw
};

// Adds a table; a table of a name already registered replaces it in its place.
void registerRuntimeTable(RuntimeTable table);

// Every family's table, one line each; runs once, before the first clear.
void registerFamilyTables();

// Closes every open handle of every table, in registration order. A close that throws is reported on the
// console and the others still run; each handle is closed once.
void clearRuntimeTables();

// The registered tables' names, in order (tests).
std::vector<std::string> runtimeTableNames();

// Forgets every registration (tests).
void resetRuntimeTables();

// The tables of the families, registered by registerFamilyTables.
RuntimeTable openFileTable();
RuntimeTable fileMakerSqlTable();
