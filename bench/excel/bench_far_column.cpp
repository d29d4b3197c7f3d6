// Writes 20,001 values down column 9 and down column 9,999 with excel_setrows (bench_far_column.zev through
// zevhost: compile, run, close-save), each in a child process of its own, and prints the times, the peak
// memory of each child and the ratio of the two. Usage: bench_far_column [folder]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

namespace {

struct Run {
    double seconds = 0;
    long peakKilobytes = 0;
    bool ok = false;
};

Run downColumn(const std::string& path, int column)
{
    Run run;
    const std::string columnText = std::to_string(column);
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        // Quiet child: the transcript is not what is measured.
        std::freopen("/dev/null", "w", stdout);
        std::freopen("/dev/null", "w", stderr);
        execl(ZEVHOST_PROGRAM, ZEVHOST_PROGRAM, "run", BENCH_SCRIPT, "down_column", path.c_str(), columnText.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    if (child < 0) return run;
    int status = 0;
    struct rusage usage {};
    if (wait4(child, &status, 0, &usage) != child) return run;
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.peakKilobytes = usage.ru_maxrss;
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string folder = argc > 1 ? argv[1] : "/tmp";
    const Run nearRun = downColumn(folder + "/bench_far_column_9.xlsx", 9);
    const Run farRun = downColumn(folder + "/bench_far_column_9999.xlsx", 9999);
    if (!nearRun.ok || !farRun.ok) {
        std::fprintf(stderr, "zevhost run failed (column 9: %s, column 9999: %s)\n", nearRun.ok ? "ok" : "failed",
                     farRun.ok ? "ok" : "failed");
        return 1;
    }
    std::printf("20001 values down column 9: %.3f s, %ld KB peak; down column 9999: %.3f s, %ld KB peak; ratio %.2f\n",
                nearRun.seconds, nearRun.peakKilobytes, farRun.seconds, farRun.peakKilobytes,
                farRun.seconds / nearRun.seconds);
    return 0;
}
