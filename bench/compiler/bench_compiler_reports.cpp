// The compiler's time on sources that draw many reports or repeat `use` lines, each shape at two sizes; the
// figure is the ratio of the two times (2 = linear, 4 = quadratic):
// - errors: a function past the 32767-word code limit, then one undeclared name a line, as the plug-in
//   compiles it;
// - warnings: array initializers of texts into `array int`, one warning per text, as the plug-in compiles it;
// - uses: the same `use` line repeated, through ZEVcompiler's compile of a file (dependency database in a
//   scratch folder of its own under the working folder, removed at the end).
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "common/console_output.h"
#include "processor_time.h"
#include "compiler/compile_driver.h"
#include "compiler/compiler.h"
#include "compiler/compiler_state.h"
#include "compiler/lexer.h"
#include "core/package_writer.h"

namespace fs = std::filesystem;

namespace {

std::string repeated(const std::string& line, size_t bytes)
{
    std::string out;
    out.reserve(bytes + line.size());
    while (out.size() < bytes) out += line;
    return out;
}

std::string errorSource(size_t bytes)
{
    return "package errors;\nfunction f()\nint x;\n" + repeated("x = 1;\n", 70000) + repeated("x = zz;\n", bytes) +
           "end\n";
}

std::string warningSource(size_t bytes)
{
    std::string texts = "\"t\"";
    for (int k = 1; k < 100; ++k) texts += ",\"t\"";
    std::string source = "package warnings;\nfunction f()\n";
    for (int k = 0; source.size() < bytes; ++k) source += "array int a" + std::to_string(k) + " = {" + texts + "};\n";
    return source + "end\n";
}

void compileInPlugInForm(const std::string& source)
{
    lastOutput.clear();
    compilePackage(tokenize(source), "");
    consoleOutput.str("");
}

void writeText(const fs::path& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

void report(const char* shape, const char* unit, size_t small, size_t large, double smallTime, double largeTime)
{
    std::printf("%s: %zu %s %.4f s, %zu %s %.4f s, ratio %.2f (2 = linear)\n", shape, small, unit, smallTime, large,
                unit, largeTime, largeTime / smallTime);
}

}  // namespace

int main()
{
    setDebugLevel(0);

    const size_t errorBytes = 500000;
    const std::string errorsSmall = errorSource(errorBytes), errorsLarge = errorSource(2 * errorBytes);
    report("errors", "bytes", errorsSmall.size(), errorsLarge.size(),
           bestTime(15, [&] { compileInPlugInForm(errorsSmall); }),
           bestTime(15, [&] { compileInPlugInForm(errorsLarge); }));

    const size_t warningBytes = 480000;
    const std::string warningsSmall = warningSource(warningBytes), warningsLarge = warningSource(2 * warningBytes);
    report("warnings", "bytes", warningsSmall.size(), warningsLarge.size(),
           bestTime(15, [&] { compileInPlugInForm(warningsSmall); }),
           bestTime(15, [&] { compileInPlugInForm(warningsLarge); }));

    // ZEVcompiler's own steps: the used package is resolved through the database and loaded, then recorded.
    char folderTemplate[] = "bench-compiler-reports-XXXXXX";
    if (!::mkdtemp(folderTemplate)) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path folder = fs::absolute(folderTemplate);
    ::setenv("APPDATA", (folder / "appdata").c_str(), 1);
    setFormat("TM");  // diagnostics only, no progress lines
    std::ostringstream discarded;
    std::streambuf* standardOutput = std::cout.rdbuf(discarded.rdbuf());
    writeText(folder / "util.zev", "package util;\nfunction twice(int x)\nreturn x * 2;\nend\n");
    bool compiled = compileFile((folder / "util.zev").string(), (folder / "util.Lunq").string(), 0);
    const int uses = 100000;
    for (int times : {uses, 2 * uses}) {
        std::string source = "package app;\n";
        for (int k = 0; k < times; ++k) source += "use util;\n";
        writeText(folder / ("app" + std::to_string(times) + ".zev"), source + "function f()\nreturn twice(2);\nend\n");
    }
    double useTimes[2] = {};
    for (int k = 0; k < 2 && compiled; ++k) {
        const std::string input = (folder / ("app" + std::to_string(k == 0 ? uses : 2 * uses) + ".zev")).string();
        useTimes[k] = bestTime(15, [&] {
            compiled = compileFile(input, (folder / "app.Lunq").string(), 0) && compiled;
            discarded.str("");
        });
    }
    std::cout.rdbuf(standardOutput);
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    if (!compiled) {
        std::fprintf(stderr, "the use-line sources did not compile\n");
        return 1;
    }
    report("uses (ZEVcompiler)", "lines", uses, 2 * uses, useTimes[0], useTimes[1]);
    return 0;
}
