// The Morvex program as users run it: options, streams, exit codes, a whole split with git, and --scan.
#include "test_support.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace morvex_test;

namespace {

// Folder with the sample exports. Tests copy what they need into their own temporary folder first,
// because without -f the program writes a "split" folder beside its input.
const fs::path testData = MORVEX_TEST_DATA;

// Arguments are handled from left to right, so --version ends the run before --bogus is looked at.
// UsageErrors has the same two options in the opposite order, and there the unknown one wins.
TEST(MorvexCommandLine, InformationOptionsEndTheRunAtOnce) {
    ProcessResult version = runMorvex({"--version", "--bogus"});
    EXPECT_EQ(version.code, 0);
    EXPECT_EQ(version.out, "Morvex v1.4.1\n");
    ProcessResult devinfo = runMorvex({"--devinfo"});
    EXPECT_EQ(devinfo.out, "The FMSaveAsXML format is in Beta\n");
    ProcessResult help = runMorvex({"-h"});
    EXPECT_EQ(help.code, 0);
    // rfind with position 0 can match only at index 0, so a result of 0 means "starts with". The
    // same idiom checks the beginnings of output throughout these tests.
    EXPECT_EQ(help.out.rfind("Version 1.4.1\n\nPurpose: Parse FileMaker DDR or SaveAsXML files", 0), 0u);
    EXPECT_NE(help.out.find("  --git-auto-commit \"msg\"  Automatically commit changes to Git with given message\n"),
              std::string::npos);
    EXPECT_NE(help.out.find("  --use-openAI-apikey <API-key>  Optional: Translate missing strings\n"), std::string::npos);
    EXPECT_EQ(help.out.substr(help.out.size() - 4), "\")\n\n");
}

// An option that needs a value but stands last is reported as unknown, which is why a bare -i and
// a bare -f appear here. A bare --extract leaves the error stream empty.
TEST(MorvexCommandLine, UsageErrors) {
    struct Case {
        std::vector<std::string> arguments;
        std::string err;
    } cases[] = {
        {{"--bogus", "--version"}, "Unknown option: --bogus\n"},
        {{"-i"}, "Unknown option: -i\n"},
        {{"-f"}, "Unknown option: -f\n"},
        {{"--extract"}, ""},  // ignored; then no input: the usage
        {{}, ""},
    };
    // In every case the code is 1 and the help text goes to standard output, while the error
    // stream holds nothing but the complaint, so it is compared whole.
    for (const Case& c : cases) {
        ProcessResult result = runMorvex(c.arguments);
        EXPECT_EQ(result.code, 1);
        EXPECT_EQ(result.err, c.err);
        EXPECT_EQ(result.out.rfind("Version 1.4.1\n", 0), 0u);
    }
}

class MorvexRun : public TempFolderTest {};

TEST_F(MorvexRun, OptionArgumentsAreTakenWhateverTheyLookLike) {
    // The word after -i is its value even if it looks like an option: "-v" is taken as a file
    // name, and the run fails because no such file exists in dir.
    ProcessResult dashInput = runMorvex({"-i", "-v"}, dir);
    EXPECT_EQ(dashInput.code, 1);
    EXPECT_EQ(dashInput.err, "Error: Could not find inputfile at: \"-v\"\n");
    writeFile(dir / "a.zev", "_(\"A\")");
    writeFile(dir / "b.zev", "_(\"B\")");
    ProcessResult scan = runMorvex({"--scan", "a.zev", "b.zev", "-r", "-f", "out"}, dir);
    EXPECT_EQ(scan.code, 0);
    // A second "Scanning: " directly after the a.zev line shows that the list went on past its
    // first name.
    EXPECT_NE(scan.out.find("a.zev\"\nScanning: "), std::string::npos) << scan.out;
    ProcessResult stopped = runMorvex({"--scan", "a.zev", "", "b.zev", "-f", "out"}, dir);
    EXPECT_EQ(stopped.code, 1);  // the empty argument ends the list; "" is then an unknown option
    EXPECT_EQ(stopped.err, "Unknown option: \n");
}

// The name is cut at the first dot, not the last, and a trailing "_fmp12" is dropped:
// "My.Sales.xml" gives "My" and "Sales_fmp12.xml" gives "Sales". The name "X" inside the report
// plays no part.
TEST_F(MorvexRun, ReportFoldersAreNamedFromTheFileName) {
    std::string report = "<FMPReport type=\"Report\"><File name=\"X\"/></FMPReport>";
    // Only the first element spells out std::pair. It fixes the element type of the list, and the
    // bare braces after it convert to that type.
    for (auto [file, folder] : {std::pair{"Sales_fmp12.xml", "Sales"}, {"My.Sales.xml", "My"}, {"Shop.fmp12.xml", "Shop"}}) {
        writeFile(dir / file, report);
        ProcessResult result = runMorvex({"-i", (dir / file).string(), "-f", (dir / "out").string()});
        EXPECT_EQ(result.code, 0) << result.err;
        EXPECT_TRUE(fs::exists(dir / "out" / folder / "FileInfo" / "FileVersionData.txt")) << file;
    }
}

TEST_F(MorvexRun, ProbeRecognisesTheInputKinds) {
    // Puts a byte order mark in front and widens each ASCII character with a zero byte: '<'
    // becomes 3C 00 in little endian and 00 3C in big endian. The braces in std::string{c, '\0'}
    // matter, since parentheses would mean c copies of a zero byte.
    auto utf16 = [](const std::string& ascii, bool littleEndian) {
        std::string out = littleEndian ? "\xFF\xFE" : "\xFE\xFF";
        for (char c : ascii) out += littleEndian ? std::string{c, '\0'} : std::string{'\0', c};
        return out;
    };
    // The element is left open on purpose: probing judges by the start of the file and does not
    // need a well-formed document.
    std::string report = "<?xml version=\"1.0\"?><FMPReport type=\"Report\" version=\"21\">";
    // The rows pin the limits of recognition. An upper-case TYPE still counts, little-endian
    // UTF-16 is understood but big-endian is "Other", and a report element that starts after 1100
    // blanks comes too late to be seen.
    struct Case {
        std::string name, content, kind;
    } cases[] = {
        {"summary.xml", "<FMPReport link=\"Summary.xml\" TYPE=\"Summary\">", "DDR_Summary"},
        {"report.xml", report, "DDR_Report"},
        {"utf16le.xml", utf16(report, true), "DDR_Report"},
        {"utf16be.xml", utf16(report, false), "Other"},
        {"other-report.xml", "<FMPReport type=\"Layout\">", "Other"},
        {"save.xml", "<?xml version=\"1.0\"?>\n<FMSaveAsXML version=\"2.2.3.0\">", "FMSaveAsXML"},
        {"empty.xml", "", "Other"},
        {"late.xml", std::string(1100, ' ') + "<FMPReport type=\"Report\">", "Other"},
    };
    for (const Case& c : cases) {
        writeFile(dir / c.name, c.content);
        // --probe takes precedence over the --extract that follows it, so the answer is the kind
        // alone.
        ProcessResult result = runMorvex({"--probe", "-i", (dir / c.name).string(), "--extract", "/x"});
        EXPECT_EQ(result.code, 0);
        EXPECT_EQ(result.out, c.kind + "\n") << c.name;
    }
    // A missing file is also answered on standard output with code 0, so a caller has to read the
    // word "Error" and cannot rely on the exit code.
    ProcessResult missing = runMorvex({"--probe", "-i", (dir / "none.xml").string()});
    EXPECT_EQ(missing.code, 0);
    EXPECT_EQ(missing.out, "Error\n");
}

TEST_F(MorvexRun, InputsThatCannotBeSplit) {
    writeFile(dir / "other.xml", "<html/>");
    ProcessResult missing = runMorvex({"-i", (dir / "none.xml").string()});
    EXPECT_EQ(missing.code, 1);
    EXPECT_EQ(missing.err, "Error: Could not find inputfile at: \"" + (dir / "none.xml").string() + "\"\n");
    ProcessResult other = runMorvex({"-i", (dir / "other.xml").string()});
    EXPECT_EQ(other.code, 1);
    EXPECT_EQ(other.err, "Input file is not DDR file, export using the DDR export tool in FileMaker\n");
    // With --extract the same missing file is reported in other words than for a split, and a
    // second line says that the extraction failed.
    ProcessResult extract = runMorvex({"--extract", "/R", "-i", (dir / "none.xml").string()});
    EXPECT_EQ(extract.code, 1);
    EXPECT_EQ(extract.err, "Failed to open input file: " + (dir / "none.xml").string() + "\nElement extraction failed.\n");
}

// An FMSaveAsXML export goes to the folder named after its file's stem, beside the input by default.
TEST_F(MorvexRun, AnFMSaveAsXMLExportIsSplit) {
    writeFile(dir / "save.xml", "<FMSaveAsXML version=\"2\"/>");
    ProcessResult save = runMorvex({"-i", (dir / "save.xml").string()});
    EXPECT_EQ(save.code, 0) << save.err;
    // The solution name is made from the input's stem, so save.xml is announced as save.fmp12.
    EXPECT_EQ(save.out.rfind("INFO: The FMSaveAsXML format is in Beta\n>>> Parsing Solution:save.fmp12\n\n", 0), 0u)
        << save.out;
    EXPECT_TRUE(fs::exists(dir / "split" / "save" / "FileInfo" / "FileVersionData.txt"));
}

TEST_F(MorvexRun, MalformedInputEndsWithTheParseErrorAndANonZeroCode) {
    // ScriptCatalog is never closed, so </File> does not match the open element.
    // FileVersionData.txt must exist all the same: output produced before the error stays on disk.
    writeFile(dir / "Bad_fmp12.xml", "<FMPReport type=\"Report\"><File name=\"Bad\"><ScriptCatalog></File></FMPReport>");
    ProcessResult bad = runMorvex({"-i", (dir / "Bad_fmp12.xml").string(), "-f", (dir / "out").string()});
    EXPECT_NE(bad.code, 0);
    EXPECT_NE(bad.err.find("Parse error at line 1, column"), std::string::npos) << bad.err;
    EXPECT_TRUE(fs::exists(dir / "out" / "Bad" / "FileInfo" / "FileVersionData.txt"));

    writeFile(dir / "Summary.xml", "<FMPReport type=\"Summary\"><File link=\"a.xml\"></FMPReport>");
    ProcessResult summary = runMorvex({"-i", (dir / "Summary.xml").string()});
    EXPECT_EQ(summary.code, 1);
    EXPECT_EQ(summary.err.rfind("Error while parsing: Parse error at line 1", 0), 0u) << summary.err;
}

// A summary far larger than the reader's ring is read whole: every report it lists is found.
TEST_F(MorvexRun, ALargeSummaryIsReadCompletely) {
    // The 30000 tables come to about 650 kB: 17 fixed characters for each plus its digits, so T0
    // takes 18. B stands behind all of them and can be found only if reading went on to the end.
    std::string summary = "<FMPReport type=\"Summary\"><File name=\"A.fmp12\" link=\"./r.xml\"><Tables>";
    for (int i = 0; i < 30000; ++i) summary += "<Table name=\"T" + std::to_string(i) + "\"/>";
    summary += "</Tables></File><File name=\"B.fmp12\" link=\"./r.xml\"/></FMPReport>";
    writeFile(dir / "Summary.xml", summary);
    writeFile(dir / "r.xml", "<FMPReport type=\"Report\"><File/></FMPReport>");
    ProcessResult result = runMorvex({"-i", (dir / "Summary.xml").string(), "-v"});
    ASSERT_EQ(result.code, 0) << result.err;
    // The link "./r.xml" is resolved against the summary's folder, and the path is printed without
    // the "./". Both entries share one report, so their folders A and B must come from the names
    // in the summary.
    EXPECT_NE(result.out.find("\xE2\x86\x92 Found solution: A.fmp12\n   Path: " + (dir / "r.xml").string() + "\n"),
              std::string::npos);
    EXPECT_NE(result.out.find("\xE2\x86\x92 Found solution: B.fmp12\n"), std::string::npos);
    EXPECT_TRUE(fs::exists(dir / "split" / "B" / "FileInfo" / "FileVersionData.txt"));
}

TEST_F(MorvexRun, ASolutionNameThatGivesNoFolderIsRefused) {
    // Of the four entries only the third can be split. ".." and the empty name give no folder of
    // their own, and "Ok.old" shortens to "Ok", which "Ok.fmp12" has already taken. The file
    // gone.xml does not exist, so an attempt to open it would show up in the errors.
    writeFile(dir / "in" / "Summary.xml",
              "<FMPReport type=\"Summary\"><File name=\"..\" link=\"./r.xml\"/><File name=\"\" link=\"./r.xml\"/>"
              "<File name=\"Ok.fmp12\" link=\"./r.xml\"/><File name=\"Ok.old\" link=\"./gone.xml\"/></FMPReport>");
    writeFile(dir / "in" / "r.xml", "<FMPReport type=\"Report\"><File name=\"R\"/></FMPReport>");
    ProcessResult result = runMorvex({"-i", (dir / "in" / "Summary.xml").string(), "-f", (dir / "in" / "out").string()});
    // A refused entry makes the code 1 but does not stop the run: the valid report is still split.
    EXPECT_EQ(result.code, 1);
    EXPECT_NE(result.err.find("Invalid solution name"), std::string::npos);
    EXPECT_NE(result.err.find("is already used by another report of this run"), std::string::npos);
    EXPECT_EQ(result.err.find("Error opening file"), std::string::npos);  // the second "Ok" is never opened
    EXPECT_TRUE(fs::exists(dir / "in" / "out" / "Ok" / "FileInfo" / "FileVersionData.txt"));
    // This is where ".." would have led, since out/.. is "in". The next check covers the empty
    // name, which would have written straight into "out".
    EXPECT_FALSE(fs::exists(dir / "in" / "FileInfo"));
    EXPECT_FALSE(fs::exists(dir / "in" / "out" / "FileInfo"));
}

TEST_F(MorvexRun, AFailedWriteMakesTheExitCodeNonZero) {
    fs::copy(testData / "Sales_fmp12.xml", dir / "Sales_fmp12.xml");
    // A directory stands where the file should go, so opening it for writing fails even for root,
    // which a test based on permissions could not ensure.
    fs::create_directories(dir / "out" / "Sales" / "FileInfo" / "FileVersionData.txt");
    ProcessResult result = runMorvex({"-i", (dir / "Sales_fmp12.xml").string(), "-f", (dir / "out").string()});
    EXPECT_EQ(result.code, 1);
    EXPECT_NE(result.err.find("\xE2\x9D\x8C Could not open for write: "), std::string::npos);
    // The closing "Done" line is printed despite the failure, so only the exit code and the error
    // stream tell that a file is missing.
    EXPECT_NE(result.out.find("\xE2\x9C\x85 Done. Executed in "), std::string::npos);
}

// The whole road: a summary with two reports, committed; a second run changes nothing; a changed report
// changes only its own files.
TEST_F(MorvexRun, SplitsASummaryAndCommitsOnlyRealChanges) {
    for (const char* name : {"Summary.xml", "Sales_fmp12.xml", "Contacts_fmp12.xml"})
        fs::copy(testData / name, dir / name);
    fs::path out = dir / "out";
    // The message is full of shell syntax. It must reach git as plain text; if a shell expanded
    // it, touch would leave a file "pwned" in dir, the working folder of the run.
    std::vector<std::string> arguments{"-i", (dir / "Summary.xml").string(), "-f", out.string(), "--git-auto-commit",
                                       "Split \"v1\" $(touch pwned) ; `id`"};
    ProcessResult first = runMorvex(arguments, dir);
    ASSERT_EQ(first.code, 0) << first.err;
    EXPECT_NE(first.out.find(">>> Parsing Solution:Sales.fmp12\n\n"), std::string::npos);
    EXPECT_NE(first.out.find(">>> Parsing Solution:Contacts.fmp12\n\n"), std::string::npos);
    EXPECT_NE(first.out.find("\xF0\x9F\x93\x98 Initialized new Git repository in "), std::string::npos);
    EXPECT_NE(first.out.find("\xE2\x9C\x85 Git auto-commit completed.\n"), std::string::npos);
    EXPECT_NE(first.out.find("Executed in "), std::string::npos);
    EXPECT_FALSE(fs::exists(dir / "pwned"));
    EXPECT_EQ(readFile(out / ".gitattributes"), "* text=auto eol=lf\n");
    // git log lists the newest commit first: .gitattributes was committed on its own before the
    // split. These are the two commits the second run must leave as they are.
    EXPECT_EQ(gitOutput(out, {"log", "--format=%s"}),
              "Split \"v1\" $(touch pwned) ; `id`\nAdd .gitattributes to enforce LF line endings\n");
    std::string tracked = gitOutput(out, {"ls-files"});
    for (const char* file : {".gitattributes\n", "Contacts/FileInfo/FileVersionData.txt\n", "Sales/FileInfo/FileVersionData.txt\n"})
        EXPECT_NE(tracked.find(file), std::string::npos) << file;
    std::string info = readFile(out / "Sales" / "FileInfo" / "FileVersionData.txt");
    EXPECT_EQ(info.rfind("FMPReport File version: 21.0.1\n", 0), 0u);
    EXPECT_NE(info.find("Solution name: Sales.fmp12\n"), std::string::npos);

    ProcessResult second = runMorvex(arguments, dir);
    ASSERT_EQ(second.code, 0) << second.err;
    // Zero written and zero unchanged would mean that no file was compared at all. Together with
    // the next check this demands a run that looked at files and found them the same.
    EXPECT_EQ(second.out.find(" - written: 0, unchanged: 0 "), std::string::npos);
    EXPECT_NE(second.out.find(" - written: 0, unchanged: "), std::string::npos);
    EXPECT_EQ(second.out.find("(0.0% unchanged)"), std::string::npos);
    EXPECT_NE(second.out.find("\xE2\x84\xB9\xEF\xB8\x8F  No staged changes; skipping commit.\n"), std::string::npos);
    EXPECT_EQ(gitOutput(out, {"status", "--porcelain"}), "");
    EXPECT_EQ(gitOutput(out, {"rev-list", "--count", "HEAD"}), "2\n");

    std::string contacts = readFile(dir / "Contacts_fmp12.xml");
    // Both times have eight characters, so the replacement fits exactly. If the sample lacked
    // "11:30:00", find would return npos and replace would throw, so the test cannot pass without
    // a real change.
    contacts.replace(contacts.find("11:30:00"), 8, "12:45:00");
    writeFile(dir / "Contacts_fmp12.xml", contacts);
    // With no message after it, --git-auto-commit uses "Update DDR output".
    ProcessResult third = runMorvex({"-i", (dir / "Summary.xml").string(), "-f", out.string(), "--git-auto-commit"}, dir);
    ASSERT_EQ(third.code, 0) << third.err;
    // One changed time must lead to one changed file in the commit, with nothing from Sales.
    EXPECT_EQ(gitOutput(out, {"show", "--name-only", "--format=%s", "HEAD"}),
              "Update DDR output\n\nContacts/FileInfo/FileVersionData.txt\n");
}

TEST_F(MorvexRun, AnOutputFolderInsideAnotherRepositoryGetsItsOwn) {
    // The outer repository is the trap: git run in dir/split would find it by walking upwards and
    // commit there, unless the output folder has a .git of its own.
    gitOutput(dir, {"init", "-q"});
    fs::copy(testData / "Sales_fmp12.xml", dir / "Sales_fmp12.xml");
    // Unlike -i, --git-auto-commit does not swallow a following option: -v is not taken as the
    // message, as the default subject in the log shows.
    ProcessResult result = runMorvex({"-i", (dir / "Sales_fmp12.xml").string(), "--git-auto-commit", "-v"}, dir);
    ASSERT_EQ(result.code, 0) << result.err;
    EXPECT_TRUE(fs::is_directory(dir / "split" / ".git"));
    EXPECT_EQ(gitOutput(dir / "split", {"log", "-1", "--format=%s"}), "Update DDR output\n");
}

TEST_F(MorvexRun, CleanRemovesStaleFilesOfTheSolution) {
    fs::copy(testData / "Sales_fmp12.xml", dir / "Sales_fmp12.xml");
    // Two files that the run does not produce: one in a folder of split output, one at the top of
    // the solution folder. --clean must remove the first and keep the second.
    writeFile(dir / "split" / "Sales" / "Scripts" / "Gone.txt", "from an earlier run");
    writeFile(dir / "split" / "Sales" / "notes.txt", "the user's own");
    ProcessResult result = runMorvex({"-i", (dir / "Sales_fmp12.xml").string(), "--clean", "-v"});
    ASSERT_EQ(result.code, 0) << result.err;
    EXPECT_NE(result.out.find("Output folder not specified. Using: " + (dir / "split").string() + "\n"), std::string::npos);
    EXPECT_NE(result.out.find("Removed obsolete file: \"" + (dir / "split" / "Sales" / "Scripts" / "Gone.txt").string()),
              std::string::npos);
    EXPECT_FALSE(fs::exists(dir / "split" / "Sales" / "Scripts" / "Gone.txt"));
    EXPECT_TRUE(fs::is_directory(dir / "split" / "Sales" / "Scripts"));
    EXPECT_TRUE(fs::exists(dir / "split" / "Sales" / "notes.txt"));
}

// --scan harvests ZEV sources into a POT that GNU msgfmt accepts.
TEST_F(MorvexRun, ScanHarvestsSourcesIntoAPotThatMsgfmtAccepts) {
    // The sources mix CRLF line ends, escaped quotes and a plural call, whose two forms must both
    // be harvested. "Hello \"world\"" occurs in both files and has to be merged, because msgfmt
    // rejects a msgid that is defined twice.
    writeFile(dir / "src" / "main.zev",
              "function main()\r\n  alert(_(\"Hello \\\"world\\\"\"));\r\n  x = _n(\"one file\", \"%d files\", n);\r\nend\r\n");
    writeFile(dir / "src" / "More.ZEV", "write(_(\"Tab\\there\"))\n_(\"Hello \\\"world\\\"\")");
    writeFile(dir / "src" / "skip.txt", "_(\"Not scanned\")");
    ProcessResult result = runMorvex({"--scan", "src/*.zev", "-f", "out"}, dir);
    ASSERT_EQ(result.code, 0) << result.err;
    fs::path pot = dir / "out" / "TranslationFiles" / "messages.pot";
    // Scanned files are printed with their full, resolved path, hence canonical, while the POT
    // path stays relative as given with -f.
    EXPECT_NE(result.out.find("Scanning: \"" + fs::canonical(dir / "src" / "main.zev").string() + "\"\n"), std::string::npos);
    EXPECT_NE(result.out.find("Successfully updated POT file: \"out/TranslationFiles/messages.pot\"\n"), std::string::npos);
    std::string text = readFile(pot);
    // "Tab\there" occurs only in More.ZEV, so finding it proves that the pattern *.zev matches
    // regardless of case.
    for (const char* id : {"msgid \"Hello \\\"world\\\"\"", "msgid \"one file\"", "msgid \"%d files\"", "msgid \"Tab\\there\""})
        EXPECT_NE(text.find(id), std::string::npos) << id;
    EXPECT_EQ(text.find("Not scanned"), std::string::npos);
    ProcessResult check = runProcess({"msgfmt", "--check", "-o", "/dev/null", pot.string()});
    EXPECT_EQ(check.code, 0) << check.err;

    // A second scan keeps what the catalogue holds and adds the new texts.
    writeFile(dir / "src" / "main.zev", "_(\"Added later\")");
    // main.zev now holds nothing but the new text, so "one file" can come only from the catalogue
    // written by the first scan.
    ASSERT_EQ(runMorvex({"--scan", "src/main.zev", "-f", "out"}, dir).code, 0);
    text = readFile(pot);
    EXPECT_NE(text.find("msgid \"Added later\""), std::string::npos);
    EXPECT_NE(text.find("msgid \"one file\""), std::string::npos);

    // A catalogue that cannot be written is an error, not a success.
    fs::create_directories(dir / "blocked" / "TranslationFiles" / "messages.pot");
    // The name messages.pot is occupied by a directory here, so the catalogue cannot replace it.
    ProcessResult blocked = runMorvex({"--scan", "src/main.zev", "-f", "blocked"}, dir);
    EXPECT_EQ(blocked.code, 1);
    EXPECT_EQ(blocked.out.find("Successfully updated POT file"), std::string::npos);
    EXPECT_NE(blocked.err.find("Could not write POT file: \"blocked/TranslationFiles/messages.pot\""), std::string::npos)
        << blocked.err;

    ProcessResult noFolder = runMorvex({"--scan", "src/*.zev"}, dir);
    EXPECT_EQ(noFolder.code, 1);
    EXPECT_EQ(noFolder.err, "--scan requires a folder via -f <path>\n");
    // A pattern without matches is just a warning with code 0, whereas a missing -f ends the run
    // with code 1.
    ProcessResult nothing = runMorvex({"--scan", "none/*.zev", "-f", "out"}, dir);
    EXPECT_EQ(nothing.code, 0);
    EXPECT_NE(nothing.err.find("Warning: no files matched for --scan\n"), std::string::npos);
}

TEST_F(MorvexRun, HarvestWhileSplittingSavesTheSharedPot) {
    fs::copy(testData / "Sales_fmp12.xml", dir / "Sales_fmp12.xml");
    ProcessResult result = runMorvex({"-i", (dir / "Sales_fmp12.xml").string(), "-f", (dir / "out").string(), "-t"});
    ASSERT_EQ(result.code, 0) << result.err;
    // The POT lies beside the solution folders rather than inside Sales, in the same place that
    // --scan uses, so both ways of harvesting extend one catalogue.
    fs::path pot = dir / "out" / "TranslationFiles" / "messages.pot";
    ASSERT_TRUE(fs::exists(pot));
    EXPECT_EQ(runProcess({"msgfmt", "--check", "-o", "/dev/null", pot.string()}).code, 0);
}

TEST_F(MorvexRun, UpdatePosNeedsItsFolder) {
    // A folder that is named but does not exist is refused with the message that asks for -f.
    ProcessResult result = runMorvex({"--update-pos", "-f", (dir / "none").string()});
    EXPECT_EQ(result.code, 1);
    EXPECT_EQ(result.err, "--update-pos requires a folder via -f <path>\n");
}

}  // namespace
