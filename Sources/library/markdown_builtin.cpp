/*
 * Renders Markdown to HTML with a parser made afresh for each call. Both entry points get theirs
 * from makeParser, which settles the theme folder, page style and output limit before anything is
 * rendered. The file route adds a code style and stylesheet path and yields a page; the text route
 * yields a fragment.
 */
#include "library/markdown_builtin.h"

#include <dlfcn.h>

#include <filesystem>

#include "core/global_tables.h"
#include "library/markdown_renderer.h"

MarkdownTheme splitMarkdownTheme(const std::string& theme) {
    const size_t comma = theme.find(',');
    if (comma == std::string::npos) return {theme, "none"};  // one word: the page style alone
    // Only the first comma divides: "a,b,c" gives "a" and "b,c".
    return {theme.substr(0, comma), theme.substr(comma + 1)};
}

MarkdownTheme defaultMarkdownTheme() { return {"solarized-dark", "monokai"}; }

std::string markdownModuleFolder() {
    namespace fs = std::filesystem;
    Dl_info info{};
    std::error_code ignored;
    fs::path file;
    // The function's own address identifies the module that contains it, be that a shared library
    // or the main program.
    if (dladdr(reinterpret_cast<void*>(&markdownModuleFolder), &info) != 0 && info.dli_fname != nullptr)
        file = info.dli_fname;
    // Only the main program may be named relative to a working folder that has changed since.
    if (!file.is_absolute()) file = fs::read_symlink("/proc/self/exe", ignored);
    return file.empty() ? std::string(".") : file.parent_path().string();
}

std::string markdownThemeRoot(const std::string& resourceRoot) {
    if (!resourceRoot.empty()) return resourceRoot;
    std::error_code ignored;
    // The order matters: a given root wins, then a "themes" folder in the working folder, then the
    // module's folder.
    if (std::filesystem::is_directory("themes", ignored)) return ".";
    return markdownModuleFolder();
}

namespace {

Markdown::Parser makeParser(const std::string& resourceRoot, const std::string& pageStyle, size_t limit) {
    Markdown::Parser parser(markdownThemeRoot(resourceRoot), "", markdownParserDefaults);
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
    // Without an output path the page itself is the result; otherwise it goes to the file and only
    // "OK" comes back.
    if (outputPath.empty()) return parser.renderFileToPage(inputPath);
    parser.renderFileToFile(inputPath, outputPath);
    return "OK";
}

std::string markdownTextToHtml(const std::string& markdown, const std::string& resourceRoot,
                               const std::string& pageStyle, size_t limit) {
    Markdown::Parser parser = makeParser(resourceRoot, pageStyle, limit);
    return parser.renderFragment(markdown);
}
