/*
 * Carries what a workbook file holds beyond the engine's own model from reading to saving. On
 * reading, elements and attributes are turned back into XML text and stored with the sheet or the
 * workbook, each child with a rank, its place in the schema's order. On saving, the writers set
 * that text between the elements they generate, going by rank. Relationship ids are not stored for
 * generated parts: they are worked out afresh from the kept lists by each function that needs
 * them, so those lists must not change between writing a part and writing its relationships.
 */
#include "excel/kept_parts.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <unordered_set>

#include "excel/package_parts.h"
#include "excel/xml_namespaces.h"
#include "excel/xml_part_writer.h"

using tinyxml2::XMLElement;

namespace {

// Gives a pointer into the name itself, past its last colon, so it lives only as long as the
// element or attribute does.
const char* localNameOf(const char* name)
{
    const char* colon = std::strrchr(name, ':');
    return colon ? colon + 1 : name;
}

// Compares without the namespace prefix, since a file may bind any prefix to the same namespace.
bool named(const XMLElement* element, const char* name) { return std::strcmp(localNameOf(element->Name()), name) == 0; }

// The first attribute with that local name wins, whatever its prefix. A missing attribute and an
// empty one both give an empty text, so callers cannot tell them apart.
std::string attributeText(const XMLElement* element, const char* name)
{
    for (const tinyxml2::XMLAttribute* a = element->FirstAttribute(); a; a = a->Next())
        if (std::strcmp(localNameOf(a->Name()), name) == 0) return a->Value();
    return {};
}

// Reads a style index and counts one more use of that style, so call it once for each holder of
// the index. Missing text, trailing characters, a negative number or an index past the style list
// give -1 and count nothing.
int32_t keptStyleIndex(Workbook& workbook, const std::string& text)
{
    if (text.empty()) return -1;
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    // No digits leave end at the start of the text, and something like 12x leaves it on the x;
    // both are refused rather than read as 0 or 12.
    if (end == text.c_str() || *end != '\0' || value < 0 || static_cast<size_t>(value) >= workbook.styles.size()) return -1;
    ++workbook.styles[static_cast<size_t>(value)].useCount;
    return static_cast<int32_t>(value);
}

// The "local-time seconds" of a W3CDTF time: the inverse of toIsoUtcText, an offset taken back to UTC.
bool parseCoreTime(const std::string& text, int64_t& seconds)
{
    std::tm fields{};
    int consumed = 0;
    // The %n stores how many characters were read but is not counted in the result, so 6 means
    // that date and time are complete. A date alone gives 3 and is refused.
    if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &fields.tm_year, &fields.tm_mon, &fields.tm_mday,
                    &fields.tm_hour, &fields.tm_min, &fields.tm_sec, &consumed) != 6)
        return false;
    // A tm counts years from 1900 and months from 0, so 2024-03 becomes 124 and 2.
    fields.tm_year -= 1900;
    fields.tm_mon -= 1;
    // timegm takes the fields as UTC; mktime would shift them by the machine's time zone.
    int64_t value = static_cast<int64_t>(timegm(&fields));
    const char* rest = text.c_str() + consumed;
    // Fractions of a second are stepped over and lost, which also brings rest to the offset behind
    // them.
    if (*rest == '.')
        for (++rest; *rest >= '0' && *rest <= '9';) ++rest;
    if (*rest == '+' || *rest == '-') {
        int hours = 0, minutes = 0;
        // A time east of UTC is ahead of it, so its offset is subtracted: 12:00:00+02:00 loses
        // 7200 seconds and becomes 10:00:00 UTC. A Z or no offset leaves the value alone.
        if (std::sscanf(rest + 1, "%2d:%2d", &hours, &minutes) == 2) value -= (*rest == '+' ? 1 : -1) * (hours * 3600 + minutes * 60);
    }
    // Times before 1970 are refused with seconds untouched; readCoreProperties then keeps the
    // element as text instead.
    if (value < 0) return false;
    seconds = value;
    return true;
}

bool hasRelationshipId(const std::vector<KeptRelationship>& kept, const std::string& id)
{
    for (const KeptRelationship& r : kept)
        if (r.id == id) return true;
    return false;
}

// An empty mode leaves TargetMode out altogether.
void relationshipElement(XmlPartWriter& out, const std::string& id, const std::string& type, const std::string& target,
                         const std::string& mode)
{
    out.open("Relationship");
    out.attribute("Id", id);
    out.attribute("Type", type);
    out.attribute("Target", target);
    if (!mode.empty()) out.attribute("TargetMode", mode);
    out.close("Relationship");
}

void keptRelationshipElement(XmlPartWriter& out, const std::string& fromPart, const KeptRelationship& r)
{
    // A relationship that names a part gets its target worked out anew, relative to the part that
    // is being written; one without a part, such as an external link, goes out with its target
    // text unchanged.
    relationshipElement(out, r.id, r.type, r.part.empty() ? r.target : relativeTarget(fromPart, r.part), r.targetMode);
}

}  // namespace

std::string printedElement(const XMLElement* element)
{
    tinyxml2::XMLPrinter printer(nullptr, true);
    element->Accept(&printer);
    // CStrSize counts the closing null, which must not become part of the string.
    return std::string(printer.CStr(), static_cast<size_t>(std::max(0, printer.CStrSize() - 1)));
}

// Gives the attributes as text ready to stand behind an element name, each with a space before it,
// or an empty text when none is left. The skipped names are local names, so they match under any
// prefix.
std::string printedAttributes(const XMLElement* element, std::initializer_list<const char*> skipped)
{
    std::string text;
    for (const tinyxml2::XMLAttribute* a = element->FirstAttribute(); a; a = a->Next()) {
        // Namespace declarations are compared by their full name. Otherwise skipping r for a row
        // would also drop xmlns:r, and prefixes used further inside would lose their binding.
        const bool declaration = std::strncmp(a->Name(), "xmlns", 5) == 0;
        const char* name = declaration ? a->Name() : localNameOf(a->Name());
        bool skip = false;
        for (const char* s : skipped) skip = skip || std::strcmp(s, name) == 0;
        if (skip) continue;
        text += ' ';
        text += a->Name();
        text += "=\"";
        appendXmlEscaped(text, a->Value(), true);
        text += '"';
    }
    return text;
}

// Collects the root's namespace declarations that the writer does not put out itself, since
// repeating one would make the XML malformed. The declarations start afresh on each call, but
// ignorable keeps its old value when the root has no such attribute.
void keepRootDeclarations(const XMLElement* root, std::initializer_list<const char*> written, std::string& declarations,
                          std::string& ignorable)
{
    declarations.clear();
    for (const tinyxml2::XMLAttribute* a = root->FirstAttribute(); a; a = a->Next()) {
        // Only a prefixed Ignorable counts, as the attribute belongs to the markup compatibility
        // namespace. Its value is handed over apart from the declarations so that mergedIgnorable
        // can join it to the writer's own list.
        if (std::strcmp(localNameOf(a->Name()), "Ignorable") == 0 && std::strchr(a->Name(), ':')) {
            ignorable = a->Value();
            continue;
        }
        if (std::strncmp(a->Name(), "xmlns", 5) != 0) continue;
        bool own = false;
        for (const char* w : written) own = own || std::strcmp(w, a->Name()) == 0;
        if (own) continue;
        declarations += ' ';
        declarations += a->Name();
        declarations += "=\"";
        appendXmlEscaped(declarations, a->Value(), true);
        declarations += '"';
    }
}

// Adds to the writer's own prefixes those from the file that are new and still declared. With own
// "x15 xr", read "xr x14ac" and a declaration of xmlns:x14ac, the result is "x15 xr x14ac".
std::string mergedIgnorable(const std::string& own, const std::string& read, const std::string& declarations)
{
    std::string result = own;
    std::vector<std::string> ownWords;
    size_t start = 0;
    auto words = [](const std::string& text) {
        std::vector<std::string> list;
        size_t k = 0;
        while (k < text.size()) {
            while (k < text.size() && text[k] == ' ') ++k;
            size_t end = k;
            while (end < text.size() && text[end] != ' ') ++end;
            if (end > k) list.push_back(text.substr(k, end - k));
            k = end;
        }
        return list;
    };
    (void)start;
    ownWords = words(own);
    for (const std::string& word : words(read)) {
        if (std::find(ownWords.begin(), ownWords.end(), word) != ownWords.end()) continue;
        // An Ignorable prefix without a declaration makes the part invalid, so it is left out. The
        // space before and the equals sign after make the match a whole name: x1 does not match
        // xmlns:x14.
        if (declarations.find(" xmlns:" + word + "=") == std::string::npos) continue;
        result += ' ' + word;
        // Noting the word here keeps a prefix that the file lists twice from being added twice.
        ownWords.push_back(word);
    }
    return result;
}

// The rank is the position in this list, which follows the order the schema demands: cols is 4 and
// sheetData 5. Adding or moving a name shifts the ranks after it, and with them the ranges given
// to writeKeptChildren. An unknown name gives -1.
int32_t worksheetChildRank(const char* name)
{
    static const char* const order[] = {
        "sheetPr", "dimension", "sheetViews", "sheetFormatPr", "cols", "sheetData", "sheetCalcPr", "sheetProtection",
        "protectedRanges", "scenarios", "autoFilter", "sortState", "dataConsolidate", "customSheetViews", "mergeCells",
        "phoneticPr", "conditionalFormatting", "dataValidations", "hyperlinks", "printOptions", "pageMargins", "pageSetup",
        "headerFooter", "rowBreaks", "colBreaks", "customProperties", "cellWatches", "ignoredErrors", "smartTags", "drawing",
        "legacyDrawing", "legacyDrawingHF", "drawingHF", "picture", "oleObjects", "controls", "webPublishItems",
        "tableParts", "extLst"};
    for (int32_t k = 0; k < static_cast<int32_t>(std::size(order)); ++k)
        if (std::strcmp(order[k], name) == 0) return k;
    return -1;
}

namespace {

// writeKeptWorkbookPart switches on these positions as plain numbers, 0 for fileVersion up to 18
// for extLst, so list, cases and loop end must change together.
int32_t workbookChildRank(const char* name)
{
    static const char* const order[] = {
        "fileVersion", "fileSharing", "workbookPr", "workbookProtection", "bookViews", "sheets", "functionGroups",
        "externalReferences", "definedNames", "calcPr", "oleSize", "customWorkbookViews", "pivotCaches", "smartTagPr",
        "smartTagTypes", "webPublishing", "fileRecoveryPr", "webPublishObjects", "extLst"};
    for (int32_t k = 0; k < static_cast<int32_t>(std::size(order)); ++k)
        if (std::strcmp(order[k], name) == 0) return k;
    return -1;
}

// lastRank carries the place from one call to the next, so the children of a root must come in
// document order and share one variable.
void keepRanked(std::vector<KeptElement>& list, int32_t rank, const XMLElement* element, int32_t& lastRank)
{
    if (rank < 0) rank = lastRank;  // an element the schema does not list here stays after the one before it
    lastRank = rank;
    list.push_back({rank, printedElement(element)});
}

}  // namespace

// Takes the rank from the local name but prints the element with the prefix it was read with.
void keepWorksheetElement(KeptSheetParts& kept, const XMLElement* element, int32_t& lastRank)
{
    keepRanked(kept.children, worksheetChildRank(localNameOf(element->Name())), element, lastRank);
}

void keepWorkbookElement(KeptWorkbookParts& kept, const XMLElement* element, int32_t& lastRank)
{
    keepRanked(kept.workbookChildren, workbookChildRank(localNameOf(element->Name())), element, lastRank);
}

// Cuts the views in two inside the start tag of the first sheetView, so that a writer can put
// showGridLines between viewsHead and viewsTail. Neither half is well formed by itself.
void keepSheetViews(KeptSheetParts& kept, const XMLElement* views)
{
    kept.hasViews = true;
    const XMLElement* first = nullptr;
    for (const XMLElement* c = views->FirstChildElement(); c && !first; c = c->NextSiblingElement())
        if (named(c, "sheetView")) first = c;
    // Without a sheetView there is no place to cut: the head holds the complete element, and the
    // empty tail is what marks this case.
    if (!first) {
        kept.viewsHead = printedElement(views);
        kept.viewsTail.clear();
        return;
    }
    std::string head = std::string("<") + views->Name() + printedAttributes(views, {}) + ">";
    std::string tail;
    bool seen = false;
    for (const XMLElement* c = views->FirstChildElement(); c; c = c->NextSiblingElement()) {
        // Siblings before the first sheetView belong to the head and those after it to the tail,
        // which keeps their order.
        if (c != first) {
            (seen ? tail : head) += printedElement(c);
            continue;
        }
        seen = true;
        // The start tag stays open here, and its old showGridLines is left out because an
        // attribute may stand only once.
        head += std::string("<") + c->Name() + printedAttributes(c, {"showGridLines"});
        // The tail begins by closing the open tag, in the short form when the view has no content.
        if (!c->FirstChild()) {
            tail += "/>";
        } else {
            tail += ">";
            for (const XMLElement* g = c->FirstChildElement(); g; g = g->NextSiblingElement()) tail += printedElement(g);
            tail += std::string("</") + c->Name() + ">";
        }
    }
    tail += std::string("</") + views->Name() + ">";
    kept.viewsHead = std::move(head);
    kept.viewsTail = std::move(tail);
}

// Keeps a row's style index and those of its attributes not named in the skip list. The row number
// must fit 32 bits, as it is narrowed for the key.
void keepRowAttributes(Workbook& workbook, KeptSheetParts& kept, const XMLElement* row, int64_t rowNumber)
{
    KeptRow entry;
    entry.attributes = printedAttributes(row, {"r", "spans", "ht", "customHeight", "s", "dyDescent"});
    entry.style = keptStyleIndex(workbook, attributeText(row, "s"));
    // A row with nothing to keep takes no entry, and an entry left by an earlier row of the same
    // number goes, so the last one read decides.
    if (entry.attributes.empty() && entry.style < 0) {
        kept.rows.erase(static_cast<int32_t>(rowNumber));
        return;
    }
    kept.rows[static_cast<int32_t>(rowNumber)] = std::move(entry);
}

// Fills the list of column ranges, which stays sorted and free of overlaps because a range is
// added only when it begins past the end of the last one.
void keepColumns(Workbook& workbook, KeptSheetParts& kept, const XMLElement* cols)
{
    kept.hasColumns = true;
    for (const XMLElement* col = cols->FirstChildElement(); col; col = col->NextSiblingElement()) {
        if (!named(col, "col")) continue;
        KeptColumn column;
        // A missing or unreadable min or max is read as 0 and fails the range test below. The wide
        // type lets large numbers reach that test before they are narrowed.
        const long long first = std::strtoll(attributeText(col, "min").c_str(), nullptr, 10);
        const long long last = std::strtoll(attributeText(col, "max").c_str(), nullptr, 10);
        // A range outside the sheet is passed over; one that runs past its last column ends there.
        if (first < 1 || last < first || first > kMaxSheetColumns) continue;
        column.first = static_cast<int32_t>(first);
        column.last = static_cast<int32_t>(std::min<long long>(last, kMaxSheetColumns));
        column.widthText = attributeText(col, "width");
        column.hasWidth = !column.widthText.empty();
        column.width = std::strtod(column.widthText.c_str(), nullptr);
        // strtod also accepts inf and nan, which are no usable widths.
        if (!std::isfinite(column.width)) column.hasWidth = false;
        column.style = keptStyleIndex(workbook, attributeText(col, "style"));
        column.attributes = printedAttributes(col, {"min", "max", "width", "style"});
        // Columns stand in order and never overlap; a range that does is passed over.
        if (!kept.columns.empty() && column.first <= kept.columns.back().last) continue;
        kept.columns.push_back(std::move(column));
    }
}

// Sorts the core properties into fields of the workbook and leftover elements kept as text. It
// does nothing unless workbook.kept was made beforehand.
void readCoreProperties(const tinyxml2::XMLDocument& document, Workbook& workbook)
{
    const XMLElement* root = document.RootElement();
    if (!root || !named(root, "coreProperties") || !workbook.kept) return;
    KeptWorkbookParts& kept = *workbook.kept;
    kept.hasCore = true;
    // Any Ignorable on this root is read only to be discarded.
    std::string ignored;
    keepRootDeclarations(root, {"xmlns:cp", "xmlns:dc", "xmlns:dcterms", "xmlns:dcmitype", "xmlns:xsi"},
                         kept.coreRootAttributes, ignored);
    for (const XMLElement* e = root->FirstChildElement(); e; e = e->NextSiblingElement()) {
        const char* text = e->GetText();
        const std::string value = text ? text : "";
        // The tests run in order, and a time counts only if it parses: a created element with an
        // unreadable date falls through to the last branch and is kept word for word.
        if (named(e, "creator")) workbook.creator = value;
        else if (named(e, "lastModifiedBy")) workbook.lastModifiedBy = value;
        else if (named(e, "created") && parseCoreTime(value, workbook.created)) kept.hasCreated = true;
        else if (named(e, "modified") && parseCoreTime(value, workbook.modified)) kept.hasModified = true;
        else kept.coreElements.push_back(printedElement(e));
    }
}

// Climbs from the folder of fromPart to the deepest folder both share, then goes down to toPart.
// From xl/worksheets/sheet1.xml to xl/media/image1.png gives ../media/image1.png. An empty
// fromPart stands for the package root and gives toPart whole.
std::string relativeTarget(const std::string& fromPart, const std::string& toPart)
{
    const size_t slash = fromPart.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : fromPart.substr(0, slash + 1);
    // Moves only at a slash, so names that merely begin alike do not count: xl/work/ and
    // xl/worksheets/ share just xl/, which is 3.
    size_t common = 0;
    // The longest shared run of whole folders.
    for (size_t k = 0; k < folder.size() && k < toPart.size() && folder[k] == toPart[k]; ++k)
        if (folder[k] == '/') common = k + 1;
    std::string result;
    for (size_t k = common; k < folder.size(); ++k)
        if (folder[k] == '/') result += "../";
    return result + toPart.substr(common);
}

// Leaves next one past the id it gives, so repeated calls with the same counter differ even when
// the list is not extended. With rId1 and rId3 kept and next at 1, the calls give rId2 and then
// rId4.
std::string freeRelationshipId(const std::vector<KeptRelationship>& kept, int32_t& next)
{
    std::string id;
    do id = "rId" + std::to_string(next++);
    while (hasRelationshipId(kept, id));
    return id;
}

// Must give the id that writeSheetRelationships writes for the drawing. Both start at 1 over the
// same kept list, and the drawing is served there before the tables.
std::string sheetDrawingRelationshipId(const Worksheet& sheet)
{
    int32_t next = 1;
    static const std::vector<KeptRelationship> none;
    return freeRelationshipId(sheet.kept ? sheet.kept->relationships : none, next);
}

// Writes the kept children with ranks from `from` up to but not including `to`, in the order they
// were read, so neighbouring calls can share a bound without writing anything twice.
void writeKeptChildren(XmlPartWriter& out, const KeptSheetParts& kept, int32_t from, int32_t to)
{
    for (const KeptElement& element : kept.children)
        if (element.rank >= from && element.rank < to) out.raw(element.xml);
}

// An empty result means that the sheet has no relationships at all. The sheet index counts from 0,
// while part names count from 1.
std::string writeSheetRelationships(const Worksheet& sheet, size_t sheetIndex)
{
    const bool keptAny = sheet.kept && !sheet.kept->relationships.empty();
    if (sheet.anchors.empty() && sheet.tables.empty() && !keptAny) return {};
    static const std::vector<KeptRelationship> none;
    const std::vector<KeptRelationship>& kept = sheet.kept ? sheet.kept->relationships : none;
    const std::string sheetPart = "xl/worksheets/sheet" + std::to_string(sheetIndex + 1) + ".xml";
    std::string text;
    XmlPartWriter out(text);
    out.open("Relationships");
    out.attribute("xmlns", kPackageRelationshipsNamespace);
    int32_t next = 1;
    // A working copy: ids given out below join it, so that tables step over them as well as over
    // the kept ones.
    std::vector<KeptRelationship> taken = kept;
    if (!sheet.anchors.empty()) {
        // The drawing comes first because sheetDrawingRelationshipId relies on it; serving a table
        // earlier would leave the sheet pointing at the wrong part.
        const std::string id = freeRelationshipId(taken, next);
        relationshipElement(out, id, "http://schemas.openxmlformats.org/officeDocument/2006/relationships/drawing",
                            "../drawings/drawing" + std::to_string(sheetIndex + 1) + ".xml", "");
        taken.push_back({id, "", "", "", ""});
    }
    for (const WorkbookTable& table : sheet.tables) {
        std::string id = table.relationshipId;
        // Only a table without an id gets a new one; one that has an id keeps it.
        if (id.empty()) id = freeRelationshipId(taken, next);
        taken.push_back({id, "", "", "", ""});
        relationshipElement(out, id, "http://schemas.openxmlformats.org/officeDocument/2006/relationships/table", table.target, "");
    }
    for (const KeptRelationship& r : kept) keptRelationshipElement(out, sheetPart, r);
    out.close("Relationships");
    return text;
}

namespace {

// Ids of the workbook part's own relationships: the sheets', then styles, shared strings and the fixed theme,
// each stepping over the ids of kept relationships.
std::vector<std::string> workbookRelationshipIds(const Workbook& workbook)
{
    std::vector<std::string> ids;
    int32_t next = 1;
    // The theme's id is set aside even when a kept theme makes it unneeded. With two sheets and
    // rId2 kept, the sheets get rId1 and rId3, styles rId4, shared strings rId5 and the theme
    // rId6.
    for (size_t k = 0; k < workbook.sheets.size() + 3; ++k) ids.push_back(freeRelationshipId(workbook.kept->workbookRelationships, next));
    return ids;
}

}  // namespace

// Calls for workbook.kept to be set, and for the same sheets and kept relationships as when
// writeKeptWorkbookPart runs, since the r:id values there come from the same calculation.
std::string writeKeptWorkbookRelationships(const Workbook& workbook)
{
    const KeptWorkbookParts& kept = *workbook.kept;
    const std::vector<std::string> ids = workbookRelationshipIds(workbook);
    const size_t count = workbook.sheets.size();
    std::string text;
    XmlPartWriter out(text);
    out.open("Relationships");
    out.attribute("xmlns", kPackageRelationshipsNamespace);
    for (size_t n = 1; n <= count; ++n)
        relationshipElement(out, ids[n - 1], kWorksheetRelationship, "worksheets/sheet" + std::to_string(n) + ".xml", "");
    relationshipElement(out, ids[count], kStylesRelationship, "styles.xml", "");
    relationshipElement(out, ids[count + 1], kSharedStringsRelationship, "sharedStrings.xml", "");
    // A kept theme already has its relationship in the kept list, so the fixed one is written only
    // without it.
    if (kept.themePart.empty()) relationshipElement(out, ids[count + 2], kThemeRelationship, "theme/theme1.xml", "");
    for (const KeptRelationship& r : kept.workbookRelationships) keptRelationshipElement(out, "xl/workbook.xml", r);
    out.close("Relationships");
    return text;
}

std::string writeKeptPackageRelationships(const Workbook& workbook)
{
    const std::vector<KeptRelationship>& kept = workbook.kept->packageRelationships;
    std::string text;
    XmlPartWriter out(text);
    out.open("Relationships");
    out.attribute("xmlns", kPackageRelationshipsNamespace);
    int32_t next = 1;
    relationshipElement(out, freeRelationshipId(kept, next), kOfficeDocumentRelationship, "xl/workbook.xml", "");
    relationshipElement(out, freeRelationshipId(kept, next), kCorePropertiesRelationship, "docProps/core.xml", "");
    relationshipElement(out, freeRelationshipId(kept, next), kExtendedPropertiesRelationship, "docProps/app.xml", "");
    // The empty source part stands for the package root, so targets come out as full part paths.
    for (const KeptRelationship& r : kept) keptRelationshipElement(out, "", r);
    out.close("Relationships");
    return text;
}

std::string writeKeptCoreProperties(const Workbook& workbook)
{
    const KeptWorkbookParts& kept = *workbook.kept;
    // 0 is both the unset value and the valid time 1970-01-01T00:00:00Z; the flag set on reading
    // tells them apart.
    const bool writeCreated = kept.hasCreated || workbook.created != 0;
    const bool writeModified = kept.hasModified || workbook.modified != 0;
    const std::string created = writeCreated ? toIsoUtcText(workbook.created) : "";
    const std::string modified = writeModified ? toIsoUtcText(workbook.modified) : "";
    std::string text;
    XmlPartWriter out(text);
    out.open("cp:coreProperties");
    out.attribute("xmlns:cp", kCorePropertiesNamespace);
    out.attribute("xmlns:dc", kDcNamespace);
    out.attribute("xmlns:dcterms", kDcTermsNamespace);
    out.attribute("xmlns:dcmitype", kDcmiTypeNamespace);
    out.attribute("xmlns:xsi", kXsiNamespace);
    out.rawAttributes(kept.coreRootAttributes);
    out.textElement("dc:creator", workbook.creator);
    out.textElement("cp:lastModifiedBy", workbook.lastModifiedBy);
    if (writeCreated) {
        out.open("dcterms:created");
        out.attribute("xsi:type", "dcterms:W3CDTF");
        out.text(created);
        out.close("dcterms:created");
    }
    if (writeModified) {
        out.open("dcterms:modified");
        out.attribute("xsi:type", "dcterms:W3CDTF");
        out.text(modified);
        out.close("dcterms:modified");
    }
    for (const std::string& element : kept.coreElements) out.raw(element);
    out.close("cp:coreProperties");
    return text;
}

// Goes through the ranks in schema order. At each rank the engine's own element is written first,
// where there is one, and then the kept elements of that rank.
std::string writeKeptWorkbookPart(const Workbook& workbook)
{
    const KeptWorkbookParts& kept = *workbook.kept;
    const std::vector<std::string> ids = workbookRelationshipIds(workbook);
    std::string text;
    XmlPartWriter out(text);
    out.open("workbook");
    writeWorkbookRootNamespaces(out);
    // The kept declarations given here are the ones written on the next line, so a prefix is
    // listed only if this root declares it.
    out.attribute("mc:Ignorable", mergedIgnorable("x15 xr xr6 xr10 xr2", kept.workbookIgnorable, kept.workbookRootAttributes));
    out.rawAttributes(kept.workbookRootAttributes);
    // Tells whether the file brought an element of this rank, in which case the built-in default
    // is left out.
    auto hasRank = [&kept](int32_t rank) {
        for (const KeptElement& e : kept.workbookChildren)
            if (e.rank == rank) return true;
        return false;
    };
    auto keptOfRank = [&](int32_t rank) {
        for (const KeptElement& e : kept.workbookChildren)
            if (e.rank == rank) out.raw(e.xml);
    };
    for (int32_t rank = 0; rank <= 18; ++rank) {
        switch (rank) {
        case 0:
            if (!hasRank(0)) {
                out.open("fileVersion");
                out.attribute("appName", "xl");
                out.attribute("lastEdited", "7");
                out.attribute("lowestEdited", "7");
                out.attribute("rupBuild", "11110");
                out.close("fileVersion");
            }
            break;
        case 2:
            if (!hasRank(2)) {
                out.open("workbookPr");
                out.attribute("defaultThemeVersion", "202300");
                out.close("workbookPr");
            }
            break;
        case 4:
            // Written compact, as the kept copies of a file are, so a second save gives the same bytes.
            if (!hasRank(4))
                out.raw("<bookViews><workbookView xWindow=\"11580\" yWindow=\"5400\" windowWidth=\"28040\" "
                        "windowHeight=\"17440\"/></bookViews>");
            break;
        case 5: {
            out.open("sheets");
            std::vector<bool> placed(workbook.sheets.size(), false);
            // New sheets are numbered above every id in use, so the highest is found before the
            // first sheet is written. With 1 and 4 on worksheets and 7 on another kept entry, the
            // next new sheet gets 8.
            int64_t highestId = 0;
            for (const Worksheet& sheet : workbook.sheets)
                if (sheet.kept) highestId = std::max<int64_t>(highestId, std::strtoll(sheet.kept->sheetId.c_str(), nullptr, 10));
            for (const KeptSheetEntry& entry : kept.sheetOrder)
                if (entry.worksheet < 0) {
                    const std::string& a = entry.attributes;
                    // The space in front keeps longer attribute names ending in sheetId from
                    // matching, and 10 is the length of the searched text, so reading starts at
                    // the first digit.
                    const size_t at = a.find(" sheetId=\"");
                    if (at != std::string::npos) highestId = std::max<int64_t>(highestId, std::strtoll(a.c_str() + at + 10, nullptr, 10));
                }
            auto writeSheet = [&](size_t n) {
                const Worksheet& sheet = workbook.sheets[n];
                out.open("sheet");
                out.attribute("name", sheet.name);
                if (sheet.kept && !sheet.kept->sheetId.empty()) out.attribute("sheetId", sheet.kept->sheetId);
                else out.attribute("sheetId", ++highestId);
                if (sheet.kept) out.rawAttributes(sheet.kept->sheetAttributes);
                out.attribute("r:id", ids[n]);
                out.close("sheet");
                placed[n] = true;
            };
            // Follows the tab order of the file. A negative worksheet index marks an entry that
            // has no Worksheet in the model and is written from its kept attributes and
            // relationship id; an index past the list is passed over.
            for (const KeptSheetEntry& entry : kept.sheetOrder) {
                if (entry.worksheet >= 0) {
                    if (static_cast<size_t>(entry.worksheet) < workbook.sheets.size()) writeSheet(static_cast<size_t>(entry.worksheet));
                    continue;
                }
                out.open("sheet");
                out.rawAttributes(entry.attributes);
                out.attribute("r:id", entry.relationship.id);
                out.close("sheet");
            }
            // Sheets that the kept order does not name come last.
            for (size_t n = 0; n < workbook.sheets.size(); ++n)
                if (!placed[n]) writeSheet(n);
            out.close("sheets");
            break;
        }
        case 8:
            if (!workbook.definedNames.empty()) {
                out.open("definedNames");
                for (size_t k = 0; k < workbook.definedNames.size(); ++k) {
                    const DefinedName& name = workbook.definedNames[k];
                    out.open("definedName");
                    out.attribute("name", name.name);
                    // Attributes belong to names by position, so both lists must stay in step when
                    // a name is removed or moved. Names past the end of the attribute list get
                    // none.
                    if (k < kept.definedNameAttributes.size()) out.rawAttributes(kept.definedNameAttributes[k]);
                    if (name.hidden) out.attribute("hidden", "1");
                    out.text(name.value);
                    out.close("definedName");
                }
                out.close("definedNames");
            }
            break;
        case 9:
            // The engine writes no cached results; an id older than the reader's makes Excel compute them. A
            // result read that a change made stale is gone from its cell: every reader is asked to compute.
            out.open("calcPr");
            out.attribute("calcId", "181029");
            // These attributes must hold neither calcId nor fullCalcOnLoad, because an element may
            // not repeat an attribute.
            out.rawAttributes(kept.calcAttributes);
            // A dropped result outranks the file's own setting, even one that turned the
            // calculation on load off.
            if (kept.resultsDropped) out.attribute("fullCalcOnLoad", "1");
            else if (!kept.fullCalcOnLoad.empty()) out.attribute("fullCalcOnLoad", kept.fullCalcOnLoad);
            out.close("calcPr");
            break;
        case 18:
            if (!hasRank(18))
                out.raw(std::string("<extLst><ext xmlns:x15=\"") + kX15Namespace +
                        "\" uri=\"{140A7094-0E35-4892-8432-C4D2E57EDEB5}\"><x15:workbookPr chartTrackingRefBase=\"1\"/></ext></extLst>");
            break;
        default: break;
        }
        // Also serves the ranks without a case, and unlisted elements that keepRanked gave the
        // rank of the element before them.
        keptOfRank(rank);
    }
    out.close("workbook");
    return text;
}

// Replaces the kept row and column indexes after styles were renumbered. It works in place, so
// applying the same map twice would translate indexes already translated. Indexes outside the map,
// -1 for no style among them, stay as they are.
void remapKeptStyles(Workbook& workbook, const std::vector<int32_t>& map)
{
    auto remap = [&map](int32_t& style) {
        if (style >= 0 && static_cast<size_t>(style) < map.size()) style = map[static_cast<size_t>(style)];
    };
    for (Worksheet& sheet : workbook.sheets) {
        if (!sheet.kept) continue;
        for (auto& [number, row] : sheet.kept->rows) remap(row.style);
        for (KeptColumn& column : sheet.kept->columns) remap(column.style);
    }
}

// Row and column count from 0 here, unlike the 1-based cells of change notes. The pointer leads
// into the sheet's own storage, so do not hold it while kept cells are added or removed.
KeptCell* keptCellAt(Worksheet& sheet, int32_t rowIndex, int32_t columnIndex)
{
    if (!sheet.kept || sheet.kept->cells.empty()) return nullptr;
    // The row fills the upper 32 bits and the column the lower: row 2, column 3 is 2 * 2^32 + 3 =
    // 8589934595. Going through uint32_t stops a negative column from spreading its sign over the
    // row.
    const auto found = sheet.kept->cells.find((uint64_t(uint32_t(rowIndex)) << 32) | uint32_t(columnIndex));
    return found == sheet.kept->cells.end() ? nullptr : &found->second;
}

// True only when there was a result to forget; dropStaleResults uses that to set resultsDropped,
// which makes the save ask for a full calculation. The formula stays, while type and value go
// together, as the type describes the value.
bool forgetCachedResult(KeptCell& cell)
{
    if (!cell.cachedResult) return false;
    cell.cachedResult = false;
    cell.type.clear();
    cell.valueText.clear();
    return true;
}
