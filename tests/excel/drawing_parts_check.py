# Checks the drawing and chart parts of a workbook: the child order of every element against the sequences of
# the chart and spreadsheet-drawing schemas (transcribed below), the elements those schemas require, no empty
# colour values, every XML part accepted by xmllint; then prints what openpyxl reads of pictures and charts.
# Usage: drawing_parts_check.py workbook.xlsx [comma-separated parts to hold to the orders, else every chart and drawing]
import subprocess
import sys
import tempfile
import zipfile
import xml.etree.ElementTree as ET

C = '{http://schemas.openxmlformats.org/drawingml/2006/chart}'
A = '{http://schemas.openxmlformats.org/drawingml/2006/main}'
X = '{http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing}'

# Child sequences of the schema's complex types (elements the writer may use; every other child is an error).
SEQUENCES = {
    C + 'chartSpace': [C + 'date1904', C + 'lang', C + 'roundedCorners', C + 'clrMapOvr', C + 'chart', C + 'spPr', C + 'txPr'],
    C + 'chart': [C + 'title', C + 'autoTitleDeleted', C + 'view3D', C + 'plotArea', C + 'legend', C + 'plotVisOnly', C + 'dispBlanksAs'],
    C + 'title': [C + 'tx', C + 'layout', C + 'overlay', C + 'spPr', C + 'txPr'],
    C + 'plotArea': [C + 'layout', 'GROUPS', 'AXES', C + 'dTable', C + 'spPr'],
    C + 'barChart': [C + 'barDir', C + 'grouping', C + 'varyColors', C + 'ser', C + 'dLbls', C + 'gapWidth', C + 'overlap', C + 'serLines', C + 'axId'],
    C + 'lineChart': [C + 'grouping', C + 'varyColors', C + 'ser', C + 'dLbls', C + 'dropLines', C + 'hiLowLines', C + 'upDownBars', C + 'marker', C + 'smooth', C + 'axId'],
    C + 'pieChart': [C + 'varyColors', C + 'ser', C + 'dLbls', C + 'firstSliceAng'],
    C + 'doughnutChart': [C + 'varyColors', C + 'ser', C + 'dLbls', C + 'firstSliceAng', C + 'holeSize'],
    C + 'scatterChart': [C + 'scatterStyle', C + 'varyColors', C + 'ser', C + 'dLbls', C + 'axId'],
    C + 'ser': [C + 'idx', C + 'order', C + 'tx', C + 'spPr', C + 'invertIfNegative', C + 'marker', C + 'explosion', C + 'dPt', C + 'dLbls',
                C + 'trendline', C + 'errBars', C + 'cat', C + 'val', C + 'xVal', C + 'yVal', C + 'smooth'],
    C + 'dPt': [C + 'idx', C + 'invertIfNegative', C + 'marker', C + 'bubble3D', C + 'explosion', C + 'spPr'],
    C + 'dLbls': [C + 'dLbl', C + 'numFmt', C + 'spPr', C + 'txPr', C + 'dLblPos', C + 'showLegendKey', C + 'showVal', C + 'showCatName',
                  C + 'showSerName', C + 'showPercent', C + 'showBubbleSize', C + 'separator', C + 'showLeaderLines'],
    C + 'catAx': [C + 'axId', C + 'scaling', C + 'delete', C + 'axPos', C + 'majorGridlines', C + 'minorGridlines', C + 'title', C + 'numFmt',
                  C + 'majorTickMark', C + 'minorTickMark', C + 'tickLblPos', C + 'spPr', C + 'txPr', C + 'crossAx', C + 'crosses', C + 'auto',
                  C + 'lblAlgn', C + 'lblOffset', C + 'noMultiLvlLbl'],
    C + 'dateAx': [C + 'axId', C + 'scaling', C + 'delete', C + 'axPos', C + 'majorGridlines', C + 'minorGridlines', C + 'title', C + 'numFmt',
                   C + 'majorTickMark', C + 'minorTickMark', C + 'tickLblPos', C + 'spPr', C + 'txPr', C + 'crossAx', C + 'crosses', C + 'auto',
                   C + 'lblOffset', C + 'baseTimeUnit', C + 'majorUnit', C + 'majorTimeUnit', C + 'minorUnit', C + 'minorTimeUnit'],
    C + 'valAx': [C + 'axId', C + 'scaling', C + 'delete', C + 'axPos', C + 'majorGridlines', C + 'minorGridlines', C + 'title', C + 'numFmt',
                  C + 'majorTickMark', C + 'minorTickMark', C + 'tickLblPos', C + 'spPr', C + 'txPr', C + 'crossAx', C + 'crosses', C + 'crossBetween',
                  C + 'majorUnit', C + 'minorUnit', C + 'dispUnits'],
    C + 'scaling': [C + 'logBase', C + 'orientation', C + 'max', C + 'min'],
    C + 'legend': [C + 'legendPos', C + 'legendEntry', C + 'layout', C + 'overlay', C + 'spPr', C + 'txPr'],
    C + 'spPr': [A + 'xfrm', A + 'prstGeom', A + 'noFill', A + 'solidFill', A + 'ln'],
    A + 'ln': [A + 'noFill', A + 'solidFill', A + 'prstDash'],
    X + 'twoCellAnchor': [X + 'from', X + 'to', X + 'sp', X + 'grpSp', X + 'graphicFrame', X + 'cxnSp', X + 'pic', X + 'clientData'],
    X + 'from': [X + 'col', X + 'colOff', X + 'row', X + 'rowOff'],
    X + 'to': [X + 'col', X + 'colOff', X + 'row', X + 'rowOff'],
    X + 'pic': [X + 'nvPicPr', X + 'blipFill', X + 'spPr'],
    X + 'graphicFrame': [X + 'nvGraphicFramePr', X + 'xfrm', A + 'graphic'],
}
GROUPS = {C + n for n in ('barChart', 'lineChart', 'pieChart', 'doughnutChart', 'scatterChart', 'areaChart')}
AXES = {C + n for n in ('catAx', 'valAx', 'dateAx', 'serAx')}
REQUIRED = {C + 'lineChart': [C + 'grouping'], C + 'scatterChart': [C + 'scatterStyle'], C + 'barChart': [C + 'barDir'],
            C + 'scaling': [], C + 'catAx': [C + 'axId', C + 'scaling', C + 'axPos', C + 'crossAx'],
            C + 'valAx': [C + 'axId', C + 'scaling', C + 'axPos', C + 'crossAx']}

problems = []


def slot(parent, child):
    order = SEQUENCES[parent]
    tag = child.tag
    if tag in GROUPS and 'GROUPS' in order:
        return order.index('GROUPS')
    if tag in AXES and 'AXES' in order:
        return order.index('AXES')
    if tag not in order:
        problems.append('%s holds %s' % (parent, tag))
        return -1
    return order.index(tag)


def check_order(element, part):
    if element.tag in SEQUENCES:
        last = -1
        for child in element:
            position = slot(element.tag, child)
            if position < last:
                problems.append('%s: %s out of order in %s' % (part, child.tag, element.tag))
            last = max(last, position)
    for tag in REQUIRED.get(element.tag, []):
        if element.find(tag) is None:
            problems.append('%s: %s lacks %s' % (part, element.tag, tag))
    if element.tag in (A + 'srgbClr', A + 'schemeClr') and not element.get('val'):
        problems.append('%s: empty colour value' % part)
    for child in element:
        check_order(child, part)


path = sys.argv[1]
only = [n for n in (sys.argv[2] if len(sys.argv) > 2 else '').split(',') if n]
with zipfile.ZipFile(path) as z, tempfile.TemporaryDirectory() as folder:
    names = z.namelist()
    if len(names) != len(set(names)):
        problems.append('a part name is used twice')
    for name in names:
        if not (name.endswith('.xml') or name.endswith('.rels')):
            continue
        data = z.read(name)
        local = folder + '/part.xml'
        with open(local, 'wb') as f:
            f.write(data)
        lint = subprocess.run(['xmllint', '--noout', local], capture_output=True, text=True)
        if lint.returncode != 0:
            problems.append('xmllint refuses %s: %s' % (name, lint.stderr))
        if (name in only) if only else (name.startswith('xl/charts/') or name.startswith('xl/drawings/drawing')):
            check_order(ET.fromstring(data), name)
for p in problems:
    print('PROBLEM', p)

import openpyxl  # noqa: E402

wb = openpyxl.load_workbook(path)
for ws in wb.worksheets:
    for image in ws._images:
        f = image.anchor._from
        t = getattr(image.anchor, 'to', None)  # a one-cell anchor has an extent instead
        end = (t.col, t.colOff, t.row, t.rowOff) if t is not None else ('-', '-', '-', '-')
        print('image', ws.title, f.col, f.colOff, f.row, f.rowOff, *end, image.width, image.height)
    for chart in ws._charts:
        f = chart.anchor._from
        refs = []
        for s in chart.series:
            if s.val is not None:
                refs.append(s.val.numRef.f)
            if s.cat is not None and s.cat.strRef is not None:
                refs.append(s.cat.strRef.f)
            if s.xVal is not None:
                refs.append(s.xVal.numRef.f)
            if s.yVal is not None:
                refs.append(s.yVal.numRef.f)
        bounds = ''
        y = getattr(chart, 'y_axis', None)
        if y is not None and y.scaling is not None and type(chart).__name__ not in ('PieChart', 'DoughnutChart'):
            bounds = '%s..%s' % (y.scaling.min, y.scaling.max)
        grouping = getattr(chart, 'grouping', '')
        print('chart', ws.title, type(chart).__name__, grouping, f.col, f.row, bounds, ' '.join(refs))
