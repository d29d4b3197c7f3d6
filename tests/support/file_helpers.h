#pragma once
// Whole-file reads and writes for tests; bytes go in and out unchanged.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace zevtest {

inline std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Creates the parent folders first.
inline void writeFile(const std::filesystem::path& path, const std::string& content) {
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

// A folder of this test process's own (prefix + pid, below the test temp folder), so that parallel runs never
// share files; made on first use and removed when the tests are done. One per test program.
inline const std::string& processScratchFolder(const std::string& prefix) {
    class Cleanup : public ::testing::Environment {
    public:
        explicit Cleanup(std::string folder) : folder_(std::move(folder)) {}
        void TearDown() override {
            std::error_code ignored;
            std::filesystem::remove_all(folder_, ignored);
        }

    private:
        std::string folder_;
    };
    static const std::string folder = [&prefix] {
        std::string path = ::testing::TempDir() + prefix + std::to_string(getpid()) + "/";
        std::filesystem::create_directories(path);
        ::testing::AddGlobalTestEnvironment(new Cleanup(path));
        return path;
    }();
    return folder;
}

}  // namespace zevtest
