// bench_markdown [MEGABYTES]: mdsnippet's work (a fresh page builder and engine rendering a fragment) on a
// generated document of about 1 MB, beside md4c's own md_html of the same text with the same extensions. Both
// run in this process, one after the other; the ratio is what to compare between builds.
#include <md4c-html.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "library/markdown_builtin.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string document(size_t bytes) {
    static const char* const sections[] = {
        "# Chapter\n\nSome *emphasis*, **strong text**, `inline code` and a [link](http://example.org/page).\n"
        "A second line with www.example.com and mail@example.org, ~~struck~~ and _underlined_ words.\n\n",
        "- first item\n- second item\n  - nested item\n- third item\n\n1. one\n2. two\n\n",
        "> A quotation that runs\n> over two lines.\n\n```cpp\nint main() { return a < b && c > d; }\n```\n\n",
        "| left | right | centre |\n|:-----|------:|:------:|\n| 1 | 2 | 3 |\n| four | five | six |\n\n",
        "Text with &copy; entities, <span>raw html</span>, a hard  \nbreak and ![a picture](p.png \"title\").\n\n---\n\n",
    };
    std::string text;
    text.reserve(bytes + 512);
    for (size_t i = 0; text.size() < bytes; ++i) text += sections[i % 5];
    return text;
}

template <typename Work>
double bestSeconds(int rounds, Work work) {
    double best = 1e30;
    for (int i = 0; i < rounds; ++i) {
        const auto start = Clock::now();
        work();
        best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    const double megabytes = argc > 1 ? std::atof(argv[1]) : 1.0;
    const std::string markdown = document(static_cast<size_t>(megabytes * 1024 * 1024));
    size_t ours = 0, theirs = 0;
    const double zev = bestSeconds(5, [&] { ours = markdownTextToHtml(markdown, "", "github").size(); });
    const double md4c = bestSeconds(5, [&] {
        std::string out;
        md_html(markdown.data(), static_cast<MD_SIZE>(markdown.size()),
                [](const MD_CHAR* text, MD_SIZE size, void* userdata) {
                    static_cast<std::string*>(userdata)->append(text, size);
                },
                &out,
                MD_FLAG_TABLES | MD_FLAG_STRIKETHROUGH | MD_FLAG_PERMISSIVEAUTOLINKS | MD_FLAG_UNDERLINE |
                    MD_FLAG_PERMISSIVEATXHEADERS,
                MD_HTML_FLAG_VERBATIM_ENTITIES);
        theirs = out.size();
    });
    std::printf("markdown input: %zu bytes\n", markdown.size());
    std::printf("mdsnippet: %.2f ms (%zu bytes of HTML)\n", zev * 1000, ours);
    std::printf("md_html:   %.2f ms (%zu bytes of HTML)\n", md4c * 1000, theirs);
    std::printf("ratio mdsnippet / md_html: %.2f\n", zev / md4c);
    return 0;
}
