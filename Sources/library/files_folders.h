#pragma once
// The file-system built-ins: folders made and removed, files deleted, copied and moved (also into and out
// of open zip archives), listings, existence tests, sizes, modification times and the standard folders.
#include <cstdint>
#include <string>
#include <vector>

#include "core/loaded_package.h"

// create_directory: the folder with all missing parents; "OK" also when it exists.
std::string createDirectoryBuiltin(const std::string& path);
// delete_file: "OK" also for a missing file; std::invalid_argument on a file-system error.
std::string deleteFileBuiltin(const std::string& path);
// delete_directory: "OK", or the text "ERROR: Not a directory " + path for a missing path or a file.
std::string deleteDirectoryBuiltin(const std::string& path);
// Tests only: called by delete_directory between the judgement of a folder and its removal.
extern void (*deleteDirectoryJudged)(const std::string& path);
// move_file (isMove) and copy_file between plain paths and archive entries of the running package's table.
std::string moveOrCopyFile(std::vector<ZipArchiveEntry>& archives, const std::string& source,
                           const std::string& destination, bool isMove);

// Protected folders: the Windows set as text, drive roots D to Z, and the Linux system folders ("/" itself,
// the others with everything below them), judged on the absolute path with "." and ".." resolved and the
// links of its parent folders followed.
bool isDeletable(const std::string& path);
bool isDriveRoot(const std::string& text);

// file_size and modified_date, by path or by open-file reference (seconds since 1970 UTC).
int64_t fileSizeOfPath(const std::string& path);
int64_t fileSizeOfReference(int32_t reference);
int64_t modifiedSecondsOfPath(const std::string& path);
int64_t modifiedSecondsOfReference(int32_t reference);

// The standard folders of a desktop client, each ending in one "/": 50 temporary, 51 desktop, 52 documents,
// 53 home, 54 application data. "ERROR" (51: "/") when the folder cannot be named.
std::string standardFolder(int32_t selector);

bool fileExistsBuiltin(std::vector<ZipArchiveEntry>& archives, const std::string& path);
bool directoryExistsBuiltin(std::vector<ZipArchiveEntry>& archives, const std::string& path);

// The names in a folder (mode 0 both, 1 folders only as "name/", 2 files only, others none), sorted with
// ASCII case ignored; or the entries of an archive path at every depth.
std::vector<std::string> List_files(std::vector<ZipArchiveEntry>& archives, const std::string& path, int32_t mode);
// list_files: every name followed by a carriage return.
std::string listFilesText(std::vector<ZipArchiveEntry>& archives, const std::string& path, int32_t mode);
