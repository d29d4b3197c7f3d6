// The test export that holds every catalogue the splitter reads (data/full_export/Sales.xml), split by the
// Morvex program and compared whole with the tree checked in beside it: every file, its bytes and no other file.
// Also in the other order of the layout and menu-set catalogues, on a second run, and after a layout left the
// export.
#include "save_as_xml_test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>

namespace fs = std::filesystem;
using namespace morvex_saveasxml_test;
using namespace morvex_test;

namespace {

const fs::path fixture = fs::path(MORVEX_SAVEASXML_TEST_DATA) / "full_export";
const std::string withoutMenus = "MenuSets/--- LayoutsWithoutMenus.layoutlist.txt";
const std::string withoutMenusSecond = "MenuSets/--- LayoutsWithoutMenus.layoutlist_1.txt";

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    size_t at = text.find(from);
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// The element of the export that begins with start and ends with the first end after it, both included.
std::string element(const std::string& xml, const std::string& start, const std::string& end) {
    size_t from = xml.find(start);
    size_t to = xml.find(end, from);
    if (from == std::string::npos || to == std::string::npos) {
        ADD_FAILURE() << "no " << start << " in the export";
        return {};
    }
    return xml.substr(from, to + end.size() - from);
}

std::string without(std::string xml, const std::string& part) { return replaced(std::move(xml), part, ""); }

class SaveAsXmlFullExport : public TempFolderTest {
protected:
    fs::path input() const { return dir / "Sales.xml"; }
    fs::path solution() const { return dir / "out" / "Sales"; }

    // Writes the export with a fixed modification time, 2024-03-05 22:30:15 UTC.
    void writeExport(const std::string& xml) {
        using namespace std::chrono;
        writeFile(input(), xml);
        fs::last_write_time(input(), file_clock::from_sys(sys_days{year{2024} / 3 / 5} + 22h + 30min + 15s));
    }
    ProcessResult run(std::vector<std::string> extra = {}) {
        ZoneOverride zone("UTC0");
        std::vector<std::string> arguments{"-i", input().string(), "-f", (dir / "out").string()};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        return runMorvex(arguments, dir);
    }
    // The checked-in tree, with the paths of this run in FileVersionData.txt.
    std::map<std::string, std::string> expectedTree() const {
        std::map<std::string, std::string> tree = zevtest::treeContents(fixture / "expected");
        std::string& info = tree["FileInfo/FileVersionData.txt"];
        info = replaced(replaced(info, "@XML_PATH@", input().string()), "@TARGET_PATH@", solution().string());
        return tree;
    }
    // Every expected file with its bytes, and no other file.
    void expectTree(const std::map<std::string, std::string>& expected) const {
        std::map<std::string, std::string> written = zevtest::treeContents(solution());
        std::vector<std::string> expectedNames;
        for (const auto& [name, bytes] : expected) {
            expectedNames.push_back(name);
            auto found = written.find(name);
            if (found != written.end()) {
                EXPECT_EQ(found->second, bytes) << name;
            }
        }
        EXPECT_EQ(zevtest::treeFiles(solution()), expectedNames);
    }
};

TEST_F(SaveAsXmlFullExport, SplitsIntoTheExpectedTreeKeepsItAndCleansOnlyTheLayoutThatLeft) {
    const std::string xml = readFile(fixture / "Sales.xml");
    writeExport(xml);
    ProcessResult first = run({"--git-auto-commit", "Split"});
    ASSERT_EQ(first.code, 0) << first.err;
    EXPECT_EQ(first.err.find("\xE2\x9D\x8C"), std::string::npos) << first.err;  // git may give hints there
    // Every catalogue reached its handler, in the order of the export, with its console line and count.
    EXPECT_EQ(first.out.rfind("INFO: The FMSaveAsXML format is in Beta\n>>> Parsing Solution:Sales.fmp12\n\n"
                              ">>> Metadata Catalog - Skipping\n"
                              ">>> Base Table Catalog - Tables\n"
                              ">>> Base Table Catalog - Fields\n\r1\r2\r"
                              ">>> Parsing Relationship catalog\n"
                              ">>> Value List Catalog\n\r1\r2\r3\r4\r5\r"
                              ">>> Script Catalog\n"
                              ">>> Parsing Theme Catalog\n"
                              ">>> Layout Catalog\n\r1/2\r2/2\r3/2\r4/2\r5/2\r6/2\r7/2\r8/2\r"
                              ">>> Parsing Custom Menus Catalog\n\r1\r2\r3\r4"
                              ">>> Parsing Custom Menu Set Catalog\n\r5\r6\r"
                              ">>> Script Catalog - Steps\n\r1\r2\r3\r"
                              ">>> Parsing Custom Functions Catalog\n"
                              ">>> Value List Catalog - Options\n"
                              ">>> PasteIndexList Catalog - Skipping\n"
                              "Files generated: 23 - written: 23, unchanged: 0 (0.0% unchanged)\n",
                              0),
              0u)
        << first.out;
    expectTree(expectedTree());

    ProcessResult second = run({"--git-auto-commit", "Split"});
    ASSERT_EQ(second.code, 0) << second.err;
    EXPECT_NE(second.out.find("Files generated: 23 - written: 0, unchanged: 23 (100.0% unchanged)\n"),
              std::string::npos)
        << second.out;
    EXPECT_EQ(gitOutput(dir / "out", {"status", "--porcelain"}), "");

    writeExport(without(xml, element(xml, "<Layout id=\"8\" name=\"Start\">", "</Layout>")));
    ProcessResult clean = run({"--clean"});
    ASSERT_EQ(clean.code, 0) << clean.err;
    std::map<std::string, std::string> expected = expectedTree();
    expected.erase("Layouts/Contacts_Start.txt");
    expectTree(expected);
}

// The list of layouts without a menu set is written at the start of the set catalogue with the layouts read by
// then, and at the end of the layout catalogue; the second write of the run takes the numbered name. The set
// files come after the whole export and list their layouts in either order.
TEST_F(SaveAsXmlFullExport, MenuSetCatalogueBeforeTheLayoutCatalogue) {
    const std::string xml = readFile(fixture / "Sales.xml");
    const std::string sets = element(xml, "<CustomMenuSetCatalog", "</CustomMenuSetCatalog>\n");
    writeExport(replaced(without(xml, sets), "<LayoutCatalog", sets + "<LayoutCatalog"));
    ProcessResult result = run();
    ASSERT_EQ(result.code, 0) << result.err;
    EXPECT_EQ(result.err, "");
    std::map<std::string, std::string> expected = expectedTree();
    expected[withoutMenusSecond] = expected[withoutMenus];
    expected[withoutMenus] = rule + "// List of layouts not connected to any MenuSet\n" + rule;
    expectTree(expected);
    EXPECT_NE(readFile(solution() / "MenuSets" / "Main.txt").find("\tLayout: Invoice ( Invoices )\n"), std::string::npos);
    EXPECT_NE(readFile(solution() / "MenuSets" / "Reports.txt").find("\tLayout: Invoice Detail ( Invoices )\n"),
              std::string::npos);
}

}  // namespace
