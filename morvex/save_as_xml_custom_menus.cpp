// Custom menus and menu sets of an export: both catalogues are only collected; the files are written after
// the whole export was read, so every set lists every layout that uses it whatever the catalogues' order.
// The layout lists are the text of layoutListForMenuSet, taken from the lists the layout catalogue fills.
#include "morvex/catalogue_records.h"
#include "morvex/save_as_xml_splitter.h"
#include "morvex/text_utils.h"

#include <iostream>
#include <string_view>

using namespace std::string_view_literals;

// Collects custom menus with their items, and menu sets with the menus they name, from two
// catalogues of the event stream. The menu loop keeps the position of the current menu and item
// and fills that item from the elements that follow; the set loop hands each set to
// parseCustomMenuSet. The results pile up in customMenus, menuSets and menuSetMenuIds, which
// writeMenuSets passes on together, so it has to be called after both catalogues have been read.
bool SaveAsXmlSplitter::parseCustomMenuCatalog() {
    std::cout << ">>> Parsing Custom Menus Catalog\n";
    const std::string endName = currentEvent->text;
    const int32_t startDepth = reader.depth;
    // Positions, not pointers: customMenus and the items grow while they are read.
    static constexpr size_t none = static_cast<size_t>(-1);
    size_t menuAt = none, itemAt = none;
    // Null until both a menu and an item exist. The pointer is good only until the next push_back,
    // so it is fetched anew for each element.
    auto item = [&]() -> MenuItemInfo* {
        return menuAt == none || itemAt == none ? nullptr : &customMenus[menuAt].items[itemAt];
    };
    bool inList = false, inInstall = false, inName = false, isSeparator = false;
    while (nextEvent()) {
        const std::string_view name = currentEvent->text;
        if (currentEvent->type == START) {
            if (name == "PasteIndexList"sv) {
                skipElement();
            } else if (name == "UUID"sv) {
                readElementText();
            } else if (name == "CustomMenu"sv) {
                const int32_t id = leadingDecimalInt32(attribute("id"));
                const std::string menuName = attribute("name");
                showProgress(false);
                // The same element means two things: outside MenuItemList it starts a new menu,
                // inside it names the submenu of the current item.
                if (inList) {
                    if (MenuItemInfo* current = item()) {
                        current->submenuId = id;
                        current->submenuName = menuName;
                    }
                } else {
                    customMenus.push_back(CustomMenuInfo{id, menuName, "", "", false, {}});
                    menuAt = customMenus.size() - 1;
                    // The old position must not outlive its menu: with itemAt still 4, an element
                    // before the new menu's first item would index an empty vector.
                    itemAt = none;
                }
            } else if (name == "CustomMenuReference"sv && inList) {
                if (MenuItemInfo* current = item()) {
                    current->submenuName = attribute("name");
                    current->submenuId = leadingDecimalInt32(attribute("id"));
                }
            } else if (name == "MenuItemList"sv) {
                inList = true;
            } else if (name == "CustomMenuItem"sv) {
                // Kept beyond this element, because a Name text that follows must not replace the
                // dashes set as a separator's title.
                isSeparator = attribute("isSeparatorItem") == "True"sv;
                if (menuAt == none) continue;
                MenuItemInfo added;
                if (isSeparator) added.title = "- - - - -";
                if (!inList) {
                    added.submenuName = attribute("name");
                    added.submenuId = leadingDecimalInt32(attribute("id"));
                }
                customMenus[menuAt].items.push_back(std::move(added));
                itemAt = customMenus[menuAt].items.size() - 1;
            } else if (!inList) {
                // Everything tested below counts only inside MenuItemList.
                continue;
            } else if (name == "Step"sv) {
                std::string step = renderStep();  // consumes the step even when no item takes it
                if (MenuItemInfo* current = item()) current->stepText = std::move(step);
            } else if (name == "Install"sv) {
                inInstall = true;
            } else if (name == "Name"sv) {
                inName = true;
            } else if (name == "Text"sv) {
                // Read before the item is looked up, so the text is consumed even if nothing can
                // take it.
                std::string text = collapseWhitespace(readElementText());
                MenuItemInfo* current = item();
                if (!current) continue;
                // Install wins over Name, so a calculation's text cannot end up as the title.
                if (inInstall) current->installCalculation = std::move(text);
                else if (inName && !isSeparator) current->title = std::move(text);
            } else if (name == "Shortcut"sv) {
                if (MenuItemInfo* current = item())
                    current->shortcut = "[" +
                                        shortcutText(leadingDecimalInt32(attribute("key")),
                                                     leadingDecimalInt32(attribute("modifier"))) +
                                        "]";
            } else if (name == "Command"sv) {
                if (MenuItemInfo* current = item()) {
                    const std::string commandName = attribute("name");
                    if (!commandName.empty()) {
                        current->commandName = commandName;
                        current->commandId = leadingDecimalInt32(attribute("id"));
                    }
                    // A fallback title: a Name text read earlier stays, and one read later still
                    // replaces it. Separators already have their dashes.
                    if (current->title.empty()) current->title = commandName;
                }
            }
        } else if (currentEvent->type == END) {
            if (name == endName && reader.depth == startDepth - 1) return true;
            if (name == "MenuItemList"sv) inList = false;
            else if (name == "Install"sv && inList) inInstall = false;
            else if (name == "Name"sv && inList) inName = false;
        }
    }
    return true;
}

void SaveAsXmlSplitter::parseCustomMenuSetCatalog() {
    // Written first: the layouts read so far that name no menu set; the layout catalogue writes it again.
    registry->write("MenuSets", "--- LayoutsWithoutMenus.layoutlist.txt",
                    layoutListText(layoutsWithMenuSet, layoutMenuSetIds, 0), false);
    std::cout << ">>> Parsing Custom Menu Set Catalog\n";
    const std::string endName = currentEvent->text;
    const int32_t startDepth = reader.depth;
    while (nextEvent()) {
        if (currentEvent->type == END && currentEvent->text == endName && reader.depth == startDepth - 1) break;
        if (currentEvent->type == START && currentEvent->text == "CustomMenuSet"sv) {
            if (!verbose) std::cout << "\r" << ++progressCount << std::flush;
            parseCustomMenuSet();
        }
    }
    // Back to zero so that the next count starts at 1.
    if (!verbose) {
        progressCount = 0;
        std::cout << "\r" << std::flush;
    }
}

// Called with the set's start event current, and consumes everything to its end tag, so the
// caller's loop meets only whole sets. A set without menus is still kept, with empty lists.
void SaveAsXmlSplitter::parseCustomMenuSet() {
    MenuSetInfo set{attribute("name"), leadingDecimalInt32(attribute("id")), {}, {}};
    const std::string tag = currentEvent->text;
    const int32_t depth = reader.depth;
    while (nextEvent()) {
        if (currentEvent->type == END && currentEvent->text == tag && reader.depth == depth - 1) break;
        if (currentEvent->type != START) continue;
        if (currentEvent->text == "PasteIndexList"sv) {
            skipElement();
        } else if (currentEvent->text == "CustomMenuReference"sv) {
            const int32_t menuId = leadingDecimalInt32(attribute("id"));
            // menuNames and menuIds grow together; equal positions describe the same menu.
            set.menuNames.push_back(attribute("name"));
            set.menuIds.push_back(menuId);
            // One flat list over all sets, with repeats: sets holding menus 1, 2 and 2, 3 leave 1,
            // 2, 2, 3.
            menuSetMenuIds.push_back(menuId);
        }
    }
    menuSets.push_back(std::move(set));
}

void SaveAsXmlSplitter::writeMenuSets() {
    // The layout list is built when the callback runs, not when the sets were read, so it includes
    // layouts recorded in between.
    writeMenuFiles(*registry, customMenus, menuSets, menuSetMenuIds,
                   [this](int32_t menuSetId) {
                       return layoutListText(layoutsWithMenuSet, layoutMenuSetIds, menuSetId);
                   });
}
