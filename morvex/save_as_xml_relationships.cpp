// The relationship graph of an export: the table occurrences come first and are kept in the context; the
// relationship catalogue names occurrences only, and at its end Relationships.txt is written from both.
#include "morvex/catalogue_records.h"
#include "morvex/save_as_xml_splitter.h"
#include "morvex/text_utils.h"

#include <iostream>
#include <string_view>

bool SaveAsXmlSplitter::parseTableOccurrenceCatalog() {
    const std::string tag = currentEvent->text;
    const int32_t start = reader.depth;
    std::string name, baseTable, dataSource;
    while (nextEvent()) {
        const std::string_view element = currentEvent->text;
        if (currentEvent->type == START) {
            if (element == "TableOccurrence") {
                name = attribute("name");
                baseTable.clear();
                dataSource.clear();
            } else if (element == "BaseTableReference") {
                baseTable = attribute("name");
            } else if (element == "DataSourceReference") {
                dataSource = attribute("name");
            } else if (element == "TableOccurrenceNotes") {
                skipElement();
            }
        } else if (currentEvent->type == END) {
            if (element == "TableOccurrence" && !name.empty()) {
                tableOccurrenceNames.push_back(name);
                tableOccurrenceBaseTables.push_back(baseTable);
                tableOccurrenceFiles.push_back(dataSource.empty() ? solutionName() : dataSource);
            } else if (element == tag && reader.depth == start - 1) {
                return true;
            }
        }
    }
    return true;
}

bool SaveAsXmlSplitter::parseRelationshipCatalog() {
    std::cout << ">>> Parsing Relationship catalog\n";
    const std::string tag = currentEvent->text;
    const int32_t start = reader.depth;
    std::vector<RelationshipInfo> relations;
    RelationshipInfo relation;
    bool leftCreate = false, leftDelete = false, rightCreate = false, rightDelete = false;
    bool inSort = false;
    std::string predicateOperator, sideField, sideTable, leftFieldText, rightFieldText;
    std::string sortField, sortTable, sortDirection = "Ascending";
    while (nextEvent()) {
        const std::string_view element = currentEvent->text;
        if (currentEvent->type == START) {
            if (element == "Relationship") {
                relation = RelationshipInfo{};
            } else if (element == "LeftTable") {
                leftCreate = attribute("cascadeCreate") == "True";
                leftDelete = attribute("cascadeDelete") == "True";
            } else if (element == "RightTable") {
                rightCreate = attribute("cascadeCreate") == "True";
                rightDelete = attribute("cascadeDelete") == "True";
            } else if (element == "JoinPredicate") {
                predicateOperator = predicateName(attribute("type"));
            } else if (element == "LeftField" || element == "RightField") {
                sideField.clear();
                sideTable.clear();
            } else if (element == "SortSpecification") {
                inSort = true;
            } else if (inSort) {
                if (element == "Sort") sortDirection = attribute("type");
                else if (element == "FieldReference") sortField = attribute("name");
                else if (element == "TableOccurrenceReference") sortTable = attribute("name");
            } else if (element == "FieldReference") {
                sideField = attribute("name");
            } else if (element == "TableOccurrenceReference") {
                sideTable = attribute("name");
            }
        } else if (currentEvent->type == END) {
            if (element == "LeftField") {
                relation.leftTable = sideTable;
                leftFieldText = sideTable + "::" + sideField;
            } else if (element == "RightField") {
                relation.rightTable = sideTable;
                rightFieldText = sideTable + "::" + sideField;
            } else if (element == "JoinPredicate") {
                relation.predicates += leftFieldText + " *" + predicateOperator + "* " + rightFieldText + "\n";
            } else if (element == "SortSpecification") {
                inSort = false;
                if (!sortField.empty() && !sortTable.empty())
                    relation.sortLines += sortTable + "::" + sortField + " (" + sortDirection + ")\n";
                sortField.clear();
                sortTable.clear();
                sortDirection = "Ascending";
            } else if (element == "Relationship") {
                relation.leftFlags = cascadeFlagsText(leftCreate, leftDelete);
                relation.rightFlags = cascadeFlagsText(rightCreate, rightDelete);
                relations.push_back(std::move(relation));
                relation = RelationshipInfo{};
                leftCreate = leftDelete = rightCreate = rightDelete = false;
            } else if (element == tag && reader.depth == start - 1) {
                std::vector<TableOccurrenceInfo> tables;
                tables.reserve(tableOccurrenceNames.size());
                for (size_t i = 0; i < tableOccurrenceNames.size(); ++i)
                    tables.push_back({tableOccurrenceNames[i], tableOccurrenceBaseTables[i], tableOccurrenceFiles[i]});
                registry->write("Relationships", "Relationships.txt",
                                relationshipsText(solutionName(), std::move(tables), std::move(relations), true),
                                false);
                return true;
            }
        }
    }
    return true;
}
