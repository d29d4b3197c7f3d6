// Memory of compiling a 1 MB source whose code passes the 32767-word limit, as the plug-in compiles it (the
// listing kept in the console text, the answer "Compilation errors: N" followed by that text), at debug levels
// 0 and 1. Each compile runs in a child process of its own, which reports its peak resident memory and the
// size of the answer; the figure is the ratio of level 1 to level 0 (the listing stops at "Package too
// large", so it stays near 1), several shapes of source.

#include <cstdio>
#include <string>

#include "common/console_output.h"
#include "compiler/compiler.h"
#include "compiler/lexer.h"
#include "core/package_writer.h"
#include "bench/process_memory.h"
#include "child_process.h"

namespace {

constexpr size_t sourceBytes = 1000000;

std::string repeated(const std::string& head, const std::string& line, const std::string& tail)
{
    std::string out = head;
    out.reserve(sourceBytes + line.size() + tail.size());
    while (out.size() < sourceBytes) out += line;
    return out + tail;
}

struct Shape {
    const char* name;
    std::string (*source)();
};

const Shape shapes[] = {
    {"print statements", [] { return repeated("package p;\nfunction f()\n", "print 'x';\n", "end\n"); }},
    {"assignments", [] { return repeated("package a;\nfunction f()\nint x;\n", "x = x + 1;\n", "end\n"); }},
    {"macro uses", [] {
         return repeated("package m;\nfunction f()\nint n;\nmacro bump()\nn = n + 1;\nendmacro\n", "bump();\n", "end\n");
     }},
};

struct Figures {
    double peakMegabytes = 0;
    double answerMegabytes = 0;
};

// Compiles in a child; false when the child failed.
bool measure(const Shape& shape, int level, Figures& figures)
{
    return measureInChild(figures, [&](Figures& measured) {
        setFormat("TM");  // no progress lines from the package writer
        setDebugLevel(level);
        lastOutput.clear();
        compilePackage(tokenize(shape.source()), "");
        const std::string answer = "Compilation errors: " + std::to_string(compilerState.errorCount) + "\n\n" +
                                   consoleOutput.str();
        measured = Figures{static_cast<double>(benchmemory::peakKb()) / 1024.0, static_cast<double>(answer.size()) / 1e6};
        return compilerState.errorCount > 0;
    });
}

}  // namespace

int main()
{
    for (const Shape& shape : shapes) {
        Figures level0, level1;
        if (!measure(shape, 0, level0) || !measure(shape, 1, level1)) {
            std::fprintf(stderr, "%s: the compile did not end in its range error\n", shape.name);
            return 1;
        }
        std::printf("%s, 1 MB past the code limit: level 0 %.0f MB (answer %.2f MB), level 1 %.0f MB (answer %.2f "
                    "MB), ratio %.2f\n",
                    shape.name, level0.peakMegabytes, level0.answerMegabytes, level1.peakMegabytes,
                    level1.answerMegabytes, level1.peakMegabytes / level0.peakMegabytes);
    }
    return 0;
}
