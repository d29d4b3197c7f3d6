#include "excel/workbook_save.h"

#include <algorithm>
#include <set>
#include <stdexcept>
#include <unordered_set>

#include "excel/charts.h"
#include "excel/drawings.h"
#include "excel/formula_results.h"
#include "excel/kept_parts.h"
#include "excel/package_parts.h"
#include "excel/styles_part.h"
#include "excel/tables.h"
#include "excel/workbook_reader.h"
#include "excel/worksheet_part.h"
#include "excel/xml_namespaces.h"
#include "excel/xml_part_writer.h"

PackageParts buildPackageParts(Workbook& workbook, const std::vector<std::string>& sourceEntries, bool forCopy)
{
    if (workbook.zipPrefix.empty()) throw std::runtime_error("Excel file not opened");
    // Results read that the writes since made stale leave their cells before the sheets are written.
    dropStaleResults(workbook);
    const KeptWorkbookParts* kept = workbook.kept.get();
    // Every part is built before the first is written, so a part that cannot be built (a colour that does
    // not parse, a time before 1970) leaves the archive as it was.
    PackageParts result;
    auto& parts = result.parts;
    parts.reserve(10 + 2 * workbook.sheets.size());
    const std::string declaration = kXmlDeclaration;
    // New media and chart parts take names that neither the archive nor what was read from it uses.
    std::set<std::string> taken = takenPartNames(workbook, sourceEntries);
    collectMediaParts(workbook, taken, parts);
    nameChartParts(workbook, taken);
    parts.emplace_back("xl/sharedStrings.xml",
                       declaration + writeSharedStrings(workbook.sharedStrings, kept ? &kept->richStrings : nullptr));
    parts.emplace_back("docProps/core.xml",
                       declaration + (kept && kept->hasCore ? writeKeptCoreProperties(workbook) : writeCoreProperties(workbook)));
    parts.emplace_back("docProps/app.xml", declaration + writeAppProperties(workbook));
    parts.emplace_back("xl/workbook.xml", declaration + (kept ? writeKeptWorkbookPart(workbook) : writeWorkbookPart(workbook)));
    // An opened workbook keeps its own theme; the fixed one goes to a package without one.
    if (!kept || kept->themePart.empty()) parts.emplace_back("xl/theme/theme1.xml", themePartText());
    parts.emplace_back("xl/styles.xml", declaration + writeStylesPart(workbook));
    parts.emplace_back("_rels/.rels", kept ? writeKeptPackageRelationships(workbook) : writePackageRelationships());
    for (const ChartSpec& chart : workbook.charts) parts.emplace_back(chart.partName, declaration + writeChartPart(chart));
    // Charts and pivot tables read whose cells a row or column move took along; the others stay in the archive
    // as they are.
    if (kept)
        for (const KeptCellsPart& part : kept->cellParts)
            if (part.changed) parts.emplace_back(part.part, declaration + part.xml);
    const std::unordered_set<std::string> entries(sourceEntries.begin(), sourceEntries.end());
    for (size_t s = 0; s < workbook.sheets.size(); ++s) {
        Worksheet& sheet = workbook.sheets[s];
        const std::string number = std::to_string(s + 1);
        assignTableRelationships(sheet);
        if (!sheet.anchors.empty()) {
            assignAnchorRelationshipIds(sheet, true);
            parts.emplace_back("xl/drawings/drawing" + number + ".xml", declaration + writeDrawingPart(workbook, sheet));
            parts.emplace_back("xl/drawings/_rels/drawing" + number + ".xml.rels", declaration + writeDrawingRelationships(sheet));
        }
        appendTableParts(workbook, sheet, parts);
        const std::string relationshipsName = "xl/worksheets/_rels/sheet" + number + ".xml.rels";
        std::string relationships = writeSheetRelationships(sheet, s);
        // A sheet without relationships gets an empty part where a stale one of that name would hand it
        // another sheet's comments or links.
        if (relationships.empty() && (forCopy || entries.count(relationshipsName) != 0))
            relationships = "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"/>\n";
        if (!relationships.empty()) parts.emplace_back(relationshipsName, declaration + relationships);
        // Comments a move took with their cells; unmoved ones stay in the archive as they are.
        if (sheet.kept)
            for (const KeptNotes& notes : sheet.kept->notes)
                if (notes.changed) {
                    parts.emplace_back(notes.commentsPart, declaration + notes.commentsXml);
                    if (!notes.drawingPart.empty()) parts.emplace_back(notes.drawingPart, notes.drawingText);
                }
        std::string sheetText = declaration;
        appendWorksheetPart(sheetText, workbook.sheets[s]);
        parts.emplace_back("xl/worksheets/sheet" + number + ".xml", std::move(sheetText));
    }
    parts.emplace_back("xl/_rels/workbook.xml.rels", kept ? writeKeptWorkbookRelationships(workbook) : writeWorkbookRelationships(workbook));
    if (kept) {
        // Parts read that this save does not write again leave the package with their content types.
        std::unordered_set<std::string> written;
        for (const auto& part : parts) written.insert(part.first);
        written.insert("[Content_Types].xml");
        std::unordered_set<std::string> stale;
        for (const std::string& name : kept->readParts)
            if (!written.count(name) && stale.insert(name).second) {
                result.removed.push_back(name);
                const std::string relationshipsName = relationshipsPartName(name);
                if (entries.count(relationshipsName) && !written.count(relationshipsName)) result.removed.push_back(relationshipsName);
            }
        auto& types = workbook.contentTypes;
        types.erase(std::remove_if(types.begin(), types.end(),
                                   [&stale](const ContentTypeEntry& e) {
                                       return e.kind == 1 && e.partName.size() > 1 && stale.count(e.partName.substr(1));
                                   }),
                    types.end());
    }
    parts.emplace_back("[Content_Types].xml", declaration + writeContentTypes(workbook));
    return result;
}

void saveWorkbookPackage(Workbook& workbook, const PartWriter& writePart, const std::vector<std::string>& sourceEntries,
                         const std::function<void(const std::string&)>& removePart)
{
    PackageParts package = buildPackageParts(workbook, sourceEntries, false);
    for (auto& [name, bytes] : package.parts) writePart(name, bytes);
    if (removePart)
        for (const std::string& name : package.removed) removePart(name);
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
