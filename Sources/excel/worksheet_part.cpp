/*
 * Turns one sheet of the workbook model into the XML text of its worksheet part. Elements go out
 * in the fixed order the SpreadsheetML schema demands, partly through an XmlPartWriter and partly,
 * for rows and cells, as text appended to the same string. A sheet read from a file also carries
 * kept pieces: where the model still agrees with what was read, the kept text is written back, and
 * where it differs the model wins. Merged areas are gathered while the cells are printed and
 * written after them. Relationship ids of drawings and tables are only read here, so they must be
 * assigned before the part is written.
 */
#include "excel/worksheet_part.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "excel/cell_references.h"
#include "excel/conditional_formats.h"
#include "excel/kept_parts.h"
#include "excel/sheet_protection.h"
#include "excel/styles_part.h"
#include "excel/xml_namespaces.h"
#include "excel/xml_part_writer.h"

std::string cellNumberText(double value)
{
    // Fixed notation has no exponent, so the largest doubles take 309 digits and the smallest a
    // little over 320 decimals; 400 characters hold both with a sign.
    char buffer[400];
    auto end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed).ptr;
    return std::string(buffer, static_cast<size_t>(end - buffer));
}

// Serial 25569 gives 0 and each day adds 86400, so 25570.5 gives 129600; earlier serials come out
// negative.
int64_t serialToSeconds(double serial) { return static_cast<int64_t>(std::llround((serial - 25569.0) * 86400.0)); }

namespace {

// Appends a decimal number, as the printer writes integers.
void appendNumber(std::string& out, int64_t value)
{
    // The longest 64-bit value takes 20 characters with its sign. to_chars writes no terminator,
    // so the length comes from the returned end pointer.
    char buffer[24];
    auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    out.append(buffer, static_cast<size_t>(end - buffer));
}

// Column letters of a 1-based column.
void appendColumnLetters(std::string& out, int64_t column)
{
    char letters[8];
    int n = 0;
    // Letters have no zero digit, hence the minus one before both the remainder and the division.
    // They come out last letter first and are reversed below: column 28 gives B, then column 1
    // gives A, so the text is AB. A column of 0 appends nothing.
    for (; column > 0; column = (column - 1) / 26) letters[n++] = static_cast<char>('A' + (column - 1) % 26);
    while (n > 0) out += letters[--n];
}

// Prints six decimals, so 15.5 becomes 15.500000.
std::string heightText(double height)
{
    char buffer[400];
    std::snprintf(buffer, sizeof buffer, "%f", height);
    std::string text(buffer);
    // snprintf takes its decimal separator from the C locale; a comma there would make the
    // attribute unreadable as an XML number.
    std::replace(text.begin(), text.end(), ',', '.');
    return text;
}

// Decides whether the protection element read from the file can go back verbatim. A difference in
// any compared field makes appendWorksheetPart print the element from the model instead.
bool protectionUnchanged(const SheetProtection& a, const SheetProtection& b)
{
    return a.isProtected == b.isProtected && a.algorithmName == b.algorithmName && a.hashValue == b.hashValue &&
           a.saltValue == b.saltValue && a.spinCount == b.spinCount && a.sheet == b.sheet && a.objects == b.objects &&
           a.scenarios == b.scenarios;
}

// The copies of a cell read from a file while the model cell is still the one read.
const KeptCell* keptCellOf(const KeptSheetParts& kept, const Cell& cell, size_t row, size_t column)
{
    // The key packs the zero-based row into the high 32 bits and the zero-based column into the
    // low 32, so row 2, column 3 is 0x200000003. Whatever fills the map must build its keys the
    // same way.
    const auto found = kept.cells.find((uint64_t(row) << 32) | uint32_t(column));
    if (found == kept.cells.end()) return nullptr;
    const KeptCell& k = found->second;
    // A changed kind or formula drops the kept copy, and with it the old type, attributes and
    // cached result. The style is not compared, so a restyled cell keeps its copy.
    if (k.kind != cell.kind || k.formula != cell.formula) return nullptr;
    if (cell.kind == CELL_TEXT && k.sharedStringIndex != cell.sharedStringIndex) return nullptr;
    // Written as a negated equality so that a NaN, which equals nothing, counts as changed.
    if (cell.kind == CELL_NUMBER && !(k.number == cell.number)) return nullptr;
    if ((cell.kind == CELL_DATE || cell.kind == CELL_TIME || cell.kind == CELL_TIMESTAMP) && k.seconds != cell.seconds) return nullptr;
    return &k;
}

// The result a formula cell of a read file carried, while its formula is the one read: readers that do not
// compute (viewers, imports, cached-value readers) show it.
void appendCachedResult(std::string& text, const KeptCell* extra)
{
    // A null copy means that the cell was not read from the file or has changed since, and then
    // the formula is written without a result.
    if (!extra || !extra->cachedResult) return;
    text += "\n                <v>";
    appendXmlEscaped(text, extra->valueText, false);
    text += "</v>";
}

// col elements as read, each range whose width the model still holds written with its own attributes, the
// others split where the model's widths differ; columns the model widened beyond them added.
void writeKeptColumns(XmlPartWriter& out, const Worksheet& sheet, const KeptSheetParts& kept)
{
    // A run of neighbouring columns that become one col element. The column pointer is null where
    // the file had no element, and width counts only when modelWidth is set.
    struct Piece {
        int32_t first, last;
        const KeptColumn* column;
        bool modelWidth;
        double width;
    };
    std::vector<Piece> pieces;
    int32_t end = static_cast<int32_t>(std::min<size_t>(sheet.columnWidths.size(), kMaxSheetColumns));
    // Relies on the kept ranges being sorted by column, since the last one is taken as the
    // furthest. The loop must reach it even when the model holds fewer widths, or the kept styles
    // there would be lost.
    if (!kept.columns.empty()) end = std::max(end, kept.columns.back().last);
    size_t k = 0;
    for (int32_t c = 1; c <= end; ++c) {
        while (k < kept.columns.size() && kept.columns[k].last < c) ++k;
        // The index k only moves forward with c, so a single pass over the kept ranges finds the
        // one covering each column, or none where there is a gap.
        const KeptColumn* column = k < kept.columns.size() && kept.columns[k].first <= c ? &kept.columns[k] : nullptr;
        const bool held = static_cast<size_t>(c) <= sheet.columnWidths.size();
        const double width = held ? sheet.columnWidths[static_cast<size_t>(c) - 1] : 10.0;
        bool modelWidth;
        if (column) {
            // A column the model holds no width for counts as unchanged. A range read without a
            // width is unchanged while the model still has the default of 10.
            const bool same = !held || (column->hasWidth ? std::fabs(width - column->width) < 1e-9 : std::fabs(width - 10.0) <= 1e-6);
            modelWidth = !same;
        } else {
            // Outside the kept ranges a default width needs no element, and skipping the column
            // also ends the current run.
            if (!held || std::fabs(width - 10.0) <= 1e-6) continue;
            modelWidth = true;
        }
        if (!pieces.empty()) {
            Piece& last = pieces.back();
            // A kept range 2 to 5 of width 12 whose column 3 was set to 20 becomes three pieces: 2
            // to 2 as read, 3 to 3 with the model's width, and 4 to 5 as read. All three keep the
            // range's style and attributes.
            if (last.last == c - 1 && last.column == column && last.modelWidth == modelWidth && (!modelWidth || last.width == width)) {
                last.last = c;
                continue;
            }
        }
        pieces.push_back({c, c, column, modelWidth, width});
    }
    // The schema wants at least one col inside cols, so with nothing to say the whole element is
    // left out.
    if (pieces.empty()) return;
    out.open("cols");
    for (const Piece& piece : pieces) {
        out.open("col");
        out.attribute("min", piece.first);
        out.attribute("max", piece.last);
        // An unchanged width goes back as the text that was read, which avoids reprinting the
        // number in another form.
        if (piece.modelWidth) out.attributeDouble("width", piece.width);
        else if (piece.column && piece.column->hasWidth) out.attribute("width", piece.column->widthText);
        if (piece.column && piece.column->style >= 0) out.attribute("style", piece.column->style);
        if (piece.column) out.rawAttributes(piece.column->attributes);
        // The kept attributes may already hold customWidth, and a second one would make the XML
        // malformed.
        if (piece.modelWidth && (!piece.column || piece.column->attributes.find(" customWidth=") == std::string::npos))
            out.attribute("customWidth", "1");
        out.close("col");
    }
    out.close("cols");
}

}  // namespace

// Returns the part without an XML declaration; the save calls appendWorksheetPart on a text that
// already starts with one.
std::string writeWorksheetPart(const Worksheet& sheet)
{
    std::string text;
    appendWorksheetPart(text, sheet);
    return text;
}

// Adds to whatever the text already holds. The printer and the direct appends below share this one
// string, so every statement's place decides where its XML lands.
void appendWorksheetPart(std::string& text, const Worksheet& sheet)
{
    // About 60 bytes a cell and 60 a row: one allocation for most sheets.
    size_t cells = 0;
    for (const std::vector<Cell>& row : sheet.rows) cells += row.size();
    text.reserve(text.size() + 2048 + sheet.rows.size() * 64 + cells * 64);
    XmlPartWriter out(text);
    // A sheet read from a file: what the model does not hold goes back where the schema puts it.
    const KeptSheetParts* kept = sheet.kept.get();
    out.open("worksheet");
    out.attribute("xmlns", kSpreadsheetMlNamespace);
    out.attribute("xmlns:r", kRelationshipsNamespace);
    out.attribute("xmlns:mc", kMarkupCompatibilityNamespace);
    // Each prefix listed as ignorable must also be declared on the root element; the four fixed
    // ones are declared just below, and those merged in from the file depend on the kept root
    // attributes.
    out.attribute("mc:Ignorable", kept ? mergedIgnorable("x14ac xr xr2 xr3", kept->ignorable, kept->rootAttributes)
                                       : std::string("x14ac xr xr2 xr3"));
    out.attribute("xmlns:x14ac", kX14acNamespace);
    out.attribute("xmlns:xr", kXrNamespace);
    out.attribute("xmlns:xr2", kXr2Namespace);
    out.attribute("xmlns:xr3", kXr3Namespace);
    if (kept) {
        out.rawAttributes(kept->rootAttributes);
        writeKeptChildren(out, *kept, 0, 1);
    }
    out.open("dimension");
    // An empty sheet's extent is A1; "A1:A0" names no cells.
    out.attribute("ref", sheet.rowCount > 0 && sheet.colCount > 0
                             ? "A1:" + cellReferenceText(sheet.rowCount, sheet.colCount)
                             : std::string("A1"));
    out.close("dimension");
    // Gridlines follow the model even in a kept view: the attribute is spliced between the stored
    // head and tail, and only when they are hidden, because shown is the default.
    if (kept && kept->hasViews) {
        out.raw(kept->viewsHead + (sheet.hideGridLines != 0 ? " showGridLines=\"0\"" : "") + kept->viewsTail);
    } else if (kept) {
        // Compact, as a kept copy is printed, so a second save gives the same bytes.
        out.raw(std::string("<sheetViews><sheetView workbookViewId=\"0\"") + (sheet.hideGridLines != 0 ? " showGridLines=\"0\"" : "") +
                "/></sheetViews>");
    } else {
        out.open("sheetViews");
        out.open("sheetView");
        out.attribute("workbookViewId", "0");
        out.attribute("showGridLines", sheet.hideGridLines != 0 ? "false" : "true");
        out.open("selection");
        out.attribute("activeCell", "A1");
        out.attribute("sqref", "A1");
        out.close("selection");
        out.close("sheetView");
        out.close("sheetViews");
    }
    if (kept && !kept->formatProperties.empty()) {
        out.raw(kept->formatProperties);
    } else {
        out.open("sheetFormatPr");
        out.attribute("baseColWidth", "10");
        out.attribute("defaultRowHeight", "16");
        out.attribute("x14ac:dyDescent", "0.2");
        out.close("sheetFormatPr");
    }
    bool hasWidths = false;
    // A width within a millionth of 10 counts as the default. If all columns are like that, no
    // cols element is opened, as it would stay empty.
    for (double width : sheet.columnWidths) hasWidths = hasWidths || std::fabs(width - 10.0) > 1e-6;
    if (kept && kept->hasColumns) {
        writeKeptColumns(out, sheet, *kept);
    } else if (hasWidths) {
        out.open("cols");
        for (size_t j = 0; j < sheet.columnWidths.size(); ++j) {
            if (std::fabs(sheet.columnWidths[j] - 10.0) <= 1e-6) continue;
            out.open("col");
            out.attribute("min", static_cast<uint64_t>(j + 1));
            out.attribute("max", static_cast<uint64_t>(j + 1));
            out.attributeDouble("width", sheet.columnWidths[j]);
            out.attribute("customWidth", "1");
            out.close("col");
        }
        out.close("cols");
    }

    // sheetData is printed straight into the text (the same bytes the printer gives), as it is by far the
    // largest piece of the part.
    std::vector<std::string> mergedAreas;
    // A negative row count is raised to 0 first, as the cast to an unsigned size would otherwise
    // turn it into a huge number.
    size_t rowTotal = std::min(sheet.rows.size(), static_cast<size_t>(std::max(0, sheet.rowCount)));
    if (kept) {
        // Rows without cells that carry a height or attributes of their own are written too.
        if (!kept->rows.empty()) rowTotal = std::max(rowTotal, static_cast<size_t>(kept->rows.rbegin()->first));
        // Scans down from the last height and stops at the first row that has one, so trailing
        // rows without a height do not extend the sheet.
        for (size_t i = sheet.rowHeights.size(); i > rowTotal; --i)
            if (sheet.rowHeights[i - 1] > 0) {
                rowTotal = i;
                break;
            }
    }
    const bool keptCells = kept && !kept->cells.empty();
    // Kept rows are ordered by their 1-based number, so one iterator moving along with the loop
    // replaces a lookup per row. Without kept parts it is a placeholder that is not read.
    auto keptRow = kept ? kept->rows.begin() : decltype(kept->rows.begin()){};
    if (rowTotal == 0) {
        out.open("sheetData");
        out.close("sheetData");
    } else {
        text += "\n    <sheetData>";
        // Stands in for rows past the stored ones, which are visited only for their height or kept
        // attributes.
        static const std::vector<Cell> noCells;
        for (size_t i = 0; i < rowTotal; ++i) {
            const std::vector<Cell>& cells = i < sheet.rows.size() ? sheet.rows[i] : noCells;
            // The span is the row's width; the cells past its own end are blank and write nothing.
            const size_t width = std::min(rowWidth(sheet, i), static_cast<size_t>(std::max(0, sheet.colCount)));
            // A row without cells still gets the span 1:1, since 1:0 would name no columns.
            const size_t spanEnd = width == 0 ? 1 : width;
            // The held cells inside the width; the blank columns between them write nothing.
            const size_t columns = heldPosition(cells, width);
            if (kept) {
                // A read sheet writes only rows that hold something: a file cannot make the save print a
                // million empty rows.
                while (keptRow != kept->rows.end() && static_cast<size_t>(keptRow->first) < i + 1) ++keptRow;
                // A row is written if the file had an entry for it, it has a height, or one of its
                // cells has a kind. A sheet not read from a file skips this test and writes its
                // blank rows too.
                bool holds = (keptRow != kept->rows.end() && static_cast<size_t>(keptRow->first) == i + 1) ||
                             (i < sheet.rowHeights.size() && sheet.rowHeights[i] > 0);
                for (size_t k = 0; k < columns && !holds; ++k) holds = cells[k].kind != CELL_NONE;
                if (!holds) continue;
            }
            text += "\n        <row r=\"";
            appendNumber(text, static_cast<int64_t>(i + 1));
            text += "\" spans=\"1:";
            appendNumber(text, static_cast<int64_t>(spanEnd));
            text += "\" x14ac:dyDescent=\"0.2\"";
            if (i < sheet.rowHeights.size() && sheet.rowHeights[i] > 0) {
                text += " ht=\"";
                text += heightText(sheet.rowHeights[i]);
                text += "\" customHeight=\"1\"";
            }
            if (kept) {
                while (keptRow != kept->rows.end() && static_cast<size_t>(keptRow->first) < i + 1) ++keptRow;
                if (keptRow != kept->rows.end() && static_cast<size_t>(keptRow->first) == i + 1) {
                    if (keptRow->second.style >= 0) {
                        text += " s=\"";
                        appendNumber(text, keptRow->second.style);
                        text += '"';
                    }
                    text += keptRow->second.attributes;
                }
            }
            // The row's start tag stays open until the first cell is printed, so a row whose
            // entries are all blank can close itself as an empty element.
            bool rowHasCells = false;
            for (size_t k = 0; k < columns; ++k) {
                const Cell& cell = cells[k];
                if (cell.kind == CELL_NONE) continue;
                // The stored cells may leave columns out, so the reference comes from the cell's
                // own zero-based column and not from its position k.
                const size_t j = static_cast<size_t>(cell.column);
                if (!rowHasCells) {
                    text += '>';
                    rowHasCells = true;
                }
                text += "\n            <c r=\"";
                appendColumnLetters(text, static_cast<int64_t>(j + 1));
                appendNumber(text, static_cast<int64_t>(i + 1));
                text += '"';
                if (cell.styleIndex > 0) {
                    text += " s=\"";
                    appendNumber(text, cell.styleIndex);
                    text += '"';
                }
                // Empty and covered cells are still written with their reference, style and kept
                // attributes, but without a value or formula.
                const bool content = !cell.empty && !cell.covered;
                const KeptCell* extra = keptCells ? keptCellOf(*kept, cell, i, j) : nullptr;
                const bool plainText = content && !cell.sharedFormula && cell.formula.empty() && cell.kind == CELL_TEXT;
                // Type s marks the value as an index into the shared strings. It is held back when
                // a kept type follows, because the attribute may appear only once.
                if (plainText && !(extra && !extra->type.empty())) text += " t=\"s\"";
                if (extra) {
                    if (content && !extra->type.empty()) {
                        text += " t=\"";
                        appendXmlEscaped(text, extra->type, true);
                        text += '"';
                    }
                    text += extra->cellAttributes;
                }
                // Tested before the exit for cells without content, so an empty cell can still
                // head a merged area. The spans count from the cell itself and 0 acts as 1: B2
                // with 2 rows and 0 columns gives B2:B3.
                if (cell.mergeRows > 0 || cell.mergeColumns > 0) {
                    mergedAreas.push_back(cellReferenceText(static_cast<int64_t>(i + 1), static_cast<int64_t>(j + 1)) + ":" +
                                          cellReferenceText(static_cast<int64_t>(i) + std::max(1, cell.mergeRows),
                                                            static_cast<int64_t>(j) + std::max(1, cell.mergeColumns)));
                }
                if (!content) {
                    text += "/>";
                    continue;
                }
                // Only the cell that carries the shared range writes the formula text; the others
                // name the group by its si index and have no text of their own.
                if (cell.sharedFormula) {
                    text += ">\n                <f t=\"shared\"";
                    if (!cell.sharedFormulaRef.empty()) {
                        text += " ref=\"";
                        appendXmlEscaped(text, cell.sharedFormulaRef, true);
                        text += '"';
                    }
                    text += " si=\"";
                    appendNumber(text, cell.sharedFormulaIndex);
                    text += '"';
                    if (extra) text += extra->formulaAttributes;
                    if (!cell.sharedFormulaRef.empty() && !cell.formula.empty()) {
                        text += '>';
                        appendXmlEscaped(text, cell.formula, false);
                        text += "</f>";
                    } else {
                        text += "/>";
                    }
                    appendCachedResult(text, extra);
                    text += "\n            </c>";
                    continue;
                }
                if (!cell.formula.empty()) {
                    text += ">\n                <f";
                    if (extra) {
                        text += extra->formulaAttributes;
                        if (!extra->arrayRef.empty()) {
                            text += " ref=\"";
                            appendXmlEscaped(text, extra->arrayRef, true);
                            text += '"';
                        }
                    }
                    text += '>';
                    appendXmlEscaped(text, cell.formula, false);
                    text += "</f>";
                    appendCachedResult(text, extra);
                    text += "\n            </c>";
                    continue;
                }
                double number;
                switch (cell.kind) {
                case CELL_TEXT: number = cell.sharedStringIndex; break;
                case CELL_NUMBER: number = cell.number; break;
                // Serials in the 1904 date system are 1462 lower than in the 1900 system, so a
                // workbook read with that setting needs the shift to show the same day.
                case CELL_DATE: case CELL_TIMESTAMP:
                    number = excelSerialFromSeconds(cell.seconds) - (kept && kept->date1904 ? 1462.0 : 0.0);
                    break;
                case CELL_TIME: {
                    const double serial = excelSerialFromSeconds(cell.seconds);
                    // Keeps only the time of day: a serial of 25569.75 leaves 0.75.
                    number = serial - std::floor(serial);
                    break;
                }
                // The continue belongs to the cell loop, so a kind without a value closes its
                // element and skips the v element below.
                default: text += "/>"; continue;
                }
                text += ">\n                <v>";
                // A kept type and its value text belong together, so the text is written as read
                // and the computed number is not used.
                if (extra && !extra->type.empty()) appendXmlEscaped(text, extra->valueText, false);
                else if (cell.kind == CELL_TEXT) appendNumber(text, cell.sharedStringIndex);
                else text += cellNumberText(number);
                text += "</v>\n            </c>";
            }
            text += rowHasCells ? "\n        </row>" : "/>";
        }
        text += "\n    </sheetData>";
    }
    if (kept) writeKeptChildren(out, *kept, 6, 7);
    // The kept element is reused only while the model's protection equals what was read; otherwise
    // the current state is printed.
    if (kept && !kept->protection.empty() && protectionUnchanged(sheet.protection, kept->protectionRead)) out.raw(kept->protection);
    else writeSheetProtection(out, sheet);
    if (kept) writeKeptChildren(out, *kept, 8, 14);
    // mergeCells must follow sheetData in the schema, which is why the areas were collected during
    // the cell loop.
    if (!mergedAreas.empty()) {
        out.open("mergeCells");
        out.attribute("count", static_cast<uint64_t>(mergedAreas.size()));
        for (const std::string& area : mergedAreas) {
            out.open("mergeCell");
            out.attribute("ref", area);
            out.close("mergeCell");
        }
        out.close("mergeCells");
    }
    if (kept) writeKeptChildren(out, *kept, 14, 17);
    writeConditionalFormats(out, sheet);
    if (kept) writeKeptChildren(out, *kept, 17, 20);
    if (kept && !kept->pageMargins.empty()) {
        out.raw(kept->pageMargins);
    } else {
        out.open("pageMargins");
        out.attribute("left", "0.7");
        out.attribute("right", "0.7");
        out.attribute("top", "0.75");
        out.attribute("bottom", "0.75");
        out.attribute("header", "0.3");
        out.attribute("footer", "0.3");
        out.close("pageMargins");
    }
    if (kept) writeKeptChildren(out, *kept, 20, 29);
    if (!sheet.anchors.empty()) {
        out.open("drawing");
        // The id has to match the entry in the sheet's relationships part; buildPackageParts
        // assigns the ids before it calls this code.
        out.attribute("r:id", sheetDrawingRelationshipId(sheet));
        out.close("drawing");
    }
    // A drawing or table list of the model takes the place of the one kept from the file.
    if (kept) writeKeptChildren(out, *kept, sheet.anchors.empty() ? 29 : 30, 37);
    // The count and the entries come from the same list. Each id was set by
    // assignTableRelationships earlier in the save.
    if (!sheet.tables.empty()) {
        out.open("tableParts");
        out.attribute("count", static_cast<uint64_t>(sheet.tables.size()));
        for (const WorkbookTable& table : sheet.tables) {
            out.open("tablePart");
            out.attribute("r:id", table.relationshipId);
            out.close("tablePart");
        }
        out.close("tableParts");
    }
    // With tables in the model the range starts one position later, so the kept table list is not
    // written a second time. The high upper bound takes in whatever kept children remain.
    if (kept) writeKeptChildren(out, *kept, sheet.tables.empty() ? 37 : 38, 1000);
    out.close("worksheet");
}
