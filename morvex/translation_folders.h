#pragma once
// The TranslationFiles folder that the translation tools work in, found from -i and -f, and the expansion of
// --scan arguments (plain paths or wildcard patterns) into a sorted list of files without duplicates.
#include <filesystem>
#include <string>
#include <vector>

bool folderHasPot(const std::filesystem::path& folder);
std::string translationFolder(const std::string& inputFile, const std::string& outputFolder);
std::string translationFolderForScan(const std::string& inputFile, const std::string& outputFolder);
std::string translationFolderForUpdate(const std::string& inputFile, const std::string& outputFolder);

std::vector<std::filesystem::path> expandScanPatterns(const std::vector<std::string>& patterns, bool recursive);
void expandScanPattern(const std::string& pattern, bool recursive, std::vector<std::filesystem::path>& list);
// A file name against a --scan wildcard: "*" any run of characters, "?" any one, neither a line end; every other
// character itself, ASCII letter case ignored.
bool globMatches(const std::string& name, const std::string& glob);
std::filesystem::path wildcardBaseFolder(const std::filesystem::path& pattern);
void collectMatchingFiles(const std::filesystem::path& folder, const std::string& glob,
                          std::vector<std::filesystem::path>& list);
void collectMatchingFilesRecursive(const std::filesystem::path& folder, const std::string& glob,
                                   std::vector<std::filesystem::path>& list);
// The catalogue files of a folder, not of its sub-folders: the regular files whose extension is ".pot" or ".po"
// in any letter case, each list in listing order (pathLessNoCase). An entry whose status cannot be read is
// skipped; false when the folder cannot be listed.
bool listCatalogueFiles(const std::filesystem::path& folder, std::vector<std::filesystem::path>& pots,
                        std::vector<std::filesystem::path>& pos);
// The template of a folder's POT list: the first named "messages.pot" in any case, else the first; empty when
// the list is.
std::filesystem::path choosePotFile(const std::vector<std::filesystem::path>& pots);
// Ordered ignoring ASCII letter case; paths equal but for case are ordered by their bytes.
bool pathLessNoCase(const std::filesystem::path& a, const std::filesystem::path& b);
