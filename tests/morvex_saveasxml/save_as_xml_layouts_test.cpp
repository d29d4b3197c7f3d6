// The layout catalogue of an export against whole files: folders, parts, every kind of object line, the
// per-layout menu-set lists, the index entries; the limits on nested objects through the Morvex program.
#include "save_as_xml_test_support.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace morvex_saveasxml_test;
using namespace morvex_test;

namespace {

// Checks how a layout catalogue becomes text files. Small string helpers nest into one another,
// from bounds and field references through objects and parts up to layouts and folders, and the
// result is handled in two ways. One fixture splits it in the test process, which also gives
// access to the splitter's lists and index; the other runs the program on a file to see exit
// codes, debug files and --clean. Expectations are literal text down to tabs and blanks, so a
// change to a helper can shift several of them at once.
const std::string partRule = "--------------------------------------\n";

// The arguments follow the order in which the layout file prints them: 10, 20, 30, 200 appears as
// [10,20,30,200].
std::string bounds(const std::string& top, const std::string& left, const std::string& bottom,
                   const std::string& right) {
    return "<Bounds top=\"" + top + "\" left=\"" + left + "\" bottom=\"" + bottom + "\" right=\"" + right + "\"/>";
}

// Repetition 1 is printed without a number, as in Invoices::Total; a higher one is added in
// brackets, as in T::Phone[2].
std::string fieldReference(const std::string& table, const std::string& field) {
    return "<FieldReference id=\"1\" name=\"" + field + "\"><repetition>1</repetition><TableOccurrenceReference id=\"2\" "
           "name=\"" + table + "\"/></FieldReference>";
}

// An empty name leaves the attribute out altogether, and the object's line then has no name in
// parentheses.
std::string object(const std::string& type, const std::string& name, const std::string& body) {
    return "<LayoutObject type=\"" + type + "\"" + (name.empty() ? "" : " name=\"" + name + "\"") + ">" + body +
           "</LayoutObject>\n";
}

// The part heading in the layout file comes from the Definition element. Tests that want a part
// without a heading write the Part element by hand.
std::string part(const std::string& type, const std::string& size, const std::string& objects) {
    return "<Part type=\"" + type + "\"><Definition size=\"" + size + "\"/><ObjectList>" + objects +
           "</ObjectList></Part>\n";
}

// The id is 1 for all layouts made here, so neither file names nor index entries can depend on it.
std::string layout(const std::string& name, const std::string& body) {
    return "<Layout id=\"1\" name=\"" + name + "\">" + body + "</Layout>\n";
}

// The folder has a UUID of its own so that the tests can show that folders stay out of the object
// index.
std::string folder(const std::string& name) {
    return "<Layout isFolder=\"True\" name=\"" + name + "\"><UUID>folder-" + name + "</UUID></Layout>\n";
}

// Closes the innermost open folder, as a closing bracket would.
const std::string marker = "<Layout isFolder=\"Marker\" name=\"\"/>\n";

std::string table(const std::string& name) { return "<TableOccurrenceReference id=\"7\" name=\"" + name + "\"/>"; }

// Id 0 with an empty name stands for a layout that has no menu set, which differs from a layout
// without any such reference.
std::string menuSet(const std::string& id, const std::string& name) {
    return "<CustomMenuSetReference id=\"" + id + "\" name=\"" + name + "\"/>";
}

// An empty param omits the calculation, and the trigger's line then has no Param entry.
std::string trigger(const std::string& action, const std::string& script, const std::string& param,
                    const std::string& browse, const std::string& find) {
    return "<ScriptTrigger action=\"" + action + "\" browseMode=\"" + browse + "\" findMode=\"" + find +
           "\"><ScriptReference id=\"1\" name=\"" + script + "\"/>" +
           (param.empty() ? "" : "<Calculation><Text>" + param + "</Text></Calculation>") + "</ScriptTrigger>";
}

// The export of the Sales solution: folders Sales and Detail, the Invoice layout, a layout of every object kind,
// one without menu set, one without table occurrence and UUID.
std::string layoutCatalogue() {
    const std::string invoice = layout(
        "Invoice", "<UUID>L-INVOICE</UUID>" + table("Invoices") +
                       "<LayoutThemeReference name=\"Ocean\"><UUID>THEME-1</UUID></LayoutThemeReference>" +
                       menuSet("3", "Main") + "<PartsList>" +
                       part("Body", "400",
                            object("Field", "", bounds("10", "20", "30", "200") + "<Field>" +
                                                    fieldReference("Invoices", "Total") + "</Field>")) +
                       "</PartsList>");
    // The inner field has its reference directly below the object, without a Field element around
    // it, and must still be read. Being nested, its line is indented by two blanks.
    const std::string portal =
        object("Portal", "Lines",
               bounds("70", "20", "300", "500") + "<Portal>" + table("InvoiceLines") + "</Portal><ObjectList>" +
                   object("Field", "", bounds("72", "22", "90", "200") + fieldReference("InvoiceLines", "Product")) +
                   "</ObjectList>");
    // The style sheet comes before the bounds and must leave no trace in the output, while &gt; in
    // the hide condition must come out as a plain greater-than sign.
    const std::string textObject =
        object("Text", "",
               "<LocalCSS>self { color: red; }</LocalCSS>" + bounds("1", "2", "3", "4") + "<Data>Hello</Data>" +
                   "<Conditions><Hide><Calculation><Text>x &gt; 1</Text></Calculation></Hide></Conditions>" +
                   "<ScriptTriggers>" + trigger("OnObjectEnter", "Check", "1", "True", "False") +
                   "</ScriptTriggers>");
    // The default tab counts from 0 in the export and from 1 in the text, so 0 is printed as 1.
    // The two panels give their label in different forms, within a Label element and as a bare
    // Text, and both must be found.
    const std::string tabs =
        object("TabControl", "Tabs",
               "<TabControl default=\"0\" height=\"24\" Location=\"3\"/>" + bounds("5", "5", "95", "95") +
                   "<ObjectList>" +
                   object("TabPanel", "", "<TabPanel><Label><Text>One</Text></Label></TabPanel>") +
                   object("TabPanel", "", "<TabPanel><Text>Two</Text></TabPanel>") + "</ObjectList>");
    // Slide panels carry no number, so 1, 2 and 3 come from their order within the control.
    const std::string slides =
        object("SlideControl", "",
               "<SlideControl/><ObjectList>" + object("SlidePanel", "", "<SlidePanel/>") +
                   object("SlidePanel", "", "<SlidePanel/>") + object("SlidePanel", "", "<SlidePanel/>") +
                   "</ObjectList>");
    const std::string grouped =
        object("Button", "Go",
               bounds("5", "5", "25", "80") +
                   "<GroupedButton><action><ScriptReference name=\"Go There\"/></action>" +
                   object("Text", "", "<Data>Go</Data>") + "</GroupedButton>");
    // These are edge cases. Texts below Conditions and Accessibility must not leak into the
    // field's line, a slide panel outside a slide control gets number 0, and data in a rectangle
    // is dropped. The default tab 2147483647 plus one must print as 2147483648 without
    // overflowing; 99999999999 is capped to the same result. A height that is no number reads as
    // 0, location 9 is Unknown and a missing one is Left.
    const std::string others =
        object("Button", "", "<Button><Data>Open</Data><ScriptReference id=\"1\" name=\"Navigate\"/></Button>") +
        object("Button", "", "<Button><Step enable=\"True\" id=\"75\" name=\"Commit Records/Requests\"/></Button>") +
        object("Field", "Total",
               "<Label><Text>Sum</Text></Label><Tooltip><Calculation><Text>Total</Text></Calculation></Tooltip>"
               "<Conditions><Text>ignored</Text></Conditions><Accessibility><Text>never</Text></Accessibility>" +
                   fieldReference("Invoices", "Total")) +
        // what is read after the nested objects starts the next line
        object("Group", "", "<ObjectList>" + object("Rectangle", "", "") + "</ObjectList>" + bounds("9", "9", "9", "9")) +
        object("Rectangle", "", "<SlidePanel/><Data>no text</Data>") +
        object("TabControl", "", "<TabControl default=\"2147483647\" Location=\"9\"/>") +
        object("TabControl", "", "<TabControl default=\"99999999999\" height=\"x\"/>");
    // The menu set with id 0 puts this layout on the list of layouts without a menu set.
    const std::string everything = layout(
        "Lines", "<UUID>L-LINES</UUID>" + table("Invoices") + menuSet("0", "") + "<ScriptTriggers>" +
                     trigger("OnRecordLoad", "Load", "", "True", "True") + "</ScriptTriggers><PartsList>" +
                     part("Header", "50", portal + textObject) + part("Body", "300", tabs + slides + grouped) +
                     "<Part type=\"Footer\"><ObjectList>" + others + "</ObjectList></Part>\n</PartsList>");
    // After the first marker only Sales is open, so Invoice belongs to Sales alone. Two more
    // markers follow although one folder is left, and the surplus one must do no harm: the next
    // layout simply has no group.
    return "<LayoutCatalog membercount=\"9\">\n" + folder("Sales") + folder("Detail") + everything + marker +
           invoice + marker + marker + layout("A/B?", table("T")) + layout("Bare", "<PartsList/>") +
           "</LayoutCatalog>\n";
}

class SaveAsXmlLayouts : public SaveAsXmlExportTest {};

TEST_F(SaveAsXmlLayouts, LayoutFilesWithTheirPartsAndObjects) {
    std::string console = split(exportXml(layoutCatalogue()));
    // The running number counts every Layout element, folders and markers included: two folders,
    // three markers and four layouts make nine.
    EXPECT_NE(console.find(">>> Layout Catalog\n\r1/2\r2/2\r3/2\r4/2\r5/2\r6/2\r7/2\r8/2\r9/2\r"), std::string::npos)
        << console;

    EXPECT_EQ(output("Layouts/Invoices_Invoice.txt"),
              rule + "// Layout: Invoice\n// Group: Sales\n// Table: Invoices\n// Menu Set: Main, ID:3\n"
                     "// Bounds are shown as [T/L/B/R]\n" + rule + "\nPart: Body, Size = 400\n" + partRule +
                  "[Edit Box]\tInvoices::Total, [10,20,30,200]\n");

    // The string literal is split before the parameter 1 because a hex escape takes in all hex
    // digits that follow, so "\x9C1" would be read as one oversized character. The footer has no
    // Definition, so its objects follow the body's without a heading.
    const std::string lines =
        rule + "// Layout: Lines\n// Group: Sales / Detail\n// Table: Invoices\n// Menu Set: , ID:0\n"
               "// Bounds are shown as [T/L/B/R]\n" + rule +
        "Script Trigger: OnRecordLoad, Script: Load\n\tin Browsemode: Yes, in Findmode: Yes\n"
        "\nPart: Header, Size = 50\n" + partRule +
        "[Portal]\t (Lines)From table: InvoiceLines, [70,20,300,500]\n"
        "  [Edit Box]\tInvoiceLines::Product, [72,22,90,200]\n"
        "[Text]\t\xE2\x80\x9CHello\xE2\x80\x9D, [1,2,3,4]\n\t  Hide object when: x > 1\n"
        "    Script Trigger: OnObjectEnter, Script: Check, Param: \xE2\x80\x9C" "1\xE2\x80\x9D\n"
        "    \tin Browsemode: Yes, in Findmode: No\n\n"
        "\nPart: Body, Size = 300\n" + partRule +
        "[TabControl]\t (Tabs)Default tab: 1, Tab height: 24, Location: Full width, [5,5,95,95]\n"
        "  [TabPanel]\tTab text: One\n"
        "  [TabPanel]\tTab text: Two\n"
        "[SlideControl]\t\n"
        "  [SlidePanel]\tSlide no: 1\n"
        "  [SlidePanel]\tSlide no: 2\n"
        "  [SlidePanel]\tSlide no: 3\n"
        "[Button]\t (Go)\n  [Grouped Button][5,5,25,80]\n\n    Action: Go There\n    [Text]\t\xE2\x80\x9CGo\xE2\x80\x9D\n\n"
        "[Button]\t\xE2\x80\x9COpen\xE2\x80\x9D, Script: Navigate\n"
        "[Button]\tScriptstep: Commit Records/Requests\n"
        "[Edit Box]\t (Total)Label: Sum Tooltip: [Total] Invoices::Total\n"
        "[Group]\t\n  [Rectangle]\t\n, [9,9,9,9][Rectangle]\tSlide no: 0\n"
        "[TabControl]\tDefault tab: 2147483648, Tab height: 0, Location: Unknown\n"
        "[TabControl]\tDefault tab: 2147483648, Tab height: 0, Location: Left\n";
    EXPECT_EQ(output("Layouts/Invoices_Lines.txt"), lines);
    // The slash and the question mark each become an underscore in the file name, while the header
    // keeps the real name. Without a menu-set reference the header stops after the table, with
    // neither the bounds line nor a closing rule.
    EXPECT_EQ(output("Layouts/T_A_B_.txt"), rule + "// Layout: A/B?\n// Table: T\n");
    // Neither the UUID nor the table occurrence of the layout before carries over.
    EXPECT_EQ(output("Layouts/_Bare.txt"), "");
    // Lines is listed for its id 0. The last two layouts have no reference at all and do not
    // appear.
    EXPECT_EQ(output("MenuSets/--- LayoutsWithoutMenus.layoutlist.txt"),
              rule + "// List of layouts not connected to any MenuSet\n" + rule + "\tLayout: Lines ( Invoices )\n");

    std::vector<std::string> layoutFiles;
    // The filter leaves out the menu-set list and whatever else the split writes, so an unexpected
    // layout file would show up here.
    for (const std::string& file : outputFiles())
        if (file.rfind("Layouts/", 0) == 0) layoutFiles.push_back(file);
    EXPECT_EQ(layoutFiles, (std::vector<std::string>{"Layouts/Invoices_Invoice.txt", "Layouts/Invoices_Lines.txt",
                                                     "Layouts/T_A_B_.txt", "Layouts/_Bare.txt"}));

    SaveAsXmlSplitter& s = *splitter;
    // The three lists run in parallel: the same position in each describes one layout, in the
    // order of the export. Layouts without a menu-set reference get no entry in any of them, which
    // keeps the positions aligned.
    EXPECT_EQ(s.layoutsWithMenuSet, (std::vector<std::string>{"Lines ( Invoices )", "Invoice ( Invoices )"}));
    EXPECT_EQ(s.layoutMenuSetIds, (std::vector<int32_t>{0, 3}));
    EXPECT_EQ(s.layoutMenuSetNames, (std::vector<std::string>{"", "Main"}));
    // Picks the layouts whose id at the same position is 3, which is Invoice alone.
    EXPECT_EQ(s.layoutListForMenuSet(3),
              rule + "// List of layouts using this menu-set\n" + rule + "\tLayout: Invoice ( Invoices )\n");
    std::vector<std::string> indexed;
    // The index is read in the order of its keys, so L-INVOICE comes first although Lines was read
    // before it. Folders and the layouts without UUID are absent.
    for (const auto& [uuid, info] : s.objectsByUuid)
        indexed.push_back(uuid + "=" + std::to_string(info.kind) + ":" + info.name + "@" + info.table);
    EXPECT_EQ(indexed, (std::vector<std::string>{"L-INVOICE=3:Invoice@Invoices", "L-LINES=3:Lines@Invoices"}));
    // Every nested object must take back its own indentation; a remainder would shift the lines of
    // the next layout.
    EXPECT_EQ(s.Indentlevel, 0);
}

// A pretty-printed export: the white space after </repetition> leaves the field's repetition number alone.
TEST_F(SaveAsXmlLayouts, AnIndentedFieldKeepsItsRepetition) {
    // The line breaks and blanks between the elements arrive as text of their own, and the run
    // after </repetition> must not replace the 2 just read.
    split(exportXml("<LayoutCatalog>\n  <Layout id=\"1\" name=\"R\">\n    " + table("T") +
                    "\n    <PartsList>\n      <Part type=\"Body\">\n        <ObjectList>\n" +
                    object("Field", "",
                           "\n          <Field>\n            <FieldReference id=\"1\" name=\"Phone\">\n"
                           "              <repetition>2</repetition>\n              <TableOccurrenceReference "
                           "id=\"2\" name=\"T\"/>\n            </FieldReference>\n          </Field>\n        ") +
                    "        </ObjectList>\n      </Part>\n    </PartsList>\n  </Layout>\n</LayoutCatalog>"));
    const std::string text = output("Layouts/T_R.txt");
    EXPECT_NE(text.find("[Edit Box]\tT::Phone[2]"), std::string::npos) << text;
}

TEST_F(SaveAsXmlLayouts, ACatalogueWithoutLayoutsStillWritesTheListOfLayoutsWithoutMenuSet) {
    const std::string emptyList = rule + "// List of layouts not connected to any MenuSet\n" + rule;
    split(exportXml("<LayoutCatalog/>"));
    EXPECT_EQ(output("MenuSets/--- LayoutsWithoutMenus.layoutlist.txt"), emptyList);
    // The layout count shows also with -v, and a folder is no layout.
    std::string console = split(exportXml("<LayoutCatalog>" + folder("F") + "</LayoutCatalog>"), true);
    EXPECT_NE(console.find(">>> Layout Catalog\n\r1/2"), std::string::npos) << console;
    EXPECT_EQ(output("MenuSets/--- LayoutsWithoutMenus.layoutlist.txt"), emptyList);
    // The folder has the UUID folder-F, so an empty index shows that it was passed over, not that
    // there was nothing to enter.
    EXPECT_TRUE(splitter->objectsByUuid.empty());
}

// 256 open levels are written; one more is refused by the core's orderly end (below).
TEST_F(SaveAsXmlLayouts, NestingUpToTheLimitIsWritten) {
    // The first level has no indentation and each further one adds two blanks, so the innermost of
    // the 256 lines starts with 510.
    std::string nested, expected;
    for (int level = 0; level < 256; ++level) {
        nested += "<LayoutObject type=\"Group\">";
        expected += std::string(2 * static_cast<size_t>(level), ' ') + "[Group]\t\n";
    }
    for (int level = 0; level < 256; ++level) nested += "</LayoutObject>";
    // every object breaks its line before its nested one; the innermost, holding none, ends its own
    split(exportXml("<LayoutCatalog>" + layout("Deep", table("T") + "<PartsList><Part type=\"Body\"><ObjectList>" +
                                                           nested + "</ObjectList></Part></PartsList>") +
                    "</LayoutCatalog>"));
    EXPECT_EQ(output("Layouts/T_Deep.txt"), rule + "// Layout: Deep\n// Table: T\n" + expected);
}

class SaveAsXmlLayoutLimits : public TempFolderTest {
protected:
    fs::path input() const { return dir / "Sales.fmp12.xml"; }
    // The out parameter lets a test run the same input into a second folder that no earlier run
    // has touched.
    fs::path solution(const std::string& out = "out") const { return dir / out / "Sales.fmp12"; }
    ProcessResult run(std::vector<std::string> extra = {}, const std::string& out = "out") {
        std::vector<std::string> arguments{"-i", input().string(), "-f", (dir / out).string()};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        return runMorvex(arguments, dir);
    }
    // Layout "Big" with children objects directly inside one portal, then the given layouts.
    static std::string bigExport(int children, const std::string& more) {
        // The children are siblings within one portal, so their number grows while the nesting
        // stays shallow, and the count limit is met without the depth limit.
        std::string objects;
        for (int i = 0; i < children; ++i) objects += "<LayoutObject type=\"Rectangle\"/>";
        return exportXml("<LayoutCatalog>" +
                         layout("Big", table("T") + "<PartsList><Part type=\"Body\"><ObjectList>" +
                                           object("Portal", "", "<ObjectList>" + objects + "</ObjectList>") +
                                           "</ObjectList></Part></PartsList>") +
                         more + "</LayoutCatalog>");
    }
};

TEST_F(SaveAsXmlLayoutLimits, MoreThan3000NestedObjectsEndTheRunWithTheDebugFiles) {
    const std::string keep = layout("Keep", table("T"));
    // The portal itself is not counted: 3000 children beside it pass. Keep is there to be missing
    // from the next export.
    writeFile(input(), bigExport(3000, keep));
    ProcessResult first = run();
    ASSERT_EQ(first.code, 0) << first.err;
    std::string big = readFile(solution() / "Layouts" / "T_Big.txt");
    std::string expected = rule + "// Layout: Big\n// Table: T\n[Portal]\t\n";
    for (int i = 0; i < 3000; ++i) expected += "  [Rectangle]\t\n";
    EXPECT_EQ(big, expected);

    // Both the child too many and the missing Keep layout matter here: a clean-up after the error
    // would have T_Keep.txt to delete.
    writeFile(input(), bigExport(3001, ""));
    ProcessResult result = run({"--clean"});
    EXPECT_EQ(result.code, 1);
    EXPECT_NE(result.err.find("\xE2\x9D\x8C Error: Too many layoutobjects"), std::string::npos) << result.err;
    EXPECT_EQ(readFile(solution() / "Debugg" / "DebuggText.xml"), "");
    EXPECT_EQ(readFile(solution() / "Debugg" / "LoggText.txt"), "");
    std::string body = "[Portal]\t\n";
    for (int i = 0; i < 3001; ++i) body += "  [Rectangle]\t\n";
    EXPECT_EQ(readFile(solution() / "Debugg" / "outpuText.txt"), body);
    // --clean removed nothing, and the layout of the broken run was not rewritten.
    EXPECT_TRUE(fs::exists(solution() / "Layouts" / "T_Keep.txt"));
    EXPECT_EQ(readFile(solution() / "Layouts" / "T_Big.txt"), big);

    // In the first folder old layout files hide whether the broken run wrote any; an untouched
    // folder shows that it wrote none.
    ProcessResult fresh = run({}, "fresh");
    EXPECT_EQ(fresh.code, 1);
    EXPECT_FALSE(fs::exists(solution("fresh") / "Layouts"));
    EXPECT_TRUE(fs::exists(solution("fresh") / "Debugg" / "outpuText.txt"));
}

TEST_F(SaveAsXmlLayoutLimits, DeepNestingEndsWithTheDepthError) {
    // Far beyond the limit on purpose, to show that even an extreme depth ends with a message and
    // exit code 1. The XML is well formed, so the depth is the reason for the refusal.
    constexpr int levels = 100000;
    std::string xml = "<?xml version=\"1.0\"?>\n<FMSaveAsXML File=\"Sales.fmp12\"><LayoutCatalog><Layout "
                      "name=\"Deep\"><TableOccurrenceReference name=\"T\"/><PartsList><Part type=\"Body\"><ObjectList>";
    // One level needs 23 bytes to open and 15 to close, so 48 for each leaves room and the string
    // does not have to grow again.
    xml.reserve(xml.size() + levels * 48);
    for (int i = 0; i < levels; ++i) xml += "<LayoutObject type=\"G\">";
    for (int i = 0; i < levels; ++i) xml += "</LayoutObject>";
    xml += "</ObjectList></Part></PartsList></Layout></LayoutCatalog></FMSaveAsXML>\n";
    writeFile(input(), xml);
    ProcessResult result = run();
    EXPECT_EQ(result.code, 1);
    EXPECT_NE(result.err.find("\xE2\x9D\x8C Error: Layout objects nested deeper than 256 levels in layout \"Deep\""),
              std::string::npos)
        << result.err;
    // Unlike too many objects, too deep a nesting ends the run without debug files.
    EXPECT_FALSE(fs::exists(solution() / "Debugg"));
    EXPECT_FALSE(fs::exists(solution() / "Layouts"));
}

TEST_F(SaveAsXmlLayoutLimits, CleanRemovesOnlyTheLayoutThatLeftTheExport) {
    auto catalogue = [](bool withOld) {
        return exportXml("<LayoutCatalog>" + layout("Stay", table("T") + menuSet("2", "S")) +
                         (withOld ? layout("Old", table("T")) : "") + "</LayoutCatalog>");
    };
    writeFile(input(), catalogue(true));
    ASSERT_EQ(run().code, 0);
    ASSERT_TRUE(fs::exists(solution() / "Layouts" / "T_Old.txt"));
    ProcessResult again = run();
    // The four files are the two layouts, the list of layouts without a menu set and the version
    // data.
    EXPECT_NE(again.out.find("written: 0, unchanged: 4 "), std::string::npos) << again.out;
    writeFile(input(), catalogue(false));
    ProcessResult result = run({"--clean"});
    ASSERT_EQ(result.code, 0) << result.err;
    EXPECT_FALSE(fs::exists(solution() / "Layouts" / "T_Old.txt"));
    // The list holds no layout in either run, yet it is written each time and so must survive the
    // clean-up.
    for (const char* kept : {"Layouts/T_Stay.txt", "MenuSets/--- LayoutsWithoutMenus.layoutlist.txt",
                             "FileInfo/FileVersionData.txt"})
        EXPECT_TRUE(fs::exists(solution() / kept)) << kept;
}

}  // namespace
