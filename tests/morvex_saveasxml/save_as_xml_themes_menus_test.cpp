// Themes (description, style sheet, images) and custom menus with their sets, split in-process and compared as
// whole files; the Morvex program on the same catalogues: a second run, a theme image that would leave its folder.
#include "save_as_xml_test_support.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace morvex_saveasxml_test;
using namespace morvex_test;

namespace {

// Theme files are framed by this rule of 32 dashes. The menu files below use rule from the test
// support instead, so the two are not interchangeable.
const std::string themeRule = "// " + std::string(32, '-') + "\n";
// The bytes C2 A0 are a no-break space in UTF-8. A plain blank in their place looks the same on
// screen but breaks the whole-file comparison.
const std::string metadataRule = "//\xC2\xA0" + std::string(22, '-') + "\n";
// A 1x1 grey PNG, and its base64 with a line break inside.
const std::string pngBytes(
    "\x89\x50\x4E\x47\x0D\x0A\x1A\x0A\x00\x00\x00\x0D\x49\x48\x44\x52\x00\x00\x00\x01\x00\x00\x00\x01\x08\x00\x00\x00"
    "\x00\x3A\x7E\x9B\x55\x00\x00\x00\x0A\x49\x44\x41\x54\x78\x9C\x63\x60\x00\x00\x00\x02\x00\x01\x48\xAF\xA4\x71\x00"
    "\x00\x00\x00\x49\x45\x4E\x44\xAE\x42\x60\x82",
    67);
// 67 bytes make 23 groups of four characters, the last one ending in "==". The line break and the
// two blanks after it fall inside the group "rkJg" (bytes AE 42 60), so the image comes out right
// only if white space is skipped before the characters are grouped.
const std::string pngBase64 = "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAAAAAA6fptVAAAACklEQVR4nGNgAAAAAgABSK+kcQAAAABJRU5Er\n  kJggg==";

// Every theme built here has the same id and UUID, so the differing folder names the tests expect
// can only come from the attributes. Attributes and body go in unescaped and must already be valid
// XML.
std::string theme(const std::string& attributes, const std::string& body) {
    return "<Theme id=\"1\" " + attributes + "><UUID>T</UUID>" + body + "</Theme>\n";
}

// Each part carries something to normalise: blanks around the 2, a line break inside the base64,
// and &#13;, which reaches the splitter as a real carriage return. The expected style sheet has a
// line feed for each return between its lines and no white space at either end.
const std::string ocean = theme("name=\"Ocean Theme\" Display=\"Ocean\" Group=\"Basic\"",
                                "<Metadata><Version><Major> 2 </Major></Version><Description>plain text</Description>"
                                "</Metadata><CSS>\n  body {&#13;  color: blue;&#13;}&#13;\n</CSS><Image type=\"png\">" +
                                    pngBase64 + "</Image>");

// Display and base are separate arguments because the header shows Display as it was written,
// while the CSS line names the cleaned file base: " Blue/Green " goes with "Blue_Green". With an
// empty base the line reads "// CSS: .css".
std::string themeHeader(const std::string& display, const std::string& group, const std::string& name,
                        const std::string& base) {
    return themeRule + "// Theme: " + display + ", Group: " + group + ", name: " + name + "\n// CSS: " + base + ".css\n" +
           themeRule;
}

class SaveAsXmlThemesMenus : public SaveAsXmlExportTest {
protected:
    // Splits with layouts already known to the menu-set lists, as the layout catalogue leaves them.
    std::string splitWithLayouts(const std::string& xml) {
        fs::path file = dir / "Sales.xml";
        writeFile(file, xml);
        // The capture has to stand before the parse, because both the console text returned and
        // the errors kept for the test are taken from it.
        CapturedStreams streams;
        splitter = std::make_unique<SaveAsXmlSplitter>();
        // The three lists are parallel: one index describes one layout, so they must stay equally
        // long. Index 1 says that "List ( Customers )" uses set 4, "A?". The id 0 marks a layout
        // without a menu set, which the last test file of MenuSets has to list.
        splitter->layoutsWithMenuSet = {"Invoice ( Invoices )", "List ( Customers )", "Plain ( T )"};
        splitter->layoutMenuSetIds = {3, 4, 0};
        splitter->layoutMenuSetNames = {"Main", "A?", ""};
        // An ASSERT would not compile here, since it returns without a value and this method
        // returns a string. After a failed parse the test therefore goes on to its own
        // comparisons.
        EXPECT_TRUE(splitter->parseSolution(file.string(), solution().string(), false, false, false));
        errors = streams.err();
        return streams.out();
    }
};

TEST_F(SaveAsXmlThemesMenus, ThemeFolderWithDescriptionStyleSheetAndImage) {
    // The style sheet before the first theme has no theme to take a name from. The themes after it
    // vary Display: two dots, one dot, a slash with blanks around it, and none at all.
    const std::string catalogue =
        "<ThemeCatalog>\n<CSS>before any theme</CSS>" + ocean +
        theme("name=\"Dots\" Display=\"..\"", "<CSS>a</CSS><Image type=\".jpg\">TWFu</Image><Image>TWE=</Image>"
                                              "<Image type=\"png\">TWFu</Image>") +
        theme("name=\"Dot\" Display=\".\"", "") + theme("name=\"Slash\" Display=\" Blue/Green \"", "<CSS/>") +
        theme("name=\"NoDisplay\"", "<CSS>b</CSS>") + "</ThemeCatalog>\n";
    std::string console = split(exportXml(catalogue));
    // "Files" follows the heading directly, so the theme catalogue prints no running count, unlike
    // the menu catalogues further down.
    EXPECT_NE(console.find(">>> Parsing Theme Catalog\nFiles"), std::string::npos) << console;
    EXPECT_EQ(errors, "");

    EXPECT_EQ(output("ThemeCatalog/Ocean/Ocean.txt"), themeHeader("Ocean", "Basic", "Ocean Theme", "Ocean") +
                                                          "\n// Metadata: Version\n" + metadataRule + "Major: 2\n" +
                                                          "\n// Metadata: Description\n" + metadataRule);
    // The input breaks its lines with lone carriage returns, so dropping them instead of turning
    // them into line feeds would join the three lines into one.
    EXPECT_EQ(output("ThemeCatalog/Ocean/Ocean.css"), "body {\n  color: blue;\n}");
    EXPECT_EQ(output("ThemeCatalog/Ocean/Ocean.png"), pngBytes);
    // "." and ".." are folders of their own below ThemeCatalog, never the catalogue or the solution folder.
    EXPECT_EQ(output("ThemeCatalog/__/__.txt"), themeHeader("..", "", "Dots", "__"));
    EXPECT_EQ(output("ThemeCatalog/__/__.css"), "a");
    // TWFu is the base64 of "Man". The type ".jpg" brings its own dot and "png" has none, yet both
    // files end with a single dot before the extension.
    EXPECT_EQ(output("ThemeCatalog/__/__.jpg"), "Man");
    // Without a type the image takes the bare base name. TWE= is padded, so it gives the two bytes
    // "Ma" and no third.
    EXPECT_EQ(output("ThemeCatalog/__/__"), "Ma");
    EXPECT_EQ(output("ThemeCatalog/_/_.txt"), themeHeader(".", "", "Dot", "_"));
    EXPECT_EQ(output("ThemeCatalog/Blue_Green/Blue_Green.txt"), themeHeader(" Blue/Green ", "", "Slash", "Blue_Green"));
    // a file name that would start with "." gets a leading "_"
    EXPECT_EQ(output("ThemeCatalog/_.txt"), themeHeader("", "", "NoDisplay", ""));
    // The list is compared whole, so one file too many fails as well. It is in byte order: "."
    // sorts before "/", and "/" before "_". An empty CSS element still yields Blue_Green.css,
    // while the theme "Dot", which has no CSS element, gets only its text file.
    EXPECT_EQ(outputFiles(),
              (std::vector<std::string>{"FileInfo/FileVersionData.txt",
                                        "ThemeCatalog/Blue_Green/Blue_Green.css", "ThemeCatalog/Blue_Green/Blue_Green.txt",
                                        "ThemeCatalog/Ocean/Ocean.css", "ThemeCatalog/Ocean/Ocean.png",
                                        "ThemeCatalog/Ocean/Ocean.txt", "ThemeCatalog/_.css", "ThemeCatalog/_.css_1",
                                        "ThemeCatalog/_.txt", "ThemeCatalog/_/_.txt", "ThemeCatalog/__/__",
                                        "ThemeCatalog/__/__.css", "ThemeCatalog/__/__.jpg", "ThemeCatalog/__/__.png",
                                        "ThemeCatalog/__/__.txt"}));
    // the style sheet before the first theme has the empty base; the theme without Display shares it
    EXPECT_EQ(output("ThemeCatalog/_.css"), "before any theme");
    // The name was already taken by the earlier style sheet, so the second one gets "_1" after the
    // whole name, extension included.
    EXPECT_EQ(output("ThemeCatalog/_.css_1"), "b");
}

// An image type that names another folder is refused by the writer: reported, counted, nothing outside.
TEST_F(SaveAsXmlThemesMenus, ImageTypeCannotLeaveTheThemeFolder) {
    // The type is appended to the theme's base name, so "./../../x" below Ocean would lead to
    // ThemeCatalog/x. The "." of the first theme only makes the name "Ocean." and is written. With
    // an empty Display the names are "." and ".." themselves, which are folders.
    split(exportXml("<ThemeCatalog>" +
                    theme("name=\"O\" Display=\"Ocean\"", "<Image type=\"./../../x\">TWFu</Image><Image type=\".\">TWFu</Image>") +
                    theme("Display=\"\"", "<Image type=\".\">TWFu</Image><Image type=\"..\">TWFu</Image>") +
                    "</ThemeCatalog>"));
    // Four images go in and one is written; the other three are the failures counted here.
    EXPECT_EQ(splitter->registry->failed, 3u);
    EXPECT_NE(errors.find("\xE2\x9D\x8C Could not open for write: "), std::string::npos) << errors;
    EXPECT_EQ(output("ThemeCatalog/Ocean/Ocean."), "Man");
    // The walk starts at the test's folder and not at the solution, since a file that escaped
    // would lie beside or above the solution.
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        if (!entry.is_regular_file()) continue;
        // Apart from the input file, a path passes when its way from the solution folder does not
        // begin with "..". lexically_relative compares the path texts without looking at the disk.
        EXPECT_TRUE(entry.path().filename() == "Sales.xml" ||
                    entry.path().lexically_relative(solution()).string().rfind("..", 0) != 0)
            << entry.path();
    }
}

std::string menuItem(const std::string& attributes, const std::string& body) {
    return "<CustomMenuItem " + attributes + ">" + body + "</CustomMenuItem>";
}

// The text is not escaped, so a caller can pass character references such as &#10; and have the
// parser turn them into real line breaks.
std::string calculationText(const std::string& element, const std::string& text) {
    return "<" + element + "><Calculation><Text>" + text + "</Text></Calculation></" + element + ">";
}

// With no items the MenuItemList element is left out altogether rather than written empty. This is
// the form that gives the sentence about a menu without items.
std::string menu(const std::string& id, const std::string& name, const std::string& items) {
    return "<CustomMenu id=\"" + id + "\" name=\"" + name + "\"><UUID>U" + id + "</UUID>" +
           (items.empty() ? "" : "<MenuItemList>" + items + "</MenuItemList>") + "</CustomMenu>\n";
}

// Each item tests one choice. A separator ignores its name, and a step wins over a command, so
// "Run report" shows "Action: Beep". The submenu takes its name from menu 30 and not from the
// reference, and an Install calculation is not used as a name. The entry with id 60 in
// PasteIndexList is no menu and gets no file.
const std::string menuCatalogue =
    "<CustomMenuCatalog>\n" +
    menu("12", "Edit",
         menuItem("id=\"1\"", "<Command id=\"5\" name=\"Undo\"/><Shortcut key=\"90\" modifier=\"4\"/>") +
             menuItem("isSeparatorItem=\"True\"", calculationText("Name", "ignored"))) +
    menu("20", "Tools",
         menuItem("", calculationText("Name", "  Run&#10;   report ") +
                          "<Step enable=\"True\" id=\"93\" name=\"Beep\"/><Command name=\"Other\"/>") +
             menuItem("", "<CustomMenu id=\"30\" name=\"ignored\"/>") +
             menuItem("", calculationText("Install", "Get ( x )") + "<Command name=\"Print\"/>")) +
    menu("30", "Sub  Menu", menuItem("", "<Command name=\"Find\"/>")) + menu("40", "Empty", "") +
    menu("50", "Lonely", menuItem("", "<Command name=\"Close\"/>")) + "<PasteIndexList><CustomMenu id=\"60\"/></PasteIndexList>" +
    "</CustomMenuCatalog>\n";

std::string menuSet(const std::string& id, const std::string& name, const std::string& references) {
    return "<CustomMenuSet id=\"" + id + "\" name=\"" + name + "\"><UUID>S</UUID><CustomMenuList>" + references +
           "</CustomMenuList></CustomMenuSet>\n";
}

// The id finds the menu. The name matters only when it differs from the menu's own, as "Tools Ref"
// does for menu 20.
std::string reference(const std::string& id, const std::string& name) {
    return "<CustomMenuReference id=\"" + id + "\" name=\"" + name + "\"/>";
}

// Reference 99 has no menu behind it and leaves no line in the set. The reference to menu 50
// inside PasteIndexList does not count, so "Lonely" stays without a set. "A?" and "A/" both clean
// to "A_", which forces a numbered file name.
const std::string setCatalogue =
    "<CustomMenuSetCatalog>\n" +
    menuSet("3", "Main", reference("12", "Edit") + reference("20", "Tools Ref") + reference("99", "Gone") +
                             reference("40", "Empty")) +
    menuSet("4", "A?", reference("12", "Edit") + "<PasteIndexList>" + reference("50", "Lonely") + "</PasteIndexList>") +
    menuSet("5", "A/", reference("30", "Sub  Menu")) + "</CustomMenuSetCatalog>\n";

// Key 90 is the character code of "Z" and modifier 4 gives the command sign. The columns are name,
// shortcut and action, and a separator keeps its tabs with the last two columns empty.
const std::string editLines = "\t\tUndo\t[\xE2\x8C\x98Z]\tCommand: Undo\n\t\t- - - - -\t\t\n";
// Runs of white space in an item's name shrink to one blank, so "Run", a line break and "report"
// become "Run report". The items of a submenu follow their parent one tab deeper.
const std::string toolsLines = "\t\tRun report\t\tAction: Beep\n\t\tSub Menu\t\t\n\t\t\tFind\t\tCommand: Find\n"
                               "\t\tPrint\t\tCommand: Print\n";

std::string layoutList(bool withSet, const std::string& layouts) {
    return rule + (withSet ? "// List of layouts using this menu-set\n" : "// List of layouts not connected to any MenuSet\n") +
           rule + layouts;
}

// Lines is one of the texts above, already indented. The same text serves the set files, so a menu
// has to read the same in both places.
std::string menuFile(const std::string& name, const std::string& id, const std::string& lines) {
    return rule + "// Custom menu: " + name + ", ID: " + id + "\n" + rule +
           (lines.empty() ? "The menu does not contain any items - Probably a FileMaker Standard Menu\n"
                          : "Menu Items: \n" + lines);
}

TEST_F(SaveAsXmlThemesMenus, MenuSetsAndMenusAfterTheStream) {
    // the sets come before the menus: everything is written after the stream
    std::string console = splitWithLayouts(exportXml(setCatalogue + menuCatalogue));
    // Each count begins with a carriage return and so overwrites the one before it on a console.
    // The second count reaches 6 although five menus are written, so it does not tell the number
    // of files.
    EXPECT_NE(console.find(">>> Parsing Custom Menu Set Catalog\n\r1\r2\r3\r>>> Parsing Custom Menus Catalog\n"
                           "\r1\r2\r3\r4\r5\r6Files"),
              std::string::npos) << console;
    // A reference name that differs from the menu's stands in brackets after it. The menu without
    // items has its heading line only, not the sentence its own file carries.
    EXPECT_EQ(output("MenuSets/Main.txt"),
              rule + "// Menu set: Main, ID: 3\n" + rule + "Menu List: \n\tEdit, ID: 12\n" + editLines +
                  "\tTools( Tools Ref ), ID: 20\n" + toolsLines + "\tEmpty, ID: 40\n\n" +
                  layoutList(true, "\tLayout: Invoice ( Invoices )\n"));
    EXPECT_EQ(output("MenuSets/A_.txt"), rule + "// Menu set: A?, ID: 4\n" + rule + "Menu List: \n\tEdit, ID: 12\n" +
                                             editLines + "\n" + layoutList(true, "\tLayout: List ( Customers )\n"));
    // In a menu's heading the two blanks of "Sub  Menu" stay; they shrink only where the name is
    // an item's text. No layout uses set 5, and its heading for layouts is still written.
    EXPECT_EQ(output("MenuSets/A__1.txt"), rule + "// Menu set: A/, ID: 5\n" + rule +
                                               "Menu List: \n\tSub  Menu, ID: 30\n\t\tFind\t\tCommand: Find\n\n" +
                                               layoutList(true, ""));
    EXPECT_EQ(output("MenuSets/--- LayoutsWithoutMenus.layoutlist.txt"), layoutList(false, "\tLayout: Plain ( T )\n"));
    EXPECT_EQ(output("CustomMenus/Edit.txt"), menuFile("Edit", "12", editLines));
    EXPECT_EQ(output("CustomMenus/Tools.txt"), menuFile("Tools", "20", toolsLines));
    EXPECT_EQ(output("CustomMenus/Sub  Menu.txt"), menuFile("Sub  Menu", "30", "\t\tFind\t\tCommand: Find\n"));
    EXPECT_EQ(output("CustomMenus/Empty.txt"), menuFile("Empty", "40", ""));
    // A menu that no set refers to has no file of its own. Its whole text, heading included, goes
    // into this shared file.
    EXPECT_EQ(output("CustomMenus/--- Custom_Menus_without_set.txt"),
              rule + "// Custom Menus not referenced in any MenuSet\n" + rule +
                  menuFile("Lonely", "50", "\t\tClose\t\tCommand: Close\n"));
    // Four files in MenuSets, five in CustomMenus and the version data make ten, so neither the
    // missing menu 99 nor the pasted id 60 left a file.
    EXPECT_EQ(outputFiles().size(), 10u);
}

// A shortcut without a key, or with a control code, keeps its modifiers and writes no control byte (git would
// take the menu file for binary).
TEST_F(SaveAsXmlThemesMenus, ShortcutsWithoutAPrintableKey) {
    splitWithLayouts(exportXml(
        "<CustomMenuCatalog>" +
        menu("12", "Keys",
             menuItem("", "<Command name=\"A\"/><Shortcut/>") +
                 menuItem("", "<Command name=\"B\"/><Shortcut key=\"9\" modifier=\"1\"/>") +
                 menuItem("", "<Command name=\"C\"/><Shortcut key=\"31\" modifier=\"12\"/>")) +
        "</CustomMenuCatalog>"));
    const std::string text = output("CustomMenus/--- Custom_Menus_without_set.txt");
    // Modifiers add up: 12 is 4 and 8, shown as the command sign and then the control sign, and 1
    // is shift. Key 9 is a tab, which the byte check below lets through, so only this exact text
    // shows that it was dropped.
    EXPECT_NE(text.find(menuFile("Keys", "12",
                                 "\t\tA\t[]\tCommand: A\n\t\tB\t[\xE2\x87\xA7]\tCommand: B\n"
                                 "\t\tC\t[\xE2\x8C\x98\xE2\x8C\x83]\tCommand: C\n")),
              std::string::npos) << text;
    // The cast is needed because the bytes of the modifier signs lie above 7F and are negative
    // where char is signed; they would then fail the comparison with 20.
    for (char c : text) EXPECT_TRUE(static_cast<unsigned char>(c) >= 0x20 || c == '\t' || c == '\n') << int(c);
}

// The "Main" menu set of a solution with one layout on it, byte for byte.
TEST_F(SaveAsXmlThemesMenus, MainMenuSetExample) {
    // The menus come before the sets here, the reverse of the test above. The expected text is
    // spelled out without the helpers, so an error inside a helper cannot hide in it.
    splitWithLayouts(exportXml(
        "<CustomMenuCatalog>" +
        menu("12", "Edit",
             menuItem("", "<Command name=\"Undo\"/><Shortcut key=\"90\" modifier=\"4\"/>") +
                 menuItem("isSeparatorItem=\"True\"", "")) +
        "</CustomMenuCatalog><CustomMenuSetCatalog>" + menuSet("3", "Main", reference("12", "Edit")) +
        "</CustomMenuSetCatalog>"));
    EXPECT_EQ(output("MenuSets/Main.txt"),
              "// ----------------------------------------------------\n"
              "// Menu set: Main, ID: 3\n"
              "// ----------------------------------------------------\n"
              "Menu List: \n"
              "\tEdit, ID: 12\n"
              "\t\tUndo\t[\xE2\x8C\x98Z]\tCommand: Undo\n"
              "\t\t- - - - -\t\t\n"
              "\n"
              "// ----------------------------------------------------\n"
              "// List of layouts using this menu-set\n"
              "// ----------------------------------------------------\n"
              "\tLayout: Invoice ( Invoices )\n");
}

TEST_F(SaveAsXmlThemesMenus, WithoutSetCatalogueEveryMenuIsWithoutSet) {
    // This uses the plain split, without prepared layouts. All five menus, even the one without
    // items, share one file in catalogue order.
    split(exportXml(menuCatalogue));
    EXPECT_EQ(output("CustomMenus/--- Custom_Menus_without_set.txt"),
              rule + "// Custom Menus not referenced in any MenuSet\n" + rule + menuFile("Edit", "12", editLines) +
                  menuFile("Tools", "20", toolsLines) + menuFile("Sub  Menu", "30", "\t\tFind\t\tCommand: Find\n") +
                  menuFile("Empty", "40", "") + menuFile("Lonely", "50", "\t\tClose\t\tCommand: Close\n"));
    EXPECT_EQ(outputFiles(), (std::vector<std::string>{"CustomMenus/--- Custom_Menus_without_set.txt",
                                                       "FileInfo/FileVersionData.txt"}));
}

// Unlike the fixture above, this one starts the program itself, so the tests see its exit code and
// its real output. The solution folder is named after the input file.
class SaveAsXmlThemesMenusRun : public TempFolderTest {
protected:
    fs::path input() const { return dir / "Sales.xml"; }
    fs::path solution() const { return dir / "out" / "Sales"; }
    ProcessResult run() { return runMorvex({"-i", input().string(), "-f", (dir / "out").string()}, dir); }
};

TEST_F(SaveAsXmlThemesMenusRun, SecondRunWritesNothing) {
    // One table with one field and one occurrence joins the themes and menus, so the second run is
    // tested on more kinds of files than those two catalogues write.
    const std::string tables = "<FieldsForTables>" + std::string("<FieldCatalog><BaseTableReference name=\"T\"/>") +
                               "<ObjectList><Field id=\"1\" name=\"F\" fieldtype=\"Normal\" datatype=\"Text\"/>"
                               "</ObjectList></FieldCatalog></FieldsForTables>";
    const std::string graph = "<TableOccurrenceCatalog><TableOccurrence name=\"T\"><BaseTableReference name=\"T\"/>"
                              "</TableOccurrence></TableOccurrenceCatalog><RelationshipCatalog/>";
    writeFile(input(), exportXml(tables + graph + "<ThemeCatalog>" + ocean + "</ThemeCatalog>" + menuCatalogue +
                                 setCatalogue));
    ProcessResult first = run();
    ASSERT_EQ(first.code, 0) << first.err;
    // The total is the same in both runs; only the split between written and unchanged moves, from
    // 15 and 0 to 0 and 15. The image is among them, so binary content must also be recognised as
    // unchanged.
    EXPECT_NE(first.out.find("Files generated: 15 - written: 15, unchanged: 0"), std::string::npos) << first.out;
    EXPECT_EQ(readFile(solution() / "ThemeCatalog" / "Ocean" / "Ocean.png"), pngBytes);
    ProcessResult second = run();
    ASSERT_EQ(second.code, 0) << second.err;
    EXPECT_NE(second.out.find("Files generated: 15 - written: 0, unchanged: 15 (100.0% unchanged)"), std::string::npos)
        << second.out;
}

TEST_F(SaveAsXmlThemesMenusRun, RefusedImageEndsWithExitCodeOne) {
    writeFile(input(), exportXml("<ThemeCatalog>" + theme("Display=\"Ocean\"", "<Image type=\"./../../x\">TWFu</Image>") +
                                 "</ThemeCatalog>"));
    ProcessResult result = run();
    EXPECT_EQ(result.code, 1);
    EXPECT_NE(result.err.find("\xE2\x9D\x8C Could not open for write: "), std::string::npos) << result.err;
    // A refused image does not stop the export: the theme's text file is still there, and only the
    // exit code and the message tell of the failure.
    EXPECT_TRUE(fs::exists(solution() / "ThemeCatalog" / "Ocean" / "Ocean.txt"));
    // The search goes by name through all folders, because ThemeCatalog/x, where the type points,
    // lies inside the solution and a check for paths outside it would miss it.
    for (const auto& entry : fs::recursive_directory_iterator(dir))
        EXPECT_NE(entry.path().filename(), "x") << entry.path();
}

}  // namespace
