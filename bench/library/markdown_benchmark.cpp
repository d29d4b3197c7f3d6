// bench_markdown [MEGABYTES]: mdsnippet's work (a fresh page builder and engine rendering a fragment) on a
// generated document of about 1 MB, beside md4c's own md_html of the same text with the same extensions. Both
// run in this process, one after the other; the ratio is what to compare between builds.
// bench_markdown slow: one rendering of each input whose time the parser itself makes grow faster than its
// size (the figures the README names), beside md_html of the same text; about two minutes in all.
#include <md4c-html.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <functional>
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

std::string repeated(const std::string& piece, size_t times) {
    std::string text;
    text.reserve(piece.size() * times);
    for (size_t i = 0; i < times; ++i) text += piece;
    return text;
}

// A text that defines a link reference, so that md4c looks each bracket pair up as a possible reference.
const std::string referenceDefinition = "[r]: http://example.org/\n\n";

struct SlowInput {
    const char* name;
    std::string markdown;
};

struct Timing {
    double wall = 0;
    double processor = 0;  // this thread's processor time: what a loaded machine changes least
};

double threadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

Timing timed(const std::function<void()>& work) {
    const auto start = Clock::now();
    const double startProcessor = threadSeconds();
    work();
    return {std::chrono::duration<double>(Clock::now() - start).count(), threadSeconds() - startProcessor};
}

std::string md4cHtml(const std::string& markdown) {
    std::string out;
    md_html(markdown.data(), static_cast<MD_SIZE>(markdown.size()),
            [](const MD_CHAR* text, MD_SIZE size, void* userdata) {
                static_cast<std::string*>(userdata)->append(text, size);
            },
            &out,
            MD_FLAG_TABLES | MD_FLAG_STRIKETHROUGH | MD_FLAG_PERMISSIVEAUTOLINKS | MD_FLAG_UNDERLINE |
                MD_FLAG_PERMISSIVEATXHEADERS,
            MD_HTML_FLAG_VERBATIM_ENTITIES);
    return out;
}

int slowInputs() {
    const std::string longTarget = "http://example.org/" + std::string(2000, 'a');
    const SlowInput inputs[] = {
        {"nested image openers ![ x 12,500 then ] x 12,500, with a reference",
         referenceDefinition + repeated("![", 12500) + std::string(12500, ']')},
        {"nested image openers ![ x 25,000 then ] x 25,000, with a reference",
         referenceDefinition + repeated("![", 25000) + std::string(25000, ']')},
        {"brackets [ x 50,000 then ] x 50,000, with a reference",
         referenceDefinition + std::string(50000, '[') + std::string(50000, ']')},
        {"www._ repeated to 250 kB", repeated("www._", 50000)},
        {"autolinks www.a.b in one paragraph to 1.6 MB", repeated("www.a.b ", 200000)},
        {"a reference link with a 2 kB target used 250,000 bytes' worth of times",
         "[r]: " + longTarget + "\n\n" + repeated("[r]", 250000 / 3)},
    };
    for (const SlowInput& input : inputs) {
        std::string outcome;
        const Timing zev = timed([&] {
            try {
                outcome = std::to_string(markdownTextToHtml(input.markdown, "", "github").size()) + " bytes of HTML";
            } catch (const std::exception& error) {
                outcome = error.what();
            }
        });
        size_t theirs = 0;
        const Timing md4c = timed([&] { theirs = md4cHtml(input.markdown).size(); });
        std::printf("%s (%zu bytes): mdsnippet %.2f s (processor %.2f s; %s), md_html %.2f s (processor %.2f s; "
                    "%zu bytes)\n",
                    input.name, input.markdown.size(), zev.wall, zev.processor, outcome.substr(0, 60).c_str(),
                    md4c.wall, md4c.processor, theirs);
        std::fflush(stdout);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "slow") return slowInputs();
    const double megabytes = argc > 1 ? std::atof(argv[1]) : 1.0;
    const std::string markdown = document(static_cast<size_t>(megabytes * 1024 * 1024));
    size_t ours = 0, theirs = 0;
    const double zev = bestSeconds(5, [&] { ours = markdownTextToHtml(markdown, "", "github").size(); });
    const double md4c = bestSeconds(5, [&] { theirs = md4cHtml(markdown).size(); });
    std::printf("markdown input: %zu bytes\n", markdown.size());
    std::printf("mdsnippet: %.2f ms (%zu bytes of HTML)\n", zev * 1000, ours);
    std::printf("md_html:   %.2f ms (%zu bytes of HTML)\n", md4c * 1000, theirs);
    std::printf("ratio mdsnippet / md_html: %.2f\n", zev / md4c);
    return 0;
}
