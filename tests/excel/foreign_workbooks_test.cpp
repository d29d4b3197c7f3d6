// Workbooks of other tools and odd files opened, changed and saved: openpyxl's drawings keep their namespace
// (LibreOffice still sees the picture and the chart), styles read are numbered from the list's positions, a
// blank styled cell is saved, stray col elements are passed over, invalid UTF-8 becomes U+FFFD, and rows are
// held sparsely so a far-right cell costs itself only; formula results and typed values read from a file stay
// while what the formulas read is unchanged, what names cells (names, arrays, comments, links, validations,
// filters, charts) follows row and column moves, a formula keeps #REF! for a deleted cell, and fonts without a
// name or size are saved as read.
// Each saved file is read back by openpyxl and checked by xmllint.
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

#ifdef ZEV_HAVE_XLSXWRITER
#include <xlsxwriter.h>
#endif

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

// The workbook as LibreOffice saves it, every formula computed, in lo/ beside it; LibreOffice runs with a
// profile of the test's own, and `output` gets what it said.
std::string savedByLibreOffice(const std::filesystem::path& folder, const std::string& name, std::string& output)
{
    output = runCommand("cd '" + folder.string() + "' && mkdir -p lo && soffice -env:UserInstallation=file://" +
                        folder.string() + "/profile --headless --convert-to xlsx --outdir lo '" + name + "'")
                 .output;
    return (folder / "lo" / name).string();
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

#ifdef ZEV_HAVE_XLSXWRITER
// An xlsxwriter workbook of the sheets "Data", holding 1, 2 and 3 in A1:A3, and "Other", for formulas to add.
lxw_workbook* dataAndOtherSheets(const std::string& path, lxw_worksheet*& data, lxw_worksheet*& other)
{
    lxw_workbook* book = workbook_new(path.c_str());
    data = workbook_add_worksheet(book, "Data");
    other = workbook_add_worksheet(book, "Other");
    for (int r = 0; r < 3; ++r) worksheet_write_number(data, static_cast<lxw_row_t>(r), 0, r + 1, nullptr);
    return book;
}
#endif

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
    EXPECT_EQ(excel::getCell(id, 1, 2), "x\xEF\xBF\xBDy\xEF\xBF\xBD");  // a cut sequence is one bad sequence
    EXPECT_EQ(excel::getCell(id, 1, 3), "\xC3\xA9t\xC3\xA9");  // valid texts stay as they were
    excel::close(package, id);
    EXPECT_NE(python(folder, kLint, path).find("lint ok"), std::string::npos);
    EXPECT_NE(python(folder, R"(import sys, openpyxl
ws = openpyxl.load_workbook(sys.argv[1]).active
print(ascii([ws[k].value for k in ('A1', 'B1', 'C1')]))
)", path).find(R"(['a\ufffd\ufffdb', 'x\ufffdy\ufffd', '\xe9t\xe9'])"), std::string::npos);

    std::string text = "ok \xC3\xA9 \xFF\xFE \xE2\x82 \xF0\x9F\x98\x80 \xED\xA0\x80 \xC0\xAF";
    repairUtf8Text(text);
    // As Python decodes them: a byte that leads nothing one each, a cut sequence one, a surrogate and an
    // overlong form one a byte.
    EXPECT_EQ(text, "ok \xC3\xA9 \xEF\xBF\xBD\xEF\xBF\xBD \xEF\xBF\xBD \xF0\x9F\x98\x80 "
                    "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD \xEF\xBF\xBD\xEF\xBF\xBD");
    std::ofstream(folder / "bad.txt", std::ios::binary) << "ok \xC3\xA9 \xFF\xFE \xE2\x82 \xF0\x9F\x98\x80 \xED\xA0\x80 \xC0\xAF";
    EXPECT_EQ(text, python(folder, "import sys\nsys.stdout.buffer.write(open(sys.argv[1], 'rb').read()"
                                   ".decode('utf-8', 'replace').encode('utf-8'))\n", (folder / "bad.txt").string()));
}

// LibreOffice computes the formulas of an openpyxl file and stores their results with their types; opened,
// changed in another cell and saved, the file keeps them while the formulas are the ones read, so a reader that
// does not compute sees them. A formula a script writes, or a move rewrites, has none.
TEST_F(ForeignWorkbooksTest, FormulaResultsOfAReadFileAreKeptWithTheirTypes)
{
    if (!haveOpenpyxl()) GTEST_SKIP() << "python3-openpyxl missing";
    if (runCommand("command -v soffice").status != 0) GTEST_SKIP() << "LibreOffice missing";
    python(folder, R"(import sys, openpyxl
wb = openpyxl.Workbook(); ws = wb.active
ws['A1'] = 21; ws['B1'] = '=A1*2'; ws['C1'] = '="x"&A1'; ws['D1'] = '=A1>2'; ws['E1'] = '=NA()'; ws['F1'] = '=1+1'
wb.save(sys.argv[1])
)", file("made.xlsx"));
    std::string converted;
    const std::string path = savedByLibreOffice(folder, "made.xlsx", converted);
    ASSERT_TRUE(std::filesystem::exists(path)) << converted;
    const char* kCached = R"(import sys, openpyxl
ws = openpyxl.load_workbook(sys.argv[1], data_only=True).active
print([ws.cell(row=r, column=c).value for r in (1, 2) for c in range(1, 7)])
)";
    const std::string made = python(folder, kCached, path);
    ASSERT_NE(made.find("[21, 42, 'x21', True, '#N/A', 2, None"), std::string::npos) << made;

    const int32_t id = excel::open(package, path, "w");
    // Each result reads as its value: the number, the text, the boolean as its number, the error as its text.
    EXPECT_EQ(excel::getCell(id, 1, 2), "42.000000");
    EXPECT_EQ(excel::getCell(id, 1, 3), "x21");
    EXPECT_EQ(excel::getCell(id, 1, 4), "1.000000");
    EXPECT_EQ(excel::getCell(id, 1, 5), "#N/A");
    EXPECT_EQ(excel::getCellFormula(id, 1, 3), "\"x\"&A1");
    excel::setCell(id, 3, 1, text("other"), "Default");
    excel::close(package, id);
    const std::string saved = python(folder, kCached, path);
    EXPECT_NE(saved.find("[21, 42, 'x21', True, '#N/A', 2, None"), std::string::npos) << saved;
    EXPECT_NE(python(folder, kLint, path).find("lint ok"), std::string::npos);

    // A formula written by a script has no result, the same text too; a row inserted above rewrites the
    // formulas that name moved cells, and only those lose theirs.
    const int32_t again = excel::open(package, path, "w");
    excel::setCellFormula(again, 1, 2, "A1*2", "Default");
    insertRows(again, 1, 1, true);
    EXPECT_EQ(excel::getCellFormula(again, 2, 3), "\"x\"&A2");
    excel::close(package, again);
    const std::string moved = python(folder, kCached, path);
    EXPECT_NE(moved.find("[None, None, None, None, None, None, 21, None, None, None, '#N/A', 2]"), std::string::npos) << moved;
    EXPECT_NE(python(folder, R"(import sys, openpyxl
ws = openpyxl.load_workbook(sys.argv[1]).active
print([ws.cell(row=2, column=c).value for c in range(2, 7)])
)", path).find("['=A2*2', '=\"x\"&A2', '=A2>2', '=NA()', '=1+1']"), std::string::npos);
}

// Texts, ISO dates and errors stored in the cell itself (t="str", "d", "e") read as what they are, beside
// numbers, shared texts and booleans, and go back to the file as they were read.
TEST_F(ForeignWorkbooksTest, ValuesStoredWithTheirTypeReadAsThatType)
{
    if (!haveOpenpyxl()) GTEST_SKIP() << "python3-openpyxl missing";
    const std::string path = file("typed.xlsx");
    python(folder, std::string(kHandPackage) + R"(build(sys.argv[1], '<sheetData><row r="1">'
  '<c r="A1" t="str"><v>lonely str</v></c><c r="B1" t="d"><v>2024-02-29T00:00:00</v></c><c r="C1" t="e"><v>#N/A</v></c>'
  '<c r="D1" t="b"><f>A1&gt;2</f><v>1</v></c><c r="E1" t="str"><f>"x"&amp;A1</f><v>x21</v></c>'
  '<c r="F1" t="d"><v>2024-02-29T10:30:15</v></c><c r="G1" t="d"><v>10:30:00</v></c><c r="H1" t="d"><v>2024-13-01</v></c>'
  '<c r="I1" t="b"><v>0</v></c><c r="J1"><v>2.5</v></c><c r="K1" t="s"><v>0</v></c><c r="L1" t="str"><f>""</f><v></v></c>'
  '</row></sheetData>', b'<si><t>shared</t></si>')
)", path);
    const int32_t id = excel::open(package, path, "w");
    const std::vector<std::string> expected = {"lonely str", "29.02.2024", "#N/A", "1.000000", "x21", "29.02.2024 10:30:15",
                                               "10:30:00", "2024-13-01", "0.000000", "2.500000", "shared", ""};
    EXPECT_EQ(excel::getColumns(id, 1, 1, 12), expected);
    excel::setCell(id, 2, 1, integer(7), "Default");
    excel::close(package, id);
    EXPECT_NE(python(folder, kLint, path).find("lint ok"), std::string::npos);
    const std::string back = python(folder, R"(import sys, openpyxl
ws = openpyxl.load_workbook(sys.argv[1], data_only=True).active
print([ws.cell(row=1, column=c).value for c in range(1, 13)])
)", path);
    EXPECT_NE(back.find("['lonely str', datetime.datetime(2024, 2, 29, 0, 0), '#N/A', True, 'x21', datetime.datetime(2024, 2, 29, 10, 30, 15), "
                        "datetime.time(10, 30), '2024-13-01', False, 2.5, 'shared', None"),
              std::string::npos)
        << back;
    // Read again, the same texts.
    const int32_t reread = excel::open(package, path, "r");
    EXPECT_EQ(excel::getColumns(reread, 1, 1, 12), expected);
    excel::close(package, reread);
}

// What an openpyxl file holds beside its cells and names cells follows them when rows and columns move: a
// defined name, an array formula's range, a link, validations (their formulas too), the autofilter and
// comments. What cannot follow refuses the operation, and nothing changes.
TEST_F(ForeignWorkbooksTest, NamesArraysLinksValidationsAndFiltersFollowTheirCells)
{
    if (!haveOpenpyxl()) GTEST_SKIP() << "python3-openpyxl missing";
    const char* kMake = R"(import sys, openpyxl
from openpyxl.workbook.defined_name import DefinedName
from openpyxl.worksheet.datavalidation import DataValidation
from openpyxl.comments import Comment
wb = openpyxl.Workbook(); ws = wb.active; ws.title = 'Data'
for r in range(1, 6): ws.cell(row=r, column=1, value=r * 2 if r == 5 else r)
wb.defined_names.append(DefinedName('Total', attr_text='Data!$A$5'))
ws['B1'] = '=Total*2'
ws['C1'] = '=A1:A2*2'; ws.formula_attributes['C1'] = {'t': 'array', 'ref': 'C1:C2'}
ws['D2'] = 'link'; ws['D2'].hyperlink = 'https://example.com/'
v = DataValidation(type='list', formula1='"a,b"'); ws.add_data_validation(v); v.add('E3')
w = DataValidation(type='list', formula1='$A$1:$A$5'); ws.add_data_validation(w); w.add('E4:E5')
ws.auto_filter.ref = 'A1:E5'
if len(sys.argv) > 2: ws['A1'].comment = Comment('note', 'me')
wb.save(sys.argv[1])
)";
    const char* kRead = R"(import sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1]); ws = wb['Data']
print('name', [d.attr_text for d in wb.defined_names.definedName if d.name == 'Total'][0])
print('array', [(k, v.get('ref'), ws[k].value) for k, v in sorted(ws.formula_attributes.items()) if v.get('t') == 'array'])
print('links', [(c.coordinate, c.hyperlink.target) for row in ws.iter_rows() for c in row if c.hyperlink])
print('validations', sorted((str(v.sqref), v.formula1) for v in ws.data_validations.dataValidation))
print('filter', ws.auto_filter.ref)
print('B', [(c.coordinate, c.value) for c in ws['B'] if c.value])
)";
    const std::string path = file("objects.xlsx");
    python(folder, kMake, path);
    const int32_t id = excel::open(package, path, "w");
    insertRows(id, 1, 2, true);
    EXPECT_EQ(excel::getCell(id, 7, 1), "10.000000");
    excel::close(package, id);
    EXPECT_NE(python(folder, kLint, path).find("lint ok"), std::string::npos);
    const std::string moved = python(folder, kRead, path);
    EXPECT_NE(moved.find("name Data!$A$7\n"
                         "array [('C3', 'C3:C4', '=A3:A4*2')]\n"
                         "links [('D4', 'https://example.com/')]\n"
                         "validations [('E5', '\"a,b\"'), ('E6:E7', '$A$3:$A$7')]\n"
                         "filter A3:E7\n"
                         "B [('B3', '=Total*2')]\n"),
              std::string::npos)
        << moved;
    // LibreOffice computes the name and the array on their new cells.
    if (runCommand("command -v soffice").status == 0) {
        const CommandResult csv = runCommand("cd '" + folder.string() + "' && soffice -env:UserInstallation=file://" +
                                             file("profile") + " --headless --convert-to csv objects.xlsx");
        EXPECT_EQ(zevtest::readFile(file("objects.csv")), ",,,\n,,,\n1,20,2,\n2,,4,link\n3,,,\n4,,,\n10,,,\n")
            << csv.output;
    }

    // Deleting rows moves them back; a delete that cuts into the array, or removes the named cell, is refused.
    const int32_t back = excel::open(package, path, "w");
    deleteRows(back, 1, 2);
    EXPECT_NE(errorOf([&] { deleteRows(back, 2, 2); }).find("the array formula C1:C2 would be cut"), std::string::npos);
    EXPECT_NE(errorOf([&] { deleteRows(back, 5, 5); }).find("the defined name Total names cells that it removes"), std::string::npos);
    EXPECT_EQ(excel::getCell(back, 5, 1), "10.000000");
    excel::close(package, back);
    EXPECT_NE(python(folder, kRead, path).find("name Data!$A$5\narray [('C1', 'C1:C2', '=A1:A2*2')]\nlinks [('D2', 'https://example.com/')]\n"
                                               "validations [('E3', '\"a,b\"'), ('E4:E5', '$A$1:$A$5')]\nfilter A1:E5\n"),
              std::string::npos);

    // A comment goes with its cell, in the comments part and in the drawing that shows it; deleting its cell
    // is refused.
    const std::string commented = file("commented.xlsx");
    python(folder, kMake, commented + " comment");
    const int32_t noted = excel::open(package, commented, "w");
    insertRows(noted, 1, 1, true);
    shiftCells(noted, 1, 2, 2, 6, true);
    EXPECT_NE(errorOf([&] { deleteRows(noted, 2, 2); }).find("the comment on C2 of Data would be deleted with its cell"),
              std::string::npos);
    EXPECT_EQ(excel::getCell(noted, 2, 3), "1.000000");
    excel::close(package, noted);
    const std::string notes = python(folder, R"(import sys, re, zipfile, openpyxl
ws = openpyxl.load_workbook(sys.argv[1])['Data']
print([(c.coordinate, c.comment.text) for row in ws.iter_rows() for c in row if c.comment])
z = zipfile.ZipFile(sys.argv[1])
vml = [z.read(n).decode() for n in z.namelist() if n.endswith('.vml')][0]
print(re.findall(r'<(?:\w+:)?Row>(\d+)<', vml), re.findall(r'<(?:\w+:)?Column>(\d+)<', vml))
)", commented);
    EXPECT_NE(notes.find("[('C2', 'note')]\n['1'] ['2']"), std::string::npos) << notes;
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

// Two columns far apart in the same rows hold their cells and none between them: 20,001 rows down columns 1
// and 2,000 cost about what the same rows in columns 1 and 2 do, and the saved file is the one a dense grid
// gave.
TEST_F(ForeignWorkbooksTest, FarApartColumnsInTheSameRowsHoldOnlyTheirCells)
{
    std::vector<RuntimeValue> values;
    for (int32_t k = 1; k <= 20001; ++k) values.push_back(integer(k));
    const long growth = peakGrowthKib([&] {
        const int32_t id = create("pair.xlsx");
        excel::setRows(id, 1, 1, values, "Default");
        excel::setRows(id, 1, 2000, values, "Default");
        if (workbooks[static_cast<size_t>(id >> 16)].heldCells != 40002) throw std::runtime_error("cells held");
        excel::close(package, id);
    });
    EXPECT_GE(growth, 0) << "the writes failed";
    EXPECT_LT(growth, 128 * 1024) << "KiB";
    const int32_t edges = create("edges.xlsx");
    excel::setRows(edges, 1, 16384, std::vector<RuntimeValue>(values.begin(), values.begin() + 1220), "Default");
    excel::setRows(edges, 1, 1, std::vector<RuntimeValue>(values.begin(), values.begin() + 1220), "Default");
    EXPECT_EQ(workbooks[0].heldCells, 2440);
    EXPECT_EQ(excel::getCell(edges, 1220, 16384), "1220.000000");
    EXPECT_EQ(excel::getCell(edges, 1220, 8000), "");
    excel::close(package, edges);

    // Each row spans the sheet and writes its two cells, whichever column was written first.
    const int32_t first = create("first.xlsx"), second = create("second.xlsx");
    const std::vector<RuntimeValue> three(values.begin(), values.begin() + 3);
    excel::setRows(first, 1, 1, three, "Default");
    excel::setRows(first, 1, 2000, three, "Default");
    excel::setRows(second, 1, 2000, three, "Default");
    excel::setRows(second, 1, 1, three, "Default");
    const std::string part = writeWorksheetPart(workbooks[0].sheets[0]);
    EXPECT_EQ(part, writeWorksheetPart(workbooks[1].sheets[0]));
    EXPECT_NE(part.find("<row r=\"2\" spans=\"1:2000\" x14ac:dyDescent=\"0.2\">\n            <c r=\"A2\">\n                <v>2</v>\n"
                        "            </c>\n            <c r=\"BXX2\">\n                <v>2</v>\n            </c>\n        </row>"),
              std::string::npos)
        << part;
    excel::close(package, first);
    excel::close(package, second);
    if (haveOpenpyxl()) {
        EXPECT_NE(python(folder, "import sys, openpyxl\nws = openpyxl.load_workbook(sys.argv[1]).active\nprint(ws.max_row, ws.max_column, ws['A3'].value, ws['BXX3'].value)\n",
                         file("first.xlsx")).find("3 2000 3 3"),
                  std::string::npos);
    }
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

// A result a file holds for a formula stays only while the cells it reads keep their values: a written cell
// takes the results of the formulas that read it, directly or through another formula, and of those whose
// cells cannot be told, and the file then asks to be computed on load. LibreOffice wrote the file (computing
// the results) and computes the saved one; the results of formulas that read nothing written stay.
TEST_F(ForeignWorkbooksTest, AResultReadGoesWhenACellItReadsIsWritten)
{
    if (!haveOpenpyxl()) GTEST_SKIP() << "python3-openpyxl missing";
    if (runCommand("command -v soffice").status != 0) GTEST_SKIP() << "LibreOffice missing";
    python(folder, R"(import sys, openpyxl
from openpyxl.workbook.defined_name import DefinedName
wb = openpyxl.Workbook(); ws = wb.active; ws.title = 'Data'
ws.append(['Qty', 'Price', 'Value', 'Next', 'Total', 'Other', 'Indirect', 'Named', 'Fixed'])
ws.append([2, 10, '=A2*B2', '=C2+1', '=SUM(C2:D2)', '=A4*3', '=INDIRECT("A4")', '=Price*2', '=1+1'])
ws['A4'] = 7
wb.defined_names.append(DefinedName('Price', attr_text='Data!$B$2'))
wb.save(sys.argv[1])
)", file("made.xlsx"));
    std::string converted;
    const std::string path = savedByLibreOffice(folder, "made.xlsx", converted);
    ASSERT_TRUE(std::filesystem::exists(path)) << converted;
    // The results openpyxl finds, and whether the workbook part asks to compute on load (openpyxl takes a
    // missing attribute for yes).
    const char* kCached = R"py(import sys, re, zipfile, openpyxl
wb = openpyxl.load_workbook(sys.argv[1], data_only=True)
part = zipfile.ZipFile(sys.argv[1]).read('xl/workbook.xml').decode()
print([c.value for c in wb.active[2]], re.findall(r'fullCalcOnLoad="(\w+)"', part))
)py";
    const std::string made = python(folder, kCached, path);
    ASSERT_NE(made.find("[2, 10, 20, 21, 41, 21, 7, 20, 2] []"), std::string::npos) << made;

    const int32_t id = excel::open(package, path, "rw");
    excel::setCell(id, 2, 2, integer(20), "Default");
    excel::close(package, id);
    const std::string saved = python(folder, kCached, path);
    EXPECT_NE(saved.find("[2, 20, None, None, None, 21, None, None, 2] ['1']"), std::string::npos) << saved;
    EXPECT_NE(python(folder, kLint, path).find("lint ok"), std::string::npos);
    const CommandResult csv = runCommand("cd '" + folder.string() + "/lo' && soffice -env:UserInstallation=file://" +
                                         folder.string() + "/profile --headless --convert-to csv made.xlsx");
    const std::string values = zevtest::readFile(file("lo/made.csv"));
    EXPECT_NE(values.find("\n2,20,40,41,81,21,7,40,2\n"), std::string::npos) << values << csv.output;
}

// A move changes what the formulas it moves read as much as the others: a moved formula that reads a cell whose
// value the move changed loses its result, one that reads cells the move left as they were keeps it.
// LibreOffice wrote the file (computing the results) and computes the saved one.
TEST_F(ForeignWorkbooksTest, AMovedResultGoesWhenTheMoveChangesACellItReads)
{
    if (!haveOpenpyxl()) GTEST_SKIP() << "python3-openpyxl missing";
    if (runCommand("command -v soffice").status != 0) GTEST_SKIP() << "LibreOffice missing";
    python(folder, R"(import sys, openpyxl
wb = openpyxl.Workbook(); ws = wb.active; ws.title = 'Data'
ws['A1'] = '=ROWS(B5:B6)'; ws['A3'] = '=A1*10'; ws['B5'] = 1; ws['B6'] = 1
ws['A20'] = '=A1*10'; ws['A30'] = '=B5*5'
wb.save(sys.argv[1])
)", file("made.xlsx"));
    std::string converted;
    const std::string path = savedByLibreOffice(folder, "made.xlsx", converted);
    ASSERT_TRUE(std::filesystem::exists(path)) << converted;
    const char* kCached = R"py(import sys, openpyxl
ws = openpyxl.load_workbook(sys.argv[1], data_only=True).active
print([ws[c].value for c in sys.argv[2:]])
)py";
    const std::string made = python(folder, kCached, path + " A1 A3 A20 A30");
    ASSERT_NE(made.find("[2, 20, 20, 5]"), std::string::npos) << made;

    const int32_t id = excel::open(package, path, "rw");
    insertRows(id, 6, 1, true);  // B5:B6 becomes B5:B7, so A1 counts 3
    EXPECT_EQ(excel::getCellFormula(id, 21, 1), "A1*10");
    excel::close(package, id);
    const std::string saved = python(folder, kCached, path + " A1 A3 A21 A31");
    EXPECT_NE(saved.find("[None, None, None, 5]"), std::string::npos) << saved;
    const CommandResult csv = runCommand("cd '" + folder.string() + "/lo' && soffice -env:UserInstallation=file://" +
                                         folder.string() + "/profile --headless --convert-to csv made.xlsx");
    std::vector<std::string> lines(1);
    for (char c : zevtest::readFile(file("lo/made.csv")))
        if (c == '\n') lines.emplace_back();
        else lines.back() += c;
    ASSERT_GE(lines.size(), 31u) << csv.output;
    EXPECT_EQ(lines[0] + " " + lines[2] + " " + lines[20] + " " + lines[30], "3, 30, 30, 5,");
}

// A written cell takes the results of a long chain of formulas each reading an area that holds the one before,
// and of every formula reading the chain; those reading areas beside it keep theirs. Along a row every area
// spans the rows of every other: far more areas to look at than a check follows one by one, and still every
// result of the chain goes, and that of the cell reading its end.
TEST_F(ForeignWorkbooksTest, AChainOfAreaReadersLosesEveryResultWhenItsHeadIsWritten)
{
    if (!haveOpenpyxl()) GTEST_SKIP() << "python3-openpyxl missing";
    const struct {
        const char* name;
        const char* sheet;  // Python giving the sheet's XML as `sheet`
        const char* cached;  // Python printing the results of the chain and of the cells beside it
        int32_t row, column;  // the chain's head
        const char* before;
        const char* after;
    } cases[] = {
        {"down.xlsx",
         R"(rows = ['<row r="1"><c r="C1"><v>1</v></c><c r="E1"><f>SUM(D1:D3001)</f><v>0</v></c>'
    '<c r="F1"><f>SUM(C:C)</f><v>3001</v></c><c r="G1"><f>SUM(A1:B3001)</f><v>0</v></c><c r="H1"><f>C3000</f><v>1</v></c></row>']
rows += ['<row r="%d"><c r="C%d"><f>SUM(C%d:D%d)</f><v>1</v></c></row>' % (r, r, r - 1, r - 1) for r in range(2, 3002)]
sheet = '<sheetData>' + ''.join(rows) + '</sheetData>'
)",
         "print(sorted(set(ws.cell(row=r, column=3).value for r in range(2, 3002)), key=str), [ws[c].value for c in ('E1', 'F1', 'G1', 'H1')])",
         1, 3, "[1] [0, 3001, 0, 1]", "[None] [0, None, 0, None]"},
        {"across.xlsx",
         R"(from openpyxl.utils import get_column_letter as letter
cells = ['<c r="%s1"><f>SUM(%s1:%s2)</f><v>1</v></c>' % (letter(c), letter(c - 1), letter(c - 1)) for c in range(2, 6002)]
sheet = '<sheetData><row r="1"><c r="A1"><v>1</v></c>' + ''.join(cells) + '</row><row r="3"><c r="A3"><f>HVU1</f><v>1</v></c></row></sheetData>'
)",
         "print(sorted(set(ws.cell(row=1, column=c).value for c in range(2, 6002)), key=str), ws['A3'].value)",
         1, 1, "[1] 1", "[None] None"},
    };
    for (const auto& c : cases) {
        const std::string path = file(c.name);
        python(folder, std::string(kHandPackage) + c.sheet + "build(sys.argv[1], sheet, b'<si><t>unused</t></si>')\n", path);
        const std::string cached = std::string("import sys, openpyxl\nws = openpyxl.load_workbook(sys.argv[1], data_only=True).active\n") + c.cached + "\n";
        ASSERT_NE(python(folder, cached, path).find(c.before), std::string::npos) << c.name;
        const int32_t id = excel::open(package, path, "rw");
        excel::setCell(id, c.row, c.column, integer(2), "Default");
        excel::close(package, id);
        const std::string saved = python(folder, cached, path);
        EXPECT_NE(saved.find(c.after), std::string::npos) << c.name << ": " << saved;
    }
}

// A chart of a file plots the cells its series name: rows inserted or deleted take the names along, and a
// deletion of every cell a series plots is refused before anything changes. openpyxl wrote the chart and reads
// the saved one.
TEST_F(ForeignWorkbooksTest, ChartSeriesReadFollowTheirRows)
{
    if (!haveOpenpyxl()) GTEST_SKIP() << "python3-openpyxl missing";
    const std::string path = file("charted.xlsx");
    python(folder, R"(import sys, openpyxl
from openpyxl.chart import BarChart, Reference
wb = openpyxl.Workbook(); ws = wb.active; ws.title = 'Data'
for v in range(10, 60, 10): ws.append([v])
chart = BarChart(); chart.add_data(Reference(ws, min_col=1, min_row=1, max_row=5)); ws.add_chart(chart, 'C2')
wb.save(sys.argv[1])
)", path);
    const char* kSeries = R"(import sys, openpyxl
ws = openpyxl.load_workbook(sys.argv[1])['Data']
print([s.val.numRef.f for s in ws._charts[0].series], [c.value for c in ws['A']])
)";
    EXPECT_NE(python(folder, kSeries, path).find("[\"'Data'!$A$1:$A$5\"]"), std::string::npos);

    const int32_t id = excel::open(package, path, "w");
    insertRows(id, 1, 2, true);
    excel::close(package, id);
    const std::string inserted = python(folder, kSeries, path);
    EXPECT_NE(inserted.find("[\"'Data'!$A$3:$A$7\"] [None, None, 10, 20, 30, 40, 50]"), std::string::npos) << inserted;
    EXPECT_NE(python(folder, kLint, path).find("lint ok"), std::string::npos);

    const int32_t again = excel::open(package, path, "w");
    deleteRows(again, 4, 5);  // two of the values: the series plots the three left
    EXPECT_EQ(errorOf([&] { deleteRows(again, 3, 5); }),
              "Cannot insert, delete or shift these cells: the chart xl/charts/chart1.xml names cells that it removes "
              "('Data'!$A$3:$A$5)");
    EXPECT_EQ(excel::getCell(again, 5, 1), "50.000000");
    excel::close(package, again);
    const std::string deleted = python(folder, kSeries, path);
    EXPECT_NE(deleted.find("[\"'Data'!$A$3:$A$5\"] [None, None, 10, 40, 50]"), std::string::npos) << deleted;
}

// In a file another program wrote, a formula is the user's data: a reference to a deleted cell, or to one an
// insertion pushes past the last row, becomes #REF! and the rest of the formula stays, on every sheet.
// libxlsxwriter wrote the file; openpyxl reads the saved formulas.
TEST_F(ForeignWorkbooksTest, AFormulaOfAnotherProgramKeepsALostReferenceAsRefError)
{
#ifndef ZEV_HAVE_XLSXWRITER
    GTEST_SKIP() << "libxlsxwriter missing";
#else
    if (!haveOpenpyxl()) GTEST_SKIP() << "python3-openpyxl missing";
    const std::string path = file("written.xlsx");
    lxw_worksheet *data = nullptr, *other = nullptr;
    lxw_workbook* book = dataAndOtherSheets(path, data, other);
    worksheet_write_formula(data, 0, 1, "=A2*2", nullptr);
    worksheet_write_formula(data, 0, 2, "=SUM(A1:A3)", nullptr);
    worksheet_write_formula(data, 0, 3, "=A1048576+A1", nullptr);
    worksheet_write_formula(other, 0, 0, "=Data!A2+Data!A3", nullptr);
    ASSERT_EQ(workbook_close(book), LXW_NO_ERROR);

    const int32_t id = excel::open(package, path, "rw");
    insertRows(id, 1, 1, false);  // row 1048576 goes past the sheet's end
    EXPECT_EQ(excel::getCellFormula(id, 1, 4), "#REF!+A1");
    deleteRows(id, 3, 3);  // the row that held 2
    EXPECT_EQ(excel::getCellFormula(id, 1, 2), "#REF!*2");
    EXPECT_EQ(excel::getCellFormula(id, 1, 3), "SUM(A1:A3)");
    EXPECT_EQ(excel::getCellFormula(id + 1, 1, 1), "Data!#REF!+Data!A3");
    excel::close(package, id);
    const std::string saved = python(folder, R"(import sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
print([c.value for c in wb['Data'][1]], wb['Other']['A1'].value)
)", path);
    EXPECT_NE(saved.find("[1, '=#REF!*2', '=SUM(A1:A3)', '=#REF!+A1'] =Data!#REF!+Data!A3"), std::string::npos) << saved;
    EXPECT_NE(python(folder, kLint, path).find("lint ok"), std::string::npos);
#endif
}

// A font read without a name or a size is saved without them, so the reader's own apply: openpyxl writes a bold
// red font so and reads the saved one back the same.
TEST_F(ForeignWorkbooksTest, AFontReadWithoutNameOrSizeIsSavedWithout)
{
    if (!haveOpenpyxl()) GTEST_SKIP() << "python3-openpyxl missing";
    const std::string path = file("fonts.xlsx");
    const char* kFonts = R"(import sys, openpyxl
ws = openpyxl.load_workbook(sys.argv[1]).active
print([(ws[k].font.name, ws[k].font.sz, ws[k].font.b, ws[k].font.color.rgb if ws[k].font.color and ws[k].font.color.type == 'rgb' else None) for k in ('A1', 'A2')])
)";
    python(folder, R"(import sys, openpyxl
from openpyxl.styles import Font
wb = openpyxl.Workbook(); ws = wb.active
ws['A1'] = 'red'; ws['A1'].font = Font(bold=True, color='FF0000')
ws['A2'] = 'plain'
wb.save(sys.argv[1])
)", path);
    const std::string made = python(folder, kFonts, path);
    ASSERT_NE(made.find("[(None, None, True, '00FF0000'), ('Calibri', 11.0, False, None)]"), std::string::npos) << made;
    const int32_t id = excel::open(package, path, "rw");
    excel::setCell(id, 3, 1, text("more"), "Default");
    excel::close(package, id);
    EXPECT_EQ(python(folder, kFonts, path), made);
    EXPECT_NE(python(folder, kLint, path).find("lint ok"), std::string::npos);
}

// A pivot table's cache names its source cells and the table stands on cells of its own: moves take both along,
// a move inside the table or of all of its source is refused. openpyxl reads the saved pivot table.
TEST_F(ForeignWorkbooksTest, PivotTablesReadFollowTheirCells)
{
    if (!haveOpenpyxl()) GTEST_SKIP() << "python3-openpyxl missing";
    const std::string path = file("pivot.xlsx");
    python(folder, R"py(import sys, zipfile
M = 'http://schemas.openxmlformats.org/spreadsheetml/2006/main'
R = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships'
P = 'http://schemas.openxmlformats.org/package/2006/relationships'
T = 'application/vnd.openxmlformats-officedocument.spreadsheetml.'
z = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED)
z.writestr('[Content_Types].xml', '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="xml" ContentType="application/xml"/><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
    + ''.join('<Override PartName="/%s" ContentType="%s%s+xml"/>' % (n, T, t) for n, t in (('xl/workbook.xml', 'sheet.main'), ('xl/worksheets/sheet1.xml', 'worksheet'), ('xl/styles.xml', 'styles'), ('xl/pivotCache/pivotCacheDefinition1.xml', 'pivotCacheDefinition'), ('xl/pivotTables/pivotTable1.xml', 'pivotTable'))) + '</Types>')
z.writestr('_rels/.rels', '<Relationships xmlns="%s"><Relationship Id="rId1" Type="%s/officeDocument" Target="xl/workbook.xml"/></Relationships>' % (P, R))
z.writestr('xl/workbook.xml', '<workbook xmlns="%s" xmlns:r="%s"><sheets><sheet name="S" sheetId="1" r:id="rId1"/></sheets><pivotCaches><pivotCache cacheId="1" r:id="rId3"/></pivotCaches></workbook>' % (M, R))
z.writestr('xl/_rels/workbook.xml.rels', '<Relationships xmlns="%s"><Relationship Id="rId1" Type="%s/worksheet" Target="worksheets/sheet1.xml"/><Relationship Id="rId2" Type="%s/styles" Target="styles.xml"/><Relationship Id="rId3" Type="%s/pivotCacheDefinition" Target="pivotCache/pivotCacheDefinition1.xml"/></Relationships>' % (P, R, R, R))
z.writestr('xl/styles.xml', '<styleSheet xmlns="%s"><fonts count="1"><font><sz val="11"/><name val="Calibri"/></font></fonts><fills count="1"><fill><patternFill patternType="none"/></fill></fills><borders count="1"><border/></borders><cellXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellXfs></styleSheet>' % M)
rows = '<row r="1"><c r="A1" t="inlineStr"><is><t>k</t></is></c><c r="B1" t="inlineStr"><is><t>v</t></is></c></row>'
rows += ''.join('<row r="%d"><c r="A%d"><v>%d</v></c><c r="B%d"><v>%d</v></c></row>' % (r, r, r, r, r * 10) for r in (2, 3))
rows += '<row r="5"><c r="D5" t="inlineStr"><is><t>k</t></is></c><c r="E5" t="inlineStr"><is><t>Sum of v</t></is></c></row>'
rows += ''.join('<row r="%d"><c r="D%d"><v>%d</v></c><c r="E%d"><v>%d</v></c></row>' % (r + 4, r + 4, r, r + 4, r * 10) for r in (2, 3))
z.writestr('xl/worksheets/sheet1.xml', '<worksheet xmlns="%s"><sheetData>%s</sheetData></worksheet>' % (M, rows))
z.writestr('xl/worksheets/_rels/sheet1.xml.rels', '<Relationships xmlns="%s"><Relationship Id="rId1" Type="%s/pivotTable" Target="../pivotTables/pivotTable1.xml"/></Relationships>' % (P, R))
z.writestr('xl/pivotTables/pivotTable1.xml', '<pivotTableDefinition xmlns="%s" name="P" cacheId="1" dataCaption="Values"><location ref="D5:E7" firstHeaderRow="1" firstDataRow="1" firstDataCol="1"/><pivotFields count="2"><pivotField showAll="0"/><pivotField dataField="1" showAll="0"/></pivotFields></pivotTableDefinition>' % M)
z.writestr('xl/pivotTables/_rels/pivotTable1.xml.rels', '<Relationships xmlns="%s"><Relationship Id="rId1" Type="%s/pivotCacheDefinition" Target="../pivotCache/pivotCacheDefinition1.xml"/></Relationships>' % (P, R))
z.writestr('xl/pivotCache/pivotCacheDefinition1.xml', '<pivotCacheDefinition xmlns="%s" xmlns:r="%s" refreshOnLoad="1"><cacheSource type="worksheet"><worksheetSource ref="A1:B3" sheet="S"/></cacheSource><cacheFields count="2"><cacheField name="k" numFmtId="0"><sharedItems/></cacheField><cacheField name="v" numFmtId="0"><sharedItems/></cacheField></cacheFields></pivotCacheDefinition>' % (M, R))
z.close()
)py", path);
    const char* kPivot = R"py(import sys, warnings, openpyxl
warnings.simplefilter('ignore')
ws = openpyxl.load_workbook(sys.argv[1]).active
print(ws._pivots[0].location.ref, ws._pivots[0].cache.cacheSource.worksheetSource.ref)
)py";
    EXPECT_NE(python(folder, kPivot, path).find("D5:E7 A1:B3"), std::string::npos);

    const int32_t id = excel::open(package, path, "w");
    insertRows(id, 1, 2, true);
    EXPECT_EQ(errorOf([&] { insertRows(id, 8, 1, true); }),
              "Cannot insert, delete or shift these cells: the pivot table xl/pivotTables/pivotTable1.xml on D7:E9 of S "
              "would be cut: move all of its cells or none");
    EXPECT_EQ(errorOf([&] { deleteRows(id, 3, 5); }),
              "Cannot insert, delete or shift these cells: the pivot cache xl/pivotCache/pivotCacheDefinition1.xml names "
              "cells that it removes (A3:B5)");
    insertColumns(id, 3, 1, true);  // between the source and the table
    excel::close(package, id);
    const std::string moved = python(folder, kPivot, path);
    EXPECT_NE(moved.find("E7:F9 A3:B5"), std::string::npos) << moved;
    EXPECT_NE(python(folder, kLint, path).find("lint ok"), std::string::npos);
}

// The column filled down as Excel saves it: B1:B3 one shared formula, B2 and B3 naming only its number, with C1
// reading all three. A write into one cell of the group replaces its formula there only; a write into the first
// cell gives the others formulas of their own first. openpyxl reads the saved formulas and results, LibreOffice
// computes every saved file.
TEST_F(ForeignWorkbooksTest, AWriteIntoASharedFormulaReplacesItInThatCellOnly)
{
    if (!haveOpenpyxl()) GTEST_SKIP() << "python3-openpyxl missing";
    const char* kFilledDown = R"(build(sys.argv[1], '<sheetData>'
  '<row r="1"><c r="A1"><v>1</v></c><c r="B1"><f t="shared" ref="B1:B3" si="0">A1*2</f><v>2</v></c><c r="C1"><f>SUM(B1:B3)</f><v>12</v></c></row>'
  '<row r="2"><c r="A2"><v>2</v></c><c r="B2"><f t="shared" si="0"/><v>4</v></c></row>'
  '<row r="3"><c r="A3"><v>3</v></c><c r="B3"><f t="shared" si="0"/><v>6</v></c></row></sheetData>')
)";
    const struct {
        const char* name;
        std::function<void(int32_t)> write;
        const char* formulas;  // B1, B2, B3, C1 as openpyxl reads them
        const char* results;   // the results saved for them
        const char* computed;  // the three rows as LibreOffice computes them
    } cases[] = {
        {"member_value", [](int32_t id) { excel::setCell(id, 2, 2, integer(50), "Default"); },
         "['=A1*2', 50, '=A3*2', '=SUM(B1:B3)']", "[2, 50, 6, None]", "1,2,58\n2,50,\n3,6,"},
        {"first_value", [](int32_t id) { excel::setCell(id, 1, 2, integer(50), "Default"); },
         "[50, '=A2*2', '=A3*2', '=SUM(B1:B3)']", "[50, 4, 6, None]", "1,50,60\n2,4,\n3,6,"},
        {"member_formula", [](int32_t id) { excel::setCellFormula(id, 2, 2, "A1+100", "Default"); },
         "['=A1*2', '=A1+100', '=A3*2', '=SUM(B1:B3)']", "[2, None, 6, None]", "1,2,109\n2,101,\n3,6,"},
        {"first_formula", [](int32_t id) { excel::setCellFormula(id, 1, 2, "A2*10", "Default"); },
         "['=A2*10', '=A2*2', '=A3*2', '=SUM(B1:B3)']", "[None, 4, 6, None]", "1,20,30\n2,4,\n3,6,"},
        {"first_merged", [](int32_t id) { excel::mergeCells(id, 1, 1, 1, 2); },
         "[None, '=A2*2', '=A3*2', '=SUM(B1:B3)']", "[None, 4, 6, None]", ",,10\n2,4,\n3,6,"},
    };
    std::string names;
    for (const auto& c : cases) {
        const std::string path = file(std::string(c.name) + ".xlsx");
        python(folder, std::string(kHandPackage) + kFilledDown, path);
        const int32_t id = excel::open(package, path, "rw");
        // Every cell of the group gives its own formula.
        EXPECT_EQ(excel::getCellFormula(id, 1, 2), "A1*2");
        EXPECT_EQ(excel::getCellFormula(id, 2, 2), "A2*2");
        EXPECT_EQ(excel::getCellFormula(id, 3, 2), "A3*2");
        c.write(id);
        excel::close(package, id);
        const std::string saved = python(folder, R"(import sys, openpyxl
ws = openpyxl.load_workbook(sys.argv[1]).active
print([ws[a].value for a in ('B1', 'B2', 'B3', 'C1')])
ws = openpyxl.load_workbook(sys.argv[1], data_only=True).active
print([ws[a].value for a in ('B1', 'B2', 'B3', 'C1')])
)", path);
        EXPECT_NE(saved.find(std::string(c.formulas) + "\n" + c.results), std::string::npos) << c.name << "\n" << saved;
        EXPECT_NE(python(folder, kLint, path).find("lint ok"), std::string::npos) << c.name;
        names += std::string(" ") + c.name + ".xlsx";
    }
    if (runCommand("command -v soffice").status != 0) GTEST_SKIP() << "LibreOffice missing";
    const CommandResult csv = runCommand("cd '" + folder.string() + "' && soffice -env:UserInstallation=file://" + folder.string() +
                                         "/profile --headless --convert-to csv" + names);
    for (const auto& c : cases) {
        std::string values = zevtest::readFile(file(std::string(c.name) + ".csv"));
        if (c.name == std::string("first_merged")) values.erase(0, values.find(','));  // the joined text of A1:B1
        EXPECT_EQ(values, std::string(c.computed) + "\n") << c.name << "\n" << csv.output;
    }
}

// xlsxwriter's array formula on C1:C3 and dynamic array on D1:D3: a write into a cell of either other than its
// formula cell is refused, whatever writes it, and the file keeps the arrays; a write over the formula cell
// replaces the array and its range, after which its other cells are cells like any other. openpyxl reads the
// arrays back.
TEST_F(ForeignWorkbooksTest, AWriteIntoPartOfAnArrayFormulaIsRefused)
{
#ifndef ZEV_HAVE_XLSXWRITER
    GTEST_SKIP() << "libxlsxwriter missing";
#else
    if (!haveOpenpyxl()) GTEST_SKIP() << "python3-openpyxl missing";
    const std::string path = file("arrays.xlsx");
    lxw_workbook* book = workbook_new(path.c_str());
    lxw_worksheet* sheet = workbook_add_worksheet(book, "Data");
    for (int r = 0; r < 3; ++r) worksheet_write_number(sheet, static_cast<lxw_row_t>(r), 0, r + 1, nullptr);
    worksheet_write_array_formula(sheet, 0, 2, 2, 2, "{=A1:A3*2}", nullptr);
    worksheet_write_dynamic_array_formula(sheet, 0, 3, 2, 3, "=A1:A3*2", nullptr);
    worksheet_write_array_formula(sheet, 4, 2, 4, 2, "{=SUM(A1:A3*2)}", nullptr);
    ASSERT_EQ(workbook_close(book), LXW_NO_ERROR);
    const char* kArrays = R"(import sys, openpyxl
ws = openpyxl.load_workbook(sys.argv[1]).active
print([(a, ws[a].value, ws.formula_attributes.get(a, {}).get('ref')) for a in sys.argv[2:]])
)";

    int32_t id = excel::open(package, path, "rw");
    const struct {
        const char* name;
        std::function<void()> write;
        const char* message;
    } refused[] = {
        {"value", [&] { excel::setCell(id, 2, 3, integer(5), "Default"); }, "Cannot change part of an array formula (C1:C3)"},
        {"empty text", [&] { excel::setCell(id, 3, 3, text(""), "Default"); }, "Cannot change part of an array formula (C1:C3)"},
        {"formula", [&] { excel::setCellFormula(id, 3, 4, "A1", "Default"); }, "Cannot change part of an array formula (D1:D3)"},
        {"values down", [&] { excel::setRows(id, 2, 4, {integer(1), integer(2)}, "Default"); },
         "Cannot change part of an array formula (D1:D3)"},
        {"values across", [&] { excel::setColumns(id, 2, 2, {integer(1), integer(2)}, "Default"); },
         "Cannot change part of an array formula (C1:C3)"},
        {"merge", [&] { excel::mergeCells(id, 2, 2, 2, 2); }, "Cannot change part of an array formula (C1:C3)"},
    };
    for (const auto& r : refused) EXPECT_EQ(errorOf(r.write), r.message) << r.name;
    EXPECT_EQ(excel::getCell(id, 2, 2), "");  // nothing of a refused write is left
    excel::setCell(id, 5, 1, integer(9), "Default");
    excel::close(package, id);
    const std::string kept = python(folder, kArrays, path + " C1 C2 D1 D2 C5");
    EXPECT_NE(kept.find("[('C1', '=A1:A3*2', 'C1:C3'), ('C2', 0, None), ('D1', '=A1:A3*2', 'D1:D3'), ('D2', 0, None), "
                        "('C5', '=SUM(A1:A3*2)', 'C5')]"),
              std::string::npos)
        << kept;

    // Over the formula cell the array goes; its cells then take values.
    id = excel::open(package, path, "rw");
    excel::setCell(id, 1, 3, integer(7), "Default");
    excel::setCell(id, 2, 3, integer(5), "Default");
    excel::setCellFormula(id, 1, 4, "A1:A3*2", "Default");
    excel::setCell(id, 3, 4, integer(8), "Default");
    excel::setCellFormula(id, 5, 3, "SUM(A1:A3*2)", "Default");
    excel::close(package, id);
    const std::string saved = python(folder, kArrays, path + " C1 C2 C3 D1 D3 C5");
    EXPECT_NE(saved.find("[('C1', 7, None), ('C2', 5, None), ('C3', 0, None), ('D1', '=A1:A3*2', None), ('D3', 8, None), "
                         "('C5', '=SUM(A1:A3*2)', None)]"),
              std::string::npos)
        << saved;
    EXPECT_NE(python(folder, kLint, path).find("lint ok"), std::string::npos);
#endif
}

// The rules of openpyxl and of xlsxwriter on A2:B4, a formula rule seen from A2 and a cell-value rule with a
// fixed threshold: inserted and deleted rows and columns move their formulas with their range, as seen from the
// range's first cell, also when that cell is deleted; a reference to deleted cells becomes #REF!. openpyxl reads
// the saved rules.
TEST_F(ForeignWorkbooksTest, ConditionalFormatFormulasReadFollowTheirRange)
{
    if (!haveOpenpyxl()) GTEST_SKIP() << "python3-openpyxl missing";
    const struct {
        const char* name;
        std::function<void(int32_t)> move;
        const char* rules;
    } cases[] = {
        {"columns inserted", [](int32_t id) { insertColumns(id, 1, 2, true); },
         "[('C2:D4', ['$D2>8'], ['$G$1'])]"},
        {"rows inserted", [](int32_t id) { insertRows(id, 1, 2, true); }, "[('A4:B6', ['$B4>8'], ['$E$3'])]"},
        {"first row deleted", [](int32_t id) { deleteRows(id, 2, 2); }, "[('A2:B3', ['$B2>8'], ['$E$1'])]"},
        {"row below deleted", [](int32_t id) { deleteRows(id, 3, 3); }, "[('A2:B3', ['$B2>8'], ['$E$1'])]"},
        {"first column deleted", [](int32_t id) { deleteColumns(id, 1, 1); }, "[('A2:A4', ['$A2>8'], ['$D$1'])]"},
        {"tested column deleted", [](int32_t id) { deleteColumns(id, 2, 2); }, "[('A2:A4', ['#REF!>8'], ['$D$1'])]"},
    };
    std::vector<std::pair<const char*, std::function<void(const std::string&)>>> makers;
    makers.emplace_back("openpyxl", [this](const std::string& path) {
        python(folder, R"(import sys, openpyxl
from openpyxl.formatting.rule import FormulaRule, CellIsRule
from openpyxl.styles import PatternFill
wb = openpyxl.Workbook(); ws = wb.active; ws.title = 'Data'
for r in range(1, 6): ws.append([r, r * 3])
ws['E1'] = 5
fill = PatternFill(start_color='FFFF00', end_color='FFFF00', fill_type='solid')
ws.conditional_formatting.add('A2:B4', FormulaRule(formula=['$B2>8'], fill=fill))
ws.conditional_formatting.add('A2:B4', CellIsRule(operator='greaterThan', formula=['$E$1'], fill=fill))
wb.save(sys.argv[1])
)", path);
    });
#ifdef ZEV_HAVE_XLSXWRITER
    makers.emplace_back("xlsxwriter", [](const std::string& path) {
        lxw_workbook* book = workbook_new(path.c_str());
        lxw_worksheet* sheet = workbook_add_worksheet(book, "Data");
        for (int r = 0; r < 5; ++r) {
            worksheet_write_number(sheet, static_cast<lxw_row_t>(r), 0, r + 1, nullptr);
            worksheet_write_number(sheet, static_cast<lxw_row_t>(r), 1, (r + 1) * 3, nullptr);
        }
        worksheet_write_number(sheet, 0, 4, 5, nullptr);
        lxw_format* fill = workbook_add_format(book);
        format_set_bg_color(fill, LXW_COLOR_YELLOW);
        lxw_conditional_format formula{};
        formula.type = LXW_CONDITIONAL_TYPE_FORMULA;
        formula.value_string = const_cast<char*>("=$B2>8");
        formula.format = fill;
        worksheet_conditional_format_range(sheet, 1, 0, 3, 1, &formula);
        lxw_conditional_format threshold{};
        threshold.type = LXW_CONDITIONAL_TYPE_CELL;
        threshold.criteria = LXW_CONDITIONAL_CRITERIA_GREATER_THAN;
        threshold.value_string = const_cast<char*>("$E$1");
        threshold.format = fill;
        worksheet_conditional_format_range(sheet, 1, 0, 3, 1, &threshold);
        ASSERT_EQ(workbook_close(book), LXW_NO_ERROR);
    });
#endif
    for (const auto& [maker, make] : makers) {
        for (const auto& c : cases) {
            const std::string path = file("rules.xlsx");
            make(path);
            const int32_t id = excel::open(package, path, "rw");
            c.move(id);
            excel::close(package, id);
            const std::string saved = python(folder, R"(import sys, openpyxl
ws = openpyxl.load_workbook(sys.argv[1]).active
print([(str(f.sqref), [t for r in f.rules if r.type == 'expression' for t in r.formula],
        [t for r in f.rules if r.type == 'cellIs' for t in r.formula]) for f in ws.conditional_formatting])
)", path);
            EXPECT_NE(saved.find(c.rules), std::string::npos) << maker << ", " << c.name << "\n" << saved;
            EXPECT_NE(python(folder, kLint, path).find("lint ok"), std::string::npos) << maker << ", " << c.name;
        }
    }
}

// A formula over a defined name that a delete shrinks reads other cells than the ones its result was computed
// from: it loses its result, and LibreOffice computes the new sum; a formula reading the same cells without the
// name, which the delete left as they were, keeps its result. LibreOffice wrote the file, computing the results.
TEST_F(ForeignWorkbooksTest, AFormulaOverANameADeleteShrinksLosesItsResult)
{
    if (!haveOpenpyxl()) GTEST_SKIP() << "python3-openpyxl missing";
    if (runCommand("command -v soffice").status != 0) GTEST_SKIP() << "LibreOffice missing";
    python(folder, R"(import sys, openpyxl
from openpyxl.workbook.defined_name import DefinedName
wb = openpyxl.Workbook(); ws = wb.active; ws.title = 'S'
for r in range(1, 4): ws.cell(r, 1, r)
ws['B1'] = '=SUM(Q)'; ws['C1'] = '=SUM(A1:A2)'; ws['D1'] = '=B1*10'
wb.defined_names.append(DefinedName('Q', attr_text='S!$A$1:$A$3'))
wb.save(sys.argv[1])
)", file("made.xlsx"));
    std::string converted;
    const std::string path = savedByLibreOffice(folder, "made.xlsx", converted);
    ASSERT_TRUE(std::filesystem::exists(path)) << converted;
    const char* kCached = R"py(import sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1], data_only=True)
print([c.value for c in wb.active[1]], wb.defined_names['Q'].attr_text)
)py";
    ASSERT_NE(python(folder, kCached, path).find("[1, 6, 3, 60] S!$A$1:$A$3"), std::string::npos) << python(folder, kCached, path);

    const int32_t id = excel::open(package, path, "rw");
    deleteRows(id, 3, 3);
    excel::close(package, id);
    const std::string saved = python(folder, kCached, path);
    EXPECT_NE(saved.find("[1, None, 3, None] S!$A$1:$A$2"), std::string::npos) << saved;
    const CommandResult csv = runCommand("cd '" + folder.string() + "/lo' && soffice -env:UserInstallation=file://" +
                                         folder.string() + "/profile --headless --convert-to csv made.xlsx");
    const std::string values = zevtest::readFile(file("lo/made.csv"));
    EXPECT_EQ(values.substr(0, values.find('\n')), "1,3,3,30") << values << csv.output;
}

// A sheet prefix names its sheet whatever its case, as in spreadsheet programs: xlsxwriter's formulas on Other
// name "data" and 'DATA' beside the sheet "Data", and follow its rows. openpyxl reads the saved formulas.
TEST_F(ForeignWorkbooksTest, ASheetPrefixInAnotherCaseFollowsItsSheet)
{
#ifndef ZEV_HAVE_XLSXWRITER
    GTEST_SKIP() << "libxlsxwriter missing";
#else
    if (!haveOpenpyxl()) GTEST_SKIP() << "python3-openpyxl missing";
    const std::string path = file("cases.xlsx");
    lxw_worksheet *data = nullptr, *other = nullptr;
    lxw_workbook* book = dataAndOtherSheets(path, data, other);
    worksheet_write_formula(other, 0, 0, "=data!A2*2", nullptr);
    worksheet_write_formula(other, 1, 0, "=SUM('DATA'!A1:A3)", nullptr);
    worksheet_write_formula(other, 2, 0, "=Data!A3", nullptr);
    ASSERT_EQ(workbook_close(book), LXW_NO_ERROR);

    const int32_t id = excel::open(package, path, "rw");
    insertRows(id, 1, 3, true);
    EXPECT_EQ(excel::getCellFormula(id + 1, 1, 1), "data!A5*2");
    excel::close(package, id);
    const std::string saved = python(folder, R"(import sys, openpyxl
ws = openpyxl.load_workbook(sys.argv[1])['Other']
print([ws.cell(r, 1).value for r in range(1, 4)])
)", path);
    EXPECT_NE(saved.find("['=data!A5*2', \"=SUM('DATA'!A4:A6)\", '=Data!A6']"), std::string::npos) << saved;
#endif
}

// A sheet part is read row by row, never whole as a tree: whatever a part may hold between and inside its rows
// (comments, processing instructions, CDATA, a ">" inside an attribute, prefixed names, rows without a number,
// empty rows, elements after the cells) reads as openpyxl reads it, and a part whose markup does not close is
// refused with the part's name.
TEST_F(ForeignWorkbooksTest, ASheetReadRowByRowReadsWhatOpenpyxlReads)
{
    if (!haveOpenpyxl()) GTEST_SKIP() << "python3-openpyxl missing";
    const std::string path = file("rows.xlsx");
    python(folder, std::string(kHandPackage) + R"(build(sys.argv[1], '<sheetViews><sheetView workbookViewId="0"/></sheetViews>'
  '<sheetData>\n<!-- <row r="9"><c r="A9"><v>9</v></c></row> -->\n'
  '<row r="1" spans="1:3"><c r="A1"><v>1</v></c><c r="B1" t="inlineStr"><is><t><![CDATA[a<b>]]></t></is></c>'
  '<c r="C1" t="inlineStr"><is><t xml:space="preserve"> x &amp; y </t></is></c></row>'
  '<?ignore <row r="8"/> ?><row r="2" ht="20" customHeight="1" x14ac:dyDescent="0.25 > 0" xmlns:x14ac="urn:x"/>'
  '<row><c><v>3</v></c><c><v>4</v></c></row>'
  '<row r="5"><c r="B5" t="s"><v>0</v></c></row>\n</sheetData>'
  '<mergeCells count="1"><mergeCell ref="A7:B7"/></mergeCells>', b'<si><t>shared</t></si>')
)", path);
    const char* kValues = R"(import sys, openpyxl
ws = openpyxl.load_workbook(sys.argv[1]).active
print([[ws.cell(r, c).value for c in range(1, 4)] for r in range(1, 10)], ws.row_dimensions[2].height, [str(m) for m in ws.merged_cells.ranges])
)";
    const std::string values = "[[1, 'a<b>', ' x & y '], [None, None, None], [3, 4, None], [None, None, None], [None, 'shared', None], "
                               "[None, None, None], [None, None, None], [None, None, None], [None, None, None]] 20.0 ['A7:B7']";
    const std::string peer = python(folder, kValues, path);
    ASSERT_NE(peer.find(values), std::string::npos) << peer;
    const int32_t id = excel::open(package, path, "rw");
    std::string read;
    for (int32_t r = 1; r <= 9; ++r)
        for (int32_t c = 1; c <= 3; ++c) read += "[" + excel::getCell(id, r, c) + "]";
    EXPECT_EQ(read, "[1.000000][a<b>][ x & y ][][][][3.000000][4.000000][][][][][][shared][][][][][][][][][][][][][]");
    excel::close(package, id);
    const std::string saved = python(folder, kValues, path);
    EXPECT_NE(saved.find(values), std::string::npos) << saved;

    // A prefixed part reads the same.
    python(folder, std::string(kHandPackage) + R"(build(sys.argv[1], '')
import zipfile
z = zipfile.ZipFile(sys.argv[1]); parts = {n: z.read(n) for n in z.namelist()}; z.close()
parts['xl/worksheets/sheet1.xml'] = b'<x:worksheet xmlns:x="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><x:sheetData>' \
    b'<x:row r="2"><x:c r="B2"><x:v>7</x:v></x:c></x:row></x:sheetData></x:worksheet>'
z = zipfile.ZipFile(sys.argv[1], 'w')
for n, b in parts.items(): z.writestr(n, b)
)", file("prefixed.xlsx"));
    const int32_t prefixed = excel::open(package, file("prefixed.xlsx"), "r");
    EXPECT_EQ(excel::getCell(prefixed, 2, 2), "7.000000");
    excel::close(package, prefixed);

    const struct {
        const char* sheet;
        const char* error;
    } broken[] = {
        {"<sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c></sheetData>", "an end tag that closes no element"},
        {"<sheetData><row r=\"1\"><!-- open </row></sheetData>", "markup without its end"},
        {"<sheetData><row r=\"1\"><c r=\"A1\"><v>1</c></row></sheetData>", "an end tag that closes no element"},
        {"<sheetData><row r=\"1\" ht=\"1></row></sheetData>", "markup without its end"},
        {"<sheetData><row r=\"1\"><c r=\"A1\" s=1/></row></sheetData>", "Failed to parse XML file: xl/worksheets/sheet1.xml: "},
    };
    for (const auto& b : broken) {
        const std::string name = file("broken.xlsx");
        python(folder, std::string(kHandPackage) + "build(sys.argv[1], '" + b.sheet + "')\n", name);
        const std::string error = errorOf([&] { excel::open(package, name, "r"); });
        EXPECT_NE(error.find("Failed to parse XML file: xl/worksheets/sheet1.xml: "), std::string::npos) << b.sheet << ": " << error;
        EXPECT_NE(error.find(b.error), std::string::npos) << b.sheet << ": " << error;
    }
}

}  // namespace
