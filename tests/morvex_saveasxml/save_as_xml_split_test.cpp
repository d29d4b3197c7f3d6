// Whole exports split in-process: FileVersionData.txt, the console, the dispatch of catalogues at any depth,
// the script files with their groups and indentation, and the frame's shared reading operations.
#include "save_as_xml_test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>

namespace fs = std::filesystem;
using namespace morvex_saveasxml_test;
using namespace morvex_test;

namespace {

// The UUID text is padded with line breaks and blanks, so a lookup by "S1" works only if the text
// is trimmed before it is stored. An isFolder of "True" opens a folder, "Marker" closes the
// innermost one, and "False" means the same as no attribute: the second Main is a script like the
// first.
std::string catalogEntry(const std::string& name, const std::string& uuid, const std::string& isFolder = "") {
    return "<Script id=\"1\" name=\"" + name + "\"" + (isFolder.empty() ? "" : " isFolder=\"" + isFolder + "\"") +
           "><UUID modifications=\"1\">\n  " + uuid + "  \n</UUID><TagList/></Script>\n";
}

// The id is 1 for every step made here, so indentation can depend on the name alone.
std::string plainStep(const std::string& name) { return "<Step enable=\"True\" id=\"1\" name=\"" + name + "\"/>\n"; }

// The UUID of the reference is the link to the catalogue entry and thereby to the group. The name
// is given separately, so a script can have steps without being in the catalogue, as Unknown does.
std::string scriptSteps(const std::string& name, const std::string& uuid, const std::string& steps) {
    return "<Script><ScriptReference id=\"1\" name=\"" + name + "\" UUID=\"" + uuid + "\"/><ObjectList>\n" + steps +
           "</ObjectList></Script>\n";
}

// The Options text is noise that must not show up in the step's line; only the calculation belongs
// between the brackets.
const std::string ifStep =
    "<Step enable=\"True\" id=\"68\" name=\"If\"><Options>0</Options><ParameterValues><Parameter "
    "type=\"Calculation\"><Calculation><Text>Get ( FoundCount ) = 0</Text></Calculation></Parameter>"
    "</ParameterValues></Step>\n";

// The scripts of the tests' export: folders Invoices > Tools, a folder named "A / B", scripts before and
// after markers (one marker too many), namesakes, awkward names, a script without steps.
const std::string scriptCatalog =
    "<ScriptCatalog membercount=\"9\">\n" + catalogEntry("Top", "S0") + catalogEntry("Invoices", "F1", "True") +
    catalogEntry("Tools", "F2", "True") + catalogEntry("Close Invoice", "S1") + catalogEntry("", "M1", "Marker") +
    catalogEntry("After Tools", "S2") + catalogEntry("", "M2", "Marker") + catalogEntry("", "M3", "Marker") +
    catalogEntry("Loose", "S3") + catalogEntry("A / B", "F3", "True") + catalogEntry("Main", "S4") +
    catalogEntry("Main", "S5", "False") + catalogEntry("", "M4", "Marker") + catalogEntry("a/b?", "S6") +
    catalogEntry("Empty", "S7") + catalogEntry("", "S8") + "</ScriptCatalog>\n";

// Ten Script elements, of which nine have a reference and give a file. The second Main begins with
// a stray End Loop, which takes the level from 0 to -1; the If raises it to 0, so the Beep inside
// prints without indentation. Empty has an ObjectList without steps and still gives a file,
// whereas Top, which is only in the catalogue, gives none.
const std::string stepsForScripts =
    "<StepsForScripts>\n" +
    scriptSteps("Close Invoice", "S1",
                ifStep + plainStep("Show All Records") + plainStep("End If") +
                    "<Step enable=\"False\" id=\"93\" name=\"Beep\"/>\n") +
    scriptSteps("After Tools", "S2", plainStep("Beep")) + scriptSteps("Loose", "S3", plainStep("Beep")) +
    scriptSteps("Main", "S4",
                ifStep + "<Step enable=\"True\" name=\"Insert Text\"><ParameterValues><Parameter type=\"Text\">"
                         "<Text>one&#13;two</Text></Parameter></ParameterValues></Step>\n" +
                    plainStep("Else If") + "<Step enable=\"False\" name=\"Show All Records\"/>\n" + plainStep("Else") +
                    plainStep("Loop") + "<Step enable=\"True\" name=\"# (comment)\"><ParameterValues><Parameter "
                                        "type=\"Comment\"><Comment value=\"\"/></Parameter></ParameterValues></Step>\n" +
                    plainStep("End Loop") + plainStep("End If")) +
    scriptSteps("Main", "S5",
                plainStep("End Loop") + plainStep("Beep") + ifStep + plainStep("Beep") + plainStep("End If") +
                    plainStep("Case") + plainStep("Beep") + plainStep("End Case")) +
    scriptSteps("a/b?", "S6", plainStep("Beep")) + scriptSteps("Empty", "S7", "") +
    scriptSteps("", "S8", plainStep("Beep")) + scriptSteps("Unknown", "S9", plainStep("Beep")) +
    "<Script><Step name=\"Beep\"/></Script>\n"  // no reference: no file
    "</StepsForScripts>\n";

// Catalogues under Structure/AddAction, under File and directly below the root; the skipped ones around.
const std::string salesBody = "<Metadata><Metadata><x/></Metadata></Metadata>\n<Structure><AddAction>\n" +
                              scriptCatalog + "<AccountsCatalog><Account/></AccountsCatalog>\n" +
                              "<Unlisted><Unlisted/><ScriptCatalog/></Unlisted>\n</AddAction></Structure>\n"
                              "<File>" + stepsForScripts + "</File>\n<PasteIndexList><Item/></PasteIndexList>";

// The If prints at level 0 and raises it to 1, so Show All Records gets four blanks, and End If
// goes back to 0 before it prints. The disabled Beep is kept as a line behind two slashes.
std::string closeInvoice() {
    return rule + "// Script: Close Invoice\n// Group: Invoices / Tools\n" + rule +
                                 "\nIf [ Get ( FoundCount ) = 0 ]\n    Show All Records\nEnd If\n// Beep\n";
}

// 2024-03-05 22:30:15 UTC, 2024-03-06 00:30:15 in the zone two hours east.
void setModificationTime(const fs::path& file) {
    using namespace std::chrono;
    // The file clock's epoch is left to the implementation, so the time is built on the system
    // clock and converted before it is set.
    sys_seconds when = sys_days{year{2024} / 3 / 5} + hours{22} + minutes{30} + seconds{15};
    fs::last_write_time(file, file_clock::from_sys(when));
}

// Adds one fixed way to split the sales export and one check of all its files, so that different
// encodings of the same body can be held to the same result. expectSalesFiles reads what
// splitSales has written and has to be called after it.
class SaveAsXmlSplit : public SaveAsXmlExportTest {
protected:
    // Splits the export with its modification time fixed; returns the console output.
    std::string splitSales(const std::string& bytes, bool verbose = false) {
        // In this notation the sign is reversed: -2 means two hours ahead of UTC. The object is a
        // local of this method, so the zone is in force until the splitting below has returned.
        ZoneOverride zone("XYZ-2");  // a zone east of UTC, so that local dates differ from UTC ones
        fs::path file = dir / "Sales.xml";
        writeFile(file, bytes);
        // Writing the file sets its modification time, so the fixed time has to be set after
        // writeFile and before the splitting reads it.
        setModificationTime(file);
        return splitFile(file, verbose, true);
    }

    void expectSalesFiles() {
        // The creation date and time are those of the export file, which is why they can be
        // compared literally: 22:30:15 plus two hours falls on the next day.
        EXPECT_EQ(output("FileInfo/FileVersionData.txt"),
                  "FMSaveAsXML File version: 2.2.3.0\nGenerated by FileMaker Pro version: 21.0.1\n"
                  "Creation date: 2024-03-06\nCreation time: 00:30:15\n\nMorvex version: 1.4.1\n"
                  "Solution name: Sales.fmp12\nXML path: " + (dir / "Sales.xml").string() + "\nTarget path: " +
                      solution().string() + "\n");
        // Nine script files and the file information. The second Main gets the suffix _1, the
        // script without a name becomes "_", and "a/b?" becomes "a_b_". The list is in byte order,
        // so the underscore comes before small letters.
        EXPECT_EQ(outputFiles(),
                  (std::vector<std::string>{"FileInfo/FileVersionData.txt", "Scripts/After Tools.txt",
                                            "Scripts/Close Invoice.txt", "Scripts/Empty.txt", "Scripts/Loose.txt",
                                            "Scripts/Main.txt", "Scripts/Main_1.txt", "Scripts/Unknown.txt",
                                            "Scripts/_.txt", "Scripts/a_b_.txt"}));
        EXPECT_EQ(output("Scripts/Close Invoice.txt"), closeInvoice());
        // The first marker has closed Tools, so only the outer folder is left in the group.
        EXPECT_EQ(output("Scripts/After Tools.txt"), rule + "// Script: After Tools\n// Group: Invoices\n" + rule + "\nBeep\n");
        // The second marker closes Invoices and the third has nothing left to close. The path must
        // stay empty then, and an empty path means no Group line.
        EXPECT_EQ(output("Scripts/Loose.txt"), rule + "// Script: Loose\n" + rule + "\nBeep\n");
        // The carriage return in the inserted text becomes a line break followed by the step's
        // indentation. Else If and Else print one level back and raise the level again. The
        // indentation of a disabled step comes before its slashes, and an empty comment step gives
        // a truly empty line without trailing blanks.
        EXPECT_EQ(output("Scripts/Main.txt"), rule + "// Script: Main\n// Group: A / B\n" + rule +
                                                  "\nIf [ Get ( FoundCount ) = 0 ]\n"
                                                  "    Insert Text [  \"one\n    two\"  ]\n"
                                                  "Else If\n"
                                                  "    // Show All Records\n"
                                                  "Else\n"
                                                  "    Loop\n"
                                                  "\n"
                                                  "    End Loop\n"
                                                  "End If\n");
        // Below 0 the level stays negative: the If's body prints one level less deep.
        EXPECT_EQ(output("Scripts/Main_1.txt"), rule + "// Script: Main\n// Group: A / B\n" + rule +
                                                    "\nEnd Loop\nBeep\nIf [ Get ( FoundCount ) = 0 ]\nBeep\nEnd If\n"
                                                    "Case\nBeep\nEnd Case\n");
        EXPECT_EQ(output("Scripts/a_b_.txt"), rule + "// Script: a/b?\n" + rule + "\nBeep\n");
        // A script without steps still gets its heading and the empty line after it.
        EXPECT_EQ(output("Scripts/Empty.txt"), rule + "// Script: Empty\n" + rule + "\n");
        EXPECT_EQ(output("Scripts/_.txt"), rule + "// Script: \n" + rule + "\nBeep\n");
        // S9 is not in the catalogue, so there is no group to print, yet the file is written all
        // the same.
        EXPECT_EQ(output("Scripts/Unknown.txt"), rule + "// Script: Unknown\n" + rule + "\nBeep\n");
    }
};

TEST_F(SaveAsXmlSplit, ExportGivesFileInformationAndScriptFiles) {
    std::string console = splitSales(exportXml(salesBody));
    expectSalesFiles();
    // The whole console text is compared. The Script element without a reference is counted, so
    // progress reaches 10 with nine script files; the ten files of the summary include
    // FileVersionData.txt. AccountsCatalog and Unlisted leave no trace here, and the ScriptCatalog
    // nested in Unlisted must not cause a second heading.
    EXPECT_EQ(console, ">>> Parsing Solution:Sales.fmp12\n\n>>> Metadata Catalog - Skipping\n>>> Script Catalog\n"
                       ">>> Script Catalog - Steps\n\r1\r2\r3\r4\r5\r6\r7\r8\r9\r10\r"
                       ">>> PasteIndexList Catalog - Skipping\n"
                       "Files generated: 10 - written: 10, unchanged: 0 (0.0% unchanged)\n");
    EXPECT_EQ(errors, "");
    // The index is still there after the splitting, so groups can be checked for folders and
    // markers too, which have no file of their own.
    EXPECT_EQ(splitter->findObjectByUuid("S1")->group, "Invoices / Tools");
    EXPECT_EQ(splitter->findObjectByUuid("F2")->group, "Invoices / Tools");  // a folder's path holds itself
    EXPECT_EQ(splitter->findObjectByUuid("M1")->group, "Invoices");          // a marker's the path after it
    EXPECT_EQ(splitter->findObjectByUuid("S0")->group, "");
    // The lookup distinguishes case: S1 is stored, s1 is not found.
    EXPECT_EQ(splitter->findObjectByUuid("s1"), nullptr);
}

TEST_F(SaveAsXmlSplit, Utf16ExportGivesTheSameFiles) {
    std::string utf8 = exportXml(salesBody);
    // Replaces the first line up to but not including its line break, so that the declaration
    // agrees with the bytes that utf16WithBom produces.
    utf8.replace(0, utf8.find('\n'), "<?xml version=\"1.0\" encoding=\"UTF-16\"?>");
    splitSales(utf16WithBom(utf8));
    expectSalesFiles();
}

TEST_F(SaveAsXmlSplit, VerboseShowsSkippedElementsAndNoProgress) {
    std::string console = splitSales(exportXml(salesBody), true);
    EXPECT_EQ(console.find('\r'), std::string::npos);
    // Metadata contains an element of its own name but is reported once, because the inner one is
    // skipped along with the outer.
    EXPECT_NE(console.find(">>> Metadata Catalog - Skipping\nSkipping Metadata\n"), std::string::npos) << console;
    // Unlisted is followed directly by the steps heading, which shows that the ScriptCatalog
    // inside it was passed over and not dispatched.
    EXPECT_NE(console.find("Skipping AccountsCatalog\nSkipping Unlisted\n>>> Script Catalog - Steps\n"),
              std::string::npos) << console;
}

// Without the root element there is no FileVersionData.txt and the name comes from the path; steps whose
// catalogue is missing get no Group line; the reading stops cleanly when the stream ends inside a script.
TEST_F(SaveAsXmlSplit, ExportWithoutRootOrCatalogue) {
    std::string console = split("<StepsForScripts>" + scriptSteps("Close Invoice", "S1", plainStep("Beep")) +
                                "</StepsForScripts>", false, "Other_fmp12.xml");
    EXPECT_EQ(outputFiles(), std::vector<std::string>{"Scripts/Close Invoice.txt"});
    EXPECT_EQ(output("Scripts/Close Invoice.txt"), rule + "// Script: Close Invoice\n" + rule + "\nBeep\n");
    // rfind with position 0 can match only at the very start, so this tests how the output begins
    // without fixing the rest.
    EXPECT_EQ(console.rfind(">>> Parsing Solution:Other.fmp12\n\n>>> Script Catalog - Steps\n", 0), 0u) << console;
}

// Here the catalogues have no AddAction or File element around them; the group must still be
// found.
TEST_F(SaveAsXmlSplit, CatalogueDirectlyBelowTheRoot) {
    std::string console = split(exportXml(scriptCatalog + "<StepsForScripts>" +
                                          scriptSteps("Close Invoice", "S1", plainStep("Beep")) + "</StepsForScripts>"));
    EXPECT_EQ(output("Scripts/Close Invoice.txt"),
              rule + "// Script: Close Invoice\n// Group: Invoices / Tools\n" + rule + "\nBeep\n");
    EXPECT_NE(console.find(">>> Script Catalog\n>>> Script Catalog - Steps\n\r1\r"), std::string::npos) << console;
}

TEST_F(SaveAsXmlSplit, ExportThatCannotBeOpened) {
    // The capture has to exist before parseSolution runs, since both output streams are compared
    // afterwards.
    CapturedStreams streams;
    SaveAsXmlSplitter splitter;
    EXPECT_FALSE(splitter.parseSolution((dir / "none.xml").string(), solution().string(), false, false, false));
    // The solution name is derived from the path and printed before the file is opened, so this
    // heading appears even on failure.
    EXPECT_EQ(streams.out(), ">>> Parsing Solution:none.fmp12\n\n");
    EXPECT_EQ(streams.err(), "Error opening file: " + (dir / "none.xml").string() + "\n");
    // A failed opening must leave no empty target folder behind.
    EXPECT_FALSE(fs::exists(solution()));
}

// The last definition of a UUID wins whatever its kind; an empty UUID is not stored.
TEST_F(SaveAsXmlSplit, ObjectIndexKeepsTheLastDefinition) {
    SaveAsXmlSplitter splitter;
    // The layout carries a table and a parameter so that leftovers would be noticed: the script
    // registered next under the same UUID has neither, and both must be gone because entries are
    // replaced whole, not merged.
    splitter.registerObject({"U", objectKindLayout, "Layout", "", "Invoices", {{"", objectKindParameter, "p", "", "", {}}}});
    splitter.registerObject({"U", objectKindScript, "Script", "G", "", {}});
    splitter.registerObject({"", objectKindScript, "Nameless", "", "", {}});
    ASSERT_NE(splitter.findObjectByUuid("U"), nullptr);
    EXPECT_EQ(splitter.findObjectByUuid("U")->kind, objectKindScript);
    EXPECT_EQ(splitter.findObjectByUuid("U")->table, "");
    EXPECT_TRUE(splitter.findObjectByUuid("U")->parameters.empty());
    // The lookup does not trim, so the UUID has to be passed exactly as stored.
    EXPECT_EQ(splitter.findObjectByUuid(" U"), nullptr);
    EXPECT_EQ(splitter.objectsByUuid.size(), 1u);
}

// An input and its expected result, used for XML snippets as well as for Base64 text.
struct TextCase {
    std::string snippet;
    std::string text;
};

// readElementText and skipElement, each on the first element of a snippet, followed by a sibling that must
// be the next event after them.
TEST_F(SaveAsXmlSplit, ElementTextAndSkipping) {
    // Text is trimmed piece by piece and joined, so "a", " c " and "d" give "acd", while Options
    // and CharacterStyleList are left out with their content. The value attribute of a Text
    // element replaces what was collected before it: "x" gives way to "y". Content equal to the
    // element's own name must not be taken for a tag.
    const TextCase texts[] = {
        {"<UUID>   ABC   </UUID>", "ABC"},
        {"<Name>x<Text value=\"y\"/></Name>", "y"},
        {"<Name>a<b> c </b>d<Options>no</Options><CharacterStyleList><Style>no</Style></CharacterStyleList></Name>",
         "acd"},
        {"<Name>Name</Name>", "Name"},
        {"<Name>a<Name>b</Name>c</Name>", "ab"},  // the first end tag of the name ends it
    };
    for (const TextCase& c : texts) {
        std::istringstream in("<R>" + c.snippet + "<Next/></R>");
        // Each snippet gets a fresh splitter, so no reader state carries over. The reader keeps a
        // pointer to the stream, which is declared first and therefore outlives it.
        auto s = std::make_unique<SaveAsXmlSplitter>();
        s->reader.input = &in;
        s->reader.feed();
        // The first event is the start of R, the second that of the snippet's element.
        // readElementText has to be called with that start tag as the current event.
        s->nextEvent();
        s->nextEvent();
        EXPECT_EQ(s->readElementText(), c.text) << c.snippet;
        // The snippet with a Name inside a Name is left out: reading stops at the inner end tag,
        // so "c" and the outer end tag still come before Next.
        if (c.snippet.find("<Name>b") == std::string::npos) {
            ASSERT_TRUE(s->nextEvent());
            EXPECT_EQ(s->currentEvent->text, "Next") << c.snippet;
        }
    }
    // Skip is nested three deep with text on several levels, so the skipping has to count depth;
    // stopping at the first end tag would leave "v" as the next event.
    std::istringstream in("<R><Skip a=\"1\">t<Skip><Skip>u</Skip></Skip>v</Skip><Next/></R>");
    auto s = std::make_unique<SaveAsXmlSplitter>();
    s->reader.input = &in;
    s->reader.feed();
    s->nextEvent();
    s->nextEvent();
    s->skipElement();
    // Merging of text must be on after a skip, ready for the element read next.
    EXPECT_TRUE(s->reader.mergeText);
    ASSERT_TRUE(s->nextEvent());
    EXPECT_EQ(s->currentEvent->text, "Next");
}

TEST(SaveAsXmlBase64, Decodes) {
    // Characters outside the alphabet are passed over, which covers the line break as well as "-"
    // and "_". The first "=" ends the decoding, so "TW=Fu" gives only M. Missing padding is
    // accepted: "TWE" carries 18 bits, enough for two bytes, whereas the 6 bits of "T" make none.
    // The last case uses the values 63, 62, 63, 62, which regroup to the bytes FF EF FE.
    const TextCase cases[] = {{"TWFu", "Man"}, {"TWE=", "Ma"}, {"TW\nFu", "Man"}, {"TWE", "Ma"},
                              {"TW=Fu", "M"},   {"T", ""},      {"-_TWFu", "Man"}, {"/+/+", std::string("\xFF\xEF\xFE", 3)}};
    for (const TextCase& c : cases) EXPECT_EQ(decodeBase64(c.snippet), c.text) << c.snippet;
}

}  // namespace
