/*
 * Handles worksheet tables from definition through reading to saving. defineTable makes a table
 * from JSON options: it checks the request first, then fills header cells and adds the table to
 * its sheet and to the workbook's table index. For an opened workbook, readTableStubs makes one
 * entry per table reference and readTablePart fills an entry from its XML, which is kept. On
 * saving, assignTableRelationships has to run before appendTableParts, because it gives new tables
 * the part names the latter writes. A read table goes back as its kept XML, adjusted only if its
 * range has moved.
 */
#include "excel/tables.h"

#include "common/utf8_decoder.h"
#include "excel/kept_parts.h"

#include <climits>
#include <cstring>
#include <cstdlib>
#include <stdexcept>
#include <unordered_set>

#include <nlohmann/json.hpp>
#include <tinyxml2.h>

#include "excel/cell_references.h"
#include "excel/cell_values.h"
#include "excel/colors.h"
#include "excel/formula_results.h"
#include "excel/sheet_protection.h"
#include "excel/styles.h"
#include "excel/workbook_save.h"
#include "excel/worksheet_part.h"
#include "excel/xml_namespaces.h"
#include "excel/xml_part_writer.h"
#include "excel/xml_reading.h"

using tinyxml2::XMLDocument;
using tinyxml2::XMLElement;

namespace {

constexpr const char* kTableContentType = "application/vnd.openxmlformats-officedocument.spreadsheetml.table+xml";

bool isAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Folds A to Z only and does not depend on the locale; the bytes of UTF-8 letters pass through
// unchanged.
std::string asciiLower(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// One corner of a range: letters and digits, '$' marks allowed before each, letters in either case.
bool parseCorner(std::string text, int32_t& row, int32_t& column)
{
    std::string plain;
    for (size_t k = 0; k < text.size(); ++k) {
        const char c = text[k];
        // A '$' is dropped at the start or right after a letter, but not as the last character:
        // "$B$7" becomes "B7", while "B7$" keeps its mark and goes to the parser that way.
        if (c == '$' && k + 1 < text.size() && (k == 0 || isAsciiLetter(text[k - 1]))) continue;
        plain += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    }
    // The longest reference the format allows, XFD1048576, has 10 characters, so the limit refuses
    // overlong text without touching a valid one.
    if (plain.empty() || plain.size() > 12) return false;
    // The parser reports bad text by throwing; here that is an ordinary "no", because callers use
    // this function as a test.
    try {
        std::tie(row, column) = parseCellReference(plain);
    } catch (const std::exception&) {
        return false;
    }
    return row >= 1 && row <= kMaxSheetRows && column >= 1 && column <= kMaxSheetColumns;
}

// Both ends are inclusive, so A1:B5 and B5:C9 overlap through the one cell B5.
bool rangesOverlap(const CellRange& a, const CellRange& b)
{
    return a.firstRow <= b.lastRow && b.firstRow <= a.lastRow && a.firstColumn <= b.lastColumn && b.firstColumn <= a.lastColumn;
}

// A1 form: one to three letters and a row, inside the format's limits.
bool looksLikeA1Reference(const std::string& name)
{
    size_t k = 0;
    while (k < name.size() && isAsciiLetter(name[k])) ++k;
    // Needs letters followed by at least one digit. "Tab1" reads as column TAB, row 1, and so
    // counts as a reference; "Table1" has five letters and does not.
    if (k == 0 || k > 3 || k == name.size()) return false;
    for (size_t j = k; j < name.size(); ++j)
        if (!isDigit(name[j])) return false;
    int32_t row = 0, column = 0;
    return parseCorner(name, row, column);
}

// R1C1 form: R, C, R12, C3, RC, R1C1 in either case.
bool looksLikeR1C1Reference(const std::string& name)
{
    // Both halves are optional and so are their digits; `any` rules out text with neither half.
    // "R12" and "c" match, while "Rate" does not, because "ate" is left over.
    size_t k = 0;
    bool any = false;
    if (k < name.size() && (name[k] == 'R' || name[k] == 'r')) {
        any = true;
        ++k;
        while (k < name.size() && isDigit(name[k])) ++k;
    }
    if (k < name.size() && (name[k] == 'C' || name[k] == 'c')) {
        any = true;
        ++k;
        while (k < name.size() && isDigit(name[k])) ++k;
    }
    return any && k == name.size();
}

// Letters beyond ASCII: every code point from U+00C0 on but the signs × and ÷.
bool startsWithWideLetter(const std::string& text, size_t at, size_t& length)
{
    const Utf8Character character = decodeUtf8At(text, at);
    if (!character.valid || character.codePoint < 0xC0 || character.codePoint == 0xD7 || character.codePoint == 0xF7)
        return false;
    // The length is set only on success, so the caller's default of one byte stands when the
    // character is refused.
    length = character.length;
    return true;
}

// Tables and defined names share one set of names across the whole workbook, so every sheet is
// searched, ignoring ASCII case, and both names of a table count.
bool nameTaken(const Workbook& workbook, const std::string& name)
{
    const std::string folded = asciiLower(name);
    for (const Worksheet& sheet : workbook.sheets)
        for (const WorkbookTable& table : sheet.tables)
            if (asciiLower(table.name) == folded || asciiLower(table.displayName) == folded) return true;
    for (const DefinedName& defined : workbook.definedNames)
        if (asciiLower(defined.name) == folded) return true;
    return false;
}

// Tables store the part name without a leading slash, content type entries of kind 1 with one,
// hence the two forms compared. The second loop finds parts that no table in the model stands for.
bool partNameTaken(const Workbook& workbook, const std::string& partName)
{
    for (const Worksheet& sheet : workbook.sheets)
        for (const WorkbookTable& table : sheet.tables)
            if (table.partName == partName) return true;
    for (const ContentTypeEntry& entry : workbook.contentTypes)
        if (entry.kind == 1 && entry.partName == "/" + partName) return true;
    return false;
}

// The first id from the table index's count + 1 that no table of the workbook has and whose part name the
// opened package does not hold.
int32_t newTableId(const Workbook& workbook)
{
    std::unordered_set<int32_t> used;
    for (const Worksheet& sheet : workbook.sheets)
        for (const WorkbookTable& table : sheet.tables) used.insert(table.id);
    // With two tables in the index and ids 1 and 3 in use, the search starts at 3 and yields 4.
    // The 64-bit counter can step past INT32_MAX without overflow, and the check below stops it
    // before the next narrowing cast.
    int64_t id = static_cast<int64_t>(workbook.tableIndex.size()) + 1;
    while (used.count(static_cast<int32_t>(id)) || partNameTaken(workbook, "xl/tables/table" + std::to_string(id) + ".xml")) {
        if (++id > INT32_MAX) throw std::runtime_error("DefineTable: no table id left");
    }
    return static_cast<int32_t>(id);
}

// An unknown style word is ignored and leaves the side unset. The default colour applies only when
// the side has a style and no colour key is given: {"Top": "thin"} yields thin with 000000, while
// an unknown word alone yields neither style nor colour. If the borders value is not an object,
// nothing changes.
void readTableBorderSide(const nlohmann::json& borders, const char* sideKey, const char* colorKey, std::string& style,
                         ColorSpec& color, const char* defaultColor)
{
    if (!borders.is_object()) return;
    if (borders.contains(sideKey)) {
        const std::string word = borders.at(sideKey).get<std::string>();
        if (isBorderStyleWord(word)) style = word;
    }
    if (borders.contains(colorKey)) {
        const nlohmann::json& value = borders.at(colorKey);
        if (value.is_string()) color.rgb = value.get<std::string>();
        else if (value.is_object()) readColorObject(value, color, false);
    } else if (!style.empty()) {
        color.rgb = defaultColor;
    }
}

// The result is a position in the workbook's differential formats, which the table part writes as
// tableBorderDxfId. A new format goes to the end, so positions already handed out stay valid.
int32_t findEqualBorderFormat(std::vector<Style>& formats, const Style& candidate)
{
    for (size_t k = 0; k < formats.size(); ++k)
        if (bordersEqual(formats[k].borders, candidate.borders) && colorsEqual(formats[k].fillBgColor, candidate.fillBgColor))
            return static_cast<int32_t>(k);
    formats.push_back(candidate);
    return static_cast<int32_t>(formats.size() - 1);
}

// A header cell's name; `write` tells whether the cell then receives it as a text.
std::string headerName(const Workbook& workbook, const Cell* cell, int32_t position, bool& write)
{
    write = false;
    const std::string fallback = "Column" + std::to_string(position);
    // Only a cell that is neither covered nor the result of a formula may give its content as a
    // name or be overwritten.
    const bool plain = cell && !cell->covered && !cell->sharedFormula && cell->formula.empty();
    // A missing or blank cell gets the fallback as its text: the third column becomes "Column3" in
    // both the table and the sheet.
    if (!cell || (plain && (cell->kind == CELL_NONE || cell->empty))) {
        write = !cell || !cell->covered;
        return fallback;
    }
    if (plain && cell->kind == CELL_TEXT) {
        // The index is checked against the string list; an index outside it, or an empty string,
        // is treated like a blank cell.
        if (cell->sharedStringIndex >= 0 && static_cast<size_t>(cell->sharedStringIndex) < workbook.sharedStrings.size()) {
            const std::string& text = workbook.sharedStrings[static_cast<size_t>(cell->sharedStringIndex)];
            if (!text.empty()) return text;
        }
        write = true;
        return fallback;
    }
    // Header cells have to be texts, so the number's text becomes the name and also replaces the
    // number in the cell.
    if (plain && cell->kind == CELL_NUMBER) {
        write = true;
        return cellNumberText(cell->number);
    }
    // Formulas, covered cells and the other kinds keep their content; only the table's column gets
    // the fallback name.
    return fallback;
}

// Moves a range or cell attribute by whole rows and columns; texts that are neither stay.
std::string movedReference(const std::string& text, int32_t rows, int32_t columns)
{
    CellRange range;
    // parseCellRange wants two corners, so a single cell is doubled for parsing and written back
    // as one: "B3" is read as "B3:B3" and, moved by 2 rows and 1 column, returned as "C5".
    const bool single = text.find(':') == std::string::npos;
    if (!parseCellRange(single ? text + ":" + text : text, range)) return text;
    range.firstRow += rows;
    range.lastRow += rows;
    range.firstColumn += columns;
    range.lastColumn += columns;
    // Since the first corner does not lie beyond the last, testing the first against the lower
    // limits and the last against the upper ones covers the whole range.
    if (range.firstRow < 1 || range.firstColumn < 1 || range.lastRow > kMaxSheetRows || range.lastColumn > kMaxSheetColumns)
        return text;
    return single ? cellReferenceText(range.firstRow, range.firstColumn) : cellRangeText(range);
}

// Moves the "ref" attribute of every element below the given one, at any depth, but not that of
// the element itself; the caller sets that one. Names are compared without their prefix, and the
// loop ends at the first match, right after the attribute was changed.
void moveReferences(XMLElement* element, int32_t rows, int32_t columns)
{
    for (XMLElement* c = element->FirstChildElement(); c; c = c->NextSiblingElement()) {
        for (const tinyxml2::XMLAttribute* a = c->FirstAttribute(); a; a = a->Next())
            if (std::strcmp(xmlread::localName(a->Name()), "ref") == 0) {
                const std::string moved = movedReference(a->Value(), rows, columns);
                c->SetAttribute(a->Name(), moved.c_str());
                break;
            }
        moveReferences(c, rows, columns);
    }
}

}  // namespace

// Accepts exactly one colon and corners in order, so "A1" and "B2:A1" are both refused. The result
// is parsed into a local and copied at the end, so on failure the caller's range is untouched.
bool parseCellRange(const std::string& text, CellRange& range)
{
    const size_t colon = text.find(':');
    if (colon == std::string::npos || text.find(':', colon + 1) != std::string::npos) return false;
    CellRange parsed;
    if (!parseCorner(text.substr(0, colon), parsed.firstRow, parsed.firstColumn) ||
        !parseCorner(text.substr(colon + 1), parsed.lastRow, parsed.lastColumn))
        return false;
    if (parsed.firstRow > parsed.lastRow || parsed.firstColumn > parsed.lastColumn) return false;
    range = parsed;
    return true;
}

// Gives the normal form, without '$' and with both corners even for one cell: "$a$1:c5", once
// parsed, comes back as "A1:C5".
std::string cellRangeText(const CellRange& range)
{
    return cellReferenceText(range.firstRow, range.firstColumn) + ":" + cellReferenceText(range.lastRow, range.lastColumn);
}

// A name starts with a letter, '_' or a backslash and goes on with letters, digits, '_' or '.'.
// The limit of 255 counts UTF-8 bytes. Names that could be read as a cell reference are refused at
// the end, since a formula could not tell the two apart.
bool isUsableTableName(const std::string& name)
{
    if (name.empty() || name.size() > 255) return false;
    for (size_t k = 0; k < name.size();) {
        const char c = name[k];
        size_t length = 1;
        const bool letter = isAsciiLetter(c) || startsWithWideLetter(name, k, length);
        if (k == 0) {
            if (!letter && c != '_' && c != '\\') return false;
        } else if (!letter && !isDigit(c) && c != '_' && c != '.') {
            return false;
        }
        // Steps over all bytes of a wide letter, so its continuation bytes are not tested as
        // characters of their own.
        k += letter ? length : 1;
    }
    return !looksLikeA1Reference(name) && !looksLikeR1C1Reference(name);
}

// Returns the new table's id. The request is read and checked in full before the first change, so
// a refused one leaves the workbook as it was; new checks belong above the first header write. The
// sheet index is used unchecked and must be valid. JSON values of the wrong type throw from the
// library's get.
int32_t defineTable(Workbook& workbook, int32_t sheetIndex, const nlohmann::json& options)
{
    if (!options.is_object() || !options.contains("name") || !options.contains("ref"))
        throw std::invalid_argument("DefineTable: Missing required fields (name, ref)");
    std::string name = options.at("name").get<std::string>();
    const std::string refText = options.at("ref").get<std::string>();
    // Matters only when no column names are given; a given list takes precedence.
    const bool useHeaderData = options.value("useHeaderData", true);
    const bool namesGiven = options.contains("columnNames");
    std::vector<std::string> columnNames;
    if (namesGiven) columnNames = options.at("columnNames").get<std::vector<std::string>>();
    const std::string styleName = options.contains("style") ? options.at("style").get<std::string>() : "TableStyleMedium2";
    const bool filterGiven = options.contains("autoFilterRef");
    const std::string filterRef = filterGiven ? options.at("autoFilterRef").get<std::string>() : std::string();
    const std::vector<std::string> words =
        options.contains("options") ? options.at("options").get<std::vector<std::string>>() : std::vector<std::string>();
    StyleBorders borders;
    if (options.contains("Borders")) {
        const nlohmann::json& given = options.at("Borders");
        readTableBorderSide(given, "Top", "TopColor", borders.top, borders.topColor, "000000");
        readTableBorderSide(given, "Bottom", "BottomColor", borders.bottom, borders.bottomColor, "000000");
        readTableBorderSide(given, "Left", "LeftColor", borders.left, borders.leftColor, "000000");
        readTableBorderSide(given, "Right", "RightColor", borders.right, borders.rightColor, "000000");
        readTableBorderSide(given, "Diagonal", "DiagonalColor", borders.diagonal, borders.diagonalColor, "000000");
    } else {
        // This default holds only when "Borders" is missing altogether. An empty "Borders" object
        // leaves the table without any border.
        borders.top = "medium";
        borders.topColor.indexed = "64";
    }

    Worksheet& sheet = workbook.sheets[static_cast<size_t>(sheetIndex)];
    CellRange range;
    if (!parseCellRange(refText, range)) throw std::invalid_argument("DefineTable: Invalid table range: " + refText);
    // Only tables of the same sheet can collide. One whose range does not parse, such as an entry
    // not yet filled from its part, is passed over.
    for (const WorkbookTable& other : sheet.tables) {
        CellRange taken;
        if (parseCellRange(other.ref, taken) && rangesOverlap(range, taken))
            throw std::invalid_argument("DefineTable: Table range " + refText + " overlaps table " + other.name + " (" + other.ref + ")");
    }
    // Both ends belong to the range: columns 3 to 5 give 3.
    const int32_t columns = range.lastColumn - range.firstColumn + 1;
    const int32_t id = newTableId(workbook);
    // This word asks for a generated name, which is why the id is determined first. The result
    // still goes through the checks below, so a defined name "Table4" makes the request fail when
    // the id is 4.
    if (name == "TTTXT") name = "Table" + std::to_string(id);
    if (!isUsableTableName(name)) throw std::invalid_argument("DefineTable: Invalid table name: " + name);
    if (nameTaken(workbook, name)) throw std::invalid_argument("DefineTable: Table name already in use: " + name);
    if (namesGiven && static_cast<int64_t>(columnNames.size()) != columns)
        throw std::invalid_argument("DefineTable: columnNames holds " + std::to_string(columnNames.size()) +
                                    " names for the " + std::to_string(columns) + " columns of " + refText);
    std::vector<int32_t> headerCellsToWrite;
    // Without header data the columns are numbered and the sheet's cells stay as they are. Given
    // names skip both branches, so they write no header cells either.
    if (!namesGiven && !useHeaderData) {
        for (int32_t k = 1; k <= columns; ++k) columnNames.push_back("Column" + std::to_string(k));
    } else if (!namesGiven) {
        // Column names have to be unique regardless of ASCII case. Headers "Price", "price",
        // "PRICE" become "Price", "price2", "PRICE3"; the position is appended again for as long
        // as the result is still taken.
        std::unordered_set<std::string> met;
        for (int32_t k = 1; k <= columns; ++k) {
            bool write = false;
            std::string column = headerName(workbook, cellAt(sheet, range.firstRow, range.firstColumn + k - 1), k, write);
            while (!met.insert(asciiLower(column)).second) column += std::to_string(k);
            if (write) headerCellsToWrite.push_back(k);
            columnNames.push_back(std::move(column));
        }
    }
    // Text bound for the table part is checked here, while nothing has been changed yet.
    checkPartText(name);
    checkPartText(styleName);
    checkPartText(filterRef);
    for (const std::string& column : columnNames) checkPartText(column);

    // The cells are checked one by one because those between them may be header cells that are not
    // written.
    for (int32_t k : headerCellsToWrite)
        checkArrayWrite(sheet, range.firstRow, range.firstColumn + k - 1, range.firstRow, range.firstColumn + k - 1);
    // From here on the workbook changes; the only refusal left is the cell budget's, before any cell.
    if (!headerCellsToWrite.empty()) {
        // One call covers the span from the first to the last cell to write; the list is
        // ascending, so its ends give the limits. For positions 2 and 4 of a range starting at
        // column 3, these are columns 4 and 6.
        ensureArea(workbook, sheet, range.firstRow, range.firstColumn + headerCellsToWrite.front() - 1, range.firstRow,
                   range.firstColumn + headerCellsToWrite.back() - 1);
        for (int32_t k : headerCellsToWrite) {
            // These two calls count rows and columns from 0, while cellForWrite counts from 1,
            // hence k - 2 here and k - 1 below. For k = 1 in a range starting at column 3, they
            // get 2 and 3.
            releaseCellForWrite(workbook, sheetIndex, range.firstRow - 1, range.firstColumn + k - 2);
            dropFormulaEntry(sheet, range.firstRow - 1, range.firstColumn + k - 2);
            Cell& cell = cellForWrite(sheet, range.firstRow, range.firstColumn + k - 1);
            // All value fields are reset together, so nothing of a former number or formula stays
            // beside the text. The text is the final column name, including any number added to
            // make it unique.
            cell.formula.clear();
            cell.kind = CELL_TEXT;
            cell.empty = false;
            cell.number = 0.0;
            cell.sharedStringIndex = addSharedString(workbook, columnNames[static_cast<size_t>(k) - 1]);
            noteCellChanged(workbook, sheetIndex, range.firstRow, range.firstColumn + k - 1);
        }
    }
    WorkbookTable table;
    table.name = name;
    table.displayName = name;
    // Stored in normal form rather than as given. Without a filter range of its own, the filter
    // spans the whole table.
    table.ref = cellRangeText(range);
    table.autoFilterRef = filterGiven ? filterRef : table.ref;
    table.id = id;
    table.styleName = styleName;
    // Flags are on only if their exact word is in the options list; other words have no effect.
    auto listed = [&words](const char* word) {
        for (const std::string& w : words)
            if (w == word) return true;
        return false;
    };
    table.totalsRowShown = listed("totalsRowShown");
    table.showFirstColumn = listed("showFirstColumn");
    table.showLastColumn = listed("showLastColumn");
    table.showRowStripes = listed("showRowStripes");
    table.showColumnStripes = listed("showColumnStripes");
    table.columnNames = std::move(columnNames);
    table.borders = borders;
    Style format;
    format.name.clear();
    format.borders = borders;
    // The border is stored twice: as values on the table and as a position in the shared formats,
    // where tables with equal borders can use one entry.
    table.borderFormatIndex = findEqualBorderFormat(workbook.dxfStyles, format);
    sheet.tables.push_back(std::move(table));
    // The index entry holds the table's position in its sheet, so it can only be made after the
    // push above.
    workbook.tableIndex.push_back({id, sheetIndex, static_cast<int32_t>(sheet.tables.size() - 1)});
    return id;
}

// Builds the whole part from the model, for tables with no kept XML. The XML declaration is not
// included; tablePartEntry puts it in front.
std::string writeTablePart(const WorkbookTable& table)
{
    std::string text;
    XmlPartWriter out(text);
    out.open("table");
    out.attribute("xmlns", kSpreadsheetMlNamespace);
    out.attribute("xmlns:mc", kMarkupCompatibilityNamespace);
    out.attribute("mc:Ignorable", "xr xr3");
    out.attribute("xmlns:xr", kXrNamespace);
    out.attribute("xmlns:xr3", kXr3Namespace);
    out.attribute("id", table.id);
    out.attribute("name", table.name);
    out.attribute("displayName", table.displayName);
    out.attribute("ref", table.ref);
    out.attribute("totalsRowShown", table.totalsRowShown ? "1" : "0");
    out.attribute("tableBorderDxfId", table.borderFormatIndex);
    out.open("autoFilter");
    out.attribute("ref", table.autoFilterRef);
    out.close("autoFilter");
    out.open("tableColumns");
    out.attribute("count", static_cast<uint64_t>(table.columnNames.size()));
    for (size_t k = 0; k < table.columnNames.size(); ++k) {
        out.open("tableColumn");
        // Column ids count from 1, while the names are stored from 0.
        out.attribute("id", static_cast<uint64_t>(k + 1));
        out.attribute("name", table.columnNames[k]);
        out.close("tableColumn");
    }
    out.close("tableColumns");
    out.open("tableStyleInfo");
    out.attribute("name", table.styleName);
    out.attribute("showFirstColumn", table.showFirstColumn ? "1" : "0");
    out.attribute("showLastColumn", table.showLastColumn ? "1" : "0");
    out.attribute("showRowStripes", table.showRowStripes ? "1" : "0");
    out.attribute("showColumnStripes", table.showColumnStripes ? "1" : "0");
    out.close("tableStyleInfo");
    out.close("table");
    return text;
}

// Chooses between three sources: a table without kept XML is written from the model, one still at
// the range it was read with gets its XML back unchanged, and a moved one gets the XML with its
// references shifted. If the kept XML does not parse, it is returned as it is.
std::string tablePartEntry(const WorkbookTable& table)
{
    if (table.keptXml.empty()) return kXmlDeclaration + writeTablePart(table);
    if (table.ref == table.readRef) return table.keptXml;
    XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
    if (document.Parse(table.keptXml.data(), table.keptXml.size()) != tinyxml2::XML_SUCCESS || !document.RootElement())
        return table.keptXml;
    CellRange before, after;
    XMLElement* root = document.RootElement();
    // Set directly, because moveReferences leaves the element it is given alone.
    root->SetAttribute("ref", table.ref.c_str());
    // The shift is that of the first corner. From "B2:D6" to "B5:D9" it is 3 rows and 0 columns,
    // and nested references such as sort ranges follow by the same amount.
    if (parseCellRange(table.readRef, before) && parseCellRange(table.ref, after))
        moveReferences(root, after.firstRow - before.firstRow, after.firstColumn - before.firstColumn);
    // Comes after the shift, so the model's filter range is final; set earlier, it would be moved
    // a second time.
    if (XMLElement* filter = root->FirstChildElement("autoFilter"); filter && !table.autoFilterRef.empty())
        filter->SetAttribute("ref", table.autoFilterRef.c_str());
    return xmlread::printedCompact(document);
}

// Makes one entry per tablePart, in document order, with a placeholder name. The relationship id
// is what links the entry to its part, so references without one are skipped.
void readTableStubs(const XMLElement* worksheetRoot, Worksheet& sheet)
{
    const XMLElement* parts = xmlread::child(worksheetRoot, "tableParts");
    if (!parts) return;
    for (const XMLElement* part = parts->FirstChildElement(); part; part = part->NextSiblingElement()) {
        if (!xmlread::isNamed(part, "tablePart") || !xmlread::hasAttribute(part, "id")) continue;
        WorkbookTable table;
        table.name = "Imported";
        table.relationshipId = xmlread::attribute(part, "id");
        sheet.tables.push_back(std::move(table));
    }
}

// Expects an entry fresh from readTableStubs, since column names are appended to those present. A
// wrong root throws before anything is changed, and a missing name, range or id leaves the entry's
// value in place.
void readTablePart(const XMLDocument& document, WorkbookTable& table)
{
    const XMLElement* root = document.RootElement();
    if (!root || !xmlread::isNamed(root, "table")) throw std::runtime_error("Invalid table XML: Missing <table> root element");
    if (xmlread::hasAttribute(root, "name")) table.name = xmlread::attribute(root, "name");
    // Falls back to the name, which therefore has to be read first.
    table.displayName = xmlread::hasAttribute(root, "displayName") ? xmlread::attribute(root, "displayName") : table.name;
    if (xmlread::hasAttribute(root, "ref")) table.ref = xmlread::attribute(root, "ref");
    if (xmlread::hasAttribute(root, "id")) {
        const long id = std::strtol(xmlread::attribute(root, "id").c_str(), nullptr, 10);
        // An id outside the 32-bit range becomes 0, as does text that does not begin with a
        // number.
        table.id = id < INT32_MIN || id > INT32_MAX ? 0 : static_cast<int32_t>(id);
    }
    table.totalsRowShown = xmlread::booleanAttribute(root, "totalsRowShown", false);
    if (const XMLElement* filter = xmlread::child(root, "autoFilter"))
        if (xmlread::hasAttribute(filter, "ref")) table.autoFilterRef = xmlread::attribute(filter, "ref");
    if (const XMLElement* info = xmlread::child(root, "tableStyleInfo")) {
        if (xmlread::hasAttribute(info, "name")) table.styleName = xmlread::attribute(info, "name");
        table.showFirstColumn = xmlread::booleanAttribute(info, "showFirstColumn", false);
        table.showLastColumn = xmlread::booleanAttribute(info, "showLastColumn", false);
        // Row stripes count as on when the attribute is missing, unlike the other three flags.
        table.showRowStripes = xmlread::booleanAttribute(info, "showRowStripes", true);
        table.showColumnStripes = xmlread::booleanAttribute(info, "showColumnStripes", false);
    }
    if (const XMLElement* columns = xmlread::child(root, "tableColumns"))
        for (const XMLElement* column = columns->FirstChildElement(); column; column = column->NextSiblingElement())
            if (xmlread::isNamed(column, "tableColumn") && xmlread::hasAttribute(column, "name"))
                table.columnNames.push_back(xmlread::attribute(column, "name"));
    table.keptXml = xmlread::printedCompact(document);
    // Remembers where the table was read; tablePartEntry detects a later move by comparing this
    // with the current range.
    table.readRef = table.ref;
}

void assignTableRelationships(Worksheet& sheet)
{
    // All ids in use are collected before any is given out, because a table later in the list may
    // already have its own. The drawing's id is reserved too when the sheet has anchors.
    std::unordered_set<std::string> used(sheet.readRelationshipIds.begin(), sheet.readRelationshipIds.end());
    for (const WorkbookTable& table : sheet.tables)
        if (!table.relationshipId.empty()) used.insert(table.relationshipId);
    if (!sheet.anchors.empty()) used.insert(sheetDrawingRelationshipId(sheet));
    int64_t next = sheet.anchors.empty() ? 1 : 2;
    for (WorkbookTable& table : sheet.tables) {
        // If one table holds rId1 and the next has none, the latter gets rId2. Only empty fields
        // are filled, so running this again changes nothing.
        if (table.relationshipId.empty()) {
            while (used.count("rId" + std::to_string(next))) ++next;
            table.relationshipId = "rId" + std::to_string(next++);
            used.insert(table.relationshipId);
        }
        // The target is relative to the worksheet's folder, the part name to the package root.
        // Both come from the table id, which newTableId picks so that the part name is free.
        if (table.target.empty()) table.target = "../tables/table" + std::to_string(table.id) + ".xml";
        if (table.partName.empty()) table.partName = "xl/tables/table" + std::to_string(table.id) + ".xml";
    }
}

// Adds each table's part and makes sure the package lists its content type. An entry already there
// is kept, so saving twice does not list a part twice.
void appendTableParts(Workbook& workbook, const Worksheet& sheet, std::vector<std::pair<std::string, std::string>>& parts)
{
    for (const WorkbookTable& table : sheet.tables) {
        parts.emplace_back(table.partName, tablePartEntry(table));
        const std::string contentName = "/" + table.partName;
        bool listed = false;
        for (const ContentTypeEntry& entry : workbook.contentTypes)
            listed = listed || (entry.kind == 1 && entry.partName == contentName);
        if (!listed) {
            ContentTypeEntry entry;
            entry.kind = 1;
            entry.partName = contentName;
            entry.contentType = kTableContentType;
            workbook.contentTypes.push_back(std::move(entry));
        }
    }
}

namespace excel {

void defineTable(int32_t sheetId, const nlohmann::json& options)
{
    Workbook* workbook = activeWorkbook(sheetId);
    if (!workbook) throw std::invalid_argument("Invalid SheetID or workbook is not active.");
    const int32_t index = handleSheetIndex(sheetId);
    // The cast turns a negative index into a very large number, so this one comparison refuses it
    // as well. The inner function relies on this check.
    if (static_cast<size_t>(index) >= workbook->sheets.size()) throw std::invalid_argument("Invalid SheetID");
    // Protection is checked before the call that changes the sheet. The leading "::" below selects
    // the function outside this namespace; its returned id is not passed on.
    checkSheetNotProtected(workbook->sheets[static_cast<size_t>(index)]);
    ::defineTable(*workbook, index, options);
}

int32_t countTables(int32_t excelId)
{
    const Workbook* workbook = activeWorkbook(excelId);
    if (!workbook) throw std::invalid_argument("Invalid Excel_ID.");
    // Counts over the whole workbook, not only the sheet behind a handle.
    return static_cast<int32_t>(workbook->tableIndex.size());
}

}  // namespace excel
