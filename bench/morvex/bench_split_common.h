#pragma once
// What the split benchmarks share: the streaming writer of generated exports, the bare expat pass that is the
// floor for a streaming splitter, the child process that times a piece of work and takes its peak memory,
// and the whole comparison of one split with the expat pass at two sizes.
#include <expat.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <concepts>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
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

struct Measurement {
    double seconds = 0;
    long peakKilobytes = 0;
    int code = -1;
};

inline Measurement inChild(const std::function<int()>& work) {
    auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) _exit(work());
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    Measurement m;
    m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    m.peakKilobytes = usage.ru_maxrss;
    m.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return m;
}

struct SplitBench {
    const char* splitLabel;  // the split's name on its result line, 16 characters wide
    const char* inputName;   // the file name of the large export; the small one is named "Small" + its suffix
    std::function<uint64_t(const fs::path&, uint64_t)> generate;  // writes an export of about the size asked
    std::function<int(const fs::path&, const fs::path&)> split;    // export, solution folder -> exit code
    std::vector<const char*> folders;                              // what every split must have written
};

// Generates the export and a quarter-size one, times the bare expat pass and the split of the large one, and
// the split of the small one for its memory; prints the figures; 0 when every run succeeded completely.
//   <benchmark> [megabytes] [--keep]   (default 200; --keep leaves the exports and the split files)
inline int runSplitBench(int argc, char** argv, const SplitBench& bench) {
    uint64_t megabytes = 200;
    bool keep = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--keep") == 0) keep = true;
        else megabytes = std::strtoull(argv[i], nullptr, 10);
    }
    std::string pattern = (fs::temp_directory_path() / "morvex-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) return 1;
    fs::path dir = pattern;
    const std::string inputName = bench.inputName;
    fs::path large = dir / inputName, small = dir / ("Small" + inputName.substr(inputName.find_first_of("._")));
    uint64_t largeBytes = bench.generate(large, megabytes << 20);
    uint64_t smallBytes = bench.generate(small, (megabytes << 20) / 4);

    Measurement expat = inChild([&] { return bareExpatPass(large); });
    Measurement split = inChild([&] { return bench.split(large, dir / "out" / "Bench"); });
    Measurement smallSplit = inChild([&] { return bench.split(small, dir / "out" / "Small"); });
    const bool complete = everyFolderWritten(dir / "out" / "Bench", bench.folders) &&
                          everyFolderWritten(dir / "out" / "Small", bench.folders);

    std::printf("input: %.1f MB generated export (and %.1f MB for the memory check)\n", largeBytes / 1048576.0,
                smallBytes / 1048576.0);
    std::printf("bare expat pass : %7.3f s  peak %6ld KB  (exit %d)\n", expat.seconds, expat.peakKilobytes, expat.code);
    std::printf("%-16s: %7.3f s  peak %6ld KB  (exit %d)\n", bench.splitLabel, split.seconds, split.peakKilobytes,
                split.code);
    std::printf("split / expat   : %7.2f\n", split.seconds / expat.seconds);
    std::printf("peak memory of the split: %ld KB at %.0f MB, %ld KB at %.0f MB\n", smallSplit.peakKilobytes,
                smallBytes / 1048576.0, split.peakKilobytes, largeBytes / 1048576.0);
    if (keep) std::fprintf(stderr, "kept %s\n", dir.c_str());
    else fs::remove_all(dir);
    return expat.code == 0 && split.code == 0 && smallSplit.code == 0 && complete ? 0 : 1;
}

}  // namespace split_bench
