#pragma once
// The parts a workbook package holds once: content types, the package and workbook relationships, the core
// and extended properties, the workbook part, the shared texts and the theme. Each writer returns the part's
// XML without a declaration (the save puts it in front where the part carries one).
#include <cstdint>
#include <string>
#include <unordered_map>

#include "excel/workbook_model.h"
#include "excel/xml_part_writer.h"

// Clears and sets the written flags of workbook.contentTypes.
std::string writeContentTypes(Workbook& workbook);
std::string writePackageRelationships();
// "Invalid timestamp for ISO8601 conversion" for a time before 1970.
std::string writeCoreProperties(const Workbook& workbook);
std::string writeAppProperties(const Workbook& workbook);
// The namespace declarations of the workbook part's root, for the written and the kept forms.
void writeWorkbookRootNamespaces(XmlPartWriter& out);
std::string writeWorkbookPart(const Workbook& workbook);
std::string writeWorkbookRelationships(const Workbook& workbook);
// Forbidden XML characters of a text are written as _xHHHH_ (a literal _xHHHH_ as _x005F_xHHHH_); a text with
// leading or trailing white space gets xml:space="preserve".
// Items kept from a file (position -> printed si) are written as read.
std::string writeSharedStrings(const std::vector<std::string>& texts,
                               const std::unordered_map<int32_t, std::string>* keptItems = nullptr);
// The theme part, with its own declaration line.
const std::string& themePartText();

// Seconds as "%Y-%m-%dT%H:%M:%SZ" of their UTC breakdown.
std::string toIsoUtcText(int64_t seconds);
// The clock in local-time seconds: UTC seconds plus the zone offset in force ("%z").
int64_t nowLocalSeconds();
void markContentTypeWritten(Workbook& workbook, const std::string& key, int32_t kind);
