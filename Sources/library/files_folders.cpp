#include "library/files_folders.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <boost/filesystem.hpp>
#include <boost/regex.hpp>
#include <chrono>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <stdexcept>
#include <utility>

#include "common/files/file_layer.h"
#include "common/folder_order.h"
#include "common/folder_trail.h"
#include "library/open_files.h"
#include "library/zip_archives.h"

namespace bfs = boost::filesystem;

namespace {

// The folders that neither they nor anything below them may be removed by delete_directory.
const std::set<std::string>& protectedFolders() {
    static const std::set<std::string> folders = {
        "C:/", "C:/Windows", "C:/Program Files", "C:/Users",
        "/bin", "/boot", "/dev", "/etc", "/home", "/lib", "/lib32", "/lib64", "/libx32", "/opt", "/proc",
        "/root", "/run", "/sbin", "/srv", "/sys", "/usr", "/var"};
    return folders;
}

bool isProtected(const std::string& path) {
    if (path == "/") return true;
    for (const std::string& folder : protectedFolders()) {
        if (path == folder) return true;
        if (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/')
            return true;
    }
    return false;
}

// The path made absolute with "." and ".." resolved through the real folders and the links of its parent
// folders followed. The last component stays as written, so a link is judged (and removed) as a link, unless
// the path ends in "/" (or "/."): then the removal walks into the link's target, and so the target is judged.
std::string resolvedForDeletion(const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code error;
    fs::path absolute = fs::absolute(path, error);
    if (error) return path;
    std::string text = absolute.native();
    const bool intoLastLink = !text.empty() && text.back() == '/';
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    absolute = text;
    const fs::path last = absolute.filename();
    fs::path resolved;
    if (intoLastLink || last.empty() || last == "." || last == "..")
        resolved = fs::weakly_canonical(absolute, error);
    else
        resolved = fs::weakly_canonical(absolute.parent_path(), error) / last;
    if (error) resolved = absolute.lexically_normal();
    std::string out = resolved.native();
    while (out.size() > 1 && out.back() == '/') out.pop_back();
    return out;
}

std::string withoutTrailingSlashes(std::string text) {
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

std::string withOneSlash(std::string folder) {
    while (!folder.empty() && folder.back() == '/') folder.pop_back();
    return folder + "/";
}

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// $HOME, else the password database's home; empty when neither names one.
std::string homeFolder() {
    std::string home = environment("HOME");
    if (!home.empty()) return home;
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir) return entry->pw_dir;
    return "";
}

// XDG_<key>_DIR of the user's user-dirs file, "$HOME" expanded; empty when not named there.
std::string userDirectory(const std::string& key, const std::string& home) {
    std::string config = environment("XDG_CONFIG_HOME");
    if (config.empty()) {
        if (home.empty()) return "";
        config = home + "/.config";
    }
    // The user's own small settings file, read line by line.
    std::ifstream in(config + "/user-dirs.dirs");
    const std::string wanted = "XDG_" + key + "_DIR=";
    std::string line;
    while (std::getline(in, line)) {
        const size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line.compare(start, wanted.size(), wanted) != 0) continue;
        std::string value = line.substr(start + wanted.size());
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t' || value.back() == '\r')) value.pop_back();
        if (value.size() < 2 || value.front() != '"' || value.back() != '"') continue;
        value = value.substr(1, value.size() - 2);
        if (value.compare(0, 5, "$HOME") == 0 && (value.size() == 5 || value[5] == '/')) {
            if (home.empty()) return "";
            return home + value.substr(5);
        }
        if (!value.empty() && value[0] == '/') return value;
    }
    return "";
}

int64_t systemSeconds(const std::filesystem::file_time_type& time) {
    const auto system = std::chrono::file_clock::to_sys(time);
    return std::chrono::floor<std::chrono::seconds>(system).time_since_epoch().count();
}

// The archive slot a "ZIP<n>:" path names for copy and move, checked.
ZipArchiveEntry* transferArchive(std::vector<ZipArchiveEntry>& archives, int32_t n, const char* invalidText,
                                 const char* closedText) {
    if (n < 0) return nullptr;
    if (static_cast<size_t>(n) >= archives.size()) throw std::runtime_error(invalidText);
    ZipArchiveEntry* slot = openArchiveSlot(archives, n);
    if (!slot) throw std::runtime_error(closedText);
    return slot;
}

// The shared temporary folder and the one temporary_directory() names, the folders themselves (what scripts
// make below them stays removable), as written and resolved.
bool isTemporaryFolder(const std::string& written, const std::string& resolved) {
    for (const std::string& folder : {std::string("/tmp/"), standardFolder(50)}) {
        if (withoutTrailingSlashes(written) == withoutTrailingSlashes(folder) || resolved == resolvedForDeletion(folder))
            return true;
    }
    return false;
}

using files::Descriptor;

struct Identity {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const Identity&) const = default;
};

Identity identityOf(const struct stat& status) { return {status.st_dev, status.st_ino}; }

bool holds(const std::vector<Identity>& identities, const Identity& wanted) {
    return std::find(identities.begin(), identities.end(), wanted) != identities.end();
}

// The protected folders and the temporary folders by identity, taken at each call (mounts and TMPDIR change):
// trees protect themselves and everything below, exact ones only themselves, links the entries as written.
struct ProtectedIdentities {
    std::vector<Identity> trees;
    std::vector<Identity> exact;
    std::vector<Identity> links;
};

ProtectedIdentities protectedIdentities() {
    ProtectedIdentities found;
    auto note = [&found](const std::string& folder, std::vector<Identity>& resolved) {
        struct stat status;
        if (::stat(folder.c_str(), &status) == 0) resolved.push_back(identityOf(status));
        const std::string written = withoutTrailingSlashes(folder);
        if (::lstat(written.c_str(), &status) == 0 && S_ISLNK(status.st_mode))
            found.links.push_back(identityOf(status));
    };
    for (const std::string& folder : protectedFolders())
        if (folder[0] == '/') note(folder, found.trees);
    note("/", found.exact);
    for (const std::string& folder : {std::string("/tmp/"), standardFolder(50)}) note(folder, found.exact);
    return found;
}

// Whether the open folder is one of the trees or lies below one, climbing its real parents ("..") whatever
// path led to it. A folder that cannot be placed counts as inside.
bool liesInTree(int folder, const std::vector<Identity>& trees) {
    struct stat here;
    if (::fstat(folder, &here) != 0) return true;
    Descriptor current;
    int at = folder;
    for (int depth = 0; depth < 4096; ++depth) {
        if (holds(trees, identityOf(here))) return true;
        Descriptor up(::openat(at, "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
        struct stat above;
        if (!up || ::fstat(up.get(), &above) != 0) return true;
        if (identityOf(above) == identityOf(here)) return false;  // the root
        current = std::move(up);
        at = current.get();
        here = above;
    }
    return true;
}

// What delete_directory removes, opened once from the path: a folder (emptied, then removed from its parent),
// the contents of a folder (a link written with a trailing "/", or a path ending in "." or ".."), or a link
// removed as a link.
struct DeletionTarget {
    enum Kind { folder, contents, link } kind = folder;
    Descriptor parent;  // folder and link: the folder that holds the entry
    std::string name;   // the last part of the path as written (for folder and link the entry in parent)
    Descriptor opened;  // folder and contents: the folder to empty
    Identity identity;  // of the opened folder, or of the link itself
    int openError = 0;  // a folder that is there but would not open
};

[[noreturn]] void removalFailed(const std::string& shown, int error) {
    throw std::runtime_error("ERROR: " + shown + ":" + std::strerror(error));
}

// A folder that is there (links followed) but could not be opened is a removal that fails; anything else is
// no folder.
std::optional<DeletionTarget> unopened(const std::string& path, DeletionTarget target, int error) {
    struct stat status;
    if (::stat(path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) return std::nullopt;
    target.openError = error;
    return target;
}

std::optional<DeletionTarget> openForDeletion(const std::string& path) {
    DeletionTarget target;
    std::string text = path;
    bool intoLastLink = false;
    while (text.size() > 1 && text.back() == '/') {
        text.pop_back();
        intoLastLink = true;
    }
    if (text.empty()) return std::nullopt;
    const size_t slash = text.rfind('/');
    const std::string last = slash == std::string::npos ? text : text.substr(slash + 1);
    target.name = last;
    if (last.empty() || last == "." || last == "..") {
        target.kind = DeletionTarget::contents;
        target.opened = Descriptor(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!target.opened) return unopened(path, std::move(target), errno);
    } else {
        const std::string above = slash == std::string::npos ? "." : slash == 0 ? "/" : text.substr(0, slash);
        target.parent = Descriptor(::open(above.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        struct stat entry;
        if (!target.parent || ::fstatat(target.parent.get(), last.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0)
            return std::nullopt;
        if (S_ISLNK(entry.st_mode) && !intoLastLink) {
            struct stat pointed;
            if (::fstatat(target.parent.get(), last.c_str(), &pointed, 0) != 0 || !S_ISDIR(pointed.st_mode))
                return std::nullopt;
            target.kind = DeletionTarget::link;
            target.identity = identityOf(entry);
            return target;
        }
        if (!S_ISDIR(entry.st_mode) && !S_ISLNK(entry.st_mode)) return std::nullopt;
        // A link written with a trailing "/" is walked into: its folder is emptied, the link and it stay.
        target.kind = S_ISLNK(entry.st_mode) ? DeletionTarget::contents : DeletionTarget::folder;
        const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (target.kind == DeletionTarget::folder ? O_NOFOLLOW : 0);
        target.opened = Descriptor(::openat(target.parent.get(), last.c_str(), flags));
        if (!target.opened) return unopened(path, std::move(target), errno);
    }
    struct stat status;
    if (::fstat(target.opened.get(), &status) != 0) return std::nullopt;
    target.identity = identityOf(status);
    return target;
}

// Whether the opened target is, or (for a folder) lies below, a protected or temporary folder.
bool isProtectedTarget(const DeletionTarget& target) {
    if (target.openError != 0) return false;  // nothing opened to judge; the removal fails
    const ProtectedIdentities protectedOnes = protectedIdentities();
    if (target.kind == DeletionTarget::link)
        return holds(protectedOnes.links, target.identity) || liesInTree(target.parent.get(), protectedOnes.trees);
    return holds(protectedOnes.exact, target.identity) || liesInTree(target.opened.get(), protectedOnes.trees);
}

// Removes everything in the open folder without following a link and without entering another mount. shown is
// the folder's path for the error text.
void emptyFolder(const Descriptor& folder, const std::string& shown) {
    std::string where;
    if (const files::Failure failed = files::emptyFolder(folder.get(), shown, where))
        throw std::runtime_error("ERROR: " + where + ":" + failed.reason());
}

// Removes what was opened and judged, through the open handles only.
void removeTarget(DeletionTarget& target, const std::string& path) {
    if (target.openError != 0) removalFailed(path, target.openError);
    const int parent = target.parent.get();
    if (target.kind == DeletionTarget::link) {
        if (::unlinkat(parent, target.name.c_str(), 0) != 0 && errno != ENOENT) removalFailed(path, errno);
        return;
    }
    // A folder of another mount anywhere below is refused before anything at all is removed.
    std::string where;
    const files::Failure looked = files::findOtherMount(target.opened.get(), path, where);
    if (looked.step == files::Failure::otherMount || looked.step == files::Failure::replaced ||
        (looked.step == files::Failure::open && (looked.error == EMFILE || looked.error == ENFILE)))
        throw std::runtime_error("ERROR: " + where + ":" + looked.reason());
    emptyFolder(target.opened, path);
    if (target.kind == DeletionTarget::contents) {
        // A folder named through "." cannot be removed by that name; one named through ".." or a link stays.
        if (target.name == ".") removalFailed(path, EINVAL);
        return;
    }
    // The entry is removed only while it is still the folder that was emptied.
    struct stat now;
    if (::fstatat(parent, target.name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) return;
        removalFailed(path, errno);
    }
    if (identityOf(now) != target.identity)
        throw std::runtime_error("ERROR: " + path + ":replaced by another entry while it was being deleted");
    if (::unlinkat(parent, target.name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) removalFailed(path, errno);
}

[[noreturn]] void copyFailed(const std::string& source, const std::string& destination, int error) {
    throw bfs::filesystem_error("boost::filesystem::copy_file", source, destination,
                                boost::system::error_code(error, boost::system::system_category()));
}

// A copy of a file into a new one at destination, never over one that is there (nor through a link there),
// with the source's permissions, and failures in boost's copy_file words. The source is opened once and judged
// by what was opened, so a FIFO put at its name is refused instead of waited on. A copy cut short goes.
// false: the source holds no file to copy.
bool copyRegularFile(const std::string& source, const std::string& destination) {
    files::Descriptor from;
    if (const files::Failure opened = files::openForReading(source, from)) {
        if (opened.step == files::Failure::notRegular && opened.error == 0) return false;
        // A socket cannot be opened at all, nor a FIFO without the right to: looked up by name only to choose
        // the answer, they hold no file to copy either.
        struct stat status;
        if (opened.step == files::Failure::open && ::stat(source.c_str(), &status) == 0 &&
            !S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode))
            return false;
        copyFailed(source, destination, opened.error);
    }
    struct stat status;
    if (::fstat(from.get(), &status) != 0) copyFailed(source, destination, errno);
    files::Descriptor to(::open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR));
    if (!to) copyFailed(source, destination, errno);
    constexpr size_t blockBytes = 64 * 1024;
    std::string block;
    int error = 0;
    for (;;) {
        block.clear();
        size_t got = 0;
        files::Failure failed = files::readSome(from.get(), block, blockBytes, got);
        if (!failed && got == 0) break;
        if (!failed) failed = files::writeAll(to.get(), block);
        if (failed) {
            error = failed.error != 0 ? failed.error : EIO;
            break;
        }
    }
    // The source's permissions exactly, whatever the umask (set once the bytes are in: a read-only copy too).
    if (error == 0 && ::fchmod(to.get(), status.st_mode & 07777) != 0) error = errno;
    if (::close(to.release()) != 0 && error == 0) error = errno;
    if (error != 0) {
        ::unlink(destination.c_str());
        copyFailed(source, destination, error);
    }
    return true;
}

// A folder with everything in it copied to destination, in boost's words and order: each folder made (with the
// source folder's permissions) unless one is there, its names in the order the system lists them, each file
// copied as a single file is (a copy cut short goes), and a FIFO, device or socket refused. The walk keeps a
// stack of its own, so no depth exhausts the thread's stack; links are followed, as the library's copy does,
// and a link back to a folder the copy is inside stops it ("Too many levels of symbolic links").
void copyFolder(const bfs::path& source, const bfs::path& destination) {
    struct Place {
        bfs::path from, to;
    };
    walkFolderTree(
        Place{source, destination},
        [](FolderTrail& trail, const Place& at) {
            int error = 0;
            if (!trail.enter(at.from.string(), error))
                throw bfs::filesystem_error("boost::filesystem::copy", at.from, at.to,
                                            boost::system::error_code(error, boost::system::system_category()));
            if (!bfs::exists(bfs::status(at.to))) bfs::create_directory(at.to, at.from);
            std::vector<bfs::path> names;
            for (bfs::directory_iterator item(at.from), end; item != end; ++item)
                names.push_back(item->path().filename());
            return names;
        },
        [](const Place& at, const bfs::path& name) -> std::optional<Place> {
            Place below{at.from / name, at.to / name};
            if (bfs::is_directory(bfs::status(below.from))) return below;
            if (!copyRegularFile(below.from.string(), below.to.string()))
                throw std::runtime_error(files::Failure{files::Failure::notRegular}.reason() + ": " +
                                         below.from.string());
            return std::nullopt;
        });
}

}  // namespace

void (*deleteDirectoryJudged)(const std::string& path) = nullptr;

bool isDriveRoot(const std::string& text) {
    static const boost::regex driveRoot("^[D-Z]:\\/?$", boost::regex::icase);
    return boost::regex_match(text, driveRoot);
}

bool isDeletable(const std::string& path) {
    std::string text = path;
    std::replace(text.begin(), text.end(), '\\', '/');
    if (isDriveRoot(text) || isProtected(text)) return false;
    const std::string resolved = resolvedForDeletion(path);
    return !isProtected(resolved) && !isTemporaryFolder(path, resolved);
}

std::string createDirectoryBuiltin(const std::string& path) {
    try {
        // The user's own folder operations on the paths named (make, delete one file, move, copy) act on those
        // names as given; only delete_directory walks a tree, and it does so through the file layer.
        bfs::create_directories(path);
    } catch (const bfs::filesystem_error& e) {
        throw std::invalid_argument(e.what());
    }
    return "OK";
}

std::string deleteFileBuiltin(const std::string& path) {
    if (path.empty()) throw std::invalid_argument("Delete_file: file path is empty");
    try {
        bfs::remove(path);
    } catch (const bfs::filesystem_error& e) {
        throw std::invalid_argument(e.what());
    }
    return "OK";
}

// The path is opened once; the text checks and the identity of what was opened both judge it, and only what
// was opened is removed, so a folder swapped for a link after the judgement is never followed.
std::string deleteDirectoryBuiltin(const std::string& path) {
    std::optional<DeletionTarget> target = openForDeletion(path);
    if (!target) return "ERROR: Not a directory " + path;
    if (!isDeletable(path) || isProtectedTarget(*target))
        throw std::runtime_error("ERROR: Trying to delete a protected directory: " + path);
    if (deleteDirectoryJudged) deleteDirectoryJudged(path);
    removeTarget(*target, path);
    return "OK";
}

std::string moveOrCopyFile(std::vector<ZipArchiveEntry>& archives, const std::string& source,
                           const std::string& destination, bool isMove) {
    std::string sourceEntry;
    std::string destinationEntry;
    const int32_t sourceNumber = parseZipPath(source, sourceEntry);
    const int32_t destinationNumber = parseZipPath(destination, destinationEntry);
    ZipArchiveEntry* from =
        transferArchive(archives, sourceNumber, "Invalid Source zip prefix", "Source Zip archive is not open");
    ZipArchiveEntry* to = transferArchive(archives, destinationNumber, "Invalid Destination zip prefix",
                                          "Destination Zip archive is not open");
    if (from && to) return source;  // entry to entry: nothing is transferred
    if (to) return copy_file(*to, source, destinationEntry, isMove);
    if (from) return extractFromArchive(*from, sourceEntry, destination);
    try {
        if (isMove) {
            bfs::rename(source, destination);
        } else if (bfs::is_directory(source)) {
            copyFolder(source, destination);
        } else if (!copyRegularFile(source, destination)) {
            // A FIFO, a device or a socket holds no file to copy (open refuses it for the same reason).
            return "Error: " + files::Failure{files::Failure::notRegular}.reason() + ": " + source;
        }
    } catch (const std::runtime_error& e) {
        return std::string("Error: ") + e.what();
    }
    return "OK";
}

int64_t fileSizeOfPath(const std::string& path) { return static_cast<int64_t>(bfs::file_size(path)); }

int64_t fileSizeOfReference(int32_t reference) {
    return static_cast<int64_t>(bfs::file_size(plainFileSlot(reference).name));
}

int64_t modifiedSecondsOfPath(const std::string& path) {
    return systemSeconds(std::filesystem::last_write_time(path));
}

int64_t modifiedSecondsOfReference(int32_t reference) {
    const FileSlot& slot = plainFileSlot(reference);
    try {
        return systemSeconds(std::filesystem::last_write_time(slot.name));
    } catch (const std::filesystem::filesystem_error& e) {
        throw std::runtime_error(std::string("ERROR: ") + e.what());
    }
}

std::string standardFolder(int32_t selector) {
    const std::string home = homeFolder();
    switch (selector) {
    case 50: {
        const std::string temporary = environment("TMPDIR");
        return withOneSlash(temporary.empty() ? "/tmp" : temporary);
    }
    case 51:
    case 52: {
        const bool desktop = selector == 51;
        std::string folder = userDirectory(desktop ? "DESKTOP" : "DOCUMENTS", home);
        if (folder.empty() && !home.empty()) folder = home + (desktop ? "/Desktop" : "/Documents");
        if (folder.empty()) return desktop ? "/" : "ERROR";
        return withOneSlash(folder);
    }
    case 53:
        return home.empty() ? "ERROR" : withOneSlash(home);
    case 54: {
        std::string data = environment("XDG_DATA_HOME");
        if (data.empty() && !home.empty()) data = home + "/.local/share";
        return data.empty() ? "ERROR" : withOneSlash(data);
    }
    default:
        return "";
    }
}

bool fileExistsBuiltin(std::vector<ZipArchiveEntry>& archives, const std::string& path) {
    std::string entryName;
    const int32_t n = parseZipPath(path, entryName);
    if (n >= 0) {
        ZipArchiveEntry* slot = openArchiveSlot(archives, n);
        return slot && archiveFileExists(*slot, entryName);
    }
    try {
        return bfs::is_regular_file(path);
    } catch (const bfs::filesystem_error& e) {
        throw std::invalid_argument(e.what());
    }
}

bool directoryExistsBuiltin(std::vector<ZipArchiveEntry>& archives, const std::string& path) {
    std::string entryName;
    const int32_t n = parseZipPath(path, entryName);
    if (n >= 0) {
        ZipArchiveEntry* slot = openArchiveSlot(archives, n);
        return slot && archiveFolderExists(*slot, entryName);
    }
    try {
        return bfs::is_directory(path);
    } catch (const bfs::filesystem_error& e) {
        throw std::invalid_argument(e.what());
    }
}

std::vector<std::string> List_files(std::vector<ZipArchiveEntry>& archives, const std::string& path, int32_t mode) {
    std::string entryName;
    const int32_t n = parseZipPath(path, entryName);
    if (n >= 0) {
        ZipArchiveEntry* slot = openArchiveSlot(archives, n);
        if (!slot) throw std::runtime_error("Invalid ZIP prefix - List_files");
        return listArchiveEntries(*slot, entryName);
    }
    std::vector<std::string> names;
    boost::system::error_code error;
    if (!bfs::is_directory(path, error)) return names;
    std::vector<std::pair<std::string, bool>> items;
    for (bfs::directory_iterator it(path, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name == "." || name == "..") continue;
        boost::system::error_code kindError;
        items.emplace_back(name, bfs::is_directory(it->path(), kindError));
    }
    std::sort(items.begin(), items.end(),
              [](const auto& a, const auto& b) { return folderNameLess(a.first, b.first); });
    for (const auto& [name, isFolder] : items) {
        if (isFolder && (mode == 0 || mode == 1)) names.push_back(name + "/");
        if (!isFolder && (mode == 0 || mode == 2)) names.push_back(name);
    }
    return names;
}

std::string listFilesText(std::vector<ZipArchiveEntry>& archives, const std::string& path, int32_t mode) {
    std::string text;
    for (const std::string& name : List_files(archives, path, mode)) text += name + "\r";
    return text;
}
