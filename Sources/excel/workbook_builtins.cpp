/*
 * Carries out a script's Excel calls on the workbooks held in memory. An id carries the workbook's
 * slot above the low 16 bits and the 0-based sheet index in them, and the lookup helpers turn it
 * into a Workbook or Worksheet or throw. Cell writers check protection first, then the
 * coordinates, then call ensureCell before setting the value or formula. Edits stay in memory
 * until close or saveAs builds the package parts from them. create ties a workbook to a zip
 * archive of the running package, and close and saveAs need that same archive to be still open
 * there.
 */
#include "excel/workbook_builtins.h"

#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <unordered_set>

#include <nlohmann/json.hpp>
#include <zip.h>
#include <unicode/unistr.h>

#include "excel/cell_references.h"
#include "excel/cell_values.h"
#include "excel/package_parts.h"
#include "excel/row_column_operations.h"
#include "excel/sheet_protection.h"
#include "excel/styles.h"
#include "excel/workbook_archive.h"
#include "excel/workbook_save.h"
#include "library/date_parsing.h"
#include "library/open_files.h"
#include "library/zip_archives.h"

namespace excel {
namespace {

// The sheet of a Sheet_ID, refused while it is protected.
Worksheet& writableSheet(int32_t sheetId)
{
    Worksheet& sheet = lookupSheet(sheetId);
    checkSheetNotProtected(sheet);
    return sheet;
}

// Each caller brings its own error text, so the same failed lookup reads differently from call to
// call.
Workbook& openWorkbook(int32_t handle, const char* message)
{
    Workbook* workbook = activeWorkbook(handle);
    if (!workbook) throw std::invalid_argument(message);
    return *workbook;
}

// "Excel ID out of range" / "Excel ID not opened anymore".
Workbook& workbookForSheets(int32_t excelId)
{
    Workbook* workbook = workbookInTable(excelId);
    if (!workbook) throw std::invalid_argument("Excel ID out of range");
    if (!workbook->active) throw std::invalid_argument("Excel ID not opened anymore");
    return *workbook;
}

// Names other programs refuse or repair: empty, over 31 UTF-16 units, : \ / ? * [ ], apostrophe at either
// end, or equal to another sheet's name ignoring case.
void checkSheetName(const Workbook* workbook, const std::string& name)
{
    checkPartText(name);
    const icu::UnicodeString units = icu::UnicodeString::fromUTF8(name);
    // The empty test has to come first, because front() and back() are undefined on an empty
    // string. The length is counted in UTF-16 units, so a character outside the basic plane counts
    // as two: 16 of them make 32 and are refused.
    bool bad = name.empty() || units.length() > 31 || name.front() == '\'' || name.back() == '\'' ||
               name.find_first_of(":\\/?*[]") != std::string::npos;
    if (bad) throw std::invalid_argument("Invalid sheet name: " + name);
    // create passes null because its workbook has no sheets yet that could clash.
    if (!workbook) return;
    const std::u16string folded = foldedSheetName(name);
    for (const Worksheet& sheet : workbook->sheets)
        if (foldedSheetName(sheet.name) == folded) throw std::invalid_argument("Sheet name already exists: " + name);
}


// Writes the values downwards or to the right from one starting cell, for setRows and setColumns.
// Four values from row 3, column 2 end at row 6, column 2 when down is true, and at row 3, column
// 5 otherwise. The whole target is checked before the first value is written.
void writeAlong(int32_t sheetId, int64_t row, int64_t column, const std::vector<RuntimeValue>& values,
                const std::string& style, bool down)
{
    Worksheet& sheet = writableSheet(sheetId);
    Workbook& workbook = workbookOf(sheetId);
    checkRowNumber(row);
    checkColumnNumber(column);
    // An empty list changes nothing, but a protected sheet or a bad starting cell has already been
    // reported by now.
    if (values.empty()) return;
    const int64_t count = static_cast<int64_t>(values.size());
    // The end is computed in 64 bits, so a huge start or count cannot overflow before
    // checkRowNumber and checkColumnNumber see it.
    const int64_t lastRow = down ? row + count - 1 : row;
    const int64_t lastColumn = down ? column : column + count - 1;
    checkRowNumber(lastRow);
    checkColumnNumber(lastColumn);
    checkArrayWrite(sheet, static_cast<int32_t>(row), static_cast<int32_t>(column), static_cast<int32_t>(lastRow),
                    static_cast<int32_t>(lastColumn));
    // The far corner is ensured before the loop, so a failure to reach it comes before any value
    // has been set.
    ensureCell(workbook, sheet, static_cast<int32_t>(lastRow), static_cast<int32_t>(lastColumn));
    const int32_t sheetIndex = handleSheetIndex(sheetId);
    for (int64_t i = 0; i < count; ++i) {
        const int32_t r = static_cast<int32_t>(down ? row + i : row);
        const int32_t c = static_cast<int32_t>(down ? column : column + i);
        ensureCell(workbook, sheet, r, c);
        setCellValue(workbook, sheetIndex, r, c, values[static_cast<size_t>(i)], style);
    }
}

// The sheet of a width or height call: "Invalid SheetID or workbook is not active." / "Invalid sheet index
// in SheetID.", then the protection.
Worksheet& sizedSheet(int32_t handle)
{
    Workbook& workbook = openWorkbook(handle, "Invalid SheetID or workbook is not active.");
    const size_t index = static_cast<size_t>(handleSheetIndex(handle));
    if (index >= workbook.sheets.size()) throw std::invalid_argument("Invalid sheet index in SheetID.");
    checkSheetNotProtected(workbook.sheets[index]);
    return workbook.sheets[index];
}

}  // namespace

// Checks the name and any file at the path before it takes a slot, then adds the first sheet and
// opens the archive. The result is the id of that first sheet, which also serves as the workbook's
// id.
int32_t create(const RunningPackage& package, const std::string& path, const std::string& sheetName)
{
    checkSheetName(nullptr, sheetName);
    const std::string expanded = expandHomePath(path);
    std::error_code error;
    // An old workbook at the path stays on disk until a close has written the new one over it.
    if (std::filesystem::is_regular_file(expanded, error)) {
        // Only the last path component is examined, so a dot in a folder name does not count. The
        // comparison is exact: report.xlsx passes, while report.XLSX and a name without a dot are
        // refused.
        const std::string fileName = std::filesystem::path(expanded).filename().string();
        const size_t dot = fileName.rfind('.');
        if (dot == std::string::npos || fileName.substr(dot) != ".xlsx")
            throw std::runtime_error("Can only remove files with extention '.xlsx' with this function: " + expanded);
    }
    Workbook workbook;
    workbook.path = path;
    workbook.creator = workbook.lastModifiedBy = "ZEV-Plugin for FileMaker";
    workbook.created = workbook.modified = nowLocalSeconds();
    appendStyle(workbook, defaultStyle());
    const int32_t slot = allocateWorkbookSlot(std::move(workbook));
    const int32_t sheet = addSheet(slot, sheetName);
    // The local workbook was moved into the table above, so from here on the record has to be
    // reached through its slot.
    Workbook& placed = workbooks[static_cast<size_t>(slot)];
    if (!package.archives) throw std::runtime_error("Excel workbooks need a running package");
    placed.archivePackage = package.name;
    placed.zipPrefix = openWorkbookZip(*package.archives, path, true);
    // The prefix alone can come back for a later archive in the same table. The handle kept beside
    // it lets close and saveAs tell this archive from such a successor.
    placed.archiveHandle = findOpenArchive(*package.archives, placed.zipPrefix)->archive;
    // Slot 2 with sheet index 0 gives 131072, and its second sheet has 131073. Masking with
    // ~0xFFFF brings either one back to 131072.
    return slot * 65536 + sheet;
}

// Saves the workbook into its archive, closes that and frees the slot. Called from another package
// while the owner still holds the archive, it throws and leaves the workbook open, so the owner
// can still close it. Once the save has begun, the slot is freed whether it succeeds or fails.
void close(const RunningPackage& package, int32_t excelId)
{
    Workbook* workbook = activeWorkbook(excelId);
    if (!workbook) throw std::invalid_argument("Invalid workbook index.");
    const int32_t slot = handleSlot(excelId);
    ZipArchiveEntry* entry = nullptr;
    if (!workbook->zipPrefix.empty()) {
        // The archive lives in the table of the package that created the workbook; another package's
        // archive of the same number is never written.
        if (package.name != workbook->archivePackage) {
            // Both the prefix and the handle must match, since the owner may have been reloaded
            // and given the same prefix to a different archive.
            bool ownerHoldsIt = false;
            for (LoadedPackage& owner : loadedPackages)
                if (owner.name == workbook->archivePackage)
                    for (ZipArchiveEntry& candidate : owner.openZipArchives)
                        ownerHoldsIt = ownerHoldsIt || (candidate.open && candidate.prefix == workbook->zipPrefix &&
                                                        candidate.archive == workbook->archiveHandle);
            if (ownerHoldsIt)
                throw std::runtime_error("Excel_Close: the workbook belongs to package " + workbook->archivePackage +
                                         "; close it from a function of that package");
        }
        if (package.archives) entry = findOpenArchive(*package.archives, workbook->zipPrefix);
        // Getting here without the matching archive means that no package can write it any more,
        // so the record is freed instead of leaving a workbook that could never be closed.
        if (!entry || entry->archive != workbook->archiveHandle) {
            // Copied first, because closeWorkbookRecord ends the record that the name is read from
            // and the message below still needs it.
            const std::string owner = workbook->archivePackage;
            closeWorkbookRecord(slot);
            throw std::runtime_error("Excel_Close: the workbook's archive was discarded when package " + owner +
                                     " was replaced or cleared; the workbook is closed unsaved");
        }
    }
    try {
        // A read-only workbook skips the writing of parts, but its archive is still closed and its
        // slot freed.
        if (!workbook->readOnly) {
            // The names are taken before the save starts, so they describe the archive as it was
            // before any new part went in.
            const std::vector<std::string> entries = entry ? archiveEntryNames(*entry) : std::vector<std::string>{};
            saveWorkbookPackage(
                *workbook,
                [&package, workbook](const std::string& name, std::string& bytes) {
                    writeArchivePart(*package.archives, workbook->zipPrefix, name, std::move(bytes));
                },
                entries, [entry](const std::string& name) { removeArchivePart(*entry, name); });
        }
        // With a non-empty prefix, a missing entry has already thrown above, so this is the case
        // of an empty prefix. Throwing inside the try lets the catch free the slot.
        if (!entry) throw std::runtime_error("Excel_Close: Active ZIP prefix not found: " + workbook->zipPrefix);
        closeWorkbookArchive(*package.archives, workbook->zipPrefix);
    } catch (...) {
        // A close that fails frees the slot all the same, so no workbook is stuck; its archive is dropped
        // unwritten and the file on disk stays as it was.
        if (ZipArchiveEntry* left = entry ? findOpenArchive(*package.archives, workbook->zipPrefix) : nullptr)
            if (left->archive == workbook->archiveHandle) discardZipArchive(*left);
        closeWorkbookRecord(slot);
        throw;
    }
    closeWorkbookRecord(slot);
}

// Writes a second package to the path and leaves the workbook tied to its own archive, so it stays
// open and can be edited, saved again or closed. It only works from a package whose table holds
// that archive.
void saveAs(const RunningPackage& package, int32_t excelId, const std::string& path)
{
    Workbook* workbook = activeWorkbook(excelId);
    if (!workbook) throw std::invalid_argument("Invalid workbook index.");
    if (workbook->zipPrefix.empty()) throw std::runtime_error("Excel file not opened");
    if (!package.archives) throw std::runtime_error("Excel workbooks need a running package");
    ZipArchiveEntry* source = findOpenArchive(*package.archives, workbook->zipPrefix);
    if (!source || source->archive != workbook->archiveHandle)
        throw std::runtime_error("Excel_SaveAsWorkbook: the workbook's archive is not open in this package");
    const std::vector<std::string> entries = archiveEntryNames(*source);
    // The whole package is built before the target is touched.
    PackageParts built = buildPackageParts(*workbook, entries, true);
    const std::string prefix = openWorkbookZip(*package.archives, path, true);
    // Looked up after the open, because openWorkbookZip may add an entry to the table and move the
    // others; a pointer taken earlier could dangle.
    ZipArchiveEntry* target = findOpenArchive(*package.archives, prefix);
    source = findOpenArchive(*package.archives, workbook->zipPrefix);  // the table may have grown
    if (!target) throw std::runtime_error("Excel_SaveAsWorkbook: Active ZIP prefix not found: " + path);
    try {
        // Holds the names that must not be copied from the source. It starts with the removed
        // parts, so they do not come back, and gains each part built anew, so an old version
        // cannot overwrite it. In the copy loop insert().second is true only for a name not met
        // before.
        std::unordered_set<std::string> done(built.removed.begin(), built.removed.end());
        for (auto& [name, bytes] : built.parts) {
            done.insert(name);
            writeArchivePart(*package.archives, prefix, name, std::move(bytes));
        }
        // Whatever else the source holds (pictures, comments, printer settings, ...) goes over as stored.
        for (const std::string& name : entries)
            if (done.insert(name).second) copyPackagePart(*source, *target, name);
        // Closing makes libzip read the copied entries out of the source archive, which therefore
        // has to be still open at this point.
        closeWorkbookArchive(*package.archives, prefix);
    } catch (...) {
        // Nothing reaches the file at the path: the target is dropped unwritten.
        if (ZipArchiveEntry* left = findOpenArchive(*package.archives, prefix)) discardZipArchive(*left);
        throw;
    }
}

// Works on local copies and assigns them at the end, so a bad text or date leaves the workbook's
// metadata as it was. A key that is missing or of an unsuitable type keeps the present value.
void setMetadata(int32_t excelId, const nlohmann::json& options)
{
    Workbook& workbook = openWorkbook(excelId, "Invalid Excel_ID or workbook is not active.");
    std::string creator = workbook.creator, lastModifiedBy = workbook.lastModifiedBy;
    int64_t created = workbook.created, modified = workbook.modified;
    if (options.contains("Author") && options.at("Author").is_string()) creator = options.at("Author").get<std::string>();
    if (options.contains("ChangedBy") && options.at("ChangedBy").is_string())
        lastModifiedBy = options.at("ChangedBy").get<std::string>();
    checkPartText(creator);
    checkPartText(lastModifiedBy);
    // An integer is taken as seconds as it stands; a text must look like "2024-03-01 08:30:00".
    // Since -1 is the parser's failure mark, it is reported as an invalid date. A null, boolean or
    // fractional value is ignored.
    auto readTime = [&options](const char* key, const char* label, int64_t& target) {
        if (!options.contains(key)) return;
        const nlohmann::json& value = options.at(key);
        if (value.is_number_integer()) target = value.get<int64_t>();
        else if (value.is_string()) {
            const std::string text = value.get<std::string>();
            const int64_t seconds = parseFormattedDateTime(text, 0, "%Y-%m-%d %H:%M:%S");
            if (seconds == -1) throw std::invalid_argument(std::string("Excel_SetMetaData: invalid ") + label + ": " + text);
            target = seconds;
        }
    };
    readTime("Created", "Created", created);
    readTime("Changed", "Changed", modified);
    // An empty ChangedBy falls back to the author, after both options were read, so a new Author
    // given in the same call is the one used.
    if (lastModifiedBy.empty()) lastModifiedBy = creator;
    // A time of 0 stands for now, whether it came from the options or was already in the workbook.
    if (created == 0) created = nowLocalSeconds();
    if (modified == 0) modified = nowLocalSeconds();
    workbook.creator = std::move(creator);
    workbook.lastModifiedBy = std::move(lastModifiedBy);
    workbook.created = created;
    workbook.modified = modified;
}

// The id of any sheet of the workbook will do, since the low 16 bits are masked off before the new
// sheet's index is added: 131073 and a new index of 3 give 131075.
int32_t addWorksheet(int32_t excelId, const std::string& name)
{
    Workbook& workbook = workbookForSheets(excelId);
    checkSheetName(&workbook, name);
    return (excelId & ~0xFFFF) + addSheet(handleSlot(excelId), name);
}

// Finds a sheet by exact name or by its number counted from 1, and returns -1 when there is none.
// In slot 2, number 3 gives 131072 + 3 - 1 = 131074. Unlike the duplicate check in checkSheetName,
// the name comparison here respects case.
int32_t getSheetId(int32_t excelId, bool isName, const std::string& name, int32_t number)
{
    Workbook& workbook = workbookForSheets(excelId);
    const int32_t base = excelId & ~0xFFFF;
    int32_t result = -1;
    if (isName) {
        for (size_t k = 0; k < workbook.sheets.size(); ++k)
            if (workbook.sheets[k].name == name) result = base + static_cast<int32_t>(k);
    } else if (number >= 1 && static_cast<size_t>(number) <= workbook.sheets.size()) {
        result = base + number - 1;
    }
    return result;
}

int32_t countSheets(int32_t excelId) { return static_cast<int32_t>(workbookForSheets(excelId).sheets.size()); }

std::string getSheetName(int32_t sheetId) { return lookupSheet(sheetId).name; }

// count selects the form: 3 puts the quoted sheet name before one cell, 4 gives a range without a
// sheet, 5 gives the sheet and the range, and any other count gives the bare first cell. row2 and
// column2 are read only for 4 and 5.
std::string sheetAddress(const std::string& sheetName, int32_t row, int32_t column, int32_t row2, int32_t column2,
                         int32_t count)
{
    const std::string first = cellReferenceText(row, column);
    switch (count) {
    case 3: return "'" + sheetName + "'!" + first;
    case 4: return first + ":" + cellReferenceText(row2, column2);
    case 5: return "'" + sheetName + "'!" + first + ":" + cellReferenceText(row2, column2);
    default: return first;
    }
}

void setCell(int32_t sheetId, int32_t row, int32_t column, const RuntimeValue& value, const std::string& style)
{
    Worksheet& sheet = writableSheet(sheetId);
    Workbook& workbook = workbookOf(sheetId);
    checkRowNumber(row);
    checkColumnNumber(column);
    ensureCell(workbook, sheet, row, column);
    setCellValue(workbook, handleSheetIndex(sheetId), row, column, value, style);
}

void setColumns(int32_t sheetId, int32_t row, int32_t column, const std::vector<RuntimeValue>& values, const std::string& style)
{
    writeAlong(sheetId, row, column, values, style, false);
}

void setRows(int32_t sheetId, int32_t row, int32_t column, const std::vector<RuntimeValue>& values, const std::string& style)
{
    writeAlong(sheetId, row, column, values, style, true);
}

// Takes the same steps as setCell, with one more check on the formula text before ensureCell, so a
// refused formula does not touch the sheet. The leading :: names the global function that stores
// it.
void setCellFormula(int32_t sheetId, int32_t row, int32_t column, const std::string& formula, const std::string& style)
{
    Worksheet& sheet = writableSheet(sheetId);
    Workbook& workbook = workbookOf(sheetId);
    checkRowNumber(row);
    checkColumnNumber(column);
    checkPartText(formula);
    ensureCell(workbook, sheet, row, column);
    ::setCellFormula(workbook, handleSheetIndex(sheetId), row, column, formula, style);
}

std::string getCell(int32_t sheetId, int32_t row, int32_t column)
{
    const Worksheet& sheet = lookupSheet(sheetId);
    return cellText(workbookOf(sheetId), sheet, row, column);
}

// Returns one text for each row from firstRow to lastRow, both included: 2 to 4 gives three. When
// firstRow is greater than lastRow, the list is empty. Limits are checked before the loop, so an
// oversized range is not read first.
std::vector<std::string> getRows(int32_t sheetId, int32_t column, int32_t firstRow, int32_t lastRow)
{
    const Worksheet& sheet = lookupSheet(sheetId);
    if (column > kMaxSheetColumns) checkColumnNumber(column);
    // Row 0 reads as ""; a row below it would only make the array longer.
    if (firstRow > kMaxSheetRows || firstRow < 0) checkRowNumber(firstRow);
    if (lastRow > kMaxSheetRows) checkRowNumber(lastRow);
    std::vector<std::string> texts;
    for (int64_t row = firstRow; row <= lastRow; ++row) texts.push_back(cellText(workbookOf(sheetId), sheet, row, column));
    return texts;
}

std::vector<std::string> getColumns(int32_t sheetId, int32_t row, int32_t firstColumn, int32_t lastColumn)
{
    const Worksheet& sheet = lookupSheet(sheetId);
    if (row > kMaxSheetRows) checkRowNumber(row);
    // A first column of 0 is let through, as row 0 is in getRows; only negative starts and numbers
    // beyond the sheet's limit go to the check.
    if (firstColumn > kMaxSheetColumns || firstColumn < 0) checkColumnNumber(firstColumn);
    if (lastColumn > kMaxSheetColumns) checkColumnNumber(lastColumn);
    std::vector<std::string> texts;
    for (int64_t column = firstColumn; column <= lastColumn; ++column)
        texts.push_back(cellText(workbookOf(sheetId), sheet, row, column));
    return texts;
}

std::string getCellFormula(int32_t sheetId, int32_t row, int32_t column)
{
    const Worksheet& sheet = lookupSheet(sheetId);
    // A cell that does not exist has no formula. Past this test the position is valid, and
    // cellFormulaText counts from 0: row 4, column 3 is passed on as 3 and 2.
    if (!cellAt(sheet, row, column)) return "";
    return cellFormulaText(workbookOf(sheetId), sheet, row - 1, column - 1);
}

std::string getCellStyle(int32_t sheetId, int32_t row, int32_t column)
{
    const Cell* cell = cellAt(lookupSheet(sheetId), row, column);
    if (!cell) return "";
    const Workbook& workbook = workbookOf(sheetId);
    // An index outside the style list is answered with a text instead of an exception, and the
    // test keeps the access below within bounds.
    if (cell->styleIndex < 0 || static_cast<size_t>(cell->styleIndex) >= workbook.styles.size()) return "Invalid Style Index";
    return workbook.styles[static_cast<size_t>(cell->styleIndex)].name;
}

int32_t getRowCount(int32_t sheetId) { return lookupSheet(sheetId).rowCount; }
int32_t getColCount(int32_t sheetId) { return lookupSheet(sheetId).colCount; }

void setColumnWidth(const RuntimeValue& handle, const RuntimeValue& column, const RuntimeValue& width)
{
    const double value = valueToDouble(width);
    const int32_t number = valueToInt(column);
    Worksheet& sheet = sizedSheet(valueToInt(handle));
    ::setColumnWidth(sheet, number, value);
    // A width set beyond the used columns widens the sheet: column 7 on a sheet of 4 columns makes
    // getColCount return 7. A smaller number never lowers the count.
    sheet.colCount = std::max(sheet.colCount, number);
}

void setColumnWidths(const RuntimeValue& handle, const std::vector<RuntimeValue>& widths)
{
    Worksheet& sheet = sizedSheet(valueToInt(handle));
    const int64_t count = static_cast<int64_t>(widths.size());
    // The widths start at column 1, so their count is also the last column and is checked as one.
    checkColumnNumber(count);
    std::vector<double> values;
    // Every width is converted and checked before the sheet is touched, so one bad value leaves
    // all the widths as they were.
    for (const RuntimeValue& width : widths) {
        values.push_back(valueToDouble(width));
        checkFinite(values.back());
    }
    ::setColumnWidth(sheet, count, 10.0);
    // The call above is made for the last column so that columnWidths reaches that far, which this
    // direct indexing relies on. Its 10.0 does not last: with three widths, index 2 is overwritten
    // by the third.
    for (size_t i = 0; i < values.size(); ++i) sheet.columnWidths[i] = values[i];
    sheet.colCount = std::max(sheet.colCount, static_cast<int32_t>(count));
}

void setRowHeight(const RuntimeValue& handle, const RuntimeValue& row, const RuntimeValue& height)
{
    const double value = valueToDouble(height);
    const int32_t number = valueToInt(row);
    ::setRowHeight(sizedSheet(valueToInt(handle)), number, value);
}

void setRowHeightRange(const RuntimeValue& handle, const RuntimeValue& firstRow, const RuntimeValue& lastRow,
                       const RuntimeValue& height)
{
    const double value = valueToDouble(height);
    const int32_t last = valueToInt(lastRow);
    const int32_t first = valueToInt(firstRow);
    Worksheet& sheet = sizedSheet(valueToInt(handle));
    checkRowNumber(last);
    // With first beyond last the loop below does not run, so first is not checked in that case.
    if (first <= last) checkRowNumber(first);
    checkFinite(value);
    ::setRowHeight(sheet, last, value);
    for (int64_t row = first; row <= last; ++row) ::setRowHeight(sheet, row, value);
}

void setRowHeights(const RuntimeValue& handle, const RuntimeValue& firstRow, const std::vector<RuntimeValue>& heights)
{
    Worksheet& sheet = sizedSheet(valueToInt(handle));
    const int64_t first = valueToInt(firstRow);
    // Three heights from row 4 end at row 6. The sum is made in 64 bits, so a large first row
    // cannot wrap round before the check.
    const int64_t last = first + static_cast<int64_t>(heights.size()) - 1;
    checkRowNumber(last);
    if (!heights.empty()) checkRowNumber(first);
    // As in setColumnWidths, all heights are converted and checked before the first row changes.
    std::vector<double> values;
    for (const RuntimeValue& height : heights) {
        values.push_back(valueToDouble(height));
        checkFinite(values.back());
    }
    ::setRowHeight(sheet, last, 0.0);
    for (size_t i = 0; i < values.size(); ++i) ::setRowHeight(sheet, first + static_cast<int64_t>(i), values[i]);
}

void mergeCells(int32_t sheetId, int32_t row, int32_t column, int32_t rows, int32_t columns)
{
    Worksheet& sheet = writableSheet(sheetId);
    ::mergeCells(workbookOf(sheetId), sheet, row, column, rows, columns);
}

void setGridLines(int32_t sheetId, int32_t show)
{
    Workbook* workbook = workbookInTable(sheetId);
    if (!workbook || static_cast<size_t>(handleSheetIndex(sheetId)) >= workbook->sheets.size())
        throw std::invalid_argument("Excel_SetGridLines: Invalid Sheet ID");
    Worksheet& sheet = workbook->sheets[static_cast<size_t>(handleSheetIndex(sheetId))];
    checkSheetNotProtected(sheet);
    // The model stores the opposite of the argument: show 0 sets hideGridLines to 1, and any other
    // value sets it to 0.
    sheet.hideGridLines = show == 0 ? 1 : 0;
}

// Does not call checkSheetNotProtected, unlike the other sheet changes, because it must be able to
// reach a protected sheet; the old password is handed to setSheetProtection along with the new
// one.
void sheetProtection(int32_t sheetId, const std::string& newPassword, const std::string& oldPassword, int32_t spinCount)
{
    Workbook* workbook = workbookInTable(sheetId);
    if (!workbook || static_cast<size_t>(handleSheetIndex(sheetId)) >= workbook->sheets.size())
        throw std::invalid_argument("Excel_ProtectSheet: Invalid Sheet ID");
    setSheetProtection(workbook->sheets[static_cast<size_t>(handleSheetIndex(sheetId))], newPassword, oldPassword, spinCount);
}

void addStyle(int32_t excelId, const std::string& name, const std::string& baseName)
{
    addStyleClone(openWorkbook(excelId, "Invalid Excel_ID or workbook is not active."), name, baseName);
}

void addStyleWithOptions(int32_t excelId, const std::string& name, const nlohmann::json& options)
{
    applyStyleOptions(openWorkbook(excelId, "Invalid Excel_ID or workbook is not active."), name, options);
}

// Runs the same code as addStyleWithOptions, so a difference between adding and changing a style
// can only come from applyStyleOptions.
void setStyleOptions(int32_t excelId, const std::string& name, const nlohmann::json& options)
{
    applyStyleOptions(openWorkbook(excelId, "Invalid Excel_ID or workbook is not active."), name, options);
}

nlohmann::json getStyleOptions(int32_t excelId, const std::string& name)
{
    return styleOptionsJson(openWorkbook(excelId, "Invalid Excel workbook ID."), name);
}

// The names come in the order of workbook.styles, so a name's position in the list equals the
// styleIndex that cells hold.
std::vector<std::string> listStyles(int32_t excelId)
{
    const Workbook& workbook = openWorkbook(excelId, "Invalid Excel_ID.");
    std::vector<std::string> names;
    for (const Style& style : workbook.styles) names.push_back(style.name);
    return names;
}

void cleanUnusedStyles(int32_t excelId)
{
    Workbook* workbook = workbookInTable(excelId);
    if (!workbook) throw std::invalid_argument("Invalid workbook ID");
    ::cleanUnusedStyles(*workbook);
}

}  // namespace excel
