#pragma once
// Named cell styles: the JSON style options scripts set and read, the resolution of a style name (combined
// "Primary, Secondary" names and the derived date, time and timestamp styles), equality for de-duplication,
// the number-format kind of a style, and the removal of styles no cell was given.
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "excel/workbook_model.h"

bool fontsEqual(const StyleFont& a, const StyleFont& b);
bool fillsEqual(const Style& a, const Style& b);
bool bordersEqual(const StyleBorders& a, const StyleBorders& b);
bool stylesEqual(const Style& a, const Style& b);

// One of "none", "thin", "medium", "thick", "dotted", "dashed", "double".
bool isBorderStyleWord(const std::string& text);

// Sets style.dateKind from its numFmtId (the built-in table) or its custom code.
void numberFormatKind(Style& style);
void computeNumberFormatKinds(std::vector<Style>& styles);

// Changes (or creates) the named style from JSON options.
void applyStyleOptions(Workbook& workbook, const std::string& name, const nlohmann::json& options);
// The style's options as JSON; "Style not found: " + name.
nlohmann::json styleOptionsJson(const Workbook& workbook, const std::string& name);
// excel_addstyle's clone of a base style ("" or "Default": the first style).
void addStyleClone(Workbook& workbook, const std::string& name, const std::string& baseName);

// Position of the style a cell written with this name takes; raises its use count.
int32_t resolveStyleName(Workbook& workbook, const std::string& name);
// Position of the derived style of kind 1 (date), 2 (time) or 3 (timestamp) for the named style.
int32_t dateStyleIndex(Workbook& workbook, const std::string& name, int32_t dateKind);

// Drops styles whose use count is below 1 (style 0 always stays) and renumbers the cells.
void cleanUnusedStyles(Workbook& workbook);
