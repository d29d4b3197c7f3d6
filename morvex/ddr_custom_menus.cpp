// Custom menus and menu sets of a design report: the sets are read first and the menus after them; when the
// menu catalogue ends, one file per set (its menus and the layouts that use it) and per listed menu is written.
#include "common/gcc_false_positives.h"
#include "morvex/catalogue_records.h"
#include "morvex/ddr_splitter.h"
#include "morvex/text_utils.h"

#include <iostream>
#include <string_view>

using namespace std::string_view_literals;

// Gathers menu sets, menus and their items from the event stream into members and writes the files
// from them at the end. The set catalogue has to be read before the menu catalogue, whose end tag
// starts the writing, and the layouts before both, since the layout lists are built from the
// arrays they fill. The set reader also records which menu belongs to which set in two parallel
// arrays. The leading :: on the shared helpers is needed because the member functions of the same
// name would hide them.
std::string DdrSplitter::layoutListText(int32_t menuSetId) const {
    return ::layoutListText(layoutsWithMenuSet, layoutMenuSetIds, menuSetId);
}

void DdrSplitter::parseCustomMenuSetCatalog() {
    // Written first: it lists the layouts read so far that name no menu set.
    registry->write("MenuSets", "--- LayoutsWithoutMenus.layoutlist.txt", layoutListText(0), false);
    std::cout << ">>> Parsing Custom Menu Set Catalog\n";
    while (nextEvent()) {
        if (currentEvent->type == END && currentEvent->text == "CustomMenuSetCatalog"sv) break;
        if (currentEvent->type == START && currentEvent->text == "CustomMenuSet"sv) {
            if (!verbose) std::cout << "\r" << ++progressCount << std::flush;
            parseCustomMenuSet();
        }
    }
    finishProgressLine();
}

// Expects currentEvent on the set's start tag. The set ends only where both the tag name and the
// depth fit: started at depth 4, it ends at the matching end tag that leaves the reader at depth
// 3, so an inner element of the same name cannot close it.
void DdrSplitter::parseCustomMenuSet() {
    MenuSetInfo set{attribute("name"), leadingDecimalInt32(attribute("id")), {}, {}};
    const std::string tag = currentEvent->text;
    const int32_t depth = reader.depth;
    while (nextEvent()) {
        if (currentEvent->type == END && currentEvent->text == tag && reader.depth == depth - 1) break;
        if (currentEvent->type == START && currentEvent->text == "CustomMenu"sv) {
            int32_t menuId = leadingDecimalInt32(attribute("id"));
            set.menuNames.push_back(attribute("name"));
            set.menuIds.push_back(menuId);
            // These two arrays run in parallel and must grow together: set 3 with the menus 7 and
            // 9 appends 7, 9 to the one and 3, 3 to the other.
            menuSetMenuIds.push_back(menuId);
            menuSetOwnerIds.push_back(set.id);
        }
    }
    menuSets.push_back(std::move(set));
}

// One loop handles menus and items alike; menuAt, itemAt, inItemList and part record where the
// reader stands and decide which record a tag or text belongs to.
void DdrSplitter::parseCustomMenuCatalog() {
    std::cout << ">>> Parsing Custom Menus Catalog\n";
    // Positions, not pointers: customMenus and the items grow while they are read.
    static constexpr size_t none = static_cast<size_t>(-1);
    size_t menuAt = none, itemMenuAt = none, itemAt = none;
    // The pointer is looked up again at each use and must not be kept across a push_back, which
    // may move the elements.
    auto menu = [&]() -> CustomMenuInfo* { return menuAt == none ? nullptr : &customMenus[menuAt]; };
    // The item keeps the position of its own menu in itemMenuAt. Both positions are set together,
    // so itemMenuAt is valid whenever itemAt is not none.
    auto item = [&]() -> MenuItemInfo* {
        return itemAt == none ? nullptr : &customMenus[itemMenuAt].items[itemAt];
    };
    std::string lastStart, installText, nameText, stepText;
    char part = 0;  // 'I' install, 'T' title, 'N' name
    bool inItemList = false;

    while (nextEvent()) {
        const XmlEvent& event = *currentEvent;
        const std::string& tag = event.text;
        if (event.type == START) {
            lastStart = tag;
            if (tag == "CustomMenu"sv) {
                int32_t id = leadingDecimalInt32(attribute("id"));
                std::string name = attribute("name");
                if (!verbose) std::cout << "\r" << ++progressCount << std::flush;
                // Inside an item list a CustomMenu element names the submenu of the current item;
                // elsewhere it begins a new menu. Without this test each submenu reference would
                // be added as a menu.
                if (inItemList) {
                    if (MenuItemInfo* current = item()) {
                        current->submenuId = id;
                        current->submenuName = name;
                    }
                } else {
                    customMenus.push_back(CustomMenuInfo{id, name, "", "", false, {}});
                    menuAt = customMenus.size() - 1;
                }
            } else if (tag == "DisplayCalculation"sv) {
                skipElement();
            } else if (tag == "Shortcut"sv) {
                // GCC 12's -Wrestrict is a false positive on this std::string concatenation (GCC bugs 105329, 105651).
                ZEV_RESTRICT_FALSE_POSITIVE_BEGIN
                if (MenuItemInfo* current = item())
                    current->shortcut = "[" +
                                        shortcutText(leadingDecimalInt32(attribute("key")),
                                                     leadingDecimalInt32(attribute("modifier"))) +
                                        "]";
                ZEV_RESTRICT_FALSE_POSITIVE_END
            } else if (tag == "BaseMenu"sv) {
                if (CustomMenuInfo* current = menu()) current->baseMenuName = attribute("name");
            } else if (tag == "Install"sv) {
                part = 'I';
                installText.clear();
            } else if (tag == "Title"sv) {
                if (CustomMenuInfo* current = menu()) {
                    part = 'T';
                    nameText.clear();
                    current->hasTitle = true;
                }
            } else if (tag == "Name"sv) {
                part = 'N';
                nameText.clear();
            } else if (tag == "MenuItemList"sv) {
                inItemList = true;
            } else if (tag == "MenuItem"sv) {
                if (CustomMenuInfo* current = menu()) {
                    MenuItemInfo added;
                    // Setting the title here also protects it: the Name text further down fills
                    // only an empty title.
                    if (attribute("isSeparatorItem") == "True"sv) added.title = "- - - - -";
                    // Outside an item list the MenuItem element itself carries the submenu's name
                    // and id, whereas inside one they come from a nested CustomMenu.
                    if (!inItemList) {
                        added.submenuName = attribute("name");
                        added.submenuId = leadingDecimalInt32(attribute("id"));
                    }
                    current->items.push_back(std::move(added));
                    itemMenuAt = menuAt;
                    itemAt = current->items.size() - 1;
                    nameText.clear();
                }
            } else if (tag == "Command"sv) {
                if (MenuItemInfo* current = item()) current->commandName = attribute("name");
            }
        } else if (event.type == TEXT) {
            // Text is assigned by the last start tag, and a Calculation's text also by part, since
            // install conditions, titles and names all use the same inner tag.
            if (lastStart == "StepText"sv) {
                appendCollapsedWhitespace(stepText, event.text);
            } else if (lastStart == "Calculation"sv) {
                if (part == 'I') appendCollapsedWhitespace(installText, event.text);
                else if (part == 'N' || part == 'T') appendCollapsedWhitespace(nameText, event.text);
            }
        } else if (event.type == END) {
            if (tag == "Calculation"sv) {
                if (part == 'I') {
                    // An install condition belongs to the current item while its list is open and
                    // otherwise to the menu.
                    if (inItemList && item()) item()->installCalculation = installText;
                    else if (menu()) menu()->installCalculation = installText;
                } else if (part == 'N') {
                    if (item() && item()->title.empty() && !nameText.empty()) item()->title = nameText;
                } else if (part == 'T') {
                    // The title only stands in for a missing name: a menu whose name attribute is
                    // filled keeps it, and hasTitle still records that a title was there.
                    if (menu() && menu()->name.empty() && !nameText.empty()) menu()->name = nameText;
                }
            } else if (tag == "StepText"sv) {
                if (MenuItemInfo* current = item()) current->stepText = stepText;
                // Cleared even when there is no current item, so that this text cannot run into
                // the next step.
                stepText.clear();
            } else if (tag == "MenuItemList"sv) {
                inItemList = false;
                // Forgetting the item here keeps later tags of the menu from changing the last
                // item of the closed list.
                itemAt = none;
            } else if (tag == "CustomMenuCatalog"sv) {
                writeMenuFiles();
                return;
            }
        }
    }
}

void DdrSplitter::writeMenuFiles() {
    ::writeMenuFiles(*registry, customMenus, menuSets, menuSetMenuIds,
                     [this](int32_t menuSetId) { return layoutListText(menuSetId); });
}
