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
#include <stdexcept>
#include <system_error>

#include "library/zip_archives.h"

std::vector<FileSlot> openFiles;

void ZipFileCloser::operator()(zip_file* file) const {
    if (file) zip_fclose(file);
}

namespace {

constexpr size_t entryChunk = 1000;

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
    slot.input.reset();
    slot.entryReader.reset();
    std::string().swap(slot.buffer);
    std::string().swap(slot.readAhead);
    slot.archive = nullptr;
    slot.archiveSlot = -1;
    slot.entryIndex = -1;
    slot.writeError = 0;
    slot.inUse = false;
}

// Appends up to one chunk of the entry to `out`; false at the end. Past limit bytes it raises TextLimitReached.
bool readEntryChunk(FileSlot& slot, std::string& out, size_t limit) {
    if (out.size() > limit) throw TextLimitReached(limit);
    char chunk[entryChunk];
    const zip_int64_t got = zip_fread(slot.entryReader.get(), chunk, entryChunk);
    if (got < 0) throw std::runtime_error("Failed to read file in ZIP archive: " + slot.name);
    if (got == 0) return false;
    if (static_cast<size_t>(got) > limit - std::min(limit, out.size())) throw TextLimitReached(limit);
    out.append(chunk, static_cast<size_t>(got));
    return true;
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
        while (readEntryChunk(slot, slot.buffer, limit)) {
        }
        slot.entryReader.reset();
        slot.entryIndex = -1;
    }
}

void openPlainStream(FileSlot& slot) {
    using std::ios;
    const char* failure = nullptr;
    errno = 0;
    if (slot.mode == "w" || slot.mode == "wb") {
        // A file the user opens to write keeps its meaning: written in place, as named (the file layer's
        // replace is for the files the tree itself writes).
        slot.output = std::make_unique<std::ofstream>(slot.name, ios::out | ios::binary | ios::trunc);
        failure = slot.mode == "w" ? "failed to open(w) for file: " : "failed to open(wb) for file: ";
        if (slot.output->is_open()) return;
    } else if (slot.mode == "wa" || slot.mode == "ab") {
        slot.output = std::make_unique<std::ofstream>(slot.name, ios::out | ios::binary | ios::app);
        failure = slot.mode == "wa" ? "failed to open(wa) for file: " : "failed to open(ab) for file: ";
        if (slot.output->is_open()) return;
    } else if (slot.mode == "r" || slot.mode == "rb") {
        failure = slot.mode == "r" ? "failed to open(r) for file: " : "failed to open(rb) for file: ";
        // Through the file layer: only a regular file, and nothing waits on a FIFO.
        slot.input = std::make_unique<std::ifstream>();
        if (files::Failure failed = files::openStream(slot.name, *slot.input)) {
            slot.input.reset();
            throw std::system_error(failed.error != 0 ? failed.error : EINVAL, std::generic_category(),
                                    failure + slot.name);
        }
        return;
    } else {
        std::cerr << "Unsupported access mode: " << slot.mode << "\n";
        throw std::invalid_argument("Invalid access mode: " + slot.mode + "/" + slot.name);
    }
    const int error = errno != 0 ? errno : EIO;
    slot.output.reset();
    slot.input.reset();
    throw std::system_error(error, std::generic_category(), failure + slot.name);
}

// The next line of an archive entry, CR LF read as LF; false at the end.
bool readEntryLine(FileSlot& slot, std::string& line, size_t limit) {
    size_t end;
    while ((end = slot.readAhead.find('\n')) == std::string::npos)
        if (!slot.entryReader || !readEntryChunk(slot, slot.readAhead, limit)) break;
    if (end == std::string::npos) {
        if (slot.readAhead.empty()) return false;
        line.swap(slot.readAhead);
        slot.readAhead.clear();
        return true;
    }
    line.assign(slot.readAhead, 0, end);
    slot.readAhead.erase(0, end + 1);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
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
        void* copy = std::malloc(slot.buffer.size());
        if (!copy) throw std::runtime_error("Error allocating source for adding to zip archive");
        std::memcpy(copy, slot.buffer.data(), slot.buffer.size());
        zip_source_t* source = zip_source_buffer(slot.archive, copy, slot.buffer.size(), 1);
        if (!source) {
            std::free(copy);
            throw std::runtime_error("Error allocating source for adding to zip archive");
        }
        if (zip_file_add(slot.archive, slot.name.c_str(), source, zipAddFlags) < 0) {
            zip_source_free(source);
            throw std::runtime_error("Error adding file to archive");
        }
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
            return readEntryLine(slot, line, limit) ? line : endOfFileText;
        }
        std::string rest;
        rest.swap(slot.readAhead);
        zip_stat_t stat;
        if (slot.entryReader && zip_stat_index(slot.archive, static_cast<zip_uint64_t>(slot.entryIndex), 0, &stat) == 0 &&
            (stat.valid & ZIP_STAT_SIZE))
            // One block for the whole entry; a size an archive merely claims reserves at most 256 MB.
            rest.reserve(static_cast<size_t>(std::min<zip_uint64_t>(stat.size, zip_uint64_t{256} << 20)));
        if (slot.entryReader)
            while (readEntryChunk(slot, rest, limit)) {
            }
        return rest;
    }

    if (!slot.input) return whole ? "" : endOfFileText;
    std::ifstream& in = *slot.input;
    if (!whole) {
        std::string line;
        if (!std::getline(in, line)) return endOfFileText;
        // Only a CR that ends a line read up to its LF belongs to a CR LF pair.
        if (!in.eof() && !line.empty() && line.back() == '\r' && slot.mode == "r") line.pop_back();
        return line;
    }
    std::string rest;
    char block[64 * 1024];
    while (in.read(block, sizeof block) || in.gcount() > 0) {
        if (static_cast<size_t>(in.gcount()) > limit - rest.size()) throw TextLimitReached(limit);
        rest.append(block, static_cast<size_t>(in.gcount()));
    }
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
        slot.archive = nullptr;
    }
}

size_t openFileCount() {
    size_t n = 0;
    for (const FileSlot& slot : openFiles) n += slot.inUse ? 1 : 0;
    return n;
}

void clearOpenFiles() { std::vector<FileSlot>().swap(openFiles); }
