// The relationship graph of an export: the table occurrences come first and are kept in the context; the
// relationship catalogue names occurrences only, and at its end Relationships.txt is written from both.
#include "morvex/catalogue_records.h"
#include "morvex/save_as_xml_splitter.h"
#include "morvex/text_utils.h"

#include <iostream>
#include <string_view>

using namespace std::string_view_literals;

// Reads the two halves of the relationship graph and writes them as one text.
// parseTableOccurrenceCatalog appends name, base table and source file of each named occurrence to
// three member lists; parseRelationshipCatalog builds one RelationshipInfo per Relationship
// element from values remembered between start and end events. At the end tag of its catalogue it
// joins the lists with the relationships, so the occurrences must have been read by then to
// appear. If the events run out before that tag, no file is written.
bool SaveAsXmlSplitter::parseTableOccurrenceCatalog() {
    const std::string tag = currentEvent->text;
    const int32_t start = reader.depth;
    std::string name, baseTable, dataSource;
    while (nextEvent()) {
        const std::string_view element = currentEvent->text;
        if (currentEvent->type == START) {
            if (element == "TableOccurrence"sv) {
                name = attribute("name");
                // An occurrence without one of these references must not take over the previous
                // one's value.
                baseTable.clear();
                dataSource.clear();
            } else if (element == "BaseTableReference"sv) {
                baseTable = attribute("name");
            } else if (element == "DataSourceReference"sv) {
                dataSource = attribute("name");
            } else if (element == "TableOccurrenceNotes"sv) {
                skipElement();
            }
        } else if (currentEvent->type == END) {
            if (element == "TableOccurrence"sv && !name.empty()) {
                // All three lists grow together, since the relationship catalogue later pairs them
                // by position. An occurrence without a data source counts as part of the solution
                // itself and gets its name.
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
    // FieldReference and TableOccurrenceReference occur both in the join fields and in the sort
    // order; this flag decides which values they set.
    bool inSort = false;
    std::string predicateOperator, sideField, sideTable, leftFieldText, rightFieldText;
    std::string sortField, sortTable, sortDirection = "Ascending";
    while (nextEvent()) {
        const std::string_view element = currentEvent->text;
        if (currentEvent->type == START) {
            if (element == "Relationship"sv) {
                relation = RelationshipInfo{};
            } else if (element == "LeftTable"sv) {
                leftCreate = attribute("cascadeCreate") == "True"sv;
                leftDelete = attribute("cascadeDelete") == "True"sv;
            } else if (element == "RightTable"sv) {
                rightCreate = attribute("cascadeCreate") == "True"sv;
                rightDelete = attribute("cascadeDelete") == "True"sv;
            } else if (element == "JoinPredicate"sv) {
                predicateOperator = predicateName(attribute("type"));
            } else if (element == "LeftField"sv || element == "RightField"sv) {
                // Both sides share sideField and sideTable, so they are emptied at each start and
                // copied out at the matching end tag.
                sideField.clear();
                sideTable.clear();
            } else if (element == "SortSpecification"sv) {
                inSort = true;
            } else if (inSort) {
                if (element == "Sort"sv) sortDirection = attribute("type");
                else if (element == "FieldReference"sv) sortField = attribute("name");
                else if (element == "TableOccurrenceReference"sv) sortTable = attribute("name");
            } else if (element == "FieldReference"sv) {
                sideField = attribute("name");
            } else if (element == "TableOccurrenceReference"sv) {
                sideTable = attribute("name");
            }
        } else if (currentEvent->type == END) {
            if (element == "LeftField"sv) {
                relation.leftTable = sideTable;
                leftFieldText = sideTable + "::" + sideField;
            } else if (element == "RightField"sv) {
                relation.rightTable = sideTable;
                rightFieldText = sideTable + "::" + sideField;
            } else if (element == "JoinPredicate"sv) {
                // Each predicate adds a line, so several for one relationship stack up.
                // Customers::id and Orders::customer with the operator text = give Customers::id
                // *=* Orders::customer.
                relation.predicates += leftFieldText + " *" + predicateOperator + "* " + rightFieldText + "\n";
            } else if (element == "SortSpecification"sv) {
                inSort = false;
                // Without both a field and a table no line is written; without a Sort element the
                // direction stays Ascending.
                if (!sortField.empty() && !sortTable.empty())
                    relation.sortLines += sortTable + "::" + sortField + " (" + sortDirection + ")\n";
                sortField.clear();
                sortTable.clear();
                sortDirection = "Ascending";
            } else if (element == "Relationship"sv) {
                relation.leftFlags = cascadeFlagsText(leftCreate, leftDelete);
                relation.rightFlags = cascadeFlagsText(rightCreate, rightDelete);
                relations.push_back(std::move(relation));
                // A moved-from object has no dependable content, so a fresh one replaces it, and
                // the flags are reset with it.
                relation = RelationshipInfo{};
                leftCreate = leftDelete = rightCreate = rightDelete = false;
            } else if (element == tag && reader.depth == start - 1) {
                // Copied into records because the local vector is moved into relationshipsText,
                // while the member lists stay intact.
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
