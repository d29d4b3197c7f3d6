/*
 * Holds the table of open workbooks and the primitives that reach and grow their contents. A
 * script's handle is split into slot and sheet index, checked against the table, and turned into a
 * reference to a live record. Rows are sparse, sorted lists of cells: lookups go through one
 * position search, and writes first make the cell exist, which also updates the sheet's extent,
 * the row widths and the workbook's cell budget. Shared texts and styles are lists with a name
 * index beside them, and the two must change together. The last functions check, repair or fold
 * text.
 */
#include "excel/workbook_model.h"

#include <algorithm>
#include <stdexcept>

#include <unicode/unistr.h>

#include "common/utf8_decoder.h"
#include "excel/cell_references.h"
#include "excel/drawings.h"

std::vector<Workbook> workbooks;

Workbook* workbookInTable(int32_t handle)
{
    if (handle < 0) return nullptr;
    // Handle 131075 is 2 * 65536 + 3, so it names slot 2 and, in lookupSheet, sheet index 3.
    const size_t slot = static_cast<size_t>(handleSlot(handle));
    return slot < workbooks.size() ? &workbooks[slot] : nullptr;
}

Workbook* activeWorkbook(int32_t handle)
{
    Workbook* workbook = workbookInTable(handle);
    return workbook && workbook->active ? workbook : nullptr;
}

Worksheet& lookupSheet(int32_t sheetId)
{
    Workbook* workbook = workbookInTable(sheetId);
    if (!workbook) throw std::invalid_argument("Invalid Workbook Index");
    if (!workbook->active) throw std::invalid_argument("Excel archive inactive");
    const size_t index = static_cast<size_t>(handleSheetIndex(sheetId));
    if (index >= workbook->sheets.size()) throw std::invalid_argument("Invalid Sheet Index");
    return workbook->sheets[index];
}

// A free slot is reused by moving the whole new record over the old one, which also replaces the
// fields that closeWorkbookRecord leaves as they were.
int32_t allocateWorkbookSlot(Workbook&& workbook)
{
    workbook.active = true;
    for (size_t slot = 0; slot < workbooks.size(); ++slot) {
        if (!workbooks[slot].active) {
            workbooks[slot] = std::move(workbook);
            return static_cast<int32_t>(slot);
        }
    }
    // Slot × 65536 must stay a positive int32.
    if (workbooks.size() >= 32767) throw std::runtime_error("Too many open workbooks");
    // Growing the table can move its records, so a Workbook pointer or reference obtained earlier
    // must be looked up again after this call.
    workbooks.push_back(std::move(workbook));
    return static_cast<int32_t>(workbooks.size() - 1);
}

static Workbook& checkedSlot(int32_t slot)
{
    if (slot < 0 || static_cast<size_t>(slot) >= workbooks.size() || !workbooks[static_cast<size_t>(slot)].active)
        throw std::invalid_argument("Invalid workbook index.");
    return workbooks[static_cast<size_t>(slot)];
}

// The record is emptied but keeps its place in the table, because removing it would shift later
// workbooks away from the slots their handles name.
void closeWorkbookRecord(int32_t slot)
{
    Workbook& workbook = checkedSlot(slot);
    // Has to run before the image list is cleared, while the workbook still has its picture
    // records.
    releaseTemporaryPictures(workbook);
    workbook.images.clear();
    workbook.charts.clear();
    workbook.sheets.clear();
    workbook.styles.clear();
    workbook.sharedStrings.clear();
    workbook.sharedStringPositions.clear();
    workbook.styleNamePositions.clear();
    workbook.path.clear();
    workbook.creator.clear();
    workbook.lastModifiedBy.clear();
    workbook.created = 0;
    workbook.modified = 0;
    workbook.heldCells = 0;
    workbook.active = false;
}

// Appending can move the sheets, so a Worksheet reference into this workbook does not outlast the
// call. The name is stored as given, with no check for a duplicate.
int32_t addSheet(int32_t slot, const std::string& name)
{
    Workbook& workbook = checkedSlot(slot);
    if (workbook.sheets.size() >= static_cast<size_t>(kMaxSheetsPerWorkbook))
        throw std::runtime_error("Too many sheets: a workbook holds at most 65536");
    Worksheet sheet;
    sheet.name = name;
    workbook.sheets.push_back(std::move(sheet));
    return static_cast<int32_t>(workbook.sheets.size() - 1);
}

void checkRowNumber(int64_t row)
{
    if (row < 1) throw std::invalid_argument("Invalid Row number. Must be greater than 0.");
    if (row > kMaxSheetRows) throw std::invalid_argument("Row number above the sheet limit of 1048576: " + std::to_string(row));
}

void checkColumnNumber(int64_t column)
{
    if (column < 1) throw std::invalid_argument("Invalid column number. Must be greater than 0.");
    if (column > kMaxSheetColumns)
        throw std::invalid_argument("Column number above the sheet limit of 16384: " + std::to_string(column));
}

// Widths are only ever raised here: a row of width 5 whose last held cell has column index 7 gets
// width 8, while a width of 12 would stay.
void syncRowWidths(Worksheet& sheet)
{
    sheet.rowWidths.resize(sheet.rows.size(), 0);
    for (size_t k = 0; k < sheet.rows.size(); ++k)
        sheet.rowWidths[k] = std::max(sheet.rowWidths[k], static_cast<int32_t>(heldEnd(sheet.rows[k])));
}

// Works even while rowWidths is shorter than rows: a missing or negative entry counts as 0, and
// the held cells alone decide.
size_t rowWidth(const Worksheet& sheet, size_t index)
{
    const size_t held = index < sheet.rows.size() ? heldEnd(sheet.rows[index]) : 0;
    return index < sheet.rowWidths.size() ? std::max(held, static_cast<size_t>(std::max(0, sheet.rowWidths[index]))) : held;
}

// Needs cells in ascending column order without duplicates; the result equals cells.size() when no
// held cell lies at or after the index.
size_t heldPosition(const std::vector<Cell>& cells, size_t columnIndex)
{
    // Besides answering the easy case, this keeps columnIndex - first below from wrapping around.
    if (cells.empty() || columnIndex <= static_cast<size_t>(cells.front().column)) return 0;
    // A row whose held cells stand side by side: the column gives the place.
    const size_t first = static_cast<size_t>(cells.front().column);
    // Columns 3, 4, 5 give 5 - 3 + 1 = 3, the number of cells, so there are no gaps: index 5 is at
    // position 2, and index 9 is capped at 3.
    if (static_cast<size_t>(cells.back().column) - first + 1 == cells.size())
        return std::min(columnIndex - first, cells.size());
    // With gaps a binary search is needed: for columns 0, 4, 9 and index 5 it gives position 2.
    return static_cast<size_t>(std::lower_bound(cells.begin(), cells.end(), columnIndex,
                                                [](const Cell& cell, size_t c) { return static_cast<size_t>(cell.column) < c; }) -
                               cells.begin());
}

static const Cell* findHeld(const std::vector<Cell>& cells, size_t columnIndex)
{
    const size_t at = heldPosition(cells, columnIndex);
    return at < cells.size() && static_cast<size_t>(cells[at].column) == columnIndex ? &cells[at] : nullptr;
}

Cell* heldCell(Worksheet& sheet, size_t rowIndex, size_t columnIndex)
{
    if (rowIndex >= sheet.rows.size()) return nullptr;
    // The sheet came in as non-const, so dropping the const that findHeld adds is allowed. The
    // pointer holds only until the row gains or loses cells.
    return const_cast<Cell*>(findHeld(sheet.rows[rowIndex], columnIndex));
}

// The row must already exist, as its index is not checked. Neither heldCells nor rowWidths is
// touched, so the caller has to update both.
bool holdCell(Worksheet& sheet, size_t rowIndex, size_t columnIndex)
{
    std::vector<Cell>& cells = sheet.rows[rowIndex];
    const size_t at = heldPosition(cells, columnIndex);
    if (at < cells.size() && static_cast<size_t>(cells[at].column) == columnIndex) return false;
    Cell cell;
    cell.column = static_cast<int32_t>(columnIndex);
    cells.insert(cells.begin() + static_cast<std::ptrdiff_t>(at), std::move(cell));
    return true;
}

Cell& cellForWrite(Worksheet& sheet, int32_t row, int32_t column)
{
    Cell* cell = heldCell(sheet, static_cast<size_t>(row) - 1, static_cast<size_t>(column) - 1);
    if (!cell) throw std::logic_error("cell not in the grid");
    return *cell;
}

void ensureCell(Workbook& workbook, Worksheet& sheet, int32_t row, int32_t column)
{
    const int32_t newColCount = std::max(sheet.colCount, column);
    const size_t index = static_cast<size_t>(row) - 1;
    const size_t have = sheet.rows.size();
    // Only the cell itself is held, however far it lies from the others of its row.
    const bool held = index < have && findHeld(sheet.rows[index], static_cast<size_t>(column) - 1);
    // A workbook at the cap can still rewrite cells it holds; only a new one is refused. The test
    // precedes all changes, so a refusal leaves the sheet as it was.
    if (!held && workbook.heldCells + 1 > kMaxWorkbookCells)
        throw std::runtime_error("Workbook too large: " + cellReferenceText(row, column));
    // rowCount follows the highest row asked for, whereas rows.size() also includes the spare rows
    // of a block.
    sheet.rowCount = std::max(sheet.rowCount, row);
    sheet.colCount = newColCount;
    // Rows added by a plain resize elsewhere have width 0.
    if (sheet.rowWidths.size() != have) sheet.rowWidths.resize(have, 0);
    if (have <= index) {
        // With 10 rows, asking for row 12 needs 2 more but adds 50, making 60; asking for row 200
        // adds exactly 190.
        const size_t total = have + std::max<size_t>(50, index + 1 - have);
        sheet.rows.resize(total);
        sheet.rowWidths.resize(total, newColCount);
    } else if (rowWidth(sheet, index) < static_cast<size_t>(column)) {
        // The row takes the sheet's column count, not just the column written: with colCount 8,
        // writing column 5 in a row of width 3 makes it 8.
        sheet.rowWidths[index] = newColCount;
    }
    if (!held) {
        holdCell(sheet, index, static_cast<size_t>(column) - 1);
        ++workbook.heldCells;
    }
}

void ensureArea(Workbook& workbook, Worksheet& sheet, int32_t firstRow, int32_t firstColumn, int32_t lastRow, int32_t lastColumn)
{
    int64_t missing = 0;
    for (int32_t r = firstRow; r <= lastRow; ++r) {
        int64_t held = 0;
        if (static_cast<size_t>(r) <= sheet.rows.size()) {
            const std::vector<Cell>& cells = sheet.rows[static_cast<size_t>(r) - 1];
            // The difference of two positions counts the held cells inside the area. For columns 3
            // to 6 and held indexes 1, 3, 5, 8 it is 3 - 1 = 2, so 4 - 2 = 2 cells are missing.
            held = static_cast<int64_t>(heldPosition(cells, static_cast<size_t>(lastColumn)) -
                                        heldPosition(cells, static_cast<size_t>(firstColumn) - 1));
        }
        // Counted in 64 bits because a full sheet has 1048576 * 16384 cells, far beyond int32.
        missing += int64_t{lastColumn} - firstColumn + 1 - held;
    }
    if (missing > 0 && workbook.heldCells + missing > kMaxWorkbookCells)
        throw std::runtime_error("Workbook too large: " + cellReferenceText(lastRow, lastColumn));
    // Starting at the last row grows the grid in one step, and starting each row at its last
    // column settles its width before the other cells are added.
    for (int32_t r = lastRow; r >= firstRow; --r) {
        ensureCell(workbook, sheet, r, lastColumn);
        for (int32_t c = firstColumn; c < lastColumn; ++c) ensureCell(workbook, sheet, r, c);
    }
}

const Cell* cellAt(const Worksheet& sheet, int64_t row, int64_t column)
{
    if (row < 1 || column < 1 || static_cast<uint64_t>(row) > sheet.rows.size()) return nullptr;
    if (const Cell* cell = findHeld(sheet.rows[static_cast<size_t>(row - 1)], static_cast<size_t>(column - 1))) return cell;
    // One shared blank stands for all unheld cells, and its column field is 0, so callers must not
    // read a position from it. In a row of width 5 holding only column 2, column 4 gives the blank
    // and column 6 gives null.
    static const Cell blank;
    return static_cast<uint64_t>(column) <= rowWidth(sheet, static_cast<size_t>(row - 1)) ? &blank : nullptr;
}

int32_t addSharedString(Workbook& workbook, const std::string& text)
{
    // The list's current size is the position a new text will take; for a known text try_emplace
    // changes nothing and the earlier position is returned.
    auto [place, added] = workbook.sharedStringPositions.try_emplace(text, static_cast<int32_t>(workbook.sharedStrings.size()));
    if (added) workbook.sharedStrings.push_back(text);
    return place->second;
}

const std::string& sharedStringAt(const Workbook& workbook, int32_t position)
{
    if (position < 0 || static_cast<size_t>(position) >= workbook.sharedStrings.size())
        throw std::out_of_range("Invalid string index.");
    // The reference can be invalidated by a later addSharedString, which may move the texts.
    return workbook.sharedStrings[static_cast<size_t>(position)];
}

void appendStyle(Workbook& workbook, Style style)
{
    // Indexed before the append, while size() is still the new style's position and its name has
    // not been moved away. A repeated name is appended too, but findStyle keeps giving the first.
    workbook.styleNamePositions.try_emplace(style.name, static_cast<int32_t>(workbook.styles.size()));
    workbook.styles.push_back(std::move(style));
}

int32_t findStyle(const Workbook& workbook, const std::string& name)
{
    auto found = workbook.styleNamePositions.find(name);
    return found == workbook.styleNamePositions.end() ? -1 : found->second;
}

void reindexStyles(Workbook& workbook)
{
    workbook.styleNamePositions.clear();
    // Going upwards with try_emplace leaves the lowest position for a repeated name, the same rule
    // appendStyle follows.
    for (size_t k = 0; k < workbook.styles.size(); ++k)
        workbook.styleNamePositions.try_emplace(workbook.styles[k].name, static_cast<int32_t>(k));
}

Style defaultStyle()
{
    Style style;
    style.name = "Default";
    style.font.name = "Arial";
    style.font.size = 11;
    style.font.color.rgb = "000000";
    return style;
}

// Length of the UTF-8 sequence at text[k] and its code point; 0 when the bytes are no valid sequence.
static size_t utf8Sequence(std::string_view text, size_t k, uint32_t& codePoint)
{
    const Utf8Character character = decodeUtf8At(text, k);
    if (!character.valid) return 0;
    codePoint = character.codePoint;
    return character.length;
}

bool isXmlForbidden(uint32_t codePoint)
{
    return (codePoint < 0x20 && codePoint != 0x09 && codePoint != 0x0A && codePoint != 0x0D) || codePoint == 0xFFFE ||
           codePoint == 0xFFFF;
}

static void scanText(std::string_view text, bool refuseForbidden)
{
    for (size_t k = 0; k < text.size();) {
        uint32_t codePoint = 0;
        const size_t length = utf8Sequence(text, k, codePoint);
        // The zero length must be refused in both modes, since the loop could not advance past it.
        // Empty text passes.
        if (length == 0 || (refuseForbidden && isXmlForbidden(codePoint)))
            throw std::invalid_argument("Invalid character in workbook text");
        k += length;
    }
}

void checkPartText(std::string_view text) { scanText(text, true); }
void checkUtf8Text(std::string_view text) { scanText(text, false); }

void repairUtf8Text(std::string& text)
{
    size_t k = 0;
    uint32_t codePoint = 0;
    while (k < text.size()) {
        const size_t length = utf8Sequence(text, k, codePoint);
        if (length == 0) break;
        k += length;
    }
    // Valid or empty text returns here without being copied; otherwise the valid prefix is taken
    // over whole and repair starts at the first bad byte.
    if (k == text.size()) return;
    std::string repaired(text, 0, k);
    // U+FFFD takes three bytes, so replacing single bytes lengthens the text; 16 spare bytes cover
    // eight such replacements before another allocation.
    repaired.reserve(text.size() + 16);
    while (k < text.size()) {
        const Utf8Character character = decodeUtf8At(text, k);
        if (character.valid) repaired.append(text, k, character.length);
        else repaired += "\xEF\xBF\xBD";
        k += character.length;
    }
    text = std::move(repaired);
}

// The result is a key for comparing, not for display: folding can change the length, as "ß"
// becomes "ss".
std::u16string foldedSheetName(const std::string& name)
{
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(name);
    text.foldCase();
    return std::u16string(reinterpret_cast<const char16_t*>(text.getBuffer()), static_cast<size_t>(text.length()));
}
