// The built-ins written as statements, whose result nobody uses: writing to a file, alerts, closing files,
// archives and database handles, loading a file into a container, and the spreadsheet operations that change
// a workbook (EXCEL_OP with the engine's operation number and the argument count).
#include "compiler/builtin_table.h"
#include "compiler/code_emitter.h"
#include "compiler/compiler.h"

namespace {

constexpr int16_t n = operandArgumentCount;
constexpr int16_t argumentType = operandArgumentType;
constexpr TypeSet num = numericTypes;
constexpr TypeSet str = typeBit(STRING);
constexpr TypeSet integer = typeBit(INTEGER);
constexpr TypeSet boolean = typeBit(BOOL);
constexpr TypeSet json = typeBit(JSON);
constexpr TypeSet jsonOrRef = typeBit(JSON) | typeBit(JSONref);
constexpr TypeSet integerOrDouble = typeBit(INTEGER) | typeBit(DOUBLE);
// The values a cell holds: INTEGER to TIMESTAMP.
constexpr TypeSet cellValue = typeBit(INTEGER) | typeBit(LONG) | typeBit(STRING) | typeBit(BOOL) | typeBit(DOUBLE) |
                              typeBit(DATE) | typeBit(TIME) | typeBit(TIMESTAMP);

bool isComma(const Token& token) { return token.kind == TOK_OPERATOR && token.text == ","; }
bool isClosingParenthesis(const Token& token) { return token.kind != TOK_LITERAL && token.text == ")"; }
void report(const Token& at, const std::string& message) { reportCompileError(at, message, 0); }

void emitExcel(int16_t code, int16_t count, const char* comment)
{
    emitInstruction(OP_EXCEL_OP, 2, code, count);
    listingComment(comment);
}

// excel_setcolumnwidth(sheet, array of widths) or (sheet, column, width).
void compileSetColumnWidth(const Token&)
{
    const Token opening = nextToken();
    compileExpression();
    if (!isNumericType(popType()))
        report(opening, "First argument to excel_setcolumnwidth did not evaluate to a number (sheet_ID)");
    const Token comma = currentToken();
    if (!isComma(comma)) {
        report(comma, "excel_setcolumnwidth statement needs either 2 or 3 parameters");
        return;
    }
    compileExpression();
    const var_types second = popType();
    if (second == ARRAY) {
        if (!isClosingParenthesis(currentToken())) report(currentToken(), "Missing end-parenthesis in excel_setcolumnwidth");
        emitExcel(5, 2, "excel_setcolumnwidth (sheet_ID, array double)");
        return;
    }
    if (!isNumericType(second)) {
        report(comma, "Second argument to excel_setcolumnwidth must be an array or a number");
        return;
    }
    const Token widthComma = currentToken();
    if (!isComma(widthComma)) {
        report(widthComma, "Missing third parameter for excel_setcolumnwidth (column, width)");
        return;
    }
    compileExpression();
    if (!isNumericType(popType()))
        report(widthComma, "Third argument to excel_setcolumnwidth did not evaluate to a number (width)");
    if (!isClosingParenthesis(currentToken())) report(currentToken(), "Missing end-parenthesis in excel_setcolumnwidth");
    emitExcel(5, 3, "excel_setcolumnwidth (sheet_ID, column, width)");
}

// excel_setrowheights(sheet, startRow, array of heights), (sheet, startRow, height) or
// (sheet, startRow, endRow, height). The array form carries the form number 2, as the engine reads it.
void compileSetRowHeights(const Token&)
{
    const Token opening = nextToken();
    compileExpression();
    if (!isNumericType(popType()))
        report(opening, "First argument to Excel_SetRowHeights did not evaluate to a number (sheet_ID)");
    Token at = currentToken();
    if (!isComma(at)) report(at, "Missing comma after sheet_ID in Excel_SetRowHeights");
    compileExpression();
    if (popType() != INTEGER) report(at, "Second parameter (startRow) should be of type INT");
    at = currentToken();
    if (!isComma(at)) report(at, "Excel_SetRowHeights statement needs at least 3 parameters");
    compileExpression();
    const var_types third = popType();
    if (third == ARRAY) {
        if (!isClosingParenthesis(currentToken()))
            report(currentToken(), "Extra characters after array parameter in Excel_SetRowHeights");
        emitExcel(38, 2, "Excel_SetRowHeights (sheet_ID, startRow, array double)");
        return;
    }
    if (!isNumericType(third)) {
        report(at, "Excel_SetRowHeights third parameter is not a valid type (expected number or array)");
        return;
    }
    const Token after = currentToken();
    if (isComma(after)) {
        compileExpression();
        if (!isNumericType(popType())) report(after, "Excel_SetRowHeights fourth parameter must be a number (rowheight)");
        if (!isClosingParenthesis(currentToken())) report(currentToken(), "Missing end-parenthesis in Excel_SetRowHeights");
        emitExcel(38, 4, "Excel_SetRowHeights (sheet_ID, startRow, endRow, double)");
        return;
    }
    if (isClosingParenthesis(after)) {
        emitExcel(38, 3, "Excel_SetRowHeights (sheet_ID, startRow, double)");
        return;
    }
    report(after, "Unexpected token after third parameter in Excel_SetRowHeights");
}

// container_loadfile(container, path): the container must be a local of the function.
void compileContainerLoadFile(const Token&)
{
    Token name = nextToken();
    if (name.kind == TOK_LITERAL || name.text != "(") report(name, "Container_LoadFile expected (': " + name.text);
    else name = nextToken();
    int32_t index = -1;
    if (name.kind != TOK_IDENTIFIER) {
        report(name, "Container_LoadFile needs an container identifier: " + name.text);
    } else {
        index = findLocal(name.text);
        if (index < 0) report(name, "Container variable not declared: " + name.text + " - Auto Declaring Prohibited");
        else checkDeclaredBeforeUse(index, name.text, name);
    }
    const Token comma = nextToken();
    int32_t hasPath = 0;
    if (isComma(comma)) {
        compileExpression();
        if (popType() != STRING) report(comma, "Second argument to Container_LoadFile did not evaluate to a string (path Name)");
        hasPath = 1;
    } else {
        report(comma, "Missing second parameter (path) in Container_LoadFile");
    }
    emitInstruction(OP_CONTAINER_LOADFILE, 2, hasPath, index);
}

constexpr BuiltinStatementRow customStatement(std::string_view name, void (*compile)(const Token&))
{
    BuiltinStatementRow row{};
    row.name = name;
    row.form = StatementForm::custom;
    row.compile = compile;
    return row;
}

constexpr const char* closeMessage = "CLOSE Statement must have an int, long or float argument as the open-file id: ";

using enum StatementForm;

const BuiltinStatementRow rows[] = {
    // Writes a text to an open file; the success flag is dropped.
    {"write", argumentList, num, "First argument to write did not evaluate to a number",
     {{checked(str, "Second argument to write did not evaluate to a string",
               "write statement needs 2 parameters, file-reference, and string to write")}},
     "Missing end-parenthesis", emit(OP_WRITE), true, "Return value of write never used", parenOnlyWhenComplete},
    // Shows a message box.
    {"alert", argumentList, str, "The argument to alert did not evaluate to a string", {}, nullptr, emit(OP_ALERT)},
    // A file handle is needed to close the file, so open must be assigned.
    {"open", refused, anyType,
     "OPEN Statement must be assigned to a variable to be able to use it and close the file", {}, nullptr, emit(0)},
    // Closes an open file.
    {"close", handle, num, closeMessage, {}, nullptr, emit(OP_CLOSE_FILE)},
    // Closes a zip archive, named by its prefix.
    {"close_zip", handle, str, "CLOSE_ZIP Statement must have a STRING as parameter (the ZIP prefix): ", {}, nullptr,
     emit(OP_ZIPFUNCTION, 1)},
    // Frees a FileMaker SQL query result.
    {"sql_close", handle, num, closeMessage, {}, nullptr, emit(OP_SQL_SETPAR, 0), true,
     "Return value of sql_close never used"},
    // Closes a MySQL connection or frees a stored result.
    {"mysql_close", handle, num, closeMessage, {}, nullptr, emit(OP_MYSQL_SETPAR, 0), true,
     "Return value of mysql_close never used"},
    // Sets a workbook's document properties from JSON.
    {"excel_setmetadata", argumentList, num, "First argument to Excel_SetMetaData did not evaluate to a number (Excel_ID)",
     {{checked(jsonOrRef, "Second argument to Excel_SetMetaData did not evaluate to a JSON (JSON metadata)",
               "Excel_SetMetaData statement needs 2 parameters: Excel_ID and JSON metadata")}},
     "Missing end-parenthesis in Excel_SetMetaData", emit(OP_EXCEL_OP, 2, 2), false, "Excel_SetMetaData",
     parenOnlyWhenComplete},
    // Saves a workbook under a path.
    {"excel_saveasworkbook", argumentList, integer,
     "First argument to Excel_SaveAsWorkbook did not evaluate to an INT (Excel_ID)",
     {{checked(str, "Second argument to Excel_SaveAsWorkbook did not evaluate to String",
               "Excel_SaveAsWorkbook statement needs 2 parameters: Excel_ID and Path")}},
     "Missing end-parenthesis in Excel_SaveAsWorkbook", emit(OP_EXCEL_OP, 25, 2), false, "Excel_SaveAsWorkbook",
     parenOnlyWhenComplete},
    // Adds conditional formats to a sheet.
    {"excel_setconditionalformatting", argumentList, num,
     "First argument to Excel_SetConditionalFormatting did not evaluate to a number (Sheet_ID)",
     {{checked(jsonOrRef, "Second argument to Excel_SetConditionalFormatting did not evaluate to a JSON (JSON Options)",
               "Excel_SetConditionalFormatting statement needs 2 parameters: Excel_ID and JSON Options")}},
     "Missing end-parenthesis in Excel_SetConditionalFormatting", emit(OP_EXCEL_OP, 24, 2), false,
     "Excel_SetConditionalFormatting", parenOnlyWhenComplete},
    // Closes a workbook.
    {"excel_close", argumentList, num, "First argument to Excel_close did not evaluate to a number (Excel_ID)", {},
     "Missing end-parenthesis in Excel_close", emit(OP_EXCEL_OP, 3, 1), false, "Excel_close"},
    // Column widths, from an array or one column at a time.
    customStatement("excel_setcolumnwidth", compileSetColumnWidth),
    // Row heights, from an array, for one row or for a range of rows.
    customStatement("excel_setrowheights", compileSetRowHeights),
    // Writes a value into a cell, optionally with a style.
    {"excel_setcell", argumentList, integer, "First argument to excel_setcell did not evaluate to a number (SheetID)",
     {{described("Second", integer, "row"), described("Third", integer, "column"),
       checked(cellValue, "Fourth argument to Excel_setCell must be a valid value type (numeric, string, date, etc.)",
               "Missing fourth parameter (Value) in Excel_setCell", true),
       checked(str, "Fifth argument to Excel_setCell (style Name) must be a string", nullptr)}},
     "Missing end-parenthesis in Excel_setCell", emit(OP_EXCEL_OP, 6, n, argumentType), false, "Excel_setCell"},
    // Merges a block of cells.
    {"excel_mergecells", argumentList, integer,
     "First argument to excel_mergecells did not evaluate to a number (SheetID)",
     {{described("Second", integer, "row"), described("Third", integer, "column"),
       described("Fourth", integer, "rowspan"), described("Fifth", integer, "colspan")}},
     "Missing end-parenthesis in Excel_MergeCells", emit(OP_EXCEL_OP, 22, n), false, "Excel_MergeCells"},
    // Writes an array of values along a row, from a start column.
    {"excel_setcolumns", argumentList, integer,
     "First argument to excel_setcolumns did not evaluate to a number (SheetID)",
     {{described("Second", integer, "row"), described("Third", integer, "startColumn"),
       checked(typeBit(ARRAY), "Fourth argument to Excel_SetColumns must evaluate to an array (Values)",
               "Missing fourth parameter (Values) in Excel_SetColumns"),
       checked(str, "Fifth argument to Excel_SetColumns (style Name) must evaluate to a string", nullptr)}},
     "Missing end-parenthesis in Excel_SetColumns", emit(OP_EXCEL_OP, 7, n), false, "Excel_SetColumns"},
    // Writes an array of values down a column, from a start row.
    {"excel_setrows", argumentList, integer, "First argument to excel_setrows did not evaluate to a number (SheetID)",
     {{described("Second", integer, "startRow"), described("Third", integer, "Column"),
       checked(typeBit(ARRAY), "Fourth argument to Excel_SetRows must evaluate to an array (Values)",
               "Missing fourth parameter (Values) in Excel_SetRows"),
       checked(str, "Fifth argument to Excel_SetRows (style Name) must evaluate to a string", nullptr)}},
     "Missing end-parenthesis in Excel_SetRows", emit(OP_EXCEL_OP, 23, n), false, "Excel_SetRows"},
    // Writes a formula (text or JSON) into a cell, optionally with a style.
    {"excel_setcellformula", argumentList, num,
     "First argument to Excel_setCellFormula did not evaluate to a number (SheetID)",
     {{checked(num, "Second argument to Excel_setCellFormula did not evaluate to a number (row)",
               "Missing second parameter (row) in Excel_setCellFormula"),
       checked(num, "Third argument to Excel_setCellFormula did not evaluate to a number (column)",
               "Missing third parameter (column) in Excel_setCellFormula"),
       checked(str | json, "Fourth argument to Excel_setCellFormula must evaluate to a string or JSON (Formula)",
               "Missing fourth parameter (Formula) in Excel_setCellFormula", true),
       checked(str, "Fifth argument to Excel_setFormula (style Name) must be a string", nullptr)}},
     "Missing end-parenthesis in Excel_setCellFormula", emit(OP_EXCEL_OP, 8, n, argumentType), false,
     "Excel_setCellFormula"},
    // Removes the styles no cell uses.
    {"excel_cleanunusedstyles", argumentList, integer,
     "First argument to Excel_CleanUnusedStyles did not evaluate to a number (Excel_ID)", {},
     "Missing end-parenthesis in Excel_CleanUnusedStyles", emit(OP_EXCEL_OP, 27, 1), false,
     "Excel_CleanUnusedStyles"},
    // Inserts rows at a row, below it unless insertabove.
    {"excel_insertrows", argumentList, integer,
     "First argument to excel_insertrows did not evaluate to a number (SheetID)",
     {{described("Second", integer, "Row"), described("Third", integer, "numberofrows", true),
       described("Fourth", boolean, "insertabove", true)}},
     "Missing end-parenthesis in Excel_InsertRows", emit(OP_EXCEL_OP, 28, n), false, "Excel_InsertRows"},
    // Inserts columns at a column, to its right unless insertleft.
    {"excel_insertcolumns", argumentList, integer, "First argument to excel_insertcolumns did not evaluate to a number",
     {{described("Second", integer, "Column"), described("Third", integer, "NumberOfCols", true),
       described("Fourth", boolean, "insertleft", true)}},
     "Missing end-parenthesis in excel_insertcolumns", emit(OP_EXCEL_OP, 29, n), false, "excel_insertcolumns"},
    // Shifts a block of cells to the right, or to the left.
    {"excel_shiftright", argumentList, integer, "First argument to excel_shiftright did not evaluate to a number",
     {{described("Second", integer, "Column"), described("Third", integer, "NumberOfCols"),
       described("Fourth", integer, "fromRow"), described("Fifth", integer, "toRow")}},
     "Missing end-parenthesis in excel_shiftright", emit(OP_EXCEL_OP, 32, n), false, "excel_shiftright"},
    {"excel_shiftleft", argumentList, integer, "First argument to excel_shiftleft did not evaluate to a number",
     {{described("Second", integer, "Column"), described("Third", integer, "NumberOfCols"),
       described("Fourth", integer, "fromRow"), described("Fifth", integer, "toRow")}},
     "Missing end-parenthesis in excel_shiftleft", emit(OP_EXCEL_OP, 33, n), false, "excel_shiftleft"},
    // Shows or hides a sheet's grid lines.
    {"excel_setgridlines", argumentList, integer, "First argument to excel_setgridlines did not evaluate to a number",
     {{described("Second", boolean, "Show")}}, "Missing end-parenthesis in excel_setgridlines",
     emit(OP_EXCEL_OP, 35, n), false, "excel_setgridlines"},
    // Protects a sheet with a password.
    {"excel_sheetprotection", argumentList, integer,
     "First argument to excel_sheetprotection did not evaluate to a number",
     {{described("Second", str, "New Password"), described("Third", str, "Old Password", true),
       described("Fourth", integer, "Spin Count", true)}},
     "Missing end-parenthesis in excel_sheetprotection", emit(OP_EXCEL_OP, 41, n), false, "excel_sheetprotection"},
    // Places an added picture on a sheet, with size, offset and scale.
    {"excel_placeimage", argumentList, integer, "First argument to excel_placeimage did not evaluate to a number",
     {{described("Second", integer, "ImageID"), described("Third", integer, "Row"),
       described("Fourth", integer, "Column"), described("Fifth", integerOrDouble, "Width"),
       described("Sixth", integerOrDouble, "Height"), described("Seventh", integerOrDouble, "OffsetX", true),
       described("Eighth", integerOrDouble, "OffsetY", true), described("Ninth", integerOrDouble, "ScaleX", true),
       described("Tenth", integerOrDouble, "ScaleY", true)}},
     "Missing end-parenthesis in excel_placeimage", emit(OP_EXCEL_OP, 37, n), false, "excel_placeimage"},
    // Deletes a range of rows, or of columns.
    {"excel_deleterows", argumentList, integer,
     "First argument to excel_deleterows did not evaluate to a number (SheetID)",
     {{described("Second", integer, "fromRow"), described("Third", integer, "toRow")}},
     "Missing end-parenthesis in Excel_DeleteRows", emit(OP_EXCEL_OP, 30, n), false, "Excel_DeleteRows"},
    {"excel_deletecolumns", argumentList, integer,
     "First argument to excel_deletecolumns did not evaluate to a number (SheetID)",
     {{described("Second", integer, "fromCol"), described("Third", integer, "toCol")}},
     "Missing end-parenthesis in Excel_DeleteColumns", emit(OP_EXCEL_OP, 31, n), false, "Excel_DeleteColumns"},
    // Adds a named style, empty, cloned from another or built from a style object.
    {"excel_addstyle", argumentList, num, "First argument to Excel_AddStyle did not evaluate to a number (Excel_ID)",
     {{checked(str, "Second argument to Excel_AddStyle did not evaluate to a string (name)",
               "Missing second parameter (name) in Excel_AddStyle"),
       checked(str | json, "Third argument to Excel_AddStyle must evaluate to a string or JSON (ClonedFrom or style object)",
               nullptr, true)}},
     "Missing end-parenthesis in Excel_AddStyle", emit(OP_EXCEL_OP, 9, n, argumentType), false, "Excel_AddStyle",
     typeOperandWhenWritten},
    // Changes the options of a named style.
    {"excel_setstyleoptions", argumentList, num,
     "First argument to Excel_SetStyleOptions did not evaluate to a number (Excel_ID)",
     {{checked(str, "Second argument to Excel_SetStyleOptions did not evaluate to a string (Style Name)",
               "Missing second parameter (Style Name) in Excel_SetStyleOptions"),
       checked(json, "Third argument to Excel_SetStyleOptions must evaluate to JSON (styleOptions)",
               "Missing third parameter (JSON styleOptions) in Excel_SetStyleOptions")}},
     "Missing end-parenthesis in Excel_SetStyleOptions", emit(OP_EXCEL_OP, 10, n), false, "Excel_SetStyleOptions"},
    // Places a chart on a sheet.
    {"excel_placechart", argumentList, num, "First argument to Excel_PlaceChart did not evaluate to a number (SheetID)",
     {{checked(json, "Second argument to Excel_PlaceChart must evaluate to JSON (ChartOptions)",
               "Missing Second parameter (JSON ChartOptions) in Excel_PlaceChart")}},
     "Missing end-parenthesis in Excel_PlaceChart", emit(OP_EXCEL_OP, 42, n), false, "Excel_PlaceChart",
     parenOnlyWhenComplete},
    // Turns a range of a sheet into a table.
    {"excel_definetable", argumentList, num,
     "First argument to Excel_DefineTable did not evaluate to a number (SheetID)",
     {{checked(json, "Second argument to Excel_DefineTable must evaluate to JSON (TableOptions)",
               "Missing Second parameter (JSON TableOptions) in Excel_DefineTable")}},
     "Missing end-parenthesis in Excel_DefineTable", emit(OP_EXCEL_OP, 40, n), false, "Excel_DefineTable",
     parenOnlyWhenComplete},
    // Loads a file into a container variable.
    customStatement("container_loadfile", compileContainerLoadFile),
};

}  // namespace

std::span<const BuiltinStatementRow> builtinStatements() { return rows; }
