#include "excel/workbook_archive.h"

#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include <zip.h>

std::string expandWorkbookPath(const std::string& path)
{
    if (path.empty() || path[0] != '~') return path;
    const char* home = std::getenv("HOME");
    return std::string(home ? home : "") + path.substr(1);
}

std::string openWorkbookZip(std::vector<ZipArchiveEntry>& table, const std::string& path)
{
    size_t slot = 0;
    while (slot < table.size() && table[slot].open) ++slot;
    if (slot == table.size()) {
        ZipArchiveEntry entry;
        entry.kind = 1;
        entry.slot = static_cast<int32_t>(slot);
        table.push_back(entry);
    }
    ZipArchiveEntry& entry = table[slot];
    if (entry.kind != 1) throw std::runtime_error("OpenZIP - Invalid archive type");
    int error = 0;
    zip_t* archive = zip_open(expandWorkbookPath(path).c_str(), ZIP_CREATE, &error);
    if (!archive) {
        entry.open = false;
        zip_error_t details;
        zip_error_init_with_code(&details, error);
        const std::string message = std::string("Failed to open zip file: ") + zip_error_strerror(&details) + "\n";
        zip_error_fini(&details);
        throw std::runtime_error(message);
    }
    entry.archive = archive;
    entry.path = path;
    entry.open = true;
    entry.prefix = "ZIP<" + std::to_string(entry.slot) + ">:";
    return entry.prefix;
}

ZipArchiveEntry* findOpenArchive(std::vector<ZipArchiveEntry>& table, const std::string& prefix)
{
    for (ZipArchiveEntry& entry : table)
        if (entry.open && entry.prefix == prefix) return &entry;
    return nullptr;
}

void writeArchivePart(ZipArchiveEntry& entry, const std::string& name, const std::string& bytes)
{
    void* block = std::malloc(bytes.size() ? bytes.size() : 1);
    if (!block) throw std::bad_alloc();
    std::memcpy(block, bytes.data(), bytes.size());
    zip_source_t* source = zip_source_buffer(entry.archive, block, bytes.size(), 1);
    if (!source) {
        std::free(block);
        throw std::runtime_error("Error adding file to archive, creating source buffer");
    }
    const zip_int64_t index = zip_file_add(entry.archive, name.c_str(), source, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
    if (index < 0) {
        zip_source_free(source);
        throw std::runtime_error("Error adding file to archive");
    }
    // The parts are indented XML: the fastest deflate level shrinks them nearly as well as the default and
    // takes a fraction of its time.
    zip_set_file_compression(entry.archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 1);
}

void closeWorkbookArchive(ZipArchiveEntry& entry)
{
    if (zip_close(entry.archive) < 0)
        throw std::runtime_error(std::string("Failed to close zip: ") + zip_strerror(entry.archive) + "\n");
    entry.archive = nullptr;
    entry.open = false;
}
