/*
 * Turns the JSON options of a chart into a ChartSpec, stores it with an anchor on a sheet, and
 * later writes it as the XML of a chart part. placeChart reads and checks everything before it
 * changes the workbook, and the sheet's anchor refers to the chart by its position in
 * workbook.charts. writeChartPart works from the stored record alone. The readers share one rule,
 * that a missing key keeps the default. The writers emit child elements in the order the DrawingML
 * chart schema fixes, so their calls cannot be freely rearranged.
 */
#include "excel/charts.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <utility>

#include <nlohmann/json.hpp>

#include "excel/colors.h"
#include "excel/sheet_protection.h"
#include "excel/xml_part_writer.h"

namespace {

using nlohmann::json;

// --- Lenient readers ------------------------------------------------------------------------------------------

const json* present(const json& section, const char* key)
{
    // A section that is no object counts as having no keys, so callers may pass any JSON value. A
    // null value is treated like a missing key, and the default survives in both cases.
    if (!section.is_object()) return nullptr;
    const auto found = section.find(key);
    if (found == section.end() || found->is_null()) return nullptr;
    return &*found;
}

// A value that is present but not a text raises the JSON library's type error instead of being
// converted.
void readChartText(const json& section, const char* key, std::string& destination)
{
    if (const json* value = present(section, key)) destination = value->get<std::string>();
}

// A fraction is cut off; a number beyond the 32-bit range stops at its end.
void readChartInt(const json& section, const char* key, int32_t& destination)
{
    const json* value = present(section, key);
    if (!value) return;
    // A double holds both 32-bit limits exactly, so clamping to them is precise.
    constexpr double low = std::numeric_limits<int32_t>::min(), high = std::numeric_limits<int32_t>::max();
    if (value->is_number_float()) {
        const double number = value->get<double>();
        // NaN is handled apart because clamp would pass it on, and casting it to an integer is
        // undefined. Otherwise 2.9 gives 2, -2.9 gives -2 and 1e12 gives 2147483647.
        destination = std::isnan(number) ? 0 : static_cast<int32_t>(std::clamp(std::trunc(number), low, high));
    } else if (value->is_number_unsigned()) {
        // Must come before the integer test, which is also true for unsigned numbers. A value
        // above the int64 range would turn negative there; here 4000000000 simply stops at
        // 2147483647.
        destination = static_cast<int32_t>(std::min<uint64_t>(value->get<uint64_t>(), static_cast<uint64_t>(high)));
    } else if (value->is_number_integer()) {
        destination = static_cast<int32_t>(std::clamp<int64_t>(value->get<int64_t>(), static_cast<int64_t>(low), static_cast<int64_t>(high)));
    } else {
        destination = value->get<int32_t>();  // booleans; any other kind raises the type error
    }
}

// Takes whole and fractional numbers alike; a text raises the type error.
void readChartReal(const json& section, const char* key, double& destination)
{
    if (const json* value = present(section, key)) destination = value->get<double>();
}

// Only true and false are accepted. A number such as 1 raises the type error.
void readChartFlag(const json& section, const char* key, bool& destination)
{
    if (const json* value = present(section, key)) destination = value->get<bool>();
}

// A word key present must hold a text (null included in the type error); the word is normalised.
bool readChartWord(const json& section, const char* key, std::string& word)
{
    if (!section.is_object() || !section.contains(key)) return false;
    word = section.at(key).get<std::string>();
    return true;
}

// One accepted spelling and its value. The word must be stored the way normalizeChartWord leaves
// it, in lower case without blanks, hyphens, underscores or ampersands, or it can never match.
template <typename Value>
struct WordEntry {
    const char* word;
    Value value;
};

// There are three outcomes: a missing key leaves the destination alone, a known word sets its
// value, and an unknown word sets the fallback. Default and fallback may differ: a major tick mark
// is "out" when missing but "none" for an unknown word.
template <typename Value, size_t N>
void readWordInto(const json& section, const char* key, const WordEntry<Value> (&table)[N], Value fallback, Value& destination)
{
    std::string word;
    if (!readChartWord(section, key, word)) return;
    const std::string normal = normalizeChartWord(word);
    // The fallback is set first and a match then overwrites it, so no separate "not found" case is
    // needed.
    destination = fallback;
    for (const WordEntry<Value>& entry : table)
        if (normal == entry.word) destination = entry.value;
}

// Several spellings lead to one type: "Box & Whisker" becomes "boxwhisker" and "box and whisker"
// becomes "boxandwhisker", so both need an entry.
const WordEntry<ChartType> kChartTypes[] = {
    {"column", ChartType::column}, {"col", ChartType::column}, {"clusteredcolumn", ChartType::column},
    {"bar", ChartType::bar}, {"line", ChartType::line}, {"area", ChartType::area}, {"pie", ChartType::pie},
    {"doughnut", ChartType::doughnut}, {"donut", ChartType::doughnut}, {"scatter", ChartType::scatter},
    {"xy", ChartType::scatter}, {"bubble", ChartType::bubble}, {"radar", ChartType::radar},
    {"stock", ChartType::stock}, {"ohlc", ChartType::stock}, {"candlestick", ChartType::stock},
    {"surface", ChartType::surface}, {"surface3d", ChartType::surface}, {"ofpie", ChartType::ofPie},
    {"pieofpie", ChartType::ofPie}, {"barofpie", ChartType::ofPie}, {"waterfall", ChartType::waterfall},
    {"histogram", ChartType::histogram}, {"pareto", ChartType::pareto}, {"boxwhisker", ChartType::boxWhisker},
    {"boxplot", ChartType::boxWhisker}, {"boxandwhisker", ChartType::boxWhisker}, {"treemap", ChartType::treemap},
    {"sunburst", ChartType::sunburst}, {"funnel", ChartType::funnel},
};
const WordEntry<LabelPosition> kLabelPositions[] = {
    {"center", LabelPosition::center}, {"centre", LabelPosition::center}, {"insideend", LabelPosition::insideEnd},
    {"inside", LabelPosition::insideEnd}, {"outsideend", LabelPosition::outsideEnd}, {"outside", LabelPosition::outsideEnd},
    {"left", LabelPosition::left}, {"right", LabelPosition::right}, {"top", LabelPosition::top},
    {"bottom", LabelPosition::bottom},
};
// "right" has no entry because it is the fallback that readChartLegend passes.
const WordEntry<LegendPosition> kLegendPositions[] = {
    {"left", LegendPosition::left}, {"l", LegendPosition::left}, {"top", LegendPosition::top}, {"t", LegendPosition::top},
    {"bottom", LegendPosition::bottom}, {"b", LegendPosition::bottom}, {"corner", LegendPosition::topRight},
    {"tr", LegendPosition::topRight}, {"topright", LegendPosition::topRight},
};
// A text such as "automatic" is not listed and reaches AxisType::automatic through the fallback.
const WordEntry<AxisType> kAxisTypes[] = {
    {"date", AxisType::date}, {"time", AxisType::date}, {"category", AxisType::category}, {"cat", AxisType::category},
};
const WordEntry<AxisCrosses> kCrosses[] = {{"min", AxisCrosses::min}, {"max", AxisCrosses::max}};
const WordEntry<AxisOrientation> kOrientations[] = {{"maxmin", AxisOrientation::maxMin}, {"desc", AxisOrientation::maxMin}};
// "none" is left to the fallback, which the axis reader sets to TickMark::none.
const WordEntry<TickMark> kTickMarks[] = {{"in", TickMark::in}, {"out", TickMark::out}, {"cross", TickMark::cross}};
const WordEntry<LineDash> kDashes[] = {
    {"dash", LineDash::dash}, {"dot", LineDash::dot}, {"dashdot", LineDash::dashDot}, {"dashdotdot", LineDash::dashDotDot},
};
const WordEntry<MarkerType> kMarkers[] = {
    {"none", MarkerType::none}, {"circle", MarkerType::circle}, {"dot", MarkerType::circle}, {"square", MarkerType::square},
    {"diamond", MarkerType::diamond}, {"triangle", MarkerType::triangle}, {"x", MarkerType::x}, {"cross", MarkerType::x},
};
// These words are the values of a series' "stack" key; "100 percent" loses its blank and matches
// "100percent".
const WordEntry<SeriesGrouping> kGroupings[] = {
    {"stacked", SeriesGrouping::stacked}, {"stack", SeriesGrouping::stacked}, {"clusteredfalse", SeriesGrouping::stacked},
    {"percentstacked", SeriesGrouping::percentStacked}, {"percent", SeriesGrouping::percentStacked},
    {"100", SeriesGrouping::percentStacked}, {"100percent", SeriesGrouping::percentStacked},
};
// "gap" needs no entry, being both the default and the fallback.
const WordEntry<BlanksAs> kBlanks[] = {
    {"zero", BlanksAs::zero}, {"0", BlanksAs::zero}, {"span", BlanksAs::span}, {"connect", BlanksAs::span},
};
const WordEntry<bool> kEngines[] = {{"modern", true}, {"cx", true}, {"2016", true}, {"chartex", true}};

void readColor(const json& section, const char* key, ColorSpec& color)
{
    if (section.is_object() && section.contains(key)) readColorObject(section.at(key), color, false);
}

// Any of the colour's sources or a noticeable tint counts; alpha alone does not. This is wider
// than hasFillColor: a colour given only by index is set here but has nothing writeSolidFill could
// write.
bool colorIsSet(const ColorSpec& color)
{
    return !color.rgb.empty() || !color.indexed.empty() || !color.theme.empty() || std::fabs(color.tint) >= 0.00001;
}

// Two significant digits: toward zero for a minimum, away from zero for a maximum.
double roundedBound(double value, bool up)
{
    // NaN marks a bound that was not given and has to come through unchanged. Zero has no
    // logarithm.
    if (!std::isfinite(value) || value == 0) return value;
    const double magnitude = std::fabs(value);
    // The step is one unit of the second digit. For 1234 the logarithm is about 3.09, so the step
    // is 10 to the power 2, or 100.
    const double step = std::pow(10.0, std::floor(std::log10(magnitude)) - 1);
    // 1234 divided by the step is 12.34, which gives 1200 for a minimum and 1300 for a maximum.
    const double digits = up ? std::ceil(magnitude / step) : std::floor(magnitude / step);
    return std::copysign(digits * step, value);
}

// Starts from the record's defaults, so a section that is no object gives labels that are not
// shown.
ChartDataLabels readDataLabels(const json& section, bool forSeries)
{
    ChartDataLabels labels;
    readChartFlag(section, "show", labels.show);
    readWordInto(section, "position", kLabelPositions, LabelPosition::outsideEnd, labels.position);
    readChartText(section, "separator", labels.separator);
    readChartText(section, "numberFormat", labels.numberFormat);
    readChartFlag(section, "showSeriesName", labels.showSeriesName);
    readChartFlag(section, "showCategoryName", labels.showCategoryName);
    readChartFlag(section, "showValue", labels.showValue);
    readChartFlag(section, "showLegendKey", labels.showLegendKey);
    // Leader lines are read only for the labels of a series; the chart-wide labels keep the
    // default.
    if (forSeries) readChartFlag(section, "showLeaderLines", labels.showLeaderLines);
    return labels;
}

// An item that is no object still yields a series with the defaults, so the series after it keep
// their positions.
ChartSeries readChartSeries(const json& item)
{
    ChartSeries series;
    if (!item.is_object()) return series;
    readChartText(item, "name", series.name);
    readChartText(item, "categories", series.categories);
    readChartText(item, "values", series.values);
    readChartText(item, "xValues", series.xValues);
    readChartText(item, "yValues", series.yValues);
    readChartText(item, "bubbleSize", series.bubbleSize);
    readWordInto(item, "chartType", kChartTypes, ChartType::column, series.chartType);
    std::string axis;
    if (readChartWord(item, "axis", axis)) series.secondary = axis == "secondary";
    readWordInto(item, "stack", kGroupings, SeriesGrouping::clustered, series.grouping);
    readChartInt(item, "order", series.order);
    if (item.contains("style") && item.at("style").is_object()) {
        const json& style = item.at("style");
        readColor(style, "fill", series.style.fill);
        // The flag sits inside the fill object, beside the colour, so the reader is handed that
        // object and not the style.
        if (style.contains("fill")) readChartFlag(style.at("fill"), "noFill", series.style.noFill);
        readColor(style, "line", series.style.line);
        if (style.contains("line")) {
            readChartReal(style.at("line"), "widthPt", series.style.lineWidth);
            readWordInto(style.at("line"), "dash", kDashes, LineDash::solid, series.style.dash);
        }
        if (style.contains("marker") && style.at("marker").is_object()) {
            const json& marker = style.at("marker");
            readWordInto(marker, "type", kMarkers, MarkerType::automatic, series.markerType);
            readChartInt(marker, "size", series.markerSize);
            readColorObject(marker, series.markerFill, false);
            readColorObject(marker, series.markerLine, false);
        }
    }
    // Labels given on the series replace its default labels as a whole.
    if (item.contains("dataLabels")) series.dataLabels = readDataLabels(item.at("dataLabels"), true);
    if (item.contains("colors") && item.at("colors").is_array()) {
        // One alpha for the whole list, opaque unless the item gives its own.
        double alpha = 1.0;
        readChartReal(item, "coloralpha", alpha);
        series.colors.clear();
        for (const json& element : item.at("colors")) {
            ColorSpec color;
            // Each text is wrapped in a small object with the shared alpha, so that the common
            // colour reader can handle it.
            if (element.is_string()) readColorObject(json{{"color", element}, {"alpha", alpha}}, color, false);
            // An entry that is no text is still added, as an unset colour. The position in the
            // list is the data point's index, so dropping it would shift the colours that follow.
            series.colors.push_back(std::move(color));
        }
    }
    if (item.contains("points") && item.at("points").is_array()) {
        series.points.clear();
        for (const json& element : item.at("points")) {
            // Without an index the style could not be tied to a data point, so such an entry is
            // dropped.
            if (!element.is_object() || !element.contains("idx")) continue;
            ChartPoint point;
            readChartInt(element, "idx", point.idx);
            if (element.contains("style") && element.at("style").is_object()) {
                const json& style = element.at("style");
                readColor(style, "fill", point.style.fill);
                readColor(style, "line", point.style.line);
                // Here the width is in the line object beside its colour, as it is for a series.
                if (style.contains("line")) readChartReal(style.at("line"), "widthPt", point.style.lineWidth);
            }
            series.points.push_back(std::move(point));
        }
    }
    return series;
}

// Builds a fresh axis for the role. Keys that are missing get the record's defaults and not the
// values of an axis read earlier.
ChartAxis readChartAxis(const json& section, int32_t role)
{
    ChartAxis axis;
    axis.role = role;
    readWordInto(section, "type", kAxisTypes, AxisType::automatic, axis.type);
    readChartText(section, "title", axis.title);
    readChartReal(section, "min", axis.min);
    // The minimum is rounded down and the maximum up in magnitude, so for positive bounds the axis
    // range only widens: 1234 to 5678 becomes 1200 to 5700. An absent bound stays NaN.
    axis.min = roundedBound(axis.min, false);
    readChartReal(section, "max", axis.max);
    axis.max = roundedBound(axis.max, true);
    readChartReal(section, "majorUnit", axis.majorUnit);
    readChartReal(section, "minorUnit", axis.minorUnit);
    readWordInto(section, "orientation", kOrientations, AxisOrientation::minMax, axis.orientation);
    readWordInto(section, "crosses", kCrosses, AxisCrosses::autoZero, axis.crosses);
    readChartInt(section, "labelAngle", axis.labelAngle);
    readChartText(section, "numberFormat", axis.numberFormat);
    // The fallback differs from the record's default here: leaving the key out keeps "out", while
    // a word the table does not know gives "none".
    readWordInto(section, "majorTickMark", kTickMarks, TickMark::none, axis.majorTickMark);
    readWordInto(section, "minorTickMark", kTickMarks, TickMark::none, axis.minorTickMark);
    readChartFlag(section, "showMajorGrid", axis.showMajorGrid);
    readChartFlag(section, "showMinorGrid", axis.showMinorGrid);
    // The line object carries both colour and width. Whether the grid is drawn at all depends on
    // the show flag alone.
    if (section.is_object() && section.contains("majorGridlines")) {
        const json& grid = section.at("majorGridlines");
        readColor(grid, "line", axis.majorGridLine);
        if (grid.is_object() && grid.contains("line")) readChartReal(grid.at("line"), "widthPt", axis.majorGridLineWidth);
    }
    return axis;
}

ChartLegend readChartLegend(const json& section)
{
    ChartLegend legend;
    readChartFlag(section, "show", legend.show);
    readWordInto(section, "position", kLegendPositions, LegendPosition::right, legend.position);
    readChartFlag(section, "overlay", legend.overlay);
    readChartInt(section, "font", legend.fontSize);
    readColor(section, "fill", legend.fill);
    readColor(section, "line", legend.line);
    return legend;
}

// Ignores values of the wrong kind instead of raising an error, unlike the other readers, so the
// default position or size stays.
void readChartAnchor(const json& section, ChartAnchor& anchor)
{
    if (!section.is_object()) return;
    auto integral = [&section](const char* key, int32_t& destination) {
        // Only whole numbers are taken; a row given as 2.0 is a floating-point number in JSON and
        // leaves the default 1.
        if (section.contains(key) && section.at(key).is_number_integer()) {
            // An unsigned value is capped before the cast to int64_t, where a very large one would
            // become negative. The clamp below then covers the signed values.
            const int64_t value = section.at(key).is_number_unsigned()
                                      ? static_cast<int64_t>(std::min<uint64_t>(section.at(key).get<uint64_t>(), INT32_MAX))
                                      : section.at(key).get<int64_t>();
            destination = static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
        }
    };
    auto number = [&section](const char* key, double& destination) {
        if (section.contains(key) && section.at(key).is_number()) destination = section.at(key).get<double>();
    };
    integral("row", anchor.row);
    integral("col", anchor.col);
    number("width", anchor.width);
    number("height", anchor.height);
    number("offsetX", anchor.offsetX);
    number("offsetY", anchor.offsetY);
    number("scaleX", anchor.scaleX);
    number("scaleY", anchor.scaleY);
}

// --- The chart part -------------------------------------------------------------------------------------------

constexpr const char* kChartNamespace = "http://schemas.openxmlformats.org/drawingml/2006/chart";
constexpr const char* kDrawingMainNamespace = "http://schemas.openxmlformats.org/drawingml/2006/main";
constexpr const char* kOfficeRelationshipsNamespace = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
// Axes and chart groups refer to each other by these ids, so the three must differ and be the same
// wherever they are written. A scatter chart gives the category id to its horizontal value axis.
constexpr int32_t kCategoryAxisId = 100000, kValueAxisId = 100001, kSecondaryAxisId = 100002;

// Rounds halves away from zero. The clamp keeps the number inside the int64 range, outside which
// llround has no defined result, and NaN or infinity becomes 0.
int64_t rounded(double value) { return std::isfinite(value) ? std::llround(std::clamp(value, -9.0e18, 9.0e18)) : 0; }

// Writes an element whose whole content is its val attribute, the form used for plain settings
// throughout the part.
void valElement(XmlPartWriter& out, const char* name, std::string_view value)
{
    out.open(name);
    out.attribute("val", value);
    out.close(name);
}
void valElement(XmlPartWriter& out, const char* name, int64_t value)
{
    out.open(name);
    out.attribute("val", value);
    out.close(name);
}
void valDouble(XmlPartWriter& out, const char* name, double value)
{
    out.open(name);
    out.attributeDouble("val", value);
    out.close(name);
}

// These types have no axes, and their data labels are written without a position.
bool isPieLike(ChartType type) { return type == ChartType::pie || type == ChartType::doughnut; }

// Nothing for a colour without RGB or theme text: an empty srgbClr value is no colour.
bool hasFillColor(const ColorSpec& color) { return !color.theme.empty() || !color.rgb.empty(); }

// A theme colour wins over RGB when both are given. The adjustments are children of the colour
// element and must be written before it closes.
void writeSolidFill(XmlPartWriter& out, const ColorSpec& color)
{
    if (!hasFillColor(color)) return;
    out.open("a:solidFill");
    const char* element = color.theme.empty() ? "a:srgbClr" : "a:schemeClr";
    out.open(element);
    out.attribute("val", color.theme.empty() ? color.rgb : color.theme);
    if (!color.theme.empty()) {
        // For a theme colour the sign of the tint picks the element and its size gives the value:
        // 0.4 writes a:tint 40000, -0.25 writes a:shade 25000.
        if (color.tint > 0) valElement(out, "a:tint", rounded(color.tint * 100000));
        else if (color.tint < 0) valElement(out, "a:shade", rounded(-color.tint * 100000));
    } else if (std::fabs(color.tint) > 0.001) {
        // For RGB a positive tint scales the brightness down and adds the difference: 0.4 writes
        // 60000 and 40000. A negative one only scales: -0.25 writes 75000.
        if (color.tint >= 0) {
            valElement(out, "a:lumMod", rounded((1 - color.tint) * 100000));
            valElement(out, "a:lumOff", rounded(color.tint * 100000));
        } else {
            valElement(out, "a:lumMod", rounded((1 + color.tint) * 100000));
        }
    }
    // Full opacity needs no element, and a value outside 0 to 1 is left out; 0.5 writes 50000.
    if (color.alpha >= 0 && color.alpha < 1) valElement(out, "a:alpha", rounded(color.alpha * 100000));
    out.close(element);
    out.close("a:solidFill");
}

// A width of 1.5 is written as 19050, and without a positive width the attribute is omitted. A
// colour without RGB or theme text leaves the line element without a fill.
void writeLine(XmlPartWriter& out, const ColorSpec& color, double width)
{
    out.open("a:ln");
    if (width > 0) out.attribute("w", rounded(width * 12700));
    writeSolidFill(out, color);
    out.close("a:ln");
}

// spPr of a fill and a line, each when set.
void writeShapeProperties(XmlPartWriter& out, const ColorSpec& fill, const ColorSpec& line, double width)
{
    if (!hasFillColor(fill) && !colorIsSet(line)) return;  // a fill without RGB or theme text draws nothing
    out.open("c:spPr");
    writeSolidFill(out, fill);
    if (colorIsSet(line)) writeLine(out, line, width);
    out.close("c:spPr");
}

// Serves the chart and the axes alike. Callers test for an empty text first, because this function
// would write a title element even for one.
void writeChartTitle(XmlPartWriter& out, const std::string& text)
{
    out.open("c:title");
    out.open("c:tx");
    out.open("c:rich");
    out.open("a:bodyPr");
    out.close("a:bodyPr");
    out.open("a:lstStyle");
    out.close("a:lstStyle");
    out.open("a:p");
    out.open("a:r");
    out.open("a:rPr");
    out.attribute("lang", "en-US");
    out.close("a:rPr");
    out.textElement("a:t", text);
    out.close("a:r");
    out.close("a:p");
    out.close("c:rich");
    out.close("c:tx");
    out.open("c:layout");
    out.close("c:layout");
    // An overlay of 0 gives the title room of its own instead of placing it over the plot.
    valElement(out, "c:overlay", int64_t(0));
    out.close("c:title");
}

// The default branch covers outsideEnd, which is also the record's default.
const char* labelPositionWord(LabelPosition position)
{
    switch (position) {
    case LabelPosition::center: return "ctr";
    case LabelPosition::insideEnd: return "inEnd";
    case LabelPosition::left: return "l";
    case LabelPosition::right: return "r";
    case LabelPosition::top: return "t";
    case LabelPosition::bottom: return "b";
    default: return "outEnd";
    }
}

// The elements stand in schema order, from number format through position and flags to the
// separator. Percentages and bubble sizes are always switched off.
void writeDataLabels(XmlPartWriter& out, const ChartDataLabels& labels, ChartType type)
{
    out.open("c:dLbls");
    if (!labels.numberFormat.empty()) {
        out.open("c:numFmt");
        out.attribute("formatCode", labels.numberFormat);
        // The value 0 makes the format given here apply instead of that of the source cells.
        out.attribute("sourceLinked", "0");
        out.close("c:numFmt");
    }
    // Pie and doughnut labels go without a position, whatever the options said.
    if (!isPieLike(type)) valElement(out, "c:dLblPos", labelPositionWord(labels.position));
    valElement(out, "c:showLegendKey", int64_t(labels.showLegendKey));
    valElement(out, "c:showVal", int64_t(labels.showValue));
    valElement(out, "c:showCatName", int64_t(labels.showCategoryName));
    valElement(out, "c:showSerName", int64_t(labels.showSeriesName));
    valElement(out, "c:showPercent", int64_t(0));
    valElement(out, "c:showBubbleSize", int64_t(0));
    if (!labels.separator.empty()) out.textElement("c:separator", labels.separator);
    valElement(out, "c:showLeaderLines", int64_t(labels.showLeaderLines));
    out.close("c:dLbls");
}

// Writes only the formula and no cached values, so a reading program has to fetch the data from
// the sheet. An empty formula writes nothing at all.
void writeReference(XmlPartWriter& out, const char* element, const char* kind, const std::string& formula)
{
    if (formula.empty()) return;
    out.open(element);
    out.open(kind);
    out.textElement("c:f", formula);
    out.close(kind);
    out.close(element);
}

// The caller passes the position in chart.series, which makes idx and order unique within the
// chart, as the format needs.
void writeSeriesHead(XmlPartWriter& out, size_t index, const ChartSeries& series)
{
    valElement(out, "c:idx", static_cast<int64_t>(index));
    valElement(out, "c:order", static_cast<int64_t>(index));
    if (!series.name.empty()) {
        out.open("c:tx");
        out.textElement("c:v", series.name);
        out.close("c:tx");
    }
}

// Shared by column, bar, line, pie and doughnut charts and by the types without their own output.
// Shape, data points, labels, categories and values follow in schema order.
void writeBarSeries(XmlPartWriter& out, size_t index, const ChartSeries& series, ChartType type, bool smooth = false)
{
    out.open("c:ser");
    writeSeriesHead(out, index, series);
    writeShapeProperties(out, series.style.fill, series.style.line, series.style.lineWidth);
    // The place in the colour list is the 0-based index of the data point: the third colour goes
    // to point 2.
    for (size_t j = 0; j < series.colors.size(); ++j) {
        if (!hasFillColor(series.colors[j])) continue;  // an unset entry keeps its place and draws nothing
        out.open("c:dPt");
        valElement(out, "c:idx", static_cast<int64_t>(j));
        out.open("c:spPr");
        writeSolidFill(out, series.colors[j]);
        out.close("c:spPr");
        out.close("c:dPt");
    }
    for (const ChartPoint& point : series.points) {
        // A point keeps the index -1 when its "idx" was null; no data point has that index.
        if (point.idx < 0) continue;
        out.open("c:dPt");
        valElement(out, "c:idx", int64_t(point.idx));
        out.open("c:spPr");
        if (colorIsSet(point.style.fill)) writeSolidFill(out, point.style.fill);
        if (colorIsSet(point.style.line)) writeLine(out, point.style.line, point.style.lineWidth);
        out.close("c:spPr");
        out.close("c:dPt");
    }
    if (series.dataLabels.show) writeDataLabels(out, series.dataLabels, type);
    writeReference(out, "c:cat", "c:strRef", series.categories);
    writeReference(out, "c:val", "c:numRef", series.values);
    // A line series without it counts as smoothed in the schema, and LibreOffice draws it so.
    if (type == ChartType::line) valElement(out, "c:smooth", int64_t(smooth));
    out.close("c:ser");
}

// Points come from the x and y references, both numeric. Categories and values play no part in a
// scatter series.
void writeScatterSeries(XmlPartWriter& out, size_t index, const ChartSeries& series, ChartType type)
{
    out.open("c:ser");
    writeSeriesHead(out, index, series);
    if (series.dataLabels.show) writeDataLabels(out, series.dataLabels, type);
    writeReference(out, "c:xVal", "c:numRef", series.xValues);
    writeReference(out, "c:yVal", "c:numRef", series.yValues);
    out.close("c:ser");
}

// An unlisted mark is written as "none".
const char* tickWord(TickMark mark)
{
    switch (mark) {
    case TickMark::in: return "in";
    case TickMark::out: return "out";
    case TickMark::cross: return "cross";
    default: return "none";
    }
}
const char* crossesWord(AxisCrosses crosses)
{
    return crosses == AxisCrosses::min ? "min" : crosses == AxisCrosses::max ? "max" : "autoZero";
}
const char* orientationWord(AxisOrientation orientation) { return orientation == AxisOrientation::maxMin ? "maxMin" : "minMax"; }

// The element itself switches the grid on, so it is written even without a colour; the shape
// inside only changes how the lines look.
void writeGridlines(XmlPartWriter& out, bool major, const ColorSpec& color, double width)
{
    const char* name = major ? "c:majorGridlines" : "c:minorGridlines";
    out.open(name);
    if (colorIsSet(color)) {
        out.open("c:spPr");
        writeLine(out, color, width);
        out.close("c:spPr");
    }
    out.close(name);
}

void writeAxisNumberFormat(XmlPartWriter& out, const std::string& format)
{
    if (format.empty()) return;
    out.open("c:numFmt");
    out.attribute("formatCode", format);
    out.attribute("sourceLinked", "0");
    out.close("c:numFmt");
}

void writeLabelRotation(XmlPartWriter& out, int32_t angle)
{
    // No angle means no text properties, which leaves the label direction to the reading program.
    if (angle == 0) return;
    out.open("c:txPr");
    out.open("a:bodyPr");
    // The sign is reversed and the angle scaled: 45 writes -2700000. The conversion to double
    // comes first, so even the smallest int32 can be negated.
    out.attribute("rot", rounded(-double(angle) * 60000));
    out.close("a:bodyPr");
    out.open("a:lstStyle");
    out.close("a:lstStyle");
    // The text body needs a paragraph, even though only the rotation above matters here.
    out.open("a:p");
    out.open("a:pPr");
    out.open("a:defRPr");
    out.close("a:defRPr");
    out.close("a:pPr");
    out.close("a:p");
    out.close("c:txPr");
}

// The elements every axis begins with: id, scaling, delete, position.
void writeAxisHead(XmlPartWriter& out, int32_t id, const ChartAxis* axis, const char* position, bool bounds)
{
    // axis may be null, as writeFixedAxes passes it; the orientation is then minMax and there are
    // no bounds.
    valElement(out, "c:axId", int64_t(id));
    out.open("c:scaling");
    valElement(out, "c:orientation", orientationWord(axis ? axis->orientation : AxisOrientation::minMax));
    // Minimum and maximum go only to value axes. A NaN bound is omitted, which leaves it
    // automatic, and the maximum stands before the minimum as the schema has it.
    if (bounds && axis) {
        if (!std::isnan(axis->max)) valDouble(out, "c:max", axis->max);
        if (!std::isnan(axis->min)) valDouble(out, "c:min", axis->min);
    }
    out.close("c:scaling");
    valElement(out, "c:delete", int64_t(0));
    valElement(out, "c:axPos", position);
}

// Continues right after writeAxisHead and must follow it inside the same axis element. crossId
// names the axis that this one meets, and only category and date axes ask for label rotation.
void writeAxisBody(XmlPartWriter& out, const ChartAxis& axis, int32_t crossId, bool rotation)
{
    if (axis.showMajorGrid) writeGridlines(out, true, axis.majorGridLine, axis.majorGridLineWidth);
    if (axis.showMinorGrid) writeGridlines(out, false, axis.minorGridLine, axis.minorGridLineWidth);
    if (!axis.title.empty()) writeChartTitle(out, axis.title);
    writeAxisNumberFormat(out, axis.numberFormat);
    valElement(out, "c:majorTickMark", tickWord(axis.majorTickMark));
    valElement(out, "c:minorTickMark", tickWord(axis.minorTickMark));
    valElement(out, "c:tickLblPos", "nextTo");
    if (rotation) writeLabelRotation(out, axis.labelAngle);
    valElement(out, "c:crossAx", int64_t(crossId));
    valElement(out, "c:crosses", crossesWord(axis.crosses));
}

// Units that were not given are NaN and are left out, so the reading program chooses them.
void writeUnits(XmlPartWriter& out, const ChartAxis& axis)
{
    if (!std::isnan(axis.majorUnit)) valDouble(out, "c:majorUnit", axis.majorUnit);
    if (!std::isnan(axis.minorUnit)) valDouble(out, "c:minorUnit", axis.minorUnit);
}

void writeCategoryAxis(XmlPartWriter& out, const ChartAxis& axis, bool date)
{
    const char* name = date ? "c:dateAx" : "c:catAx";
    out.open(name);
    writeAxisHead(out, kCategoryAxisId, &axis, "b", false);
    writeAxisBody(out, axis, kValueAxisId, true);
    // The schema has major and minor units for date and value axes but none for a category axis.
    if (date) writeUnits(out, axis);
    out.close(name);
}

// Used for the primary and secondary value axes and for the horizontal axis of a scatter chart;
// id, crossing axis and side are what tell them apart.
void writeValueAxis(XmlPartWriter& out, int32_t id, int32_t crossId, const ChartAxis& axis, const char* position)
{
    out.open("c:valAx");
    writeAxisHead(out, id, &axis, position, true);
    writeAxisBody(out, axis, crossId, false);
    writeUnits(out, axis);
    out.close("c:valAx");
}

void writeChartAxes(XmlPartWriter& out, const ChartSpec& chart)
{
    // A scatter chart's x values are numbers: its horizontal axis is a value axis, which readers of the
    // format require there.
    if (chart.type == ChartType::scatter) writeValueAxis(out, kCategoryAxisId, kValueAxisId, chart.categoryAxis, "b");
    else writeCategoryAxis(out, chart.categoryAxis, chart.categoryAxis.type == AxisType::date);
    writeValueAxis(out, kValueAxisId, kCategoryAxisId, chart.valueAxis, "l");
    const bool secondary = std::any_of(chart.series.begin(), chart.series.end(), [](const ChartSeries& s) { return s.secondary; });
    // The secondary axis meets the same category axis as the primary one and stands on the right.
    // It is written only when at least one series asks for it.
    if (secondary) writeValueAxis(out, kSecondaryAxisId, kCategoryAxisId, chart.secondaryValueAxis, "r");
}

// A minimal axis pair with the common ids that takes nothing from the chart's own axis options.
void writeFixedAxes(XmlPartWriter& out)
{
    out.open("c:catAx");
    writeAxisHead(out, kCategoryAxisId, nullptr, "b", false);
    valElement(out, "c:tickLblPos", "nextTo");
    valElement(out, "c:crossAx", int64_t(kValueAxisId));
    out.close("c:catAx");
    out.open("c:valAx");
    writeAxisHead(out, kValueAxisId, nullptr, "l", false);
    valElement(out, "c:tickLblPos", "nextTo");
    valElement(out, "c:crossAx", int64_t(kCategoryAxisId));
    out.close("c:valAx");
}

// The group lists the ids of the axes it is drawn on. They have to match the axes written after
// the group, or the link between them is lost.
void writeAxisIds(XmlPartWriter& out)
{
    valElement(out, "c:axId", int64_t(kCategoryAxisId));
    valElement(out, "c:axId", int64_t(kValueAxisId));
}

// Writes the element with the series and then, for types that have them, the axes, which are
// siblings of the group and not its children.
void writeChartGroup(XmlPartWriter& out, const ChartSpec& chart)
{
    switch (chart.type) {
    case ChartType::column:
    case ChartType::bar: {
        out.open("c:barChart");
        valElement(out, "c:barDir", chart.type == ChartType::bar ? "bar" : "col");
        // The format has one grouping for the whole group, so the first series decides it. A chart
        // without series counts as clustered.
        const SeriesGrouping grouping = chart.series.empty() ? SeriesGrouping::clustered : chart.series.front().grouping;
        valElement(out, "c:grouping", grouping == SeriesGrouping::stacked          ? "stacked"
                                      : grouping == SeriesGrouping::percentStacked ? "percentStacked"
                                                                                   : "clustered");
        for (size_t i = 0; i < chart.series.size(); ++i) writeBarSeries(out, i, chart.series[i], chart.type);
        // Stacked bars need full overlap to stand on top of each other; without it they would be
        // drawn side by side.
        if (grouping != SeriesGrouping::clustered) valElement(out, "c:overlap", int64_t(100));
        writeAxisIds(out);
        out.close("c:barChart");
        writeChartAxes(out, chart);
        return;
    }
    case ChartType::line:
        out.open("c:lineChart");
        valElement(out, "c:grouping", "standard");
        // The chart's smooth flag goes to each series as well as to the group.
        for (size_t i = 0; i < chart.series.size(); ++i) writeBarSeries(out, i, chart.series[i], chart.type, chart.smooth);
        valElement(out, "c:smooth", int64_t(chart.smooth));
        writeAxisIds(out);
        out.close("c:lineChart");
        writeChartAxes(out, chart);
        return;
    case ChartType::pie:
    case ChartType::doughnut: {
        const char* name = chart.type == ChartType::pie ? "c:pieChart" : "c:doughnutChart";
        out.open(name);
        // If at least one series has no fill of its own, the slices get varying colours; in one
        // common colour they could not be told apart.
        const bool unfilled =
            std::any_of(chart.series.begin(), chart.series.end(), [](const ChartSeries& s) { return !colorIsSet(s.style.fill); });
        if (chart.varyColorsByPoint || unfilled) valElement(out, "c:varyColors", int64_t(1));
        for (size_t i = 0; i < chart.series.size(); ++i) writeBarSeries(out, i, chart.series[i], chart.type);
        // An angle of 0 is the normal start and is not written. The hole size applies to doughnuts
        // only.
        if (chart.firstSliceAngle != 0) valElement(out, "c:firstSliceAng", int64_t(chart.firstSliceAngle));
        if (chart.type == ChartType::doughnut) valElement(out, "c:holeSize", int64_t(chart.holeSize));
        out.close(name);
        return;
    }
    case ChartType::scatter:
        out.open("c:scatterChart");
        valElement(out, "c:scatterStyle", chart.scatterStyle == 1 ? "line" : chart.scatterStyle == 2 ? "lineMarker" : "marker");
        for (size_t i = 0; i < chart.series.size(); ++i) writeScatterSeries(out, i, chart.series[i], chart.type);
        writeAxisIds(out);
        out.close("c:scatterChart");
        writeChartAxes(out, chart);
        return;
    default:  // every other type: a clustered column chart on a fixed pair of axes
        out.open("c:barChart");
        valElement(out, "c:barDir", "col");
        valElement(out, "c:grouping", "clustered");
        for (size_t i = 0; i < chart.series.size(); ++i) writeBarSeries(out, i, chart.series[i], chart.type);
        writeAxisIds(out);
        out.close("c:barChart");
        writeFixedAxes(out);
        return;
    }
}

// The default branch covers the right side, the record's default.
const char* legendWord(LegendPosition position)
{
    switch (position) {
    case LegendPosition::left: return "l";
    case LegendPosition::top: return "t";
    case LegendPosition::bottom: return "b";
    case LegendPosition::topRight: return "tr";
    default: return "r";
    }
}

}  // namespace

// Removes blanks, tabs, line ends, ampersands, hyphens and underscores and lowers ASCII capitals:
// "Pie-of-Pie" gives "pieofpie". Other bytes pass unchanged, so UTF-8 text is not damaged. The
// word tables depend on exactly this form.
std::string normalizeChartWord(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == '&' || c == '-' || c == '_') continue;
        out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    }
    return out;
}

// Applies each section of the options to a record with defaults. Sections of no use, such as a
// "series" that is no array, are skipped, while a wrong kind of value inside a section can raise
// the type error. Nothing outside the returned record changes.
ChartSpec buildChartSpec(const json& options)
{
    ChartSpec chart;
    std::string engine;
    if (readChartWord(options, "engine", engine)) {
        const std::string normal = normalizeChartWord(engine);
        chart.engine = false;
        for (const WordEntry<bool>& entry : kEngines) chart.engine = chart.engine || normal == entry.word;
    }
    readWordInto(options, "type", kChartTypes, ChartType::column, chart.type);
    readChartText(options, "name", chart.name);
    if (options.is_object() && options.contains("anchor")) readChartAnchor(options.at("anchor"), chart.anchor);
    if (options.is_object() && options.contains("series") && options.at("series").is_array())
        for (const json& item : options.at("series")) chart.series.push_back(readChartSeries(item));
    if (options.is_object() && options.contains("axes")) {
        const json& axes = options.at("axes");
        if (axes.is_object()) {
            // An axis section replaces the whole default axis, and the role passed here must match
            // the member it is stored in.
            if (axes.contains("category")) chart.categoryAxis = readChartAxis(axes.at("category"), 0);
            if (axes.contains("value")) chart.valueAxis = readChartAxis(axes.at("value"), 1);
            if (axes.contains("secondaryValue")) chart.secondaryValueAxis = readChartAxis(axes.at("secondaryValue"), 2);
        }
    }
    if (options.is_object() && options.contains("legend")) chart.legend = readChartLegend(options.at("legend"));
    if (options.is_object() && options.contains("plotArea") && options.at("plotArea").is_object()) {
        const json& area = options.at("plotArea");
        readColor(area, "fill", chart.plotAreaFill);
        if (area.contains("line")) {
            readColor(area, "line", chart.plotAreaLine);
            double thickness = 0;
            readChartReal(area.at("line"), "thickness", thickness);
            // A plot area line without a thickness, or with 0, gets width 1.0. The key is
            // "thickness" here, not "widthPt" as for series.
            chart.plotAreaLineWidth = thickness == 0 ? 1.0 : thickness;
        }
    }
    if (options.is_object() && options.contains("dataLabels")) chart.dataLabels = readDataLabels(options.at("dataLabels"), false);
    if (options.is_object() && options.contains("plot")) {
        const json& plot = options.at("plot");
        // plot may be any JSON value, as each reader checks for an object itself.
        readChartFlag(plot, "clustered", chart.clustered);
        readChartInt(plot, "gapWidth", chart.gapWidth);
        readChartInt(plot, "overlap", chart.overlap);
        readChartFlag(plot, "smooth", chart.smooth);
        readChartInt(plot, "firstSliceAngle", chart.firstSliceAngle);
        readChartInt(plot, "holeSize", chart.holeSize);
        readChartFlag(plot, "varyColorsByPoint", chart.varyColorsByPoint);
        readChartInt(plot, "bubbleScale", chart.bubbleScale);
        readChartFlag(plot, "showNegativeBubbles", chart.showNegativeBubbles);
    }
    readWordInto(options, "displayBlanksAs", kBlanks, BlanksAs::gap, chart.displayBlanksAs);
    readChartFlag(options, "showHiddenData", chart.showHiddenData);
    return chart;
}

// Runs through handle, protection, options, texts and position, and only then adds the chart and
// its anchor. A failure in any of these steps leaves the workbook's charts and anchors as they
// were.
void placeChart(int32_t sheetId, const json& options)
{
    Workbook* workbook = activeWorkbook(sheetId);
    if (!workbook) throw std::runtime_error("PlaceChart: Invalid SheetID or workbook is not active.");
    const size_t sheetIndex = static_cast<size_t>(handleSheetIndex(sheetId));
    if (sheetIndex >= workbook->sheets.size()) throw std::runtime_error("PlaceChart:Invalid SheetID");
    Worksheet& sheet = workbook->sheets[sheetIndex];
    checkSheetNotProtected(sheet);
    // Works on a local record, so a type error in the options ends the call before anything is
    // stored.
    ChartSpec chart = buildChartSpec(options);
    // Every text goes into the chart part as it stands.
    for (const std::string* text : {&chart.name, &chart.categoryAxis.title, &chart.categoryAxis.numberFormat,
                                    &chart.valueAxis.title, &chart.valueAxis.numberFormat, &chart.secondaryValueAxis.title,
                                    &chart.secondaryValueAxis.numberFormat})
        checkPartText(*text);
    for (const ChartSeries& series : chart.series)
        for (const std::string* text : {&series.name, &series.categories, &series.values, &series.xValues, &series.yValues,
                                        &series.dataLabels.separator, &series.dataLabels.numberFormat})
            checkPartText(*text);
    // A chart outside the sheet would make a drawing no program opens.
    checkRowNumber(chart.anchor.row);
    checkColumnNumber(chart.anchor.col);
    if (chart.anchor.width < 0 || chart.anchor.height < 0)
        throw std::invalid_argument("PlaceChart: width and height must not be negative");
    DrawingAnchor anchor;
    anchor.kind = ANCHOR_CHART;
    // Taken before the push below, so it is the position the new chart will get. Removing or
    // reordering charts would break the anchors that hold such positions.
    anchor.index = static_cast<int32_t>(workbook->charts.size());
    anchor.row = chart.anchor.row;
    anchor.column = chart.anchor.col;
    anchor.width = chart.anchor.width;
    anchor.height = chart.anchor.height;
    anchor.offsetX = chart.anchor.offsetX;
    anchor.offsetY = chart.anchor.offsetY;
    anchor.scaleX = chart.anchor.scaleX;
    anchor.scaleY = chart.anchor.scaleY;
    // Room for the anchor is made first. If memory runs out here or while the chart is added, no
    // chart is left behind without an anchor.
    sheet.anchors.reserve(sheet.anchors.size() + 1);
    workbook->charts.push_back(std::move(chart));
    sheet.anchors.push_back(std::move(anchor));
}

// Builds the complete part text in memory. Title, plot area, legend and the closing settings
// follow each other as the schema orders them.
std::string writeChartPart(const ChartSpec& chart)
{
    std::string text;
    XmlPartWriter out(text);
    out.open("c:chartSpace");
    out.attribute("xmlns:c", kChartNamespace);
    out.attribute("xmlns:a", kDrawingMainNamespace);
    out.attribute("xmlns:r", kOfficeRelationshipsNamespace);
    out.open("c:chart");
    if (!chart.name.empty()) writeChartTitle(out, chart.name);
    out.open("c:plotArea");
    out.open("c:layout");
    out.close("c:layout");
    writeChartGroup(out, chart);
    // The shape of the plot area comes after the chart group and its axes.
    writeShapeProperties(out, chart.plotAreaFill, chart.plotAreaLine, chart.plotAreaLineWidth);
    out.close("c:plotArea");
    // A hidden legend is expressed by leaving the whole element out.
    if (chart.legend.show) {
        out.open("c:legend");
        valElement(out, "c:legendPos", legendWord(chart.legend.position));
        valElement(out, "c:overlay", int64_t(chart.legend.overlay));
        writeShapeProperties(out, chart.legend.fill, chart.legend.line, chart.legend.lineWidth);
        out.close("c:legend");
    }
    valElement(out, "c:plotVisOnly", int64_t(1));
    if (chart.displayBlanksAs != BlanksAs::gap)
        valElement(out, "c:dispBlanksAs", chart.displayBlanksAs == BlanksAs::zero ? "zero" : "span");
    out.close("c:chart");
    out.close("c:chartSpace");
    return text;
}
