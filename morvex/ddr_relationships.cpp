// The relationship graph of a design report: Relationships/Relationships.txt lists every table occurrence
// with its base table and file, and under it every relationship that starts or ends there.
#include "morvex/catalogue_records.h"
#include "morvex/ddr_splitter.h"
#include "morvex/text_utils.h"

#include <iostream>
#include <utility>
#include <string_view>

using namespace std::string_view_literals;

// Reads the graph in one pass into two vectors, one of table occurrences and one of relationships,
// and has relationshipsText turn both into a single file at the end. The list flags decide how a
// tag is understood, and currentIndex points at the record being filled. Values that belong to a
// relationship but arrive piecemeal, such as cascade flags and sort lines, wait in local variables
// until its end tag stores them. Start tags must therefore come in document order: a side before
// its Field, a Sort before its Field.
void DdrSplitter::parseRelationshipGraph() {
    std::cout << ">>> Parsing Relationship graph\n";
    std::vector<TableOccurrenceInfo> tables;
    std::vector<RelationshipInfo> relations;
    const int32_t startDepth = reader.depth;
    bool inTableList = false, inRelationshipList = false, inSortList = false, sortEnabled = false;
    bool sideSeen = false, leftCreate = false, leftDelete = false, rightCreate = false, rightDelete = false;
    char fieldSide = 0;  // 'L' or 'R': the side whose Field comes next
    std::string predicateType, leftField, rightField, sortType, pendingSortLines;
    // The last Table or Relationship started; both lists share it, so each use checks its own list's size.
    int64_t currentIndex = -1;
    // Five tables leave the index at 4; while relations is still empty, 4 < 0 fails, so a side tag
    // ahead of the first Relationship touches no record.
    auto validIn = [&currentIndex](size_t size) { return currentIndex >= 0 && static_cast<size_t>(currentIndex) < size; };
    auto countProgress = [this] {
        if (!verbose) std::cout << "\r" << ++progressCount << std::flush;
    };

    while (nextEvent()) {
        const XmlEvent& event = *currentEvent;
        // The reader's depth has already dropped when an end tag is seen. With startDepth 3, a
        // child list starts at depth 4 and gives 2, while the graph's own end tag comes at depth 2
        // and gives 0.
        const int32_t relativeDepth = reader.depth - startDepth + 1;
        const std::string& tag = event.text;
        if (event.type == START) {
            if (tag == "TableList"sv && relativeDepth == 2) {
                inTableList = true;
                inRelationshipList = false;
            } else if (tag == "RelationshipList"sv && relativeDepth == 2) {
                inTableList = false;
                inRelationshipList = true;
            } else if (inTableList) {
                if (tag == "Table"sv) {
                    countProgress();
                    tables.push_back({attribute("name"), attribute("baseTable"), ""});
                    currentIndex = static_cast<int64_t>(tables.size()) - 1;
                } else if (tag == "FileReference"sv && validIn(tables.size())) {
                    tables[currentIndex].file = attribute("name");
                }
            } else if (inRelationshipList) {
                if (tag == "Relationship"sv) {
                    countProgress();
                    relations.emplace_back();
                    pendingSortLines.clear();
                    currentIndex = static_cast<int64_t>(relations.size()) - 1;
                } else if (tag == "LeftTable"sv || tag == "RightTable"sv) {
                    sideSeen = true;
                    // The conditional expressions below yield the variables themselves, not
                    // copies, so the same assignments serve both sides.
                    bool left = tag == "LeftTable"sv;
                    (left ? leftCreate : rightCreate) = attribute("cascadeCreate") == "True"sv;
                    (left ? leftDelete : rightDelete) = attribute("cascadeDelete") == "True"sv;
                    if (validIn(relations.size()))
                        (left ? relations[currentIndex].leftTable : relations[currentIndex].rightTable) =
                            attribute("name");
                } else if (tag == "JoinPredicate"sv) {
                    predicateType = attribute("type");
                } else if (tag == "LeftField"sv) {
                    fieldSide = 'L';
                } else if (tag == "RightField"sv) {
                    fieldSide = 'R';
                } else if (tag == "SortList"sv) {
                    inSortList = true;
                    sortEnabled = attribute("value") == "True"sv;
                } else if (tag == "Field"sv) {
                    std::string table = attribute("table"), name = attribute("name");
                    // Outside a sort list the Fields come in pairs: the left one is only
                    // remembered, the right one completes the predicate. Type "Equal" with
                    // Orders::CustomerID and Customers::ID appends "Orders::CustomerID *Equal*
                    // Customers::ID" and a line break, so a relationship with several predicates
                    // gets one line for each.
                    if (!inSortList) {
                        if (fieldSide == 'L') {
                            leftField = table + "::" + name;
                        } else {
                            rightField = table + "::" + name;
                            if (validIn(relations.size()))
                                relations[currentIndex].predicates +=
                                    leftField + " *" + predicateType + "* " + rightField + "\n";
                        }
                    } else if (sortEnabled && sideSeen && !sortType.empty() && !table.empty() && !name.empty()) {
                        // Reached only when the list's value is "True" and a Sort has supplied the
                        // type; a Field without table or name is left out. Both sides add to the
                        // same text, in document order.
                        pendingSortLines += table + "::" + name + " (" + sortType + ")\n";
                    }
                } else if (tag == "Sort"sv) {
                    sortType = attribute("type");
                }
            }
        } else if (event.type == END) {
            if (tag == "RelationshipGraph"sv && relativeDepth == 0) break;
            if (tag == "Table"sv) {
                // Whether a FileReference named a file is known only once the table's children
                // have been read, so the fallback to the report's own solution waits for the end
                // tag.
                if (validIn(tables.size()) && tables[currentIndex].file.empty())
                    tables[currentIndex].file = solutionName();
            } else if (tag == "SortList"sv) {
                inSortList = false;
                // Without this, a Field in the next sort list could be listed with the previous
                // list's type.
                sortType.clear();
            } else if (tag == "TableList"sv) {
                inTableList = false;
            } else if (tag == "RelationshipList"sv) {
                inRelationshipList = false;
            } else if (tag == "Relationship"sv) {
                if (validIn(relations.size())) {
                    RelationshipInfo& relation = relations[currentIndex];
                    relation.sortLines = pendingSortLines;
                    relation.leftFlags = cascadeFlagsText(leftCreate, leftDelete);
                    relation.rightFlags = cascadeFlagsText(rightCreate, rightDelete);
                }
                // A relationship that lacks one of its side elements would otherwise take over the
                // cascade flags of the one before.
                leftCreate = leftDelete = rightCreate = rightDelete = false;
            }
        }
    }

    // Also reached when the events run out before the graph's end tag; what was gathered by then
    // is written. Both vectors are moved from and must not be used afterwards.
    registry->write("Relationships", "Relationships.txt",
                    relationshipsText(solutionName(), std::move(tables), std::move(relations), false), false);
}
