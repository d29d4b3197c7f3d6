/*
 * Loads an xlsx package from a ZIP archive into a Workbook. excel::open takes a slot and hands the
 * archive to readWorkbookPackage, which reads content types, relationships, the workbook element,
 * shared strings and styles before the sheets, because cells name strings and styles by position.
 * Parts are fetched through one PartSource, which adds up their sizes. A worksheet is scanned as
 * text and its rows are parsed one by one. Markup that the model has no field for is held as
 * printed XML in the kept records of the workbook and its sheets. Failures travel as exceptions,
 * and open then discards the archive and frees the slot.
 */
#include "excel/workbook_reader.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string_view>
#include <system_error>

#include <zip.h>

#include "common/console_output.h"
#include "common/utf8_encoder.h"
#include "excel/cell_references.h"
#include "excel/cell_values.h"
#include "excel/drawings.h"
#include "excel/conditional_formats.h"
#include "excel/colors.h"
#include "excel/kept_parts.h"
#include "excel/styles.h"
#include "excel/tables.h"
#include "excel/workbook_archive.h"
#include "excel/xml_reading.h"
#include "library/open_files.h"
#include "library/zip_archives.h"

using tinyxml2::XMLDocument;
using tinyxml2::XMLElement;

namespace {

// The local name of an element or attribute, without its namespace prefix.
const char* localName(const char* name)
{
    // The last colon is taken, so "x:row" gives "row" and a name without a prefix comes back
    // unchanged. The result points into the given name and lives no longer than it.
    const char* colon = std::strrchr(name, ':');
    return colon ? colon + 1 : name;
}

bool isNamed(const XMLElement* element, const char* name) { return std::strcmp(localName(element->Name()), name) == 0; }

// Matches by local name, so asking for "id" finds "r:id" too, and the first match in document
// order wins. A missing attribute and an empty one both give an empty string; callers cannot tell
// them apart here.
std::string attribute(const XMLElement* element, const char* name)
{
    for (const tinyxml2::XMLAttribute* a = element->FirstAttribute(); a; a = a->Next())
        if (std::strcmp(localName(a->Name()), name) == 0) return a->Value();
    return {};
}

// Looks at direct children and returns the first match, or null. A second element of the same name
// is therefore ignored by callers that go through here.
const XMLElement* child(const XMLElement* element, const char* name)
{
    for (const XMLElement* c = element->FirstChildElement(); c; c = c->NextSiblingElement())
        if (isNamed(c, name)) return c;
    return nullptr;
}

// Accepts null, so the result of child() can be passed without a check. A missing element and one
// without text both read as an empty string.
std::string elementText(const XMLElement* element)
{
    const char* text = element ? element->GetText() : nullptr;
    return text ? text : "";
}

// The texts of the t elements under an element, in document order (a rich-text item's runs joined).
void appendTexts(const XMLElement* element, std::string& out)
{
    for (const XMLElement* c = element->FirstChildElement(); c; c = c->NextSiblingElement()) {
        // Descends into r elements and nothing else, so the t inside a phonetic run (rPh) stays
        // out of the cell's text.
        if (isNamed(c, "t")) out += elementText(c);
        else if (isNamed(c, "r")) appendTexts(c, out);
    }
}

// _xHHHH_ forms stand for the character of that code.
std::string decodeEscapes(const std::string& text)
{
    // Quick way out for the usual text, which has no escape and is returned without being rebuilt.
    if (text.find("_x") == std::string::npos) return text;
    std::string out;
    for (size_t i = 0; i < text.size();) {
        // A form takes seven characters, and the length test comes first so that the indexes up to
        // i + 6 stay inside the text. Anything that fails a test, such as "_x12_", is copied as it
        // stands.
        if (i + 7 <= text.size() && text.compare(i, 2, "_x") == 0 && text[i + 6] == '_' &&
            std::isxdigit(static_cast<unsigned char>(text[i + 2])) && std::isxdigit(static_cast<unsigned char>(text[i + 3])) &&
            std::isxdigit(static_cast<unsigned char>(text[i + 4])) && std::isxdigit(static_cast<unsigned char>(text[i + 5]))) {
            appendUtf8(out, static_cast<uint32_t>(std::stoul(text.substr(i + 2, 4), nullptr, 16)));
            // Moving past the whole form keeps decoded output from being decoded again:
            // "_x005F_x0041_" gives "_" for the first seven characters, then copies "x0041_", so
            // the result is the literal text "_x0041_".
            i += 7;
        } else {
            out += text[i++];
        }
    }
    return out;
}

// An absent attribute arrives as an empty string and counts as 0, so a cell without s takes style
// 0. Text that does not begin with a number, or one too large for an int, makes std::stoi throw
// and ends the reading.
int32_t toInt(const std::string& text)
{
    if (text.empty()) return 0;
    return std::stoi(text);
}

bool isTrue(const std::string& text) { return text == "1" || text == "true"; }

void requireRootElement(const XMLElement* root, const char* name, const std::string& part)
{
    if (!root || !isNamed(root, name)) throw std::runtime_error(part + " is invalid or missing <" + name + "> root element.");
}

// Reads the parts of one archive, counting what they cost together.
struct PartSource {
    // A reference, so the archive entry has to outlive this object; PartSource neither opens nor
    // closes the archive.
    ZipArchiveEntry& archive;
    // Sums over the life of the object, not for one part: many middling parts together meet the
    // same limit as a single large one. A part that is read again is counted again, in both sums.
    uint64_t readBytes = 0;
    uint64_t compressedBytes = 0;

    bool exists(const std::string& name) const
    {
        return zip_name_locate(archive.archive, name.c_str(), ZIP_FL_ENC_UTF_8) >= 0;
    }

    // Parses a part into the caller's document, which owns the tree. The byte buffer may go at the
    // end of this call because tinyxml2 parses from its own copy.
    void parse(const std::string& name, XMLDocument& document)
    {
        std::string bytes = read(name);
        if (document.Parse(bytes.data(), bytes.size()) != tinyxml2::XML_SUCCESS)
            throw std::runtime_error("Failed to parse XML file: " + name + ": " + document.ErrorStr());
    }

    // The part's bytes, invalid UTF-8 repaired.
    std::string read(const std::string& name)
    {
        const zip_int64_t index = zip_name_locate(archive.archive, name.c_str(), ZIP_FL_ENC_UTF_8);
        if (index < 0) throw std::runtime_error("File does not exists in ZIP archive: " + name);
        zip_stat_t stat;
        zip_stat_init(&stat);
        // The uncompressed size has to be known, as both the limit below and the size of the
        // buffer rest on it. An entry that does not state it is refused.
        if (zip_stat_index(archive.archive, static_cast<zip_uint64_t>(index), 0, &stat) != 0 ||
            !(stat.valid & ZIP_STAT_SIZE))
            throw std::runtime_error(archiveErrorText(archive.archive));
        readBytes += stat.size;
        // Where the archive gives no compressed size, the full size stands in for it, so such a
        // part counts as not compressed at all.
        compressedBytes += (stat.valid & ZIP_STAT_COMP_SIZE) ? stat.comp_size : stat.size;
        // Tested before the file is opened and the buffer allocated, so a refused part costs no
        // memory. Both conditions must hold: below the free amount the ratio does not matter, and
        // above it the total read so far is weighed against the total compressed size. The lower
        // bound of 1 keeps the limit above zero.
        if (readBytes > kReadPartsFreeBytes && readBytes > kReadPartsMaxRatio * std::max<uint64_t>(compressedBytes, 1))
            throw std::runtime_error("Workbook part too large to open safely: " + name);
        zip_file_t* file = zip_fopen_index(archive.archive, static_cast<zip_uint64_t>(index), 0);
        if (!file) throw std::runtime_error(archiveErrorText(archive.archive));
        std::string bytes(static_cast<size_t>(stat.size), '\0');
        // Never past the declared size: a forged size ends in libzip's error, not in more memory.
        zip_int64_t got = bytes.empty() ? 0 : zip_fread(file, bytes.data(), bytes.size());
        // One more byte is asked for after the declared size. A part of exactly that size answers
        // 0; a longer one answers 1 and is refused below instead of being cut short.
        char probe = 0;
        const zip_int64_t more = got >= 0 ? zip_fread(file, &probe, 1) : 0;
        // The message is copied before zip_fclose, because the error it is taken from belongs to
        // the open file and goes with it.
        const std::string error = got < 0 || more < 0 ? zip_error_strerror(zip_file_get_error(file)) : "";
        zip_fclose(file);
        if (got < 0 || more < 0) throw std::runtime_error("Failed to read file in ZIP archive: " + name + ": " + error);
        if (static_cast<uint64_t>(got) != stat.size || more != 0)
            throw std::runtime_error("Failed to read file in ZIP archive: " + name + ": size differs from the declared one");
        // Texts of a part that is no valid UTF-8 would be written back as they came and make the saved part
        // ill-formed: each invalid byte becomes U+FFFD, and nothing else of the part changes.
        repairUtf8Text(bytes);
        return bytes;
    }
};

// One Relationship element as written: the target is still relative to its source part, and mode
// is empty when the element has no TargetMode. resolvePartPath turns target and mode into a part
// name.
struct Relationship {
    std::string id, type, target, mode;
};

std::vector<Relationship> readRelationships(const XMLDocument& document)
{
    std::vector<Relationship> list;
    const XMLElement* root = document.RootElement();
    // A document with another root, or none, gives an empty list and no error, so a damaged
    // relationships part reads like one without entries.
    if (!root || !isNamed(root, "Relationships")) return list;
    for (const XMLElement* r = root->FirstChildElement(); r; r = r->NextSiblingElement())
        if (isNamed(r, "Relationship"))
            list.push_back({attribute(r, "Id"), attribute(r, "Type"), attribute(r, "Target"), attribute(r, "TargetMode")});
    return list;
}

// The part a relationship that must be followed names; a clear error where it names none.
std::string followedPart(const std::string& source, const Relationship& relationship)
{
    const std::string part = resolvePartPath(source, relationship.target, relationship.mode);
    if (part.empty())
        throw std::runtime_error("Relationship " + relationship.id + " names no part of the package: " + relationship.target);
    return part;
}

// The sheet's drawing, named by its relationships, with the drawing's own relationships when it has them.
void readSheetDrawing(PartSource& source, const std::string& sheetPart, Worksheet& sheet, Workbook& workbook)
{
    const std::string sheetRelationships = relationshipsPartName(sheetPart);
    if (!source.exists(sheetRelationships)) return;
    XMLDocument relationships(true, tinyxml2::PRESERVE_WHITESPACE);
    source.parse(sheetRelationships, relationships);
    const std::string suffix = "/relationships/drawing";
    for (const Relationship& r : readRelationships(relationships)) {
        // Compared at the end and with the slash, so a type ending in "/vmlDrawing" does not pass
        // for the sheet's drawing.
        if (r.type.size() < suffix.size() || r.type.compare(r.type.size() - suffix.size(), suffix.size(), suffix) != 0) continue;
        const std::string drawingPart = followedPart(sheetPart, r);
        {
            XMLDocument drawing(true, tinyxml2::PRESERVE_WHITESPACE);
            source.parse(drawingPart, drawing);
            readDrawingPart(drawing, sheet, workbook);
        }
        const std::string drawingRelationships = relationshipsPartName(drawingPart);
        if (source.exists(drawingRelationships)) {
            XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
            source.parse(drawingRelationships, document);
            readDrawingRelationships(document, sheet, workbook);
        }
        return;  // a sheet has one drawing
    }
}

// Fills the font from its child elements and leaves fields without an element as the caller set
// them. A toggle such as <b/> with no val means on, while val="0" means off. Children with no
// field of their own are added to keptElements in document order.
void readFont(const XMLElement* element, StyleFont& font)
{
    // Absence is recorded apart from the values, since the name and size fields may hold what the
    // caller or the type put there and so do not show whether the element was present.
    font.nameAbsent = !child(element, "name");
    font.sizeAbsent = !child(element, "sz");
    for (const XMLElement* c = element->FirstChildElement(); c; c = c->NextSiblingElement()) {
        const std::string value = attribute(c, "val");
        if (isNamed(c, "b")) font.bold = value.empty() || isTrue(value);
        else if (isNamed(c, "i")) font.italic = value.empty() || isTrue(value);
        else if (isNamed(c, "u")) font.underline = value != "none";
        else if (isNamed(c, "sz")) font.size = static_cast<int32_t>(std::lround(std::strtod(value.c_str(), nullptr)));
        else if (isNamed(c, "name")) font.name = value;
        else if (isNamed(c, "family")) font.family = value;
        else if (isNamed(c, "scheme")) font.scheme = value;
        else if (isNamed(c, "color")) font.color = readColorElement(c);
        else font.keptElements += printedElement(c);
        // underline is a plain yes or no, so a special kind such as "double" is held here as its
        // word. "single" and a bare <u/> need no word, and "none" has already set underline to
        // false.
        if (isNamed(c, "u") && font.underline && !value.empty() && value != "single") font.underlineWord = value;
    }
}

void readColor(const XMLElement* element, ColorSpec& color)
{
    // A missing element leaves the colour untouched, so callers can pass the result of child() as
    // it is.
    if (element) color = readColorElement(element);
}

// Reads the five sides of a differential format's border. Each table row pairs an element name
// with pointers into the local border, which stay valid until the return.
StyleBorders readBorder(const XMLElement* e)
{
    StyleBorders border;
    const std::pair<const char*, std::pair<std::string*, ColorSpec*>> sides[] = {
        {"left", {&border.left, &border.leftColor}},
        {"right", {&border.right, &border.rightColor}},
        {"top", {&border.top, &border.topColor}},
        {"bottom", {&border.bottom, &border.bottomColor}},
        {"diagonal", {&border.diagonal, &border.diagonalColor}}};
    for (const auto& [name, target] : sides)
        if (const XMLElement* side = child(e, name)) {
            *target.first = attribute(side, "style");
            readColor(child(side, "color"), *target.second);
        }
    return border;
}

// The sheet's relationships: the table stubs get their targets and are filled from their parts. A stub
// whose part is missing is reported on the console and dropped, as written back it would be no table.
void readSheetTables(PartSource& source, const std::string& sheetPart, Worksheet& sheet)
{
    // Runs after the worksheet part has been read, since it works on the stubs already in
    // sheet.tables. Without a relationships part no stub gets a partName, so the loop below drops
    // each of them.
    const std::string relationshipsPart = relationshipsPartName(sheetPart);
    if (source.exists(relationshipsPart)) {
        XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
        source.parse(relationshipsPart, document);
        for (const Relationship& r : readRelationships(document)) {
            // Each id is recorded, whatever its type, before the test that passes over
            // relationships that are not tables.
            sheet.readRelationshipIds.push_back(r.id);
            if (r.type.find("drawing") != std::string::npos || r.type.find("table") == std::string::npos) continue;
            for (WorkbookTable& table : sheet.tables)
                if (table.relationshipId == r.id && table.target.empty()) {
                    table.target = r.target;
                    table.partName = resolvePartPath(sheetPart, r.target, r.mode);
                    break;
                }
        }
    }
    // k advances just when a table stays. After an erase the next table has moved into position k,
    // and the reference to the erased one must not be used again, which is why the message is
    // printed first.
    for (size_t k = 0; k < sheet.tables.size();) {
        WorkbookTable& table = sheet.tables[k];
        if (table.partName.empty() || !source.exists(table.partName)) {
            consoleOutput << "\nTable file: " << table.partName << " Not found! (Sheet: " << sheet.name
                          << ", Table rId: " << table.relationshipId << ")\n";
            sheet.tables.erase(sheet.tables.begin() + static_cast<std::ptrdiff_t>(k));
            continue;
        }
        XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
        source.parse(table.partName, document);
        readTablePart(document, table);
        ++k;
    }
}

}  // namespace

std::string relationshipsPartName(const std::string& partName)
{
    const size_t slash = partName.rfind('/');
    if (slash == std::string::npos) return partName + "/_rels/" + partName + ".rels";
    // "xl/worksheets/sheet1.xml" gives "xl/worksheets/_rels/sheet1.xml.rels": the folder, then
    // _rels, then the file name with .rels added.
    return partName.substr(0, slash) + "/_rels/" + partName.substr(slash + 1) + ".rels";
}

// Turns a relationship's target into a part name without a leading slash, the form the archive
// lookups use. From "xl/worksheets/sheet1.xml", the target "../drawings/drawing1.xml" gives
// "xl/drawings/drawing1.xml". An empty result means that no part of the package is named: an
// external mode, an empty target, a URI with a scheme, or a path that climbs above the root.
std::string resolvePartPath(const std::string& sourcePart, const std::string& target, const std::string& targetMode)
{
    if (targetMode == "External" || target.empty()) return {};
    // A scheme: letters, digits, + - . before the first ':' that comes before any '/'.
    const size_t colon = target.find(':');
    // With no slash at all, find gives npos, which is larger than any colon's position, so
    // "mailto:x" counts as a scheme. In "a/b:c" the slash comes first and the colon is part of a
    // name.
    if (colon != std::string::npos && target.find('/') > colon) return {};
    std::vector<std::string> segments;
    std::string path;
    if (target.front() == '/') path = target;
    else {
        // A relative target starts from the folder of its source. The package itself is passed as
        // an empty source, so "xl/workbook.xml" becomes "/xl/workbook.xml" and loses the slash
        // again below.
        const size_t slash = sourcePart.rfind('/');
        path = (slash == std::string::npos ? std::string() : sourcePart.substr(0, slash)) + "/" + target;
    }
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        const std::string segment = path.substr(start, end - start);
        // ".." takes back the last segment, and with nothing left to take back the path has left
        // the package. Empty segments and "." are dropped, so doubled slashes do no harm.
        if (segment == "..") {
            if (segments.empty()) return {};
            segments.pop_back();
        } else if (!segment.empty() && segment != ".") {
            segments.push_back(segment);
        }
        start = end + 1;
    }
    std::string result;
    for (const std::string& segment : segments) result += (result.empty() ? "" : "/") + segment;
    return result;
}

// Turns a day count into seconds from 1970-01-01. In the 1900 system that day is serial 25569, in
// the 1904 system 24107, so 25570.5 without date1904 gives 1.5 days, or 129600 seconds. Fractions
// are rounded to the nearest second.
int64_t serialToSeconds(double serial, bool date1904)
{
    const double seconds = (serial - (date1904 ? 24107.0 : 25569.0)) * 86400.0;
    // The bound is far inside int64_t, so llround cannot overflow, and below 2^53, so whole
    // seconds are still exact in a double. Infinite and NaN serials are refused by the first test.
    if (!std::isfinite(seconds) || std::fabs(seconds) > 9.0e15) throw std::invalid_argument("Date serial out of range");
    return static_cast<int64_t>(std::llround(seconds));
}

void readContentTypes(const XMLDocument& document, Workbook& workbook)
{
    const XMLElement* root = document.RootElement();
    if (!root || !isNamed(root, "Types"))
        throw std::runtime_error("[Content_Types].xml is invalid or missing <Types> root element.");
    for (const XMLElement* e = root->FirstChildElement(); e; e = e->NextSiblingElement()) {
        ContentTypeEntry entry;
        if (isNamed(e, "Default")) {
            entry.kind = 0;
            entry.extension = attribute(e, "Extension");
        } else if (isNamed(e, "Override")) {
            entry.kind = 1;
            entry.partName = attribute(e, "PartName");
        } else {
            // An element that is neither Default nor Override still gets an entry, marked 2, with
            // its extension and part name not set by this loop.
            entry.kind = 2;
        }
        entry.contentType = attribute(e, "ContentType");
        workbook.contentTypes.push_back(std::move(entry));
    }
}

void readSharedStrings(const XMLDocument& document, Workbook& workbook)
{
    const XMLElement* root = document.RootElement();
    requireRootElement(root, "sst", "xl/sharedStrings.xml");
    for (const XMLElement* si = root->FirstChildElement(); si; si = si->NextSiblingElement()) {
        if (!isNamed(si, "si")) continue;
        std::string text;
        appendTexts(si, text);
        text = decodeEscapes(text);
        // The position is the current length of the list, so the part has to be read before
        // anything else adds a string. Otherwise the numbers in the cells would point at the wrong
        // items.
        const int32_t position = static_cast<int32_t>(workbook.sharedStrings.size());
        // An item with runs or phonetic text is written back as read; a plain text added later never takes it.
        bool plain = true;
        // Plain means that each child is a t. An item with no children is plain too and stands for
        // the empty text.
        for (const XMLElement* c = si->FirstChildElement(); c && plain; c = c->NextSiblingElement()) plain = isNamed(c, "t");
        if (!plain && workbook.kept) workbook.kept->richStrings[position] = printedElement(si);
        // Every item keeps its position, duplicates included: the cells name them by position.
        if (plain) workbook.sharedStringPositions.emplace(text, position);
        workbook.sharedStrings.push_back(std::move(text));
    }
}

// Builds workbook.styles so that a style's index is the position of its xf, the number a cell
// carries in s. Fonts, fills, borders and number formats go into local lists first, since an xf
// names them by position or id; each style then gets its own copies. Elements are found by name,
// so their order in the part does not matter.
void readStylesPart(const XMLDocument& document, Workbook& workbook)
{
    const XMLElement* root = document.RootElement();
    requireRootElement(root, "styleSheet", "xl/styles.xml");
    std::map<int32_t, std::string> customFormats;
    std::vector<StyleFont> fonts;
    std::vector<Style> fills;
    std::vector<StyleBorders> borders;
    if (const XMLElement* list = child(root, "numFmts"))
        for (const XMLElement* e = list->FirstChildElement(); e; e = e->NextSiblingElement())
            if (isNamed(e, "numFmt")) customFormats[toInt(attribute(e, "numFmtId"))] = attribute(e, "formatCode");
    if (const XMLElement* list = child(root, "fonts"))
        for (const XMLElement* e = list->FirstChildElement(); e; e = e->NextSiblingElement())
            if (isNamed(e, "font")) {
                StyleFont font;
                // The name a new StyleFont starts with is cleared, so a font element without a
                // name is not credited with one it never gave.
                font.name.clear();
                readFont(e, font);
                fonts.push_back(std::move(font));
            }
    if (const XMLElement* list = child(root, "fills"))
        for (const XMLElement* e = list->FirstChildElement(); e; e = e->NextSiblingElement())
            if (isNamed(e, "fill")) {
                Style fill;
                if (!child(e, "patternFill")) fill.keptFill = printedElement(e);  // a gradient the model cannot hold
                if (const XMLElement* pattern = child(e, "patternFill")) {
                    fill.fillPattern = attribute(pattern, "patternType");
                    readColor(child(pattern, "fgColor"), fill.fillColor);
                    readColor(child(pattern, "bgColor"), fill.fillBgColor);
                }
                fills.push_back(std::move(fill));
            }
    if (const XMLElement* list = child(root, "borders"))
        for (const XMLElement* e = list->FirstChildElement(); e; e = e->NextSiblingElement())
            if (isNamed(e, "border")) {
                StyleBorders border;
                // The pointers aim at the border declared just above, so they have to be used
                // before it is moved into the list at the end of the block.
                const std::pair<const char*, std::pair<std::string*, ColorSpec*>> sides[] = {
                    {"left", {&border.left, &border.leftColor}},
                    {"right", {&border.right, &border.rightColor}},
                    {"top", {&border.top, &border.topColor}},
                    {"bottom", {&border.bottom, &border.bottomColor}},
                    {"diagonal", {&border.diagonal, &border.diagonalColor}}};
                for (const auto& [name, target] : sides)
                    if (const XMLElement* side = child(e, name)) {
                        *target.first = attribute(side, "style");
                        readColor(child(side, "color"), *target.second);
                    }
                border.keptAttributes = printedAttributes(e, {});
                for (const XMLElement* side = e->FirstChildElement(); side; side = side->NextSiblingElement())
                    if (!isNamed(side, "left") && !isNamed(side, "right") && !isNamed(side, "top") &&
                        !isNamed(side, "bottom") && !isNamed(side, "diagonal"))
                        border.keptElements += printedElement(side);
                borders.push_back(std::move(border));
            }
    const XMLElement* cellXfs = child(root, "cellXfs");
    if (cellXfs)
        for (const XMLElement* e = cellXfs->FirstChildElement(); e; e = e->NextSiblingElement()) {
            if (!isNamed(e, "xf")) continue;
            Style style;
            // The n-th style (from 1) is "Style" + n: the second is Style2.
            style.name = workbook.styles.empty() ? "Default" : "Style" + std::to_string(workbook.styles.size() + 1);
            style.font = StyleFont{};
            // A negative number becomes a very large size_t and fails the range test below, like
            // an index past the end. The style then keeps its initial font; fillId and borderId
            // are handled in the same way.
            const size_t fontId = static_cast<size_t>(toInt(attribute(e, "fontId")));
            if (fontId < fonts.size()) style.font = fonts[fontId];
            const size_t fillId = static_cast<size_t>(toInt(attribute(e, "fillId")));
            if (fillId < fills.size()) {
                style.fillPattern = fills[fillId].fillPattern;
                style.fillColor = fills[fillId].fillColor;
                style.fillBgColor = fills[fillId].fillBgColor;
                style.keptFill = fills[fillId].keptFill;
            }
            const size_t borderId = static_cast<size_t>(toInt(attribute(e, "borderId")));
            if (borderId < borders.size()) style.borders = borders[borderId];
            style.numFmtId = toInt(attribute(e, "numFmtId"));
            // A custom code replaces the id: with a numFmt of id 164 and code "0.000", a style
            // naming 164 gets numFmt "0.000" and numFmtId -1. An id without an entry stays as a
            // number.
            if (auto found = customFormats.find(style.numFmtId); found != customFormats.end()) {
                style.numFmt = found->second;
                style.numFmtId = -1;
            }
            if (const XMLElement* alignment = child(e, "alignment")) {
                style.horizontal = attribute(alignment, "horizontal");
                style.vertical = attribute(alignment, "vertical");
                style.wrapText = isTrue(attribute(alignment, "wrapText"));
                style.keptAlignment = printedAttributes(alignment, {"horizontal", "vertical", "wrapText"});
            }
            // The listed attributes are left out of the kept text, since the ids among them are
            // resolved into the style's fields above. Whatever else the xf carries is held as
            // text.
            style.keptXfAttributes = printedAttributes(e, {"numFmtId", "fontId", "fillId", "borderId", "xfId", "applyFont",
                                                           "applyBorder", "applyFill", "applyNumberFormat", "applyAlignment"});
            if (const XMLElement* protection = child(e, "protection")) style.keptProtection = printedElement(protection);
            appendStyle(workbook, std::move(style));
        }
    // At least one style has to exist: a cell with no usable s keeps the initial index, and
    // setNumberValue looks into the list without a range test.
    if (workbook.styles.empty()) appendStyle(workbook, defaultStyle());
    // Differential formats, in order: the dxfId of read rules and tables name them by position.
    if (const XMLElement* list = child(root, "dxfs"))
        for (const XMLElement* e = list->FirstChildElement(); e; e = e->NextSiblingElement()) {
            if (!isNamed(e, "dxf")) continue;
            // Pushed once for each dxf, like dxfStyles at the end of the loop, so one index finds
            // both the element as read and its model. Skipping one of the two pushes would shift
            // the pairs after it.
            workbook.readDxfElements.push_back(xmlread::keptElementText(e));
            Style format;
            format.name.clear();
            if (const XMLElement* border = child(e, "border")) {
                format.borders = readBorder(border);
                format.borders.outline = attribute(border, "outline");
            }
            if (const XMLElement* font = child(e, "font")) readFont(font, format.font);
            // Differential formats keep the visible colour of a solid fill in bgColor, not in
            // fgColor as cell fills do, so bgColor goes into fillColor here.
            if (const XMLElement* fill = child(e, "fill"))
                if (const XMLElement* pattern = child(fill, "patternFill")) readColor(child(pattern, "bgColor"), format.fillColor);
            workbook.dxfStyles.push_back(std::move(format));
        }
    // Works on the finished list, so it comes after the last appendStyle. It also has to precede
    // the sheets, where setNumberValue chooses between number and date by the style's dateKind.
    computeNumberFormatKinds(workbook.styles);
    if (workbook.kept) {
        KeptWorkbookParts& kept = *workbook.kept;
        keepRootDeclarations(root, {"xmlns", "xmlns:mc", "xmlns:x14ac", "xmlns:x16r2", "xmlns:xr"}, kept.stylesRootAttributes,
                             kept.stylesIgnorable);
        if (const XMLElement* e = child(root, "colors")) kept.colors = printedElement(e);
        if (const XMLElement* e = child(root, "tableStyles")) kept.tableStyles = printedElement(e);
        if (const XMLElement* e = child(root, "extLst")) kept.stylesExtensions = printedElement(e);
    }
}

namespace {

void readSheetProtection(const XMLElement* protection, Worksheet& sheet)
{
    sheet.protection.isProtected = isTrue(attribute(protection, "sheet"));
    sheet.protection.sheet = sheet.protection.isProtected;
    sheet.protection.objects = isTrue(attribute(protection, "objects"));
    sheet.protection.scenarios = isTrue(attribute(protection, "scenarios"));
    sheet.protection.algorithmName = attribute(protection, "algorithmName");
    sheet.protection.hashValue = attribute(protection, "hashValue");
    sheet.protection.saltValue = attribute(protection, "saltValue");
    sheet.protection.spinCount = toInt(attribute(protection, "spinCount"));
}

void readColumnWidths(const XMLElement* cols, Worksheet& sheet)
{
    for (const XMLElement* col = cols->FirstChildElement(); col; col = col->NextSiblingElement()) {
        // A col without a width has nothing to set here, though keepColumns still gets the whole
        // cols element from the caller.
        if (!isNamed(col, "col") || attribute(col, "width").empty()) continue;
        const int64_t first = std::strtoll(attribute(col, "min").c_str(), nullptr, 10);
        // The upper end is cut to the sheet's last column. A missing min or max reads as 0 and
        // fails the test on the next line, so the entry is passed over without an error.
        const int64_t last = std::min<int64_t>(std::strtoll(attribute(col, "max").c_str(), nullptr, 10), kMaxSheetColumns);
        if (first < 1 || last < first) continue;  // a range outside the sheet: passed over
        const double width = std::strtod(attribute(col, "width").c_str(), nullptr);
        // Widths beyond the used columns cost nothing: only the first 1024 are held.
        for (int64_t c = first; c <= last && c <= 1024; ++c) setColumnWidth(sheet, c, width);
    }
}

void readMergedAreas(const XMLElement* merges, Worksheet& sheet, Workbook& workbook)
{
    for (const XMLElement* m = merges->FirstChildElement(); m; m = m->NextSiblingElement()) {
        if (!isNamed(m, "mergeCell")) continue;
        const auto [first, last] = splitRange(attribute(m, "ref"));
        const auto [row1, column1] = parseCellReference(first);
        const auto [row2, column2] = parseCellReference(last);
        checkRowNumber(row1);
        checkRowNumber(row2);
        checkColumnNumber(column1);
        checkColumnNumber(column2);
        // The corners have to come as top left and bottom right. A reversed area ends the reading
        // with an error and is not turned round.
        if (row2 < row1 || column2 < column1) throw std::runtime_error("Invalid merged area: " + attribute(m, "ref"));
        // An area of a single cell merges nothing, so no cell is created for it.
        if (row1 == row2 && column1 == column2) continue;
        // The area costs no more than the cells that exist: its top-left cell holds it, the others that the
        // grid holds are covered; texts stay as they were read.
        ensureCell(workbook, sheet, row1, column1);
        Cell& top = cellForWrite(sheet, row1, column1);
        if (top.kind == CELL_NONE) {
            top.kind = CELL_NUMBER;
            top.empty = true;
        }
        // The span is stored for a direction in which there is more than one cell, and as 0
        // otherwise: B2:C5 gives 4 rows and 2 columns, B2:D2 gives 0 rows and 3 columns.
        top.mergeRows = row2 > row1 ? row2 - row1 + 1 : 0;
        top.mergeColumns = column2 > column1 ? column2 - column1 + 1 : 0;
        const size_t lastRow = std::min(sheet.rows.size(), static_cast<size_t>(row2));
        for (size_t r = static_cast<size_t>(row1) - 1; r < lastRow; ++r) {
            std::vector<Cell>& cells = sheet.rows[r];
            // Cell columns count from 0 and reference columns from 1, so column2 taken as a
            // zero-based number is the column just after the area. That makes stop an exclusive
            // end, while the start below needs the minus 1.
            const size_t stop = heldPosition(cells, static_cast<size_t>(column2));
            for (size_t p = heldPosition(cells, static_cast<size_t>(column1) - 1); p < stop; ++p) {
                Cell& cell = cells[p];
                // The top-left cell holds the area and must not be marked as covered by itself.
                if (r == static_cast<size_t>(row1) - 1 && cell.column == column1 - 1) continue;
                cell.covered = true;
                cell.mergeOriginRow = row1;
                cell.mergeOriginColumn = column1;
            }
        }
    }
}

// A number cell's value: a date, time or timestamp under a date style.
void setNumberValue(Cell& cell, double number, const Workbook& workbook, bool date1904)
{
    // Needs a valid style index, so readCell sets it before the value is read. A dateKind of 0
    // means that the number is no date.
    const int32_t dateKind = workbook.styles[static_cast<size_t>(cell.styleIndex)].dateKind;
    if (dateKind == 0 || !std::isfinite(number)) {
        cell.kind = CELL_NUMBER;
        // Text such as "1e999" overflows to infinity in strtod. It is stored as 0 and as a number
        // even under a date style, because serialToSeconds would throw on it.
        cell.number = std::isfinite(number) ? number : 0.0;
    } else {
        cell.kind = dateKind == 1 ? CELL_DATE : dateKind == 2 ? CELL_TIME : CELL_TIMESTAMP;
        cell.seconds = serialToSeconds(number, date1904);
    }
}

// Seconds of an ISO 8601 date, time or both ("2024-02-29", "2024-02-29T10:30:00.5Z", "10:30"), as written: a
// zone is not applied, as a cell's date has none. False when the text is no such value.
bool parseIsoDateTime(const std::string& text, int64_t& seconds, bool& hasDate, bool& hasTime)
{
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, consumed = 0;
    double second = 0;
    const char* at = text.c_str();
    // %n stores how many characters were read, which is where the time begins. For "10:30" the
    // pattern fails at the colon, at has not moved, and the text is tried as a time from its
    // start.
    hasDate = std::sscanf(at, "%4d-%2d-%2d%n", &year, &month, &day, &consumed) == 3;
    if (hasDate) {
        if (month < 1 || month > 12 || day < 1 || day > 31) return false;
        at += consumed;
        if (*at == 'T') ++at;
    }
    hasTime = false;
    // A date may end here or be followed directly by a zone. Anything else after it has to be a
    // time of at least hours and minutes.
    if (*at != '\0' && *at != 'Z' && *at != '+' && *at != '-') {
        consumed = 0;
        if (std::sscanf(at, "%2d:%2d%n", &hour, &minute, &consumed) != 2) return false;
        at += consumed;
        if (*at == ':') {
            char* end = nullptr;
            second = std::strtod(at + 1, &end);
            if (end == at + 1) return false;
            at = end;
        }
        // Hour 24 passes, as does a second up to just under 61, which leaves room for a leap
        // second. The negated form also refuses a NaN from strtod.
        if (hour > 24 || minute > 59 || !(second >= 0 && second < 61)) return false;
        hasTime = true;
    }
    if (!hasDate && !hasTime) return false;
    if (*at == 'Z') ++at;
    else if (*at == '+' || *at == '-') at += std::strlen(at);  // an offset: the time stays as written
    if (*at != '\0') return false;
    int64_t days = 0;
    if (hasDate) {
        // Days from 1970-01-01 of the proleptic Gregorian date.
        const int64_t y = year - (month <= 2 ? 1 : 0);
        const int64_t era = (y >= 0 ? y : y - 399) / 400;
        const int64_t yoe = y - era * 400;
        const int64_t doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
        const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
        days = era * 146097 + doe - 719468;
    }
    // The fraction of a second is rounded: "2024-02-29T10:30:00.5Z" gives 19782 * 86400 + 37800 +
    // 1 = 1709202601. A time without a date counts from 0, so "10:30" gives 37800.
    seconds = days * 86400 + hour * 3600 + minute * 60 + static_cast<int64_t>(std::llround(second));
    return true;
}

// The value a v holds by the cell's t: a text (str, e) as its text, an ISO date (d) as the date, a boolean
// (b) and a number as the number, under a date style a number as the date it counts.
void setTypedValue(Cell& cell, const std::string& type, const std::string& valueText, bool formula, Workbook& workbook,
                   bool date1904)
{
    if (type == "str" || type == "e") {
        // With a formula an empty text is a real result, so the cell becomes a text cell in that
        // case. Without one it becomes an empty cell.
        if (valueText.empty() && !formula) {
            // No value: the cell exists with its style, as a script's empty text leaves it.
            cell.kind = CELL_NUMBER;
            cell.empty = true;
            return;
        }
        cell.kind = CELL_TEXT;
        // Escapes are decoded for str alone; an error value such as "#N/A" is stored letter for
        // letter.
        cell.sharedStringIndex = addSharedString(workbook, type == "str" ? decodeEscapes(valueText) : valueText);
        return;
    }
    if (type == "d") {
        int64_t seconds = 0;
        bool hasDate = false, hasTime = false;
        if (parseIsoDateTime(valueText, seconds, hasDate, hasTime)) {
            // A time of exactly midnight does not make a timestamp: "2024-02-29T00:00" divides
            // evenly by 86400 and reads as a date, the same as "2024-02-29".
            cell.kind = !hasDate ? CELL_TIME : hasTime && seconds % 86400 != 0 ? CELL_TIMESTAMP : CELL_DATE;
            cell.seconds = seconds;
        } else {
            cell.kind = CELL_TEXT;
            cell.sharedStringIndex = addSharedString(workbook, valueText);
        }
        return;
    }
    setNumberValue(cell, std::strtod(valueText.c_str(), nullptr), workbook, date1904);
}

// Builds one cell in a local variable, choosing its kind from t, v, f and the style, then puts it
// in the grid. Whatever the Cell has no field for goes into a KeptCell beside it. Row and column
// come from readRow and count from 1; the grid, the keys and the formula index count from 0.
void readCell(const XMLElement* c, int32_t rowAt, int32_t columnAt, Worksheet& sheet, Workbook& workbook, bool date1904)
{
    ensureCell(workbook, sheet, rowAt, columnAt);
    Cell cell;
    // A negative or too large s fails the range test, and the cell then keeps its initial style
    // index and adds to no useCount. A missing s reads as 0 and counts as a use of the first
    // style.
    const size_t styleIndex = static_cast<size_t>(toInt(attribute(c, "s")));
    if (styleIndex < workbook.styles.size()) {
        cell.styleIndex = static_cast<int32_t>(styleIndex);
        ++workbook.styles[styleIndex].useCount;
    }
    const std::string type = attribute(c, "t");
    const XMLElement* value = child(c, "v");
    const XMLElement* formula = child(c, "f");
    KeptCell kept;
    kept.cellAttributes = printedAttributes(c, {"r", "s", "t"});
    if (formula) {
        cell.formula = elementText(formula);
        const std::string formulaType = attribute(formula, "t");
        if (formulaType == "shared") {
            cell.sharedFormula = true;
            cell.sharedFormulaRef = attribute(formula, "ref");
            cell.sharedFormulaIndex = toInt(attribute(formula, "si"));
            kept.formulaAttributes = printedAttributes(formula, {"t", "ref", "si"});
        } else if (formulaType == "array") {
            // The range moves with the cells; the writer puts it back after the other attributes.
            kept.arrayRef = attribute(formula, "ref");
            kept.formulaAttributes = printedAttributes(formula, {"ref"});
        } else {
            kept.formulaAttributes = printedAttributes(formula, {});
        }
    }
    if (type == "s" && value) {
        cell.kind = CELL_TEXT;
        // Here v is a position in the shared strings, taken as it is. The texts from the other
        // branches go through addSharedString, so text cells end up with an index of the same
        // kind.
        cell.sharedStringIndex = toInt(elementText(value));
    } else if (type == "inlineStr") {
        std::string text;
        if (const XMLElement* is = child(c, "is")) appendTexts(is, text);
        cell.kind = CELL_TEXT;
        cell.sharedStringIndex = addSharedString(workbook, decodeEscapes(text));
    } else if (value) {
        const std::string valueText = elementText(value);
        setTypedValue(cell, type, valueText, formula != nullptr, workbook, date1904);
        // A formula's result, and a value whose t the writer would not give, go back as they were read.
        if (formula || (!type.empty() && type != "n")) {
            // A d that holds no date reads as a text, and is written as one.
            kept.type = type == "d" && cell.kind == CELL_TEXT ? "str" : type;
            kept.valueText = valueText;
            kept.cachedResult = formula != nullptr;
        }
    } else if (formula) {
        cell.kind = CELL_NUMBER;
    } else {
        // A styled cell without a value: it exists and keeps its style.
        cell.kind = CELL_NUMBER;
        cell.empty = true;
    }
    cell.column = columnAt - 1;
    Cell& placed = cellForWrite(sheet, rowAt, columnAt);
    // A cell given twice replaces the earlier one. The old entry in the formula index must go
    // before the cell is overwritten, while placed still shows that it held a formula.
    if (!placed.formula.empty()) dropFormulaEntry(sheet, rowAt - 1, columnAt - 1);
    placed = std::move(cell);
    // Row in the upper 32 bits, column in the lower, both from 0: B3 gives row 2 and column 1, so
    // 2 * 4294967296 + 1 = 8589934593. The inner casts to uint32_t keep the column from spilling
    // into the row's half.
    const uint64_t key = (uint64_t(uint32_t(rowAt - 1)) << 32) | uint32_t(columnAt - 1);
    if (!kept.cellAttributes.empty() || !kept.formulaAttributes.empty() || !kept.type.empty() || kept.cachedResult) {
        // The cell's value as read is copied next to its kept text, so the two can later be
        // compared to tell whether the text still fits the cell.
        kept.kind = placed.kind;
        kept.number = placed.number;
        kept.sharedStringIndex = placed.sharedStringIndex;
        kept.seconds = placed.seconds;
        kept.formula = placed.formula;
        // Only an array formula whose range spans several cells, such as "A1:A3", is listed; one
        // with a single-cell reference has no colon.
        if (kept.arrayRef.find(':') != std::string::npos) sheet.kept->arrayFormulas.push_back(key);
        sheet.kept->cells[key] = std::move(kept);
    } else if (!sheet.kept->cells.empty()) {
        // Where the same cell was given before with kept text, that text belongs to the replaced
        // cell and must not stay under its key.
        sheet.kept->cells.erase(key);
    }
    // Cells that share a formula may carry no formula text of their own, so the flag is tested as
    // well; otherwise they would be missing from the index.
    if (!placed.formula.empty() || placed.sharedFormula) {
        FormulaIndexEntry entry;
        entry.row = rowAt - 1;
        entry.column = columnAt - 1;
        // The position is taken before the push, so it is the index the new entry is about to get.
        // The entry's references stay unset until readWorkbookPackage fills them at its end.
        sheet.formulaIndexPositions[key] = sheet.formulaIndex.size();
        sheet.formulaIndex.push_back(std::move(entry));
    }
}

// One row element; `rowNumber` is the row before it, for a row without its number.
void readRow(const XMLElement* row, int64_t& rowNumber, Worksheet& sheet, Workbook& workbook, bool date1904)
{
    const std::string r = attribute(row, "r");
    // After a row with r="5", a row without a number becomes row 6. The caller's variable is
    // updated, so the count carries on through the following rows.
    rowNumber = r.empty() ? rowNumber + 1 : std::stoll(r);
    checkRowNumber(rowNumber);
    const std::string height = attribute(row, "ht");
    if (!height.empty()) setRowHeight(sheet, rowNumber, std::strtod(height.c_str(), nullptr));
    keepRowAttributes(workbook, *sheet.kept, row, rowNumber);
    int64_t columnNumber = 0;
    for (const XMLElement* c = row->FirstChildElement(); c; c = c->NextSiblingElement()) {
        if (!isNamed(c, "c")) continue;
        const std::string reference = attribute(c, "r");
        // A cell without a reference stands right after the one before it: after "C7" comes column
        // 4. The row digits of a reference are not used here; the row element decides the row.
        if (reference.empty()) ++columnNumber;
        else {
            const int32_t column = columnLettersToIndex(reference);
            // An index outside the sheet goes to checkColumnNumber in 64 bits, before the 32-bit
            // addition below, so that adding 1 cannot overflow.
            if (column < 0 || column >= kMaxSheetColumns) checkColumnNumber(column < 0 ? 0 : int64_t{column} + 1);
            columnNumber = column + 1;
        }
        checkColumnNumber(columnNumber);
        readCell(c, static_cast<int32_t>(rowNumber), static_cast<int32_t>(columnNumber), sheet, workbook, date1904);
    }
}

// One tag of a part's text: where its markup stands, its name, and whether it ends an element or is one alone.
struct XmlTag {
    // Offsets into the scanned text, with end just past the closing bracket. The name is a view
    // into that same text, so a tag must not outlive it.
    size_t begin = 0, end = 0;
    std::string_view name;
    bool closing = false;
    bool empty = false;
};

[[noreturn]] void refuseMarkup(const std::string& part, const char* what)
{
    throw std::runtime_error("Failed to parse XML file: " + part + ": " + what);
}

std::string_view localPart(std::string_view name)
{
    const size_t colon = name.rfind(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// The next tag at or after `at`, passing over text, comments, processing instructions, CDATA sections and a
// document type; false at the end of the text. Markup that does not end is refused.
bool nextTag(std::string_view text, size_t& at, XmlTag& tag, const std::string& part)
{
    const size_t n = text.size();
    for (;;) {
        const size_t open = text.find('<', at);
        if (open == std::string_view::npos) {
            at = n;
            return false;
        }
        // Moves the caller's position past the end mark. Searching starts after the opening mark,
        // so the characters that open a comment cannot also be taken for its end.
        auto passTo = [&](size_t from, std::string_view close) {
            const size_t end = text.find(close, from);
            if (end == std::string_view::npos) refuseMarkup(part, "markup without its end");
            at = end + close.size();
        };
        const std::string_view rest = text.substr(open);
        if (rest.starts_with("<!--")) {
            passTo(open + 4, "-->");
            continue;
        }
        if (rest.starts_with("<![CDATA[")) {
            passTo(open + 9, "]]>");
            continue;
        }
        if (rest.starts_with("<?")) {
            passTo(open + 2, "?>");
            continue;
        }
        size_t k = open + 1;
        char quote = 0;
        // Comments and CDATA were handled above, so what still begins with "<!" is a document
        // type. A > inside quotes or inside the brackets of its subset does not end it.
        if (rest.starts_with("<!")) {  // a document type, with its internal subset in [ ]
            int brackets = 0;
            for (; k < n; ++k) {
                const char c = text[k];
                if (quote) quote = c == quote ? 0 : quote;
                else if (c == '"' || c == '\'') quote = c;
                else if (c == '[') ++brackets;
                else if (c == ']') --brackets;
                else if (c == '>' && brackets <= 0) break;
            }
            if (k == n) refuseMarkup(part, "markup without its end");
            at = k + 1;
            continue;
        }
        tag.closing = k < n && text[k] == '/';
        if (tag.closing) ++k;
        const size_t nameBegin = k;
        while (k < n && text[k] != '>' && text[k] != '/' && text[k] != ' ' && text[k] != '\t' && text[k] != '\n' && text[k] != '\r')
            ++k;
        tag.name = text.substr(nameBegin, k - nameBegin);
        if (tag.name.empty()) refuseMarkup(part, "a tag without a name");
        // Quoted values are stepped over as a whole, so a > inside an attribute value does not end
        // the tag.
        for (; k < n; ++k) {
            const char c = text[k];
            if (quote) quote = c == quote ? 0 : quote;
            else if (c == '"' || c == '\'') quote = c;
            else if (c == '>') break;
        }
        if (k == n) refuseMarkup(part, "markup without its end");
        // The character before the > decides: "<row/>" is empty, while in '<a b="x/">' that
        // character is the quote, so the element stays open.
        tag.empty = !tag.closing && text[k - 1] == '/';
        tag.begin = open;
        tag.end = k + 1;
        at = tag.end;
        return true;
    }
}

// Where the first sheetData element under the root stands: its start tag, its end tag's extent, and the
// extent of each row element in it, found in the one pass over the part's text.
struct SheetDataText {
    bool found = false;
    size_t startTagBegin = 0, startTagEnd = 0, endTagBegin = 0, endTagEnd = 0;
    std::vector<std::pair<size_t, size_t>> rows;
};

SheetDataText findSheetData(std::string_view text, const std::string& part)
{
    SheetDataText found;
    // The names of the elements open at this point, as views into the text. Its size is the depth:
    // 1 means directly under the root, 2 inside sheetData when inside is set.
    std::vector<std::string_view> open;
    bool inside = false;
    size_t at = 0, childBegin = 0;
    XmlTag tag;
    while (nextTag(text, at, tag, part)) {
        if (tag.closing) {
            // Names are compared with their prefix, so "x:row" has to be closed by "x:row".
            // Without this check the depth would be wrong and the recorded extents would cut the
            // text in the wrong places.
            if (open.empty() || open.back() != tag.name) refuseMarkup(part, "an end tag that closes no element");
            open.pop_back();
            if (inside && open.size() == 2 && localPart(tag.name) == "row") found.rows.emplace_back(childBegin, tag.end);
            if (inside && open.size() == 1) {
                found.found = true;
                found.endTagBegin = tag.begin;
                found.endTagEnd = tag.end;
                // Returns at the end of sheetData, so the text after it is not scanned here; the
                // XML parser checks it when the rest is parsed.
                return found;
            }
        } else if (tag.empty) {
            if (inside && open.size() == 2 && localPart(tag.name) == "row") found.rows.emplace_back(tag.begin, tag.end);
        } else {
            // A sheetData written as an empty element does not come here and is not recorded. If
            // no other one follows, the whole part is parsed as one tree.
            if (open.size() == 1 && localPart(tag.name) == "sheetData") {
                inside = true;
                found.startTagBegin = tag.begin;
                found.startTagEnd = tag.end;
            }
            // Depth 2 means that this tag is a direct child of sheetData. Its start is remembered
            // until its end tag shows that it was a row; elements nested deeper leave it alone.
            if (inside && open.size() == 2) childBegin = tag.begin;
            open.push_back(tag.name);
        }
    }
    // A fresh result, not the one being filled: where sheetData is never closed, the rows gathered
    // so far are dropped and the full parse has to judge the text.
    return {};
}

// The rows of a sheetData element found in the text, each parsed on its own, so that no more than one row is
// ever held as a tree.
void readSheetDataRows(std::string_view text, const std::vector<std::pair<size_t, size_t>>& rows,
                       const std::string& part, int64_t& rowNumber, Worksheet& sheet, Workbook& workbook, bool date1904)
{
    // One document serves all the rows, as each Parse clears the tree before it. Pointers into a
    // row therefore must not be kept past its readRow call. tinyxml2 does not resolve namespaces,
    // so a prefixed row parses without the root's declarations.
    XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
    for (const auto& [begin, end] : rows) {
        if (document.Parse(text.data() + begin, end - begin) != tinyxml2::XML_SUCCESS)
            throw std::runtime_error("Failed to parse XML file: " + part + ": " + document.ErrorStr());
        readRow(document.RootElement(), rowNumber, sheet, workbook, date1904);
    }
}

// The worksheet part read from its root; the rows `data` found in the part's text are read where the first
// sheetData element stands.
void readWorksheetRoot(const XMLDocument& document, Worksheet& sheet, Workbook& workbook, bool date1904,
                       std::string_view text, const SheetDataText* data, const std::string& part)
{
    const XMLElement* root = document.RootElement();
    requireRootElement(root, "worksheet", "Worksheet part");
    if (!sheet.kept) sheet.kept = std::make_shared<KeptSheetParts>();
    KeptSheetParts& kept = *sheet.kept;
    keepRootDeclarations(root, {"xmlns", "xmlns:r", "xmlns:mc", "xmlns:x14ac", "xmlns:xr", "xmlns:xr2", "xmlns:xr3"},
                         kept.rootAttributes, kept.ignorable);
    const XMLElement* merges = nullptr;
    // Follows the place of the last known element. keepWorksheetElement is given it with each
    // unknown element, so what is kept has its place among the elements the writer produces.
    int32_t lastRank = 0;
    for (const XMLElement* e = root->FirstChildElement(); e; e = e->NextSiblingElement()) {
        const char* name = localName(e->Name());
        if (std::strcmp(name, "dimension") == 0) {
            lastRank = worksheetChildRank(name);  // the writer gives the extent it holds
        } else if (std::strcmp(name, "sheetViews") == 0) {
            if (const XMLElement* view = child(e, "sheetView")) {
                const std::string grid = attribute(view, "showGridLines");
                if (grid == "0" || grid == "false") sheet.hideGridLines = 1;
            }
            keepSheetViews(kept, e);
            lastRank = worksheetChildRank(name);
        } else if (std::strcmp(name, "sheetFormatPr") == 0) {
            kept.formatProperties = printedElement(e);
            lastRank = worksheetChildRank(name);
        } else if (std::strcmp(name, "cols") == 0) {
            readColumnWidths(e, sheet);
            keepColumns(workbook, kept, e);
            lastRank = worksheetChildRank(name);
        } else if (std::strcmp(name, "sheetData") == 0) {
            // Starts anew for each sheetData element and then runs on through the rows that were
            // found in the text. In that case the element in the tree is empty and the loop over
            // its children does nothing.
            int64_t rowNumber = 0;
            for (const XMLElement* row = e->FirstChildElement(); row; row = row->NextSiblingElement())
                if (isNamed(row, "row")) readRow(row, rowNumber, sheet, workbook, date1904);
            if (data) {
                readSheetDataRows(text, data->rows, part, rowNumber, sheet, workbook, date1904);
                // The rows belong to one sheetData element; clearing the pointer keeps a second
                // such element from reading them again.
                data = nullptr;
            }
            lastRank = worksheetChildRank(name);
        } else if (std::strcmp(name, "sheetProtection") == 0) {
            readSheetProtection(e, sheet);
            kept.protection = printedElement(e);
            kept.protectionRead = sheet.protection;
            lastRank = worksheetChildRank(name);
        } else if (std::strcmp(name, "mergeCells") == 0) {
            merges = e;
            lastRank = worksheetChildRank(name);
        } else if (std::strcmp(name, "pageMargins") == 0) {
            kept.pageMargins = printedElement(e);
            lastRank = worksheetChildRank(name);
        } else if (std::strcmp(name, "conditionalFormatting") == 0 || std::strcmp(name, "tableParts") == 0) {
            lastRank = worksheetChildRank(name);  // read into the model below, written by its writers
        } else {
            keepWorksheetElement(kept, e, lastRank);
        }
    }
    readTableStubs(root, sheet);
    readConditionalFormatting(root, sheet);
    // Merged areas after the cells, whatever the order of the elements.
    if (merges) readMergedAreas(merges, sheet, workbook);
}

}  // namespace

void readWorksheetPart(const std::string& text, const std::string& part, Worksheet& sheet, Workbook& workbook,
                       bool date1904)
{
    XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
    const SheetDataText data = findSheetData(text, part);
    if (!data.found) {
        if (document.Parse(text.data(), text.size()) != tinyxml2::XML_SUCCESS)
            throw std::runtime_error("Failed to parse XML file: " + part + ": " + document.ErrorStr());
        readWorksheetRoot(document, sheet, workbook, date1904, text, nullptr, part);
        return;
    }
    // The part but the rows, as a tree: the sheetData start tag made an empty element.
    std::string rest;
    rest.reserve(data.startTagEnd + (text.size() - data.endTagEnd) + 1);
    // Leaves out the start tag's final > and puts "/>" in its place, so "<sheetData>" becomes
    // "<sheetData/>" with its attributes untouched. The text goes on after the end tag, and the
    // reserved length is exactly what these three pieces need.
    rest.append(text, 0, data.startTagEnd - 1);
    rest += "/>";
    rest.append(text, data.endTagEnd, std::string::npos);
    if (document.Parse(rest.data(), rest.size()) != tinyxml2::XML_SUCCESS)
        throw std::runtime_error("Failed to parse XML file: " + part + ": " + document.ErrorStr());
    readWorksheetRoot(document, sheet, workbook, date1904, text, &data, part);
}

namespace {

bool typeEndsWith(const std::string& type, const char* suffix)
{
    const size_t n = std::strlen(suffix);
    return type.size() >= n && type.compare(type.size() - n, n, suffix) == 0;
}

// Unlike followedPart this does not throw: an external link is kept with its target as written and
// an empty part name.
KeptRelationship keptRelationship(const std::string& source, const Relationship& r)
{
    return {r.id, r.type, r.target, r.mode, resolvePartPath(source, r.target, r.mode)};
}

// Collects the sheet elements as pointers into the caller's document, so that document must live
// until the sheets have been read. Unknown elements are kept together with lastRank, the place of
// the last known element before them.
void readWorkbookElement(const XMLElement* root, Workbook& workbook, KeptWorkbookParts& kept,
                         std::vector<const XMLElement*>& sheetElements)
{
    keepRootDeclarations(root, {"xmlns", "xmlns:r", "xmlns:mc", "xmlns:x15", "xmlns:xr", "xmlns:xr6", "xmlns:xr10", "xmlns:xr2"},
                         kept.workbookRootAttributes, kept.workbookIgnorable);
    int32_t lastRank = 0;
    for (const XMLElement* e = root->FirstChildElement(); e; e = e->NextSiblingElement()) {
        if (isNamed(e, "sheets")) {
            for (const XMLElement* s = e->FirstChildElement(); s; s = s->NextSiblingElement())
                if (isNamed(s, "sheet")) sheetElements.push_back(s);
            lastRank = 5;
        } else if (isNamed(e, "definedNames")) {
            for (const XMLElement* n = e->FirstChildElement(); n; n = n->NextSiblingElement())
                if (isNamed(n, "definedName")) {
                    workbook.definedNames.push_back({attribute(n, "name"), elementText(n), attribute(n, "hidden") == "1"});
                    // Pushed together with workbook.definedNames, so the same index finds a name
                    // and the attributes the model has no field for.
                    kept.definedNameAttributes.push_back(printedAttributes(n, {"name", "hidden"}));
                }
            lastRank = 8;
        } else if (isNamed(e, "calcPr")) {
            kept.hasCalcProperties = true;
            kept.calcAttributes = printedAttributes(e, {"calcId", "fullCalcOnLoad"});
            kept.fullCalcOnLoad = attribute(e, "fullCalcOnLoad");
            lastRank = 9;
        } else {
            // The date system is noted, and the element is then kept like other unknown ones. It
            // is needed before any cell is read, because serial numbers depend on it.
            if (isNamed(e, "workbookPr")) kept.date1904 = isTrue(attribute(e, "date1904"));
            keepWorkbookElement(kept, e, lastRank);
        }
    }
}

}  // namespace

// Reads a whole package into a workbook whose archive is already open. The order matters:
// relationships name the parts, strings and styles come before the cells that point at them, and
// formula references are scanned at the end. readParts gathers the names of parts taken over here.
// An exception leaves the workbook partly filled, and the caller has to dispose of it.
void readWorkbookPackage(Workbook& workbook, ZipArchiveEntry& archive)
{
    if (workbook.zipPrefix.empty()) throw std::runtime_error("Excel file not opened.");
    PartSource source{archive};
    workbook.kept = std::make_shared<KeptWorkbookParts>();
    KeptWorkbookParts& kept = *workbook.kept;
    {
        XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
        source.parse("[Content_Types].xml", document);
        readContentTypes(document, workbook);
    }
    std::string workbookPart = "xl/workbook.xml";
    std::string corePart;
    {
        XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
        source.parse("_rels/.rels", document);
        bool found = false;
        // The main part's type ends in /officeDocument; the properties' types only hold it in their namespace.
        for (const Relationship& r : readRelationships(document)) {
            if (!found && typeEndsWith(r.type, "/officeDocument")) {
                workbookPart = followedPart("", r);
                found = true;
            } else if (typeEndsWith(r.type, "/metadata/core-properties")) {
                corePart = resolvePartPath("", r.target, r.mode);
                if (!corePart.empty()) kept.readParts.push_back(corePart);
            } else if (typeEndsWith(r.type, "/extended-properties")) {
                const std::string part = resolvePartPath("", r.target, r.mode);
                if (!part.empty()) kept.readParts.push_back(part);
            } else {
                kept.packageRelationships.push_back(keptRelationship("", r));
            }
        }
    }
    kept.workbookPart = workbookPart;
    kept.readParts.push_back(workbookPart);
    // Content types write part names with a leading slash, while names inside the reader have
    // none, so the slash is added for the comparison.
    for (const ContentTypeEntry& entry : workbook.contentTypes)
        if (entry.kind == 1 && entry.partName == "/" + workbookPart) kept.workbookContentType = entry.contentType;
    // Declared at function level and not in a block, as sheetElements holds pointers into this
    // tree until the sheet loop is done.
    XMLDocument workbookDocument(true, tinyxml2::PRESERVE_WHITESPACE);
    source.parse(workbookPart, workbookDocument);
    const XMLElement* workbookRoot = workbookDocument.RootElement();
    requireRootElement(workbookRoot, "workbook", workbookPart);
    std::vector<const XMLElement*> sheetElements;
    readWorkbookElement(workbookRoot, workbook, kept, sheetElements);
    const bool date1904 = kept.date1904;

    std::map<std::string, std::string> targets;  // relationship id -> worksheet part
    std::map<std::string, KeptRelationship> otherSheets;  // relationship id -> chart sheet and the like
    {
        XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
        // Parsed without asking whether it exists: a workbook whose relationships part is missing
        // cannot be paired with its sheets, and the reading ends with an error.
        source.parse(relationshipsPartName(workbookPart), document);
        for (const Relationship& r : readRelationships(document)) {
            if (r.type.find("worksheet") != std::string::npos) targets[r.id] = followedPart(workbookPart, r);
            else if (r.type.find("sharedStrings") != std::string::npos) workbook.sharedStringsPart = followedPart(workbookPart, r);
            else if (r.type.find("styles") != std::string::npos) workbook.stylesPart = followedPart(workbookPart, r);
            else if (typeEndsWith(r.type, "/calcChain")) {
                // Dropped: a stale calculation chain makes Excel repair the file.
                const std::string part = resolvePartPath(workbookPart, r.target, r.mode);
                if (!part.empty()) kept.readParts.push_back(part);
            } else {
                KeptRelationship relationship = keptRelationship(workbookPart, r);
                if (typeEndsWith(r.type, "/theme") && kept.themePart.empty()) kept.themePart = relationship.part;
                otherSheets[r.id] = relationship;
                kept.workbookRelationships.push_back(std::move(relationship));
            }
        }
    }
    if (!workbook.sharedStringsPart.empty()) {
        kept.readParts.push_back(workbook.sharedStringsPart);
        XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
        source.parse(workbook.sharedStringsPart, document);
        readSharedStrings(document, workbook);
    }
    {
        if (!workbook.stylesPart.empty()) kept.readParts.push_back(workbook.stylesPart);
        XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
        source.parse(workbook.stylesPart, document);
        readStylesPart(document, workbook);
    }
    // Sheets in tab order, each named by its own sheet element and paired with its part through r:id.
    for (const XMLElement* s : sheetElements) {
        const std::string id = attribute(s, "id");
        const auto found = targets.find(id);
        if (found == targets.end()) {
            // Chart sheets and the like hold no cells: they keep their place and relationship.
            KeptSheetEntry entry;
            // The id is left out of the attributes because the relationship below carries it.
            // Where no relationship has that id, the bare id is noted so that the entry still
            // names it.
            entry.attributes = printedAttributes(s, {"id"});
            if (auto other = otherSheets.find(id); other != otherSheets.end()) entry.relationship = other->second;
            else entry.relationship.id = id;
            kept.sheetOrder.push_back(std::move(entry));
            continue;
        }
        // Checked before the next sheet is read, so a workbook with too many sheets stops at the
        // limit without reading the part of the one beyond it.
        if (workbook.sheets.size() >= static_cast<size_t>(kMaxSheetsPerWorkbook))
            throw std::runtime_error("Too many sheets: " + std::to_string(workbook.sheets.size() + 1));
        Worksheet sheet;
        sheet.name = attribute(s, "name");
        sheet.kept = std::make_shared<KeptSheetParts>();
        sheet.kept->partName = found->second;
        sheet.kept->date1904 = date1904;
        sheet.kept->sheetId = attribute(s, "sheetId");
        sheet.kept->sheetAttributes = printedAttributes(s, {"name", "sheetId", "id"});
        {
            // Read as text, its rows one at a time: a sheet of many cells never stands whole as a tree.
            const std::string text = source.read(found->second);
            readWorksheetPart(text, found->second, sheet, workbook, date1904);
        }
        readSheetDrawing(source, found->second, sheet, workbook);
        readSheetTables(source, found->second, sheet);
        // The sheet's relationships: the drawing and the tables the model read are written by their writers;
        // every other one is kept.
        const std::string relationshipsPart = relationshipsPartName(found->second);
        if (source.exists(relationshipsPart)) {
            XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
            source.parse(relationshipsPart, document);
            const auto endsWith = [](const std::string& text, const std::string& tail) {
                return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
            };
            std::string vmlPart;
            // A pass of its own, because the comments relationship may stand before the one for
            // the VML drawing, and the notes need both.
            for (const Relationship& r : readRelationships(document))
                if (endsWith(r.type, "/vmlDrawing")) vmlPart = resolvePartPath(found->second, r.target, r.mode);
            for (const Relationship& r : readRelationships(document)) {
                if (endsWith(r.type, "/comments")) {
                    // Kept so that row and column moves can take the comments with their cells.
                    KeptNotes notes;
                    notes.commentsPart = resolvePartPath(found->second, r.target, r.mode);
                    if (!notes.commentsPart.empty() && source.exists(notes.commentsPart)) {
                        XMLDocument comments(true, tinyxml2::PRESERVE_WHITESPACE);
                        source.parse(notes.commentsPart, comments);
                        if (comments.RootElement()) notes.commentsXml = printedElement(comments.RootElement());
                        if (!vmlPart.empty() && source.exists(vmlPart)) {
                            notes.drawingPart = vmlPart;
                            notes.drawingText = source.read(vmlPart);
                        }
                        sheet.kept->notes.push_back(std::move(notes));
                    }
                }
                // Left out only when anchors were read from the drawing. A drawing that gave none
                // keeps its relationship as it was. Comments and VML relationships have no such
                // exit and are kept in addition to their notes.
                if (!sheet.anchors.empty() && endsWith(r.type, "/relationships/drawing")) continue;
                bool heldByTable = false;
                for (const WorkbookTable& table : sheet.tables) heldByTable = heldByTable || table.relationshipId == r.id;
                if (heldByTable) continue;
                sheet.kept->relationships.push_back(keptRelationship(found->second, r));
            }
        }
        kept.readParts.push_back(found->second);
        KeptSheetEntry entry;
        // The index the sheet is about to get, so it is taken before the push below. sheetOrder
        // thus lists worksheets and other sheets together in tab order.
        entry.worksheet = static_cast<int32_t>(workbook.sheets.size());
        kept.sheetOrder.push_back(std::move(entry));
        workbook.worksheetParts.push_back(found->second);
        workbook.sheets.push_back(std::move(sheet));
    }
    // Charts (whichever sheet or chart sheet shows them), pivot caches and pivot tables: row and column moves
    // take the cells they name along.
    static const std::pair<const char*, int32_t> cellsParts[] = {
        {"application/vnd.openxmlformats-officedocument.drawingml.chart+xml", KEPT_CHART},
        {"application/vnd.ms-office.chartex+xml", KEPT_CHART},
        {"application/vnd.openxmlformats-officedocument.spreadsheetml.pivotCacheDefinition+xml", KEPT_PIVOT_CACHE},
        {"application/vnd.openxmlformats-officedocument.spreadsheetml.pivotTable+xml", KEPT_PIVOT_TABLE}};
    for (const ContentTypeEntry& entry : workbook.contentTypes) {
        if (entry.kind != 1 || entry.partName.size() < 2) continue;
        for (const auto& [type, kind] : cellsParts) {
            if (entry.contentType != type) continue;
            KeptCellsPart part;
            part.kind = kind;
            // "/xl/charts/chart1.xml" becomes "xl/charts/chart1.xml", the form used for archive
            // lookups. The size test above makes sure that something is left after the slash.
            part.part = entry.partName.substr(1);
            if (!source.exists(part.part)) break;
            part.xml = source.read(part.part);
            // A pivot table is tied to the sheet whose kept relationships point at its part, which
            // is why this runs after the sheets have been read. For charts and pivot caches the
            // loop does not run.
            for (size_t s = 0; s < workbook.sheets.size() && kind == KEPT_PIVOT_TABLE; ++s)
                for (const KeptRelationship& r : workbook.sheets[s].kept->relationships)
                    if (r.part == part.part) part.sheet = static_cast<int32_t>(s);
            kept.cellParts.push_back(std::move(part));
            break;
        }
    }
    if (!corePart.empty() && source.exists(corePart)) {
        XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
        source.parse(corePart, document);
        readCoreProperties(document, workbook);
    }
    for (size_t s = 0; s < workbook.sheets.size(); ++s) {
        Worksheet& sheet = workbook.sheets[s];
        for (FormulaIndexEntry& entry : sheet.formulaIndex) {
            const Cell* cell = heldCell(sheet, static_cast<size_t>(entry.row), static_cast<size_t>(entry.column));
            // Left until each sheet stands in the workbook that the scan is given, along with the
            // index of the formula's own sheet. Scanned during the sheet loop, a formula on the
            // first sheet would meet a workbook without the later ones.
            if (cell) entry.references = scanFormulaReferences(cell->formula, cell->sharedFormulaRef, workbook, static_cast<int32_t>(s));
        }
    }
}

namespace excel {

// Opens the workbook at path and returns its handle, the slot number times 65536, so slot 3 gives
// 196608 and the lower 16 bits are free. The file and the running package are checked before a
// slot is taken, so those failures have nothing to undo. Only the mode "r" makes the workbook
// read-only.
int32_t open(const RunningPackage& package, const std::string& path, const std::string& mode)
{
    const std::string expanded = expandHomePath(path);
    std::error_code error;
    // The error_code form does not throw, so a missing file, a folder and an unreadable path all
    // end in the same message.
    if (!std::filesystem::is_regular_file(expanded, error)) throw std::runtime_error("No such file: " + expanded);
    if (!package.archives) throw std::runtime_error("Excel workbooks need a running package");
    Workbook fresh;
    fresh.path = path;
    fresh.readOnly = mode == "r";
    const int32_t slot = allocateWorkbookSlot(std::move(fresh));
    // Stays null until the archive has been found, which tells the handler below whether there is
    // an archive to discard.
    ZipArchiveEntry* entry = nullptr;
    try {
        Workbook& workbook = workbooks[static_cast<size_t>(slot)];
        workbook.archivePackage = package.name;
        workbook.zipPrefix = openWorkbookZip(*package.archives, path);
        entry = findOpenArchive(*package.archives, workbook.zipPrefix);
        workbook.archiveHandle = entry->archive;
        readWorkbookPackage(workbook, *entry);
    } catch (...) {
        // Nothing stays behind: the archive goes unwritten and the slot is free for the next workbook.
        if (entry) discardZipArchive(*entry);
        closeWorkbookRecord(slot);
        throw;
    }
    return slot * 65536;
}

}  // namespace excel
