#pragma once
// The zip archive a workbook is written into: one entry of the running package's archive table, addressed
// by its "ZIP<n>:" prefix and reached through the file layer (zip archives and open files of the built-in
// library), as the package's own code reaches it.
#include <string>
#include <vector>

#include "core/loaded_package.h"

// Opens (creating when missing) the archive on the path in the first free entry of the table, or a new one;
// returns its prefix. "Failed to open zip file: " + libzip's text.
std::string openWorkbookZip(std::vector<ZipArchiveEntry>& table, const std::string& path, bool truncate = false);
// The names of every entry of the archive, in its order.
std::vector<std::string> archiveEntryNames(ZipArchiveEntry& entry);
// Takes an entry out of the archive; a name it does not hold is ignored.
void removeArchivePart(ZipArchiveEntry& entry, const std::string& name);
// Copies an entry of one archive into another as it is stored (no inflating, so its size costs nothing).
void copyPackagePart(ZipArchiveEntry& source, ZipArchiveEntry& target, const std::string& name);
// The open entry of the table whose prefix is this one, or null.
ZipArchiveEntry* findOpenArchive(std::vector<ZipArchiveEntry>& table, const std::string& prefix);
// Writes one part through the file layer: opened as prefix + name with "w", written whole, closed. The
// bytes are moved into the entry's buffer.
void writeArchivePart(std::vector<ZipArchiveEntry>& table, const std::string& prefix, const std::string& name,
                      std::string&& bytes);
// Writes and closes the archive: "Failed to close zip: " + libzip's text; the entry then stays open.
void closeWorkbookArchive(std::vector<ZipArchiveEntry>& table, const std::string& prefix);
