#pragma once
// Splits a small design report, made of the catalogue elements a test gives, into a temporary folder and
// reads back what was written.
#include "morvex/ddr_splitter.h"

#include "test_support.h"

#include <string>

namespace morvex_ddr_test {

extern const std::string rule;       // "// " and 52 hyphens, with its line feed
extern const std::string shortRule;  // "// " and 32 hyphens, with its line feed

class DdrCatalogueTest : public morvex_test::SplitterTest<DdrSplitter> {
protected:
    // The catalogues go inside <FMPReport><File name="Sales.fmp12">; returns the console output.
    std::string split(const std::string& catalogues, bool verbose = false, bool baseTableAlternate = false);
    std::string splitReport(const std::string& reportXml, bool verbose = false, bool baseTableAlternate = false);
    std::filesystem::path solution() const override { return dir / "out" / "Sales"; }
};

}  // namespace morvex_ddr_test
