// bench_shell [RUNS]: systemcommand("true") run RUNS times (1,000 by default) beside python3 running
// subprocess.run("true", shell=True) as often, timed by python3 itself so its start-up does not count. Both run
// from this process, one after the other; the ratio is what to compare between builds.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "library/shell_command.h"

int main(int argc, char** argv) {
    const long runs = argc > 1 ? std::atol(argv[1]) : 1000;
    const auto start = std::chrono::steady_clock::now();
    for (long i = 0; i < runs; ++i) systemCommand("true", "", "/bin/bash");
    const double zev = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    const std::string script = "python3 -c \"import subprocess, time\nt = time.perf_counter()\nfor _ in range(" +
                               std::to_string(runs) +
                               "): subprocess.run('true', shell=True)\nprint(time.perf_counter() - t)\"";
    FILE* peer = popen(script.c_str(), "r");
    double python = 0;
    if (peer == nullptr || std::fscanf(peer, "%lf", &python) != 1 || pclose(peer) != 0 || python <= 0) {
        std::fprintf(stderr, "python3 did not report its time\n");
        return 1;
    }
    std::printf("systemcommand(\"true\") x %ld: %.3f s\n", runs, zev);
    std::printf("subprocess.run shell=True x %ld: %.3f s\n", runs, python);
    std::printf("ratio systemcommand / subprocess.run: %.2f\n", zev / python);
    return 0;
}
