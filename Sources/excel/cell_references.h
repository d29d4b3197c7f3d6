#pragma once
// Cell references as the xlsx format writes them (B3, $C$5, A1:B2, 'Other sheet'!A1, Data!A1) and the scan
// that finds the references inside a formula.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "excel/workbook_model.h"

// (row, column), 1-based, of letters followed by digits; "Invalid cell reference: " + text otherwise, also
// for a column or row beyond the int32 range.
std::pair<int32_t, int32_t> parseCellReference(const std::string& text);
// B3 for (3, 2); a negative row or column gets its "$"; column 0 gives the row digits alone.
std::string cellReferenceText(int64_t row, int64_t column);
// The parts before and after the first ":"; the whole text twice without one.
std::pair<std::string, std::string> splitRange(const std::string& text);
int32_t rangeColumnCount(const std::string& range);

// A character of a name token in a formula (a function, a defined name, a sheet prefix, a reference).
bool isFormulaNameChar(char c);

// (row, column), 0-based, of the leading letters and the digits after them; -1 for a missing part.
std::pair<int32_t, int32_t> cellRefToIndexes(const std::string& text);
// 0-based column of the leading letters; -1 when the text does not begin with a capital letter.
int32_t columnLettersToIndex(const std::string& text);

// The references of one formula cell: the formula's, in text order, then the first reference or range of
// the shared-formula range. Only real references count: not a name shaped like one before "(" (LOG10), not
// a piece of a longer name, not text inside a double-quoted string, not a token beyond XFD or row 1048576.
// A sheet prefix ('Name'!, with '' for an apostrophe, or Name!) gives the sheet of that name; a prefix that
// names no sheet gives references of sheet -1, which row and column moves never rewrite.
std::vector<CellRef> scanFormulaReferences(const std::string& formula, const std::string& sharedRange,
                                           const Workbook& workbook, int32_t defaultSheet);

// One reference or range that the scan found, with its place in the text (after any sheet prefix) and its
// "$" marks; a single reference has its corner twice. Whole columns (A:C, $B:$B) hold rows 1 to the last
// row, whole rows (3:5) columns 1 to the last column; both are ranges.
struct ReferenceSpan {
    size_t begin = 0;
    size_t end = 0;
    int32_t sheet = 0;
    bool isRange = false;
    bool wholeColumns = false;
    bool wholeRows = false;
    int32_t row1 = 0, column1 = 0, row2 = 0, column2 = 0;
    bool absoluteRow1 = false, absoluteColumn1 = false, absoluteRow2 = false, absoluteColumn2 = false;
};
// The references of a formula text in text order, as scanFormulaReferences reads them.
std::vector<ReferenceSpan> findFormulaReferences(const std::string& formula, const Workbook& workbook, int32_t defaultSheet);
// The first reference or range of a shared-formula range; false when it holds none.
bool findSharedRangeReference(const std::string& range, int32_t defaultSheet, ReferenceSpan& span);
// The text without its "$" marks ($A$1:B$2 gives A1:B2).
std::string withoutDollarMarks(const std::string& text);
// The whole text as one reference or range (A1, $A$1:B2, A:C, 3:5); false when it is none.
bool readRangeSpan(const std::string& text, ReferenceSpan& span);
// The span's text with its marks and the corners in the order it holds them ("A5", "$B:D", "3:$7").
std::string referenceSpanText(const ReferenceSpan& span);
