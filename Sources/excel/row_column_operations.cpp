#include "excel/row_column_operations.h"

#include <algorithm>
#include <map>
#include <unordered_map>
#include <utility>
#include <stdexcept>
#include <vector>

#include "excel/cell_references.h"
#include "excel/kept_parts.h"
#include "excel/sheet_protection.h"

namespace {

using Kind = GridOperationKind;

// An insertion at `at`: every position from it on moves by n.
void insertAlong(int32_t& first, int32_t& last, int32_t at, int32_t n)
{
    if (first >= at) first += n;
    if (last >= at) last += n;
}

// The positions a .. a + n - 1 go: what lies after them moves back by n, what lies inside them is cut off
// the span. False when the whole span lay inside them.
bool deleteAlong(int32_t& first, int32_t& last, int32_t a, int32_t n)
{
    const int32_t b = a + n - 1;
    if (first >= a && last <= b) return false;
    first = first < a ? first : first > b ? first - n : a;
    last = last > b ? last - n : last < a ? last : a - 1;
    return true;
}

// After an insertion: a span pushed wholly past the sheet's end is gone, one reaching past it ends there.
bool clampAlong(int32_t& first, int32_t& last, int32_t limit)
{
    if (first > limit) return false;
    last = std::min(last, limit);
    return true;
}

bool rowsInBand(const GridRange& range, const GridOperation& op)
{
    return range.firstRow >= op.bandFirst && range.lastRow <= op.bandLast;
}

bool rowsMeetBand(const GridRange& range, const GridOperation& op)
{
    return range.firstRow <= op.bandLast && range.lastRow >= op.bandFirst;
}

GridRange normalized(GridRange range)
{
    if (range.firstRow > range.lastRow) std::swap(range.firstRow, range.lastRow);
    if (range.firstColumn > range.lastColumn) std::swap(range.firstColumn, range.lastColumn);
    return range;
}

std::string rangeText(const GridRange& range)
{
    std::string text = cellReferenceText(range.firstRow, range.firstColumn);
    if (range.lastRow != range.firstRow || range.lastColumn != range.firstColumn) {
        text += ':';
        text += cellReferenceText(range.lastRow, range.lastColumn);
    }
    return text;
}

// A whole column is untouched by row moves and a whole row by column moves and shifts: they never cut it.
bool operationLeavesWhole(const ReferenceSpan& span, const GridOperation& op)
{
    const bool rowOperation = op.kind == Kind::InsertRows || op.kind == Kind::DeleteRows;
    return (span.wholeColumns && rowOperation) || (span.wholeRows && !rowOperation);
}

// The span's new text, its marks kept and its corners in the order they were written; false when its cells
// are all removed. Whole columns and whole rows stay whole.
bool movedSpanText(const ReferenceSpan& span, const GridOperation& op, std::string& text)
{
    if (operationLeavesWhole(span, op)) {
        text = referenceSpanText(span);
        return true;
    }
    const std::optional<GridRange> moved = moveRange({span.row1, span.column1, span.row2, span.column2}, op);
    if (!moved) return false;
    const bool rowsReversed = span.row1 > span.row2, columnsReversed = span.column1 > span.column2;
    ReferenceSpan result = span;
    result.row1 = rowsReversed ? moved->lastRow : moved->firstRow;
    result.row2 = rowsReversed ? moved->firstRow : moved->lastRow;
    result.column1 = columnsReversed ? moved->lastColumn : moved->firstColumn;
    result.column2 = columnsReversed ? moved->firstColumn : moved->lastColumn;
    text = referenceSpanText(result);
    return true;
}

}  // namespace

std::optional<GridRange> moveRange(const GridRange& input, const GridOperation& op)
{
    GridRange range = normalized(input);
    switch (op.kind) {
    case Kind::InsertRows:
        insertAlong(range.firstRow, range.lastRow, op.first, op.count);
        if (!clampAlong(range.firstRow, range.lastRow, kMaxSheetRows)) return std::nullopt;
        return range;
    case Kind::InsertColumns:
        insertAlong(range.firstColumn, range.lastColumn, op.first, op.count);
        if (!clampAlong(range.firstColumn, range.lastColumn, kMaxSheetColumns)) return std::nullopt;
        return range;
    case Kind::DeleteRows:
        if (!deleteAlong(range.firstRow, range.lastRow, op.first, op.count)) return std::nullopt;
        return range;
    case Kind::DeleteColumns:
        if (!deleteAlong(range.firstColumn, range.lastColumn, op.first, op.count)) return std::nullopt;
        return range;
    case Kind::ShiftRight:
        if (!rowsInBand(range, op)) return range;
        insertAlong(range.firstColumn, range.lastColumn, op.first, op.count);
        if (!clampAlong(range.firstColumn, range.lastColumn, kMaxSheetColumns)) return std::nullopt;
        return range;
    case Kind::ShiftLeft:
        if (!rowsInBand(range, op)) return range;
        if (!deleteAlong(range.firstColumn, range.lastColumn, op.first - op.count, op.count)) return std::nullopt;
        return range;
    }
    return range;
}

std::optional<std::string> moveRangeList(const std::string& ranges, const GridOperation& op)
{
    std::string result;
    bool hadPiece = false;
    size_t k = 0;
    while (k < ranges.size()) {
        if (ranges[k] == ' ') {
            ++k;
            continue;
        }
        const size_t end = std::min(ranges.find(' ', k), ranges.size());
        const std::string piece = ranges.substr(k, end - k);
        k = end;
        hadPiece = true;
        std::string bare;
        for (char c : piece)
            if (c != '$') bare += c;
        ReferenceSpan span;
        std::string movedText;
        if (readRangeSpan(bare, span)) {
            if (span.wholeColumns || span.wholeRows) {
                const GridRange range = normalized({span.row1, span.column1, span.row2, span.column2});
                span.row1 = range.firstRow;
                span.column1 = range.firstColumn;
                span.row2 = range.lastRow;
                span.column2 = range.lastColumn;
                if (!movedSpanText(span, op, movedText)) continue;
            } else {
                const std::optional<GridRange> moved = moveRange({span.row1, span.column1, span.row2, span.column2}, op);
                if (!moved) continue;
                movedText = rangeText(*moved);
            }
        } else {
            movedText = piece;
        }
        if (!result.empty()) result += ' ';
        result += movedText;
    }
    if (hadPiece && result.empty()) return std::nullopt;
    return result;
}

bool operationChangesInside(const GridRange& input, const GridOperation& op)
{
    const GridRange range = normalized(input);
    const int64_t last = int64_t{op.first} + op.count - 1;
    switch (op.kind) {
    case Kind::InsertRows: return op.first > range.firstRow && op.first <= range.lastRow;
    case Kind::InsertColumns: return op.first > range.firstColumn && op.first <= range.lastColumn;
    case Kind::DeleteRows: return op.first <= range.lastRow && last >= range.firstRow;
    case Kind::DeleteColumns: return op.first <= range.lastColumn && last >= range.firstColumn;
    case Kind::ShiftRight:
        return rowsMeetBand(range, op) && range.lastColumn >= op.first &&
               !(rowsInBand(range, op) && range.firstColumn >= op.first);
    case Kind::ShiftLeft:
        return rowsMeetBand(range, op) && range.lastColumn >= op.first - op.count &&
               !(rowsInBand(range, op) && range.firstColumn >= op.first);
    }
    return false;
}

bool shiftCutsThrough(const GridRange& input, const GridOperation& op)
{
    if (op.kind != Kind::ShiftRight && op.kind != Kind::ShiftLeft) return false;
    const GridRange range = normalized(input);
    const int32_t firstMoving = op.kind == Kind::ShiftRight ? op.first : op.first - op.count;
    return rowsMeetBand(range, op) && !rowsInBand(range, op) && range.lastColumn >= firstMoving;
}

namespace {

// The first range of a shared formula's range text on the changed sheet; false when its cells are gone.
bool rewriteSharedRange(std::string& range, const GridOperation& op)
{
    ReferenceSpan span;
    if (!findSharedRangeReference(range, op.sheet, span)) return true;
    std::string replacement;
    if (!movedSpanText(span, op, replacement)) return false;
    range.replace(span.begin, span.end - span.begin, replacement);
    return true;
}

struct SheetTarget {
    Workbook& workbook;
    Worksheet& sheet;
    int32_t index;
};

SheetTarget resolveSheet(int32_t sheetId)
{
    if (sheetId < 0 || static_cast<size_t>(handleSlot(sheetId)) >= workbooks.size())
        throw std::out_of_range("Invalid workbook index");
    Workbook& workbook = workbooks[static_cast<size_t>(handleSlot(sheetId))];
    const int32_t index = handleSheetIndex(sheetId);
    if (static_cast<size_t>(index) >= workbook.sheets.size()) throw std::out_of_range("Invalid sheet index");
    Worksheet& sheet = workbook.sheets[static_cast<size_t>(index)];
    checkSheetNotProtected(sheet);
    return {workbook, sheet, index};
}

void checkCellBudget(const Workbook& workbook, int64_t added, int64_t row, int64_t column)
{
    if (added > 0 && workbook.heldCells + added > kMaxWorkbookCells)
        throw std::runtime_error("Workbook too large: " + cellReferenceText(row, column));
}

// A cell the sheet writes: one with a kind, or a formula.
bool holdsSomething(const Cell& cell) { return cell.kind != CELL_NONE || !cell.formula.empty(); }

// The new cell an insertion puts beside `neighbour`: its kind and style, no value.
Cell newCellLike(const Cell& neighbour)
{
    Cell cell;
    cell.kind = neighbour.kind;
    cell.styleIndex = neighbour.styleIndex;
    cell.empty = true;
    return cell;
}

// Rows hold their cells from the first one written to the last (rowStarts): the operations below work on the
// held cells, and a blank column before them stays unheld, as it reads the same.

// The column count up to the last cell row k holds; 0 for a row that holds none.
size_t heldEnd(const Worksheet& sheet, size_t k)
{
    return sheet.rows[k].empty() ? 0 : rowStart(sheet, k) + sheet.rows[k].size();
}

void setRowStart(Worksheet& sheet, size_t k, size_t start)
{
    if (start == 0 && k >= sheet.rowStarts.size()) return;
    if (sheet.rowStarts.size() <= k) sheet.rowStarts.resize(k + 1, 0);
    sheet.rowStarts[k] = static_cast<int32_t>(start);
}

// Makes row k, when it holds cells, hold them from column index `at` on; the cells it gains.
int64_t holdFrom(Worksheet& sheet, size_t k, size_t at)
{
    const size_t start = rowStart(sheet, k);
    if (sheet.rows[k].empty() || at >= start) return 0;
    sheet.rows[k].insert(sheet.rows[k].begin(), start - at, Cell{});
    setRowStart(sheet, k, at);
    return static_cast<int64_t>(start - at);
}

// Inserts `count` cells like the one at `column` (1-based) at column index `at` of row k when the row reaches
// `column`, the row then cut at `limit` columns; the cells it gains (fewer when cut). Only counts them unless
// `apply`.
int64_t insertIntoRow(Worksheet& sheet, size_t k, int32_t column, size_t at, size_t count, size_t limit, bool apply)
{
    const size_t end = heldEnd(sheet, k);
    if (end < static_cast<size_t>(column)) return 0;
    std::vector<Cell>& cells = sheet.rows[k];
    const size_t start = rowStart(sheet, k);
    // New cells before the first held one are blank like those beside them: the held cells only move.
    const bool before = at <= start && static_cast<size_t>(column) - 1 < start;
    const size_t newStart = before ? start + count : start;
    const size_t newEnd = std::min(end + count, limit);
    const size_t newSize = newEnd > newStart ? newEnd - newStart : 0;
    const int64_t gained = static_cast<int64_t>(newSize) - static_cast<int64_t>(cells.size());
    if (!apply) return gained;
    if (newSize == 0) {
        cells.clear();
        setRowStart(sheet, k, 0);
        return gained;
    }
    if (before)
        setRowStart(sheet, k, newStart);
    else
        cells.insert(cells.begin() + static_cast<std::ptrdiff_t>(at - start), count,
                     newCellLike(cells[static_cast<size_t>(column) - 1 - start]));
    cells.resize(newSize);
    return gained;
}

// Removes the columns at indexes a .. b - 1 from row k, the cells after them moving back; the cells it loses.
int64_t eraseFromRow(Worksheet& sheet, size_t k, size_t a, size_t b)
{
    const size_t end = heldEnd(sheet, k);
    if (end <= a) return 0;
    std::vector<Cell>& cells = sheet.rows[k];
    const size_t start = rowStart(sheet, k);
    const size_t stop = std::min(b, end), from = std::max(a, start);
    const size_t lost = stop > from ? stop - from : 0;
    if (lost > 0)
        cells.erase(cells.begin() + static_cast<std::ptrdiff_t>(from - start),
                    cells.begin() + static_cast<std::ptrdiff_t>(stop - start));
    if (cells.empty())
        setRowStart(sheet, k, 0);
    else if (start >= a)
        setRowStart(sheet, k, start >= stop ? start - (stop - a) : a);
    return static_cast<int64_t>(lost);
}

std::vector<GridRange> mergedAreas(const Worksheet& sheet)
{
    std::vector<GridRange> areas;
    for (size_t r = 0; r < sheet.rows.size(); ++r)
        for (size_t c = 0; c < sheet.rows[r].size(); ++c) {
            const Cell& cell = sheet.rows[r][c];
            if (cell.covered || (cell.mergeRows == 0 && cell.mergeColumns == 0)) continue;
            const int32_t row = static_cast<int32_t>(r) + 1, column = static_cast<int32_t>(rowStart(sheet, r) + c) + 1;
            areas.push_back({row, column, row + std::max(1, cell.mergeRows) - 1, column + std::max(1, cell.mergeColumns) - 1});
        }
    return areas;
}

// Marks the moved merged areas again on the moved cells: the top-left cell spans the area, the others are
// covered; an area left with one cell is merged no more. A row that reaches into a merged area holds all of
// its cells there, the blank ones before its first held cell too: they are written covered.
void remarkMergedAreas(Workbook& workbook, Worksheet& sheet, const std::vector<GridRange>& before, const GridOperation& op)
{
    for (const GridRange& area : before) {
        const std::optional<GridRange> moved = moveRange(area, op);
        if (!moved) continue;
        const bool merged = moved->lastRow > moved->firstRow || moved->lastColumn > moved->firstColumn;
        for (int32_t r = moved->firstRow; r <= moved->lastRow && static_cast<size_t>(r) <= sheet.rows.size(); ++r) {
            const size_t k = static_cast<size_t>(r) - 1;
            const size_t end = heldEnd(sheet, k);
            if (merged && end >= static_cast<size_t>(moved->firstColumn))
                workbook.heldCells += holdFrom(sheet, k, static_cast<size_t>(moved->firstColumn) - 1);
            const int32_t firstHeld = std::max(moved->firstColumn, static_cast<int32_t>(rowStart(sheet, k)) + 1);
            for (int32_t c = firstHeld; c <= moved->lastColumn && static_cast<size_t>(c) <= end; ++c) {
                Cell& cell = *heldCell(sheet, k, static_cast<size_t>(c) - 1);
                const bool top = r == moved->firstRow && c == moved->firstColumn;
                cell.mergeRows = top && merged && moved->lastRow > moved->firstRow ? moved->lastRow - moved->firstRow + 1 : 0;
                cell.mergeColumns =
                    top && merged && moved->lastColumn > moved->firstColumn ? moved->lastColumn - moved->firstColumn + 1 : 0;
                cell.covered = merged && !top;
                cell.mergeOriginRow = cell.covered ? moved->firstRow : 0;
                cell.mergeOriginColumn = cell.covered ? moved->firstColumn : 0;
                if (cell.covered) {
                    cell.kind = CELL_TEXT;
                    cell.empty = true;
                }
            }
        }
    }
}

uint64_t formulaKey(int32_t rowIndex, int32_t columnIndex)
{
    return (static_cast<uint64_t>(static_cast<uint32_t>(rowIndex)) << 32) | static_cast<uint32_t>(columnIndex);
}

void reindexFormulas(Worksheet& sheet)
{
    sheet.formulaIndexPositions.clear();
    for (size_t k = 0; k < sheet.formulaIndex.size(); ++k)
        sheet.formulaIndexPositions[formulaKey(sheet.formulaIndex[k].row, sheet.formulaIndex[k].column)] = k;
}

// Formulas of every sheet that name the changed sheet follow its cells; a formula that names removed cells
// loses its formula and its entry. Runs before the grid changes, so entries still name their cells' old places.
void rewriteWorkbookFormulas(Workbook& workbook, const GridOperation& op)
{
    for (size_t s = 0; s < workbook.sheets.size(); ++s) {
        Worksheet& sheet = workbook.sheets[s];
        const int32_t sheetIndex = static_cast<int32_t>(s);
        bool dropped = false;
        for (FormulaIndexEntry& entry : sheet.formulaIndex) {
            if (entry.row < 0) continue;
            // A formula cell of the changed sheet that is itself removed goes with its cell.
            if (sheetIndex == op.sheet && !moveRange({entry.row + 1, entry.column + 1, entry.row + 1, entry.column + 1}, op))
                continue;
            // A prefix naming no sheet when the formula was read may name one added since.
            const bool concerned = std::any_of(entry.references.begin(), entry.references.end(), [&](const CellRef& ref) {
                return ref.sheet == op.sheet || ref.sheet < 0;
            });
            if (!concerned) continue;
            Cell* held = heldCell(sheet, static_cast<size_t>(entry.row), static_cast<size_t>(entry.column));
            if (!held) continue;
            Cell& cell = *held;
            std::string formula = cell.formula;
            std::string sharedRange = cell.sharedFormulaRef;
            const bool kept = rewriteFormulaReferences(formula, workbook, sheetIndex, op) &&
                              (sheetIndex != op.sheet || rewriteSharedRange(sharedRange, op));
            if (!kept) {
                cell.formula.clear();
                cell.empty = true;
                entry.row = -1;
                entry.column = -1;
                dropped = true;
                continue;
            }
            cell.formula = std::move(formula);
            cell.sharedFormulaRef = std::move(sharedRange);
            entry.references = scanFormulaReferences(cell.formula, cell.sharedFormulaRef, workbook, sheetIndex);
        }
        if (dropped && sheetIndex != op.sheet) {
            std::erase_if(sheet.formulaIndex, [](const FormulaIndexEntry& entry) { return entry.row < 0; });
            reindexFormulas(sheet);
        }
    }
}

// The operation carries every cell of the range by one distance (none, maybe): it removes, inserts or shifts
// no cell inside it.
bool movesAsOne(const GridRange& range, const GridOperation& op)
{
    const std::optional<GridRange> moved = moveRange(range, op);
    return moved && moved->lastRow - moved->firstRow == range.lastRow - range.firstRow &&
           moved->lastColumn - moved->firstColumn == range.lastColumn - range.firstColumn && !shiftCutsThrough(range, op);
}

// The cells a reference of a shared formula reaches from every cell of its group, whose distances from the
// first cell run over rows and columns: its relative parts move with the cell, its "$" parts stay.
GridRange reachOfSharedReference(const ReferenceSpan& span, const GridRange& distances)
{
    auto reach = [](int32_t first, int32_t second, bool fixedFirst, bool fixedSecond, int32_t low, int32_t high,
                    int32_t limit, int32_t& from, int32_t& to) {
        const int64_t a1 = first + (fixedFirst ? 0 : low), a2 = first + (fixedFirst ? 0 : high);
        const int64_t b1 = second + (fixedSecond ? 0 : low), b2 = second + (fixedSecond ? 0 : high);
        from = static_cast<int32_t>(std::clamp<int64_t>(std::min({a1, a2, b1, b2}), 1, limit));
        to = static_cast<int32_t>(std::clamp<int64_t>(std::max({a1, a2, b1, b2}), 1, limit));
    };
    GridRange range;
    reach(span.row1, span.row2, span.absoluteRow1 || span.wholeColumns, span.absoluteRow2 || span.wholeColumns,
          distances.firstRow, distances.lastRow, kMaxSheetRows, range.firstRow, range.lastRow);
    reach(span.column1, span.column2, span.absoluteColumn1 || span.wholeRows, span.absoluteColumn2 || span.wholeRows,
          distances.firstColumn, distances.lastColumn, kMaxSheetColumns, range.firstColumn, range.lastColumn);
    return range;
}

// The formula of a shared group's first cell as the cell `rows` down and `columns` right of it reads it; a
// reference moved off the sheet is "#REF!", as Excel writes it.
std::string sharedFormulaAt(const std::string& formula, const Workbook& workbook, int32_t sheet, int32_t rows,
                            int32_t columns)
{
    std::string result;
    size_t copied = 0;
    for (ReferenceSpan span : findFormulaReferences(formula, workbook, sheet)) {
        if (!span.wholeColumns) {
            if (!span.absoluteRow1) span.row1 += rows;
            if (!span.absoluteRow2) span.row2 += rows;
        }
        if (!span.wholeRows) {
            if (!span.absoluteColumn1) span.column1 += columns;
            if (!span.absoluteColumn2) span.column2 += columns;
        }
        const bool onSheet = std::min(span.row1, span.row2) >= 1 && std::max(span.row1, span.row2) <= kMaxSheetRows &&
                             std::min(span.column1, span.column2) >= 1 &&
                             std::max(span.column1, span.column2) <= kMaxSheetColumns;
        result.append(formula, copied, span.begin - copied);
        result += onSheet ? referenceSpanText(span) : "#REF!";
        copied = span.end;
    }
    result.append(formula, copied, std::string::npos);
    return result;
}

Cell* formulaCell(Worksheet& sheet, const FormulaIndexEntry& entry)
{
    if (entry.row < 0 || entry.column < 0) return nullptr;
    return heldCell(sheet, static_cast<size_t>(entry.row), static_cast<size_t>(entry.column));
}

// The cells of a shared formula hold only their group's number: they compute the formula of the group's first
// cell moved by their distance from it. An operation that does not carry the group, and every cell its
// references reach, by one distance would change what they compute, or remove the first cell and leave the
// others without a formula. Such a group first becomes formulas of its own cells, as Excel holds them after
// reading, and these then move one by one like any other formula.
void unshareMovedGroups(Workbook& workbook, const GridOperation& op)
{
    for (size_t s = 0; s < workbook.sheets.size(); ++s) {
        Worksheet& sheet = workbook.sheets[s];
        const int32_t sheetIndex = static_cast<int32_t>(s);
        std::unordered_map<int32_t, const FormulaIndexEntry*> firstCells;  // group number -> its first cell
        for (const FormulaIndexEntry& entry : sheet.formulaIndex)
            if (const Cell* cell = formulaCell(sheet, entry))
                if (cell->sharedFormula && !cell->sharedFormulaRef.empty() && !cell->formula.empty())
                    firstCells.emplace(cell->sharedFormulaIndex, &entry);
        std::unordered_map<int32_t, std::pair<int32_t, int32_t>> unshared;  // group number -> its first cell (0-based)
        for (const auto& [group, entry] : firstCells) {
            const Cell& first = *formulaCell(sheet, *entry);
            const int32_t row = entry->row + 1, column = entry->column + 1;
            GridRange cells{row, column, row, column};
            ReferenceSpan range;
            if (findSharedRangeReference(first.sharedFormulaRef, sheetIndex, range))
                cells = normalized({range.row1, range.column1, range.row2, range.column2});
            bool keep = sheetIndex != op.sheet || movesAsOne(cells, op);
            const GridRange distances{std::min(0, cells.firstRow - row), std::min(0, cells.firstColumn - column),
                                      std::max(0, cells.lastRow - row), std::max(0, cells.lastColumn - column)};
            for (const ReferenceSpan& span : findFormulaReferences(first.formula, workbook, sheetIndex))
                if (keep && span.sheet == op.sheet)
                    keep = operationLeavesWhole(span, op) || movesAsOne(reachOfSharedReference(span, distances), op);
            if (!keep) unshared.emplace(group, std::pair{entry->row, entry->column});
        }
        if (unshared.empty()) continue;
        // The first cells keep their formulas until every other cell of their groups has its own.
        std::vector<std::pair<FormulaIndexEntry*, Cell*>> changed;
        for (FormulaIndexEntry& entry : sheet.formulaIndex) {
            Cell* cell = formulaCell(sheet, entry);
            if (!cell || !cell->sharedFormula) continue;
            const auto found = unshared.find(cell->sharedFormulaIndex);
            if (found == unshared.end()) continue;
            const auto [row, column] = found->second;
            if (entry.row != row || entry.column != column)
                cell->formula = sharedFormulaAt(heldCell(sheet, static_cast<size_t>(row), static_cast<size_t>(column))->formula,
                                                workbook, sheetIndex, entry.row - row, entry.column - column);
            changed.emplace_back(&entry, cell);
        }
        for (auto [entry, cell] : changed) {
            cell->sharedFormula = false;
            cell->sharedFormulaRef.clear();
            cell->sharedFormulaIndex = -1;
            entry->references = scanFormulaReferences(cell->formula, "", workbook, sheetIndex);
        }
    }
}

// After the grid changed: the changed sheet's entries move with their cells; those of removed cells and of
// emptied formulas leave the index.
void moveFormulaEntries(Worksheet& sheet, const GridOperation& op)
{
    std::erase_if(sheet.formulaIndex, [&op](FormulaIndexEntry& entry) {
        if (entry.row < 0) return true;
        const std::optional<GridRange> moved =
            moveRange({entry.row + 1, entry.column + 1, entry.row + 1, entry.column + 1}, op);
        if (!moved) return true;
        entry.row = moved->firstRow - 1;
        entry.column = moved->firstColumn - 1;
        return false;
    });
    reindexFormulas(sheet);
}

// The row, column and cell attributes kept from an opened file go with their rows, columns and cells and leave
// with them; inserted rows and columns have none.
void moveKeptAttributes(Worksheet& sheet, const GridOperation& op)
{
    if (!sheet.kept) return;
    KeptSheetParts& kept = *sheet.kept;
    if (op.kind == GridOperationKind::InsertRows || op.kind == GridOperationKind::DeleteRows) {
        std::map<int32_t, KeptRow> rows;
        for (auto& [row, attributes] : kept.rows)
            if (const std::optional<GridRange> moved = moveRange({row, 1, row, 1}, op))
                rows.emplace(moved->firstRow, std::move(attributes));
        kept.rows = std::move(rows);
    }
    if (op.kind == GridOperationKind::InsertColumns) {
        std::vector<KeptColumn> columns;
        for (KeptColumn column : kept.columns) {
            if (column.first >= op.first) {
                column.first += op.count;
                column.last += op.count;
            } else if (column.last >= op.first) {  // split around the new columns
                KeptColumn after = column;
                column.last = op.first - 1;
                after.first = op.first + op.count;
                after.last += op.count;
                columns.push_back(column);
                column = after;
            }
            columns.push_back(column);
        }
        kept.columns = std::move(columns);
    } else if (op.kind == GridOperationKind::DeleteColumns) {
        std::vector<KeptColumn> columns;
        for (KeptColumn column : kept.columns)
            if (const std::optional<GridRange> moved = moveRange({1, column.first, 1, column.last}, op)) {
                column.first = moved->firstColumn;
                column.last = moved->lastColumn;
                columns.push_back(column);
            }
        kept.columns = std::move(columns);
    }
    std::unordered_map<uint64_t, KeptCell> cells;
    for (auto& [key, cell] : kept.cells) {
        const int32_t row = static_cast<int32_t>(key >> 32) + 1, column = static_cast<int32_t>(key & 0xFFFFFFFFu) + 1;
        if (const std::optional<GridRange> moved = moveRange({row, column, row, column}, op))
            cells.emplace((uint64_t(uint32_t(moved->firstRow - 1)) << 32) | uint32_t(moved->firstColumn - 1),
                          std::move(cell));
    }
    kept.cells = std::move(cells);
}

// What every operation does around its own change of the grid: refuses a shift through a merged area,
// rewrites the formulas, lets `changeGrid` move the cells, then marks the merged areas and moves the entries.
template <typename ChangeGrid>
void applyOperation(SheetTarget& target, const GridOperation& op, ChangeGrid changeGrid)
{
    const std::vector<GridRange> areas = mergedAreas(target.sheet);
    for (const GridRange& area : areas)
        if (shiftCutsThrough(area, op))
            throw std::invalid_argument("Cannot shift cells through the merged area " + rangeText(area) +
                                        ": shift all of its rows or none");
    // A table moves only as a whole: an operation that would insert, delete or shift cells inside one is
    // refused before anything changes.
    for (const WorkbookTable& table : target.sheet.tables) {
        std::string bare;
        for (char c : table.ref)
            if (c != '$') bare += c;
        std::optional<GridRange> range;
        try {
            const auto [first, second] = splitRange(bare);
            const auto [row1, column1] = parseCellReference(first);
            const auto [row2, column2] = parseCellReference(second);
            range = GridRange{row1, column1, row2, column2};
        } catch (const std::exception&) {
        }
        if (range && operationChangesInside(*range, op))
            throw std::invalid_argument("Cannot insert, delete or shift cells inside the table " + table.name + " (" +
                                        table.ref + "): move the whole table or none of it");
    }
    if (target.sheet.rows.size() < static_cast<size_t>(std::max(0, target.sheet.rowCount)))
        target.sheet.rows.resize(static_cast<size_t>(target.sheet.rowCount));
    unshareMovedGroups(target.workbook, op);
    rewriteWorkbookFormulas(target.workbook, op);
    changeGrid();
    remarkMergedAreas(target.workbook, target.sheet, areas, op);
    moveFormulaEntries(target.sheet, op);
    moveKeptAttributes(target.sheet, op);
    // Tables and conditional-format rules follow their cells; a rule whose cells are all removed goes.
    for (WorkbookTable& table : target.sheet.tables) {
        if (std::optional<std::string> moved = moveRangeList(table.ref, op)) table.ref = *moved;
        if (!table.autoFilterRef.empty())
            if (std::optional<std::string> moved = moveRangeList(table.autoFilterRef, op)) table.autoFilterRef = *moved;
    }
    // An expression names its cells as seen from the first cell of the rule's range, which moves with them:
    // its references move too, or it would read other cells (left as it is when it names removed ones).
    std::erase_if(target.sheet.conditionalFormats, [&op, &target](ConditionalFormat& rule) {
        std::optional<std::string> moved = moveRangeList(rule.targetRange, op);
        if (!moved) return true;
        rule.targetRange = *moved;
        std::string expression = rule.expression;
        if (rule.keptRule.empty() && rewriteFormulaReferences(expression, target.workbook, op.sheet, op))
            rule.expression = std::move(expression);
        return false;
    });
}

int64_t rowTotal(const Worksheet& sheet)
{
    return std::min<int64_t>(static_cast<int64_t>(sheet.rows.size()), std::max(0, sheet.rowCount));
}

}  // namespace

bool rewriteFormulaReferences(std::string& formula, const Workbook& workbook, int32_t ownSheet, const GridOperation& op)
{
    const std::vector<ReferenceSpan> spans = findFormulaReferences(formula, workbook, ownSheet);
    std::string rewritten;
    size_t copied = 0;
    for (const ReferenceSpan& span : spans) {
        if (span.sheet != op.sheet) continue;
        std::string replacement;
        if (!movedSpanText(span, op, replacement)) return false;
        rewritten.append(formula, copied, span.begin - copied);
        rewritten += replacement;
        copied = span.end;
    }
    if (copied == 0) return true;
    rewritten.append(formula, copied, std::string::npos);
    formula = std::move(rewritten);
    return true;
}

void insertRows(int32_t sheetId, int32_t row, int32_t count, bool above)
{
    SheetTarget target = resolveSheet(sheetId);
    Worksheet& sheet = target.sheet;
    if (row <= 0 || count <= 0 || int64_t{row} > int64_t{sheet.rowCount} + 500)
        throw std::out_of_range("Row number out of range: row=" + std::to_string(row) +
                                ", numberofrows=" + std::to_string(count));
    const int32_t first = above ? row : row + 1;
    if (sheet.rowCount < row) {
        // Past the last row nothing moves: the sheet only grows by empty rows.
        checkRowNumber(int64_t{row} + count);
        sheet.rows.resize(std::max(sheet.rows.size(), static_cast<size_t>(row + count)));
        syncRowWidths(sheet);
        sheet.rowCount = row + count;
        return;
    }
    checkRowNumber(int64_t{sheet.rowCount} + count);
    // Each new row holds as many cells as the row it is inserted beside, with their kinds and styles, and
    // takes its width.
    std::vector<Cell> fresh;
    int32_t freshWidth = 0, freshStart = 0;
    if (static_cast<size_t>(row) <= sheet.rows.size()) {
        for (const Cell& cell : sheet.rows[static_cast<size_t>(row) - 1]) fresh.push_back(newCellLike(cell));
        freshWidth = static_cast<int32_t>(rowWidth(sheet, static_cast<size_t>(row) - 1));
        if (!fresh.empty()) freshStart = static_cast<int32_t>(rowStart(sheet, static_cast<size_t>(row) - 1));
    }
    const int64_t added = int64_t{count} * static_cast<int64_t>(fresh.size());
    checkCellBudget(target.workbook, added, int64_t{first} + count - 1, std::max<int64_t>(1, freshStart + fresh.size()));

    const GridOperation op{GridOperationKind::InsertRows, target.index, first, count};
    applyOperation(target, op, [&] {
        syncRowWidths(sheet);
        sheet.rows.insert(sheet.rows.begin() + (first - 1), static_cast<size_t>(count), fresh);
        sheet.rowWidths.insert(sheet.rowWidths.begin() + (first - 1), static_cast<size_t>(count), freshWidth);
        if (freshStart > 0 || sheet.rowStarts.size() > static_cast<size_t>(first - 1)) {
            if (sheet.rowStarts.size() < static_cast<size_t>(first - 1)) sheet.rowStarts.resize(static_cast<size_t>(first - 1), 0);
            sheet.rowStarts.insert(sheet.rowStarts.begin() + (first - 1), static_cast<size_t>(count), freshStart);
        }
        if (sheet.rowHeights.size() > static_cast<size_t>(first - 1)) {
            sheet.rowHeights.insert(sheet.rowHeights.begin() + (first - 1), static_cast<size_t>(count), 0.0);
            if (sheet.rowHeights.size() > static_cast<size_t>(kMaxSheetRows)) sheet.rowHeights.resize(kMaxSheetRows);
        }
        sheet.rowCount += count;
        target.workbook.heldCells += added;
    });
}

void insertColumns(int32_t sheetId, int32_t column, int32_t count, bool left)
{
    SheetTarget target = resolveSheet(sheetId);
    Worksheet& sheet = target.sheet;
    if (column <= 0 || count <= 0 || int64_t{column} > int64_t{sheet.colCount} + 1000)
        throw std::out_of_range("Column number out of range: column=" + std::to_string(column) +
                                ", numberofcols=" + std::to_string(count));
    const int32_t first = left ? column : column + 1;
    if (sheet.colCount < column) {
        checkColumnNumber(int64_t{column} + count);
        sheet.colCount = column + count;
        return;
    }
    checkColumnNumber(int64_t{sheet.colCount} + count);
    const int32_t newColCount = sheet.colCount + count;
    // Rows that do not reach the column get nothing: their new cells would be empty cells without a style.
    const int64_t rows = rowTotal(sheet);
    int64_t added = 0;
    for (int64_t r = 0; r < rows; ++r)
        added += insertIntoRow(sheet, static_cast<size_t>(r), column, static_cast<size_t>(first - 1),
                               static_cast<size_t>(count), static_cast<size_t>(newColCount), false);
    checkCellBudget(target.workbook, added, std::max<int64_t>(1, rows), newColCount);

    const GridOperation op{GridOperationKind::InsertColumns, target.index, first, count};
    applyOperation(target, op, [&] {
        syncRowWidths(sheet);
        for (int64_t r = 0; r < rows; ++r) {
            int32_t& width = sheet.rowWidths[static_cast<size_t>(r)];
            if (width >= column) width = std::min(width + count, newColCount);
            insertIntoRow(sheet, static_cast<size_t>(r), column, static_cast<size_t>(first - 1), static_cast<size_t>(count),
                          static_cast<size_t>(newColCount), true);
        }
        if (sheet.columnWidths.size() > static_cast<size_t>(first - 1)) {
            sheet.columnWidths.insert(sheet.columnWidths.begin() + (first - 1), static_cast<size_t>(count), 10.0);
            if (sheet.columnWidths.size() > static_cast<size_t>(kMaxSheetColumns)) sheet.columnWidths.resize(kMaxSheetColumns);
        }
        sheet.colCount = newColCount;
        target.workbook.heldCells += added;
    });
}

void deleteRows(int32_t sheetId, int32_t fromRow, int32_t toRow)
{
    SheetTarget target = resolveSheet(sheetId);
    Worksheet& sheet = target.sheet;
    if (toRow == -1) toRow = sheet.rowCount;
    if (fromRow < 1 || toRow < fromRow || toRow > sheet.rowCount)
        throw std::out_of_range("Row range out of bounds: fromRow=" + std::to_string(fromRow) + ", toRow=" +
                                std::to_string(toRow) + ", numberOfRows=" + std::to_string(sheet.rowCount));
    const int32_t count = toRow - fromRow + 1;
    const GridOperation op{GridOperationKind::DeleteRows, target.index, fromRow, count};
    applyOperation(target, op, [&] {
        syncRowWidths(sheet);
        const auto begin = sheet.rows.begin() + (fromRow - 1), end = begin + count;
        for (auto r = begin; r != end; ++r) target.workbook.heldCells -= static_cast<int64_t>(r->size());
        sheet.rows.erase(begin, end);
        if (sheet.rowStarts.size() > static_cast<size_t>(fromRow - 1))
            sheet.rowStarts.erase(sheet.rowStarts.begin() + (fromRow - 1),
                                  sheet.rowStarts.begin() + std::min<size_t>(toRow, sheet.rowStarts.size()));
        sheet.rowWidths.erase(sheet.rowWidths.begin() + (fromRow - 1), sheet.rowWidths.begin() + (fromRow - 1 + count));
        if (sheet.rowHeights.size() > static_cast<size_t>(fromRow - 1))
            sheet.rowHeights.erase(sheet.rowHeights.begin() + (fromRow - 1),
                                   sheet.rowHeights.begin() + std::min<size_t>(toRow, sheet.rowHeights.size()));
        sheet.rowCount -= count;
    });
}

void deleteColumns(int32_t sheetId, int32_t fromColumn, int32_t toColumn)
{
    SheetTarget target = resolveSheet(sheetId);
    Worksheet& sheet = target.sheet;
    if (toColumn == -1) toColumn = sheet.colCount;
    if (fromColumn < 1 || toColumn < fromColumn || toColumn > sheet.colCount)
        throw std::out_of_range("Column range out of bounds: fromCol=" + std::to_string(fromColumn) + ", toCol=" +
                                std::to_string(toColumn) + ", numberOfColumns=" + std::to_string(sheet.colCount));
    const int32_t count = toColumn - fromColumn + 1;
    const GridOperation op{GridOperationKind::DeleteColumns, target.index, fromColumn, count};
    applyOperation(target, op, [&] {
        syncRowWidths(sheet);
        for (int32_t& width : sheet.rowWidths)
            if (width >= fromColumn) width -= std::min(toColumn, width) - (fromColumn - 1);
        for (size_t k = 0; k < sheet.rows.size(); ++k)
            target.workbook.heldCells -=
                eraseFromRow(sheet, k, static_cast<size_t>(fromColumn - 1), static_cast<size_t>(toColumn));
        if (sheet.columnWidths.size() > static_cast<size_t>(fromColumn - 1))
            sheet.columnWidths.erase(sheet.columnWidths.begin() + (fromColumn - 1),
                                     sheet.columnWidths.begin() + std::min<size_t>(toColumn, sheet.columnWidths.size()));
        sheet.colCount -= count;
    });
}

void shiftCells(int32_t sheetId, int32_t column, int32_t count, int32_t fromRow, int32_t toRow, bool right)
{
    SheetTarget target = resolveSheet(sheetId);
    Worksheet& sheet = target.sheet;
    if (fromRow <= 0 || toRow < fromRow || toRow > sheet.rowCount)
        throw std::out_of_range("Row range out of bounds: fromRow=" + std::to_string(fromRow) + ", toRow=" +
                                std::to_string(toRow) + ", numberOfRows=" + std::to_string(sheet.rowCount));
    if (column <= 0 || column > sheet.colCount)
        throw std::out_of_range("Column out of bounds: column=" + std::to_string(column) +
                                ", numberOfColumns=" + std::to_string(sheet.colCount));
    if (count < 1)
        throw std::out_of_range("numberOfColumns must be at least 1: numberOfColumns=" + std::to_string(count));
    if (!right && count >= column)
        throw std::out_of_range("numberOfColumns cant be greather than Column: column=" + std::to_string(column) +
                                ", numberOfColumns=" + std::to_string(count));
    if (sheet.rows.size() < static_cast<size_t>(toRow)) sheet.rows.resize(static_cast<size_t>(toRow));
    const auto bandBegin = sheet.rows.begin() + (fromRow - 1), bandEnd = sheet.rows.begin() + toRow;

    if (right) {
        // Every cell the band writes moves, styled empty and merged cells too: the band's last such column
        // plus the count is the sheet's new width when it is wider.
        int64_t used = 0;
        for (auto r = bandBegin; r != bandEnd; ++r)
            for (size_t c = r->size(); c > 0; --c)
                if (holdsSomething((*r)[c - 1])) {
                    used = std::max<int64_t>(used, static_cast<int64_t>(rowStart(sheet, static_cast<size_t>(r - sheet.rows.begin())) + c));
                    break;
                }
        const int64_t width = std::max<int64_t>(sheet.colCount, used + count);
        checkColumnNumber(width);
        int64_t added = 0;
        for (int32_t k = fromRow - 1; k < toRow; ++k)
            added += insertIntoRow(sheet, static_cast<size_t>(k), column, static_cast<size_t>(column - 1),
                                   static_cast<size_t>(count), static_cast<size_t>(width), false);
        checkCellBudget(target.workbook, added, toRow, width);
        const GridOperation op{GridOperationKind::ShiftRight, target.index, column, count, fromRow, toRow};
        applyOperation(target, op, [&] {
            syncRowWidths(sheet);
            for (int32_t k = fromRow - 1; k < toRow; ++k) {
                int32_t& rowSpan = sheet.rowWidths[static_cast<size_t>(k)];
                if (rowSpan >= column) rowSpan = static_cast<int32_t>(std::min<int64_t>(int64_t{rowSpan} + count, width));
            }
            for (int32_t k = fromRow - 1; k < toRow; ++k)
                insertIntoRow(sheet, static_cast<size_t>(k), column, static_cast<size_t>(column - 1), static_cast<size_t>(count),
                              static_cast<size_t>(width), true);
            sheet.colCount = static_cast<int32_t>(width);
            target.workbook.heldCells += added;
        });
        return;
    }
    const GridOperation op{GridOperationKind::ShiftLeft, target.index, column, count, fromRow, toRow};
    applyOperation(target, op, [&] {
        const size_t firstRemoved = static_cast<size_t>(column - count - 1);
        syncRowWidths(sheet);
        for (int32_t k = fromRow - 1; k < toRow; ++k) {
            int32_t& rowSpan = sheet.rowWidths[static_cast<size_t>(k)];
            if (static_cast<size_t>(rowSpan) > firstRemoved)
                rowSpan -= std::min(column - 1, rowSpan) - static_cast<int32_t>(firstRemoved);
        }
        for (int32_t k = fromRow - 1; k < toRow; ++k)
            target.workbook.heldCells -= eraseFromRow(sheet, static_cast<size_t>(k), firstRemoved, static_cast<size_t>(column - 1));
    });
}
