#pragma once
// The writer of every output file of one solution: folders on demand, numbered names on clashes, identical
// files left untouched (so git sees only real changes), counters, the text harvest, and the removal of files
// that an earlier run wrote and this one did not.
#include "morvex/output_names.h"
#include "pocatalog/po_catalog.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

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
    // Names are kept as a folder's number (below) and the file name; a key is the folder, "/" and the name.
    OutputNameSet existingFiles;  // found below root at the start, less those written since
    OutputNameSet writtenFiles;   // written (or found unchanged) in this run
    uint32_t generated = 0;
    uint32_t written = 0;
    uint32_t unchanged = 0;
    uint32_t failed = 0;  // files that could not be written
    PoCatalog pot;
    bool harvest = false;

private:
    // A folder as the writers name it: its plain relative form and its number, once worked out.
    struct FolderInfo {
        bool plain = false;   // relative, without "..": the only folders the registry writes into
        bool usable = false;  // made or found below root, without a symbolic link on the way
        uint32_t number = 0;
    };

    void reportRefused(const std::filesystem::path& path);
    // Writes content to the open file, closes it and counts the outcome.
    void finishWrite(int fd, uint32_t folder, const std::string& fileName, const std::string& content);
    FolderInfo& folderInfo(const std::string& folder);
    uint32_t folderNumber(const std::string& relative);
    std::filesystem::path filePath(uint32_t folder, const std::string& fileName) const;
    std::string keyOf(uint32_t folder, std::string_view fileName) const;
    // A descriptor of the folder the last file went to, so that files are created relative to it.
    int folderDescriptor(uint32_t folder);

    std::unordered_map<std::string, FolderInfo> foldersByName;  // as the writers pass them
    std::unordered_map<std::string, uint32_t> folderNumbers;    // plain relative form -> number
    std::vector<std::string> folders;                           // number -> plain relative form
    int openFolder = -1;                                        // descriptor of folders[openFolderNumber]
    uint32_t openFolderNumber = 0;

public:
    ~OutputRegistry();
    OutputRegistry(const OutputRegistry&) = delete;
    OutputRegistry& operator=(const OutputRegistry&) = delete;
};

// The shared catalogue folder beside the solution folders.
std::filesystem::path translationFilesFolder(const std::filesystem::path& root);
bool readWholeFile(const std::filesystem::path& path, std::string& out);
// Writes every byte to the open descriptor, resuming after interrupted and short writes.
bool writeAllBytes(int fd, const std::string& content);
