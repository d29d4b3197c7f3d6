#include "excel/row_column_operations.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <unordered_map>
#include <utility>
#include <stdexcept>
#include <vector>

#include "excel/cell_references.h"
#include "excel/conditional_formats.h"
#include "excel/formula_results.h"
#include "excel/kept_parts.h"
#include "excel/sheet_protection.h"
#include "excel/xml_reading.h"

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

// The space-separated pieces of a range list ("A1:B2 D4"), as written.
std::vector<std::string> rangeListPieces(const std::string& ranges)
{
    std::vector<std::string> pieces;
    for (size_t k = 0; k < ranges.size();) {
        if (ranges[k] == ' ') {
            ++k;
            continue;
        }
        const size_t end = std::min(ranges.find(' ', k), ranges.size());
        pieces.push_back(ranges.substr(k, end - k));
        k = end;
    }
    return pieces;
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

std::optional<GridRange> rangeOfText(const std::string& text)
{
    ReferenceSpan span;
    if (!readRangeSpan(withoutDollarMarks(text), span)) return std::nullopt;
    return normalized({span.row1, span.column1, span.row2, span.column2});
}

std::optional<std::string> moveRangeList(const std::string& ranges, const GridOperation& op)
{
    std::string result;
    const std::vector<std::string> pieces = rangeListPieces(ranges);
    for (const std::string& piece : pieces) {
        const std::string bare = withoutDollarMarks(piece);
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
    if (!pieces.empty() && result.empty()) return std::nullopt;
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

// Rows hold only the cells written into them (Cell::column): the operations below move the held cells, and a
// blank column stays unheld, as it reads the same.

// The column count up to the last cell row k holds; 0 for a row that holds none.
size_t heldEnd(const Worksheet& sheet, size_t k) { return heldEnd(sheet.rows[k]); }

// Makes row k hold every cell of the column indexes from .. to - 1; the cells it gains.
int64_t holdColumns(Worksheet& sheet, size_t k, size_t from, size_t to)
{
    int64_t gained = 0;
    for (size_t c = from; c < to; ++c) gained += holdCell(sheet, k, c) ? 1 : 0;
    return gained;
}

// Inserts `count` cells like the one at `column` (1-based) at column index `at` of row k, the held cells from
// `at` on moving right, the row then cut at `limit` columns; the cells it gains (fewer when cut). A blank
// neighbour gives blank new cells, which are not held. Only counts them unless `apply`.
int64_t insertIntoRow(Worksheet& sheet, size_t k, int32_t column, size_t at, size_t count, size_t limit, bool apply)
{
    std::vector<Cell>& cells = sheet.rows[k];
    if (heldEnd(cells) < static_cast<size_t>(column)) return 0;
    const Cell* neighbour = heldCell(sheet, k, static_cast<size_t>(column) - 1);
    const bool like = neighbour && neighbour->kind != CELL_NONE;
    const size_t first = heldPosition(cells, at);
    // Held cells pushed to or past the limit go.
    size_t kept = first;
    while (kept < cells.size() && static_cast<size_t>(cells[kept].column) + count < limit) ++kept;
    const size_t added = like ? std::min(count, limit > at ? limit - at : 0) : 0;
    const int64_t gained = static_cast<int64_t>(added) - static_cast<int64_t>(cells.size() - kept);
    if (!apply) return gained;
    const Cell model = like ? newCellLike(*neighbour) : Cell{};
    cells.erase(cells.begin() + static_cast<std::ptrdiff_t>(kept), cells.end());
    for (size_t p = first; p < cells.size(); ++p) cells[p].column += static_cast<int32_t>(count);
    std::vector<Cell> fresh(added, model);
    for (size_t n = 0; n < added; ++n) fresh[n].column = static_cast<int32_t>(at + n);
    cells.insert(cells.begin() + static_cast<std::ptrdiff_t>(first), fresh.begin(), fresh.end());
    return gained;
}

// Removes the columns at indexes a .. b - 1 from row k, the cells after them moving back; the cells it loses.
int64_t eraseFromRow(Worksheet& sheet, size_t k, size_t a, size_t b)
{
    std::vector<Cell>& cells = sheet.rows[k];
    if (heldEnd(cells) <= a) return 0;
    const size_t from = heldPosition(cells, a), stop = heldPosition(cells, b);
    cells.erase(cells.begin() + static_cast<std::ptrdiff_t>(from), cells.begin() + static_cast<std::ptrdiff_t>(stop));
    for (size_t p = from; p < cells.size(); ++p) cells[p].column -= static_cast<int32_t>(b - a);
    return static_cast<int64_t>(stop - from);
}

std::vector<GridRange> mergedAreas(const Worksheet& sheet)
{
    std::vector<GridRange> areas;
    for (size_t r = 0; r < sheet.rows.size(); ++r)
        for (size_t c = 0; c < sheet.rows[r].size(); ++c) {
            const Cell& cell = sheet.rows[r][c];
            if (cell.covered || (cell.mergeRows == 0 && cell.mergeColumns == 0)) continue;
            const int32_t row = static_cast<int32_t>(r) + 1, column = cell.column + 1;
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
                workbook.heldCells += holdColumns(sheet, k, static_cast<size_t>(moved->firstColumn) - 1,
                                                  std::min(end, static_cast<size_t>(moved->lastColumn)));
            for (int32_t c = moved->firstColumn; c <= moved->lastColumn && static_cast<size_t>(c) <= end; ++c) {
                Cell* held = heldCell(sheet, k, static_cast<size_t>(c) - 1);
                if (!held) continue;
                Cell& cell = *held;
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

// Formulas of every sheet that name the changed sheet follow its cells. A formula that names removed cells
// loses its formula and its entry, or, in a workbook read from a file, where the formula is the user's data,
// keeps it with "#REF!" in place of each lost reference. Runs before the grid changes, so entries still name
// their cells' old places; returns the cells (1-based, old places) whose formulas it changed.
std::vector<SheetArea> rewriteWorkbookFormulas(Workbook& workbook, const GridOperation& op)
{
    std::vector<SheetArea> changedCells;
    const bool lostAsError = workbook.kept != nullptr;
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
            const bool kept = rewriteFormulaReferences(formula, workbook, sheetIndex, op, lostAsError) &&
                              (sheetIndex != op.sheet || rewriteSharedRange(sharedRange, op));
            if (!kept || formula != cell.formula || sharedRange != cell.sharedFormulaRef)
                changedCells.push_back({sheetIndex, entry.row + 1, entry.column + 1, entry.row + 1, entry.column + 1});
            if (!kept) {
                cell.formula.clear();
                cell.empty = true;
                entry.row = -1;
                entry.column = -1;
                dropped = true;
                continue;
            }
            if (formula != cell.formula || sharedRange != cell.sharedFormulaRef)
                if (KeptCell* read = keptCellAt(sheet, entry.row, entry.column); read && read->formula == cell.formula) {
                    // The cell stays the one read, its attributes with it; the result read is not the new formula's.
                    read->formula = formula;
                    if (forgetCachedResult(*read) && workbook.kept) workbook.kept->resultsDropped = true;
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
    return changedCells;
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
        if (!unshared.empty()) unshareGroups(workbook, sheetIndex, unshared);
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
    kept.arrayFormulas.clear();
    for (auto& [key, cell] : kept.cells) {
        const int32_t row = static_cast<int32_t>(key >> 32) + 1, column = static_cast<int32_t>(key & 0xFFFFFFFFu) + 1;
        if (const std::optional<GridRange> moved = moveRange({row, column, row, column}, op)) {
            const uint64_t at = formulaKey(moved->firstRow - 1, moved->firstColumn - 1);
            if (cell.arrayRef.find(':') != std::string::npos) kept.arrayFormulas.push_back(at);
            cells.emplace(at, std::move(cell));
        }
    }
    kept.cells = std::move(cells);
}

// What a read file holds beyond the model that names cells of the changed sheet (defined names, array
// formulas, links, validations, the autofilter, kept extensions) follows its cells as formulas do. The new
// texts are worked out before the grid changes, so what cannot follow refuses the operation with nothing
// changed; `commit` then puts them in place.
class KeptMoves {
public:
    KeptMoves(Workbook& workbook, const GridOperation& op) : workbook_(workbook), op_(op) {}

    void plan()
    {
        Worksheet& changed = workbook_.sheets[static_cast<size_t>(op_.sheet)];
        if (changed.kept) {
            for (const KeptRelationship& r : changed.kept->relationships)
                if (r.type.find("threadedComment") != std::string::npos)
                    refuse("the sheet " + changed.name + " has threaded comments, which would stay on the cells they were on");
            for (KeptNotes& notes : changed.kept->notes) planNotes(notes, changed.name);
            for (auto& [key, cell] : changed.kept->cells) {
                if (cell.formulaAttributes.find(" t=\"dataTable\"") != std::string::npos)
                    refuse("the data table at " + keyText(key) + " names its input cells, which would stay where they are");
                if (cell.arrayRef.empty()) continue;
                planArray(cell);
            }
        }
        for (size_t k = 0; k < workbook_.definedNames.size(); ++k) {
            std::string value = workbook_.definedNames[k].value;
            if (!rewriteFormulaReferences(value, workbook_, -1, op_))
                refuse("the defined name " + workbook_.definedNames[k].name + " names cells that it removes (" +
                       workbook_.definedNames[k].value + ")");
            if (value != workbook_.definedNames[k].value) {
                updates_.emplace_back(&workbook_.definedNames[k].value, std::move(value));
                rewrittenNames_.push_back(workbook_.definedNames[k].name);
            }
        }
        for (size_t s = 0; s < workbook_.sheets.size(); ++s) {
            Worksheet& sheet = workbook_.sheets[s];
            if (!sheet.kept) continue;
            for (KeptElement& element : sheet.kept->children) planElement(element.xml, static_cast<int32_t>(s), sheet.name);
        }
        if (workbook_.kept)
            for (KeptCellsPart& part : workbook_.kept->cellParts) planCellsPart(part);
    }

    void commit()
    {
        for (auto& [target, value] : updates_) *target = std::move(value);
        for (bool* flag : flags_) *flag = true;
        if (workbook_.kept)
            for (std::string& name : rewrittenNames_) workbook_.kept->changedNames.push_back(std::move(name));
    }

private:
    static bool endsWith(const std::string& text, const char* tail)
    {
        const size_t n = std::strlen(tail);
        return text.size() >= n && text.compare(text.size() - n, n, tail) == 0;
    }
    static std::string keyText(uint64_t key)
    {
        return cellReferenceText(static_cast<int64_t>(key >> 32) + 1, static_cast<int64_t>(key & 0xFFFFFFFFu) + 1);
    }
    [[noreturn]] static void refuse(const std::string& why)
    {
        throw std::invalid_argument("Cannot insert, delete or shift these cells: " + why);
    }

    // Comments go with their cells, in the comments part and in the drawing that shows them (its notes' rows,
    // columns and anchors); a comment whose cell is removed refuses the operation.
    void planNotes(KeptNotes& notes, const std::string& sheetName)
    {
        tinyxml2::XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
        if (document.Parse(notes.commentsXml.data(), notes.commentsXml.size()) != tinyxml2::XML_SUCCESS || !document.RootElement())
            return;
        bool changed = false;
        for (tinyxml2::XMLElement* list = document.RootElement()->FirstChildElement(); list; list = list->NextSiblingElement()) {
            if (!xmlread::isNamed(list, "commentList")) continue;
            for (tinyxml2::XMLElement* comment = list->FirstChildElement(); comment; comment = comment->NextSiblingElement()) {
                const std::string ref = xmlread::attribute(comment, "ref");
                ReferenceSpan span;
                if (!readRangeSpan(ref, span) || span.isRange) continue;
                const std::optional<GridRange> moved = moveRange({span.row1, span.column1, span.row1, span.column1}, op_);
                if (!moved) refuse("the comment on " + ref + " of " + sheetName + " would be deleted with its cell");
                const std::string text = cellReferenceText(moved->firstRow, moved->firstColumn);
                if (text == ref) continue;
                comment->SetAttribute("ref", text.c_str());
                changed = true;
            }
        }
        if (!changed) return;
        updates_.emplace_back(&notes.commentsXml, xmlread::printedCompact(document));
        flags_.push_back(&notes.changed);
        if (!notes.drawingPart.empty()) updates_.emplace_back(&notes.drawingText, movedNoteShapes(notes.drawingText));
    }

    // The legacy drawing's note shapes: Row and Column (0-based) name the cell, Anchor's columns and rows
    // (its first, third, fifth and seventh numbers) move by as much.
    std::string movedNoteShapes(const std::string& text) const
    {
        auto number = [&text](size_t from, const char* open, const char* close, size_t end, size_t& at, size_t& stop) {
            at = text.find(open, from);
            if (at == std::string::npos || at > end) return false;
            at += std::strlen(open);
            stop = text.find(close, at);
            return stop != std::string::npos && stop <= end;
        };
        std::string result;
        size_t copied = 0;
        for (size_t name = text.find("ClientData"); name != std::string::npos; name = text.find("ClientData", name + 1)) {
            // A start tag <ClientData or <prefix:ClientData, whatever the prefix its writer chose.
            const size_t block = text.rfind('<', name);
            if (block == std::string::npos || text[block + 1] == '/') continue;
            const std::string prefix = text.substr(block + 1, name - block - 1);
            if (!prefix.empty() && (prefix.back() != ':' || prefix.find_first_of(" \t\r\n<>\"'/") != std::string::npos)) continue;
            const size_t end = text.find("</" + prefix + "ClientData>", block);
            if (end == std::string::npos) break;
            const std::string rowOpen = "<" + prefix + "Row>", rowClose = "</" + prefix + "Row>";
            const std::string columnOpen = "<" + prefix + "Column>", columnClose = "</" + prefix + "Column>";
            const std::string anchorOpen = "<" + prefix + "Anchor>", anchorClose = "</" + prefix + "Anchor>";
            size_t rowAt, rowStop, columnAt, columnStop;
            if (!number(block, rowOpen.c_str(), rowClose.c_str(), end, rowAt, rowStop) ||
                !number(block, columnOpen.c_str(), columnClose.c_str(), end, columnAt, columnStop))
                continue;
            const long row = std::strtol(text.c_str() + rowAt, nullptr, 10), column = std::strtol(text.c_str() + columnAt, nullptr, 10);
            const std::optional<GridRange> moved =
                moveRange({static_cast<int32_t>(row) + 1, static_cast<int32_t>(column) + 1, static_cast<int32_t>(row) + 1,
                           static_cast<int32_t>(column) + 1},
                          op_);
            if (!moved) continue;
            const long rowBy = moved->firstRow - 1 - row, columnBy = moved->firstColumn - 1 - column;
            if (rowBy == 0 && columnBy == 0) continue;
            // The pieces of the block in text order, each replaced by its moved number.
            std::vector<std::pair<size_t, size_t>> spans;
            std::vector<long> values;
            size_t anchorAt, anchorStop;
            if (number(block, anchorOpen.c_str(), anchorClose.c_str(), end, anchorAt, anchorStop)) {
                int index = 0;
                for (size_t k = anchorAt; k < anchorStop;) {
                    if (!std::isdigit(static_cast<unsigned char>(text[k]))) {
                        ++k;
                        continue;
                    }
                    size_t j = k;
                    while (j < anchorStop && std::isdigit(static_cast<unsigned char>(text[j]))) ++j;
                    const long value = std::strtol(text.c_str() + k, nullptr, 10);
                    const long by = index == 0 || index == 4 ? columnBy : index == 2 || index == 6 ? rowBy : 0;
                    spans.emplace_back(k, j);
                    values.push_back(std::max(0L, value + by));
                    ++index;
                    k = j;
                }
            }
            spans.emplace_back(rowAt, rowStop);
            values.push_back(moved->firstRow - 1);
            spans.emplace_back(columnAt, columnStop);
            values.push_back(moved->firstColumn - 1);
            std::vector<size_t> order(spans.size());
            for (size_t k = 0; k < order.size(); ++k) order[k] = k;
            std::sort(order.begin(), order.end(), [&spans](size_t a, size_t b) { return spans[a].first < spans[b].first; });
            for (size_t k : order) {
                result.append(text, copied, spans[k].first - copied);
                result += std::to_string(values[k]);
                copied = spans[k].second;
            }
        }
        result.append(text, copied, std::string::npos);
        return result;
    }

    // A chart's series, categories and labels name their cells with sheet prefixes (c:f, and the ranges of
    // extensions): they follow the cells; a chart that would name only removed cells refuses the operation. A
    // pivot cache's source range on the changed sheet follows its cells too; a pivot table on it moves whole.
    void planCellsPart(KeptCellsPart& part)
    {
        if (part.kind == KEPT_PIVOT_TABLE && part.sheet != op_.sheet) return;
        tinyxml2::XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
        if (document.Parse(part.xml.data(), part.xml.size()) != tinyxml2::XML_SUCCESS || !document.RootElement()) return;
        tinyxml2::XMLElement* root = document.RootElement();
        bool changed = false;
        if (part.kind == KEPT_CHART) moveChartReferences(root, part.part, changed);
        else movePivotRange(root, part, changed);
        if (!changed) return;
        updates_.emplace_back(&part.xml, xmlread::printedCompact(*root));
        flags_.push_back(&part.changed);
    }

    // The ref of a pivot cache's worksheetSource on the changed sheet, or of a pivot table's location there.
    void movePivotRange(tinyxml2::XMLElement* root, const KeptCellsPart& part, bool& changed)
    {
        const std::string& sheetName = workbook_.sheets[static_cast<size_t>(op_.sheet)].name;
        tinyxml2::XMLElement* element = nullptr;
        for (tinyxml2::XMLElement* c = root->FirstChildElement(); c && !element; c = c->NextSiblingElement()) {
            if (part.kind == KEPT_PIVOT_TABLE && xmlread::isNamed(c, "location")) element = c;
            if (part.kind == KEPT_PIVOT_CACHE && xmlread::isNamed(c, "cacheSource"))
                for (tinyxml2::XMLElement* w = c->FirstChildElement(); w; w = w->NextSiblingElement())
                    if (xmlread::isNamed(w, "worksheetSource") && xmlread::attribute(w, "sheet") == sheetName &&
                        xmlread::attribute(w, "id").empty())
                        element = w;
        }
        if (!element) return;
        const std::string ref = xmlread::attribute(element, "ref");
        const std::optional<GridRange> read = rangeOfText(ref);
        if (!read) return;
        const GridRange range = *read;
        const std::optional<GridRange> moved = moveRange(range, op_);
        if (part.kind == KEPT_PIVOT_TABLE && (!moved || operationChangesInside(range, op_) || shiftCutsThrough(range, op_)))
            refuse("the pivot table " + part.part + " on " + ref + " of " + sheetName + " would be cut: move all of its cells or none");
        if (!moved) refuse("the pivot cache " + part.part + " names cells that it removes (" + ref + ")");
        const std::string text = rangeText(*moved);
        if (text == withoutDollarMarks(ref)) return;
        element->SetAttribute("ref", text.c_str());
        changed = true;
    }

    void moveChartReferences(tinyxml2::XMLElement* element, const std::string& part, bool& changed)
    {
        if ((xmlread::isNamed(element, "f") || xmlread::isNamed(element, "sqref")) && element->GetText()) {
            const std::string value = element->GetText();
            std::string text = value;
            if (!rewriteFormulaReferences(text, workbook_, -1, op_))
                refuse("the chart " + part + " names cells that it removes (" + value + ")");
            if (text != value) {
                element->SetText(text.c_str());
                changed = true;
            }
        }
        for (tinyxml2::XMLElement* c = element->FirstChildElement(); c; c = c->NextSiblingElement())
            moveChartReferences(c, part, changed);
    }

    // An array formula's range moves whole or goes with all its cells; cutting into it is refused.
    void planArray(KeptCell& cell)
    {
        const std::optional<GridRange> read = rangeOfText(cell.arrayRef);
        if (!read) return;
        const GridRange range = *read;
        const std::optional<GridRange> moved = moveRange(range, op_);
        if (!moved) return;  // its cells are all removed, the formula with them
        if (operationChangesInside(range, op_) || shiftCutsThrough(range, op_))
            refuse("the array formula " + cell.arrayRef + " would be cut: move all of its cells or none");
        if (std::optional<std::string> text = moveRangeList(cell.arrayRef, op_); text && *text != cell.arrayRef)
            updates_.emplace_back(&cell.arrayRef, std::move(*text));
    }

    // A kept child of a sheet's part: its ranges (ref, sqref) move when it stands on the changed sheet, and
    // the formulas in it (validation formulas, extension formulas, a link's location) wherever it stands. A
    // piece whose cells are all removed goes; so does the element when nothing of it is left.
    void planElement(std::string& xml, int32_t sheetIndex, const std::string& sheetName)
    {
        static const char* const moved[] = {"autoFilter", "sortState", "protectedRanges", "dataValidations", "hyperlinks",
                                            "ignoredErrors", "customSheetViews", "extLst"};
        static const char* const unmovable[] = {"scenarios", "dataConsolidate", "cellWatches", "smartTags"};
        tinyxml2::XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
        if (document.Parse(xml.data(), xml.size()) != tinyxml2::XML_SUCCESS || !document.RootElement()) return;
        tinyxml2::XMLElement* root = document.RootElement();
        const char* name = xmlread::localName(root->Name());
        bool known = false;
        for (const char* m : moved) known = known || std::strcmp(m, name) == 0;
        if (!known) {
            if (sheetIndex == op_.sheet)
                for (const char* u : unmovable)
                    if (std::strcmp(u, name) == 0) refuse("the " + std::string(name) + " of " + sheetName + " name cells that would not follow");
            return;
        }
        // Columns inside a filter change what its column numbers name.
        if (sheetIndex == op_.sheet && std::strcmp(name, "autoFilter") == 0 &&
            (op_.kind == GridOperationKind::InsertColumns || op_.kind == GridOperationKind::DeleteColumns ||
             op_.kind == GridOperationKind::ShiftLeft || op_.kind == GridOperationKind::ShiftRight)) {
            if (const std::optional<GridRange> read = rangeOfText(xmlread::attribute(root, "ref"))) {
                const GridRange range = *read;
                if (moveRange(range, op_) && (operationChangesInside(range, op_) || shiftCutsThrough(range, op_)))
                    refuse("the autofilter " + xmlread::attribute(root, "ref") + " of " + sheetName + " would be cut");
            }
        }
        bool changed = false;
        const bool gone = !moveElement(root, sheetIndex, sheetName, changed);
        if (gone) updates_.emplace_back(&xml, std::string());
        else if (changed) updates_.emplace_back(&xml, xmlread::printedCompact(document));
    }

    // False when the element is to go: its own range lost all its cells, or it was a list left empty.
    bool moveElement(tinyxml2::XMLElement* element, int32_t sheetIndex, const std::string& sheetName, bool& changed)
    {
        const bool own = sheetIndex == op_.sheet;
        const char* name = xmlread::localName(element->Name());
        for (const tinyxml2::XMLAttribute* a = element->FirstAttribute(); a; a = a->Next()) {
            const char* attributeName = xmlread::localName(a->Name());
            if (std::strncmp(a->Name(), "xmlns", 5) == 0) continue;
            const std::string value = a->Value();
            if (own && (std::strcmp(attributeName, "ref") == 0 || std::strcmp(attributeName, "sqref") == 0)) {
                const std::optional<std::string> text = moveRangeList(value, op_);
                if (!text) return false;
                if (*text != value) {
                    element->SetAttribute(a->Name(), text->c_str());
                    changed = true;
                }
            } else if (std::strcmp(attributeName, "location") == 0) {
                std::string text = value;
                if (!rewriteFormulaReferences(text, workbook_, sheetIndex, op_))
                    refuse("a link of " + sheetName + " leads to cells that it removes (" + value + ")");
                if (text != value) {
                    element->SetAttribute(a->Name(), text.c_str());
                    changed = true;
                }
            }
        }
        const bool formula = std::strcmp(name, "f") == 0 || std::strcmp(name, "formula") == 0 ||
                             std::strcmp(name, "formula1") == 0 || std::strcmp(name, "formula2") == 0;
        if ((formula || (own && std::strcmp(name, "sqref") == 0)) && element->GetText()) {
            const std::string value = element->GetText();
            std::string text = value;
            if (formula) {
                if (!rewriteFormulaReferences(text, workbook_, sheetIndex, op_))
                    refuse("a formula kept on " + sheetName + " names cells that it removes (" + value + ")");
            } else {
                const std::optional<std::string> moved = moveRangeList(value, op_);
                if (!moved) return false;
                text = *moved;
            }
            if (text != value) {
                element->SetText(text.c_str());
                changed = true;
            }
        }
        bool hadChildren = false, keptChild = false;
        for (tinyxml2::XMLElement* c = element->FirstChildElement(); c;) {
            tinyxml2::XMLElement* next = c->NextSiblingElement();
            hadChildren = true;
            const bool sqrefChild = xmlread::isNamed(c, "sqref");
            if (!moveElement(c, sheetIndex, sheetName, changed)) {
                // A range of its own (an extension's sqref) that is gone takes its element with it.
                if (sqrefChild) return false;
                element->DeleteChild(c);
                changed = true;
            } else {
                keptChild = true;
            }
            c = next;
        }
        static const char* const lists[] = {"hyperlinks", "dataValidations", "protectedRanges", "ignoredErrors",
                                            "conditionalFormattings", "sparklines", "sparklineGroups"};
        bool list = false;
        for (const char* l : lists) list = list || std::strcmp(l, name) == 0;
        if (list && hadChildren && !keptChild) return false;
        if (changed && list && element->Attribute("count")) {
            int32_t count = 0;
            for (const tinyxml2::XMLElement* c = element->FirstChildElement(); c; c = c->NextSiblingElement()) ++count;
            element->SetAttribute("count", count);
        }
        return true;
    }

    Workbook& workbook_;
    const GridOperation& op_;
    std::vector<std::pair<std::string*, std::string>> updates_;
    std::vector<bool*> flags_;
    std::vector<std::string> rewrittenNames_;  // names whose text the move rewrites
};

// Read results that the move made stale go: those of the formulas it rewrote (inside rewriteWorkbookFormulas)
// and of every formula that reads them or reads cells the move changed, whole columns included.
void noteMovedCells(Workbook& workbook, const GridOperation& op, const std::vector<SheetArea>& rewritten)
{
    if (!workbook.kept) return;
    SheetArea moved{op.sheet, 1, 1, kMaxSheetRows, kMaxSheetColumns};
    switch (op.kind) {
    case Kind::InsertRows: case Kind::DeleteRows: moved.firstRow = op.first; break;
    case Kind::InsertColumns: case Kind::DeleteColumns: moved.firstColumn = op.first; break;
    case Kind::ShiftRight: case Kind::ShiftLeft:
        moved.firstRow = op.bandFirst;
        moved.lastRow = op.bandLast;
        moved.firstColumn = std::max(1, op.kind == Kind::ShiftLeft ? op.first - op.count : op.first);
        break;
    }
    noteAreaChanged(workbook, moved);
    for (const SheetArea& cell : rewritten) {
        if (cell.sheet != op.sheet) {
            noteAreaChanged(workbook, cell);
        } else if (const std::optional<GridRange> at = moveRange({cell.firstRow, cell.firstColumn, cell.firstRow, cell.firstColumn}, op)) {
            noteCellChanged(workbook, cell.sheet, at->firstRow, at->firstColumn);
        }
    }
    dropStaleResults(workbook);
}

// A conditional format's formulas name their cells as seen from the first cell of its range. The distance
// (rows, columns) from that cell to the one that is first after the operation, both where they stand before
// it: the first cell itself while it stays, or the first cell of the range the operation leaves.
std::pair<int32_t, int32_t> firstCellDistance(const std::string& ranges, const GridOperation& op)
{
    bool haveFirst = false;
    int32_t firstRow = 0, firstColumn = 0;
    for (const std::string& piece : rangeListPieces(ranges)) {
        const std::optional<GridRange> read = rangeOfText(piece);
        if (!read) continue;
        const GridRange range = *read;
        if (!haveFirst) {
            haveFirst = true;
            firstRow = range.firstRow;
            firstColumn = range.firstColumn;
        }
        if (!moveRange(range, op)) continue;
        int32_t row = range.firstRow, column = range.firstColumn;
        if (!moveRange({row, column, row, column}, op)) {
            // Removed: the cells after the removed rows or columns come first.
            if (op.kind == Kind::DeleteRows) row = op.first + op.count;
            else if (op.kind == Kind::DeleteColumns) column = op.first + op.count;
            else if (op.kind == Kind::ShiftLeft) column = op.first;
        }
        return {row - firstRow, column - firstColumn};
    }
    return {0, 0};
}

// A conditional format's formula as seen from the first cell after the operation: first as seen from the cell
// that becomes first, then each reference moved with its cell. False as rewriteFormulaReferences gives it.
bool moveRuleFormula(std::string& formula, const Workbook& workbook, const GridOperation& op,
                     std::pair<int32_t, int32_t> distance, bool lostAsError)
{
    std::string moved = distance == std::pair<int32_t, int32_t>{0, 0}
                            ? formula
                            : sharedFormulaAt(formula, workbook, op.sheet, distance.first, distance.second);
    if (!rewriteFormulaReferences(moved, workbook, op.sheet, op, lostAsError)) return false;
    formula = std::move(moved);
    return true;
}

// The formulas of a rule read from a file, in its kept cfRule: its formula elements and formula thresholds.
// A reference to removed cells becomes #REF!, as in the sheet's own formulas.
void moveKeptRuleFormulas(ConditionalFormat& rule, const Workbook& workbook, const GridOperation& op,
                          std::pair<int32_t, int32_t> distance)
{
    tinyxml2::XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
    if (document.Parse(rule.keptRule.data(), rule.keptRule.size()) != tinyxml2::XML_SUCCESS || !document.RootElement()) return;
    bool changed = false;
    bool firstFormula = true;
    auto visit = [&](auto& self, tinyxml2::XMLElement* element) -> void {
        const char* name = xmlread::localName(element->Name());
        if (std::strcmp(name, "formula") == 0 || std::strcmp(name, "f") == 0) {
            if (const char* text = element->GetText()) {
                std::string formula = text;
                if (moveRuleFormula(formula, workbook, op, distance, true) && formula != text) {
                    element->SetText(formula.c_str());
                    changed = true;
                }
                if (firstFormula && rule.kind == CF_EXPRESSION) rule.expression = formula;
                firstFormula = false;
            }
        } else if (std::strcmp(name, "cfvo") == 0 && xmlread::attribute(element, "type") == "formula") {
            if (const char* value = element->Attribute("val")) {
                std::string formula = value;
                if (moveRuleFormula(formula, workbook, op, distance, true) && formula != value) {
                    element->SetAttribute("val", formula.c_str());
                    changed = true;
                }
            }
        }
        for (tinyxml2::XMLElement* c = element->FirstChildElement(); c; c = c->NextSiblingElement()) self(self, c);
    };
    visit(visit, document.RootElement());
    if (changed) rule.keptRule = xmlread::printedCompact(document);
}

// What every operation does around its own change of the grid: refuses a shift through a merged area,
// rewrites the formulas, lets `changeGrid` move the cells, then marks the merged areas, moves the entries and
// drops the results the move made stale.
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
        const std::string bare = withoutDollarMarks(table.ref);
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
    KeptMoves keptMoves(target.workbook, op);
    keptMoves.plan();
    // Results made stale by earlier writes are found while the cells are where the writes left them.
    dropStaleResults(target.workbook);
    if (target.sheet.rows.size() < static_cast<size_t>(std::max(0, target.sheet.rowCount)))
        target.sheet.rows.resize(static_cast<size_t>(target.sheet.rowCount));
    unshareMovedGroups(target.workbook, op);
    const std::vector<SheetArea> rewritten = rewriteWorkbookFormulas(target.workbook, op);
    changeGrid();
    keptMoves.commit();
    remarkMergedAreas(target.workbook, target.sheet, areas, op);
    moveFormulaEntries(target.sheet, op);
    moveKeptAttributes(target.sheet, op);
    // Checked once the formulas and what was read with them stand where their cells went, or the moved ones
    // would be paired with the cells now at their old places and go unchecked.
    noteMovedCells(target.workbook, op, rewritten);
    // Tables and conditional-format rules follow their cells; a rule whose cells are all removed goes.
    for (WorkbookTable& table : target.sheet.tables) {
        if (std::optional<std::string> moved = moveRangeList(table.ref, op)) table.ref = *moved;
        if (!table.autoFilterRef.empty())
            if (std::optional<std::string> moved = moveRangeList(table.autoFilterRef, op)) table.autoFilterRef = *moved;
    }
    // A rule's formulas name their cells as seen from the first cell of its range, which moves with them: their
    // references move too, or they would read other cells. A rule of a script's is left as it is when it names
    // removed cells; one read from a file gets #REF! for them.
    std::erase_if(target.sheet.conditionalFormats, [&op, &target](ConditionalFormat& rule) {
        const std::pair<int32_t, int32_t> distance = firstCellDistance(rule.targetRange, op);
        std::optional<std::string> moved = moveRangeList(rule.targetRange, op);
        if (!moved) return true;
        rule.targetRange = *moved;
        if (!rule.keptRule.empty()) {
            moveKeptRuleFormulas(rule, target.workbook, op, distance);
            return false;
        }
        std::string expression = rule.expression;
        if (moveRuleFormula(expression, target.workbook, op, distance, false)) rule.expression = std::move(expression);
        return false;
    });
}

int64_t rowTotal(const Worksheet& sheet)
{
    return std::min<int64_t>(static_cast<int64_t>(sheet.rows.size()), std::max(0, sheet.rowCount));
}

}  // namespace

void unshareGroups(Workbook& workbook, int32_t sheetIndex,
                   const std::unordered_map<int32_t, std::pair<int32_t, int32_t>>& firstCells)
{
    Worksheet& sheet = workbook.sheets[static_cast<size_t>(sheetIndex)];
    // The first cells keep their formulas until every other cell of their groups has its own.
    std::vector<std::pair<FormulaIndexEntry*, Cell*>> changed;
    for (FormulaIndexEntry& entry : sheet.formulaIndex) {
        Cell* cell = formulaCell(sheet, entry);
        if (!cell || !cell->sharedFormula) continue;
        const auto found = firstCells.find(cell->sharedFormulaIndex);
        if (found == firstCells.end()) continue;
        const auto [row, column] = found->second;
        if (entry.row != row || entry.column != column) {
            std::string own = sharedFormulaAt(heldCell(sheet, static_cast<size_t>(row), static_cast<size_t>(column))->formula,
                                              workbook, sheetIndex, entry.row - row, entry.column - column);
            // The cell computes what it computed: what was read with it, its result too, stays.
            if (KeptCell* read = keptCellAt(sheet, entry.row, entry.column); read && read->formula == cell->formula)
                read->formula = own;
            cell->formula = std::move(own);
        }
        changed.emplace_back(&entry, cell);
    }
    for (auto [entry, cell] : changed) {
        cell->sharedFormula = false;
        cell->sharedFormulaRef.clear();
        cell->sharedFormulaIndex = -1;
        entry->references = scanFormulaReferences(cell->formula, "", workbook, sheetIndex);
    }
}

std::string cellFormulaText(const Workbook& workbook, const Worksheet& sheet, int32_t rowIndex, int32_t columnIndex)
{
    const Cell* cell = cellAt(sheet, int64_t{rowIndex} + 1, int64_t{columnIndex} + 1);
    if (!cell || cell->empty) return "";
    if (!cell->sharedFormula || !cell->formula.empty()) return cell->formula;
    const int32_t group = cell->sharedFormulaIndex;
    auto firstAt = [&sheet, group](uint64_t key) -> const Cell* {
        const Cell* first = cellAt(sheet, int64_t(key >> 32) + 1, int64_t(key & 0xFFFFFFFFu) + 1);
        return first && first->sharedFormula && first->sharedFormulaIndex == group && !first->formula.empty() &&
                       !first->sharedFormulaRef.empty()
                   ? first
                   : nullptr;
    };
    auto found = sheet.sharedGroupFirstCells.find(group);
    if (found == sheet.sharedGroupFirstCells.end() || !firstAt(found->second)) {
        sheet.sharedGroupFirstCells.clear();
        for (const FormulaIndexEntry& entry : sheet.formulaIndex) {
            if (entry.row < 0 || entry.column < 0) continue;
            const uint64_t key = formulaKey(entry.row, entry.column);
            if (const Cell* first = cellAt(sheet, int64_t{entry.row} + 1, int64_t{entry.column} + 1);
                first && first->sharedFormula && !first->formula.empty() && !first->sharedFormulaRef.empty())
                sheet.sharedGroupFirstCells.emplace(first->sharedFormulaIndex, key);
        }
        found = sheet.sharedGroupFirstCells.find(group);
        if (found == sheet.sharedGroupFirstCells.end()) return "";
    }
    const int32_t row = static_cast<int32_t>(found->second >> 32), column = static_cast<int32_t>(found->second & 0xFFFFFFFFu);
    return sharedFormulaAt(firstAt(found->second)->formula, workbook, static_cast<int32_t>(&sheet - workbook.sheets.data()),
                           rowIndex - row, columnIndex - column);
}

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

bool rewriteFormulaReferences(std::string& formula, const Workbook& workbook, int32_t ownSheet, const GridOperation& op,
                              bool lostAsError)
{
    const std::vector<ReferenceSpan> spans = findFormulaReferences(formula, workbook, ownSheet);
    std::string rewritten;
    size_t copied = 0;
    for (const ReferenceSpan& span : spans) {
        if (span.sheet != op.sheet) continue;
        std::string replacement;
        if (!movedSpanText(span, op, replacement)) {
            if (!lostAsError) return false;
            replacement = "#REF!";
        }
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
    int32_t freshWidth = 0;
    if (static_cast<size_t>(row) <= sheet.rows.size()) {
        for (const Cell& cell : sheet.rows[static_cast<size_t>(row) - 1])
            if (cell.kind != CELL_NONE) {
                fresh.push_back(newCellLike(cell));
                fresh.back().column = cell.column;
            }
        freshWidth = static_cast<int32_t>(rowWidth(sheet, static_cast<size_t>(row) - 1));
    }
    const int64_t added = int64_t{count} * static_cast<int64_t>(fresh.size());
    checkCellBudget(target.workbook, added, int64_t{first} + count - 1, fresh.empty() ? 1 : int64_t{fresh.back().column} + 1);

    const GridOperation op{GridOperationKind::InsertRows, target.index, first, count};
    applyOperation(target, op, [&] {
        syncRowWidths(sheet);
        sheet.rows.insert(sheet.rows.begin() + (first - 1), static_cast<size_t>(count), fresh);
        sheet.rowWidths.insert(sheet.rowWidths.begin() + (first - 1), static_cast<size_t>(count), freshWidth);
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
                    used = std::max<int64_t>(used, int64_t{(*r)[c - 1].column} + 1);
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
