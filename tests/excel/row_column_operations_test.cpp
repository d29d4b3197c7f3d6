// Inserting, deleting and shifting rows and columns: how ranges and formula references move, what each
// operation does to cells, counts, widths, heights, merged areas and the formula index, and what it refuses.
#include <fstream>
#include <functional>
#include <optional>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "excel/cell_references.h"
#include "excel/cell_values.h"
#include "excel/conditional_formats.h"
#include "excel/kept_parts.h"
#include "excel/row_column_operations.h"
#include "excel/tables.h"
#include "excel/workbook_reader.h"
#include "excel/workbook_builtins.h"
#include "excel_test_support.h"

namespace {

using namespace exceltest;
using RowColumnTest = ExcelTest;
using K = GridOperationKind;

GridOperation operation(K kind, int32_t first, int32_t count, int32_t bandFirst = 0, int32_t bandLast = 0)
{
    return {kind, 0, first, count, bandFirst, bandLast};
}

std::string moved(const std::string& range, const GridOperation& op)
{
    const std::optional<std::string> result = moveRangeList(range, op);
    return result ? *result : "(removed)";
}

TEST(RangeMoves, RangesFollowTheirCells)
{
    struct Case {
        std::string range;
        GridOperation op;
        std::string result;
    };
    const Case cases[] = {
        // Insertions: what lies at or after the first new row moves; a range around it grows.
        {"A5", operation(K::InsertRows, 4, 2), "A7"},
        {"A3", operation(K::InsertRows, 4, 2), "A3"},
        {"A1:A10", operation(K::InsertRows, 4, 2), "A1:A12"},
        {"A1:A10", operation(K::InsertRows, 11, 2), "A1:A10"},
        {"B2:D4", operation(K::InsertColumns, 3, 1), "B2:E4"},
        {"B2:D4", operation(K::InsertColumns, 2, 3), "E2:G4"},
        // Pushed past the last row a cell is gone; a range reaching past it ends there.
        {"A1048576", operation(K::InsertRows, 5, 1), "(removed)"},
        {"A1:A1048576", operation(K::InsertRows, 5, 1), "A1:A1048576"},
        {"XFD1", operation(K::InsertColumns, 1, 1), "(removed)"},
        // Deletions shrink what they cut and remove only what lies wholly inside them.
        {"A1:A10", operation(K::DeleteRows, 10, 1), "A1:A9"},
        {"A1:A10", operation(K::DeleteRows, 5, 2), "A1:A8"},
        {"A5:A10", operation(K::DeleteRows, 5, 2), "A5:A8"},
        {"A5:A10", operation(K::DeleteRows, 4, 3), "A4:A7"},
        {"A5:A6", operation(K::DeleteRows, 5, 2), "(removed)"},
        {"A5", operation(K::DeleteRows, 2, 2), "A3"},
        {"A2", operation(K::DeleteRows, 2, 2), "(removed)"},
        {"B1:F1", operation(K::DeleteColumns, 2, 2), "B1:D1"},
        {"C1", operation(K::DeleteColumns, 1, 2), "A1"},
        // Shifts move ranges whose rows lie in the band; one reaching beyond it stays.
        {"C3", operation(K::ShiftRight, 2, 2, 2, 4), "E3"},
        {"A3", operation(K::ShiftRight, 2, 2, 2, 4), "A3"},
        {"C5", operation(K::ShiftRight, 2, 2, 2, 4), "C5"},
        {"A2:C4", operation(K::ShiftRight, 2, 2, 2, 4), "A2:E4"},
        {"C3:C10", operation(K::ShiftRight, 2, 2, 2, 4), "C3:C10"},
        {"E3", operation(K::ShiftLeft, 3, 2, 2, 4), "C3"},
        {"B3", operation(K::ShiftLeft, 3, 2, 2, 4), "(removed)"},
        {"A2:B4", operation(K::ShiftLeft, 3, 2, 2, 4), "(removed)"},
        {"A2:E4", operation(K::ShiftLeft, 3, 2, 2, 4), "A2:C4"},
        // Lists: every piece moves; a piece removed leaves the others; "$" marks are read and dropped.
        {"A1:A3 A10 $C$5", operation(K::DeleteRows, 10, 1), "A1:A3 C5"},
        {"A10 B10", operation(K::DeleteRows, 10, 1), "(removed)"},
        {"A1 nonsense", operation(K::InsertRows, 1, 1), "A2 nonsense"},
        // Whole columns stay whole under row moves and whole rows under column moves; otherwise they move,
        // grow and shrink like any range.
        {"A:A 3:4", operation(K::InsertRows, 1, 2), "A:A 5:6"},
        {"$B:$D 2:2", operation(K::DeleteColumns, 2, 1), "B:C 2:2"},
        {"B:B 2:2", operation(K::DeleteColumns, 2, 1), "2:2"},
        {"C:C 5:7", operation(K::DeleteRows, 6, 2), "C:C 5:5"},
        {"C:C 5:7", operation(K::ShiftRight, 1, 2, 2, 4), "C:C 5:7"},
    };
    for (const Case& c : cases) EXPECT_EQ(moved(c.range, c.op), c.result) << c.range;
}

TEST(RangeMoves, InsideAndThroughAreTold)
{
    const GridRange table{3, 2, 6, 4};  // B3:D6
    struct Case {
        GridOperation op;
        bool inside;
        bool cut;
    };
    const Case cases[] = {
        {operation(K::InsertRows, 3, 1), false, false},   // above: the table moves
        {operation(K::InsertRows, 4, 1), true, false},    // between its rows
        {operation(K::InsertRows, 7, 1), false, false},   // below
        {operation(K::InsertColumns, 4, 1), true, false},
        {operation(K::DeleteRows, 1, 2), false, false},
        {operation(K::DeleteRows, 6, 2), true, false},
        {operation(K::DeleteColumns, 5, 1), false, false},
        {operation(K::ShiftRight, 1, 1, 3, 6), false, false},  // the band holds the table whole, left of it
        {operation(K::ShiftRight, 3, 1, 3, 6), true, false},
        {operation(K::ShiftRight, 1, 1, 4, 8), true, true},
        {operation(K::ShiftRight, 5, 1, 4, 8), false, false},  // right of it
        {operation(K::ShiftLeft, 3, 1, 1, 9), true, false},
        {operation(K::ShiftLeft, 7, 2, 5, 5), false, false},   // removes E and F only
        {operation(K::ShiftLeft, 7, 3, 5, 5), true, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(operationChangesInside(table, c.op), c.inside) << static_cast<int>(c.op.kind) << " " << c.op.first;
        EXPECT_EQ(shiftCutsThrough(table, c.op), c.cut) << static_cast<int>(c.op.kind) << " " << c.op.first;
    }
}

TEST_F(RowColumnTest, FormulaTextsKeepTheirMarksAndPrefixes)
{
    const int32_t book = create("texts.xlsx", "Sheet1");
    excel::addWorksheet(book, "Other sheet");
    const Workbook& workbook = workbooks[0];
    struct Case {
        std::string formula;
        int32_t ownSheet;
        GridOperation op;
        std::string result;  // "(emptied)" when the formula names removed cells
    };
    const Case cases[] = {
        {"A1+A2", 0, operation(K::InsertRows, 1, 1), "A2+A3"},
        {"A1+A10", 0, operation(K::InsertRows, 1, 1), "A2+A11"},
        {"$A$1*A$10+$B2", 0, operation(K::InsertRows, 2, 3), "$A$1*A$13+$B5"},
        {"SUM(A1:A10)", 0, operation(K::DeleteRows, 10, 1), "SUM(A1:A9)"},
        {"SUM($A$5:A10)/A4", 0, operation(K::DeleteRows, 5, 2), "SUM($A$5:A8)/A4"},
        {"A5+A2", 0, operation(K::DeleteRows, 2, 2), "(emptied)"},
        {"SUM(A2:A3)", 0, operation(K::DeleteRows, 2, 2), "(emptied)"},
        // Whole references only: A1 is no part of A10 or AA1, names and strings are no references.
        {"A1+A10+AA1+LOG10(2)&\"A1\"", 0, operation(K::InsertColumns, 1, 1), "B1+B10+AB1+LOG10(2)&\"A1\""},
        // A prefix is kept; references to the other sheet stay, references from it to the changed one move.
        {"'Other sheet'!A1+Sheet1!A1+'Sheet1'!B$2", 0, operation(K::InsertRows, 1, 1),
         "'Other sheet'!A1+Sheet1!A2+'Sheet1'!B$3"},
        {"A1+'Sheet1'!A1:B2", 1, operation(K::InsertColumns, 1, 2), "A1+'Sheet1'!C1:D2"},
        {"Sheet1!C3", 1, operation(K::ShiftLeft, 3, 2, 3, 3), "Sheet1!A3"},
        {"'Missing'!A1", 0, operation(K::InsertRows, 1, 1), "'Missing'!A1"},
        {"B10:A1", 0, operation(K::InsertRows, 5, 1), "B11:A1"},
        // Whole columns and rows keep their marks and move, grow and shrink; wholly removed they empty too.
        {"SUM(A:A)+SUM(2:$3)", 0, operation(K::InsertRows, 1, 1), "SUM(A:A)+SUM(3:$4)"},
        {"SUM($B:$D)+SUM(B:B)+1:1", 0, operation(K::InsertColumns, 3, 2), "SUM($B:$F)+SUM(B:B)+1:1"},
        {"SUM(C:D)", 0, operation(K::DeleteColumns, 1, 1), "SUM(B:C)"},
        {"SUM(5:$9)", 0, operation(K::DeleteRows, 6, 2), "SUM(5:$7)"},
        {"SUM(B:B)", 0, operation(K::DeleteColumns, 2, 1), "(emptied)"},
        {"COUNT(2:3)", 0, operation(K::DeleteRows, 1, 3), "(emptied)"},
        {"SUM('Sheet1'!A:A)+B:B", 1, operation(K::InsertColumns, 1, 1), "SUM('Sheet1'!B:B)+B:B"},
        {"SUM(B:B)+SUM(3:3)", 0, operation(K::ShiftRight, 1, 2, 2, 4), "SUM(B:B)+SUM(3:3)"},
    };
    for (const Case& c : cases) {
        std::string text = c.formula;
        const bool kept = rewriteFormulaReferences(text, workbook, c.ownSheet, c.op);
        EXPECT_EQ(kept ? text : std::string("(emptied)"), c.result) << c.formula;
        if (!kept) {
            EXPECT_EQ(text, c.formula);
        }
    }
}

// A sheet of `rows` rows: column 1 holds 1..rows, column 2 a text in row 3 with the style "Bold".
int32_t fillSheet(int32_t sheet, int32_t rows)
{
    for (int32_t r = 1; r <= rows; ++r) excel::setCell(sheet, r, 1, integer(r), "Default");
    return sheet;
}

TEST_F(RowColumnTest, InsertingRowsMovesCellsFormulasAndHeights)
{
    const int32_t sheet = fillSheet(create("insert.xlsx"), 10);
    const int32_t other = excel::addWorksheet(sheet, "Other");
    excel::addStyle(sheet, "Bold", "Default");
    excel::setCell(sheet, 3, 2, text("x"), "Bold");
    excel::setCellFormula(sheet, 1, 3, "A5+A3", "Default");
    excel::setCellFormula(other, 1, 1, "'Sheet1'!A5*2", "Default");
    ::setRowHeight(workbooks[0].sheets[0], 3, 20.0);
    ::setRowHeight(workbooks[0].sheets[0], 4, 30.0);

    insertRows(sheet, 3, 2, false);
    const Worksheet& s = workbooks[0].sheets[0];
    EXPECT_EQ(s.rowCount, 12);
    EXPECT_EQ(excel::getCell(sheet, 3, 1), "3.000000");
    EXPECT_EQ(excel::getCell(sheet, 4, 1), "");
    EXPECT_EQ(excel::getCell(sheet, 6, 1), "4.000000");
    EXPECT_EQ(excel::getCell(sheet, 12, 1), "10.000000");
    // The new rows take the kinds and styles of row 3, without values.
    for (int32_t r : {4, 5}) {
        EXPECT_EQ(cellAt(s, r, 2)->kind, CELL_TEXT);
        EXPECT_TRUE(cellAt(s, r, 2)->empty);
        EXPECT_EQ(excel::getCellStyle(sheet, r, 2), "Bold");
    }
    EXPECT_EQ(excel::getCellFormula(sheet, 1, 3), "A7+A3");
    EXPECT_EQ(excel::getCellFormula(other, 1, 1), "'Sheet1'!A7*2");
    // Heights go with their rows; the new rows have none.
    EXPECT_EQ(s.rowHeights[2], 20.0);
    EXPECT_EQ(s.rowHeights[3], 0.0);
    EXPECT_EQ(s.rowHeights[5], 30.0);
    // The index names the new references; a formula in a moved row moves with it.
    EXPECT_EQ(s.formulaIndex.size(), 1u);
    EXPECT_EQ(s.formulaIndex[0].references[0].row, 7);
    excel::setCellFormula(sheet, 9, 3, "A1", "Default");
    insertRows(sheet, 1, 1, true);
    EXPECT_EQ(excel::getCellFormula(sheet, 10, 3), "A2");
    EXPECT_EQ(excel::getCellFormula(sheet, 2, 3), "A8+A4");
    excel::setCellFormula(sheet, 10, 3, "A3", "Default");  // the index entry moved with the cell
    EXPECT_EQ(workbooks[0].sheets[0].formulaIndex.size(), 2u);
}

TEST_F(RowColumnTest, InsertionMarginsAndPastTheEnd)
{
    const int32_t sheet = fillSheet(create("margins.xlsx"), 10);
    excel::setCell(sheet, 1, 5, integer(5), "Default");
    EXPECT_EQ(errorOf([&] { insertRows(sheet, 511, 1, false); }), "Row number out of range: row=511, numberofrows=1");
    EXPECT_EQ(errorOf([&] { insertRows(sheet, 0, 1, false); }), "Row number out of range: row=0, numberofrows=1");
    EXPECT_EQ(errorOf([&] { insertRows(sheet, 2, 0, false); }), "Row number out of range: row=2, numberofrows=0");
    EXPECT_EQ(errorOf([&] { insertColumns(sheet, 1006, 1, false); }),
              "Column number out of range: column=1006, numberofcols=1");
    EXPECT_EQ(errorOf([&] { insertColumns(sheet, 1, -1, false); }), "Column number out of range: column=1, numberofcols=-1");
    insertRows(sheet, 510, 3, false);
    EXPECT_EQ(excel::getRowCount(sheet), 513);
    insertColumns(sheet, 1005, 2, true);
    EXPECT_EQ(excel::getColCount(sheet), 1007);
    EXPECT_EQ(excel::getCell(sheet, 10, 1), "10.000000");
}

TEST_F(RowColumnTest, DeletingRowsShrinksAndEmpties)
{
    const int32_t sheet = fillSheet(create("delete.xlsx"), 10);
    const int32_t other = excel::addWorksheet(sheet, "Other");
    excel::setCellFormula(sheet, 1, 2, "A5", "Default");
    excel::setCellFormula(sheet, 2, 2, "SUM(A1:A10)", "Default");  // in a removed row: goes with it
    excel::setCellFormula(sheet, 9, 2, "SUM(A1:A10)", "Default");
    excel::setCellFormula(other, 1, 1, "'Sheet1'!A2", "Default");
    excel::setCellFormula(other, 2, 1, "SUM('Sheet1'!A2:A4)", "Default");
    ::setRowHeight(workbooks[0].sheets[0], 4, 25.0);

    deleteRows(sheet, 2, 3);
    const Worksheet& s = workbooks[0].sheets[0];
    EXPECT_EQ(s.rowCount, 8);
    EXPECT_EQ(excel::getCell(sheet, 2, 1), "4.000000");
    EXPECT_EQ(excel::getCellFormula(sheet, 1, 2), "A3");
    EXPECT_EQ(excel::getCellFormula(sheet, 7, 2), "SUM(A1:A8)");
    EXPECT_EQ(s.rowHeights[1], 25.0);
    // A single reference into the removed rows empties the formula; a range keeps the cells that remain.
    EXPECT_EQ(excel::getCellFormula(other, 1, 1), "");
    EXPECT_TRUE((*cellAt(workbooks[0].sheets[1], 1, 1)).empty);
    EXPECT_EQ(excel::getCellFormula(other, 2, 1), "SUM('Sheet1'!A2:A2)");
    EXPECT_EQ(workbooks[0].sheets[1].formulaIndex.size(), 1u);
    EXPECT_EQ(s.formulaIndex.size(), 2u);

    deleteRows(sheet, 8, -1);
    EXPECT_EQ(excel::getRowCount(sheet), 7);
    EXPECT_EQ(excel::getCellFormula(sheet, 7, 2), "SUM(A1:A7)");
    EXPECT_EQ(errorOf([&] { deleteRows(sheet, 3, 8); }), "Row range out of bounds: fromRow=3, toRow=8, numberOfRows=7");
    EXPECT_EQ(errorOf([&] { deleteRows(sheet, 0, 2); }), "Row range out of bounds: fromRow=0, toRow=2, numberOfRows=7");
    EXPECT_EQ(errorOf([&] { deleteRows(sheet, 5, 4); }), "Row range out of bounds: fromRow=5, toRow=4, numberOfRows=7");
}

TEST_F(RowColumnTest, ColumnsCarryTheirWidths)
{
    const int32_t sheet = create("columns.xlsx");
    for (int32_t c = 1; c <= 5; ++c) excel::setCell(sheet, 1, c, integer(c), "Default");
    excel::setCellFormula(sheet, 2, 1, "SUM(A1:E1)+C1", "Default");
    Worksheet& s = workbooks[0].sheets[0];
    ::setColumnWidth(s, 2, 20.0);
    ::setColumnWidth(s, 4, 40.0);

    insertColumns(sheet, 2, 2, false);  // new columns C and D
    EXPECT_EQ(s.colCount, 7);
    EXPECT_EQ(s.columnWidths, (std::vector<double>{10.0, 20.0, 10.0, 10.0, 10.0, 40.0}));
    EXPECT_EQ(excel::getCell(sheet, 1, 5), "3.000000");
    EXPECT_EQ((*cellAt(s, 1, 3)).kind, CELL_NUMBER);  // like column B
    EXPECT_TRUE((*cellAt(s, 1, 3)).empty);
    EXPECT_EQ(excel::getCellFormula(sheet, 2, 1), "SUM(A1:G1)+E1");

    deleteColumns(sheet, 2, 4);
    EXPECT_EQ(s.colCount, 4);
    EXPECT_EQ(s.columnWidths, (std::vector<double>{10.0, 10.0, 40.0}));
    EXPECT_EQ(excel::getCellFormula(sheet, 2, 1), "SUM(A1:D1)+B1");
    EXPECT_EQ(errorOf([&] { deleteColumns(sheet, 2, 5); }),
              "Column range out of bounds: fromCol=2, toCol=5, numberOfColumns=4");
    deleteColumns(sheet, 4, -1);
    EXPECT_EQ(excel::getColCount(sheet), 3);
}

TEST_F(RowColumnTest, ShiftsMoveTheBandOnly)
{
    const int32_t sheet = create("shift.xlsx");
    for (int32_t r = 1; r <= 5; ++r)
        for (int32_t c = 1; c <= 5; ++c) excel::setCell(sheet, r, c, integer(10 * r + c), "Default");
    excel::setCellFormula(sheet, 6, 1, "C3+C1+A2", "Default");

    shiftCells(sheet, 1, 2, 2, 4, true);
    EXPECT_EQ(excel::getColCount(sheet), 7);
    EXPECT_EQ(excel::getCell(sheet, 2, 1), "");
    EXPECT_EQ(excel::getCell(sheet, 2, 3), "21.000000");
    EXPECT_EQ(excel::getCell(sheet, 4, 7), "45.000000");
    EXPECT_EQ(excel::getCell(sheet, 1, 1), "11.000000");
    EXPECT_EQ(excel::getCellFormula(sheet, 6, 1), "E3+C1+C2");

    shiftCells(sheet, 3, 2, 2, 4, false);  // back again: columns A and B of the band go
    EXPECT_EQ(excel::getCell(sheet, 3, 1), "31.000000");
    EXPECT_EQ(excel::getCell(sheet, 3, 5), "35.000000");
    EXPECT_EQ(excel::getCellFormula(sheet, 6, 1), "C3+C1+A2");
    shiftCells(sheet, 3, 2, 3, 3, false);  // now A3 and B3 are removed
    EXPECT_EQ(excel::getCell(sheet, 3, 1), "33.000000");
    EXPECT_EQ(excel::getCellFormula(sheet, 6, 1), "A3+C1+A2");
    EXPECT_EQ(excel::getColCount(sheet), 7);

    EXPECT_EQ(errorOf([&] { shiftCells(sheet, 3, 3, 1, 2, false); }),
              "numberOfColumns cant be greather than Column: column=3, numberOfColumns=3");
    EXPECT_EQ(errorOf([&] { shiftCells(sheet, 3, 0, 1, 2, true); }),
              "numberOfColumns must be at least 1: numberOfColumns=0");
    EXPECT_EQ(errorOf([&] { shiftCells(sheet, 8, 1, 1, 2, true); }), "Column out of bounds: column=8, numberOfColumns=7");
    EXPECT_EQ(errorOf([&] { shiftCells(sheet, 0, 1, 1, 7, true); }),
              "Row range out of bounds: fromRow=1, toRow=7, numberOfRows=6");
}

TEST_F(RowColumnTest, MergedAreasStayWhole)
{
    const int32_t sheet = create("merged.xlsx");
    excel::setCell(sheet, 2, 2, text("m"), "Default");
    excel::mergeCells(sheet, 2, 2, 3, 2);  // B2:C4
    excel::setCell(sheet, 6, 6, integer(1), "Default");
    const Worksheet& s = workbooks[0].sheets[0];
    // Cells by their 0-based row and column, wherever the row's held cells begin.
    auto at = [&s](size_t r, size_t c) -> const Cell& {
        static const Cell none;
        const Cell* cell = cellAt(s, int64_t(r) + 1, int64_t(c) + 1);
        return cell != nullptr ? *cell : none;
    };
    auto mergedRef = [&s]() {
        for (size_t r = 0; r < s.rows.size(); ++r)
            for (size_t k = 0; k < s.rows[r].size(); ++k) {
                const Cell& cell = s.rows[r][k];
                const size_t c = static_cast<size_t>(cell.column);
                if (!cell.covered && (cell.mergeRows || cell.mergeColumns))
                    return cellReferenceText(int64_t(r) + 1, int64_t(c) + 1) + ":" +
                           cellReferenceText(int64_t(r) + std::max(1, cell.mergeRows), int64_t(c) + std::max(1, cell.mergeColumns));
            }
        return std::string("none");
    };
    insertRows(sheet, 3, 1, false);  // inside: grows to B2:C5
    EXPECT_EQ(mergedRef(), "B2:C5");
    EXPECT_TRUE(at(3, 2).covered);
    EXPECT_EQ(at(3, 2).mergeOriginRow, 2);
    insertColumns(sheet, 1, 1, true);  // before it: moves to C2:D5
    EXPECT_EQ(mergedRef(), "C2:D5");
    EXPECT_EQ(at(1, 2).kind, CELL_TEXT);  // the area's text stays in its first cell
    EXPECT_EQ(at(1, 2).mergeRows, 4);
    deleteRows(sheet, 1, 2);  // its first row goes: C1:D3, its new first cell no longer covered
    EXPECT_EQ(mergedRef(), "C1:D3");
    EXPECT_FALSE(at(0, 2).covered);
    EXPECT_EQ(errorOf([&] { shiftCells(sheet, 1, 1, 2, 5, true); }),
              "Cannot shift cells through the merged area C1:D3: shift all of its rows or none");
    EXPECT_EQ(mergedRef(), "C1:D3");
    shiftCells(sheet, 1, 1, 1, 3, true);
    EXPECT_EQ(mergedRef(), "D1:E3");
    shiftCells(sheet, 1, 1, 4, 5, true);  // below it: allowed
    deleteColumns(sheet, 5, 5);
    deleteRows(sheet, 2, 3);  // one cell left: merged no more
    EXPECT_EQ(mergedRef(), "none");
    EXPECT_FALSE(at(0, 3).covered);
}

TEST_F(RowColumnTest, RefusalsLeaveTheWorkbookAsItWas)
{
    const int32_t sheet = fillSheet(create("refused.xlsx"), 3);
    excel::setCellFormula(sheet, 1, 2, "A3", "Default");
    EXPECT_EQ(errorOf([] { insertRows(-1, 1, 1, false); }), "Invalid workbook index");
    EXPECT_EQ(errorOf([] { deleteRows(65536, 1, 1); }), "Invalid workbook index");
    EXPECT_EQ(errorOf([&] { shiftCells(sheet + 1, 1, 1, 1, 1, true); }), "Invalid sheet index");

    // The format's limits and the cell budget, with the writing built-ins' texts.
    EXPECT_EQ(errorOf([&] { insertRows(sheet, 1, 1048574, false); }), "Row number above the sheet limit of 1048576: 1048577");
    EXPECT_EQ(errorOf([&] { insertColumns(sheet, 2, 16383, false); }),
              "Column number above the sheet limit of 16384: 16385");
    EXPECT_EQ(errorOf([&] { shiftCells(sheet, 1, 16384, 1, 1, true); }),
              "Column number above the sheet limit of 16384: 16386");
    // Row 1 holds 23 cells: a million rows like it are more than the budget.
    for (int32_t c = 3; c <= 22; ++c) excel::setCell(sheet, 1, c, integer(c), "Default");
    excel::setCell(sheet, 1, 2000, integer(1), "Default");
    EXPECT_EQ(errorOf([&] { insertRows(sheet, 1, 1000000, false); }), "Workbook too large: BXX1000001");

    excel::sheetProtection(sheet, "secret", "", 1);
    const std::string protectedText =
        "Cannot modify a protected sheet. Either unprotect it with the Excel_SheetProtection function, or open the "
        "document in excel and unprotect it first";
    EXPECT_EQ(errorOf([&] { insertRows(sheet, 1, 1, false); }), protectedText);
    EXPECT_EQ(errorOf([&] { insertColumns(sheet, 1, 1, false); }), protectedText);
    EXPECT_EQ(errorOf([&] { deleteRows(sheet, 9, 9); }), protectedText);  // before the bounds
    EXPECT_EQ(errorOf([&] { deleteColumns(sheet, 1, 1); }), protectedText);
    EXPECT_EQ(errorOf([&] { shiftCells(sheet, 1, 1, 1, 1, false); }), protectedText);
    EXPECT_EQ(excel::getRowCount(sheet), 3);
    EXPECT_EQ(excel::getColCount(sheet), 2000);
    EXPECT_EQ(excel::getCellFormula(sheet, 1, 2), "A3");
}

}  // namespace

TEST_F(RowColumnTest, TablesAndRulesFollowTheirCellsAndTablesRefuseChangesInside)
{
    const int32_t sheet = fillSheet(create("tables.xlsx"), 12);
    excel::defineTable(sheet, nlohmann::json::parse(R"({"name":"Below","ref":"A5:A8"})"));
    excel::setConditionalFormatting(
        sheet, nlohmann::json::parse(R"({"Type":"Expression","TargetRange":"A5:A10","Expression":"A5>1","Color":"FFC7CE"})"));
    excel::setConditionalFormatting(
        sheet, nlohmann::json::parse(R"({"Type":"Expression","TargetRange":"A2","Expression":"A2>1","Color":"FFC7CE"})"));
    const Worksheet& s = workbooks[0].sheets[0];

    insertRows(sheet, 1, 2, true);  // wholly above the table: it moves as a whole
    EXPECT_EQ(s.tables[0].ref, "A7:A10");
    EXPECT_EQ(s.conditionalFormats[0].targetRange, "A7:A12");
    EXPECT_EQ(s.conditionalFormats[0].expression, "A7>1");  // still the rule's first cell
    // Rows inside the table, and a shift of its cells, are refused before anything changes.
    EXPECT_THROW(insertRows(sheet, 8, 1, true), std::invalid_argument);
    EXPECT_THROW(deleteRows(sheet, 9, 9), std::invalid_argument);
    EXPECT_EQ(s.tables[0].ref, "A7:A10");
    EXPECT_EQ(s.rowCount, 14);
    // A deletion that takes part of a rule shrinks it; one that takes all of it removes the rule.
    deleteRows(sheet, 11, 12);
    EXPECT_EQ(s.conditionalFormats[0].targetRange, "A7:A10");
    deleteRows(sheet, 4, 4);  // the whole of the A2 rule, moved to A4
    ASSERT_EQ(s.conditionalFormats.size(), 1u);
    EXPECT_EQ(s.conditionalFormats[0].targetRange, "A6:A9");
    EXPECT_EQ(s.tables[0].ref, "A6:A9");
}

TEST_F(RowColumnTest, KeptRowAndColumnAttributesGoWithTheirRowsAndColumns)
{
    const int32_t sheet = fillSheet(create("kept.xlsx"), 6);
    excel::setCell(sheet, 1, 6, integer(6), "Default");  // columns A to F are in use
    Worksheet& s = workbooks[0].sheets[0];
    s.kept = std::make_shared<KeptSheetParts>();
    s.kept->rows[3].attributes = " hidden=\"1\"";
    s.kept->rows[5].attributes = " outlineLevel=\"1\"";
    KeptColumn column;
    column.first = 2;
    column.last = 4;
    column.attributes = " hidden=\"1\"";
    s.kept->columns.push_back(column);

    insertRows(sheet, 2, 2, true);  // rows 2 and 3 are new: row 3 moves to 5, row 5 to 7
    EXPECT_EQ(s.kept->rows.count(3), 0u);
    EXPECT_EQ(s.kept->rows.at(5).attributes, " hidden=\"1\"");
    EXPECT_EQ(s.kept->rows.at(7).attributes, " outlineLevel=\"1\"");
    deleteRows(sheet, 5, 5);  // the hidden row goes with its attributes
    EXPECT_EQ(s.kept->rows.size(), 1u);
    EXPECT_EQ(s.kept->rows.at(6).attributes, " outlineLevel=\"1\"");

    insertColumns(sheet, 3, 1, true);  // inside B:D: the new column C has no attributes
    ASSERT_EQ(s.kept->columns.size(), 2u);
    EXPECT_EQ(std::make_pair(s.kept->columns[0].first, s.kept->columns[0].last), std::make_pair(2, 2));
    EXPECT_EQ(std::make_pair(s.kept->columns[1].first, s.kept->columns[1].last), std::make_pair(4, 5));
    deleteColumns(sheet, 2, 4);
    ASSERT_EQ(s.kept->columns.size(), 1u);
    EXPECT_EQ(std::make_pair(s.kept->columns[0].first, s.kept->columns[0].last), std::make_pair(2, 2));
}

// A shared formula's cells compute the formula of its first cell moved by their distance from it. A move that
// takes the first cell, or cuts through the group or the cells it reads, gives every cell its own formula
// first; a group carried whole stays shared. openpyxl reads the formulas, LibreOffice computes them.
TEST_F(RowColumnTest, SharedFormulasSurviveTheirFirstCellAndMovesInside)
{
    const std::string source = file("shared.xlsx");
    std::ofstream(file("fixture.py")) << R"(import sys, zipfile
ns = 'xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"'
def f(ref, text, si, group=None):
    return '<c r="%s"><f t="shared" %ssi="%d">%s</f></c>' % (ref, 'ref="%s" ' % group if group else '', si, text)
rows = ''
for r in range(1, 11):
    cells = '<c r="A%d"><v>%d</v></c>' % (r, r)
    if r <= 6: cells += f('B%d' % r, 'A1*2' if r == 1 else '', 0, 'B1:B6' if r == 1 else None)
    if r >= 8: cells += f('C%d' % r, 'A8+1' if r == 8 else '', 1, 'C8:C10' if r == 8 else None)
    if 2 <= r <= 4: cells += f('D%d' % r, 'SUM($A$1:A2)' if r == 2 else '', 2, 'D2:D4' if r == 2 else None)
    if 5 <= r <= 6: cells += f('F%d' % r, 'A5' if r == 5 else '', 3, 'F5:F6' if r == 5 else None)
    rows += '<row r="%d">%s</row>' % (r, cells)
other = ''.join('<row r="%d">%s</row>' % (r, f('A%d' % r, 'Sheet1!A1' if r == 1 else '', 0, 'A1:A3' if r == 1 else None)) for r in range(1, 4))
z = zipfile.ZipFile(sys.argv[1], 'w')
z.writestr('[Content_Types].xml', '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="xml" ContentType="application/xml"/></Types>')
z.writestr('_rels/.rels', '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/></Relationships>')
z.writestr('xl/workbook.xml', '<workbook %s xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets><sheet name="Sheet1" sheetId="1" r:id="rId1"/><sheet name="Other" sheetId="2" r:id="rId2"/></sheets></workbook>' % ns)
z.writestr('xl/_rels/workbook.xml.rels', '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/><Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet2.xml"/><Relationship Id="rId3" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/></Relationships>')
z.writestr('xl/styles.xml', '<styleSheet %s><fonts count="1"><font><sz val="11"/><name val="Calibri"/></font></fonts><cellXfs count="1"><xf numFmtId="0" fontId="0"/></cellXfs></styleSheet>' % ns)
z.writestr('xl/worksheets/sheet1.xml', '<worksheet %s><sheetData>%s</sheetData></worksheet>' % (ns, rows))
z.writestr('xl/worksheets/sheet2.xml', '<worksheet %s><sheetData>%s</sheetData></worksheet>' % (ns, other))
)";
    const CommandResult made = runCommand("/usr/bin/python3 '" + file("fixture.py") + "' '" + source + "'");
    ASSERT_EQ(made.status, 0) << made.output;
    const int32_t id = excel::open(package, source, "rw");
    const int32_t other = id + 1;

    deleteRows(id, 1, 1);  // takes the first cells of B1:B6 and of the reach of Other's group
    const Worksheet& s = workbooks[static_cast<size_t>(handleSlot(id))].sheets[0];
    const char* const ownFormulas[][2] = {{"B1", "A1*2"}, {"B5", "A5*2"}, {"D1", "SUM($A$1:A1)"}, {"D3", "SUM($A$1:A3)"}};
    for (const auto& [ref, formula] : ownFormulas) {
        const auto [row, column] = parseCellReference(ref);
        const Cell& cell = *cellAt(s, row, column);
        EXPECT_EQ(cell.formula, formula) << ref;
        EXPECT_FALSE(cell.sharedFormula) << ref;
    }
    // Carried whole: still shared, its first cell's formula and range moved.
    const Cell& carried = (*cellAt(s, 7, 3));
    EXPECT_TRUE(carried.sharedFormula);
    EXPECT_EQ(carried.formula, "A7+1");
    EXPECT_EQ(carried.sharedFormulaRef, "C7:C9");
    EXPECT_TRUE((*cellAt(s, 8, 3)).sharedFormula);
    EXPECT_EQ((*cellAt(s, 4, 6)).sharedFormulaRef, "F4:F5");
    // Read from a file: the formula that named the deleted cell stays, the reference lost.
    EXPECT_EQ(excel::getCellFormula(other, 1, 1), "Sheet1!#REF!");
    EXPECT_EQ(excel::getCellFormula(other, 3, 1), "Sheet1!A2");

    shiftCells(id, 6, 1, 4, 4, true);  // moves F4, the first cell of F4:F5, out of its group
    EXPECT_EQ(excel::getCellFormula(id, 4, 7), "A4");
    EXPECT_EQ(excel::getCellFormula(id, 5, 6), "A5");
    EXPECT_FALSE((*cellAt(s, 5, 6)).sharedFormula);
    insertRows(id, 8, 1, true);  // between the cells of C7:C9
    EXPECT_EQ(excel::getCellFormula(id, 9, 3), "A9+1");
    EXPECT_EQ(excel::getCellFormula(id, 10, 3), "A10+1");
    EXPECT_FALSE((*cellAt(s, 10, 3)).sharedFormula);
    excel::saveAs(package, id, file("moved.xlsx"));
    excel::close(package, id);

    if (haveOpenpyxl()) {
        const CommandResult read = runCommand("/usr/bin/python3 -c \"import sys, openpyxl\nwb = openpyxl.load_workbook(sys.argv[1])\n"
                                              "for ws in wb: print(ws.title, [(c.coordinate, c.value) for r in ws.iter_rows(min_col=2) for c in r if c.value])\n"
                                              "print([c.value for c in wb['Other']['A']])\" '" + file("moved.xlsx") + "'");
        EXPECT_EQ(read.output,
                  "Sheet1 [('B1', '=A1*2'), ('D1', '=SUM($A$1:A1)'), ('B2', '=A2*2'), ('D2', '=SUM($A$1:A2)'), "
                  "('B3', '=A3*2'), ('D3', '=SUM($A$1:A3)'), ('B4', '=A4*2'), ('G4', '=A4'), ('B5', '=A5*2'), "
                  "('F5', '=A5'), ('C7', '=A7+1'), "
                  "('C9', '=A9+1'), ('C10', '=A10+1')]\nOther []\n['=Sheet1!#REF!', '=Sheet1!A1', '=Sheet1!A2']\n");
    }
    if (runCommand("command -v soffice").status == 0) {
        const CommandResult csv = runCommand("cd '" + folder.string() + "' && soffice -env:UserInstallation=file://" +
                                             file("profile") + " --headless --convert-to csv moved.xlsx");
        EXPECT_EQ(zevtest::readFile(file("moved.csv")),
                  "2,4,,2,,,\n3,6,,5,,,\n4,8,,9,,,\n5,10,,,,,5\n6,12,,,,6,\n7,,,,,,\n8,,9,,,,\n,,,,,,\n9,,10,,,,\n"
                  "10,,11,,,,\n")
            << csv.output;
    }
}
