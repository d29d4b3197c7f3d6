#pragma once
// Shared pieces of the spreadsheet engine's tests: a clean workbook table, a scratch folder, a package
// archive table to create workbooks in, and running the outside tools that read the files back.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <unistd.h>
#include <zip.h>

#include "core/runtime_value.h"
#include "excel/workbook_builtins.h"
#include "excel/workbook_model.h"
#include "library/zip_archives.h"
#include "../support/file_helpers.h"

namespace exceltest {

// Output and exit status of a shell command.
struct CommandResult {
    int status = -1;
    std::string output;
};

inline CommandResult runCommand(const std::string& command)
{
    CommandResult result;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return result;
    std::array<char, 4096> buffer;
    size_t n;
    while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) result.output.append(buffer.data(), n);
    result.status = pclose(pipe);
    return result;
}

// The message an action fails with, or "" when it succeeds.
inline std::string errorOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

inline bool haveOpenpyxl() { return runCommand("/usr/bin/python3 -c 'import openpyxl'").status == 0; }

inline RuntimeValue text(const std::string& value)
{
    RuntimeValue v(STRING);
    v.text = value;
    return v;
}
inline RuntimeValue integer(int32_t value)
{
    RuntimeValue v(INTEGER);
    v.intValue = value;
    return v;
}
inline RuntimeValue real(double value)
{
    RuntimeValue v(DOUBLE);
    v.doubleValue = value;
    return v;
}
inline RuntimeValue seconds(var_types tag, int64_t value)
{
    RuntimeValue v(tag);
    v.longValue = value;
    return v;
}

// Each test starts with an empty workbook table, a scratch folder and an archive table of its own.
class ExcelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        workbooks.clear();
        folder = std::filesystem::temp_directory_path() /
                 ("zev_excel_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" +
                  std::to_string(::getpid()));
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        package.name = "tests";
        package.archives = &archives;
    }
    void TearDown() override
    {
        for (ZipArchiveEntry& entry : archives)
            if (entry.open) discardZipArchive(entry);
        workbooks.clear();
        std::filesystem::remove_all(folder);
    }
    std::string file(const std::string& name) const { return (folder / name).string(); }
    int32_t create(const std::string& name, const std::string& sheet = "Sheet1")
    {
        return excel::create(package, file(name), sheet);
    }

    std::filesystem::path folder;
    std::vector<ZipArchiveEntry> archives;
    RunningPackage package;
};

}  // namespace exceltest
