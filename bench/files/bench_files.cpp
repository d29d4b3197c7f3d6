// Three ratios, each measured in one run:
//   - a whole read of a 50 MB archive entry through the file built-ins (1000-byte chunks) beside
//     `unzip -p` of the same entry;
//   - close_zip of 1,000 entries added through open / write / close beside python3's zipfile writing the
//     same entries (timed inside Python, without its start-up);
//   - copy_file of a 50 MB file into a new archive and close_zip, beside the `zip` program archiving the same
//     file: time, and the peak resident set of each (each run in a process of its own), with the file's size.
//
//   bench_files [megabytes]   (default 50)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "bench/process_memory.h"
#include "library/files_folders.h"
#include "library/open_files.h"
#include "library/zip_archives.h"

namespace fs = std::filesystem;

namespace {

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::string python() { return fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3"; }

std::string commandOutput(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char chunk[4096];
        size_t got;
        while ((got = fread(chunk, 1, sizeof chunk, pipe)) > 0) out.append(chunk, got);
        pclose(pipe);
    }
    return out;
}

// Text that deflates about as well as real documents do: words drawn from a small vocabulary.
std::string sampleText(size_t bytes) {
    static const char* const words[] = {"invoice ", "customer ", "2019-12-11 ", "total ", "amount\n", "Gr\xC3\xBC\xC3\x9F" "e ",
                                        "12345 ", "record ", "layout ", "script\r\n"};
    std::string text;
    text.reserve(bytes + 16);
    uint32_t state = 12345;
    while (text.size() < bytes) {
        state = state * 1103515245u + 12345u;
        text += words[(state >> 16) % 10];
    }
    text.resize(bytes);
    return text;
}

// Runs work in a child process (or, with no work, the program) and gives its seconds and its peak resident set in
// KB: for work, the peak above what the child held when it began (the pages of the bench it was forked from).
struct ChildRun {
    double seconds = 0;
    long peakKb = 0;
};
ChildRun inChild(const std::function<void()>& work, const std::vector<std::string>& program = {}) {
    int answer[2];
    if (pipe(answer) != 0) return {};
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        close(answer[0]);
        if (program.empty()) {
            const long before = benchmemory::residentKb();
            work();
            const long grown = benchmemory::peakKb() - before;
            (void)!write(answer[1], &grown, sizeof grown);
            _exit(0);
        }
        std::vector<char*> arguments;
        for (const std::string& argument : program) arguments.push_back(const_cast<char*>(argument.c_str()));
        arguments.push_back(nullptr);
        execvp(arguments[0], arguments.data());
        _exit(127);
    }
    close(answer[1]);
    long grown = -1;
    const bool told = read(answer[0], &grown, sizeof grown) == static_cast<ssize_t>(sizeof grown);
    close(answer[0]);
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    return {secondsSince(start), told ? grown : usage.ru_maxrss};
}

}  // namespace

int main(int argc, char** argv) {
    const size_t megabytes = argc > 1 ? static_cast<size_t>(std::atoi(argv[1])) : 50;
    std::string pattern = (fs::temp_directory_path() / "zevbenchXXXXXX").string();
    if (!mkdtemp(pattern.data())) return 1;
    const fs::path dir = pattern;
    std::vector<ZipArchiveEntry> archives;

    // 1. The big entry, written by zipfile.
    {
        std::ofstream(dir / "big.bin", std::ios::binary) << sampleText(megabytes << 20);
        const std::string archive = (dir / "big.zip").string();
        std::system((python() + " -c 'import sys, zipfile; z = zipfile.ZipFile(sys.argv[1], \"w\", zipfile.ZIP_DEFLATED); "
                                "z.write(sys.argv[2], \"big.bin\"); z.close()' " + archive + " " + (dir / "big.bin").string())
                        .c_str());
        auto start = std::chrono::steady_clock::now();
        const std::string prefix = openZipBuiltin(archives, archive);
        const int32_t ref = openFile(archives, prefix + "big.bin", "r");
        const size_t read = readFile(ref, true).size();
        closeFile(ref);
        closeZipBuiltin(archives, prefix);
        const double ours = secondsSince(start);
        start = std::chrono::steady_clock::now();
        std::system(("unzip -p " + archive + " big.bin > /dev/null").c_str());
        const double unzip = secondsSince(start);
        std::cout << "whole read of a " << megabytes << " MB entry (" << read << " bytes): " << ours << " s, unzip -p "
                  << unzip << " s, ratio " << ours / unzip << "\n";
    }

    // 2. A thousand entries added and written at close_zip.
    {
        const int entries = 1000;
        const std::string content = sampleText(4096);
        std::ofstream(dir / "entry.txt", std::ios::binary) << content;
        auto start = std::chrono::steady_clock::now();
        const std::string prefix = openZipBuiltin(archives, (dir / "many.zip").string());
        for (int i = 0; i < entries; ++i) {
            const int32_t ref = openFile(archives, prefix + "dir/entry" + std::to_string(i) + ".txt", "w");
            writeFile(ref, content);
            closeFile(ref);
        }
        closeZipBuiltin(archives, prefix);
        const double ours = secondsSince(start);
        const std::string script =
            "import sys, time, zipfile\n"
            "data = open(sys.argv[2], 'rb').read()\n"
            "start = time.perf_counter()\n"
            "z = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED)\n"
            "for i in range(" + std::to_string(entries) + "):\n"
            "    z.writestr('dir/entry%d.txt' % i, data)\n"
            "z.close()\n"
            "print(time.perf_counter() - start)\n";
        std::ofstream(dir / "many.py") << script;
        const std::string answer = commandOutput(python() + " " + (dir / "many.py").string() + " " +
                                                 (dir / "many_py.zip").string() + " " + (dir / "entry.txt").string());
        const double peer = std::atof(answer.c_str());
        std::cout << "close_zip of " << entries << " added entries: " << ours << " s, python3 zipfile " << peer
                  << " s, ratio " << (peer > 0 ? ours / peer : 0.0) << "\n";
    }
    // 3. A big file copied into a new archive.
    {
        const fs::path big = dir / "big.bin";  // written by the first part
        const ChildRun ours = inChild([&] {
            std::vector<ZipArchiveEntry> own;
            const std::string prefix = openZipBuiltin(own, (dir / "copied.zip").string());
            moveOrCopyFile(own, big.string(), prefix + "big.bin", false);
            closeZipBuiltin(own, prefix);
        });
        const ChildRun zip = inChild({}, {"zip", "-q", "-j", (dir / "zipped.zip").string(), big.string()});
        std::cout << "copy_file of a " << megabytes << " MB file into an archive and close_zip: " << ours.seconds
                  << " s, peak " << ours.peakKb / 1024 << " MB; zip " << zip.seconds << " s, peak " << zip.peakKb / 1024
                  << " MB; ratio " << (zip.seconds > 0 ? ours.seconds / zip.seconds : 0.0) << ", peak beyond the file "
                  << (ours.peakKb / 1024 - static_cast<long>(megabytes)) << " MB\n";
    }
    std::error_code ignored;
    fs::remove_all(dir, ignored);
    return 0;
}
