/*
 * Splits a report with layouts, menu sets and custom menus and checks how the three are joined in
 * the output. Sets refer to menus by id, menu items may refer to further menus, and layouts refer
 * to sets, so a set's file combines data from all three catalogues. Menus that belong to a set get
 * files of their own, while the rest are gathered in one shared file. The second test takes away
 * one catalogue at a time to show which files depend on it.
 */
#include "ddr_test_support.h"

#include <gtest/gtest.h>

using namespace morvex_ddr_test;

namespace {

class DdrCustomMenus : public DdrCatalogueTest {};

// The order matters: sets come before the menus they name, and menu 12 uses menu 14, which is
// defined later, so references can be resolved only after the menu catalogue has been read. Set 3
// also lists menu 99, which does not exist, and set 4 holds its menu directly, without a
// CustomMenuList around it.
const char* const layoutsSetsAndMenus = R"(<LayoutCatalog>
  <Layout name="Invoice"><Table id="1" name="Invoices"/><CustomMenuSet id="3" name="Main"/></Layout>
  <Layout name="List"><Table id="1" name="Invoices"/><CustomMenuSet id="0" name="[Standard FileMaker Menus]"/></Layout>
  <Layout name="Bare"><Table id="1" name="Invoices"/></Layout>
</LayoutCatalog>
<CustomMenuSetCatalog>
  <CustomMenuSet id="3" name="Main"><CustomMenuList>
    <CustomMenu id="12" name="Edit"/><CustomMenu id="13" name="Edit Copy"/><CustomMenu id="99" name="Missing"/>
  </CustomMenuList></CustomMenuSet>
  <CustomMenuSet id="4" name="Other/Set"><CustomMenu id="12" name="Edit"/></CustomMenuSet>
</CustomMenuSetCatalog>
<CustomMenuCatalog>
  <CustomMenu id="12" name="Edit">
    <Title><Calculation>"Edit"</Calculation></Title>
    <Install><Calculation>Get ( AccountName )
      = "Admin"</Calculation></Install>
    <MenuItemList>
      <MenuItem isSeparatorItem="False"><Command id="1" name="Undo"/><Shortcut key="90" modifier="4"/></MenuItem>
      <MenuItem isSeparatorItem="True"/>
      <MenuItem><Name><Calculation>"Run
        it"</Calculation></Name><DisplayCalculation><Calculation>"Not this"</Calculation></DisplayCalculation>
        <Command name="Perform Script"/><StepText>Perform Script [ "Go" ]</StepText></MenuItem>
      <MenuItem><CustomMenu id="14" name="Sub"/></MenuItem>
    </MenuItemList>
  </CustomMenu>
  <CustomMenu id="13" name="Edit Copy"><BaseMenu id="2" name="Edit"/><MenuItemList/></CustomMenu>
  <CustomMenu id="14" name=""><Title><Calculation>"Sub  menu"</Calculation></Title>
    <MenuItemList><MenuItem><Command name="Copy"/></MenuItem></MenuItemList></CustomMenu>
  <CustomMenu id="15" name="Lonely"/>
</CustomMenuCatalog>)";

// Sets list their menus with items and submenu items, then the layouts that use them; listed menus get files
// of their own, the others share one file.
TEST_F(DdrCustomMenus, MenuSetsMenusAndLayoutLists) {
    std::string console = split(layoutsSetsAndMenus);
    // Key 90 with modifier 4 is shown as the command sign and Z. The third item takes its name
    // from its own calculation, with the line break reduced to one space, and shows the step text
    // in place of the command name. The submenu item shows the title of menu 14, not the name Sub
    // from the reference, and that menu's items follow one tab deeper.
    const std::string editItems = "\t\tUndo\t[\xE2\x8C\x98Z]\tCommand: Undo\n"
                                  "\t\t- - - - -\t\t\n"
                                  "\t\t\"Run it\"\t\tAction: Perform Script [ \"Go\" ]\n"
                                  "\t\t\"Sub menu\"\t\t\n"
                                  "\t\t\tCopy\t\tCommand: Copy\n";
    const std::string usingHeading = rule + "// List of layouts using this menu-set\n" + rule;
    // The layout List points to set 0 and is reported here. The layout Bare has no menu set
    // element, and it appears neither here nor under a set.
    EXPECT_EQ(output("MenuSets/--- LayoutsWithoutMenus.layoutlist.txt"),
              rule + "// List of layouts not connected to any MenuSet\n" + rule + "\tLayout: List ( Invoices )\n");
    // Menu 13 has a base menu, so the base name comes first and its own name follows in brackets.
    // The unknown menu 99 leaves no line.
    EXPECT_EQ(output("MenuSets/Main.txt"), rule + "// Menu set: Main, ID: 3\n" + rule + "Menu List: \n\tEdit, ID: 12\n" +
                                               editItems + "\tEdit( Edit Copy ), ID: 13\n\n" + usingHeading +
                                               "\tLayout: Invoice ( Invoices )\n");
    // No layout uses this set, yet the heading for the layout list is still written.
    EXPECT_EQ(output("MenuSets/Other_Set.txt"), rule + "// Menu set: Other/Set, ID: 4\n" + rule +
                                                    "Menu List: \n\tEdit, ID: 12\n" + editItems + "\n" + usingHeading);
    EXPECT_EQ(output("CustomMenus/Edit.txt"),
              rule + "// Custom menu: Edit, ID: 12\n" + rule + "Menu Items: \n" + editItems);
    EXPECT_EQ(output("CustomMenus/Edit Copy.txt"),
              rule + "// Custom menu: Edit Copy, ID: 13\n" + rule +
                  "The menu does not contain any items - Probably a FileMaker Standard Menu\n");
    // Being used as a submenu does not count as being listed in a set, so menu 14 lands here. Its
    // name is empty, so the title serves in the heading. The doubled rule is the end of the file
    // heading followed by the start of the first menu's.
    EXPECT_EQ(output("CustomMenus/--- Custom_Menus_without_set.txt"),
              rule + "// Custom Menus not referenced in any MenuSet\n" + rule + rule +
                  "// Custom menu: \"Sub menu\", ID: 14\n" + rule + "Menu Items: \n\t\tCopy\t\tCommand: Copy\n" + rule +
                  "// Custom menu: Lonely, ID: 15\n" + rule +
                  "The menu does not contain any items - Probably a FileMaker Standard Menu\n");
    // Six menu files are checked above; one file for each of the three layouts and the version
    // file make ten.
    EXPECT_EQ(outputFiles().size(), 10u);
    ASSERT_EQ(splitter->customMenus.size(), 4u);
    // The install condition appears in none of the files compared above, so it is checked in the
    // splitter's own data.
    EXPECT_EQ(splitter->customMenus[0].installCalculation, "Get ( AccountName ) = \"Admin\"");
    // One entry for each menu reference, holding the id of the set it stands in: three for set 3,
    // the unresolved 99 included, and one for set 4.
    EXPECT_EQ(splitter->menuSetOwnerIds, (std::vector<int32_t>{3, 3, 3, 4}));
    // The counter reaches 5 although four menus are kept, which matches the five CustomMenu
    // elements in the catalogue, counting the reference inside the submenu item.
    EXPECT_NE(console.find(">>> Parsing Custom Menu Set Catalog\n\r1\r2\r>>> Parsing Custom Menus Catalog\n"
                           "\r1\r2\r3\r4\r5\r"),
              std::string::npos)
        << console;
}

// Without a set catalogue every menu is unlisted; without a menu catalogue no menu file is written.
TEST_F(DdrCustomMenus, MissingCatalogues) {
    split("<CustomMenuCatalog><CustomMenu id=\"1\" name=\"A\"/></CustomMenuCatalog>");
    EXPECT_EQ(outputFiles(), (std::vector<std::string>{"CustomMenus/--- Custom_Menus_without_set.txt",
                                                        "FileInfo/FileVersionData.txt"}));
    // The first run's files have to go, or they would show up in the second list.
    std::filesystem::remove_all(solution());
    // The set itself gets no file without a menu catalogue; only the list of unconnected layouts
    // is written.
    split("<CustomMenuSetCatalog><CustomMenuSet id=\"1\" name=\"S\"/></CustomMenuSetCatalog>");
    EXPECT_EQ(outputFiles(), (std::vector<std::string>{"FileInfo/FileVersionData.txt",
                                                        "MenuSets/--- LayoutsWithoutMenus.layoutlist.txt"}));
}

}  // namespace
