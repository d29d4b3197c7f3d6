/*
 * Builds a minimal report around the given catalogues, writes it to the temporary folder and has
 * the base class split it.
 */
#include "ddr_test_support.h"

namespace fs = std::filesystem;
using namespace morvex_test;

namespace morvex_ddr_test {

const std::string rule = "// " + std::string(52, '-') + "\n";
const std::string shortRule = "// " + std::string(32, '-') + "\n";

std::string DdrCatalogueTest::split(const std::string& catalogues, bool verbose, bool baseTableAlternate) {
    // The file name Sales.fmp12 also appears in expected texts, such as the Relationships header,
    // so they change together.
    return splitReport("<FMPReport type=\"Report\" version=\"21.0.1\"><File name=\"Sales.fmp12\">" + catalogues +
                           "</File></FMPReport>",
                       verbose, baseTableAlternate);
}

std::string DdrCatalogueTest::splitReport(const std::string& reportXml, bool verbose, bool baseTableAlternate) {
    fs::path report = dir / "Sales_fmp12.xml";
    writeFile(report, reportXml);
    return splitFile(report, verbose, baseTableAlternate);
}

}  // namespace morvex_ddr_test
