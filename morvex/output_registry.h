#pragma once
// The writer of every output file of one solution: folders on demand, numbered names on clashes, identical
// files left untouched (so git sees only real changes), counters, the text harvest, and the removal of files
// that an earlier run wrote and this one did not.
#include "pocatalog/po_catalog.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <unordered_set>

class OutputRegistry {
public:
    explicit OutputRegistry(const std::string& targetFolder);

    void EnableTranslation(bool on);
    // folder is relative to the root ("" for the root itself), name a plain file name. Below the root nothing
    // is written through a symbolic link, and nothing outside it.
    void write(const std::string& folder, const std::string& name, const std::string& content,
               bool noHarvest = false);
    void printSummary();
    void FinalizeTranslation();
    void clean();
    std::string relativeKey(const std::filesystem::path& path) const;

    std::filesystem::path root;
    std::unordered_set<std::string> existingFiles;
    std::unordered_set<std::string> writtenFiles;
    uint32_t generated = 0;
    uint32_t written = 0;
    uint32_t unchanged = 0;
    uint32_t failed = 0;  // files that could not be written
    PoCatalog pot;
    bool harvest = false;

private:
    void reportRefused(const std::filesystem::path& path);
    // Writes content to the open file, closes it and counts the outcome.
    void finishWrite(int fd, const std::filesystem::path& file, const std::string& content);

    std::unordered_set<std::string> checkedFolders;  // folders below root known to be real folders
};

// The shared catalogue folder beside the solution folders.
std::filesystem::path translationFilesFolder(const std::filesystem::path& root);
bool readWholeFile(const std::filesystem::path& path, std::string& out);
// Writes every byte to the open descriptor, resuming after interrupted and short writes.
bool writeAllBytes(int fd, const std::string& content);
