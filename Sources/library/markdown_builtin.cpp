#include "library/markdown_builtin.h"

#include "core/global_tables.h"
#include "library/markdown_renderer.h"

MarkdownTheme splitMarkdownTheme(const std::string& theme) {
    const size_t comma = theme.find(',');
    if (comma == std::string::npos) return {theme, ""};
    return {theme.substr(0, comma), theme.substr(comma + 1)};
}

MarkdownTheme defaultMarkdownTheme() { return {"solarized-dark", "monokai"}; }

namespace {

Markdown::Parser makeParser(const std::string& resourceRoot, const std::string& pageStyle, size_t limit) {
    Markdown::Parser parser(".", "", markdownParserDefaults);
    if (!resourceRoot.empty()) parser.setResourceRoot(resourceRoot);
    parser.set("markdown-style", pageStyle);
    parser.engine().outputLimit = limit;
    return parser;
}

}  // namespace

std::string markdownFileToHtml(const std::string& inputPath, const std::string& resourceRoot,
                               const std::string& outputPath, const std::string& pageStyle,
                               const std::string& codeStyle, const std::string& cssPath, size_t limit) {
    Markdown::Parser parser = makeParser(resourceRoot, pageStyle, limit);
    parser.set("code-style", codeStyle);
    parser.setStylesheetPath(cssPath);
    if (outputPath.empty()) return parser.renderFileToPage(inputPath);
    parser.renderFileToFile(inputPath, outputPath);
    return "OK";
}

std::string markdownTextToHtml(const std::string& markdown, const std::string& resourceRoot,
                               const std::string& pageStyle, size_t limit) {
    Markdown::Parser parser = makeParser(resourceRoot, pageStyle, limit);
    return parser.renderFragment(markdown);
}
