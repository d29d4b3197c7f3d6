// Cell values written and read back, formulas and their index, merges, widths and heights, conversions.
#include <cmath>
#include <fstream>
#include <functional>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "core/global_tables.h"
#include "excel/cell_values.h"
#include "excel/styles.h"
#include "excel/workbook_builtins.h"
#include "excel_test_support.h"

namespace {

using namespace exceltest;
using CellValuesTest = ExcelTest;

// Each value is written to column 2 in a row of its own, so the position in the table is the row
// that the style checks further down refer to: 6 is a date, 8 a time, 9 a timestamp.
TEST_F(CellValuesTest, ValuesReadBackAsTexts)
{
    const int32_t id = create("values.xlsx");
    struct Case {
        RuntimeValue value;
        std::string text;
    };
    // Numbers read back with six decimals whatever their type. Dates are seconds from 1970 and
    // times are seconds of the day: 10 * 3600 + 30 * 60 + 15 = 37815.
    const Case cases[] = {
        {integer(3), "3.000000"},
        {seconds(LONG, 5000000000), "5000000000.000000"},
        {real(-0.5), "-0.500000"},
        {text("Hello"), "Hello"},
        {text(""), ""},
        {seconds(DATE, 2240611200), "01.01.2041"},       // after 2038
        {seconds(DATE, -2240611200), "31.12.1898"},      // before 1901
        {seconds(TIME, 37815), "10:30:15"},
        {seconds(TIMESTAMP, 2240649015), "01.01.2041 10:30:15"},
    };
    int32_t row = 1;
    for (const Case& c : cases) {
        excel::setCell(id, row, 2, c.value, "Default");
        EXPECT_EQ(excel::getCell(id, row, 2), c.text) << row;
        ++row;
    }
    excel::setCell(id, 20, 1, text("Hello"), "Default");
    EXPECT_EQ(workbooks[0].sharedStrings.size(), 1u);  // one text, stored once
    // The rows run from 3 to 2, so the range is empty and gives no elements.
    EXPECT_EQ(excel::getRows(id, 2, 3, 2).size(), 0u);
    // Column 0 is allowed as a start and yields an empty text, so "Hello" from column 1 stands at
    // index 1.
    EXPECT_EQ(excel::getColumns(id, 20, 0, 2), (std::vector<std::string>{"", "Hello", ""}));
    // The call named "Default", but a date needs a number format, so the cell gets a style derived
    // from it. Times and timestamps do the same with their own suffix.
    EXPECT_EQ(excel::getCellStyle(id, 6, 2), "Default_Date");
    EXPECT_EQ(excel::getCellStyle(id, 8, 2), "Default_Time");
    EXPECT_EQ(excel::getCellStyle(id, 9, 2), "Default_TimeStamp");
    // Row 0 has no cell; asking for its style gives an empty text instead of an error.
    EXPECT_EQ(excel::getCellStyle(id, 0, 2), "");
    // The styles are listed in the order of their first use, which makes the timestamp style entry
    // 3 on the next line.
    EXPECT_EQ(excel::listStyles(id), (std::vector<std::string>{"Default", "Default_Date", "Default_Time", "Default_TimeStamp"}));
    EXPECT_EQ(workbooks[0].styles[3].numFmt, "d/m/yy\\ hh:mm:ss;@");
}

// A refused value leaves its cell, formula included, as it was.
TEST_F(CellValuesTest, RefusedValuesChangeNothing)
{
    const int32_t id = create("refused.xlsx");
    excel::addStyle(id, "Bold", "Default");
    excel::setCellFormula(id, 1, 1, "A2*2", "Bold");
    struct Case {
        RuntimeValue value;
        const char* message;
    };
    // The cases cover types without a cell form, a number that is not finite, and a text ending in
    // a UTF-8 lead byte whose second byte is missing.
    const Case cases[] = {
        {RuntimeValue(BOOL), "Unsupported value type for cell"},
        {RuntimeValue(JSON), "Unsupported value type for cell"},
        {real(NAN), "Number is not finite: nan"},
        {text("bad \xc3"), "Invalid character in workbook text"},
    };
    for (const Case& c : cases) EXPECT_EQ(errorOf([&] { excel::setCell(id, 1, 1, c.value, "Default"); }), c.message);
    EXPECT_EQ(excel::getCellFormula(id, 1, 1), "A2*2");
    EXPECT_EQ(excel::getCellStyle(id, 1, 1), "Bold");
    // The refused calls asked for "Default", entry 0. Its count stays at zero, so a refusal must
    // come before the style is counted as used.
    EXPECT_EQ(workbooks[0].styles[0].useCount, 0);
}

// One index entry per formula cell: a new formula replaces it, a value over a formula removes it.
TEST_F(CellValuesTest, FormulaIndexFollowsTheCells)
{
    const int32_t id = create("formulas.xlsx");
    // A reference, not a copy: the checks below see each change that the calls make to the sheet.
    const Worksheet& sheet = lookupSheet(id);
    excel::setCellFormula(id, 2, 2, "A1+A2", "Default");
    excel::setCellFormula(id, 3, 2, "SUM(A1:A3)", "Default");
    // The second formula for the same cell takes over the entry at position 0. Its references are
    // replaced as well: A1 and A2 go, C7 comes.
    excel::setCellFormula(id, 2, 2, "C7", "Default");
    ASSERT_EQ(sheet.formulaIndex.size(), 2u);
    EXPECT_EQ(sheet.formulaIndex[0].references.size(), 1u);
    EXPECT_EQ(sheet.formulaIndex[0].references[0].row, 7);
    excel::setCell(id, 2, 2, integer(5), "Default");
    ASSERT_EQ(sheet.formulaIndex.size(), 1u);
    // The entry left belongs to the cell written as row 3: the index counts rows from 0, while the
    // calls count from 1.
    EXPECT_EQ(sheet.formulaIndex[0].row, 2);
    EXPECT_EQ(excel::getCellFormula(id, 2, 2), "");
    // A formula that was not calculated reads back as zero.
    EXPECT_EQ(excel::getCell(id, 3, 2), "0.000000");
    // A control character is refused even inside a quoted text of the formula.
    EXPECT_EQ(errorOf([&] { excel::setCellFormula(id, 4, 1, "\"a\x02\"", "Default"); }), "Invalid character in workbook text");
}

TEST_F(CellValuesTest, MergesJoinTheirTexts)
{
    const int32_t id = create("merge.xlsx");
    excel::setColumns(id, 1, 1, {text("a"), text("b")}, "Default");
    excel::setColumns(id, 2, 1, {text("c"), text("d")}, "Default");
    // The arguments are the first row and column, then the number of rows and columns, so this is
    // A1:B2. Texts in a row are joined by a space, the rows by a carriage return.
    excel::mergeCells(id, 1, 1, 2, 2);
    EXPECT_EQ(excel::getCell(id, 1, 1), "a b\rc d");
    const Worksheet& sheet = lookupSheet(id);
    // The vectors count from 0. The three cells besides the top-left one are marked as covered,
    // and reading them gives an empty text.
    EXPECT_TRUE(sheet.rows[0][1].covered && sheet.rows[1][0].covered && sheet.rows[1][1].covered);
    EXPECT_EQ(excel::getCell(id, 2, 2), "");
    excel::mergeCells(id, 1, 1, 2, 2);  // the same area again is no overlap
    // Two rows and two columns from B2 reach C3, and B2 already belongs to the first merge.
    EXPECT_EQ(errorOf([&] { excel::mergeCells(id, 2, 2, 2, 2); }), "Merged area overlaps the merged area A1:B2");
    EXPECT_TRUE(lookupSheet(id).rows[2].empty());  // refused before any change
    // C3 would have widened row 2 to three cells; the width of 2 shows that the overlap is found
    // before cells are made.
    EXPECT_EQ(rowWidth(lookupSheet(id), 2), 2u);
    excel::mergeCells(id, 5, 1, 1, 1);  // a single cell merges nothing
    EXPECT_EQ(cellAt(sheet, 5, 1)->mergeRows, 0);
}

// A merge over blank cells keeps the top-left value as it is; over filled cells it joins the texts, the
// top-left one as excel_getcell gives it. Checked through the built-ins and in the saved file by openpyxl.
TEST_F(CellValuesTest, MergesKeepTheTopLeftValue)
{
    // One case is a value for column 1 and whether column 2 is filled before the merge. The other
    // fields say what cell, formula and style must read afterwards, and what the saved file holds.
    struct Case {
        std::function<void(int32_t, int32_t)> write;
        bool filled;
        const char* cell;
        const char* formula;
        const char* style;
        const char* inFile;  // repr of openpyxl's value
    };
    const auto date = [](int32_t id, int32_t row) { excel::setCell(id, row, 1, seconds(DATE, 1704240000), "Default"); };
    const auto formula = [](int32_t id, int32_t row) { excel::setCellFormula(id, row, 1, "1+2", "Default"); };
    const auto number = [](int32_t id, int32_t row) { excel::setCell(id, row, 1, integer(5), "Default"); };
    const auto title = [](int32_t id, int32_t row) { excel::setCell(id, row, 1, text("Name"), "Default"); };
    const auto nothing = [](int32_t, int32_t) {};
    // The filled cases end in a space because the merge spans three columns: the blank third one
    // still adds its separator. They also lose their formula and become texts, while the style
    // stays, even Default_Date.
    const Case cases[] = {
        {date, false, "03.01.2024", "", "Default_Date", "datetime.datetime(2024, 1, 3, 0, 0)"},
        {formula, false, "0.000000", "1+2", "Default", "'=1+2'"},
        {number, false, "5.000000", "", "Default", "5"},
        {title, false, "Name", "", "Default", "'Name'"},
        {nothing, false, "", "", "Default", "None"},
        {date, true, "03.01.2024 Smith ", "", "Default_Date", "'03.01.2024 Smith '"},
        {formula, true, "0.000000 Smith ", "", "Default", "'0.000000 Smith '"},
        {number, true, "5.000000 Smith ", "", "Default", "'5.000000 Smith '"},
        {title, true, "Name Smith ", "", "Default", "'Name Smith '"},
    };
    const int32_t id = create("merges.xlsx");
    std::string expected;
    int32_t row = 1;
    for (const Case& c : cases) {
        c.write(id, row);
        if (c.filled) excel::setCell(id, row, 2, text("Smith"), "Default");
        // One row and three columns, so A to C of the case's own row; the merges cannot overlap.
        excel::mergeCells(id, row, 1, 1, 3);
        EXPECT_EQ(excel::getCell(id, row, 1), c.cell) << row;
        EXPECT_EQ(excel::getCellFormula(id, row, 1), c.formula) << row;
        EXPECT_EQ(excel::getCellStyle(id, row, 1), c.style) << row;
        EXPECT_EQ(excel::getCell(id, row, 2), "") << row;
        // The same layout as a line printed by the script below: row, Python's repr of the value,
        // merged area.
        expected += std::to_string(row) + " " + c.inFile + " A" + std::to_string(row) + ":C" + std::to_string(row) + "\n";
        ++row;
    }
    // The workbook is closed before the script loads it, as the script sees the file on disk and
    // not the workbook in memory.
    excel::close(package, id);
    // The checks in memory have run by now; without openpyxl just the check of the saved file is
    // left out.
    if (!haveOpenpyxl()) GTEST_SKIP() << "python3-openpyxl missing";
    // The temporary stream closes at the end of this statement, so the script is complete on disk
    // before it is run.
    std::ofstream(file("check.py")) << R"(import sys, openpyxl
ws = openpyxl.load_workbook(sys.argv[1]).active
areas = {r.min_row: r.coord for r in ws.merged_cells.ranges}
for row in range(1, ws.max_row + 1):
    print(row, repr(ws.cell(row, 1).value), areas.get(row))
)";
    const CommandResult check = runCommand("/usr/bin/python3 " + file("check.py") + " " + file("merges.xlsx"));
    EXPECT_EQ(check.output, expected);
}

// The first row or column of a range read is 0 at the lowest; below it the call is refused before any element
// is made.
TEST_F(CellValuesTest, RangesBelowRowZeroAreRefused)
{
    const int32_t id = create("ranges.xlsx");
    excel::setCell(id, 1, 1, text("a"), "Default");
    const std::string rowText = "Invalid Row number. Must be greater than 0.";
    const std::string columnText = "Invalid column number. Must be greater than 0.";
    struct Case {
        std::function<void()> call;
        std::string error;
    };
    // A start far below zero with an end that is also negative must be refused too, not taken for
    // an empty range.
    const Case cases[] = {
        {[&] { excel::getRows(id, 1, -1, 1); }, rowText},
        {[&] { excel::getRows(id, 1, -1000, -2); }, rowText},
        {[&] { excel::getColumns(id, 1, -1, 1); }, columnText},
        {[&] { excel::getColumns(id, 1, -1000, -2); }, columnText},
    };
    for (const Case& c : cases) EXPECT_EQ(errorOf(c.call), c.error);
    EXPECT_EQ(excel::getRows(id, 1, 0, 1), (std::vector<std::string>{"", "a"}));
    EXPECT_EQ(excel::getColumns(id, 1, 0, 1), (std::vector<std::string>{"", "a"}));
    // The start is valid and the end lies before it, so the result is empty; a negative end alone
    // is no error.
    EXPECT_TRUE(excel::getRows(id, 1, 3, -1).empty());
}

TEST_F(CellValuesTest, WidthsHeightsAndCounts)
{
    const int32_t id = create("sizes.xlsx");
    Worksheet& sheet = lookupSheet(id);
    excel::setColumnWidths(integer(id), {real(12.5), integer(20)});
    EXPECT_EQ(sheet.columnWidths, (std::vector<double>{12.5, 20.0}));
    EXPECT_EQ(sheet.colCount, 2);
    // The column may come as a text. Column 3 was not set, so the gap is filled with the width 10.
    excel::setColumnWidth(integer(id), text("4"), real(8.43));
    EXPECT_EQ(sheet.columnWidths, (std::vector<double>{12.5, 20.0, 10.0, 8.43}));
    // From 5 and 3, row 3 alone gets the height; the rows before it are filled with 0.
    excel::setRowHeightRange(integer(id), integer(5), integer(3), real(20));
    EXPECT_EQ(sheet.rowHeights, (std::vector<double>{0, 0, 20}));
    // The list starts at row 2, so 16 replaces the 20 of row 3.
    excel::setRowHeights(integer(id), integer(2), {real(15), real(16)});
    EXPECT_EQ(sheet.rowHeights, (std::vector<double>{0, 15, 16}));
    // Heights leave the row count alone, whereas the widths above raised the column count to 2.
    EXPECT_EQ(sheet.rowCount, 0);
    excel::setGridLines(id, 0);
    // The sheet stores the opposite of the argument: 0 for grid lines means they are hidden.
    EXPECT_EQ(sheet.hideGridLines, 1);
}

TEST_F(CellValuesTest, ValueConversions)
{
    struct DoubleCase {
        RuntimeValue value;
        double expected;
        const char* error;
    };
    // A text may carry something behind its number, so "2.5kg" gives 2.5; the conversion to int
    // below refuses "12a".
    const DoubleCase doubles[] = {
        {integer(-3), -3, ""},
        {seconds(LONG, 1LL << 40), 1099511627776.0, ""},
        {text("2.5kg"), 2.5, ""},
        {text("kg"), 0, "Invalid string value for conversion to double: kg"},
        {text("1e999"), 0, "String value out of range for conversion to double: 1e999"},
        {RuntimeValue(ARRAY), 0, "Unsupported type for conversion to double."},
    };
    for (const DoubleCase& c : doubles) {
        // When the conversion throws, the comparison inside is not reached, so the expected value
        // 0 of the failing cases plays no part. An empty error stands for a call that did not
        // throw.
        const std::string error = errorOf([&] { EXPECT_EQ(valueToDouble(c.value), c.expected); });
        EXPECT_EQ(error, c.error);
    }
    struct IntCase {
        RuntimeValue value;
        int32_t expected;
        const char* error;
    };
    // Halves are rounded away from zero, and the range is checked after rounding: 2147483647.4
    // still fits, while 2147483647.5 would become 2147483648.
    const IntCase ints[] = {
        {real(2.5), 3, ""},
        {real(-2.5), -3, ""},
        {real(2147483647.4), 2147483647, ""},
        {real(2147483647.5), 0, "Float value out of range for conversion to int: 2147483647.500000"},
        {seconds(LONG, 1LL << 31), 0, "Long value out of range for conversion to int: 2147483648"},
        {text("12"), 12, ""},
        {text("12a"), 0, "Invalid string value for conversion to int: 12a"},
        {text("99999999999"), 0, "String value out of range for conversion to int: 99999999999"},
        {RuntimeValue(XML), 0, "Unsupported type for conversion to int."},
    };
    for (const IntCase& c : ints) {
        const std::string error = errorOf([&] { EXPECT_EQ(valueToInt(c.value), c.expected); });
        EXPECT_EQ(error, c.error);
    }
}

TEST_F(CellValuesTest, MetadataRefusesUnparsableTimes)
{
    const int32_t id = create("meta.xlsx");
    // A time is taken either as a text, read as UTC, or as a number of seconds since 1970.
    excel::setMetadata(id, nlohmann::json::parse(R"({"Author":"Ann","Created":"2040-01-02 03:04:05","Changed":4102444800})"));
    EXPECT_EQ(workbooks[0].creator, "Ann");
    EXPECT_EQ(workbooks[0].created, 2209086245);
    EXPECT_EQ(workbooks[0].modified, 4102444800);
    // The valid author stands beside a bad time, and "Ann" must survive: the times have to be
    // parsed before any field is stored.
    EXPECT_EQ(errorOf([&] { excel::setMetadata(id, nlohmann::json::parse(R"({"Author":"Bob","Changed":"soon"})")); }),
              "Excel_SetMetaData: invalid Changed: soon");
    EXPECT_EQ(workbooks[0].creator, "Ann");
    EXPECT_EQ(errorOf([&] { excel::setMetadata(id, nlohmann::json::parse(R"({"Created":"x"})")); }),
              "Excel_SetMetaData: invalid Created: x");
}

}  // namespace
