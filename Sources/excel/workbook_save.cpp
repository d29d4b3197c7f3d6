#include "excel/workbook_save.h"

#include <stdexcept>

#include "excel/package_parts.h"
#include "excel/styles_part.h"
#include "excel/tables.h"
#include "excel/worksheet_part.h"
#include "excel/xml_namespaces.h"
#include "excel/xml_part_writer.h"

namespace {

constexpr const char* kSheetDrawingRelationshipType =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/drawing";
constexpr const char* kSheetTableRelationshipType = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/table";

}  // namespace

std::string writeSheetRelationships(const Worksheet& sheet, size_t sheetNumber)
{
    std::string text;
    XmlPartWriter out(text);
    out.open("Relationships");
    out.attribute("xmlns", kPackageRelationshipsNamespace);
    if (!sheet.anchors.empty()) {
        out.open("Relationship");
        out.attribute("Id", "rId1");
        out.attribute("Type", kSheetDrawingRelationshipType);
        out.attribute("Target", "../drawings/drawing" + std::to_string(sheetNumber) + ".xml");
        out.close("Relationship");
    }
    for (const WorkbookTable& table : sheet.tables) {
        out.open("Relationship");
        out.attribute("Id", table.relationshipId);
        out.attribute("Type", kSheetTableRelationshipType);
        out.attribute("Target", table.target);
        out.close("Relationship");
    }
    out.close("Relationships");
    return text;
}

void saveWorkbookPackage(Workbook& workbook, const PartWriter& writePart)
{
    if (workbook.zipPrefix.empty()) throw std::runtime_error("Excel file not opened");
    // Every part is built before the first is written, so a part that cannot be built (a colour that does
    // not parse, a time before 1970) leaves the archive as it was.
    std::vector<std::pair<std::string, std::string>> parts;
    parts.reserve(10 + workbook.sheets.size());
    const std::string declaration = kXmlDeclaration;
    parts.emplace_back("xl/sharedStrings.xml", declaration + writeSharedStrings(workbook.sharedStrings));
    parts.emplace_back("docProps/core.xml", declaration + writeCoreProperties(workbook));
    parts.emplace_back("docProps/app.xml", declaration + writeAppProperties(workbook));
    parts.emplace_back("xl/workbook.xml", declaration + writeWorkbookPart(workbook));
    parts.emplace_back("xl/theme/theme1.xml", themePartText());
    parts.emplace_back("xl/styles.xml", declaration + writeStylesPart(workbook));
    parts.emplace_back("_rels/.rels", writePackageRelationships());
    for (size_t s = 0; s < workbook.sheets.size(); ++s) {
        Worksheet& sheet = workbook.sheets[s];
        assignTableRelationships(sheet);
        if (!sheet.anchors.empty() || !sheet.tables.empty()) {
            parts.emplace_back("xl/worksheets/_rels/sheet" + std::to_string(s + 1) + ".xml.rels",
                               declaration + writeSheetRelationships(sheet, s + 1));
            appendTableParts(workbook, sheet, parts);
        }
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
