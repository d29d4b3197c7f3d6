// Workbooks opened for change and closed or copied: what the model does not hold comes back. The fixtures are
// made here by python3-openpyxl, by LibreOffice headless from a flat ODS document and by hand with zipfile;
// openpyxl, LibreOffice and xmllint judge the results against the originals.
#include <fstream>
#include <sstream>

#include "excel/kept_parts.h"
#include "excel/workbook_reader.h"
#include "excel_test_support.h"

namespace {

using namespace exceltest;
using WorkbookRoundTripTest = ExcelTest;

// The stream is opened in binary mode, so no byte is translated on the way in. A file that cannot
// be opened gives an empty string and no error, so a missing copy shows up only as a difference
// from an original that has content.
std::string fileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Runs a Python script with the arguments given; its output.
std::string python(const std::string& folder, const std::string& script, const std::string& arguments)
{
    // Each call writes its script to the same path in the folder, replacing the one before, so
    // calls that share a folder have to run one after another.
    const std::string scriptPath = folder + "/script.py";
    // The stream is a temporary that ends with this statement. That flushes and closes the file
    // before the interpreter is started on the next line.
    std::ofstream(scriptPath) << script;
    // The arguments go into the command line unquoted and are split at blanks. This is how one
    // string carries several paths, and why a path passed here must hold no blanks or shell
    // characters.
    const CommandResult result = runCommand("/usr/bin/python3 " + scriptPath + " " + arguments);
    // The scripts report a difference by printing it and exiting with 1, so a bare call of this
    // function is already a check. EXPECT is used because gtest's ASSERT macros need a function
    // returning void; after a failure the caller goes on with whatever was printed.
    EXPECT_EQ(result.status, 0) << result.output;
    return result.output;
}

// The shell's own lookup exits with 0 when the program is on the path. Nothing is started, so no
// profile is made by asking.
bool haveLibreOffice() { return runCommand("command -v soffice").status == 0; }

// What openpyxl sees of a workbook: values, types, styles, merges, sizes, links, validations, comments,
// names and scopes, sheet states, tables, pictures, charts and rules. Two files must give the same.
const char* kDescribe = R"(import sys, openpyxl, difflib
def describe(path):
    wb = openpyxl.load_workbook(path)
    out = ['sheets %r epoch %s' % (wb.sheetnames, wb.epoch), 'chartsheets %r' % [c.title for c in wb.chartsheets]]
    out.append('names %r' % sorted((n.name, n.localSheetId, n.attr_text, n.hidden) for n in wb.defined_names.definedName))
    for ws in wb.worksheets:
        out.append('sheet %s state %s freeze %s filter %s protected %s' % (ws.title, ws.sheet_state, ws.freeze_panes, ws.auto_filter.ref, ws.protection.sheet))
        for row in ws.iter_rows():
            for c in row:
                if c.value is None and not c.has_style: continue
                f, a, b = c.font, c.alignment, c.border
                out.append('  %s %r %s %s | %s %s %s %s %s %s %s | %s %s %s | %s %s %s %s | %s %s %s | %s %s' % (
                    c.coordinate, c.value, c.data_type, c.number_format, f.name, f.b, f.i, f.u, f.strike, f.vertAlign,
                    f.color.rgb if f.color else None, c.fill.fill_type, c.fill.fgColor.rgb if hasattr(c.fill, 'fgColor') else None,
                    c.fill.stop[0].color.rgb if hasattr(c.fill, 'stop') and c.fill.stop else None,
                    a.horizontal, a.indent, a.textRotation, a.shrinkToFit, getattr(b.left, 'style', None), getattr(b.diagonal, 'style', None), b.diagonalUp,
                    c.protection.locked, c.hyperlink.target if c.hyperlink else None))
                if c.comment: out.append('  comment %s %r' % (c.coordinate, c.comment.text))
        out.append('  merges %r' % sorted(str(r) for r in ws.merged_cells.ranges))
        out.append('  cols %r' % sorted((k, v.width, v.hidden) for k, v in ws.column_dimensions.items() if v.customWidth or v.hidden))
        out.append('  rows %r' % sorted((k, v.height, v.hidden) for k, v in ws.row_dimensions.items() if v.height or v.hidden))
        out.append('  validations %r' % [(str(v.sqref), v.type, v.formula1, v.formula2) for v in ws.data_validations.dataValidation])
        out.append('  tables %r' % sorted((t.name, t.ref) for t in ws.tables.values()))
        out.append('  images %d charts %d' % (len(ws._images), len(ws._charts)))
        out.append('  rules %r' % sorted((str(r.sqref), [x.type for x in r.rules]) for r in ws.conditional_formatting))
    return '\n'.join(out)
a, b = describe(sys.argv[1]), describe(sys.argv[2])
if a != b:
    print('\n'.join(difflib.unified_diff(a.splitlines(), b.splitlines(), lineterm='')))
    sys.exit(1)
)";

// Every XML part of each file well-formed (xmllint), and the parts of two files the same bytes.
const char* kParts = R"(import sys, zipfile, subprocess, tempfile, os
mode = sys.argv[1]
if mode == 'lint':
    for path in sys.argv[2:]:
        z = zipfile.ZipFile(path)
        for name in z.namelist():
            if name.endswith('.xml') or name.endswith('.rels') or name.endswith('.vml'):
                r = subprocess.run(['xmllint', '--noout', '-'], input=z.read(name), capture_output=True)
                if r.returncode: print(path, name, r.stderr.decode()); sys.exit(1)
elif mode == 'same':
    a, b = zipfile.ZipFile(sys.argv[2]), zipfile.ZipFile(sys.argv[3])
    if sorted(a.namelist()) != sorted(b.namelist()): print('names', sorted(a.namelist()), sorted(b.namelist())); sys.exit(1)
    for name in a.namelist():
        if a.read(name) != b.read(name): print('differs', name); sys.exit(1)
elif mode == 'names':
    print('\n'.join(zipfile.ZipFile(sys.argv[2]).namelist()))
elif mode == 'part':
    sys.stdout.write(zipfile.ZipFile(sys.argv[2]).read(sys.argv[3]).decode())
)";

// Takes two paths and needs both on every run: the first gets the feature-rich book, the second a
// small workbook with the 1904 calendar. A picture file is left beside the first path. The tests
// rely on the tab order Data, Tab, Hidden, on Data being protected and on its column K being 33
// wide. Spot is defined twice on purpose, once for each of the first two tabs, so a name is only
// told apart together with its scope. Row 40 is hidden without holding a cell.
const char* kOpenpyxlFixture = R"(import sys, datetime, openpyxl
from openpyxl.styles import Font, PatternFill, GradientFill, Protection, Alignment, Border, Side
from openpyxl.comments import Comment
from openpyxl.worksheet.datavalidation import DataValidation
from openpyxl.worksheet.table import Table, TableStyleInfo
from openpyxl.workbook.defined_name import DefinedName
from openpyxl.formatting.rule import CellIsRule, ColorScaleRule
from openpyxl.chart import BarChart, Reference
from openpyxl.drawing.image import Image
from PIL import Image as PILImage
path = sys.argv[1]
wb = openpyxl.Workbook(); ws = wb.active; ws.title = 'Data'
ws['A1'] = 'struck'; ws['A1'].font = Font(name='Arial', strike=True, u='double', vertAlign='superscript', color='FF112233')
ws['B1'] = 12.5; ws['B1'].fill = GradientFill(stop=('FF0000', '0000FF'))
ws['C1'] = 'indent'; ws['C1'].alignment = Alignment(indent=2, textRotation=45, shrinkToFit=True)
ws['D1'] = datetime.datetime(2030, 1, 2, 3, 4, 5)
ws['E1'] = True
ws['F1'] = 'solid'; ws['F1'].fill = PatternFill('solid', fgColor='FFCC00')
ws['A2'] = 'open'; ws['A2'].protection = Protection(locked=False)
ws['B2'] = '=B1*2'
ws['C2'] = 'link'; ws['C2'].hyperlink = 'https://example.com/x'
ws['D2'] = 'note'; ws['D2'].comment = Comment('a comment', 'tester')
ws['A3'] = 'bordered'; ws['A3'].border = Border(left=Side(style='thick', color='FF00FF00'), diagonal=Side(style='thin'), diagonalUp=True)
for r in range(4, 9):
    ws.cell(r, 1, r); ws.cell(r, 2, r * 2)
ws.row_dimensions[5].hidden = True
ws.row_dimensions[6].height = 30
ws.row_dimensions[40].hidden = True
ws.column_dimensions['C'].hidden = True
ws.column_dimensions['B'].width = 10
ws.column_dimensions['K'].width = 33
ws.merge_cells('E4:F5')
ws.freeze_panes = 'B2'
ws.auto_filter.ref = 'A3:B8'
dv = DataValidation(type='whole', operator='between', formula1='1', formula2='9'); ws.add_data_validation(dv); dv.add('G1:G5')
ws.conditional_formatting.add('A4:A8', CellIsRule(operator='greaterThan', formula=['5'], fill=PatternFill(bgColor='FFC7CE', fill_type='solid')))
ws.conditional_formatting.add('B4:B8', ColorScaleRule(start_type='min', start_color='FF0000', end_type='max', end_color='00FF00'))
ws.protection.sheet = True
wb.defined_names.append(DefinedName('Spot', localSheetId=0, attr_text='Data!$A$1'))
wb.defined_names.append(DefinedName('Spot', localSheetId=1, attr_text='Tab!$A$1'))
wb.defined_names.append(DefinedName('Whole', attr_text='Data!$A$1:$B$8'))
t = wb.create_sheet('Tab')
t.append(['Name', 'Count']); t.append(['a', 1]); t.append(['b', 2])
tab = Table(displayName='Things', ref='A1:B3'); tab.tableStyleInfo = TableStyleInfo(name='TableStyleMedium9', showRowStripes=True); t.add_table(tab)
chart = BarChart(); chart.add_data(Reference(t, min_col=2, min_row=1, max_row=3), titles_from_data=True); t.add_chart(chart, 'D2')
PILImage.new('RGB', (8, 6), (255, 0, 0)).save(path + '.png')
t.add_image(Image(path + '.png'), 'D20')
h = wb.create_sheet('Hidden'); h['A1'] = 'secret'; h.sheet_state = 'hidden'
wb.save(path)
w4 = openpyxl.Workbook(); w4.epoch = openpyxl.utils.datetime.CALENDAR_MAC_1904
w4.active['A1'] = datetime.date(2001, 2, 3); w4.active['A1'].number_format = 'yyyy-mm-dd'
w4.save(sys.argv[2])
)";

// By hand: rich-text items, t b, e, d and str, an array formula, sheets whose ids run against their tab
// order, a chart sheet between them, a kept workbook relationship.
const char* kHandFixture = R"(import sys, zipfile
M = 'http://schemas.openxmlformats.org/spreadsheetml/2006/main'
R = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships'
z = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED)
z.writestr('[Content_Types].xml', '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="xml" ContentType="application/xml"/><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
  '<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>'
  '<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>'
  '<Override PartName="/xl/worksheets/sheet2.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>'
  '<Override PartName="/xl/chartsheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.chartsheet+xml"/>'
  '<Override PartName="/xl/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"/>'
  '<Override PartName="/xl/sharedStrings.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"/>'
  '<Override PartName="/xl/calcChain.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.calcChain+xml"/></Types>')
z.writestr('_rels/.rels', '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="' + R + '/officeDocument" Target="xl/workbook.xml"/></Relationships>')
z.writestr('xl/workbook.xml', '<workbook xmlns="' + M + '" xmlns:r="' + R + '"><workbookPr/><sheets>'
  '<sheet name="First" sheetId="5" r:id="rId2"/><sheet name="Chart" sheetId="7" r:id="rId9"/><sheet name="Second" sheetId="3" r:id="rId1"/></sheets>'
  '<definedNames><definedName name="Local" localSheetId="2">Second!$A$1</definedName></definedNames><calcPr calcId="100"/></workbook>')
z.writestr('xl/_rels/workbook.xml.rels', '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
  '<Relationship Id="rId1" Type="' + R + '/worksheet" Target="worksheets/sheet1.xml"/>'
  '<Relationship Id="rId2" Type="' + R + '/worksheet" Target="worksheets/sheet2.xml"/>'
  '<Relationship Id="rId9" Type="' + R + '/chartsheet" Target="chartsheets/sheet1.xml"/>'
  '<Relationship Id="rId4" Type="' + R + '/styles" Target="styles.xml"/>'
  '<Relationship Id="rId5" Type="' + R + '/sharedStrings" Target="sharedStrings.xml"/>'
  '<Relationship Id="rId6" Type="' + R + '/calcChain" Target="calcChain.xml"/></Relationships>')
z.writestr('xl/styles.xml', '<styleSheet xmlns="' + M + '"><fonts count="1"><font><sz val="11"/><name val="Calibri"/></font></fonts><fills count="1"><fill><patternFill patternType="none"/></fill></fills><borders count="1"><border/></borders><cellXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellXfs></styleSheet>')
z.writestr('xl/sharedStrings.xml', '<sst xmlns="' + M + '"><si><t>plain</t></si><si><r><rPr><b/></rPr><t>bold</t></r><r><t xml:space="preserve"> rest</t></r></si></sst>')
z.writestr('xl/calcChain.xml', '<calcChain xmlns="' + M + '"><c r="A2" i="3"/></calcChain>')
z.writestr('xl/chartsheets/_rels/sheet1.xml.rels', '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"/>')
z.writestr('xl/chartsheets/sheet1.xml', '<chartsheet xmlns="' + M + '"><sheetViews><sheetView workbookViewId="0"/></sheetViews></chartsheet>')
# Tab 1 (rId2) lives in sheet2.xml, tab 3 (rId1) in sheet1.xml.
z.writestr('xl/worksheets/sheet2.xml', '<worksheet xmlns="' + M + '"><sheetData><row r="1"><c r="A1" t="s"><v>1</v></c><c r="B1" t="s"><v>0</v></c></row></sheetData></worksheet>')
z.writestr('xl/worksheets/_rels/sheet1.xml.rels', '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="' + R + '/hyperlink" Target="https://example.com/h" TargetMode="External"/></Relationships>')
z.writestr('xl/worksheets/sheet1.xml', '<worksheet xmlns="' + M + '" xmlns:r="' + R + '"><cols><col min="1" max="3" width="10" customWidth="1"/><col min="4" max="16384" width="12" hidden="1"/></cols><sheetData><row r="1"><c r="A1" t="b"><v>1</v></c><c r="B1" t="e"><v>#N/A</v></c>'
  '<c r="C1" t="d"><v>2020-01-02T00:00:00</v></c><c r="D1" t="str"><v>text</v></c></row>'
  '<row r="2"><c r="A2"><f t="array" ref="A2:A3">ROW(B1:B2)</f><v>1</v></c></row><row r="3"><c r="A3"><v>2</v></c></row></sheetData>'
  '<hyperlinks><hyperlink ref="A3" r:id="rId1"/></hyperlinks></worksheet>')
z.close()
)";

// A flat ODS document that LibreOffice converts to xlsx.
const char* kFlatOds = R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.spreadsheet">
<office:body><office:spreadsheet>
<table:table table:name="Calc"><table:table-row><table:table-cell office:value-type="string"><text:p>lo text</text:p></table:table-cell><table:table-cell office:value-type="float" office:value="42.5"><text:p>42.5</text:p></table:table-cell><table:table-cell table:formula="of:=[.B1]*2" office:value-type="float" office:value="85"><text:p>85</text:p></table:table-cell></table:table-row>
<table:table-row><table:table-cell office:value-type="boolean" office:boolean-value="true"><text:p>TRUE</text:p></table:table-cell><table:table-cell office:value-type="date" office:date-value="2021-03-04"><text:p>2021-03-04</text:p></table:table-cell></table:table-row></table:table>
<table:table table:name="More"><table:table-row><table:table-cell office:value-type="string"><text:p>second</text:p></table:table-cell></table:table-row></table:table>
</office:spreadsheet></office:body></office:document>
)";

// Without the overwrite option, copy_file throws when the target already exists. Other failures,
// such as a missing source, still throw and so end the test.
void copyFile(const std::string& from, const std::string& to)
{
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
}

// Each original is copied, opened for change and closed with no edit, then compared with its copy
// by meaning. The saved file then goes through the same once more and must keep its bytes. After
// that the hand-made package is checked piece by piece, the values the engine returns are read,
// and LibreOffice, if installed, gives a second opinion on each file.
TEST_F(WorkbookRoundTripTest, OpenedForChangeAndClosedUnchangedLosesNothing)
{
    // GTEST_SKIP leaves the test body at once, so nothing below runs without the library that both
    // writes the fixtures and compares the results.
    if (!haveOpenpyxl()) GTEST_SKIP() << "python3-openpyxl missing";
    const std::string dir = folder.string();
    python(dir, kOpenpyxlFixture, file("openpyxl.xlsx") + " " + file("epoch1904.xlsx"));
    python(dir, kHandFixture, file("hand.xlsx"));
    // These stems drive both the round-trip loop and the LibreOffice comparison at the end. A stem
    // must hold no dash, because the CSV names are later split at their first one.
    std::vector<std::string> names = {"openpyxl", "epoch1904", "hand"};
    const bool libreOffice = haveLibreOffice();
    // The profile is put into the test's own folder, so the run neither depends on a user's
    // settings nor collides with another LibreOffice instance that holds the default profile.
    const std::string office = "soffice -env:UserInstallation=file://" + dir + "/profile --headless ";
    if (libreOffice) {
        std::ofstream(file("calc.fods")) << kFlatOds;
        // Without an output folder the converter writes to the current directory, hence the cd;
        // calc.fods becomes calc.xlsx next to the other fixtures.
        const CommandResult converted = runCommand("cd " + dir + " && " + office + "--convert-to xlsx calc.fods");
        // The file itself is checked, not the exit status. ASSERT stops the test here because the
        // loop below would otherwise try to copy a file that does not exist.
        ASSERT_TRUE(std::filesystem::exists(file("calc.xlsx"))) << converted.output;
        names.push_back("calc");
    }
    for (const std::string& name : names) {
        // Adds the stem to each failure message in this round, since the same checks run for every
        // fixture.
        SCOPED_TRACE(name);
        // The original is never opened for change: it is the yardstick for the description, is
        // read again by the engine below and is converted by LibreOffice at the end. Only the two
        // copies are written.
        const std::string original = file(name + ".xlsx"), saved = file(name + "-saved.xlsx"), again = file(name + "-again.xlsx");
        copyFile(original, saved);
        // Closing rewrites the package even with no edit: the hand fixture goes in with calcId 100
        // and a calcChain part and comes out with 181029 and none. That is why this first
        // comparison goes by content and not by bytes.
        excel::close(package, excel::open(package, saved, "w"));
        python(dir, kDescribe, original + " " + saved);
        python(dir, kParts, "lint " + saved);
        // A second open and close changes no part's bytes.
        copyFile(saved, again);
        // The first pass may normalise the XML, but the second has to reproduce its own output
        // exactly. The mode is rw this time, so both writing modes are used. Entry names are
        // compared sorted and contents unpacked, so entry order and compression may differ.
        excel::close(package, excel::open(package, again, "rw"));
        python(dir, kParts, "same " + saved + " " + again);
    }
    // What the hand-made package holds beyond the model came back where it stood.
    // Tab 3 is the model's second sheet: sheet2.xml.
    const std::string sheet3 = python(dir, kParts, "part " + file("hand-saved.xlsx") + " xl/worksheets/sheet2.xml");
    // Each piece is searched for on its own, so their order in the part is not checked. The date
    // cell is matched by its type attribute alone, which leaves its other attributes free.
    for (const char* piece : {"<c r=\"A1\" t=\"b\">", "<v>1</v>", "<c r=\"B1\" t=\"e\">", "<v>#N/A</v>", "t=\"d\"", "<v>2020-01-02T00:00:00</v>",
                              "<c r=\"D1\" t=\"str\">", "<v>text</v>", "<f t=\"array\" ref=\"A2:A3\">ROW(B1:B2)</f>"})
        EXPECT_NE(sheet3.find(piece), std::string::npos) << piece << "\n" << sheet3;
    const std::string strings = python(dir, kParts, "part " + file("hand-saved.xlsx") + " xl/sharedStrings.xml");
    // The runs must survive as they were. The engine hands out this string joined as "bold rest",
    // so writing back that plain value would lose the bold run.
    EXPECT_NE(strings.find("<r><rPr><b/></rPr><t>bold</t></r><r><t xml:space=\"preserve\"> rest</t></r>"), std::string::npos) << strings;
    const std::string book = python(dir, kParts, "part " + file("hand-saved.xlsx") + " xl/workbook.xml");
    // The scope number counts every tab, the chart sheet included: First is 0, Chart 1, Second 2.
    // Counting only the model's sheets would give 1 and tie the name to the chart. The
    // relationship id is checked for the chart sheet only, because the worksheets move to other
    // parts.
    for (const char* piece : {"<sheet name=\"First\" sheetId=\"5\"", "<sheet name=\"Chart\" sheetId=\"7\" r:id=\"rId9\"/>",
                              "<sheet name=\"Second\" sheetId=\"3\"", "localSheetId=\"2\"", "calcId=\"181029\""})
        EXPECT_NE(book.find(piece), std::string::npos) << piece << "\n" << book;
    const std::string entries = python(dir, kParts, "names " + file("hand-saved.xlsx"));
    // The calculation chain is an optional index of formula cells that spreadsheet programs
    // rebuild. An outdated one can make a file count as damaged, so it is dropped and not carried
    // along.
    EXPECT_EQ(entries.find("calcChain"), std::string::npos) << entries;
    EXPECT_NE(entries.find("xl/chartsheets/sheet1.xml"), std::string::npos) << entries;
    // The link went with its sheet to sheet2.xml; the stale part of sheet1.xml's old sheet is emptied.
    EXPECT_NE(python(dir, kParts, "part " + file("hand-saved.xlsx") + " xl/worksheets/_rels/sheet2.xml.rels").find("https://example.com/h"),
              std::string::npos);
    // The trailing blank in the search text matters: it matches a Relationship element but not the
    // Relationships root. The part must therefore still exist, as reading a missing entry makes
    // the script fail, yet list nothing.
    EXPECT_EQ(python(dir, kParts, "part " + file("hand-saved.xlsx") + " xl/worksheets/_rels/sheet1.xml.rels").find("Relationship "),
              std::string::npos);
    // Column ranges as read, a width of 10 included.
    EXPECT_NE(sheet3.find("<col min=\"1\" max=\"3\" width=\"10\" customWidth=\"1\"/>"), std::string::npos) << sheet3;
    // 16384 is the last column a sheet can have, so the range must come back as one element and
    // not be spread over single columns. It had no customWidth, and the exact match makes sure
    // none is added.
    EXPECT_NE(sheet3.find("<col min=\"4\" max=\"16384\" width=\"12\" hidden=\"1\"/>"), std::string::npos) << sheet3;

    // The engine reads a boolean as its number, an error as its text.
    const int32_t id = excel::open(package, file("hand.xlsx"), "r");
    // Sheet ids run on from the one open returns, in tab order and without the chart sheet, so id
    // + 1 is Second. Part names play no role: First lives in sheet2.xml of this file.
    EXPECT_EQ(excel::getSheetName(id), "First");
    // A1 points to shared string 1, made of the runs "bold" and " rest". The text is their
    // concatenation, with the leading blank of the second run kept.
    EXPECT_EQ(excel::getCell(id, 1, 1), "bold rest");
    EXPECT_EQ(excel::getSheetName(id + 1), "Second");
    // The cell is stored with type b and value 1, and comes out like any number, with six
    // decimals.
    EXPECT_EQ(excel::getCell(id + 1, 1, 1), "1.000000");
    // The arguments are sheet, row, column, both counted from 1, so 1, 2 is B1.
    EXPECT_EQ(excel::getCell(id + 1, 1, 2), "#N/A");
    // The formula comes without an equals sign, and the array type and its range A2:A3 are not
    // part of the returned text.
    EXPECT_EQ(excel::getCellFormula(id + 1, 2, 1), "ROW(B1:B2)");
    excel::close(package, id);

    if (libreOffice) {
        // LibreOffice gives every sheet of an original and of its saved copy the same CSV.
        std::string files;
        // Bare file names are enough because the command below changes into the folder first.
        // Original and saved copy of each stem go through one conversion run, with the same
        // profile and settings.
        for (const std::string& name : names) files += " " + name + ".xlsx " + name + "-saved.xlsx";
        // The filter text is in single quotes since it holds blanks and parentheses the shell
        // would otherwise interpret. Its final -1 asks for all sheets, each written to a file of
        // its own named after the workbook and the sheet.
        const CommandResult csv = runCommand("cd " + dir + " && " + office +
                                             "--convert-to 'csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false,false,-1' "
                                             "--outdir csv" + files);
        int compared = 0;
        // If the conversion made no csv folder, the iterator throws and the test fails here.
        for (const auto& item : std::filesystem::directory_iterator(folder / "csv")) {
            const std::string fileName = item.path().filename().string();
            // For hand-First.csv the dash is at 4, and the partner is "hand" + "-saved" +
            // "-First.csv", that is hand-saved-First.csv. That file also turns up in the listing;
            // the seven characters from its first dash are "-saved-", so it is skipped and each
            // pair is compared once, from the original's side.
            const size_t dash = fileName.find('-');
            if (fileName.compare(dash, 7, "-saved-") == 0) continue;
            const std::string copy = fileName.substr(0, dash) + "-saved" + fileName.substr(dash);
            EXPECT_EQ(fileBytes(item.path().string()), fileBytes((folder / "csv" / copy).string())) << fileName << csv.output;
            ++compared;
        }
        // Guards against a loop that compared too little. The tabs add up to 3 in openpyxl, 1 in
        // epoch1904, 3 in hand with its chart sheet and 2 in calc, which makes 9.
        EXPECT_GE(compared, 9) << csv.output;
    }
}

// Edits one sheet and adds another in a book full of features the edits do not touch, then lets
// openpyxl read the new values and a sample of the old features from the same file.
TEST_F(WorkbookRoundTripTest, ChangesReachTheFileAndKeepTheRest)
{
    if (!haveOpenpyxl()) GTEST_SKIP() << "python3-openpyxl missing";
    const std::string dir = folder.string();
    python(dir, kOpenpyxlFixture, file("book.xlsx") + " " + file("epoch1904.xlsx"));
    // A 1904 workbook counts its serials from 1904-01-01.
    int32_t id = excel::open(package, file("epoch1904.xlsx"), "r");
    // The stored serial is 35463. Counted by the 1900 calendar it would mean 02.02.1997, four
    // years and a day too early. The text is day.month.year although the cell's own format is
    // yyyy-mm-dd.
    EXPECT_EQ(excel::getCell(id, 1, 1), "03.02.2001");
    excel::close(package, id);

    id = excel::open(package, file("book.xlsx"), "w");
    // The refusal must not harm the open workbook: the edits that follow on other sheets and the
    // close still have to succeed.
    EXPECT_THROW(excel::setCell(id, 4, 1, text("refused"), "Default"), std::exception);  // Data is protected
    // id + 1 is Tab. Row 4 lies just below its table, which covers A1:B3, so the edit leaves the
    // table's cells alone.
    excel::setCell(id + 1, 4, 1, text("changed"), "Default");
    excel::setCell(id + 1, 9, 9, real(7), "Default");
    // Any further work on the new sheet goes through the id returned here. The sheet is placed
    // last, after Hidden, as the name list below shows.
    const int32_t added = excel::addWorksheet(id, "Added");
    excel::setCell(added, 1, 1, text("new"), "Default");
    // Column 11 is K. The width is set on Tab while Data has its own K at 33, so reading both back
    // shows that the change stayed on one sheet.
    excel::setColumnWidth(integer(id + 1), integer(11), real(20));
    excel::close(package, id);
    const std::string check = python(dir, R"(import sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1]); d = wb['Data']
t = wb['Tab']
print(wb.sheetnames, t['A4'].value, t['I9'].value, wb['Added']['A1'].value, t.column_dimensions['K'].width, d.column_dimensions['K'].width,
      d.column_dimensions['C'].hidden, d['A2'].protection.locked, d['C2'].hyperlink.target, len(wb['Tab']._images), wb['Hidden'].sheet_state)
)", file("book.xlsx"));
    // In print order: the tab names, the three new values, K on Tab at 20.0 and on Data still at
    // 33.0, column C hidden, A2 unlocked, the link of C2, one picture on Tab and the state of
    // Hidden. The 7 was set as a real; openpyxl shows it without a fraction only if the file holds
    // it without a decimal point.
    EXPECT_NE(check.find("['Data', 'Tab', 'Hidden', 'Added'] changed 7 new 20.0 33.0 True False https://example.com/x 1 hidden"), std::string::npos)
        << check;
    python(dir, kParts, "lint " + file("book.xlsx"));
}

// Covers a copy made from a newly created workbook, then one from an opened file, then two targets
// that cannot be written. After each saveAs the workbook has to stay usable under its old id and
// still belong to its old path.
TEST_F(WorkbookRoundTripTest, SaveAsWritesAWholeCopyAndTheWorkbookStaysOpen)
{
    if (!haveOpenpyxl()) GTEST_SKIP() << "python3-openpyxl missing";
    const std::string dir = folder.string();
    // Onto an existing file: none of its old entries reach the copy.
    const std::string target = file("target.xlsx");
    // The archive put at the target is valid but no workbook. Adding to it, instead of replacing
    // it, would leave both entries in the copy, and sheet9.xml even sits where worksheets are
    // kept.
    python(dir, "import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1], 'w')\nz.writestr('old/entry.txt', 'x')\nz.writestr('xl/worksheets/sheet9.xml', 'y')\nz.close()\n",
           target);
    const int32_t created = create("created.xlsx");
    excel::setCell(created, 1, 1, text("made"), "Default");
    // Only A1 is set at this point. What is written afterwards must not reach the target.
    excel::saveAs(package, created, target);
    const std::string entries = python(dir, kParts, "names " + target);
    EXPECT_EQ(entries.find("old/entry.txt"), std::string::npos) << entries;
    EXPECT_EQ(entries.find("sheet9"), std::string::npos) << entries;
    // The relationships part of a sheet is expected even though no link was set in this workbook.
    EXPECT_NE(entries.find("xl/worksheets/_rels/sheet1.xml.rels"), std::string::npos) << entries;
    // The source stays usable and closes normally.
    excel::setCell(created, 2, 1, text("later"), "Default");
    excel::close(package, created);
    const std::string both = python(dir, R"(import sys, openpyxl
a = openpyxl.load_workbook(sys.argv[1]).active; b = openpyxl.load_workbook(sys.argv[2]).active
print(a['A1'].value, a['A2'].value, b['A1'].value, b['A2'].value)
)", target + " " + file("created.xlsx"));
    // The first pair is the copy, which has A1 but nothing in A2. The second is the source, which
    // got A2 after the copy was taken.
    EXPECT_NE(both.find("made None made later"), std::string::npos) << both;
    python(dir, kParts, "lint " + target);

    // An opened fixture: the copy holds what the original does.
    python(dir, kOpenpyxlFixture, file("fixture.xlsx") + " " + file("epoch1904.xlsx"));
    // Taken before the file is opened, to tell after the close whether the original was rewritten.
    const std::string before = fileBytes(file("fixture.xlsx"));
    const int32_t id = excel::open(package, file("fixture.xlsx"), "w");
    excel::saveAs(package, id, file("copy.xlsx"));
    python(dir, kDescribe, file("fixture.xlsx") + " " + file("copy.xlsx"));
    python(dir, kParts, "lint " + file("copy.xlsx"));
    // A copy that cannot be written leaves the workbook open and nothing at the path.
    EXPECT_THROW(excel::saveAs(package, id, file("no/such/folder/x.xlsx")), std::runtime_error);
    EXPECT_FALSE(std::filesystem::exists(file("no/such/folder/x.xlsx")));
    // A folder at the path says so.
    std::filesystem::create_directory(file("folder.xlsx"));
    // A try block is used and not EXPECT_THROW because the message is checked as well. ADD_FAILURE
    // is reached only if nothing was thrown, and an exception of an unrelated type leaves the test
    // and fails it.
    try {
        excel::saveAs(package, id, file("folder.xlsx"));
        ADD_FAILURE() << "saved onto a folder";
    } catch (const std::runtime_error& e) {
        // Compared in full, so the line break at the end belongs to the expected message.
        EXPECT_EQ(std::string(e.what()), "Failed to open zip file: Is a directory\n");
    }
    // Worth its own check because an empty folder can be deleted by an ordinary remove call, so
    // clearing the target before writing could make it vanish.
    EXPECT_TRUE(std::filesystem::is_directory(file("folder.xlsx")));
    // After both failed saves the id must still lead to the same workbook.
    EXPECT_EQ(excel::getSheetName(id), "Data");
    excel::close(package, id);
    // The close has to write to the original path. Had saveAs moved the workbook over to the copy,
    // these bytes would be the same as before.
    EXPECT_NE(fileBytes(file("fixture.xlsx")), before);
    python(dir, kDescribe, file("copy.xlsx") + " " + file("fixture.xlsx"));
    if (haveLibreOffice()) {
        // With no filter options each workbook gives a single file named after it, here copy.csv
        // and target.csv. That LibreOffice can load both copies is the point.
        const CommandResult csv = runCommand("cd " + dir + " && soffice -env:UserInstallation=file://" + dir +
                                             "/profile --headless --convert-to csv --outdir csv copy.xlsx target.xlsx");
        EXPECT_TRUE(std::filesystem::exists(folder / "csv" / "copy.csv")) << csv.output;
        EXPECT_NE(fileBytes((folder / "csv" / "target.csv").string()).find("made"), std::string::npos) << csv.output;
    }
}

// Needs no openpyxl, as the script uses only the standard library. It looks for both kinds of zip
// header and replaces the uncompressed size, at offset 22 in the local one and 24 in the central
// one, only where it equals the true length. The assertion on n makes sure exactly these two
// fields were changed, so the headers agree with each other and only the data contradicts them.
TEST_F(WorkbookRoundTripTest, AForgedDeclaredSizeGivesTheArchiveError)
{
    const std::string dir = folder.string();
    const std::string path = file("forged.xlsx");
    // The sheet part's sizes in both headers claim 40 bytes; its data inflates to 4 MiB of blanks.
    python(dir, R"(import sys, zipfile, struct, zlib
body = b'<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>' + b' ' * (4 << 20) + b'</sheetData></worksheet>'
z = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED)
z.writestr('[Content_Types].xml', '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"/>')
z.writestr('_rels/.rels', '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="x/officeDocument" Target="xl/workbook.xml"/></Relationships>')
z.writestr('xl/workbook.xml', '<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets><sheet name="S" sheetId="1" r:id="rId1"/></sheets></workbook>')
z.writestr('xl/_rels/workbook.xml.rels', '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="x/worksheet" Target="s.xml"/><Relationship Id="rId2" Type="x/styles" Target="st.xml"/></Relationships>')
z.writestr('xl/st.xml', '<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"/>')
z.writestr('xl/s.xml', body)
z.close()
data = bytearray(open(sys.argv[1], 'rb').read())
real = struct.pack('<I', len(body))
n = 0
for header in (b'PK\x03\x04', b'PK\x01\x02'):
    at = data.find(header)
    while at >= 0:
        size_at = at + (22 if header == b'PK\x03\x04' else 24)
        if data[size_at:size_at + 4] == real:
            data[size_at:size_at + 4] = struct.pack('<I', 40); n += 1
        at = data.find(header, at + 4)
assert n == 2
open(sys.argv[1], 'wb').write(bytes(data))
)", path);
    // Read after the script has changed the sizes, so it is the state that the failed open has to
    // leave alone.
    const std::string before = fileBytes(path);
    try {
        // Opened for change, the mode in which a failure could also damage the file.
        excel::open(package, path, "w");
        ADD_FAILURE() << "opened";
    } catch (const std::exception& error) {
        // The message has to name the part by its full path: the relationship says only s.xml,
        // which is resolved against the folder of xl/workbook.xml.
        EXPECT_NE(std::string(error.what()).find("Failed to read file in ZIP archive: xl/s.xml"), std::string::npos) << error.what();
    }
    EXPECT_EQ(fileBytes(path), before);
    // Ids start at 0, so getting 0 here shows that the failed open left no sheet behind that
    // occupies an id.
    EXPECT_EQ(create("next.xlsx"), 0);
}

// These are functions on plain text, so no test folder is set up. In the ignorable case the root's
// own "x14ac xr" comes first; of the read list, x14ac is already there, x14 is declared and added,
// foo is not declared and is dropped, and the double blank yields no empty entry.
TEST(KeptParts, TargetsFromTheirNewPlacesAndIgnorablePrefixes)
{
    // Each row gives the part that refers, the part referred to and the expected target; an empty
    // first entry stands for the package root. From xl/a/b/c.xml only xl is shared with
    // xl/d/e.xml, so two steps lead up and d/e.xml follows. The last row shows that whole folder
    // names are compared: worksheetsX begins with worksheets but is a different folder.
    const std::tuple<const char*, const char*, const char*> targets[] = {
        {"xl/worksheets/sheet1.xml", "xl/comments1.xml", "../comments1.xml"},
        {"xl/workbook.xml", "xl/theme/theme1.xml", "theme/theme1.xml"},
        {"", "docProps/custom.xml", "docProps/custom.xml"},
        {"xl/worksheets/sheet2.xml", "xl/worksheets/x.bin", "x.bin"},
        {"xl/a/b/c.xml", "xl/d/e.xml", "../../d/e.xml"},
        {"xl/worksheets/sheet1.xml", "xl/worksheetsX/a.xml", "../worksheetsX/a.xml"},
    };
    for (const auto& [from, to, expected] : targets) EXPECT_EQ(relativeTarget(from, to), expected) << from << " " << to;
    // Prefixes of the read root stay ignorable only where the root still declares them.
    EXPECT_EQ(mergedIgnorable("x14ac xr", "x14ac x14  foo", " xmlns:x14=\"u\""), "x14ac xr x14");
    std::vector<KeptRelationship> kept = {{"rId1", "", "", "", ""}, {"rId3", "", "", "", ""}};
    // The counter carries over from call to call. Starting at 1, rId1 is taken and rId2 is given;
    // the next call goes on past rId2, finds rId3 taken and gives rId4. Starting anew each time
    // could hand out the same id twice.
    int32_t next = 1;
    EXPECT_EQ(freeRelationshipId(kept, next), "rId2");
    EXPECT_EQ(freeRelationshipId(kept, next), "rId4");
}

}  // namespace
