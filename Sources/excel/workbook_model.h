#pragma once
// The spreadsheet engine's model of open workbooks: the global table `workbooks`, the handles scripts hold,
// and the records of a workbook (sheets, cells, styles, shared texts). Plain records; the operations that
// change them live beside this file (cell_values.h, styles.h, sheet_protection.h, ...), the writers that turn
// them into a package in package_parts.h, worksheet_part.h, styles_part.h and workbook_save.h.
//
// Handles: Excel_ID = slot * 65536; Sheet_ID = Excel_ID + sheet index (the low 16 bits, unsigned). The slot
// is the handle shifted right arithmetically, so every negative handle names no slot.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// One colour of a style, a differential format, a chart or a table (see colors.h).
struct ColorSpec {
    std::string rgb;      // as the script or the file gave it; parseColor runs when it is written
    std::string indexed;  // legacy palette index
    std::string theme;    // theme colour index
    double alpha = 1.0;   // set by the JSON colour reader only; never written
    double tint = 0.0;
};

struct StyleFont {
    std::string name;
    std::string family;
    std::string scheme;
    bool bold = false;
    bool italic = false;
    bool underline = false;  // set only by the styles reader
    int32_t size = 11;
    ColorSpec color;
    // Read from a file: the underline's word other than "single", and the font's children the model does not
    // hold (strike, vertAlign, outline, ...), printed.
    std::string underlineWord;
    std::string keptElements;
    // Read from a file whose font had no name or no size: saved without it, so readers apply their own.
    bool nameAbsent = false;
    bool sizeAbsent = false;
};

struct StyleBorders {
    std::string top, bottom, left, right, diagonal;  // line-style words; empty = no line
    ColorSpec topColor, bottomColor, leftColor, rightColor, diagonalColor;
    std::string outline;  // differential formats only
    // Read from a file: the border's attributes and children the model does not hold, printed.
    std::string keptAttributes;
    std::string keptElements;
};

// One named cell format; its position in Workbook::styles is the cell's style index and its xf index.
struct Style {
    std::string name;
    StyleFont font;
    std::string numFmt;
    int32_t numFmtId = 0;  // -1: numFmt stands for itself
    std::string horizontal;
    std::string vertical;
    bool wrapText = false;
    ColorSpec fillColor;
    std::string fillPattern;
    ColorSpec fillBgColor;
    StyleBorders borders;
    int32_t useCount = 0;  // raised whenever a cell is given the style; never lowered
    int32_t borderId = 0, fillId = 0, fontId = 0;  // set by the styles writer
    int32_t writtenNumFmtId = 0;
    int32_t dateKind = 0;  // 0 number, 1 date, 2 time, 3 date and time
    // Read from a file: what the model does not hold of the xf (attributes, alignment attributes, the
    // protection element) and a fill it cannot hold (a gradient), printed.
    std::string keptXfAttributes;
    std::string keptAlignment;
    std::string keptProtection;
    std::string keptFill;
};

// One reference found in a formula (cell_references.h).
struct CellRef {
    int32_t sheet = 0;
    int32_t row = 0;
    int32_t column = 0;
    uint8_t inSharedRange = 0;
};

// One formula cell of a sheet with the references its formula names; kept current by row and column moves.
struct FormulaIndexEntry {
    int32_t row = 0;     // 0-based
    int32_t column = 0;  // 0-based
    std::vector<CellRef> references;
    int32_t kind = -1;
};

struct SheetProtection {
    bool isProtected = false;
    std::string algorithmName;
    std::string hashValue;
    std::string saltValue;
    int32_t spinCount = 0;
    bool sheet = false;
    bool objects = false;
    bool scenarios = false;
};

enum CellKind : int32_t { CELL_NONE = 0, CELL_TEXT = 1, CELL_NUMBER = 2, CELL_DATE = 4, CELL_TIME = 5, CELL_TIMESTAMP = 6 };

struct Cell {
    int32_t kind = CELL_NONE;
    int32_t sharedStringIndex = 0;
    double number = 0.0;
    std::string formula;  // a cell with a formula is written as one
    int64_t seconds = 0;  // kinds 4 to 6; 64 bits so dates beyond 2038 keep their value
    int32_t styleIndex = 0;
    bool empty = false;  // exists but holds no value
    bool sharedFormula = false;
    std::string sharedFormulaRef;
    int32_t sharedFormulaIndex = -1;
    int32_t mergeRows = 0;     // on the top-left cell of a merged area
    int32_t mergeColumns = 0;
    int32_t mergeOriginRow = 0;  // on a covered cell
    int32_t mergeOriginColumn = 0;
    bool covered = false;
    int32_t column = 0;  // 0-based: a row holds only the cells written into it, each knowing its column
};

#include "excel/chart_records.h"
#include "excel/drawing_records.h"

// One table of a sheet (tables.h). `ref` and `autoFilterRef` are plain ranges (A1:D10) that row and column
// moves may rewrite; a table read from a file keeps its part's text and is written back from it.
struct WorkbookTable {
    std::string name;
    std::string displayName;
    std::string ref;
    std::string autoFilterRef;
    int32_t id = 0;
    bool totalsRowShown = false;
    std::string styleName = "TableStyleMedium2";
    bool showFirstColumn = false;
    bool showLastColumn = false;
    bool showRowStripes = true;
    bool showColumnStripes = false;
    std::vector<std::string> columnNames;
    StyleBorders borders;
    int32_t borderFormatIndex = 0;
    std::string relationshipId;
    std::string target;    // relative to the sheet part
    std::string partName;  // the archive entry it is written to (xl/tables/table<id>.xml for new tables)
    std::string keptXml;   // the part as read; empty for tables defined here
    std::string readRef;   // ref when it was read, to tell whether a move changed it
};
// One conditional-format rule of a sheet (conditional_formats.h). `targetRange` is the plain sqref that
// row and column moves may rewrite; a rule read from a file keeps its cfRule element and is written back
// from it.
struct ConditionalFormat {
    int32_t kind = 0;
    std::string targetRange;
    ColorSpec minColor, mediumColor, maxColor;
    std::string minType, mediumType, maxType;
    double minValue = 0, mediumValue = 0, maxValue = 0;
    int32_t transparency = 0;
    std::string expression;
    int32_t dxfIndex = 0;
    std::string rule;
    int32_t count = 0;
    bool percent = false;
    ColorSpec dataBarColor;
    std::string iconStyle;
    bool reverseOrder = false;
    bool duplicateValues = false;
    ColorSpec duplicateColor;
    std::string averageRule;
    int32_t priority = 0;
    std::string keptRule;  // the cfRule element as read, with the namespaces it needs; empty for new rules
};

struct KeptSheetParts;     // kept_parts.h: what a sheet read from a file holds beyond the model
struct KeptWorkbookParts;  // kept_parts.h: the same of the workbook's own parts

struct Worksheet {
    std::string name;
    // Row r (1-based) is rows[r - 1]; a row holds the cells written into it and no others, in ascending
    // Cell::column (the columns between two held cells are blank and cost nothing), so memory follows the
    // cells that exist. rowWidths[r - 1] is the width the row is written with: the column count when it was
    // added or last lengthened; cells past its own end are blank.
    std::vector<std::vector<Cell>> rows;
    std::vector<int32_t> rowWidths;
    int32_t rowCount = 0;
    int32_t colCount = 0;
    int32_t hideGridLines = 0;
    std::vector<double> columnWidths;  // new elements 10.0
    std::vector<double> rowHeights;    // new elements 0.0 (no height of its own)
    std::vector<ConditionalFormat> conditionalFormats;
    std::vector<DrawingAnchor> anchors;
    // The namespace declarations of a read drawing's root, written again on its root (kept anchors use them).
    std::vector<std::pair<std::string, std::string>> drawingNamespaces;
    // At most one entry per formula cell, kept in step with the cells (formulaIndexPositions finds it); the
    // order of the entries carries no meaning.
    std::vector<FormulaIndexEntry> formulaIndex;
    std::vector<WorkbookTable> tables;
    // Ids of the relationships the sheet was read with: ids given to new ones step over them.
    std::vector<std::string> readRelationshipIds;
    SheetProtection protection;
    // (row - 1) << 32 | (column - 1) -> position in formulaIndex.
    std::unordered_map<uint64_t, size_t> formulaIndexPositions;
    // Shared-formula group number -> its first cell as (row - 1) << 32 | (column - 1); a cache, looked for
    // again whenever the cell it names is no longer that group's first.
    mutable std::unordered_map<int32_t, uint64_t> sharedGroupFirstCells;
    // Null for a sheet the engine made.
    std::shared_ptr<KeptSheetParts> kept;
};

struct ContentTypeEntry {
    int32_t kind = 0;  // 0 Default, 1 Override, 2 any other element
    std::string extension;
    std::string contentType;
    std::string partName;
    bool written = false;
};

struct DefinedName {
    std::string name;
    std::string value;
    bool hidden = false;
};

struct TableIndexEntry {
    int32_t tableId = 0;
    int32_t sheetIndex = 0;
    int32_t position = 0;
};

struct Workbook {
    std::string path;
    bool active = false;
    bool readOnly = false;
    std::vector<Worksheet> sheets;
    std::vector<Style> styles;
    std::vector<std::string> sharedStrings;
    std::string zipPrefix;
    std::string creator;
    std::string lastModifiedBy;
    int64_t created = 0;   // local-time seconds; 64 bits so times beyond 2038 keep their value
    int64_t modified = 0;
    std::vector<WorkbookImage> images;
    std::vector<ContentTypeEntry> contentTypes;
    std::vector<DefinedName> definedNames;
    std::vector<Style> dxfStyles;
    // The dxf elements an opened file held, by position: written back as read, as read rules and tables
    // name them by position and the model keeps only their fill and border.
    std::vector<std::string> readDxfElements;
    std::string defaultTableStyle;
    std::string defaultPivotStyle;
    std::vector<std::string> tableStyleNames;
    std::vector<TableIndexEntry> tableIndex;
    std::vector<ChartSpec> charts;
    std::vector<std::string> worksheetParts;
    std::string sharedStringsPart;
    std::string stylesPart;

    // The package whose archive table holds the workbook's archive, and that archive's handle: closing
    // checks them so a workbook never writes into another package's archive of the same number.
    std::string archivePackage;
    const void* archiveHandle = nullptr;

    // Indexes beside the lists (first match kept): text -> shared-string position, style name -> position.
    std::unordered_map<std::string, int32_t> sharedStringPositions;
    std::unordered_map<std::string, int32_t> styleNamePositions;
    // Cells the grids of all sheets hold, against kMaxWorkbookCells.
    int64_t heldCells = 0;
    // Null for a workbook the engine made.
    std::shared_ptr<KeptWorkbookParts> kept;
};

extern std::vector<Workbook> workbooks;

// The format's limits and the engine's own cap on the cells one workbook's grids may hold.
constexpr int32_t kMaxSheetRows = 1048576;
constexpr int32_t kMaxSheetColumns = 16384;
constexpr int64_t kMaxWorkbookCells = 20'000'000;
constexpr int32_t kMaxSheetsPerWorkbook = 65536;

inline int32_t handleSlot(int32_t handle) { return handle >> 16; }
inline int32_t handleSheetIndex(int32_t handle) { return static_cast<int32_t>(static_cast<uint32_t>(handle) & 0xFFFFu); }

// The slot's workbook when the handle is not negative, its slot inside the table and active; else null.
Workbook* activeWorkbook(int32_t handle);
// The slot's workbook when the handle is not negative and its slot inside the table (active or not).
Workbook* workbookInTable(int32_t handle);

// The sheet of a Sheet_ID: "Invalid Workbook Index", "Excel archive inactive", "Invalid Sheet Index".
Worksheet& lookupSheet(int32_t sheetId);
// The workbook of an Excel_ID or Sheet_ID that passed lookupSheet.
inline Workbook& workbookOf(int32_t handle) { return workbooks[static_cast<size_t>(handleSlot(handle))]; }

// Takes the first free slot (or appends one) for a freshly built workbook; returns the slot.
int32_t allocateWorkbookSlot(Workbook&& workbook);

// Frees a slot: empties sheets, styles, texts, path, authors; times 0; not active. "Invalid workbook index."
void closeWorkbookRecord(int32_t slot);

// Appends a sheet; returns its index. "Invalid workbook index." for a bad slot, "Too many sheets: " past
// 65536 sheets (a further index would not fit a Sheet_ID).
int32_t addSheet(int32_t slot, const std::string& name);

// A sheet name with its case folded: sheet names are the same when these are ("Data", "DATA", "data").
std::u16string foldedSheetName(const std::string& name);

// Refuses positions below 1 and beyond the format's limits, with the texts the writing built-ins share.
void checkRowNumber(int64_t row);
void checkColumnNumber(int64_t column);

// Makes sure the grid holds (row, column), both 1-based and already checked; grows rows in blocks of at
// least 50 (without cells) and adds that one cell to its row. Refuses, before anything changes, a growth that
// takes the workbook past kMaxWorkbookCells ("Workbook too large: " and the cell's reference).
void ensureCell(Workbook& workbook, Worksheet& sheet, int32_t row, int32_t column);

// ensureCell for every cell of the rectangle (1-based, inclusive, already checked), the last column of each
// row first; refuses, before anything changes, when the cells it adds take the workbook past the budget.
void ensureArea(Workbook& workbook, Worksheet& sheet, int32_t firstRow, int32_t firstColumn, int32_t lastRow, int32_t lastColumn);

// The cell at (row, column), 1-based, or null when the grid does not hold it; a blank cell inside a row's
// width that no write reached reads as a new cell.
const Cell* cellAt(const Worksheet& sheet, int64_t row, int64_t column);
// The position in `cells` (held cells of one row) of the first held cell at or after the column index.
size_t heldPosition(const std::vector<Cell>& cells, size_t columnIndex);
// The column count up to the last cell a row holds; 0 for a row that holds none.
inline size_t heldEnd(const std::vector<Cell>& cells)
{
    return cells.empty() ? 0 : static_cast<size_t>(cells.back().column) + 1;
}
// The held cell at (row index, column index), both 0-based, or null when the grid does not hold it.
Cell* heldCell(Worksheet& sheet, size_t rowIndex, size_t columnIndex);
// Holds the cell at (row index, column index) in an existing row; true when it was not held before.
bool holdCell(Worksheet& sheet, size_t rowIndex, size_t columnIndex);
// The cell at (row, column), 1-based, that ensureCell has made.
Cell& cellForWrite(Worksheet& sheet, int32_t row, int32_t column);
// The width row `index` (0-based) is written with; never less than the cells it holds.
size_t rowWidth(const Worksheet& sheet, size_t index);
// Brings rowWidths to the length of rows (rows added by a plain resize have width 0), none below the cells
// its row holds; the row operations call it before they move widths with their cells.
void syncRowWidths(Worksheet& sheet);

// Position of a text in the shared texts, appended when new. Slot checks: "Invalid workbook index.".
int32_t addSharedString(Workbook& workbook, const std::string& text);
// "Invalid string index." for a position outside the table.
const std::string& sharedStringAt(const Workbook& workbook, int32_t position);

// Appends a style and keeps the name index (first match wins).
void appendStyle(Workbook& workbook, Style style);
// Position of the first style of that name, or -1.
int32_t findStyle(const Workbook& workbook, const std::string& name);
// Rebuilds the name index after styles were renamed, removed or reordered.
void reindexStyles(Workbook& workbook);

// A created workbook's default style: "Default", Arial 11, colour 000000.
Style defaultStyle();

// Texts that go into a part must be UTF-8 without characters XML 1.0 forbids; "Invalid character in workbook
// text" otherwise. Cell texts are checked for UTF-8 only: their forbidden characters are written escaped.
void checkPartText(std::string_view text);
void checkUtf8Text(std::string_view text);
// Replaces each byte that starts no valid UTF-8 sequence with U+FFFD; valid text is left as it is.
void repairUtf8Text(std::string& text);
