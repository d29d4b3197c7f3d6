#include "excel/workbook_archive.h"

#include <stdexcept>

#include <zip.h>

#include "library/open_files.h"
#include "library/zip_archives.h"

std::string openWorkbookZip(std::vector<ZipArchiveEntry>& table, const std::string& path)
{
    return openZipBuiltin(table, path);
}

ZipArchiveEntry* findOpenArchive(std::vector<ZipArchiveEntry>& table, const std::string& prefix)
{
    for (ZipArchiveEntry& entry : table)
        if (entry.open && entry.prefix == prefix) return &entry;
    return nullptr;
}

void writeArchivePart(std::vector<ZipArchiveEntry>& table, const std::string& prefix, const std::string& name,
                      std::string&& bytes)
{
    int32_t reference = -1;
    try {
        reference = openFile(table, prefix + name, "w", &reference);
        // A fresh "w" entry starts with an empty buffer: the part becomes it without a copy of a large sheet.
        FileSlot& slot = openFiles.at(static_cast<size_t>(reference));
        if (slot.archiveSlot >= 0 && slot.buffer.empty()) slot.buffer = std::move(bytes);
        else writeFile(reference, bytes);
    } catch (...) {
        if (reference >= 0) closeFile(reference);
        throw;
    }
    closeFile(reference);
    // The parts are indented XML: the fastest deflate level shrinks them nearly as well as the default and
    // takes a fraction of its time.
    if (ZipArchiveEntry* entry = findOpenArchive(table, prefix)) {
        const zip_int64_t index = zip_name_locate(entry->archive, name.c_str(), ZIP_FL_ENC_UTF_8);
        if (index >= 0) zip_set_file_compression(entry->archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 1);
    }
}

void closeWorkbookArchive(std::vector<ZipArchiveEntry>& table, const std::string& prefix)
{
    closeZipBuiltin(table, prefix);
}
