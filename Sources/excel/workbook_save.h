#pragma once
// The save drivers: every part of a workbook, in the package's order, handed to a writer of archive entries
// (the close-save into the workbook's own archive, the SaveAs copy into another).
#include <functional>
#include <string>
#include <vector>

#include "excel/workbook_model.h"

// The declaration the save puts in front of most parts (56 characters with its line feed).
inline constexpr const char* kXmlDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";

// Receives each part once; it may take the bytes.
using PartWriter = std::function<void(const std::string& name, std::string& bytes)>;

// The parts of a save, all built before the first is written, and the entries of the source archive that
// leave the package (parts read from a file that the save writes under other names, the calculation chain).
struct PackageParts {
    std::vector<std::pair<std::string, std::string>> parts;
    std::vector<std::string> removed;
};

// sourceEntries: the names the workbook's archive holds. A copy writes a relationships part for every sheet.
PackageParts buildPackageParts(Workbook& workbook, const std::vector<std::string>& sourceEntries, bool forCopy);

// Writes shared strings, core and extended properties, the workbook part, theme, styles, package
// relationships, each sheet with its relationships, the workbook relationships and the content types last.
// removePart, when given, takes the entries that leave the package.
void saveWorkbookPackage(Workbook& workbook, const PartWriter& writePart,
                         const std::vector<std::string>& sourceEntries = {},
                         const std::function<void(const std::string&)>& removePart = {});

// The number of the first "rId<digits>" in the text; 0 without one.
int32_t relationshipNumber(const std::string& id);
