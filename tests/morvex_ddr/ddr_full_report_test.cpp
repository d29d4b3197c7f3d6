// One report with every catalogue, split by the Morvex program: exactly the files and bytes expected, an
// unchanged tree on the second run, and --clean removing only the files no longer produced.
#include "ddr_test_support.h"

#include <gtest/gtest.h>

#include <map>

namespace fs = std::filesystem;
using namespace morvex_ddr_test;
using namespace morvex_test;

namespace {

// The macro has to be a string set by the build. The report is only copied from there, so a test
// can change its copy freely.
const std::string shopPath = std::string(MORVEX_DDR_TEST_DATA) + "/Shop_fmp12.xml";

// Maps each path below the solution folder to its full content. The version file is left out,
// because the test compares only its beginning; with it, the 11 entries here make the 12 files the
// program reports.
std::map<std::string, std::string> expectedShopFiles() {
    // Both ends of the relationship repeat these lines, so they are shared; only the heading
    // differs, with >> on the Orders side and << on the Lines side.
    const std::string orderLists = "\t\tPredicatelist:\n\t\tOrders::OrderID *Equal* Lines::OrderID\n"
                                   "\t\tSortlist:\n\t\tLines::Position (Ascending)\n";
    const std::string printItem = "\t\t\"Print\"\t[\xE2\x8C\x98P]\tAction: Perform Script [ \xE2\x80\x9CPrint Order\xE2\x80\x9D ]\n";
    // In the script text the literal is split before EUR because a hexadecimal escape takes in
    // every hex digit that follows: without the split, \x9C and the E would be read as one number.
    // In the layout, a tab marks objects that lie inside a group or a portal. The order of the
    // entries does not matter, since the map sorts them by path.
    return {
        {"BaseTables/basetable.Orders.txt",
         rule + "// Base Table: Orders\n" + rule +
             "[1]\tOrderID\t (Number, Normal )\n\t\tAutoenter value: Serial\n"
             "\t\tSerial number: XXXXXX, increment: 1, Generate: OnCreation\n"
             "[2]\tTotal\t (Unstored, Number, Calculated ) := Sum ( Lines::Amount )\n"
             "# Shown on every invoice\n[3]\tgCurrency\t (Global, Text, Normal )\n"},
        {"Relationships/Relationships.txt",
         rule + "// Relationships: Shop.fmp12\n// [CD] = Cascade Delete, [CC] = Cascade Create, [CC/CD] = both\n" +
             rule + "\nTable: Lines\tBaseTable: Lines\tFile: Stock\n" +
             "\n\tRelationship (right side): Lines [CC] << Orders [CD]\n" + orderLists +
             "\nTable: Orders\tBaseTable: Orders\tFile: Shop.fmp12\n" + "\n\tRelationship: Orders [CD] >> Lines [CC]\n" +
             orderLists},
        {"Layouts/Orders_Order.txt",
         rule + "// Layout: Order\n// Group: Sales\n// Table: Orders, ID:1\n// Menu Set: Shop Menus, ID:5\n" + rule +
             "[Group]\t, Bounds (T/L/B/R):(10,10,40,200)  --\n"
             "\t[Field], name=\xC2\xABTotal\xC2\xBB\tOrders::Total, Bounds (T/L/B/R):(12,12,30,100)  --\n"
             "\t[Button]\t Button action: Perform Script [ \xE2\x80\x9CPrint Order\xE2\x80\x9D ], "
             "Bounds (T/L/B/R):(12,110,30,190)  --\n"
             "[Portal], name=\xC2\xABLinesPortal\xC2\xBB\t, Bounds (T/L/B/R):(50,10,150,300)  --\n"
             "\t[Field]\tLines::Position, ValueList: Positions, Bounds (T/L/B/R):(52,12,70,290)  --\n"
             "\n"},
        {"ValueLists/ValueLists.txt",
         rule + "// VALUE LISTS: Shop.fmp12\n" + rule +
             "[Colours]\tType: External\tExt. name:AllColours From file: Stock\n\n"
             "[Positions]\tType: Field\n\tShow records from:\n\tLines::Position ( Sorted )\n\n"
             "[YesNo]\tType: Custom\n\tValues:\n\tYes\n\tNo\n\n"},
        {"Scripts/Print Order.txt",
         rule + "// Script: Print Order\n// Group: Orders / Printing\n" + rule +
             "\n  If [ IsEmpty ( Orders::Total ) ]\n"
             "Insert Text [ Select; Target: Orders::gCurrency; \xE2\x80\x9C" "EUR\xE2\x80\x9D ]\n"
             "  End If\n"},
        {"CustomFunctions/Net.txt", rule + "// Custom Function: Net\n// Parameters: \n//     gross\n//     rate\n" +
                                        rule + "\tgross / ( 1 + rate )\n\n" + rule + "\n"},
        {"MenuSets/--- LayoutsWithoutMenus.layoutlist.txt",
         rule + "// List of layouts not connected to any MenuSet\n" + rule},
        {"MenuSets/Shop Menus.txt", rule + "// Menu set: Shop Menus, ID: 5\n" + rule + "Menu List: \n\tOrders, ID: 10\n" +
                                        printItem + "\n" + rule + "// List of layouts using this menu-set\n" + rule +
                                        "\tLayout: Order ( Orders )\n"},
        {"CustomMenus/Orders.txt", rule + "// Custom menu: Orders, ID: 10\n" + rule + "Menu Items: \n" + printItem},
        {"ThemeCatalog/Shop Theme/Shop Theme.txt",
         shortRule + "// Theme: Shop Theme, Group: Shop, Internal name: com.example.shop\n// CSS: Shop Theme.css\n" +
             shortRule + "Custom styles\n//\xC2\xA0----------------------\nTitle\nDefault styles (See the CSS)\n"},
        {"ThemeCatalog/Shop Theme/Shop Theme.css",
         "\n/* Style: Title */\n.title { font-size: 18pt; }\n\n/* Default Styles */\nbody { margin: 0; }\n"},
    };
}

class DdrFullReport : public TempFolderTest {
protected:
    // The program creates the folder Shop inside the one given with -f, so both tests look for
    // results here.
    fs::path solution() const { return dir / "out" / "Shop"; }
    // Reads the tree from disk at each call, so a result is a snapshot and must be taken again
    // after another run.
    std::map<std::string, std::string> writtenFiles() const { return zevtest::treeContents(solution()); }
};

TEST_F(DdrFullReport, SplitsIntoExactlyTheExpectedTreeAndKeepsItOnTheSecondRun) {
    fs::copy(shopPath, dir / "Shop_fmp12.xml");
    const std::vector<std::string> arguments = {"-i", (dir / "Shop_fmp12.xml").string(), "-f", (dir / "out").string()};
    ProcessResult first = runMorvex(arguments, dir);
    ASSERT_EQ(first.code, 0) << first.err;
    EXPECT_EQ(first.err, "");

    std::map<std::string, std::string> files = writtenFiles();
    // Indexing a map adds an empty string for a missing key, so an absent file shows up as a
    // failed comparison below and not as a crash.
    std::string info = files["FileInfo/FileVersionData.txt"];
    // Searching backwards from position 0 can match only at the very start, which makes this a
    // prefix check; whatever follows the solution name is not compared.
    EXPECT_EQ(info.rfind("FMPReport File version: 21.0.1\nGenerated by FileMaker Pro version: 21.0.1\n"
                         "Creation date: 3/4/2024\nCreation time: 09:15:00\n\nMorvex version: 1.4.1\n"
                         "Solution name: Shop.fmp12\n",
                         0),
              0u);
    files.erase("FileInfo/FileVersionData.txt");
    std::map<std::string, std::string> expected = expectedShopFiles();
    // A missing file reads as an empty string here and fails, since none of the expected contents
    // is empty. The comparison of names afterwards catches files that should not be there.
    for (const auto& [path, content] : expected) EXPECT_EQ(files[path], content) << path;
    std::vector<std::string> writtenNames, expectedNames;
    for (const auto& entry : files) writtenNames.push_back(entry.first);
    for (const auto& entry : expected) expectedNames.push_back(entry.first);
    EXPECT_EQ(writtenNames, expectedNames);
    EXPECT_NE(first.out.find("Files generated: 12 - written: 12, unchanged: 0 (0.0% unchanged)\n"), std::string::npos);

    // Taken before the second run: equal times afterwards show that a file with unchanged content
    // is left alone and not rewritten with the same bytes.
    auto stamp = fs::last_write_time(solution() / "Scripts" / "Print Order.txt");
    ProcessResult second = runMorvex(arguments, dir);
    ASSERT_EQ(second.code, 0) << second.err;
    EXPECT_NE(second.out.find("Files generated: 12 - written: 0, unchanged: 12 (100.0% unchanged)\n"),
              std::string::npos)
        << second.out;
    EXPECT_EQ(fs::last_write_time(solution() / "Scripts" / "Print Order.txt"), stamp);
}

// A renamed script and a removed catalogue leave stale files that --clean removes; the user's own file in the
// solution folder stays.
TEST_F(DdrFullReport, CleanRemovesOnlyFilesNoLongerProduced) {
    fs::copy(shopPath, dir / "Shop_fmp12.xml");
    const std::vector<std::string> arguments = {"-i", (dir / "Shop_fmp12.xml").string(), "-f", (dir / "out").string(),
                                                "--clean"};
    // The first run already uses --clean, so the option must also work when there is nothing to
    // remove.
    ASSERT_EQ(runMorvex(arguments, dir).code, 0);
    // Written between the runs and not produced by the program, so the cleaning has to tell it
    // apart from its own old files.
    writeFile(solution() / "notes.txt", "the user's own");

    std::string report = readFile(dir / "Shop_fmp12.xml");
    // The searched text is 19 characters long: 6 for name and its opening quote, 11 for Print
    // Order and 2 for the end. Only the first match is replaced, and a different length would
    // damage the tag.
    report.replace(report.find("name=\"Print Order\">"), 19, "name=\"Print Invoice\">");
    size_t themeStart = report.find("<ThemeCatalog>");
    // The closing tag has 15 characters; adding them removes it together with the rest of the
    // catalogue, so the report stays well formed.
    size_t themeEnd = report.find("</ThemeCatalog>") + 15;
    report.erase(themeStart, themeEnd - themeStart);
    writeFile(dir / "Shop_fmp12.xml", report);

    ProcessResult result = runMorvex(arguments, dir);
    ASSERT_EQ(result.code, 0) << result.err;
    EXPECT_FALSE(fs::exists(solution() / "Scripts" / "Print Order.txt"));
    EXPECT_TRUE(fs::exists(solution() / "Scripts" / "Print Invoice.txt"));
    EXPECT_FALSE(fs::exists(solution() / "ThemeCatalog" / "Shop Theme" / "Shop Theme.css"));
    // Cleaning deletes files but leaves the emptied folder in place.
    EXPECT_TRUE(fs::is_directory(solution() / "ThemeCatalog" / "Shop Theme"));
    EXPECT_TRUE(fs::exists(solution() / "notes.txt"));
    // Of the first 12 files, two theme files are gone and one script has been swapped for another,
    // which leaves 10; the user's notes make 11.
    EXPECT_EQ(writtenFiles().size(), 11u);
    EXPECT_NE(result.out.find("Removed obsolete file: \"" + (solution() / "Scripts" / "Print Order.txt").string()),
              std::string::npos);
    // Only the renamed script is new, so 1 of 10 files is written and the other 9 give 90.0%. The
    // notes are not part of these numbers.
    EXPECT_NE(result.out.find("Files generated: 10 - written: 1, unchanged: 9 (90.0% unchanged)\n"),
              std::string::npos)
        << result.out;
}

}  // namespace
