#pragma once
// Inserting, deleting and shifting rows and columns of one sheet, and the one rule by which everything that
// names cells of that sheet follows its cells: formulas of every sheet, shared-formula ranges, merged areas,
// column widths and row heights here; table refs, conditional-format ranges and the kept ranges of an opened
// file through the same calls:
//
//   GridOperation op = ...;                       // handed to every mover by the operations below
//   std::optional<GridRange> moved = moveRange(range, op);       // nullopt: all its cells are removed
//   std::optional<std::string> sqref = moveRangeList(text, op);  // "A1:B2 D4": pieces move, removed ones go
//   if (operationChangesInside(tableRange, op)) refuse;          // a table moves only as a whole
//   rewriteFormulaReferences(text, workbook, ownSheet, op);      // false: it named removed cells
//
// A range loses the rows or columns that are removed and keeps the rest (A1:A10 without row 10 is A1:A9);
// it is removed only when every one of its cells is. Insertions inside a range make it grow.
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include "excel/workbook_model.h"

enum class GridOperationKind { InsertRows, InsertColumns, DeleteRows, DeleteColumns, ShiftRight, ShiftLeft };

struct GridOperation {
    GridOperationKind kind = GridOperationKind::InsertRows;
    int32_t sheet = 0;  // index of the changed sheet in its workbook
    // Insertions: the first new row or column. Deletions: the first removed one. Shifts: the first column that
    // moves (cells from it on move right, or left over the `count` columns before it, which are removed).
    int32_t first = 1;
    int32_t count = 1;
    int32_t bandFirst = 0;  // shifts: the rows that move, 1-based, inclusive
    int32_t bandLast = 0;
};

// A rectangle of cells, 1-based and inclusive; first <= last once moved.
struct GridRange {
    int32_t firstRow = 0;
    int32_t firstColumn = 0;
    int32_t lastRow = 0;
    int32_t lastColumn = 0;
    bool operator==(const GridRange&) const = default;
};

// Where the cells of a range (one cell or many) are after the operation; nullopt when none is left. A shift
// moves a range whose rows all lie in the band; one that reaches beyond the band stays where it is, since
// its cells outside the band do not move.
std::optional<GridRange> moveRange(const GridRange& range, const GridOperation& operation);

// The cells of a range written as text ("$C$1:C3", "B2"), corners in order; nullopt when the text is no range.
std::optional<GridRange> rangeOfText(const std::string& text);

// A space-separated list of ranges as sqref attributes hold it ("$" marks ignored, written without). Pieces
// whose cells are all removed are left out; nullopt when no piece is left. A piece that is no range is kept.
std::optional<std::string> moveRangeList(const std::string& ranges, const GridOperation& operation);

// The operation would insert, delete or shift cells inside the range instead of moving it whole.
bool operationChangesInside(const GridRange& range, const GridOperation& operation);
// A shift whose band holds some but not all rows of the range and reaches its columns.
bool shiftCutsThrough(const GridRange& range, const GridOperation& operation);

// Rewrites, in place, the references of a formula text that belong to the changed sheet (`ownSheet` is the
// sheet the formula stands on, for references without a prefix). "$" marks and sheet prefixes are kept.
// Returns false, leaving the text as it was, when a single reference or a whole range names removed cells;
// with `lostAsError` such a reference becomes "#REF!" instead (Sheet1!#REF! with its prefix), as spreadsheet
// programs write it, and the call returns true.
bool rewriteFormulaReferences(std::string& formula, const Workbook& workbook, int32_t ownSheet,
                              const GridOperation& operation, bool lostAsError = false);

// The formula of a shared group's first cell as the cell `rows` down and `columns` right of it reads it; a
// reference moved off the sheet is "#REF!", as Excel writes it.
std::string sharedFormulaAt(const std::string& formula, const Workbook& workbook, int32_t sheet, int32_t rows,
                            int32_t columns);

// Gives every cell of the shared groups (group number -> its first cell, 0-based) of the sheet the formula it
// computes as a formula of its own; the copies kept of read cells follow, so their results stay.
void unshareGroups(Workbook& workbook, int32_t sheetIndex,
                   const std::unordered_map<int32_t, std::pair<int32_t, int32_t>>& firstCells);

// The formula a cell of a shared group computes (its group's first formula moved by its distance); its own
// formula for any other cell, "" when the group's first cell is gone.
std::string cellFormulaText(const Workbook& workbook, const Worksheet& sheet, int32_t rowIndex, int32_t columnIndex);

// The built-ins (codes 28 to 33). Sheet_ID checks: out-of-range "Invalid workbook index" and "Invalid sheet
// index"; then the protection; then each operation's bounds, with the texts below; then the format's limits
// and the cell budget with the texts of the writing built-ins. Nothing changes when a check fails.
void insertRows(int32_t sheetId, int32_t row, int32_t count, bool above);
void insertColumns(int32_t sheetId, int32_t column, int32_t count, bool left);
void deleteRows(int32_t sheetId, int32_t fromRow, int32_t toRow);         // toRow -1: to the last row
void deleteColumns(int32_t sheetId, int32_t fromColumn, int32_t toColumn);  // toColumn -1: to the last column
void shiftCells(int32_t sheetId, int32_t column, int32_t count, int32_t fromRow, int32_t toRow, bool right);
