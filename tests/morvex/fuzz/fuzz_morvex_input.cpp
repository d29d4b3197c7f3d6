// libFuzzer target for what Morvex reads from outside: XML through the pull reader (with look-ahead and
// rewind) and through the FMSaveAsXML splitter, the element path tools' expressions, gettext catalogue bytes
// and harvest text, and PO text through the --update-pos catalogue (read, merged, written, read again and
// compiled).
#include "morvex/element_path_tools.h"
#include "morvex/po_file.h"
#include "morvex/save_as_xml_splitter.h"
#include "morvex/xml_event_reader.h"
#include "pocatalog/po_catalog.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>

namespace {

// One scratch folder per fuzzing process, removed when it ends: the export is written there and split below it.
struct ScratchFolder {
    ScratchFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "fuzz-morvex-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        path = pattern;
    }
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::filesystem::path path;
};

const std::filesystem::path& scratchFolder() {
    static const ScratchFolder folder;
    return folder.path;
}

void splitAsSaveAsXml(const std::string& bytes) {
    const std::filesystem::path file = scratchFolder() / "Fuzz.xml";
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << bytes;
    }
    std::cout.setstate(std::ios::failbit);  // console lines are not under test
    auto splitter = std::make_unique<SaveAsXmlSplitter>();
    try {
        splitter->parseSolution(file.string(), (scratchFolder() / "out").string(), false, false, false);
    } catch (const std::runtime_error&) {
        // the reader's parse errors end the split, as in Morvex
    }
    std::cout.clear();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string bytes(reinterpret_cast<const char*>(data), size);

    std::istringstream in(bytes);
    XmlEventReader reader;
    reader.input = &in;
    reader.mergeText = size % 2 == 0;
    try {
        reader.feed();
        size_t count = 0;
        std::vector<OpenElement> stack;
        auto steps = parsePathExpression(bytes.substr(0, 64));
        while (XmlEvent* event = reader.next()) {
            if (event->type == START) {
                stack.push_back({event->text, event->attributes});
                pathMatches(steps, stack);
            } else if (event->type == END && !stack.empty()) {
                stack.pop_back();
            }
            if (++count % 97 == 0) reader.mark();
            if (count % 331 == 0) reader.rewind();
        }
    } catch (const std::runtime_error&) {
        // parse errors and lost rewinds are reported, never crashes
    }

    splitAsSaveAsXml(bytes);

    PoCatalog catalogue;
    catalogue.loadBytes(bytes);
    catalogue.parseText(bytes);
    catalogue.potText();

    try {
        PoFile po, pot;
        parsePo(po, bytes);
        parsePo(pot, bytes.substr(size / 2));
        mergePot(pot, po, true, true, false);
        PoFile again;
        parsePo(again, writePo(po));
        compileMo(again);
    } catch (const std::runtime_error&) {
        // a "msgstr[" index that is not a number or leaves the 32-bit range
    }
    return 0;
}
