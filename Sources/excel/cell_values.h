#pragma once
// Writing script values into a sheet's cells and reading them back as texts; column widths, row heights,
// merged areas. Callers have checked the handle, the protection and the positions (workbook_builtins.h).
#include <cstdint>
#include <string>

#include "core/runtime_value.h"
#include "excel/workbook_model.h"

// Writes one value (integer, long, text, double, date, time, timestamp) with the named style. A refused
// value ("Unsupported value type for cell", "Number is not finite: ...", "Invalid character in workbook
// text") leaves the cell as it was.
void setCellValue(Workbook& workbook, int32_t sheetIndex, int32_t row, int32_t column, const RuntimeValue& value,
                  const std::string& styleName);
// Writes a formula; the sheet's formula index gets (or replaces) the cell's entry.
void setCellFormula(Workbook& workbook, int32_t sheetIndex, int32_t row, int32_t column, const std::string& formula,
                    const std::string& styleName);

// The cell's text: "" outside the grid or for an empty cell; numbers as "%f" (3 reads "3.000000").
std::string cellText(const Workbook& workbook, const Worksheet& sheet, int64_t row, int64_t column);
// Date, time or timestamp seconds as text, read as UTC (kind 4 standard date format, 5 "%H:%M:%S", 6 both).
std::string formatCellDateTime(int64_t seconds, int32_t kind);

void setColumnWidth(Worksheet& sheet, int64_t column, double width);
void setRowHeight(Worksheet& sheet, int64_t row, double height);

// Merges nr rows by nc columns from (row, column); refuses an area overlapping another merged one.
void mergeCells(Workbook& workbook, Worksheet& sheet, int32_t row, int32_t column, int32_t rows, int32_t columns);

double valueToDouble(const RuntimeValue& value);
int32_t valueToInt(const RuntimeValue& value);

// "Number is not finite: " + text for a NaN or infinity, before it reaches a part.
void checkFinite(double value);

// Removes the formula index entry of a cell (0-based), when it has one.
void dropFormulaEntry(Worksheet& sheet, int32_t rowIndex, int32_t columnIndex);

// Refuses, before anything changes, a write into the area (1-based, inclusive) that reaches cells of a read
// array formula other than its formula cell without reaching all of them: "Cannot change part of an array
// formula (C1:C3)".
void checkArrayWrite(const Worksheet& sheet, int32_t firstRow, int32_t firstColumn, int32_t lastRow, int32_t lastColumn);
// A write is about to replace what the cell (0-based) holds: a cell of a shared formula leaves its group (the
// group's first cell gives every other cell a formula of its own first), an array formula's cell takes its
// array with it.
void releaseCellForWrite(Workbook& workbook, int32_t sheetIndex, int32_t rowIndex, int32_t columnIndex);
