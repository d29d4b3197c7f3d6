/*
 * Lists, removes, copies and writes the entries of the zip archives behind workbooks. The archives
 * sit in a table the caller passes in, and findOpenArchive turns a prefix into its entry. Writing
 * a part goes through the open-file layer, while listing, removing and copying call libzip on the
 * entry's handle and report a change with noteArchiveChanged. libzip applies additions and
 * deletions when the archive is closed, so closeWorkbookArchive has to come last.
 */
#include "excel/workbook_archive.h"

#include <stdexcept>

#include <zip.h>

#include "library/open_files.h"
#include "library/zip_archives.h"

std::string openWorkbookZip(std::vector<ZipArchiveEntry>& table, const std::string& path, bool truncate)
{
    return openZipBuiltin(table, path, truncate);
}

std::vector<std::string> archiveEntryNames(ZipArchiveEntry& entry)
{
    std::vector<std::string> names;
    const zip_int64_t count = zip_get_num_entries(entry.archive, 0);
    // The count still includes entries deleted since the archive was opened; libzip returns a null
    // name for those, and they are left out.
    for (zip_int64_t k = 0; k < count; ++k)
        if (const char* name = zip_get_name(entry.archive, static_cast<zip_uint64_t>(k), ZIP_FL_ENC_GUESS)) names.emplace_back(name);
    return names;
}

void removeArchivePart(ZipArchiveEntry& entry, const std::string& name)
{
    const zip_int64_t index = zip_name_locate(entry.archive, name.c_str(), ZIP_FL_ENC_UTF_8);
    if (index < 0) return;
    if (zip_delete(entry.archive, static_cast<zip_uint64_t>(index)) != 0)
        throw std::runtime_error(archiveErrorText(entry.archive));
    noteArchiveChanged(entry.archive);
}

void copyPackagePart(ZipArchiveEntry& source, ZipArchiveEntry& target, const std::string& name)
{
    const zip_int64_t index = zip_name_locate(source.archive, name.c_str(), ZIP_FL_ENC_UTF_8);
    if (index < 0) throw std::runtime_error("File does not exists in ZIP archive: " + name);
    // Only a reference to the stored bytes is made here. libzip reads them when the target is
    // closed, so the source archive must stay open until then.
    zip_source_t* copy = zip_source_zip(target.archive, source.archive, static_cast<zip_uint64_t>(index), ZIP_FL_COMPRESSED, 0, -1);
    if (!copy) throw std::runtime_error(archiveErrorText(target.archive));
    // On success the target archive owns the zip source; only after a failed add must it be freed
    // here.
    if (zip_file_add(target.archive, name.c_str(), copy, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8) < 0) {
        zip_source_free(copy);
        throw std::runtime_error(archiveErrorText(target.archive));
    }
    noteArchiveChanged(target.archive);
}

// The pointer leads into the vector, so it is invalid once the table grows; look the entry up
// again after opening another archive.
ZipArchiveEntry* findOpenArchive(std::vector<ZipArchiveEntry>& table, const std::string& prefix)
{
    for (ZipArchiveEntry& entry : table)
        if (entry.open && entry.prefix == prefix) return &entry;
    return nullptr;
}

void writeArchivePart(std::vector<ZipArchiveEntry>& table, const std::string& prefix, const std::string& name,
                      std::string&& bytes)
{
    // Stays -1 until a slot is known, which tells the catch whether there is a file to close.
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
