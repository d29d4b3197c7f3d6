// Tables and conditional formats through compiled code: the dispatcher's codes 24, 39 and 40 make a
// workbook that openpyxl reads back, and refuse what they must with their texts.
#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

#include "workbook_case_test.h"
#include "core/document_holders.h"
#include "excel/workbook_model.h"
#include "../support/file_helpers.h"

namespace {

// The JSON type is set before json() is dereferenced; malformed text throws and fails the test.
RuntimeValue jsonArgument(const std::string& text) {
    RuntimeValue value(JSON);
    value.json()->document = nlohmann::json::parse(text);
    return value;
}

using ExcelTables = WorkbookCaseTest;

// One workbook goes through all steps, so their order matters: the refusals need the table Cities
// to exist already, and the file is read back only after finish has closed it.
TEST_F(ExcelTables, TablesAndRulesThroughTheDispatcher) {
    const int32_t p = compileAndPlace(zevtest::readFile(std::string(ZEV_SOURCE_DIR) + "/tests/vm/excel_tables.zev"));
    const std::string path = (folder / "tables.xlsx").string();
    const RuntimeValue wb = callPlaced(p, "start", {textValue(path)});
    ASSERT_EQ(wb.type, INTEGER) << wb.text;
    // Adding 1 to the handle moves to the next sheet of the same workbook; the read-back shows the
    // two as Data and More.
    const int32_t data = wb.intValue, more = wb.intValue + 1;
    // Table numbers run through the whole workbook, so the first table on the second sheet gets 2.
    EXPECT_EQ(callPlaced(p, "table", {intValue(data), jsonArgument(R"({"name":"Cities","ref":"A1:B2"})")}).intValue, 1);
    EXPECT_EQ(callPlaced(p, "table", {intValue(more), jsonArgument(R"({"name":"TTTXT","ref":"C3:D6","columnNames":["x","y"]})")}).intValue, 2);
    // Each entry breaks one rule. "cities" differs from Cities in case only and its range is free;
    // B2:C3 shares just the cell B2 with A1:B2. The read-back at the end also proves that none of
    // them left a table or rule behind.
    const struct {
        int32_t sheet;
        const char* options;
        const char* error;
    } refused[] = {
        {data, R"({"name":"cities","ref":"D1:E2"})", "DefineTable: Table name already in use: cities"},
        {data, R"({"name":"T","ref":"B2:C3"})", "DefineTable: Table range B2:C3 overlaps table Cities (A1:B2)"},
        {data + 7, R"({"name":"T","ref":"E1:F2"})", "Invalid SheetID"},
        {data, R"({"Type":"IconSet","TargetRange":"A1","IconStyle":"9Moons"})", "SetConditionalFormatting: Invalid IconStyle: 9Moons"},
    };
    for (const auto& c : refused) {
        // Only the rule options have a key with "Type" in it, so that word picks the function to
        // call.
        const bool isRule = std::string(c.options).find("Type") != std::string::npos;
        const RuntimeValue result = callPlaced(p, isRule ? "rule" : "table", {intValue(c.sheet), jsonArgument(c.options)});
        EXPECT_NE(result.text.find("ERROR - Exception: " + std::string(c.error)), std::string::npos) << result.text;
    }
    for (const char* options : {R"({"Type":"TwoColorSliding","TargetRange":"B2:B9","MinColor":"F8696B","MaxColor":"63BE7B"})",
                                R"({"Type":"ThreeColorSliding","TargetRange":"C2:C9","MinColor":"F8696B","MediumColor":"FFEB84","MaxColor":"63BE7B"})",
                                R"({"Type":"Expression","TargetRange":"A2:A9","Expression":"$B2>5","Color":"FFC7CE"})",
                                R"({"Type":"TopBottom","TargetRange":"B2:B9","Count":2,"Color":"C6EFCE"})",
                                R"({"Type":"DataBars","TargetRange":"D2:D9"})", R"({"Type":"IconSet","TargetRange":"E2:E9"})",
                                R"({"Type":"DuplicateValues","TargetRange":"A2:A9","Color":"FFEB9C"})",
                                R"({"Type":"AboveBelowAverage","TargetRange":"B2:B9","Rule":"BelowAverage"})"})
        EXPECT_EQ(callPlaced(p, "rule", {intValue(data), jsonArgument(options)}).intValue, 0) << options;
    // finish has to leave the slot inactive before Python opens the file.
    EXPECT_EQ(callPlaced(p, "finish", {intValue(data)}).intValue, 2);
    EXPECT_FALSE(workbooks[0].active);

    const std::string script = (folder / "check.py").string();
    // Rules come grouped by range, and B2:B9 alone has three of them, so the script sorts by
    // priority to get back the order in which they were added.
    zevtest::writeFile(script, R"(import sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
for ws in wb.worksheets:
    for t in ws.tables.values(): print(ws.title, t.name, t.ref, [c.name for c in t.tableColumns])
print(' '.join(r.type for r in sorted((r for cf in wb['Data'].conditional_formatting for r in cf.rules), key=lambda r: r.priority)))
)");
    FILE* pipe = popen(("/usr/bin/python3 '" + script + "' '" + path + "' 2>&1").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
    // pclose stands first in the condition so that it runs in every case. Only a missing module
    // skips; any other failure falls through to the comparison, which prints the traceback.
    if (pclose(pipe) != 0 && output.find("No module named") != std::string::npos) GTEST_SKIP() << output;
    // Cities was defined without columnNames and still reads back with City and 2024, while the
    // second table keeps the given x and y. It was asked for as TTTXT but is expected as Table2.
    // The eight rule types follow the order of the calls above.
    EXPECT_EQ(output, "Data Cities A1:B2 ['City', '2024']\nMore Table2 C3:D6 ['x', 'y']\n"
                      "colorScale colorScale expression top10 dataBar iconSet duplicateValues aboveAverage\n");
}

}  // namespace
