/*
 * Drives the split of one export and holds the helpers that the catalogue handlers share.
 * parseSolution sets up the solution's state, then parseFile gives readExport two callbacks: one
 * looks up an element's tag in the route table and reads on, calls a handler or skips, the other
 * writes what can only be written once the catalogues have been collected. Handlers and helpers
 * all pull from the same event stream through nextEvent and currentEvent, so whatever one of them
 * consumes is gone for its caller. Objects registered by UUID in the definition catalogues are
 * looked up again by the later ones, which makes the order of the export matter.
 */
#include "morvex/save_as_xml_splitter.h"

#include "morvex/ddr_splitter.h"
#include "morvex/text_utils.h"

#include <chrono>
#include <filesystem>
#include <iostream>
#include <string_view>

using namespace std::string_view_literals;

namespace {

enum class RouteAction {
    readOn,       // a structure element: its children go through the dispatch loop
    fileInfo,     // the export's root: FileVersionData.txt, then its children
    handler,      // a catalogue with its handler
    skipQuietly,  // a catalogue nothing is written for
    skipWithLine  // a catalogue skipped with its console line
};

// The handlers are lambdas without captures, which convert to plain function pointers. They return
// nothing, so the bool that most parse methods give back is dropped and the dispatch goes on
// whatever the result.
struct SaveAsXmlRoute {
    const char* tag;
    RouteAction action;
    void (*handler)(SaveAsXmlSplitter&);  // handler rows only; null while the catalogue's handler is not built
    const char* line;                     // skipWithLine rows
};

// Every element the dispatch loop knows; any other is skipped whole. Catalogue rows without a handler are
// skipped like unlisted elements until their handlers land.
const SaveAsXmlRoute saveAsXmlRoutes[] = {
    {"FMSaveAsXML", RouteAction::fileInfo, nullptr, nullptr},
    {"File", RouteAction::readOn, nullptr, nullptr},
    {"Structure", RouteAction::readOn, nullptr, nullptr},
    {"AddAction", RouteAction::readOn, nullptr, nullptr},
    {"BaseTableCatalog", RouteAction::handler, [](SaveAsXmlSplitter& s) { s.parseBaseTableCatalog(); }, nullptr},
    {"FieldsForTables", RouteAction::handler, [](SaveAsXmlSplitter& s) { s.parseFieldsForTables(); }, nullptr},
    {"ValueListCatalog", RouteAction::handler, [](SaveAsXmlSplitter& s) { s.parseValueListCatalog(); }, nullptr},
    {"OptionsForValueLists", RouteAction::handler, [](SaveAsXmlSplitter& s) { s.parseOptionsForValueLists(); },
     nullptr},
    {"TableOccurrenceCatalog", RouteAction::handler, [](SaveAsXmlSplitter& s) { s.parseTableOccurrenceCatalog(); },
     nullptr},
    {"RelationshipCatalog", RouteAction::handler, [](SaveAsXmlSplitter& s) { s.parseRelationshipCatalog(); }, nullptr},
    {"ScriptCatalog", RouteAction::handler, [](SaveAsXmlSplitter& s) { s.parseScriptCatalog(); }, nullptr},
    {"StepsForScripts", RouteAction::handler, [](SaveAsXmlSplitter& s) { s.parseStepsForScripts(); }, nullptr},
    {"ThemeCatalog", RouteAction::handler, [](SaveAsXmlSplitter& s) { s.parseThemeCatalog(); }, nullptr},
    {"LayoutCatalog", RouteAction::handler, [](SaveAsXmlSplitter& s) { s.parseLayoutCatalog(); }, nullptr},
    {"CustomFunctionsCatalog", RouteAction::handler, [](SaveAsXmlSplitter& s) { s.parseCustomFunctionsCatalog(); },
     nullptr},
    {"CalcsForCustomFunctions", RouteAction::handler, [](SaveAsXmlSplitter& s) { s.parseCalcsForCustomFunctions(); },
     nullptr},
    {"CustomMenuCatalog", RouteAction::handler, [](SaveAsXmlSplitter& s) { s.parseCustomMenuCatalog(); }, nullptr},
    {"CustomMenuSetCatalog", RouteAction::handler, [](SaveAsXmlSplitter& s) { s.parseCustomMenuSetCatalog(); },
     nullptr},
    {"FileAccessCatalog", RouteAction::skipQuietly, nullptr, nullptr},
    {"PrivilegeSetsCatalog", RouteAction::skipQuietly, nullptr, nullptr},
    {"ExtendedPrivilegesCatalog", RouteAction::skipQuietly, nullptr, nullptr},
    {"AccountsCatalog", RouteAction::skipQuietly, nullptr, nullptr},
    {"PasteIndexList", RouteAction::skipWithLine, nullptr, ">>> PasteIndexList Catalog - Skipping"},
    {"Metadata", RouteAction::skipWithLine, nullptr, ">>> Metadata Catalog - Skipping"},
};

// Tags are compared exactly, including case. Null means that the tag has no row, and the caller
// then skips the element.
const SaveAsXmlRoute* routeFor(const std::string& tag) {
    for (const SaveAsXmlRoute& route : saveAsXmlRoutes)
        if (tag == route.tag) return &route;
    return nullptr;
}

// 100-nanosecond ticks since 1601-01-01 UTC of the file's last modification.
int64_t lastWriteFileTime(const std::string& path) {
    using Ticks = std::chrono::duration<int64_t, std::ratio<1, 10000000>>;
    // The span is 11,644,473,600 seconds, times 10,000,000 ticks per second. A file changed one
    // second into 1970 UTC therefore yields 116444736010000000.
    constexpr int64_t ticksFrom1601To1970 = 116444736000000000LL;
    // The epoch of file_clock depends on the implementation, so the time is converted to the
    // system clock, which counts from 1970, before the offset is added. last_write_time throws if
    // the file's time cannot be read.
    auto system = std::chrono::file_clock::to_sys(std::filesystem::last_write_time(path));
    return std::chrono::duration_cast<Ticks>(system.time_since_epoch()).count() + ticksFrom1601To1970;
}

}  // namespace

bool SaveAsXmlSplitter::parseSolution(const std::string& xmlPathIn, const std::string& targetPathIn, bool verboseIn,
                                      bool /*baseTableAlternate: this format has no base-table variants*/,
                                      bool harvest) {
    // Must come before parseFile: the routes use the paths and the verbose flag handed over here.
    beginSolution(xmlPathIn, targetPathIn, verboseIn, harvest);
    return parseFile();
}

bool SaveAsXmlSplitter::parseFile() {
    return readExport(
        [this](const std::string& tag) {
            const SaveAsXmlRoute* route = routeFor(tag);
            if (!route) {
                // Consumes the children as well; otherwise they would come through the dispatch
                // one by one and could match a row of their own.
                skipElement();
                return;
            }
            switch (route->action) {
            // Nothing is consumed, so the next elements dispatched are this one's children. The
            // same holds for fileInfo, which only reads attributes of the start tag.
            case RouteAction::readOn: break;
            case RouteAction::fileInfo: writeFileInfo(); break;
            case RouteAction::handler:
                if (route->handler) route->handler(*this);
                else skipElement();
                break;
            case RouteAction::skipWithLine:
                std::cout << route->line << std::endl;
                skipElement();
                break;
            case RouteAction::skipQuietly: skipElement(); break;
            }
        },
        [this] {
            writeMenuSets();
            // The flag keeps lists that have already been written from being written a second
            // time, and an export without value lists gets no output for them.
            if (!valueListsWritten && !valueLists.empty()) {
                writeValueLists();
                valueListsWritten = true;
            }
        });
}

// Must run while currentEvent is still the root's start tag, since the version, the file name and
// the source are attributes of that tag.
void SaveAsXmlSplitter::writeFileInfo() {
    fileVersion = attribute("version");
    fileName = attribute("File");
    // The date and time come from the export file's last modification on disk, not from an
    // attribute in the XML.
    fileTimeToDateTime(lastWriteFileTime(xmlPath), fileDate, fileTime);
    std::string text;
    text += "FMSaveAsXML File version: " + fileVersion + "\n";
    text += "Generated by FileMaker Pro version: " + attribute("Source") + "\n";
    text += "Creation date: " + fileDate + "\n";
    text += "Creation time: " + fileTime + "\n\n";
    text += std::string("Morvex version: ") + morvexVersion + "\n";
    text += "Solution name: " + fileName + "\n";
    text += "XML path: " + xmlPath + "\n";
    text += "Target path: " + targetPath + "\n";
    registry->write("FileInfo", "FileVersionData.txt", text, false);
}

// Entered at a start tag, it returns with currentEvent on the matching end tag, so the caller's
// next nextEvent continues behind the element.
void SaveAsXmlSplitter::skipElement() {
    if (!currentEvent) return;
    const std::string tag = currentEvent->text;
    const int32_t level = reader.depth;
    if (verbose) std::cout << "Skipping " << tag << std::endl;
    reader.mergeText = false;  // nothing inside is read: no need to join its text pieces
    while (nextEvent()) {
        // Depth and name must both match. For an element started at depth 5 the end tag arrives at
        // depth 4; a nested element of the same name ends deeper and is passed over.
        if (currentEvent->type == END && reader.depth == level - 1 && currentEvent->text == tag) {
            reader.mergeText = true;
            return;
        }
    }
}

const std::string& SaveAsXmlSplitter::attribute(std::string_view name) const {
    return eventAttribute(currentEvent, name);
}

// Gathers the text of the current element and consumes it up to the first end tag with the same
// name. Depth is not compared, so a nested element of that name would end the reading early. If
// the stream ends first, the result is empty and what was gathered is dropped.
std::string SaveAsXmlSplitter::readElementText() {
    if (!currentEvent) return {};
    const std::string tag = currentEvent->text;
    std::string gathered;
    while (nextEvent()) {
        switch (currentEvent->type) {
        case START:
            // Assigns rather than appends: a Text child's value replaces what came before it,
            // while character data after it is added on.
            if (currentEvent->text == "Text"sv) gathered = attribute("value");
            else if (currentEvent->text == "Options"sv || currentEvent->text == "CharacterStyleList"sv) skipElement();
            break;
        case TEXT: appendTrimmed(gathered, currentEvent->text); break;
        case END:
            // Pieces of character data arrive already trimmed, but a value taken from an attribute
            // does not, hence the second trim.
            if (currentEvent->text == tag) return trimWhitespace(gathered);
            break;
        default: break;
        }
    }
    return {};
}

// The carriage return goes back to the start of the line without a new one, so each count
// overwrites the last. In verbose mode nothing is shown, because the counter would mix with the
// lines that skipElement prints.
void SaveAsXmlSplitter::showProgress(bool reset) {
    if (verbose) return;
    if (reset) {
        progressCount = 0;
        std::cout << "\r" << std::flush;
        return;
    }
    ++progressCount;
    std::cout << "\r" << progressCount << std::flush;
}

void SaveAsXmlSplitter::registerObject(const ObjectInfo& object) {
    // Without this check, objects lacking a UUID would all share the empty key and replace one
    // another.
    if (object.uuid.empty()) return;
    // Stores a copy, so callers can reuse their entry for the next object. A UUID registered twice
    // keeps the later object.
    objectsByUuid[object.uuid] = object;
}

// Null when the UUID is unknown. The pointer refers into the map and stays valid while others are
// added, but registering the same UUID again changes the object behind it.
const ObjectInfo* SaveAsXmlSplitter::findObjectByUuid(const std::string& uuid) const {
    auto found = objectsByUuid.find(uuid);
    return found == objectsByUuid.end() ? nullptr : &found->second;
}

std::string decodeBase64(const std::string& text) {
    std::string result;
    // Enough for any input: four characters give three bytes, and up to three left over give at
    // most two more.
    result.reserve(text.size() / 4 * 3 + 3);
    uint32_t bits = 0;
    // The number of bits waiting for output, less 8, so a byte is ready once it reaches 0. For
    // "QUI=", Q (16) and U (20) bring it to 4 and bits to 1044; 1044 >> 4 is 65, 'A'. I (8) brings
    // it from -4 to 2 and yields 66, 'B'; then '=' stops the loop.
    int32_t pending = -8;
    for (char c : text) {
        int32_t value;
        if (c == '=') break;
        if (c >= 'A' && c <= 'Z') value = c - 'A';
        else if (c >= 'a' && c <= 'z') value = c - 'a' + 26;
        else if (c >= '0' && c <= '9') value = c - '0' + 52;
        else if (c == '+') value = 62;
        else if (c == '/') value = 63;
        else continue;
        bits = (bits << 6) | static_cast<uint32_t>(value);  // only the low bits matter: unsigned wrap is fine
        pending += 6;
        if (pending >= 0) {
            // The mask removes bits of earlier bytes, which are still in the upper part of bits.
            result += static_cast<char>((bits >> pending) & 0xFF);
            pending -= 8;
        }
    }
    return result;
}

// Only the ends of this piece are trimmed; its inner white space and what out already holds stay
// as they are. For text that is all white space front reaches back and nothing is appended.
void appendTrimmed(std::string& out, const std::string& text) {
    size_t front = 0, back = text.size();
    while (front < back && isSplitterWhitespace(text[front])) ++front;
    while (back > front && isSplitterWhitespace(text[back - 1])) --back;
    out.append(text, front, back - front);
}
