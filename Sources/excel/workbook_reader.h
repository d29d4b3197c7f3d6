#pragma once
// Reading an existing .xlsx package into a workbook record: the part readers, the package reader that runs
// them in order, and excel_open.
#include <cstdint>
#include <string>

#include <tinyxml2.h>

#include "core/loaded_package.h"
#include "excel/workbook_builtins.h"
#include "excel/workbook_model.h"

// Together the parts read may come to this many bytes before their ratio to the compressed size counts.
constexpr uint64_t kReadPartsFreeBytes = 16u << 20;
constexpr uint64_t kReadPartsMaxRatio = 100;

// The part a relationship target names, resolved against the folder of the part whose relationships hold
// it ("/" from the package root); "" for an external target, a URI with a scheme or one above the root.
std::string resolvePartPath(const std::string& sourcePart, const std::string& target, const std::string& targetMode = "");

// The relationships part of a part: xl/worksheets/sheet1.xml gives xl/worksheets/_rels/sheet1.xml.rels.
std::string relationshipsPartName(const std::string& partName);

// Days since 1899-12-30 (or 1904-01-01) as seconds since 1970, rounded to the second.
int64_t serialToSeconds(double serial, bool date1904 = false);

void readContentTypes(const tinyxml2::XMLDocument& document, Workbook& workbook);
void readSharedStrings(const tinyxml2::XMLDocument& document, Workbook& workbook);
void readStylesPart(const tinyxml2::XMLDocument& document, Workbook& workbook);
// A worksheet part from its text (`part` its name, for errors): the rows of its sheetData are parsed one at a
// time as they come, and only the rest of the part stands as a tree.
void readWorksheetPart(const std::string& text, const std::string& part, Worksheet& sheet, Workbook& workbook,
                       bool date1904);

// Fills a workbook that has no sheets yet from the open archive. Throws with the readers' texts.
void readWorkbookPackage(Workbook& workbook, ZipArchiveEntry& archive);

namespace excel {
// excel_open: mode exactly "r" opens read-only. A failed open frees the slot and discards the archive.
int32_t open(const RunningPackage& package, const std::string& path, const std::string& mode);
}  // namespace excel
