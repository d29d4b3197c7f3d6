// Generates a FileMaker design report of the requested size in a temporary folder, then times, each in a
// child process of its own, a bare expat pass over it and the Morvex DDR split, and prints the ratio with
// the peak memory of each. A second, quarter-size report shows that the split's memory does not grow with
// the input.
//
//   bench_morvex_split [megabytes]   (default 200)
#include "morvex/ddr_splitter.h"

#include <expat.h>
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

namespace fs = std::filesystem;

namespace {

// A report shaped like a real one: tables with fields and calculations, scripts with steps, layouts.
uint64_t generateReport(const fs::path& path, uint64_t targetBytes) {
    std::ofstream out(path, std::ios::binary);
    std::string chunk;
    uint64_t written = 0;
    auto flush = [&] {
        out << chunk;
        written += chunk.size();
        chunk.clear();
    };
    chunk += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<FMPReport link=\"./Bench_fmp12.xml\" type=\"Report\" "
             "version=\"21.0.1\" creationTime=\"10:00:00\" creationDate=\"1/2/2024\">\n<File name=\"Bench.fmp12\">\n";
    const uint64_t perCatalogue = targetBytes / 3;
    chunk += "<BaseTableCatalog>\n";
    for (int table = 0; written + chunk.size() < perCatalogue; ++table) {
        chunk += "<BaseTable id=\"" + std::to_string(table) + "\" name=\"Table" + std::to_string(table) + "\" records=\"100\">\n<FieldCatalog>\n";
        for (int field = 0; field < 40; ++field) {
            chunk += "<Field id=\"" + std::to_string(field) + "\" name=\"Field_" + std::to_string(field) +
                     "\" dataType=\"Text\" fieldType=\"Calculated\"><Calculation><![CDATA[If ( IsEmpty ( Field_" +
                     std::to_string(field) + " ) ; _(\"Empty value\") ; Field_" + std::to_string(field) +
                     " & \" &amp; more\" )]]></Calculation><Comment>Field comment &amp; note</Comment></Field>\n";
        }
        chunk += "</FieldCatalog>\n</BaseTable>\n";
        if (chunk.size() > (1 << 20)) flush();
    }
    chunk += "</BaseTableCatalog>\n<ScriptCatalog>\n";
    for (int script = 0; written + chunk.size() < 2 * perCatalogue; ++script) {
        chunk += "<Group name=\"Group " + std::to_string(script % 7) + "\"><Script id=\"" + std::to_string(script) +
                 "\" name=\"Script " + std::to_string(script) + "\">\n<StepList>\n";
        for (int step = 0; step < 30; ++step)
            chunk += "<Step enable=\"True\" id=\"141\" name=\"Set Variable\"><StepText>Set Variable [ $i ; Value: $i + " +
                     std::to_string(step) + " ]</StepText><Name>$i</Name><Value><Calculation>$i + 1</Calculation></Value></Step>\n";
        chunk += "</StepList>\n</Script></Group>\n";
        if (chunk.size() > (1 << 20)) flush();
    }
    chunk += "</ScriptCatalog>\n<LayoutCatalog>\n";
    for (int layout = 0; written + chunk.size() < targetBytes; ++layout) {
        chunk += "<Layout id=\"" + std::to_string(layout) + "\" name=\"Layout " + std::to_string(layout) + "\" width=\"800\">\n";
        for (int object = 0; object < 25; ++object)
            chunk += "<Object type=\"Field\" key=\"" + std::to_string(object) +
                     "\"><Bounds top=\"10\" left=\"20\" bottom=\"30\" right=\"200\"/><FieldObj><Name>Table::Field_" +
                     std::to_string(object) + "</Name></FieldObj></Object>\n";
        chunk += "</Layout>\n";
        if (chunk.size() > (1 << 20)) flush();
    }
    chunk += "</LayoutCatalog>\n</File>\n</FMPReport>\n";
    flush();
    return written;
}

void ignoreStart(void*, const XML_Char*, const XML_Char**) {}
void ignoreEnd(void*, const XML_Char*) {}
void ignoreText(void*, const XML_Char*, int) {}

// The floor: expat over the file in 16 KiB chunks with empty handlers.
int bareExpatPass(const fs::path& path) {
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

int splitReport(const fs::path& path, const fs::path& target) {
    std::cout.setstate(std::ios::failbit);  // the split's console lines are not part of the measurement
    auto splitter = std::make_unique<DdrSplitter>();
    return splitter->parseSolution(path.string(), target.string(), false, false, false) ? 0 : 1;
}

struct Measurement {
    double seconds = 0;
    long peakKilobytes = 0;
    int code = -1;
};

Measurement inChild(const std::function<int()>& work) {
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

}  // namespace

int main(int argc, char** argv) {
    uint64_t megabytes = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 200;
    std::string pattern = (fs::temp_directory_path() / "morvex-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) return 1;
    fs::path dir = pattern;
    fs::path large = dir / "Bench_fmp12.xml", small = dir / "Small_fmp12.xml";
    uint64_t largeBytes = generateReport(large, megabytes << 20);
    uint64_t smallBytes = generateReport(small, (megabytes << 20) / 4);

    Measurement expat = inChild([&] { return bareExpatPass(large); });
    Measurement split = inChild([&] { return splitReport(large, dir / "out" / "Bench"); });
    Measurement smallSplit = inChild([&] { return splitReport(small, dir / "out" / "Small"); });

    std::printf("input: %.1f MB generated report (and %.1f MB for the memory check)\n", largeBytes / 1048576.0,
                smallBytes / 1048576.0);
    std::printf("bare expat pass : %7.3f s  peak %6ld KB  (exit %d)\n", expat.seconds, expat.peakKilobytes, expat.code);
    std::printf("Morvex DDR split: %7.3f s  peak %6ld KB  (exit %d)\n", split.seconds, split.peakKilobytes, split.code);
    std::printf("split / expat   : %7.2f\n", split.seconds / expat.seconds);
    std::printf("peak memory of the split: %ld KB at %.0f MB, %ld KB at %.0f MB\n", smallSplit.peakKilobytes,
                smallBytes / 1048576.0, split.peakKilobytes, largeBytes / 1048576.0);
    fs::remove_all(dir);
    return expat.code == 0 && split.code == 0 && smallSplit.code == 0 ? 0 : 1;
}
