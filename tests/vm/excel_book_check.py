# Reads back the workbook the ZEV example makes: values with their types, formats, fonts, fills, borders,
# alignment, merges, widths, heights and the protection, whose hash hashlib recomputes.
import base64, datetime, hashlib, sys
import openpyxl

book = openpyxl.load_workbook(sys.argv[1])
assert book.sheetnames == ["Data", "Other sheet"], book.sheetnames
data, other = book["Data"], book["Other sheet"]

def check(cell, value, kind):
    got = data[cell].value
    assert type(got) is kind and got == value, (cell, got, value)

check("A1", "Name", str)
check("B1", "Name", str)
check("A2", "  leading blanks", str)
check("A3", "bell_x0007_end", str)   # openpyxl leaves the escape as it stands
check("A4", 42, int)
check("B4", 3.14159265, float)
check("C4", 1e-7, float)
check("D4", -0.5, float)
check("A5", datetime.datetime(2040, 5, 1), datetime.datetime)
check("B5", datetime.time(10, 30, 15), datetime.time)
check("C5", datetime.datetime(2041, 2, 3, 4, 5, 6), datetime.datetime)
check("A6", "=A4*2", str)
check("B6", "='Other sheet'!A1+1", str)
assert other["A1"].value == 7

assert data["A5"].number_format == "mm-dd-yy", data["A5"].number_format
assert data["B5"].number_format == "h:mm:ss", data["B5"].number_format
assert data["C5"].number_format == "d/m/yy\\ hh:mm:ss;@", data["C5"].number_format
assert data["B4"].number_format == "0.00", data["B4"].number_format

bold = data["A1"].font
assert bold.b and bold.name == "Verdana" and bold.sz == 14, (bold.b, bold.name, bold.sz)
dark = data["A4"]
assert dark.fill.fill_type == "solid" and dark.fill.fgColor.rgb == "FF000080", dark.fill.fgColor.rgb
assert dark.font.color.rgb == "FFFFFFFF", dark.font.color.rgb
assert dark.border.top.style == "thin" and dark.border.top.color.rgb == "FFFFFFFF"
assert dark.border.bottom.style == "double" and dark.border.bottom.color.rgb == "FFFFFFFF"
box = data["B4"]
assert box.alignment.horizontal == "right" and box.alignment.vertical == "center" and box.alignment.wrap_text
assert box.border.left.style == "dashed" and box.border.left.color.rgb == "FF000000"

assert [str(r) for r in data.merged_cells.ranges] == ["A7:C8"], data.merged_cells.ranges
check("A7", "merged", str)  # merged over blank cells: the top-left text kept as it was
assert abs(data.column_dimensions["A"].width - 20.5) < 1e-9
assert abs(data.column_dimensions["B"].width - 12) < 1e-9
assert abs(data.column_dimensions["C"].width - 15) < 1e-9
assert abs(data.row_dimensions[1].height - 30) < 1e-9
assert not other.sheet_view.showGridLines and data.sheet_view.showGridLines

protection = other.protection
assert protection.sheet and protection.objects and protection.scenarios
assert protection.algorithmName == "SHA-512" and protection.spinCount == 100000
digest = hashlib.sha512(base64.b64decode(protection.saltValue) + "geheim".encode("utf-16-le")).digest()
for i in range(protection.spinCount):
    digest = hashlib.sha512(digest + i.to_bytes(4, "little")).digest()
assert base64.b64encode(digest).decode() == protection.hashValue
assert len(protection.hashValue) == 88 and len(protection.saltValue) == 24
print("ok")
