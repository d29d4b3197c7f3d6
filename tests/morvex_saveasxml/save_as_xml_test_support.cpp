/*
 * Wraps test XML in an export root, recodes it to UTF-16 on request, and either writes it to the
 * test folder to be split or feeds a snippet through the splitter's reader to a single renderer.
 * render() drives the reader by hand, so the input has to be set before feed() and cleared before
 * the local stream is gone.
 */
#include "save_as_xml_test_support.h"

#include <cstdlib>
#include <ctime>
#include <sstream>

namespace fs = std::filesystem;
using namespace morvex_test;

namespace morvex_saveasxml_test {

const std::string rule = "// " + std::string(52, '-') + "\n";

std::string exportXml(const std::string& body) {
    return "<?xml version=\"1.0\"?>\n<FMSaveAsXML version=\"2.2.3.0\" Source=\"21.0.1\" File=\"Sales.fmp12\">\n" + body +
           "\n</FMSaveAsXML>\n";
}

std::string utf16WithBom(const std::string& utf8) {
    std::string out = "\xFF\xFE";
    auto unit = [&out](uint32_t u) {
        out += static_cast<char>(u & 0xFF);
        out += static_cast<char>(u >> 8);
    };
    for (size_t i = 0; i < utf8.size();) {
        unsigned char c = static_cast<unsigned char>(utf8[i]);
        int length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        // The mask keeps the payload bits of the lead byte: for E2 80 9C it is 0x0F, leaving 2,
        // and the two following bytes bring the code to 0x201C.
        uint32_t code = length == 1 ? c : c & (0x7F >> length);
        for (int k = 1; k < length; ++k) code = (code << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        i += length;
        if (code < 0x10000) {
            unit(code);
        } else {
            // Splits the remaining 20 bits into a surrogate pair: U+1F600 becomes 0xF600, giving
            // D83D and DE00.
            code -= 0x10000;
            unit(0xD800 | (code >> 10));
            unit(0xDC00 | (code & 0x3FF));
        }
    }
    return out;
}

std::string SaveAsXmlExportTest::split(const std::string& xml, bool verbose, const std::string& fileName) {
    fs::path file = dir / fileName;
    writeFile(file, xml);
    return splitFile(file, verbose, false);
}

ZoneOverride::ZoneOverride(const char* zone) {
    // Copied before setenv, which may invalidate the pointer. The flag keeps an unset TZ apart
    // from an empty one.
    if (const char* old = std::getenv("TZ")) saved = old, hadZone = true;
    setenv("TZ", zone, 1);
    tzset();
}

ZoneOverride::~ZoneOverride() {
    if (hadZone) setenv("TZ", saved.c_str(), 1);
    else unsetenv("TZ");
    tzset();
}

std::string StepRenderTest::render(const std::string& snippet, Renderer renderer, bool endsInside) {
    // An open comment longer than the reader's first chunk keeps expat from its final call: the events of the
    // snippet arrive, then the input is taken away and the stream simply ends.
    std::istringstream in(endsInside ? snippet + "<!--" + std::string(XmlEventReader::chunkSize, 'x') : snippet);
    SaveAsXmlSplitter& s = *splitter;
    s.reader.input = &in;
    s.reader.feed();
    if (endsInside) s.reader.input = nullptr;
    if (!s.nextEvent() || s.currentEvent->type != START) {
        ADD_FAILURE() << "no start tag in " << snippet;
        return {};
    }
    std::string text = (s.*renderer)();
    // A renderer stops right after its element: nothing of the snippet is left.
    EXPECT_EQ(s.reader.next(), nullptr) << "events left after " << snippet;
    s.reader.input = nullptr;
    return text;
}

}  // namespace morvex_saveasxml_test
