// Writes 20,001 values down column 9 and down column 9,999 with excel_setrows (bench_far_column.zev through
// zevhost: compile, run, close-save), then down columns 1 and 2 and down columns 1 and 2,000, each in a child
// process of its own, and prints the times, the peak memory of each child and the ratio of each pair.
// Usage: bench_far_column [folder]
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

// Runs the script's function with the path and the columns, quietly, in a child; its time and peak memory.
Run runScript(const char* function, const std::string& path, int first, int second)
{
    Run run;
    const std::string firstText = std::to_string(first), secondText = std::to_string(second);
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        // Quiet child: the transcript is not what is measured.
        std::freopen("/dev/null", "w", stdout);
        std::freopen("/dev/null", "w", stderr);
        if (second > 0)
            execl(ZEVHOST_PROGRAM, ZEVHOST_PROGRAM, "run", BENCH_SCRIPT, function, path.c_str(), firstText.c_str(),
                  secondText.c_str(), static_cast<char*>(nullptr));
        else
            execl(ZEVHOST_PROGRAM, ZEVHOST_PROGRAM, "run", BENCH_SCRIPT, function, path.c_str(), firstText.c_str(),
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
    const Run nearRun = runScript("down_column", folder + "/bench_far_column_9.xlsx", 9, 0);
    const Run farRun = runScript("down_column", folder + "/bench_far_column_9999.xlsx", 9999, 0);
    const Run nearPair = runScript("down_two", folder + "/bench_far_column_1_2.xlsx", 1, 2);
    const Run farPair = runScript("down_two", folder + "/bench_far_column_1_2000.xlsx", 1, 2000);
    if (!nearRun.ok || !farRun.ok || !nearPair.ok || !farPair.ok) {
        std::fprintf(stderr, "zevhost run failed (column 9: %s, column 9999: %s, columns 1 and 2: %s, columns 1 and 2000: %s)\n",
                     nearRun.ok ? "ok" : "failed", farRun.ok ? "ok" : "failed", nearPair.ok ? "ok" : "failed",
                     farPair.ok ? "ok" : "failed");
        return 1;
    }
    std::printf("20001 values down column 9: %.3f s, %ld KB peak; down column 9999: %.3f s, %ld KB peak; ratio %.2f\n",
                nearRun.seconds, nearRun.peakKilobytes, farRun.seconds, farRun.peakKilobytes,
                farRun.seconds / nearRun.seconds);
    std::printf("20001 values down columns 1 and 2: %.3f s, %ld KB peak; down columns 1 and 2000: %.3f s, %ld KB peak; "
                "ratio %.2f\n",
                nearPair.seconds, nearPair.peakKilobytes, farPair.seconds, farPair.peakKilobytes,
                farPair.seconds / nearPair.seconds);
    return 0;
}
