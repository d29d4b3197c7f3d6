// Generates FileMaker design reports of the requested size in a temporary folder, then times, each in a
// child process of its own, a bare expat pass over it and the Morvex DDR split, and prints the ratio with
// the peak memory of each. A second, quarter-size report shows that the split's memory does not grow with
// the input. Two reports are measured: one of scripts only and one that holds every catalogue; every split
// must leave files in the folder of every catalogue its report holds.
//
//   bench_morvex_split [megabytes] [--rounds N] [--keep]   (default 200 MB, 3 rounds; --keep leaves the reports)
#include "bench_split_common.h"
#include "ddr_report_generator.h"
#include "morvex/ddr_splitter.h"

#include <algorithm>
#include <iostream>
#include <memory>
#include <string>

namespace fs = std::filesystem;
using namespace split_bench;
using namespace ddr_report_generator;

int main(int argc, char** argv) {
    const int scriptsOnly = runSplitBench(argc, argv,
                                          {"DDR split, scripts only", "Bench_fmp12.xml", generateScriptsOnly,
                                           splitReport<DdrSplitter>, {"FileInfo", "Scripts"}});
    const int everyCatalogue =
        runSplitBench(argc, argv,
                      {"DDR split, every catalogue", "Bench_fmp12.xml", generateReport, splitReport<DdrSplitter>,
                       {"FileInfo", "BaseTables", "Relationships", "Layouts", "ValueLists", "Scripts",
                        "CustomFunctions", "MenuSets", "CustomMenus", "ThemeCatalog"}});
    return scriptsOnly | everyCatalogue;
}
