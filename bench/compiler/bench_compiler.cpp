// Compiles a generated ZEV source of 10,000 lines and the same program, written in Lua, with Lua's own parser
// in this process (`luaL_loadbuffer`, which parses and generates Lua's bytecode); prints both rates in lines
// per second, the times they came from and their ratio. A package addresses at most 32768
// code words, so the ZEV source is cut into packages of 2,500 lines (four compilations per round); the Lua
// source is one file. Then compiles sources of several shapes at two sizes, the larger twice the smaller: a
// literal-heavy source, macro uses before a long token tail, uses of a macro over the expansion budget (each
// refused), many locals, many parameters and many globals. A time ratio near 2 means the compiler stays linear
// in that shape (near 4 would be quadratic). Last, compiles 1 and 8 MB of the generated functions, each in a
// child process, and prints its peak resident memory and its resident memory after the compile.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <ctime>
#include <lua.hpp>
#include <vector>

#include "bench/process_memory.h"
#include "child_process.h"
#include "common/console_output.h"
#include "common/free_memory.h"
#include "processor_time.h"
#include "compiler/compiler.h"
#include "compiler/lexer.h"
#include "core/package_writer.h"

namespace {

constexpr int targetLines = 10000;
constexpr int linesPerPackage = 2500;
constexpr int rounds = 25;

// One function of 18 lines in each language; the program repeats it with new names.
std::string zevFunction(int n)
{
    std::ostringstream out;
    out << "function f" << n << "(int a, int b)\n"
        << "int i;\n"
        << "double d;\n"
        << "string s;\n"
        << "d = 0;\n"
        << "for (i = 1, a)\n"
        << "  d = d + i * 2.5;\n"
        << "  if (d > 100) then\n"
        << "    s = s + \"big\";\n"
        << "  else\n"
        << "    s = s + \"small\" + " << n << ";\n"
        << "  endif\n"
        << "endfor\n"
        << "while (b > 0)\n"
        << "  b--;\n"
        << "endwhile\n"
        << "return d;\n"
        << "end\n";
    return out.str();
}

std::string luaFunction(int n)
{
    std::ostringstream out;
    out << "function f" << n << "(a, b)\n"
        << "local i\n"
        << "local d\n"
        << "local s = \"\"\n"
        << "d = 0\n"
        << "for i = 1, a do\n"
        << "  d = d + i * 2.5\n"
        << "  if d > 100 then\n"
        << "    s = s .. \"big\"\n"
        << "  else\n"
        << "    s = s .. \"small\" .. " << n << "\n"
        << "  end\n"
        << "end\n"
        << "while b > 0 do\n"
        << "  b = b - 1\n"
        << "end\n"
        << "return d\n"
        << "end\n";
    return out.str();
}

// The Lua program as one text; the ZEV program as packages of about linesPerPackage lines each.
std::vector<std::string> generate(bool lua, int& lines)
{
    std::vector<std::string> parts;
    lines = 0;
    int n = 0;
    while (lines + 18 <= targetLines) {
        std::string part = lua ? "" : "package bench" + std::to_string(parts.size()) + " \"generated\";\n";
        int partLines = lua ? 0 : 1;
        while (lines + partLines + 18 <= targetLines && (lua || partLines + 18 <= linesPerPackage)) {
            part += lua ? luaFunction(n) : zevFunction(n);
            partLines += 18;
            ++n;
        }
        lines += partLines;
        parts.push_back(std::move(part));
    }
    return parts;
}

bool compileZev(const std::string& source, bool showErrors = false)
{
    lastOutput.clear();
    compilePackage(tokenize(source), "");
    if (showErrors && compilerState.errorCount != 0) {
        const std::string log = consoleOutput.str();
        const size_t at = log.find("FATAL ERROR");
        std::cerr << log.substr(at == std::string::npos ? 0 : at, 300) << "\n";
    }
    consoleOutput.str("");
    return compilerState.errorCount == 0;
}

std::string literalHeavySource(int literals)
{
    std::string source = "package literals;\nfunction f()\nstring s;\n";
    for (int k = 0; k < literals; k += 10) {
        source += "s = \"t" + std::to_string(k) + "\"";
        for (int j = 1; j < 10; ++j) source += " + \"t" + std::to_string(k + j) + "\"";
        source += ";\n";
    }
    return source + "end\n";
}

// Uses of a one-line macro, then a tail of tokens that the top level passes over (stray ";").
std::string macroUsesBeforeTail(int scale)
{
    std::string source = "package tail;\nfunction f()\nint n;\nmacro bump()\nn = n + 1;\nendmacro\n";
    for (int k = 0; k < 1000 * scale; ++k) source += "bump();\n";
    source += "end\n";
    for (int k = 0; k < 100000 * scale; ++k) source += ";;\n";
    return source;
}

// A macro whose body is over the expansion budget, so that every use is refused; the body and the number of
// uses both grow with the scale.
std::string refusedMacroUses(int scale)
{
    std::string source = "package refused;\nfunction f()\nint n;\nmacro big()\n";
    for (int k = 0; k < 20001 * scale; ++k) source += "n = n + 1;\n";  // 6 tokens a line
    source += "endmacro\n";
    for (int k = 0; k < 1000 * scale; ++k) source += "big();\n";
    return source + "end\n";
}

std::string manyLocals(int scale)
{
    std::string source = "package locals;\nfunction f()\n";
    const int count = 3000 * scale;
    for (int k = 0; k < count; ++k) source += "int v" + std::to_string(k) + ";\n";
    return source + "v0 = v" + std::to_string(count - 1) + ";\nend\n";
}

// Parameters and globals are each declared and then set once.
std::string manyParameters(int scale)
{
    std::string source = "package parameters;\nfunction f(";
    const int count = 1000 * scale;
    for (int k = 0; k < count; ++k) source += (k == 0 ? "int p" : ", int p") + std::to_string(k);
    source += ")\n";
    for (int k = 0; k < count; ++k) source += "p" + std::to_string(k).append(" = 1;\n");
    return source + "end\n";
}

// A package holds at most 32767 bytes of globals, about 2,300 of them.
std::string manyGlobals(int scale)
{
    std::string source = "package globals;\n";
    const int count = 1000 * scale;
    for (int k = 0; k < count; ++k) source += "int g" + std::to_string(k) + ";\n";
    source += "function f()\n";
    for (int k = 0; k < count; ++k) source += "g" + std::to_string(k).append(" = 1;\n");
    return source + "end\n";
}

// The generated functions, as one source of about the size in MB (a package past the code limit: "Package too
// large", as a large source pasted into ZEV_Compile gives).
std::string largeSource(int megabytes)
{
    std::string source = "package large \"generated\";\n";
    for (int n = 0; source.size() < static_cast<size_t>(megabytes) * 1000000; ++n) source += zevFunction(n);
    return source;
}

struct MemoryFigures {
    double peakMegabytes = 0;
    double afterMegabytes = 0;
};

// The peak resident memory of a child that compiles the source, and its resident memory after the compile, once
// the console is read and emptied as ZEV_GetConsolleOutput empties it.
bool measureMemory(const std::string& source, MemoryFigures& figures)
{
    return measureInChild(figures, [&](MemoryFigures& measured) {
        lastOutput.clear();
        compilePackage(tokenize(source), "");
        std::string answer = consoleOutput.str();
        std::string().swap(answer);
        clearConsoleOutput();
        returnFreeMemory();
        measured.peakMegabytes = static_cast<double>(benchmemory::peakKb()) / 1024.0;
        measured.afterMegabytes = static_cast<double>(benchmemory::residentKb()) / 1024.0;
        return true;
    });
}

struct GrowthShape {
    const char* name;
    std::string (*source)(int scale);
    bool compiles;  // false where the source is refused by design (the refused macro uses)
};

const GrowthShape growthShapes[] = {
    {"macro uses before a 200,000-token tail (1,000 uses)", macroUsesBeforeTail, true},
    {"refused macro uses (1,000 uses of a 120,007-token body)", refusedMacroUses, false},
    {"locals (3,000)", manyLocals, true},
    {"parameters (1,000)", manyParameters, true},
    {"globals (1,000)", manyGlobals, true},
};

}  // namespace

int main(int argc, char** argv)
{
    setFormat("TM");  // no progress lines from the package writer
    setDebugLevel(0);

    int zevLines = 0, luaLines = 0;
    const std::vector<std::string> zevParts = generate(false, zevLines);
    const std::string luaSource = generate(true, luaLines).front();
    for (const std::string& part : zevParts)
        if (!compileZev(part, true)) {
            std::cerr << "the generated ZEV source does not compile\n";
            return 1;
        }
    lua_State* lua = luaL_newstate();
    const auto parseLua = [&] {
        const int status = luaL_loadbuffer(lua, luaSource.data(), luaSource.size(), "generated");
        lua_settop(lua, 0);
        return status == LUA_OK;
    };
    if (!parseLua()) {
        std::cerr << "Lua's parser refused the generated Lua source\n";
        lua_close(lua);
        return 1;
    }
    // "bench_compiler profile zev|lua N": only one side, N rounds, for a profiler or a counter of cycles.
    if (argc == 4 && std::string(argv[1]) == "profile") {
        const bool zev = std::string(argv[2]) == "zev";
        for (int round = std::atoi(argv[3]); round > 0; --round)
            if (zev)
                for (const std::string& part : zevParts) compileZev(part);
            else
                parseLua();
        lua_close(lua);
        return 0;
    }

    // The two take turns, so that a busy moment of the machine costs both alike; the best round of each counts.
    double zevTime = 1e30, luaTime = 1e30;
    for (int round = 0; round < rounds; ++round) {
        zevTime = std::min(zevTime, bestTime(1, [&] {
            for (const std::string& part : zevParts) compileZev(part);
        }));
        luaTime = std::min(luaTime, bestTime(1, [&] { parseLua(); }));
    }
    lua_close(lua);

    const double zevRate = zevLines / zevTime;
    const double luaRate = luaLines / luaTime;
    std::printf("ZEV compiler: %d lines (%zu packages) in %.4f s, %.0f lines/s\n", zevLines, zevParts.size(), zevTime,
                zevRate);
    std::printf("Lua parser:   %d lines in %.4f s, %.0f lines/s (luaL_loadbuffer, best of %d)\n", luaLines, luaTime,
                luaRate, rounds);
    std::printf("ratio ZEV time / Lua time: %.2f (goal: at most 2)\n", zevTime / luaTime);

    const std::string small = literalHeavySource(4000);
    const std::string large = literalHeavySource(8000);
    const double smallTime = bestTime(9, [&] { compileZev(small); });
    const double largeTime = bestTime(9, [&] { compileZev(large); });
    std::printf("literal-heavy: 4000 literals %.4f s, 8000 literals %.4f s, ratio %.2f (2 = linear)\n", smallTime,
                largeTime, largeTime / smallTime);

    for (const GrowthShape& shape : growthShapes) {
        const std::string once = shape.source(1);
        const std::string twice = shape.source(2);
        if (compileZev(once, shape.compiles) != shape.compiles || compileZev(twice, shape.compiles) != shape.compiles) {
            std::cerr << "the generated source for " << shape.name << " does not compile as it should\n";
            return 1;
        }
        const double onceTime = bestTime(7, [&] { compileZev(once); });
        const double twiceTime = bestTime(7, [&] { compileZev(twice); });
        std::printf("%s: %.4f s, twice the source %.4f s, ratio %.2f (2 = linear)\n", shape.name, onceTime,
                    twiceTime, twiceTime / onceTime);
    }

    for (const int megabytes : {1, 8}) {
        const std::string source = largeSource(megabytes);
        MemoryFigures figures;
        if (!measureMemory(source, figures)) {
            std::cerr << "the compile of " << megabytes << " MB failed\n";
            return 1;
        }
        std::printf("memory of a %.1f MB source in a child: peak %.0f MB, resident after the compile %.0f MB\n",
                    source.size() / 1e6, figures.peakMegabytes, figures.afterMegabytes);
    }
    return 0;
}
