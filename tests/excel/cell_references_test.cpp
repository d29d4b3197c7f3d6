// Reference texts both ways and the scan of a formula's references.
#include <stdexcept>

#include "excel/cell_references.h"
#include "excel_test_support.h"

namespace {

// The text has the column first, but the parsed pair is (row, column), both counted from 1.
TEST(CellReferences, ParseAndPrint)
{
    EXPECT_EQ(parseCellReference("B12"), std::make_pair(12, 2));
    EXPECT_EQ(parseCellReference("AA1"), std::make_pair(1, 27));
    // The last cell of a sheet: X, F, D are 24, 6, 4, so the column is 24 * 676 + 6 * 26 + 4 =
    // 16384.
    EXPECT_EQ(parseCellReference("XFD1048576"), std::make_pair(1048576, 16384));
    // Refused are small letters, a missing row or column, trailing text, dollar signs, a sheet
    // prefix and a run of letters far too long for a 32-bit column.
    for (const char* bad : {"a1", "A", "12", "A1B", "$A$1", "'S'!A1", "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA1"}) {
        try {
            parseCellReference(bad);
            ADD_FAILURE() << bad;
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(std::string(e.what()), std::string("Invalid cell reference: ") + bad);
        }
    }
    EXPECT_EQ(cellReferenceText(10, 28), "AB10");
    // Column 0 leaves the letters out and gives the row alone.
    EXPECT_EQ(cellReferenceText(5, 0), "5");
    // A negative number marks that part as absolute: its size is printed behind a dollar sign.
    EXPECT_EQ(cellReferenceText(-5, -3), "$C$5");
    EXPECT_EQ(cellReferenceText(5, -3), "$C5");
    EXPECT_EQ(cellReferenceText(-5, 3), "C$5");
    // 702 is 26 * 26 + 26, the last name of two letters, so 703 is the first of three.
    EXPECT_EQ(cellReferenceText(1, 702), "ZZ1");
    EXPECT_EQ(cellReferenceText(1, 703), "AAA1");
    EXPECT_EQ(rangeColumnCount("B2:E9"), 4);
    EXPECT_EQ(rangeColumnCount("C3"), 1);
    // Unlike parseCellReference this counts from 0, and a missing part becomes -1 instead of an
    // error.
    EXPECT_EQ(cellRefToIndexes("C5"), std::make_pair(4, 2));
    EXPECT_EQ(cellRefToIndexes("C"), std::make_pair(-1, 2));
    EXPECT_EQ(cellRefToIndexes("12"), std::make_pair(11, -1));
    EXPECT_EQ(columnLettersToIndex("AA7"), 26);
    EXPECT_EQ(columnLettersToIndex("7"), -1);
}

TEST(CellReferences, FormulaScanTakesOnlyRealReferences)
{
    Workbook workbook;
    // The position in this list is the sheet number expected below: Data is 2, it's is 3, and a
    // name not in the list gives -1.
    for (const char* name : {"First", "Second", "Data", "it's"}) {
        Worksheet sheet;
        sheet.name = name;
        workbook.sheets.push_back(sheet);
    }
    struct Case {
        const char* formula;
        std::vector<std::tuple<int32_t, int32_t, int32_t>> refs;  // sheet, row, column
    };
    // A range gives its two corners, and the second corner takes the sheet named before the first.
    // Quoted texts, function names such as LOG10 and cells past XFD or row 1048576 give nothing.
    const Case cases[] = {
        {"SUM(A1:B3)*C$4", {{0, 1, 1}, {0, 3, 2}, {0, 4, 3}}},
        {"A1+'Data'!B2", {{0, 1, 1}, {2, 2, 2}}},
        {"A1+'Nowhere'!B2", {{0, 1, 1}, {-1, 2, 2}}},
        {"Data!B2+Nowhere!C3", {{2, 2, 2}, {-1, 3, 3}}},
        {"'it''s'!$D$9", {{3, 9, 4}}},
        {"LOG10(100)+ATAN2(1,2)", {}},
        {"\"A1\"&B1", {{0, 1, 2}}},
        {"\"say \"\"A1\"\"\"&C2", {{0, 2, 3}}},
        {"XFE1+A1048577+A1048576", {{0, 1048576, 1}}},
        {"MYNAME1X+A1_B+_A1", {}},
        {"'Data'!A1:B2", {{2, 1, 1}, {2, 2, 2}}},
        {"a1+A01", {{0, 1, 1}}},
        // Whole columns and whole rows are ranges over the sheet's full height or width.
        {"SUM(A:A)+$B:$D", {{0, 1, 1}, {0, 1048576, 1}, {0, 1, 2}, {0, 1048576, 4}}},
        {"SUM(3:5)+'Data'!$1:$1", {{0, 3, 1}, {0, 5, 16384}, {2, 1, 1}, {2, 1, 16384}}},
        {"1:2.5+XFE:XFE+0:1+A:B1", {{0, 1, 2}}},
    };
    for (const Case& c : cases) {
        std::vector<CellRef> found = scanFormulaReferences(c.formula, "", workbook, 0);
        std::vector<std::tuple<int32_t, int32_t, int32_t>> got;
        for (const CellRef& ref : found) got.emplace_back(ref.sheet, ref.row, ref.column);
        EXPECT_EQ(got, c.refs) << c.formula;
    }
    // The reference of the formula comes first, then the two corners of the shared range, marked
    // by inSharedRange. All lie on sheet 1, the one passed in.
    const std::vector<CellRef> shared = scanFormulaReferences("A1", "$A$2:A10", workbook, 1);
    ASSERT_EQ(shared.size(), 3u);
    EXPECT_EQ(shared[1].row, 2);
    EXPECT_EQ(shared[2].row, 10);
    EXPECT_EQ(shared[2].inSharedRange, 1);
    EXPECT_EQ(shared[2].sheet, 1);
    // A long formula is scanned without recursion.
    std::string longFormula;
    // The closing "1" added below completes the formula after the last plus sign without being a
    // reference itself.
    for (int k = 0; k < 200000; ++k) longFormula += "A1+";
    EXPECT_EQ(scanFormulaReferences(longFormula + "1", "", workbook, 0).size(), 200000u);
}

}  // namespace
