// Times the run loop on programs compiled from ZEV source (counted loops with bodies of several shapes, recursive
// fib, a string-building loop, a Collatz count, small functions of doubles) beside the same programs in Lua 5.4,
// run through liblua in this process, and prints for each the median time of several rounds of both, their
// ratio and the goal. The rounds alternate between
// the machine and Lua, so that a busy machine slows both alike. Python 3 (started through the shell; it
// times itself, so its start-up does not count) is added on request.
// Usage: bench_vm [scale [word...]]: scale 1 (default) = the full sizes; words: "zev" runs only the machine,
// "python" adds Python, "rounds=N" sets the rounds (default 5), a program name runs only that program.
#include <lua.hpp>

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

namespace {

struct Workload {
    const char* name;
    int32_t n;
    double goal;  // the ratio the machine should stay within (0: none)
};

std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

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

double timeZev(const Workload& workload, std::string& shown) {
    FunctionLocation location;
    if (!findFunctionByName(workload.name, location)) return -1.0;
    VirtualMachine machine;
    machine.reset();
    RuntimeValue argument(INTEGER);
    argument.intValue = workload.n;
    machine.push(argument);
    RuntimeValue result;
    const double start = cpuSeconds();
    runFunction(machine, result, location);
    const double elapsed = cpuSeconds() - start;
    shown = result.type == STRING && result.text.size() > 40 ? std::to_string(result.text.size()) + " bytes"
            : result.type == STRING                        ? result.text
                                                           : std::to_string(result.intValue);
    return elapsed;
}

// Calls programs[name](n) of the table programs.lua returned (kept in the registry at reference `programs`).
double timeLua(lua_State* lua, int programs, const Workload& workload, std::string& shown) {
    lua_rawgeti(lua, LUA_REGISTRYINDEX, programs);
    lua_getfield(lua, -1, workload.name);
    lua_pushinteger(lua, workload.n);
    const double start = cpuSeconds();
    const int status = lua_pcall(lua, 1, 1, 0);
    const double elapsed = cpuSeconds() - start;
    const char* text = lua_tostring(lua, -1);
    shown = text != nullptr ? text : "";
    lua_settop(lua, 0);
    return status == LUA_OK ? elapsed : -1.0;
}

// The median of the rounds that ran (negative when none did).
double median(std::vector<double> times) {
    times.erase(std::remove_if(times.begin(), times.end(), [](double t) { return t < 0; }), times.end());
    if (times.empty()) return -1.0;
    std::sort(times.begin(), times.end());
    const size_t half = times.size() / 2;
    return times.size() % 2 != 0 ? times[half] : (times[half - 1] + times[half]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    const double scale = argc > 1 ? std::atof(argv[1]) : 1.0;
    bool machineOnly = false;
    bool withPython = false;
    int rounds = 5;
    std::vector<std::string> chosen;
    for (int i = 2; i < argc; ++i) {
        const std::string word = argv[i];
        if (word == "zev") machineOnly = true;
        else if (word == "python") withPython = true;
        else if (word.rfind("rounds=", 0) == 0) rounds = std::max(1, std::atoi(word.c_str() + 7));
        else chosen.push_back(word);
    }
    const std::string dir = ZEV_BENCH_DIR;
    compilePackage(tokenize(readFile(dir + "/programs.zev")), "");
    if (compilerState.errorCount != 0) {
        std::cerr << consoleOutput.str();
        return 1;
    }
    FunctionLocation probe;
    if (!findFunctionByName("fib", probe)) {
        try {
            installPackage(lastOutput);  // the package text the compiler left
        } catch (const std::exception& error) {
            std::cerr << error.what() << "\n";
        }
    }
    if (!findFunctionByName("fib", probe)) {
        std::cerr << "The benchmark package was not installed:\n" << consoleOutput.str();
        return 1;
    }
    clearConsoleOutput();

    lua_State* lua = luaL_newstate();
    luaL_openlibs(lua);
    if (luaL_dofile(lua, (dir + "/programs.lua").c_str()) != LUA_OK || !lua_istable(lua, -1)) {
        std::cerr << "programs.lua did not load: " << (lua_tostring(lua, -1) ? lua_tostring(lua, -1) : "") << "\n";
        return 1;
    }
    const int programs = luaL_ref(lua, LUA_REGISTRYINDEX);

    // The string loop is quadratic in Lua (every s .. "ab" copies s), so it stays small.
    // addloop adds a local rather than a constant, so it shows what a loop body costs that does not run whole;
    // sumloop adds the counter, twoloop has two statements in its body, nestloop a loop of 1000 in a loop.
    const Workload workloads[] = {{"countloop", static_cast<int32_t>(100000000 * scale), 1.5},
                                  {"addloop", static_cast<int32_t>(100000000 * scale), 0.0},
                                  {"sumloop", static_cast<int32_t>(50000000 * scale), 0.0},
                                  {"twoloop", static_cast<int32_t>(100000000 * scale), 0.0},
                                  {"nestloop", static_cast<int32_t>(100000 * scale), 0.0},
                                  {"fib", scale < 1.0 ? 24 : 32, 1.5},
                                  {"build", static_cast<int32_t>(20000 * scale), 0.0},
                                  // while / repeat loops with an if on mod and an integer division
                                  {"collatz", static_cast<int32_t>(100000 * scale), 2.0},
                                  {"collatzodd", static_cast<int32_t>(100000 * scale), 2.0},
                                  // a small function of doubles called from a counted loop
                                  {"calls", static_cast<int32_t>(10000000 * scale), 2.0},
                                  {"callstwo", static_cast<int32_t>(10000000 * scale), 2.0}};
    std::printf("\nmedian of %d rounds, CPU seconds\n", rounds);
    std::printf("%-10s %10s %10s %10s %9s %6s %10s %9s  %s\n", "program", "n", "zev s", "lua s", "zev/lua", "goal",
                "python s", "zev/py", "zev result / lua result");
    for (const Workload& workload : workloads) {
        if (!chosen.empty() && std::find(chosen.begin(), chosen.end(), workload.name) == chosen.end()) continue;
        std::string zevShown;
        std::string luaShown;
        std::vector<double> zevTimes;
        std::vector<double> luaTimes;
        for (int round = 0; round < rounds; ++round) {
            zevTimes.push_back(timeZev(workload, zevShown));
            if (!machineOnly) luaTimes.push_back(timeLua(lua, programs, workload, luaShown));
        }
        const double zev = median(zevTimes);
        const double luaTime = median(luaTimes);
        double python = -1.0;
        if (withPython && !machineOnly)
            python = timePython("python3 " + dir + "/programs.py " + workload.name + " " + std::to_string(workload.n));
        char goal[16] = "-";
        if (workload.goal > 0) std::snprintf(goal, sizeof goal, "%.1f", workload.goal);
        // A long text shows as its size in bytes, Lua's as its length.
        const bool same = machineOnly || zevShown == luaShown || zevShown == luaShown + " bytes";
        std::printf("%-10s %10d %10.3f %10.3f %9.2f %6s %10.3f %9.2f  %s / %s%s\n", workload.name, workload.n, zev,
                    luaTime, luaTime > 0 ? zev / luaTime : 0.0, goal, python, python > 0 ? zev / python : 0.0,
                    zevShown.c_str(), luaShown.c_str(), same ? "" : "  RESULTS DIFFER");
    }
    lua_close(lua);
    return 0;
}
