#pragma once
// The results that formulas of a file carry (their v, computed by the file's writer) stay true only while the
// cells the formulas read keep their values: the engine computes no formula. Writes note the cells they change;
// before a save, and around every row or column move, dropStaleResults drops the result of every read formula
// that reads a changed cell, directly or through a formula whose result it dropped, and of every formula whose
// cells cannot be told (INDIRECT, OFFSET, other workbooks, names that resolve to no cells). A check that would
// look at too many areas (thousands of formulas reading areas across the same rows) drops the result of every
// formula that reads an area. A workbook made by the engine holds no read results and notes nothing.
#include <cstdint>
#include <string>
#include <vector>

#include "excel/kept_parts.h"

// A write changed the cell (1-based) or the area of the sheet.
void noteCellChanged(Workbook& workbook, int32_t sheet, int32_t row, int32_t column);
void noteAreaChanged(Workbook& workbook, const SheetArea& area);

// Drops the results the changes noted so far make stale; the notes are then spent.
void dropStaleResults(Workbook& workbook);

// The cells a formula reads, one area per reference, names resolved through the workbook's defined names;
// false when it reads cells the text does not name (see above). `sheet` is the sheet the formula stands on,
// -1 for a defined name's text.
bool formulaReadAreas(const std::string& formula, const Workbook& workbook, int32_t sheet, std::vector<SheetArea>& areas);
