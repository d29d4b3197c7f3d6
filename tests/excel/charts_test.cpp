// Chart options read leniently into a ChartSpec, and the chart part written from it: words, bounds, type
// errors, and the elements each chart group and colour gives.
#include <nlohmann/json.hpp>

#include "excel/charts.h"
#include "excel/sheet_protection.h"
#include "excel_test_support.h"

namespace {

using namespace exceltest;
using nlohmann::json;
using ChartsTest = ExcelTest;

// Builds the spec from options written as JSON text. Errors pass through to the caller, which the
// tests of wrong types rely on.
ChartSpec chartFrom(const char* options) { return buildChartSpec(json::parse(options)); }

TEST(ChartOptions, WordsAndDefaults)
{
    // An empty object is enough for a complete spec, so each option may be left out on its own.
    const ChartSpec empty = chartFrom("{}");
    EXPECT_EQ(empty.type, ChartType::column);
    EXPECT_TRUE(empty.series.empty());
    EXPECT_EQ(empty.anchor.row, 1);
    EXPECT_EQ(empty.anchor.col, 1);
    EXPECT_EQ(empty.anchor.width, 300.0);
    EXPECT_EQ(empty.anchor.height, 200.0);
    EXPECT_TRUE(empty.legend.show);
    EXPECT_EQ(empty.legend.position, LegendPosition::right);
    // The role is set even without options and tells the primary value axis, 1, from the secondary
    // one, 2.
    EXPECT_EQ(empty.valueAxis.role, 1);
    EXPECT_EQ(empty.secondaryValueAxis.role, 2);

    struct TypeCase {
        const char* word;
        ChartType type;
    };
    // Case, spaces, hyphens, underscores and the ampersand do not count, so "X&Y" is compared as
    // "xy". An unknown word such as "spline" falls back to the column chart instead of failing.
    const TypeCase types[] = {{"Clustered Column", ChartType::column}, {"clustered-column", ChartType::column},
                              {"CLUSTERED_COLUMN", ChartType::column}, {"donut", ChartType::doughnut},
                              {"spline", ChartType::column},          {"X&Y", ChartType::scatter},
                              {"Box Whisker", ChartType::boxWhisker}, {"pie-of-pie", ChartType::ofPie}};
    // The list with one pair makes the object {"type": word}.
    for (const TypeCase& c : types) EXPECT_EQ(buildChartSpec(json{{"type", c.word}}).type, c.type) << c.word;
    EXPECT_EQ(normalizeChartWord(" A_b-C&d\t\r\n"), "abcd");

    EXPECT_EQ(chartFrom(R"({"legend": {"position": "TR"}})").legend.position, LegendPosition::topRight);
    // An unknown position keeps the default, right.
    EXPECT_EQ(chartFrom(R"({"legend": {"position": "middle"}})").legend.position, LegendPosition::right);
    // The legend has to be an object; a bare false is passed over and the legend stays. Hiding it
    // takes the "show" field, as on the next line.
    EXPECT_TRUE(chartFrom(R"({"legend": false})").legend.show);
    EXPECT_FALSE(chartFrom(R"({"legend": {"show": false}})").legend.show);
    EXPECT_EQ(chartFrom(R"({"series": [{"dataLabels": {"position": "bottom"}}]})").series[0].dataLabels.position, LabelPosition::bottom);
    EXPECT_EQ(chartFrom(R"({"series": [{"dataLabels": {"position": "up"}}]})").series[0].dataLabels.position, LabelPosition::outsideEnd);
    // The axis word is compared exactly, so the capital letter leaves the series on the primary
    // axis. The stack word below is matched without regard to case.
    EXPECT_FALSE(chartFrom(R"({"series": [{"axis": "Secondary"}]})").series[0].secondary);
    EXPECT_TRUE(chartFrom(R"({"series": [{"axis": "secondary"}]})").series[0].secondary);
    // "100%" is not a known word, so the series stays clustered.
    EXPECT_EQ(chartFrom(R"({"series": [{"stack": "100%"}]})").series[0].grouping, SeriesGrouping::clustered);
    EXPECT_EQ(chartFrom(R"({"series": [{"stack": "Percent"}]})").series[0].grouping, SeriesGrouping::percentStacked);
    // An unknown word gives no tick mark here, while a chart with no such option is written with
    // outer marks.
    EXPECT_EQ(chartFrom(R"({"axes": {"value": {"majorTickMark": "outer"}}})").valueAxis.majorTickMark, TickMark::none);
    EXPECT_EQ(chartFrom(R"({"displayBlanksAs": "connect"})").displayBlanksAs, BlanksAs::span);
    EXPECT_TRUE(chartFrom(R"({"engine": "ChartEx"})").engine);
    // A line with a colour but no thickness gets the width 1.
    EXPECT_EQ(chartFrom(R"({"plotArea": {"line": {"color": "red"}}})").plotAreaLineWidth, 1.0);
    EXPECT_EQ(chartFrom(R"({"plotArea": {"line": {"color": "red", "thickness": 2.5}}})").plotAreaLineWidth, 2.5);
    // Huge and fractional numbers are cut to 32 bits instead of overflowing.
    EXPECT_EQ(chartFrom(R"({"plot": {"gapWidth": 1e300, "holeSize": 40.9, "overlap": -99999999999}})").gapWidth, INT32_MAX);
    // The fraction is cut, not rounded, so 40.9 gives 40.
    EXPECT_EQ(chartFrom(R"({"plot": {"holeSize": 40.9}})").holeSize, 40);
    EXPECT_EQ(chartFrom(R"({"plot": {"overlap": -99999999999}})").overlap, INT32_MIN);
}

TEST(ChartOptions, BoundsColoursPointsAndTypeErrors)
{
    // Bounds are reduced to two significant digits. A minimum of 123 becomes 120 and a maximum of
    // 123 becomes 130, so equal bounds still leave a span of 10.
    const ChartSpec bounds = chartFrom(R"({"axes": {"value": {"min": -0.0123, "max": 987}, "category": {"min": 123, "max": 123}}})");
    // -0.012 has no exact binary form, so the rounded result is compared with a tolerance.
    EXPECT_NEAR(bounds.valueAxis.min, -0.012, 1e-15);
    EXPECT_EQ(bounds.valueAxis.max, 990);
    EXPECT_EQ(bounds.categoryAxis.min, 120);
    EXPECT_EQ(bounds.categoryAxis.max, 130);
    EXPECT_EQ(chartFrom(R"({"axes": {"value": {"min": -123, "max": 0}}})").valueAxis.min, -120);
    // Zero has no leading digit to round by and must come through unchanged.
    EXPECT_EQ(chartFrom(R"({"axes": {"value": {"max": 0}}})").valueAxis.max, 0);
    // NaN stands for a bound that was not given, which keeps it apart from a real bound of 0. It
    // equals nothing, not even itself, hence isnan.
    EXPECT_TRUE(std::isnan(chartFrom(R"({"axes": {"value": {}}})").valueAxis.min));

    // A row with a fraction is not taken, and the default 1 stays.
    EXPECT_EQ(chartFrom(R"({"anchor": {"row": 2.5}})").anchor.row, 1);
    // A width of the wrong type keeps its default without spoiling the other fields: the column 4
    // beside it is still read.
    EXPECT_EQ(chartFrom(R"({"anchor": {"width": "wide", "col": 4}})").anchor.width, 300.0);
    EXPECT_EQ(chartFrom(R"({"anchor": {"width": "wide", "col": 4}})").anchor.col, 4);

    const ChartSpec colours = chartFrom(R"({"series": [{"colors": ["#FF0000", null, "00FF00"], "coloralpha": 0.5,
        "points": [{"idx": 2}, {"style": {}}, 7], "style": {"fill": "#FF0000", "line": {"color": "blue", "widthPt": 2, "dash": "Dash-Dot"}}},
        {"style": {"fill": {"color": "#FF0000", "noFill": true}}}]})");
    const ChartSeries& first = colours.series[0];
    // The null keeps its place as an empty colour. Dropping it would move the green to index 1,
    // and the writer uses that index as the number of the data point.
    ASSERT_EQ(first.colors.size(), 3u);
    EXPECT_EQ(first.colors[0].rgb, "FF0000");
    // The one alpha given for the series is applied to its listed colours.
    EXPECT_EQ(first.colors[0].alpha, 0.5);
    EXPECT_TRUE(first.colors[1].rgb.empty());
    EXPECT_EQ(first.colors[2].rgb, "00FF00");
    // A point counts when it is an object with an idx; the one with just a style and the bare
    // number are skipped.
    ASSERT_EQ(first.points.size(), 1u);
    EXPECT_EQ(first.points[0].idx, 2);
    EXPECT_TRUE(first.style.fill.rgb.empty());  // a text where a colour object belongs
    EXPECT_EQ(first.style.line.rgb, "0000FF");
    EXPECT_EQ(first.style.lineWidth, 2.0);
    EXPECT_EQ(first.style.dash, LineDash::dashDot);
    EXPECT_EQ(colours.series[1].style.fill.rgb, "FF0000");
    // The colour and the wish for no fill are both kept; reading does not decide between them.
    EXPECT_TRUE(colours.series[1].style.noFill);

    struct Bad {
        const char* options;
        const char* error;
    };
    // These fields are strict where the anchor is lenient: a value of the wrong type throws, and
    // so does an explicit null for the type.
    const Bad bad[] = {
        {R"({"name": 5})", "type must be string, but is number"},
        {R"({"plot": {"smooth": 1}})", "type must be boolean, but is number"},
        {R"({"plot": {"gapWidth": "wide"}})", "type must be number, but is string"},
        {R"({"type": null})", "type must be string, but is null"},
        {R"({"series": [{"points": [{"idx": "first"}]}]})", "type must be number, but is string"},
        {R"({"axes": {"value": {"min": "low"}}})", "type must be number, but is string"},
    };
    for (const Bad& b : bad) {
        try {
            chartFrom(b.options);
            ADD_FAILURE() << b.options;
        } catch (const json::type_error& e) {
            // The JSON library puts its own prefix before the message, so a part of the text is
            // looked for.
            EXPECT_NE(std::string(e.what()).find(b.error), std::string::npos) << e.what();
        }
    }
}

TEST_F(ChartsTest, PlaceChartChecksAndAppendsNothingOnFailure)
{
    const int32_t id = create("place.xlsx");
    const int32_t second = excel::addWorksheet(id, "Two");
    struct Case {
        int32_t sheet;
        const char* options;
        const char* error;
    };
    // The number added to the ID decides which check fails: 65536 leads to a workbook that is not
    // open, 2 stays in the open one but names a sheet it does not have. The later cases have a
    // valid sheet and fail on their options.
    const Case cases[] = {
        {id + 65536, "{}", "PlaceChart: Invalid SheetID or workbook is not active."},
        {-1, "{}", "PlaceChart: Invalid SheetID or workbook is not active."},
        {id + 2, "{}", "PlaceChart:Invalid SheetID"},
        {id, R"({"name": 5})", "type must be string, but is number"},
        {id, R"({"anchor": {"row": 0}})", "Invalid Row number. Must be greater than 0."},
        {id, R"({"name": "bell\u0007"})", "Invalid character in workbook text"},
        {id, R"({"anchor": {"height": -1}})", "PlaceChart: width and height must not be negative"},
    };
    for (const Case& c : cases) {
        try {
            placeChart(c.sheet, json::parse(c.options));
            // Reached when nothing was thrown, so a call that wrongly succeeds fails the test as
            // well.
            ADD_FAILURE() << c.error;
        } catch (const std::exception& e) {
            EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
        }
    }
    // After seven refused calls neither list has grown: the name and the anchor are checked before
    // the chart or its anchor is stored.
    EXPECT_TRUE(workbooks[0].charts.empty());
    EXPECT_TRUE(workbooks[0].sheets[0].anchors.empty());
    placeChart(id, json::parse(R"({"anchor": {"row": 3, "col": 2, "width": 100, "offsetX": 4}})"));
    placeChart(second, json::object());
    ASSERT_EQ(workbooks[0].charts.size(), 2u);
    const DrawingAnchor& anchor = workbooks[0].sheets[0].anchors[0];
    EXPECT_EQ(anchor.kind, ANCHOR_CHART);
    EXPECT_EQ(anchor.index, 0);
    EXPECT_EQ(anchor.row, 3);
    EXPECT_EQ(anchor.column, 2);
    EXPECT_EQ(anchor.width, 100.0);
    EXPECT_EQ(anchor.offsetX, 4.0);
    // Charts are kept in one list for the workbook, anchors in one list per sheet. The first
    // anchor of the second sheet therefore points to chart 1, not 0.
    EXPECT_EQ(workbooks[0].sheets[1].anchors[0].index, 1);
    setSheetProtection(workbooks[0].sheets[1], "pw", "", 1);
    // A protected sheet refuses the chart, and the count below shows that nothing was added before
    // the refusal.
    EXPECT_THROW(placeChart(second, json::object()), std::exception);
    EXPECT_EQ(workbooks[0].charts.size(), 2u);
}

// A plain search for text, so line breaks and indentation in a piece have to match. Pieces that
// span two lines use this to check that one element directly follows another.
bool holds(const std::string& part, const std::string& piece) { return part.find(piece) != std::string::npos; }

TEST(ChartPart, GroupsAxesAndColours)
{
    // No series: a clustered column chart with both axes, a right-hand legend and nothing else.
    const std::string empty = writeChartPart(chartFrom("{}"));
    // The whole part is compared because the chart schema fixes the order of the elements. The two
    // axes refer to each other: 100000 crosses 100001 and the other way round.
    EXPECT_EQ(empty,
              "<c:chartSpace xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\" "
              "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
              "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">\n"
              "    <c:chart>\n        <c:plotArea>\n            <c:layout/>\n            <c:barChart>\n"
              "                <c:barDir val=\"col\"/>\n                <c:grouping val=\"clustered\"/>\n"
              "                <c:axId val=\"100000\"/>\n                <c:axId val=\"100001\"/>\n            </c:barChart>\n"
              "            <c:catAx>\n                <c:axId val=\"100000\"/>\n                <c:scaling>\n"
              "                    <c:orientation val=\"minMax\"/>\n                </c:scaling>\n"
              "                <c:delete val=\"0\"/>\n                <c:axPos val=\"b\"/>\n"
              "                <c:majorTickMark val=\"out\"/>\n                <c:minorTickMark val=\"none\"/>\n"
              "                <c:tickLblPos val=\"nextTo\"/>\n                <c:crossAx val=\"100001\"/>\n"
              "                <c:crosses val=\"autoZero\"/>\n            </c:catAx>\n"
              "            <c:valAx>\n                <c:axId val=\"100001\"/>\n                <c:scaling>\n"
              "                    <c:orientation val=\"minMax\"/>\n                </c:scaling>\n"
              "                <c:delete val=\"0\"/>\n                <c:axPos val=\"l\"/>\n"
              "                <c:majorTickMark val=\"out\"/>\n                <c:minorTickMark val=\"none\"/>\n"
              "                <c:tickLblPos val=\"nextTo\"/>\n                <c:crossAx val=\"100000\"/>\n"
              "                <c:crosses val=\"autoZero\"/>\n            </c:valAx>\n        </c:plotArea>\n"
              "        <c:legend>\n            <c:legendPos val=\"r\"/>\n            <c:overlay val=\"0\"/>\n        </c:legend>\n"
              "        <c:plotVisOnly val=\"1\"/>\n    </c:chart>\n</c:chartSpace>\n");

    // The group has room for one grouping, though the two series ask for different ones; here it
    // is percentStacked.
    const std::string stacked = writeChartPart(chartFrom(R"({"type": "bar", "series": [{"stack": "percent"}, {"stack": "stacked"}]})"));
    EXPECT_TRUE(holds(stacked, "<c:barDir val=\"bar\"/>"));
    EXPECT_TRUE(holds(stacked, "<c:grouping val=\"percentStacked\"/>"));
    // An overlap of 100 puts the bars of a stack on top of each other instead of side by side. It
    // has to come after the series.
    EXPECT_TRUE(holds(stacked, "</c:ser>\n                <c:overlap val=\"100\"/>"));

    const std::string line = writeChartPart(chartFrom(R"({"type": "line", "series": [{"values": "S!$B$2:$B$5"}]})"));
    EXPECT_TRUE(holds(line, "<c:lineChart>\n                <c:grouping val=\"standard\"/>"));
    // The zero is written out instead of being left away, because a reader may take a missing
    // element for a smoothed line.
    EXPECT_TRUE(holds(line, "</c:ser>\n                <c:smooth val=\"0\"/>"));

    const std::string filledPie = writeChartPart(chartFrom(R"({"type": "pie", "series": [{"style": {"fill": {"color": "red"}},
        "dataLabels": {"show": true}}]})"));
    // A series with its own fill gets no varyColors, so its slices keep that colour. The doughnut
    // below has no fill and gets it.
    EXPECT_FALSE(holds(filledPie, "c:varyColors"));
    EXPECT_FALSE(holds(filledPie, "c:firstSliceAng"));
    // The labels are shown, but a pie writes no position for them, unlike the column chart further
    // down.
    EXPECT_FALSE(holds(filledPie, "c:dLblPos"));
    EXPECT_FALSE(holds(filledPie, "c:catAx"));
    const std::string doughnut = writeChartPart(chartFrom(R"({"type": "doughnut", "plot": {"firstSliceAngle": 90}, "series": [{}]})"));
    EXPECT_TRUE(holds(doughnut, "<c:doughnutChart>\n                <c:varyColors val=\"1\"/>"));
    // The angle is the one asked for, while 50 is the hole size used when none is given.
    EXPECT_TRUE(holds(doughnut, "</c:ser>\n                <c:firstSliceAng val=\"90\"/>\n                <c:holeSize val=\"50\"/>"));

    // Types the writer has no group for: clustered columns on the fixed axes, titles and grids not written.
    const std::string radar = writeChartPart(chartFrom(R"({"type": "radar", "axes": {"value": {"title": "T", "showMajorGrid": true}}})"));
    EXPECT_TRUE(holds(radar, "<c:barChart>"));
    EXPECT_FALSE(holds(radar, "c:title"));
    EXPECT_FALSE(holds(radar, "c:majorTickMark"));

    const std::string axis = writeChartPart(chartFrom(R"({"axes": {"value": {"min": 0, "majorUnit": 0.1},
        "category": {"type": "date", "majorUnit": 7, "labelAngle": 45}}})"));
    // A bound of 0 is written like any other number; the maximum, which was not given, leaves no
    // element behind.
    EXPECT_TRUE(holds(axis, "<c:orientation val=\"minMax\"/>\n                    <c:min val=\"0\"/>\n"));
    EXPECT_FALSE(holds(axis, "c:max"));
    // Numbers are written with 17 significant digits, enough to read back the same double; 0.1
    // then shows its binary rounding.
    EXPECT_TRUE(holds(axis, "<c:majorUnit val=\"0.10000000000000001\"/>"));
    EXPECT_TRUE(holds(axis, "<c:dateAx>"));
    EXPECT_TRUE(holds(axis, "<c:crosses val=\"autoZero\"/>\n                <c:majorUnit val=\"7\"/>\n            </c:dateAx>"));
    // Angles are in 60000ths of a degree with the sign turned round: 45 * 60000 = 2700000, written
    // as negative.
    EXPECT_TRUE(holds(axis, "<a:bodyPr rot=\"-2700000\"/>"));

    const std::string named = writeChartPart(chartFrom(R"({"series": [{"name": "N", "values": "Sheet1!$B$2:$B$5",
        "dataLabels": {"show": true}}]})"));
    // The name is written as a literal text, not as a reference to a cell.
    EXPECT_TRUE(holds(named, "<c:tx>\n                        <c:v>N</c:v>"));
    // Without categories the element is left out altogether, not written empty.
    EXPECT_FALSE(holds(named, "<c:cat>"));
    EXPECT_TRUE(holds(named, "<c:val>\n                        <c:numRef>\n                            <c:f>Sheet1!$B$2:$B$5</c:f>"));
    EXPECT_TRUE(holds(named, "<c:numFmt formatCode=\"General\" sourceLinked=\"0\"/>\n                        <c:dLblPos val=\"outEnd\"/>"));
    EXPECT_TRUE(holds(named, "<c:separator>, </c:separator>\n                        <c:showLeaderLines val=\"0\"/>"));
    // The labels have to stand before the values inside a series, as the schema orders them.
    EXPECT_TRUE(holds(named, "</c:dLbls>\n                    <c:val>"));

    const std::string scatter = writeChartPart(chartFrom(R"({"type": "scatter", "series": [{"values": "A1:A3"}]})"));
    // Values alone give a scatter series neither x nor y data.
    EXPECT_FALSE(holds(scatter, "c:xVal"));
    EXPECT_FALSE(holds(scatter, "c:yVal"));
    EXPECT_TRUE(holds(scatter, "<c:scatterStyle val=\"marker\"/>"));
    EXPECT_FALSE(holds(scatter, "c:catAx"));  // numbers on both axes

    const std::string colours = writeChartPart(chartFrom(R"({"plotArea": {"fill": {"theme": "accent1", "tint": -0.25, "alpha": 0.5},
        "line": {"color": "#112233", "tint": 0.4, "thickness": 1.5}}, "legend": {"line": {"color": "red"}, "fill": {"indexed": "3"}},
        "series": [{"colors": [null, "red"], "points": [{"idx": 0}]}]})"));
    // Fractions are written in 100000ths. The negative tint -0.25 of a theme colour becomes a
    // shade of 25000, and the alpha 0.5 becomes 50000.
    EXPECT_TRUE(holds(colours, "<a:schemeClr val=\"accent1\">\n                        <a:shade val=\"25000\"/>\n"
                               "                        <a:alpha val=\"50000\"/>"));
    // Line widths are in EMU, 12700 to the point: 1.5 * 12700 = 19050.
    EXPECT_TRUE(holds(colours, "<a:ln w=\"19050\">"));
    // A positive tint on an RGB colour is split in two: 0.4 keeps 60000 of the luminance and adds
    // 40000.
    EXPECT_TRUE(holds(colours, "<a:srgbClr val=\"112233\">\n                            <a:lumMod val=\"60000\"/>\n"
                               "                            <a:lumOff val=\"40000\"/>"));
    EXPECT_TRUE(holds(colours, "<c:overlay val=\"0\"/>\n            <c:spPr>\n                <a:ln>"));  // no w, no fill
    // Colours that could not be resolved, such as the indexed one given as a text, must leave no
    // element with an empty value.
    EXPECT_FALSE(holds(colours, "val=\"\""));
    // The unset first colour writes no point; the style point writes an empty spPr.
    EXPECT_TRUE(holds(colours, "<c:dPt>\n                        <c:idx val=\"1\"/>"));
    EXPECT_TRUE(holds(colours, "<c:dPt>\n                        <c:idx val=\"0\"/>\n                        <c:spPr/>"));
}

// A line chart is drawn with straight lines unless "smooth" asks for curves: LibreOffice, which draws a line
// series that does not say so smoothed, draws the first chart straight and the second smoothed.
TEST_F(ChartsTest, ALineChartIsSmoothedOnlyWhenAsked)
{
    if (runCommand("command -v soffice").status != 0) GTEST_SKIP() << "LibreOffice missing";
    const int32_t id = create("lines.xlsx", "Data");
    // The values are 1, 4, 4, 1. They do not lie on one straight line, so a smoothed line would
    // look different from a straight one.
    for (int32_t r = 1; r <= 4; ++r) excel::setCell(id, r, 1, integer(r * r % 5), "Default");
    placeChart(id, json::parse(R"({"type": "line", "anchor": {"row": 1, "col": 3}, "series": [{"values": "Data!$A$1:$A$4"}]})"));
    placeChart(id, json::parse(R"({"type": "line", "anchor": {"row": 20, "col": 3}, "plot": {"smooth": true},
        "series": [{"values": "Data!$A$1:$A$4"}, {"values": "Data!$A$1:$A$4"}]})"));
    excel::close(package, id);
    // The profile of its own inside the test folder keeps the conversion apart from the user's
    // settings and from an office program that is already running.
    const CommandResult converted = runCommand("cd '" + folder.string() + "' && soffice -env:UserInstallation=file://" +
                                               file("profile") + " --headless --convert-to fods lines.xlsx");
    // The flat format is a single XML text with the charts embedded, so they can be found by
    // searching, without unpacking an archive.
    const std::string flat = zevtest::readFile(file("lines.fods"));
    ASSERT_FALSE(flat.empty()) << converted.output;
    // Each embedded chart document in turn, and how its plot area draws its lines.
    std::vector<std::string> interpolations;
    // Searching on from at + 1 steps past the tag just found; without it the loop would find the
    // same object again and not end.
    for (size_t at = flat.find("<draw:object"); at != std::string::npos; at = flat.find("<draw:object", at + 1)) {
        const size_t end = flat.find("</draw:object>", at);
        const std::string chart = flat.substr(at, end - at);
        const size_t found = chart.find("chart:interpolation=\"");
        // 21 is the length of the attribute name with its equals sign and opening quote, so the
        // piece runs from there to the closing quote. A chart without the attribute is noted as
        // "none".
        interpolations.push_back(found == std::string::npos ? "none" : chart.substr(found + 21, chart.find('"', found + 21) - found - 21));
    }
    // Stops the test unless both charts were found, as the two lines below index the list.
    ASSERT_EQ(interpolations.size(), 2u) << converted.output;
    EXPECT_EQ(interpolations[0], "none");
    EXPECT_EQ(interpolations[1], "cubic-spline");
}

}  // namespace
