#include "common/files/file_layer.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <vector>

namespace files {

namespace {

constexpr size_t readChunk = 64 * 1024;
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
        case tooLarge: return "larger than the limit";
        case link: return "a symbolic link";
        case otherMount: return "on another device (a mount point); not entered";
        default: return std::strerror(error != 0 ? error : EIO);
    }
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

Failure openStream(const std::string& path, std::ifstream& in) {
    Descriptor checked;
    if (Failure failed = openForReading(path, checked)) return failed;
    // The descriptor's own name in /proc opens the file that was checked, whatever the path names by now.
    const std::string opened = "/proc/self/fd/" + std::to_string(checked.get());
    in.open(::access(opened.c_str(), F_OK) == 0 ? opened : path, std::ios::binary);
    if (!in.is_open()) return failure(Failure::open, errno != 0 ? errno : EIO);
    return {};
}

Failure readAll(int fd, std::string& out, size_t limit) {
    out.clear();
    struct stat status;
    // The size a file shows is only a hint (files in /proc show none); the limit is what bounds the read.
    if (::fstat(fd, &status) == 0 && status.st_size > 0)
        out.reserve(std::min<size_t>(static_cast<size_t>(status.st_size), limit) + 1);
    for (;;) {
        const size_t want = std::min(readChunk, limit + 1 - out.size());
        const size_t start = out.size();
        out.resize(start + want);
        const ssize_t got = ::read(fd, out.data() + start, want);
        if (got < 0) {
            out.resize(start);
            if (errno == EINTR) continue;
            return failure(Failure::read, errno);
        }
        out.resize(start + static_cast<size_t>(got));
        if (out.size() > limit) {
            out.clear();
            out.shrink_to_fit();
            return failure(Failure::tooLarge, EFBIG);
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

Failure createFileAt(int folder, const std::string& name, std::string_view bytes, FileIdentity* made) {
    Descriptor fd(::openat(here(folder), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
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
        const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
        Descriptor next(::openat(current.get(), part.c_str(), flags));
        if (!next && errno == ENOENT && create) {
            if (::mkdirat(current.get(), part.c_str(), 0777) != 0 && errno != EEXIST)
                return failure(Failure::create, errno);
            next = Descriptor(::openat(current.get(), part.c_str(), flags));
        }
        if (!next) {
            const int error = errno;
            struct stat status;
            if ((error == ELOOP || error == ENOTDIR) &&
                ::fstatat(current.get(), part.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(status.st_mode))
                return failure(Failure::link, error);
            return failure(Failure::open, error);
        }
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

// The names in the open folder, "." and ".." left out; all of them first, as removing while reading may skip some.
Failure namesIn(int folder, const std::string& shown, std::string& where, std::vector<std::string>& names) {
    Descriptor own(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    DIR* listing = own ? ::fdopendir(own.get()) : nullptr;
    if (!listing) {
        where = shown;
        return failure(Failure::open, errno);
    }
    own.release();
    struct Closer {
        DIR* listing;
        ~Closer() { ::closedir(listing); }
    } closer{listing};
    errno = 0;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
        errno = 0;
    }
    if (errno != 0) {
        where = shown;
        return failure(Failure::read, errno);
    }
    return {};
}

}  // namespace

Failure findOtherMount(int folder, const std::string& shown, std::string& where) {
    std::vector<std::string> names;
    if (Failure failed = namesIn(folder, shown, where, names)) return failed;
    for (const std::string& name : names) {
        Descriptor sub(::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!sub) continue;  // no folder (or gone): nothing to enter
        const std::string child = joined(shown, name);
        if (!sameMount(folder, sub.get())) {
            where = child;
            return failure(Failure::otherMount, EXDEV);
        }
        if (Failure failed = findOtherMount(sub.get(), child, where)) return failed;
    }
    return {};
}

Failure emptyFolder(int folder, const std::string& shown, std::string& where) {
    std::vector<std::string> names;
    if (Failure failed = namesIn(folder, shown, where, names)) return failed;
    for (const std::string& name : names) {
        const std::string child = joined(shown, name);
        if (::unlinkat(folder, name.c_str(), 0) == 0 || errno == ENOENT) continue;
        if (errno != EISDIR) {
            where = child;
            return failure(Failure::open, errno);
        }
        Descriptor sub(::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!sub) {
            if (errno == ENOENT) continue;
            where = child;
            return failure(Failure::open, errno);
        }
        // A folder mounted here belongs to another file system (or is another view of one): nothing in it is ours.
        if (!sameMount(folder, sub.get())) {
            where = child;
            return failure(Failure::otherMount, EXDEV);
        }
        if (Failure failed = emptyFolder(sub.get(), child, where)) return failed;
        if (::unlinkat(folder, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) {
            where = child;
            return failure(Failure::open, errno);
        }
    }
    return {};
}

}  // namespace files
