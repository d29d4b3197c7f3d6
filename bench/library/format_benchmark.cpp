// bench_format [ROUNDS]: format of a 1 MB template (a number conversion, then 1 MB of text) beside the same
// megabyte done small, as 1,024 templates of 1 KB; ROUNDS times each (20 by default), the median of the
// ratios. A ratio near 1 means the time grows with the bytes, not with the template's length. It runs twice:
// with the C library's allocator as it comes (each megabyte is fresh memory from the system, whose first touch
// costs), then with the allocator keeping its memory (mallopt), which leaves the work of format alone.
#include <algorithm>
#include <chrono>
#include <malloc.h>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "library/text_builtins.h"

namespace {

double secondsFor(const std::string& templateText, int calls, size_t& produced) {
    RuntimeValue values[2] = {RuntimeValue(STRING), RuntimeValue(DOUBLE)};
    values[0].text = templateText;
    values[1].doubleValue = 3.25;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < calls; ++i) produced += formatText(values, 2).size();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int measure(int rounds, const char* allocator) {
    const std::string large = "%.2f" + std::string(size_t{1} << 20, 'x');
    const std::string small = "%.2f" + std::string(1024, 'x');
    std::vector<double> ratios;
    double largeTotal = 0, smallTotal = 0;
    size_t largeBytes = 0, smallBytes = 0;
    for (int round = 0; round < rounds; ++round) {
        const double l = secondsFor(large, 1, largeBytes);
        const double s = secondsFor(small, 1024, smallBytes);
        largeTotal += l;
        smallTotal += s;
        ratios.push_back(l / s);
    }
    if (largeBytes != size_t(rounds) * ((size_t{1} << 20) + 4) || smallBytes != size_t(rounds) * 1024 * (1024 + 4)) {
        std::fprintf(stderr, "format lost bytes: %zu and %zu\n", largeBytes, smallBytes);
        return 1;
    }
    std::sort(ratios.begin(), ratios.end());
    std::printf("%s:\n", allocator);
    std::printf("  format of a 1 MB template x %d: %.3f ms each\n", rounds, 1000 * largeTotal / rounds);
    std::printf("  format of 1,024 templates of 1 KB x %d: %.3f ms each\n", rounds, 1000 * smallTotal / rounds);
    std::printf("  ratio 1 MB template / the same bytes in 1 KB templates (median): %.2f\n", ratios[ratios.size() / 2]);
    return 0;
}

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    if (measure(rounds, "allocator as it comes") != 0) return 1;
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    return measure(rounds, "allocator keeping its memory");
}
