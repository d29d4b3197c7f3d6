#pragma once
// Excel tables of a sheet: defining one from a script's JSON options, the table part written for it, and
// the tables read back from an opened package (written back from the part as read).
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "excel/workbook_model.h"

namespace tinyxml2 {
class XMLDocument;
class XMLElement;
}  // namespace tinyxml2

// A plain range: first row and column, last row and column, 1-based, first <= last.
struct CellRange {
    int32_t firstRow = 0, firstColumn = 0, lastRow = 0, lastColumn = 0;
};
// A2:D9 (also with '$' marks); false for anything else or a corner beyond the format's limits.
bool parseCellRange(const std::string& text, CellRange& range);
std::string cellRangeText(const CellRange& range);

// Whether Excel takes the text as a table name: a letter, '_' or '\' first, then letters, digits, '_'
// and '.', at most 255 characters, and no cell reference in the A1 or the R1C1 form.
bool isUsableTableName(const std::string& name);

// The table's new id; the sheet index must be valid. Refuses, before anything changes, missing fields, a
// name Excel cannot use or that a table or defined name of the workbook already has (ignoring case), a
// ref that is no range or overlaps another table of the sheet, and columnNames of another count than the
// ref's columns. Without columnNames and with useHeaderData (the default) the names come from the header
// row, whose empty and number cells then receive their names as texts.
int32_t defineTable(Workbook& workbook, int32_t sheetIndex, const nlohmann::json& options);

// The part text of a table defined here, without a declaration.
std::string writeTablePart(const WorkbookTable& table);
// The whole archive entry of a table: the declaration and writeTablePart, or the part as read, its ranges
// moved by as much as a row or column operation moved the table.
std::string tablePartEntry(const WorkbookTable& table);

// The worksheet's tablePart stubs ("Imported", empty ref) with their relationship ids.
void readTableStubs(const tinyxml2::XMLElement* worksheetRoot, Worksheet& sheet);
// Fills a stub from its parsed part and keeps the part's text for writing it back.
void readTablePart(const tinyxml2::XMLDocument& document, WorkbookTable& table);

// Gives the tables without one a relationship id that no table or read relationship of the sheet holds
// (counting from 2 when the sheet has anchors, else from 1), their target and their part name.
void assignTableRelationships(Worksheet& sheet);
// Appends each table's entry of the sheet and, unless one is there, its content-type Override.
void appendTableParts(Workbook& workbook, const Worksheet& sheet, std::vector<std::pair<std::string, std::string>>& parts);

namespace excel {
// excel_definetable: "Invalid SheetID or workbook is not active.", "Invalid SheetID", the protection, then
// defineTable; the id is not handed back.
void defineTable(int32_t sheetId, const nlohmann::json& options);
// excel_counttables: the tables defined since the workbook was created or opened; "Invalid Excel_ID.".
int32_t countTables(int32_t excelId);
}  // namespace excel
