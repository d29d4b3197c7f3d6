#pragma once
// Conditional-format rules of a sheet: built from a script's JSON options, written as the worksheet's
// conditionalFormatting elements, and read back from an opened sheet (written back as read).
#include <cstdint>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "excel/workbook_model.h"

class XmlPartWriter;
namespace tinyxml2 {
class XMLElement;
}

enum ConditionalFormatKind : int32_t {
    CF_NONE = 0,
    CF_TWO_COLOR_SCALE = 1,
    CF_THREE_COLOR_SCALE = 2,
    CF_EXPRESSION = 3,
    CF_TOP_BOTTOM = 4,
    CF_DATA_BARS = 5,
    CF_ICON_SET = 6,
    CF_DUPLICATE_VALUES = 7,
    CF_ABOVE_BELOW_AVERAGE = 8,
};

// The rule a JSON object describes (its priority still 0). Refuses an unknown Type, an empty TargetRange,
// an IconStyle the format has no icon set of, a colour-scale threshold of type "formula" and a TopBottom
// Count below 1.
ConditionalFormat buildConditionalFormat(const nlohmann::json& options);
// Builds the rule, gives it the priority (rules of the sheet + 1) and appends it.
void addConditionalFormat(Worksheet& sheet, const nlohmann::json& options);

// The cfRule type of a kind: colorScale, expression, top10, dataBar, iconSet, duplicateValues,
// aboveAverage; "" for kind 0.
std::string ruleTypeName(int32_t kind);

// One conditionalFormatting element per rule of the sheet, in list order.
void writeConditionalFormats(XmlPartWriter& out, const Worksheet& sheet);
// A cfvo element: num, percent, percentile and formula thresholds carry a val.
void writeThreshold(XmlPartWriter& out, const std::string& type, double value, const std::string& formula);

// Appends the rules of a worksheet part's conditionalFormatting elements, one per cfRule.
void readConditionalFormatting(const tinyxml2::XMLElement* worksheetRoot, Worksheet& sheet);

// Gives each new rule that shows a format of its own (expression, top/bottom, duplicates, averages) the
// differential format of its colour, shared with an equal one already in the workbook.
void assignExpressionRuleDxfs(Workbook& workbook);

namespace excel {
// excel_setconditionalformatting: the sheet lookup's texts, then addConditionalFormat.
void setConditionalFormatting(int32_t sheetId, const nlohmann::json& options);
}  // namespace excel
