// The Morvex program on FMSaveAsXML exports: the target folder, second runs, --clean, -t, -b, git, and the
// orderly end of hostile or broken exports.
#include "save_as_xml_test_support.h"
#include "morvex/text_utils.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace morvex_saveasxml_test;
using namespace morvex_test;

namespace {

// Builds small exports as strings, writes one into the test's temporary folder, runs the Morvex
// program on it and judges the exit code, both output streams and the files on disk. The steps
// elements made here refer by UUID to catalogue entries that the callers write, and each test then
// passes the whole export through the fixture's input path. Where a test runs the program more
// than once the order matters, because a later run is measured against the tree and the git
// repository that the earlier one left behind.
std::string script(const std::string& name, const std::string& uuid, const std::string& calculation) {
    return "<Script><ScriptReference name=\"" + name + "\" UUID=\"" + uuid +
           "\"/><ObjectList><Step enable=\"True\" name=\"Set Variable\"><ParameterValues><Parameter "
           "type=\"Variable\"><Name value=\"$x\"/><Calculation><Text>" + calculation +
           "</Text></Calculation></Parameter></ParameterValues></Step></ObjectList></Script>\n";
}

// Scripts A, B and C in folder "Tools"; withB false leaves B out of the steps.
std::string salesExport(bool withB) {
    // The catalogue lists A, B and C in both variants, so with withB false B is still announced
    // but has no steps, and that is enough for its file to count as gone. The calculation of A
    // carries the _() call that the -t test looks for, while B and C hold plain numbers.
    return exportXml("<Structure><AddAction><ScriptCatalog><Script name=\"Tools\" isFolder=\"True\"><UUID>F</UUID>"
                     "</Script><Script name=\"A\"><UUID>A1</UUID></Script><Script name=\"B\"><UUID>B1</UUID>"
                     "</Script><Script name=\"C\"><UUID>C1</UUID></Script></ScriptCatalog>\n<StepsForScripts>\n" +
                     script("A", "A1", "_(\"Hello from a script\")") + (withB ? script("B", "B1", "2") : "") +
                     script("C", "C1", "3") + "</StepsForScripts></AddAction></Structure>");
}

class SaveAsXmlRun : public TempFolderTest {
protected:
    fs::path input() const { return dir / "Sales.fmp12.xml"; }
    // Just the last extension is dropped from the input name: Sales.fmp12.xml gives the folder
    // Sales.fmp12.
    fs::path solution() const { return dir / "out" / "Sales.fmp12"; }
    ProcessResult run(std::vector<std::string> extra = {}) {
        std::vector<std::string> arguments{"-i", input().string(), "-f", (dir / "out").string()};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        return runMorvex(arguments, dir);
    }
};

// The three runs build on each other: the first fills the folder and commits, and the next two
// must find nothing to write.
TEST_F(SaveAsXmlRun, SplitsIntoTheFolderOfTheFileStemAndASecondRunChangesNothing) {
    writeFile(input(), salesExport(true));
    ProcessResult first = run({"--git-auto-commit", "Split"});
    ASSERT_EQ(first.code, 0) << first.err;
    // rfind with position 0 can match at the very start alone, so this is a prefix test that
    // leaves the rest of the output open. The doubled .fmp12 is expected, since the file stem
    // already ends in it.
    EXPECT_EQ(first.out.rfind("INFO: The FMSaveAsXML format is in Beta\n>>> Parsing Solution:Sales.fmp12.fmp12\n\n"
                              ">>> Script Catalog\n>>> Script Catalog - Steps\n\r1\r2\r3\r"
                              "Files generated: 4 - written: 4, unchanged: 0 (0.0% unchanged)\n", 0),
              0u) << first.out;
    // The elapsed time differs from run to run, so the search stops just before it.
    EXPECT_NE(first.out.find("\n\xE2\x9C\x85 Done. Executed in "), std::string::npos);
    EXPECT_EQ(readFile(solution() / "Scripts" / "B.txt"),
              rule + "// Script: B\n// Group: Tools\n" + rule + "\nSet Variable [ $x; Value:2 ]\n");
    // Git tracks five files although the program counts four: three scripts and the version data
    // make up the count, and .gitattributes lies outside the solution folder.
    EXPECT_EQ(gitOutput(dir / "out", {"ls-files"}),
              ".gitattributes\nSales.fmp12/FileInfo/FileVersionData.txt\nSales.fmp12/Scripts/A.txt\n"
              "Sales.fmp12/Scripts/B.txt\nSales.fmp12/Scripts/C.txt\n");

    ProcessResult second = run({"--git-auto-commit", "Split"});
    ASSERT_EQ(second.code, 0) << second.err;
    EXPECT_NE(second.out.find("Files generated: 4 - written: 0, unchanged: 4 (100.0% unchanged)\n"), std::string::npos)
        << second.out;
    // Empty porcelain output means that no tracked file was modified and no untracked file
    // appeared.
    EXPECT_EQ(gitOutput(dir / "out", {"status", "--porcelain"}), "");

    // -b changes nothing for this format.
    ProcessResult alternate = run({"-b"});
    ASSERT_EQ(alternate.code, 0) << alternate.err;
    EXPECT_NE(alternate.out.find("written: 0, unchanged: 4 "), std::string::npos);
    // This run had no --git-auto-commit, so a file it had changed or added would still show up
    // here.
    EXPECT_EQ(gitOutput(dir / "out", {"status", "--porcelain"}), "");
}

TEST_F(SaveAsXmlRun, CleanRemovesOnlyTheScriptThatLeftTheExport) {
    writeFile(input(), salesExport(true));
    // This run puts B.txt on disk; without it the later check for its absence would prove nothing.
    ASSERT_EQ(run().code, 0);
    // The input keeps its name, so both runs share one solution folder.
    writeFile(input(), salesExport(false));
    ProcessResult result = run({"--clean"});
    ASSERT_EQ(result.code, 0) << result.err;
    EXPECT_FALSE(fs::exists(solution() / "Scripts" / "B.txt"));
    for (const char* kept : {"A.txt", "C.txt"}) EXPECT_TRUE(fs::exists(solution() / "Scripts" / kept)) << kept;
    EXPECT_TRUE(fs::exists(solution() / "FileInfo" / "FileVersionData.txt"));
}

TEST_F(SaveAsXmlRun, HarvestsTextsOfScriptSteps) {
    writeFile(input(), salesExport(true));
    ProcessResult result = run({"-t"});
    ASSERT_EQ(result.code, 0) << result.err;
    // The template is written beside the solution folder, not inside it.
    fs::path pot = dir / "out" / "TranslationFiles" / "messages.pot";
    EXPECT_NE(readFile(pot).find("msgid \"Hello from a script\""), std::string::npos);
    // msgfmt parses the template as a real consumer would; its compiled result is thrown away and
    // the exit code alone counts.
    EXPECT_EQ(runProcess({"msgfmt", "--check", "-o", "/dev/null", pot.string()}).code, 0);
}

// The texts are harvested as FileMaker hands them to _: a pilcrow and a return typed in the literal are returns.
TEST_F(SaveAsXmlRun, HarvestsTextsAsFileMakerPassesThem) {
    // In this XML &amp; is FileMaker's joining operator and &#13; a carriage return. One return
    // stands inside a literal and must be harvested; two stand between tokens, one of them between
    // the parenthesis and its literal, and must not disturb the harvest. A backslash before the
    // pilcrow keeps it as a character, whereas the one in C:\temp precedes no special character
    // and stays.
    writeFile(input(), exportXml("<Structure><AddAction><ScriptCatalog><Script name=\"A\"><UUID>A1</UUID></Script>"
                                 "</ScriptCatalog>\n<StepsForScripts>\n" +
                                 script("A", "A1",
                                        "_(\"Zeile 1\xC2\xB6Zeile 2\") &amp; _(\"Erste Zeile&#13;Zweite Zeile\") &amp;&#13;"
                                        "_(&#13;\"Pilcrow \\\xC2\xB6 kept\") &amp; _(\"Quote \\\" and \\\\ backslash\") &amp; "
                                        "_(\"C:\\temp\") &amp; _(\"Plain\")") +
                                 "</StepsForScripts></AddAction></Structure>"));
    ProcessResult result = run({"-t"});
    ASSERT_EQ(result.code, 0) << result.err;
    fs::path pot = dir / "out" / "TranslationFiles" / "messages.pot";
    const std::string text = readFile(pot);
    // The C++ escapes hide one level: "\\r" here is a backslash and an r in the template. The
    // closing quote and line feed in each entry make sure that the whole msgid matches, not just
    // its beginning.
    for (const char* msgid : {"msgid \"Zeile 1\\rZeile 2\"\n", "msgid \"Erste Zeile\\rZweite Zeile\"\n",
                              "msgid \"Pilcrow \xC2\xB6 kept\"\n", "msgid \"Quote \\\" and \\\\ backslash\"\n",
                              "msgid \"C:\\\\temp\"\n", "msgid \"Plain\"\n"})
        EXPECT_NE(text.find(msgid), std::string::npos) << msgid << "\n" << text;
    EXPECT_EQ(text.find("\xC2\xB6Zeile"), std::string::npos) << text;
    EXPECT_EQ(runProcess({"msgfmt", "--check", "-o", "/dev/null", pot.string()}).code, 0);
}

// A file named "..xml" would make the output folder itself the solution folder.
TEST_F(SaveAsXmlRun, RefusesAStemThatIsNoFolderOfItsOwn) {
    writeFile(dir / "..xml", salesExport(true));
    // The stem of "..xml" is a single dot, so out/. would be out itself and --clean would then
    // work on everything in it.
    ProcessResult result = runMorvex({"-i", (dir / "..xml").string(), "-f", (dir / "out").string(), "--clean"}, dir);
    EXPECT_EQ(result.code, 1);
    EXPECT_EQ(result.out, "INFO: The FMSaveAsXML format is in Beta\n");
    EXPECT_EQ(result.err, "\xE2\x9D\x8C Invalid solution name for \"" + (dir / "..xml").string() + "\": \"..xml\"\n");
    // The refusal comes before the output folder is created.
    EXPECT_FALSE(fs::exists(dir / "out"));
}

// A layout whose file name would be longer than the file system's 255 bytes is written under a shortened name,
// cut on a character boundary; the objects after it are written too.
TEST_F(SaveAsXmlRun, AFileNameTooLongForTheFileSystemIsShortened) {
    // Each character takes three bytes in UTF-8, so the layout name has 20 * 6 = 120 bytes and the
    // table name 25 * 6 = 150. With the underscore and ".txt" the file name comes to 150 + 1 + 120
    // + 4 = 275 bytes, 20 over the limit.
    std::string layoutName, tableName;
    for (int i = 0; i < 20; ++i) layoutName += "\xE6\x98\x8E\xE7\xB4\xB0";  // 明細
    for (int i = 0; i < 25; ++i) tableName += "\xE8\xAB\x8B\xE6\xB1\x82";   // 請求
    const std::string layouts =
        "<LayoutCatalog>\n<Layout id=\"1\" name=\"" + layoutName + "\"><TableOccurrenceReference id=\"7\" name=\"" +
        tableName + "\"/></Layout>\n<Layout id=\"2\" name=\"Next\"><TableOccurrenceReference id=\"8\" name=\"T\"/>"
        "</Layout>\n</LayoutCatalog>\n";
    std::string xml = salesExport(true);
    // The layouts go in front of the scripts, so the script files checked at the end are written
    // after the long name was dealt with.
    xml.insert(xml.find("<ScriptCatalog>"), layouts);
    writeFile(input(), xml);
    ProcessResult result = run();
    EXPECT_EQ(result.code, 0) << result.err;
    // Shortening is no error and leaves no message on the error stream.
    EXPECT_EQ(result.err, "");
    // Seven files are the four of the plain sales export, two layouts and the list of layouts
    // without a menu set.
    EXPECT_NE(result.out.find("Files generated: 7 - written: 7, unchanged: 0 (0.0% unchanged)\n"), std::string::npos)
        << result.out;
    const std::string longName = tableName + "_" + layoutName + ".txt";
    ASSERT_GT(longName.size(), 255u);
    const fs::path shortFile = solution() / "Layouts" / diskFileName(longName);
    EXPECT_LE(shortFile.filename().string().size(), 255u);
    // The 150 bytes of the table name fit below the limit, so they must survive whole at the
    // front.
    EXPECT_EQ(shortFile.filename().string().rfind(tableName, 0), 0u);
    EXPECT_TRUE(fs::is_regular_file(shortFile));
    for (const char* written : {"Layouts/T_Next.txt", "Scripts/A.txt", "Scripts/C.txt", "FileInfo/FileVersionData.txt"})
        EXPECT_TRUE(fs::exists(solution() / written)) << written;
}

// A broken export ends with the reader's error; what was written stays, and --clean removes nothing.
TEST_F(SaveAsXmlRun, TruncatedExportKeepsWhatWasWritten) {
    writeFile(input(), salesExport(true));
    ASSERT_EQ(run().code, 0);
    std::string full = salesExport(false);
    // The cut falls just before the steps of C and leaves the enclosing elements open. B is
    // missing from this export too, so a clean-up that ran in spite of the error would delete
    // B.txt and C.txt.
    std::string truncated = full.substr(0, full.find("<Script><ScriptReference name=\"C\""));
    writeFile(input(), truncated);
    ProcessResult result = run({"--clean"});
    EXPECT_EQ(result.code, 1);
    EXPECT_NE(result.err.find("\xE2\x9D\x8C Error: Parse error at line "), std::string::npos) << result.err;
    // The closing success line must be absent after an error.
    EXPECT_EQ(result.out.find("Done"), std::string::npos);
    for (const char* kept : {"Scripts/A.txt", "Scripts/B.txt", "Scripts/C.txt", "FileInfo/FileVersionData.txt"})
        EXPECT_TRUE(fs::exists(solution() / kept)) << kept;

    // An entity declaration is refused the same way.
    writeFile(input(), "<!DOCTYPE FMSaveAsXML [<!ENTITY e \"x\">]>\n<FMSaveAsXML File=\"Sales.fmp12\"><x>&e;</x></FMSaveAsXML>");
    // The folder still holds the files of the first run, so --clean again has something it could
    // wrongly remove.
    ProcessResult hostile = run({"--clean"});
    EXPECT_EQ(hostile.code, 1);
    EXPECT_NE(hostile.err.find("entity declarations are not accepted"), std::string::npos) << hostile.err;
    EXPECT_TRUE(fs::exists(solution() / "Scripts" / "A.txt"));
}

}  // namespace
