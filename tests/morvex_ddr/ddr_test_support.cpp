#include "ddr_test_support.h"

#include <algorithm>

namespace fs = std::filesystem;
using namespace morvex_test;

namespace morvex_ddr_test {

const std::string rule = "// " + std::string(52, '-') + "\n";
const std::string shortRule = "// " + std::string(32, '-') + "\n";

std::string DdrCatalogueTest::split(const std::string& catalogues, bool verbose, bool baseTableAlternate) {
    return splitReport("<FMPReport type=\"Report\" version=\"21.0.1\"><File name=\"Sales.fmp12\">" + catalogues +
                           "</File></FMPReport>",
                       verbose, baseTableAlternate);
}

std::string DdrCatalogueTest::splitReport(const std::string& reportXml, bool verbose, bool baseTableAlternate) {
    fs::path report = dir / "Sales_fmp12.xml";
    writeFile(report, reportXml);
    CapturedStreams streams;
    splitter = std::make_unique<DdrSplitter>();
    EXPECT_TRUE(splitter->parseSolution(report.string(), solution().string(), verbose, baseTableAlternate, false));
    errors = streams.err();
    return streams.out();
}

std::string DdrCatalogueTest::output(const std::string& relative) const {
    fs::path path = solution() / relative;
    if (!fs::is_regular_file(path)) return "<missing>";
    return readFile(path);
}

std::vector<std::string> DdrCatalogueTest::outputFiles() const {
    std::vector<std::string> files;
    if (!fs::exists(solution())) return files;
    for (const auto& entry : fs::recursive_directory_iterator(solution()))
        if (entry.is_regular_file()) files.push_back(entry.path().lexically_relative(solution()).generic_string());
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace morvex_ddr_test
