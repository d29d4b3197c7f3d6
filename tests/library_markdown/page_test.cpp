// Pages, options, theme folders and the built-ins' files, over theme folders made for the test.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/global_tables.h"
#include "library/markdown_builtin.h"
#include "library/markdown_renderer.h"
#include "tests/support/file_helpers.h"

namespace fs = std::filesystem;
using zevtest::readFile;
using zevtest::writeFile;

namespace {

// A whole expected page is this constant, then the style and script elements a case expects, then
// the body constant. Keeping them apart lets the tests compare complete pages while spelling out
// just the part that options change.
const std::string head =
    "<!DOCTYPE html>\n<html>\n<head>\n<!-- Rendered with quillpage -->\n<meta charset='utf-8'/>\n";
// Holds the rendering of the one-letter Markdown "x", which is why doc.md and the renderPage calls
// use that text. Other input would need another constant. No line break follows the closing html
// tag.
const std::string body = "</head>\n<body>\n<p>x</p>\n</body>\n</html>";

// The address goes in unchanged, so a line break at the end of a network.url file lands inside the
// quotes. That is why the github address is written with "\n" in the expected values, while the
// others have none.
std::string link(const std::string& href) { return "<link type='text/css' rel='stylesheet' href='" + href + "'>\n"; }
std::string scriptLink(const std::string& src) {
    return "<script type='text/javascript' src='" + src + "'></script>\n";
}
// Expected last of the highlighting elements, after the script that defines hljs, since the call
// would fail in a browser before that script has run.
const std::string hljsStart = "<script>hljs.initHighlightingOnLoad();</script>\n";

// Gives each test its own freshly made folder tree, so a test may overwrite doc.md or change the
// working folder's contents without the next one seeing it.
class MarkdownPage : public testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test programs running at the same time out of each other's folders.
        // Tests within one process share the path one after another, which the removal on the next
        // line and in TearDown allows.
        root = fs::temp_directory_path() / ("zev_markdown_" + std::to_string(getpid()));
        fs::remove_all(root);
        // Each folder: a style sheet or script and its network address, the page style's with a final line break.
        writeFile(root / "themes/markdown/github/style.css", "GH{}");
        writeFile(root / "themes/markdown/github/network.url", "https://cdn.test/gh.css\n");
        writeFile(root / "themes/markdown/solarized-dark/network.url", "https://cdn.test/sd.css");
        writeFile(root / "themes/markdown/a/network.url", "https://cdn.test/a.css");
        // The code style's folder is spelled with an underscore, the page style's of the same name
        // with a dash. The two have different addresses, so a lookup in the wrong folder shows in
        // the expected links.
        writeFile(root / "themes/code/style/solarized_dark/style.css", "SD{}");
        writeFile(root / "themes/code/style/solarized_dark/network.url", "https://cdn.test/sd-code.css");
        writeFile(root / "themes/code/style/monokai/network.url", "https://cdn.test/monokai.css");
        writeFile(root / "themes/code/style/b,c/network.url", "https://cdn.test/bc.css");
        // Lies directly in the folder of styles, where a lookup that lost the style's name would
        // end. No expected page holds this address, so such a lookup fails the comparison.
        writeFile(root / "themes/code/style/network.url", "https://cdn.test/bare.css");
        // One plain script end, which embedding must change to "<\/script>", and one lookalike
        // broken by a line break, which stays as it is. The "embed" case expects both.
        writeFile(root / "themes/code/highlight/script.js", "var end = '</script>'; x</scriptx\n>");
        writeFile(root / "themes/code/highlight/network.url", "https://cdn.test/hl.js");
        writeFile(root / "my.css", "MY{}");
        writeFile(root / "doc.md", "x");
    }
    void TearDown() override { fs::remove_all(root); }

    // Builds a new parser at each call, starting from the default options, so options set on one
    // do not carry over to another.
    Markdown::Parser parser() { return Markdown::Parser(root.string(), "", markdownParserDefaults); }

    fs::path root;
};

// One row of the page table: options applied over the defaults, the caller's own style sheet and
// style text, and what must come of them.
struct PageCase {
    std::string name;
    std::vector<std::pair<std::string, std::string>> options;
    // Linked exactly as given in the default mode, but read below the root when embedded: "my.css"
    // gives MY{}, and the error for "gone.css" names the root's path.
    std::string stylesheet;
    std::string extraStyle;
    std::string expectedHead;  // between the page head and the body; "!" + message for an error
};

TEST_F(MarkdownPage, PagesByOptionsAndThemeFolders) {
    const std::string r = root.string();
    // The expected strings also fix the order in the head: page style, code style, script, start
    // call, then the caller's style text after its style sheet. Embedded text follows a line
    // break, but none is added before the closing tag, as in "<style>\nGH{}</style>".
    const std::vector<PageCase> cases = {
        {"bare", {{"markdown-style", "none"}, {"enable-code", "0"}}, "", "", ""},
        {"network defaults",
         {},
         "",
         "",
         link("https://cdn.test/gh.css\n") + link("https://cdn.test/sd-code.css") + scriptLink("https://cdn.test/hl.js") +
             hljsStart},
        {"embed",
         {{"include-mode", "embed"}},
         "",
         "",
         "<style>\nGH{}</style>\n<style>\nSD{}</style>\n<script>\nvar end = '<\\/script>'; x</scriptx\n></script>\n" +
             hljsStart},
        {"local",
         {{"include-mode", "local"}, {"enable-code", "0"}},
         "",
         "",
         link(r + "/themes/markdown/github/style.css")},
        {"local with file protocol",
         {{"include-mode", "local"}, {"file-protocol", "1"}, {"markdown-style", "none"}},
         "",
         "",
         link("file://" + r + "/themes/code/style/solarized_dark/style.css") +
             scriptLink("file://" + r + "/themes/code/highlight/script.js") + hljsStart},
        {"code style none", {{"code-style", "none"}}, "", "", link("https://cdn.test/gh.css\n")},
        {"page style with a dash keeps it",
         {{"markdown-style", "solarized-dark"}, {"enable-code", "0"}},
         "",
         "",
         link("https://cdn.test/sd.css")},
        {"stylesheet and extra style",
         {{"markdown-style", "none"}, {"enable-code", "0"}},
         "my.css",
         "b{}",
         link("my.css") + "<style>\nb{}</style>\n"},
        {"embedded stylesheet",
         {{"markdown-style", "none"}, {"enable-code", "0"}, {"include-mode", "embed"}},
         "my.css",
         "",
         "<style>\nMY{}</style>\n"},
        {"unknown mode", {{"include-mode", "bogus"}}, "", "", "!Invalid value 'bogus' for key 'include-mode'!"},
        {"missing style", {{"markdown-style", "nope"}}, "", "",
         "!Could not open file '" + r + "/themes/markdown/nope/network.url'!"},
        {"stylesheet that is a folder",
         {{"markdown-style", "none"}, {"enable-code", "0"}, {"include-mode", "embed"}},
         "themes",
         "",
         "!Could not open file '" + r + "/themes': Is a directory"},
        {"missing embedded stylesheet",
         {{"markdown-style", "none"}, {"enable-code", "0"}, {"include-mode", "embed"}},
         "gone.css",
         "",
         "!Could not open file '" + r + "/gone.css'!"},
    };
    for (const PageCase& c : cases) {
        Markdown::Parser p = parser();
        for (const auto& [name, value] : c.options) p.set(name, value);
        p.setStylesheetPath(c.stylesheet);
        p.appendExtraStyle(c.extraStyle);
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test. Expected heads are empty or begin with "<", so the marker cannot be mistaken for
        // page text.
        if (c.expectedHead.rfind("!", 0) == 0) {
            try {
                p.renderPage("x");
                ADD_FAILURE() << c.name << ": no error";
            } catch (const std::exception& error) {
                // The right side is a std::string, so the texts are compared and not the pointers.
                // The marker "!" is cut off first.
                EXPECT_EQ(error.what(), c.expectedHead.substr(1)) << c.name;
            }
        } else {
            EXPECT_EQ(p.renderPage("x"), head + c.expectedHead + body) << c.name;
        }
    }
}

TEST_F(MarkdownPage, OptionRules) {
    Markdown::Parser p = parser();
    // A leading blank is skipped and text after the digit ignored, so " 1" and "1x" are true.
    // Anything else here is false without an error, the word "true" and the number 2 included.
    const std::vector<std::pair<std::string, bool>> bools = {
        {"1", true}, {" 1", true}, {"1x", true}, {"0", false}, {"true", false}, {"2", false}, {"", false}};
    for (const auto& [value, expected] : bools) {
        p.set("enable-math", value);
        EXPECT_EQ(p.getBool("enable-math"), expected) << "'" << value << "'";
    }
    // A word starts after the leading blanks and ends at the next one, so "extra" is dropped. A
    // value of blanks alone gives an empty word, not the value set before.
    p.set("code-style", "  monokai extra");
    EXPECT_EQ(p.getWord("code-style"), "monokai");
    p.set("code-style", " \t");
    EXPECT_EQ(p.getWord("code-style"), "");
    // The engine knows "tables", but the page parser has its own set of keys and refuses it rather
    // than passing it on.
    EXPECT_THROW(p.set("tables", "1"), Markdown::ConfigurationKeyException);
    try {
        p.get("nope");
        ADD_FAILURE();
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), "No such key 'nope'!");
    }
    // An empty list of parts is an error, not the root itself. Given parts are put below the root
    // with a slash between them.
    EXPECT_THROW(p.joinPath({}), std::runtime_error);
    EXPECT_EQ(p.joinPath({"a", "b"}), root.string() + "/a/b");
}

TEST_F(MarkdownPage, ExtensionFlagsFollowTheOptions) {
    Markdown::Markdown engine;
    // In binary 1 1011 1111: of the lowest nine bits, all but 0x40 are on by default.
    EXPECT_EQ(engine.extensionFlags(), 0x1BFu);
    const std::string before = engine.render("\"q\" x^2 [^1]");
    engine.set("quote", "0");  // shows in the flags alone: md4c has no quote extension
    // The cast comes before the complement so that the mask is unsigned like the flags. The other
    // bits must stay as they were.
    EXPECT_EQ(engine.extensionFlags(), 0x1BFu & ~unsigned(Markdown::ExtensionQuote));
    EXPECT_EQ(engine.render("\"q\" x^2 [^1]"), before);
    // Replaces the whole set instead of adding to it: "strike", on by default, reads "0"
    // afterwards. Options and flags must stay in step whichever of the two is set.
    engine.setExtensions(Markdown::ExtensionTables | Markdown::ExtensionSuperscript);
    EXPECT_EQ(engine.get("tables"), "1");
    EXPECT_EQ(engine.get("strike"), "0");
    EXPECT_EQ(engine.extensionFlags(), unsigned(Markdown::ExtensionTables | Markdown::ExtensionSuperscript));
}

// In a JavaScript string "<\/" means the same as "</", so the backslash keeps the string's value
// while an HTML parser no longer reads the text as the element's end.
TEST_F(MarkdownPage, ScriptEndsAreEscaped) {
    Markdown::Parser p = parser();
    // A match runs from "</script" to the next ">" on the same line, whatever stands between, so
    // "</scripts x>" is changed too. After a line break or carriage return the search goes on, and
    // finds the second end in the fourth case.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"</script>", "<\\/script>"},
        {"a</script >b</scripts x>", "a<\\/script >b<\\/scripts x>"},
        {"</script\n>", "</script\n>"},
        {"</script\r</script>", "</script\r<\\/script>"},
        {"</SCRIPT>", "</SCRIPT>"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(p.escapeScriptEnd(text), expected) << text;
    // A long line without an end: no recursion through it.
    const std::string longLine = "</script" + std::string(200000, 'a');
    EXPECT_EQ(p.escapeScriptEnd(longLine), longLine);
    // With the ">" added, the match spans all 200,000 letters, and the backslash goes in right
    // after the first "<".
    EXPECT_EQ(p.escapeScriptEnd(longLine + ">").substr(0, 3), "<\\/");
}

TEST_F(MarkdownPage, FileToFile) {
    // A missing input leaves the output emptied and names the input.
    writeFile(root / "out.html", "old");
    Markdown::Parser p = parser();
    // Without page style and code the page is exactly head + body, so the comparisons below need
    // no links.
    p.set("markdown-style", "none");
    p.set("enable-code", "0");
    try {
        p.renderFileToFile((root / "gone.md").string(), (root / "out.html").string());
        ADD_FAILURE();
    } catch (const Markdown::FileException& error) {
        EXPECT_EQ(error.what(), "Could not open file '" + (root / "gone.md").string() + "'!");
    }
    // One that is there but past the text limit (sparse) says so.
    const std::filesystem::path big = root / "big.md";
    // The file must exist before resize_file can set its length. The length is 1073741825, one
    // byte more than the limit named in the message, and is reached without writing the data.
    std::ofstream(big).close();
    std::filesystem::resize_file(big, (uintmax_t{1} << 30) + 1);
    try {
        p.renderFileToFile(big.string(), (root / "out.html").string());
        ADD_FAILURE();
    } catch (const Markdown::FileException& error) {
        EXPECT_EQ(error.what(), "Could not open file '" + big.string() + "': the file is larger than 1073741824 bytes");
    }
    std::filesystem::remove(big);
    // Both failed renders above had out.html as their output, and it still holds the text written
    // at the start. The input must therefore be read before the output is touched.
    EXPECT_EQ(readFile(root / "out.html"), "old");  // a page that could not be made leaves the old one whole
    // The input as its own output, by the same path and through another path to it.
    p.renderFileToFile((root / "doc.md").string(), (root / "doc.md").string());
    EXPECT_EQ(readFile(root / "doc.md"), head + body);
    // The file now holds a finished page, so the source text has to be put back before the second
    // round.
    writeFile(root / "doc.md", "x");
    // A different spelling of the same file, which comparing the two path strings would not
    // notice.
    p.renderFileToFile((root / "doc.md").string(), (root / "themes/../doc.md").string());
    EXPECT_EQ(readFile(root / "doc.md"), head + body);
    // Missing folders of the output path are not created; the call fails instead.
    EXPECT_THROW(p.renderFileToFile((root / "doc.md").string(), (root / "no/such/out.html").string()),
                 Markdown::FileException);
    // A file saved with a byte-order mark renders as the same file without it.
    writeFile(root / "marked.md", "\xEF\xBB\xBFx");
    EXPECT_EQ(p.renderFileToPage((root / "marked.md").string()), head + body);
}

TEST_F(MarkdownPage, BuiltinThemes) {
    const std::string r = root.string();
    const std::string input = (root / "doc.md").string();
    // No theme: "solarized-dark" and "monokai".
    EXPECT_EQ(markdownFileToHtml(input, r, "", defaultMarkdownTheme().pageStyle, defaultMarkdownTheme().codeStyle, ""),
              head + link("https://cdn.test/sd.css") + link("https://cdn.test/monokai.css") +
                  scriptLink("https://cdn.test/hl.js") + hljsStart + body);
    // The code style "none" removes the code style sheet, the script and the start call together,
    // leaving the page style's link alone.
    const MarkdownTheme githubNone = splitMarkdownTheme("github,none");
    EXPECT_EQ(markdownFileToHtml(input, r, "", githubNone.pageStyle, githubNone.codeStyle, ""),
              head + link("https://cdn.test/gh.css\n") + body);
    // Written to a file: "OK".
    const std::string output = (root / "page.html").string();
    // Given an output path, the call returns "OK" and the page goes to the file. The caller's
    // style sheet is linked after the theme, so its rules win where both are equally specific.
    EXPECT_EQ(markdownFileToHtml(input, r, output, githubNone.pageStyle, githubNone.codeStyle, "my.css"), "OK");
    EXPECT_EQ(readFile(output), head + link("https://cdn.test/gh.css\n") + link("my.css") + body);
    // One word is the page style without a code style, as "github,none" is.
    const MarkdownTheme github = splitMarkdownTheme("github");
    EXPECT_EQ(github.pageStyle, "github");
    EXPECT_EQ(github.codeStyle, "none");
    EXPECT_EQ(markdownFileToHtml(input, r, "", github.pageStyle, github.codeStyle, ""),
              head + link("https://cdn.test/gh.css\n") + body);
    // The cut is made at the first comma only, so the rest, "b,c", is one code style. SetUp makes
    // a folder with that very name.
    const MarkdownTheme abc = splitMarkdownTheme("a,b,c");
    EXPECT_EQ(abc.pageStyle, "a");
    EXPECT_EQ(abc.codeStyle, "b,c");
    EXPECT_EQ(markdownFileToHtml(input, r, "", abc.pageStyle, abc.codeStyle, ""),
              head + link("https://cdn.test/a.css") + link("https://cdn.test/bc.css") +
                  scriptLink("https://cdn.test/hl.js") + hljsStart + body);
    // The fragment ignores the theme.
    EXPECT_EQ(markdownTextToHtml("# T", r, "missing-style"), "<h1 id=\"toc_0\">T</h1>\n");
    EXPECT_EQ(markdownTextToHtml("# T", "", ""), "<h1 id=\"toc_0\">T</h1>\n");
}

// Without a root the working folder's themes serve when it has a "themes" folder; otherwise those beside the
// file the code was loaded from (the plug-in's folder on a server, this test program's folder here).
TEST_F(MarkdownPage, AnEmptyRootIsTheWorkingFolderOrThePluginsFolder) {
    const std::string input = (root / "doc.md").string();
    // The working folder belongs to the whole process. It is kept here and put back before the
    // last comparison, and before TearDown removes the folder the process would otherwise stand
    // in.
    const fs::path previous = fs::current_path();
    fs::create_directories(root / "elsewhere");
    fs::current_path(root);
    std::string page;
    // Checked without letting an exception out, which would end the test before the working folder
    // is put back.
    EXPECT_NO_THROW(page = markdownFileToHtml(input, "", "", "github", "none", ""));
    EXPECT_EQ(page, head + link("https://cdn.test/gh.css\n") + body);
    fs::current_path(root / "elsewhere");
    std::string message;
    try {
        // This style exists nowhere, so the lookup must fail, and the error's path tells which
        // folder was searched. The working folder at this point has no "themes" in it.
        markdownFileToHtml(input, "", "", "zz-none", "none", "");
    } catch (const Markdown::FileException& error) {
        message = error.what();
    }
    fs::current_path(previous);
    // On Linux this link leads to the running program's file. If nothing was thrown above, the
    // message is still empty and the comparison fails.
    const std::string beside = fs::read_symlink("/proc/self/exe").parent_path().string();
    EXPECT_EQ(message, "Could not open file '" + beside + "/themes/markdown/zz-none/network.url'!");
}

// A page written to a file is held to the output limit whole: one byte past it and nothing is written, the page
// there before staying as it was.
TEST_F(MarkdownPage, APagePastTheOutputLimitIsNotWritten) {
    const std::string r = root.string();
    const std::string input = (root / "doc.md").string();
    const std::string output = (root / "limited.html").string();
    const MarkdownTheme theme = splitMarkdownTheme("github,none");
    // Rendered once without an output file to learn the exact size. That size as the limit must
    // pass, and one byte less must throw, so the limit itself is allowed and the whole page
    // counts, not just the fragment.
    const std::string page = markdownFileToHtml(input, r, "", theme.pageStyle, theme.codeStyle, "");
    EXPECT_EQ(markdownFileToHtml(input, r, output, theme.pageStyle, theme.codeStyle, "", page.size()), "OK");
    EXPECT_EQ(readFile(output), page);
    EXPECT_THROW(markdownFileToHtml(input, r, output, theme.pageStyle, theme.codeStyle, "", page.size() - 1),
                 Markdown::OutputLimitException);
    EXPECT_EQ(readFile(output), page);  // the page written before stays whole
}

// Stands in for a real formula renderer: the tag shows whether a formula was taken as inline or
// display, and the formula itself comes through unchanged.
struct Emphasis : Markdown::MathRenderer {
    std::string convert(const std::string& formula, bool display) override {
        return (display ? "<b>" : "<i>") + formula + (display ? "</b>" : "</i>");
    }
};

TEST_F(MarkdownPage, FormulaSlots) {
    Markdown::Parser p = parser();
    std::string text = "a $x$ b $$y$$ c $z$";
    // Changes the text in place, leaving a number where each formula stood. Inline and display
    // formulas are counted separately: x and z become $0$ and $1$, and y becomes $$0$$, so the
    // dollar signs tell which list a number belongs to.
    Markdown::FormulaLists lists = p.extractMath(text);
    EXPECT_EQ(text, "a $0$ b $$0$$ c $1$");
    EXPECT_EQ(lists.inlineFormulas, (std::vector<std::string>{"x", "z"}));
    EXPECT_EQ(lists.displayFormulas, (std::vector<std::string>{"y"}));
    p.setMathRenderer(std::make_unique<Emphasis>());
    // Has to come after the renderer is set and before the slots are filled, since restoreMath
    // puts converted formulas, not their source, back into the text.
    p.renderMath(lists);
    EXPECT_EQ(p.restoreMath(text, lists), "a <i>x</i> b <b>y</b> c <i>z</i>");
}

}  // namespace

namespace {

// The addresses of a page's links and scripts.
std::vector<std::string> linkedAddresses(const std::string& page) {
    std::vector<std::string> found;
    // Two passes, so the style sheets come first and the scripts after them, wherever they stand
    // in the page. The test below relies on this when it takes index 1 for the code style.
    for (const std::string opening : {"href='", "src='"}) {
        for (size_t at = page.find(opening); at != std::string::npos; at = page.find(opening, at + 1)) {
            const size_t start = at + opening.size();
            // The address ends at the next single quote. Without one, the length becomes huge and
            // substr returns the rest of the page.
            found.push_back(page.substr(start, page.find('\'', start) - start));
        }
    }
    return found;
}

// The themes placed beside the plug-in: every style the system names, linked and embedded.
TEST(MarkdownThemes, InstalledStylesAndScript) {
    for (const char* page : {"github", "solarized-dark", "monokai"}) {
        for (const char* code : {"solarized-dark", "monokai", "github"}) {
            Markdown::Parser parser(ZEV_THEME_ROOT, "", markdownParserDefaults);
            parser.set("markdown-style", page);
            parser.set("code-style", code);
            const std::vector<std::string> addresses = linkedAddresses(parser.renderPage("x"));
            // Page style, code style and script. An assertion that stops the test, because the
            // code below reads the second entry.
            ASSERT_EQ(addresses.size(), 3u);
            for (const std::string& address : addresses) {
                EXPECT_EQ(address.rfind("https://cdnjs.cloudflare.com/ajax/libs/", 0), 0u) << address;
                // A network.url file saved with a final line break would carry it into the link,
                // as the fixture's github file does on purpose.
                EXPECT_EQ(address.find_first_of("\r\n "), std::string::npos) << address;
            }
            EXPECT_NE(addresses[1].find("/highlight.js/9.18.5/styles/" + std::string(code) + ".min.css"),
                      std::string::npos);
            // The same parser goes on with its styles unchanged, so both pages are made from the
            // same theme folders.
            parser.set("include-mode", "embed");
            const std::string embedded = parser.renderPage("x");
            EXPECT_NE(embedded.find(".hljs"), std::string::npos) << page << " " << code;
            // The script's own text holds no end of the script element.
            const size_t script = embedded.find("<script>\nvar hljs");
            ASSERT_NE(script, std::string::npos);
            // The first script end after the opening tag must be the one directly followed by the
            // start call. An end inside the script's own text would be found earlier and make the
            // two positions differ.
            EXPECT_EQ(embedded.find("</script", script), embedded.find("</script>\n<script>hljs.initHighlightingOnLoad();"));
        }
    }
}

}  // namespace
