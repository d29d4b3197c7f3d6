// The layout catalogue of a design report: one file per layout in "Layouts", named by its table occurrence
// and its name, with its objects; layouts that name a custom menu set are recorded for the menu-set files.
#include "morvex/catalogue_records.h"
#include "morvex/ddr_splitter.h"
#include "morvex/text_utils.h"

#include <iostream>
#include <string_view>

using namespace std::string_view_literals;

// Turns each Layout element of the catalogue into one text file. parseLayoutCatalog tracks the
// open folders in groupStack, which the script catalogue uses too and which is therefore emptied
// first, and calls parseLayout at a Layout start tag. That call reads through the matching end
// tag, so this loop resumes behind the layout.
void DdrSplitter::parseLayoutCatalog() {
    std::cout << ">>> Parsing Layout catalog\n";
    groupStack.clear();
    while (nextEvent()) {
        const XmlEvent& event = *currentEvent;
        if (event.type == END && event.text == "LayoutCatalog"sv) break;
        if (event.type == END && event.text == "Group"sv) {
            if (!groupStack.empty()) groupStack.pop_back();
        } else if (event.type == START && event.text == "Layout"sv) {
            if (!verbose) std::cout << "\r" << ++progressCount << std::flush;
            parseLayout();
        } else if (event.type == START && event.text == "Group"sv) {
            groupStack.push_back(attribute("name"));
        }
    }
    finishProgressLine();
}

// Header lines and objectText are gathered apart and joined at the end, because the file name
// needs the table, which is only found among the child elements.
void DdrSplitter::parseLayout() {
    const std::string layoutName = attribute("name");
    currentLayoutName = layoutName;
    std::string tableName;
    if (verbose) logVerbose("Parsing Layout: " + layoutName);

    std::string header = std::string(ddrSeparatorLine) + "// Layout: " + layoutName + "\n";
    if (!groupStack.empty()) header += "// Group: " + joinStrings(groupStack, " / ") + "\n";
    objectText.clear();
    while (nextEvent()) {
        const XmlEvent& event = *currentEvent;
        if (event.type == END && event.text == "Layout"sv) break;
        if (event.type != START) continue;
        if (event.text == "Table"sv) {
            tableName = attribute("name");
            currentLayoutTable = tableName;
            header += "// Table: " + tableName + ", ID:" + attribute("id") + "\n";
        } else if (event.text == "CustomMenuSet"sv) {
            std::string menuSetName = attribute("name");
            int32_t menuSetId = leadingDecimalInt32(attribute("id"));
            // The three vectors grow together, so one index describes the same layout in all of
            // them. The Table element has to be read first, since it sets currentLayoutTable.
            layoutsWithMenuSet.push_back(currentLayoutName + " ( " + currentLayoutTable + " )");
            layoutMenuSetIds.push_back(menuSetId);
            layoutMenuSetNames.push_back(menuSetName);
            header += "// Menu Set: " + menuSetName + ", ID:" + std::to_string(menuSetId) + "\n" + ddrSeparatorLine;
        } else if (event.text == "Object"sv) {
            parseLayoutObject();
        } else {
            skipElement();
        }
    }
    // Table "Orders" and layout "List" give safeFileName("Orders_List"); without a Table element
    // the text begins with the underscore.
    registry->write("Layouts", safeFileName(tableName + "_" + layoutName) + ".txt", header + objectText + "\n",
                    false);
}
