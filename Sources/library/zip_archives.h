#pragma once
// Zip archives opened by a package's code: each package keeps its own table (LoadedPackage::openZipArchives),
// and "ZIP<n>:entry" names an entry of slot n of the running package's table. Changes collect in libzip's
// pending state and reach the disk at close_zip.
#include <cstdint>
#include <string>
#include <vector>

#include "core/loaded_package.h"

inline constexpr int zipAddFlags = 0x2800;  // ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8

// The whole path against "ZIP<(\d+)>:(.*)": the slot number, or -1 when the path names no entry. A number
// beyond the int32 range gives INT32_MAX, a slot no archive has.
int32_t parseZipPath(const std::string& path, std::string& entryName);

// open_zip: the first closed slot of the table (else a new one), opened on the path; the prefix "ZIP<n>:".
std::string openZipBuiltin(std::vector<ZipArchiveEntry>& archives, const std::string& path, bool truncate = false);
// Opens (or starts) the archive at the path in the slot; the slot's prefix. A new archive reaches the disk
// only when it is closed with an entry. truncate starts from an empty archive (an old file at the path is
// replaced when the archive is closed).
std::string OpenZIP(ZipArchiveEntry& slot, const std::string& path, bool truncate = false);
// close_zip: writes and closes the open slot with exactly that prefix. An archive with changes of this slot's
// that was itself changed on disk since it was opened (by another slot, another program) is not written: the
// slot stays open. Sources moved into the archive are removed only once it is written, and only while their
// name still leads to the very file whose bytes were archived, unchanged (those kept are named in an error
// raised once the archive is closed).
void closeZipBuiltin(std::vector<ZipArchiveEntry>& archives, const std::string& prefix);
// Drops an open archive without writing anything (a package replaced, removed or cleared); moved sources
// stay on disk.
void discardZipArchive(ZipArchiveEntry& slot);

// The open slot n of the table, for the checks of the file built-ins. Null when n is outside the table or
// the slot is closed.
ZipArchiveEntry* openArchiveSlot(std::vector<ZipArchiveEntry>& archives, int32_t n);

// The bytes as the entry of that name (one there is replaced), copied into a block the library owns;
// sourceFailure is raised when no such block can be had, "Error adding file to archive" when the entry is refused.
void addEntryBytes(zip* archive, const std::string& entryName, const std::string& bytes, const char* sourceFailure);

// Marks that this slot's handle holds changes of its own (an entry added, replaced or removed): close_zip then
// writes it, and refuses to when the archive was changed on disk since it was opened.
void noteArchiveChanged(zip* archive);

// One file from disk into the archive ("Empty file" for an empty one unless allowEmpty); an entry name
// ending in "/" gets the source's file name.
std::string addFileToArchive(ZipArchiveEntry& slot, const std::string& source, std::string entryName,
                             bool isMove, bool allowEmpty = false);
// A file or a whole folder from disk into the archive; the entry name is a plain prefix for a folder's items.
std::string copy_file(ZipArchiveEntry& slot, const std::string& source, const std::string& entryName,
                      bool isMove);
// One entry, or every entry below a folder name (ending in "/"), from the archive to disk. Names that would
// land outside the destination are refused ("Unsafe entry name in ZIP archive: ").
std::string extractFromArchive(ZipArchiveEntry& slot, const std::string& entryName, const std::string& destination);
void extractEntry(ZipArchiveEntry& slot, const std::string& entryName, const std::string& destination);
void writeEntryToFile(ZipArchiveEntry& slot, int64_t index, const std::string& target);
// Seam for tests: called once the names of an extraction are judged, before anything is written (null: nothing).
extern void (*zipExtractionJudged)(const std::string& destination);
// Every entry name beginning with the prefix, in the archive's order.
std::vector<std::string> listArchiveEntries(ZipArchiveEntry& slot, const std::string& prefix);

bool archiveFileExists(ZipArchiveEntry& slot, const std::string& entryName);
// The empty name is the archive's root; otherwise some entry lies below name + "/".
bool archiveFolderExists(ZipArchiveEntry& slot, const std::string& entryName);

// Refuses a name that an entry written into an archive may not take: empty, a folder name (ending in a
// separator), absolute, or holding a ".." component ("Unsafe entry name in ZIP archive: <name>").
void checkEntryNameForWriting(const std::string& name);

// libzip's text for an archive's last error.
std::string archiveErrorText(zip* archive);
