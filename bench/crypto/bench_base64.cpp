// Times base64_encode (option 0: lines of 72) and base64_decode of 16 MB through the machine, and coreutils
// `base64 -w 72` and `base64 -d` on the same bytes, one after the other in this run, and prints the ratios.
// The machine's time is the wall time of runFunction; coreutils' is the wall time of the whole command.
// Usage: bench_base64 [megabytes]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <unistd.h>

#include "common/console_output.h"
#include "compiler/compiler.h"
#include "compiler/lexer.h"
#include "core/loaded_package.h"
#include "core/package_writer.h"
#include "vm/virtual_machine.h"

namespace {

// The functions only hand their argument to the built-in, so a run measures little else. Their
// names are looked up as strings, "encode" and "decode", in main and must stay the same in both
// places.
const char* const source = R"zev(package bench_base64;
function encode(string s)
  return base64_encode(s);
end
function decode(string s)
  return base64_decode(s);
end
)zev";

double seconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Returns wall seconds, or -1.0 with the output untouched when the function is not found. Each
// call has a machine of its own, so the decode run starts with nothing left from the encode run.
double runZev(const char* name, const std::string& input, std::string& output) {
    FunctionLocation location;
    if (!findFunctionByName(name, location)) return -1.0;
    VirtualMachine machine;
    machine.reset();
    RuntimeValue argument(STRING);
    argument.text = input;
    machine.push(argument);
    RuntimeValue result;
    // The argument is already copied and pushed here, and the result is moved out only after the
    // clock is read, so neither counts.
    const auto start = std::chrono::steady_clock::now();
    runFunction(machine, result, location);
    const double elapsed = seconds(start);
    output = std::move(result.text);
    return elapsed;
}

void writeFile(const std::string& path, const std::string& bytes) {
    // The unnamed stream is destroyed at the end of the statement, which closes the file, so a
    // command started next reads all of it.
    std::ofstream(path, std::ios::binary) << bytes;
}

// The time includes starting the shell and the tool and its file reading and writing. A non-zero
// status gives -1.0, which the table turns into a ratio of 0.00.
double runCommand(const std::string& command) {
    const auto start = std::chrono::steady_clock::now();
    const int status = std::system(command.c_str());
    return status == 0 ? seconds(start) : -1.0;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

int main(int argc, char** argv) {
    const size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 16;
    compilePackage(tokenize(source), "");
    std::printf("\n");
    FunctionLocation probe;
    // The compiled package is taken from lastOutput and installed only if "encode" cannot be found
    // yet; the second lookup decides whether the run can go on.
    if (!findFunctionByName("encode", probe)) installPackage(lastOutput);
    if (!findFunctionByName("encode", probe)) {
        std::cerr << "The benchmark package was not installed:\n" << consoleOutput.str();
        return 1;
    }
    clearConsoleOutput();
    // The shift counts in units of 1,048,576 bytes: 16 gives 16,777,216.
    std::string bytes(megabytes << 20, '\0');
    // The fixed seed gives the same bytes in every run of the same size.
    std::mt19937_64 random(42);
    for (char& byte : bytes) byte = static_cast<char>(random());

    // The process id keeps the files of simultaneous runs apart.
    const std::string folder = "/tmp/bench_base64_" + std::to_string(getpid());
    writeFile(folder + ".bin", bytes);
    std::string encoded, decoded;
    const double zevEncode = runZev("encode", bytes, encoded);
    const double toolEncode = runCommand("base64 -w 72 " + folder + ".bin > " + folder + ".b64");
    // coreutils ends its last line with a line feed; the machine's form does not.
    const bool sameText = readFile(folder + ".b64") == encoded + "\n";
    // Decodes the machine's own text, so this checks a round trip, while the tool decodes the file
    // it wrote itself.
    const double zevDecode = runZev("decode", encoded, decoded);
    const double toolDecode = runCommand("base64 -d " + folder + ".b64 > " + folder + ".out");
    const bool sameBytes = decoded == bytes && readFile(folder + ".out") == bytes;
    std::remove((folder + ".bin").c_str());
    std::remove((folder + ".b64").c_str());
    std::remove((folder + ".out").c_str());

    std::printf("%-14s %10s %12s %10s\n", "operation", "zev s", "coreutils s", "zev/core");
    std::printf("%-14s %10.3f %12.3f %10.2f\n", "base64_encode", zevEncode, toolEncode,
                toolEncode > 0 ? zevEncode / toolEncode : 0.0);
    std::printf("%-14s %10.3f %12.3f %10.2f\n", "base64_decode", zevDecode, toolDecode,
                toolDecode > 0 ? zevDecode / toolDecode : 0.0);
    std::printf("%zu MB; same text as coreutils: %s; bytes back: %s\n", megabytes, sameText ? "yes" : "NO",
                sameBytes ? "yes" : "NO");
    // The exit status depends on the two comparisons, not on the times.
    return sameText && sameBytes ? 0 : 1;
}
