#pragma once
// What the split benchmarks share: the streaming writer of generated exports, the bare expat pass that is the
// floor for a streaming splitter, the child process that times a piece of work and takes its peak memory,
// and the whole comparison of one split with the expat pass at two sizes.
#include <expat.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <concepts>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace split_bench {

namespace fs = std::filesystem;

// The report in the making: text gathers in a chunk that goes to the file once it passes a megabyte, so the
// whole report is never in memory. Without a file it only counts the bytes.
class ReportWriter {
public:
    explicit ReportWriter(const fs::path* path) {
        if (path) out.open(*path, std::ios::binary);
    }
    ~ReportWriter() { flush(); }
    ReportWriter& operator<<(std::string_view text) {
        chunk.append(text);
        return *this;
    }
    template <std::integral Number>
    ReportWriter& operator<<(Number number) {
        chunk += std::to_string(number);
        return *this;
    }
    uint64_t size() const { return flushed + chunk.size(); }
    void breathe() {
        if (chunk.size() >= (1u << 20)) flush();
    }
    void flush() {
        if (out.is_open()) out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        flushed += chunk.size();
        chunk.clear();
    }

private:
    std::ofstream out;
    std::string chunk;
    uint64_t flushed = 0;
};

inline void ignoreStart(void*, const XML_Char*, const XML_Char**) {}
inline void ignoreEnd(void*, const XML_Char*) {}
inline void ignoreText(void*, const XML_Char*, int) {}

// The floor: expat over the file in 16 KiB chunks with empty handlers.
inline int bareExpatPass(const fs::path& path) {
    XML_Parser parser = XML_ParserCreate(nullptr);
    XML_SetElementHandler(parser, ignoreStart, ignoreEnd);
    XML_SetCharacterDataHandler(parser, ignoreText);
    std::ifstream in(path, std::ios::binary);
    std::string buffer(0x4000, '\0');
    int rc = 0;
    for (;;) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        std::streamsize n = in.gcount();
        bool last = in.eof();
        if (XML_Parse(parser, buffer.data(), static_cast<int>(n), last) == XML_STATUS_ERROR) {
            rc = 1;
            break;
        }
        if (last) break;
    }
    XML_ParserFree(parser);
    return rc;
}

// The floor for an export with one huge token: expat over the whole file in one call, so it scans every byte
// once (in 16 KiB chunks expat scans an unfinished tag from its start again on every chunk).
inline int wholeFileExpatPass(const fs::path& path) {
    XML_Parser parser = XML_ParserCreate(nullptr);
    XML_SetElementHandler(parser, ignoreStart, ignoreEnd);
    XML_SetCharacterDataHandler(parser, ignoreText);
    std::ifstream in(path, std::ios::binary);
    std::string whole((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    int rc = XML_Parse(parser, whole.data(), static_cast<int>(whole.size()), XML_TRUE) == XML_STATUS_ERROR ? 1 : 0;
    XML_ParserFree(parser);
    return rc;
}

// Every folder a generated export feeds holds at least one file.
inline bool everyFolderWritten(const fs::path& target, const std::vector<const char*>& folders) {
    bool all = true;
    for (const char* folder : folders) {
        std::error_code error;
        fs::recursive_directory_iterator it(target / folder, error);
        bool found = false;
        for (; !error && it != fs::recursive_directory_iterator(); it.increment(error))
            if (it->is_regular_file()) {
                found = true;
                break;
            }
        if (!found) {
            std::fprintf(stderr, "no files in %s\n", (target / folder).c_str());
            all = false;
        }
    }
    return all;
}

// The split under measurement: a fresh splitter of the given kind over the export into the solution folder.
template <class Splitter>
int splitReport(const fs::path& path, const fs::path& target) {
    std::cout.setstate(std::ios::failbit);  // the split's console lines are not part of the measurement
    auto splitter = std::make_unique<Splitter>();
    return splitter->parseSolution(path.string(), target.string(), false, false, false) ? 0 : 1;
}

// seconds is the processor time (user and system) of the child: on a shared machine it varies far less than
// the time on the wall clock, which is shown beside it.
struct Measurement {
    double seconds = 0;
    double systemSeconds = 0;  // the kernel's part of seconds (creating and writing the output files)
    double wallSeconds = 0;
    long peakKilobytes = 0;
    int code = -1;
};

// What a child process started at start cost until it ended: processor time, wall time, peak memory, exit code.
inline Measurement waitForChild(pid_t pid, std::chrono::steady_clock::time_point start) {
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    Measurement m;
    m.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    m.seconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    m.systemSeconds = static_cast<double>(usage.ru_stime.tv_sec) + static_cast<double>(usage.ru_stime.tv_usec) / 1e6;
    m.peakKilobytes = usage.ru_maxrss;
    m.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return m;
}

inline Measurement inChild(const std::function<int()>& work) {
    auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) _exit(work());
    return waitForChild(pid, start);
}

struct SplitBench {
    const char* splitLabel;  // the split's name on its result lines
    const char* inputName;   // the file name of the large export; the small one is named "Small" + its suffix
    std::function<uint64_t(const fs::path&, uint64_t)> generate;  // writes an export of about the size asked
    std::function<int(const fs::path&, const fs::path&)> split;    // export, solution folder -> exit code
    std::vector<const char*> folders;                              // what every split must have written
    uint64_t defaultMegabytes = 200;
    // The pass the split is measured against; bareExpatPass when none is named.
    const char* floorLabel = "bare expat pass";
    std::function<int(const fs::path&)> floorPass = {};
};

// The best time and the highest peak memory of several rounds of one piece of work.
struct BestOf {
    Measurement best;
    bool allSucceeded = true;
    void add(const Measurement& m) {
        const bool first = best.code == -1 && best.seconds == 0;
        if (first || m.seconds < best.seconds) {
            best.seconds = m.seconds;
            best.systemSeconds = m.systemSeconds;
        }
        if (first || m.wallSeconds < best.wallSeconds) best.wallSeconds = m.wallSeconds;
        best.peakKilobytes = std::max(best.peakKilobytes, m.peakKilobytes);
        if (m.code != 0) allSucceeded = false;
        if (first || m.code != 0) best.code = m.code;
    }
};

inline BestOf bestOfRounds(int rounds, const std::function<Measurement(int)>& round) {
    BestOf result;
    for (int i = 0; i < rounds; ++i) result.add(round(i));
    return result;
}

// One size: the bare expat pass and the split, taking turns round by round (the machine is shared, so both see
// the same load), the best of the rounds each; the first split's folders are checked.
inline bool compareAtSize(const SplitBench& bench, const fs::path& input, const fs::path& outFolder, int rounds,
                          const char* sizeLabel) {
    BestOf expat, split;
    bool complete = true;
    for (int round = 0; round < rounds; ++round) {
        expat.add(inChild([&] { return bench.floorPass ? bench.floorPass(input) : bareExpatPass(input); }));
        const fs::path target = outFolder / ("round" + std::to_string(round));
        split.add(inChild([&] { return bench.split(input, target); }));
        if (round == 0) complete = everyFolderWritten(target, bench.folders);
        fs::remove_all(target);  // each round writes into an empty folder, like a first run
    }
    std::printf("  %-6s %s: %7.3f s cpu (%.3f s system, %.3f s wall)  peak %7ld KB (exit %d)\n", sizeLabel,
                bench.floorLabel, expat.best.seconds, expat.best.systemSeconds, expat.best.wallSeconds,
                expat.best.peakKilobytes, expat.best.code);
    std::printf("  %-6s %s: %7.3f s cpu (%.3f s system, %.3f s wall)  peak %7ld KB (exit %d)\n", sizeLabel,
                bench.splitLabel, split.best.seconds, split.best.systemSeconds, split.best.wallSeconds,
                split.best.peakKilobytes, split.best.code);
    std::printf("  %-6s split / expat = %.2f  (%.3f s / %.3f s); on the wall clock %.2f  (%.3f s / %.3f s)\n",
                sizeLabel, split.best.seconds / expat.best.seconds, split.best.seconds, expat.best.seconds,
                split.best.wallSeconds / expat.best.wallSeconds, split.best.wallSeconds, expat.best.wallSeconds);
    return expat.allSucceeded && split.allSucceeded && complete;
}

// Generates the export and a quarter-size one; at each size times the bare expat pass and the split, the best
// of several rounds each, and prints both with their ratio and peak memory; 0 when every run succeeded.
//   <benchmark> [megabytes] [--rounds N] [--keep]   (default 200 MB, 3 rounds; --keep leaves the exports)
inline int runSplitBench(int argc, char** argv, const SplitBench& bench) {
    uint64_t megabytes = bench.defaultMegabytes;
    int rounds = 3;
    bool keep = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--keep") == 0) keep = true;
        else if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) rounds = std::max(1, std::atoi(argv[++i]));
        else if (argv[i][0] != '-') megabytes = std::strtoull(argv[i], nullptr, 10);
    }
    std::string pattern = (fs::temp_directory_path() / "morvex-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) return 1;
    fs::path dir = pattern;
    const std::string inputName = bench.inputName;
    fs::path large = dir / inputName, small = dir / ("Small" + inputName.substr(inputName.find_first_of("._")));
    uint64_t largeBytes = bench.generate(large, megabytes << 20);
    uint64_t smallBytes = bench.generate(small, (megabytes << 20) / 4);

    std::printf("%s: %.1f MB and %.1f MB generated exports, best of %d rounds each\n", bench.splitLabel,
                largeBytes / 1048576.0, smallBytes / 1048576.0, rounds);
    char largeLabel[32], smallLabel[32];
    std::snprintf(largeLabel, sizeof largeLabel, "%.0fMB", largeBytes / 1048576.0);
    std::snprintf(smallLabel, sizeof smallLabel, "%.0fMB", smallBytes / 1048576.0);
    bool ok = compareAtSize(bench, large, dir / "out" / "Bench", rounds, largeLabel);
    ok = compareAtSize(bench, small, dir / "out" / "Small", rounds, smallLabel) && ok;
    std::fflush(stdout);
    if (keep) std::fprintf(stderr, "kept %s\n", dir.c_str());
    else fs::remove_all(dir);
    return ok ? 0 : 1;
}

}  // namespace split_bench
