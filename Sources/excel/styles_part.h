#pragma once
// xl/styles.xml from a workbook's style list: fonts, fills, borders and number formats de-duplicated over
// the styles in use, one xf per style (its position is the cells' style index).
#include <string>

#include "excel/workbook_model.h"

// Sets style 0's use count to at least 1 and every style's fontId, fillId, borderId and writtenNumFmtId.
std::string writeStylesPart(Workbook& workbook);

// Serial day number of seconds since 1970 (1900 date system).
inline double excelSerialFromSeconds(int64_t seconds) { return static_cast<double>(seconds) / 86400.0 + 25569.0; }
