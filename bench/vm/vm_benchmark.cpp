// Times the run loop on three programs compiled from ZEV source (a counted loop, recursive fib, a
// string-building loop) and the same programs in Lua 5.4 and Python 3, one after the other in this run,
// and prints the time ratios. The interpreters time their programs themselves (CPU seconds), so their
// start-up does not count; the machine's time is the CPU time of runFunction.
// Usage: bench_vm [scale [zev]]: scale 1 (default) = the full sizes; "zev" runs only the machine.
#include <ctime>
#include <locale>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "common/console_output.h"
#include "compiler/compiler.h"
#include "compiler/lexer.h"
#include "core/loaded_package.h"
#include "core/package_writer.h"
#include "core/opcodes.h"
#include "vm/virtual_machine.h"

namespace {

struct Workload {
    const char* name;
    int32_t n;
};

std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The seconds the interpreter reports for the program (its own clock, so start-up does not count), or a
// negative number when the interpreter is missing or failed.
double timeInterpreter(const std::string& command) {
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
    const std::clock_t start = std::clock();
    runFunction(machine, result, location);
    const double elapsed = static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
    shown = result.type == STRING && result.text.size() > 40 ? std::to_string(result.text.size()) + " bytes"
            : result.type == STRING                        ? result.text
                                                           : std::to_string(result.intValue);
    return elapsed;
}

}  // namespace

int main(int argc, char** argv) {
    const double scale = argc > 1 ? std::atof(argv[1]) : 1.0;
    const bool machineOnly = argc > 2 && std::string(argv[2]) == "zev";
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
    if (getenv("DUMP")) { const LoadedPackage& p = loadedPackages[probe.packageIndex];
      for (auto& f : p.functions) std::printf("fn %s entry %d\n", f.name.c_str(), f.entry_point);
      for (size_t pc = 0; pc < p.code.size();) { int w = p.code[pc]; int c = instructionOperandCount(w);
        std::printf("%4zu %-10s", pc, std::string(opcodeName(instructionOpcode(w))).c_str());
        for (int k = 1; k <= c && pc + k < p.code.size(); ++k) std::printf(" %d", p.code[pc + k]);
        std::printf("\n"); pc += c + 1; } return 0; }
    const Workload workloads[] = {{"countloop", static_cast<int32_t>(100000000 * scale)},
                                  {"fib", scale < 1.0 ? 24 : 32},
                                  {"build", static_cast<int32_t>(200000 * scale)}};
    std::printf("%-10s %10s %10s %10s %9s %9s  %s\n", "program", "zev s", "lua s", "python s", "zev/lua",
                "zev/py", "zev result");
    for (const Workload& workload : workloads) {
        std::string shown;
        const double zev = timeZev(workload, shown);
        const std::string arguments = std::string(" ") + workload.name + " " + std::to_string(workload.n);
        double lua = -1.0;
        double python = -1.0;
        if (!machineOnly) {
            lua = timeInterpreter("lua5.4 " + dir + "/programs.lua" + arguments);
            python = timeInterpreter("python3 " + dir + "/programs.py" + arguments);
        }
        std::printf("%-10s %10.3f %10.3f %10.3f %9.2f %9.2f  %s\n", workload.name, zev, lua, python,
                    lua > 0 ? zev / lua : 0.0, python > 0 ? zev / python : 0.0, shown.c_str());
    }
    return 0;
}
