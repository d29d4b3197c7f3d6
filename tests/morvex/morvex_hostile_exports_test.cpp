// Morvex against exports no FileMaker user means to make: object names that would give hidden files or a
// ".git" folder, names longer than a file name may be, and attributes of many megabytes.
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace morvex_test;

namespace {

std::string xmlAttribute(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '&') out += "&amp;";
        else if (c == '"') out += "&quot;";
        else if (c == '<') out += "&lt;";
        else out += c;
    }
    return out;
}

struct Names {
    std::string table = "Orders", layout = "Order", script = "Print", function = "Net", theme = "Shop";
};

// A design report with one object of each named kind.
std::string reportNamed(const Names& names) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<FMPReport link=\"./R_fmp12.xml\" type=\"Report\" "
           "version=\"21.0.1\" creationTime=\"09:15:00\" creationDate=\"3/4/2024\">\n<File name=\"R.fmp12\" "
           "path=\"file:/R.fmp12\">\n<BaseTableCatalog><BaseTable id=\"129\" name=\"" + xmlAttribute(names.table) +
           "\" records=\"1\"><FieldCatalog><Field id=\"1\" name=\"Id\" dataType=\"Number\" fieldType=\"Normal\"/>"
           "</FieldCatalog></BaseTable></BaseTableCatalog>\n<LayoutCatalog><Layout id=\"1\" name=\"" +
           xmlAttribute(names.layout) + "\"><Table id=\"1\" name=\"" + xmlAttribute(names.table) +
           "\"/></Layout></LayoutCatalog>\n<ScriptCatalog><Script id=\"1\" name=\"" + xmlAttribute(names.script) +
           "\"><StepList><Step enable=\"True\" id=\"89\" name=\"# (comment)\"><StepText>hello</StepText></Step>"
           "</StepList></Script></ScriptCatalog>\n<CustomFunctionCatalog><CustomFunction id=\"1\" name=\"" +
           xmlAttribute(names.function) + "\" parameters=\"x\" visible=\"True\"><Calculation><![CDATA[x]]>"
           "</Calculation></CustomFunction></CustomFunctionCatalog>\n<ThemeCatalog><Theme name=\"" +
           xmlAttribute(names.theme) + "\" Group=\"G\" internalName=\"i\"><DefaultStyles><![CDATA[body { }]]>"
           "</DefaultStyles></Theme></ThemeCatalog>\n</File>\n</FMPReport>\n";
}

// Every file and folder below root, relative, folders with a trailing "/".
std::vector<std::string> treeEntries(const fs::path& root) {
    std::vector<std::string> names;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        std::string name = it->path().lexically_relative(root).generic_string();
        if (it->is_directory()) {
            if (it->path().filename() == ".git") it.disable_recursion_pending();
            name += "/";
        }
        names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

bool validUtf8(const std::string& text) {
    for (size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        size_t length = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (length == 0 || i + length > text.size()) return false;
        for (size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        i += length;
    }
    return true;
}

class MorvexHostileExport : public TempFolderTest {};

// A solution named ".git" splits into "_.git"; the output folder's repository is neither written into nor
// cleaned, with or without --clean.
TEST_F(MorvexHostileExport, ASolutionNamedDotGitLeavesTheRepositoryAlone) {
    writeFile(dir / "in" / "Summary.xml",
              "<FMPReport type=\"Summary\"><File name=\".git\" link=\"./r.xml\"/></FMPReport>");
    writeFile(dir / "in" / "r.xml", reportNamed({}));
    for (bool clean : {false, true}) {
        SCOPED_TRACE(clean ? "with --clean" : "without --clean");
        fs::path out = dir / (clean ? "cleaned" : "plain");
        writeFile(out / "notes.txt", "the user's own\n");
        gitOutput(out, {"init", "-q"});
        gitOutput(out, {"add", "notes.txt"});
        gitOutput(out, {"commit", "-q", "-m", "mine"});
        const std::vector<std::string> repository = zevtest::treeFiles(out / ".git");
        std::vector<std::string> arguments{"-i", (dir / "in" / "Summary.xml").string(), "-f", out.string()};
        if (clean) arguments.push_back("--clean");
        for (int run = 0; run < 2; ++run) {
            ProcessResult result = runMorvex(arguments);
            ASSERT_EQ(result.code, 0) << result.err;
            EXPECT_EQ(result.out.find("Removed obsolete file"), std::string::npos) << result.out;
        }
        EXPECT_EQ(zevtest::treeFiles(out / ".git"), repository);
        EXPECT_TRUE(fs::is_regular_file(out / "_.git" / "FileInfo" / "FileVersionData.txt"));
        EXPECT_TRUE(fs::is_regular_file(out / "_.git" / "Scripts" / "Print.txt"));
        EXPECT_EQ(gitOutput(out, {"log", "--format=%s"}), "mine\n");
    }
}

// --clean removes nothing below a git directory, even when the solution folder itself lies in one.
TEST_F(MorvexHostileExport, CleanNeverRemovesFromAGitDirectory) {
    writeFile(dir / "Sales_fmp12.xml", reportNamed({}));
    fs::path out = dir / "repo" / ".git" / "split";
    writeFile(out / "Sales" / "Scripts" / "Old.txt", "kept\n");
    ProcessResult result = runMorvex({"-i", (dir / "Sales_fmp12.xml").string(), "-f", out.string(), "--clean"});
    ASSERT_EQ(result.code, 0) << result.err;
    EXPECT_TRUE(fs::exists(out / "Sales" / "Scripts" / "Old.txt"));
    EXPECT_TRUE(fs::exists(out / "Sales" / "Scripts" / "Print.txt"));
}

// Names that would give hidden files or folders get a leading "_"; a second run finds every file again.
TEST_F(MorvexHostileExport, NamesStartingWithADotGiveVisibleFiles) {
    Names names;
    names.table = ".T";
    names.layout = "L";
    names.script = ".profile";
    names.function = ".git";
    names.theme = ".dark";
    writeFile(dir / "R_fmp12.xml", reportNamed(names));
    const std::vector<std::string> arguments{"-i", (dir / "R_fmp12.xml").string(), "-f", (dir / "out").string(),
                                             "--clean"};
    ProcessResult first = runMorvex(arguments);
    ASSERT_EQ(first.code, 0) << first.err;
    const fs::path solution = dir / "out" / "R";
    const std::vector<std::string> expected{
        "BaseTables/",
        "BaseTables/basetable..T.txt",
        "CustomFunctions/",
        "CustomFunctions/_.git.txt",
        "FileInfo/",
        "FileInfo/FileVersionData.txt",
        "Layouts/",
        "Layouts/_.T_L.txt",
        "Scripts/",
        "Scripts/_.profile.txt",
        "ThemeCatalog/",
        "ThemeCatalog/_.dark/",
        "ThemeCatalog/_.dark/_.dark.css",
        "ThemeCatalog/_.dark/_.dark.txt",
    };
    EXPECT_EQ(treeEntries(solution), expected);
    ProcessResult second = runMorvex(arguments);
    ASSERT_EQ(second.code, 0) << second.err;
    EXPECT_NE(second.out.find(" - written: 0, unchanged: 7 "), std::string::npos) << second.out;
    EXPECT_EQ(second.out.find("Removed obsolete file"), std::string::npos) << second.out;
    EXPECT_EQ(treeEntries(solution), expected);
}

// A name that would pass 255 bytes is cut on a character boundary and told apart by a hash of the whole
// name; one that fits is unchanged; a second run finds every file again.
TEST_F(MorvexHostileExport, LongNamesAreShortenedToUniqueFileNames) {
    std::string e128;
    for (int i = 0; i < 128; ++i) e128 += "\xC3\xA9";
    std::string cjk;
    for (int i = 0; i < 100; ++i) cjk += "\xE8\xA1\xA8";
    const std::string fits(251, 'f');  // with ".txt": 255 bytes
    const std::string longStem(300, 'a');
    struct Case {
        const char* label;
        Names names;
        std::string folder;  // where the long name's file lands
        std::string prefix;  // what its file name starts with
    };
    std::vector<Case> cases;
    cases.push_back({"layout of 128 e-acute", {}, "Layouts", "Orders_" + e128.substr(0, 100)});
    cases.back().names.layout = e128;
    cases.push_back({"CJK table and layout", {}, "Layouts", cjk.substr(0, 240)});
    cases.back().names.table = cjk;
    cases.back().names.layout = cjk;
    cases.push_back({"script of 300 bytes", {}, "Scripts", longStem.substr(0, 240)});
    cases.back().names.script = longStem;
    cases.push_back({"theme of 300 bytes", {}, "ThemeCatalog", longStem.substr(0, 240)});
    cases.back().names.theme = longStem;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        fs::path work = dir / c.label;
        writeFile(work / "R_fmp12.xml", reportNamed(c.names));
        const std::vector<std::string> arguments{"-i", (work / "R_fmp12.xml").string(), "-f", (work / "out").string()};
        ProcessResult first = runMorvex(arguments);
        ASSERT_EQ(first.code, 0) << first.err;
        EXPECT_EQ(first.err.find("Could not open for write"), std::string::npos) << first.err;
        std::vector<fs::path> made;
        for (const auto& entry : fs::directory_iterator(work / "out" / "R" / c.folder)) made.push_back(entry.path());
        ASSERT_EQ(made.size(), 1u);
        const std::string name = made[0].filename().string();
        EXPECT_LE(name.size(), 255u);
        EXPECT_GE(name.size(), 240u);
        EXPECT_TRUE(validUtf8(name)) << name;
        EXPECT_EQ(name.rfind(c.prefix, 0), 0u) << name;
        ProcessResult second = runMorvex(arguments);
        ASSERT_EQ(second.code, 0) << second.err;
        EXPECT_NE(second.out.find(" - written: 0, "), std::string::npos) << second.out;
    }

    // Two long names alike in their first 300 bytes, a name that just fits, and a long solution name.
    writeFile(dir / "two" / "Summary.xml", "<FMPReport type=\"Summary\"><File name=\"" + longStem +
                                               ".fmp12\" link=\"./a.xml\"/><File name=\"Fits.fmp12\" link=\"./b.xml\"/>"
                                               "</FMPReport>");
    Names first, second;
    first.script = longStem + " one";
    second.script = fits;
    writeFile(dir / "two" / "a.xml", reportNamed(first));
    writeFile(dir / "two" / "b.xml", reportNamed(second));
    ProcessResult result = runMorvex({"-i", (dir / "two" / "Summary.xml").string(), "-f", (dir / "two" / "out").string()});
    ASSERT_EQ(result.code, 0) << result.err;
    EXPECT_TRUE(fs::exists(dir / "two" / "out" / "Fits" / "Scripts" / (fits + ".txt")));
    std::vector<std::string> folders;
    for (const auto& entry : fs::directory_iterator(dir / "two" / "out")) folders.push_back(entry.path().filename());
    std::sort(folders.begin(), folders.end());
    ASSERT_EQ(folders.size(), 2u);
    EXPECT_EQ(folders[0], "Fits");
    EXPECT_EQ(folders[1].rfind(longStem.substr(0, 240), 0), 0u);
    EXPECT_LE(folders[1].size(), 255u);
}

// Two long names that differ only past the cut give two files.
TEST_F(MorvexHostileExport, LongNamesAlikeAtTheStartStayApart) {
    const std::string stem(300, 's');
    std::string scripts;
    for (const char* tail : {" one", " two"})
        scripts += "<Script id=\"1\" name=\"" + stem + tail + "\"><StepList/></Script>";
    std::string report = reportNamed({});
    report.replace(report.find("<ScriptCatalog>") + 15, 0, scripts);
    writeFile(dir / "R_fmp12.xml", report);
    ProcessResult result = runMorvex({"-i", (dir / "R_fmp12.xml").string(), "-f", (dir / "out").string()});
    ASSERT_EQ(result.code, 0) << result.err;
    std::vector<std::string> names = zevtest::treeFiles(dir / "out" / "R" / "Scripts");
    ASSERT_EQ(names.size(), 3u);  // the two long ones and Print.txt
    EXPECT_NE(names[1], names[2]);
    for (const std::string& name : names) EXPECT_LE(name.size(), 255u);
}

// A report whose one field has a name of the given size, or (asText) a comment element of that size.
void writeReportWithHugeValue(const fs::path& path, size_t bytes, bool asText = false) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<FMPReport link=\"./R_fmp12.xml\" type=\"Report\" "
           "version=\"21.0.1\" creationTime=\"09:15:00\" creationDate=\"3/4/2024\">\n<File name=\"R.fmp12\" "
           "path=\"file:/R.fmp12\"><BaseTableCatalog><BaseTable id=\"129\" name=\"Orders\" records=\"1\"><FieldCatalog>\n"
           "<Field id=\"1\" dataType=\"Text\" fieldType=\"Normal\" name=\"";
    out << (asText ? "Notes\"><Comment>" : "");
    const std::string line = "A long text, written over and over again. ";
    std::string block;
    while (block.size() < (1u << 20)) block += line;
    for (size_t left = bytes; left > 0;) {
        size_t n = std::min(left, block.size());
        out.write(block.data(), static_cast<std::streamsize>(n));
        left -= n;
    }
    out << (asText ? "</Comment></Field>" : "\"/>") << "\n</FieldCatalog></BaseTable></BaseTableCatalog></File></FMPReport>\n";
}

// A huge attribute costs what text content of its size costs (it cost the square of its size: at 16 MB some
// six times as much), in processor time, the best of two runs each.
TEST_F(MorvexHostileExport, AHugeAttributeCostsNoMoreThanTextOfItsSize) {
    auto splitCost = [&](bool asText) {
        fs::path input = dir / (asText ? "Text_fmp12.xml" : "Attribute_fmp12.xml");
        writeReportWithHugeValue(input, 16u << 20, asText);
        double best = 1e9;
        for (int round = 0; round < 2; ++round) {
            ProcessResult result = runProcess({"timeout", "300", MORVEX_PROGRAM, "-i", input.string(), "-f",
                                               (dir / ("out" + std::to_string(round))).string()});
            EXPECT_EQ(result.code, 0) << result.err;
            best = std::min(best, result.cpuSeconds);
        }
        return best;
    };
    const double text = splitCost(true), attribute = splitCost(false);
    EXPECT_LT(attribute, 1.5 * text) << "16 MB of text: " << text << " s, a 16 MB attribute: " << attribute << " s";
    // Both arrive whole.
    EXPECT_GT(fs::file_size(dir / "out0" / "Text" / "BaseTables" / "basetable.Orders.txt"), 16u << 20);
    EXPECT_GT(fs::file_size(dir / "out0" / "Attribute" / "BaseTables" / "basetable.Orders.txt"), 16u << 20);
}

// An attribute longer than any FileMaker object has is refused with a clear error.
TEST_F(MorvexHostileExport, AnAttributeLongerThan64MBIsRefused) {
    writeReportWithHugeValue(dir / "R_fmp12.xml", (64u << 20) + 1000);
    ProcessResult result = runProcess({"timeout", "120", MORVEX_PROGRAM, "-i", (dir / "R_fmp12.xml").string(), "-f",
                                       (dir / "out").string()});
    EXPECT_EQ(result.code, 1) << result.err;
    EXPECT_NE(result.err.find("Parse error at line 4, column 0: a tag, attribute or comment longer than 64 MB is not accepted"),
              std::string::npos)
        << result.err;
    EXPECT_FALSE(fs::exists(dir / "out" / "R" / "BaseTables"));
}

}  // namespace
