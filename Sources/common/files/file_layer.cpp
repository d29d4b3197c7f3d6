#include "common/files/file_layer.h"

#include "common/text_room.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <vector>

namespace files {

namespace {

constexpr size_t readChunk = 64 * 1024;
// The most one read of a whole file asks for at a time.
constexpr size_t maxReadBytes = size_t{8} << 20;
constexpr size_t maxNameBytes = 255;

Failure failure(Failure::Step step, int error = 0) { return Failure{step, error}; }

int here(int folder) { return folder < 0 ? AT_FDCWD : folder; }

// "<dir>/<name>" split at its last "/": the folder part ("." without one, "/" for the root) and the name.
void splitPath(const std::string& path, std::string& folder, std::string& name) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        folder = ".";
        name = path;
    } else {
        folder = slash == 0 ? "/" : path.substr(0, slash);
        name = path.substr(slash + 1);
    }
}

// A name no one can plant in advance: hidden, random, beside the file, within the file system's name length.
std::string temporaryNameFor(const std::string& name) {
    static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    unsigned char random[12];
    if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
        // No entropy to be had: the address and the clock still differ between tries, and O_EXCL decides.
        const auto seed = reinterpret_cast<uintptr_t>(&random) ^ static_cast<uintptr_t>(::getpid()) ^
                          static_cast<uintptr_t>(std::time(nullptr));
        for (size_t i = 0; i < sizeof random; ++i) random[i] = static_cast<unsigned char>(seed >> (i % 8 * 8)) + i;
    }
    std::string suffix = ".";
    for (unsigned char byte : random) suffix += digits[byte % 36];
    suffix += ".tmp";
    std::string stem = name.substr(0, std::min(name.size(), maxNameBytes - 1 - suffix.size()));
    return "." + stem + suffix;
}

bool writeAllBytes(int fd, std::string_view bytes, int& error) {
    const char* data = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            error = errno;
            return false;
        }
        if (n == 0) {
            error = ENOSPC;
            return false;
        }
        data += n;
        left -= static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

std::string Failure::reason() const {
    switch (step) {
        case none: return "";
        case notRegular: return error != 0 ? std::strerror(error) : "not a regular file";
        case tooLarge:
            return limit != 0 ? "the file is larger than " + std::to_string(limit) + " bytes" : "larger than the limit";
        case link: return "a symbolic link";
        case otherMount: return "on another device (a mount point); not entered";
        case replaced: return "replaced by another entry while it was being walked";
        default: return std::strerror(error != 0 ? error : EIO);
    }
}

namespace {

// The layer's own reasons, for failures the system gave no number for.
class FileCategory : public std::error_category {
public:
    const char* name() const noexcept override { return "file"; }
    std::string message(int step) const override { return Failure{static_cast<Failure::Step>(step), 0}.reason(); }
};

}  // namespace

std::error_code errorCode(const Failure& failure) {
    static const FileCategory category;
    // The message is the reason() the failure gives.
    const bool ownReason = (failure.step == Failure::notRegular && failure.error == 0) ||
                           failure.step == Failure::tooLarge || failure.step == Failure::link ||
                           failure.step == Failure::otherMount || failure.step == Failure::replaced;
    if (ownReason) return std::error_code(static_cast<int>(failure.step), category);
    return std::error_code(failure.error != 0 ? failure.error : EIO, std::generic_category());
}

FileError::FileError(const std::string& path, const Failure& failure)
    : std::runtime_error(path + ": " + failure.reason()), failure(failure) {}

Descriptor& Descriptor::operator=(Descriptor&& other) noexcept {
    if (this != &other) {
        if (fd >= 0) ::close(fd);
        fd = other.release();
    }
    return *this;
}

Descriptor::~Descriptor() {
    if (fd >= 0) ::close(fd);
}

int Descriptor::release() {
    const int held = fd;
    fd = -1;
    return held;
}

// ---- reading

Failure openForReading(int folder, const std::string& name, Descriptor& out, bool followLink) {
    // O_NONBLOCK: opening a FIFO without a writer would wait for one for ever.
    const int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | (followLink ? 0 : O_NOFOLLOW);
    Descriptor fd(::openat(here(folder), name.c_str(), flags));
    if (!fd) return failure(!followLink && errno == ELOOP ? Failure::link : Failure::open, errno);
    struct stat status;
    if (::fstat(fd.get(), &status) != 0) return failure(Failure::open, errno);
    if (!S_ISREG(status.st_mode)) return failure(Failure::notRegular, S_ISDIR(status.st_mode) ? EISDIR : 0);
    const int current = ::fcntl(fd.get(), F_GETFL);
    if (current >= 0) ::fcntl(fd.get(), F_SETFL, current & ~O_NONBLOCK);
    out = std::move(fd);
    return {};
}

Failure readSome(int fd, std::string& out, size_t most, size_t& got, size_t room) {
    const size_t start = out.size();
    makeRoomWithin(out, most, room);
    out.resize(start + most);
    for (;;) {
        const ssize_t n = ::read(fd, out.data() + start, most);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int error = errno;
            out.resize(start);
            got = 0;
            return failure(Failure::read, error);
        }
        got = static_cast<size_t>(n);
        out.resize(start + got);
        return {};
    }
}

Failure readInto(int fd, char* block, size_t size, size_t& got) {
    got = 0;
    while (got < size) {
        const ssize_t n = ::read(fd, block + got, std::min(size - got, maxReadBytes));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return failure(Failure::read, errno);
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    return {};
}

Failure readAll(int fd, std::string& out, size_t limit) {
    out.clear();
    return appendAll(fd, out, limit);
}

Failure appendAll(int fd, std::string& out, size_t limit) {
    const auto tooLarge = [limit] {
        Failure failed = failure(Failure::tooLarge, EFBIG);
        failed.limit = limit;
        return failed;
    };
    struct stat status;
    bool sized = false;
    // The size a file shows is only a hint (files in /proc show none); the limit is what bounds the read. A
    // regular file that shows more than the limit past where it stands is refused before its memory is taken.
    if (out.size() > limit) return tooLarge();
    if (::fstat(fd, &status) == 0 && status.st_size > 0) {
        const off_t at = S_ISREG(status.st_mode) ? ::lseek(fd, 0, SEEK_CUR) : -1;
        const uint64_t rest = at < 0 ? static_cast<uint64_t>(status.st_size)
                                     : status.st_size > at ? static_cast<uint64_t>(status.st_size - at) : 0;
        if (at >= 0 && rest > limit - out.size()) return tooLarge();
        out.reserve(out.size() + static_cast<size_t>(std::min<uint64_t>(rest, limit - out.size())));
        sized = true;
    }
    // Reads fill the room taken; the end is found with a small block beside it, so a file read to its size is
    // not moved into a buffer twice its size only to learn that nothing follows. Past the room (a file that grew,
    // or showed no size) the text doubles, never past the limit and a byte.
    const size_t room = limit < SIZE_MAX ? limit + 1 : limit;
    char probe[4096];
    for (;;) {
        size_t got = 0;
        const size_t left = room - out.size();
        if (!sized || out.size() < out.capacity()) {
            const size_t most = sized ? out.capacity() - out.size() : readChunk;
            if (Failure failed = readSome(fd, out, std::min({most, left, maxReadBytes}), got, room)) return failed;
        } else {
            const ssize_t n = ::read(fd, probe, std::min(sizeof probe, left));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return failure(Failure::read, errno);
            got = static_cast<size_t>(n);
            if (got > 0) {
                makeRoomWithin(out, got, room);
                out.append(probe, got);
            }
        }
        if (out.size() > limit) {
            out.clear();
            out.shrink_to_fit();
            return tooLarge();
        }
        if (got == 0) return {};
    }
}

Failure readFile(int folder, const std::string& name, std::string& out, size_t limit, bool followLink) {
    Descriptor fd;
    if (Failure failed = openForReading(folder, name, fd, followLink)) return failed;
    return readAll(fd.get(), out, limit);
}

std::string readFileOrThrow(const std::string& path, size_t limit) {
    std::string bytes;
    if (Failure failed = readFile(path, bytes, limit)) throw FileError(path, failed);
    return bytes;
}

// ---- replacing

Failure ReplacingFile::begin(const std::string& path, const ReplaceOptions& chosen) {
    std::string target = path;
    if (chosen.keepLink) {
        // Resolved once: the file the link leads to now is the one replaced, in its own folder.
        struct stat status;
        if (::lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode)) {
            std::error_code ec;
            std::filesystem::path resolved = std::filesystem::weakly_canonical(path, ec);
            if (!ec) target = resolved.string();
        }
    }
    std::string folderPath, fileName;
    splitPath(target, folderPath, fileName);
    Descriptor opened(::open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!opened) return failure(Failure::create, errno);
    const int fd = opened.get();
    if (Failure failed = beginAt(fd, fileName, chosen)) return failed;
    folderHeld = std::move(opened);
    return {};
}

Failure ReplacingFile::beginAt(int at, const std::string& fileName, const ReplaceOptions& chosen) {
    abandon();
    options = chosen;
    if (fileName.empty() || fileName == "." || fileName == ".." || fileName.find('/') != std::string::npos)
        return failure(Failure::create, EINVAL);
    struct stat old;
    const bool found = ::fstatat(here(at), fileName.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0;
    if (!found && errno != ENOENT) return failure(Failure::create, errno);
    if (found && !S_ISREG(old.st_mode) && !S_ISLNK(old.st_mode))
        return failure(Failure::notRegular, S_ISDIR(old.st_mode) ? EISDIR : 0);
    for (int attempt = 0; attempt < 16; ++attempt) {
        std::string candidate = temporaryNameFor(fileName);
        Descriptor fd(::openat(here(at), candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (!fd) {
            if (errno == EEXIST) continue;
            temporary = std::move(candidate);  // named in the caller's message
            return failure(Failure::create, errno);
        }
        // The replaced file's permissions: a private file must not become readable by all.
        if (found && S_ISREG(old.st_mode)) (void)::fchmod(fd.get(), old.st_mode & 07777);
        folder = at;
        name = fileName;
        temporary = std::move(candidate);
        file = std::move(fd);
        failed = {};
        return {};
    }
    return failure(Failure::create, EEXIST);
}

Failure ReplacingFile::write(std::string_view bytes) {
    if (!file) return failed ? failed : failure(Failure::write, EBADF);
    if (failed) return failed;
    int error = 0;
    if (!writeAllBytes(file.get(), bytes, error)) failed = failure(Failure::write, error);
    return failed;
}

Failure ReplacingFile::commit() {
    if (!file) return failure(Failure::write, EBADF);
    Failure result = failed;
    if (!result && options.durable && ::fsync(file.get()) != 0) result = failure(Failure::write, errno);
    const int fd = file.release();
    if (::close(fd) != 0 && !result) result = failure(Failure::close, errno);
    if (!result && ::renameat(here(folder), temporary.c_str(), here(folder), name.c_str()) != 0)
        result = failure(Failure::rename, errno);
    if (result) {
        ::unlinkat(here(folder), temporary.c_str(), 0);
    }
    temporary.clear();
    folderHeld = Descriptor();
    return result;
}

void ReplacingFile::abandon() {
    if (file) {
        file = Descriptor();
        ::unlinkat(here(folder), temporary.c_str(), 0);
    }
    temporary.clear();
    folderHeld = Descriptor();
}

Failure replaceFile(const std::string& path, std::string_view bytes, const ReplaceOptions& options) {
    ReplacingFile file;
    if (Failure failed = file.begin(path, options)) return failed;
    if (Failure failed = file.write(bytes)) return failed;
    return file.commit();
}

Failure replaceFileAt(int folder, const std::string& name, std::string_view bytes, const ReplaceOptions& options) {
    ReplacingFile file;
    if (Failure failed = file.beginAt(folder, name, options)) return failed;
    if (Failure failed = file.write(bytes)) return failed;
    return file.commit();
}

void replaceFileOrThrow(const std::string& path, std::string_view bytes, const ReplaceOptions& options) {
    if (Failure failed = replaceFile(path, bytes, options)) throw FileError(path, failed);
}

Failure createFileAt(int folder, const std::string& name, std::string_view bytes, FileIdentity* made, mode_t mode) {
    Descriptor fd(::openat(here(folder), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (!fd) return failure(Failure::create, errno);
    struct stat status;
    if (made && ::fstat(fd.get(), &status) == 0) *made = {status.st_dev, status.st_ino};
    int error = 0;
    Failure result;
    if (!writeAllBytes(fd.get(), bytes, error)) result = failure(Failure::write, error);
    if (::close(fd.release()) != 0 && !result) result = failure(Failure::close, errno);
    // A file cut short is no file of ours: it goes, as a temporary file would.
    if (result) ::unlinkat(here(folder), name.c_str(), 0);
    return result;
}

// ---- writing in place

Failure openForWriting(const std::string& path, bool append, Descriptor& out, bool* pipe) {
    // O_NONBLOCK: a FIFO without a reader is ENXIO at once instead of a wait for one; the writes block again.
    const int flags = O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | (append ? O_APPEND : O_TRUNC);
    Descriptor fd(::open(path.c_str(), flags, 0666));
    if (!fd) return failure(Failure::open, errno);
    const int current = ::fcntl(fd.get(), F_GETFL);
    if (current >= 0) ::fcntl(fd.get(), F_SETFL, current & ~O_NONBLOCK);
    struct stat status;
    if (pipe) *pipe = ::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode);
    out = std::move(fd);
    return {};
}

Failure writeAll(int fd, std::string_view bytes) {
    int error = 0;
    return writeAllBytes(fd, bytes, error) ? Failure{} : failure(Failure::write, error);
}

PipeSignalHeld::PipeSignalHeld() {
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    sigset_t pending;
    pendingBefore = ::sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
    held = ::pthread_sigmask(SIG_BLOCK, &pipeSignal, &before) == 0;
}

PipeSignalHeld::~PipeSignalHeld() {
    if (!held) return;
    sigset_t pending;
    if (!pendingBefore && ::sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1) {
        const timespec now{0, 0};
        while (::sigtimedwait(&pipeSignal, nullptr, &now) < 0 && errno == EINTR) {
        }
    }
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

// ---- folders

Descriptor openFolder(const std::string& path) {
    return Descriptor(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

bool sameMount(int a, int b) {
    struct statx first, second;
    if (::statx(a, "", AT_EMPTY_PATH, STATX_MNT_ID, &first) == 0 &&
        ::statx(b, "", AT_EMPTY_PATH, STATX_MNT_ID, &second) == 0 && (first.stx_mask & STATX_MNT_ID) &&
        (second.stx_mask & STATX_MNT_ID))
        return first.stx_mnt_id == second.stx_mnt_id;
    // A kernel without mount ids: the device at least.
    struct stat one, two;
    if (::fstat(a, &one) != 0 || ::fstat(b, &two) != 0) return false;
    return one.st_dev == two.st_dev;
}

Failure openChildFolder(int folder, const std::string& name, bool create, Descriptor& out) {
    const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    Descriptor opened(::openat(folder, name.c_str(), flags));
    if (!opened && errno == ENOENT && create) {
        if (::mkdirat(folder, name.c_str(), 0777) != 0 && errno != EEXIST) return failure(Failure::create, errno);
        opened = Descriptor(::openat(folder, name.c_str(), flags));
    }
    if (!opened) {
        const int error = errno;
        struct stat status;
        if ((error == ELOOP || error == ENOTDIR) &&
            ::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(status.st_mode))
            return failure(Failure::link, error);
        return failure(Failure::open, error);
    }
    out = std::move(opened);
    return {};
}

Failure openFolderBelow(int root, const std::string& relative, bool create, Descriptor& out) {
    Descriptor current(::fcntl(root, F_DUPFD_CLOEXEC, 0));
    if (!current) return failure(Failure::open, errno);
    size_t start = 0;
    while (start <= relative.size()) {
        size_t end = relative.find('/', start);
        if (end == std::string::npos) end = relative.size();
        const std::string part = relative.substr(start, end - start);
        start = end + 1;
        if (part.empty()) continue;
        if (part == "." || part == "..") return failure(Failure::open, EINVAL);
        Descriptor next;
        if (const Failure failed = openChildFolder(current.get(), part, create, next)) return failed;
        if (!sameMount(current.get(), next.get())) return failure(Failure::otherMount, EXDEV);
        current = std::move(next);
    }
    out = std::move(current);
    return {};
}

namespace {

std::string joined(const std::string& path, const std::string& entry) {
    return !path.empty() && path.back() == '/' ? path + entry : path + "/" + entry;
}

bool outOfDescriptors(int error) { return error == EMFILE || error == ENFILE; }

// The names in the open folder, "." and ".." left out; all of them first, as removing while reading may skip some.
// The listing opens a descriptor of its own; out of descriptors, the error is left in errno for the caller.
Failure namesIn(int folder, std::vector<std::string>& names) {
    Descriptor own(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!own) return failure(Failure::open, errno);
    DIR* listing = ::fdopendir(own.get());
    if (!listing) return failure(Failure::open, errno);
    own.release();
    struct Closer {
        DIR* listing;
        ~Closer() { ::closedir(listing); }
    } closer{listing};
    errno = 0;
    while (const dirent* entry = ::readdir(listing)) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0) names.emplace_back(name);
        errno = 0;
    }
    if (errno != 0) return failure(Failure::read, errno);
    return {};
}

// A depth-first walk below an open folder with a stack of its own, so that no depth exhausts the thread's stack.
// Each folder entered is held open; when the process runs out of descriptors the folders nearest the top (never
// the top itself, nor the one being worked in) are closed, and each is reopened by its name below the nearest
// folder still held when the walk comes back to it, checked to be the very folder entered first. The path of a
// folder is built only for a message.
class FolderWalk {
public:
    FolderWalk(int top, const std::string& shown) : shown(shown) { frames.push_back(Frame{}); frames[0].held = top; }

    size_t depth() const { return frames.size() - 1; }
    // The names of the folder being worked in, and the next to take.
    std::vector<std::string>& names() { return frames.back().names; }
    size_t& next() { return frames.back().next; }
    const std::string& name() const { return frames.back().name; }

    // The folder being worked in, reopened first when it was closed.
    Failure current(int& fd) {
        if (Failure failed = reopen(frames.size() - 1)) return failed;
        fd = descriptorOf(frames.size() - 1);
        return {};
    }
    // Lists the folder being worked in.
    Failure list() {
        int fd = -1;
        if (Failure failed = current(fd)) return failed;
        for (;;) {
            names().clear();
            const Failure failed = namesIn(fd, names());
            if (!failed) return {};
            if (!outOfDescriptors(failed.error) || !release(frames.size() - 1)) return failed;
        }
    }
    // Enters the subfolder of that name (links not followed); gone is set, with no failure, when it is no longer
    // there. A folder on another mount is otherMount, not entered.
    Failure enter(const std::string& entry, bool& gone) {
        gone = false;
        int parent = -1;
        if (Failure failed = current(parent)) return failed;
        Descriptor sub;
        if (Failure failed = openBelow(frames.size() - 1, entry, sub)) {
            gone = failed.error == ENOENT;
            return gone ? Failure{} : failed;
        }
        if (!sameMount(parent, sub.get())) return failure(Failure::otherMount, EXDEV);
        struct stat status;
        if (::fstat(sub.get(), &status) != 0) return failure(Failure::open, errno);
        Frame frame;
        frame.name = entry;
        frame.identity = {status.st_dev, status.st_ino};
        frame.fd = std::move(sub);
        frame.held = frame.fd.get();
        frames.push_back(std::move(frame));
        firstHeld = std::min(firstHeld, frames.size() - 1);
        return {};
    }
    // Back to the folder above (its descriptor reopened when it is next used).
    void leave() { frames.pop_back(); }

    // The path of the folder being worked in joined with an entry, for a message.
    std::string shownPath(const std::string& entry = "") const {
        std::string path = shown;
        for (size_t i = 1; i < frames.size(); ++i) path = joined(path, frames[i].name);
        return entry.empty() ? path : joined(path, entry);
    }

private:
    struct Frame {
        Descriptor fd;  // none for the top (the caller's) and for a folder closed for want of descriptors
        int held = -1;  // the descriptor in use: the top's, fd's, or -1 when closed
        std::string name;
        FileIdentity identity;
        std::vector<std::string> names;
        size_t next = 0;
    };

    int descriptorOf(size_t i) const { return frames[i].held; }

    // Closes the held folder nearest the top among frames 1 .. below - 1; false when none is left to close.
    bool release(size_t below) {
        for (size_t i = firstHeld; i < below && i < frames.size(); ++i) {
            if (frames[i].held < 0) continue;
            frames[i].fd = Descriptor();
            frames[i].held = -1;
            firstHeld = i + 1;
            return true;
        }
        return false;
    }

    // Opens the folder entry below frame i, closing others while descriptors run out.
    Failure openBelow(size_t i, const std::string& entry, Descriptor& out) {
        for (;;) {
            out = Descriptor(::openat(descriptorOf(i), entry.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (out) return {};
            const int error = errno;
            if (!outOfDescriptors(error) || !release(i)) return failure(Failure::open, error);
        }
    }

    // Makes frame i held again: reopened by name, one folder at a time, below the nearest frame still held.
    Failure reopen(size_t i) {
        if (frames[i].held >= 0) return {};
        size_t from = i;
        while (frames[from].held < 0) --from;  // frame 0 is always held
        for (size_t k = from + 1; k <= i; ++k) {
            Descriptor again;
            if (Failure failed = openBelow(k - 1, frames[k].name, again))
                return failed.error == ENOENT || failed.error == ENOTDIR || failed.error == ELOOP
                           ? failure(Failure::replaced, failed.error)
                           : failed;
            struct stat status;
            if (::fstat(again.get(), &status) != 0) return failure(Failure::open, errno);
            if (status.st_dev != frames[k].identity.device || status.st_ino != frames[k].identity.inode)
                return failure(Failure::replaced, 0);
            frames[k].fd = std::move(again);
            frames[k].held = frames[k].fd.get();
            firstHeld = std::min(firstHeld, k);
        }
        return {};
    }

    std::string shown;
    std::vector<Frame> frames;
    size_t firstHeld = 1;  // frames 1 .. firstHeld - 1 are all closed
};

}  // namespace

Failure findOtherMount(int folder, const std::string& shown, std::string& where) {
    FolderWalk walk(folder, shown);
    Failure failed = walk.list();
    while (!failed) {
        int fd = -1;
        if ((failed = walk.current(fd))) break;
        if (walk.next() == walk.names().size()) {
            if (walk.depth() == 0) return {};
            walk.leave();
            continue;
        }
        const std::string entry = walk.names()[walk.next()++];
        bool gone = false;
        failed = walk.enter(entry, gone);
        if (failed.step == Failure::otherMount || (failed && outOfDescriptors(failed.error))) {
            where = walk.shownPath(entry);
            return failed;
        }
        // No folder, or one that cannot be entered: nothing to look through (removing it will tell).
        if (failed || gone) {
            failed = {};
            continue;
        }
        failed = walk.list();
    }
    where = walk.shownPath();
    return failed;
}

Failure emptyFolder(int folder, const std::string& shown, std::string& where) {
    FolderWalk walk(folder, shown);
    if (Failure failed = walk.list()) {
        where = walk.shownPath();
        return failed;
    }
    for (;;) {
        int fd = -1;
        if (Failure failed = walk.current(fd)) {
            where = walk.shownPath();
            return failed;
        }
        if (walk.next() == walk.names().size()) {
            if (walk.depth() == 0) return {};
            const std::string emptied = walk.name();
            walk.leave();
            if (Failure failed = walk.current(fd)) {
                where = walk.shownPath();
                return failed;
            }
            if (::unlinkat(fd, emptied.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) {
                where = walk.shownPath(emptied);
                return failure(Failure::open, errno);
            }
            continue;
        }
        const std::string entry = walk.names()[walk.next()++];
        if (::unlinkat(fd, entry.c_str(), 0) == 0 || errno == ENOENT) continue;
        if (errno != EISDIR) {
            where = walk.shownPath(entry);
            return failure(Failure::open, errno);
        }
        // A folder mounted here belongs to another file system (or is another view of one): nothing in it is ours.
        bool gone = false;
        if (Failure failed = walk.enter(entry, gone)) {
            where = walk.shownPath(entry);
            return failed;
        }
        if (gone) continue;
        if (Failure failed = walk.list()) {
            where = walk.shownPath();
            return failed;
        }
    }
}

}  // namespace files
