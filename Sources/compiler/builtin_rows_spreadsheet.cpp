// The spreadsheet built-ins that give a value. All are EXCEL_OP with the engine's operation number and the
// argument count; workbooks, sheets, rows and columns are INTEGER numbers.
#include "compiler/builtin_table.h"
#include "compiler/compiler.h"

namespace {

constexpr int16_t n = operandArgumentCount;
constexpr TypeSet str = typeBit(STRING);
constexpr TypeSet integer = typeBit(INTEGER);

// excel_sheetaddress([sheet name,] row, column [, row, column]): an odd count starts with the name.
void sheetAddressRule(CallRuleState& state)
{
    static const std::vector<var_types> forms[] = {
        {INTEGER, INTEGER},
        {STRING, INTEGER, INTEGER},
        {INTEGER, INTEGER, INTEGER, INTEGER},
        {STRING, INTEGER, INTEGER, INTEGER, INTEGER},
    };
    const int32_t count = state.count();
    const std::vector<var_types>& expected = forms[count >= 2 && count <= 5 ? count - 2 : 0];
    std::vector<var_types> types = state.popTypes(static_cast<int32_t>(expected.size()));
    for (size_t k = 0; k < types.size(); ++k)
        if (expected[k] == INTEGER) state.takeIntLiteral(types, k);
    for (size_t k = types.size(); k-- > 0;) expectType(state.call.callToken, types[k], expected[k]);
}

const BuiltinCallRow rows[] = {
    // Opens a workbook file (path, mode) and gives its id.
    {"excel_open", exactly(2), typed(TypeCheck::eachExpect, {str, str}), emit(OP_EXCEL_OP, 0, n), INTEGER,
     "Excel_open"},
    // Creates a workbook (path, creator, overwrite).
    {"excel_create", countRange(1, 3), typed(TypeCheck::eachExpect, {str, str, typeBit(BOOL)}),
     emit(OP_EXCEL_OP, 1, n), INTEGER, "Excel_create"},
    // Adds a sheet to a workbook and gives its id.
    {"excel_add_worksheet", exactly(2), typed(TypeCheck::eachExpect, {integer, str}), emit(OP_EXCEL_OP, 4, n),
     INTEGER, "Excel_Add_Worksheet"},
    // The options of a named style, as JSON.
    {"excel_getstyleoptions", exactly(2), typed(TypeCheck::eachExpect, {integer, str}), emit(OP_EXCEL_OP, 11, n),
     JSON, "Excel_GetStyleOptions"},
    // The names of a workbook's styles.
    {"excel_liststyles", exactly(1), typed(TypeCheck::eachExpect, {integer}), emit(OP_EXCEL_OP, 12, n), ARRAY,
     "Excel_ListStyles"},
    // Number of used rows, and of used columns, of a sheet.
    {"excel_getrowcount", exactly(1), typed(TypeCheck::eachExpect, {integer}), emit(OP_EXCEL_OP, 13, n), INTEGER,
     "Excel_GetRowCount"},
    {"excel_getcolcount", exactly(1), typed(TypeCheck::eachExpect, {integer}), emit(OP_EXCEL_OP, 14, n), INTEGER,
     "Excel_GetColCount"},
    // The value of a cell (sheet, row, column) as text.
    {"excel_getcell", exactly(3), typed(TypeCheck::eachExpect, {integer}), emit(OP_EXCEL_OP, 15, n), STRING,
     "Excel_GetCell"},
    // Rows, or columns, of a sheet as arrays (sheet, from, to [, option]).
    {"excel_getrows", countRange(3, 4), typed(TypeCheck::eachExpect, {integer}), emit(OP_EXCEL_OP, 16, n), ARRAY,
     "Excel_GetRows"},
    {"excel_getcolumns", countRange(3, 4), typed(TypeCheck::eachExpect, {integer}), emit(OP_EXCEL_OP, 17, n), ARRAY,
     "Excel_GetColumns"},
    // The id of a sheet, by number or by name.
    {"excel_getsheetid", exactly(2), typed(TypeCheck::eachExpect, {integer, integer | str}), emit(OP_EXCEL_OP, 18, n),
     INTEGER, "Excel_GetSheetID"},
    // Number of sheets of a workbook.
    {"excel_countsheets", exactly(1), typed(TypeCheck::eachExpect, {integer}), emit(OP_EXCEL_OP, 19, n), INTEGER,
     "Excel_CountSheets"},
    // The name of a sheet.
    {"excel_getsheetname", exactly(1), typed(TypeCheck::eachExpect, {integer}), emit(OP_EXCEL_OP, 20, n), STRING},
    // A cell or range address such as "Sheet1!$A$1".
    {"excel_sheetaddress", countRange(2, 5), untested(), emit(OP_EXCEL_OP, 21, n), STRING, "Excel_SheetAddress",
     sheetAddressRule},
    // The style name of a cell.
    {"excel_getcellstyle", exactly(3), typed(TypeCheck::eachExpect, {integer}), emit(OP_EXCEL_OP, 26, n), STRING,
     "Excel_GetCellStyle"},
    // The formula of a cell.
    {"excel_getcellformula", exactly(3), typed(TypeCheck::eachExpect, {integer}), emit(OP_EXCEL_OP, 34, n), STRING,
     "Excel_GetCellFormula"},
    // Adds a picture (file path or container) to a workbook and gives its id.
    {"excel_addimage", exactly(2), typed(TypeCheck::eachExpect, {integer, str | typeBit(CONTAINER)}),
     emit(OP_EXCEL_OP, 36, n), INTEGER, "Excel_AddImage"},
    // Number of tables of a sheet.
    {"excel_counttables", exactly(1), typed(TypeCheck::eachExpect, {integer}), emit(OP_EXCEL_OP, 39, n), INTEGER,
     "Excel_CountTables"},
};

}  // namespace

std::span<const BuiltinCallRow> spreadsheetBuiltinCalls() { return rows; }
