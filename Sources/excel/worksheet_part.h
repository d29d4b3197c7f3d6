#pragma once
// xl/worksheets/sheet<N>.xml of one sheet: dimension, view, widths, the rows and cells, protection, merged
// areas, margins.
#include <cstdint>
#include <string>

#include "excel/workbook_model.h"

std::string writeWorksheetPart(const Worksheet& sheet);
// The same part appended to a text (the save puts the declaration in front without a copy of the sheet).
void appendWorksheetPart(std::string& text, const Worksheet& sheet);

// The shortest plain decimal that reads back as the same double: 42, -0.5, 0.1234567, 0.0000001, -0,
// 1000000000000000000000.
std::string cellNumberText(double value);
// Seconds of a serial day number, to the nearest second (halves away from zero).
int64_t serialToSeconds(double serial);
