# Reads back the workbook whose rows and columns the ZEV example moved: values, formulas, the merged area,
# the width and the height where their rows and columns went.
import sys
import openpyxl

book = openpyxl.load_workbook(sys.argv[1])
data, sums = book["Data"], book["Sums"]
assert data.max_row == 11, data.max_row  # before the look-ups below, which make cells

expected_data = {
    "A1": None, "B1": 1, "C1": "=SUM(B1:B11)",
    "B2": 2, "C2": "=B7*2",
    "B3": 3, "C3": "=Sums!A2+1",
    "B4": None, "B5": None, "B6": 4, "B11": 9, "B12": None,
    "C4": None, "C5": None,
}
for cell, value in expected_data.items():
    assert data[cell].value == value, (cell, data[cell].value, value)
assert data["D3"].value.startswith("merged"), data["D3"].value
assert [str(r) for r in data.merged_cells.ranges] == ["D3:E6"], data.merged_cells.ranges
assert data.column_dimensions["B"].width == 15, data.column_dimensions["B"].width
assert data.row_dimensions[7].height == 30, data.row_dimensions[7].height

expected_sums = {
    "A1": None, "A2": "=SUM('Data'!B1:B11)", "A3": None, "A4": "='Data'!$B$3+Data!B6",
    "A5": "='Data'!C2", "B1": None, "B2": "=A2*2",
}
for cell, value in expected_sums.items():
    assert sums[cell].value == value, (cell, sums[cell].value, value)
print("ok")
