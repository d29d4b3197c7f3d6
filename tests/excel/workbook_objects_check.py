# What openpyxl reads of the workbook that examples/workbook_objects.zev makes, beside the pictures and charts
# that drawing_parts_check.py prints: the tables with their refs and columns, the rules of each sheet in
# priority order with their ranges, and the formulas where the moves left them.
import sys
import openpyxl

wb = openpyxl.load_workbook(sys.argv[1])
for ws in wb.worksheets:
    for t in ws.tables.values():
        print('table', ws.title, t.name, t.ref, [c.name for c in t.tableColumns])
    rules = sorted(((r.priority, r.type, str(cf.sqref)) for cf in ws.conditional_formatting for r in cf.rules))
    for priority, kind, sqref in rules:
        print('rule', ws.title, priority, kind, sqref)
    for row in ws.iter_rows():
        for c in row:
            if isinstance(c.value, str) and c.value.startswith('='):
                print('formula', ws.title, c.coordinate, c.value)
