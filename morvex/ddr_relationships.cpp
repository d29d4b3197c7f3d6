// The relationship graph of a design report: Relationships/Relationships.txt lists every table occurrence
// with its base table and file, and under it every relationship that starts or ends there.
#include "morvex/catalogue_records.h"
#include "morvex/ddr_splitter.h"
#include "morvex/text_utils.h"

#include <algorithm>
#include <iostream>
#include <tuple>

namespace {

struct TableOccurrence {
    std::string name, baseTable, file;
};

struct Relationship {
    std::string leftTable, rightTable, predicates, sortLines, leftFlags, rightFlags;
};

void appendRelationship(std::string& text, const std::string& heading, const Relationship& relation) {
    ensureTrailingNewline(text);
    text += heading;
    if (!relation.predicates.empty()) text += "\t\tPredicatelist:\n" + indentLinesTwoTabs(relation.predicates);
    if (!relation.sortLines.empty()) text += "\t\tSortlist:\n" + indentLinesTwoTabs(relation.sortLines);
}

}  // namespace

void DdrSplitter::parseRelationshipGraph() {
    std::cout << ">>> Parsing Relationship graph\n";
    std::vector<TableOccurrence> tables;
    std::vector<Relationship> relations;
    const int32_t startDepth = reader.depth;
    bool inTableList = false, inRelationshipList = false, inSortList = false, sortEnabled = false;
    bool sideSeen = false, leftCreate = false, leftDelete = false, rightCreate = false, rightDelete = false;
    std::string fieldSide, predicateType, leftField, rightField, sortType, pendingSortLines;
    // The last Table or Relationship started; both lists share it, so each use checks its own list's size.
    int64_t currentIndex = -1;
    auto validIn = [&currentIndex](size_t size) { return currentIndex >= 0 && static_cast<size_t>(currentIndex) < size; };
    auto countProgress = [this] {
        if (!verbose) std::cout << "\r" << ++progressCount << std::flush;
    };

    while (nextEvent()) {
        const XmlEvent& event = *currentEvent;
        const int32_t relativeDepth = reader.depth - startDepth + 1;
        const std::string& tag = event.text;
        if (event.type == START) {
            if (tag == "TableList" && relativeDepth == 2) {
                inTableList = true;
                inRelationshipList = false;
            } else if (tag == "RelationshipList" && relativeDepth == 2) {
                inTableList = false;
                inRelationshipList = true;
            } else if (inTableList) {
                if (tag == "Table") {
                    countProgress();
                    tables.push_back({attribute("name"), attribute("baseTable"), ""});
                    currentIndex = static_cast<int64_t>(tables.size()) - 1;
                } else if (tag == "FileReference" && validIn(tables.size())) {
                    tables[currentIndex].file = attribute("name");
                }
            } else if (inRelationshipList) {
                if (tag == "Relationship") {
                    countProgress();
                    relations.emplace_back();
                    pendingSortLines.clear();
                    currentIndex = static_cast<int64_t>(relations.size()) - 1;
                } else if (tag == "LeftTable" || tag == "RightTable") {
                    sideSeen = true;
                    bool left = tag == "LeftTable";
                    (left ? leftCreate : rightCreate) = attribute("cascadeCreate") == "True";
                    (left ? leftDelete : rightDelete) = attribute("cascadeDelete") == "True";
                    if (validIn(relations.size()))
                        (left ? relations[currentIndex].leftTable : relations[currentIndex].rightTable) =
                            attribute("name");
                } else if (tag == "JoinPredicate") {
                    predicateType = attribute("type");
                } else if (tag == "LeftField") {
                    fieldSide = "L";
                } else if (tag == "RightField") {
                    fieldSide = "R";
                } else if (tag == "SortList") {
                    inSortList = true;
                    sortEnabled = attribute("value") == "True";
                } else if (tag == "Field") {
                    std::string table = attribute("table"), name = attribute("name");
                    if (!inSortList) {
                        if (fieldSide == "L") {
                            leftField = table + "::" + name;
                        } else {
                            rightField = table + "::" + name;
                            if (validIn(relations.size()))
                                relations[currentIndex].predicates +=
                                    leftField + " *" + predicateType + "* " + rightField + "\n";
                        }
                    } else if (sortEnabled && sideSeen && !sortType.empty() && !table.empty() && !name.empty()) {
                        pendingSortLines += table + "::" + name + " (" + sortType + ")\n";
                    }
                } else if (tag == "Sort") {
                    sortType = attribute("type");
                }
            }
        } else if (event.type == END) {
            if (tag == "RelationshipGraph" && relativeDepth == 0) break;
            if (tag == "Table") {
                if (validIn(tables.size()) && tables[currentIndex].file.empty())
                    tables[currentIndex].file = solutionName();
            } else if (tag == "SortList") {
                inSortList = false;
                sortType.clear();
            } else if (tag == "TableList") {
                inTableList = false;
            } else if (tag == "RelationshipList") {
                inRelationshipList = false;
            } else if (tag == "Relationship") {
                if (validIn(relations.size())) {
                    Relationship& relation = relations[currentIndex];
                    relation.sortLines = pendingSortLines;
                    relation.leftFlags = cascadeFlagsText(leftCreate, leftDelete);
                    relation.rightFlags = cascadeFlagsText(rightCreate, rightDelete);
                }
                leftCreate = leftDelete = rightCreate = rightDelete = false;
            }
        }
    }

    std::stable_sort(tables.begin(), tables.end(), [](const TableOccurrence& a, const TableOccurrence& b) {
        return std::tie(a.name, a.baseTable, a.file) < std::tie(b.name, b.baseTable, b.file);
    });
    std::stable_sort(relations.begin(), relations.end(), [](const Relationship& a, const Relationship& b) {
        return std::tie(a.leftTable, a.rightTable, a.predicates) < std::tie(b.leftTable, b.rightTable, b.predicates);
    });

    std::string text = std::string(ddrSeparatorLine) + "// Relationships: " + solutionName() + "\n" +
                       "// [CD] = Cascade Delete, [CC] = Cascade Create, [CC/CD] = both\n" + ddrSeparatorLine;
    for (const TableOccurrence& table : tables) {
        ensureTrailingNewline(text);
        text += "\nTable: " + table.name + "\tBaseTable: " + table.baseTable + "\tFile: " + table.file + "\n";
        for (const Relationship& relation : relations)
            if (relation.leftTable == table.name)
                appendRelationship(text,
                                   "\n\tRelationship: " + relation.leftTable + relation.leftFlags + " >> " +
                                       relation.rightTable + relation.rightFlags + "\n",
                                   relation);
        for (const Relationship& relation : relations)
            if (relation.rightTable == table.name)
                appendRelationship(text,
                                   "\n\tRelationship (right side): " + relation.rightTable + relation.rightFlags +
                                       " << " + relation.leftTable + relation.leftFlags + "\n",
                                   relation);
    }
    registry->write("Relationships", "Relationships.txt", text, false);
}
