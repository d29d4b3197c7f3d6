#pragma once
// Splits small FMSaveAsXML exports made by the tests into a temporary folder, and hands XML snippets of one
// element to a step renderer.
#include "morvex/save_as_xml_splitter.h"

#include "test_support.h"

#include <memory>
#include <string>
#include <vector>

namespace morvex_saveasxml_test {

extern const std::string rule;  // "// " and 52 hyphens, with its line feed

// "Sales" export root with version 2.2.3.0, Source 21.0.1 and File Sales.fmp12 around the given elements.
std::string exportXml(const std::string& body);
// The same document in UTF-16 little-endian with a byte-order mark (the declaration must name no encoding).
std::string utf16WithBom(const std::string& utf8);

class SaveAsXmlExportTest : public morvex_test::SplitterTest<SaveAsXmlSplitter> {
protected:
    // Writes the export as dir/fileName and splits it into solution(); returns the console output.
    std::string split(const std::string& xml, bool verbose = false, const std::string& fileName = "Sales.xml");
    std::filesystem::path solution() const override { return dir / "out" / "Sales.fmp12"; }
};

// Sets the time zone (TZ) for its lifetime, for this process and the programs it starts; the one before comes
// back afterwards.
class ZoneOverride {
public:
    explicit ZoneOverride(const char* zone);
    ~ZoneOverride();

private:
    std::string saved;
    bool hadZone = false;
};

using Renderer = std::string (SaveAsXmlSplitter::*)();

// One splitter per test: rows may register objects or set stepOptions before they render.
class StepRenderTest : public ::testing::Test {
protected:
    // Renders the snippet's root element. With endsInside the stream ends after the snippet's last event
    // without an error (the snippet leaves its element open), as when the reader runs dry inside it.
    std::string render(const std::string& snippet, Renderer renderer = &SaveAsXmlSplitter::renderStep,
                       bool endsInside = false);

    std::unique_ptr<SaveAsXmlSplitter> splitter = std::make_unique<SaveAsXmlSplitter>();
};

}  // namespace morvex_saveasxml_test
