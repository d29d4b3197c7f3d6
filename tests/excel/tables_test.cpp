// Tables: definition from JSON (names from the header row, the refusals, shared border formats), the table
// part against its layout and the schema's order, openpyxl reading what a close writes, and tables read
// from openpyxl's files written back as read beside new ones.
#include <nlohmann/json.hpp>

#include "common/console_output.h"
#include "excel/tables.h"
#include "excel/workbook_reader.h"
#include "part_checks.h"

namespace {

using namespace exceltest;
using TablesTest = ExcelTest;
using nlohmann::json;

// A name that could be read as a cell is refused in either notation: A1 and xfd1048576, but also
// R, c, rc and R1C1. A1B and XFE1 pass, the first because a letter follows the digits, the second
// because XFD is the last column. A backslash may start a name but not stand inside it, and a dot
// the other way round.
TEST(TableNames, WhatExcelTakes)
{
    // The escapes are UTF-8 bytes. A character that is no hex digit must follow them, as the t
    // does here, or it would be taken into the escape.
    for (const char* name : {"Sales", "_x", "\\abc", "Ums\xC3\xA4tze", "Tab.1", "A1B", "XFE1", "Table_2", "RC1x"})
        EXPECT_TRUE(isUsableTableName(name)) << name;
    for (const char* name : {"", "A1", "xfd1048576", "R", "c", "R1C1", "rc", "R12", "C3", "1abc", "a b", "a-b", ".a", "a\\b",
                             "x\xC3\x97y"})
        EXPECT_FALSE(isUsableTableName(name)) << name;
    EXPECT_FALSE(isUsableTableName(std::string(256, 'a')));
    EXPECT_TRUE(isUsableTableName(std::string(255, 'a')));
}

TEST_F(TablesTest, DefinitionsFromJson)
{
    const int32_t id = create("define.xlsx");
    excel::setCell(id, 1, 1, text("Name"), "Default");
    excel::setCell(id, 1, 3, integer(3), "Default");
    excel::setCell(id, 1, 4, real(2.5), "Default");
    Workbook& workbook = workbooks[0];

    struct Case {
        const char* options;
        // A null pointer uses the first sheet with the row filled above; an empty text still gets
        // a new sheet, just without header cells.
        const char* sheetHeader;  // texts of A1.. on a sheet of its own, "" for none
        const char* name;
        const char* ref;
        std::vector<std::string> columns;
        bool totals, firstColumn, rowStripes;
        int32_t borderFormat;
    };
    // TTTXT is not kept as a name; it turns into Table plus the id, here Table3. Option names are
    // case-sensitive, so ShowFirstColumn has no effect. Duplicate headers are found regardless of
    // case and get their column number: A, a, A becomes A, a2, A3. The border style wavy is
    // dropped, so Lined ends up with the same border as Lined2 and shares format 1, while the
    // green of Lined3 needs format 2.
    const Case cases[] = {
        // From the header row: a text, an empty cell, numbers as the sheet part writes them.
        {R"({"name":"Sales","ref":"a1:D5"})", nullptr, "Sales", "A1:D5", {"Name", "Column2", "3", "2.5"}, false, false, false, 0},
        {R"({"name":"Plain","ref":"B2:D10","useHeaderData":false})", "", "Plain", "B2:D10", {"Column1", "Column2", "Column3"},
         false, false, false, 0},
        {R"({"name":"TTTXT","ref":"A1:B2","useHeaderData":false,"columnNames":["x","y"],
             "options":["showRowStripes","totalsRowShown","ShowFirstColumn"]})",
         "", "Table3", "A1:B2", {"x", "y"}, true, false, true, 0},
        {R"({"name":"Twice","ref":"A1:C3"})", "A,a,A", "Twice", "A1:C3", {"A", "a2", "A3"}, false, false, false, 0},
        {R"({"name":"Lined","ref":"A1:A2","columnNames":["c"],"Borders":{"Top":"thin","TopColor":"FF0000","Bottom":"wavy"}})",
         "", "Lined", "A1:A2", {"c"}, false, false, false, 1},
        {R"({"name":"Lined2","ref":"A1:A2","columnNames":["c"],"Borders":{"Top":"thin","TopColor":"FF0000"}})", "", "Lined2",
         "A1:A2", {"c"}, false, false, false, 1},
        {R"({"name":"Lined3","ref":"A1:A2","columnNames":["c"],"Borders":{"Top":"thin","TopColor":{"rgb":"00FF00"}}})", "",
         "Lined3", "A1:A2", {"c"}, false, false, false, 2},
    };
    // Ids run through the whole workbook, not per sheet, so one counter serves all cases. It also
    // names the added sheets; the second case gets S1.
    int32_t expectedId = 0;
    for (const Case& c : cases) {
        int32_t sheetId = id;
        if (c.sheetHeader) {
            sheetId = excel::addWorksheet(id, "S" + std::to_string(expectedId));
            std::string header = c.sheetHeader;
            // Splits the header at its commas: A,a,A fills A1, B1 and C1. Without a comma find
            // gives npos, substr takes the rest and the text is emptied, which ends the loop. An
            // empty header writes no cell.
            for (int32_t column = 1; !header.empty(); ++column) {
                const size_t comma = header.find(',');
                excel::setCell(sheetId, 1, column, text(header.substr(0, comma)), "Default");
                header = comma == std::string::npos ? "" : header.substr(comma + 1);
            }
        }
        excel::defineTable(sheetId, json::parse(c.options));
        const WorkbookTable& table = workbook.sheets[static_cast<size_t>(handleSheetIndex(sheetId))].tables.back();
        EXPECT_EQ(table.id, ++expectedId) << c.options;
        EXPECT_EQ(table.name, c.name);
        EXPECT_EQ(table.displayName, c.name);
        EXPECT_EQ(table.ref, c.ref);
        EXPECT_EQ(table.autoFilterRef, c.ref);
        EXPECT_EQ(table.columnNames, c.columns) << c.options;
        EXPECT_EQ(table.totalsRowShown, c.totals);
        EXPECT_EQ(table.showFirstColumn, c.firstColumn);
        EXPECT_EQ(table.showRowStripes, c.rowStripes);
        EXPECT_FALSE(table.showLastColumn || table.showColumnStripes);
        EXPECT_EQ(table.styleName, "TableStyleMedium2");
        EXPECT_EQ(table.borderFormatIndex, c.borderFormat) << c.options;
    }
    // The header cells that were empty or numbers now hold their names as texts; the text one is untouched.
    EXPECT_EQ(excel::getCell(id, 1, 2), "Column2");
    // getCell gives text for a number as well, so only the cell's kind shows that the 3 was turned
    // into a text.
    EXPECT_EQ(cellAt(workbook.sheets[0], 1, 3)->kind, CELL_TEXT);
    EXPECT_EQ(excel::getCell(id, 1, 3), "3");
    EXPECT_EQ(excel::getCell(id, 1, 4), "2.5");
    EXPECT_EQ(cellAt(workbook.sheets[1], 2, 2), nullptr);  // useHeaderData false writes no cell
    // The default border: medium top, indexed 64; one format per distinct border.
    ASSERT_EQ(workbook.dxfStyles.size(), 3u);
    EXPECT_EQ(workbook.dxfStyles[0].borders.top, "medium");
    EXPECT_EQ(workbook.dxfStyles[0].borders.topColor.indexed, "64");
    EXPECT_EQ(workbook.dxfStyles[1].borders.bottom, "");
    EXPECT_EQ(workbook.dxfStyles[2].borders.topColor.rgb, "00FF00");
    EXPECT_EQ(excel::countTables(id), 7);
    // The new sheet is the last one, so sheets.back() reaches it. Its filter range is smaller than
    // the table and has to be kept as given instead of following ref.
    excel::defineTable(excel::addWorksheet(id, "F"), json::parse(R"({"name":"Filtered","ref":"A1:B4","autoFilterRef":"A1:B2","columnNames":["a","b"]})"));
    EXPECT_EQ(workbook.sheets.back().tables[0].autoFilterRef, "A1:B2");

    // The table part of the first, byte for byte as its layout gives it.
    EXPECT_EQ(writeTablePart(workbook.sheets[0].tables[0]),
              R"(<table xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:mc="http://schemas.openxmlformats.org/markup-compatibility/2006" mc:Ignorable="xr xr3" xmlns:xr="http://schemas.microsoft.com/office/spreadsheetml/2014/revision" xmlns:xr3="http://schemas.microsoft.com/office/spreadsheetml/2016/revision3" id="1" name="Sales" displayName="Sales" ref="A1:D5" totalsRowShown="0" tableBorderDxfId="0">
    <autoFilter ref="A1:D5"/>
    <tableColumns count="4">
        <tableColumn id="1" name="Name"/>
        <tableColumn id="2" name="Column2"/>
        <tableColumn id="3" name="3"/>
        <tableColumn id="4" name="2.5"/>
    </tableColumns>
    <tableStyleInfo name="TableStyleMedium2" showFirstColumn="0" showLastColumn="0" showRowStripes="0" showColumnStripes="0"/>
</table>
)");
}

// A refusal must leave no trace, so the loop compares the tables, their index, the border formats
// and the shared strings after each failed call with the state the one valid table left.
TEST_F(TablesTest, RefusalsChangeNothing)
{
    const int32_t id = create("refused.xlsx");
    Workbook& workbook = workbooks[0];
    // Table names and defined names share one set, compared without regard to case, so MYNAME
    // collides with this entry just as sales does with the table.
    workbook.definedNames.push_back({"MyName", "Sheet1!$A$1", false});
    excel::defineTable(id, json::parse(R"({"name":"Sales","ref":"A1:C5"})"));
    // An array holding the words name and ref is no object and counts as lacking both fields.
    // Wrong JSON types surface as the library's own error 302. A range needs two corners in order,
    // rows from 1 and columns up to XFD. C5:D6 meets A1:C5 in the single cell C5, which is enough
    // to overlap.
    const struct {
        const char* options;
        const char* error;
    } cases[] = {
        {"{}", "DefineTable: Missing required fields (name, ref)"},
        {R"({"name":"T"})", "DefineTable: Missing required fields (name, ref)"},
        {R"(["name","ref"])", "DefineTable: Missing required fields (name, ref)"},
        {R"({"name":5,"ref":"E1:F2"})", "[json.exception.type_error.302] type must be string, but is number"},
        {R"({"name":"T","ref":"E1:F2","useHeaderData":"yes"})", "[json.exception.type_error.302] type must be boolean, but is string"},
        {R"({"name":"T","ref":"E1:F2","options":"x"})", "[json.exception.type_error.302] type must be array, but is string"},
        {R"({"name":"T","ref":"E1:F2","Borders":{"Top":5}})", "[json.exception.type_error.302] type must be string, but is number"},
        {R"({"name":"A1","ref":"E1:F2"})", "DefineTable: Invalid table name: A1"},
        {R"({"name":"R1C1","ref":"E1:F2"})", "DefineTable: Invalid table name: R1C1"},
        {R"({"name":"my table","ref":"E1:F2"})", "DefineTable: Invalid table name: my table"},
        {R"({"name":"sales","ref":"E1:F2"})", "DefineTable: Table name already in use: sales"},
        {R"({"name":"MYNAME","ref":"E1:F2"})", "DefineTable: Table name already in use: MYNAME"},
        {R"({"name":"T","ref":"E1"})", "DefineTable: Invalid table range: E1"},
        {R"({"name":"T","ref":"F2:E1"})", "DefineTable: Invalid table range: F2:E1"},
        {R"({"name":"T","ref":"E0:F2"})", "DefineTable: Invalid table range: E0:F2"},
        {R"({"name":"T","ref":"XFD1:XFE2"})", "DefineTable: Invalid table range: XFD1:XFE2"},
        {R"({"name":"T","ref":"C5:D6"})", "DefineTable: Table range C5:D6 overlaps table Sales (A1:C5)"},
        {R"({"name":"T","ref":"E1:F2","columnNames":["a"]})", "DefineTable: columnNames holds 1 names for the 2 columns of E1:F2"},
        {R"({"name":"T","ref":"E1:F2","columnNames":["a","b\u0001"]})", "Invalid character in workbook text"},
    };
    // Taken after the valid table, since its column names are written as header texts and may have
    // added strings.
    const size_t strings = workbook.sharedStrings.size();
    for (const auto& c : cases) {
        EXPECT_EQ(errorOf([&] { excel::defineTable(id, json::parse(c.options)); }), c.error) << c.options;
        EXPECT_EQ(workbook.sheets[0].tables.size(), 1u);
        EXPECT_EQ(workbook.tableIndex.size(), 1u);
        EXPECT_EQ(workbook.dxfStyles.size(), 1u);
        // The last case matters here: its first column name is valid and must not be stored before
        // the second is found to be bad.
        EXPECT_EQ(workbook.sharedStrings.size(), strings);
    }
    // The two bad handles fail in different ways: id + 1 is refused as a sheet, while 65536
    // belongs to no active workbook.
    EXPECT_EQ(errorOf([&] { excel::defineTable(id + 1, json::parse(R"({"name":"T","ref":"E1:F2"})")); }), "Invalid SheetID");
    EXPECT_EQ(errorOf([&] { excel::defineTable(65536, json::parse(R"({"name":"T","ref":"E1:F2"})")); }),
              "Invalid SheetID or workbook is not active.");
    EXPECT_EQ(errorOf([&] { excel::countTables(-1); }), "Invalid Excel_ID.");
    excel::sheetProtection(id, "pw", "", 1);
    // On a protected sheet some error has to come; its wording is left open, and the count below
    // shows that no table was added.
    EXPECT_NE(errorOf([&] { excel::defineTable(id, json::parse(R"({"name":"T","ref":"E1:F2"})")); }), "");
    EXPECT_EQ(workbook.sheets[0].tables.size(), 1u);
}

// A close writes table parts that openpyxl reads with their refs and columns; every part is well-formed
// and the table part follows the schema's order.
TEST_F(TablesTest, OpenpyxlReadsTheTablesOfAClose)
{
    const int32_t id = create("tables.xlsx", "Data");
    const int32_t second = excel::addWorksheet(id, "More");
    excel::setCell(id, 1, 1, text("City"), "Default");
    // The numeric header and the empty C1 make the first table turn header cells into texts, which
    // the script prints at the end as 2024 and Column3.
    excel::setCell(id, 1, 2, integer(2024), "Default");
    excel::setCell(id, 2, 1, text("Bern"), "Default");
    excel::setCell(id, 2, 2, integer(7), "Default");
    excel::defineTable(id, json::parse(R"({"name":"Cities","ref":"A1:C3"})"));
    excel::defineTable(second, json::parse(R"({"name":"Named","ref":"B2:C4","columnNames":["Left","Right"],"useHeaderData":false,
        "options":["showRowStripes"],"style":"TableStyleLight9"})"));
    excel::defineTable(second, json::parse(R"({"name":"Third","ref":"E2:E4","columnNames":["Only"]})"));
    workbooks[0].sheets[1].anchors.emplace_back();  // a sheet with a drawing numbers its tables from rId2
    std::map<std::string, std::string> parts = savedParts(workbooks[0]);
    workbooks[0].sheets[1].anchors.clear();
    // The part number follows the table's id, the relationship number its place on the sheet:
    // table 2 is the first table of the second sheet, but the drawing comes before it, so it gets
    // rId2 and table 3 gets rId3.
    EXPECT_NE(parts["xl/worksheets/_rels/sheet2.xml.rels"].find(R"(Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/table" Target="../tables/table2.xml")"),
              std::string::npos) << parts["xl/worksheets/_rels/sheet2.xml.rels"];
    EXPECT_NE(parts["xl/worksheets/_rels/sheet2.xml.rels"].find(R"(Id="rId3")"), std::string::npos);

    parts = savedParts(workbooks[0]);  // the ids given stay; no Override twice
    for (const char* name : {"xl/tables/table1.xml", "xl/tables/table2.xml", "xl/tables/table3.xml",
                             "xl/worksheets/_rels/sheet1.xml.rels", "xl/worksheets/_rels/sheet2.xml.rels"})
        EXPECT_EQ(parts.count(name), 1u) << name;
    const std::string& types = parts["[Content_Types].xml"];
    EXPECT_NE(types.find(R"(<Override PartName="/xl/tables/table2.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.table+xml"/>)"),
              std::string::npos) << types;
    // The first and last hit being the same means a single entry. Two misses would be equal too,
    // so this check relies on the one above, which finds the entry.
    EXPECT_EQ(types.find("/xl/tables/table2.xml"), types.rfind("/xl/tables/table2.xml")) << types;
    expectWellFormed(folder, parts);
    for (const char* name : {"xl/tables/table1.xml", "xl/tables/table2.xml"}) {
        tinyxml2::XMLDocument document;
        ASSERT_EQ(document.Parse(parts[name].c_str()), tinyxml2::XML_SUCCESS);
        // The numbers are the least and most times an element may occur, so only tableColumns is
        // required; the order of the list is the order the children must have.
        expectSchemaSequence(document.RootElement(), {{"autoFilter", 0, 1}, {"sortState", 0, 1}, {"tableColumns", 1, 1},
                                                      {"tableStyleInfo", 0, 1}, {"extLst", 0, 1}});
    }
    for (const char* name : {"xl/worksheets/sheet1.xml", "xl/worksheets/sheet2.xml"}) {
        tinyxml2::XMLDocument document;
        ASSERT_EQ(document.Parse(parts[name].c_str()), tinyxml2::XML_SUCCESS);
        expectSchemaSequence(document.RootElement(), kWorksheetSequence);
    }

    excel::close(package, id);
    // The skip stands after the checks that do not need openpyxl, so those still run without it.
    // The close comes before the script because the script reads the file it writes.
    if (!haveOpenpyxl()) GTEST_SKIP() << "python3-openpyxl missing";
    // Sorting by id makes the output independent of the order in which openpyxl holds the tables.
    const CommandResult read = runPython(folder, R"(import sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
for ws in wb.worksheets:
    for t in sorted(ws.tables.values(), key=lambda t: t.id):
        print(ws.title, t.id, t.name, t.ref, [c.name for c in t.tableColumns], t.tableStyleInfo.name, t.tableStyleInfo.showRowStripes)
print(wb['Data']['B1'].value, wb['Data']['C1'].value)
)", file("tables.xlsx"));
    EXPECT_EQ(read.output,
              "Data 1 Cities A1:C3 ['City', '2024', 'Column3'] TableStyleMedium2 False\n"
              "More 2 Named B2:C4 ['Left', 'Right'] TableStyleLight9 True\n"
              "More 3 Third E2:E4 ['Only'] TableStyleMedium2 False\n"
              "2024 Column3\n");
}

// Builds a sheet Data with a header row, two rows of data and a table over A1:B3 with row and
// column stripes, and saves it to the path in the first argument. Two tests start from this file.
const char* kTableFixture = R"(import sys, openpyxl
from openpyxl.worksheet.table import Table, TableStyleInfo
wb = openpyxl.Workbook(); ws = wb.active; ws.title = 'Data'
for row in [['Name', 'Age'], ['Ann', 31], ['Bob', 42]]: ws.append(row)
t = Table(displayName='People', ref='A1:B3')
t.tableStyleInfo = TableStyleInfo(name='TableStyleLight9', showRowStripes=True, showColumnStripes=True)
ws.add_table(t)
wb.save(sys.argv[1])
)";

// An openpyxl table read back: its fields, no entry in the count, and written back as read beside a new
// table that takes the next free id, part name and relationship id; a move shifts all its ranges.
TEST_F(TablesTest, ReadTablesAreWrittenBackAsRead)
{
    // Unlike the test above, everything here starts from a file openpyxl wrote, so the skip comes
    // first.
    if (!haveOpenpyxl()) GTEST_SKIP() << "python3-openpyxl missing";
    const std::string path = file("people.xlsx");
    ASSERT_EQ(runPython(folder, kTableFixture, path).status, 0);
    const int32_t id = excel::open(package, path, "r");
    Workbook& workbook = workbooks[static_cast<size_t>(handleSlot(id))];
    ASSERT_EQ(workbook.sheets[0].tables.size(), 1u);
    // Used only before defineTable adds to the same list, as growing it may move the tables; later
    // lines index the list again.
    const WorkbookTable& read = workbook.sheets[0].tables[0];
    EXPECT_EQ(read.name, "People");
    EXPECT_EQ(read.ref, "A1:B3");
    EXPECT_EQ(read.autoFilterRef, "A1:B3");
    EXPECT_EQ(read.id, 1);
    EXPECT_EQ(read.columnNames, (std::vector<std::string>{"Name", "Age"}));
    EXPECT_EQ(read.styleName, "TableStyleLight9");
    EXPECT_TRUE(read.showRowStripes && read.showColumnStripes);
    EXPECT_EQ(read.partName, "xl/tables/table1.xml");
    EXPECT_EQ(read.relationshipId, "rId1");
    EXPECT_EQ(excel::countTables(id), 0);

    // The same name is refused; a new table takes id 2 although the count is 0.
    EXPECT_EQ(errorOf([&] { excel::defineTable(id, json::parse(R"({"name":"people","ref":"D1:E3"})")); }),
              "DefineTable: Table name already in use: people");
    EXPECT_EQ(errorOf([&] { excel::defineTable(id, json::parse(R"({"name":"T","ref":"B3:C4"})")); }),
              "DefineTable: Table range B3:C4 overlaps table People (A1:B3)");
    // The id cannot come from the count: with a count of 0 the next would be 1, which People
    // already has. TTTXT again gives way to a name made from the id, here Table2.
    excel::defineTable(id, json::parse(R"({"name":"TTTXT","ref":"D1:E3","columnNames":["x","y"]})"));
    EXPECT_EQ(workbook.sheets[0].tables[1].name, "Table2");
    EXPECT_EQ(excel::countTables(id), 1);

    std::map<std::string, std::string> parts = savedParts(workbook);
    EXPECT_EQ(parts["xl/tables/table1.xml"], workbook.sheets[0].tables[0].keptXml);
    EXPECT_NE(parts["xl/tables/table2.xml"].find(R"(id="2" name="Table2")"), std::string::npos);
    const std::string& relationships = parts["xl/worksheets/_rels/sheet1.xml.rels"];
    // The read relationship keeps a target that starts at the root of the package; the new one
    // below gets a path relative to the sheet part.
    EXPECT_NE(relationships.find(R"(Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/table" Target="/xl/tables/table1.xml")"),
              std::string::npos) << relationships;
    EXPECT_NE(relationships.find(R"(Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/table" Target="../tables/table2.xml")"),
              std::string::npos) << relationships;
    const std::string& types = parts["[Content_Types].xml"];
    EXPECT_EQ(types.find("/xl/tables/table1.xml"), types.rfind("/xl/tables/table1.xml")) << types;
    expectWellFormed(folder, parts);
    const std::string copy = file("copy.xlsx");
    writePackage(copy, parts);
    const char* check = R"(import sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1]); ws = wb['Data']
for t in sorted(ws.tables.values(), key=lambda t: t.id):
    print(t.id, t.name, t.ref, t.autoFilter.ref, [c.name for c in t.tableColumns], t.tableStyleInfo.name)
)";
    EXPECT_EQ(runPython(folder, check, copy).output,
              "1 People A1:B3 A1:B3 ['Name', 'Age'] TableStyleLight9\n2 Table2 D1:E3 D1:E3 ['x', 'y'] TableStyleMedium2\n");

    // Two rows inserted above: the read table's ranges move, the rest of its part stays.
    workbook.sheets[0].tables[0].ref = "A3:B5";
    workbook.sheets[0].tables[0].autoFilterRef = "A3:B5";
    // The ranges were set by hand on People alone, so only it differs in the second copy, and
    // Table2 keeps D1:E3.
    parts = savedParts(workbook);
    writePackage(copy, parts);
    EXPECT_EQ(runPython(folder, check, copy).output,
              "1 People A3:B5 A3:B5 ['Name', 'Age'] TableStyleLight9\n2 Table2 D1:E3 D1:E3 ['x', 'y'] TableStyleMedium2\n");
    excel::close(package, id);
}

// The reader's defaults, and a kept part moved: every range in it moves by as much as the table did.
TEST(TablePartReader, DefaultsAndMovedRanges)
{
    const struct {
        const char* part;
        bool rowStripes, firstColumn;
        const char* style;
    } cases[] = {
        {R"(<table name="A" ref="A1:B2"><tableStyleInfo name="S" showFirstColumn="1"/></table>)", true, true, "S"},
        {R"(<table name="A" ref="A1:B2"><tableStyleInfo showRowStripes="0"/></table>)", false, false, "TableStyleMedium2"},
        {R"(<table name="A" ref="A1:B2"/>)", true, false, "TableStyleMedium2"},
    };
    // A part without showRowStripes reads as striped, with or without a tableStyleInfo, whereas
    // defineTable leaves stripes off unless they are listed. A missing style name gives
    // TableStyleMedium2, and displayName falls back to name.
    for (const auto& c : cases) {
        tinyxml2::XMLDocument document;
        ASSERT_EQ(document.Parse(c.part), tinyxml2::XML_SUCCESS);
        WorkbookTable table;
        readTablePart(document, table);
        EXPECT_EQ(table.showRowStripes, c.rowStripes) << c.part;
        EXPECT_EQ(table.showFirstColumn, c.firstColumn) << c.part;
        EXPECT_EQ(table.styleName, c.style) << c.part;
        EXPECT_EQ(table.displayName, "A");
    }
    tinyxml2::XMLDocument document;
    ASSERT_EQ(document.Parse(R"(<table xmlns="urn:x" id="4" name="T" ref="B2:C9" tableBorderDxfId="3"><autoFilter ref="B2:C9"/><sortState ref="B3:C9"><sortCondition ref="C3:C9" descending="1"/></sortState><tableColumns count="2"><tableColumn id="7" name="a"/><tableColumn id="9" name="b"/></tableColumns></table>)"),
              tinyxml2::XML_SUCCESS);
    WorkbookTable table;
    readTablePart(document, table);
    EXPECT_EQ(tablePartEntry(table), table.keptXml);
    // The move is worked out from the old and new table range: B2 to D5 is two columns and three
    // rows. The sort ranges are not set here and still shift with it, B3:C9 to D6:E12 and C3:C9 to
    // E6:E12. Column ids 7 and 9, the border format and the namespace stay as read.
    table.ref = "D5:E12";
    table.autoFilterRef = "D5:E12";
    EXPECT_EQ(tablePartEntry(table),
              R"(<table xmlns="urn:x" id="4" name="T" ref="D5:E12" tableBorderDxfId="3"><autoFilter ref="D5:E12"/><sortState ref="D6:E12"><sortCondition ref="E6:E12" descending="1"/></sortState><tableColumns count="2"><tableColumn id="7" name="a"/><tableColumn id="9" name="b"/></tableColumns></table>)");
}

// A table part the archive lacks is reported on the console, naming the sheet, and dropped; a part that
// is no table ends the open.
TEST_F(TablesTest, MissingAndHostileTableParts)
{
    if (!haveOpenpyxl()) GTEST_SKIP() << "python3-openpyxl missing";
    const std::string source = file("people.xlsx");
    ASSERT_EQ(runPython(folder, kTableFixture, source).status, 0);
    // Copies the archive three times and changes only table1.xml: it is left out, replaced by a
    // root element of another name, or replaced by a table whose id is too large and whose column
    // has no name. Source and copies differ in the word that Python's replace puts for %s in the
    // path.
    const char* rewrite = R"(import sys, zipfile
src = zipfile.ZipFile(sys.argv[1].replace('%s', 'people'))
for kind, replacement in [('missing', None), ('hostile', b'<tabel/>'), ('garbage', b'<table id="99999999999999999999" ref="A1:B3"><tableColumns><tableColumn/></tableColumns></table>')]:
    out = zipfile.ZipFile(sys.argv[1].replace('%s', kind), 'w')
    for item in src.infolist():
        data = src.read(item.filename)
        if item.filename == 'xl/tables/table1.xml':
            if replacement is None: continue
            data = replacement
        out.writestr(item.filename, data)
    out.close()
)";
    const CommandResult rewritten = runPython(folder, rewrite, file("%s.xlsx"));
    ASSERT_EQ(rewritten.status, 0) << rewritten.output;
    // Empties the console text gathered so far, so the comparison below sees only what this open
    // prints.
    takeConsoleOutput();
    const int32_t id = excel::open(package, file("missing.xlsx"), "r");
    EXPECT_EQ(takeConsoleOutput(), "\nTable file: xl/tables/table1.xml Not found! (Sheet: Data, Table rId: rId1)\n");
    // The open still returns a handle and the sheet is there; just its table is gone.
    EXPECT_TRUE(workbooks[static_cast<size_t>(handleSlot(id))].sheets[0].tables.empty());
    EXPECT_EQ(errorOf([&] { excel::open(package, file("hostile.xlsx"), "r"); }), "Invalid table XML: Missing <table> root element");
    const int32_t garbage = excel::open(package, file("garbage.xlsx"), "r");
    const WorkbookTable& table = workbooks[static_cast<size_t>(handleSlot(garbage))].sheets[0].tables[0];
    // The id has 20 digits, more than 64 bits can hold, and reads as 0 instead of ending the open.
    // The missing name becomes Imported, and a column without a name adds no entry.
    EXPECT_EQ(table.id, 0);
    EXPECT_EQ(table.name, "Imported");
    EXPECT_TRUE(table.columnNames.empty());
}

}  // namespace
