// Times the run loop on programs compiled from ZEV source (counted loops with bodies of several shapes, recursive
// fib, a string-building loop, keyed and unkeyed arrays, a sieve, a Collatz count, small functions of doubles)
// beside the same programs in Lua 5.4, run through liblua in this process, and prints for each the median time of
// several rounds of both, the median of the rounds' ratios and the goal. The rounds alternate between the machine
// and Lua, so that a busy machine slows both alike. Python 3 (started through the shell; it times itself, so its start-up does not
// count) is added on request.
// Then, each in a fresh process of this program: the memory an unkeyed array of integers takes per element
// (beside a Lua table), the peak memory a 200 MB text returned by a function takes beside the text's size
// (stored into a variable, given to length, the run's own result), and EXPLODE of a text of 3-byte pieces beside
// Python's str.split, time and peak memory.
// The whole run keeps to one processor core (the one it starts on, or cpu=N), so that the machine and Lua of a
// pair run on the same core: the cores of a machine may differ in speed.
// Usage: bench_vm [scale [word...]]: scale 1 (default) = the full sizes; words: "zev" runs only the machine,
// "python" adds Python, "rounds=N" sets the rounds (default 5), "cpu=N" the core, a program name runs only that
// program.
#include <lua.hpp>

#include <malloc.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iostream>
#include <locale>
#include <sstream>
#include <string>
#include <vector>

#include "common/console_output.h"
#include "compiler/compiler.h"
#include "compiler/lexer.h"
#include "core/loaded_package.h"
#include "core/package_writer.h"
#include "vm/virtual_machine.h"
#include "bench/bench_package.h"
#include "bench/process_memory.h"

namespace {

struct Workload {
    const char* name;
    int32_t n;
    double goal;  // the ratio the machine should stay within (0: none)
    int32_t repeats = 1;  // calls a round times, for programs too short to time once; the time shown is one call's
};

double cpuSeconds() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

// The seconds Python reports for the program (its own clock, so start-up does not count), or a negative
// number when it is missing or failed.
double timePython(const std::string& command) {
    FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
    if (pipe == nullptr) return -1.0;
    char line[256] = {};
    const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
    const int status = pclose(pipe);
    if (!read || status != 0) return -1.0;
    std::istringstream fields(line);
    std::string result;
    double elapsed = -1.0;
    fields.imbue(std::locale::classic());
    fields >> result >> elapsed;
    return elapsed;
}

double runZev(const char* name, const RuntimeValue& argument, std::string& shown) {
    FunctionLocation location;
    if (!findFunctionByName(name, location)) return -1.0;
    VirtualMachine machine;
    machine.reset();
    machine.push(argument);
    RuntimeValue result;
    const double start = cpuSeconds();
    runFunction(machine, result, location);
    const double elapsed = cpuSeconds() - start;
    shown = result.type == STRING && result.text.size() > 40 ? std::to_string(result.text.size()) + " bytes"
            : result.type == STRING                        ? result.text
            : result.type == LONG                          ? std::to_string(result.longValue)
                                                           : std::to_string(result.intValue);
    return elapsed;
}

double timeZev(const Workload& workload, std::string& shown) {
    RuntimeValue argument(INTEGER);
    argument.intValue = workload.n;
    double total = 0.0;
    for (int32_t call = 0; call < workload.repeats; ++call) {
        const double elapsed = runZev(workload.name, argument, shown);
        if (elapsed < 0) return -1.0;
        total += elapsed;
    }
    return total / workload.repeats;
}

// Calls programs[name](n) of the table programs.lua returned (kept in the registry at reference `programs`).
double timeLua(lua_State* lua, int programs, const Workload& workload, std::string& shown) {
    double total = 0.0;
    for (int32_t call = 0; call < workload.repeats; ++call) {
        lua_rawgeti(lua, LUA_REGISTRYINDEX, programs);
        lua_getfield(lua, -1, workload.name);
        lua_pushinteger(lua, workload.n);
        const double start = cpuSeconds();
        const int status = lua_pcall(lua, 1, 1, 0);
        total += cpuSeconds() - start;
        const char* text = lua_tostring(lua, -1);
        shown = text != nullptr ? text : "";
        lua_settop(lua, 0);
        if (status != LUA_OK) return -1.0;
    }
    return total / workload.repeats;
}

// The median of the rounds that ran (negative: none did).
double median(std::vector<double> times) {
    times.erase(std::remove_if(times.begin(), times.end(), [](double t) { return t < 0; }), times.end());
    if (times.empty()) return -1.0;
    std::sort(times.begin(), times.end());
    const size_t middle = times.size() / 2;
    return times.size() % 2 == 1 ? times[middle] : (times[middle - 1] + times[middle]) / 2;
}

// A text of n pieces "ab" joined by commas, as programs.py builds it.
std::string commaText(int32_t n) {
    std::string text;
    text.reserve(static_cast<size_t>(n) * 3);
    for (int32_t i = 0; i < n; ++i) text += i == 0 ? "ab" : ",ab";
    return text;
}

// The measurements that need a fresh process: their output line is read back by the parent.
//   filled zev|lua n: "<elements> <KB the array added to the peak>"; pieces n: "<elements> <seconds> <peak KB>";
//   text program n: "<result> <KB the run added to the peak>"
int runChild(lua_State* lua, int programs, const std::vector<std::string>& words) {
    const std::string what = words.size() > 1 ? words[1] : "";
    const int32_t n = words.size() > 2 ? std::atoi(words[2].c_str()) : 0;
    if (what == "filled") {
        const long before = benchmemory::residentKb();
        std::string shown;
        if (words.size() > 3 && words[3] == "lua") {
            lua_rawgeti(lua, LUA_REGISTRYINDEX, programs);
            lua_getfield(lua, -1, "filled");
            lua_pushinteger(lua, n);
            if (lua_pcall(lua, 1, 1, 0) != LUA_OK) return 1;
            shown = lua_tostring(lua, -1) != nullptr ? lua_tostring(lua, -1) : "";
            lua_settop(lua, 0);
        } else {
            RuntimeValue argument(INTEGER);
            argument.intValue = n;
            if (runZev("filled", argument, shown) < 0) return 1;
        }
        std::printf("\n%s %ld\n", shown.c_str(), benchmemory::peakKb() - before);
        return 0;
    }
    if (what == "text" && words.size() > 3) {
        const long before = benchmemory::residentKb();
        RuntimeValue argument(INTEGER);
        argument.intValue = std::atoi(words[3].c_str());
        std::string shown;
        if (runZev(words[2].c_str(), argument, shown) < 0) return 1;
        std::printf("\n%s %ld\n", shown.c_str(), benchmemory::peakKb() - before);
        return 0;
    }
    if (what == "pieces") {
        RuntimeValue text(STRING);
        text.text = commaText(n);
        std::string shown;
        const double elapsed = runZev("pieces", text, shown);
        std::printf("\n%s %.6f %ld\n", shown.c_str(), elapsed, benchmemory::peakKb());
        return 0;
    }
    return 1;
}

// This program's file, for the fresh processes (the shell's /proc/self is the shell).
std::string ownPath() {
    char path[4096] = {};
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    return length > 0 ? std::string(path, static_cast<size_t>(length)) : std::string();
}

// The last line a command prints, split into words (empty when it failed).
std::vector<std::string> commandWords(const std::string& command) {
    FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
    if (pipe == nullptr) return {};
    std::string line;
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
        if (buffer[0] != '\n') line = buffer;
    const int status = pclose(pipe);
    if (line.empty() || status != 0) return {};
    std::istringstream fields(line);
    fields.imbue(std::locale::classic());
    std::vector<std::string> words;
    for (std::string word; fields >> word;) words.push_back(word);
    return words;
}

double wordNumber(const std::vector<std::string>& words, size_t i) {
    return i < words.size() ? std::strtod(words[i].c_str(), nullptr) : -1.0;
}

void printMemoryRows(const std::string& self, double scale, bool machineOnly, int rounds) {
    const auto elements = static_cast<int32_t>(5000000 * scale);
    const std::string sizeText = std::to_string(elements);
    std::vector<double> zevBytes;
    std::vector<double> luaBytes;
    for (int round = 0; round < std::min(rounds, 3); ++round) {
        const auto zev = commandWords(self + " child filled " + sizeText + " zev");
        if (zev.size() == 2) zevBytes.push_back(wordNumber(zev, 1) * 1024.0 / elements);
        if (machineOnly) continue;
        const auto lua = commandWords(self + " child filled " + sizeText + " lua");
        if (lua.size() == 2) luaBytes.push_back(wordNumber(lua, 1) * 1024.0 / elements);
    }
    std::printf("\nmemory of an unkeyed array of %d integers (peak growth of a fresh process), bytes an element\n",
                elements);
    std::printf("zev %.1f   lua %.1f   goal zev <= 64\n", median(zevBytes), median(luaBytes));

    // A big text returned by a function: the peak growth of a fresh process beside the text's size.
    const auto textBytes = static_cast<int32_t>(200000000 * std::min(scale, 5.0));
    std::printf("\nbig texts through the machine, a text of %.0f MB (peak growth of a fresh process over the text)\n",
                textBytes / 1e6);
    const struct {
        const char* program;
        const char* shape;
    } textRows[] = {{"storedtext", "t = f(), f returning its local text"},
                    {"lengthtext", "length(f())"},
                    {"bigtext", "the run's result, returning a local"}};
    for (const auto& row : textRows) {
        std::vector<double> peaks;
        std::string shown;
        for (int round = 0; round < std::min(rounds, 3); ++round) {
            const auto words = commandWords(self + " child text " + row.program + " " + std::to_string(textBytes));
            // The result shown, then the peak: a text result is shown as "<size> bytes".
            if (words.size() >= 2) {
                shown = words[0];
                peaks.push_back(wordNumber(words, words.size() - 1) * 1024.0 / textBytes);
            }
        }
        std::printf("%-38s %.2f times the text   goal <= 2.2  (%s bytes)\n", row.shape, median(peaks),
                    shown.c_str());
    }

    std::vector<double> zevTimes;
    std::vector<double> zevPeaks;
    std::vector<double> pyTimes;
    std::vector<double> pyPeaks;
    std::string zevCount;
    std::string pyCount;
    for (int round = 0; round < std::min(rounds, 3); ++round) {
        const auto zev = commandWords(self + " child pieces " + sizeText);
        if (zev.size() == 3) {
            zevCount = zev[0];
            zevTimes.push_back(wordNumber(zev, 1));
            zevPeaks.push_back(wordNumber(zev, 2) / 1024.0);
        }
        if (machineOnly) continue;
        const auto py = commandWords(std::string("python3 ") + ZEV_BENCH_DIR + "/programs.py pieces " + sizeText);
        if (py.size() == 3) {
            pyCount = py[0];
            pyTimes.push_back(wordNumber(py, 1));
            pyPeaks.push_back(wordNumber(py, 2) / 1024.0);
        }
    }
    const double zt = median(zevTimes);
    const double pt = median(pyTimes);
    const double zm = median(zevPeaks);
    const double pm = median(pyPeaks);
    std::printf("\nexplode of a %.1f MB text into %d pieces beside Python's str.split (peak of the whole process)\n",
                elements * 3.0 / 1e6, elements);
    std::printf("zev %.3f s %.0f MB   python %.3f s %.0f MB   time %.2f  memory %.2f  goal <= 2.0 each  (%s / %s)\n",
                zt, zm, pt, pm, pt > 0 ? zt / pt : 0.0, pm > 0 ? zm / pm : 0.0, zevCount.c_str(), pyCount.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    bool machineOnly = false;
    bool withPython = false;
    int rounds = 5;
    int core = -1;
    std::vector<std::string> chosen;
    for (int i = 2; i < argc && !(argc > 1 && std::string(argv[1]) == "child"); ++i) {
        const std::string word = argv[i];
        if (word == "zev") machineOnly = true;
        else if (word == "python") withPython = true;
        else if (word.rfind("rounds=", 0) == 0) rounds = std::max(1, std::atoi(word.c_str() + 7));
        else if (word.rfind("cpu=", 0) == 0) core = std::atoi(word.c_str() + 4);
        else chosen.push_back(word);
    }
    const bool child = argc > 1 && std::string(argv[1]) == "child";
    if (!child) {
        // The allocator keeps freed memory for the next call: else whether a short program's arrays land on
        // pages already touched depends on where the programs before it left the heap, and the keyed rows
        // vary by half from one build to another. The memory rows run in fresh processes, without this.
        mallopt(M_TRIM_THRESHOLD, 256 << 20);
        mallopt(M_MMAP_THRESHOLD, 4 << 20);
        if (core < 0) core = sched_getcpu();
        cpu_set_t cores;
        CPU_ZERO(&cores);
        if (core >= 0) CPU_SET(core, &cores);
        if (core < 0 || sched_setaffinity(0, sizeof cores, &cores) != 0) core = -1;
    }
    const double scale = child ? 1.0 : argc > 1 ? std::atof(argv[1]) : 1.0;
    const std::string dir = ZEV_BENCH_DIR;
    if (!installBenchmarkPackage(dir + "/programs.zev", "fib")) return 1;
    clearConsoleOutput();

    lua_State* lua = luaL_newstate();
    luaL_openlibs(lua);
    if (luaL_dofile(lua, (dir + "/programs.lua").c_str()) != LUA_OK || !lua_istable(lua, -1)) {
        std::cerr << "programs.lua did not load: " << (lua_tostring(lua, -1) ? lua_tostring(lua, -1) : "") << "\n";
        return 1;
    }
    const int programs = luaL_ref(lua, LUA_REGISTRYINDEX);
    if (child) {
        const int status = runChild(lua, programs, std::vector<std::string>(argv + 1, argv + argc));
        lua_close(lua);
        return status;
    }

    // The string loop is quadratic in Lua (every s .. "ab" copies s), so it stays small.
    // addloop adds a local rather than a constant, so it shows what a loop body costs that does not run whole;
    // sumloop adds the counter, twoloop has two statements in its body, nestloop a loop of 1000 in a loop.
    const Workload workloads[] = {{"countloop", static_cast<int32_t>(100000000 * scale), 1.5},
                                  {"addloop", static_cast<int32_t>(100000000 * scale), 1.3},
                                  {"sumloop", static_cast<int32_t>(50000000 * scale), 1.3},
                                  {"twoloop", static_cast<int32_t>(100000000 * scale), 1.3},
                                  {"nestloop", static_cast<int32_t>(100000 * scale), 1.3},
                                  {"fib", scale < 1.0 ? 24 : 32, 1.5},
                                  {"build", static_cast<int32_t>(20000 * scale), 0.0},
                                  {"keyed", static_cast<int32_t>(10000 * scale), 3.0, 100},
                                  {"keyed", static_cast<int32_t>(40000 * scale), 3.0, 25},
                                  {"unkeyed", static_cast<int32_t>(2000000 * scale), 2.0},
                                  {"sieve", static_cast<int32_t>(2000000 * scale), 2.0},
                                  // while / repeat loops with an if on mod and an integer division
                                  {"collatz", static_cast<int32_t>(100000 * scale), 1.3},
                                  {"collatzodd", static_cast<int32_t>(100000 * scale), 1.3},
                                  // a small function of doubles called from a counted loop
                                  {"calls", static_cast<int32_t>(10000000 * scale), 1.3},
                                  {"callstwo", static_cast<int32_t>(10000000 * scale), 1.3},
                                  // ordinary programs: an array loop, a helper with a local and an if, a text
                                  // helper, a long sum, a callee with a local
                                  {"arrayloop", static_cast<int32_t>(20000 * scale), 1.5},
                                  {"helperloop", static_cast<int32_t>(5000000 * scale), 1.5},
                                  {"texthelper", static_cast<int32_t>(2000000 * scale), 1.5},
                                  {"longsum", static_cast<int32_t>(100000000 * scale), 1.5},
                                  {"callslocal", static_cast<int32_t>(10000000 * scale), 1.5}};
    std::printf("\nmedian of %d rounds, CPU seconds, on core %d; zev/lua: the median of the rounds' ratios\n", rounds,
                core);
    std::printf("%-10s %10s %10s %10s %9s %6s", "program", "n", "zev s", "lua s", "zev/lua", "goal");
    if (withPython) std::printf(" %10s %9s", "python s", "zev/py");
    std::printf("  %s\n", "zev result / lua result");
    double keyedTimes[2] = {-1.0, -1.0};  // the keyed rows at n and 4n: time must grow about linearly
    int keyedRows = 0;
    for (const Workload& workload : workloads) {
        if (!chosen.empty() && std::find(chosen.begin(), chosen.end(), workload.name) == chosen.end()) continue;
        std::string zevShown;
        std::string luaShown;
        std::vector<double> zevTimes;
        std::vector<double> luaTimes;
        // The ratio is the median of each round's pair, run one after the other: a spell in which the machine
        // is slower then slows both of the pair rather than the rounds of one side only.
        std::vector<double> ratios;
        for (int round = 0; round < rounds; ++round) {
            zevTimes.push_back(timeZev(workload, zevShown));
            if (machineOnly) continue;
            luaTimes.push_back(timeLua(lua, programs, workload, luaShown));
            if (zevTimes.back() >= 0 && luaTimes.back() > 0) ratios.push_back(zevTimes.back() / luaTimes.back());
        }
        const double zev = median(zevTimes);
        const double luaTime = median(luaTimes);
        const double ratio = median(ratios);
        char goal[16] = "-";
        if (workload.goal > 0) std::snprintf(goal, sizeof goal, "%.1f", workload.goal);
        std::printf("%-10s %10d %10.4f %10.4f %9.2f %6s", workload.name, workload.n, zev, luaTime,
                    ratio > 0 ? ratio : 0.0, goal);
        if (withPython) {
            const double python =
                machineOnly ? -1.0
                            : timePython("python3 " + dir + "/programs.py " + workload.name + " " +
                                         std::to_string(workload.n));
            std::printf(" %10.3f %9.2f", python, python > 0 ? zev / python : 0.0);
        }
        // A long text shows as its size in bytes, Lua's as its length.
        const bool same = machineOnly || zevShown == luaShown || zevShown == luaShown + " bytes";
        std::printf("  %s / %s%s\n", zevShown.c_str(), luaShown.c_str(), same ? "" : "  RESULTS DIFFER");
        if (std::string(workload.name) == "keyed" && keyedRows < 2) keyedTimes[keyedRows++] = zev;
    }
    if (keyedRows == 2 && keyedTimes[0] > 0)
        std::printf("keyed arrays, 4x n: %.4f s / %.4f s = %.2fx the time (goal <= 5.0)\n", keyedTimes[1],
                    keyedTimes[0], keyedTimes[1] / keyedTimes[0]);
    if (chosen.empty() || std::find(chosen.begin(), chosen.end(), "memory") != chosen.end())
        printMemoryRows(ownPath(), scale, machineOnly, rounds);
    lua_close(lua);
    return 0;
}
