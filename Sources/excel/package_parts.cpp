/*
 * Builds the XML of a workbook package's shared parts as strings: content types, relationships,
 * document properties, the workbook part and the shared strings. Each writer opens a root element
 * on an XmlPartWriter bound to a local string, fills it from the Workbook and returns the string
 * once the root is closed. The parts refer to one another by sheet position, so part names,
 * relationship ids and sheet entries are all numbered from 1 in the order of workbook.sheets and
 * must change together. Only the content types writer alters the workbook, through the written
 * flags that keep entries read earlier from being declared twice.
 */
#include "excel/package_parts.h"

#include <ctime>
#include <stdexcept>
#include <unordered_set>

#include "common/shared_time.h"
#include "excel/kept_parts.h"
#include "excel/xml_namespaces.h"
#include "excel/xml_part_writer.h"

bool isXmlForbidden(uint32_t codePoint);  // workbook_model.cpp

// Finds the entry by extension when kind is 0 and by part name for any other kind, then flags the
// first match. The comparison is exact, so part names need their leading slash. A key without an
// entry changes nothing.
void markContentTypeWritten(Workbook& workbook, const std::string& key, int32_t kind)
{
    for (ContentTypeEntry& entry : workbook.contentTypes) {
        if (entry.kind == kind && (kind == 0 ? entry.extension : entry.partName) == key) {
            entry.written = true;
            return;
        }
    }
}

namespace {

// Writes the element and flags the matching workbook entry in one step, so the last loop of
// writeContentTypes does not declare the same extension again.
void defaultElement(XmlPartWriter& out, Workbook& workbook, const std::string& extension, const char* contentType)
{
    out.open("Default");
    out.attribute("Extension", extension);
    out.attribute("ContentType", contentType);
    out.close("Default");
    markContentTypeWritten(workbook, extension, 0);
}

// Same pairing as defaultElement, but for one part, with kind 1. The part name is absolute within
// the package, such as /xl/styles.xml.
void overrideElement(XmlPartWriter& out, Workbook& workbook, const std::string& partName, const char* contentType)
{
    out.open("Override");
    out.attribute("PartName", partName);
    out.attribute("ContentType", contentType);
    out.close("Override");
    markContentTypeWritten(workbook, partName, 1);
}

// Expects the extension in lower case and without its dot. The result points to a string literal,
// so it stays valid after the call; null means the extension is not in the table.
const char* imageContentType(const std::string& extension)
{
    static const std::pair<const char*, const char*> types[] = {{"png", "image/png"}, {"jpg", "image/jpeg"},
                                                                {"jpeg", "image/jpeg"}, {"gif", "image/gif"},
                                                                {"bmp", "image/bmp"}, {"pdf", "application/pdf"}};
    for (const auto& [name, type] : types)
        if (extension == name) return type;
    return nullptr;
}

void relationship(XmlPartWriter& out, const std::string& id, const char* type, const std::string& target)
{
    out.open("Relationship");
    out.attribute("Id", id);
    out.attribute("Type", type);
    out.attribute("Target", target);
    out.close("Relationship");
}

}  // namespace

std::string writeContentTypes(Workbook& workbook)
{
    // The flags outlive a call, so they are cleared first; otherwise entries flagged by an earlier
    // save would be skipped in the last loop although this text does not declare them.
    for (ContentTypeEntry& entry : workbook.contentTypes) entry.written = false;
    std::string text;
    XmlPartWriter out(text);
    out.open("Types");
    out.attribute("xmlns", kContentTypesNamespace);
    defaultElement(out, workbook, "rels", "application/vnd.openxmlformats-package.relationships+xml");
    defaultElement(out, workbook, "xml", "application/xml");
    // Holds the image extensions already handled, since an extension may have only one Default
    // element however many images use it.
    std::unordered_set<std::string> seen;
    for (const WorkbookImage& image : workbook.images) {
        // Only the text after the last dot counts: photo.backup.PNG gives png. A path without a
        // dot adds no Default.
        const size_t dot = image.path.rfind('.');
        if (dot == std::string::npos) continue;
        std::string extension = image.path.substr(dot + 1);
        // Lowers ASCII letters only, whatever the locale, so PNG and png share one entry and match
        // the table in imageContentType.
        for (char& c : extension) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        if (!seen.insert(extension).second) continue;
        // An extension outside the table gets no Default here; it is declared only if
        // workbook.contentTypes has an entry for it, through the last loop.
        if (const char* type = imageContentType(extension)) defaultElement(out, workbook, extension, type);
    }
    // An opened workbook keeps the type it was read with (a macro-enabled one stays one).
    const std::string workbookType = workbook.kept && !workbook.kept->workbookContentType.empty()
                                         ? workbook.kept->workbookContentType
                                         : std::string("application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml");
    overrideElement(out, workbook, "/xl/workbook.xml", workbookType.c_str());
    // These names must equal the targets that writeWorkbookRelationships gives the sheets, which
    // are the same paths relative to xl/.
    for (size_t n = 1; n <= workbook.sheets.size(); ++n)
        overrideElement(out, workbook, "/xl/worksheets/sheet" + std::to_string(n) + ".xml",
                        "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml");
    // The fixed theme name is declared unless the kept workbook names a theme part elsewhere. Such
    // a part is left to its own entry in workbook.contentTypes, which the last loop writes.
    if (!workbook.kept || workbook.kept->themePart.empty() || workbook.kept->themePart == "xl/theme/theme1.xml")
        overrideElement(out, workbook, "/xl/theme/theme1.xml", "application/vnd.openxmlformats-officedocument.theme+xml");
    overrideElement(out, workbook, "/xl/styles.xml", "application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml");
    overrideElement(out, workbook, "/xl/sharedStrings.xml",
                    "application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml");
    overrideElement(out, workbook, "/docProps/core.xml", "application/vnd.openxmlformats-package.core-properties+xml");
    overrideElement(out, workbook, "/docProps/app.xml", "application/vnd.openxmlformats-officedocument.extended-properties+xml");
    // A drawing takes the number of its sheet, not a running count: if only the third sheet has
    // anchors, the one drawing declared is drawing3.xml.
    for (size_t n = 1; n <= workbook.sheets.size(); ++n)
        if (!workbook.sheets[n - 1].anchors.empty())
            overrideElement(out, workbook, "/xl/drawings/drawing" + std::to_string(n) + ".xml",
                            "application/vnd.openxmlformats-officedocument.drawing+xml");
    // A chart's partName has no leading slash, so xl/charts/chart7.xml becomes
    // /xl/charts/chart7.xml. An empty name falls back to the chart's position, counted from 1.
    for (size_t k = 1; k <= workbook.charts.size(); ++k) {
        const std::string& part = workbook.charts[k - 1].partName;  // the name the save chose
        overrideElement(out, workbook, part.empty() ? "/xl/charts/chart" + std::to_string(k) + ".xml" : "/" + part,
                        "application/vnd.openxmlformats-officedocument.drawingml.chart+xml");
    }
    // What is left are entries that nothing above declared. They are written as they stand, so
    // parts this function does not know keep their types.
    for (const ContentTypeEntry& entry : workbook.contentTypes) {
        // Kind 2 entries are never written; kind 0 becomes a Default and the remaining kinds an
        // Override.
        if (entry.written || entry.kind == 2) continue;
        const char* name = entry.kind == 0 ? "Default" : "Override";
        out.open(name);
        if (entry.kind == 0) out.attribute("Extension", entry.extension);
        else out.attribute("PartName", entry.partName);
        out.attribute("ContentType", entry.contentType);
        out.close(name);
    }
    out.close("Types");
    return text;
}

// Takes no workbook because the three targets have fixed names; they must stay equal to the names
// declared in writeContentTypes.
std::string writePackageRelationships()
{
    std::string text;
    XmlPartWriter out(text);
    out.open("Relationships");
    out.attribute("xmlns", kPackageRelationshipsNamespace);
    relationship(out, "rId1", kOfficeDocumentRelationship, "xl/workbook.xml");
    relationship(out, "rId2", kCorePropertiesRelationship, "docProps/core.xml");
    relationship(out, "rId3", kExtendedPropertiesRelationship, "docProps/app.xml");
    out.close("Relationships");
    return text;
}

// Zero is accepted and gives 1970-01-01T00:00:00Z; a negative time throws, as does one that
// secondsToTimeFields rejects.
std::string toIsoUtcText(int64_t seconds)
{
    std::tm fields{};
    if (seconds < 0 || !secondsToTimeFields(seconds, fields)) throw std::runtime_error("Invalid timestamp for ISO8601 conversion");
    // The usual text has 20 characters and needs 21 bytes with its terminator. The spare bytes
    // leave room for years of up to eight digits; beyond that strftime returns 0, which throws
    // below.
    char buffer[25];
    const size_t length = std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &fields);
    if (length == 0) throw std::runtime_error("Invalid timestamp for ISO8601 conversion");
    return std::string(buffer, length);
}

// The result is shifted by the zone offset, so formatting it with toIsoUtcText shows the local
// wall clock although the text ends in Z.
int64_t nowLocalSeconds()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char zone[16];
    const size_t length = std::strftime(zone, sizeof zone, "%z", &local);
    const std::string text(zone, length);
    // Takes the sign and two hour digits: "+0530" gives 5, "-0330" gives -3.
    const int hours = std::stoi(text.substr(0, 3));
    // The sign is put before the minutes again, so both parts pull the same way: "-0330" gives -3
    // * 3600 - 30 * 60 = -12600. It also saves offsets such as "-0030", whose hours alone read as
    // plain 0.
    const int minutes = std::stoi(text.substr(0, 1) + text.substr(3));
    return int64_t{hours} * 3600 + int64_t{minutes} * 60 + static_cast<int64_t>(now);
}

std::string writeCoreProperties(const Workbook& workbook)
{
    // Both times are converted before any XML is built, so an invalid one throws out of the
    // function at once.
    const std::string created = toIsoUtcText(workbook.created);
    const std::string modified = toIsoUtcText(workbook.modified);
    std::string text;
    XmlPartWriter out(text);
    out.open("cp:coreProperties");
    out.attribute("xmlns:cp", kCorePropertiesNamespace);
    out.attribute("xmlns:dc", kDcNamespace);
    out.attribute("xmlns:dcterms", kDcTermsNamespace);
    out.attribute("xmlns:dcmitype", kDcmiTypeNamespace);
    out.attribute("xmlns:xsi", kXsiNamespace);
    out.textElement("dc:creator", workbook.creator);
    out.textElement("cp:lastModifiedBy", workbook.lastModifiedBy);
    out.open("dcterms:created");
    out.attribute("xsi:type", "dcterms:W3CDTF");
    out.text(created);
    out.close("dcterms:created");
    out.open("dcterms:modified");
    out.attribute("xsi:type", "dcterms:W3CDTF");
    out.text(modified);
    out.close("dcterms:modified");
    out.close("cp:coreProperties");
    return text;
}

std::string writeAppProperties(const Workbook& workbook)
{
    std::string text;
    XmlPartWriter out(text);
    out.open("Properties");
    out.attribute("xmlns", kExtendedPropertiesNamespace);
    out.attribute("xmlns:vt", kVariantTypesNamespace);
    out.textElement("Application", "Microsoft Macintosh Excel");
    out.textElement("DocSecurity", "0");
    out.textElement("ScaleCrop", "false");
    out.open("HeadingPairs");
    out.open("vt:vector");
    // The size counts the variants that follow: one holding the heading and one holding the number
    // of sheets. Another heading would add two.
    out.attribute("size", "2");
    out.attribute("baseType", "variant");
    out.open("vt:variant");
    out.textElement("vt:lpstr", "Regneark");
    out.close("vt:variant");
    out.open("vt:variant");
    out.textElement("vt:i4", std::to_string(workbook.sheets.size()));
    out.close("vt:variant");
    out.close("vt:vector");
    out.close("HeadingPairs");
    out.open("TitlesOfParts");
    out.open("vt:vector");
    // Must equal the number of vt:lpstr children written below, one for each sheet and in sheet
    // order.
    out.attribute("size", static_cast<uint64_t>(workbook.sheets.size()));
    out.attribute("baseType", "lpstr");
    for (const Worksheet& sheet : workbook.sheets) out.textElement("vt:lpstr", sheet.name);
    out.close("vt:vector");
    out.close("TitlesOfParts");
    out.textElement("Company", "");
    out.textElement("LinksUpToDate", "false");
    out.textElement("SharedDoc", "false");
    out.textElement("HyperlinksChanged", "false");
    out.textElement("AppVersion", "16.0300");
    out.close("Properties");
    return text;
}

// Call it right after the root element is opened and before any content, since attributes belong
// to the start tag. The prefixes x15, xr, xr6, xr10 and xr2 must stay declared here because
// writeWorkbookPart lists them in mc:Ignorable.
void writeWorkbookRootNamespaces(XmlPartWriter& out)
{
    out.attribute("xmlns", kSpreadsheetMlNamespace);
    out.attribute("xmlns:r", kRelationshipsNamespace);
    out.attribute("xmlns:mc", kMarkupCompatibilityNamespace);
    out.attribute("xmlns:x15", kX15Namespace);
    out.attribute("xmlns:xr", kXrNamespace);
    out.attribute("xmlns:xr6", kXr6Namespace);
    out.attribute("xmlns:xr10", kXr10Namespace);
    out.attribute("xmlns:xr2", kXr2Namespace);
}

// The children follow the sequence the spreadsheet schema fixes for a workbook: sheets, then
// definedNames, then calcPr, with extLst last. New elements have to go in at their schema
// position.
std::string writeWorkbookPart(const Workbook& workbook)
{
    std::string text;
    XmlPartWriter out(text);
    out.open("workbook");
    writeWorkbookRootNamespaces(out);
    out.attribute("mc:Ignorable", "x15 xr xr6 xr10 xr2");
    out.open("fileVersion");
    out.attribute("appName", "xl");
    out.attribute("lastEdited", "7");
    out.attribute("lowestEdited", "7");
    out.attribute("rupBuild", "11110");
    out.close("fileVersion");
    out.open("workbookPr");
    out.attribute("defaultThemeVersion", "202300");
    out.close("workbookPr");
    out.open("mc:AlternateContent");
    out.attribute("xmlns:mc", kMarkupCompatibilityNamespace);
    out.open("mc:Choice");
    out.attribute("Requires", "x15");
    out.open("x15ac:absPath");
    out.attribute("xmlns:x15ac", kX15acNamespace);
    out.attribute("url", "/path/to/excel-project/");
    out.close("x15ac:absPath");
    out.close("mc:Choice");
    out.close("mc:AlternateContent");
    out.open("bookViews");
    // activeTab counts from 0, so the value 1 selects the second sheet. Without the attribute the
    // first sheet is the active one.
    out.open("workbookView");
    out.attribute("xWindow", "11580");
    out.attribute("yWindow", "5400");
    out.attribute("windowWidth", "28040");
    out.attribute("windowHeight", "17440");
    // With one sheet there is no tab 1 to name.
    if (workbook.sheets.size() >= 2) out.attribute("activeTab", "1");
    out.close("workbookView");
    out.close("bookViews");
    out.open("sheets");
    for (size_t n = 1; n <= workbook.sheets.size(); ++n) {
        out.open("sheet");
        out.attribute("name", workbook.sheets[n - 1].name);
        out.attribute("sheetId", static_cast<uint64_t>(n));
        // The id must name the same sheet in writeWorkbookRelationships; both derive it from the
        // position, so the first sheet is rId1 in each.
        out.attribute("r:id", "rId" + std::to_string(n));
        out.close("sheet");
    }
    out.close("sheets");
    // The schema wants at least one definedName inside definedNames, so an empty list writes no
    // element at all.
    if (!workbook.definedNames.empty()) {
        out.open("definedNames");
        for (const DefinedName& name : workbook.definedNames) {
            out.open("definedName");
            out.attribute("name", name.name);
            if (name.hidden) out.attribute("hidden", "1");
            out.text(name.value);
            out.close("definedName");
        }
        out.close("definedNames");
    }
    out.open("calcPr");
    out.attribute("calcId", "181029");
    out.close("calcPr");
    out.open("extLst");
    out.open("ext");
    out.attribute("xmlns:x15", kX15Namespace);
    out.attribute("uri", "{140A7094-0E35-4892-8432-C4D2E57EDEB5}");
    out.open("x15:workbookPr");
    out.attribute("chartTrackingRefBase", "1");
    out.close("x15:workbookPr");
    out.close("ext");
    out.open("ext");
    out.attribute("xmlns:xcalcf", kXcalcfNamespace);
    out.attribute("uri", "{B58B0392-4F1F-4190-BB64-5DF3571DCE5F}");
    out.open("xcalcf:calcFeatures");
    for (const char* feature : {"microsoft.com:RD", "microsoft.com:Single", "microsoft.com:FV", "microsoft.com:CNMTM",
                                "microsoft.com:LET_WF", "microsoft.com:LAMBDA_WF", "microsoft.com:ARRAYTEXT_WF"}) {
        out.open("xcalcf:feature");
        out.attribute("name", feature);
        out.close("xcalcf:feature");
    }
    out.close("xcalcf:calcFeatures");
    out.close("ext");
    out.close("extLst");
    out.close("workbook");
    return text;
}

// Sheets take the first ids and the other parts follow: with three sheets they are rId1 to rId3,
// then rId4 for styles, rId5 for shared strings and rId6 for the theme. Putting anything before
// the sheets would break the r:id values in the workbook part.
std::string writeWorkbookRelationships(const Workbook& workbook)
{
    std::string text;
    XmlPartWriter out(text);
    out.open("Relationships");
    out.attribute("xmlns", kPackageRelationshipsNamespace);
    const size_t count = workbook.sheets.size();
    for (size_t n = 1; n <= count; ++n)
        relationship(out, "rId" + std::to_string(n), kWorksheetRelationship, "worksheets/sheet" + std::to_string(n) + ".xml");
    relationship(out, "rId" + std::to_string(count + 1), kStylesRelationship, "styles.xml");
    relationship(out, "rId" + std::to_string(count + 2), kSharedStringsRelationship, "sharedStrings.xml");
    relationship(out, "rId" + std::to_string(count + 3), kThemeRelationship, "theme/theme1.xml");
    out.close("Relationships");
    return text;
}

namespace {

// Accepts lower case digits as well, so a literal _x00ab_ is also recognised as an escape pattern
// and protected.
bool isHexUpper(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

// A cell text as the t element carries it, entities included: forbidden characters as _xHHHH_, a literal
// _xHHHH_ kept literal, a carriage return as &#13;.
std::string escapedCellText(const std::string& text)
{
    std::string result;
    result.reserve(text.size());
    for (size_t k = 0; k < text.size(); ++k) {
        const unsigned char c = static_cast<unsigned char>(text[k]);
        // Only the underscore is replaced; the rest is copied by later rounds, so _x0041_ becomes
        // _x005F_x0041_. Because the closing underscore is looked at again, it can open a second
        // pattern: _x0041_x0042_ becomes _x005F_x0041_x005F_x0042_.
        if (c == '_' && k + 6 < text.size() && text[k + 1] == 'x' && isHexUpper(text[k + 2]) && isHexUpper(text[k + 3]) &&
            isHexUpper(text[k + 4]) && isHexUpper(text[k + 5]) && text[k + 6] == '_') {
            result += "_x005F_";
            continue;
        }
        uint32_t codePoint = c;
        size_t length = 1;
        // The text is handled byte by byte, but U+FFFE and U+FFFF take three bytes in UTF-8 (EF BF
        // BE and EF BF BF). They are put together here so that the check below sees the whole code
        // point.
        if (c == 0xEF && k + 2 < text.size() && static_cast<unsigned char>(text[k + 1]) == 0xBF &&
            (static_cast<unsigned char>(text[k + 2]) == 0xBE || static_cast<unsigned char>(text[k + 2]) == 0xBF)) {
            codePoint = static_cast<unsigned char>(text[k + 2]) == 0xBE ? 0xFFFE : 0xFFFF;
            length = 3;
        }
        // A reader turns a carriage return in text into a line feed; a character reference keeps it.
        if (c == '\r') {
            result += "&#13;";
            continue;
        }
        if (isXmlForbidden(codePoint)) {
            // Seven characters are used and appended by length, so no terminator is needed.
            char buffer[8];
            static const char digits[] = "0123456789ABCDEF";
            buffer[0] = '_';
            buffer[1] = 'x';
            // Takes four bits at a time from the top, with shifts of 12, 8, 4 and 0: code point
            // 0x0B gives 000B and so _x000B_.
            for (int d = 0; d < 4; ++d) buffer[2 + d] = digits[(codePoint >> (12 - 4 * d)) & 0xF];
            buffer[6] = '_';
            result.append(buffer, 7);
            // Skips the remaining bytes of a three-byte character; the loop itself steps over the
            // first.
            k += length - 1;
            continue;
        }
        switch (c) {
        case '&': result += "&amp;"; break;
        case '<': result += "&lt;"; break;
        case '>': result += "&gt;"; break;
        default: result += static_cast<char>(c); break;
        }
    }
    return result;
}

// These four are XML's white space characters; others, such as a no-break space, do not count.
bool isXmlBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

// The position in texts is the index by which cells refer to a string, so exactly one item is
// written for each element, empty and repeated texts included. Dropping or reordering one would
// give cells another text.
std::string writeSharedStrings(const std::vector<std::string>& texts, const std::unordered_map<int32_t, std::string>* keptItems)
{
    std::string text;
    // A size estimate that avoids repeated growth: texts of 10 and 20 bytes reserve 256 + 74 + 84
    // = 414. Escapes may exceed it, and the string then simply grows.
    size_t bytes = 256;
    for (const std::string& item : texts) bytes += item.size() + 64;
    text.reserve(bytes);
    XmlPartWriter out(text);
    out.open("sst");
    out.attribute("xmlns", kSpreadsheetMlNamespace);
    out.attribute("count", static_cast<uint64_t>(texts.size()));
    out.attribute("uniqueCount", static_cast<uint64_t>(texts.size()));
    for (size_t k = 0; k < texts.size(); ++k) {
        const std::string& item = texts[k];
        if (keptItems) {
            // The map is keyed by the position counted from 0. A kept item replaces the whole si
            // element, so nothing is opened around it and the plain text at that position is not
            // used.
            const auto found = keptItems->find(static_cast<int32_t>(k));
            if (found != keptItems->end()) {
                out.raw(found->second);
                continue;
            }
        }
        out.open("si");
        out.open("t");
        // Blanks inside a text need no attribute; only those at its ends do. The empty check comes
        // first because front and back need at least one character.
        if (!item.empty() && (isXmlBlank(item.front()) || isXmlBlank(item.back()))) out.attribute("xml:space", "preserve");
        // The text already carries its entities, so it must not pass through escaping again, or
        // &amp; would turn into &amp;amp;.
        out.escapedText(escapedCellText(item));
        out.close("t");
        out.close("si");
    }
    out.close("sst");
    return text;
}
