// Conditional formats: the eight kinds' elements against their forms, refusals, priorities and shared
// differential formats, the schema's orders and values, openpyxl reading a close's rules, and rules of
// openpyxl's files (kinds the model lacks included) written back as read.
#include <regex>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "excel/conditional_formats.h"
#include "excel/styles_part.h"
#include "excel/tables.h"
#include "excel/workbook_reader.h"
#include "excel/worksheet_part.h"
#include "part_checks.h"

namespace {

using namespace exceltest;
using ConditionalFormatsTest = ExcelTest;
using nlohmann::json;

// The sheet's conditionalFormatting elements on one line each, after the styles writer gave the dxfs.
std::string ruleElements(Workbook& workbook, size_t sheet)
{
    writeStylesPart(workbook);
    const std::string part = writeWorksheetPart(workbook.sheets[sheet]);
    const size_t first = part.find("<conditionalFormatting");
    const size_t last = part.rfind("</conditionalFormatting>");
    if (first == std::string::npos) return {};
    return std::regex_replace(part.substr(first, last + 24 - first), std::regex("\n *"), "");
}

TEST_F(ConditionalFormatsTest, EachKindsForm)
{
    const int32_t id = create("forms.xlsx");
    Workbook& workbook = workbooks[0];
    const struct {
        const char* options;
        const char* element;
    } cases[] = {
        {R"({"Type":"TwoColorSliding","TargetRange":"A1:A10","MinColor":"#F8696B","MaxColor":"63BE7B"})",
         R"(<conditionalFormatting sqref="A1:A10"><cfRule type="colorScale" priority="1"><colorScale><cfvo type="min"/><cfvo type="max"/><color rgb="FFF8696B"/><color rgb="FF63BE7B"/></colorScale></cfRule></conditionalFormatting>)"},
        {R"({"Type":"TwoColorSliding","TargetRange":"A1:A10","MinColor":"F8696B","MaxColor":"63BE7B","MinType":"value","MinValue":10,"MaxType":"percent","MaxValue":0.5})",
         R"(<conditionalFormatting sqref="A1:A10"><cfRule type="colorScale" priority="1"><colorScale><cfvo type="num" val="10"/><cfvo type="percent" val="0.5"/><color rgb="FFF8696B"/><color rgb="FF63BE7B"/></colorScale></cfRule></conditionalFormatting>)"},
        {R"({"Type":"TwoColorSliding","TargetRange":"B1:B3","MinType":"Percentile","MinColor":"blue","MaxColor":"red"})",
         R"(<conditionalFormatting sqref="B1:B3"><cfRule type="colorScale" priority="1"><colorScale><cfvo type="percentile" val="0"/><cfvo type="max"/><color rgb="FF0000FF"/><color rgb="FFFF0000"/></colorScale></cfRule></conditionalFormatting>)"},
        {R"({"Type":"ThreeColorSliding","TargetRange":"C1:C9","MinColor":"F8696B","MediumColor":"FFEB84","MaxColor":"63BE7B"})",
         R"(<conditionalFormatting sqref="C1:C9"><cfRule type="colorScale" priority="1"><colorScale><cfvo type="min"/><cfvo type="num" val="0"/><cfvo type="max"/><color rgb="FFF8696B"/><color rgb="FFFFEB84"/><color rgb="FF63BE7B"/></colorScale></cfRule></conditionalFormatting>)"},
        {R"({"Type":"ThreeColorSliding","TargetRange":"C1:C9","MinType":"min","MinValue":5,"MediumType":"percentile","MediumValue":50,"MinColor":"F8696B","MediumColor":"FFEB84","MaxColor":"63BE7B"})",
         R"(<conditionalFormatting sqref="C1:C9"><cfRule type="colorScale" priority="1"><colorScale><cfvo type="min"/><cfvo type="percentile" val="0"/><cfvo type="max"/><color rgb="FFF8696B"/><color rgb="FFFFEB84"/><color rgb="FF63BE7B"/></colorScale></cfRule></conditionalFormatting>)"},
        {R"({"Type":"Expression","TargetRange":"A2:D20","Expression":"$B2>100","Color":"FFC7CE"})",
         R"(<conditionalFormatting sqref="A2:D20"><cfRule type="expression" priority="1" dxfId="0"><formula>$B2&gt;100</formula></cfRule></conditionalFormatting>)"},
        {R"({"Type":"TopBottom","TargetRange":"A1:A5","Rule":"Bottom","Count":3,"Color":"C6EFCE"})",
         R"(<conditionalFormatting sqref="A1:A5"><cfRule type="top10" priority="1" dxfId="1" bottom="1" rank="3"/></conditionalFormatting>)"},
        {R"({"Type":"TopBottom","TargetRange":"A1:A5","Count":10,"Color":"FFC7CE"})",
         R"(<conditionalFormatting sqref="A1:A5"><cfRule type="top10" priority="1" dxfId="0" rank="10"/></conditionalFormatting>)"},
        {R"({"Type":"DataBars","TargetRange":"E1:E9"})",
         R"(<conditionalFormatting sqref="E1:E9"><cfRule type="dataBar" priority="1"><dataBar><cfvo type="min"/><cfvo type="max"/><color rgb="FF638EC6"/></dataBar></cfRule></conditionalFormatting>)"},
        {R"({"Type":"DataBars","TargetRange":"E1:E9","Color":"00FF00"})",
         R"(<conditionalFormatting sqref="E1:E9"><cfRule type="dataBar" priority="1"><dataBar><cfvo type="min"/><cfvo type="max"/><color rgb="FF00FF00"/></dataBar></cfRule></conditionalFormatting>)"},
        {R"({"Type":"IconSet","TargetRange":"F1:F9"})",
         R"(<conditionalFormatting sqref="F1:F9"><cfRule type="iconSet" priority="1"><iconSet iconSet="3Arrows"><cfvo type="percent" val="0"/><cfvo type="percent" val="33"/><cfvo type="percent" val="67"/></iconSet></cfRule></conditionalFormatting>)"},
        {R"({"Type":"IconSet","TargetRange":"F1:F9","IconStyle":"4Rating","ReverseOrder":true})",
         R"(<conditionalFormatting sqref="F1:F9"><cfRule type="iconSet" priority="1"><iconSet iconSet="4Rating" reverse="1"><cfvo type="percent" val="0"/><cfvo type="percent" val="25"/><cfvo type="percent" val="50"/><cfvo type="percent" val="75"/></iconSet></cfRule></conditionalFormatting>)"},
        {R"({"Type":"IconSet","TargetRange":"F1:F9","IconStyle":"5Quarters"})",
         R"(<conditionalFormatting sqref="F1:F9"><cfRule type="iconSet" priority="1"><iconSet iconSet="5Quarters"><cfvo type="percent" val="0"/><cfvo type="percent" val="20"/><cfvo type="percent" val="40"/><cfvo type="percent" val="60"/><cfvo type="percent" val="80"/></iconSet></cfRule></conditionalFormatting>)"},
        {R"({"Type":"DuplicateValues","TargetRange":"G1:G9","Color":"FFC7CE"})",
         R"(<conditionalFormatting sqref="G1:G9"><cfRule type="duplicateValues" priority="1" dxfId="0"/></conditionalFormatting>)"},
        {R"({"Type":"AboveBelowAverage","TargetRange":"H1:H9","Rule":"BelowAverage","Color":"C6EFCE"})",
         R"(<conditionalFormatting sqref="H1:H9"><cfRule type="aboveAverage" priority="1" dxfId="1" aboveAverage="0"/></conditionalFormatting>)"},
        {R"({"Type":"AboveBelowAverage","TargetRange":"H1:H9"})",
         R"(<conditionalFormatting sqref="H1:H9"><cfRule type="aboveAverage" priority="1" dxfId="2"/></conditionalFormatting>)"},
    };
    for (const auto& c : cases) {
        const int32_t sheet = excel::addWorksheet(id, "S" + std::to_string(workbook.sheets.size()));
        excel::setConditionalFormatting(sheet, json::parse(c.options));
        EXPECT_EQ(ruleElements(workbook, static_cast<size_t>(handleSheetIndex(sheet))), c.element) << c.options;
    }
    // One differential format per colour: FFC7CE, C6EFCE, and the empty one.
    ASSERT_EQ(workbook.dxfStyles.size(), 3u);
    EXPECT_EQ(workbook.dxfStyles[0].fillColor.rgb, "FFC7CE");
    const std::string styles = writeStylesPart(workbook);
    EXPECT_NE(styles.find("<dxfs count=\"3\">\n        <dxf>\n            <fill>\n                <patternFill>\n                    <bgColor rgb=\"FFFFC7CE\"/>"),
              std::string::npos) << styles;

    // Priorities count the rules of the sheet only.
    excel::setConditionalFormatting(id, json::parse(R"({"Type":"DataBars","TargetRange":"A1:A2"})"));
    excel::setConditionalFormatting(id, json::parse(R"({"Type":"DataBars","TargetRange":"B1:B2"})"));
    EXPECT_EQ(workbook.sheets[0].conditionalFormats[1].priority, 2);
    EXPECT_EQ(workbook.sheets[1].conditionalFormats[0].priority, 1);
}

TEST_F(ConditionalFormatsTest, RefusalsAddNothing)
{
    const int32_t id = create("refused.xlsx");
    const struct {
        const char* options;
        const char* error;
    } cases[] = {
        {R"({"TargetRange":"A1"})", "SetConditionalFormatting: Invalid or unsupported Type"},
        {R"({"Type":"twocolorsliding","TargetRange":"A1"})", "SetConditionalFormatting: Invalid or unsupported Type"},
        {R"({"Type":"DataBars","TargetRange":""})", "SetConditionalFormatting: Missing TargetRange"},
        {R"({"Type":"DataBars"})", "SetConditionalFormatting: Missing TargetRange"},
        {R"({"Type":"TopBottom","TargetRange":"A1:A5","Count":"3"})", "[json.exception.type_error.302] type must be number, but is string"},
        {R"({"Type":"IconSet","TargetRange":"A1","ReverseOrder":1})", "[json.exception.type_error.302] type must be boolean, but is number"},
        {R"([1,2])", "[json.exception.type_error.306] cannot use value() with array"},
        {R"({"Type":"IconSet","TargetRange":"A1","IconStyle":"3Stars"})", "SetConditionalFormatting: Invalid IconStyle: 3Stars"},
        {R"({"Type":"TwoColorSliding","TargetRange":"A1","MinType":"Formula"})",
         "SetConditionalFormatting: A colour scale cannot take a threshold of type formula"},
        {R"({"Type":"ThreeColorSliding","TargetRange":"A1","MediumType":"formula"})",
         "SetConditionalFormatting: A colour scale cannot take a threshold of type formula"},
        // A scale without its colours would be written with too few color elements.
        {R"({"Type":"TwoColorSliding","TargetRange":"B1:B3","MinType":"Percentile","MaxColor":"red"})",
         "SetConditionalFormatting: A colour scale needs its colours; missing: MinColor"},
        {R"({"Type":"ThreeColorSliding","TargetRange":"C1:C10","MinType":"Percentile"})",
         "SetConditionalFormatting: A colour scale needs its colours; missing: MinColor, MediumColor, MaxColor"},
        {R"({"Type":"ThreeColorSliding","TargetRange":"C1:C10","MinColor":"red","MediumColor":"","MaxColor":"green"})",
         "SetConditionalFormatting: A colour scale needs its colours; missing: MediumColor"},
        {R"({"Type":"TwoColorSliding","TargetRange":"C1:C10","MinColor":"red"})",
         "SetConditionalFormatting: A colour scale needs its colours; missing: MaxColor"},
        {R"({"Type":"TopBottom","TargetRange":"A1:A5"})", "SetConditionalFormatting: Count must be 1 or more"},
        {R"({"Type":"TopBottom","TargetRange":"A1:A5","Count":-2})", "SetConditionalFormatting: Count must be 1 or more"},
        {R"({"Type":"Expression","TargetRange":"A1","Expression":"A1\u0002"})", "Invalid character in workbook text"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(errorOf([&] { excel::setConditionalFormatting(id, json::parse(c.options)); }), c.error) << c.options;
        EXPECT_TRUE(workbooks[0].sheets[0].conditionalFormats.empty());
    }
    const json rule = json::parse(R"({"Type":"DataBars","TargetRange":"A1"})");
    EXPECT_EQ(errorOf([&] { excel::setConditionalFormatting(id + 1, rule); }), "Invalid Sheet Index");
    EXPECT_EQ(errorOf([&] { excel::setConditionalFormatting(65536, rule); }), "Invalid Workbook Index");
    // A colour that does not parse fails the save that writes it.
    excel::setConditionalFormatting(id, json::parse(R"({"Type":"DataBars","TargetRange":"A1","Color":"nocolour"})"));
    EXPECT_EQ(errorOf([&] { ruleElements(workbooks[0], 0); }), "Invalid RGB color value: nocolour");
}

// The cfRule forms against the schema: children in CT_CfRule's order, the enumerations' values, the
// counts of CT_ColorScale, CT_DataBar and CT_IconSet, and the attributes each type needs.
TEST_F(ConditionalFormatsTest, RulesFollowTheSchema)
{
    const int32_t id = create("schema.xlsx");
    excel::mergeCells(id, 1, 1, 2, 2);
    for (const char* options : {
             R"({"Type":"TwoColorSliding","TargetRange":"A1:A10","MinColor":"F8696B","MaxColor":"63BE7B","MaxType":"Percentile","MaxValue":90})",
             R"({"Type":"ThreeColorSliding","TargetRange":"B1:B10","MinColor":"F8696B","MediumColor":"FFEB84","MaxColor":"63BE7B"})",
             R"({"Type":"Expression","TargetRange":"C1:C10","Expression":"C1<>\"\"","Color":"FFC7CE"})",
             R"({"Type":"TopBottom","TargetRange":"D1:D10","Count":2,"Color":"FFC7CE"})",
             R"({"Type":"DataBars","TargetRange":"E1:E10","Color":"5A8AC6"})",
             R"({"Type":"IconSet","TargetRange":"F1:F10","IconStyle":"5Arrows"})",
             R"({"Type":"DuplicateValues","TargetRange":"G1:G10","Color":"FFEB9C"})",
             R"({"Type":"AboveBelowAverage","TargetRange":"H1:H10","Rule":"BelowAverage"})"})
        excel::setConditionalFormatting(id, json::parse(options));
    excel::defineTable(id, json::parse(R"({"name":"T","ref":"J1:K3","columnNames":["a","b"]})"));
    std::map<std::string, std::string> parts = savedParts(workbooks[0]);
    expectWellFormed(folder, parts);
    tinyxml2::XMLDocument document;
    ASSERT_EQ(document.Parse(parts["xl/worksheets/sheet1.xml"].c_str()), tinyxml2::XML_SUCCESS);
    expectSchemaSequence(document.RootElement(), kWorksheetSequence);

    const std::unordered_set<std::string> cfTypes{"expression", "cellIs", "colorScale", "dataBar", "iconSet", "top10",
        "uniqueValues", "duplicateValues", "containsText", "notContainsText", "beginsWith", "endsWith", "containsBlanks",
        "notContainsBlanks", "containsErrors", "notContainsErrors", "timePeriod", "aboveAverage"};
    const std::unordered_set<std::string> cfvoTypes{"num", "percent", "max", "min", "formula", "percentile"};
    const std::unordered_set<std::string> iconSets{"3Arrows", "3ArrowsGray", "3Flags", "3TrafficLights1", "3TrafficLights2",
        "3Signs", "3Symbols", "3Symbols2", "4Arrows", "4ArrowsGray", "4RedToBlack", "4Rating", "4TrafficLights", "5Arrows",
        "5ArrowsGray", "5Rating", "5Quarters"};
    const std::unordered_set<std::string> withFormat{"expression", "top10", "duplicateValues", "aboveAverage"};
    std::vector<std::string> seen;
    for (const tinyxml2::XMLElement* block = document.RootElement()->FirstChildElement("conditionalFormatting"); block;
         block = block->NextSiblingElement("conditionalFormatting")) {
        ASSERT_NE(block->Attribute("sqref"), nullptr);
        expectSchemaSequence(block, {{"cfRule", 1, -1}, {"extLst", 0, 1}});
        const tinyxml2::XMLElement* rule = block->FirstChildElement("cfRule");
        const std::string type = rule->Attribute("type");
        seen.push_back(type);
        EXPECT_TRUE(cfTypes.count(type)) << type;
        EXPECT_GT(rule->IntAttribute("priority"), 0);
        EXPECT_EQ(rule->Attribute("dxfId") != nullptr, withFormat.count(type) == 1) << type;
        if (type == "top10") {
            EXPECT_GE(rule->IntAttribute("rank"), 1);
        }
        expectSchemaSequence(rule, {{"formula", 0, 3}, {"colorScale", 0, 1}, {"dataBar", 0, 1}, {"iconSet", 0, 1}, {"extLst", 0, 1}});
        for (const tinyxml2::XMLElement* c = rule->FirstChildElement(); c; c = c->NextSiblingElement()) {
            for (const tinyxml2::XMLElement* v = c->FirstChildElement("cfvo"); v; v = v->NextSiblingElement("cfvo"))
                EXPECT_TRUE(cfvoTypes.count(v->Attribute("type"))) << v->Attribute("type");
            if (std::string(c->Name()) == "colorScale") expectSchemaSequence(c, {{"cfvo", 2, 3}, {"color", 2, 3}});
            if (std::string(c->Name()) == "dataBar") expectSchemaSequence(c, {{"cfvo", 2, 2}, {"color", 1, 1}});
            if (std::string(c->Name()) == "iconSet") {
                expectSchemaSequence(c, {{"cfvo", 2, -1}});
                EXPECT_TRUE(iconSets.count(c->Attribute("iconSet")));
            }
        }
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"colorScale", "colorScale", "expression", "top10", "dataBar", "iconSet",
                                              "duplicateValues", "aboveAverage"}));

    excel::close(package, id);
    if (!haveOpenpyxl()) GTEST_SKIP() << "python3-openpyxl missing";
    const CommandResult read = runPython(folder, R"(import sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1]); ws = wb.active
for cf in ws.conditional_formatting:
    for r in cf.rules:
        extra = ''
        if r.type == 'colorScale': extra = ','.join(v.type for v in r.colorScale.cfvo) + ' ' + ','.join(c.rgb for c in r.colorScale.color)
        if r.type == 'dataBar': extra = r.dataBar.color.rgb
        if r.type == 'iconSet': extra = r.iconSet.iconSet + ' ' + ','.join(str(int(v.val)) for v in r.iconSet.cfvo)
        if r.type == 'expression': extra = r.formula[0] + ' ' + r.dxf.fill.bgColor.rgb
        if r.type == 'top10': extra = str(r.rank)
        if r.type == 'aboveAverage': extra = str(r.aboveAverage)
        print(str(cf.sqref), r.type, r.priority, extra)
)", file("schema.xlsx"));
    EXPECT_EQ(read.output, "A1:A10 colorScale 1 min,percentile FFF8696B,FF63BE7B\n"
                           "B1:B10 colorScale 2 min,num,max FFF8696B,FFFFEB84,FF63BE7B\n"
                           "C1:C10 expression 3 C1<>\"\" FFFFC7CE\n"
                           "D1:D10 top10 4 2\n"
                           "E1:E10 dataBar 5 FF5A8AC6\n"
                           "F1:F10 iconSet 6 5Arrows 0,20,40,60,80\n"
                           "G1:G10 duplicateValues 7 \n"
                           "H1:H10 aboveAverage 8 False\n") << read.output;
}

// Rules of an openpyxl file: the kinds read, colour scales from inside colorScale, rules of other types
// kept; written back as read (their dxfIds untouched) beside a new rule, and read again by openpyxl.
TEST_F(ConditionalFormatsTest, ReadRulesAreWrittenBackAsRead)
{
    if (!haveOpenpyxl()) GTEST_SKIP() << "python3-openpyxl missing";
    const std::string path = file("rules.xlsx");
    const CommandResult made = runPython(folder, R"(import sys, openpyxl
from openpyxl.formatting.rule import ColorScaleRule, CellIsRule, DataBarRule, IconSetRule, FormulaRule, Rule
from openpyxl.styles import PatternFill, Font
from openpyxl.styles.differential import DifferentialStyle
wb = openpyxl.Workbook(); ws = wb.active; ws.title = 'Data'
ws.conditional_formatting.add('A1:A10', ColorScaleRule(start_type='min', start_color='FFAA0000', mid_type='percentile', mid_value=50, mid_color='FFFFFF00', end_type='max', end_color='FF00AA00'))
ws.conditional_formatting.add('B1:B10', CellIsRule(operator='greaterThan', formula=['5'], font=Font(color='FF9C0006'), fill=PatternFill(bgColor='FFFFC7CE')))
ws.conditional_formatting.add('C1:C10', DataBarRule(start_type='min', end_type='max', color='FF638EC6'))
ws.conditional_formatting.add('D1:D10', IconSetRule('3TrafficLights1', 'percent', [0, 33, 67], reverse=True))
ws.conditional_formatting.add('E1:E10', FormulaRule(formula=['E1>3'], fill=PatternFill(bgColor='FFC6EFCE')))
ws.conditional_formatting.add('F1:F10', Rule(type='containsText', operator='containsText', text='x', formula=['NOT(ISERROR(SEARCH("x",F1)))'], dxf=DifferentialStyle(fill=PatternFill(bgColor='FFFFEB9C'))))
wb.save(sys.argv[1])
)", path);
    ASSERT_EQ(made.status, 0) << made.output;
    const int32_t id = excel::open(package, path, "r");
    Workbook& workbook = workbooks[static_cast<size_t>(handleSlot(id))];
    const std::vector<ConditionalFormat>& rules = workbook.sheets[0].conditionalFormats;
    ASSERT_EQ(rules.size(), 6u);
    EXPECT_EQ(rules[0].kind, CF_THREE_COLOR_SCALE);
    EXPECT_EQ(rules[0].minType, "min");
    EXPECT_EQ(rules[0].mediumType, "percentile");
    EXPECT_EQ(rules[0].mediumValue, 50);
    EXPECT_EQ(rules[0].maxColor.rgb, "FF00AA00");
    EXPECT_EQ(rules[1].kind, CF_NONE);  // cellIs: kept, not modelled
    EXPECT_EQ(rules[2].kind, CF_DATA_BARS);
    EXPECT_EQ(rules[2].dataBarColor.rgb, "FF638EC6");
    EXPECT_EQ(rules[3].kind, CF_ICON_SET);
    EXPECT_EQ(rules[3].iconStyle, "3TrafficLights1");
    EXPECT_TRUE(rules[3].reverseOrder);
    EXPECT_EQ(rules[4].kind, CF_EXPRESSION);
    EXPECT_EQ(rules[4].expression, "E1>3");
    EXPECT_EQ(rules[4].targetRange, "E1:E10");
    for (const ConditionalFormat& rule : rules) EXPECT_FALSE(rule.keptRule.empty());
    ASSERT_EQ(workbook.dxfStyles.size(), 3u);

    excel::setConditionalFormatting(id, json::parse(R"({"Type":"Expression","TargetRange":"G1:G5","Expression":"G1=1","Color":"00FF00"})"));
    EXPECT_EQ(rules.back().priority, 7);
    // A row operation moved one read rule's range.
    workbook.sheets[0].conditionalFormats[2].targetRange = "C3:C12";
    std::map<std::string, std::string> parts = savedParts(workbook);
    EXPECT_EQ(workbook.sheets[0].conditionalFormats[4].dxfIndex, rules[4].dxfIndex);
    EXPECT_EQ(rules.back().dxfIndex, 3);  // after the three read formats
    const std::string& sheet = parts["xl/worksheets/sheet1.xml"];
    for (const ConditionalFormat& rule : rules)
        if (!rule.keptRule.empty()) {
            EXPECT_NE(sheet.find(rule.keptRule), std::string::npos) << rule.keptRule;
        }
    expectWellFormed(folder, parts);
    const std::string copy = file("copy.xlsx");
    writePackage(copy, parts);
    const CommandResult read = runPython(folder, R"(import sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1]); ws = wb.active
for cf in ws.conditional_formatting:
    for r in cf.rules:
        fill = r.dxf.fill.bgColor.rgb if r.dxf is not None and r.dxf.fill is not None else ''
        font = r.dxf.font.color.rgb if r.dxf is not None and r.dxf.font is not None else ''
        print(str(cf.sqref), r.type, r.priority, r.operator or '', fill, font)
)", copy);
    // The read formats keep their fonts, which the model does not hold.
    EXPECT_EQ(read.output, "A1:A10 colorScale 1   \n"
                           "B1:B10 cellIs 2 greaterThan FFFFC7CE FF9C0006\n"
                           "C3:C12 dataBar 3   \n"
                           "D1:D10 iconSet 4   \n"
                           "E1:E10 expression 5  FFC6EFCE \n"
                           "F1:F10 containsText 6 containsText FFFFEB9C \n"
                           "G1:G5 expression 7  FF00FF00 \n") << read.output;
    excel::close(package, id);
}

// Hostile rule attributes end the open with the texts of the integer reading; odd forms only give kind 0.
TEST_F(ConditionalFormatsTest, HostileRulesOfAPart)
{
    Worksheet sheet;
    const struct {
        const char* part;
        const char* error;
    } cases[] = {
        {R"(<worksheet><conditionalFormatting sqref="A1"><cfRule type="expression" priority="x"/></conditionalFormatting></worksheet>)",
         "invalid stoi argument"},
        {R"(<worksheet><conditionalFormatting sqref="A1"><cfRule priority="99999999999"/></conditionalFormatting></worksheet>)",
         "stoi argument out of range"},
        {R"(<worksheet><conditionalFormatting sqref="A1"><cfRule type="expression" dxfId="q"><formula>1</formula></cfRule></conditionalFormatting></worksheet>)",
         "invalid stoi argument"},
        {R"(<worksheet><conditionalFormatting><cfRule priority="x"/></conditionalFormatting><conditionalFormatting sqref="B1"><cfRule type="colorScale"><colorScale><cfvo type="num" val="1e999"/></colorScale></cfRule><cfRule type="top10" rank="99999999999"/><x:cfRule xmlns:x="urn:other" type="odd"/></conditionalFormatting></worksheet>)",
         ""},
    };
    for (const auto& c : cases) {
        tinyxml2::XMLDocument document;
        ASSERT_EQ(document.Parse(c.part), tinyxml2::XML_SUCCESS);
        sheet.conditionalFormats.clear();
        EXPECT_EQ(errorOf([&] { readConditionalFormatting(document.RootElement(), sheet); }), c.error) << c.part;
    }
    ASSERT_EQ(sheet.conditionalFormats.size(), 3u);
    EXPECT_EQ(sheet.conditionalFormats[0].minValue, 0);
    EXPECT_EQ(sheet.conditionalFormats[1].count, 0);
    EXPECT_EQ(sheet.conditionalFormats[2].keptRule, R"(<x:cfRule xmlns:x="urn:other" type="odd"/>)");
}

}  // namespace

namespace {

using namespace exceltest;

// A workbook LibreOffice wrote (a table, a colour scale, a cellIs rule on its sixth format), given one more
// table and rule: the read ones go back as read, ids and names do not repeat, and openpyxl reads them all.
TEST_F(ConditionalFormatsTest, LibreOfficeWorkbookGivenOneMoreOfEach)
{
    const int32_t id = excel::open(package, std::string(ZEV_SOURCE_DIR) + "/tests/excel/data/libreoffice_tables_rules.xlsx", "r");
    Workbook& workbook = workbooks[static_cast<size_t>(handleSlot(id))];
    Worksheet& sheet = workbook.sheets[0];
    ASSERT_EQ(sheet.tables.size(), 1u);
    EXPECT_EQ(sheet.tables[0].name, "People");
    EXPECT_EQ(sheet.tables[0].columnNames, (std::vector<std::string>{"Name", "Age"}));
    ASSERT_EQ(sheet.conditionalFormats.size(), 2u);
    EXPECT_EQ(sheet.conditionalFormats[0].kind, CF_TWO_COLOR_SCALE);
    EXPECT_EQ(sheet.conditionalFormats[0].minColor.rgb, "FFAA0000");
    EXPECT_EQ(sheet.conditionalFormats[0].maxType, "max");
    EXPECT_EQ(sheet.conditionalFormats[1].kind, CF_NONE);
    EXPECT_EQ(workbook.dxfStyles.size(), 6u);

    excel::defineTable(id, nlohmann::json::parse(R"({"name":"TTTXT","ref":"D1:E3","columnNames":["x","y"]})"));
    excel::setConditionalFormatting(id, nlohmann::json::parse(R"({"Type":"DuplicateValues","TargetRange":"D2:D3","Color":"FFEB9C"})"));
    std::map<std::string, std::string> parts = savedParts(workbook);
    EXPECT_EQ(sheet.tables[1].id, 2);
    EXPECT_EQ(sheet.tables[1].relationshipId, "rId2");
    EXPECT_EQ(sheet.conditionalFormats[2].dxfIndex, 7);  // after the six read ones and the new table's border
    EXPECT_EQ(parts["xl/tables/table1.xml"], sheet.tables[0].keptXml);
    expectWellFormed(folder, parts);
    const std::string copy = file("copy.xlsx");
    writePackage(copy, parts);
    excel::close(package, id);
    if (!haveOpenpyxl()) GTEST_SKIP() << "python3-openpyxl missing";
    const CommandResult read = runPython(folder, R"(import sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1]); ws = wb.active
for t in sorted(ws.tables.values(), key=lambda t: t.id): print(t.id, t.name, t.ref, [c.name for c in t.tableColumns])
for cf in ws.conditional_formatting:
    for r in cf.rules:
        fill = r.dxf.fill.bgColor.rgb if r.dxf is not None and r.dxf.fill is not None else ''
        print(str(cf.sqref), r.type, r.priority, fill)
)", copy);
    EXPECT_EQ(read.output, "1 People A1:B3 ['Name', 'Age']\n2 Table2 D1:E3 ['x', 'y']\n"
                           "B2:B3 colorScale 2 \nA2:A3 cellIs 3 FFFFC7CE\nD2:D3 duplicateValues 3 FFFFEB9C\n") << read.output;
}

}  // namespace
