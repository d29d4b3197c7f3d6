// ZEVcompiler: compiles one ZEV source file into a .Lunq package file.
#include <iostream>
#include <string>
#include <vector>

#include "compiler/command_line.h"

int main(int argc, char** argv) {
    try {
        return runCompilerCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const std::exception& e) {
        std::cerr << "Error: " << e.what() << "\n";
    } catch (...) {
        std::cerr << "Error: unexpected failure\n";
    }
    return 1;
}
