#pragma once
// The close-save: every part of a workbook, in the package's order, handed to a writer of archive entries.
#include <functional>
#include <string>
#include <vector>

#include "excel/workbook_model.h"

// The declaration the save puts in front of most parts (56 characters with its line feed).
inline constexpr const char* kXmlDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";

// Receives each part once; it may take the bytes.
using PartWriter = std::function<void(const std::string& name, std::string& bytes)>;

// Writes shared strings, core and extended properties, the workbook part, theme, styles, package
// relationships, each sheet, the workbook relationships and the content types last.
// New media and chart parts step over the names of archiveEntries (an opened file's parts).
void saveWorkbookPackage(Workbook& workbook, const PartWriter& writePart, const std::vector<std::string>& archiveEntries = {});

// xl/worksheets/_rels/sheet<S>.xml.rels: the drawing as rId1, then each table by its relationship id and
// target (assignTableRelationships gives them).
std::string writeSheetRelationships(size_t sheetIndex, const Worksheet& sheet);

// The number of the first "rId<digits>" in the text; 0 without one.
int32_t relationshipNumber(const std::string& id);
