// Value lists: the catalogue gives each list's name and UUID (and, as far as the export puts them there, its
// source and values); the options later complete the records found by UUID. ValueLists.txt is written once.
#include "morvex/save_as_xml_splitter.h"
#include "morvex/text_utils.h"

#include <iostream>
#include <string_view>

using namespace std::string_view_literals;

namespace {

// Gathers value lists in two passes over the event stream and writes them as one text.
// parseValueListCatalog has to run first: it empties valueLists and fills it with one record per
// list. parseOptionsForValueLists then finds records by UUID, completes them in place and, at its
// end tag, has writeValueLists write the result. Both passes use appendValueListField for field
// lines and addFieldListHeading at the end of an entry, and valueListsWritten keeps a further
// options catalogue from writing again.
bool isFieldElement(std::string_view name) { return name == "PrimaryField"sv || name == "SecondaryField"sv; }

// A field list's heading goes in front of whatever field lines it has at the end of each of its entries.
void addFieldListHeading(ValueListInfo& list, bool showRelated) {
    // Runs at the entry's end tag, when showRelated is settled, even if its element came after the
    // field lines.
    if (list.source != "FromField"sv || trimWhitespace(list.content).empty()) return;
    list.content = (showRelated ? "Show only related records from:\n" : "Show records from:\n") + list.content;
}

}  // namespace

void SaveAsXmlSplitter::appendValueListField(ValueListInfo& list) {
    // show and sort are read first, because renderFieldReference moves the stream past this tag.
    // Any value but "True" counts as no: a field with neither reads "Orders::Id ( Unsorted, Hidden
    // )".
    const bool shown = attribute("show") == "True"sv;
    const bool sorted = attribute("sort") == "True"sv;
    if (!list.content.empty()) list.content += '\n';
    list.content += renderFieldReference();
    list.content += sorted ? " ( Sorted" : " ( Unsorted";
    if (!shown) list.content += ", Hidden";
    list.content += " )";
}

bool SaveAsXmlSplitter::parseValueListCatalog() {
    valueLists.clear();
    valueListsWritten = false;
    std::cout << ">>> Value List Catalog" << std::endl;
    const std::string endName = currentEvent->text;
    const int32_t startDepth = reader.depth;
    ValueListInfo list;
    bool showRelated = false;
    while (nextEvent()) {
        const std::string_view name = currentEvent->text;
        if (currentEvent->type == START) {
            if (name == "ValueList"sv) {
                showProgress(false);
                // Has to be saved before the next line replaces the whole record.
                const std::string uuid = std::move(list.uuid);  // a list without its own UUID keeps the one before
                list = ValueListInfo{};
                list.uuid = uuid;
                list.name = attribute("name");
                showRelated = false;
            } else if (name == "UUID"sv && reader.depth == startDepth + 2) {
                // The depth check admits only a direct child of the ValueList: with the catalogue
                // at depth 3, lists are at 4 and their UUID at 5. A UUID nested deeper belongs to
                // something else.
                list.uuid = readElementText();
            } else if (name == "Source"sv) {
                // The branches for Text, DataSourceReference, ValueListReference and ShowRelated
                // test this value, so Source has to come before them in the list.
                list.source = attribute("value");
            } else if (isFieldElement(name)) {
                appendValueListField(list);
            } else if (name == "Text"sv && list.source == "Custom"sv) {
                list.content = readElementText();
            } else if (name == "DataSourceReference"sv && list.source == "External"sv) {
                list.externalFile = attribute("name");
            } else if (name == "ValueListReference"sv && list.source == "External"sv) {
                list.externalValueList = attribute("name");
            } else if (name == "ShowRelated"sv && list.source == "FromField"sv) {
                showRelated = attribute("value") == "True"sv;
            }
        } else if (currentEvent->type == END) {
            // The depth has already dropped at an end tag, so the catalogue's own one is found one
            // below startDepth; a nested element of the same name does not end it.
            if (name == endName && reader.depth == startDepth - 1) {
                showProgress(true);
                return true;
            }
            if (name == "ValueList"sv) {
                addFieldListHeading(list, showRelated);
                // Copied, not moved: the next list may still take its UUID from here.
                valueLists.push_back(list);
            }
        }
    }
    return true;
}

bool SaveAsXmlSplitter::parseOptionsForValueLists() {
    std::cout << ">>> Value List Catalog - Options" << std::endl;
    const std::string endName = currentEvent->text;
    const int32_t startDepth = reader.depth;
    ValueListInfo* target = nullptr;  // valueLists does not change while this catalogue is read
    bool showRelated = false;
    while (nextEvent()) {
        const std::string_view name = currentEvent->text;
        if (currentEvent->type == START) {
            if (name == "ValueList"sv) {
                // Until a ValueListReference names a known list, the entry's elements are ignored
                // and cannot change the previous record.
                target = nullptr;
                showRelated = false;
            } else if (name == "ValueListReference"sv) {
                target = nullptr;
                const std::string& uuid = attribute("UUID");
                for (ValueListInfo& list : valueLists) {
                    if (list.uuid == uuid) {
                        target = &list;
                        break;
                    }
                }
            } else if (!target) {
                continue;
            } else if (name == "Source"sv) {
                target->source = attribute("value");
            } else if (isFieldElement(name)) {
                // Adds to field lines the catalogue may already have supplied, whereas Text below
                // replaces the content.
                appendValueListField(*target);
            } else if (name == "Text"sv && target->source == "Custom"sv) {
                target->content = readElementText();
            } else if (name == "DataSourceReference"sv && target->source == "External"sv) {
                target->externalFile = attribute("name");
            } else if (name == "ShowRelated"sv && target->source == "FromField"sv) {
                showRelated = attribute("value") == "True"sv;
            }
        } else if (currentEvent->type == END) {
            if (name == endName && reader.depth == startDepth - 1) {
                // Without any lists nothing is written and the flag stays false.
                if (!valueListsWritten && !valueLists.empty()) {
                    writeValueLists();
                    valueListsWritten = true;
                }
                return true;
            }
            if (name == "ValueList"sv && target) addFieldListHeading(*target, showRelated);
        }
    }
    return true;
}

void SaveAsXmlSplitter::writeValueLists() {
    // The last argument is false as for the other text files; decoded theme images pass true.
    registry->write("ValueLists", "ValueLists.txt", valueListsText(solutionName(), valueLists, "FromField"), false);
}
