#include "library/open_files.h"

#include "common/files/file_layer.h"

#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <system_error>

#include "common/text_room.h"
#include "library/zip_archives.h"

std::vector<FileSlot> openFiles;

void ZipFileCloser::operator()(zip_file* file) const {
    if (file) zip_fclose(file);
}

void DescriptorOutput::close() {
    bool closed;
    int error;
    {
        std::optional<files::PipeSignalHeld> held;
        if (pipe) held.emplace();
        closed = buffer.close() != nullptr;
        error = errno;
    }
    errno = error;  // the caller's reason for a failed close
    if (!closed) setstate(std::ios::failbit);
}

DescriptorOutput::~DescriptorOutput() {
    std::optional<files::PipeSignalHeld> held;
    if (pipe) held.emplace();
    buffer.close();
}

namespace {

constexpr size_t entryChunk = 1000;
constexpr size_t plainChunk = 64 * 1024;

bool isWriteMode(const std::string& mode) { return mode == "w" || mode == "wa" || mode == "wb" || mode == "ab"; }
bool isReadMode(const std::string& mode) { return mode == "r" || mode == "rb"; }

// Text mode on reading: a carriage return followed by a line feed reads as the line feed.
void dropCarriageReturns(std::string& text) {
    size_t out = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        text[out++] = text[i];
    }
    text.resize(out);
}

FileSlot& slotAt(int32_t reference, const char* rangeText) {
    if (reference < 0 || static_cast<size_t>(reference) >= openFiles.size() || !openFiles[reference].inUse)
        throw std::invalid_argument(rangeText + std::to_string(reference));
    return openFiles[reference];
}

[[noreturn]] void throwArchiveClosed(const FileSlot& slot) {
    throw std::runtime_error("ZIP archive not opened: " + std::to_string(slot.archiveSlot));
}

void releaseSlot(FileSlot& slot) {
    slot.output.reset();
    slot.input = files::Descriptor();
    slot.pipe = false;
    slot.entryReader.reset();
    std::string().swap(slot.buffer);
    std::string().swap(slot.readAhead);
    slot.readAheadStart = 0;
    slot.skipToLineEnd = false;
    slot.archive = nullptr;
    slot.archiveSlot = -1;
    slot.entryIndex = -1;
    slot.entryRead = 0;
    slot.writeError = 0;
    slot.inUse = false;
}

// Appends up to one chunk of the entry to `out`, never more than one byte past limit, so that a caller sees a
// text too long before more is taken; false at the end. Called again past limit it raises TextLimitReached.
bool readEntryChunk(FileSlot& slot, std::string& out, size_t limit) {
    if (out.size() > limit) throw TextLimitReached(limit);
    char chunk[entryChunk];
    const size_t want = std::min(entryChunk, limit + 1 - out.size());
    const zip_int64_t got = zip_fread(slot.entryReader.get(), chunk, want);
    if (got < 0) throw std::runtime_error("Failed to read file in ZIP archive: " + slot.name);
    if (got == 0) return false;
    makeRoomWithin(out, static_cast<size_t>(got), limit + 1);
    out.append(chunk, static_cast<size_t>(got));
    slot.entryRead += static_cast<uint64_t>(got);
    return true;
}

// Before the rest of the open entry is read into out: what the archive records of it is refused at once when out
// would pass the limit, before anything more is inflated; otherwise out takes one block for it (a size an archive
// merely claims reserves at most 256 MB).
void takeRoomForEntryRest(FileSlot& slot, std::string& out, size_t limit) {
    zip_stat_t stat;
    if (zip_stat_index(slot.archive, static_cast<zip_uint64_t>(slot.entryIndex), 0, &stat) != 0 ||
        !(stat.valid & ZIP_STAT_SIZE))
        return;
    const zip_uint64_t left = stat.size > slot.entryRead ? stat.size - slot.entryRead : 0;
    if (out.size() > limit || left > limit - out.size()) throw TextLimitReached(limit);
    out.reserve(out.size() + static_cast<size_t>(std::min<zip_uint64_t>(left, zip_uint64_t{256} << 20)));
}

void openArchiveEntry(FileSlot& slot, ZipArchiveEntry& archive, const std::string& entryName, size_t limit) {
    slot.archive = archive.archive;
    slot.name = entryName;
    if (isWriteMode(slot.mode)) checkEntryNameForWriting(entryName);
    if (slot.mode != "r" && slot.mode != "rb" && slot.mode != "wa") return;
    const zip_int64_t index = zip_name_locate(archive.archive, entryName.c_str(), ZIP_FL_ENC_UTF_8);
    if (index < 0) {
        if (slot.mode == "wa") return;
        throw std::runtime_error("File does not exists in ZIP archive: " + entryName);
    }
    std::unique_ptr<zip_file, ZipFileCloser> reader(zip_fopen_index(archive.archive, static_cast<zip_uint64_t>(index), 0));
    if (!reader) throw std::runtime_error(archiveErrorText(archive.archive));
    slot.entryIndex = index;
    slot.entryReader = std::move(reader);
    if (slot.mode == "wa") {
        takeRoomForEntryRest(slot, slot.buffer, limit);
        while (readEntryChunk(slot, slot.buffer, limit)) {
        }
        slot.entryReader.reset();
        slot.entryIndex = -1;
    }
}

void openPlainStream(FileSlot& slot) {
    const bool writing = isWriteMode(slot.mode);
    if (!writing && !isReadMode(slot.mode)) {
        std::cerr << "Unsupported access mode: " << slot.mode << "\n";
        throw std::invalid_argument("Invalid access mode: " + slot.mode + "/" + slot.name);
    }
    const std::string failure = "failed to open(" + slot.mode + ") for file: ";
    files::Descriptor fd;
    // Through the file layer: nothing waits. A file to read must be a regular one; a file to write is the
    // user's, written in place as named (the layer's replace is for the files the tree itself writes), and a
    // FIFO without a reader fails at once.
    const files::Failure failed = writing ? files::openForWriting(slot.name, slot.mode == "wa" || slot.mode == "ab",
                                                                  fd, &slot.pipe)
                                          : files::openForReading(slot.name, fd);
    if (failed) throw std::system_error(files::errorCode(failed), failure + slot.name);
    if (writing)
        slot.output = std::make_unique<DescriptorOutput>(std::move(fd), slot.pipe);
    else
        slot.input = std::move(fd);
}

// As readEntryChunk, for a plain file: one block of at most 64 KiB.
bool readPlainChunk(FileSlot& slot, std::string& out, size_t limit) {
    if (out.size() > limit) throw TextLimitReached(limit);
    size_t got = 0;
    if (files::Failure failed =
            files::readSome(slot.input.get(), out, std::min(plainChunk, limit + 1 - out.size()), got, limit + 1))
        throw std::system_error(files::errorCode(failed), "failed to read(" + slot.mode + ") for file: " + slot.name);
    return got > 0;
}

// After a line refused before its line feed was read: drops the rest of it, a block at a time, up to and
// including that line feed (or to the end), so the next read starts at the next line as after any other line.
void skipRestOfRefusedLine(FileSlot& slot) {
    if (!slot.skipToLineEnd) return;
    std::string& ahead = slot.readAhead;
    for (;;) {
        const size_t end = ahead.find('\n', slot.readAheadStart);
        if (end != std::string::npos) {
            slot.readAheadStart = end + 1;
            break;
        }
        ahead.clear();
        slot.readAheadStart = 0;
        if (slot.archiveSlot < 0 ? !slot.input || !readPlainChunk(slot, ahead, plainChunk)
                                 : !slot.entryReader || !readEntryChunk(slot, ahead, entryChunk))
            break;
    }
    slot.skipToLineEnd = false;
}

// The next line of an archive entry or a plain file, CR LF read as LF; false at the end. A line longer than
// limit bytes raises TextLimitReached once that much is read (and its line end, which may be a CR LF pair),
// never later; the line is dropped whole either way. The lines of a block are handed out from where the last
// one ended; what is left is moved to the front only before the next block is read.
bool readLine(FileSlot& slot, std::string& line, size_t limit) {
    skipRestOfRefusedLine(slot);
    const bool plain = slot.archiveSlot < 0;
    std::string& ahead = slot.readAhead;
    const size_t bound = limit < SIZE_MAX - 1 ? limit + 1 : limit;  // the line and a CR before its LF
    size_t end;
    size_t searched = slot.readAheadStart;
    while ((end = ahead.find('\n', searched)) == std::string::npos) {
        ahead.erase(0, slot.readAheadStart);
        slot.readAheadStart = 0;
        searched = ahead.size();
        if (ahead.size() > bound) break;
        if (plain ? !slot.input || !readPlainChunk(slot, ahead, bound)
                  : !slot.entryReader || !readEntryChunk(slot, ahead, bound))
            break;
    }
    if (end == std::string::npos) {
        if (ahead.size() > limit) {
            std::string().swap(ahead);  // the refused line is not kept, nor handed out later
            slot.skipToLineEnd = true;
            throw TextLimitReached(limit);
        }
        if (ahead.empty()) return false;
        line.swap(ahead);
        ahead.clear();
        return true;
    }
    line.assign(ahead, slot.readAheadStart, end - slot.readAheadStart);
    slot.readAheadStart = end + 1;
    if (slot.readAheadStart == ahead.size()) {
        ahead.clear();
        slot.readAheadStart = 0;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() > limit) throw TextLimitReached(limit);
    return true;
}

// What was read ahead and not yet handed out by readline.
std::string takeReadAhead(FileSlot& slot) {
    skipRestOfRefusedLine(slot);
    std::string rest;
    rest.swap(slot.readAhead);
    rest.erase(0, slot.readAheadStart);
    slot.readAheadStart = 0;
    return rest;
}

}  // namespace

std::string expandHomePath(const std::string& path) {
    if (path.empty() || path[0] != '~') return path;
    const char* home = std::getenv("HOME");
    if (!home) return path;
    return home + path.substr(1);
}

int32_t openFile(std::vector<ZipArchiveEntry>& archives, const std::string& path, const std::string& mode,
                 int32_t* reference, size_t limit) {
    std::string entryName;
    const int32_t archiveNumber = parseZipPath(path, entryName);
    ZipArchiveEntry* archive = nullptr;
    if (archiveNumber >= 0) {
        if (static_cast<size_t>(archiveNumber) >= archives.size())  // past the int range: as written
            throw std::runtime_error("Invalid ZIP index: " + (archiveNumber == INT32_MAX
                                                                  ? path.substr(4, path.find('>') - 4)
                                                                  : std::to_string(archiveNumber)));
        archive = openArchiveSlot(archives, archiveNumber);
        if (!archive) throw std::runtime_error("ZIP archive not opened: " + std::to_string(archiveNumber));
    }

    FileSlot fresh;
    fresh.mode = mode;
    if (archive) {
        fresh.archiveSlot = archiveNumber;
        openArchiveEntry(fresh, *archive, entryName, limit);
    } else {
        fresh.name = expandHomePath(path);
    }

    size_t i = 0;
    while (i < openFiles.size() && openFiles[i].inUse) ++i;
    if (i == openFiles.size()) openFiles.emplace_back();
    FileSlot& slot = openFiles[i];
    slot = std::move(fresh);
    slot.inUse = true;
    const auto claimed = static_cast<int32_t>(i);
    if (reference) *reference = claimed;
    if (!archive) openPlainStream(slot);
    return claimed;
}

void closeFile(int32_t reference) {
    if (reference < 0 || static_cast<size_t>(reference) >= openFiles.size())
        throw std::invalid_argument("File reference outside range:  " + std::to_string(reference));
    FileSlot& slot = openFiles[reference];
    if (!slot.inUse) return;
    if (slot.archiveSlot >= 0 && isWriteMode(slot.mode)) {
        if (!slot.archive) {
            const bool lost = !slot.buffer.empty();
            const std::string number = std::to_string(slot.archiveSlot);
            releaseSlot(slot);
            if (lost) throw std::runtime_error("ZIP archive not opened: " + number);
            return;
        }
        if (slot.buffer.empty()) throw std::runtime_error("Error allocating source for adding to zip archive");
        addEntryBytes(slot.archive, slot.name, slot.buffer, "Error allocating source for adding to zip archive");
    }
    int closeError = 0;
    if (slot.output) {
        // What is still buffered goes out now; a flush or close that fails loses data and says so (a failure
        // that a write has reported already is not raised twice).
        errno = 0;
        slot.output->close();
        if (slot.writeError == 0 && slot.output->fail()) closeError = errno != 0 ? errno : EIO;
    }
    const std::string mode = slot.mode;
    const std::string name = slot.name;
    releaseSlot(slot);
    if (closeError != 0)
        throw std::system_error(closeError, std::generic_category(), "failed to close(" + mode + ") for file: " + name);
}

std::string readFile(int32_t reference, bool whole, bool keepLineEnds, size_t limit) {
    FileSlot& slot = slotAt(reference, "File reference outside range (read): ");
    if (!isReadMode(slot.mode)) throw std::invalid_argument("File is opened in Write mode, cannot read: " + slot.name);
    if (!whole && slot.mode == "rb")
        throw std::invalid_argument("Cannot read a single line in binary mode (rb): " + slot.name);

    if (slot.archiveSlot >= 0) {
        if (!slot.archive) throwArchiveClosed(slot);
        if (!whole) {
            std::string line;
            return readLine(slot, line, limit) ? line : endOfFileText;
        }
        std::string rest = takeReadAhead(slot);
        if (slot.entryReader) takeRoomForEntryRest(slot, rest, limit);
        if (slot.entryReader)
            while (readEntryChunk(slot, rest, limit)) {
            }
        return rest;
    }

    if (!slot.input) return whole ? "" : endOfFileText;
    if (!whole) {
        std::string line;
        return readLine(slot, line, limit) ? line : endOfFileText;
    }
    std::string rest = takeReadAhead(slot);
    // The layer refuses a file whose size shows it past the limit before anything is read, and reads the rest
    // into the one buffer beside what was read ahead.
    const files::Failure failed = files::appendAll(slot.input.get(), rest, limit);
    if (failed.step == files::Failure::tooLarge) throw TextLimitReached(limit);
    if (failed)
        throw std::system_error(files::errorCode(failed), "failed to read(" + slot.mode + ") for file: " + slot.name);
    if (slot.mode == "r" && !keepLineEnds) dropCarriageReturns(rest);
    return rest;
}

void writeFile(int32_t reference, const std::string& text) {
    FileSlot& slot = slotAt(reference, "File reference outside range (write): ");
    if (!isWriteMode(slot.mode))
        throw std::invalid_argument("File is opened in (" + slot.mode + ") mode, cannot write: " + slot.name);
    if (slot.archiveSlot >= 0) {
        if (!slot.archive) throwArchiveClosed(slot);
        slot.buffer += text;
        return;
    }
    // A write answers true only once every byte is on its way to the disk: a full disk or a failed device
    // is the system error with its reason, and so is every later write into the broken stream.
    if (slot.writeError == 0) {
        if (!slot.output) {
            slot.writeError = EBADF;  // the stream never opened
        } else {
            // A FIFO whose reader has gone is "Broken pipe" here, not the end of the host.
            std::optional<files::PipeSignalHeld> held;
            if (slot.pipe) held.emplace();
            errno = 0;
            slot.output->write(text.data(), static_cast<std::streamsize>(text.size()));
            slot.output->flush();
            if (!*slot.output) slot.writeError = errno != 0 ? errno : EIO;
        }
    }
    if (slot.writeError != 0)
        throw std::system_error(slot.writeError, std::generic_category(),
                                "failed to write(" + slot.mode + ") for file: " + slot.name);
}

const FileSlot& plainFileSlot(int32_t reference) {
    if (reference < 0 || static_cast<size_t>(reference) >= openFiles.size() || !openFiles[reference].inUse ||
        openFiles[reference].archiveSlot >= 0)
        throw std::invalid_argument("Not a valid file index");
    return openFiles[reference];
}

void releaseArchiveReferences(zip* archive) {
    if (!archive) return;
    for (FileSlot& slot : openFiles) {
        if (!slot.inUse || slot.archive != archive) continue;
        slot.entryReader.reset();
        std::string().swap(slot.readAhead);
        slot.readAheadStart = 0;
        slot.skipToLineEnd = false;
        slot.archive = nullptr;
    }
}

size_t openFileCount() {
    size_t n = 0;
    for (const FileSlot& slot : openFiles) n += slot.inUse ? 1 : 0;
    return n;
}

void clearOpenFiles() { std::vector<FileSlot>().swap(openFiles); }
