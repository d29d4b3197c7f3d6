/*
 * Feeds small layout catalogues through the splitter and compares the written layout files, the
 * menu-set lists it keeps and its console output with exact expected values. The fixture's split
 * wraps the catalogue in a report, runs the splitter and returns the console text; output then
 * reads a file back by its path below the solution folder, and splitter still holds the state of
 * that run. The nesting test calls parseSolution itself and expects an exception, while the last
 * test calls the text helpers without a report.
 */
#include "morvex/ddr_layout_objects.h"

#include "ddr_test_support.h"

#include <gtest/gtest.h>

using namespace morvex_ddr_test;

namespace {

class DdrLayouts : public DdrCatalogueTest {};

// The group path gets shorter from layout to layout: Invoice Detail lies in Admin / Sales, Plain
// in Admin alone and Empty in no group, so a group kept past its end tag would show in the next
// header. The Theme, a field's DDRInfo and the Data inside Styles are there to be left out of the
// output.
const char* const invoiceDetailLayout = R"(<LayoutCatalog>
<Group name="Admin"><Group name="Sales">
<Layout id="1" name="Invoice Detail">
  <Object type="Field" key="1" name="Customer Name">
    <Bounds top="62.0000000" left="29.0000000" bottom="79.0000000" right="208.0000000"/>
    <FieldObj numOfReps="1">
      <Name>Customers::Name</Name>
      <ValueList>Status</ValueList>
      <DDRInfo><Field name="Name" table="Customers"/></DDRInfo>
    </FieldObj>
  </Object>
  <Table id="7" name="Invoices"/>
  <CustomMenuSet id="12" name="Standard"/>
  <Theme name="Apex Blue"><Inner/></Theme>
  <Object type="Group" key="2">
    <Bounds top="10" left="10" bottom="50" right="100"/>
    <GroupObj/>
    <Object type="Text" key="3">
      <Bounds top="12.5000" left="15" bottom="20" right="90"/>
      <HideCondition><Calculation><![CDATA[  IsEmpty ( Invoices::Total )  ]]></Calculation></HideCondition>
      <TextObj><Data>Total   due
        now</Data><Styles><Data>not shown</Data></Styles></TextObj>
    </Object>
  </Object>
  <Object type="Portal" key="4" name="Lines Portal">
    <Bounds top="100" left="0" bottom="200" right="300"/>
    <PortalObj>
      <Object type="Field" key="5"><Bounds top="101" left="1" bottom="120" right="299"/>
        <FieldObj><Name>Lines::Amount</Name></FieldObj></Object>
    </PortalObj>
  </Object>
  <Object type="Button" key="6" name="Post">
    <Bounds top="5" left="5" bottom="25" right="60"/>
    <ScriptTriggers>
      <Trigger><Script event="OnObjectEnter" id="1" name="Enter"/></Trigger>
      <Trigger><Script id="2" name="Leave"/></Trigger>
    </ScriptTriggers>
    <ButtonObj>
      <Step enable="True" id="1" name="Perform Script">
        <StepText>Perform Script [ “Post/Invoice” ]</StepText>
        <Script id="1" name="Post/Invoice"/>
      </Step>
      <TextObj><Data>Post</Data></TextObj>
    </ButtonObj>
  </Object>
  <Object type="TabControl" key="7">
    <Bounds top="300" left="0" bottom="400" right="300"/>
    <TabControlObj>
      <Object type="Panel" key="8">
        <TitleCalc><Calculation>"Tab One"</Calculation></TitleCalc>
        <TabPanelObj/>
        <Object type="Field" key="9">
          <Bounds top="330" left="10" bottom="350" right="200"/>
          <FieldObj><Name>Notes::Text</Name></FieldObj>
          <ConditionalFormatting>
            <Item><Condition><Calculation>Total &gt; 100</Calculation></Condition></Item>
            <Item><Condition><Calculation>Total
              &lt; 0</Calculation></Condition><Format><LocalCSS>self .x { color: #F00; }&amp;#10;</LocalCSS></Format></Item>
          </ConditionalFormatting>
        </Object>
      </Object>
    </TabControlObj>
  </Object>
  <Object type="Web Viewer" key="10">
    <WebViewerObj><Calculation><![CDATA["https://example.com/" &
      Invoices::ID]]></Calculation></WebViewerObj>
  </Object>
</Layout>
</Group>
<Layout id="2" name="Plain"><CustomMenuSet id="x" name="Odd"/></Layout>
</Group>
<Layout id="3" name="Empty"><Table id="8" name="Lines/Items"/></Layout>
</LayoutCatalog>)";

// The layout file: header lines in report order, then every object with its nested objects one TAB deeper.
TEST_F(DdrLayouts, LayoutWithGroupedPortalButtonTabAndConditionalObjects) {
    std::string console = split(invoiceDetailLayout, false);
    // Bounds lose their trailing zeros (62.0000000 becomes 62) and runs of blanks and line breaks
    // in a text become one space. A trigger without an event attribute is labelled Script. The
    // TabControl line ends before its panels and its bounds follow them, while the Group and the
    // Portal show theirs before the nested objects. Once the XML is decoded, the CSS ends in &#10;
    // and starts with self, and both are cleaned away.
    EXPECT_EQ(output("Layouts/Invoices_Invoice Detail.txt"),
              rule + "// Layout: Invoice Detail\n// Group: Admin / Sales\n// Table: Invoices, ID:7\n"
                     "// Menu Set: Standard, ID:12\n" + rule +
                  "[Field], name=\xC2\xAB" "Customer Name\xC2\xBB\tCustomers::Name, ValueList: Status, "
                  "Bounds (T/L/B/R):(62,29,79,208)  --\n"
                  "[Group]\t, Bounds (T/L/B/R):(10,10,50,100)  --\n"
                  "\t[Text]\tTotal due now, Bounds (T/L/B/R):(12.5,15,20,90)  --\n"
                  "\n\t\tHide object when: IsEmpty ( Invoices::Total )\n"
                  "[Portal], name=\xC2\xABLines Portal\xC2\xBB\t, Bounds (T/L/B/R):(100,0,200,300)  --\n"
                  "\t[Field]\tLines::Amount, Bounds (T/L/B/R):(101,1,120,299)  --\n"
                  "[Button], name=\xC2\xABPost\xC2\xBB\tPost Button action: Perform Script [ \xE2\x80\x9CPost/Invoice"
                  "\xE2\x80\x9D ], Bounds (T/L/B/R):(5,5,25,60)  --\n"
                  "\n\tScriptTriggers: >>OnObjectEnter: Perform Script [ \"Enter\" ] >>Script: Perform Script "
                  "[ \"Leave\" ]\n"
                  "[TabControl]\t\n"
                  "\t[Panel]\t\t\tTabText: \"Tab One\"\n"
                  "\t\t[Field]\tNotes::Text, Bounds (T/L/B/R):(330,10,350,200)  --\n"
                  "Conditional formatting:\nCondition: Total > 100\nCondition: Total < 0\nCSS: .x { color: #F00; }\n"
                  ", Bounds (T/L/B/R):(300,0,400,300)  --\n"
                  "[Web Viewer]\t Calculation: \"https://example.com/\" & Invoices::ID\n"
                  "\n");
    // No Table element: the file name starts with "_", the menu-set entry keeps the previous layout's table.
    EXPECT_EQ(output("Layouts/_Plain.txt"),
              rule + "// Layout: Plain\n// Group: Admin\n// Menu Set: Odd, ID:0\n" + rule + "\n");
    // The slash in the table name becomes an underscore in the file name but stays in the header.
    // No second rule closes this header, because that rule comes with the menu-set line.
    EXPECT_EQ(output("Layouts/Lines_Items_Empty.txt"), rule + "// Layout: Empty\n// Table: Lines/Items, ID:8\n\n");
    // These lists run in parallel, with one entry for each layout that has a CustomMenuSet
    // element, so the third layout adds nothing to them.
    EXPECT_EQ(splitter->layoutsWithMenuSet,
              (std::vector<std::string>{"Invoice Detail ( Invoices )", "Plain ( Invoices )"}));
    // The id "x" is not a number and is kept as 0, as in the header of Plain.
    EXPECT_EQ(splitter->layoutMenuSetIds, (std::vector<int32_t>{12, 0}));
    EXPECT_EQ(splitter->layoutMenuSetNames, (std::vector<std::string>{"Standard", "Odd"}));
    // Each Object start must be undone by its end tag, through groups, portals and panels alike,
    // or a rest would remain here.
    EXPECT_EQ(splitter->objectDepth, 0);
    EXPECT_NE(console.find(">>> Parsing Layout catalog\n\r1\r2\r3\r"), std::string::npos);
}

TEST_F(DdrLayouts, VerboseNamesEachLayoutOnce) {
    std::string console = split("<LayoutCatalog><Layout name=\"A\"/><Layout name=\"A\"><Table name=\"\"/></Layout>"
                                "</LayoutCatalog>",
                                true);
    EXPECT_NE(console.find("Parsing Layout: A\nParsing Layout: A\n"), std::string::npos);
    // A missing table and an empty table name give the same prefix, so both layouts ask for _A.txt
    // and the second gets _A_1.txt. The Table line depends on the element being there, not on its
    // name.
    EXPECT_EQ(output("Layouts/_A.txt"), rule + "// Layout: A\n\n");
    EXPECT_EQ(output("Layouts/_A_1.txt"), rule + "// Layout: A\n// Table: , ID:\n\n");
}

// A conditional format of an object on the layout (depth 1) is indented by four spaces; a label
// calculation waits for the next child element; a trigger without a script adds nothing.
TEST_F(DdrLayouts, LabelsConditionalIndentAndEmptyTriggers) {
    // The Calculation stands directly in the Item, with no Condition around it, and still counts
    // as the condition. The LocalCSS holds only blanks and gives no CSS line. The object's own
    // Name element ends the entry, with its blanks collapsed.
    split(R"(<LayoutCatalog><Layout name="L"><Table name="T"/>
<Object type="Field"><LabelCalc><Calculation>"Due"</Calculation></LabelCalc><FieldObj><Name>T::Due</Name></FieldObj>
<ConditionalFormatting><Item><Calculation>1</Calculation><LocalCSS>  </LocalCSS></Item></ConditionalFormatting>
<ScriptTriggers><Trigger><Other/></Trigger></ScriptTriggers>
<Name>  Due   field </Name></Object>
</Layout></LayoutCatalog>)");
    EXPECT_EQ(output("Layouts/T_L.txt"), rule + "// Layout: L\n// Table: T, ID:\n"
                                                "[Field]\tT::Due\t\tLabel: \"Due\"\n"
                                                "    Conditional formatting:\n    Condition: 1\n"
                                                " Due field\n\n");
}

// A crafted report that nests objects far deeper than any layout ends with a clear error, not a crash.
TEST_F(DdrLayouts, DeepNestingEndsWithAnError) {
    std::string deep;
    // These tags are never closed, so the limit must be hit while start tags are still being read,
    // before the parser meets an end tag that does not match.
    for (int i = 0; i < 100000; ++i) deep += "<Object type=\"Group\"><FieldObj><TabControlObj>";
    std::string report = "<FMPReport type=\"Report\"><File name=\"Sales.fmp12\"><LayoutCatalog><Layout name=\"Deep\">" +
                         deep + "</Layout></LayoutCatalog></File></FMPReport>";
    morvex_test::writeFile(dir / "Deep_fmp12.xml", report);
    morvex_test::CapturedStreams streams;
    DdrSplitter context;
    try {
        context.parseSolution((dir / "Deep_fmp12.xml").string(), solution().string(), false, false, false);
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "Layout objects nested deeper than 256 levels in layout \"Deep\"");
    }
    // What was written before the layout catalogue stays on disk when the run ends with the error.
    EXPECT_TRUE(std::filesystem::exists(solution() / "FileInfo" / "FileVersionData.txt"));
}

TEST(DdrLayoutTexts, TrailingZerosAndCss) {
    // Zeros go only after a decimal point, and a point left bare goes with them: 300 stays 300,
    // while .000 ends up empty.
    struct Case {
        std::string in, zeros;
    } cases[] = {{"62.0000000", "62"}, {"12.5000", "12.5"}, {"300", "300"}, {"100", "100"}, {".000", ""}, {"", ""}};
    for (const Case& c : cases) EXPECT_EQ(trimTrailingZeros(c.in), c.zeros) << c.in;
    // The tab, both character references and the leading self with its blank are removed; the
    // multi-byte font name must come through unchanged.
    EXPECT_EQ(cleanCssText("self .a {\tfont-family: \xE3\x83\xA1\xE3\x82\xA4;&#09; }&#10;"),
              ".a {font-family: \xE3\x83\xA1\xE3\x82\xA4; }");
    // The removal works on plain substrings in a single pass: self goes from the middle of
    // myselfish, and taking &#10; out of &#1&#10;0; leaves a new &#10; that is kept.
    EXPECT_EQ(cleanCssText("myselfish &#1&#10;0;"), "myish &#10;");
}

}  // namespace
