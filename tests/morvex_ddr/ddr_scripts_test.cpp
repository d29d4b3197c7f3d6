/*
 * Splits small script catalogues and compares the written script files, warnings and console
 * output with exact expected text. Most steps are built by the step helper, and the tests write a
 * step out by hand where its parameters matter. A script's text starts one level in, at two
 * spaces, and the block steps raise and lower that level, which the first two tests follow line by
 * line.
 */
#include "ddr_test_support.h"

#include <gtest/gtest.h>

using namespace morvex_ddr_test;

namespace {

// The line breaks and the tab put white space around StepText that must not reach the output. Name
// and text go in unescaped, so they have to be valid XML already.
std::string step(const std::string& name, const std::string& text) {
    return "<Step enable=\"True\" name=\"" + name + "\">\n\t<StepText>" + text + "</StepText>\n</Step>\n";
}

class DdrScripts : public DdrCatalogueTest {};

// Block steps move their own line back and indent the steps inside; Insert Text is built from its
// parameters, its first line at the margin and the text's further lines four spaces per level deeper.
TEST_F(DdrScripts, NestedGroupsBlocksAndInsertText) {
    std::string console = split(
        "<ScriptCatalog><Group name=\"Admin\"><Group name=\"Invoices\"><Script id=\"1\" name=\"Post/Invoice\"><StepList>" +
        step("If", "If [ $x ]") + step("Set Field", "Set Field [ A ]") + step("Else If", "Else If [ $y ]") +
        step("Set Field", "Set Field [ B ]") + step("Else", "Else") + step("Loop", "Loop") +
        step("Exit Loop If", "Exit Loop If [ 1 ]") + step("End Loop", "End Loop") +
        "<Step enable=\"True\" name=\"Insert Text\"><SelectAll state=\"True\"/><Field table=\"Invoices\" "
        "name=\"Notes\"/>\n<Text>line one&#13;line two\n\n</Text><StepText>Insert Text [ ignored ]</StepText></Step>" +
        step("End If", "End If") +
        "</StepList></Script></Group></Group>"
        "<Script id=\"2\" name=\"Loose\"><StepList>" +
        step("Beep", "  Beep  ") +
        "<Step name=\"Insert Text\"><Field table=\"T\" name=\"F\">$result</Field><Text>x</Text></Step>"
        "<Step name=\"Insert Text\"><Field table=\"T\"/></Step>"
        "</StepList></Script><Script id=\"3\" name=\"Empty\"/></ScriptCatalog>");

    // If, Else If and Else stand at level 1 (two spaces) and their contents at level 2, while Exit
    // Loop If opens no block despite its name. Insert Text lies in the Else branch at level 2, so
    // its second line gets 2 x 4 = 8 spaces. Its carriage return becomes a line break, the line
    // feeds at the end are dropped and its StepText is not used.
    EXPECT_EQ(output("Scripts/Post_Invoice.txt"),
              rule + "// Script: Post/Invoice\n// Group: Admin / Invoices\n" + rule +
                  "\n"
                  "  If [ $x ]\n"
                  "    Set Field [ A ]\n"
                  "  Else If [ $y ]\n"
                  "    Set Field [ B ]\n"
                  "  Else\n"
                  "    Loop\n"
                  "      Exit Loop If [ 1 ]\n"
                  "    End Loop\n"
                  "Insert Text [ Select; Target: Invoices::Notes; \xE2\x80\x9Cline one\n"
                  "        line two\xE2\x80\x9D ]\n"
                  "  End If\n");
    // Text inside the Field element, here $result, takes the place of table and field name as the
    // target; a Field with a table but no name gives <UnknownTarget>. Without SelectAll the word
    // Select is missing.
    EXPECT_EQ(output("Scripts/Loose.txt"),
              rule + "// Script: Loose\n" + rule +
                  "\n  Beep\n"
                  "Insert Text [ Target: $result; \xE2\x80\x9Cx\xE2\x80\x9D ]\n"
                  "Insert Text [ Target: <UnknownTarget>; \xE2\x80\x9C\xE2\x80\x9D ]\n");
    EXPECT_EQ(output("Scripts/Empty.txt"), rule + "// Script: Empty\n" + rule + "\n");
    // The whole console is compared, so any extra line fails. Three files are scripts and the
    // fourth is FileInfo/FileVersionData.txt.
    EXPECT_EQ(console, ">>> Parsing Solution:Sales.fmp12\n\n>>> Parsing ScriptCatalog\n\r1\r2\r3\r"
                       "Files generated: 4 - written: 4, unchanged: 0 (0.0% unchanged)\n");
}

// More closing steps than opening ones keep the steps at the margin instead of a negative indentation.
TEST_F(DdrScripts, UnbalancedClosingStepsStopAtTheMargin) {
    split("<ScriptCatalog><Script name=\"Odd\"><StepList>" + step("End If", "End If") + step("End Loop", "End Loop") +
          step("Beep", "Beep") + step("If", "If [ 1 ]") + step("Beep", "Beep") + "</StepList></Script></ScriptCatalog>");
    // End If lowers the level from 1 to 0 and End Loop leaves it at 0. The later If therefore
    // starts at the margin and its Beep gets two spaces, so surplus closing steps leave no debt
    // behind.
    EXPECT_EQ(output("Scripts/Odd.txt"),
              rule + "// Script: Odd\n" + rule + "\nEnd If\nEnd Loop\nBeep\nIf [ 1 ]\n  Beep\n");
}

TEST_F(DdrScripts, NamelessAndNamesakeScriptsGetNumberedFiles) {
    std::string console =
        split("<ScriptCatalog><Script/><Script/><Script name=\"A\"/><Script name=\" A \"/></ScriptCatalog>", true);
    EXPECT_EQ(errors, "\xE2\x9A\xA0\xEF\xB8\x8F Script missing name attribute.\n"
                  "\xE2\x9A\xA0\xEF\xB8\x8F Script missing name attribute.\n");
    // The name " A " is trimmed for the file name and then collides with A, hence A_1.txt, while
    // the header in that file keeps the blanks.
    EXPECT_EQ(outputFiles(), (std::vector<std::string>{"FileInfo/FileVersionData.txt", "Scripts/A.txt",
                                                        "Scripts/A_1.txt", "Scripts/UnnamedScript.txt",
                                                        "Scripts/UnnamedScript_1.txt"}));
    EXPECT_EQ(output("Scripts/A_1.txt"), rule + "// Script:  A \n" + rule + "\n");
    EXPECT_NE(console.find("\xE2\x9C\x85 Script saved: UnnamedScript\n"), std::string::npos);
    // Verbose output names each saved script instead of running the counter.
    EXPECT_EQ(console.find("\r1"), std::string::npos);
}

// A Script end tag inside the step list belongs to a step's parameters, not to the script.
TEST_F(DdrScripts, ScriptTagInsideTheStepListDoesNotEndTheScript) {
    split("<ScriptCatalog><Script name=\"Caller\"><StepList><Step name=\"Perform Script\">"
          "<StepText>Perform Script [ \xE2\x80\x9C" "Other\xE2\x80\x9D ]</StepText><Script id=\"9\" name=\"Other\"/>"
          "</Step>" + step("Beep", "Beep") + "</StepList></Script></ScriptCatalog>");
    EXPECT_EQ(output("Scripts/Caller.txt"), rule + "// Script: Caller\n" + rule +
                                                "\n  Perform Script [ \xE2\x80\x9COther\xE2\x80\x9D ]\n  Beep\n");
    // The output helper gives "<missing>" for a file that was not written, so the called script
    // must not get a file of its own.
    EXPECT_EQ(output("Scripts/Other.txt"), "<missing>");
}

}  // namespace
