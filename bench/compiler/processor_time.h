#pragma once
// Timing for the compiler benchmarks: the best of several runs, in the thread's own processor time.
#include <ctime>

#include <algorithm>

// The thread's own processor time: on a shared machine, time spent waiting for a processor counts for neither.
inline double threadSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Best of several runs, in seconds of processor time.
template <class Run>
double bestTime(int repeats, Run run)
{
    double best = 1e30;
    for (int k = 0; k < repeats; ++k) {
        const double start = threadSeconds();
        run();
        best = std::min(best, threadSeconds() - start);
    }
    return best;
}
