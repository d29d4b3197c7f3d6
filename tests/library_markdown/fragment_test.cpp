// The engine's HTML forms, fragment by fragment, and where md4c's own renderer agrees, the same HTML as it.
#include <gtest/gtest.h>
#include <md4c-html.h>

#include <string>
#include <vector>

#include "library/markdown_renderer.h"

namespace {

struct FragmentCase {
    std::string markdown;
    std::string html;
};

std::string render(const std::string& markdown) {
    Markdown::Markdown engine;
    return engine.render(markdown);
}

TEST(MarkdownFragment, EngineForms) {
    const std::vector<FragmentCase> cases = {
        {"# Title", "<h1 id=\"toc_0\">Title</h1>\n"},
        {"# A\n## B\n###### C", "<h1 id=\"toc_0\">A</h1>\n\n<h2 id=\"toc_1\">B</h2>\n\n<h6 id=\"toc_2\">C</h6>\n"},
        {"#NoSpace", "<h1 id=\"toc_0\">NoSpace</h1>\n"},
        {"a\nb\n\nc", "<p>a\nb</p>\n\n<p>c</p>\n"},
        {"Don't & a < b > \"c\"", "<p>Don&#39;t &amp; a &lt; b &gt; &quot;c&quot;</p>\n"},
        {"_x_ __y__ *e* **s**", "<p><u>x</u> <strong>y</strong> <em>e</em> <strong>s</strong></p>\n"},
        {"***x***", "<p><strong><em>x</em></strong></p>\n"},
        {"***x** y*", "<p><em><strong>x</strong> y</em></p>\n"},  // the strong span is not the whole emphasis
        {"*a **b***", "<p><em>a <strong>b</strong></em></p>\n"},
        {"___x___", "<p><u><strong>x</strong></u></p>\n"},  // a rewritten pair inside another stays whole
        {"*__x__*", "<p><em><strong>x</strong></em></p>\n"},
        {"~~gone~~", "<p><del>gone</del></p>\n"},
        {"| a | b | c | d |\n|:--|--:|:-:|---|\n| 1 | 2 | 3 | 4 |",
         "<table>\n<thead>\n<tr>\n<th style=\"text-align: left\">a</th>\n<th style=\"text-align: right\">b</th>\n"
         "<th style=\"text-align: center\">c</th>\n<th>d</th>\n</tr>\n</thead>\n\n<tbody>\n<tr>\n"
         "<td style=\"text-align: left\">1</td>\n<td style=\"text-align: right\">2</td>\n"
         "<td style=\"text-align: center\">3</td>\n<td>4</td>\n</tr>\n</tbody>\n</table>\n"},
        {"a  \nb", "<p>a<br>\nb</p>\n"},
        {"a\n\n---", "<p>a</p>\n\n<hr>\n"},
        {"![alt](img.png \"t\")", "<p><img src=\"img.png\" alt=\"alt\" title=\"t\"></p>\n"},
        {"![a *b*](i.png)", "<p><img src=\"i.png\" alt=\"a b\"></p>\n"},
        {"[x](http://e.org/?a=1&b='2' \"T\")",
         "<p><a href=\"http://e.org/?a=1&amp;b=&#x27;2&#x27;\" title=\"T\">x</a></p>\n"},
        {"&copy; &amp; &#169;", "<p>&copy; &amp; &#169;</p>\n"},
        {"1. a\n2. b", "<ol>\n<li>a</li>\n<li>b</li>\n</ol>\n"},
        {"3. a\n4. b", "<ol start=\"3\">\n<li>a</li>\n<li>b</li>\n</ol>\n"},  // a browser would count from 1
        {"0) z", "<ol start=\"0\">\n<li>z</li>\n</ol>\n"},
        // Inside alt="..." raw HTML is text like everything else there.
        {"![<x title=\" y\" onerror=\"alert(1)\">](/url)",
         "<p><img src=\"/url\" alt=\"&lt;x title=&quot; y&quot; onerror=&quot;alert(1)&quot;&gt;\"></p>\n"},
        {"![a <b>c</b> &amp; `<i>`](/u)", "<p><img src=\"/u\" alt=\"a &lt;b&gt;c&lt;/b&gt; &amp; &lt;i&gt;\"></p>\n"},
        {"a <b>c</b> ![x](/u)", "<p>a <b>c</b> <img src=\"/u\" alt=\"x\"></p>\n"},
        // One leading byte-order mark is not part of the text; a second one is.
        {"\xEF\xBB\xBF# foo", "<h1 id=\"toc_0\">foo</h1>\n"},
        {"\xEF\xBB\xBF\xEF\xBB\xBFx", "<p>\xEF\xBB\xBFx</p>\n"},
        {"x\n\xEF\xBB\xBF# y", "<p>x\n\xEF\xBB\xBF# y</p>\n"},
        {"- a\n  - b\n- c", "<ul>\n<li>a\n\n<ul>\n<li>b</li>\n</ul></li>\n<li>c</li>\n</ul>\n"},
        {"- a\n\n- b", "<ul>\n<li><p>a</p></li>\n<li><p>b</p></li>\n</ul>\n"},
        {"- a\n\n  b\n- c", "<ul>\n<li><p>a</p>\n\n<p>b</p></li>\n<li><p>c</p></li>\n</ul>\n"},
        {"> q\n>\n> r", "<blockquote>\n<p>q</p>\n\n<p>r</p>\n</blockquote>\n"},
        {"p\n\n> q", "<p>p</p>\n\n<blockquote>\n<p>q</p>\n</blockquote>\n"},
        {"www.example.com", "<p><a href=\"http://www.example.com\">www.example.com</a></p>\n"},
        {"mail a@b.org now", "<p>mail <a href=\"mailto:a@b.org\">a@b.org</a> now</p>\n"},
        {"see http://x.org/p", "<p>see <a href=\"http://x.org/p\">http://x.org/p</a></p>\n"},
        {"```cpp\nint x = a < b;\n```", "<pre><code class=\"language-cpp\">int x = a &lt; b;\n</code></pre>\n"},
        {"    code 'q'", "<pre><code>code &#39;q&#39;\n</code></pre>\n"},
        {"`a<b`", "<p><code>a&lt;b</code></p>\n"},
        {"<div>\n*x*\n</div>\n\npara", "<div>\n*x*\n</div>\n\n<p>para</p>\n"},
        {"a <b onclick=\"f()\">c</b>", "<p>a <b onclick=\"f()\">c</b></p>\n"},
        {"[x](javascript:alert(1))", "<p><a href=\"javascript:alert(1)\">x</a></p>\n"},
        {"a\rb\r\rc", "<p>a\nb</p>\n\n<p>c</p>\n"},
        {std::string("nul\0x", 5), "<p>nul\xEF\xBF\xBDx</p>\n"},
        {"", ""},
    };
    for (const FragmentCase& c : cases) EXPECT_EQ(render(c.markdown), c.html) << "markdown: " << c.markdown;
}

// md4c 0.4.8 reports the end of spans it never opened for these (the first is from its own regression
// suite); the writer leaves such a close out instead of taking an open span off an empty list.
TEST(MarkdownFragment, ClosesOfSpansNeverOpenedAreLeftOut) {
    const std::vector<FragmentCase> cases = {
        {"![]([^)*]()", "<p><img src=\"[%5E\" alt=\"\">*</p>\n"},
        {"www.x.y|_]_", "<p><a href=\"http://www.x.y%7C_]\">www.x.y|_]</a></p>\n"},
        {"www.x.y)_#**\"**", "<p><a href=\"http://www.x.y)_#**%22\">www.x.y)_#**&quot;</a></p>\n"},
        {"http://a.b-->**1. - `)*", "<p><a href=\"http://a.b--%3E**1\">http://a.b--&gt;**1</a>. - `)</p>\n"},
        {"> www.x.y|_]_\n\n- www.x.y)_#**\"**",
         "<blockquote>\n<p><a href=\"http://www.x.y%7C_]\">www.x.y|_]</a></p>\n</blockquote>\n\n<ul>\n<li><a "
         "href=\"http://www.x.y)_#**%22\">www.x.y)_#**&quot;</a></li>\n</ul>\n"},
    };
    for (const FragmentCase& c : cases) EXPECT_EQ(render(c.markdown), c.html) << "markdown: " << c.markdown;
}

// A short reference used many times writes its whole target at each use: the render stops once its HTML
// passes 64 times the input plus 1 MiB, where today's parser would otherwise build gigabytes.
TEST(MarkdownFragment, OutputGrowsAtMostInProportionToTheInput) {
    std::string bomb = "[a]: /" + std::string(20000, 'x') + "\n\n";
    for (int k = 0; k < 5000; ++k) bomb += "[a]";
    ASSERT_LT(Markdown::outputGrowthLimit(bomb.size()), 5000u * 20000u);
    try {
        render(bomb);
        ADD_FAILURE() << "no error";
    } catch (const Markdown::OutputGrowthException& error) {
        EXPECT_EQ(std::string(error.what()), "Markdown rendering stopped: the HTML would pass " +
                                                 std::to_string(64 * bomb.size() + 1048576) + " bytes, 64 times the " +
                                                 std::to_string(bomb.size()) + " bytes of Markdown plus 1 MiB");
    }
    // A smaller output limit of the caller still speaks first; a text far below the bound renders whole.
    Markdown::Markdown limited;
    limited.outputLimit = 1000;
    EXPECT_THROW(limited.render(bomb), Markdown::OutputLimitException);
    const std::string list = [] {
        std::string items;
        for (int k = 0; k < 20000; ++k) items += "- a\n";
        return items;
    }();
    EXPECT_EQ(render(list).size(), 5 + 20000u * 11 + 6);
}

TEST(MarkdownFragment, HeadingIdsGoOnCountingInOneEngine) {
    Markdown::Markdown engine;
    EXPECT_EQ(engine.render("# a"), "<h1 id=\"toc_0\">a</h1>\n");
    EXPECT_EQ(engine.render("## b"), "<h2 id=\"toc_1\">b</h2>\n");
    EXPECT_EQ(Markdown::Markdown().render("# c"), "<h1 id=\"toc_0\">c</h1>\n");
}

TEST(MarkdownFragment, OptionsSwitchTheirExtensions) {
    Markdown::Markdown engine;
    engine.set("tables", "0");
    engine.set("strike", "0");
    engine.set("underline", "0");
    engine.set("autolink", "0");
    EXPECT_EQ(engine.render("| a |\n|---|\n| 1 |"), "<p>| a |\n|---|\n| 1 |</p>\n");
    EXPECT_EQ(engine.render("~~s~~ _u_ www.x.org"), "<p>~~s~~ <em>u</em> www.x.org</p>\n");
}

// Content nested past the old limit of 16 levels is kept; a line of 10,000 ">" renders.
TEST(MarkdownFragment, DeepNestingIsRendered) {
    const std::string quoted = render(std::string(18, '>') + " deep");
    size_t opened = 0;
    for (size_t at = quoted.find("<blockquote>"); at != std::string::npos; at = quoted.find("<blockquote>", at + 1))
        ++opened;
    EXPECT_EQ(opened, 18u);
    EXPECT_NE(quoted.find("<p>deep</p>"), std::string::npos);

    const std::string deep = render(std::string(10000, '>'));
    EXPECT_EQ(deep.rfind("</blockquote>\n"), deep.size() - 14);
    EXPECT_GT(deep.size(), 10000u * 26);
}

// md4c's own renderer writes the same HTML where the forms agree, up to the blank lines between blocks.
std::string md4cHtml(const std::string& markdown) {
    std::string out;
    md_html(markdown.data(), static_cast<MD_SIZE>(markdown.size()),
            [](const MD_CHAR* text, MD_SIZE size, void* userdata) { static_cast<std::string*>(userdata)->append(text, size); },
            &out,
            MD_FLAG_TABLES | MD_FLAG_STRIKETHROUGH | MD_FLAG_PERMISSIVEAUTOLINKS | MD_FLAG_UNDERLINE |
                MD_FLAG_PERMISSIVEATXHEADERS,
            MD_HTML_FLAG_VERBATIM_ENTITIES);
    return out;
}

std::string withoutBlankLines(std::string html) {
    for (size_t at = html.find("\n\n"); at != std::string::npos; at = html.find("\n\n")) html.erase(at, 1);
    return html;
}

TEST(MarkdownFragment, AgreesWithMd4cHtml) {
    const std::vector<std::string> documents = {
        "Plain *emphasis*, **strong**, `code`, ~~struck~~ and _under_.\nNext line  \nhard break.",
        "1. one\n2. two\n\n- a\n- b",
        "> quote\n> > nested\n\n    indented code\n\n```js\nlet a = 1 & 2;\n```\n",
        "[link](http://a.org/x \"title\") ![pic](p.png) <span>raw</span> http://b.org a@c.org www.d.org",
        "<table><tr><td>raw</td></tr></table>\n\n***\n\ntext &copy; &#x41;",
        "line one\rline two\r\rnext para",
    };
    for (const std::string& markdown : documents)
        EXPECT_EQ(withoutBlankLines(render(markdown)), withoutBlankLines(md4cHtml(markdown))) << markdown;
}

}  // namespace
