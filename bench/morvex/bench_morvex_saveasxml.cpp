// Generates an FMSaveAsXML export of the requested size in a temporary folder, then times, each in a child
// process of its own, a bare expat pass over it and the Morvex split, and prints the ratio with the peak
// memory of each; a quarter-size export shows how the split's memory grows with the input. The export holds
// scripts in folders whose steps use every step renderer, layouts with every kind of object and every other
// catalogue; both splits must leave files in every folder the export feeds.
//
//   bench_morvex_saveasxml [megabytes] [--rounds N] [--keep]   (default 200 MB, 3 rounds; --keep leaves the exports)
#include "bench_split_common.h"
#include "morvex/save_as_xml_splitter.h"

#include <algorithm>
#include <iostream>
#include <memory>
#include <string>

namespace fs = std::filesystem;
using namespace split_bench;

namespace {

// Builds a synthetic FMSaveAsXML export and hands its generator, the splitter to time and the
// folders to expect to runSplitBench. generateExport first measures one script's steps to work out
// how many scripts fit the target, then passes one ReportWriter through the catalogue writers, so
// the order of the calls is the order of the elements in the file. The writers share no state but
// that writer and the counts they are given. Entries in different catalogues are tied together by
// calling uuid with the same kind and index: uuid("S", 10) gives
// S-0000000A-0000-4000-8000-000000000010 wherever it is called. The text buffer holds 48
// characters, enough for the one and two letter kinds used here.
std::string uuid(const char* kind, int index) {
    char text[48];
    std::snprintf(text, sizeof text, "%s-%08X-0000-4000-8000-%012d", kind, index, index);
    return text;
}

// A calculation as FileMaker writes it: the chunks of its parts, then its text.
void writeCalculation(ReportWriter& w, const std::string& text, const std::string& field = "") {
    // The text is cut in half by length before each half is escaped, so an entity such as &amp;
    // can't be split between two chunks. "$total" becomes "$to" and "tal"; the one-character text
    // "1" leaves the first chunk empty and puts everything in the second.
    w << "<Calculation datatype=\"1\" position=\"0\"><ChunkList hash=\"C0FFEE\"><Chunk type=\"NoRef\">"
      << xmlEscape(text.substr(0, text.size() / 2)) << "</Chunk>";
    // The field chunk lands between the two halves wherever the name stands in the text, so the
    // chunks exercise the reader but don't join up to the exact calculation. The name goes out
    // unescaped and must hold no markup characters.
    if (!field.empty())
        w << "<Chunk type=\"FieldRef\"><FieldReference id=\"3\" name=\"" << field
          << "\" UUID=\"F-1\"><TableOccurrenceReference id=\"1065090\" name=\"Invoices\" UUID=\"T-1\"/>"
             "</FieldReference></Chunk>";
    // The second half starts at the same offset where the first stopped, so no character is lost
    // or doubled. Inside CDATA the text goes out raw, line breaks and > included, so a calculation
    // must never contain the sequence ]]>.
    w << "<Chunk type=\"NoRef\">" << xmlEscape(text.substr(text.size() / 2)) << "</Chunk></ChunkList><Text><![CDATA[" << text
      << "]]></Text></Calculation>";
}

// Leaves Step and ParameterValues open, so each call needs a closeStep after the parameters are
// written. The id also serves as the index, and the name is written unescaped.
void openStep(ReportWriter& w, int id, const char* name, int options, bool enabled = true) {
    w << "<Step index=\"" << id << "\" id=\"" << id << "\" name=\"" << name << "\" enable=\""
      << (enabled ? "True" : "False") << "\"><Options>" << options << "</Options><ParameterValues membercount=\"1\">";
}

// Called straight after openStep, this yields a step with an empty ParameterValues, as for Loop,
// Else and Beep.
void closeStep(ReportWriter& w) { w << "</ParameterValues></Step>\n"; }

// Only the two names and the repetition vary; the ids and UUIDs are the same for every reference.
// Both names are written as they are, so callers must pass text that needs no escaping.
void writeFieldReference(ReportWriter& w, const char* table, const char* field, int repetition) {
    w << "<FieldReference id=\"4\" name=\"" << field << "\" UUID=\"F-4\"><repetition>" << repetition
      << "</repetition><TableOccurrenceReference id=\"1065090\" name=\"" << table << "\" UUID=\"T-2\"/>"
         "</FieldReference>";
}

// One script whose steps use every renderer and parameter type.
void writeScriptSteps(ReportWriter& w, int script, int scripts, int layouts) {
    // The number goes into names and calculations to make the scripts differ. It also makes a
    // script's size depend on its count of digits, which matters to the measurement in
    // generateExport.
    const std::string n = std::to_string(script);
    // Id, name and UUID follow the same formulas as the entry in writeScriptCatalog, so steps and
    // catalogue entry describe one script: index 0 has id 1 and the name "Script 0" in both
    // places. Change them together.
    w << "<Script><ScriptReference id=\"" << script + 1 << "\" name=\"Script " << n << "\" UUID=\""
      << uuid("S", script) << "\"/><ObjectList membercount=\"24\">\n";
    openStep(w, 89, "# (comment)", 0);
    w << "<Parameter type=\"Comment\"><Comment value=\"Posts invoice " << n << " and its lines\"/></Parameter>";
    closeStep(w);
    openStep(w, 141, "Set Variable", 0);
    // One parameter carries two calculations, the value and the repetition, followed by the
    // variable's name. The value takes a field chunk, the repetition is the one-character case of
    // writeCalculation.
    w << "<Parameter type=\"Variable\"><value>";
    writeCalculation(w, "Sum ( Lines::Amount ) * 1.19 + " + n, "Amount");
    w << "</value><repetition>";
    writeCalculation(w, "1");
    w << "</repetition><Name value=\"$total\"/></Parameter>";
    closeStep(w);
    // Opens a block that the End If near the end of the script closes. The Loop with its End Loop
    // lies wholly before the Else, so the blocks nest properly; moving a step across one of these
    // borders would unbalance them.
    openStep(w, 68, "If", 0);
    w << "<Parameter type=\"Calculation\">";
    writeCalculation(w, "$total > 100 and not IsEmpty ( Invoices::Customer )", "Customer");
    w << "</Parameter>";
    closeStep(w);
    openStep(w, 76, "Set Field", 0);
    w << "<Parameter type=\"FieldReference\">";
    // The repetition cycles through 1, 2 and 3: script 4 gives 1 + 4 % 3 = 2. References with a
    // repetition above 1 therefore occur in two scripts of three.
    writeFieldReference(w, "Invoices", "Status", 1 + script % 3);
    w << "</Parameter><Parameter type=\"Calculation\">";
    writeCalculation(w, "_(\"Posted\") & \" \" & Get ( CurrentDate )");
    w << "</Parameter>";
    closeStep(w);
    openStep(w, 1, "Perform Script", 0);
    // Each script calls the next one, and the modulo sends the last back to script 0: with 10
    // scripts, script 9 calls (9 + 1) % 10 = 0. Name and UUID must use the same index, and scripts
    // must not be zero.
    w << "<Parameter type=\"List\"><List name=\"From list\" value=\"1\"/></Parameter><Parameter type=\"Script\">"
         "<ScriptReference id=\"7\" name=\"Script " << (script + 1) % scripts << "\" UUID=\""
      << uuid("S", (script + 1) % scripts) << "\"/></Parameter><Parameter type=\"Parameter\">";
    writeCalculation(w, "JSONSetElement ( \"{}\" ; \"id\" ; Invoices::Id ; JSONString )", "Id");
    w << "</Parameter>";
    closeStep(w);
    openStep(w, 6, "Go to Layout", 0);
    // The modulo keeps the target among the layouts that writeLayoutCatalog writes, under the same
    // name and UUID: with 400 layouts, script 401 goes to Layout 1.
    w << "<Parameter type=\"LayoutReferenceContainer\"><LayoutReferenceContainer value=\"1\"><LayoutReference "
         "id=\"12\" name=\"Layout " << script % layouts << "\" UUID=\"" << uuid("L", script % layouts)
      << "\"/></LayoutReferenceContainer></Parameter><Parameter type=\"Animation\"><Animation value=\"0\" "
         "name=\"None\"/></Parameter>";
    closeStep(w);
    openStep(w, 87, "Show Custom Dialog", 0);
    w << "<Parameter type=\"Title\">";
    writeCalculation(w, "\"Invoice " + n + "\"");
    w << "</Parameter><Parameter type=\"Message\">";
    writeCalculation(w, "\"Post this invoice now?\"");
    w << "</Parameter><Parameter type=\"Button1\" value=\"OK\"><Boolean type=\"Commit\" id=\"0\" value=\"True\"/>"
         "</Parameter><Parameter type=\"Button2\" value=\"Cancel\"><Boolean type=\"Commit\" id=\"0\" "
         "value=\"False\"/></Parameter>";
    closeStep(w);
    openStep(w, 28, "Perform Find", 0);
    // Two rows in the including request and one in the omitting request cover both several
    // criteria in one request and several requests in one find.
    w << "<Parameter type=\"Query\"><Query><RequestRestore state=\"True\"/><FindRequestSet membercount=\"2\">"
         "<FindRequest action=\"include\"><Row><find criteria=\"open\"/>";
    writeFieldReference(w, "Invoices", "Status", 1);
    // The > is spelled as an entity because this literal doesn't pass through xmlEscape. The
    // modulo keeps the number to three digits at most, so script 123456 searches for >456.
    w << "</Row><Row><find criteria=\"&gt;" << script % 1000 << "\"/>";
    writeFieldReference(w, "Invoices", "Total", 1);
    w << "</Row></FindRequest><FindRequest action=\"omit\"><Row><find criteria=\"1\"/>";
    writeFieldReference(w, "Invoices", "Paid", 1);
    w << "</Row></FindRequest></FindRequestSet></Query></Parameter>";
    closeStep(w);
    openStep(w, 61, "Insert Text", 4);
    // The option value 4 passed to openStep matches the id of the Select parameter. The line break
    // is a character reference because an XML parser turns a bare carriage return into a line
    // feed, while a reference reaches the reader as a carriage return.
    w << "<Parameter type=\"Boolean\"><Boolean type=\"Select\" id=\"4\" value=\"True\"/></Parameter><Parameter "
         "type=\"Target\"><Variable value=\"$note\"/></Parameter><Parameter type=\"Text\"><Text>Line one&#13;line "
      << n << "</Text></Parameter>";
    closeStep(w);
    openStep(w, 131, "Insert File", 0);
    w << "<Parameter type=\"Options\"><Options><Title name=\"default\"/><Storage value=\"0\"/><Display value=\"1\"/>"
         "<Compress value=\"1\"/><Filters/></Options></Parameter><Parameter type=\"Target\">";
    writeFieldReference(w, "Documents", "File", 1);
    w << "</Parameter>";
    closeStep(w);
    // closeStep ends the Step element, not the loop: the loop's body is the steps that follow, up
    // to End Loop.
    openStep(w, 71, "Loop", 0);
    closeStep(w);
    openStep(w, 35, "Import Records", 0);
    // Two locations in one list give the path renderer more than a single entry to handle, one
    // relative to the file and one for macOS.
    w << "<Parameter type=\"Boolean\"><Boolean type=\"With dialog\" id=\"128\" value=\"False\"/></Parameter>"
         "<Parameter type=\"UniversalPathList\"><UniversalPathList><Location>file:Imports/Lines " << n
      << ".csv</Location><Location>filemac:/Shared/Lines.csv</Location></UniversalPathList></Parameter>"
         "<Parameter type=\"ImportField\"><ImportOptions><CharacterSet name=\"UTF-8\"/><action name=\"Add\"/>"
         "</ImportOptions><TableOccurrenceReference id=\"2\" name=\"Lines\" UUID=\"T-3\"/><Field>";
    // Four mapped fields, each with its table occurrence beside the field reference, followed by
    // one marked "Do not import" that has no occurrence, so both forms of a map are present.
    for (const char* field : {"Amount", "Quantity", "Article", "Note"})
        w << "<Map name=\"Import\"><FieldReference id=\"1\" name=\"" << field
          << "\"/><TableOccurrenceReference name=\"Lines\"/></Map>";
    w << "<Map name=\"Do not import\"><FieldReference id=\"9\" name=\"Id\"/></Map></Field></Parameter>";
    closeStep(w);
    openStep(w, 72, "Exit Loop If", 0);
    w << "<Parameter type=\"Calculation\">";
    writeCalculation(w, "Get ( LastError ) <> 0");
    w << "</Parameter>";
    closeStep(w);
    openStep(w, 73, "End Loop", 0);
    closeStep(w);
    openStep(w, 74, "Go to Related Record", 0);
    // The offset of 3 makes this layout differ from the one in Go to Layout above. It wraps the
    // same way: with 400 layouts, script 398 goes to Layout 398 there and to Layout 1 here.
    w << "<Parameter type=\"Related\"><Related><Options ShowRelated=\"True\" matchFoundSet=\"False\"/>"
         "<TableOccurrenceReference id=\"2\" name=\"Lines\" UUID=\"T-3\"/><LayoutReferenceContainer value=\"1\">"
         "<LayoutReference id=\"4\" name=\"Layout " << (script + 3) % layouts << "\" UUID=\""
      << uuid("L", (script + 3) % layouts) << "\"/></LayoutReferenceContainer><WindowReference><Style "
         "name=\"Card\"/><Name>";
    writeCalculation(w, "\"Lines\"");
    w << "</Name><Bounds top=\"10\" left=\"10\"/><Toolbar>False</Toolbar><Resize>True</Resize>"
         "<DimParentWindow>True</DimParentWindow></WindowReference></Related></Parameter>";
    closeStep(w);
    openStep(w, 69, "Else", 0);
    closeStep(w);
    openStep(w, 145, "Go to Object", 0);
    w << "<Parameter type=\"Object\"><Name>";
    writeCalculation(w, "\"tab" + n + "\"");
    w << "</Name><repetition>";
    writeCalculation(w, "1");
    w << "</repetition></Parameter>";
    closeStep(w);
    openStep(w, 124, "Select Window", 0);
    w << "<Parameter type=\"WindowReference\"><WindowReference><Select type=\"current\"/></WindowReference>"
         "</Parameter>";
    closeStep(w);
    // The one step written with enable="False", which covers the disabled case.
    openStep(w, 93, "Beep", 0, false);
    closeStep(w);
    openStep(w, 70, "End If", 0);
    closeStep(w);
    openStep(w, 103, "Exit Script", 0);
    w << "<Parameter type=\"Calculation\">";
    writeCalculation(w, "$total");
    w << "</Parameter>";
    closeStep(w);
    w << "</ObjectList></Script>\n";
}

// The definition catalogues beside scripts and layouts: base tables whose fields use every auto-enter kind, the
// relationship graph, themes with metadata, style sheet and image, custom menus with a submenu, a separator
// and shortcuts, and menu sets 1 and 2 (those the layouts name).
void writeSchemaThemesAndMenus(ReportWriter& w, int tables) {
    // Table ids start at 129, and each table's id, name and UUID are repeated in FieldsForTables
    // below, which is how the fields there are tied to their table. Both loops must keep the same
    // range and formulas.
    w << "<BaseTableCatalog membercount=\"" << tables << "\">\n";
    for (int table = 0; table < tables; ++table)
        w << "<BaseTable id=\"" << table + 129 << "\" name=\"Table " << table << "\"><UUID>" << uuid("B", table)
          << "</UUID></BaseTable>\n";
    w << "</BaseTableCatalog>\n<FieldsForTables membercount=\"" << tables << "\">\n";
    for (int table = 0; table < tables; ++table) {
        // The six fields differ in what they carry: a serial number, a comment with a storage
        // option, constant data, a lookup, a calculation and a modification timestamp. The serial
        // number's next value varies by table, so table 2 has 34.
        w << "<FieldCatalog><BaseTableReference id=\"" << table + 129 << "\" name=\"Table " << table << "\" UUID=\""
          << uuid("B", table) << "\"/><ObjectList membercount=\"6\">\n"
          << "<Field id=\"1\" name=\"Id\" fieldtype=\"Normal\" datatype=\"Number\"><AutoEnter type=\"SerialNumber\">"
             "<SerialNumber nextvalue=\"" << table * 17 << "\" increment=\"1\" generate=\"OnCreation\"/></AutoEnter>"
             "</Field>\n<Field id=\"2\" name=\"Name\" fieldtype=\"Normal\" datatype=\"Text\" comment=\"Shown on "
             "lists\"><Storage global=\"False\"/></Field>\n<Field id=\"3\" name=\"Status\" fieldtype=\"Normal\" "
             "datatype=\"Text\"><AutoEnter type=\"ConstantData\"><ConstantData>Open</ConstantData></AutoEnter>"
             "</Field>\n<Field id=\"4\" name=\"Customer\" fieldtype=\"Normal\" datatype=\"Text\"><AutoEnter "
             "type=\"Looked_up\"><Lookup><Context><TableOccurrenceReference name=\"Invoices\"/></Context>";
        writeFieldReference(w, "Customers", "Name", 1);
        w << "</Lookup></AutoEnter></Field>\n<Field id=\"5\" name=\"Total\" fieldtype=\"Calculated\" "
             "datatype=\"Number\">";
        // The line break in this calculation makes the field's text span two lines.
        writeCalculation(w, "Sum ( Lines::Amount )\n+ Shipping", "Shipping");
        w << "</Field>\n<Field id=\"6\" name=\"Changed\" fieldtype=\"Normal\" datatype=\"Timestamp\">"
             "<AutoEnter type=\"ModificationTimestamp\"/></Field>\n</ObjectList></FieldCatalog>\n";
    }
    w << "</FieldsForTables>\n<TableOccurrenceCatalog>\n";
    // Occurrences 0, 4, 8 and so on name a data source, the others don't, so both local and
    // external occurrences occur. With 60 tables that makes 15 external ones.
    for (int table = 0; table < tables; ++table)
        w << "<TableOccurrence id=\"" << table + 1 << "\" name=\"Occurrence " << table
          << "\"><BaseTableReference name=\"Table " << table << "\"/>"
          << (table % 4 == 0 ? "<DataSourceReference name=\"CRM\"/>" : "") << "</TableOccurrence>\n";
    w << "</TableOccurrenceCatalog>\n<RelationshipCatalog>\n";
    // Starts at 1 because each relationship joins an occurrence to the one before it, giving a
    // chain: 60 tables make 59 relationships, and a single table makes none. The occurrence names
    // must match those written just above.
    for (int table = 1; table < tables; ++table)
        w << "<Relationship id=\"" << table << "\"><LeftTable cascadeCreate=\"False\" cascadeDelete=\"True\"/>"
          << "<RightTable cascadeCreate=\"True\" cascadeDelete=\"False\"/><JoinPredicateList><JoinPredicate "
             "type=\"Equal\"><LeftField><FieldReference name=\"Id\"><TableOccurrenceReference name=\"Occurrence "
          << table - 1 << "\"/></FieldReference></LeftField><RightField><FieldReference name=\"ParentId\">"
             "<TableOccurrenceReference name=\"Occurrence " << table << "\"/></FieldReference></RightField>"
             "</JoinPredicate></JoinPredicateList><SortSpecification><Sort type=\"Descending\"/><FieldReference "
             "name=\"Name\"><TableOccurrenceReference name=\"Occurrence " << table << "\"/></FieldReference>"
             "</SortSpecification></Relationship>\n";
    w << "</RelationshipCatalog>\n<ThemeCatalog>\n";
    // The style sheet's line breaks are character references, so they survive parsing as carriage
    // returns. The image text runs over two adjacent literals that the compiler joins without a
    // gap; a space or line break added at the seam would end up in the data.
    for (int theme = 0; theme < 3; ++theme)
        w << "<Theme id=\"" << theme << "\" name=\"Theme " << theme << "\" Display=\"Ocean " << theme
          << "\" Group=\"Basic\"><UUID>" << uuid("TH", theme) << "</UUID><Metadata><Version><Major>2</Major>"
             "</Version></Metadata><CSS>body {&#13;  color: blue;&#13;}</CSS><Image type=\"png\">iVBORw0KGgoAAAANSUhE"
             "UgAAAAEAAAABCAAAAAA6fptVAAAACklEQVR4nGNgAAAAAgABSK+kcQAAAABJRU5ErkJggg==</Image></Theme>\n";
    w << "</ThemeCatalog>\n<CustomMenuCatalog>\n";
    for (int menu = 1; menu <= 20; ++menu) {
        w << "<CustomMenu id=\"" << menu << "\" name=\"Menu " << menu << "\"><UUID>" << uuid("M", menu)
          << "</UUID><MenuItemList>";
        // Item 4 is marked as a separator yet keeps its name, command and shortcut like the
        // others. The shortcut keys run from 65 to 72, so no two items of a menu share one.
        for (int item = 0; item < 8; ++item)
            w << "<CustomMenuItem" << (item == 4 ? " isSeparatorItem=\"True\"" : "") << "><Name><Calculation><Text>"
              << "Item " << item << "</Text></Calculation></Name><Command id=\"" << item << "\" name=\"Command "
              << item << "\"/><Shortcut key=\"" << 65 + item << "\" modifier=\"4\"/></CustomMenuItem>";
        // Each menu holds the previous one as a submenu, and menu 1 holds none. The references
        // therefore lead down to menu 1 and can't form a cycle, which matters to code that follows
        // submenus.
        if (menu > 1)
            w << "<CustomMenuItem><CustomMenuReference id=\"" << menu - 1 << "\" name=\"Menu " << menu - 1
              << "\"/></CustomMenuItem>";
        w << "</MenuItemList></CustomMenu>\n";
    }
    w << "</CustomMenuCatalog>\n<CustomMenuSetCatalog>\n";
    for (int set = 1; set <= 2; ++set) {
        w << "<CustomMenuSet id=\"" << set << "\" name=\"Set " << set << "\"><UUID>" << uuid("MS", set)
          << "</UUID><CustomMenuList>";
        // Steps by two from the set's own number: set 1 lists menus 1, 3 to 19 and set 2 lists 2,
        // 4 to 20, so each of the 20 menus belongs to exactly one set.
        for (int menu = set; menu <= 20; menu += 2)
            w << "<CustomMenuReference id=\"" << menu << "\" name=\"Menu " << menu << "\"/>";
        w << "</CustomMenuList></CustomMenuSet>\n";
    }
    w << "</CustomMenuSetCatalog>\n";
}

// Value lists of every source and custom functions with parameters: their definitions here, the field lists'
// options and the functions' calculations in the detail catalogues after the steps.
void writeListsAndFunctions(ReportWriter& w, int count) {
    w << "<ValueListCatalog membercount=\"" << count << "\">\n";
    for (int list = 0; list < count; ++list) {
        w << "<ValueList id=\"" << list + 1 << "\" name=\"List " << list << "\"><UUID>" << uuid("VL", list) << "</UUID>";
        // The remainder picks the source: 1 custom values, 2 an external list, and 0 nothing here,
        // because field lists get their source in writeListOptionsAndCalculations. The custom
        // values are separated by line feed references, and one includes the list's number.
        if (list % 3 == 1)
            w << "<Source value=\"Custom\"/><CustomValues><Text>Yes&#10;No&#10;Maybe " << list << "</Text></CustomValues>";
        else if (list % 3 == 2)
            w << "<Source value=\"External\"/><ExternalValueList><ValueListReference name=\"Remote " << list
              << "\" UUID=\"X\"/><DataSourceReference name=\"CRM\"/></ExternalValueList>";
        w << "</ValueList>\n";
    }
    w << "</ValueListCatalog>\n<CustomFunctionsCatalog membercount=\"" << count << "\">\n";
    // Id, name and UUID must agree with the references in writeListOptionsAndCalculations, where
    // the body of each function follows.
    for (int function = 0; function < count; ++function)
        w << "<CustomFunction id=\"" << function + 1 << "\" name=\"Net" << function << "\"><UUID>" << uuid("CF", function)
          << "</UUID><Display>Net" << function << " ( gross ; rate )</Display><ObjectList membercount=\"2\">"
             "<Parameter name=\"gross\"/><Parameter name=\"rate\"/></ObjectList></CustomFunction>\n";
    w << "</CustomFunctionsCatalog>\n";
}

void writeListOptionsAndCalculations(ReportWriter& w, int count) {
    w << "<OptionsForValueLists membercount=\"" << count << "\">\n";
    // Visits lists 0, 3, 6 and so on, exactly those that writeListsAndFunctions left without a
    // source. The step of 3 and the remainder test there must change together, and both functions
    // need the same count.
    for (int list = 0; list < count; list += 3) {
        w << "<ValueList><ValueListReference name=\"List " << list << "\" UUID=\"" << uuid("VL", list)
          << "\"/><Source value=\"FromField\"/><ShowRelated value=\"False\"/><PrimaryField show=\"True\" sort=\"True\">";
        writeFieldReference(w, "Invoices", "Status", 1);
        w << "</PrimaryField><SecondaryField show=\"False\" sort=\"False\">";
        writeFieldReference(w, "Invoices", "Id", 1);
        w << "</SecondaryField></ValueList>\n";
    }
    w << "</OptionsForValueLists>\n<CalcsForCustomFunctions membercount=\"" << count << "\">\n";
    for (int function = 0; function < count; ++function) {
        w << "<CustomFunctionCalc><CustomFunctionReference id=\"" << function + 1 << "\" name=\"Net" << function
          << "\" UUID=\"" << uuid("CF", function) << "\"/>";
        // A calculation over several lines with brackets and indentation; since its text goes into
        // CDATA as it is, the line breaks reach the reader unchanged.
        writeCalculation(w, "Let ( [\n  net = gross / ( 1 + rate ) ] ;\n  Round ( net ; 2 )\n)");
        w << "</CustomFunctionCalc>\n";
    }
    w << "</CalcsForCustomFunctions>\n";
}

// Folders three deep: a module every fifty scripts, a part every ten, a section every five.
void writeScriptCatalog(ReportWriter& w, int scripts) {
    w << "<ScriptCatalog membercount=\"" << scripts << "\">\n";
    // Counts opening entries and end markers alike, so each has an id and UUID of its own. Folder
    // ids start at 100000 and stay clear of the script ids, which run from 1, as long as there are
    // fewer than 100000 scripts.
    int folder = 0;
    auto openFolder = [&](const std::string& name) {
        w << "<Script id=\"" << 100000 + folder << "\" name=\"" << name << "\" isFolder=\"True\"><UUID>"
          << uuid("D", folder) << "</UUID><TagList/></Script>\n";
        ++folder;
    };
    // A marker doesn't say which folder it ends; it ends the innermost open one, so the order of
    // the entries alone carries the nesting.
    auto closeFolder = [&] {
        w << "<Script id=\"" << 100000 + folder << "\" name=\"\" isFolder=\"Marker\"><UUID>" << uuid("D", folder)
          << "</UUID></Script>\n";
        ++folder;
    };
    for (int script = 0; script < scripts; ++script) {
        // Works as nested tests because 50 is a multiple of 10 and 10 of 5. Folders close from the
        // inside out before new ones open from the outside in: script 5 closes Section 0 and opens
        // Section 1, while script 50 closes three folders, then opens Module 1, Part 5 and Section
        // 10. Script 0 has nothing to close.
        if (script % 5 == 0) {
            if (script > 0) closeFolder();
            if (script % 10 == 0) {
                if (script > 0) closeFolder();
                if (script % 50 == 0) {
                    if (script > 0) closeFolder();
                    openFolder("Module " + std::to_string(script / 50));
                }
                openFolder("Part " + std::to_string(script / 10));
            }
            openFolder("Section " + std::to_string(script / 5));
        }
        w << "<Script id=\"" << script + 1 << "\" name=\"Script " << script << "\" isFolder=\"False\"><UUID>"
          << uuid("S", script) << "</UUID><TagList>invoices</TagList></Script>\n";
        w.breathe();
    }
    // After the last script a section, a part and a module are still open, whatever the count.
    // This needs at least one script; with none, the markers would have no folders to end.
    closeFolder();
    closeFolder();
    closeFolder();
    w << "</ScriptCatalog>\n";
}

// Layouts in folders of twenty, each with a menu set, triggers and two parts whose objects are every kind the
// object lines know: a field with a hide condition, a text, a portal with a nested field, a tab control with
// two panels, a slide control with three panels and a grouped button.
void writeLayoutCatalog(ReportWriter& w, int layouts) {
    w << "<LayoutCatalog membercount=\"" << layouts << "\">\n";
    // Objects differ just in their top edge: height, left and right are fixed, so bounds(40) gives
    // top 40 and bottom 60.
    auto bounds = [&](int top) {
        w << "<Bounds top=\"" << top << "\" left=\"20\" bottom=\"" << top + 20 << "\" right=\"200\"/>";
    };
    // The name serves as object name, field name and the field tested in the hide condition, so
    // one argument keeps the three in step. It is written unescaped.
    auto field = [&](const char* table, const char* name, int top) {
        w << "<LayoutObject type=\"Field\" name=\"" << name << "\">";
        bounds(top);
        w << "<LocalCSS>self { color: red; }</LocalCSS><Field>";
        writeFieldReference(w, table, name, 1);
        w << "</Field><Conditions><Hide><Calculation><Text>IsEmpty ( " << name
          << " )</Text></Calculation></Hide></Conditions></LayoutObject>\n";
    };
    // The kind is both the type attribute and the name of the child element. The text is inserted
    // as markup, not escaped, since callers pass whole elements; an empty text gives an empty
    // child.
    auto panel = [&](const char* kind, const std::string& text) {
        w << "<LayoutObject type=\"" << kind << "\"><" << kind << ">" << text << "</" << kind << "></LayoutObject>\n";
    };
    for (int layout = 0; layout < layouts; ++layout) {
        // Each twentieth layout ends the previous area and starts the next: layout 20 closes Area
        // 0 and opens Area 1. Layout 0 has no area to close, and the last one is closed after the
        // loop.
        if (layout % 20 == 0) {
            if (layout > 0) w << "<Layout isFolder=\"Marker\" name=\"\"/>\n";
            w << "<Layout isFolder=\"True\" name=\"Area " << layout / 20 << "\"><UUID>" << uuid("LF", layout)
              << "</UUID></Layout>\n";
        }
        // Id, name and UUID are those that the Go to Layout and Go to Related Record steps refer
        // to. The menu set cycles through 0, 1 and 2; 1 and 2 are in the menu set catalogue, 0 has
        // no entry there.
        w << "<Layout id=\"" << layout + 1 << "\" name=\"Layout " << layout << "\"><UUID>" << uuid("L", layout)
          << "</UUID><TableOccurrenceReference id=\"1065090\" name=\"Invoices\" UUID=\"T-1\"/>"
             "<LayoutThemeReference name=\"Ocean\"><UUID>TH-1</UUID></LayoutThemeReference><CustomMenuSetReference "
             "id=\"" << layout % 3 << "\" name=\"Set " << layout % 3 << "\"/><ScriptTriggers><ScriptTrigger "
             "action=\"OnRecordLoad\" browseMode=\"True\" findMode=\"False\"><ScriptReference name=\"Script "
          << layout << "\"/><Calculation><Text>" << layout << "</Text></Calculation></ScriptTrigger></ScriptTriggers>"
             "<PartsList>\n<Part type=\"Header\"><Definition size=\"60\"/><ObjectList>\n";
        field("Invoices", "Number", 10);
        w << "<LayoutObject type=\"Text\">";
        bounds(40);
        w << "<Data>Invoice " << layout << "</Data></LayoutObject>\n</ObjectList></Part>\n<Part type=\"Body\">"
             "<Definition size=\"400\"/><ObjectList>\n<LayoutObject type=\"Portal\" name=\"Lines\">";
        bounds(70);
        // The portal's objects sit in an ObjectList beside its Portal element, one level deeper
        // than the part's own, which makes the reader handle nested lists.
        w << "<Portal><TableOccurrenceReference name=\"InvoiceLines\"/></Portal><ObjectList>\n";
        field("InvoiceLines", "Product", 72);
        w << "</ObjectList></LayoutObject>\n<LayoutObject type=\"TabControl\" name=\"Tabs\"><TabControl "
             "default=\"0\" height=\"24\" Location=\"3\"/>";
        bounds(300);
        w << "<ObjectList>\n";
        panel("TabPanel", "<Label><Text>Details</Text></Label>");
        panel("TabPanel", "<Text>Notes</Text>");
        w << "</ObjectList></LayoutObject>\n<LayoutObject type=\"SlideControl\"><SlideControl/><ObjectList>\n";
        for (int slide = 0; slide < 3; ++slide) panel("SlidePanel", "");
        w << "</ObjectList></LayoutObject>\n<LayoutObject type=\"Button\" name=\"Post\">";
        bounds(350);
        // Here the inner object lies within GroupedButton itself, with no ObjectList around it,
        // unlike those of the portal, tab and slide controls.
        w << "<GroupedButton><action><ScriptReference name=\"Script " << layout << "\"/></action><LayoutObject "
             "type=\"Text\"><Data>Post</Data></LayoutObject></GroupedButton></LayoutObject>\n"
             "</ObjectList></Part>\n</PartsList></Layout>\n";
        w.breathe();
    }
    w << "<Layout isFolder=\"Marker\" name=\"\"/>\n</LayoutCatalog>\n";
}

// The export: a header, a metadata block and an accounts catalogue that are skipped, the script catalogue and
// the steps, which fill the requested size, with the layouts between them.
uint64_t generateExport(const fs::path& path, uint64_t targetBytes) {
    // Fixed whatever the requested size, so a larger export grows by its scripts and their steps
    // while the other catalogues stay as they are.
    constexpr int layouts = 400;
    uint64_t perScript = 0;
    {
        // A writer without a path, used just for its size. The six-digit script number and the
        // count of a million give names of six digits both for the script and for the one it
        // calls, so the measured size suits a large export and is slightly high for scripts with
        // shorter numbers.
        ReportWriter counter(nullptr);
        writeScriptSteps(counter, 123456, 1000000, layouts);
        perScript = counter.size() + 120;  // and its catalogue entry
    }
    // If a script took 10000 bytes, a target of 200000000 would give 20000 scripts. The fixed
    // catalogues come on top, so the target is met approximately. The floor of 10 covers tiny
    // targets and guarantees what the modulo in writeScriptSteps and the closing markers in
    // writeScriptCatalog need.
    const int scripts = static_cast<int>(std::max<uint64_t>(10, targetBytes / perScript));
    ReportWriter w(&path);
    // Structure and AddAction stay open here and are closed after the last catalogue, so all the
    // writers below must be called in between.
    w << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<FMSaveAsXML version=\"2.2.3.0\" Source=\"21.0.1\" "
         "UUID=\"0\" File=\"Bench.fmp12\" locale=\"English\" membercount=\"1\">\n<Metadata><Locale name=\"en\"/>"
         "</Metadata>\n<Structure membercount=\"1\"><AddAction membercount=\"3\">\n<AccountsCatalog><Account "
         "name=\"Admin\"/></AccountsCatalog>\n";
    writeSchemaThemesAndMenus(w, 60);
    writeListsAndFunctions(w, 30);
    writeScriptCatalog(w, scripts);
    writeLayoutCatalog(w, layouts);
    w << "<StepsForScripts membercount=\"" << scripts << "\">\n";
    // Runs over the same indices as writeScriptCatalog, so each script in the catalogue has
    // exactly one set of steps.
    for (int script = 0; script < scripts; ++script) {
        writeScriptSteps(w, script, scripts, layouts);
        w.breathe();
    }
    w << "</StepsForScripts>\n";
    // The count must equal the one given to writeListsAndFunctions, otherwise options and
    // calculations would refer to lists and functions that aren't defined, or some would go
    // without.
    writeListOptionsAndCalculations(w, 30);
    w << "</AddAction></Structure>\n</FMSaveAsXML>\n";
    w.flush();
    return w.size();
}

}  // namespace

int main(int argc, char** argv) {
    // The names at the end are the folders that must receive files, so removing a catalogue from
    // generateExport means removing its folder here too. Settings not given keep the defaults of
    // SplitBench.
    return runSplitBench(argc, argv,
                         {"FMSaveAsXML split", "Bench.fmp12.xml", generateExport, splitReport<SaveAsXmlSplitter>,
                          {"FileInfo", "Scripts", "Layouts", "BaseTables", "Relationships", "ThemeCatalog",
                           "MenuSets", "CustomMenus", "ValueLists", "CustomFunctions"}});
}
