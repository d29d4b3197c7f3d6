#pragma once
// Records that both splitters (design report and FMSaveAsXML) fill from their own formats and write in one
// layout: value lists, custom menus with their items, menu sets, the relationship graph and the cascade marks of
// its lines.
#include "morvex/output_registry.h"

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

struct ValueListInfo {
    std::string name;
    std::string source;   // "Custom", the field spelling of the format, "External", or what the export says
    std::string content;  // custom values one a line, or the heading and field lines of a field list
    std::string externalValueList;
    std::string externalFile;
    std::string uuid;  // FMSaveAsXML only
};

struct MenuItemInfo {
    std::string title;     // "- - - - -" for a separator item
    std::string shortcut;  // "[" + shortcutText + "]", or ""
    std::string commandName;
    int32_t commandId = 0;
    std::string installCalculation;
    std::string stepText;
    std::string submenuName;
    int32_t submenuId = 0;  // 0: the item opens no menu
};

struct CustomMenuInfo {
    int32_t id = 0;
    std::string name;
    std::string baseMenuName;
    std::string installCalculation;
    bool hasTitle = false;
    std::vector<MenuItemInfo> items;
};

struct MenuSetInfo {
    std::string name;
    int32_t id = 0;
    std::vector<std::string> menuNames;
    std::vector<int32_t> menuIds;
};

struct TableOccurrenceInfo {
    std::string name, baseTable, file;
};

struct RelationshipInfo {
    std::string leftTable, rightTable;
    std::string predicates;  // one line per join predicate
    std::string sortLines;   // one line per sort field
    std::string leftFlags, rightFlags;  // cascadeFlagsText of each side
};

// The text of Relationships.txt: the occurrences sorted by (name, base table, file), under each the
// relationships (sorted by left, right, predicates) that start and that end there. With
// rightSortNeedsPredicates a relationship without predicates shows no sort list under its right occurrence.
std::string relationshipsText(const std::string& solutionName, std::vector<TableOccurrenceInfo> tables,
                              std::vector<RelationshipInfo> relations, bool rightSortNeedsPredicates);

// " [CC]", " [CD]", " [CC/CD]" or "" for the create and delete cascades of one side of a relationship.
std::string cascadeFlagsText(bool cascadeCreate, bool cascadeDelete);

// The leading decimal number of an attribute: leading white space and a sign allowed, reading stops at the
// first non-digit, no digits give 0. Values beyond the 32-bit range saturate.
int32_t leadingDecimalInt32(const std::string& text);

// The file of one custom function: its name and parameters between rule lines, each calculation with its lines
// tab-indented, and the closing rule line.
std::string customFunctionFileText(const std::string& name, const std::vector<std::string>& parameters,
                                   const std::vector<std::string>& calculations);

// The text of ValueLists.txt; fieldSource is how the format names a list that takes its values from a field.
std::string valueListsText(const std::string& solutionName, const std::vector<ValueListInfo>& lists,
                           const std::string& fieldSource);

// Writes one file per menu set into "MenuSets", one per listed custom menu into "CustomMenus" and the
// collection of menus that no set lists. layoutList gives the block of layouts that use a menu-set id.
void writeMenuFiles(OutputRegistry& registry, const std::vector<CustomMenuInfo>& menus,
                    const std::vector<MenuSetInfo>& sets, const std::vector<int32_t>& listedMenuIds,
                    const std::function<std::string(int32_t)>& layoutList);

// The block of layouts recorded with menuSetId, under the heading of a menu set's list (0: the layouts whose
// menu-set reference names no set). labels and ids are parallel: "<layout> ( <table> )" and the set's id.
std::string layoutListText(const std::vector<std::string>& labels, const std::vector<int32_t>& ids,
                           int32_t menuSetId);

// Layout objects are read by handlers that call themselves for every nested object; past this many open
// levels the layout is refused, long before the stack runs out.
constexpr int32_t maxLayoutNesting = 256;
// The error that ends a split at a layout nesting its objects deeper than maxLayoutNesting.
std::runtime_error layoutNestingError(const std::string& layoutName);
