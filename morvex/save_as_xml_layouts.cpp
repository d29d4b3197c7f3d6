// The layout catalogue of an FMSaveAsXML export: one file per layout in "Layouts", named by its table
// occurrence and its name, with a header of its folders, table and menu set and a body of its parts and their
// objects. Layouts that name a custom menu set are recorded for the menu-set files.
#include "morvex/catalogue_records.h"
#include "morvex/ddr_splitter.h"
#include "morvex/save_as_xml_splitter.h"
#include "morvex/text_utils.h"

#include <iostream>
#include <string_view>

using namespace std::string_view_literals;

namespace {

// Walks the layout catalogue and writes one text per layout. parseLayoutCatalog collects the
// header and body in two streams, handing parts to parsePartsList, which hands object lists to
// parseObjectList and so to parseLayoutObject. Each of these consumes its element up to the end
// tag, so the depth checks of the caller stay valid. At a layout's end tag the layout is
// registered, header and body are joined and written, and both streams are emptied for the next
// one.
void emptyStream(std::ostringstream& stream) {
    stream.str(std::string());
    // clear() resets only the error flags, not the text, so both calls are needed.
    stream.clear();
}

}  // namespace

bool SaveAsXmlSplitter::parseLayoutCatalog() {
    const std::string endName = currentEvent->text;
    const int32_t startDepth = reader.depth;
    std::cout << ">>> Layout Catalog" << std::endl;
    emptyStream(layoutBody);
    emptyStream(layoutHeader);
    scriptFolderStack.clear();

    std::string layoutName, tableName, layoutUuid;
    while (nextEvent()) {
        // Relative to the catalogue: its own start is 1, a Layout start 2, its children 3. End
        // events arrive with the depth already lowered, so a Layout ends at 1 and the catalogue at
        // 0.
        const int32_t relDepth = reader.depth - startDepth + 1;
        const XmlEvent& event = *currentEvent;
        if (event.type == START) {
            const std::string& tag = event.text;
            if (tag == "Layout"sv && relDepth == 2) {
                ++progressCount;
                std::cout << "\r" << progressCount << "/" << relDepth << std::flush;  // also with -v
                layoutName = attribute("name");
                const std::string& isFolder = attribute("isFolder");
                if (isFolder == "True"sv) {
                    // Folders arrive as Layout elements too. True opens one and Marker closes the
                    // innermost, so folders A and then B give the group line A / B. Both are
                    // skipped to their end, or the end event would write a file for them.
                    scriptFolderStack.push_back(layoutName);
                    skipElement();
                } else if (isFolder == "Marker"sv) {
                    // pop_back on an empty vector is undefined, so a surplus Marker is ignored.
                    if (!scriptFolderStack.empty()) scriptFolderStack.pop_back();
                    skipElement();
                } else {
                    // A layout without its own UUID or table occurrence takes nothing of the one before.
                    tableName.clear();
                    layoutUuid.clear();
                    if (reader.verbose) reader.traceEvent(event);
                }
            } else if (tag == "TableOccurrenceReference"sv && relDepth == 3) {
                tableName = attribute("name");
                currentLayoutName = layoutName;
                currentLayoutTable = tableName;
                layoutHeader << ddrSeparatorLine << "// Layout: " << layoutName << "\n";
                if (!scriptFolderStack.empty())
                    layoutHeader << "// Group: " << joinStrings(scriptFolderStack, " / ") << "\n";
                layoutHeader << "// Table: " << tableName << "\n";
            } else if (tag == "LayoutThemeReference"sv) {
                skipElement();
            } else if (tag == "CustomMenuSetReference"sv) {
                const std::string setName = attribute("name");
                const int32_t setId = leadingDecimalInt32(attribute("id"));
                // These three lists run in parallel; a position in one describes the same layout
                // in the others, so they must grow together.
                layoutsWithMenuSet.push_back(currentLayoutName + " ( " + currentLayoutTable + " )");
                layoutMenuSetIds.push_back(setId);
                layoutMenuSetNames.push_back(setName);
                layoutHeader << "// Menu Set: " << setName << ", ID:" << setId << "\n"
                             << "// Bounds are shown as [T/L/B/R]\n"
                             << ddrSeparatorLine;
            } else if (tag == "PartsList"sv) {
                parsePartsList();
            } else if (tag == "ScriptTriggers"sv) {
                layoutHeader << scriptTriggersText();
            } else if (tag == "UUID"sv) {
                layoutUuid = readElementText();
            }
        } else if (event.type == END) {
            if (relDepth == 0 && event.text == endName) {
                if (!verbose) {
                    progressCount = 0;
                    std::cout << "\r" << std::flush;
                }
                // Written here because only now are all layouts of the catalogue known; 0 stands
                // for no menu set.
                registry->write("MenuSets", "--- LayoutsWithoutMenus.layoutlist.txt", layoutListForMenuSet(0), false);
                return true;
            }
            if (relDepth == 1 && event.text == "Layout"sv) {
                ObjectInfo layout;
                layout.uuid = layoutUuid;
                layout.kind = objectKindLayout;
                layout.name = layoutName;
                layout.table = tableName;
                registerObject(layout);
                // Header and body are separate streams, so a header line read after the parts
                // still stands above them.
                std::string content = layoutHeader.str();
                content += layoutBody.view();
                // Table Contacts and layout List give Contacts_List before safeFileName; without a
                // table the name starts with the underscore.
                registry->write("Layouts", safeFileName(tableName + "_" + layoutName) + ".txt", std::move(content), false);
                emptyStream(layoutBody);
                emptyStream(layoutHeader);
            }
        } else if (event.type != TEXT) {
            return false;
        }
    }
    return true;
}

bool SaveAsXmlSplitter::parsePartsList() {
    const std::string endName = currentEvent->text;
    const int32_t startDepth = reader.depth;
    // Kept from the Part start, because the size needed for the same heading comes later, in
    // Definition.
    std::string partType;
    bool seenPart = false;
    while (nextEvent()) {
        const XmlEvent& event = *currentEvent;
        if (event.type == START) {
            if (event.text == "Part"sv) {
                partType = attribute("type");
                seenPart = true;
            } else if (event.text == "ObjectList"sv) {
                parseObjectList();
            } else if (event.text == "Definition"sv && seenPart) {
                const std::string indent = indentText();
                layoutBody << "\n" << indent << "Part: " << partType << ", Size = " << attribute("size") << "\n"
                           << indent << "--------------------------------------\n";
            }
        } else if (event.type == END && reader.depth == startDepth - 1 && event.text == endName) {
            return true;
        }
    }
    return true;
}

// parseLayoutObject reads nested objects itself and brings Indentlevel back at its end tag, so
// only top-level objects are seen here and all start at the same indent.
bool SaveAsXmlSplitter::parseObjectList() {
    const std::string endName = currentEvent->text;
    const int32_t startDepth = reader.depth;
    while (nextEvent()) {
        const XmlEvent& event = *currentEvent;
        if (event.type == START && event.text == "LayoutObject"sv) parseLayoutObject();
        else if (event.type == END && reader.depth == startDepth - 1 && event.text == endName) return true;
    }
    return true;
}

std::string SaveAsXmlSplitter::layoutListForMenuSet(int32_t menuSetId) const {
    return layoutListText(layoutsWithMenuSet, layoutMenuSetIds, menuSetId);
}
