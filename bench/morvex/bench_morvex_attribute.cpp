// Generates a design report whose one field has a name attribute of the requested size (16 MB by default), then times, each in a child process of its own, expat over the whole file in one call and the
// Morvex DDR split, and prints the ratio with the peak memory of each; a quarter-size attribute beside it
// shows that time and memory grow with the attribute, not with its square.
//
//   bench_morvex_attribute [megabytes] [--rounds N] [--keep]   (default 16 MB, 3 rounds; --keep leaves the reports)
#include "bench_split_common.h"
#include "morvex/ddr_splitter.h"

#include <iostream>
#include <memory>
#include <string>

namespace fs = std::filesystem;
using namespace split_bench;

namespace {

// A report of one base table whose first field has a name of about targetBytes: words, line ends as
// FileMaker writes them in attributes, and an escaped character now and then.
uint64_t generateReport(const fs::path& path, uint64_t targetBytes) {
    ReportWriter w(&path);
    w << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<FMPReport link=\"./Bench_fmp12.xml\" parent=\"Summary.xml\" "
         "type=\"Report\" version=\"21.0.1\" creationTime=\"09:15:00\" creationDate=\"3/4/2024\">\n"
         "<File name=\"Bench.fmp12\" path=\"file:/Bench.fmp12\"><BaseTableCatalog><BaseTable id=\"129\" "
         "name=\"Orders\" records=\"12\"><FieldCatalog>\n<Field id=\"1\" dataType=\"Text\" fieldType=\"Normal\" "
         "name=\"";
    const std::string_view words = "Imported from the old order system &amp; checked by hand&#13;";
    for (uint64_t line = 0; w.size() < targetBytes; ++line) {
        w << words << line << " ";
        w.breathe();
    }
    w << "\"><Storage global=\"False\" maxRepetition=\"1\"/></Field>\n<Field id=\"2\" name=\"Total\" "
         "dataType=\"Number\" fieldType=\"Normal\"><Storage global=\"False\" maxRepetition=\"1\"/></Field>\n"
         "</FieldCatalog></BaseTable></BaseTableCatalog></File></FMPReport>\n";
    w.flush();
    return w.size();
}

}  // namespace

int main(int argc, char** argv) {
    SplitBench bench{"DDR split, one huge attribute", "Bench_fmp12.xml", generateReport, splitReport<DdrSplitter>,
                     {"FileInfo", "BaseTables"}};
    bench.defaultMegabytes = 16;
    bench.floorLabel = "expat, whole file in one call";
    bench.floorPass = wholeFileExpatPass;
    return runSplitBench(argc, argv, bench);
}
