// Themes of an export: per theme a folder below "ThemeCatalog" with a description file (its header and
// metadata), its style sheet and its embedded images, decoded from base64.
#include "morvex/save_as_xml_splitter.h"
#include "morvex/text_utils.h"

#include <algorithm>
#include <iostream>
#include <string_view>

using namespace std::string_view_literals;

namespace {

void emptyStream(std::ostringstream& stream) {
    stream.str({});
    stream.clear();
}

}  // namespace

bool SaveAsXmlSplitter::parseThemeCatalog() {
    std::cout << ">>> Parsing Theme Catalog\n";
    const std::string endName = currentEvent->text;
    const int32_t startDepth = reader.depth;
    const std::string themeRule = "// " + std::string(32, '-') + "\n";
    std::string base, folder = "ThemeCatalog/";
    bool inMetadata = false;
    int32_t metadataDepth = 0;
    while (nextEvent()) {
        const std::string_view name = currentEvent->text;
        const int32_t r = reader.depth - startDepth + 1;
        switch (currentEvent->type) {
        case START:
            if (inMetadata) {
                if (r - metadataDepth == 1) {
                    // the rule under each heading carries a no-break space after the slashes
                    layoutBody << "\n// Metadata: " << name << "\n//\xC2\xA0" << std::string(22, '-') << "\n";
                } else if (r - metadataDepth > 1) {
                    const std::string element(name);
                    layoutBody << element << ": " << trimWhitespace(readElementText()) << "\n";
                }
            } else if (name == "Theme"sv) {
                emptyStream(layoutBody);
                const std::string themeName = attribute("name");
                const std::string display = attribute("Display");
                const std::string group = attribute("Group");
                base = themeStem(display);
                folder = "ThemeCatalog/" + base;
                layoutBody << themeRule << "// Theme: " << display << ", Group: " << group << ", name: " << themeName
                           << "\n// CSS: " << base << ".css\n"
                           << themeRule;
            } else if (name == "CSS"sv) {
                std::string css = readElementText();
                std::replace(css.begin(), css.end(), '\r', '\n');
                registry->write(folder, base + ".css", std::move(css), false);
            } else if (name == "Image"sv) {
                const std::string type = attribute("type");
                const std::string data = decodeBase64(readElementText());
                const std::string extension = !type.empty() && type[0] != '.' ? "." + type : type;
                // A type that leaves the theme's folder is refused (and reported) by the registry.
                registry->write(folder, base + extension, data, true);
            } else if (name == "UUID"sv) {
                readElementText();
            } else if (name == "Metadata"sv) {
                inMetadata = true;
                metadataDepth = r;
            }
            break;
        case TEXT: break;  // plain text values of the metadata are not shown
        case END:
            if (name == endName && r == 0) return true;
            if (name == "Theme"sv) {
                registry->write(folder, base + ".txt", layoutBody.str(), false);
                emptyStream(layoutBody);
            } else if (name == "Metadata"sv) {
                inMetadata = false;
            }
            break;
        default: return false;
        }
    }
    return true;
}
