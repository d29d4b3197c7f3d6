/*
 * Builds the XML text of a FileMaker design report from loop counters alone, so the same size
 * gives the same bytes on every run. shapeFor turns the size asked for into element counts, and
 * generateReport or generateScriptsOnly passes that shape and one ReportWriter through the
 * catalogue writers in document order. Base tables, layouts and scripts grow until the writer's
 * running total reaches a mark, so their limits are positions in the whole report and not lengths.
 * The base tables must be written before the relationship graph, which divides by their count.
 */
#pragma once
// Design reports shaped like a real solution's, of any size: the split benchmark times them, and the tests
// split a small one to show that a change of the splitter leaves every output file as it was.
#include "bench_split_common.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>

namespace ddr_report_generator {

namespace fs = std::filesystem;
using split_bench::ReportWriter;

// How many of each element the report has. Base tables, layouts and scripts fill the requested size; the
// catalogues that a splitter gathers whole (the graph, value lists, menus) and the small ones have the
// counts of a large solution, the same at any size from 32 MB up, fewer below.
struct ReportShape {
    int tables = 0;  // known once the base tables are written
    // These have no default and come from shapeFor. The writers use occurrences, menuSets, themes
    // and menus in modulo divisors, so they must stay well above zero.
    int occurrences, relationships, valueLists, functions, menus, menuSets, themes, stylesPerTheme, layoutsWithMenuSet;
};

// Scales the full counts down for reports under 32 MB and never lets one fall below its least
// value. For 8 MB the scale is 0.25, which gives 60 occurrences, 120 relationships, 15 menus and 3
// menu sets; for 0 bytes every count is its minimum. tables stays 0 here and has to be set by the
// caller.
inline ReportShape shapeFor(uint64_t targetBytes) {
    const double scale = std::min(1.0, static_cast<double>(targetBytes) / static_cast<double>(32u << 20));
    auto count = [scale](int full, int least) { return std::max(least, static_cast<int>(full * scale)); };
    ReportShape shape{};
    shape.occurrences = count(240, 4);
    shape.relationships = 2 * shape.occurrences;
    shape.valueLists = count(300, 3);
    shape.functions = count(400, 3);
    shape.menus = count(60, 4);
    shape.menuSets = count(12, 2);
    shape.themes = count(12, 1);
    shape.stylesPerTheme = count(40, 3);
    shape.layoutsWithMenuSet = count(300, 6);
    return shape;
}

// The one place that spells an occurrence's name, so that the graph, layouts, value lists and
// scripts agree on it. Callers keep the index below shape.occurrences, mostly by modulo.
inline std::string occurrence(int index) { return "Occ_" + std::to_string(index); }

// Fields of many kinds: serials, stored and unstored calculations, globals with comments, auto-enter
// calculations and constants, lookups and summaries.
inline void writeField(ReportWriter& w, const ReportShape& shape, int table, int field) {
    // The id is one more than the number in the name: Field_0 has id 1.
    const std::string id = std::to_string(field + 1), name = "Field_" + std::to_string(field);
    const std::string tableName = "Table" + std::to_string(table);
    // Writes the opening tag only. Each case adds its own children, and the line after the switch
    // closes the element for all of them.
    auto open = [&](const char* dataType, const char* fieldType) {
        w << "<Field id=\"" << id << "\" name=\"" << name << "\" dataType=\"" << dataType << "\" fieldType=\""
          << fieldType << "\">";
    };
    // Field 0 is taken out first so that a table has exactly one serial key. The later multiples
    // of eight (8, 16, 24, 32) give 0 here and fall to the default case together with 7, 15 and so
    // on.
    switch (field == 0 ? -1 : field % 8) {
    case -1:
        open("Number", "Normal");
        w << "<AutoEnter allowEditing=\"False\" value=\"Serial\"><Serial generate=\"OnCreation\" increment=\"1\" "
             "nextValue=\""
          << 1000 + table << "\"/></AutoEnter><Storage global=\"False\" maxRepetition=\"1\"/>";
        break;
    case 1:
        open("Number", "Calculated");
        w << "<Calculation table=\"" << tableName << "\"><![CDATA[Sum ( " << occurrence(table % shape.occurrences)
          << "::Field_1 ) * 1.19]]></Calculation><DisplayCalculation><Chunk type=\"FieldRef\"><Field name=\"Field_1\"/>"
             "</Chunk></DisplayCalculation><Storage global=\"False\" storeCalculationResults=\"False\"/>";
        break;
    case 2:
        open("Text", "Normal");
        // The double space, the line break and the escaped ampersand give the comment text that is
        // not already on one tidy line.
        w << "<Comment>Shown  on every\n invoice &amp; letter</Comment><Storage global=\"True\"/>";
        break;
    case 3:
        open("Timestamp", "Normal");
        w << "<AutoEnter allowEditing=\"True\" value=\"Calculation\"><Calculation table=\"" << tableName
          << "\"><![CDATA[Get ( CurrentTimestamp )\n   + " << field << "]]></Calculation></AutoEnter>";
        break;
    case 4: {
        const std::string source = occurrence((table + 1) % shape.occurrences);
        open("Text", "Normal");
        w << "<AutoEnter value=\"Lookup\"><Lookup><Table id=\"3\" name=\"" << source << "\"/><Field table=\"" << source
          << "\" id=\"2\" name=\"Field_2\"/></Lookup></AutoEnter><Storage global=\"False\"/>";
        break;
    }
    case 5:
        open("Number", "Summary");
        w << "<SummaryInfo operation=\"Total\" summarizeRepetition=\"All\"><Field table=\"" << tableName
          << "\" id=\"2\" name=\"Field_1\"/></SummaryInfo>";
        break;
    case 6:
        open("Text", "Normal");
        w << "<AutoEnter value=\"ConstantData\"><ConstantData>EUR</ConstantData></AutoEnter>";
        break;
    default:
        open("Text", "Calculated");
        // The same entity stands in two contexts on purpose to keep: inside CDATA a parser leaves
        // &amp; as it is, while in the Comment element it becomes a plain ampersand.
        w << "<Calculation><![CDATA[If ( IsEmpty ( " << name << " ) ; _(\"Empty value\") ; " << name
          << " & \" &amp; more\" )]]></Calculation><Comment>Field comment &amp; note</Comment>";
        break;
    }
    w << "</Field>\n";
}

// Writes tables of 40 fields until the whole report has reached untilBytes, and returns how many
// there are. The first table is written whatever the limit, so the result is at least 1 and can
// serve as a divisor. The limit is tested between tables, so the last one may run past it.
inline int writeBaseTables(ReportWriter& w, const ReportShape& shape, uint64_t untilBytes) {
    w << "<BaseTableCatalog>\n";
    int table = 0;
    for (; table == 0 || w.size() < untilBytes; ++table) {
        w << "<BaseTable id=\"" << 129 + table << "\" name=\"Table" << table << "\" records=\"100\">\n<FieldCatalog>\n";
        for (int field = 0; field < 40; ++field) writeField(w, shape, table, field);
        w << "</FieldCatalog>\n</BaseTable>\n";
        // Lets the writer empty its chunk between tables; size() counts flushed and waiting bytes
        // alike, so this does not affect the loop's limit.
        w.breathe();
    }
    w << "</BaseTableCatalog>\n";
    return table;
}

// Occurrences of the base tables, some in another file; relationships with one or two predicates, cascade
// flags on either side and sorted right sides.
inline void writeRelationshipGraph(ReportWriter& w, const ReportShape& shape) {
    w << "<RelationshipGraph>\n<TableList>\n";
    for (int i = 0; i < shape.occurrences; ++i) {
        // Needs shape.tables above zero. When there are more occurrences than tables, several
        // share one: with 100 tables, occurrences 5, 105 and 205 all stand for Table5.
        const int base = i % shape.tables;
        w << "<Table id=\"" << i + 1 << "\" name=\"" << occurrence(i) << "\" baseTable=\"Table" << base
          << "\" baseTableId=\"" << 129 + base << "\"";
        // Occurrences 4, 13, 22 and so on also carry a file reference, which is why the start tag
        // is left open above and ended in two ways here.
        if (i % 9 == 4) w << "><FileReference id=\"1\" name=\"Stock\"/></Table>\n";
        else w << "/>\n";
    }
    w << "</TableList>\n<RelationshipList>\n";
    static const char* const predicates[] = {"Equal", "NotEqual", "Less", "GreaterOrEqual", "CartesianProduct"};
    for (int r = 0; r < shape.relationships; ++r) {
        const std::string left = occurrence(r % shape.occurrences);
        // There are two relationships for each left occurrence, and the last term shifts the
        // second one to another partner. With 240 occurrences, relationship 0 joins Occ_0 to
        // Occ_1, and relationship 240 joins Occ_0 to Occ_4 (1684 % 240). The shift of 3 always
        // changes the partner because there are at least 4 occurrences.
        const std::string right = occurrence((r * 7 + 1 + 3 * (r / shape.occurrences)) % shape.occurrences);
        auto flag = [](bool on) { return on ? "True" : "False"; };
        w << "<Relationship id=\"" << r + 1 << "\">\n<LeftTable cascadeCreate=\"" << flag(r % 5 == 1)
          << "\" cascadeDelete=\"" << flag(r % 3 == 0) << "\" name=\"" << left << "\"/>\n<RightTable cascadeCreate=\""
          << flag(r % 2 == 0) << "\" cascadeDelete=\"" << flag(r % 4 == 1) << "\" name=\"" << right << "\">\n";
        // Relationships 2, 5, 8 and so on have no sort list.
        if (r % 3 != 2) {
            w << "<SortList Maintain=\"False\" value=\"" << (r % 6 == 5 ? "False" : "True") << "\">\n<Sort type=\""
              << (r % 2 ? "Descending" : "Ascending") << "\"><Field table=\"" << right << "\" id=\"3\" name=\"Field_3\"/>"
              << "</Sort>\n<Sort type=\"Ascending\"><Field table=\"" << right << "\" id=\"7\" name=\"Field_7\"/></Sort>\n"
              << "</SortList>\n";
        }
        w << "</RightTable>\n<JoinPredicateList>\n";
        // Odd relationships get two predicates, even ones a single one. Relationship 3 compares
        // Field_0 with Field_4 by GreaterOrEqual, then Field_1 with Field_5 by CartesianProduct.
        for (int p = 0; p < 1 + r % 2; ++p)
            w << "<JoinPredicate type=\"" << predicates[(r + p) % 5] << "\">\n<LeftField><Field table=\"" << left
              << "\" id=\"" << p + 1 << "\" name=\"Field_" << p << "\"/></LeftField>\n<RightField><Field table=\""
              << right << "\" id=\"" << p + 5 << "\" name=\"Field_" << p + 4 << "\"/></RightField>\n</JoinPredicate>\n";
        w << "</JoinPredicateList>\n</Relationship>\n";
        w.breathe();
    }
    w << "</RelationshipList>\n</RelationshipGraph>\n";
}

// Takes whole numbers but writes left with a fraction of one half, so 20 becomes 20.5000000 and a
// reader of the report meets coordinates that are not integers.
inline void writeBounds(ReportWriter& w, int top, int left, int bottom, int right) {
    w << "<Bounds top=\"" << top << ".0000000\" left=\"" << left << ".5000000\" bottom=\"" << bottom
      << ".0000000\" right=\"" << right << ".0000000\"/>";
}

// Writes one field object 18 units high at the given top. The caller supplies the key and must not
// reuse it within a layout. Fields 0, 4, 8 and so on get an object name, and 1, 7, 13 and so on a
// calculated label, so both named and unnamed objects occur.
inline void writeFieldObject(ReportWriter& w, int key, const std::string& table, int field, int top, bool withValueList,
                      bool conditional) {
    w << "<Object type=\"Field\" key=\"" << key << "\"";
    if (field % 4 == 0) w << " name=\"Field " << field << "\"";
    w << ">";
    writeBounds(w, top, 20, top + 18, 200);
    if (field % 6 == 1) w << "<LabelCalc><Calculation><![CDATA[\"Label " << field << "\"]]></Calculation></LabelCalc>";
    w << "<FieldObj numOfReps=\"1\"><Name>" << table << "::Field_" << field << "</Name>";
    if (withValueList) w << "<ValueList>List " << field % 20 << "</ValueList>";
    w << "<DDRInfo><Field name=\"Field_" << field << "\" table=\"" << table << "\"/></DDRInfo></FieldObj>";
    // The first item has a condition and a format, the second a condition alone. In LocalCSS the
    // ampersand is itself escaped, so a parser hands on the characters &#10; and not a line break.
    if (conditional)
        w << "<ConditionalFormatting><Item><Condition><Calculation><![CDATA[" << table << "::Field_" << field
          << " > 100]]></Calculation></Condition><Format><LocalCSS>self .x { color: #F00; }&amp;#10;</LocalCSS>"
             "</Format></Item><Item><Condition><Calculation><![CDATA[IsEmpty ( "
          << table << "::Field_" << field << " )]]></Calculation></Condition></Item></ConditionalFormatting>";
    w << "</Object>\n";
}

// Shared by layout buttons and scripts, so it writes no line break; writeScript adds its own. The
// hex escape before the word Script ends there only because S is not a hex digit: a word starting
// with A to F would be swallowed into the escape.
inline void writePerformScriptStep(ReportWriter& w, int script) {
    w << "<Step enable=\"True\" id=\"1\" name=\"Perform Script\"><StepText>Perform Script [ \xE2\x80\x9CScript "
      << script << "\xE2\x80\x9D ]</StepText><CurrentScript value=\"Pause\"/><Script id=\"" << script
      << "\" name=\"Script " << script << "\"/></Step>";
}

// A layout with plain fields, a group holding a hidden text and a button, a portal, a tab control whose
// panels hold fields with conditional formats, a button with script triggers and a web viewer.
inline void writeLayout(ReportWriter& w, const ReportShape& shape, int layout) {
    const std::string table = occurrence(layout % shape.occurrences);
    w << "<Layout id=\"" << layout + 1 << "\" name=\"Layout " << layout << "\" width=\"800\">\n<Table id=\""
      << layout % shape.occurrences + 1 << "\" name=\"" << table << "\"/>\n";
    // Only the first layouts name a menu set, and every fifth of those names the standard one. The
    // others compute id and name as writeMenuSets does, so layout 7 with 12 sets points to id 507,
    // Menu Set 7.
    if (layout < shape.layoutsWithMenuSet) {
        if (layout % 5 == 0) w << "<CustomMenuSet id=\"0\" name=\"[Standard FileMaker Menus]\"/>\n";
        else w << "<CustomMenuSet id=\"" << 500 + layout % shape.menuSets << "\" name=\"Menu Set " << layout % shape.menuSets << "\"/>\n";
    }
    w << "<Theme name=\"Theme " << layout % shape.themes << "\"><Inner/></Theme>\n";
    // One counter runs through all objects, nested ones included, so keys are unique within a
    // layout: 1 to 12 for the plain fields and on to 35 for the web viewer.
    int key = 1;
    // The tops are 20 apart for objects 18 high, so nothing overlaps. The last field spans 280 to
    // 298 and ends just above the portal at 300.
    for (int field = 0; field < 12; ++field) writeFieldObject(w, key++, table, field, 60 + 20 * field, field % 3 == 0, false);
    w << "<Object type=\"Group\" key=\"" << key++ << "\">";
    writeBounds(w, 10, 10, 50, 300);
    w << "<GroupObj/>\n<Object type=\"Text\" key=\"" << key++ << "\">";
    writeBounds(w, 12, 15, 20, 90);
    // The second Data element sits under Styles. A reader that took every Data element as the
    // object's text would pick up "not shown" as well.
    w << "<HideCondition><Calculation><![CDATA[  IsEmpty ( " << table << "::Field_1 )  ]]></Calculation></HideCondition>"
      << "<TextObj><Data>Total   due\n now</Data><Styles><Data>not shown</Data></Styles></TextObj></Object>\n"
      << "<Object type=\"Button\" key=\"" << key++ << "\">";
    writeBounds(w, 12, 110, 30, 190);
    w << "<ButtonObj>";
    writePerformScriptStep(w, layout % 50);
    w << "<TextObj><Data>Print</Data></TextObj></ButtonObj></Object>\n</Object>\n";
    w << "<Object type=\"Portal\" key=\"" << key++ << "\" name=\"Lines Portal\">";
    writeBounds(w, 300, 10, 400, 600);
    w << "<PortalObj>\n";
    // The portal shows the next occurrence and not the layout's own, wrapping to Occ_0 after the
    // last.
    const std::string related = occurrence((layout + 1) % shape.occurrences);
    for (int field = 0; field < 4; ++field) writeFieldObject(w, key++, related, field, 302 + 20 * field, field == 1, field == 2);
    w << "</PortalObj></Object>\n<Object type=\"TabControl\" key=\"" << key++ << "\">";
    writeBounds(w, 420, 0, 600, 600);
    w << "<TabControlObj>\n";
    for (int panel = 0; panel < 3; ++panel) {
        w << "<Object type=\"Panel\" key=\"" << key++ << "\"><TitleCalc><Calculation><![CDATA[\"Tab " << panel
          << "\"]]></Calculation></TitleCalc><TabPanelObj/>\n";
        // The panels continue after the twelve plain fields: panel 0 holds fields 12 to 14 and
        // panel 2 holds 18 to 20, all below the 40 fields of a table. The first field of each
        // panel carries the conditional format.
        for (int field = 0; field < 3; ++field)
            writeFieldObject(w, key++, table, 12 + 3 * panel + field, 450 + 20 * field, false, field == 0);
        w << "</Object>\n";
    }
    w << "</TabControlObj></Object>\n<Object type=\"Button\" key=\"" << key++ << "\" name=\"Post\">";
    writeBounds(w, 5, 5, 25, 60);
    // The first trigger names its event and the second does not, so a reader meets both forms.
    w << "<ScriptTriggers><Trigger><Script event=\"OnObjectEnter\" id=\"1\" name=\"Script " << layout % 40
      << "\"/></Trigger><Trigger><Script id=\"2\" name=\"Script " << layout % 40 + 1
      << "\"/></Trigger></ScriptTriggers><ButtonObj>";
    writePerformScriptStep(w, layout % 30);
    w << "<TextObj><Data>Post</Data></TextObj></ButtonObj></Object>\n<Object type=\"Web Viewer\" key=\"" << key++
      << "\"><WebViewerObj><Calculation><![CDATA[\"https://example.com/\" &\n " << table
      << "::Field_0]]></Calculation></WebViewerObj></Object>\n</Layout>\n";
}

// Layouts in folders two deep, a new pair of folders every twenty layouts.
inline void writeLayouts(ReportWriter& w, const ReportShape& shape, uint64_t untilBytes) {
    w << "<LayoutCatalog>\n";
    for (int layout = 0; layout == 0 || w.size() < untilBytes; ++layout) {
        // Both levels are closed and reopened together, so an area's name returns in several
        // groups: layouts 0 and 20 open Area 0 with Part 0 and Area 0 with Part 1, and layout 100
        // opens Area 1 with Part 5. The closing tags after the loop rely on layout 0 always being
        // written.
        if (layout % 20 == 0) {
            if (layout > 0) w << "</Group></Group>\n";
            w << "<Group name=\"Area " << layout / 100 << "\"><Group name=\"Part " << layout / 20 << "\">\n";
        }
        writeLayout(w, shape, layout);
        w.breathe();
    }
    w << "</Group></Group>\n</LayoutCatalog>\n";
}

// Custom lists, lists of one or two fields, some only of related records, and lists from another file.
inline void writeValueLists(ReportWriter& w, const ReportShape& shape) {
    w << "<ValueListCatalog>\n";
    for (int list = 0; list < shape.valueLists; ++list) {
        w << "<ValueList id=\"" << list + 1 << "\" name=\"List " << list << "\">";
        const std::string table = occurrence(list % shape.occurrences);
        switch (list % 3) {
        case 0:
            w << "<Source value=\"Custom\"/><CustomValues><Text>Yes\nNo\nMaybe " << list << "</Text></CustomValues>";
            break;
        case 1:
            w << "<Source value=\"Field\"/><ShowRelated value=\"" << (list % 2 ? "True" : "False")
              << "\"/><PrimaryField show=\"True\" sort=\"True\"><Field table=\"" << table
              << "\" id=\"3\" name=\"Field_3\"/></PrimaryField>";
            // Within this case it holds for lists 1, 13, 25 and so on; the other field lists, such
            // as 4, 7 and 10, have a primary field only.
            if (list % 4 == 1)
                w << "<SecondaryField show=\"False\" sort=\"False\"><Field table=\"" << table
                  << "\" id=\"1\" name=\"Field_0\"/></SecondaryField>";
            break;
        default:
            w << "<Source value=\"External\"/><External><FileReference id=\"1\" name=\"Stock\"/><ValueList id=\""
              << list << "\" name=\"Remote " << list << "\"/></External>";
            break;
        }
        w << "</ValueList>\n";
    }
    w << "</ValueListCatalog>\n";
}

// stepText goes into the XML as it stands, so the caller must escape it (&gt; for a greater-than
// sign). calculation goes into CDATA and must be plain, without the sequence that ends a CDATA
// section. An empty calculation leaves the element out.
inline void writeStep(ReportWriter& w, const char* id, const char* name, const std::string& stepText,
               const std::string& calculation = {}) {
    w << "<Step enable=\"True\" id=\"" << id << "\" name=\"" << name << "\"><StepText>" << stepText << "</StepText>";
    if (!calculation.empty()) w << "<Calculation><![CDATA[" << calculation << "]]></Calculation>";
    w << "</Step>\n";
}

// A script of variables, an If block with Else If and Else that holds a loop, Insert Text steps and calls of
// other scripts.
inline void writeScript(ReportWriter& w, const ReportShape& shape, int script) {
    const std::string table = occurrence(script % shape.occurrences);
    w << "<Script id=\"" << script + 1 << "\" name=\"Script " << script << "\">\n<StepList>\n";
    // Each round writes 14 steps, 42 in a script. If and End If, and Loop and End Loop, must stay
    // paired and nested in this order, or the script's block structure no longer closes.
    for (int round = 0; round < 3; ++round) {
        const std::string n = std::to_string(round);
        writeStep(w, "89", "# (comment)", "# Round " + n + " &amp; more");
        writeStep(w, "141", "Set Variable", "Set Variable [ $i ; Value: " + n + " ]", "$i + " + n);
        writeStep(w, "68", "If", "If [ $i &gt; " + n + " ]", "$i > " + n);
        writeStep(w, "76", "Set Field", "Set Field [ " + table + "::Field_2 ; $i ]", "$i");
        writeStep(w, "125", "Else If", "Else If [ IsEmpty ( " + table + "::Field_1 ) ]", "IsEmpty ( " + table + "::Field_1 )");
        // The line break in the text is a character reference because an XML parser turns a raw
        // carriage return into a line feed but keeps a referenced one. SelectAll is False in round
        // 1 only.
        w << "<Step enable=\"True\" id=\"61\" name=\"Insert Text\"><StepText>Insert Text [ Select ; " << table
          << "::Field_2 ; \"EUR\" ]</StepText><SelectAll state=\"" << (round % 2 ? "False" : "True")
          << "\"/><Text>line one&#13;line " << round << "</Text><Field table=\"" << table
          << "\" id=\"3\" name=\"Field_2\"/></Step>\n";
        writeStep(w, "69", "Else", "Else");
        writeStep(w, "71", "Loop", "Loop");
        writeStep(w, "141", "Set Variable", "Set Variable [ $j ; Value: $j + 1 ]", "$j + 1");
        writeStep(w, "72", "Exit Loop If", "Exit Loop If [ $j &gt; 10 ]", "$j > 10");
        // Here the target is a variable, given as the text of Field with no table, id or name.
        w << "<Step enable=\"True\" id=\"61\" name=\"Insert Text\"><StepText>Insert Text [ $result ]</StepText>"
             "<Field>$result</Field><Text>x</Text></Step>\n";
        writeStep(w, "73", "End Loop", "End Loop");
        writeStep(w, "70", "End If", "End If");
        // Script 5 calls 6, 7 and 8. The modulo keeps the called numbers below 1000 in a report of
        // any size: script 998 calls 999, 0 and 1.
        writePerformScriptStep(w, (script + round + 1) % 1000);
        w << "\n";
    }
    w << "</StepList>\n</Script>\n";
}

// Scripts in folders three deep: a module every fifty scripts, a part every ten, a section every five.
inline void writeScripts(ReportWriter& w, const ReportShape& shape, uint64_t untilBytes) {
    w << "<ScriptCatalog>\n";
    for (int script = 0; script == 0 || w.size() < untilBytes; ++script) {
        // The tests can be nested because 5 divides 10 and 10 divides 50. Groups close from the
        // inside out before new ones open: script 5 replaces the section only, script 10 the part
        // and section, and script 50 all three, opening Module 1, Part 5 and Section 10. Script 0
        // only opens, and the three closing tags after the loop match the folders still open.
        if (script % 5 == 0) {
            if (script > 0) w << "</Group>\n";
            if (script % 10 == 0) {
                if (script > 0) w << "</Group>\n";
                if (script % 50 == 0) {
                    if (script > 0) w << "</Group>\n";
                    w << "<Group id=\"" << script << "\" name=\"Module " << script / 50 << "\">\n";
                }
                w << "<Group id=\"" << script + 1 << "\" name=\"Part " << script / 10 << "\">\n";
            }
            // The offsets 0, 1 and 2 for module, part and section keep folder ids apart, as
            // folders start at least five scripts apart.
            w << "<Group id=\"" << script + 2 << "\" name=\"Section " << script / 5 << "\">\n";
        }
        writeScript(w, shape, script);
        w.breathe();
    }
    w << "</Group>\n</Group>\n</Group>\n</ScriptCatalog>\n";
}

// CDATA lets the less-than sign in the body stand unescaped, and the function's number at the end
// makes each body different.
inline void writeCustomFunctions(ReportWriter& w, const ReportShape& shape) {
    w << "<CustomFunctionCatalog>\n";
    for (int function = 0; function < shape.functions; ++function)
        w << "<CustomFunction id=\"" << function + 1 << "\" name=\"Net" << function
          << "\" parameters=\"gross;rate;digits\" visible=\"True\"><Calculation><![CDATA[Let ( [\n  net = gross / ( 1 + rate ) ;\n"
             "  shown = Round ( net ; digits )\n] ;\n  If ( shown < 0 ; 0 ; shown ) + "
          << function << "\n)]]></Calculation></CustomFunction>\n";
    w << "</CustomFunctionCatalog>\n";
}

// Menu sets of four menus each; the last menus belong to no set.
inline void writeMenuSets(ReportWriter& w, const ReportShape& shape) {
    w << "<CustomMenuSetCatalog>\n";
    for (int set = 0; set < shape.menuSets; ++set) {
        w << "<CustomMenuSet id=\"" << 500 + set << "\" name=\"Menu Set " << set << "\"><CustomMenuList>";
        for (int i = 0; i < 4; ++i) {
            // Neighbouring sets share a menu: set 0 holds menus 0 to 3 and set 1 holds 3 to 6.
            // Subtracting 2 keeps the last two menus out of every set and needs more than two
            // menus, which shapeFor's minimum of 4 ensures.
            const int menu = (set * 3 + i) % (shape.menus - 2);
            w << "<CustomMenu id=\"" << 100 + menu << "\" name=\"Menu " << menu << "\"/>";
        }
        w << "</CustomMenuList></CustomMenuSet>\n";
    }
    w << "</CustomMenuSetCatalog>\n";
}

// Menus with titles, install conditions, commands with shortcuts, script items, separators and submenus;
// every fourth menu is based on a standard menu and has no items.
inline void writeMenus(ReportWriter& w, const ReportShape& shape) {
    w << "<CustomMenuCatalog>\n";
    for (int menu = 0; menu < shape.menus; ++menu) {
        w << "<CustomMenu id=\"" << 100 + menu << "\" name=\"Menu " << menu << "\">";
        if (menu % 4 == 3) {
            w << "<BaseMenu id=\"2\" name=\"Edit\"/><MenuItemList/></CustomMenu>\n";
            continue;
        }
        w << "<Title><Calculation><![CDATA[\"Menu  " << menu << "\"]]></Calculation></Title>"
          << "<Install><Calculation><![CDATA[Get ( AccountName )\n  = \"Admin\"]]></Calculation></Install>\n<MenuItemList>\n";
        for (int item = 0; item < 8; ++item) {
            w << "<MenuItem isSeparatorItem=\"" << (item == 4 ? "True" : "False") << "\">";
            // A separator has no children. The test comes first because item 4 would otherwise
            // reach the last branch and get a command. Items 0, 3 and 6 run a script, 7 opens a
            // submenu, and 1, 2 and 5 are commands.
            if (item == 4) {
            } else if (item % 3 == 0) {
                // The calculation inside DisplayCalculation is not the item's name; its text shows
                // up in the output if a reader confuses the two.
                w << "<Name><Calculation><![CDATA[\"Run\n  " << item << "\"]]></Calculation></Name>"
                  << "<DisplayCalculation><Calculation>\"Not this\"</Calculation></DisplayCalculation>"
                  << "<Shortcut key=\"" << 65 + item << "\" modifier=\"4\"/><Command id=\"0\" name=\"Perform Script\"/>"
                  << "<StepText>Perform Script [ \xE2\x80\x9CScript " << item << "\xE2\x80\x9D ]</StepText>";
            } else if (item == 7) {
                // Submenus point to the next menu, wrapping at the end. A chain cannot run in a
                // circle, because menu 3 always exists and has no items: with 15 menus, 14 leads
                // to 0, 1, 2 and stops at 3.
                const int submenu = (menu + 1) % shape.menus;
                w << "<CustomMenu id=\"" << 100 + submenu << "\" name=\"Menu " << submenu << "\"/>";
            } else {
                w << "<Command id=\"" << item << "\" name=\"Command " << item << "\"/><Shortcut key=\"" << 80 + item
                  << "\" modifier=\"" << (item % 2 ? 6 : 4) << "\"/>";
            }
            w << "</MenuItem>\n";
        }
        w << "</MenuItemList></CustomMenu>\n";
    }
    w << "</CustomMenuCatalog>\n";
}

// Theme names follow the same numbering that layouts use to pick one by modulo. The font sizes run
// from 10 to 17 points and then repeat.
inline void writeThemes(ReportWriter& w, const ReportShape& shape) {
    w << "<ThemeCatalog>\n";
    for (int theme = 0; theme < shape.themes; ++theme) {
        w << "<Theme name=\"Theme " << theme << "\" Group=\"Group " << theme % 3
          << "\" internalName=\"com.example.theme" << theme << "\">\n<CustomStyles>\n";
        for (int style = 0; style < shape.stylesPerTheme; ++style)
            w << "<Style name=\"Style " << style << "\"><![CDATA[  .style" << style
              << " { color: #333; font-size: " << 10 + style % 8 << "pt; }\n  .style" << style
              << ":hover { color: #000; }  ]]></Style>\n";
        w << "</CustomStyles>\n<DefaultStyles><![CDATA[body { margin: 0; }\n.field { border: 1px solid #ccc; }]]>"
             "</DefaultStyles>\n</Theme>\n";
    }
    w << "</ThemeCatalog>\n";
}

// The catalogues after the scripts, their bytes counted first so that the scripts can stop in time.
inline void writeTail(ReportWriter& w, const ReportShape& shape) {
    // Has to be the last call on a report, since it also closes the File and FMPReport elements.
    writeCustomFunctions(w, shape);
    writeMenuSets(w, shape);
    writeMenus(w, shape);
    writeThemes(w, shape);
    w << "</File>\n</FMPReport>\n";
}

// A report shaped like a real one, its catalogues in the order a design report lists them. Base tables fill
// the first quarter, layouts the next part up to about two thirds, scripts the rest.
inline uint64_t generateReport(const fs::path& path, uint64_t targetBytes) {
    ReportShape shape = shapeFor(targetBytes);
    uint64_t tailBytes = 0;
    {
        // The number of tables is not known yet. The tail's writers do not read it, so the size
        // counted with this value equals the size written later.
        ReportShape probe = shape;
        probe.tables = 1;
        ReportWriter counter(nullptr);
        writeTail(counter, probe);
        tailBytes = counter.size();
    }
    ReportWriter w(&path);
    w << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<FMPReport link=\"./Bench_fmp12.xml\" type=\"Report\" "
         "version=\"21.0.1\" creationTime=\"10:00:00\" creationDate=\"1/2/2024\">\n<File name=\"Bench.fmp12\" "
         "path=\"file:/Users/dev/Bench.fmp12\">\n";
    // From here the shape is complete. The graph that follows takes the table count as a divisor,
    // so these two calls cannot change places.
    shape.tables = writeBaseTables(w, shape, targetBytes / 4);
    writeRelationshipGraph(w, shape);
    writeLayouts(w, shape, targetBytes * 2 / 3);
    writeValueLists(w, shape);
    // The tail's bytes are held back so that the finished report ends near the target. The
    // comparison guards the unsigned subtraction: with a tail larger than the target it would wrap
    // to a huge limit and the scripts would go on almost without end. A limit of 0 still gives one
    // script.
    writeScripts(w, shape, targetBytes > tailBytes ? targetBytes - tailBytes : 0);
    writeTail(w, shape);
    w.flush();
    return w.size();
}

// A report of nothing but scripts (in their folders), filling the requested size.
inline uint64_t generateScriptsOnly(const fs::path& path, uint64_t targetBytes) {
    ReportShape shape = shapeFor(targetBytes);
    shape.tables = 1;
    ReportWriter w(&path);
    w << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<FMPReport link=\"./Bench_fmp12.xml\" type=\"Report\" "
         "version=\"21.0.1\" creationTime=\"10:00:00\" creationDate=\"1/2/2024\">\n<File name=\"Bench.fmp12\" "
         "path=\"file:/Users/dev/Bench.fmp12\">\n";
    // The scripts still name occurrences such as Occ_5, though this report has no graph that
    // defines them. No tail is held back, so the few closing tags come on top of the target.
    writeScripts(w, shape, targetBytes);
    w << "</File>\n</FMPReport>\n";
    w.flush();
    return w.size();
}

}  // namespace ddr_report_generator
