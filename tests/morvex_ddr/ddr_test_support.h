#pragma once
// Splits a small design report, made of the catalogue elements a test gives, into a temporary folder and
// reads back what was written.
#include "morvex/ddr_splitter.h"

#include "test_support.h"

#include <memory>
#include <string>
#include <vector>

namespace morvex_ddr_test {

extern const std::string rule;       // "// " and 52 hyphens, with its line feed
extern const std::string shortRule;  // "// " and 32 hyphens, with its line feed

class DdrCatalogueTest : public morvex_test::TempFolderTest {
protected:
    // The catalogues go inside <FMPReport><File name="Sales.fmp12">; returns the console output.
    std::string split(const std::string& catalogues, bool verbose = false, bool baseTableAlternate = false);
    std::string splitReport(const std::string& reportXml, bool verbose = false, bool baseTableAlternate = false);
    // The bytes of an output file below the solution folder, or "<missing>".
    std::string output(const std::string& relative) const;
    // Every file below the solution folder, relative and sorted.
    std::vector<std::string> outputFiles() const;
    std::filesystem::path solution() const { return dir / "out" / "Sales"; }

    std::unique_ptr<DdrSplitter> splitter;
    std::string errors;
};

}  // namespace morvex_ddr_test
