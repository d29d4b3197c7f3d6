// The split benchmark's generated reports, split whole by the Morvex program, must give exactly the output
// tree and console text recorded for them: a fingerprint of every file (name and bytes) and of the console,
// so that work on the splitter's speed cannot change a single output byte unnoticed.
#include "ddr_report_generator.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace fs = std::filesystem;
using namespace morvex_test;

namespace {

uint64_t fnv1a(uint64_t hash, const std::string& bytes) {
    for (unsigned char c : bytes) hash = (hash ^ c) * 0x100000001b3ull;
    return (hash ^ 0xFF) * 0x100000001b3ull;  // a separator, so that names and contents cannot shift
}

std::string withoutFolder(std::string text, const std::string& folder) {
    for (size_t at; (at = text.find(folder)) != std::string::npos;) text.replace(at, folder.size(), "<dir>");
    return text;
}

std::string hex(uint64_t value) {
    char text[20];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return text;
}

// Every file below root, by name, with the test's temporary folder written as "<dir>".
std::string treeFingerprint(const fs::path& root, const std::string& folder, size_t& files) {
    uint64_t hash = 0xcbf29ce484222325ull;
    const auto tree = zevtest::treeContents(root);
    for (const auto& [name, bytes] : tree) hash = fnv1a(fnv1a(hash, name), withoutFolder(bytes, folder));
    files = tree.size();
    return hex(hash);
}

// The console without its closing timing line, which changes from run to run.
std::string consoleFingerprint(const std::string& out, const std::string& folder) {
    std::string text = withoutFolder(out, folder);
    size_t timing = text.find("Done. Executed in ");
    if (timing != std::string::npos) text.erase(text.rfind('\n', timing) + 1);
    return hex(fnv1a(0xcbf29ce484222325ull, text));
}

struct GeneratedCase {
    const char* label;
    uint64_t (*generate)(const fs::path&, uint64_t);
    std::vector<std::string> options;
    size_t files;
    const char* firstTree;
    const char* firstConsole;
    const char* secondConsole;  // the second run finds every file unchanged and leaves the tree as it was
};

void PrintTo(const GeneratedCase& c, std::ostream* os) { *os << c.label; }

class DdrGeneratedReport : public TempFolderTest, public ::testing::WithParamInterface<GeneratedCase> {};

TEST_P(DdrGeneratedReport, GivesTheRecordedTreeAndConsoleOnBothRuns) {
    const GeneratedCase& c = GetParam();
    const fs::path report = dir / "Bench_fmp12.xml";
    c.generate(report, 3u << 20);
    std::vector<std::string> arguments = {"-i", report.string(), "-f", (dir / "out").string()};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    const std::string folder = dir.string();

    ProcessResult first = runMorvex(arguments, dir);
    ASSERT_EQ(first.code, 0) << first.err;
    EXPECT_EQ(first.err, "");
    size_t files = 0;
    EXPECT_EQ(treeFingerprint(dir / "out", folder, files), c.firstTree);
    EXPECT_EQ(files, c.files);
    EXPECT_EQ(consoleFingerprint(first.out, folder), c.firstConsole);

    arguments.push_back("--clean");
    ProcessResult second = runMorvex(arguments, dir);
    ASSERT_EQ(second.code, 0) << second.err;
    EXPECT_EQ(second.err, "");
    EXPECT_EQ(treeFingerprint(dir / "out", folder, files), c.firstTree);
    EXPECT_EQ(consoleFingerprint(second.out, folder), c.secondConsole);
}

INSTANTIATE_TEST_SUITE_P(
    BenchReports, DdrGeneratedReport,
    ::testing::Values(GeneratedCase{"EveryCatalogue", ddr_report_generator::generateReport, {"-b", "-t"}, 625,
                                     "489e75014796b536", "716dcd45fc87093b", "62f793f1bbf94ba2"},
                      GeneratedCase{"ScriptsOnly", ddr_report_generator::generateScriptsOnly, {}, 559,
                                     "41178002928af7f1", "9fb3da02a1e4af59", "d486b293dab768bc"}),
    [](const ::testing::TestParamInfo<GeneratedCase>& info) { return std::string(info.param.label); });

}  // namespace
