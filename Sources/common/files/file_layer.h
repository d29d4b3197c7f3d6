#pragma once
// The one floor every file of the tree is written, read and removed through, so that the rules about files
// live in one place:
// - a file is replaced, never cut in place: the new bytes go to a fresh temporary file in the same folder,
//   created exclusively and without following a link, every write and the close are checked, and a rename puts
//   it over the name. A failure leaves the old file whole and removes the temporary file. A link at the name
//   is replaced by the file, not written through, unless the caller asks to keep links (then the link is
//   resolved once and its target replaced); a FIFO, device or folder at the name is refused;
// - a file is read without blocking, only when it is a regular file, and up to a limit, with a clear error
//   past it;
// - a file the user opens to write in place is opened without blocking (a FIFO without a reader is refused at
//   once), and a write to a pipe whose reader has gone fails instead of ending the process;
// - a folder is walked, filled and emptied by descriptor below the folder that was judged, never through a
//   link and never onto another mount, with a stack of its own (no depth exhausts the thread's stack) that
//   closes and reopens folders when the process runs out of descriptors.
// Failures are values (Failure) that the callers turn into their own messages.
#include <signal.h>
#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

namespace files {

// The longest file the tree reads whole unless a caller says otherwise: the machine's text limit (1 GiB).
constexpr size_t defaultReadLimit = size_t{1} << 30;

// What went wrong and the system's error number, if it gave one. A Failure converts to true when there is one.
struct Failure {
    enum Step { none, open, notRegular, tooLarge, read, create, write, close, rename, link, otherMount, replaced };
    Step step = none;
    int error = 0;
    uint64_t limit = 0;  // tooLarge: the limit the file passed, when known

    explicit operator bool() const { return step != none; }
    // A short reason in the system's words: "No such file or directory", "not a regular file", "the file is
    // larger than 1073741824 bytes", ...
    std::string reason() const;
    // Nothing at the name, or a file where a folder of the path should be.
    bool missing() const { return step == open && (error == ENOENT || error == ENOTDIR); }
    // ": " and the reason, or nothing for a missing file: for messages that name the path, whose path says
    // enough when nothing is there.
    std::string reasonUnlessMissing() const { return missing() ? std::string() : ": " + reason(); }
};

// The failure as an error code for a std::system_error: the system's error number where it gave one, else the
// layer's own reason ("not a regular file") in the category "file".
std::error_code errorCode(const Failure& failure);

// Raised by the throwing forms: what() is "<path>: <reason>".
struct FileError : std::runtime_error {
    FileError(const std::string& path, const Failure& failure);
    Failure failure;
};

// An owned descriptor, closed when it goes.
class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int fd) : fd(fd) {}
    Descriptor(Descriptor&& other) noexcept : fd(other.release()) {}
    Descriptor& operator=(Descriptor&& other) noexcept;
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor();
    int get() const { return fd; }
    int release();
    explicit operator bool() const { return fd >= 0; }

private:
    int fd = -1;
};

// ---- reading

// Opens a regular file for reading (links followed unless followLink is false; folder -1 means the working
// folder). A FIFO, a device or a folder is notRegular and nothing waits on it.
Failure openForReading(int folder, const std::string& name, Descriptor& out, bool followLink = true);
inline Failure openForReading(const std::string& path, Descriptor& out) { return openForReading(-1, path, out); }
// The whole file into out, at most limit bytes (tooLarge past it).
Failure readFile(int folder, const std::string& name, std::string& out, size_t limit = defaultReadLimit,
                 bool followLink = true);
inline Failure readFile(const std::string& path, std::string& out, size_t limit = defaultReadLimit) {
    return readFile(-1, path, out, limit);
}
// The rest of an open descriptor, at most limit bytes. A regular file whose rest is larger is tooLarge at once,
// before anything is read. The file is read into one buffer of the size it shows; only a file that grows past
// that (or shows none) takes more, never past the limit and a block.
Failure readAll(int fd, std::string& out, size_t limit = defaultReadLimit);
// Fills the block with what the descriptor holds from where it stands, up to size bytes; got is less than
// size only at the end of the file.
Failure readInto(int fd, char* block, size_t size, size_t& got);
// As readAll, appending to what out holds; limit bounds the whole text.
Failure appendAll(int fd, std::string& out, size_t limit = defaultReadLimit);
// Appends what one read gives, at most most bytes, to out; got is 0 at the end. When out has no room for them,
// its capacity doubles, as appending would make it, but never past room (or what the bytes need).
Failure readSome(int fd, std::string& out, size_t most, size_t& got, size_t room = SIZE_MAX);
// As readFile; raises FileError.
std::string readFileOrThrow(const std::string& path, size_t limit = defaultReadLimit);

// ---- replacing

struct ReplaceOptions {
    bool keepLink = false;  // a link at the name stays a link: the file it leads to is replaced
    bool durable = false;   // the bytes reach the disk before the rename
};

// A file being replaced: begin, write (any number of times), commit. Dropped without commit, the temporary
// file goes and the old file stays as it was.
class ReplacingFile {
public:
    ReplacingFile() = default;
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;
    ~ReplacingFile() { abandon(); }

    Failure begin(const std::string& path, const ReplaceOptions& options = {});
    // name is one component in the open folder.
    Failure beginAt(int folder, const std::string& name, const ReplaceOptions& options = {});
    Failure write(std::string_view bytes);
    Failure commit();
    void abandon();
    // The temporary file's descriptor while it is open (its identity is the new file's).
    int descriptor() const { return file.get(); }
    const std::string& temporaryName() const { return temporary; }

private:
    Descriptor folderHeld;  // the folder when begin opened it
    int folder = -1;
    Descriptor file;
    std::string name, temporary;
    ReplaceOptions options;
    Failure failed;  // the first write failure, kept for commit
};

Failure replaceFile(const std::string& path, std::string_view bytes, const ReplaceOptions& options = {});
Failure replaceFileAt(int folder, const std::string& name, std::string_view bytes, const ReplaceOptions& options = {});
// As replaceFile; raises FileError.
void replaceFileOrThrow(const std::string& path, std::string_view bytes, const ReplaceOptions& options = {});

// A new file of that name in the open folder, never one already there (a link included): writes the bytes and
// removes the file again when that fails. The identity of what was made is left in made (when not null).
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
};
Failure createFileAt(int folder, const std::string& name, std::string_view bytes, FileIdentity* made = nullptr,
                     mode_t mode = 0666);

// ---- writing in place

// Opens the file the user named for writing, links followed (it is theirs), made when missing, cut (or with
// append, written at its end) in place. Nothing waits: a FIFO without a reader is open/ENXIO at once. pipe tells
// whether what was opened is no regular file (a FIFO, a device, a terminal).
Failure openForWriting(const std::string& path, bool append, Descriptor& out, bool* pipe = nullptr);
// Writes every byte to the open descriptor (write, with the system's error, when that fails).
Failure writeAll(int fd, std::string_view bytes);

// While it lives, SIGPIPE is held off on this thread and one raised meanwhile is taken back: a write to a pipe
// or FIFO whose reader has gone fails with EPIPE instead of ending the process.
class PipeSignalHeld {
public:
    PipeSignalHeld();
    ~PipeSignalHeld();
    PipeSignalHeld(const PipeSignalHeld&) = delete;
    PipeSignalHeld& operator=(const PipeSignalHeld&) = delete;

private:
    sigset_t pipeSignal, before;
    bool pendingBefore = false;
    bool held = false;
};

// ---- folders

// The folder the user named, links followed (it is theirs); -1 when it cannot be opened (errno says why).
Descriptor openFolder(const std::string& path);
// Opens the folder name in the open folder, never through a link (link when one is at the name); with create,
// made when missing. It may be another mount: openFolderBelow checks that for each part it enters.
Failure openChildFolder(int folder, const std::string& name, bool create, Descriptor& out);
// Opens the folder relative (parts separated by "/", none of them "." or "..") below the open folder root,
// one part at a time, never through a link and never onto another mount; with create, missing parts are made.
Failure openFolderBelow(int root, const std::string& relative, bool create, Descriptor& out);
// Whether the two open folders lie on one mount (a bind mount of the same file system counts as another).
bool sameMount(int a, int b);

// Removes everything in the open folder without following a link: a link goes as a link, a subfolder is opened
// without following one and emptied the same way, and a subfolder on another mount is not entered (otherMount,
// before anything in it is removed). On a failure, where holds the path (shown joined with the entry) it met.
// The walk keeps its own stack of open folders: when descriptors run out, the ones nearest the top are closed
// and reopened later by name below the nearest folder still held, each checked to be the folder first entered
// (replaced otherwise); with nothing left to close, the open/EMFILE failure names the folder.
Failure emptyFolder(int folder, const std::string& shown, std::string& where);
// Looks through the whole tree below the open folder (links not followed) for a folder on another mount before
// anything is removed: otherMount, with where naming it, when there is one. Walks as emptyFolder does.
Failure findOtherMount(int folder, const std::string& shown, std::string& where);

}  // namespace files
