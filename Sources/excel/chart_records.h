/*
 * Holds what a chart's options say as plain values, without any logic beyond the defaults. A
 * ChartSpec owns its series, axes, legend and labels by value, so it can be moved into the
 * workbook as a unit. Reading starts from these defaults and overwrites only what the options
 * give, so changing a default here changes charts whose options leave that key out. Several
 * defaults are markers for "not given", such as NaN, -1 and the empty text.
 */
#pragma once
// The description of one chart as excel_placechart reads it from its JSON options (charts.h builds and
// writes it). Plain records with the defaults of an empty options object. Included by workbook_model.h,
// after ColorSpec.
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>


// In charts.cpp column, bar, line, pie, doughnut and scatter have their own output; the other
// types are written as clustered columns.
enum class ChartType : int32_t {
    column, bar, line, area, pie, doughnut, scatter, bubble, radar, stock, surface, ofPie, waterfall, histogram,
    pareto, boxWhisker, treemap, sunburst, funnel
};
enum class LabelPosition : int32_t { center, insideEnd, outsideEnd, left, right, top, bottom };
enum class LegendPosition : int32_t { right, left, top, bottom, topRight };
enum class AxisType : int32_t { automatic, date, category };
enum class AxisCrosses : int32_t { autoZero, min, max };
enum class AxisOrientation : int32_t { minMax, maxMin };
enum class TickMark : int32_t { none, in, out, cross };
enum class LineDash : int32_t { solid, dash, dot, dashDot, dashDotDot };
enum class MarkerType : int32_t { automatic, none, circle, square, diamond, triangle, x };
enum class SeriesGrouping : int32_t { clustered, stacked, percentStacked };
enum class BlanksAs : int32_t { gap, zero, span };

// Row and column are 1-based. placeChart checks both against the sheet limits and refuses a
// negative width or height.
struct ChartAnchor {
    int32_t row = 1;
    int32_t col = 1;
    double width = 300.0;
    double height = 200.0;
    double offsetX = 0.0;
    double offsetY = 0.0;
    double scaleX = 1.0;
    double scaleY = 1.0;
};

// A line width of 0 means none was given, and the writer then leaves the width attribute out.
struct SeriesStyle {
    ColorSpec fill;
    bool noFill = false;
    ColorSpec line;
    double lineWidth = 0.0;  // points
    LineDash dash = LineDash::solid;
};

// The index is the 0-based data point. A negative one names no point, and the writer skips it.
struct ChartPoint {
    int32_t idx = -1;
    SeriesStyle style;
};

struct ChartDataLabels {
    bool show = false;
    LabelPosition position = LabelPosition::outsideEnd;
    std::string separator = ", ";
    std::string numberFormat = "General";
    bool showSeriesName = false;
    bool showCategoryName = false;
    bool showValue = false;
    bool showLegendKey = false;
    bool showLeaderLines = false;
};

// The references are kept as formula texts. An empty one means the series has no such data, and
// its element is not written.
struct ChartSeries {
    std::string name;
    std::string categories;
    std::string values;
    std::string xValues;
    std::string yValues;
    std::string bubbleSize;
    ChartType chartType = ChartType::column;
    bool secondary = false;
    SeriesGrouping grouping = SeriesGrouping::clustered;
    int32_t order = -1;
    SeriesStyle style;
    MarkerType markerType = MarkerType::automatic;
    int32_t markerSize = 5;
    ColorSpec markerFill;
    ColorSpec markerLine;
    ChartDataLabels dataLabels;
    std::vector<ColorSpec> colors;
    std::vector<ChartPoint> points;
};

// The NaN numbers mean "automatic": the writer tests for NaN and omits the element, which 0 could
// not express because it is a valid bound.
struct ChartAxis {
    int32_t role = 0;  // 0 category, 1 value, 2 secondary value
    AxisType type = AxisType::automatic;
    std::string title;
    double min = std::numeric_limits<double>::quiet_NaN();
    double max = std::numeric_limits<double>::quiet_NaN();
    double majorUnit = std::numeric_limits<double>::quiet_NaN();
    double minorUnit = std::numeric_limits<double>::quiet_NaN();
    AxisOrientation orientation = AxisOrientation::minMax;
    AxisCrosses crosses = AxisCrosses::autoZero;
    int32_t labelAngle = 0;
    std::string numberFormat;
    TickMark majorTickMark = TickMark::out;
    TickMark minorTickMark = TickMark::none;
    bool showMajorGrid = false;
    bool showMinorGrid = false;
    ColorSpec majorGridLine;
    double majorGridLineWidth = 0.0;
    ColorSpec minorGridLine;
    double minorGridLineWidth = 0.0;
};

// Lets the three axis members of ChartSpec differ in role from the start, even when the options
// hold no axes.
inline ChartAxis axisOfRole(int32_t role)
{
    ChartAxis axis;
    axis.role = role;
    return axis;
}

struct ChartLegend {
    bool show = true;
    LegendPosition position = LegendPosition::right;
    bool overlay = false;
    int32_t fontSize = 10;
    ColorSpec fill;
    ColorSpec line;
    double lineWidth = 0.0;
};

// The three axes are always present here. Whether the secondary one is written depends on the
// series, not on this record.
struct ChartSpec {
    bool engine = false;
    ChartType type = ChartType::column;
    std::string name;
    ChartAnchor anchor;
    std::vector<ChartSeries> series;
    ChartAxis categoryAxis = axisOfRole(0);
    ChartAxis valueAxis = axisOfRole(1);
    ChartAxis secondaryValueAxis = axisOfRole(2);
    ChartLegend legend;
    ChartDataLabels dataLabels;
    bool clustered = true;
    int32_t gapWidth = 150;
    int32_t overlap = 0;
    bool smooth = false;
    int32_t firstSliceAngle = 0;
    int32_t holeSize = 50;
    bool varyColorsByPoint = false;
    int32_t scatterStyle = 0;
    int32_t bubbleScale = 100;
    bool showNegativeBubbles = true;
    ColorSpec plotAreaFill;
    ColorSpec plotAreaLine;
    double plotAreaLineWidth = 0.0;
    BlanksAs displayBlanksAs = BlanksAs::gap;
    bool showHiddenData = false;
    // The part the save wrote it to ("xl/charts/chart<K>.xml"); chosen so that no part of an opened file is
    // replaced.
    std::string partName;
};
