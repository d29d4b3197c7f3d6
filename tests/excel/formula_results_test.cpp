// The cells a formula reads, as the check of results read from a file follows them: references, ranges and
// names resolved to cells; functions that reach cells their arguments compute, other workbooks, table columns
// and names that name no cells cannot be followed.
#include "excel/formula_results.h"
#include "excel_test_support.h"

namespace {

std::string areasText(const std::vector<SheetArea>& areas)
{
    std::string text;
    for (const SheetArea& a : areas)
        text += std::to_string(a.sheet) + ":" + std::to_string(a.firstRow) + "," + std::to_string(a.firstColumn) + "-" +
                std::to_string(a.lastRow) + "," + std::to_string(a.lastColumn) + " ";
    return text;
}

TEST(FormulaResults, FormulaReadAreas)
{
    Workbook workbook;
    workbook.sheets.resize(2);
    workbook.sheets[0].name = "Data";
    workbook.sheets[1].name = "Other sheet";
    workbook.definedNames.push_back({"Price", "Data!$B$2", false});
    workbook.definedNames.push_back({"Both", "Price+'Other sheet'!A1:A3", false});
    workbook.definedNames.push_back({"Loop", "Loop+1", false});
    workbook.definedNames.push_back({"Constant", "0.19", false});
    // Fan_a names Fan_b ten times, Fan_b names Fan_c ten times, ... down to Fan_p, a cell: 10^15 uses of Fan_p
    // in 16 names, as deep as names may go.
    for (char level = 'a'; level < 'p'; ++level) {
        std::string text;
        for (int k = 0; k < 10; ++k) text += std::string(k ? "+" : "") + "Fan_" + static_cast<char>(level + 1);
        workbook.definedNames.push_back({std::string("Fan_") + level, text, false});
    }
    workbook.definedNames.push_back({"Fan_p", "Data!$A$1", false});
    workbook.definedNames.push_back({"Deeper", "Fan_a", false});
    const struct {
        const char* formula;
        bool followed;
        const char* areas;
    } cases[] = {
        {"A2*B2", true, "0:2,1-2,1 0:2,2-2,2 "},
        {"SUM($C$1:B3)+1.5E+3", true, "0:1,2-3,3 "},
        {"'Other sheet'!B:B*Data!2:2", true, "1:1,2-1048576,2 0:2,1-2,16384 "},
        {"IF(TRUE,\"A1\",#N/A)&#DIV/0!&LOG10(4)", true, ""},
        {"_xlfn.CONCAT(A1)", true, "0:1,1-1,1 "},
        {"price*2", true, "0:2,2-2,2 "},
        {"Both", true, "1:1,1-3,1 0:2,2-2,2 "},
        {"Constant*A1", true, "0:1,1-1,1 "},
        {"INDIRECT(\"B2\")", false, ""},
        {"_xlfn.OFFSET(A1,1,0)", false, ""},
        {"Unknown*2", false, ""},
        {"Loop", false, ""},
        {"Fan_a*2+Fan_b", true, "0:1,1-1,1 "},
        {"Deeper", false, ""},
        {"Fan_o+Deeper", false, ""},
        {"[1]Data!A1", false, ""},
        {"'C:\\x\\[book.xlsx]Data'!A1", false, ""},
        {"Table1[Qty]", false, ""},
        {"Nowhere!A1", false, ""},
        {"Data!Price", false, ""},
        {"Data:Other!A1", false, ""},
    };
    for (const auto& c : cases) {
        std::vector<SheetArea> areas;
        EXPECT_EQ(formulaReadAreas(c.formula, workbook, 0, areas), c.followed) << c.formula;
        if (c.followed) {
            EXPECT_EQ(areasText(areas), c.areas) << c.formula;
        }
    }
}

}  // namespace
