// Built-ins written as statements: statement source against code and messages, for the common scheme (the
// first argument, further arguments by descriptor or with their own texts, the closing parenthesis), the
// handle statements that skip to ";", the fixed-count and array forms, and container_loadfile.
#include <gtest/gtest.h>

#include "../compiler/compile_snippet.h"

namespace {

using zevtest::compileBody;
using Code = std::vector<std::string>;
using Texts = std::vector<std::string>;

// Slots: i 0 INTEGER, l 1 LONG, d 2 DOUBLE, s 3 STRING, b 4 BOOL, a 5 ARRAY, j 6 JSON, c 7 CONTAINER.
const char* const declarations = "int i; long l; double d; string s; bool b; array int a; json j; container c;\n";

// One statement with everything it must produce. Code and messages are both checked, also when the
// statement is wrong, because many faulty statements are still expected to compile to instructions
// alongside their message.
struct StatementCase {
    const char* source;
    // The complete instruction list of the body. An empty list is an expectation too: it demands
    // that nothing was compiled, as for open without an assignment.
    Code code;
    // Further messages after the listed ones are tolerated, but an empty list demands a
    // compilation without errors.
    Texts errors;  // the first messages, in order
};

// GoogleTest finds this overload by argument-dependent lookup and uses it to show the parameter of
// a failing case, so it has to stay in the namespace of StatementCase. Without it the struct would
// be printed as raw bytes.
void PrintTo(const StatementCase& c, std::ostream* os) { *os << c.source; }

// The fixture holds no state. Both case tables below are instantiated on it, and each case
// compiles its own source, so the order of the cases has no influence on the results.
class BuiltinStatements : public ::testing::TestWithParam<StatementCase> {};

TEST_P(BuiltinStatements, CompileToCodeAndMessages)
{
    const StatementCase& c = GetParam();
    // The declarations go in front of every statement, and their order fixes the slot numbers in
    // the expected code. A new variable belongs at the end of the list: put before j, it would
    // move j from slot 6 to 7 and break each case that expects LDVARL 6.
    auto result = compileBody(std::string(declarations) + c.source);
    // The whole body is compared, not just its tail, so a surplus instruction before or after the
    // expected ones fails the case. The check does not stop the test, and the messages are still
    // compared after a mismatch.
    EXPECT_EQ(result.body(), c.code) << c.source;
    Texts errors = result.errors();
    // Follow-up messages are cut off before the comparison: with one message listed and three
    // reported, the first is compared and two are ignored. The list is not padded, so reporting
    // fewer messages than listed still fails.
    if (errors.size() > c.errors.size()) errors.resize(c.errors.size());
    EXPECT_EQ(errors, c.errors) << c.source;
    // For a case without messages the trimming above leaves an empty list whatever was reported,
    // and the comparison of the lists passes by itself. This count is what makes such a case fail
    // when the statement does not compile cleanly.
    if (c.errors.empty()) {
        EXPECT_EQ(result.errorCount, 0) << c.source;
    }
}

// LDVARL carries the slot of the variable: write(d, s ; loads slots 2 and 3. A wrong type or a
// missing argument does not suppress the instruction, so write(i) still ends in WRITE and POP 1
// after a single load. Open and excel_getcell are the cases here that expect no code. The
// container is not loaded on the stack but named in the last operand of CONTAINER_LOADFILE: 7 is
// the slot of c, -1 stands for an undeclared name or a string literal. The operand before it is 1
// with a path compiled and 0 without.
const StatementCase fileCases[] = {
    // the success flag of write is dropped
    {"write(i, \"x\");", {"LDVARL 0", "LDSTR 1", "WRITE", "POP 1"}, {}},
    {"write(i);", {"LDVARL 0", "WRITE", "POP 1"}, {"write statement needs 2 parameters, file-reference, and string to write"}},
    {"write(s, i);",
     {"LDVARL 3", "LDVARL 0", "WRITE", "POP 1"},
     {"First argument to write did not evaluate to a number", "Second argument to write did not evaluate to a string"}},
    {"write(d, s ;", {"LDVARL 2", "LDVARL 3", "WRITE", "POP 1"}, {"Missing end-parenthesis"}},
    {"alert(\"hi\");", {"LDSTR 1", "ALERT"}, {}},
    {"alert(i);", {"LDVARL 0", "ALERT"}, {"The argument to alert did not evaluate to a string"}},
    // open must be assigned: nothing is compiled up to the ";"
    {"open(s, \"r\");", {}, {"OPEN Statement must be assigned to a variable to be able to use it and close the file"}},
    // the handle statements take the expression after the keyword, with or without parentheses
    {"close i;", {"LDVARL 0", "CLOSE_FILE"}, {}},
    {"close (i);", {"LDVARL 0", "CLOSE_FILE"}, {}},
    {"close \"x\";",
     {"LDSTR 1", "CLOSE_FILE"},
     {"CLOSE Statement must have an int, long or float argument as the open-file id: STRING"}},
    {"close_zip s;", {"LDVARL 3", "ZIPFUNCTION 1"}, {}},
    {"close_zip(i);",
     {"LDVARL 0", "ZIPFUNCTION 1"},
     {"CLOSE_ZIP Statement must have a STRING as parameter (the ZIP prefix): INTEGER"}},
    {"sql_close(i);", {"LDVARL 0", "SQL_SETPAR 0", "POP 1"}, {}},
    {"mysql_close s;",
     {"LDVARL 3", "MYSQL_SETPAR 0", "POP 1"},
     {"CLOSE Statement must have an int, long or float argument as the open-file id: STRING"}},
    // a container local and a path
    {"container_loadfile(c, s);", {"LDVARL 3", "CONTAINER_LOADFILE 1 7"}, {}},
    {"container_loadfile(c);", {"CONTAINER_LOADFILE 0 7"}, {"Missing second parameter (path) in Container_LoadFile"}},
    {"container_loadfile(c, i);",
     {"LDVARL 0", "CONTAINER_LOADFILE 1 7"},
     {"Second argument to Container_LoadFile did not evaluate to a string (path Name)"}},
    {"container_loadfile(nothere, s);",
     {"LDVARL 3", "CONTAINER_LOADFILE 1 -1"},
     {"Container variable not declared: nothere - Auto Declaring Prohibited"}},
    {"container_loadfile(\"c\", s);",
     {"LDVARL 3", "CONTAINER_LOADFILE 1 -1"},
     {"Container_LoadFile needs an container identifier: c"}},
    // a value-returning built-in at statement level
    {"excel_getcell(i, 1, 1);", {}, {"Functions must be used in assignements: excel_getcell"}},
};
// The prefix keeps this table apart from the other one on the same fixture. Tests are numbered by
// their position in the array, so a case inserted in the middle renumbers those behind it, which
// matters to a filter that selects by number.
INSTANTIATE_TEST_SUITE_P(Files, BuiltinStatements, ::testing::ValuesIn(fileCases));

// The first operand of EXCEL_OP selects the operation, the second is usually the number of
// arguments compiled. A third, where present, gives a type: excel_setcell(i, 1, 1, s, "bold") ends
// in 6 5 3, for operation 6, five arguments and a STRING value; without a value it is 6 3 0. A
// refused type can still be passed on, as 11 for a JSON cell value, while excel_addstyle puts 0
// for an integer. Some errors in the column width and row height forms leave the loaded arguments
// without any EXCEL_OP, as in excel_setcolumnwidth(i, 3).
const StatementCase spreadsheetCases[] = {
    // fixed counts, whatever was compiled
    {"excel_setmetadata(i, j);", {"LDVARL 0", "LDVARL 6", "EXCEL_OP 2 2"}, {}},
    {"excel_setmetadata(i);",
     {"LDVARL 0", "EXCEL_OP 2 2"},
     {"Excel_SetMetaData statement needs 2 parameters: Excel_ID and JSON metadata"}},
    {"excel_setmetadata(s, i);",
     {"LDVARL 3", "LDVARL 0", "EXCEL_OP 2 2"},
     {"First argument to Excel_SetMetaData did not evaluate to a number (Excel_ID)",
      "Second argument to Excel_SetMetaData did not evaluate to a JSON (JSON metadata)"}},
    {"excel_close(d);", {"LDVARL 2", "EXCEL_OP 3 1"}, {}},
    {"excel_cleanunusedstyles(i);", {"LDVARL 0", "EXCEL_OP 27 1"}, {}},
    // INTEGER ids only where the statement says so
    {"excel_saveasworkbook(l, s);",
     {"LDVARL 1", "LDVARL 3", "EXCEL_OP 25 2"},
     {"First argument to Excel_SaveAsWorkbook did not evaluate to an INT (Excel_ID)"}},
    {"excel_setcell(d, 1, 1, 42);",
     {"LDVARL 2", "LDINT 1", "LDINT 1", "LDINT 42", "EXCEL_OP 6 4 1"},
     {"First argument to excel_setcell did not evaluate to a number (SheetID)"}},
    // the value's type is the third operand
    {"excel_setcell(i, 1, 1, 42);", {"LDVARL 0", "LDINT 1", "LDINT 1", "LDINT 42", "EXCEL_OP 6 4 1"}, {}},
    {"excel_setcell(i, 1, 1, s, \"bold\");",
     {"LDVARL 0", "LDINT 1", "LDINT 1", "LDVARL 3", "LDSTR 1", "EXCEL_OP 6 5 3"},
     {}},
    {"excel_setcell(i, 1, 1, j);",
     {"LDVARL 0", "LDINT 1", "LDINT 1", "LDVARL 6", "EXCEL_OP 6 4 11"},
     {"Fourth argument to Excel_setCell must be a valid value type (numeric, string, date, etc.)"}},
    {"excel_setcell(i, 1, 1);",
     {"LDVARL 0", "LDINT 1", "LDINT 1", "EXCEL_OP 6 3 0"},
     {"Missing fourth parameter (Value) in Excel_setCell"}},
    {"excel_setcell(i, s, 1, 2);",
     {"LDVARL 0", "LDVARL 3", "LDINT 1", "LDINT 2", "EXCEL_OP 6 4 1"},
     {"Second argument to excel_setcell did not evaluate to the expected type (row)"}},
    {"excel_mergecells(i, 1, 1, 2);",
     {"LDVARL 0", "LDINT 1", "LDINT 1", "LDINT 2", "EXCEL_OP 22 4"},
     {"Missing Fifth parameter (colspan) in excel_mergecells"}},
    {"excel_setrows(i, 1, 2, a);", {"LDVARL 0", "LDINT 1", "LDINT 2", "LDVARL 5", "EXCEL_OP 23 4"}, {}},
    {"excel_setcolumns(i, 1, 2, s);",
     {"LDVARL 0", "LDINT 1", "LDINT 2", "LDVARL 3", "EXCEL_OP 7 4"},
     {"Fourth argument to Excel_SetColumns must evaluate to an array (Values)"}},
    {"excel_setcellformula(i, 1, 1, \"=A1\");",
     {"LDVARL 0", "LDINT 1", "LDINT 1", "LDSTR 1", "EXCEL_OP 8 4 3"},
     {}},
    {"excel_setcellformula(i, 1, 1);",
     {"LDVARL 0", "LDINT 1", "LDINT 1", "EXCEL_OP 8 3 0"},
     {"Missing fourth parameter (Formula) in Excel_setCellFormula"}},
    // excel_addstyle has the third operand only when the third argument is written
    {"excel_addstyle(i, \"x\");", {"LDVARL 0", "LDSTR 1", "EXCEL_OP 9 2"}, {}},
    {"excel_addstyle(i, \"x\", j);", {"LDVARL 0", "LDSTR 1", "LDVARL 6", "EXCEL_OP 9 3 11"}, {}},
    {"excel_addstyle(i, \"x\", 5);",
     {"LDVARL 0", "LDSTR 1", "LDINT 5", "EXCEL_OP 9 3 0"},
     {"Third argument to Excel_AddStyle must evaluate to a string or JSON (ClonedFrom or style object)"}},
    {"excel_setstyleoptions(i, \"x\");",
     {"LDVARL 0", "LDSTR 1", "EXCEL_OP 10 2"},
     {"Missing third parameter (JSON styleOptions) in Excel_SetStyleOptions"}},
    // descriptor rows: optional rows may be absent, a missing required row is named
    {"excel_insertcolumns(i, 3);", {"LDVARL 0", "LDINT 3", "EXCEL_OP 29 2"}, {}},
    {"excel_insertcolumns(i);",
     {"LDVARL 0", "EXCEL_OP 29 1"},
     {"Missing Second parameter (Column) in excel_insertcolumns"}},
    {"excel_insertcolumns(l, 3, b);",
     {"LDVARL 1", "LDINT 3", "LDVARL 4", "EXCEL_OP 29 3"},
     {"First argument to excel_insertcolumns did not evaluate to a number",
      "Third argument to excel_insertcolumns did not evaluate to the expected type (NumberOfCols)"}},
    {"excel_insertrows(i, 2, 3, b);", {"LDVARL 0", "LDINT 2", "LDINT 3", "LDVARL 4", "EXCEL_OP 28 4"}, {}},
    {"excel_shiftleft(i, 1, 2, 3);",
     {"LDVARL 0", "LDINT 1", "LDINT 2", "LDINT 3", "EXCEL_OP 33 4"},
     {"Missing Fifth parameter (toRow) in excel_shiftleft"}},
    {"excel_placeimage(i, 1, 2, 3, 100.5, 80);",
     {"LDVARL 0", "LDINT 1", "LDINT 2", "LDINT 3", "LDNUM 0", "LDINT 80", "EXCEL_OP 37 6"},
     {}},
    {"excel_placeimage(i, 1, 2, 3, l, 80, 1, 2, 3, 4);",
     {"LDVARL 0", "LDINT 1", "LDINT 2", "LDINT 3", "LDVARL 1", "LDINT 80", "LDINT 1", "LDINT 2", "LDINT 3", "LDINT 4",
      "EXCEL_OP 37 10"},
     {"Fifth argument to excel_placeimage did not evaluate to the expected type (Width)"}},
    {"excel_sheetprotection(i, \"pw\");", {"LDVARL 0", "LDSTR 1", "EXCEL_OP 41 2"}, {}},
    {"excel_setgridlines(i, b);", {"LDVARL 0", "LDVARL 4", "EXCEL_OP 35 2"}, {}},
    {"excel_definetable(i);",
     {"LDVARL 0", "EXCEL_OP 40 1"},
     {"Missing Second parameter (JSON TableOptions) in Excel_DefineTable"}},
    {"excel_placechart(i, j);", {"LDVARL 0", "LDVARL 6", "EXCEL_OP 42 2"}, {}},
    {"excel_deletecolumns(i, 1, 2);", {"LDVARL 0", "LDINT 1", "LDINT 2", "EXCEL_OP 31 3"}, {}},
    // column widths: an array, or one column and a width
    {"excel_setcolumnwidth(i, a);", {"LDVARL 0", "LDVARL 5", "EXCEL_OP 5 2"}, {}},
    {"excel_setcolumnwidth(i, 3, 12.5);", {"LDVARL 0", "LDINT 3", "LDNUM 0", "EXCEL_OP 5 3"}, {}},
    {"excel_setcolumnwidth(i, 3);", {"LDVARL 0", "LDINT 3"}, {"Missing third parameter for excel_setcolumnwidth (column, width)"}},
    {"excel_setcolumnwidth(i, s);", {"LDVARL 0", "LDVARL 3"}, {"Second argument to excel_setcolumnwidth must be an array or a number"}},
    {"excel_setcolumnwidth(i);", {"LDVARL 0"}, {"excel_setcolumnwidth statement needs either 2 or 3 parameters"}},
    // row heights: the array form carries 2 although three arguments were compiled
    {"excel_setrowheights(i, 2, a);", {"LDVARL 0", "LDINT 2", "LDVARL 5", "EXCEL_OP 38 2"}, {}},
    {"excel_setrowheights(i, 2, 15);", {"LDVARL 0", "LDINT 2", "LDINT 15", "EXCEL_OP 38 3"}, {}},
    {"excel_setrowheights(i, 2, 5, 15);", {"LDVARL 0", "LDINT 2", "LDINT 5", "LDINT 15", "EXCEL_OP 38 4"}, {}},
    {"excel_setrowheights(i, l, 15);",
     {"LDVARL 0", "LDVARL 1", "LDINT 15", "EXCEL_OP 38 3"},
     {"Second parameter (startRow) should be of type INT"}},
    {"excel_setrowheights(i, 2, s);",
     {"LDVARL 0", "LDINT 2", "LDVARL 3"},
     {"Excel_SetRowHeights third parameter is not a valid type (expected number or array)"}},
    {"excel_setrowheights(i, 2, a, 3);",
     {"LDVARL 0", "LDINT 2", "LDVARL 5", "EXCEL_OP 38 2"},
     {"Extra characters after array parameter in Excel_SetRowHeights"}},
};
// These cases run through the same test body as the file statements, so the rules on trimmed
// messages and on the error count hold for them as well.
INSTANTIATE_TEST_SUITE_P(Spreadsheet, BuiltinStatements, ::testing::ValuesIn(spreadsheetCases));

// The listing comments name the statement as the tables give it.
TEST(BuiltinStatementListing, CommentsNameTheStatement)
{
    // The statements are written in lower case on purpose for the comparison: excel_setrowheights
    // must be listed as Excel_SetRowHeights, which shows that the comment does not echo the
    // source. The sql_close line covers a result that is dropped.
    auto result = compileBody(std::string(declarations) +
                                  "excel_setrowheights(i, 2, a);\nexcel_insertcolumns(i, 3);\nsql_close i;\n"
                                  "excel_setcolumnwidth(i, 3, 12.5);\n",
                              1);
    // A failure here does not end the test, so the listing lines below are still looked up and
    // show which statement is affected.
    EXPECT_EQ(result.errors(), Texts{});
    // Each text is searched as a substring anywhere in the log, so the order of the lines is not
    // checked. Upper and lower case and the run of spaces before the slashes are part of the
    // match, and a change to the column layout of the listing breaks all four.
    for (const char* line : {"EXCEL_OP 38 2          // Excel_SetRowHeights (sheet_ID, startRow, array double)",
                             "EXCEL_OP 29 2          // excel_insertcolumns",
                             "POP 1          // Return value of sql_close never used",
                             "EXCEL_OP 5 3          // excel_setcolumnwidth (sheet_ID, column, width)"})
        EXPECT_NE(result.log.find(line), std::string::npos) << line;
}

}  // namespace
