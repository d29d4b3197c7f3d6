// Workbooks of other tools and odd files opened, changed and saved: openpyxl's drawings keep their namespace
// (LibreOffice still sees the picture and the chart), styles read are numbered from the list's positions, a
// blank styled cell is saved, stray col elements are passed over, invalid UTF-8 becomes U+FFFD, and rows are
// held sparsely so a far-right cell costs its own row only. Each saved file is read back by openpyxl and
// checked by xmllint.
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "excel/conditional_formats.h"
#include "excel/row_column_operations.h"
#include "excel/workbook_reader.h"
#include "excel/worksheet_part.h"
#include "excel_test_support.h"

namespace {

using namespace exceltest;
using ForeignWorkbooksTest = ExcelTest;

std::string fileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Runs a Python script with the arguments given; its output, after checking it succeeded.
std::string python(const std::filesystem::path& folder, const std::string& script, const std::string& arguments)
{
    const std::string scriptPath = (folder / "script.py").string();
    std::ofstream(scriptPath) << script;
    const CommandResult result = runCommand("/usr/bin/python3 " + scriptPath + " " + arguments);
    EXPECT_EQ(result.status, 0) << result.output;
    return result.output;
}

// The archive whole for unzip -t, every XML part of it well-formed for xmllint; a failure names the part.
const char* kLint = R"(import sys, zipfile, subprocess
r = subprocess.run(['unzip', '-tq', sys.argv[1]], capture_output=True)
if r.returncode: print(r.stdout.decode(), r.stderr.decode()); sys.exit(1)
z = zipfile.ZipFile(sys.argv[1])
for name in z.namelist():
    if name.endswith('.xml') or name.endswith('.rels'):
        r = subprocess.run(['xmllint', '--noout', '-'], input=z.read(name), capture_output=True)
        if r.returncode: print(name, r.stderr.decode()); sys.exit(1)
print('lint ok')
)";

// The minimal package around one sheet part and a shared-strings part, by hand.
const char* kHandPackage = R"(import sys, zipfile
M = 'http://schemas.openxmlformats.org/spreadsheetml/2006/main'
R = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships'
def build(path, sheet, strings=b''):
    z = zipfile.ZipFile(path, 'w', zipfile.ZIP_DEFLATED)
    z.writestr('[Content_Types].xml', '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="xml" ContentType="application/xml"/><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/><Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/><Override PartName="/xl/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"/><Override PartName="/xl/sharedStrings.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"/></Types>')
    z.writestr('_rels/.rels', '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="' + R + '/officeDocument" Target="xl/workbook.xml"/></Relationships>')
    z.writestr('xl/workbook.xml', '<workbook xmlns="' + M + '" xmlns:r="' + R + '"><sheets><sheet name="S" sheetId="1" r:id="rId1"/></sheets></workbook>')
    z.writestr('xl/_rels/workbook.xml.rels', '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="' + R + '/worksheet" Target="worksheets/sheet1.xml"/><Relationship Id="rId2" Type="' + R + '/styles" Target="styles.xml"/>'
        + ('<Relationship Id="rId3" Type="' + R + '/sharedStrings" Target="sharedStrings.xml"/>' if strings else '') + '</Relationships>')
    z.writestr('xl/styles.xml', '<styleSheet xmlns="' + M + '"><fonts count="1"><font><sz val="11"/><name val="Calibri"/></font></fonts><fills count="1"><fill><patternFill patternType="none"/></fill></fills><borders count="1"><border/></borders><cellXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellXfs></styleSheet>')
    if strings: z.writestr('xl/sharedStrings.xml', b'<sst xmlns="' + M.encode() + b'">' + strings + b'</sst>')
    if isinstance(sheet, str): sheet = sheet.encode()
    z.writestr('xl/worksheets/sheet1.xml', b'<worksheet xmlns="' + M.encode() + b'">' + sheet + b'</worksheet>')
    z.close()
)";

TEST_F(ForeignWorkbooksTest, OpenpyxlPicturesAndChartsKeepTheirNamespaceOnSave)
{
    if (!haveOpenpyxl()) GTEST_SKIP() << "python3-openpyxl missing";
    const std::string path = file("drawn.xlsx");
    python(folder, R"(import sys, openpyxl
from openpyxl.chart import BarChart, Reference
from openpyxl.drawing.image import Image
from PIL import Image as PILImage
wb = openpyxl.Workbook(); ws = wb.active
for i in range(1, 5): ws.append([i, i * i])
chart = BarChart(); chart.add_data(Reference(ws, min_col=2, min_row=1, max_row=4)); ws.add_chart(chart, 'D2')
PILImage.new('RGB', (8, 6), (255, 0, 0)).save(sys.argv[1] + '.png')
ws.add_image(Image(sys.argv[1] + '.png'), 'D20')
wb.save(sys.argv[1])
)", path);
    // openpyxl writes its drawing with a default namespace, no prefix.
    const char* kAnchors = R"(import sys, zipfile, xml.etree.ElementTree as ET
D = '{http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing}'
root = ET.fromstring(zipfile.ZipFile(sys.argv[1]).read('xl/drawings/drawing1.xml'))
print(sorted(c.tag.replace(D, 'xdr:') for c in root), sum(1 for _ in root.iter(D + 'pic')), sum(1 for _ in root.iter(D + 'graphicFrame')))
)";
    const std::string anchors = "['xdr:oneCellAnchor', 'xdr:oneCellAnchor'] 1 1";
    ASSERT_NE(python(folder, kAnchors, path).find(anchors), std::string::npos);
    const char* kDrawing = "import sys, zipfile\nsys.stdout.write(zipfile.ZipFile(sys.argv[1]).read('xl/drawings/drawing1.xml').decode())\n";
    ASSERT_NE(python(folder, kDrawing, path).find("wsDr xmlns=\""), std::string::npos);

    const int32_t id = excel::open(package, path, "w");
    excel::setCell(id, 6, 1, text("changed"), "Default");
    excel::close(package, id);
    // Read namespace-aware, the anchors and their pictures and frames are still drawing elements.
    EXPECT_NE(python(folder, kAnchors, path).find(anchors), std::string::npos);
    EXPECT_NE(python(folder, kLint, path).find("lint ok"), std::string::npos);
    EXPECT_NE(python(folder, R"(import sys, openpyxl
ws = openpyxl.load_workbook(sys.argv[1]).active
print('images', len(ws._images), 'charts', len(ws._charts), ws['A6'].value)
)", path).find("images 1 charts 1 changed"), std::string::npos);
    // A second open and close changes no byte of the drawing.
    const std::string again = file("again.xlsx");
    std::filesystem::copy_file(path, again);
    excel::close(package, excel::open(package, again, "w"));
    EXPECT_EQ(python(folder, kDrawing, path), python(folder, kDrawing, again));

    // LibreOffice, in a profile of its own, finds the picture and the chart in the saved file.
    if (runCommand("command -v soffice").status != 0) GTEST_SKIP() << "LibreOffice missing";
    const CommandResult converted = runCommand("cd '" + folder.string() + "' && soffice -env:UserInstallation=file://" + folder.string() +
                                               "/profile --headless --convert-to fods drawn.xlsx");
    const std::string flat = fileBytes(file("drawn.fods"));
    ASSERT_FALSE(flat.empty()) << converted.output;
    EXPECT_NE(flat.find("<draw:image"), std::string::npos) << "no picture";
    EXPECT_NE(flat.find("<draw:object"), std::string::npos) << "no chart";
}

TEST_F(ForeignWorkbooksTest, StylesReadAreNamedByTheirPositions)
{
    if (!haveOpenpyxl()) GTEST_SKIP() << "python3-openpyxl missing";
    const std::string path = file("styled.xlsx");
    python(folder, R"(import sys, openpyxl
from openpyxl.styles import Font, PatternFill
wb = openpyxl.Workbook(); ws = wb.active
ws['A1'] = 'bold'; ws['A1'].font = Font(bold=True)
ws['A2'] = 'filled'; ws['A2'].fill = PatternFill('solid', fgColor='FFCC00')
wb.save(sys.argv[1])
)", path);
    const int32_t id = excel::open(package, path, "w");
    EXPECT_EQ(excel::listStyles(id), (std::vector<std::string>{"Default", "Style2", "Style3"}));
    EXPECT_EQ(excel::getCellStyle(id, 1, 1), "Style2");
    EXPECT_EQ(excel::getCellStyle(id, 2, 1), "Style3");
    // A script names them as listed.
    excel::setCell(id, 3, 1, text("again"), "Style3");
    excel::close(package, id);
    const std::string back = python(folder, R"(import sys, openpyxl
ws = openpyxl.load_workbook(sys.argv[1]).active
print(ws['A1'].font.b, ws['A2'].fill.fgColor.rgb, ws['A3'].value, ws['A3'].fill.fgColor.rgb)
)", path);
    EXPECT_NE(back.find("True 00FFCC00 again 00FFCC00"), std::string::npos) << back;
    EXPECT_NE(python(folder, kLint, path).find("lint ok"), std::string::npos);
}

TEST_F(ForeignWorkbooksTest, AColourScaleWithoutItsColoursIsRefusedAndTheFileStaysValid)
{
    if (!haveOpenpyxl()) GTEST_SKIP() << "python3-openpyxl missing";
    const int32_t id = create("scale.xlsx");
    for (int32_t row = 1; row <= 10; ++row) excel::setCell(id, row, 3, integer(row), "Default");
    EXPECT_THROW(excel::setConditionalFormatting(id, nlohmann::json::parse(R"({"Type":"ThreeColorSliding","TargetRange":"C1:C10","MinType":"Percentile"})")),
                 std::invalid_argument);
    excel::setConditionalFormatting(id, nlohmann::json::parse(
        R"({"Type":"ThreeColorSliding","TargetRange":"C1:C10","MinType":"Percentile","MinColor":"F8696B","MediumColor":"FFEB84","MaxColor":"63BE7B"})"));
    excel::close(package, id);
    // openpyxl drops a rule it cannot read with a warning: warnings are errors here.
    EXPECT_NE(python(folder, R"(import sys, warnings, openpyxl
warnings.simplefilter('error')
ws = openpyxl.load_workbook(sys.argv[1]).active
print([(str(r.sqref), [len(x.colorScale.color) for x in r.rules]) for r in ws.conditional_formatting])
)", file("scale.xlsx")).find("[('C1:C10', [3])]"), std::string::npos);
    EXPECT_NE(python(folder, kLint, file("scale.xlsx")).find("lint ok"), std::string::npos);
}

TEST_F(ForeignWorkbooksTest, ABlankCellWrittenWithAStyleIsSavedWithIt)
{
    if (!haveOpenpyxl()) GTEST_SKIP() << "python3-openpyxl missing";
    const int32_t id = create("blank.xlsx");
    excel::addStyleWithOptions(id, "Box", nlohmann::json::parse(R"({"FillColor":"FFCC00","Borders":{"Top":"thin","Bottom":"thin"}})"));
    excel::setCell(id, 1, 1, text(""), "Box");
    excel::setCell(id, 2, 2, text(""), "Default");
    excel::setCell(id, 3, 1, text("text"), "Box");
    excel::setCell(id, 3, 1, text(""), "Box");  // a text emptied again
    EXPECT_EQ(excel::getCell(id, 1, 1), "");
    EXPECT_EQ(excel::getCellStyle(id, 1, 1), "Box");
    excel::close(package, id);
    const std::string path = file("blank.xlsx");
    EXPECT_NE(python(folder, R"(import sys, openpyxl
ws = openpyxl.load_workbook(sys.argv[1]).active
for ref in ('A1', 'B2', 'A3'):
    c = ws[ref]
    print(ref, c.value, c.fill.fill_type, c.fill.fgColor.rgb, c.border.top.style, c.border.bottom.style)
)", path).find("A1 None solid FFFFCC00 thin thin\nB2 None None 00000000 None None\nA3 None solid FFFFCC00 thin thin"),
              std::string::npos);
    const std::string sheet = python(folder, "import sys, zipfile\nsys.stdout.write(zipfile.ZipFile(sys.argv[1]).read('xl/worksheets/sheet1.xml').decode())\n", path);
    EXPECT_NE(sheet.find("<c r=\"A1\" s=\"1\"/>"), std::string::npos) << sheet;
    EXPECT_NE(sheet.find("<c r=\"B2\"/>"), std::string::npos) << sheet;
    EXPECT_NE(sheet.find("<c r=\"A3\" s=\"1\"/>"), std::string::npos) << sheet;
    EXPECT_NE(python(folder, kLint, path).find("lint ok"), std::string::npos);
}

TEST_F(ForeignWorkbooksTest, StrayColumnRangesArePassedOver)
{
    if (!haveOpenpyxl()) GTEST_SKIP() << "python3-openpyxl missing";
    // Before the sheet, after it, backwards, empty, beyond any int: ignored; one running past the last
    // column ends there.
    const struct {
        const char* cols;
        const char* widths;  // the ranges of custom width openpyxl reads back
    } cases[] = {
        {R"(<col min="-3" max="7" width="12"/><col min="2" max="3" width="15" customWidth="1"/>)", "[(2, 3, 15.0)]"},
        {R"(<col min="2" max="2000000000" width="15" customWidth="1"/>)", "[(2, 16384, 15.0)]"},
        {R"(<col min="3" max="2" width="9"/><col min="0" max="0" width="9"/><col min="99999999999" max="99999999999" width="9"/><col min="2" max="2" width="15" customWidth="1"/>)",
         "[(2, 2, 15.0)]"},
        {R"(<col min="16385" max="16390" width="9"/><col min="-99999999999" max="3" width="9"/><col min="2" max="3" width="15" customWidth="1"/>)",
         "[(2, 3, 15.0)]"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cols);
        const std::string path = file("cols" + std::to_string(++n) + ".xlsx");
        python(folder, std::string(kHandPackage) + "build(sys.argv[1], '<cols>" + c.cols +
                           "</cols><sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"D1\"><v>4</v></c></row></sheetData>')\n",
               path);
        const int32_t id = excel::open(package, path, "w");
        EXPECT_EQ(excel::getCell(id, 1, 4), "4.000000");
        excel::close(package, id);
        EXPECT_NE(python(folder, kLint, path).find("lint ok"), std::string::npos);
        const std::string widths = python(folder, R"(import sys, zipfile, openpyxl
ws = openpyxl.load_workbook(sys.argv[1]).active
print(sorted((d.min, d.max, d.width) for d in ws.column_dimensions.values() if d.customWidth))
part = zipfile.ZipFile(sys.argv[1]).read('xl/worksheets/sheet1.xml').decode()
print(part[part.find('<cols'):part.find('</cols>')])
)", path);
        EXPECT_EQ(widths.rfind(c.widths, 0), 0u) << widths;
    }
}

TEST_F(ForeignWorkbooksTest, InvalidUtf8ReadBecomesTheReplacementCharacter)
{
    if (!haveOpenpyxl()) GTEST_SKIP() << "python3-openpyxl missing";
    const std::string path = file("bytes.xlsx");
    // FF FE in a shared text, a lone continuation byte and a cut sequence in an inline text.
    python(folder, std::string(kHandPackage) + R"(build(sys.argv[1], b'<sheetData><row r="1"><c r="A1" t="s"><v>0</v></c>'
  b'<c r="B1" t="inlineStr"><is><t>x\x80y\xe2\x82</t></is></c><c r="C1" t="s"><v>1</v></c></row></sheetData>',
  b'<si><t>a\xff\xfeb</t></si><si><t>\xc3\xa9t\xc3\xa9</t></si>')
)",
           path);
    const int32_t id = excel::open(package, path, "w");
    EXPECT_EQ(excel::getCell(id, 1, 1), "a\xEF\xBF\xBD\xEF\xBF\xBD" "b");
    EXPECT_EQ(excel::getCell(id, 1, 2), "x\xEF\xBF\xBDy\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_EQ(excel::getCell(id, 1, 3), "\xC3\xA9t\xC3\xA9");  // valid texts stay as they were
    excel::close(package, id);
    EXPECT_NE(python(folder, kLint, path).find("lint ok"), std::string::npos);
    EXPECT_NE(python(folder, R"(import sys, openpyxl
ws = openpyxl.load_workbook(sys.argv[1]).active
print(ascii([ws[k].value for k in ('A1', 'B1', 'C1')]))
)", path).find(R"(['a\ufffd\ufffdb', 'x\ufffdy\ufffd\ufffd', '\xe9t\xe9'])"), std::string::npos);

    std::string text = "ok \xC3\xA9 \xFF\xFE \xE2\x82 \xF0\x9F\x98\x80 \xED\xA0\x80 \xC0\xAF";
    repairUtf8Text(text);
    EXPECT_EQ(text, "ok \xC3\xA9 \xEF\xBF\xBD\xEF\xBF\xBD \xEF\xBF\xBD\xEF\xBF\xBD \xF0\x9F\x98\x80 "
                    "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD \xEF\xBF\xBD\xEF\xBF\xBD");
}

// A field of /proc/self/status in KiB (VmRSS, VmHWM).
long statusKib(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0) return std::strtol(line.c_str() + std::strlen(field) + 1, nullptr, 10);
    return -1;
}

// The peak resident memory a child process reaches while it does the work, above what it held when it
// began, in KiB; -1 when the work failed.
template <typename Work>
long peakGrowthKib(Work work)
{
    int channel[2];
    if (pipe(channel) != 0) return -1;
    const pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again from what is resident now
        const long before = statusKib("VmRSS:");
        long growth = -1;
        try {
            work();
            growth = statusKib("VmHWM:") - before;
        } catch (...) {
        }
        (void)!write(channel[1], &growth, sizeof growth);
        _exit(0);
    }
    close(channel[1]);
    long growth = -1;
    if (read(channel[0], &growth, sizeof growth) != static_cast<ssize_t>(sizeof growth)) growth = -1;
    close(channel[0]);
    waitpid(child, nullptr, 0);
    return growth;
}

TEST_F(ForeignWorkbooksTest, AFarRightCellWidensItsOwnRowOnly)
{
    // About 20 KiB zipped: a cell at XFD1, then 3,000 rows of one cell.
    const std::string path = file("wide.xlsx");
    python(folder, std::string(kHandPackage) + R"(rows = '<row r="1"><c r="XFD1"><v>1</v></c></row>' + ''.join('<row r="%d"><c r="A%d"><v>%d</v></c></row>' % (r, r, r) for r in range(2, 3002))
build(sys.argv[1], '<sheetData>' + rows + '</sheetData>')
)", path);
    EXPECT_LT(std::filesystem::file_size(path), 64u * 1024);
    const long growth = peakGrowthKib([&] {
        const int32_t id = excel::open(package, path, "r");
        if (excel::getCell(id, 3001, 1) != "3001.000000") throw std::runtime_error("wrong value");
        excel::close(package, id);
    });
    EXPECT_GE(growth, 0) << "the open failed";
    EXPECT_LT(growth, 128 * 1024) << "KiB";

    // The budget counts the cells that exist; the written file is the same as one of a dense grid.
    const int32_t id = excel::open(package, path, "w");
    const Workbook& workbook = workbooks[static_cast<size_t>(id >> 16)];
    EXPECT_EQ(workbook.heldCells, 1 + 3000);
    excel::close(package, id);
    if (haveOpenpyxl()) {
        EXPECT_NE(python(folder, R"(import sys, openpyxl
ws = openpyxl.load_workbook(sys.argv[1]).active
print(ws.max_row, ws.max_column, ws['XFD1'].value, ws['A3001'].value)
)", path).find("3001 16384 1 3001"), std::string::npos);
    }
    EXPECT_NE(python(folder, kLint, path).find("lint ok"), std::string::npos);

    // From a script: (1, 16384) then (500, 1).
    const int32_t created = create("script.xlsx");
    excel::setCell(created, 1, 16384, integer(1), "Default");
    excel::setCell(created, 500, 1, integer(2), "Default");
    const Workbook& made = workbooks[static_cast<size_t>(created >> 16)];
    EXPECT_EQ(made.heldCells, 2);
    EXPECT_EQ(made.sheets[0].rows[499].size(), 1u);
    EXPECT_EQ(excel::getCellStyle(created, 500, 9), "Default");  // inside the grid: a blank cell of the default style
    excel::close(package, created);
}

// Rows keep the widths a dense grid gave them (the spans written), through writes and row and column
// operations: a row added takes the column count of its time, a row lengthened the count then.
TEST_F(ForeignWorkbooksTest, RowSpansFollowTheGridsHistory)
{
    const int32_t id = create("spans.xlsx");
    Worksheet& sheet = workbooks[0].sheets[0];
    auto spans = [&sheet] {
        const std::string part = writeWorksheetPart(sheet);
        std::string found;
        for (size_t at = part.find("spans=\""); at != std::string::npos; at = part.find("spans=\"", at + 1))
            found += part.substr(at + 7, part.find('"', at + 7) - at - 7) + " ";
        return found;
    };
    excel::setCell(id, 1, 1, integer(1), "Default");
    excel::setCell(id, 1, 5, integer(1), "Default");  // rows 2 to 50 were added with one column
    excel::setCell(id, 3, 2, integer(1), "Default");  // lengthened while the count is 5
    EXPECT_EQ(spans(), "1:5 1:1 1:5 ");
    excel::setCell(id, 2, 1, integer(1), "Default");  // inside its width: unchanged
    excel::setCell(id, 60, 1, integer(1), "Default");  // rows 51 to 100 take the count 5
    EXPECT_EQ(spans().substr(0, 16), "1:5 1:1 1:5 1:1 ");
    EXPECT_EQ(spans().substr(4 * 50, 8), "1:5 1:5 ");
    deleteRows(id, 4, 60);
    EXPECT_EQ(spans(), "1:5 1:1 1:5 ");
    insertColumns(id, 1, 2, true);
    EXPECT_EQ(spans(), "1:7 1:3 1:7 ");
    insertRows(id, 2, 1, true);  // beside row 2: its width
    EXPECT_EQ(spans(), "1:7 1:3 1:3 1:7 ");
    deleteColumns(id, 1, 3);
    EXPECT_EQ(spans(), "1:4 1:1 1:1 1:4 ");
    shiftCells(id, 2, 2, 1, 4, true);
    EXPECT_EQ(spans(), "1:6 1:1 1:1 1:6 ");
    shiftCells(id, 4, 2, 1, 4, false);
    EXPECT_EQ(spans(), "1:4 1:1 1:1 1:4 ");
    excel::close(package, id);
}

}  // namespace
