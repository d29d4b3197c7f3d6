// Script steps as the script files show them: one table of step snippets against step texts, covering every
// renderer and parameter type, and the renderers' markers when the stream ends inside their element.
#include "save_as_xml_test_support.h"

#include <gtest/gtest.h>

using namespace morvex_saveasxml_test;

namespace {

// The UTF-8 bytes of U+201C and U+201D, written as escapes so that the expected texts do not
// depend on the encoding the compiler assumes for this source.
const std::string open = "\xE2\x80\x9C", close = "\xE2\x80\x9D";  // the curly quotes
// Marks the values that are expected in curly quotes, such as a script name or a find criterion.
// Layout and table names are expected in straight quotes and are written out in the rows, so the
// two kinds must not be swapped when a row is added.
std::string curly(const std::string& text) { return open + text + close; }

// Pastes its arguments into the XML unescaped, so a caller passes &gt; or &amp; where the text
// needs those characters. The extra elements stand before ParameterValues: an Options element
// given there has been read by the time the first parameter arrives, which the Boolean rows need.
// Passing "False" for enable gives a disabled step, expected with a leading "// ".
std::string step(const std::string& name, const std::string& parameters, const std::string& extra = "",
                 const std::string& enable = "True") {
    return "<Step enable=\"" + enable + "\" id=\"1\" name=\"" + name + "\">" + extra + "<ParameterValues>" +
           parameters + "</ParameterValues></Step>";
}

// The Chunk holds the word "ignored" as a trap: a renderer that collected character data from the
// whole element, not just from Text, would bring that word into the result. The text is raw XML,
// so "L" &amp; $n in a row is expected as "L" & $n.
std::string calculation(const std::string& text) {
    return "<Calculation datatype=\"1\"><ChunkList hash=\"0\"><Chunk type=\"NoRef\">ignored</Chunk></ChunkList><Text>" +
           text + "</Text></Calculation>";
}

// An empty table leaves the whole TableOccurrenceReference out, while an empty name still writes a
// name attribute with nothing in it. These are the two ways to reach <Table Missing> and <Field
// Missing>. The inner XML comes before the table reference, so a repetition is read before the
// table is known, yet is expected at the end, as in People::Phone[2].
std::string field(const std::string& table, const std::string& name, const std::string& inner = "") {
    return "<FieldReference id=\"2\" name=\"" + name + "\">" + inner +
           (table.empty() ? "" : "<TableOccurrenceReference id=\"1\" name=\"" + table + "\" UUID=\"T1\"/>") +
           "</FieldReference>";
}

// The criteria come first in the XML but last in the text: "open" with Invoices and Status is
// expected as Invoices::Status: and then the quoted criterion. They sit in an attribute, so a
// comparison is passed as &gt;100 and expected as >100.
std::string findRow(const std::string& criteria, const std::string& table, const std::string& name) {
    return "<Row><find criteria=\"" + criteria + "\"/>" + field(table, name) + "</Row>";
}

// One row of the table, filled by position. Rows that give only three values get 0 for
// stepOptions, so a new member belongs at the end and needs a default.
struct StepCase {
    const char* what;
    // One complete Step element: render() wants a start tag as the first event and reports any
    // event left over once the renderer has returned.
    std::string snippet;
    // Compared byte for byte, so doubled spaces count, as those around the quoted text of Insert
    // Text and the ones an empty Message leaves before the bracket.
    std::string text;
    // Matters to Boolean parameters, whose id is held against the step's options. Options of "12x"
    // are read as 12, which contains the bit of id 4, so a False is shown as "Select: Off";
    // options of 3 lack that bit and the parameter vanishes. Id 128 is shown even with options of
    // 0. The row that sets 4 here has no Options element of its own and must still show its
    // parameter.
    int32_t stepOptions = 0;  // left over from the step before
};

class SaveAsXmlSteps : public StepRenderTest {};

// Each row goes through renderStep, the default of render(), on a splitter of its own. The strings
// built first are shared by several rows or too long to read inside one; a change to such a string
// has to be matched in the expected text beside it and in the rows that use both.
TEST_F(SaveAsXmlSteps, StepSnippetsGiveTheirTexts) {
    // The three buttons differ in the spelling of their Commit value: "True" is expected as Yes,
    // while "False" and the lower-case "true" both give No, so the comparison is case-sensitive.
    // The first button is labelled Default Button, the others by number, and Input1 shows its
    // Boolean as Password instead of Commit.
    const std::string dialog =
        "<Parameter type=\"Title\">" + calculation("\"Warning\"") + "</Parameter><Parameter type=\"Message\">" +
        calculation("\"Delete?\"") + "</Parameter><Parameter type=\"Button1\" value=\"OK\"><Boolean type=\"Commit\" "
        "value=\"True\"/></Parameter><Parameter type=\"Button2\" value=\"Cancel\"><Boolean type=\"Commit\" "
        "value=\"False\"/></Parameter><Parameter type=\"Button3\" value=\"Maybe\"><Boolean type=\"Commit\" "
        "value=\"true\"/></Parameter><Parameter type=\"Input1\" value=\"Name\"><Boolean type=\"Password\" "
        "value=\"True\"/></Parameter>";
    // The first request has two rows, to be joined by AND. The second holds a table reference
    // outside its Row, named "Skipped", which must not become the table of the criterion that
    // follows. The third request is empty and must add neither a line nor a separator.
    const std::string twoRequests =
        "<Parameter type=\"Query\"><Query><FindRequestSet><FindRequest action=\"include\">" +
        findRow("open", "Invoices", "Status") + findRow("&gt;100", "Invoices", "Total") +
        "</FindRequest><FindRequest action=\"omit\"><TableOccurrenceReference name=\"Skipped\"/>" +
        findRow("1", "Invoices", "Paid") + "</FindRequest><FindRequest/></FindRequestSet></Query></Parameter>";
    // Requests are separated by a line feed and rows within one by AND. The closing " ]" and the
    // Restore line are left to the rows, because what follows the requests depends on the step's
    // other parameters.
    const std::string requestsText = "Specified Find Requests: Find Records; Criteria: Invoices::Status: " +
                                     curly("open") + " AND Invoices::Total: " + curly(">100") +
                                     "\nOmit Records; Criteria: Invoices::Paid: " + curly("1");
    // Five Options groups that yield four lines. A title of "default" is passed over, so the first
    // group shows its Storage of 0 and the second shows nothing. In the third, Storage of 1 adds
    // no text and Display of 0 gives the icon line. Compress of 0 gives the compression line, and
    // Filters adds nothing to it. In the last group the real title "Contract" is shown alone,
    // although a Display of 0 stands before it.
    const std::string storageOptions =
        "<Parameter type=\"Options\"><Options><Title name=\"default\"/><Storage value=\"0\"/></Options>"
        "<Options><Title name=\"default\"/></Options><Options><Storage value=\"1\"/><Display value=\"0\"/></Options>"
        "<Options><Compress value=\"0\"/><Filters/></Options><Options><Display value=\"0\"/><Title name=\"Contract\"/>"
        "</Options></Parameter>";
    // Has no line feed at either end; the rows put one between the step's closing bracket and the
    // first option line.
    const std::string storageLines =
        "[ Storage method: Let user choose ]\n[ Display icon ]\n[ Compression: Let user choose ]\n[ Contract ]";
    // Placed directly in the ImportField parameter, this reference is the import's target. The
    // same element inside a Map is instead the table of one mapped field, as in
    // ImportContacts::Name, so the two must be told apart by where they stand.
    const std::string importTarget = "<TableOccurrenceReference id=\"4\" name=\"Contacts\"/>";
    // The style "Document" is expected to stay out of the text, whereas "Card" in another row is
    // shown. With a name and a hidden toolbar the window gets a bracketed list; with the style
    // alone it is just "New window".
    const std::string window = "<WindowReference><Style name=\"Document\"/><Name>" + calculation("Detail") +
                               "</Name><Toolbar>False</Toolbar></WindowReference>";

    // Some rows carry decoys. In the import row, the mapping of the first Field is absent from the
    // expected text, and so is the Map named "Do not import". A carriage return in Insert Text
    // becomes a line feed, and one at the very end is dropped: "line one&#13;line two&#13;" gives
    // two lines and no third. Perform Find ends with a Restore line unless an Options parameter is
    // present, whether that comes before or after the query and even if it yields no lines itself.
    const StepCase cases[] = {
        {"a bare step", "<Step enable=\"True\" id=\"93\" name=\"Beep\"/>", "Beep"},
        {"a disabled step", "<Step enable=\"False\" id=\"93\" name=\"Beep\"/>", "// Beep"},
        {"empty parameters", step("Beep", ""), "Beep"},
        {"the step's own text stands in", "<Step name=\"Go to Record\"><Text> First </Text></Step>", "First"},
        {"Set Variable", step("Set Variable",
                              "<Parameter type=\"Variable\"><Name value=\"$total\"/><value>" +
                                  calculation("Sum ( Lines::Amount )") + "</value><repetition>" + calculation("1") +
                                  "</repetition></Parameter>"),
         "Set Variable [ $total; Value:Sum ( Lines::Amount ) ]"},
        {"a calculated name with and without a value",
         step("Set Field By Name", "<Parameter type=\"Target\"><Name>" + calculation("\"T::F\"") + "</Name>" +
                                       calculation("1") + "</Parameter><Parameter type=\"X\"><Name value=\"no\">" +
                                       calculation("n") + "</Name></Parameter>"),
         "Set Field By Name [ \"T::F\"; Value:1; n ]"},
        {"Perform Script", step("Perform Script",
                                "<Parameter type=\"List\"><List name=\"From list\"/></Parameter><Parameter "
                                "type=\"Script\"><ScriptReference id=\"3\" name=\"Close Invoice\" UUID=\"S1\"/>"
                                "</Parameter><Parameter type=\"Parameter\">" + calculation("$id") + "</Parameter>"),
         "Perform Script [ From list; " + curly("Close Invoice") + "; $id ]"},
        {"Go to Layout of a registered layout",
         step("Go to Layout", "<Parameter type=\"LayoutReferenceContainer\"><LayoutReferenceContainer value=\"1\">"
                              "<LayoutReference id=\"5\" name=\"Invoice Detail\" UUID=\"L1\"/>"
                              "</LayoutReferenceContainer></Parameter><Parameter type=\"Animation\"><Animation "
                              "name=\"None\"/></Parameter>"),
         "Go to Layout [ \"Invoice Detail\" (Invoices) ]"},
        {"a layout UUID that names a script, and one not known",
         step("Go to Layout", "<Parameter type=\"L\"><LayoutReference name=\"A\" UUID=\"S1\"/></Parameter>"
                              "<Parameter type=\"L\"><LayoutReference name=\"B\" UUID=\"l1\"/></Parameter>"),
         "Go to Layout [ \"A\"; \"B\" ]"},
        {"Install Menu Set", step("Install Menu Set", "<Parameter type=\"Menu\"><CustomMenuSetReference "
                                                      "name=\"Main Menus\"/></Parameter>"),
         "Install Menu Set [ \"Main Menus\" ]"},
        {"Show Custom Dialog", step("Show Custom Dialog", dialog),
         "Show Custom Dialog [ Title: \"Warning\"; Message: \"Delete?\"; Default Button: " + curly("OK") +
             ", Commit: " + curly("Yes") + "; Button 2: " + curly("Cancel") + ", Commit: " + curly("No") +
             "; Button 3: " + curly("Maybe") + ", Commit: " + curly("No") + "; Input1: " + curly("Name") +
             ", Password: " + curly("Yes") + " ]"},
        {"empty title and message", step("Show Custom Dialog", "<Parameter type=\"Title\"/><Parameter type=\"Message\"/>"),
         "Show Custom Dialog [ Title: ; Message:  ]"},
        {"Perform Find with two requests", step("Perform Find", twoRequests),
         "Perform Find [ " + requestsText + " ]\n[ Restore ]"},
        {"Insert Text", step("Insert Text", "<Parameter type=\"Text\"><Text value=\"a\"/></Parameter>"),
         "Insert Text [  \"a\"  ]"},
        {"Insert Text with carriage returns and a variable target",
         step("Insert Text", "<Parameter type=\"Target\"><Variable value=\"$result\"/></Parameter><Parameter "
                             "type=\"Text\"><Text>line one&#13;line two&#13;</Text></Parameter>"),
         "Insert Text [ Target: \"$result\";  \"line one\nline two\"  ]"},
        {"Insert File with storage options", step("Insert File", storageOptions + "<Parameter type=\"Target\">" +
                                                                     field("Files", "Doc") + "</Parameter>"),
         "Insert File [ Files::Doc ]\n" + storageLines},
        {"a disabled Insert File shows no option lines",
         step("Insert File", storageOptions + "<Parameter type=\"Target\">" + field("Files", "Doc") + "</Parameter>",
              "", "False"),
         "// Insert File [ Files::Doc ]"},
        {"Insert File options replace a find request's restore line",
         step("Perform Find", twoRequests + "<Parameter type=\"Options\"><Options><Title name=\"default\"/></Options>"
                                            "</Parameter>"),
         "Perform Find [ " + requestsText + " ]"},
        {"a find request keeps the Insert File lines",
         step("Perform Find", storageOptions + twoRequests),
         "Perform Find [ " + requestsText + " ]\n" + storageLines},
        {"Import Records",
         step("Import Records",
              "<Parameter type=\"Boolean\"><Boolean type=\"With dialog\" id=\"128\" value=\"False\"/></Parameter>"
              "<Parameter type=\"UniversalPathList\"><UniversalPathList><Location>file:Data.csv</Location>"
              "<Location>\n imagemac:/Data.csv </Location></UniversalPathList></Parameter>"
              "<Parameter type=\"ImportField\"><ImportOptions><CharacterSet name=\"UTF-8\"/><action name=\"Add\"/>"
              "</ImportOptions>" + importTarget +
                  "<Field><Map name=\"Old\"><FieldReference name=\"Gone\"/></Map></Field>"
                  "<Field><Map name=\"Import\"><FieldReference name=\"Name\"/><TableOccurrenceReference "
                  "name=\"Contacts\"/></Map><Map name=\"Do not import\"><FieldReference name=\"Skip\"/></Map>"
                  "<Map name=\"Match\"><FieldReference name=\"Id\"/></Map><Map name=\"Table only\">"
                  "<TableOccurrenceReference name=\"Contacts\"/></Map></Field></Parameter>"),
         "Import Records [ With dialog: Off; " + curly("file:Data.csv") + " OR " + curly("imagemac:/Data.csv") +
             "; Target: \"Contacts\"; Method: Add; Character Set: \"UTF-8\";\nField Mapping: \n"
             "ImportContacts::Name\nMatchId\nTable only\n ]"},
        {"an import with only a target",
         step("Import Records", "<Parameter type=\"ImportField\">" + importTarget + "</Parameter>"),
         "Import Records [ Target: \"Contacts\" ]"},
        {"Go to Related Record with window options",
         step("Go to Related Record",
              "<Parameter type=\"Related\"><Related><Options ShowRelated=\"True\" matchFoundSet=\"False\"/>"
              "<TableOccurrenceReference name=\"Lines\"/><LayoutReferenceContainer value=\"1\"><LayoutReference "
              "name=\"Line Detail\" UUID=\"L1\"/></LayoutReferenceContainer><WindowReference><Style name=\"Card\"/>"
              "<Bounds><Text>not a name</Text></Bounds><Name>" + calculation("Detail") +
                  "</Name><Toolbar>False</Toolbar><MenuBar>False</MenuBar><Resize>True</Resize><Close>False</Close>"
                  "<Minimize>False</Minimize><Maximize>False</Maximize><DimParentWindow>True</DimParentWindow>"
                  "</WindowReference></Related></Parameter>"),
         "Go to Related Record [ Show only related records ; From table: \"Lines\" ; Using layout: \"Line Detail\" "
         "(Invoices) ; New window[ Card ; Name: Detail ; No toolbar ; No menubar ; No close ; No minimize ; "
         "No maximize ; Dim parent window ] ]"},
        {"Go to Related Record with a calculated layout",
         step("Go to Related Record",
              "<Parameter type=\"Related\"><Related><Options matchFoundSet=\"True\"/><LayoutReferenceContainer "
              "value=\"2\">" + calculation("\"L\" &amp; $n") + "</LayoutReferenceContainer>" + window +
                  "</Related></Parameter>"),
         "Go to Related Record [ Match found set ; Using layout: \"L\" & $n ; New window[ Name: Detail ; No toolbar ] ]"},
        {"a new window without options", step("Go to Related Record", "<Parameter type=\"Related\"><WindowReference>"
                                                                      "<Style name=\"Document\"/></WindowReference>"
                                                                      "</Parameter>"),
         "Go to Related Record [ New window ]"},
        {"Boolean shown by the step's options", step("Insert Text", "<Parameter type=\"Boolean\"><Boolean "
                                                                    "type=\"Select\" id=\"4\" value=\"False\"/>"
                                                                    "</Parameter>", "<Options> 12x</Options>"),
         "Insert Text [ Select: Off ]"},
        {"Boolean switched on", step("Insert Text", "<Parameter type=\"Boolean\"><Boolean type=\"Select\" id=\"4\" "
                                                    "value=\"True\"/></Parameter>", "<Options>4</Options>"),
         "Insert Text [ Select ]"},
        {"Boolean not shown by the step's options", step("Insert Text", "<Parameter type=\"Boolean\"><Boolean "
                                                                        "type=\"Select\" id=\"4\" value=\"True\"/>"
                                                                        "</Parameter>", "<Options>3</Options>"),
         "Insert Text"},
        {"Boolean always shown", step("Insert Text", "<Parameter type=\"Boolean\"><Boolean type=\"Select\" "
                                                     "id=\"128\" value=\"True\"/></Parameter>", "<Options>0</Options>"),
         "Insert Text [ Select ]"},
        {"Boolean under the options of the step before", step("Insert Text", "<Parameter type=\"Boolean\"><Boolean "
                                                                             "type=\"Select\" id=\"4\" value=\"no\"/>"
                                                                             "</Parameter>"),
         "Insert Text [ Select: Off ]", 4},
        {"a filled comment", step("# (comment)", "<Parameter type=\"Comment\"><Comment value=\"Totals\"/></Parameter>"),
         "# Totals"},
        {"an empty comment", step("# (comment)", "<Parameter type=\"Comment\"><Comment value=\"\"/></Parameter>"), ""},
        {"a comment step without parameters", "<Step name=\"# (comment)\"/>", "# (comment)"},
        {"a disabled comment", step("# (comment)", "<Parameter type=\"Comment\"><Comment value=\"Old\"/></Parameter>",
                                    "", "False"),
         "// # Old"},
        {"a comment replaces the other parameters",
         step("Set Field", "<Parameter type=\"Calculation\">" + calculation("1") + "</Parameter><Parameter "
                           "type=\"Comment\"><Comment value=\"Why\"/></Parameter>"),
         "Set Field [ Why ]"},
        {"Set Field with a repetition",
         step("Set Field", "<Parameter type=\"FieldReference\">" + field("People", "Phone", "<repetition>2</repetition>") +
                               "</Parameter><Parameter type=\"Calculation\">" + calculation("\"x\"") + "</Parameter>"),
         "Set Field [ People::Phone[2]; \"x\" ]"},
        // An indented export: the white space after </repetition> is not the repetition.
        {"an indented repetition",
         step("Set Field", "<Parameter type=\"FieldReference\">" +
                               field("People", "Phone", "\n    <repetition>2</repetition>\n    ") + "</Parameter>"),
         "Set Field [ People::Phone[2] ]"},
        {"an indented repetition in a find request",
         step("Perform Find", "<Parameter type=\"Query\"><Query><FindRequestSet><FindRequest action=\"include\">"
                              "<Row><find criteria=\"1\"/>" +
                                  field("People", "Phone", "\n  <repetition>\n    3\n  </repetition>\n  ") +
                                  "</Row></FindRequest></FindRequestSet></Query></Parameter>"),
         "Perform Find [ Specified Find Requests: Find Records; Criteria: People::Phone[3]: " + curly("1") +
             " ]\n[ Restore ]"},
        // The readers of these four types take the whole Parameter; the next one starts empty.
        {"a parameter after Text",
         step("Insert Text", "<Parameter type=\"Text\"><Text value=\"a\"/></Parameter><Parameter type=\"X\"/>"),
         "Insert Text [  \"a\"  ]"},
        {"a parameter after Related",
         step("Go to Related Record", "<Parameter type=\"Related\"><TableOccurrenceReference name=\"L\"/></Parameter>"
                                      "<Parameter type=\"X\"/>"),
         "Go to Related Record [ From table: \"L\" ]"},
        {"a parameter after ImportField",
         step("Import Records", "<Parameter type=\"ImportField\">" + importTarget + "</Parameter><Parameter type=\"X\">"
                                "</Parameter>"),
         "Import Records [ Target: \"Contacts\" ]"},
        {"a variable name before Text stays with its own parameter",
         step("Insert Text", "<Parameter type=\"Variable\"><Name value=\"$v\"/></Parameter><Parameter type=\"Text\">"
                             "<Text value=\"a\"/></Parameter><Parameter type=\"X\"/>"),
         "Insert Text [ $v;  \"a\"  ]"},
        {"field references without table or field",
         step("Set Field", "<Parameter type=\"A\">" + field("", "Phone", "<repetition>3</repetition>") +
                               "</Parameter><Parameter type=\"B\">" + field("People", "", "<repetition>1</repetition>") +
                               "</Parameter>"),
         "Set Field [ <Table Missing>::[3]; People::<Field Missing> ]"},
        {"Go to Object keeps the repetition for the next object",
         step("Go to Object", "<Parameter type=\"Object\"><Name>" + calculation("\"tab1\"") + "</Name><repetition>" +
                                  calculation("2") + "</repetition></Parameter><Parameter type=\"Object\"><Name>" +
                                  calculation("\"tab2\"") + "</Name></Parameter><Parameter type=\"Object\"/>"),
         "Go to Object [ Object Name: \"tab1\"; Repetition: 2; Object Name: \"tab2\"; Repetition: 2; "
         "Object Name: ; Repetition: 2 ]"},
        {"windows: current, calculated and renamed",
         step("Set Window Title",
              "<Parameter type=\"Window\"><WindowReference><Select type=\"current\"/><Rename>" + calculation("\"New\"") +
                  "</Rename></WindowReference></Parameter><Parameter type=\"Window\"><WindowReference><Select "
                  "type=\"Calculated\">" + calculation("\"Main\"") + "</Select><Rename>" + calculation("\"B\"") +
                  "</Rename><Select type=\"other\"/></WindowReference></Parameter><Parameter type=\"W\"><Select "
                  "type=\"current\"/></Parameter>"),
         "Set Window Title [ Current Window ; \"New\"; \"Main\" ; \"B\" ]"},
        {"a label", step("Go to Record", "<Parameter type=\"Label\"><Label>Start<Options>9</Options></Label></Parameter>"),
         "Go to Record [ Start ]"},
    };
    for (const StepCase& c : cases) {
        // Replaces the splitter of the row before, because rendering leaves state behind: within
        // one step, Go to Object carries repetition 2 over to the later objects. Without the reset
        // a row's result could depend on its place in the table.
        splitter = std::make_unique<SaveAsXmlSplitter>();
        // The UUID leads from a layout reference to "Invoices", shown in brackets after the
        // layout's name. The name itself comes from the snippet: a reference to L1 called "Line
        // Detail" is expected under that name and not as "Invoice Detail". A reference to "l1"
        // finds nothing, so the lookup is case-sensitive.
        splitter->registerObject({"L1", objectKindLayout, "Invoice Detail", "", "Invoices", {}});
        // Also carries "Invoices", on purpose useful for the row whose layout reference has the
        // UUID S1: a lookup that ignored the object's kind would add "(Invoices)" after "A".
        splitter->registerObject({"S1", objectKindScript, "Close Invoice", "Tools", "Invoices", {}});
        // Has to follow the reset, which would discard it, and precede render(), which reads it.
        splitter->stepOptions = c.stepOptions;
        // A mismatch is reported with the row's description and the loop goes on, so one run shows
        // all the rows that differ.
        EXPECT_EQ(render(c.snippet), c.text) << c.what;
    }
}

// Unlike StepCase, a row here names the renderer to call, so an inner element can be tested
// without a Step around it.
struct RendererCase {
    const char* what;
    // A member function without arguments: it finds its element through the splitter's current
    // event, which render() has set to the snippet's first start tag.
    Renderer renderer;
    // Begins with the start tag its renderer expects and leaves that element open; render() then
    // lets the stream run out.
    std::string snippet;
    std::string text;
};

// Each renderer stops with its marker, or with what it has built so far, when the stream ends inside its
// element; and where it ends at the first end tag of its name, a nested one of that name ends it.
TEST_F(SaveAsXmlSteps, RenderersAtTheEndOfTheStream) {
    // The rows fall into three groups. Parameters, field, calculation, find requests and path list
    // give up what they have read and return a marker. Step, field mapping and related records
    // return what is complete: the mapping keeps "ImportA" and its line feed from the closed Map,
    // while the Map "B", still open at the end, adds nothing. The other four return an empty
    // string, even the import options, whose target reference has already arrived.
    const RendererCase cases[] = {
        {"step", &SaveAsXmlSplitter::renderStep, "<Step name=\"Beep\"><Text>Beep now</Text>", "Beep now"},
        {"parameters", &SaveAsXmlSplitter::renderStepParameters, "<ParameterValues><Parameter type=\"A\">",
         "!!ParamParseError"},
        {"field", &SaveAsXmlSplitter::renderFieldReference,
         "<FieldReference name=\"A\"><TableOccurrenceReference name=\"T\"/>", "!!FieldRefError"},
        {"calculation", &SaveAsXmlSplitter::renderCalculation, "<Calculation><Text>1 + 1</Text>", "!!CalcParseError"},
        {"find requests", &SaveAsXmlSplitter::renderFindRequests, "<FindRequestSet><FindRequest>",
         "!!FindRequestParseError"},
        {"path list", &SaveAsXmlSplitter::renderPathList, "<UniversalPathList><Location>a</Location>", "!!ParseError"},
        {"import options", &SaveAsXmlSplitter::renderImportOptions,
         "<Parameter type=\"ImportField\"><TableOccurrenceReference name=\"C\"/>", ""},
        {"field mapping", &SaveAsXmlSplitter::renderFieldMapping,
         "<Field><Map name=\"Import\"><FieldReference name=\"A\"/></Map><Map name=\"B\">", "ImportA\n"},
        {"related records", &SaveAsXmlSplitter::renderRelatedRecords,
         "<Parameter type=\"Related\"><TableOccurrenceReference name=\"Lines\"/>", "From table: \"Lines\""},
        {"window options", &SaveAsXmlSplitter::renderWindowOptions, "<WindowReference><Toolbar>False</Toolbar>", ""},
        {"insert file options", &SaveAsXmlSplitter::insertFileOptions,
         "<Parameter type=\"Options\"><Options><Storage value=\"0\"/></Options>", ""},
        {"insert file option", &SaveAsXmlSplitter::insertFileOptionText, "<Options><Storage value=\"0\"/>", ""},
    };
    for (const RendererCase& c : cases) {
        // A renderer cut off midway may leave the reader and the splitter's fields half used, so
        // the next row must not inherit them. No objects are registered, as no snippet here refers
        // to a UUID.
        splitter = std::make_unique<SaveAsXmlSplitter>();
        // The last argument makes the stream end inside the element; with the default, the
        // unclosed snippet would reach expat as a finished document and be a parse error.
        EXPECT_EQ(render(c.snippet, c.renderer, true), c.text) << c.what;
    }
}

}  // namespace
