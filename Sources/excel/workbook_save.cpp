#include "excel/workbook_save.h"

#include <set>
#include <stdexcept>

#include "excel/charts.h"
#include "excel/drawings.h"
#include "excel/package_parts.h"
#include "excel/styles_part.h"
#include "excel/tables.h"
#include "excel/worksheet_part.h"
#include "excel/xml_namespaces.h"
#include "excel/xml_part_writer.h"

std::string writeSheetRelationships(size_t sheetIndex, const Worksheet& sheet)
{
    std::string text;
    XmlPartWriter out(text);
    out.open("Relationships");
    out.attribute("xmlns", kPackageRelationshipsNamespace);
    if (!sheet.anchors.empty()) {
        out.open("Relationship");
        out.attribute("Id", "rId1");
        out.attribute("Type", kDrawingRelationship);
        out.attribute("Target", "../drawings/drawing" + std::to_string(sheetIndex + 1) + ".xml");
        out.close("Relationship");
    }
    int32_t counted = sheet.anchors.empty() ? 1 : 2;
    for (const WorkbookTable& table : sheet.tables) {
        out.open("Relationship");
        out.attribute("Id", table.relationshipId.empty() ? "rId" + std::to_string(counted++) : table.relationshipId);
        out.attribute("Type", kTableRelationship);
        out.attribute("Target", table.target);
        out.close("Relationship");
    }
    out.close("Relationships");
    return text;
}

void saveWorkbookPackage(Workbook& workbook, const PartWriter& writePart, const std::vector<std::string>& archiveEntries)
{
    if (workbook.zipPrefix.empty()) throw std::runtime_error("Excel file not opened");
    // Every part is built before the first is written, so a part that cannot be built (a colour that does
    // not parse, a time before 1970) leaves the archive as it was.
    std::vector<std::pair<std::string, std::string>> parts;
    parts.reserve(10 + workbook.sheets.size());
    const std::string declaration = kXmlDeclaration;
    // New media and chart parts take names that neither the archive nor what was read from it uses.
    std::set<std::string> taken = takenPartNames(workbook, archiveEntries);
    collectMediaParts(workbook, taken, parts);
    nameChartParts(workbook, taken);
    parts.emplace_back("xl/sharedStrings.xml", declaration + writeSharedStrings(workbook.sharedStrings));
    parts.emplace_back("docProps/core.xml", declaration + writeCoreProperties(workbook));
    parts.emplace_back("docProps/app.xml", declaration + writeAppProperties(workbook));
    parts.emplace_back("xl/workbook.xml", declaration + writeWorkbookPart(workbook));
    parts.emplace_back("xl/theme/theme1.xml", themePartText());
    parts.emplace_back("xl/styles.xml", declaration + writeStylesPart(workbook));
    parts.emplace_back("_rels/.rels", writePackageRelationships());
    for (const ChartSpec& chart : workbook.charts) parts.emplace_back(chart.partName, declaration + writeChartPart(chart));
    for (size_t s = 0; s < workbook.sheets.size(); ++s) {
        Worksheet& sheet = workbook.sheets[s];
        const std::string number = std::to_string(s + 1);
        assignTableRelationships(sheet);
        if (!sheet.anchors.empty()) {
            assignAnchorRelationshipIds(sheet, true);
            parts.emplace_back("xl/drawings/drawing" + number + ".xml", declaration + writeDrawingPart(workbook, sheet));
        }
        if (!sheet.anchors.empty() || !sheet.tables.empty()) {
            parts.emplace_back("xl/worksheets/_rels/sheet" + number + ".xml.rels", declaration + writeSheetRelationships(s, sheet));
            appendTableParts(workbook, sheet, parts);
        }
        if (!sheet.anchors.empty())
            parts.emplace_back("xl/drawings/_rels/drawing" + number + ".xml.rels", declaration + writeDrawingRelationships(sheet));
        std::string sheetText = declaration;
        appendWorksheetPart(sheetText, workbook.sheets[s]);
        parts.emplace_back("xl/worksheets/sheet" + std::to_string(s + 1) + ".xml", std::move(sheetText));
    }
    parts.emplace_back("xl/_rels/workbook.xml.rels", writeWorkbookRelationships(workbook));
    parts.emplace_back("[Content_Types].xml", declaration + writeContentTypes(workbook));
    for (auto& [name, bytes] : parts) writePart(name, bytes);
}

int32_t relationshipNumber(const std::string& id)
{
    for (size_t k = id.find("rId"); k != std::string::npos; k = id.find("rId", k + 1)) {
        size_t j = k + 3;
        int64_t value = 0;
        while (j < id.size() && id[j] >= '0' && id[j] <= '9') {
            value = value * 10 + (id[j] - '0');
            if (value > INT32_MAX) throw std::out_of_range("stoi argument out of range");
            ++j;
        }
        if (j > k + 3) return static_cast<int32_t>(value);
    }
    return 0;
}
