/*
 * Takes conditional-format rules from script options or from an opened worksheet into one list per
 * sheet, and writes that list back as XML. A rule built from options is generated from its fields,
 * while a rule read from a sheet also carries its original XML in keptRule, and that text is what
 * gets written. New rules that show their own format need assignExpressionRuleDxfs to run before
 * writeConditionalFormats, which refuses a negative dxfIndex. Option errors are raised before the
 * sheet's list changes. Colours stay as the script's text until writeColorElement parses them.
 */
#include "excel/conditional_formats.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <stdexcept>
#include <unordered_set>

#include <nlohmann/json.hpp>
#include <tinyxml2.h>

#include "excel/colors.h"
#include "excel/styles.h"
#include "excel/xml_part_writer.h"
#include "excel/xml_reading.h"

using tinyxml2::XMLElement;

namespace {

struct KindWord {
    const char* word;
    int32_t kind;
};
// Matched exactly, case included, against the script's "Type".
constexpr KindWord kKindWords[] = {
    {"TwoColorSliding", CF_TWO_COLOR_SCALE}, {"ThreeColorSliding", CF_THREE_COLOR_SCALE},
    {"Expression", CF_EXPRESSION},           {"TopBottom", CF_TOP_BOTTOM},
    {"DataBars", CF_DATA_BARS},              {"IconSet", CF_ICON_SET},
    {"DuplicateValues", CF_DUPLICATE_VALUES}, {"AboveBelowAverage", CF_ABOVE_BELOW_AVERAGE},
};

// The icon sets of the format's schema.
const std::unordered_set<std::string>& iconSetNames()
{
    // The leading digit matters: writeConditionalFormats takes the number of icons from it, so a
    // name added here must start with its icon count.
    static const std::unordered_set<std::string> names{
        "3Arrows", "3ArrowsGray", "3Flags", "3TrafficLights1", "3TrafficLights2", "3Signs", "3Symbols", "3Symbols2",
        "4Arrows", "4ArrowsGray", "4RedToBlack", "4Rating", "4TrafficLights", "5Arrows", "5ArrowsGray", "5Rating", "5Quarters"};
    return names;
}

std::string lowerCase(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// A missing key gives an empty colour, which the checks in buildConditionalFormat or the data-bar
// default then deal with. The text is not parsed here.
ColorSpec colorText(const nlohmann::json& options, const char* key)
{
    ColorSpec color;
    color.rgb = options.value(key, std::string());
    return color;
}

// A decimal int32 attribute as the standard library's stoi reads it, with its texts; 0 when absent.
int32_t integerAttribute(const XMLElement* element, const char* name)
{
    if (!xmlread::hasAttribute(element, name)) return 0;
    const std::string text = xmlread::attribute(element, name);
    // Both errors are raised again with fixed texts, so the message does not depend on the
    // standard library in use. Trailing text is tolerated: "12abc" reads as 12.
    try {
        return std::stoi(text);
    } catch (const std::out_of_range&) {
        throw std::out_of_range("stoi argument out of range");
    } catch (const std::exception&) {
        throw std::invalid_argument("invalid stoi argument");
    }
}

// Unlike integerAttribute, text without a leading number gives 0 instead of raising.
int32_t lenientInteger(const std::string& text)
{
    const long value = std::strtol(text.c_str(), nullptr, 10);
    return value < INT32_MIN || value > INT32_MAX ? 0 : static_cast<int32_t>(value);
}

// A threshold read back: the writer's "num" is the script's "value".
void readThreshold(const XMLElement* cfvo, std::string& type, double& value)
{
    type = xmlread::attribute(cfvo, "type");
    // Undoes the mapping in writeThreshold, so a threshold has the same type name whether it came
    // from a script or a file.
    if (type == "num") type = "value";
    const std::string text = xmlread::attribute(cfvo, "val");
    const double number = std::strtod(text.c_str(), nullptr);
    value = std::isfinite(number) ? number : 0.0;
}

// Shared by assignExpressionRuleDxfs, which gives these kinds a dxfIndex, and
// writeConditionalFormats, which demands one. Using one test keeps the two in step when a kind is
// added.
bool showsOwnFormat(int32_t kind)
{
    return kind == CF_EXPRESSION || kind == CF_TOP_BOTTOM || kind == CF_DUPLICATE_VALUES || kind == CF_ABOVE_BELOW_AVERAGE;
}

void writeRuleColor(XmlPartWriter& out, const ColorSpec& color) { writeColorElement(out, color, "color"); }

}  // namespace

std::string ruleTypeName(int32_t kind)
{
    switch (kind) {
    case CF_TWO_COLOR_SCALE:
    case CF_THREE_COLOR_SCALE: return "colorScale";
    case CF_EXPRESSION: return "expression";
    case CF_TOP_BOTTOM: return "top10";
    case CF_DATA_BARS: return "dataBar";
    case CF_ICON_SET: return "iconSet";
    case CF_DUPLICATE_VALUES: return "duplicateValues";
    case CF_ABOVE_BELOW_AVERAGE: return "aboveAverage";
    default: return "";
    }
}

// Works in two stages: the switch fills only the fields its kind uses, then the checks below run
// on the finished rule. A wrong JSON kind for a key raises the JSON library's type error during
// the first stage.
ConditionalFormat buildConditionalFormat(const nlohmann::json& options)
{
    ConditionalFormat rule;
    const std::string type = options.value("Type", std::string());
    for (const KindWord& k : kKindWords)
        if (type == k.word) rule.kind = k.kind;
    // The kind stays CF_NONE when no word matched, which covers a missing Type as well.
    if (rule.kind == CF_NONE) throw std::invalid_argument("SetConditionalFormatting: Invalid or unsupported Type");
    switch (rule.kind) {
    case CF_TWO_COLOR_SCALE:
        rule.minColor = colorText(options, "MinColor");
        rule.maxColor = colorText(options, "MaxColor");
        rule.minType = options.value("MinType", std::string("min"));
        rule.maxType = options.value("MaxType", std::string("max"));
        rule.minValue = options.value("MinValue", 0.0);
        rule.maxValue = options.value("MaxValue", 0.0);
        rule.transparency = options.value("Transparency", 0);
        break;
    case CF_THREE_COLOR_SCALE:
        rule.minColor = colorText(options, "MinColor");
        rule.mediumColor = colorText(options, "MediumColor");
        rule.maxColor = colorText(options, "MaxColor");
        rule.minType = options.value("MinType", std::string("min"));
        if (rule.minType == "value") rule.minValue = options.value("MinValue", 0.0);
        rule.mediumType = options.value("MediumType", std::string("value"));
        if (rule.mediumType == "value") rule.mediumValue = options.value("MediumValue", 0.0);
        rule.maxType = options.value("MaxType", std::string("max"));
        if (rule.maxType == "value") rule.maxValue = options.value("MaxValue", 0.0);
        rule.transparency = options.value("Transparency", 0);
        break;
    case CF_EXPRESSION:
        rule.expression = options.value("Expression", std::string());
        rule.minColor = colorText(options, "Color");
        rule.transparency = options.value("Transparency", 0);
        break;
    case CF_TOP_BOTTOM:
        rule.rule = options.value("Rule", std::string("Top"));
        // The default of 0 fails the Count check further down, so a script has to give Count.
        rule.count = options.value("Count", 0);
        rule.minColor = colorText(options, "Color");
        break;
    // An empty colour is allowed here; the writer puts in a default bar colour.
    case CF_DATA_BARS: rule.dataBarColor = colorText(options, "Color"); break;
    case CF_ICON_SET:
        rule.iconStyle = options.value("IconStyle", std::string("3Arrows"));
        rule.reverseOrder = options.value("ReverseOrder", false);
        break;
    case CF_DUPLICATE_VALUES:
        rule.duplicateValues = true;
        rule.duplicateColor = colorText(options, "Color");
        break;
    case CF_ABOVE_BELOW_AVERAGE:
        rule.averageRule = options.value("Rule", std::string("AboveAverage"));
        rule.minColor = colorText(options, "Color");
        break;
    default: break;
    }
    rule.targetRange = options.value("TargetRange", std::string());
    if (rule.targetRange.empty()) throw std::invalid_argument("SetConditionalFormatting: Missing TargetRange");
    checkPartText(rule.targetRange);
    checkPartText(rule.expression);
    // Besides rejecting unknown names, this guarantees that a built rule's style starts with the
    // digit the writer counts icons from.
    if (rule.kind == CF_ICON_SET && !iconSetNames().count(rule.iconStyle))
        throw std::invalid_argument("SetConditionalFormatting: Invalid IconStyle: " + rule.iconStyle);
    // A formula threshold takes its text from rule.expression, which the colour-scale cases do not
    // fill, so it would be written with an empty val. The comparison ignores case because
    // writeThreshold does too, and "Formula" would otherwise slip through.
    if (rule.kind == CF_TWO_COLOR_SCALE || rule.kind == CF_THREE_COLOR_SCALE)
        for (const std::string* threshold : {&rule.minType, &rule.mediumType, &rule.maxType})
            if (lowerCase(*threshold) == "formula")
                throw std::invalid_argument("SetConditionalFormatting: A colour scale cannot take a threshold of type formula");
    if (rule.kind == CF_TWO_COLOR_SCALE || rule.kind == CF_THREE_COLOR_SCALE) {
        // The scale's colours are its content: one without them is a rule no program shows.
        std::string missing;
        // Collects names instead of raising at the first gap, so one message lists them all: a
        // two-colour scale given only MinColor reports "MaxColor", and a three-colour scale with
        // no colours reports "MinColor, MediumColor, MaxColor".
        auto need = [&missing](const ColorSpec& color, const char* key) {
            if (!colorIsEmpty(color)) return;
            if (!missing.empty()) missing += ", ";
            missing += key;
        };
        need(rule.minColor, "MinColor");
        if (rule.kind == CF_THREE_COLOR_SCALE) need(rule.mediumColor, "MediumColor");
        need(rule.maxColor, "MaxColor");
        if (!missing.empty())
            throw std::invalid_argument("SetConditionalFormatting: A colour scale needs its colours; missing: " + missing);
    }
    if (rule.kind == CF_TOP_BOTTOM && rule.count < 1)
        throw std::invalid_argument("SetConditionalFormatting: Count must be 1 or more");
    return rule;
}

void addConditionalFormat(Worksheet& sheet, const nlohmann::json& options)
{
    // Built before the list is touched, so failing options leave the sheet as it was.
    ConditionalFormat rule = buildConditionalFormat(options);
    // Counts rules read from the file too: with three rules on the sheet the new one gets priority
    // 4.
    rule.priority = static_cast<int32_t>(sheet.conditionalFormats.size()) + 1;
    sheet.conditionalFormats.push_back(std::move(rule));
}

// Types are matched without regard to case. One not listed here, such as "min" or "max", is
// written lower-cased without a val, so its value is dropped.
void writeThreshold(XmlPartWriter& out, const std::string& type, double value, const std::string& formula)
{
    const std::string lowered = lowerCase(type);
    out.open("cfvo");
    if (lowered == "value") {
        out.attribute("type", "num");
        out.attributeDouble("val", value);
    } else if (lowered == "percent" || lowered == "percentile") {
        out.attribute("type", lowered);
        out.attributeDouble("val", value);
    } else if (lowered == "formula") {
        out.attribute("type", "formula");
        out.attribute("val", formula);
    } else {
        out.attribute("type", lowered);
    }
    out.close("cfvo");
}

// Each rule gets a conditionalFormatting element of its own, even when several rules came from one
// block or share a range. Attributes of cfRule have to be written before any child element is
// opened, which is why type, priority and dxfId come first.
void writeConditionalFormats(XmlPartWriter& out, const Worksheet& sheet)
{
    for (const ConditionalFormat& rule : sheet.conditionalFormats) {
        // Nothing could be generated for such a rule: it has neither kept text nor a kind.
        if (rule.keptRule.empty() && rule.kind == CF_NONE) continue;
        out.open("conditionalFormatting");
        out.attribute("sqref", rule.targetRange);
        // The kept text stands in for the whole cfRule, so changing the other fields of a read
        // rule does not alter the output; only targetRange still counts, through sqref. To have
        // the fields written, keptRule must be emptied first.
        if (!rule.keptRule.empty()) {
            out.escapedText(rule.keptRule);
            out.close("conditionalFormatting");
            continue;
        }
        out.open("cfRule");
        out.attribute("type", ruleTypeName(rule.kind));
        out.attribute("priority", rule.priority);
        if (showsOwnFormat(rule.kind)) {
            // A negative index means assignExpressionRuleDxfs has not handled this rule.
            if (rule.dxfIndex < 0) throw std::runtime_error("Invalid dxfId for expression-based conditional formatting rule.");
            out.attribute("dxfId", rule.dxfIndex);
        }
        switch (rule.kind) {
        case CF_TWO_COLOR_SCALE:
        case CF_THREE_COLOR_SCALE: {
            const bool three = rule.kind == CF_THREE_COLOR_SCALE;
            out.open("colorScale");
            // The format wants the thresholds first and then the colours, paired by position: the
            // first cfvo belongs to the first color. Both groups must therefore run min, medium,
            // max.
            writeThreshold(out, rule.minType, rule.minValue, rule.expression);
            if (three) writeThreshold(out, rule.mediumType, rule.mediumValue, rule.expression);
            writeThreshold(out, rule.maxType, rule.maxValue, rule.expression);
            writeRuleColor(out, rule.minColor);
            if (three) writeRuleColor(out, rule.mediumColor);
            writeRuleColor(out, rule.maxColor);
            out.close("colorScale");
            break;
        }
        case CF_EXPRESSION: out.textElement("formula", rule.expression); break;
        case CF_TOP_BOTTOM:
            if (rule.percent) out.attribute("percent", "1");
            if (rule.rule == "Bottom") out.attribute("bottom", "1");
            out.attribute("rank", rule.count);
            break;
        case CF_DATA_BARS: {
            out.open("dataBar");
            // Bars run from the lowest to the highest value of the range; the rule's own threshold
            // fields are not used.
            writeThreshold(out, "min", 0, "");
            writeThreshold(out, "max", 0, "");
            ColorSpec bar = rule.dataBarColor;
            // writeColorElement writes nothing for an empty colour, which would leave the dataBar
            // without its color element.
            if (colorIsEmpty(bar)) bar.rgb = "FF638EC6";
            writeRuleColor(out, bar);
            out.close("dataBar");
            break;
        }
        case CF_ICON_SET: {
            out.open("iconSet");
            out.attribute("iconSet", rule.iconStyle);
            if (rule.reverseOrder) out.attribute("reverse", "1");
            // "4Arrows" gives 4 icons with thresholds 0, 25, 50 and 75; five icons give 0, 20, 40,
            // 60 and 80. Three icons have their own numbers because 2 * 100 / 3 would be cut to
            // 66, not the 67 written here.
            const int icons = rule.iconStyle.empty() ? 3 : rule.iconStyle[0] - '0';
            for (int k = 0; k < icons; ++k) writeThreshold(out, "percent", icons == 3 ? (k == 0 ? 0 : k == 1 ? 33 : 67) : k * 100 / icons, "");
            out.close("iconSet");
            break;
        }
        case CF_ABOVE_BELOW_AVERAGE:
            // The attribute is left out for the above case because its absence means true, as
            // readConditionalFormatting also assumes.
            if (rule.averageRule == "BelowAverage") out.attribute("aboveAverage", "0");
            break;
        // Duplicate-value rules end up here: type, priority and dxfId are all they need.
        default: break;
        }
        out.close("cfRule");
        out.close("conditionalFormatting");
    }
}

// Appends to what the sheet already holds, in document order. The root must not be null. A block
// with several cfRule elements yields several rules that share its sqref, and blocks without a
// sqref are passed over.
void readConditionalFormatting(const XMLElement* worksheetRoot, Worksheet& sheet)
{
    for (const XMLElement* block = worksheetRoot->FirstChildElement(); block; block = block->NextSiblingElement()) {
        if (!xmlread::isNamed(block, "conditionalFormatting") || !xmlread::hasAttribute(block, "sqref")) continue;
        for (const XMLElement* cf = block->FirstChildElement(); cf; cf = cf->NextSiblingElement()) {
            if (!xmlread::isNamed(cf, "cfRule")) continue;
            ConditionalFormat rule;
            rule.targetRange = xmlread::attribute(block, "sqref");
            // A priority that is present but not a number raises and ends the reading, whereas
            // top10's rank is read leniently.
            rule.priority = integerAttribute(cf, "priority");
            const std::string type = xmlread::attribute(cf, "type");
            if (type == "expression") {
                rule.kind = CF_EXPRESSION;
                if (const XMLElement* formula = xmlread::child(cf, "formula"); formula && formula->GetText()) {
                    rule.expression = formula->GetText();
                    rule.dxfIndex = integerAttribute(cf, "dxfId");
                }
            } else if (type == "colorScale") {
                rule.kind = CF_TWO_COLOR_SCALE;
                if (const XMLElement* scale = xmlread::child(cf, "colorScale")) {
                    // Gathered into separate lists, so that a file which interleaves the two kinds
                    // of element still pairs them by position.
                    std::vector<const XMLElement*> thresholds, colors;
                    for (const XMLElement* c = scale->FirstChildElement(); c; c = c->NextSiblingElement()) {
                        if (xmlread::isNamed(c, "cfvo")) thresholds.push_back(c);
                        else if (xmlread::isNamed(c, "color")) colors.push_back(c);
                    }
                    // The number of thresholds decides the kind, not the number of colours;
                    // anything past the third is ignored.
                    const bool three = thresholds.size() >= 3;
                    rule.kind = three ? CF_THREE_COLOR_SCALE : CF_TWO_COLOR_SCALE;
                    // Position k in these tables is the field for the k-th element. With three
                    // thresholds they are min, medium, max. With two, position 1 points at max,
                    // and the loops stop before position 2, so the medium fields stay untouched.
                    std::string* types[] = {&rule.minType, three ? &rule.mediumType : &rule.maxType, &rule.maxType};
                    double* values[] = {&rule.minValue, three ? &rule.mediumValue : &rule.maxValue, &rule.maxValue};
                    ColorSpec* shades[] = {&rule.minColor, three ? &rule.mediumColor : &rule.maxColor, &rule.maxColor};
                    for (size_t k = 0; k < thresholds.size() && k < (three ? 3u : 2u); ++k)
                        readThreshold(thresholds[k], *types[k], *values[k]);
                    for (size_t k = 0; k < colors.size() && k < (three ? 3u : 2u); ++k) *shades[k] = readColorElement(colors[k]);
                }
            } else if (type == "top10") {
                rule.kind = CF_TOP_BOTTOM;
                rule.rule = xmlread::booleanAttribute(cf, "bottom", false) ? "Bottom" : "Top";
                rule.count = lenientInteger(xmlread::attribute(cf, "rank"));
                rule.percent = xmlread::booleanAttribute(cf, "percent", false);
                rule.dxfIndex = lenientInteger(xmlread::attribute(cf, "dxfId"));
            } else if (type == "dataBar") {
                rule.kind = CF_DATA_BARS;
                const XMLElement* bar = xmlread::child(cf, "dataBar");
                const XMLElement* color = bar ? xmlread::child(bar, "color") : nullptr;
                // The colour is looked for inside dataBar first, then directly under the rule.
                // With neither, readColorElement gets null and returns an empty colour.
                rule.dataBarColor = readColorElement(color ? color : xmlread::child(cf, "color"));
            } else if (type == "iconSet") {
                rule.kind = CF_ICON_SET;
                const XMLElement* set = xmlread::child(cf, "iconSet");
                // The style name is taken from the inner iconSet element when it has one,
                // otherwise from the cfRule itself.
                const XMLElement* holder = set && xmlread::hasAttribute(set, "iconSet") ? set : cf;
                rule.iconStyle = xmlread::attribute(holder, "iconSet");
                rule.reverseOrder = xmlread::booleanAttribute(set ? set : cf, "reverse", false);
            } else if (type == "duplicateValues") {
                rule.kind = CF_DUPLICATE_VALUES;
                rule.duplicateValues = true;
                if (const XMLElement* color = xmlread::child(cf, "color"); color && color->GetText())
                    rule.duplicateColor.rgb = color->GetText();
            } else if (type == "aboveAverage") {
                rule.kind = CF_ABOVE_BELOW_AVERAGE;
                rule.averageRule = xmlread::booleanAttribute(cf, "aboveAverage", true) ? "AboveAverage" : "BelowAverage";
            }
            // Set for unrecognised types too. Their kind stays CF_NONE, and this text is what lets
            // writeConditionalFormats put them back.
            rule.keptRule = xmlread::keptElementText(cf);
            sheet.conditionalFormats.push_back(std::move(rule));
        }
    }
}

// Has to run before the conditional formats are written. New formats go at the end of dxfStyles
// and existing entries are not moved, because kept rules refer to them by number inside their XML.
void assignExpressionRuleDxfs(Workbook& workbook)
{
    for (Worksheet& sheet : workbook.sheets)
        for (ConditionalFormat& rule : sheet.conditionalFormats) {
            // Kept rules already carry a dxfId in their text, and the remaining kinds have no
            // format of their own.
            if (!rule.keptRule.empty() || !showsOwnFormat(rule.kind)) continue;
            Style format;
            format.name.clear();
            format.numFmtId = 0;
            // Duplicate-value rules store their colour in a separate field; the other three kinds
            // keep the script's "Color" in minColor.
            format.fillColor = rule.kind == CF_DUPLICATE_VALUES ? rule.duplicateColor : rule.minColor;
            size_t k = 0;
            // Finds the first entry with equal borders and fill. Two new rules with "FF0000" share
            // one entry, while "red" and "#FF0000" get one each, since colorsEqual compares the
            // text.
            while (k < workbook.dxfStyles.size() && !(bordersEqual(workbook.dxfStyles[k].borders, format.borders) &&
                                                      colorsEqual(workbook.dxfStyles[k].fillColor, format.fillColor)))
                ++k;
            // When nothing matched, k equals the old size, which is exactly the index of the entry
            // just appended.
            if (k == workbook.dxfStyles.size()) workbook.dxfStyles.push_back(std::move(format));
            rule.dxfIndex = static_cast<int32_t>(k);
        }
}

namespace excel {

void setConditionalFormatting(int32_t sheetId, const nlohmann::json& options)
{
    // The sheet is looked up before the options are read, so with both wrong the caller gets the
    // sheet error.
    addConditionalFormat(lookupSheet(sheetId), options);
}

}  // namespace excel
