#include "library/zip_archives.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <zip.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <stdexcept>

#include "common/files/file_layer.h"
#include "common/folder_order.h"
#include "common/folder_trail.h"
#include "library/open_files.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t entryChunk = 1000;

// What a file on disk was when it was judged: its identity and the size and time that tell a change.
struct FileState {
    bool present = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};

    static FileState of(const struct stat& status) {
        return {true, status.st_dev, status.st_ino, status.st_size, status.st_mtim};
    }
    bool operator==(const FileState& other) const {
        return present == other.present && (!present || (device == other.device && inode == other.inode &&
                                                         size == other.size && modified.tv_sec == other.modified.tv_sec &&
                                                         modified.tv_nsec == other.modified.tv_nsec));
    }
};

// A file that move_file put into an open archive: removed once close_zip has written the archive, from the folder
// it was read in (held since the move, so a folder renamed or swapped for a link meanwhile changes nothing), and
// only while its name there still leads to the file whose bytes were archived, unchanged.
struct MovedSource {
    std::string path;  // as the user gave it, for messages
    std::shared_ptr<files::Descriptor> folder;  // none when no descriptor could be had: then folderPath, checked
    std::string folderPath;
    FileState folderState;  // its device and inode tell the folder
    std::string name;
    FileState archived;
};

// What each open archive brings to close_zip: the archive file as it was at open, whether this slot changed
// anything, and the sources moved into it.
struct ArchiveBook {
    FileState opened;
    bool changed = false;
    std::vector<MovedSource> moved;
    size_t heldFolders = 0;  // descriptors held for moved sources' folders
};

// The most folder descriptors one archive holds for its moved sources, so that a moved tree of many folders
// leaves the host its descriptors; past it a folder is found again by its path and checked to be the same.
constexpr size_t mostHeldFolders = 64;
std::map<zip*, ArchiveBook> archiveBooks;

FileState stateOfPath(const std::string& path) {
    struct stat status;
    return ::stat(path.c_str(), &status) == 0 ? FileState::of(status) : FileState{};
}

// The folder part of a path ("." without one, "/" for the root) and its last part.
void splitSource(const std::string& path, std::string& folder, std::string& name) {
    const size_t slash = path.rfind('/');
    folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    name = slash == std::string::npos ? path : path.substr(slash + 1);
}

// Notes a source moved into the archive; the folder descriptor is shared with the file moved before it when
// both lie in one folder, the same one still (a moved folder holds one descriptor per folder, not per file; a
// folder of that name made anew between two moves is another folder).
void noteMovedSource(zip* archive, const std::string& source, const FileState& archived) {
    MovedSource moved;
    moved.path = source;
    moved.archived = archived;
    splitSource(source, moved.folderPath, moved.name);
    ArchiveBook& book = archiveBooks[archive];
    std::vector<MovedSource>& list = book.moved;
    const auto sameFolder = [&moved](const MovedSource& before) {
        if (before.folderPath != moved.folderPath) return false;
        const FileState now = stateOfPath(moved.folderPath);
        return now.present && now.device == before.folderState.device && now.inode == before.folderState.inode;
    };
    if (!list.empty() && sameFolder(list.back())) {
        moved.folder = list.back().folder;
        moved.folderState = list.back().folderState;
    } else {
        files::Descriptor folder;
        if (book.heldFolders < mostHeldFolders)
            folder = files::Descriptor(::open(moved.folderPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        struct stat status;
        if (folder && ::fstat(folder.get(), &status) == 0) {
            moved.folderState = FileState::of(status);
            moved.folder = std::make_shared<files::Descriptor>(std::move(folder));
            ++book.heldFolders;
        } else {
            moved.folderState = stateOfPath(moved.folderPath);
        }
    }
    list.push_back(std::move(moved));
}

// Removes a moved source when its name still leads to the archived file, unchanged; false when something else,
// or the file changed, stands there (it is kept). A name with nothing there any more is no file to keep.
bool removeMovedSource(const MovedSource& moved) {
    files::Descriptor reopened;
    int folder = moved.folder ? moved.folder->get() : -1;
    if (!moved.folder) {
        reopened = files::Descriptor(::open(moved.folderPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        struct stat status;
        if (!reopened) return errno == ENOENT;
        // The same folder (its own size and time change with what it holds).
        if (::fstat(reopened.get(), &status) != 0 || status.st_dev != moved.folderState.device ||
            status.st_ino != moved.folderState.inode)
            return false;
        folder = reopened.get();
    }
    struct stat status;
    if (::fstatat(folder, moved.name.c_str(), &status, 0) != 0) return errno == ENOENT || errno == ENOTDIR;
    if (!S_ISREG(status.st_mode) || !(FileState::of(status) == moved.archived)) return false;
    return ::unlinkat(folder, moved.name.c_str(), 0) == 0 || errno == ENOENT;
}

// A package replaced, removed or cleared takes its archives with it, unwritten.
[[maybe_unused]] const bool discardHookSet = (closeZipArchiveEntry = discardZipArchive, true);

std::string prefixOf(int32_t slotNumber) { return "ZIP<" + std::to_string(slotNumber) + ">:"; }

bool isSeparator(char c) { return c == '/' || c == '\\'; }

// True when the part of an entry name that is joined to a destination could leave it: absolute, or holding
// a ".." component ("/" and "\" both separate).
bool leavesDestination(const std::string& relative) {
    if (!relative.empty() && isSeparator(relative[0])) return true;
    size_t start = 0;
    while (start <= relative.size()) {
        size_t end = start;
        while (end < relative.size() && !isSeparator(relative[end])) ++end;
        if (relative.compare(start, end - start, "..") == 0 && end - start == 2) return true;
        start = end + 1;
    }
    return false;
}

[[noreturn]] void throwUnsafe(const std::string& name) {
    throw std::runtime_error("Unsafe entry name in ZIP archive: " + name);
}

// Every folder from the destination down to the target, and the target itself, must be a plain folder or file
// of its own: extraction never goes through a link below the destination, wherever that link leads.
void checkTargetStaysBelow(const fs::path& root, const std::string& relative, const std::string& entryName) {
    fs::path current = root;
    size_t start = 0;
    while (start < relative.size()) {
        size_t end = start;
        while (end < relative.size() && relative[end] != '/') ++end;
        if (end > start) {
            current /= relative.substr(start, end - start);
            std::error_code error;
            const fs::file_status status = fs::symlink_status(current, error);
            if (!error && fs::is_symlink(status)) throwUnsafe(entryName);
        }
        start = end + 1;
    }
}

fs::path destinationRoot(const std::string& destination) {
    std::error_code error;
    fs::path root = fs::weakly_canonical(fs::absolute(destination), error);
    if (error) root = fs::absolute(destination).lexically_normal();
    return root;
}

std::string lastComponent(const std::string& name) {
    const size_t slash = name.find_last_of('/');
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

}  // namespace

namespace {

// A block of malloc'd memory until libzip takes it.
struct OwnedBlock {
    void* data = nullptr;
    size_t size = 0;
    ~OwnedBlock() { std::free(data); }
};

// The block as the entry of that name; libzip owns it from then on.
void addEntryBlock(zip* archive, const std::string& entryName, OwnedBlock& block, const char* sourceFailure) {
    zip_source_t* source = zip_source_buffer(archive, block.data, block.size, 1);
    if (!source) throw std::runtime_error(sourceFailure);
    block.data = nullptr;  // the source frees it
    if (zip_file_add(archive, entryName.c_str(), source, zipAddFlags) < 0) {
        zip_source_free(source);
        throw std::runtime_error("Error adding file to archive");
    }
    noteArchiveChanged(archive);
}

// A regular file's bytes (up to the text limit) read straight into one block for libzip: a file costs its size
// once, not a text and a copy of it. A file that grows while it is read takes what it holds by then.
files::Failure readFileBlock(int fd, const struct stat& status, OwnedBlock& block) {
    if (static_cast<uint64_t>(status.st_size) > files::defaultReadLimit) {
        files::Failure failed{files::Failure::tooLarge, EFBIG};
        failed.limit = files::defaultReadLimit;
        return failed;
    }
    const auto size = static_cast<size_t>(status.st_size);
    block.data = size == 0 ? nullptr : std::malloc(size);
    if (size != 0 && !block.data) return files::Failure{files::Failure::read, ENOMEM};
    if (const files::Failure failed = files::readInto(fd, static_cast<char*>(block.data), size, block.size))
        return failed;
    std::string more;
    if (const files::Failure failed = files::readAll(fd, more, files::defaultReadLimit - block.size)) return failed;
    if (!more.empty()) {
        void* grown = std::realloc(block.data, block.size + more.size());
        if (!grown) return files::Failure{files::Failure::read, ENOMEM};
        std::memcpy(static_cast<char*>(grown) + block.size, more.data(), more.size());
        block.data = grown;
        block.size += more.size();
    }
    return {};
}

}  // namespace

void addEntryBytes(zip* archive, const std::string& entryName, const std::string& bytes, const char* sourceFailure) {
    OwnedBlock copy;
    copy.size = bytes.size();
    copy.data = bytes.empty() ? nullptr : std::malloc(bytes.size());
    if (!bytes.empty() && !copy.data) throw std::runtime_error(sourceFailure);
    if (copy.data) std::memcpy(copy.data, bytes.data(), bytes.size());
    addEntryBlock(archive, entryName, copy, sourceFailure);
}

void noteArchiveChanged(zip* archive) { archiveBooks[archive].changed = true; }

namespace {

// Every file below the folder into the archive under the entry name as a prefix, the names of each folder in the
// order of list_files and each subfolder's files where its name stands. The walk keeps a stack of its own, so no
// depth exhausts the thread's stack; a link back to a folder it is inside stops it.
std::string copyFolderToArchive(ZipArchiveEntry& slot, const fs::path& folder, const std::string& entryName,
                                bool isMove) {
    struct Place {
        fs::path folder;
        std::string entryName;
    };
    walkFolderTree(
        Place{folder, entryName},
        [](FolderTrail& trail, const Place& at) {
            int error = 0;
            if (!trail.enter(at.folder.native(), error))
                throw fs::filesystem_error("directory iterator cannot open directory", at.folder,
                                           std::error_code(error, std::generic_category()));
            std::vector<fs::directory_entry> items;
            for (const fs::directory_entry& item : fs::directory_iterator(at.folder)) items.push_back(item);
            std::sort(items.begin(), items.end(), [](const fs::directory_entry& a, const fs::directory_entry& b) {
                return folderNameLess(a.path().filename().native(), b.path().filename().native());
            });
            return items;
        },
        [&slot, isMove](const Place& at, const fs::directory_entry& item) -> std::optional<Place> {
            const std::string itemEntry = at.entryName + item.path().filename().native();
            if (item.is_directory()) return Place{item.path(), itemEntry + "/"};
            addFileToArchive(slot, item.path().native(), itemEntry, isMove, true);
            return std::nullopt;
        });
    return "OK";
}

}  // namespace

void checkEntryNameForWriting(const std::string& name) {
    // Other tools would extract these outside their folder, or cannot hold data under them.
    if (name.empty() || name.back() == '/' || name.back() == '\\' || leavesDestination(name)) throwUnsafe(name);
}

std::string archiveErrorText(zip* archive) { return zip_strerror(archive); }

int32_t parseZipPath(const std::string& path, std::string& entryName) {
    // Read by hand, as "ZIP<(\d+)>:(.*)" reads it ("." takes no line end): a backtracking matcher recurses once
    // per character, and a long name would exhaust the stack.
    static const std::string head = "ZIP<";
    if (path.compare(0, head.size(), head) != 0) return -1;
    size_t digitsEnd = head.size();
    while (digitsEnd < path.size() && path[digitsEnd] >= '0' && path[digitsEnd] <= '9') ++digitsEnd;
    if (digitsEnd == head.size() || path.compare(digitsEnd, 2, ">:") != 0) return -1;
    const size_t nameStart = digitsEnd + 2;
    if (path.find_first_of("\r\n", nameStart) != std::string::npos) return -1;
    // A number past the int range names a slot that no archive has: the largest int stands for it.
    int64_t n = 0;
    for (size_t i = head.size(); i < digitsEnd && n <= INT32_MAX; ++i) n = n * 10 + (path[i] - '0');
    entryName = path.substr(nameStart);
    return n > INT32_MAX ? INT32_MAX : static_cast<int32_t>(n);
}

ZipArchiveEntry* openArchiveSlot(std::vector<ZipArchiveEntry>& archives, int32_t n) {
    if (n < 0 || static_cast<size_t>(n) >= archives.size()) return nullptr;
    ZipArchiveEntry& slot = archives[static_cast<size_t>(n)];
    return slot.open && slot.archive ? &slot : nullptr;
}

std::string OpenZIP(ZipArchiveEntry& slot, const std::string& path, bool truncate) {
    if (slot.kind != 1) throw std::runtime_error("OpenZIP - Invalid archive type");
    slot.path = expandHomePath(path);
    // An archive that is there must be a regular file: a FIFO or a device would hold the read for ever, and of a
    // folder libzip says only "Operation not supported".
    files::Descriptor probe;
    const files::Failure unreadable = files::openForReading(slot.path, probe);
    if (unreadable.step == files::Failure::notRegular) {
        slot.open = false;
        throw std::runtime_error("Failed to open zip file: " + unreadable.reason() + "\n");
    }
    probe = files::Descriptor();
    int code = 0;
    zip* archive = zip_open(slot.path.c_str(), truncate ? ZIP_CREATE | ZIP_TRUNCATE : ZIP_CREATE, &code);
    if (!archive) {
        slot.open = false;
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        const std::string text = zip_error_strerror(&error);
        zip_error_fini(&error);
        throw std::runtime_error("Failed to open zip file: " + text + "\n");
    }
    slot.archive = archive;
    slot.open = true;
    slot.prefix = prefixOf(slot.slot);
    archiveBooks[archive] = ArchiveBook{stateOfPath(slot.path), truncate, {}};  // a truncation is a change
    return slot.prefix;
}

std::string openZipBuiltin(std::vector<ZipArchiveEntry>& archives, const std::string& path, bool truncate) {
    size_t i = 0;
    while (i < archives.size() && archives[i].open) ++i;
    if (i == archives.size()) {
        ZipArchiveEntry fresh;
        fresh.kind = 1;
        fresh.slot = static_cast<int32_t>(i);
        archives.push_back(fresh);
    }
    return OpenZIP(archives[i], path, truncate);
}

void closeZipBuiltin(std::vector<ZipArchiveEntry>& archives, const std::string& prefix) {
    for (ZipArchiveEntry& slot : archives) {
        if (!slot.open || slot.prefix != prefix) continue;
        // References into the archive lose their readers before the handle can go.
        releaseArchiveReferences(slot.archive);
        // A close that fails keeps the slot open, its book with it.
        ArchiveBook& book = archiveBooks[slot.archive];
        // The archive is written from what was there at open: an archive another slot or program rewrote since
        // would lose that writer's entries. Nothing of this slot's to write, nothing is lost: it just closes.
        if (!(stateOfPath(slot.path) == book.opened)) {
            if (book.changed)
                throw std::runtime_error("Failed to close zip: the archive was changed since it was opened\n");
            zip_discard(slot.archive);
        } else if (zip_close(slot.archive) < 0) {
            // libzip writes the archive to a temporary file of its own beside it and renames it over the name, as
            // the file layer replaces a file: a failed close leaves the old archive whole.
            throw std::runtime_error("Failed to close zip: " + std::string(zip_strerror(slot.archive)) + "\n");
        }
        const std::vector<MovedSource> movedSources = std::move(book.moved);
        archiveBooks.erase(slot.archive);
        slot.archive = nullptr;
        slot.open = false;
        std::string kept;
        for (const MovedSource& moved : movedSources)
            if (!removeMovedSource(moved)) kept += (kept.empty() ? "" : ", ") + moved.path;
        if (!kept.empty())
            throw std::runtime_error("The archive is written; kept the moved files that changed after they were moved: " +
                                     kept);
        return;
    }
    throw std::runtime_error("close_ZIP - prefix not found: " + prefix);
}

void discardZipArchive(ZipArchiveEntry& slot) {
    if (slot.archive) {
        releaseArchiveReferences(slot.archive);
        archiveBooks.erase(slot.archive);
        zip_discard(slot.archive);
    }
    slot.archive = nullptr;
    slot.open = false;
}

std::string addFileToArchive(ZipArchiveEntry& slot, const std::string& source, std::string entryName, bool isMove,
                             bool allowEmpty) {
    if (!entryName.empty() && entryName.back() == '/') entryName += fs::path(source).filename().native();
    checkEntryNameForWriting(entryName);
    // A regular file up to the text limit; a FIFO or device is refused at once. A move notes what was read.
    files::Descriptor file;
    OwnedBlock bytes;
    files::Failure failed = files::openForReading(source, file);
    struct stat status;
    if (!failed && ::fstat(file.get(), &status) != 0) failed = files::Failure{files::Failure::open, errno};
    if (!failed) failed = readFileBlock(file.get(), status, bytes);
    if (failed.step == files::Failure::read && failed.error == ENOMEM)
        throw std::runtime_error("Error adding file to archive, creating source buffer");
    if (failed)
        throw std::runtime_error("Failed to open source file: " + source + failed.reasonUnlessMissing());
    if (bytes.size == 0 && !allowEmpty) return "Empty file";
    addEntryBlock(slot.archive, entryName, bytes, "Error adding file to archive, creating source buffer");
    if (isMove) noteMovedSource(slot.archive, source, FileState::of(status));
    return "OK";
}

std::string copy_file(ZipArchiveEntry& slot, const std::string& source, const std::string& entryName, bool isMove) {
    if (source.empty()) throw std::runtime_error("copy_file - source path not specified");
    std::error_code error;
    if (fs::is_directory(source, error)) return copyFolderToArchive(slot, source, entryName, isMove);
    return addFileToArchive(slot, source, entryName, isMove);
}

namespace {

// Streams the entry into the file being replaced.
void streamEntry(ZipArchiveEntry& slot, int64_t index, files::ReplacingFile& out) {
    std::unique_ptr<zip_file, ZipFileCloser> reader(zip_fopen_index(slot.archive, static_cast<zip_uint64_t>(index), 0));
    if (!reader) throw std::runtime_error("Failed to open file in ZIP archive.");
    char chunk[entryChunk];
    zip_int64_t got;
    files::Failure failed;
    while (!failed && (got = zip_fread(reader.get(), chunk, entryChunk)) > 0)
        failed = out.write(std::string_view(chunk, static_cast<size_t>(got)));
    if (got < 0) throw std::runtime_error("Error occurred while writing to destination file.");
    if (!failed) failed = out.commit();
    if (failed) throw std::runtime_error("Error occurred while writing to destination file: " + failed.reason());
}

// Writes the entry as name in the open folder, replacing what is there; a link there is not written through.
void writeEntryAt(ZipArchiveEntry& slot, int64_t index, int folder, const std::string& name, const std::string& target,
                  const std::string& entryName) {
    struct stat status;
    if (::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(status.st_mode))
        throwUnsafe(entryName);
    files::ReplacingFile out;
    if (out.beginAt(folder, name)) throw std::runtime_error("Failed to open destination file: " + target);
    streamEntry(slot, index, out);
}

}  // namespace

void (*zipExtractionJudged)(const std::string& destination) = nullptr;

void writeEntryToFile(ZipArchiveEntry& slot, int64_t index, const std::string& target) {
    files::ReplacingFile out;
    if (out.begin(target)) throw std::runtime_error("Failed to open destination file: " + target);
    streamEntry(slot, index, out);
}

void extractEntry(ZipArchiveEntry& slot, const std::string& entryName, const std::string& destination) {
    const zip_int64_t index = zip_name_locate(slot.archive, entryName.c_str(), ZIP_FL_ENC_UTF_8);
    if (index < 0) throw std::runtime_error("Source zip file not found: " + entryName);
    // The destination the user names is followed when it is a link; below it nothing is.
    files::Descriptor folder = files::openFolder(destination);
    if (!folder) {
        writeEntryToFile(slot, index, destination);
        return;
    }
    const std::string name = lastComponent(entryName);
    if (name.empty() || name == "." || leavesDestination(name)) throwUnsafe(entryName);
    checkTargetStaysBelow(destinationRoot(destination), name, entryName);
    if (zipExtractionJudged) zipExtractionJudged(destination);
    writeEntryAt(slot, index, folder.get(), name, destination + "/" + name, entryName);
}

std::string extractFromArchive(ZipArchiveEntry& slot, const std::string& entryName, const std::string& destination) {
    if (entryName.empty()) throw std::out_of_range("invalid string position");
    if (entryName.back() != '/') {
        extractEntry(slot, entryName, destination);
        return "OK";
    }
    // Every name, and every link it would pass through, is judged before anything is written, so a hostile
    // archive writes nothing at all. The writes then go below a descriptor of the destination, one folder at a
    // time and never through a link, so a folder swapped for a link after the judgement carries nothing out.
    struct Item {
        zip_int64_t index;
        std::string relative;
    };
    std::vector<Item> items;
    const fs::path root = destinationRoot(destination);
    const zip_int64_t count = zip_get_num_entries(slot.archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* name = zip_get_name(slot.archive, static_cast<zip_uint64_t>(i), 0);
        if (!name || std::strncmp(name, entryName.c_str(), entryName.size()) != 0) continue;
        std::string relative = name + entryName.size();
        if (leavesDestination(relative)) throwUnsafe(name);
        checkTargetStaysBelow(root, relative, name);
        items.push_back({i, std::move(relative)});
    }
    // The destination folder itself is the user's: made when missing, followed when it is a link.
    std::error_code made;
    if (!fs::is_directory(destination, made)) fs::create_directories(destination);
    files::Descriptor top = files::openFolder(destination);
    if (!top) throw fs::filesystem_error("open", destination, std::error_code(errno, std::generic_category()));
    if (zipExtractionJudged) zipExtractionJudged(destination);
    const std::string base = destination + (!destination.empty() && destination.back() == '/' ? "" : "/");
    for (const Item& item : items) {
        const std::string& relative = item.relative;
        const bool isFolder = relative.empty() || relative.back() == '/';
        const size_t slash = isFolder ? relative.size() : relative.rfind('/');
        const std::string folderPart = slash == std::string::npos ? std::string() : relative.substr(0, slash);
        files::Descriptor folder;
        const files::Failure failed = files::openFolderBelow(top.get(), folderPart, true, folder);
        if (failed.step == files::Failure::link || failed.step == files::Failure::otherMount)
            throwUnsafe(entryName + relative);
        if (failed)
            throw fs::filesystem_error("create_directories", base + folderPart,
                                       std::error_code(failed.error != 0 ? failed.error : EIO, std::generic_category()));
        if (isFolder) continue;  // a folder entry makes its folder
        const std::string name = slash == std::string::npos ? relative : relative.substr(slash + 1);
        writeEntryAt(slot, item.index, folder.get(), name, base + relative, entryName + relative);
    }
    return "OK";
}

std::vector<std::string> listArchiveEntries(ZipArchiveEntry& slot, const std::string& prefix) {
    std::vector<std::string> names;
    const zip_int64_t count = zip_get_num_entries(slot.archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* name = zip_get_name(slot.archive, static_cast<zip_uint64_t>(i), 0);
        if (name && std::strncmp(name, prefix.c_str(), prefix.size()) == 0) names.emplace_back(name);
    }
    return names;
}

bool archiveFileExists(ZipArchiveEntry& slot, const std::string& entryName) {
    return zip_name_locate(slot.archive, entryName.c_str(), ZIP_FL_ENC_UTF_8) >= 0;
}

bool archiveFolderExists(ZipArchiveEntry& slot, const std::string& entryName) {
    if (entryName.empty()) return true;
    const std::string folder = entryName.back() == '/' ? entryName : entryName + "/";
    const zip_int64_t count = zip_get_num_entries(slot.archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* name = zip_get_name(slot.archive, static_cast<zip_uint64_t>(i), 0);
        if (name && std::strncmp(name, folder.c_str(), folder.size()) == 0) return true;
    }
    return false;
}
