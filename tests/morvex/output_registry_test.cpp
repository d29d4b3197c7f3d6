#include "morvex/output_registry.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <iomanip>
#include <iostream>

namespace fs = std::filesystem;
using namespace morvex_test;

namespace {

class OutputRegistryTest : public TempFolderTest {
protected:
    fs::path root() const { return dir / "out" / "Sales"; }
};

TEST_F(OutputRegistryTest, SameNamesGetNumbersAndASecondRunFindsThemUnchanged) {
    for (int run = 0; run < 2; ++run) {
        CapturedStreams streams;
        OutputRegistry registry(root().string());
        registry.write("Scripts", "Main.txt", "first");
        registry.write("Scripts", "Main.txt", "second");
        registry.write("Scripts", "Main.txt", "third");
        registry.write("Scripts/Sub", "Main", "no extension");
        registry.write("Scripts/Sub", "Main", "again");
        EXPECT_EQ(registry.generated, 5u);
        EXPECT_EQ(registry.written, run == 0 ? 5u : 0u);
        EXPECT_EQ(registry.unchanged, run == 0 ? 0u : 5u);
        EXPECT_TRUE(registry.existingFiles.empty());
    }
    EXPECT_EQ(readFile(root() / "Scripts" / "Main.txt"), "first");
    EXPECT_EQ(readFile(root() / "Scripts" / "Main_1.txt"), "second");
    EXPECT_EQ(readFile(root() / "Scripts" / "Main_2.txt"), "third");
    EXPECT_EQ(readFile(root() / "Scripts" / "Sub" / "Main_1"), "again");
}

TEST_F(OutputRegistryTest, UnchangedFilesKeepTheirTimeAndChangedBytesAreRewritten) {
    writeFile(root() / "a" / "same.txt", "x\n");
    writeFile(root() / "a" / "ends.txt", "x\n");
    auto oldTime = fs::last_write_time(root() / "a" / "same.txt") - std::chrono::hours(1);
    fs::last_write_time(root() / "a" / "same.txt", oldTime);
    CapturedStreams streams;
    OutputRegistry registry(root().string());
    registry.write("a", "same.txt", "x\n");
    registry.write("a", "ends.txt", "x\r\n");
    EXPECT_EQ(fs::last_write_time(root() / "a" / "same.txt"), oldTime);
    EXPECT_EQ(readFile(root() / "a" / "ends.txt"), "x\r\n");
    EXPECT_EQ(registry.unchanged, 1u);
    EXPECT_EQ(registry.written, 1u);
}

TEST_F(OutputRegistryTest, SummaryLine) {
    struct Case {
        int files, unchangedFiles;
        std::string expected;
    } cases[] = {
        {0, 0, "Files generated: 0 - written: 0, unchanged: 0 (0.0% unchanged)\n"},
        {10, 4, "Files generated: 10 - written: 6, unchanged: 4 (40.0% unchanged)\n"},
        {3, 1, "Files generated: 3 - written: 2, unchanged: 1 (33.3% unchanged)\n"},
    };
    for (const Case& c : cases) {
        fs::remove_all(root());
        for (int i = 0; i < c.unchangedFiles; ++i) writeFile(root() / "f" / std::to_string(i), "same");
        CapturedStreams streams;
        OutputRegistry registry(root().string());
        for (int i = 0; i < c.files; ++i) registry.write("f", std::to_string(i), i < c.unchangedFiles ? "same" : "new");
        registry.printSummary();
        EXPECT_EQ(streams.out(), c.expected);
    }
    std::cout << std::defaultfloat << std::setprecision(6);
}

TEST_F(OutputRegistryTest, CleanRemovesOnlyStaleFilesInSubFolders) {
    writeFile(root() / "top.txt", "stale at the top");
    writeFile(root() / "Scripts" / "old.txt", "stale");
    writeFile(root() / "Scripts" / "kept.txt", "kept");
    writeFile(root() / "Scripts" / ".hidden", "dot file");
    writeFile(root() / ".git" / "objects" / "x", "repository");
    CapturedStreams streams;
    OutputRegistry registry(root().string());
    EXPECT_EQ(registry.existingFiles.size(), 3u);
    registry.write("Scripts", "kept.txt", "kept");
    registry.clean();
    EXPECT_FALSE(fs::exists(root() / "Scripts" / "old.txt"));
    EXPECT_TRUE(fs::exists(root() / "Scripts" / "kept.txt"));
    EXPECT_TRUE(fs::exists(root() / "top.txt"));
    EXPECT_TRUE(fs::exists(root() / "Scripts" / ".hidden"));
    EXPECT_TRUE(fs::exists(root() / ".git" / "objects" / "x"));
    EXPECT_EQ(streams.out(), "\xF0\x9F\x97\x91\xEF\xB8\x8F Removed obsolete file: " + ("\"" + (root() / "Scripts/old.txt").string() + "\"\n"));
}

// Below its root the registry never follows a symbolic link and never leaves the root.
TEST_F(OutputRegistryTest, NeverWritesThroughLinksOrOutsideTheRoot) {
    fs::create_directories(root());
    fs::create_directories(dir / "elsewhere");
    writeFile(dir / "victim.txt", "precious");
    fs::create_directory_symlink(dir / "elsewhere", root() / "Linked");
    fs::create_symlink(dir / "victim.txt", root() / "file.txt");
    CapturedStreams streams;
    OutputRegistry registry(root().string());
    EXPECT_TRUE(registry.existingFiles.empty());
    registry.write("Linked", "a.txt", "through a folder link");
    registry.write("", "file.txt", "through a file link");
    registry.write("..", "up.txt", "outside");
    registry.write("a/../../..", "up.txt", "outside");
    registry.write("/tmp", "abs.txt", "absolute");
    registry.write("", "../up.txt", "name with a slash");
    registry.write("", "..", "dot dot");
    registry.write("Scripts", "fine.txt", "inside");
    EXPECT_EQ(registry.failed, 7u);
    EXPECT_EQ(registry.written, 1u);
    EXPECT_TRUE(fs::is_empty(dir / "elsewhere"));
    EXPECT_EQ(readFile(dir / "victim.txt"), "precious");
    EXPECT_FALSE(fs::exists(dir / "out" / "up.txt"));
    EXPECT_FALSE(fs::exists(dir / "up.txt"));
    EXPECT_NE(streams.err().find("\xE2\x9D\x8C Could not open for write: "), std::string::npos);
    registry.clean();
    EXPECT_TRUE(fs::is_symlink(root() / "file.txt"));  // links are never listed, so never cleaned
}

TEST_F(OutputRegistryTest, AFileThatCannotBeWrittenIsReportedAndTheRunGoesOn) {
    fs::create_directories(root() / "Scripts" / "Busy.txt");  // a folder where the file should go
    CapturedStreams streams;
    OutputRegistry registry(root().string());
    registry.write("Scripts", "Busy.txt", "text");
    registry.write("Scripts", "Next.txt", "text");
    EXPECT_EQ(registry.failed, 1u);
    EXPECT_EQ(registry.written, 1u);
    EXPECT_EQ(registry.generated, 2u);
    EXPECT_NE(streams.err().find("Could not open for write: \"" + (root() / "Scripts" / "Busy.txt").string()),
              std::string::npos);
}

TEST_F(OutputRegistryTest, HarvestCollectsIntoTheSharedPotBesideTheSolutions) {
    EXPECT_EQ(translationFilesFolder(root()), dir / "out" / "TranslationFiles");
    EXPECT_EQ(translationFilesFolder("Sales"), fs::path("Sales") / "TranslationFiles");
    writeFile(dir / "out" / "TranslationFiles" / "messages.pot", "msgid \"Earlier\"\nmsgstr \"\"\n");
    CapturedStreams streams;
    OutputRegistry registry(root().string());
    registry.EnableTranslation(true);
    registry.write("Scripts", "Main.txt", "Set Variable [ $x ; _(\"Hello\") ]");
    registry.write("Scripts", "Skip.txt", "_(\"NotHarvested\")", true);
    registry.FinalizeTranslation();
    std::string pot = readFile(dir / "out" / "TranslationFiles" / "messages.pot");
    EXPECT_NE(pot.find("msgid \"Earlier\""), std::string::npos);
    EXPECT_NE(pot.find("msgid \"Hello\""), std::string::npos);
    EXPECT_EQ(pot.find("NotHarvested"), std::string::npos);
}

TEST_F(OutputRegistryTest, ReadWholeFile) {
    std::string text = "old";
    EXPECT_FALSE(readWholeFile(dir / "missing", text));
    writeFile(dir / "empty", "");
    EXPECT_TRUE(readWholeFile(dir / "empty", text));
    EXPECT_EQ(text, "");
    writeFile(dir / "bytes", std::string("a\0b\r\n", 5));
    EXPECT_TRUE(readWholeFile(dir / "bytes", text));
    EXPECT_EQ(text, std::string("a\0b\r\n", 5));
}

}  // namespace
