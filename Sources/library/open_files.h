#pragma once
// The open-file table: small integer file references shared by every run of every package, for plain files
// and for entries inside open zip archives ("ZIP<n>:entry"). An entry is read from its archive directly and
// written into the slot's buffer, which becomes the archive entry when the reference is closed.
#include <ext/stdio_filebuf.h>

#include <cstdint>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/files/file_layer.h"
#include "common/text_room.h"
#include "core/loaded_package.h"

struct zip_file;

struct ZipFileCloser {
    void operator()(zip_file* file) const;
};

// The stream of a plain file open for writing, on the descriptor the file layer opened (without blocking).
// pipe: the file is no regular one (a FIFO, a device). A failed write leaves its bytes in the buffer, and
// whoever closes or destroys the stream writes them again, so both hold SIGPIPE off: a FIFO whose reader has
// gone fails there too instead of ending the host, however the stream goes (close, a slot reset, process exit).
class DescriptorOutput : public std::ostream {
public:
    DescriptorOutput(files::Descriptor fd, bool pipe)
        : std::ostream(nullptr), buffer(fd.release(), std::ios::out | std::ios::binary), pipe(pipe) {
        rdbuf(&buffer);
    }
    DescriptorOutput(const DescriptorOutput&) = delete;
    DescriptorOutput& operator=(const DescriptorOutput&) = delete;
    ~DescriptorOutput() override;
    // As std::ofstream's close: what is buffered goes out and the descriptor is closed; failbit when that fails.
    void close();

private:
    __gnu_cxx::stdio_filebuf<char> buffer;
    bool pipe;
};

// One open file. The slot owns its stream, its descriptor and its entry reader: closing, reusing or destroying
// the slot releases them.
struct FileSlot {
    bool inUse = false;
    std::string name;  // plain file: the path after home expansion; archive entry: the entry name
    std::string mode;
    std::unique_ptr<DescriptorOutput> output;
    files::Descriptor input;  // a plain file open for reading (a regular one)
    bool pipe = false;        // the plain file written is no regular file (a FIFO, a device)
    std::string buffer;        // an archive entry's content being written ("wa" preloads the old content)
    int32_t archiveSlot = -1;  // -1 for a plain file
    int64_t entryIndex = -1;
    uint64_t entryRead = 0;  // the bytes of the entry read so far
    std::unique_ptr<zip_file, ZipFileCloser> entryReader;
    // The archive the entry was opened in. A reference stays bound to it whatever package runs later;
    // close_zip and the discard of the package's archives clear it (and close the reader).
    zip* archive = nullptr;
    std::string readAhead;       // bytes read from the entry or the plain file, not all handed out yet
    size_t readAheadStart = 0;   // where in readAhead the next line starts
    bool skipToLineEnd = false;  // a line was refused before its line feed was read: the next read skips past it
    int writeError = 0;     // errno of the first failed write of a plain file; the stream is broken from then on
};

extern std::vector<FileSlot> openFiles;

// The longest text a read hands out unless the caller gives its own limit (the machine's text limit).
inline constexpr size_t defaultReadLimitBytes = size_t{1} << 30;
// A read or an entry taken for "wa" that would pass the limit raises TextLimitReached (common/text_room.h).

// What readline answers once nothing is left.
inline constexpr const char* endOfFileText = "{{EOF}}";

// "~" at the start becomes $HOME (when set); any other path is returned unchanged.
std::string expandHomePath(const std::string& path);

// open(path, mode): the reference, the lowest free slot first. `archives` is the running package's archive
// table. When the stream of a plain file does not open, the slot stays claimed and a std::system_error
// carrying errno is raised; `reference` holds the claimed slot whenever one was claimed.
// A file for reading must be a regular one (a FIFO or device is the system error "not a regular file" at once,
// never a wait); one for writing is opened without blocking (a FIFO without a reader is the system error at
// once). "wa" of an archive entry takes its old content, up to limit bytes.
int32_t openFile(std::vector<ZipArchiveEntry>& archives, const std::string& path, const std::string& mode,
                 int32_t* reference = nullptr, size_t limit = defaultReadLimitBytes);
// close(reference). A free slot is left alone. A plain file whose last bytes cannot be written, or whose close
// fails, is released and raises a std::system_error with the reason.
void closeFile(int32_t reference);
// read (whole) and readline (!whole). keepLineEnds gives a whole read of a plain "r" file its bytes
// unchanged (the spreadsheet engine's reads).
// A text longer than limit bytes raises TextLimitReached before the memory is taken.
std::string readFile(int32_t reference, bool whole, bool keepLineEnds = false, size_t limit = defaultReadLimitBytes);
// write(reference, text); raises on a reference that cannot be written, and a std::system_error with the
// reason when the bytes are not all written and flushed (a full disk).
void writeFile(int32_t reference, const std::string& text);

// The slot of an open plain file (file_size, modified_date of a reference); std::invalid_argument
// "Not a valid file index" for anything else.
const FileSlot& plainFileSlot(int32_t reference);

// Closes the reader of every reference into the archive and unbinds them (close_zip and the discard of a
// package's archives call it before the handle goes).
void releaseArchiveReferences(zip* archive);

// The runtime-table hooks: how many references are open, and closing them all (Shutdown).
size_t openFileCount();
void clearOpenFiles();
