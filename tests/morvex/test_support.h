#pragma once
// Helpers of the Morvex tests: a private temporary folder, file helpers and a runner for programs (Morvex,
// git, msgfmt) that captures their exit code and output.
#include <gtest/gtest.h>

#include "tests/support/folder_tree.h"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace morvex_test {

std::filesystem::path makeTempFolder();
void writeFile(const std::filesystem::path& path, const std::string& content);
std::string readFile(const std::filesystem::path& path);

struct ProcessResult {
    int code = -1;
    std::string out;
    std::string err;
    double cpuSeconds = 0;  // processor time of the program and the children it waited for
};
// Runs program with arguments in folder (the current folder when empty), without a shell.
ProcessResult runProcess(const std::vector<std::string>& command, const std::filesystem::path& folder = {});
ProcessResult runMorvex(const std::vector<std::string>& arguments, const std::filesystem::path& folder = {});
// Morvex with a file-size limit in blocks of 512 bytes (none when negative) standing in for a full disk, ended
// by an alarm after two minutes (128 + SIGALRM) if it waits for ever.
ProcessResult runMorvexWithin(const std::vector<std::string>& arguments, const std::filesystem::path& folder,
                              long fileSizeLimit);
// Runs git with arguments in folder and gives its standard output; a failure fails the test.
std::string gitOutput(const std::filesystem::path& folder, const std::vector<std::string>& arguments);

// A fresh temporary folder per test, removed afterwards.
class TempFolderTest : public ::testing::Test {
protected:
    void SetUp() override { dir = makeTempFolder(); }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    std::filesystem::path dir;
};

// git and Morvex run with a home of the test's own, so no configuration of the user's is read or written.
class OwnHomeTest : public TempFolderTest {
protected:
    void SetUp() override {
        TempFolderTest::SetUp();
        if (const char* home = std::getenv("HOME")) savedHome = home;
        std::filesystem::create_directories(dir / "home");
        setenv("HOME", (dir / "home").c_str(), 1);
    }
    void TearDown() override {
        if (savedHome) setenv("HOME", savedHome->c_str(), 1);
        else unsetenv("HOME");
        TempFolderTest::TearDown();
    }
    std::optional<std::string> savedHome;
};

// Captures std::cout and std::cerr of code run in this process.
struct CapturedStreams {
    CapturedStreams();
    ~CapturedStreams();
    std::string out() const;
    std::string err() const;

private:
    std::stringstream outBuffer, errBuffer;
    std::streambuf* oldOut;
    std::streambuf* oldErr;
};

// Splits one input in-process with a fresh splitter of the given kind into solution() and reads back what it
// wrote; the design-report and the FMSaveAsXML tests share it.
template <class Splitter>
class SplitterTest : public TempFolderTest {
protected:
    virtual std::filesystem::path solution() const = 0;
    // The -v and -b options as given, no harvest; returns the console output and keeps standard error in errors.
    std::string splitFile(const std::filesystem::path& input, bool verbose, bool baseTableAlternate) {
        CapturedStreams streams;
        splitter = std::make_unique<Splitter>();
        EXPECT_TRUE(splitter->parseSolution(input.string(), solution().string(), verbose, baseTableAlternate, false));
        errors = streams.err();
        return streams.out();
    }
    // The bytes of an output file below the solution folder, or "<missing>".
    std::string output(const std::string& relative) const { return zevtest::treeFile(solution(), relative); }
    // Every file below the solution folder, relative and sorted.
    std::vector<std::string> outputFiles() const { return zevtest::treeFiles(solution()); }

    std::unique_ptr<Splitter> splitter;
    std::string errors;
};

}  // namespace morvex_test
