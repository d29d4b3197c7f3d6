#pragma once
// The benchmarks' readings of their own process's memory, in KB.
#include <sys/resource.h>
#include <unistd.h>

#include <fstream>

namespace benchmemory {

// The resident set now (the resident field of /proc/self/statm, which VmRSS shows too).
inline long residentKb() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// The peak resident set so far.
inline long peakKb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

}  // namespace benchmemory
