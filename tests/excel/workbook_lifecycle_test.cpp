// A workbook's life from create to close when things go wrong: the old file at the path survives a create
// that never closes or whose close fails, a picture that cannot be read is refused when it is added, and a
// failing close frees the slot.
#include <fstream>
#include <functional>
#include <sstream>

#include "excel/drawings.h"
#include "excel/workbook_reader.h"
#include "excel_test_support.h"

namespace {

using namespace exceltest;
using WorkbookLifecycleTest = ExcelTest;

// Last month's report: a real workbook at the path.
std::string writeOldReport(const RunningPackage& package, const std::string& path)
{
    const int32_t id = excel::create(package, path, "Old");
    excel::setCell(id, 1, 1, text("last month"), "Default");
    excel::close(package, id);
    return zevtest::readFile(path);
}

TEST_F(WorkbookLifecycleTest, CreateNeverClosedLeavesTheOldFile)
{
    const std::string path = file("report.xlsx");
    const std::string old = writeOldReport(package, path);
    ASSERT_FALSE(old.empty());
    const int32_t id = create("report.xlsx");
    excel::setCell(id, 1, 1, text("this month"), "Default");
    EXPECT_EQ(zevtest::readFile(path), old);
    // The package is cleared without the workbook being closed: its archive is dropped.
    for (ZipArchiveEntry& entry : archives)
        if (entry.open) discardZipArchive(entry);
    EXPECT_EQ(zevtest::readFile(path), old);
}

TEST_F(WorkbookLifecycleTest, CreateThenCloseReplacesTheOldFile)
{
    const std::string path = file("report.xlsx");
    writeOldReport(package, path);
    const int32_t id = create("report.xlsx", "New");
    excel::setCell(id, 1, 1, text("this month"), "Default");
    excel::close(package, id);
    const int32_t again = excel::open(package, path, "r");
    EXPECT_EQ(excel::getSheetName(again), "New");
    EXPECT_EQ(excel::countSheets(again), 1);
    EXPECT_EQ(excel::getCell(again, 1, 1), "this month");
    excel::close(package, again);
}

TEST_F(WorkbookLifecycleTest, FailingCloseLeavesTheOldFileAndFreesTheSlot)
{
    const std::string path = file("report.xlsx");
    const std::string old = writeOldReport(package, path);
    const std::string logo = file("logo.png");
    zevtest::writeFile(logo, "picture bytes");
    const int32_t id = create("report.xlsx");
    excel::setCell(id, 1, 1, text("this month"), "Default");
    addImage(id, text(logo), {});
    std::filesystem::remove(logo);  // gone before the close
    EXPECT_EQ(errorOf([&] { excel::close(package, id); }), "Cannot open file: " + logo);
    EXPECT_EQ(zevtest::readFile(path), old);
    EXPECT_FALSE(workbooks[0].active);
    EXPECT_EQ(errorOf([&] { excel::close(package, id); }), "Invalid workbook index.");
    for (const ZipArchiveEntry& entry : archives) EXPECT_FALSE(entry.open);
    // The next workbook takes the freed slot.
    EXPECT_EQ(create("next.xlsx"), 0);
    excel::close(package, 0);
    EXPECT_EQ(zevtest::readFile(path), old);
}

TEST_F(WorkbookLifecycleTest, MissingPictureIsRefusedWhenAdded)
{
    const std::string path = file("book.xlsx");
    const std::string old = writeOldReport(package, path);
    const int32_t id = create("book.xlsx");
    excel::setCell(id, 1, 1, text("kept"), "Default");
    for (const std::string& bad : {file("none.png"), folder.string()})
        EXPECT_EQ(errorOf([&] { addImage(id, text(bad), {}); }), "Cannot open file: " + bad);
    EXPECT_TRUE(workbookOf(id).images.empty());
    excel::close(package, id);
    EXPECT_NE(zevtest::readFile(path), old);
    const int32_t again = excel::open(package, path, "r");
    EXPECT_EQ(excel::getCell(again, 1, 1), "kept");
    excel::close(package, again);
    // A second workbook in the same process takes the slot the first one freed.
    EXPECT_EQ(create("second.xlsx"), 0);
}

}  // namespace
