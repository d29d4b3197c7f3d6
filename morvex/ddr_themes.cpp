// The theme catalogue of a design report: per theme a folder below "ThemeCatalog" with a description file
// naming its styles and a CSS file with one commented block per style.
#include "morvex/ddr_splitter.h"
#include "morvex/text_utils.h"

#include <iostream>
#include <unordered_set>
#include <string_view>

using namespace std::string_view_literals;

namespace {

// Collects every theme in two member streams, a description and a style sheet, and writes both at
// the theme's end tag. emptyStream prepares them for reuse: str replaces the content but leaves
// the error flags, which clear then resets. parseThemeCatalog empties the streams at a theme's
// start and again after writing, so no text passes from one theme to the next.
void emptyStream(std::ostringstream& stream) {
    stream.str({});
    stream.clear();
}

}  // namespace

void DdrSplitter::parseThemeCatalog() {
    std::cout << ">>> Parsing Theme Catalog\n";
    const std::string catalogueTag = currentEvent->text;
    const int32_t baseDepth = reader.depth;
    const std::string themeRule = "// " + std::string(32, '-') + "\n";
    std::string stem, folder;
    std::unordered_set<std::string> listedStyles;
    while (nextEvent()) {
        const XmlEvent& event = *currentEvent;
        if (event.type == START) {
            if (event.text == "Theme"sv) {
                emptyStream(themeText);
                emptyStream(themeCss);
                listedStyles.clear();
                stem = themeStem(attribute("name"));
                // A stem "Blue" gives ThemeCatalog/Blue/Blue.css and Blue.txt beside it; the stem
                // must be set before the end tag uses it.
                folder = "ThemeCatalog/" + stem;
                themeText << themeRule << "// Theme: " << attribute("name") << ", Group: " << attribute("Group")
                          << ", Internal name: " << attribute("internalName") << "\n"
                          << "// CSS: " << stem << ".css\n"
                          << themeRule;
            } else if (event.text == "CustomStyles"sv) {
                // The rule under the heading carries a no-break space after the slashes.
                themeText << "Custom styles\n//\xC2\xA0----------------------\n";
            } else if (event.text == "Style"sv) {
                // The name is copied because elementText reads further events, after which the
                // attribute's reference no longer holds.
                std::string styleName = attribute("name");
                std::string css = elementText();
                // A style name that occurs again in the theme is listed once, but each occurrence
                // still gets its own CSS block.
                if (listedStyles.insert(styleName).second) themeText << styleName << "\n";
                themeCss << "\n/* Style: " << styleName << " */\n" << css << "\n";
            } else if (event.text == "DefaultStyles"sv) {
                themeText << "Default styles (See the CSS)\n";
                std::string css = elementText();
                themeCss << "\n/* Default Styles */\n" << css << "\n";
            }
        } else if (event.type == END) {
            // Tag and depth must both match, so an equally named element deeper down does not end
            // the catalogue.
            if (event.text == catalogueTag && reader.depth == baseDepth - 1) return;
            if (event.text == "Theme"sv) {
                registry->write(folder, stem + ".css", themeCss.str(), false);
                registry->write(folder, stem + ".txt", themeText.str(), false);
                emptyStream(themeText);
                emptyStream(themeCss);
            }
        }
    }
}
