// readWorkbookPackage on packages whose parts come from the input, then the save on what it read. The
// input is split at NUL bytes into the worksheet, styles, shared strings, workbook and sheet relationships
// parts; missing pieces take small valid defaults, so most inputs reach the part readers.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>
#include <zip.h>

#include "excel/workbook_reader.h"
#include "excel/workbook_save.h"

namespace {

// Each run writes its pieces into a zip archive at one path per process, closes it, reopens it
// read-only and passes it to the reader and then to the part builder. The order here is the order
// of the input's pieces, and the indexes in the add calls below depend on it: 0 worksheet, 1
// styles, 2 shared strings, 3 workbook, 4 sheet relationships. The content types and the package
// and workbook relationships are fixed, so the varied parts stay linked. Exceptions from reading
// or building end the run normally.
const char* const kDefaults[] = {
    "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData><row r=\"1\"><c r=\"A1\" "
    "t=\"s\"><v>0</v></c></row></sheetData></worksheet>",
    "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><cellXfs><xf numFmtId=\"14\"/></cellXfs></styleSheet>",
    "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><si><t>a</t></si></sst>",
    "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets><sheet name=\"S\" sheetId=\"1\" "
    "r:id=\"rId1\"/></sheets></workbook>",
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"/>",
};

void add(zip_t* archive, const char* name, const std::string& text)
{
    // libzip reads the buffer only at zip_close: it gets a copy of its own to free.
    void* copy = std::malloc(text.size() + 1);
    // The extra byte in the allocation keeps an empty text from asking for zero bytes, for which
    // malloc may return null, and the part would then be left out.
    if (!copy) return;
    std::memcpy(copy, text.data(), text.size());
    // The last argument makes libzip free the copy along with the source. If no source is made,
    // the copy still belongs to this function.
    zip_source_t* source = zip_source_buffer(archive, copy, text.size(), 1);
    if (!source) {
        std::free(copy);
        return;
    }
    // The archive takes over the source only when the add succeeds; otherwise it is freed here,
    // and the copy with it.
    if (zip_file_add(archive, name, source, ZIP_FL_OVERWRITE) < 0) zip_source_free(source);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<std::string> pieces(1);
    for (size_t k = 0; k < size; ++k) {
        // Only the first four NULs split, and later ones stay in the fifth piece. An input of NUL,
        // NUL, "abc" gives two empty pieces, which take their defaults, and "abc" as the shared
        // strings.
        if (data[k] == 0 && pieces.size() < 5) pieces.emplace_back();
        else pieces.back() += static_cast<char>(data[k]);
    }
    for (size_t k = 0; k < 5; ++k)
        if (k >= pieces.size() || pieces[k].empty()) {
            // Missing pieces are appended one at a time as k rises, so the new piece is always at
            // index k.
            if (k >= pieces.size()) pieces.emplace_back();
            pieces[k] = kDefaults[k];
        }
    // The process id keeps fuzzers running side by side from overwriting each other's file.
    static const std::string path = "/tmp/fuzz_workbook_" + std::to_string(getpid()) + ".xlsx";
    int error = 0;
    zip_t* writer = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!writer) return 0;
    add(writer, "[Content_Types].xml", "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"/>");
    add(writer, "_rels/.rels",
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship Id=\"rId1\" "
        "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" Target=\"xl/workbook.xml\"/>"
        "</Relationships>");
    add(writer, "xl/workbook.xml", pieces[3]);
    // rId1 is the id that the default workbook's sheet refers to.
    add(writer, "xl/_rels/workbook.xml.rels",
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId1\" Type=\"x/worksheet\" Target=\"worksheets/sheet1.xml\"/>"
        "<Relationship Id=\"rId2\" Type=\"x/styles\" Target=\"styles.xml\"/>"
        "<Relationship Id=\"rId3\" Type=\"x/sharedStrings\" Target=\"sharedStrings.xml\"/></Relationships>");
    add(writer, "xl/worksheets/sheet1.xml", pieces[0]);
    add(writer, "xl/styles.xml", pieces[1]);
    add(writer, "xl/sharedStrings.xml", pieces[2]);
    add(writer, "xl/worksheets/_rels/sheet1.xml.rels", pieces[4]);
    if (zip_close(writer) < 0) {
        // A failed close leaves the archive open, so it must be discarded to release it.
        zip_discard(writer);
        return 0;
    }
    ZipArchiveEntry entry;
    entry.archive = zip_open(path.c_str(), ZIP_RDONLY, &error);
    if (!entry.archive) return 0;
    entry.open = true;
    entry.prefix = "ZIP0:";
    // This list outlives a run, so it is emptied to keep one input from affecting the next.
    workbooks.clear();
    Workbook workbook;
    workbook.zipPrefix = entry.prefix;
    workbook.active = true;
    try {
        readWorkbookPackage(workbook, entry);
        // Reached only when the reader did not throw, so it works on a workbook that was read to
        // the end.
        buildPackageParts(workbook, {"xl/worksheets/_rels/sheet1.xml.rels"}, true);
    } catch (const std::exception&) {
    }
    // Discarding closes the archive without writing, and it also runs after a caught exception.
    zip_discard(entry.archive);
    return 0;
}
