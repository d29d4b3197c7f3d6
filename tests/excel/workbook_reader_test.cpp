// Opening workbooks written by python3-openpyxl and by hand with zipfile: values, shared and inline texts,
// dates, tab order against relationship order, the read-only close, and hostile packages.
#include <fstream>
#include <sstream>

#include "excel/workbook_reader.h"
#include "excel_test_support.h"

namespace {

using namespace exceltest;
using WorkbookReaderTest = ExcelTest;

std::string fileBytes(const std::string& path)
{
    // Binary mode keeps the bytes as they are, so two readings can be compared for an unchanged
    // file. A file that cannot be opened gives an empty string, not an error.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Runs a Python script with the target path as its first argument; the script is written beside the target,
// in the test's own folder.
void python(const std::string& script, const std::string& target)
{
    const std::string helper = target + ".py";
    // The stream is a temporary that closes at the end of this statement, so the whole script is
    // on disk before Python starts.
    std::ofstream(helper) << script;
    const CommandResult result = runCommand("/usr/bin/python3 '" + helper + "' '" + target + "'");
    // A failed ASSERT returns from this helper only. The calling test is marked as failed but goes
    // on, and its next step then meets a missing or incomplete package.
    ASSERT_EQ(result.status, 0) << result.output;
}

// A package by hand: the minimal parts around the sheets given, with the workbook and relationship parts.
const char* kHandPackage = R"(import sys, zipfile
def build(path, workbook, rels, parts):
    z = zipfile.ZipFile(path, 'w', zipfile.ZIP_DEFLATED)
    z.writestr('[Content_Types].xml', '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="xml" ContentType="application/xml"/></Types>')
    z.writestr('_rels/.rels', '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/></Relationships>')
    z.writestr('xl/workbook.xml', '<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">' + workbook + '</workbook>')
    z.writestr('xl/_rels/workbook.xml.rels', '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">' + rels + '<Relationship Id="rIdS" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/></Relationships>')
    z.writestr('xl/styles.xml', '<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><numFmts count="1"><numFmt numFmtId="164" formatCode="yyyy-mm-dd"/></numFmts><fonts count="1"><font><sz val="11"/><name val="Calibri"/></font></fonts><cellXfs count="2"><xf numFmtId="0" fontId="0"/><xf numFmtId="164" fontId="0"/></cellXfs></styleSheet>')
    for name, text in parts.items():
        z.writestr(name, text)
    z.close()
def sheet(data, extra=''):
    return '<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>' + data + '</sheetData>' + extra + '</worksheet>'
)";

TEST_F(WorkbookReaderTest, OpensAnOpenpyxlWorkbookWithItsValues)
{
    if (!haveOpenpyxl()) GTEST_SKIP() << "python3-openpyxl missing";
    const std::string path = file("openpyxl.xlsx");
    // The script covers one case of each kind: text, number, date with time, formula, merge,
    // column width and a second sheet.
    python(R"(import sys, datetime, openpyxl
wb = openpyxl.Workbook(); ws = wb.active; ws.title = 'Data'
ws['A1'] = 'hello'; ws['B1'] = 3.5; ws['C1'] = datetime.datetime(2040, 5, 6, 7, 8, 9)
ws['A2'] = '=B1*2'; ws.merge_cells('A4:B5'); ws.column_dimensions['B'].width = 20
ws2 = wb.create_sheet('Second'); ws2['B3'] = 'x'
wb.save(sys.argv[1]))", path);
    const int32_t id = excel::open(package, path, "r");
    EXPECT_EQ(excel::countSheets(id), 2);
    EXPECT_EQ(excel::getSheetName(id), "Data");
    // Sheet handles of one workbook follow each other, so id + 1 is the second sheet.
    EXPECT_EQ(excel::getSheetName(id + 1), "Second");
    EXPECT_EQ(excel::getCell(id, 1, 1), "hello");
    EXPECT_EQ(excel::getCell(id, 1, 2), "3.500000");
    // A date is stored in the file as a number with a date format. The reader has to look at the
    // cell's style to return it as day, month, year and time instead of a plain number.
    EXPECT_EQ(excel::getCell(id, 1, 3), "06.05.2040 07:08:09");
    EXPECT_EQ(excel::getCellFormula(id, 2, 1), "B1*2");
    EXPECT_EQ(excel::getCell(id + 1, 3, 2), "x");
    // The merge A4:B5 is kept on its top left cell, row index 3 and column index 0, and spans rows
    // 4 and 5.
    EXPECT_TRUE(workbooks[0].sheets[0].rows[3][0].mergeRows == 2);
    excel::close(package, id);
    // Closed read-only, it opens again in openpyxl with the same values.
    const CommandResult back = runCommand("/usr/bin/python3 -c \"import openpyxl,sys; wb=openpyxl.load_workbook(sys.argv[1]); "
                                          "print(wb.sheetnames, wb['Data']['A1'].value, wb['Data']['B1'].value, wb['Second']['B3'].value)\" '" +
                                          path + "'");
    EXPECT_EQ(back.status, 0) << back.output;
    EXPECT_NE(back.output.find("['Data', 'Second'] hello 3.5 x"), std::string::npos) << back.output;
}

TEST_F(WorkbookReaderTest, ReadOnlyCloseLeavesTheFileAndFailedOpenFreesTheSlot)
{
    const std::string path = file("hand.xlsx");
    // The first tab, B, points to rId2 and the second, A, to rId1, so a reader that follows the
    // relationship order would swap the sheets. One target starts at the package root and the
    // other is relative to xl/, and both must be found.
    python(std::string(kHandPackage) + R"(
build(sys.argv[1], '<sheets><sheet name="B" sheetId="1" r:id="rId2"/><sheet name="A" sheetId="2" r:id="rId1"/></sheets>',
  '<Relationship Id="rId1" Type="x/worksheet" Target="/xl/worksheets/a.xml"/><Relationship Id="rId2" Type="x/worksheet" Target="worksheets/b.xml"/>',
  {'xl/worksheets/a.xml': sheet('<row r="1"><c r="B1" t="inlineStr"><is><t>in_x0041_</t></is></c><c r="A1"><v>45000</v></c></row><row><c s="1"><v>45000.5</v></c></row>'),
   'xl/worksheets/b.xml': sheet('<row r="2"><c r="A2" t="inlineStr"><is><r><t>ri</t></r><r><t>ch</t></r></is></c></row>')})
)", path);
    const std::string before = fileBytes(path);
    const int32_t id = excel::open(package, path, "r");
    // Tab order and names from the sheet elements, each with its own part.
    EXPECT_EQ(excel::getSheetName(id), "B");
    // The text is split into two formatted runs, ri and ch, which are joined into one value.
    EXPECT_EQ(excel::getCell(id, 2, 1), "rich");
    EXPECT_EQ(excel::getSheetName(id + 1), "A");
    EXPECT_EQ(excel::getCell(id + 1, 1, 2), "inA");        // out of order, escape decoded
    // This cell has no style and stays a number. The 45000.5 in the next row has style 1, whose
    // format is yyyy-mm-dd, and comes back as a date without the half day.
    EXPECT_EQ(excel::getCell(id + 1, 1, 1), "45000.000000");
    EXPECT_EQ(excel::getCell(id + 1, 2, 1), "15.03.2023");  // a row without r follows the previous one; yyyy-mm-dd is a date
    // The change is made in memory only: a workbook opened with "r" can be edited, but its close
    // must not write to the file.
    excel::setCell(id + 1, 5, 5, text("changed"), "Default");
    excel::close(package, id);
    EXPECT_EQ(fileBytes(path), before);

    EXPECT_THROW(excel::open(package, file("missing.xlsx"), "r"), std::runtime_error);
    // Both outcomes count as free: no slot in the list at all, or slot 0 left there but inactive.
    EXPECT_TRUE(workbooks.empty() || !workbooks[0].active);
}

TEST_F(WorkbookReaderTest, HostilePackagesEndTheOpenWithTheirErrors)
{
    struct Case {
        const char* name;
        const char* rels;
        const char* sheetPart;
        const char* message;
    };
    // The first three targets resolve to no part: from xl/, the first .. reaches the package root
    // and the second goes above it. The last three have a valid target but a position outside the
    // sheet: row 0, row 1048577, and XFE, which is column 16385, one past XFD.
    const Case cases[] = {
        {"dotdot", "<Relationship Id=\"rId1\" Type=\"x/worksheet\" Target=\"../../s.xml\"/>", "<row r=\"1\"/>", "names no part"},
        {"external", "<Relationship Id=\"rId1\" Type=\"x/worksheet\" Target=\"s.xml\" TargetMode=\"External\"/>", "<row r=\"1\"/>", "names no part"},
        {"uri", "<Relationship Id=\"rId1\" Type=\"x/worksheet\" Target=\"http://example.com/s.xml\"/>", "<row r=\"1\"/>", "names no part"},
        {"row0", "<Relationship Id=\"rId1\" Type=\"x/worksheet\" Target=\"s.xml\"/>", "<row r=\"0\"/>", "Invalid Row number"},
        {"rowbig", "<Relationship Id=\"rId1\" Type=\"x/worksheet\" Target=\"s.xml\"/>", "<row r=\"1048577\"/>", "Row number above"},
        {"xfe", "<Relationship Id=\"rId1\" Type=\"x/worksheet\" Target=\"s.xml\"/>", "<row r=\"1\"><c r=\"XFE1\"><v>1</v></c></row>", "Column number above"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = file(std::string(c.name) + ".xlsx");
        python(std::string(kHandPackage) + "build(sys.argv[1], '<sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/></sheets>', '" + c.rels +
                   "', {'xl/s.xml': sheet('" + c.sheetPart + "')})\n",
               path);
        const std::string before = fileBytes(path);
        try {
            excel::open(package, path, "r");
            // ADD_FAILURE records the error and lets the test go on, so the file and slot checks
            // below and the remaining cases still run.
            ADD_FAILURE() << "opened";
        } catch (const std::exception& error) {
            // Only a part of the message is compared, since the full text can also carry details
            // such as the target or the number.
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
        }
        EXPECT_EQ(fileBytes(path), before);
        // Each failed open must give slot 0 back. The next case then takes the same slot, which is
        // why index 0 is right in every round.
        EXPECT_FALSE(workbooks[0].active);
    }
    // A sheet part of 200 MiB of blanks, a few hundred KiB zipped, is refused before it is read.
    const std::string bomb = file("bomb.xlsx");
    // 200 << 20 is 209715200 bytes of blanks. They compress very well, so the size of the zipped
    // file says little about what unpacking it would cost.
    python(std::string(kHandPackage) +
               "build(sys.argv[1], '<sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/></sheets>', "
               "'<Relationship Id=\"rId1\" Type=\"x/worksheet\" Target=\"s.xml\"/>', {'xl/s.xml': sheet(' ' * (200 << 20))})\n",
           bomb);
    try {
        excel::open(package, bomb, "r");
        ADD_FAILURE() << "opened";
    } catch (const std::exception& error) {
        EXPECT_EQ(std::string(error.what()), "Workbook part too large to open safely: xl/s.xml");
    }
    // The next create takes the freed slot.
    EXPECT_EQ(create("after.xlsx"), 0);
    // A merge over the whole sheet costs no more than the cells that exist.
    const std::string merge = file("merge.xlsx");
    // The merge covers all 1048576 * 16384 positions, about 17 billion, while the sheet has a
    // single value in B2.
    python(std::string(kHandPackage) +
               "build(sys.argv[1], '<sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/></sheets>', "
               "'<Relationship Id=\"rId1\" Type=\"x/worksheet\" Target=\"s.xml\"/>', {'xl/s.xml': sheet('<row r=\"2\"><c r=\"B2\"><v>5</v></c></row>', "
               "'<mergeCells><mergeCell ref=\"A1:XFD1048576\"/></mergeCells>')})\n",
           merge);
    const int32_t merged = excel::open(package, merge, "r");
    // after.xlsx is still open in slot 0, so this workbook has another slot, and merged >> 16
    // takes it from the handle.
    EXPECT_LT(workbooks[static_cast<size_t>(merged >> 16)].heldCells, 1000);
    // The full span is recorded on A1, a cell the file itself does not list. B2 lies inside the
    // merge and must still keep its value.
    EXPECT_EQ(workbooks[static_cast<size_t>(merged >> 16)].sheets[0].rows[0][0].mergeRows, 1048576);
    EXPECT_EQ(excel::getCell(merged, 2, 2), "5.000000");
    excel::close(package, merged);
}

TEST(WorkbookReaderPaths, ResolvesTargetsAsPackagesDo)
{
    // Each case gives the source part, the target, the target mode and the expected path. A
    // relative target starts from the folder of the source part, one with a leading slash from the
    // package root, and an empty source stands for the package itself. An empty result means the
    // target names no part.
    const std::tuple<const char*, const char*, const char*, const char*> cases[] = {
        {"xl/workbook.xml", "worksheets/sheet1.xml", "", "xl/worksheets/sheet1.xml"},
        {"xl/workbook.xml", "/xl/worksheets/sheet1.xml", "", "xl/worksheets/sheet1.xml"},
        {"xl/worksheets/sheet1.xml", "../drawings/drawing2.xml", "", "xl/drawings/drawing2.xml"},
        {"", "xl/workbook.xml", "", "xl/workbook.xml"},
        {"xl/workbook.xml", "../../up.xml", "", ""},
        {"xl/workbook.xml", "s.xml", "External", ""},
        {"xl/workbook.xml", "file:///etc/passwd", "", ""},
    };
    for (const auto& [source, target, mode, expected] : cases) EXPECT_EQ(resolvePartPath(source, target, mode), expected) << target;
    EXPECT_EQ(relationshipsPartName("xl/worksheets/sheet1.xml"), "xl/worksheets/_rels/sheet1.xml.rels");
    // Serial 25569 is 1 January 1970 in the 1900 date system, so the extra .5 is half a day, 43200
    // seconds. With the flag set, days count from 1904, which is 1462 days later: 25569 - 1462 =
    // 24107 is the same date and gives 0.
    EXPECT_EQ(serialToSeconds(25569.5), 43200);
    EXPECT_EQ(serialToSeconds(24107.0, true), 0);
}

}  // namespace
