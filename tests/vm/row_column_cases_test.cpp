// Rows and columns moved through the machine: a ZEV example inserts, deletes and shifts under formulas on
// two sheets, saves, and openpyxl reads the moved workbook back.
#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

#include "workbook_case_test.h"
#include "excel/workbook_model.h"
#include "../support/file_helpers.h"

namespace {

// Returns the raw status from pclose, so 0 means the command succeeded and -1 covers a pipe that
// did not open. The output is appended to what the caller's string already holds, and in a chain
// joined by && the added redirection covers the last command only.
int runCommand(const std::string& command, std::string& output) {
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return -1;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    return pclose(pipe);
}

using RowColumnCases = WorkbookCaseTest;

TEST_F(RowColumnCases, MovedWorkbookReadsBackInOpenpyxl) {
    const int32_t p = compileAndPlace(zevtest::readFile(std::string(ZEV_SOURCE_DIR) + "/tests/vm/row_column_book.zev"));
    const std::string path = (folder / "moved.xlsx").string();
    const RuntimeValue result = callPlaced(p, "move_book", {textValue(path)});
    EXPECT_NE(result.text.find("numberOfColumns cant be greather than Column: column=2, numberOfColumns=2"), std::string::npos)
        << result.text;
    EXPECT_FALSE(workbooks[0].active);
    std::string lint;
    EXPECT_EQ(runCommand("cd '" + folder.string() + "' && unzip -q -o moved.xlsx -d parts && xmllint --noout parts/xl/worksheets/*.xml", lint), 0) << lint;
    std::string probe;
    // Skips only the openpyxl half: the move, the error text and the XML check have already run by
    // now.
    if (runCommand("/usr/bin/python3 -c 'import openpyxl'", probe) != 0) GTEST_SKIP() << "python3-openpyxl is not installed";
    std::string check;
    // The script's exit status is ignored; a traceback is merged into check, so it fails the
    // comparison with "ok" too.
    runCommand("/usr/bin/python3 '" + std::string(ZEV_SOURCE_DIR) + "/tests/vm/row_column_book_check.py' '" + path + "'", check);
    EXPECT_EQ(check, "ok\n");
}

}  // namespace
