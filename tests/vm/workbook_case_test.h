// A machine test that writes workbooks: the workbook table is empty before and after each test, which gets a
// scratch folder of its own, removed when it ends.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>

#include "compiled_program.h"
#include "excel/workbook_model.h"

class WorkbookCaseTest : public MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        workbooks.clear();
        const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
        folder = std::filesystem::temp_directory_path() /
                 ("zev_" + std::string(test->test_suite_name()) + "_" + std::to_string(getpid()));
        std::filesystem::create_directories(folder);
    }
    void TearDown() override {
        workbooks.clear();
        std::filesystem::remove_all(folder);
        MachineTest::TearDown();
    }
    std::filesystem::path folder;
};
