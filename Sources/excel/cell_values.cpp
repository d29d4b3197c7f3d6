/*
 * Puts values, formulas and merged areas into a sheet's grid, turns cells back into text and
 * converts script values to numbers. A write runs in a fixed order: refuse what cannot be stored,
 * pick the style, release what the cell belonged to, then fill the cell. Refusals come first
 * because nothing is rolled back. The formula index is shared state: a vector of entries plus a
 * map from a cell key to its position there, which setCellFormula and dropFormulaEntry must keep
 * in step. Cell writes take 1-based positions, while the keys and the release and drop helpers
 * work with 0-based ones.
 */
#include "excel/cell_values.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <stdexcept>

#include "common/shared_time.h"
#include "core/global_tables.h"
#include "excel/cell_references.h"
#include "excel/formula_results.h"
#include "excel/kept_parts.h"
#include "excel/row_column_operations.h"
#include "excel/styles.h"
#include "library/number_text.h"

// Throws for NaN and for both infinities. Double cell values, column widths and row heights pass
// through it before they are stored.
void checkFinite(double value)
{
    if (!std::isfinite(value)) throw std::invalid_argument("Number is not finite: " + doubleToText(value));
}

// Packs a 0-based position into one number, the row in the upper 32 bits and the column in the
// lower: row 2, column 3 gives 0x0000000200000003. The kept cells and the array formula list use
// the same layout, which checkArrayWrite unpacks again.
static uint64_t formulaKey(int32_t rowIndex, int32_t columnIndex)
{
    // Each part is cast to uint32_t first, so a negative column cannot spread its sign bits over
    // the row half.
    return (static_cast<uint64_t>(static_cast<uint32_t>(rowIndex)) << 32) | static_cast<uint32_t>(columnIndex);
}

// Takes the entry out of both the vector and the position map. The order of the remaining entries
// is not preserved, so no code may rely on it. A cell without an entry is left alone.
void dropFormulaEntry(Worksheet& sheet, int32_t rowIndex, int32_t columnIndex)
{
    if (sheet.formulaIndexPositions.empty()) return;
    auto found = sheet.formulaIndexPositions.find(formulaKey(rowIndex, columnIndex));
    if (found == sheet.formulaIndexPositions.end()) return;
    // The position is copied before the erase, which invalidates the iterator.
    const size_t position = found->second;
    sheet.formulaIndexPositions.erase(found);
    // The last entry takes the freed place, so a removal costs the same however many formulas the sheet has.
    const size_t last = sheet.formulaIndex.size() - 1;
    // With five entries, removing position 1 moves entry 4 there. When the removed entry is itself
    // the last, the move must be skipped: it would put the key just erased back into the map.
    if (position != last) {
        sheet.formulaIndex[position] = std::move(sheet.formulaIndex[last]);
        // The moved entry's key is rebuilt from its own 0-based row and column, so the map points
        // to its new place.
        sheet.formulaIndexPositions[formulaKey(sheet.formulaIndex[position].row, sheet.formulaIndex[position].column)] = position;
    }
    sheet.formulaIndex.pop_back();
}

// Intersects the write area with the range of each array formula. For an array C1:C3 whose formula
// sits in C1, writing C1 alone or A1:D5 passes, while C2 alone or C1:C2 throws.
void checkArrayWrite(const Worksheet& sheet, int32_t firstRow, int32_t firstColumn, int32_t lastRow, int32_t lastColumn)
{
    if (!sheet.kept || sheet.kept->arrayFormulas.empty()) return;
    for (uint64_t key : sheet.kept->arrayFormulas) {
        const auto found = sheet.kept->cells.find(key);
        // A listed key without a kept cell, or one whose range text cannot be read, restricts
        // nothing.
        if (found == sheet.kept->cells.end()) continue;
        const std::optional<GridRange> area = rangeOfText(found->second.arrayRef);
        if (!area) continue;
        const int32_t top = area->firstRow, left = area->firstColumn, bottom = area->lastRow, right = area->lastColumn;
        // The larger of the starts and the smaller of the ends give the common part. A start
        // beyond its end means the areas do not touch.
        const int32_t fromRow = std::max(firstRow, top), toRow = std::min(lastRow, bottom);
        const int32_t fromColumn = std::max(firstColumn, left), toColumn = std::min(lastColumn, right);
        if (fromRow > toRow || fromColumn > toColumn) continue;
        const bool whole = fromRow == top && toRow == bottom && fromColumn == left && toColumn == right;
        // The key holds 0-based positions and the areas are 1-based, hence the added 1.
        const int32_t formulaRow = static_cast<int32_t>(key >> 32) + 1, formulaColumn = static_cast<int32_t>(key & 0xFFFFFFFFu) + 1;
        const bool formulaCellAlone = fromRow == toRow && fromColumn == toColumn && fromRow == formulaRow && fromColumn == formulaColumn;
        if (!whole && !formulaCellAlone)
            throw std::invalid_argument("Cannot change part of an array formula (" + found->second.arrayRef + ")");
    }
}

// Must run before the new content goes in, since it looks at the old formula and shared range to
// decide what to release.
void releaseCellForWrite(Workbook& workbook, int32_t sheetIndex, int32_t rowIndex, int32_t columnIndex)
{
    Worksheet& sheet = workbook.sheets[static_cast<size_t>(sheetIndex)];
    Cell* cell = heldCell(sheet, static_cast<size_t>(rowIndex), static_cast<size_t>(columnIndex));
    if (cell && cell->sharedFormula) {
        // A cell with both a formula and a range text is the one that defines the group, so the
        // group has to be split up before that formula disappears. Any other member only drops its
        // own marks.
        if (!cell->formula.empty() && !cell->sharedFormulaRef.empty()) {
            unshareGroups(workbook, sheetIndex, {{cell->sharedFormulaIndex, {rowIndex, columnIndex}}});
        } else {
            cell->sharedFormula = false;
            cell->sharedFormulaRef.clear();
            cell->sharedFormulaIndex = -1;
        }
    }
    // An array formula written over goes whole: its range and what was read of its cell.
    KeptCell* read = keptCellAt(sheet, rowIndex, columnIndex);
    if (!read || read->arrayRef.empty()) return;
    // The flag has to be set before the erase below, because read points into the map entry that
    // goes away there.
    if (read->cachedResult && workbook.kept) workbook.kept->resultsDropped = true;
    const uint64_t key = formulaKey(rowIndex, columnIndex);
    // The list and the map lose the key together, so checkArrayWrite no longer guards the old
    // range.
    std::erase(sheet.kept->arrayFormulas, key);
    sheet.kept->cells.erase(key);
}

// Position of the style a write with this name gives, raising its use count.
static int32_t styleForWrite(Workbook& workbook, const std::string& styleName)
{
    // Style 0 is the default and is taken by position, without a name lookup. It must exist,
    // otherwise the write fails before the cell changes.
    if (styleName == "Default") {
        if (workbook.styles.empty()) throw std::runtime_error("No default style found.");
        ++workbook.styles[0].useCount;
        return 0;
    }
    return resolveStyleName(workbook, styleName);
}

// The first switch only validates and the second stores. Everything that can refuse the value or
// the position stands between them, before the cell is touched.
void setCellValue(Workbook& workbook, int32_t sheetIndex, int32_t row, int32_t column, const RuntimeValue& value,
                  const std::string& styleName)
{
    switch (value.type) {
    case INTEGER: case LONG: case DATE: case TIME: case TIMESTAMP: break;
    case DOUBLE: checkFinite(value.doubleValue); break;
    case STRING: checkUtf8Text(value.text); break;
    default: throw std::invalid_argument("Unsupported value type for cell");
    }
    // Checked before the style is looked up, so a write refused here does not raise a use count.
    checkArrayWrite(workbook.sheets[static_cast<size_t>(sheetIndex)], row, column, row, column);
    int32_t style = styleForWrite(workbook, styleName);
    // The kinds are 1 for a date, 2 for a time and 3 for a timestamp. For these the style comes
    // from dateStyleIndex instead of the plain one.
    int32_t dateKind = value.type == DATE ? 1 : value.type == TIME ? 2 : value.type == TIMESTAMP ? 3 : 0;
    if (dateKind) style = dateStyleIndex(workbook, styleName, dateKind);
    // An empty text adds no shared string. The 0 then serves as a filler that the empty branch
    // below does not read.
    const int32_t textIndex = value.type == STRING && !value.text.empty() ? addSharedString(workbook, value.text) : 0;

    Worksheet& sheet = workbook.sheets[static_cast<size_t>(sheetIndex)];
    releaseCellForWrite(workbook, sheetIndex, row - 1, column - 1);
    Cell& cell = cellForWrite(sheet, row, column);
    // A plain value replaces any formula, so the index must not keep references for a formula the
    // cell no longer has.
    dropFormulaEntry(sheet, row - 1, column - 1);
    noteCellChanged(workbook, sheetIndex, row, column);
    cell.styleIndex = style;
    cell.empty = false;
    cell.formula.clear();
    switch (value.type) {
    case INTEGER: cell.kind = CELL_NUMBER; cell.number = value.intValue; break;
    case LONG: cell.kind = CELL_NUMBER; cell.number = static_cast<double>(value.longValue); break;
    case DOUBLE: cell.kind = CELL_NUMBER; cell.number = value.doubleValue; break;
    case STRING:
        if (value.text.empty()) {
            // A cell without a value still exists and is written with its style, as the reader holds one.
            cell.empty = true;
            // CELL_NONE marks a cell that never held anything, so it gets a real kind. A cell with
            // another kind keeps it, and the empty flag alone makes it read as "".
            if (cell.kind == CELL_NONE) cell.kind = CELL_NUMBER;
        } else { cell.kind = CELL_TEXT; cell.sharedStringIndex = textIndex; }
        break;
    case DATE: cell.kind = CELL_DATE; cell.seconds = value.longValue; break;
    case TIME: cell.kind = CELL_TIME; cell.seconds = value.longValue; break;
    default: cell.kind = CELL_TIMESTAMP; cell.seconds = value.longValue; break;
    }
}

// Checks the text and the array ranges first, then replaces the cell's content and its index
// entry. A cell that already has an entry keeps its position in the index.
void setCellFormula(Workbook& workbook, int32_t sheetIndex, int32_t row, int32_t column, const std::string& formula,
                    const std::string& styleName)
{
    checkPartText(formula);
    Worksheet& sheet = workbook.sheets[static_cast<size_t>(sheetIndex)];
    checkArrayWrite(sheet, row, column, row, column);
    const int32_t style = styleForWrite(workbook, styleName);
    releaseCellForWrite(workbook, sheetIndex, row - 1, column - 1);
    Cell& cell = cellForWrite(sheet, row, column);
    cell.styleIndex = style;
    FormulaIndexEntry entry{row - 1, column - 1, scanFormulaReferences(formula, "", workbook, sheetIndex), -1};
    // The proposed position is the current size of the vector, which is exactly where push_back
    // puts a new entry. If the key exists, try_emplace changes nothing and the old entry is
    // overwritten in place.
    auto [place, added] = sheet.formulaIndexPositions.try_emplace(formulaKey(row - 1, column - 1), sheet.formulaIndex.size());
    if (added) sheet.formulaIndex.push_back(std::move(entry));
    else sheet.formulaIndex[place->second] = std::move(entry);
    cell.kind = CELL_NUMBER;
    cell.formula = formula;
    cell.empty = false;
    // A result read from the file belongs to the old formula and must go. The workbook flag is
    // raised only when there was one to forget.
    if (KeptCell* kept = keptCellAt(sheet, row - 1, column - 1); kept && forgetCachedResult(*kept) && workbook.kept)
        workbook.kept->resultsDropped = true;
    noteCellChanged(workbook, sheetIndex, row, column);
}

// Fills time fields from the seconds and formats them by kind; 3661 seconds as CELL_TIME gives
// "01:01:01". Any kind other than date or time gets both parts.
std::string formatCellDateTime(int64_t seconds, int32_t kind)
{
    std::tm fields{};
    secondsToTimeFields(seconds, fields);
    const std::string format = kind == CELL_DATE ? standardDateFormat
                               : kind == CELL_TIME ? std::string("%H:%M:%S")
                                                   : standardDateFormat + " %H:%M:%S";
    char buffer[80];
    const size_t length = std::strftime(buffer, sizeof buffer, format.c_str(), &fields);
    // strftime returns 0 when the text does not fit, and the buffer content is then undefined.
    // Building the string from the length gives "" in that case.
    return std::string(buffer, length);
}

// The empty flag is tested before the kind, so covered cells of a merged area, which carry the
// text kind, read as "".
std::string cellText(const Workbook& workbook, const Worksheet& sheet, int64_t row, int64_t column)
{
    const Cell* cell = cellAt(sheet, row, column);
    if (!cell || cell->empty) return "";
    switch (cell->kind) {
    case CELL_TEXT: return sharedStringAt(workbook, cell->sharedStringIndex);
    case CELL_NUMBER: return doubleToText(cell->number);
    case CELL_DATE: case CELL_TIME: case CELL_TIMESTAMP: return formatCellDateTime(cell->seconds, cell->kind);
    default: return "";
    }
}

void setColumnWidth(Worksheet& sheet, int64_t column, double width)
{
    checkColumnNumber(column);
    checkFinite(width);
    // Columns skipped on the way get a width of 10.0: setting column 5 on an empty list gives four
    // entries of 10.0 and then the new width. The checks above come before the cast and the
    // resize, which a negative number would turn into a huge size.
    if (sheet.columnWidths.size() < static_cast<size_t>(column)) sheet.columnWidths.resize(static_cast<size_t>(column), 10.0);
    sheet.columnWidths[static_cast<size_t>(column) - 1] = width;
}

void setRowHeight(Worksheet& sheet, int64_t row, double height)
{
    checkRowNumber(row);
    checkFinite(height);
    // Skipped rows are filled with 0.0, unlike columns.
    if (sheet.rowHeights.size() < static_cast<size_t>(row)) sheet.rowHeights.resize(static_cast<size_t>(row), 0.0);
    sheet.rowHeights[static_cast<size_t>(row) - 1] = height;
}

// A covered cell's text as the joined text takes it: shared text or number; nothing for other kinds.
static std::string mergePieceText(const Workbook& workbook, const Cell& cell)
{
    if (cell.empty) return "";
    if (cell.kind == CELL_TEXT) return sharedStringAt(workbook, cell.sharedStringIndex);
    if (cell.kind == CELL_NUMBER) return doubleToText(cell.number);
    return "";
}

// Works in three stages: refuse bad or overlapping areas, mark the covered cells, then settle the
// top-left cell. If only the top-left cell may hold a value, it stays as it is; otherwise the
// pieces are joined into one shared string.
void mergeCells(Workbook& workbook, Worksheet& sheet, int32_t row, int32_t column, int32_t rows, int32_t columns)
{
    checkRowNumber(row);
    checkColumnNumber(column);
    // A single cell is not a merge. A count below 2 in just one direction means one row or one
    // column.
    if (rows < 2 && columns < 2) return;
    // Computed in 64 bits, so a large count cannot overflow before the range check: row 3 with 4
    // rows ends at row 6.
    const int64_t lastRow = rows > 1 ? int64_t{row} + rows - 1 : row;
    const int64_t lastColumn = columns > 1 ? int64_t{column} + columns - 1 : column;
    checkRowNumber(lastRow);
    checkColumnNumber(lastColumn);
    // Another merged area that overlaps this one (other than the same area) is refused before any change.
    for (size_t r = 0; r < sheet.rows.size(); ++r) {
        for (size_t c = 0; c < sheet.rows[r].size(); ++c) {
            const Cell& cell = sheet.rows[r][c];
            if (cell.covered || (cell.mergeRows == 0 && cell.mergeColumns == 0)) continue;
            // The row comes from the position in sheet.rows, but the column from the cell itself,
            // because c is only its place among the held cells.
            const int64_t top = static_cast<int64_t>(r) + 1, left = int64_t{cell.column} + 1;
            // A stored count of 0 stands for 1: B2 with 0 rows and 3 columns covers B2:D2.
            const int64_t bottom = top + std::max(1, cell.mergeRows) - 1, right = left + std::max(1, cell.mergeColumns) - 1;
            const bool same = top == row && left == column && bottom == lastRow && right == lastColumn;
            // Two areas overlap when each starts no later than the other ends, in both directions.
            // Merging exactly the same area again is allowed.
            if (!same && top <= lastRow && bottom >= row && left <= lastColumn && right >= column)
                throw std::invalid_argument("Merged area overlaps the merged area " + cellReferenceText(top, left) + ":" +
                                            cellReferenceText(bottom, right));
        }
    }
    checkArrayWrite(sheet, row, column, static_cast<int32_t>(lastRow), static_cast<int32_t>(lastColumn));
    // The index is the distance from the first sheet, so the sheet passed in must be an element of
    // workbook.sheets and not a copy.
    const int32_t sheetIndex = static_cast<int32_t>(&sheet - workbook.sheets.data());
    // Every cell of the area is held: the covered ones are written with their style.
    ensureArea(workbook, sheet, row, column, static_cast<int32_t>(lastRow), static_cast<int32_t>(lastColumn));
    noteAreaChanged(workbook, {sheetIndex, row, column, static_cast<int32_t>(lastRow),
                               static_cast<int32_t>(lastColumn)});
    // This reference stays in use through the loops below, so the area's cells have to exist
    // already; a row that grew could move them.
    Cell& top = cellForWrite(sheet, row, column);
    top.mergeRows = rows > 1 ? rows : 0;
    top.mergeColumns = columns > 1 ? columns : 0;
    // The cells the area covers, row by row; a cell holds a value when it is neither blank nor empty.
    bool othersHoldValues = false;
    for (int64_t r = row; r <= lastRow && !othersHoldValues; ++r)
        for (int64_t c = column; c <= lastColumn && !othersHoldValues; ++c) {
            const Cell& cell = cellForWrite(sheet, static_cast<int32_t>(r), static_cast<int32_t>(c));
            othersHoldValues = (r != row || c != column) && cell.kind != CELL_NONE && !cell.empty;
        }
    std::string joined;
    if (othersHoldValues) {
        // The top-left cell's part is its text as excel_getcell gives it, so a date there is not lost.
        joined = cellText(workbook, sheet, row, column);
        // This is the separator after the first piece. A 2 by 2 area holding a, b, c, d gives "a
        // b", a carriage return and "c d"; blank cells still add their separators.
        if (rows > 1 && columns < 2) joined += "\r";
        else if (columns > 1) joined += " ";
    }
    for (int64_t r = row; r <= lastRow; ++r) {
        for (int64_t c = column; c <= lastColumn; ++c) {
            if (r == row && c == column) continue;
            releaseCellForWrite(workbook, sheetIndex, static_cast<int32_t>(r) - 1, static_cast<int32_t>(c) - 1);
            Cell& cell = cellForWrite(sheet, static_cast<int32_t>(r), static_cast<int32_t>(c));
            if (othersHoldValues) {
                joined += mergePieceText(workbook, cell);
                if (c < lastColumn) joined += " ";
                else if (r < lastRow) joined += "\r";
            }
            // Covered cells lose their formula, so their index entries go as well.
            dropFormulaEntry(sheet, static_cast<int32_t>(r) - 1, static_cast<int32_t>(c) - 1);
            cell.covered = true;
            cell.empty = true;
            cell.kind = CELL_TEXT;
            cell.formula.clear();
            // The origin is stored 1-based, unlike cell.column.
            cell.mergeOriginRow = row;
            cell.mergeOriginColumn = column;
            cell.styleIndex = top.styleIndex;
        }
    }
    top.covered = false;
    if (!othersHoldValues) {
        // Over blank cells the top-left cell keeps what it holds; one that never held anything still exists,
        // so that the area is written.
        if (top.kind == CELL_NONE) {
            top.kind = CELL_NUMBER;
            top.empty = true;
        }
        return;
    }
    // The top-left cell is released only on this path, since the path above leaves its formula in
    // force.
    releaseCellForWrite(workbook, sheetIndex, row - 1, column - 1);
    dropFormulaEntry(sheet, row - 1, column - 1);
    top.kind = CELL_TEXT;
    top.formula.clear();
    top.sharedStringIndex = addSharedString(workbook, joined);
}

// Texts are read by strtod, which takes the leading number and ignores the rest: "12abc" gives 12.
// Date and time types are refused.
double valueToDouble(const RuntimeValue& value)
{
    switch (value.type) {
    case INTEGER: return value.intValue;
    case LONG: return static_cast<double>(value.longValue);
    case DOUBLE: return value.doubleValue;
    case BOOL: return value.intValue != 0 ? 1.0 : 0.0;
    case STRING: {
        // errno is cleared first because strtod sets it on a range error but does not reset it on
        // success.
        errno = 0;
        char* end = nullptr;
        const double result = std::strtod(value.text.c_str(), &end);
        // An unmoved end pointer means no number was found, which includes an empty text.
        if (end == value.text.c_str()) throw std::invalid_argument("Invalid string value for conversion to double: " + value.text);
        if (errno == ERANGE) throw std::out_of_range("String value out of range for conversion to double: " + value.text);
        return result;
    }
    default: throw std::invalid_argument("Unsupported type for conversion to double.");
    }
}

// Stricter than valueToDouble for texts: the whole text must be a decimal integer, so "12abc" and
// "2.5" are refused.
int32_t valueToInt(const RuntimeValue& value)
{
    switch (value.type) {
    case INTEGER: return value.intValue;
    case LONG:
        if (value.longValue < INT32_MIN || value.longValue > INT32_MAX)
            throw std::out_of_range("Long value out of range for conversion to int: " + std::to_string(value.longValue));
        return static_cast<int32_t>(value.longValue);
    case DOUBLE: {
        // std::round takes halves away from zero: 2.5 gives 3 and -2.5 gives -3. The range is
        // tested after rounding, so 2147483647.4 still fits.
        const double rounded = std::round(value.doubleValue);
        // Written as a negated range test so that NaN, for which both comparisons are false, is
        // refused too.
        if (!(rounded >= -2147483648.0 && rounded <= 2147483647.0))
            throw std::out_of_range("Float value out of range for conversion to int: " + doubleToText(value.doubleValue));
        return static_cast<int32_t>(rounded);
    }
    case BOOL: return value.intValue != 0 ? 1 : 0;
    case STRING: {
        errno = 0;
        char* end = nullptr;
        const long long result = std::strtoll(value.text.c_str(), &end, 10);
        if (end == value.text.c_str() || *end != '\0')
            throw std::invalid_argument("Invalid string value for conversion to int: " + value.text);
        // long long is wider than the result, so the int32 limits are tested besides errno.
        if (errno == ERANGE || result < INT32_MIN || result > INT32_MAX)
            throw std::out_of_range("String value out of range for conversion to int: " + value.text);
        return static_cast<int32_t>(result);
    }
    default: throw std::invalid_argument("Unsupported type for conversion to int.");
    }
}
