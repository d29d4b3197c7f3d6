// Handles, slots, the grid and the positions the writing built-ins accept.
#include <cmath>
#include <functional>
#include <stdexcept>

#include "excel/cell_values.h"
#include "excel/workbook_builtins.h"
#include "excel/row_column_operations.h"
#include "excel_test_support.h"

namespace {

using namespace exceltest;
using WorkbookModelTest = ExcelTest;

// A handle packs two numbers: workbook slot * 65536 + zero-based sheet index. The second
// workbook's first sheet is therefore 65536 and its second sheet 65537, while 0 stands for slot 0,
// sheet 0.
TEST_F(WorkbookModelTest, HandlesAndSlotReuse)
{
    EXPECT_EQ(create("a.xlsx"), 0);
    const int32_t second = create("b.xlsx");
    EXPECT_EQ(second, 65536);
    EXPECT_EQ(excel::addWorksheet(second, "Two"), 65537);
    excel::close(package, 0);
    EXPECT_EQ(create("c.xlsx"), 0);  // the freed slot comes back

    struct Case {
        int32_t handle;
        const char* message;
    };
    // Slot 1 has to be closed before the loop below, so that the first two handles meet an
    // inactive workbook. Slot 0 stays open with c.xlsx, which lets handle 5 get as far as the
    // sheet check.
    excel::close(package, second);
    // 65541 is slot 1, sheet 5, and 3 * 65536 is slot 3, while only slots 0 and 1 were ever taken.
    // The slot range is checked first, then whether the workbook is open, and the sheet index
    // last.
    const Case cases[] = {
        {65541, "Excel archive inactive"},   // closed workbook, whatever its sheet index
        {65537, "Excel archive inactive"},
        {-1, "Invalid Workbook Index"},
        {3 * 65536, "Invalid Workbook Index"},
        {5, "Invalid Sheet Index"},
    };
    for (const Case& c : cases) EXPECT_EQ(errorOf([&] { lookupSheet(c.handle); }), c.message) << c.handle;
    // Slot 0 is still in use, so this create gets slot 1 back. Handle 65541 now reaches an open
    // workbook with two sheets, and its error changes from the inactive archive to the sheet
    // index.
    const int32_t reopened = create("d.xlsx");
    excel::addWorksheet(reopened, "Two");
    EXPECT_EQ(errorOf([&] { lookupSheet(65541); }), "Invalid Sheet Index");
    // Comparing addresses shows that the lookup returns the stored sheet itself, so changes made
    // through the reference reach the workbook.
    EXPECT_EQ(&lookupSheet(65537), &workbooks[1].sheets[1]);
    // The first close succeeds and only the second one throws, because a closed slot is no longer
    // a valid workbook index.
    EXPECT_EQ(errorOf([&] { excel::close(package, 0); excel::close(package, 0); }), "Invalid workbook index.");
}

// Two sizes are kept apart here: rows.size() is the space allocated, rounded up to a multiple of
// fifty, and rowCount is the last row in use. The vectors count from 0, the built-ins from 1, so
// sheet.rows[2] is row 3.
TEST_F(WorkbookModelTest, GridGrowsInBlocksOfFiftyRows)
{
    const int32_t id = create("grid.xlsx");
    Worksheet& sheet = lookupSheet(id);
    excel::setCell(id, 1, 1, integer(1), "Default");
    EXPECT_EQ(sheet.rows.size(), 50u);
    // Rows hold no cells until one is written; their width is the column count they were added with.
    EXPECT_EQ(sheet.rows[1].size(), 0u);
    EXPECT_EQ(rowWidth(sheet, 1), 1u);
    // Column 4 raises the sheet's column count to 4 and widens row 3 only. Row 2 was added while
    // the count was 1 and keeps that width.
    excel::setCell(id, 3, 4, integer(1), "Default");
    EXPECT_EQ(sheet.colCount, 4);
    EXPECT_EQ(sheet.rows[2].size(), 1u);  // the cell written only; the row is written four columns wide
    EXPECT_EQ(rowWidth(sheet, 2), 4u);
    EXPECT_EQ(rowWidth(sheet, 1), 1u);
    EXPECT_EQ(sheet.rows[0].size(), 1u);
    // Row 51 is the first one past the fifty allocated rows, so a second block is added. Row 200
    // further down ends exactly on a block boundary, and the size stays at 200 instead of going on
    // to 250.
    excel::setCell(id, 51, 1, integer(1), "Default");
    EXPECT_EQ(sheet.rows.size(), 100u);
    excel::setCell(id, 200, 1, integer(1), "Default");
    EXPECT_EQ(sheet.rows.size(), 200u);
    EXPECT_EQ(sheet.rowCount, 200);
}

// Every writing built-in refuses positions outside the sheet before the grid is touched; a dense grid for
// one cell at XFD1048576 would ask for 17 billion cells.
TEST_F(WorkbookModelTest, PositionsOutsideTheSheetAreRefused)
{
    const int32_t id = create("limits.xlsx");
    // Two values let a write start on the last valid row or column and end one past it, so the
    // tests also cover the end of the range and not just its start.
    std::vector<RuntimeValue> two{integer(1), integer(2)};
    const std::string row0 = "Invalid Row number. Must be greater than 0.";
    const std::string column0 = "Invalid column number. Must be greater than 0.";
    struct Case {
        std::function<void()> call;
        std::string message;
    };
    // Where a range runs over, the message names the first bad position: a merge two columns wide
    // at 16384 ends at 16384 + 2 - 1 = 16385. The INT32_MAX starts are reported as they are, since
    // adding a length to them would overflow int32_t.
    const Case cases[] = {
        {[&] { excel::setCell(id, 0, 1, integer(1), "Default"); }, row0},
        {[&] { excel::setCell(id, 1, -1, integer(1), "Default"); }, column0},
        {[&] { excel::setCell(id, 1048577, 1, integer(1), "Default"); }, "Row number above the sheet limit of 1048576: 1048577"},
        {[&] { excel::setCell(id, 1, 16385, integer(1), "Default"); }, "Column number above the sheet limit of 16384: 16385"},
        {[&] { excel::setColumns(id, 1, 16384, two, "Default"); }, "Column number above the sheet limit of 16384: 16385"},
        {[&] { excel::setRows(id, 1048576, 1, two, "Default"); }, "Row number above the sheet limit of 1048576: 1048577"},
        {[&] { excel::setRows(id, INT32_MAX, 1, two, "Default"); }, "Row number above the sheet limit of 1048576: 2147483647"},
        {[&] { excel::setCellFormula(id, -5, 1, "1", "Default"); }, row0},
        {[&] { excel::mergeCells(id, 1, 16384, 1, 2); }, "Column number above the sheet limit of 16384: 16385"},
        {[&] { excel::mergeCells(id, INT32_MAX, 1, INT32_MAX, 1); }, "Row number above the sheet limit of 1048576: 2147483647"},
        {[&] { excel::getRows(id, 1, 1, 1048577); }, "Row number above the sheet limit of 1048576: 1048577"},
        {[&] { excel::getColumns(id, 1, 1, 16385); }, "Column number above the sheet limit of 16384: 16385"},
        {[&] { excel::setColumnWidth(integer(id), integer(0), real(5)); }, column0},
        {[&] { excel::setColumnWidth(integer(id), integer(2), real(NAN)); }, "Number is not finite: nan"},
        {[&] { excel::setRowHeight(integer(id), integer(2), real(INFINITY)); }, "Number is not finite: inf"},
        {[&] { excel::setRowHeights(integer(id), integer(1), {}); }, row0},
    };
    for (const Case& c : cases) EXPECT_EQ(errorOf(c.call), c.message);
    // This has to be checked before the next call: the infinite value there is refused only after
    // cell A1 has been grown.
    EXPECT_EQ(lookupSheet(id).rows.size(), 0u);  // nothing was allocated
    EXPECT_EQ(errorOf([&] { excel::setCell(id, 1, 1, real(-INFINITY), "Default"); }), "Number is not finite: -inf");
    // Reading is more lenient than writing: row 0 gives an empty text instead of an error, and so
    // does a position in the sheet that holds nothing.
    EXPECT_EQ(excel::getCell(id, 0, 1), "");
    EXPECT_EQ(excel::getCell(id, 1048576, 16384), "");
    excel::setCell(id, 1048576, 1, integer(7), "Default");  // the last row itself is fine
    EXPECT_EQ(excel::getCell(id, 1048576, 1), "7.000000");
    // The last cell costs itself only, not the columns between it and A1048576; the budget counts the cells
    // that exist.
    excel::setCell(id, 1048576, 16384, integer(8), "Default");
    EXPECT_EQ(workbooks[0].heldCells, 2 + 1);  // and A1, grown before its value was refused
    // The counter is set by hand to one below the limit, as filling the workbook with real cells
    // would be far too costly. F2 then takes the last place.
    workbooks[0].heldCells = kMaxWorkbookCells - 1;
    excel::setCell(id, 2, 6, integer(1), "Default");
    EXPECT_EQ(workbooks[0].heldCells, kMaxWorkbookCells);
    // D2 lies within the width F2 gave row 2, but it is not held yet and needs a new cell. The
    // refusal must leave the counter at the limit and not one above it.
    EXPECT_EQ(errorOf([&] { excel::setCell(id, 2, 4, integer(1), "Default"); }), "Workbook too large: D2");
    EXPECT_EQ(workbooks[0].heldCells, kMaxWorkbookCells);
}

// Cells far to the right cost what they are, not every column before them: the grid holds the cells written,
// and twice the rows hold twice the cells.
TEST_F(WorkbookModelTest, FarRightCellsHoldOnlyThemselves)
{
    const int32_t id = create("far.xlsx");
    const int32_t second = excel::addWorksheet(id, "More");
    std::vector<RuntimeValue> values;
    for (int32_t k = 1; k <= 400; ++k) values.push_back(integer(k));
    // The first sheet gets 200 values and the second 400, both in column 9999. The budget belongs
    // to the workbook, so heldCells adds up the cells of both sheets.
    excel::setRows(id, 1, 9999, std::vector<RuntimeValue>(values.begin(), values.begin() + 200), "Default");
    EXPECT_EQ(workbooks[0].heldCells, 200);
    excel::setRows(second, 1, 9999, values, "Default");
    EXPECT_EQ(workbooks[0].heldCells, 200 + 400);
    // The reference is taken after the second sheet was added, so it does not depend on the sheets
    // staying in place while their container grows.
    const Worksheet& sheet = lookupSheet(id);
    EXPECT_EQ(sheet.rows[6].size(), 1u);
    EXPECT_EQ(rowWidth(sheet, 6), 9999u);
    EXPECT_EQ(excel::getCell(id, 7, 9999), "7.000000");
    EXPECT_EQ(excel::getCell(id, 7, 9998), "");
    EXPECT_EQ(excel::getCellStyle(id, 7, 5), "Default");  // inside the row's width: a blank cell
    // A cell to the left of the held ones holds itself only.
    excel::setCell(id, 5, 9990, text("left"), "Default");
    EXPECT_EQ(workbooks[0].heldCells, 200 + 400 + 1);
    // Row 5 now holds columns 9990 and 9999 and nothing between them. The reads below check that
    // the cell inserted on the left did not disturb the one already there.
    EXPECT_EQ(sheet.rows[4].size(), 2u);
    EXPECT_EQ(excel::getCell(id, 5, 9999), "5.000000");
    EXPECT_EQ(excel::getCell(id, 5, 9990), "left");
    excel::close(package, id);
    // The checks on the grid are done by now, so a machine without openpyxl skips only the reading
    // back of the written file.
    if (!haveOpenpyxl()) return;
    const CommandResult read = runCommand("/usr/bin/python3 -c \"import sys, openpyxl; wb = openpyxl.load_workbook(sys.argv[1]); "
                                          "a, b = wb.worksheets; print(a.max_row, a.max_column, a.cell(7, 9999).value, "
                                          "a.cell(5, 9990).value, b.max_row, b.cell(400, 9999).value)\" " + file("far.xlsx"));
    // In print order: the first sheet's last row and column, the values 7 and left, then the
    // second sheet's last row and its value there. Openpyxl must find the cells at their true
    // columns although the blanks before them were never held.
    EXPECT_EQ(read.output, "200 9999 7 left 400 400\n");
}

// Row and column operations move far-right cells like any others.
TEST_F(WorkbookModelTest, FarRightCellsMoveWithRowsAndColumns)
{
    const int32_t id = create("moved.xlsx");
    // The values go to AD1:AD3, as column 30 is AD. Two columns inserted at the left move them to
    // column 32, AF, and the formula from column 40 to 42, with its reference going from AD2 to
    // AF2.
    excel::setRows(id, 1, 30, {integer(1), integer(2), integer(3)}, "Default");
    excel::setCellFormula(id, 4, 40, "AD2*2", "Default");
    insertColumns(id, 1, 2, true);
    EXPECT_EQ(excel::getCell(id, 2, 32), "2.000000");
    EXPECT_EQ(excel::getCell(id, 2, 30), "");
    EXPECT_EQ(excel::getCellFormula(id, 4, 42), "AF2*2");
    // Removing row 1 moves everything up by one: the value 2 from row 2 to row 1, the formula from
    // row 4 to row 3, and its reference from AF2 to AF1.
    deleteRows(id, 1, 1);
    EXPECT_EQ(excel::getCell(id, 1, 32), "2.000000");
    EXPECT_EQ(excel::getCellFormula(id, 3, 42), "AF1*2");
    excel::setCell(id, 9, 500, text("after"), "Default");
    EXPECT_EQ(lookupSheet(id).rows[8].size(), 1u);
}

// Each row and column operation keeps a far-right sheet holding about its own cells, not rows times columns.
TEST_F(WorkbookModelTest, FarRightCellsStayFewThroughRowAndColumnOperations)
{
    const int32_t id = create("few.xlsx");
    std::vector<RuntimeValue> values;
    for (int32_t k = 1; k <= 2001; ++k) values.push_back(integer(k));
    excel::setRows(id, 1, 9999, values, "Default");
    excel::setCell(id, 2002, 50, text("left"), "Default");
    const int64_t written = workbooks[0].heldCells;
    // 2001 numbers and one text. Each step below states its expected count relative to this
    // figure.
    EXPECT_EQ(written, 2002);
    struct Step {
        const char* name;
        std::function<void()> run;
        int32_t row, column;  // where the value 5 is then
        int64_t held;         // the cells then held
    };
    // The steps build on each other and must run in this order. Inserting two rows adds two cells,
    // which go again when rows 5 and 6 are deleted. The right shift adds 2 columns * 10 rows = 20
    // cells, and the left shift takes them away.
    const Step steps[] = {
        {"insert rows", [&] { insertRows(id, 5, 2, true); }, 7, 9999, written + 2},
        {"insert columns", [&] { insertColumns(id, 100, 3, true); }, 7, 10002, written + 2},
        {"shift right", [&] { shiftCells(id, 10002, 2, 1, 10, true); }, 7, 10004, written + 2 + 20},
        {"shift left", [&] { shiftCells(id, 10004, 2, 1, 10, false); }, 7, 10002, written + 2},
        {"delete columns", [&] { deleteColumns(id, 1, 3); }, 7, 9999, written + 2},
        {"delete rows", [&] { deleteRows(id, 5, 6); }, 5, 9999, written},
    };
    for (const Step& step : steps) {
        step.run();
        EXPECT_EQ(workbooks[0].heldCells, step.held) << step.name;
        EXPECT_EQ(excel::getCell(id, step.row, step.column), "5.000000") << step.name;
        // The next row must hold 6 and the cell to the left must be empty, which catches a step
        // that moves only one row or leaves a copy behind.
        EXPECT_EQ(excel::getCell(id, step.row + 1, step.column), "6.000000") << step.name;
        EXPECT_EQ(excel::getCell(id, step.row, step.column - 1), "") << step.name;
    }
    EXPECT_EQ(excel::getCell(id, 2001, 9999), "2001.000000");
    // The text in column 50 lies left of the columns inserted at 100 and outside the shifted rows,
    // so only the deletion of columns 1 to 3 moves it, to column 47.
    EXPECT_EQ(excel::getCell(id, 2002, 47), "left");
    const Worksheet& sheet = lookupSheet(id);
    EXPECT_EQ(sheet.rows[6].size(), 1u);
    EXPECT_EQ(rowWidth(sheet, 6), 9999u);
}

TEST_F(WorkbookModelTest, TheSixtyFiveThousandFiveHundredThirtySeventhSheetIsRefused)
{
    const int32_t id = create("many.xlsx");
    // With the sheet made by create, 65535 more fill indexes 0 to 65535. One more would have index
    // 65536, which in a handle is the first sheet of the next workbook.
    for (int k = 1; k < 65536; ++k) addSheet(0, "S" + std::to_string(k));
    EXPECT_EQ(errorOf([&] { excel::addWorksheet(id, "One more"); }), "Too many sheets: a workbook holds at most 65536");
    EXPECT_EQ(workbooks[0].sheets.size(), 65536u);
}

TEST_F(WorkbookModelTest, SheetNames)
{
    const int32_t id = create("names.xlsx", "Données");
    struct Case {
        const char* name;
        const char* error;  // "" when accepted
    };
    // The two alphabet names mark the length limit: 26 letters and 6 digits make 32 characters and
    // are refused, 31 are accepted. An apostrophe is refused at either end but not inside, and
    // DONNÉES clashes with Données because case is ignored for accented letters too.
    const Case cases[] = {
        {"", "Invalid sheet name: "},
        {"a:b", "Invalid sheet name: a:b"},
        {"a\\b", "Invalid sheet name: a\\b"},
        {"a/b", "Invalid sheet name: a/b"},
        {"a?", "Invalid sheet name: a?"},
        {"a*", "Invalid sheet name: a*"},
        {"[a]", "Invalid sheet name: [a]"},
        {"'quoted", "Invalid sheet name: 'quoted"},
        {"quoted'", "Invalid sheet name: quoted'"},
        {"abcdefghijklmnopqrstuvwxyz123456", "Invalid sheet name: abcdefghijklmnopqrstuvwxyz123456"},
        {"DONNÉES", "Sheet name already exists: DONNÉES"},
        {"bad\x01", "Invalid character in workbook text"},
        {"bad\xff", "Invalid character in workbook text"},
        {"abcdefghijklmnopqrstuvwxyz12345", ""},
        {"with blanks", ""},
        {"it's", ""},
        {"Ørsted", ""},
        {"2024", ""},
        {"A1", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(errorOf([&] { excel::addWorksheet(id, c.name); }), c.error) << c.name;
    // The first sheet plus the six accepted names; a refused name must not leave a sheet behind.
    EXPECT_EQ(excel::countSheets(id), 7);
    // A lookup by name or by position returns a zero-based index, but the position asked for
    // counts from 1: position 2 gives 1, while 0 and 8 lie outside the seven sheets and give -1.
    EXPECT_EQ(excel::getSheetId(id, true, "A1", 0), 6);
    EXPECT_EQ(excel::getSheetId(id, false, "", 0), -1);
    EXPECT_EQ(excel::getSheetId(id, false, "", 8), -1);
    EXPECT_EQ(excel::getSheetId(id, false, "", 2), 1);
    EXPECT_EQ(errorOf([&] { create("x.xlsx", ""); }), "Invalid sheet name: ");
    EXPECT_EQ(workbooks.size(), 1u);  // refused before a slot was taken
}

TEST_F(WorkbookModelTest, CreateReplacesOnlyXlsxFiles)
{
    zevtest::writeFile(file("old.xlsx"), "old");
    zevtest::writeFile(file("keep.XLSX"), "keep");
    create("old.xlsx");
    EXPECT_EQ(zevtest::readFile(file("old.xlsx")), "old");  // replaced only when the close writes the new one
    // The extension is compared with its case, so an existing .XLSX file is refused, left as it
    // was, and no slot is taken.
    EXPECT_EQ(errorOf([&] { create("keep.XLSX"); }),
              "Can only remove files with extention '.xlsx' with this function: " + file("keep.XLSX"));
    EXPECT_EQ(zevtest::readFile(file("keep.XLSX")), "keep");
    EXPECT_EQ(workbooks.size(), 1u);
}

TEST_F(WorkbookModelTest, SheetAddresses)
{
    // A negative row or column is written as absolute, so -2, -3 gives $C$2, and a zero end
    // position gives a single cell. Column 28 is AB, as 28 = 26 + 2. In these cases the last
    // argument is the number of arguments in use, counting the sheet name when there is one.
    EXPECT_EQ(excel::sheetAddress("Data", 2, 3, 0, 0, 3), "'Data'!C2");
    EXPECT_EQ(excel::sheetAddress("", 2, 3, 4, 28, 4), "C2:AB4");
    EXPECT_EQ(excel::sheetAddress("it's", -2, -3, 4, 5, 5), "'it's'!$C$2:E4");
    EXPECT_EQ(excel::sheetAddress("", 10, 28, 0, 0, 2), "AB10");
}

}  // namespace
