#pragma once
// The zip archive a workbook is written into: one entry of the running package's archive table, addressed
// by its "ZIP<n>:" prefix. Parts are added as archive entries (replacing one of the same name); closing the
// archive writes the file.
#include <string>
#include <vector>

#include "core/loaded_package.h"

// Opens (creating when missing) the archive on the path in the first free entry of the table, or a new one;
// returns its prefix. "Failed to open zip file: " + libzip's text.
std::string openWorkbookZip(std::vector<ZipArchiveEntry>& table, const std::string& path);
// The open entry of the table whose prefix is this one, or null.
ZipArchiveEntry* findOpenArchive(std::vector<ZipArchiveEntry>& table, const std::string& prefix);
// Adds one part to the open archive.
void writeArchivePart(ZipArchiveEntry& entry, const std::string& name, const std::string& bytes);
// zip_close: "Failed to close zip: " + libzip's text; the entry then stays open.
void closeWorkbookArchive(ZipArchiveEntry& entry);
// A leading "~" becomes $HOME.
std::string expandWorkbookPath(const std::string& path);
