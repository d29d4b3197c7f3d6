#include "morvex/output_registry.h"
#include "morvex/text_utils.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <iomanip>
#include <iostream>
#include <memory>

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
    registry.drain();  // the files are the background writer's until the registry has drained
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
    registry.write((dir / "elsewhere").string(), "abs.txt", "absolute");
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

// A folder of the solution swapped for a link during the run, before the registry made it or after it wrote into
// it, is not entered: its files are reported as not writable (which fails the run) and nothing reaches the other
// folder.
TEST_F(OutputRegistryTest, AFolderSwappedForALinkDuringTheRunIsNotEntered) {
    for (bool afterFirstFile : {false, true}) {
        fs::remove_all(dir / "out");
        fs::remove_all(dir / "other");
        for (int i = 0; i < 20; ++i) writeFile(root() / "Scripts" / ("s" + std::to_string(i) + ".txt"), "old");
        for (int i = 0; i < 4; ++i) writeFile(dir / "other" / ("s" + std::to_string(i) + ".txt"), "other's");
        CapturedStreams streams;
        OutputRegistry registry(root().string());
        int first = 0;
        if (afterFirstFile) {
            registry.write("Scripts", "s0.txt", "new");
            registry.drain();
            first = 1;
        }
        fs::rename(root() / "Scripts", root() / "Away");
        fs::create_directory_symlink(dir / "other", root() / "Scripts");
        for (int i = first; i < 20; ++i) registry.write("Scripts", "s" + std::to_string(i) + ".txt", "new");
        registry.drain();
        EXPECT_EQ(registry.failed, 20u - first) << afterFirstFile;
        EXPECT_EQ(registry.written, static_cast<uint32_t>(first)) << afterFirstFile;
        for (int i = 0; i < 4; ++i) EXPECT_EQ(readFile(dir / "other" / ("s" + std::to_string(i) + ".txt")), "other's");
        EXPECT_EQ(std::distance(fs::directory_iterator(dir / "other"), fs::directory_iterator()), 4);
        EXPECT_EQ(readFile(root() / "Away" / "s0.txt"), afterFirstFile ? "new" : "old");
        EXPECT_EQ(readFile(root() / "Away" / "s1.txt"), "old");
        EXPECT_NE(streams.err().find("\xE2\x9D\x8C Could not open for write: \"" + (root() / "Scripts" / "s5.txt").string() +
                                     "\"\n"),
                  std::string::npos)
            << streams.err();
    }
}

// --clean removes each stale name in its folder opened below the solution folder: a folder (or a folder above
// it) swapped for a link after the walk is not entered, and what the link leads to stays.
TEST_F(OutputRegistryTest, CleanNeverRemovesThroughAFolderSwappedForALink) {
    for (const char* swapped : {"Old", "Deep"}) {
        fs::remove_all(dir / "out");
        fs::remove_all(dir / "other");
        for (const char* name : {"f1.txt", "f2.txt", "f3.txt"}) {
            writeFile(root() / "Old" / name, "stale");
            writeFile(root() / "Deep" / "Er" / name, "stale");
            writeFile(dir / "other" / name, "other's");
            writeFile(dir / "other" / "Er" / name, "other's");
        }
        CapturedStreams streams;
        OutputRegistry registry(root().string());
        EXPECT_EQ(registry.existingFiles.size(), 6u);
        fs::rename(root() / swapped, root() / "Away");
        fs::create_directory_symlink(dir / "other", root() / swapped);
        registry.clean();
        for (const char* name : {"f1.txt", "f2.txt", "f3.txt"}) {
            EXPECT_EQ(readFile(dir / "other" / name), "other's") << swapped;
            EXPECT_EQ(readFile(dir / "other" / "Er" / name), "other's") << swapped;
            const fs::path shown = std::string(swapped) == "Old" ? root() / "Old" / name : root() / "Deep" / "Er" / name;
            EXPECT_NE(streams.err().find("\xE2\x9A\xA0\xEF\xB8\x8F Could not remove \"" + shown.string() +
                                         "\": a symbolic link\n"),
                      std::string::npos)
                << streams.err();
        }
        // The folder that was not swapped is cleaned as before.
        const fs::path kept = std::string(swapped) == "Old" ? root() / "Deep" / "Er" : root() / "Old";
        EXPECT_FALSE(fs::exists(kept / "f1.txt")) << swapped;
        EXPECT_EQ(streams.out().find("Removed obsolete file: \"" + (root() / swapped).string()), std::string::npos)
            << streams.out();
    }
}

// A stale name whose folder cannot be opened by --clean is reported with the reason: a solution folder swapped
// for a link is "a symbolic link", one moved away since the walk is gone, and nothing is removed either way.
TEST_F(OutputRegistryTest, CleanTellsWhyTheFolderOfAStaleNameCannotBeOpened) {
    struct Case {
        const char* label;
        const char* moved;  // below out/
        bool link;          // a link to the moved folder takes its name
        const char* reason;
    } cases[] = {
        {"solution folder swapped for a link", "Sales", true, "a symbolic link"},
        {"solution folder moved away", "Sales", false, "No such file or directory"},
        {"folder below it moved away", "Sales/Old", false, "No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        fs::remove_all(dir / "out");
        writeFile(root() / "Old" / "f1.txt", "stale");
        CapturedStreams streams;
        OutputRegistry registry(root().string());
        EXPECT_EQ(registry.existingFiles.size(), 1u);
        const fs::path moved = dir / "out" / c.moved, away = dir / "out" / "Away";
        fs::rename(moved, away);
        if (c.link) fs::create_directory_symlink(away, moved);
        registry.clean();
        const std::string stale = (root() / "Old" / "f1.txt").string();
        EXPECT_NE(streams.err().find("\xE2\x9A\xA0\xEF\xB8\x8F Could not remove \"" + stale + "\": " + c.reason + "\n"),
                  std::string::npos)
            << streams.err();
        EXPECT_EQ(streams.out(), "");
        const fs::path kept = std::string(c.moved) == "Sales" ? away / "Old" : away;
        EXPECT_EQ(readFile(kept / "f1.txt"), "stale");
    }
}

// On a volume that folds letter case or Unicode forms together, "abc.txt" opens the file "Abc.txt" is. A hard
// link gives a second name that same power here, either during the run (the first file is made, then its
// folded name appears) or before it (a second run finds both names). The later name never overwrites the file
// written by the earlier one: it gets a numbered name, a second run finds every file unchanged, and --clean
// never removes a file of the run by its other name. A hard link found at the start is no longer one file with
// its twin once the registry has replaced the file: each name then keeps its own text.
TEST_F(OutputRegistryTest, NamesThatLeadToOneFileNeverOverwriteEachOther) {
    struct Case {
        const char* label;
        bool twinBeforeRun;  // the folded name is there when the registry starts
    } cases[] = {{"twin appears during the run", false}, {"twin found at the start", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const fs::path solution = dir / c.label / "Sales", scripts = solution / "Scripts";
        if (c.twinBeforeRun) {
            writeFile(scripts / "Abc.txt", "old");
            fs::create_hard_link(scripts / "Abc.txt", scripts / "abc.txt");
        }
        for (int run = 0; run < 2; ++run) {
            CapturedStreams streams;
            OutputRegistry registry(solution.string());
            registry.write("Scripts", "Abc.txt", "first");
            registry.drain();
            if (!c.twinBeforeRun && run == 0) fs::create_hard_link(scripts / "Abc.txt", scripts / "abc.txt");
            registry.write("Scripts", "abc.txt", "second");
            registry.clean();
            EXPECT_EQ(registry.failed, 0u);
            EXPECT_EQ(registry.unchanged, run == 0 ? 0u : 2u);
            EXPECT_EQ(streams.out(), "");
            EXPECT_EQ(streams.err(), "");
        }
        EXPECT_EQ(readFile(scripts / "Abc.txt"), "first");
        if (c.twinBeforeRun) {
            EXPECT_EQ(readFile(scripts / "abc.txt"), "second");
            EXPECT_FALSE(fs::exists(scripts / "abc_1.txt"));
        } else {
            EXPECT_EQ(readFile(scripts / "abc.txt"), "first");  // the same file
            EXPECT_EQ(readFile(scripts / "abc_1.txt"), "second");
        }
    }

    // A stale name that is a file this run wrote (ABC.txt found, Abc.txt written) survives --clean.
    const fs::path solution = dir / "stale twin" / "Sales";
    writeFile(solution / "Scripts" / "Abc.txt", "old");
    fs::create_hard_link(solution / "Scripts" / "Abc.txt", solution / "Scripts" / "ABC.txt");
    writeFile(solution / "Scripts" / "Gone.txt", "stale");
    CapturedStreams streams;
    OutputRegistry registry(solution.string());
    registry.write("Scripts", "Abc.txt", "new");
    registry.drain();
    // The folded name leads to the file the run wrote, as one entry of a folding volume would.
    fs::remove(solution / "Scripts" / "ABC.txt");
    fs::create_hard_link(solution / "Scripts" / "Abc.txt", solution / "Scripts" / "ABC.txt");
    registry.clean();
    EXPECT_EQ(readFile(solution / "Scripts" / "ABC.txt"), "new");
    EXPECT_FALSE(fs::exists(solution / "Scripts" / "Gone.txt"));
    EXPECT_EQ(streams.out(), "\xF0\x9F\x97\x91\xEF\xB8\x8F Removed obsolete file: \"" +
                                 (solution / "Scripts" / "Gone.txt").string() + "\"\n");
}

TEST_F(OutputRegistryTest, AFileThatCannotBeWrittenIsReportedAndTheRunGoesOn) {
    fs::create_directories(root() / "Scripts" / "Busy.txt");  // a folder where the file should go
    // Names longer than the file system's 255 bytes, as a file and as a folder on the way, are shortened.
    std::string longName;
    for (int i = 0; i < 90; ++i) longName += "\xE6\x98\x8E";  // U+660E 90 times: 270 bytes
    const std::string shortName = diskFileName(longName + ".txt"), shortFolder = diskFileName(longName);
    ASSERT_LE(shortName.size(), 255u);
    ASSERT_LE(shortFolder.size(), 255u);
    longName += ".txt";
    CapturedStreams streams;
    OutputRegistry registry(root().string());
    registry.write("Scripts", "Busy.txt", "text");
    registry.write("Scripts", longName, "long");
    registry.write("Themes/" + longName.substr(0, 270), "a.css", "a");
    registry.write("Scripts", "Next.txt", "text");
    registry.write("Themes/" + longName.substr(0, 270), "b.css", "b");
    registry.write("Themes", "c.css", "text");
    EXPECT_EQ(registry.failed, 1u);
    EXPECT_EQ(registry.written, 5u);
    EXPECT_EQ(registry.generated, 6u);
    EXPECT_EQ(streams.err(), "\xE2\x9D\x8C Could not open for write: \"" + (root() / "Scripts" / "Busy.txt").string() + "\"\n");
    EXPECT_EQ(readFile(root() / "Scripts" / shortName), "long");
    EXPECT_EQ(readFile(root() / "Themes" / shortFolder / "a.css"), "a");
    EXPECT_EQ(readFile(root() / "Themes" / shortFolder / "b.css"), "b");
    EXPECT_EQ(readFile(root() / "Scripts" / "Next.txt"), "text");
    EXPECT_EQ(readFile(root() / "Themes" / "c.css"), "text");
}

// The files are written behind the caller's back: whatever reads the counts or the files waits for them first,
// and the writer's messages keep the order of the writes, among the refusals the caller finds itself.
TEST_F(OutputRegistryTest, SummaryCleanAndCountsSeeEveryFileQueuedBeforeThem) {
    writeFile(root() / "Old" / "stale.txt", "stale");
    writeFile(root() / "Many" / "7.txt", "unchanged");
    fs::create_directories(root() / "Many" / "Busy.txt");  // a folder where a file should go
    CapturedStreams streams;
    OutputRegistry registry(root().string());
    const std::string big(300000, 'x');  // a few of these fill the queue by bytes, the small ones by number
    for (int i = 0; i < 1000; ++i)
        registry.write("Many", std::to_string(i) + ".txt", i == 7 ? "unchanged" : i % 250 == 0 ? big : std::to_string(i));
    registry.write("..", "up.txt", "refused by the caller");
    registry.write("Many", "Busy.txt", "refused by the writer");
    registry.write("/abs", "x.txt", "refused by the caller");
    registry.printSummary();
    EXPECT_EQ(streams.out(), "Files generated: 1003 - written: 999, unchanged: 1 (0.1% unchanged)\n");
    const std::string refused = "\xE2\x9D\x8C Could not open for write: ";
    EXPECT_EQ(streams.err(), refused + "\"" + (root() / ".." / "up.txt").string() + "\"\n" + refused + "\"" +
                                 (root() / "Many" / "Busy.txt").string() + "\"\n" + refused + "\"/abs/x.txt\"\n");
    for (int i : {1, 7, 333, 999})
        EXPECT_EQ(readFile(root() / "Many" / (std::to_string(i) + ".txt")), i == 7 ? "unchanged" : std::to_string(i));
    EXPECT_EQ(readFile(root() / "Many" / "750.txt"), big);
    EXPECT_EQ(registry.failed, 3u);
    registry.write("New", "last.txt", "just queued");
    registry.clean();
    EXPECT_FALSE(fs::exists(root() / "Old" / "stale.txt"));
    EXPECT_EQ(readFile(root() / "New" / "last.txt"), "just queued");
    EXPECT_EQ(registry.written, 1000u);
}

// Holds the process's descriptor limit at the lowest free descriptor, so that the next descriptor opened beyond
// one closed meanwhile fails with EMFILE: an error of the file system the writer cannot take for one file.
class DescriptorLimit {
public:
    DescriptorLimit() {
        getrlimit(RLIMIT_NOFILE, &saved);
        const int lowestFree = dup(0);
        close(lowestFree);
        rlimit held = saved;
        held.rlim_cur = static_cast<rlim_t>(lowestFree);
        setrlimit(RLIMIT_NOFILE, &held);
    }
    ~DescriptorLimit() { setrlimit(RLIMIT_NOFILE, &saved); }
    DescriptorLimit(const DescriptorLimit&) = delete;
    DescriptorLimit& operator=(const DescriptorLimit&) = delete;

private:
    rlimit saved{};
};

// What the file system throws at the writer comes back on the caller's thread, at the next write or drain;
// the registry goes on afterwards, and one dropped without asking does not take the process down.
TEST_F(OutputRegistryTest, AnErrorOfTheWriterIsThrownOnTheCallersThread) {
    CapturedStreams streams;
    {
        std::unique_ptr<DescriptorLimit> untilTheEnd;  // outlives the registry
        OutputRegistry registry(root().string());
        registry.write("Full", "made.txt", "made");
        registry.write("Scripts", "first.txt", "before");
        registry.drain();
        {
            // The writer can no longer open the folder it writes into.
            DescriptorLimit limit;
            registry.write("Full", "a.txt", "fails");
            EXPECT_THROW(registry.drain(), fs::filesystem_error);
        }
        registry.write("Scripts", "after.txt", "goes on");
        registry.drain();
        EXPECT_EQ(registry.written, 3u);
        EXPECT_EQ(readFile(root() / "Scripts" / "after.txt"), "goes on");
        {
            DescriptorLimit limit;
            registry.write("Full", "b.txt", "fails");
            EXPECT_THROW(
                {
                    for (int i = 0; i < 100000; ++i) registry.write("Scripts", "n" + std::to_string(i), "");
                    registry.printSummary();
                },
                fs::filesystem_error);
        }
        EXPECT_EQ(streams.out(), "");
        registry.drain();
        untilTheEnd = std::make_unique<DescriptorLimit>();
        registry.write("Full", "c.txt", "fails, never asked for");
    }
    EXPECT_EQ(readFile(root() / "Scripts" / "first.txt"), "before");
    EXPECT_FALSE(fs::exists(root() / "Full" / "a.txt"));
}

// A folder the registry made that became a link to itself is a link like any other: not entered, its files
// reported as not writable.
TEST_F(OutputRegistryTest, AFolderThatBecameALinkToItselfIsReported) {
    CapturedStreams streams;
    OutputRegistry registry(root().string());
    registry.write("Loop", "made.txt", "made");
    registry.drain();
    fs::remove_all(root() / "Loop");
    fs::create_directory_symlink("Loop", root() / "Loop");
    registry.write("Loop", "a.txt", "refused");
    registry.drain();
    EXPECT_EQ(registry.failed, 1u);
    EXPECT_NE(streams.err().find("\xE2\x9D\x8C Could not open for write: \"" + (root() / "Loop" / "a.txt").string()),
              std::string::npos)
        << streams.err();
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
