#pragma once
// The Markdown built-ins' work: a Markdown file to a page (returned, or written to a file) and a Markdown text
// to a fragment, each through a page builder of its own.
#include <cstdint>
#include <string>

struct MarkdownTheme {
    std::string pageStyle;
    std::string codeStyle;
};

// Split at the first comma: "github,none" gives "github" and "none", "github" the same (a page style without
// a code style), "a,b,c" gives "a" and "b,c".
MarkdownTheme splitMarkdownTheme(const std::string& theme);
// The folder of the file this code runs from: the plug-in's, where the README installs the themes.
std::string markdownModuleFolder();
// The folder whose "themes" the pages read: the root given, else the working folder when it has "themes",
// else the plug-in's folder.
std::string markdownThemeRoot(const std::string& resourceRoot);
// Without a theme argument.
MarkdownTheme defaultMarkdownTheme();

// The page of the file, or "OK" once it is written to a non-empty output path. An empty resource root is
// chosen by markdownThemeRoot.
// HTML past limit bytes stops the work with Markdown::OutputLimitException (the page is then not written).
std::string markdownFileToHtml(const std::string& inputPath, const std::string& resourceRoot,
                               const std::string& outputPath, const std::string& pageStyle,
                               const std::string& codeStyle, const std::string& cssPath, size_t limit = SIZE_MAX);
// The fragment alone; the page style is set but has no effect on it.
std::string markdownTextToHtml(const std::string& markdown, const std::string& resourceRoot,
                               const std::string& pageStyle, size_t limit = SIZE_MAX);
