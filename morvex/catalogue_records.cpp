/*
 * Builds the plain-text catalogue listings for relationships, custom functions, value lists, menus
 * and layouts from records already read. Most functions only return text and leave its storage to
 * the caller; writeMenuFiles is the one that hands finished files to the output registry.
 * Relationships and value lists are sorted first, so their order does not hang on the input's,
 * while menus, menu sets and layouts keep the order they arrive in. Nothing is shared between
 * calls.
 */
#include "morvex/catalogue_records.h"

#include "morvex/ddr_splitter.h"
#include "morvex/text_utils.h"

#include <algorithm>
#include <limits>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <string_view>

using namespace std::string_view_literals;

// The leading space lets the result follow a table name directly. Both flags give " [CC/CD]", the
// marks that the legend in relationshipsText explains; neither gives an empty string.
std::string cascadeFlagsText(bool cascadeCreate, bool cascadeDelete) {
    if (!cascadeCreate && !cascadeDelete) return {};
    std::string text = " [";
    if (cascadeCreate) text += "CC";
    if (cascadeCreate && cascadeDelete) text += "/";
    if (cascadeDelete) text += "CD";
    return text + "]";
}

// Both lists are taken by value because they are sorted here. A relationship is printed under its
// left table and again, mirrored, under its right one; a table related to itself therefore shows
// it twice in its own section. Tables are matched by name alone.
std::string relationshipsText(const std::string& solutionName, std::vector<TableOccurrenceInfo> tables,
                              std::vector<RelationshipInfo> relations, bool rightSortNeedsPredicates) {
    std::stable_sort(tables.begin(), tables.end(), [](const TableOccurrenceInfo& a, const TableOccurrenceInfo& b) {
        return std::tie(a.name, a.baseTable, a.file) < std::tie(b.name, b.baseTable, b.file);
    });
    // One sort serves both loops below: under a table, its left-side entries come out by right
    // table, its right-side entries by left table, and predicates settle ties.
    std::stable_sort(relations.begin(), relations.end(), [](const RelationshipInfo& a, const RelationshipInfo& b) {
        return std::tie(a.leftTable, a.rightTable, a.predicates) < std::tie(b.leftTable, b.rightTable, b.predicates);
    });
    auto appendLists = [](std::string& text, const RelationshipInfo& relation, bool withSort) {
        if (!relation.predicates.empty()) text += "\t\tPredicatelist:\n" + indentLinesTwoTabs(relation.predicates);
        if (withSort && !relation.sortLines.empty())
            text += "\t\tSortlist:\n" + indentLinesTwoTabs(relation.sortLines);
    };
    std::string text = std::string(ddrSeparatorLine) + "// Relationships: " + solutionName + "\n" +
                       "// [CD] = Cascade Delete, [CC] = Cascade Create, [CC/CD] = both\n" + ddrSeparatorLine;
    for (const TableOccurrenceInfo& table : tables) {
        ensureTrailingNewline(text);
        text += "\nTable: " + table.name + "\tBaseTable: " + table.baseTable + "\tFile: " + table.file + "\n";
        for (const RelationshipInfo& relation : relations) {
            if (relation.leftTable != table.name) continue;
            ensureTrailingNewline(text);
            text += "\n\tRelationship: " + relation.leftTable + relation.leftFlags + " >> " + relation.rightTable +
                    relation.rightFlags + "\n";
            appendLists(text, relation, true);
        }
        for (const RelationshipInfo& relation : relations) {
            if (relation.rightTable != table.name) continue;
            ensureTrailingNewline(text);
            text += "\n\tRelationship (right side): " + relation.rightTable + relation.rightFlags + " << " +
                    relation.leftTable + relation.leftFlags + "\n";
            // On the right side the caller can ask that a sort list be left out when the
            // relationship has no predicates; the left side above prints it regardless.
            appendLists(text, relation, !rightSortNeedsPredicates || !relation.predicates.empty());
        }
    }
    return text;
}

std::string customFunctionFileText(const std::string& name, const std::vector<std::string>& parameters,
                                   const std::vector<std::string>& calculations) {
    std::string text = std::string(ddrSeparatorLine) + "// Custom Function: " + name + "\n// Parameters: \n";
    for (const std::string& parameter : parameters) text += "//     " + parameter + "\n";
    text += ddrSeparatorLine;
    for (const std::string& calculation : calculations) text += indentLinesTab(calculation) + "\n";
    return text + ddrSeparatorLine + "\n";
}

// Reads a number from the start of the text and ignores what follows it: " -12abc" gives -12. Text
// without leading digits gives 0, and so does "+-5", since one sign at most is taken. Values out
// of range stop at the nearest int32_t limit instead of wrapping.
int32_t leadingDecimalInt32(const std::string& text) {
    size_t at = 0;
    while (at < text.size() && isSplitterWhitespace(text[at])) ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
    int64_t value = 0;
    // The limit is 2147483648, one above the largest int32_t, because its negative is exactly the
    // smallest.
    const int64_t limit = static_cast<int64_t>(std::numeric_limits<int32_t>::max()) + 1;
    // Clamping after every digit keeps value * 10 + 9 at 21474836489 or less, far inside int64_t,
    // however many digits follow.
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at)
        value = std::min(value * 10 + (text[at] - '0'), limit);
    if (negative) return static_cast<int32_t>(-value);
    return static_cast<int32_t>(std::min<int64_t>(value, std::numeric_limits<int32_t>::max()));
}

// The caller passes the word that marks a field-based list as fieldSource. A list whose source
// matches none of the three kinds is left out without a message.
std::string valueListsText(const std::string& solutionName, const std::vector<ValueListInfo>& lists,
                           const std::string& fieldSource) {
    std::string text = std::string(ddrSeparatorLine) + "// VALUE LISTS: " + solutionName + "\n" + ddrSeparatorLine;
    // Pointers are sorted instead of the records, which spares copying their contents and leaves
    // the caller's list as it is.
    std::vector<const ValueListInfo*> sorted;
    sorted.reserve(lists.size());
    for (const ValueListInfo& list : lists) sorted.push_back(&list);
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const ValueListInfo* a, const ValueListInfo* b) { return a->name < b->name; });
    for (const ValueListInfo* list : sorted) {
        if (list->source == "External"sv) {
            text += "[" + list->name + "]\tType: External\tExt. name:" + list->externalValueList + " From file: " +
                    list->externalFile + "\n\n";
        } else if (list->source == "Custom"sv) {
            text += "[" + list->name + "]\tType: Custom\n\tValues:\n" + indentLinesTab(list->content) + "\n";
        } else if (list->source == fieldSource) {
            text += "[" + list->name + "]\tType: Field\n" + indentLinesTab(list->content) + "\n";
        }
    }
    return text;
}

namespace {

// Menus looked up by id, the first of an id winning.
class MenuIndex {
public:
    // The index stores pointers into menus, so that vector must outlive it and must not be changed
    // meanwhile.
    explicit MenuIndex(const std::vector<CustomMenuInfo>& menus) {
        for (const CustomMenuInfo& menu : menus) byId.emplace(menu.id, &menu);
    }
    const CustomMenuInfo* find(int32_t id) const {
        auto it = byId.find(id);
        return it == byId.end() ? nullptr : it->second;
    }

private:
    std::unordered_map<int32_t, const CustomMenuInfo*> byId;
};

// The base menu's name stands in only when the menu has no title of its own and a base name is
// known.
std::string displayName(const CustomMenuInfo& menu) {
    if (menu.hasTitle || menu.baseMenuName.empty()) return menu.name;
    return menu.baseMenuName;
}

// A step takes precedence: the command is shown only for an item without step text.
std::string itemAction(const MenuItemInfo& item) {
    if (!item.stepText.empty()) return "Action: " + item.stepText;
    if (!item.commandName.empty()) return "Command: " + item.commandName;
    return {};
}

// One line per item; an item that opens a menu is followed by that menu's items, one level deeper.
std::string itemLines(const CustomMenuInfo& menu, const MenuIndex& index) {
    std::string text;
    for (const MenuItemInfo& item : menu.items) {
        // Id 0 means that the item opens no menu; an id missing from the index is treated the same
        // way.
        const CustomMenuInfo* submenu = item.submenuId != 0 ? index.find(item.submenuId) : nullptr;
        std::string label = !item.title.empty() ? item.title : item.commandName;
        // An item with neither title nor command borrows the name of the menu it opens, with its
        // white space collapsed so that it stays on one line.
        if (label.empty() && submenu) label = collapseWhitespace(displayName(*submenu));
        text += "\t\t" + label + "\t" + item.shortcut + "\t" + itemAction(item) + "\n";
        if (!submenu) continue;
        // Submenus of these items are not followed, so menus that open each other cannot cause
        // endless recursion.
        for (const MenuItemInfo& sub : submenu->items)
            text += "\t\t\t" + (!sub.title.empty() ? sub.title : sub.commandName) + "\t" + sub.shortcut + "\t" +
                    itemAction(sub) + "\n";
    }
    return text;
}

}  // namespace

// Works in two passes: one file per menu set with its menus and layouts, then the menus
// themselves. listedMenuIds alone decides whether a menu gets its own file or joins the common
// one; the sets are not consulted for that.
void writeMenuFiles(OutputRegistry& registry, const std::vector<CustomMenuInfo>& menus,
                    const std::vector<MenuSetInfo>& sets, const std::vector<int32_t>& listedMenuIds,
                    const std::function<std::string(int32_t)>& layoutList) {
    const MenuIndex index(menus);
    for (const MenuSetInfo& set : sets) {
        std::string text = std::string(ddrSeparatorLine) + "// Menu set: " + set.name + ", ID: " +
                           std::to_string(set.id) + "\n" + ddrSeparatorLine + "Menu List: \n";
        for (size_t i = 0; i < set.menuIds.size(); ++i) {
            const CustomMenuInfo* menu = index.find(set.menuIds[i]);
            if (!menu) continue;
            std::string shown = displayName(*menu);
            // Names run parallel to the ids but may be fewer; a missing one counts as empty. The
            // conditional yields a temporary string, which the reference keeps alive for this pass
            // of the loop.
            const std::string& listedAs = i < set.menuNames.size() ? set.menuNames[i] : std::string();
            std::string id = std::to_string(set.menuIds[i]);
            // A differing name is shown beside the listed one: "Edit" listed as "Edit Copy" with
            // id 7 gives "Edit( Edit Copy ), ID: 7". When both are empty no heading is written,
            // yet the items still follow.
            if (!shown.empty() && shown != listedAs) text += "\t" + shown + "( " + listedAs + " ), ID: " + id + "\n";
            else if (!listedAs.empty()) text += "\t" + listedAs + ", ID: " + id + "\n";
            text += itemLines(*menu, index);
        }
        text += '\n';
        text += layoutList(set.id);
        registry.write("MenuSets", safeFileName(set.name) + ".txt", std::move(text), false);
    }

    const std::unordered_set<int32_t> listed(listedMenuIds.begin(), listedMenuIds.end());
    std::string unlisted;
    for (const CustomMenuInfo& menu : menus) {
        std::string text = std::string(ddrSeparatorLine) + "// Custom menu: " + menu.name + ", ID: " +
                           std::to_string(menu.id) + "\n" + ddrSeparatorLine;
        if (menu.items.empty()) text += "The menu does not contain any items - Probably a FileMaker Standard Menu\n";
        else text += "Menu Items: \n" + itemLines(menu, index);
        // Text is moved away only in the branch that writes it; the other menus gather in
        // unlisted, in input order, for the single file below.
        if (listed.count(menu.id)) registry.write("CustomMenus", safeFileName(menu.name) + ".txt", std::move(text), false);
        else unlisted += text;
    }
    if (!unlisted.empty())
        registry.write("CustomMenus", "--- Custom_Menus_without_set.txt",
                       std::string(ddrSeparatorLine) + "// Custom Menus not referenced in any MenuSet\n" +
                           ddrSeparatorLine + unlisted,
                       false);
}

// Labels and ids run in parallel, and the shorter list ends the loop. Menu set 0 selects the
// layouts without a menu set and changes the heading to say so.
std::string layoutListText(const std::vector<std::string>& labels, const std::vector<int32_t>& ids,
                           int32_t menuSetId) {
    std::string text = std::string(ddrSeparatorLine) +
                       (menuSetId != 0 ? "// List of layouts using this menu-set\n"
                                       : "// List of layouts not connected to any MenuSet\n") +
                       ddrSeparatorLine;
    for (size_t i = 0; i < ids.size() && i < labels.size(); ++i)
        if (ids[i] == menuSetId) text += "\tLayout: " + labels[i] + "\n";
    return text;
}

// Returns the exception instead of throwing it, so the throw stands visibly at the caller.
std::runtime_error layoutNestingError(const std::string& layoutName) {
    return std::runtime_error("Layout objects nested deeper than " + std::to_string(maxLayoutNesting) +
                              " levels in layout \"" + layoutName + "\"");
}
