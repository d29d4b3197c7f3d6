#include "excel/worksheet_part.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "excel/cell_references.h"
#include "excel/conditional_formats.h"
#include "excel/sheet_protection.h"
#include "excel/styles_part.h"
#include "excel/xml_namespaces.h"
#include "excel/xml_part_writer.h"

std::string cellNumberText(double value)
{
    char buffer[400];
    auto end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed).ptr;
    return std::string(buffer, static_cast<size_t>(end - buffer));
}

int64_t serialToSeconds(double serial) { return static_cast<int64_t>(std::llround((serial - 25569.0) * 86400.0)); }

namespace {

// Appends a decimal number, as the printer writes integers.
void appendNumber(std::string& out, int64_t value)
{
    char buffer[24];
    auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    out.append(buffer, static_cast<size_t>(end - buffer));
}

// Column letters of a 1-based column.
void appendColumnLetters(std::string& out, int64_t column)
{
    char letters[8];
    int n = 0;
    for (; column > 0; column = (column - 1) / 26) letters[n++] = static_cast<char>('A' + (column - 1) % 26);
    while (n > 0) out += letters[--n];
}

std::string heightText(double height)
{
    char buffer[400];
    std::snprintf(buffer, sizeof buffer, "%f", height);
    std::string text(buffer);
    std::replace(text.begin(), text.end(), ',', '.');
    return text;
}

}  // namespace

std::string writeWorksheetPart(const Worksheet& sheet)
{
    std::string text;
    appendWorksheetPart(text, sheet);
    return text;
}

void appendWorksheetPart(std::string& text, const Worksheet& sheet)
{
    // About 60 bytes a cell and 60 a row: one allocation for most sheets.
    size_t cells = 0;
    for (const std::vector<Cell>& row : sheet.rows) cells += row.size();
    text.reserve(text.size() + 2048 + sheet.rows.size() * 64 + cells * 64);
    XmlPartWriter out(text);
    out.open("worksheet");
    out.attribute("xmlns", kSpreadsheetMlNamespace);
    out.attribute("xmlns:r", kRelationshipsNamespace);
    out.attribute("xmlns:mc", kMarkupCompatibilityNamespace);
    out.attribute("mc:Ignorable", "x14ac xr xr2 xr3");
    out.attribute("xmlns:x14ac", kX14acNamespace);
    out.attribute("xmlns:xr", kXrNamespace);
    out.attribute("xmlns:xr2", kXr2Namespace);
    out.attribute("xmlns:xr3", kXr3Namespace);
    out.open("dimension");
    // An empty sheet's extent is A1; "A1:A0" names no cells.
    out.attribute("ref", sheet.rowCount > 0 && sheet.colCount > 0
                             ? "A1:" + cellReferenceText(sheet.rowCount, sheet.colCount)
                             : std::string("A1"));
    out.close("dimension");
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
    out.open("sheetFormatPr");
    out.attribute("baseColWidth", "10");
    out.attribute("defaultRowHeight", "16");
    out.attribute("x14ac:dyDescent", "0.2");
    out.close("sheetFormatPr");
    bool hasWidths = false;
    for (double width : sheet.columnWidths) hasWidths = hasWidths || std::fabs(width - 10.0) > 1e-6;
    if (hasWidths) {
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
    const size_t rowTotal = std::min(sheet.rows.size(), static_cast<size_t>(std::max(0, sheet.rowCount)));
    if (rowTotal == 0) {
        out.open("sheetData");
        out.close("sheetData");
    } else {
        text += "\n    <sheetData>";
        for (size_t i = 0; i < rowTotal; ++i) {
            const std::vector<Cell>& cells = sheet.rows[i];
            const size_t columns = std::min(cells.size(), static_cast<size_t>(std::max(0, sheet.colCount)));
            const size_t spanEnd = columns == 0 ? 1 : columns;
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
            bool rowHasCells = false;
            for (size_t j = 0; j < columns; ++j) {
                const Cell& cell = cells[j];
                if (cell.kind == CELL_NONE) continue;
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
                const bool content = !cell.empty && !cell.covered;
                const bool plainText = content && !cell.sharedFormula && cell.formula.empty() && cell.kind == CELL_TEXT;
                if (plainText) text += " t=\"s\"";
                if (cell.mergeRows > 0 || cell.mergeColumns > 0) {
                    mergedAreas.push_back(cellReferenceText(static_cast<int64_t>(i + 1), static_cast<int64_t>(j + 1)) + ":" +
                                          cellReferenceText(static_cast<int64_t>(i) + std::max(1, cell.mergeRows),
                                                            static_cast<int64_t>(j) + std::max(1, cell.mergeColumns)));
                }
                if (!content) {
                    text += "/>";
                    continue;
                }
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
                    if (!cell.sharedFormulaRef.empty() && !cell.formula.empty()) {
                        text += '>';
                        appendXmlEscaped(text, cell.formula, false);
                        text += "</f>";
                    } else {
                        text += "/>";
                    }
                    text += "\n            </c>";
                    continue;
                }
                if (!cell.formula.empty()) {
                    text += ">\n                <f>";
                    appendXmlEscaped(text, cell.formula, false);
                    text += "</f>\n            </c>";
                    continue;
                }
                double number;
                switch (cell.kind) {
                case CELL_TEXT: number = cell.sharedStringIndex; break;
                case CELL_NUMBER: number = cell.number; break;
                case CELL_DATE: case CELL_TIMESTAMP: number = excelSerialFromSeconds(cell.seconds); break;
                case CELL_TIME: {
                    const double serial = excelSerialFromSeconds(cell.seconds);
                    number = serial - std::floor(serial);
                    break;
                }
                default: text += "/>"; continue;
                }
                text += ">\n                <v>";
                if (cell.kind == CELL_TEXT) appendNumber(text, cell.sharedStringIndex);
                else text += cellNumberText(number);
                text += "</v>\n            </c>";
            }
            text += rowHasCells ? "\n        </row>" : "/>";
        }
        text += "\n    </sheetData>";
    }
    writeSheetProtection(out, sheet);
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
    writeConditionalFormats(out, sheet);
    out.open("pageMargins");
    out.attribute("left", "0.7");
    out.attribute("right", "0.7");
    out.attribute("top", "0.75");
    out.attribute("bottom", "0.75");
    out.attribute("header", "0.3");
    out.attribute("footer", "0.3");
    out.close("pageMargins");
    if (!sheet.anchors.empty()) {
        out.open("drawing");
        out.attribute("r:id", "rId1");
        out.close("drawing");
    }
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
    out.close("worksheet");
}
