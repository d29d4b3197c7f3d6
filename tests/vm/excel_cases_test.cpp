// The Excel built-ins through the machine: a ZEV example that makes a whole workbook, read back by the
// outside tools; the dispatcher's own answers; hostile calls; workbooks of other packages.
#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>
#include <zip.h>

#include "compiled_program.h"
#include "core/document_holders.h"
#include "excel/workbook_model.h"
#include "library/zip_archives.h"
#include "../support/file_helpers.h"

namespace {

// status holds what pclose returns, a wait status and not the exit code itself, so the tests
// compare it with 0 alone. It stays -1 when the pipe could not be opened, which therefore never
// passes for success.
struct CommandResult {
    int status = -1;
    std::string output;
};

// The command goes through the shell, which is why callers put paths in single quotes. The
// appended 2>&1 binds to the last command of a pipeline only: in "zipinfo ... | wc -l" it covers
// wc, not zipinfo.
CommandResult runCommand(const std::string& command) {
    CommandResult result;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return result;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, n);
    // pclose waits for the child to end, so it comes after the loop has read to the end of the
    // output; closing earlier could stop a child that is still writing.
    result.status = pclose(pipe);
    return result;
}

// Malformed text makes parse throw, which fails the calling test. The value is built with type
// JSON first because json() is dereferenced here without a check.
RuntimeValue jsonValue(const std::string& text) {
    RuntimeValue value(JSON);
    value.json()->document = nlohmann::json::parse(text);
    return value;
}

// The workbooks table is shared by the whole process, so the fixture empties it on both sides of
// each test. Tests rely on that: they expect their first workbook in slot 0 and the second one's
// handle to be 65536.
class ExcelCases : public MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        workbooks.clear();
        // Test name and process id keep tests that run in parallel processes apart. A folder left
        // by an earlier run with the same id is removed first, so no old file can satisfy a check.
        folder = std::filesystem::temp_directory_path() /
                 ("zev_excel_cases_" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" +
                  std::to_string(getpid()));
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
    }
    void TearDown() override {
        workbooks.clear();
        std::filesystem::remove_all(folder);
        MachineTest::TearDown();
    }
    std::filesystem::path folder;
};

// Read once during static initialization, before any test of this program starts.
const std::string source = zevtest::readFile(std::string(ZEV_SOURCE_DIR) + "/tests/vm/excel_book.zev");

// The checks go from coarse to fine: the function's own result, the zip container, the list of
// parts, well-formed XML in each part, and last the content as openpyxl sees it. unzip, zipinfo
// and xmllint have to be installed; openpyxl alone may be absent.
TEST_F(ExcelCases, ExampleWorkbookReadsBackInOtherPrograms) {
    const int32_t p = compileAndPlace(source);
    const std::string path = (folder / "book.xlsx").string();
    const RuntimeValue result = callPlaced(p, "make_book",
        {textValue(path), jsonValue(R"({"Font":"Verdana","FontSize":14,"Decoration":"Bold"})"),
         jsonValue(R"({"FillColor":"navy","Borders":{"Top":"thin","Bottom":"double"}})"),
         jsonValue(R"({"Alignment":"right, middle","TextWrap":true,"NumFormat":"0.00","Borders":{"Left":"dashed"}})")});
    // A raised error comes back as a value of another type with the message in text, so the type
    // is settled before intValue is read.
    ASSERT_EQ(result.type, INTEGER) << result.text;
    EXPECT_EQ(result.intValue, 0);
    EXPECT_FALSE(workbooks[0].active);

    const CommandResult test = runCommand("unzip -t '" + path + "'");
    EXPECT_EQ(test.status, 0) << test.output;
    const CommandResult names = runCommand("zipinfo -1 '" + path + "'");
    // The whole listing is compared, so the order of the entries counts as well as their names.
    // Two sheets give 11 entries.
    EXPECT_EQ(names.output,
              "xl/sharedStrings.xml\ndocProps/core.xml\ndocProps/app.xml\nxl/workbook.xml\nxl/theme/theme1.xml\n"
              "xl/styles.xml\n_rels/.rels\nxl/worksheets/sheet1.xml\nxl/worksheets/sheet2.xml\n"
              "xl/_rels/workbook.xml.rels\n[Content_Types].xml\n");
    const std::filesystem::path parts = folder / "parts";
    // This one is an assertion because the directory iterator below throws if the folder was never
    // made.
    ASSERT_EQ(runCommand("unzip -q -d '" + parts.string() + "' '" + path + "'").status, 0);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(parts)) {
        if (!entry.is_regular_file()) continue;
        const CommandResult lint = runCommand("xmllint --noout '" + entry.path().string() + "'");
        EXPECT_EQ(lint.status, 0) << entry.path() << lint.output;
    }
    // The skip returns from the test here, after the zip and XML checks, so these still count on a
    // machine without openpyxl.
    if (runCommand("/usr/bin/python3 -c 'import openpyxl'").status != 0) GTEST_SKIP() << "python3-openpyxl is not installed";
    const CommandResult check =
        runCommand("/usr/bin/python3 '" + std::string(ZEV_SOURCE_DIR) + "/tests/vm/excel_book_check.py' '" + path + "'");
    // stderr is merged into the output, so even a warning from Python breaks the match and shows
    // up in the failure.
    EXPECT_EQ(check.output, "ok\n");
}

// Raw EXCEL_OP words with their arguments pushed as integers: the dispatcher's own answers.
TEST_F(ExcelCases, DispatcherAnswers) {
    // code and count are the two operands of the instruction, while pushed is how many values
    // really lie on the stack. They differ where an underflow is wanted: code 42 with count 2 and
    // one value underflows, with two values it gets as far as the JSON type check.
    struct Case {
        int code;
        int count;
        int pushed;
        std::string error;
    };
    // Pairs of rows show the order of the checks: code 37 with 5 values fails on the count, with 6
    // it passes that and fails on the sheet. Each text is searched for as a substring, so it may
    // stop early, as the underflow texts do before the position.
    const Case cases[] = {
        {43, 0, 0, "Unknown Excel function encountered in ExecuteEXCELfunction."},
        {-1, 0, 0, "Unknown Excel function encountered in ExecuteEXCELfunction."},
        {0, 1, 1, "Wrong number of parameters for excel_open: 1"},
        {25, 2, 2, "Invalid workbook index."},  // excel_saveasworkbook checks the handle first
        {28, 2, 2, "Invalid workbook index"},  // handle 1 names slot 0, which does not exist
        {30, 2, 2, "Wrong number of parameters for excel_deleterows: 2"},
        {33, 5, 5, "Invalid workbook index"},
        {36, 2, 2, "Invalid workbook index."},
        {37, 5, 5, "Excel_PlaceImage - Wrong number of parameters: 5"},
        {37, 6, 6, "Invalid SheetID."},
        {42, 2, 1, "Stack underflow: 2 pc: "},
        {39, 1, 1, "Invalid Excel_ID."},
        {2, 2, 2, "Excel_SetMetaData with wrong datatype, should be JSON"},  // before the bad handle
        {10, 3, 3, "Excel_SetStyleOptions with wrong datatype, should be JSON"},
        {24, 2, 2, "Excel_SetConditionalFormatting with wrong datatype, should be JSON"},
        {40, 2, 2, "Excel_DefineTable with wrong datatype, should be JSON"},
        {42, 2, 2, "Excel_PlaceChart with wrong datatype, should be JSON"},
        {9, 3, 3, "Excel_AddStyle with wrong datatype for third parameter, should be JSON or string."},
        {5, 4, 4, "SetColumnWidth called using wrong number of marameters: 4"},
        {38, 5, 5, "Excel_SetRowHeights called using wrong number of marameters: 5"},
        {16, 3, 3, "Wrong number of parameters for excel_getrows: 3"},
        {17, 3, 3, "Wrong number of parameters for excel_getcolumns: 3"},
        {3, 1, 1, "Invalid workbook index."},
        {4, 2, 2, "Excel ID out of range"},
        {15, 3, 3, "Invalid Workbook Index"},
        {27, 1, 1, "Invalid workbook ID"},
        {35, 2, 2, "Excel_SetGridLines: Invalid Sheet ID"},
        {41, 2, 2, "Excel_ProtectSheet: Invalid Sheet ID"},
        {11, 2, 2, "Invalid Excel workbook ID."},
        {12, 1, 1, "Invalid Excel_ID."},
        {6, 4, 3, "Stack underflow: 4 pc: "},
        {38, 2, 2, "Stack underflow: 3 pc: "},  // the array form takes three values
    };
    for (const Case& c : cases) {
        PackageBuilder builder("raw" + std::to_string(c.code));
        builder.beginFunction("f", {}, {}, STRING);
        // Handles 1 name sheet 1 of workbook slot 0, which does not exist.
        for (int k = 0; k < c.pushed; ++k) builder.emit(OP_LDINT, {1});
        builder.emit(OP_EXCEL_OP, {c.code, c.count});
        // Reached only if the call raised nothing. The result then carries no error text and the
        // expectation fails.
        builder.emit(OP_LDINT, {0});
        builder.emit(OP_RETURN, {1});
        const int32_t p = place(builder);
        const RuntimeValue result = runInstalled(p, 0);
        EXPECT_NE(result.text.find("ERROR - Exception: " + c.error), std::string::npos) << c.code << ": " << result.text;
    }
}

// Hostile calls through compiled code: every one is refused with its message and the sanitizers stay quiet.
TEST_F(ExcelCases, HostileCallsAreRefused) {
    // Both functions close the workbook after endtry, on the written and the refused path alike,
    // so no case leaves a workbook open for the next one. The answer is either the text read back
    // from the cell or last_error.
    const int32_t p = compileAndPlace(R"(package hostile;
function attempt(string path, int row, int column, int sheet)
  int wb;
  string answer;
  wb = excel_create(path, "S");
  try
    excel_setcell(wb + sheet, row, column, "x");
    answer = "written " + excel_getcell(wb + sheet, row, column);
  catch
    answer = last_error;
  endtry
  excel_close(wb);
  return answer;
end
function bad_text(string path, string value)
  int wb;
  string answer;
  wb = excel_create(path, "S");
  try
    excel_setcell(wb, 1, 1, value);
    excel_setcellformula(wb, 2, 1, value);
    answer = "written";
  catch
    answer = last_error;
  endtry
  excel_close(wb);
  return answer;
end
)");
    const std::string path = (folder / "hostile.xlsx").string();
    struct Case {
        // sheet is an offset added to the handle, not a sheet number. Handles of neighbouring
        // workbooks lie 65536 apart, so 1 names the next sheet, which a workbook made with S alone
        // lacks, and -65536 names the slot below.
        int row, column, sheet;
        std::string answer;
    };
    // Each upper limit is tried on both sides: row 1048576 and column 16384 are written, one more
    // of either is refused.
    const Case cases[] = {
        {0, 1, 0, "Invalid Row number. Must be greater than 0."},
        {-1, 1, 0, "Invalid Row number. Must be greater than 0."},
        {1, 0, 0, "Invalid column number. Must be greater than 0."},
        {1048577, 1, 0, "Row number above the sheet limit of 1048576: 1048577"},
        {1, 16385, 0, "Column number above the sheet limit of 16384: 16385"},
        {1048576, 16384, 0, "written x"},  // the last cell costs its own row only
        {1, 1, 1, "Invalid Sheet Index"},
        {1, 1, -65536, "Invalid Workbook Index"},
        {2, 3, 0, "written x"},
    };
    for (const Case& c : cases) {
        const RuntimeValue result =
            callPlaced(p, "attempt", {textValue(path), intValue(c.row), intValue(c.column), intValue(c.sheet)});
        // Runtime errors reach LAST_ERROR with the machine's "ERROR - Exception: " and position around them.
        EXPECT_NE(result.text.find(c.answer), std::string::npos) << c.row << "," << c.column << ": " << result.text;
    }
    // The byte 0xff never occurs in UTF-8. Unlike the answers above, this message is compared
    // whole, so it has to arrive without the machine's prefix and position.
    EXPECT_EQ(callPlaced(p, "bad_text", {textValue(path), textValue("\xff\xfe")}).text, "Invalid character in workbook text");
    // A control character is fine in a cell text but not in a formula.
    EXPECT_EQ(callPlaced(p, "bad_text", {textValue(path), textValue("a\x01")}).text, "Invalid character in workbook text");
    // The file left by the last call must still be an intact archive, although its formula was
    // refused before the close.
    EXPECT_EQ(runCommand("unzip -t '" + path + "'").status, 0);
}

// A workbook lives in the archive table of the package that made it: closing it from another package's
// function is refused and that package's own archive 0 stays as it was; once its package's archives are
// gone, closing says so and frees the slot.
TEST_F(ExcelCases, WorkbooksBelongToTheirPackage) {
    // Both packages get the same two functions, so who calls shut is the only difference between
    // the cases.
    const std::string closer = R"(
function make(string path)
  return excel_create(path, "S");
end
function shut(int wb)
  string answer;
  try
    excel_close(wb);
    answer = "closed";
  catch
    answer = last_error;
  endtry
  return answer;
end
)";
    const int32_t a = compileAndPlace("package first;" + closer);
    const int32_t b = compileAndPlace("package second;" + closer);
    const RuntimeValue first = callPlaced(a, "make", {textValue((folder / "a.xlsx").string())});
    const RuntimeValue second = callPlaced(b, "make", {textValue((folder / "b.xlsx").string())});
    // Slot 1, sheet 0: 1 * 65536 + 0.
    ASSERT_EQ(second.intValue, 65536);
    // Both workbooks use archive number 0 of their own package. A close that went by the number
    // alone would hit this archive when given the first package's handle.
    ASSERT_EQ(loadedPackages[b].openZipArchives.size(), 1u);  // its own archive 0
    EXPECT_NE(callPlaced(b, "shut", {intValue(first.intValue)})
                  .text.find("Excel_Close: the workbook belongs to package first; close it from a function of that package"),
              std::string::npos);
    EXPECT_TRUE(loadedPackages[b].openZipArchives[0].open);
    EXPECT_TRUE(workbooks[0].active);
    EXPECT_EQ(callPlaced(b, "shut", {intValue(second.intValue)}).text, "closed");
    // One sheet gives 10 entries, one fewer than the two-sheet example, so the refused call did
    // not harm this workbook.
    EXPECT_EQ(runCommand("zipinfo -1 '" + (folder / "b.xlsx").string() + "' | wc -l").output, "10\n");
    // The first package is replaced: its archives are discarded with it.
    discardZipArchive(loadedPackages[a].openZipArchives[0]);
    // The owner itself calls now, so the package check passes and the discarded archive is what
    // gets reported.
    EXPECT_NE(callPlaced(a, "shut", {intValue(first.intValue)})
                  .text.find("Excel_Close: the workbook's archive was discarded when package first was replaced or "
                             "cleared; the workbook is closed unsaved"),
              std::string::npos);
    // The slot is freed even though the close ended in an error.
    EXPECT_FALSE(workbooks[0].active);
}

}  // namespace
