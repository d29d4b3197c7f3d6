// Macro uses that multiply, as the plug-in compiles them (the answer "Compilation errors: N" followed by the
// console text), each shape at two sizes, the larger twice the smaller:
// - geometric: m0 is ";" and each m(i) uses m(i-1) twice, up to m13 (73,720 tokens a use, under the limit of one
//   use), then one line "m13();" after the other;
// - flat: one macro of B tokens used B times (B x B tokens read in);
// - long literal, long name, long number: m0 holds a literal of 5,000 bytes, is named with 20,000 letters, or
//   holds a number of 50,000 digits, and m(i) uses m(i-1) twice up to m10, then a few lines "m10();" (the
//   bytes the uses read in are bounded as their tokens are).
// Each compile runs in a child process of its own (three times, the best time counts), which reports its processor time, its peak resident memory,
// its resident memory after the compile and the size of the answer. The figures are the ratio of the two times
// (2 is linear) and the memory of each size.

#include <cstdio>
#include <string>

#include "common/console_output.h"
#include "common/free_memory.h"
#include "compiler/compiler.h"
#include "compiler/lexer.h"
#include "core/package_writer.h"
#include "bench/process_memory.h"
#include "child_process.h"
#include "processor_time.h"

namespace {

std::string repeated(const std::string& piece, int times)
{
    std::string out;
    out.reserve(piece.size() * static_cast<size_t>(times));
    for (int k = 0; k < times; ++k) out += piece;
    return out;
}

std::string geometric(int lines)
{
    std::string source = "package g;\nfunction f()\nmacro m0()\n;\nendmacro\n";
    for (int k = 1; k <= 13; ++k) {
        std::string inner = "m";
        inner += std::to_string(k - 1);
        inner += "();";
        source += "macro m";
        source += std::to_string(k);
        source += "()\n";
        source += inner;
        source += " ";
        source += inner;
        source += "\nendmacro\n";
    }
    return source + repeated("m13();\n", lines) + "end\n";
}

// A body of B empty statements used B times: B x B tokens read in, no code.
std::string flat(int tokens)
{
    return "package f;\nfunction f()\nmacro pass()\n" + repeated(";", tokens) + "\nendmacro\n" +
           repeated("pass();\n", tokens) + "end\n";
}

// m0 holds one statement, each m(i) uses m(i-1) twice up to m10 (1,024 uses of m0 a use of m10), then uses of
// m10: a few kB of source whose uses read in the one long token of m0's body, or m0's long name, again and again.
std::string doubling(const std::string& firstName, const std::string& firstBody, int uses)
{
    std::string source = "package d;\nfunction f()\nstring t;\ndouble n;\nmacro " + firstName + "()\n" + firstBody +
                         "\nendmacro\n";
    for (int k = 1; k <= 10; ++k) {
        const std::string inner = (k == 1 ? firstName : "m" + std::to_string(k - 1)) + "();";
        source += "macro m" + std::to_string(k) + "()\n" + inner + " " + inner + "\nendmacro\n";
    }
    return source + repeated("m10();\n", uses) + "end\n";
}

// A literal of the size in m0, 25 uses of m10.
std::string longLiteral(int bytes) { return doubling("m0", "t = \"" + std::string(bytes, 'x') + "\";", 25); }
// m0 named with the size in letters, 5 uses of m10.
std::string longName(int letters) { return doubling(std::string(letters, 'q'), "t = \"a\";", 5); }
// A number of the size in digits in m0, 100 uses of m10.
std::string longNumber(int digits) { return doubling("m0", "n = " + std::string(digits, '7') + ";", 100); }

struct Shape {
    const char* name;
    std::string (*source)(int size);
    int size;  // the smaller size; the larger is twice it
    const char* unit;
};

const Shape shapes[] = {
    {"geometric (m13 a line)", geometric, 250, "lines"},
    {"flat (B tokens used B times)", flat, 4000, "tokens"},
    {"long literal in m0 (25 uses of m10)", longLiteral, 5000, "bytes"},
    {"long name of m0 (5 uses of m10)", longName, 20000, "letters"},
    {"long number in m0 (100 uses of m10)", longNumber, 50000, "digits"},
};

struct Figures {
    double seconds = 0;
    double peakMegabytes = 0;
    double afterMegabytes = 0;
    double answerMegabytes = 0;
    int32_t errors = 0;
};

// Compiles in a child; false when the child failed.
bool measure(const std::string& source, int level, Figures& figures)
{
    return measureInChild(figures, [&](Figures& measured) {
        setFormat("TM");  // no progress lines from the package writer
        setDebugLevel(level);
        lastOutput.clear();
        std::string answer;
        measured.seconds = bestTime(1, [&] {
            compilePackage(tokenize(source), "");
            answer = "Compilation errors: " + std::to_string(compilerState.errorCount) + "\n\n";
            answer += consoleOutput.str();
        });
        measured.answerMegabytes = static_cast<double>(answer.size()) / 1e6;
        // What the compiler itself keeps: the answer and the console handed out and emptied.
        std::string().swap(answer);
        clearConsoleOutput();
        returnFreeMemory();  // as ZEV_GetConsolleOutput does once it has emptied the console
        measured.peakMegabytes = static_cast<double>(benchmemory::peakKb()) / 1024.0;
        measured.afterMegabytes = static_cast<double>(benchmemory::residentKb()) / 1024.0;
        measured.errors = compilerState.errorCount;
        return true;
    });
}

}  // namespace

int main()
{
    for (const Shape& shape : shapes) {
        for (const int level : {0, 1}) {
            Figures small, large;
            const std::string smallSource = shape.source(shape.size), largeSource = shape.source(2 * shape.size);
            // The best time of three children each (the memory is the same in every run).
            for (int round = 0; round < 3; ++round) {
                Figures smallRun, largeRun;
                if (!measure(smallSource, level, smallRun) || !measure(largeSource, level, largeRun)) {
                    std::fprintf(stderr, "%s: a compile failed\n", shape.name);
                    return 1;
                }
                if (round == 0 || smallRun.seconds < small.seconds) small = smallRun;
                if (round == 0 || largeRun.seconds < large.seconds) large = largeRun;
            }
            std::printf("%s, level %d, %d and %d %s (%.1f and %.1f kB): time ratio %.2f (%.3f s and %.3f s), peak "
                        "%.0f and %.0f MB, after the compile %.0f and %.0f MB, answer %.2f and %.2f MB, %d and %d "
                        "errors\n",
                        shape.name, level, shape.size, 2 * shape.size, shape.unit, smallSource.size() / 1e3,
                        largeSource.size() / 1e3, large.seconds / small.seconds, small.seconds, large.seconds,
                        small.peakMegabytes, large.peakMegabytes, small.afterMegabytes, large.afterMegabytes,
                        small.answerMegabytes, large.answerMegabytes, small.errors, large.errors);
        }
    }
    return 0;
}
