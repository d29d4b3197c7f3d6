#pragma once
// Charts: excel_placechart reads a chart's JSON options into a ChartSpec (chart_records.h) and anchors it on
// a sheet; the close-save writes one chart part per ChartSpec.
#include <cstdint>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "excel/workbook_model.h"

// Drops tab, line feed, carriage return, space, '&', '-' and '_', lower-cases the rest.
std::string normalizeChartWord(const std::string& text);

// Reads the options leniently: missing keys and unknown words keep the defaults; a value of the wrong JSON
// kind raises the JSON library's type error.
ChartSpec buildChartSpec(const nlohmann::json& options);

// excel_placechart: "PlaceChart: Invalid SheetID or workbook is not active.", "PlaceChart:Invalid SheetID",
// the protection check, then the chart and its anchor (nothing is appended when the options fail).
void placeChart(int32_t sheetId, const nlohmann::json& options);

// The chart part, without a declaration.
std::string writeChartPart(const ChartSpec& chart);
