#pragma once
// The writer of every output file of one solution: folders on demand, numbered names on clashes, identical
// files left untouched (so git sees only real changes), counters, the text harvest, and the removal of files
// that an earlier run wrote and this one did not. The names and the bookkeeping are worked out here, on the
// caller's thread; the files themselves are created and written by the registry's background writer.
#include "morvex/background_file_writer.h"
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
    // is written through a symbolic link, and nothing outside it. The content is handed to the writer.
    void write(const std::string& folder, const std::string& name, std::string content, bool noHarvest = false);
    // Waits until every file handed over so far is on disk (or reported); throws what the writer ran into.
    void drain();
    void printSummary();
    void FinalizeTranslation();
    void clean();
    std::string relativeKey(const std::filesystem::path& path) const;

    std::filesystem::path root;
    // Names are kept as a folder's number (below) and the file name; a key is the folder, "/" and the name.
    OutputNameSet existingFiles;  // found below root at the start, less those written since
    OutputNameSet writtenFiles;   // written (or found unchanged) in this run
    uint32_t generated = 0;
    // The solution folder is a symbolic link: nothing is written or removed, and the split counts as failed.
    bool linkedRoot = false;

private:
    BackgroundFileWriter files;  // before the counts that read it; the destructor waits for it

public:
    // The writer's counts; reading one drains the writer first.
    DrainedCount written{files, &BackgroundFileWriter::written};
    DrainedCount unchanged{files, &BackgroundFileWriter::unchanged};
    DrainedCount failed{files, &BackgroundFileWriter::failed};  // files that could not be written
    PoCatalog pot;
    bool harvest = false;
    // messages.pot could not be read (then it is left as it is) or saved: the split counts as failed.
    bool potFailed = false;

private:
    // A folder as the writers name it: its plain relative form and its number, once worked out.
    struct FolderInfo {
        bool plain = false;   // relative, without "..": the only folders the registry writes into
        bool usable = false;  // made or found below root, without a symbolic link on the way
        uint32_t number = 0;
    };

    // Hands a path that is not written to the writer, which reports and counts it in its order.
    void reportRefused(std::filesystem::path folder, std::string fileName);
    // The solution folder's descriptor, opened once (and with create, made with the folders above it, which are
    // the user's: links there are followed); -1 when it is a link or missing. Everything below it is opened from
    // it, one part at a time and never through a link. Why it gave -1 is left in rootFailure.
    int rootDescriptor(bool create);
    // Opens (and makes) the folder relative below the solution folder; false when a part is a link, a mount or a
    // name longer than the file system takes.
    bool makeFoldersBelowRoot(const std::string& relative);
    FolderInfo& folderInfo(const std::string& folder);
    uint32_t folderNumber(const std::string& relative);
    std::filesystem::path folderPath(uint32_t folder) const;
    std::string keyOf(uint32_t folder, std::string_view fileName) const;

    bool potUnreadable = false;  // an existing messages.pot that could not be loaded
    files::Descriptor rootFolder;
    files::Failure rootFailure;  // why the solution folder could not be opened last time
    std::unordered_map<std::string, FolderInfo> foldersByName;  // as the writers pass them
    std::unordered_map<std::string, uint32_t> folderNumbers;    // plain relative form -> number
    std::vector<std::string> folders;                           // number -> plain relative form

public:
    ~OutputRegistry() = default;
    OutputRegistry(const OutputRegistry&) = delete;
    OutputRegistry& operator=(const OutputRegistry&) = delete;
};

// The shared catalogue folder beside the solution folders.
std::filesystem::path translationFilesFolder(const std::filesystem::path& root);
// A regular file whole, through the file layer (a FIFO or folder is false at once, never a wait).
bool readWholeFile(const std::filesystem::path& path, std::string& out);
// Replaces a file Morvex owns (messages.pot, .gitattributes) whole through the file layer: the old file stays
// whole when the write fails. A symbolic link at the file itself is replaced by the file and never written
// through; links among the folders on the way are the user's and are followed. False when the file cannot be
// written, also when a FIFO, device or folder stands at the name.
bool writeOwnedFile(const std::filesystem::path& path, const std::string& content);
