#pragma once
// A private folder per test, shell commands with their output, and the environment put back afterwards.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/loaded_package.h"
#include "library/open_files.h"
#include "library/zip_archives.h"
#include "tests/support/file_helpers.h"

namespace zevtest {

namespace fs = std::filesystem;

// Standard output of a shell command (standard error dropped unless asked for).
inline std::string commandOutput(const std::string& command, int* status = nullptr) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    char chunk[4096];
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, pipe)) > 0) out.append(chunk, got);
    const int rc = pclose(pipe);
    if (status) *status = rc;
    return out;
}

// Debian's interpreter when there is one: a version manager's shim costs a second a start.
inline std::string python() {
    return std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
}

inline std::string quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

class FilesTest : public ::testing::Test {
protected:
    fs::path dir;
    std::vector<ZipArchiveEntry> archives;
    std::map<std::string, std::optional<std::string>> savedEnvironment;

    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "zevfilesXXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = fs::canonical(pattern);
    }
    void TearDown() override {
        for (ZipArchiveEntry& slot : archives) discardZipArchive(slot);
        clearOpenFiles();
        for (const auto& [name, value] : savedEnvironment) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
    // Sets (or with null unsets) a variable for this test only.
    void setEnvironment(const std::string& name, const char* value) {
        if (!savedEnvironment.count(name)) {
            const char* old = std::getenv(name.c_str());
            savedEnvironment[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value)
            setenv(name.c_str(), value, 1);
        else
            unsetenv(name.c_str());
    }
    std::string path(const std::string& name) const { return (dir / name).string(); }
    void put(const std::string& name, const std::string& content) const { writeFile(dir / name, content); }
    std::string get(const std::string& name) const { return readFile(dir / name); }
    // An archive made by python3's zipfile from (name, content) pairs; a name ending in "/" is a folder entry.
    std::string pythonArchive(const std::string& name, const std::vector<std::pair<std::string, std::string>>& entries) {
        const std::string archive = path(name);
        std::string script = "import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1], 'w')\n";
        for (const auto& [entry, content] : entries) {
            std::string bytes;
            for (unsigned char c : content) {
                char hex[8];
                std::snprintf(hex, sizeof hex, "\\x%02x", c);
                bytes += hex;
            }
            std::string entryBytes;
            for (unsigned char c : entry) {
                char hex[8];
                std::snprintf(hex, sizeof hex, "\\x%02x", c);
                entryBytes += hex;
            }
            script += "z.writestr(b'" + entryBytes + "'.decode('utf-8'), b'" + bytes + "')\n";
        }
        script += "z.close()\n";
        put(name + ".py", script);
        int status = 0;
        commandOutput(python() + " " + quoted(path(name + ".py")) + " " + quoted(archive), &status);
        EXPECT_EQ(status, 0);
        return archive;
    }
};

}  // namespace zevtest
