#pragma once
// Helpers of the Morvex tests: a private temporary folder, file helpers and a runner for programs (Morvex,
// git, msgfmt) that captures their exit code and output.
#include <gtest/gtest.h>

#include <filesystem>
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
};
// Runs program with arguments in folder (the current folder when empty), without a shell.
ProcessResult runProcess(const std::vector<std::string>& command, const std::filesystem::path& folder = {});
ProcessResult runMorvex(const std::vector<std::string>& arguments, const std::filesystem::path& folder = {});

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

}  // namespace morvex_test
