// The value list catalogue of a design report: every list gathered into one record, all of them written,
// sorted by name, into ValueLists/ValueLists.txt when the catalogue ends.
#include "morvex/catalogue_records.h"
#include "morvex/ddr_splitter.h"
#include "morvex/text_utils.h"

#include <iostream>
#include <string_view>

using namespace std::string_view_literals;

// Fills one record, current, per value list, copies it to finished at the list's end tag and hands
// all of them to writeValueLists at the catalogue's end tag. The source decides what becomes
// content: the text of Text elements for "Custom", field lines for other sources. It must
// therefore be read before the values or fields it governs.
void DdrSplitter::parseValueListCatalog() {
    std::cout << ">>> Parsing Valuelist catalogue\n";
    ValueListInfo current;
    std::string customValue, fieldSuffix;
    bool showRelated = false, inText = false;
    std::vector<ValueListInfo> finished;
    const int32_t baseDepth = reader.depth;
    while (nextEvent()) {
        const XmlEvent& event = *currentEvent;
        // End tags are seen after the depth has dropped: a list of this catalogue starts at 2 and
        // ends at 1, and the catalogue itself ends at 0. A ValueList starting deeper than 2 only
        // names the external list.
        const int32_t relDepth = reader.depth - baseDepth + 1;
        const std::string& tag = event.text;
        if (event.type == START) {
            if (tag == "ValueList"sv && relDepth == 2) {
                current = ValueListInfo{attribute("name"), "", "", "", "", current.uuid};
                customValue.clear();
                showRelated = false;
            } else if (tag == "ValueList"sv && relDepth > 2) {
                current.externalValueList = attribute("name");
            } else if (tag == "External"sv) {
                current.source = "External";
            } else if (tag == "Source"sv) {
                current.source = attribute("value");
            } else if (tag == "FileReference"sv) {
                current.externalFile = attribute("name");
            } else if (tag == "Text"sv) {
                inText = true;
                customValue.clear();
            } else if (tag == "PrimaryField"sv || tag == "SecondaryField"sv) {
                // Kept for the Field that follows. With sort "True" and show "False",
                // Orders::Status becomes "Orders::Status ( Sorted, Hidden )"; a missing show
                // attribute also counts as hidden.
                fieldSuffix = std::string(" ( ") + (attribute("sort") == "True"sv ? "Sorted" : "Unsorted") +
                              (attribute("show") != "True"sv ? ", Hidden" : "") + " )";
            } else if (tag == "Field"sv && current.source != "Custom"sv) {
                std::string line = trimWhitespace(attribute("table") + "::" + attribute("name") + fieldSuffix);
                if (!current.content.empty()) current.content += "\n";
                current.content += line;
            } else if (tag == "ShowRelated"sv) {
                showRelated = attribute("value") == "True"sv;
            }
        } else if (event.type == TEXT) {
            // Added untrimmed and piece by piece, so white space and line breaks within the custom
            // values survive until the Text end tag.
            if (inText && current.source == "Custom"sv) customValue += event.text;
        } else if (event.type == END) {
            if (tag == "ValueListCatalog"sv && relDepth == 0) {
                writeValueLists(finished);
                return;
            }
            if (tag == "ValueList"sv && relDepth == 1) {
                // The heading goes in front only now, so ShowRelated may stand before or after the
                // fields.
                if (current.source == "Field"sv)
                    current.content = (showRelated ? "Show only related records from:\n" : "Show records from:\n") +
                                      current.content;
                finished.push_back(current);
            } else if (tag == "Text"sv && inText) {
                current.content += customValue + "\n";
                inText = false;
            }
        }
    }
}

// Also called with an empty vector, so a catalogue without lists still goes through the registry.
void DdrSplitter::writeValueLists(const std::vector<ValueListInfo>& lists) {
    registry->write("ValueLists", "ValueLists.txt", valueListsText(solutionName(), lists, "Field"), false);
}
