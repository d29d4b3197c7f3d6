// Zip archives written by close_zip, checked with unzip, zipinfo and python3's zipfile; archives made by
// zipfile read and extracted, hostile entry names included; references that outlive their archive.
#include <fstream>
#include <functional>
#include <stdexcept>

#include "library/files_folders.h"
#include "tests/library_files/files_test_support.h"
#include "tests/support/address_space.h"

namespace {

using zevtest::commandOutput;
using zevtest::FilesTest;
using zevtest::quoted;

std::string errorOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(no error)";
}

class ZipTest : public FilesTest {
protected:
    std::string unzipList(const std::string& archive) {
        // Names only, in the archive's order.
        return commandOutput("unzip -Z1 " + quoted(archive));
    }
    std::string unzipEntry(const std::string& archive, const std::string& entry) {
        return commandOutput("unzip -p " + quoted(archive) + " " + quoted(entry));
    }
    void writeEntry(const std::string& prefix, const std::string& entry, const std::string& mode,
                    const std::string& text) {
        const int32_t ref = openFile(archives, prefix + entry, mode);
        writeFile(ref, text);
        closeFile(ref);
    }
};

// Names that other tools would extract outside their folder, or that hold no data, are refused when an
// entry is opened for writing or a file is copied in; the archive keeps only the sound entries.
TEST_F(ZipTest, EntriesWrittenTakeOnlySafeNames) {
    const std::string archive = path("names.zip");
    const std::string prefix = openZipBuiltin(archives, archive);
    put("src.txt", "S");
    const std::vector<std::string> unsafe = {"../../evil.txt", "/abs.txt", "", "dir/", "a/../../x", "..",
                                             "\\abs.txt", "a\\..\\..\\x", "dir\\"};
    for (const std::string& name : unsafe) {
        const std::string expected = "Unsafe entry name in ZIP archive: " + name;
        for (const char* mode : {"w", "wa", "wb", "ab"})
            EXPECT_EQ(errorOf([&] { openFile(archives, prefix + name, mode); }), expected) << mode;
        if (name != "dir/") {  // a folder name takes the source's file name
            EXPECT_EQ(errorOf([&] { moveOrCopyFile(archives, path("src.txt"), prefix + name, false); }), expected);
        }
    }
    EXPECT_EQ(openFileCount(), 0u);  // no reference was handed out
    EXPECT_EQ(errorOf([&] { openFile(archives, prefix + "../x", "r"); }), "File does not exists in ZIP archive: ../x");
    writeEntry(prefix, "dir/fine.txt", "w", "F");
    EXPECT_EQ(moveOrCopyFile(archives, path("src.txt"), prefix + "dir/", false), "OK");
    closeZipBuiltin(archives, prefix);

    EXPECT_EQ(commandOutput(zevtest::python() + " -c 'import sys, zipfile; print(zipfile.ZipFile(sys.argv[1]).namelist())' " +
                            quoted(archive)),
              "['dir/fine.txt', 'dir/src.txt']\n");
    EXPECT_EQ(commandOutput("unzip -tq " + quoted(archive)).rfind("No errors detected", 0), 0u);
}

// An archive that cannot be written at close_zip (a full disk) fails with the reason and stays open.
TEST_F(ZipTest, ACloseZipThatCannotWriteFailsWithTheReason) {
    zevtest::FullFileSystem full(dir / "full");
    if (full.folder().empty()) GTEST_SKIP() << "no file system may be mounted here";
    const std::string prefix = openZipBuiltin(archives, full.folder() + "/a.zip");
    writeEntry(prefix, "a.txt", "w", "never on disk");
    const std::string error = errorOf([&] { closeZipBuiltin(archives, prefix); });
    EXPECT_EQ(error.rfind("Failed to close zip: ", 0), 0u) << error;
    EXPECT_NE(error.find("No space left on device"), std::string::npos) << error;
    EXPECT_TRUE(archives[0].open);
    EXPECT_FALSE(std::filesystem::exists(full.folder() + "/a.zip"));
    discardZipArchive(archives[0]);
}

TEST_F(ZipTest, SlotsAndPrefixes) {
    EXPECT_EQ(openZipBuiltin(archives, path("one.zip")), "ZIP<0>:");
    EXPECT_EQ(openZipBuiltin(archives, path("one.zip")), "ZIP<1>:");  // the same file twice: two slots
    closeZipBuiltin(archives, "ZIP<0>:");
    EXPECT_EQ(errorOf([&] { closeZipBuiltin(archives, "ZIP<0>:"); }), "close_ZIP - prefix not found: ZIP<0>:");
    EXPECT_EQ(openZipBuiltin(archives, path("two.zip")), "ZIP<0>:");
    EXPECT_EQ(archives.size(), 2u);
    // Nothing reaches the disk for an archive closed without entries.
    closeZipBuiltin(archives, "ZIP<0>:");
    closeZipBuiltin(archives, "ZIP<1>:");
    EXPECT_FALSE(std::filesystem::exists(path("one.zip")));
    EXPECT_FALSE(std::filesystem::exists(path("two.zip")));

    put("bad.zip", "this is no archive at all");
    const std::string failed = errorOf([&] { openZipBuiltin(archives, path("bad.zip")); });
    EXPECT_EQ(failed, "Failed to open zip file: Not a zip archive\n");
    EXPECT_FALSE(archives[0].open);
}

TEST_F(ZipTest, PathsNameEntriesOnlyAsAWhole) {
    struct PathCase {
        std::string path;
        int32_t slot;
        std::string entry;
    };
    const std::vector<PathCase> cases = {
        {"ZIP<0>:a.txt", 0, "a.txt"}, {"ZIP<12>:", 12, ""},      {"ZIP<3>:d/e/", 3, "d/e/"},
        {"xZIP<0>:a", -1, ""},        {"ZIP<-1>:a", -1, ""},     {"ZIP<>:a", -1, ""},
        {"/tmp/a.txt", -1, ""},       {"zip<0>:a", -1, ""},
        // past the int range: a slot no archive has
        {"ZIP<99999999999>:a", INT32_MAX, "a"}, {"ZIP<2147483647>:a", INT32_MAX, "a"},
        {"ZIP<2147483646>:a", INT32_MAX - 1, "a"},
    };
    for (const PathCase& c : cases) {
        std::string entry;
        EXPECT_EQ(parseZipPath(c.path, entry), c.slot) << c.path;
        EXPECT_EQ(entry, c.entry) << c.path;
    }
}

TEST_F(ZipTest, EntriesWrittenAtCloseZip) {
    const std::string archive = path("w.zip");
    const std::string prefix = openZipBuiltin(archives, archive);
    writeEntry(prefix, "a.txt", "w", "x");
    writeEntry(prefix, "gr\xC3\xBC\xC3\x9F" "e.txt", "wb", "utf8 name");
    const int32_t empty = openFile(archives, prefix + "never.txt", "w");
    EXPECT_EQ(errorOf([&] { closeFile(empty); }), "Error allocating source for adding to zip archive");
    EXPECT_TRUE(openFiles[empty].inUse);  // a failed close keeps the slot
    EXPECT_FALSE(std::filesystem::exists(archive));
    closeZipBuiltin(archives, prefix);

    EXPECT_EQ(unzipList(archive), "a.txt\ngr\xC3\xBC\xC3\x9F" "e.txt\n");
    EXPECT_EQ(unzipEntry(archive, "a.txt"), "x");
    const std::string listing = commandOutput("unzip -l " + quoted(archive));
    EXPECT_NE(listing.find("        1  "), std::string::npos) << listing;  // a.txt's one byte
    EXPECT_NE(listing.find(" 2 files"), std::string::npos) << listing;
    EXPECT_NE(commandOutput("zipinfo " + quoted(archive) + " a.txt").find(" 1 "), std::string::npos);
    // The UTF-8 flag (0x800) on the name that needs it (libzip leaves it off a plain ASCII name).
    const std::string flags = commandOutput(
        zevtest::python() + " -c 'import sys, zipfile; print([(i.filename, i.flag_bits & 0x800) for i in "
        "zipfile.ZipFile(sys.argv[1]).infolist()])' " + quoted(archive));
    EXPECT_EQ(flags, "[('a.txt', 0), ('gr\xC3\xBC\xC3\x9F" "e.txt', 2048)]\n");

    // "wa" keeps the old content in front; "w" replaces it.
    const std::string again = openZipBuiltin(archives, archive);
    writeEntry(again, "a.txt", "wa", "yz");
    writeEntry(again, "b.txt", "wa", "new");
    closeZipBuiltin(archives, again);
    EXPECT_EQ(unzipEntry(archive, "a.txt"), "xyz");
    EXPECT_EQ(unzipEntry(archive, "b.txt"), "new");
    const std::string third = openZipBuiltin(archives, archive);
    writeEntry(third, "a.txt", "w", "1");
    closeZipBuiltin(archives, third);
    EXPECT_EQ(unzipEntry(archive, "a.txt"), "1");
    EXPECT_EQ(commandOutput("unzip -tq " + quoted(archive)).rfind("No errors detected", 0), 0u);
}

TEST_F(ZipTest, EntriesReadAsFiles) {
    const std::string archive = pythonArchive("r.zip", {{"t.txt", "a\r\nb\r\n"}, {"d/x.bin", std::string("\0\r\n\xff", 4)}});
    const std::string prefix = openZipBuiltin(archives, archive);
    int32_t ref = openFile(archives, prefix + "t.txt", "r");
    EXPECT_EQ(readFile(ref, false), "a");
    EXPECT_EQ(readFile(ref, true), "b\r\n");  // whole reads of an entry give its bytes
    EXPECT_EQ(readFile(ref, true), "");
    EXPECT_EQ(readFile(ref, false), endOfFileText);
    closeFile(ref);
    ref = openFile(archives, prefix + "t.txt", "r");
    EXPECT_EQ(readFile(ref, false), "a");
    EXPECT_EQ(readFile(ref, false), "b");
    EXPECT_EQ(readFile(ref, false), endOfFileText);
    EXPECT_EQ(readFile(ref, false), endOfFileText);
    ref = openFile(archives, prefix + "d/x.bin", "rb");
    EXPECT_EQ(readFile(ref, true), std::string("\0\r\n\xff", 4));

    EXPECT_EQ(errorOf([&] { openFile(archives, prefix + "nope", "r"); }),
              "File does not exists in ZIP archive: nope");
    EXPECT_EQ(errorOf([&] { openFile(archives, "ZIP<5>:t.txt", "r"); }), "Invalid ZIP index: 5");
    openZipBuiltin(archives, path("other.zip"));
    closeZipBuiltin(archives, "ZIP<1>:");
    EXPECT_EQ(errorOf([&] { openFile(archives, "ZIP<1>:t.txt", "r"); }), "ZIP archive not opened: 1");

    EXPECT_EQ(List_files(archives, prefix, 0), (std::vector<std::string>{"t.txt", "d/x.bin"}));
    EXPECT_EQ(listFilesText(archives, prefix + "d/", 0), "d/x.bin\r");
    EXPECT_EQ(errorOf([&] { List_files(archives, "ZIP<1>:", 0); }), "Invalid ZIP prefix - List_files");
    struct ExistsCase {
        std::string path;
        bool file;
        bool folder;
    };
    const std::vector<ExistsCase> cases = {
        {prefix + "t.txt", true, false}, {prefix + "d", false, true}, {prefix + "d/", false, true},
        {prefix, false, true},           {prefix + "x", false, false}, {"ZIP<1>:t.txt", false, false},
        {"ZIP<7>:", false, false},
    };
    for (const ExistsCase& c : cases) {
        EXPECT_EQ(fileExistsBuiltin(archives, c.path), c.file) << c.path;
        EXPECT_EQ(directoryExistsBuiltin(archives, c.path), c.folder) << c.path;
    }
}

TEST_F(ZipTest, ReferencesOutlivingTheirArchiveFailCleanly) {
    const std::string archive = pythonArchive("old.zip", {{"a.txt", "line1\nline2\n"}});
    std::string prefix = openZipBuiltin(archives, archive);
    const int32_t reader = openFile(archives, prefix + "a.txt", "r");
    EXPECT_EQ(readFile(reader, false), "line1");
    const int32_t writer = openFile(archives, prefix + "b.txt", "w");
    writeFile(writer, "pending");
    const int32_t idle = openFile(archives, prefix + "c.txt", "w");
    closeZipBuiltin(archives, prefix);

    // The slot is opened again on another archive: the references stay bound to the first one.
    EXPECT_EQ(openZipBuiltin(archives, path("new.zip")), prefix);
    EXPECT_EQ(errorOf([&] { readFile(reader, false); }), "ZIP archive not opened: 0");
    EXPECT_EQ(errorOf([&] { readFile(reader, true); }), "ZIP archive not opened: 0");
    EXPECT_EQ(errorOf([&] { writeFile(writer, "more"); }), "ZIP archive not opened: 0");
    EXPECT_EQ(errorOf([&] { closeFile(writer); }), "ZIP archive not opened: 0");  // its content is lost
    EXPECT_FALSE(openFiles[writer].inUse);
    closeFile(reader);
    closeFile(idle);
    EXPECT_EQ(openFileCount(), 0u);
    closeZipBuiltin(archives, prefix);
    EXPECT_FALSE(std::filesystem::exists(path("new.zip")));
    EXPECT_EQ(unzipList(archive), "a.txt\n");

    // A discarded archive (its package replaced or cleared) writes nothing.
    prefix = openZipBuiltin(archives, archive);
    const int32_t again = openFile(archives, prefix + "a.txt", "r");
    writeEntry(prefix, "z.txt", "w", "never written");
    discardZipArchive(archives[0]);
    EXPECT_EQ(errorOf([&] { readFile(again, true); }), "ZIP archive not opened: 0");
    closeFile(again);
    EXPECT_EQ(unzipList(archive), "a.txt\n");
}

TEST_F(ZipTest, ThePackageHookDiscardsOpenArchives) {
    const std::string archive = pythonArchive("pkg.zip", {{"a.txt", "a"}});
    loadedPackages.emplace_back();
    const std::string prefix = openZipBuiltin(loadedPackages.back().openZipArchives, archive);
    const int32_t reader = openFile(loadedPackages.back().openZipArchives, prefix + "a.txt", "r");
    clearInstalledPackages();
    EXPECT_EQ(errorOf([&] { readFile(reader, true); }), "ZIP archive not opened: 0");
    closeFile(reader);
}

TEST_F(ZipTest, FoldersCopiedIntoAnArchive) {
    put("src/a", "A");
    put("src/b", "B");
    put("src/empty", "");
    put("src/sub/c", "C");
    const std::string archive = path("copy.zip");
    const std::string prefix = openZipBuiltin(archives, archive);
    EXPECT_EQ(moveOrCopyFile(archives, path("src"), prefix + "docs/", false), "OK");
    EXPECT_EQ(moveOrCopyFile(archives, path("src"), prefix + "docs", false), "OK");
    put("lone", "");
    EXPECT_EQ(moveOrCopyFile(archives, path("lone"), prefix + "lone", false), "Empty file");
    EXPECT_EQ(moveOrCopyFile(archives, path("src/a"), prefix + "one/", false), "OK");
    EXPECT_EQ(errorOf([&] { moveOrCopyFile(archives, "", prefix + "x", false); }),
              "copy_file - source path not specified");
    EXPECT_EQ(errorOf([&] { moveOrCopyFile(archives, path("nothing"), prefix + "x", false); }),
              "Failed to open source file: " + path("nothing"));
    EXPECT_EQ(errorOf([&] { moveOrCopyFile(archives, path("src/a"), "ZIP<4>:x", false); }),
              "Invalid Destination zip prefix");
    EXPECT_EQ(errorOf([&] { moveOrCopyFile(archives, "ZIP<4>:x", path("x"), false); }), "Invalid Source zip prefix");
    EXPECT_EQ(moveOrCopyFile(archives, prefix + "docs/a", prefix + "z", true), prefix + "docs/a");
    closeZipBuiltin(archives, prefix);
    EXPECT_EQ(errorOf([&] { moveOrCopyFile(archives, path("src/a"), prefix + "x", false); }),
              "Destination Zip archive is not open");

    EXPECT_EQ(unzipList(archive),
              "docs/a\ndocs/b\ndocs/empty\ndocs/sub/c\ndocsa\ndocsb\ndocsempty\ndocssub/c\none/a\n");
    EXPECT_EQ(unzipEntry(archive, "docs/sub/c"), "C");
    EXPECT_NE(commandOutput("zipinfo " + quoted(archive) + " docs/empty").find(" 0 "), std::string::npos);
}

TEST_F(ZipTest, MovedSourcesGoOnlyOnceTheArchiveIsWritten) {
    put("m/a", "A");
    put("m/sub/b", "B");
    put("single", "S");
    const std::string archive = path("move.zip");
    std::string prefix = openZipBuiltin(archives, archive);
    EXPECT_EQ(moveOrCopyFile(archives, path("m"), prefix + "m/", true), "OK");
    EXPECT_EQ(moveOrCopyFile(archives, path("single"), prefix + "single", true), "OK");
    EXPECT_TRUE(std::filesystem::exists(path("m/a")));
    EXPECT_TRUE(std::filesystem::exists(path("single")));
    closeZipBuiltin(archives, prefix);
    EXPECT_FALSE(std::filesystem::exists(path("m/a")));
    EXPECT_FALSE(std::filesystem::exists(path("m/sub/b")));
    EXPECT_FALSE(std::filesystem::exists(path("single")));
    EXPECT_TRUE(std::filesystem::is_directory(path("m/sub")));  // folders stay
    EXPECT_EQ(unzipEntry(archive, "m/sub/b"), "B");

    // Discarded: the sources stay.
    put("kept", "K");
    prefix = openZipBuiltin(archives, archive);
    moveOrCopyFile(archives, path("kept"), prefix + "kept", true);
    discardZipArchive(archives[0]);
    EXPECT_EQ(get("kept"), "K");

    // A close that fails keeps the archive open and the sources on disk.
    put("gone/placeholder", "");
    put("stays", "T");
    prefix = openZipBuiltin(archives, path("gone/m.zip"));
    moveOrCopyFile(archives, path("stays"), prefix + "stays", true);
    std::filesystem::remove_all(path("gone"));
    EXPECT_EQ(errorOf([&] { closeZipBuiltin(archives, prefix); }).rfind("Failed to close zip: ", 0), 0u);
    EXPECT_TRUE(archives[0].open);
    EXPECT_EQ(get("stays"), "T");
    discardZipArchive(archives[0]);
    EXPECT_EQ(get("stays"), "T");

    // Moving out of the archive leaves the entry.
    prefix = openZipBuiltin(archives, archive);
    EXPECT_EQ(moveOrCopyFile(archives, prefix + "single", path("back"), true), "OK");
    EXPECT_EQ(get("back"), "S");
    EXPECT_TRUE(fileExistsBuiltin(archives, prefix + "single"));
}

// close_zip removes a moved file only while its name, in the folder it was read in, still leads to the very file
// whose bytes were archived, unchanged: a file written to since is kept (and the error says so, the archive being
// written), a folder renamed and replaced by a link to another folder takes nothing from that other folder.
TEST_F(ZipTest, AMovedFileIsRemovedOnlyWhileItIsTheFileArchived) {
    struct Case {
        std::string name;
        std::function<void()> between;  // what happens between move_file and close_zip
        std::string error;              // what close_zip raises
        std::vector<std::pair<std::string, std::string>> left;  // files on disk afterwards (content "" : gone)
    };
    const std::vector<Case> cases = {
        {"untouched", [] {}, "(no error)", {{"d/log.txt", ""}}},
        {"appended",
         [&] { std::ofstream(path("d/log.txt"), std::ios::app) << "late line\n"; },
         "The archive is written; kept the moved files that changed after they were moved: " + path("d/log.txt"),
         {{"d/log.txt", "old line\nlate line\n"}}},
        {"replaced by another file",
         [&] {
             put("other.txt", "other\n");
             std::filesystem::rename(path("other.txt"), path("d/log.txt"));
         },
         "The archive is written; kept the moved files that changed after they were moved: " + path("d/log.txt"),
         {{"d/log.txt", "other\n"}}},
        {"folder swapped for a link",
         [&] {
             std::filesystem::rename(path("d"), path("d.moved"));
             std::filesystem::create_symlink(path("elsewhere"), path("d"));
         },
         "(no error)",
         {{"elsewhere/log.txt", "someone else's\n"}, {"d.moved/log.txt", ""}}},
    };
    for (const Case& c : cases) {
        for (const char* name : {"d", "d.moved", "elsewhere"}) {
            if (std::filesystem::is_symlink(path(name)))
                std::filesystem::remove(path(name));  // a link left by the case before
            else
                std::filesystem::remove_all(path(name));
        }
        put("d/log.txt", "old line\n");
        put("elsewhere/log.txt", "someone else's\n");
        const std::string archive = path("moves.zip");
        std::filesystem::remove(archive);
        const std::string prefix = openZipBuiltin(archives, archive);
        EXPECT_EQ(moveOrCopyFile(archives, path("d/log.txt"), prefix + "log.txt", true), "OK") << c.name;
        c.between();
        EXPECT_EQ(errorOf([&] { closeZipBuiltin(archives, prefix); }), c.error) << c.name;
        EXPECT_FALSE(archives[0].open) << c.name;
        EXPECT_EQ(unzipEntry(archive, "log.txt"), "old line\n") << c.name;
        for (const auto& [file, content] : c.left) {
            if (content.empty())
                EXPECT_FALSE(std::filesystem::exists(path(file))) << c.name << " " << file;
            else
                EXPECT_EQ(get(file), content) << c.name << " " << file;
        }
    }

    // Two moves from a folder of one name that was made anew between them: each file goes from its own folder.
    {
        std::filesystem::remove(path("d"));  // the link the last case left
        put("d/first", "1");
        const std::string prefix = openZipBuiltin(archives, path("anew.zip"));
        EXPECT_EQ(moveOrCopyFile(archives, path("d/first"), prefix + "first", true), "OK");
        std::filesystem::rename(path("d"), path("d.before"));
        put("d/second", "2");
        EXPECT_EQ(moveOrCopyFile(archives, path("d/second"), prefix + "second", true), "OK");
        EXPECT_EQ(errorOf([&] { closeZipBuiltin(archives, prefix); }), "(no error)");
        EXPECT_FALSE(std::filesystem::exists(path("d.before/first")));
        EXPECT_FALSE(std::filesystem::exists(path("d/second")));
    }

    // A moved tree of more folders than descriptors are held for: every file goes all the same, two to a folder
    // (the folder's own time changes as the first goes).
    for (int i = 0; i < 100; ++i) {
        put("tree/f" + std::to_string(i) + "/a", "a");
        put("tree/f" + std::to_string(i) + "/b", "b");
    }
    const std::string prefix = openZipBuiltin(archives, path("tree.zip"));
    EXPECT_EQ(moveOrCopyFile(archives, path("tree"), prefix + "tree/", true), "OK");
    EXPECT_EQ(errorOf([&] { closeZipBuiltin(archives, prefix); }), "(no error)");
    size_t left = 0;
    for (const auto& item : std::filesystem::recursive_directory_iterator(path("tree"))) left += item.is_regular_file();
    EXPECT_EQ(left, 0u);
}

// Two slots on one archive: the close that would write over what the other wrote since it was opened fails and
// keeps its slot open with its changes; a slot that changed nothing closes as always.
TEST_F(ZipTest, AnArchiveChangedSinceItWasOpenedIsNotWrittenOver) {
    const std::string archive = path("t.zip");
    writeEntry(openZipBuiltin(archives, archive), "first.txt", "w", "1");
    closeZipBuiltin(archives, "ZIP<0>:");
    const std::string one = openZipBuiltin(archives, archive);
    const std::string two = openZipBuiltin(archives, archive);
    const std::string reader = openZipBuiltin(archives, archive);
    writeEntry(one, "a.txt", "w", "A");
    writeEntry(two, "b.txt", "w", "B");
    closeZipBuiltin(archives, one);
    EXPECT_EQ(errorOf([&] { closeZipBuiltin(archives, two); }),
              "Failed to close zip: the archive was changed since it was opened\n");
    EXPECT_TRUE(archives[1].open);
    EXPECT_TRUE(fileExistsBuiltin(archives, two + "b.txt"));
    EXPECT_EQ(errorOf([&] { closeZipBuiltin(archives, reader); }), "(no error)");
    EXPECT_EQ(unzipList(archive), "first.txt\na.txt\n");
    discardZipArchive(archives[1]);
}

// What stops a copy into or out of an archive, or an archive's opening, is said in the layer's or the system's
// words: a file past the text limit (sparse, so it costs no disk), a folder where the archive should be, a full
// disk under an extraction.
TEST_F(ZipTest, FailuresGiveTheirReason) {
    const std::string big = path("big");
    std::ofstream(big).close();
    std::filesystem::resize_file(big, (uintmax_t{1} << 30) + 1);
    const std::string prefix = openZipBuiltin(archives, path("r.zip"));
    EXPECT_EQ(errorOf([&] { moveOrCopyFile(archives, big, prefix + "big", false); }),
              "Failed to open source file: " + big + ": the file is larger than 1073741824 bytes");
    std::filesystem::create_directory(path("folder.zip"));
    EXPECT_EQ(errorOf([&] { openZipBuiltin(archives, path("folder.zip")); }), "Failed to open zip file: Is a directory\n");

    zevtest::FullFileSystem full(dir / "full");
    if (full.folder().empty()) return;
    const std::string source = openZipBuiltin(archives, pythonArchive("a.zip", {{"a.txt", std::string(100000, 'a')}}));
    EXPECT_EQ(errorOf([&] { moveOrCopyFile(archives, source + "a.txt", full.folder(), false); }),
              "Error occurred while writing to destination file: No space left on device");
    EXPECT_FALSE(std::filesystem::exists(full.folder() + "/a.txt"));
}

// A file copied into an archive is read straight into the one block that libzip is given, not into a text and a
// copy of it: under a cap on the address space of its size and a little more, a 64 MiB file (sparse) goes in
// and the archive is written, its entry whole.
TEST_F(ZipTest, AFileCopiedIntoAnArchiveTakesItsSizeOnce) {
    constexpr size_t mib = size_t{1} << 20;
    const std::string big = path("big.bin");
    std::ofstream(big).close();
    std::filesystem::resize_file(big, 64 * mib);
    const std::string archive = path("one.zip");
    const std::string answer = zevtest::inChild([&] {
        std::vector<ZipArchiveEntry> own;
        const std::string prefix = openZipBuiltin(own, archive);
        if (!zevtest::capAddressSpace(64 * mib + 24 * mib)) return std::string("no cap");
        std::string out = moveOrCopyFile(own, big, prefix + "big.bin", false);
        closeZipBuiltin(own, prefix);
        return out;
    });
    if (answer == "no cap") GTEST_SKIP() << "the address space cannot be capped here";
    EXPECT_EQ(answer, "OK");
    EXPECT_EQ(commandOutput("unzip -p " + quoted(archive) + " big.bin | wc -c"), std::to_string(64 * mib) + "\n");
}

TEST_F(ZipTest, ExtractionWritesFoldersAndStaysBelowTheDestination) {
    const std::string archive = pythonArchive(
        "x.zip", {{"docs/", ""}, {"docs/a", "A"}, {"docs/x/", ""}, {"docs/x/b", "B"}, {"docs/\xC3\xA9t\xC3\xA9/c", "C"},
                  {"docs/empty/", ""}, {"other", "O"}});
    const std::string prefix = openZipBuiltin(archives, archive);
    EXPECT_EQ(moveOrCopyFile(archives, prefix + "docs/", path("out"), false), "OK");
    EXPECT_EQ(get("out/a"), "A");
    EXPECT_EQ(get("out/x/b"), "B");
    EXPECT_EQ(get("out/\xC3\xA9t\xC3\xA9/c"), "C");
    EXPECT_TRUE(std::filesystem::is_directory(path("out/empty")));

    // One entry: into a folder under its last name, or onto the path given.
    EXPECT_EQ(moveOrCopyFile(archives, prefix + "docs/x/b", path("out"), false), "OK");
    EXPECT_EQ(get("out/b"), "B");
    EXPECT_EQ(moveOrCopyFile(archives, prefix + "other", path("copied"), false), "OK");
    EXPECT_EQ(get("copied"), "O");
    EXPECT_EQ(errorOf([&] { moveOrCopyFile(archives, prefix + "gone", path("g"), false); }),
              "Source zip file not found: gone");
}

TEST_F(ZipTest, HostileEntryNamesWriteNothing) {
    struct HostileCase {
        std::string entry;
        std::string folder;  // what is extracted
    };
    const std::vector<HostileCase> cases = {
        {"docs/../x", "docs/"},       {"docs//abs", "docs/"},      {"docs/a/../../x", "docs/"},
        {"docs/a\\..\\..\\x", "docs/"}, {"docs/..", "docs/"},       {"docs/a/..", "docs/a/.."},
    };
    for (const HostileCase& c : cases) {
        const std::string archive = pythonArchive("h.zip", {{"docs/fine", "F"}, {c.entry, "EVIL"}});
        const std::string prefix = openZipBuiltin(archives, archive);
        std::filesystem::create_directories(path("sandbox/dest"));
        EXPECT_EQ(errorOf([&] { moveOrCopyFile(archives, prefix + c.folder, path("sandbox/dest"), false); }),
                  "Unsafe entry name in ZIP archive: " + c.entry);
        EXPECT_EQ(commandOutput("find " + quoted(path("sandbox")) + " -type f"), "") << c.entry;
        closeZipBuiltin(archives, prefix);
        std::filesystem::remove_all(path("sandbox"));
    }

    // A link planted in the destination does not carry a write outside it.
    std::filesystem::create_directories(path("outside"));
    std::filesystem::create_directories(path("dest"));
    std::filesystem::create_symlink(path("outside"), path("dest/link"));
    std::filesystem::create_symlink(path("outside/target"), path("dest/file"));
    // Every entry is judged before the first byte: the safe one in front is not written either.
    for (const std::string& entry : {std::string("docs/link/x"), std::string("docs/file")}) {
        const std::string archive = pythonArchive("l.zip", {{"docs/ok.txt", "OK"}, {"docs/new/y", "Y"}, {entry, "EVIL"}});
        const std::string prefix = openZipBuiltin(archives, archive);
        EXPECT_EQ(errorOf([&] { moveOrCopyFile(archives, prefix + "docs/", path("dest"), false); }),
                  "Unsafe entry name in ZIP archive: " + entry);
        EXPECT_FALSE(std::filesystem::exists(path("dest/ok.txt"))) << entry;
        EXPECT_FALSE(std::filesystem::exists(path("dest/new"))) << entry;
        closeZipBuiltin(archives, prefix);
    }
    const std::string archive = pythonArchive("l.zip", {{"file", "EVIL"}});
    const std::string prefix = openZipBuiltin(archives, archive);
    EXPECT_EQ(errorOf([&] { moveOrCopyFile(archives, prefix + "file", path("dest"), false); }),
              "Unsafe entry name in ZIP archive: file");
    EXPECT_TRUE(std::filesystem::is_empty(path("outside")));
}

// A subfolder of the destination swapped for a link to another folder (one that holds a marker file) after the
// names were judged, while the extraction runs: nothing is written through the link, the entries below it fail
// with the unsafe-name text, and the other folder keeps exactly what it held.
TEST_F(ZipTest, AFolderSwappedForALinkDuringExtractionCarriesNothingOut) {
    std::vector<std::pair<std::string, std::string>> entries = {{"t/", ""}, {"t/sub/", ""}};
    for (int i = 0; i < 40; ++i) entries.push_back({"t/sub/f" + std::to_string(i), "EVIL"});
    const std::string archive = pythonArchive("race.zip", entries);
    put("outside/marker", "marker");
    for (int i = 0; i < 40; i += 7) put("outside/f" + std::to_string(i), "mine");
    const auto outsideBefore = zevtest::commandOutput("cd " + quoted(path("outside")) + " && grep -r . | sort");
    put("dest/sub/keep", "k");
    static std::function<void()> swap;
    swap = [this] {
        std::filesystem::rename(path("dest/sub"), path("dest.sub.moved"));
        std::filesystem::create_directory_symlink(path("outside"), path("dest/sub"));
    };
    zipExtractionJudged = [](const std::string&) { swap(); };
    struct Unhook {
        ~Unhook() { zipExtractionJudged = nullptr; }
    } unhook;
    const std::string prefix = openZipBuiltin(archives, archive);
    EXPECT_EQ(errorOf([&] { moveOrCopyFile(archives, prefix + "t/", path("dest"), false); }),
              "Unsafe entry name in ZIP archive: t/sub/");
    EXPECT_EQ(zevtest::commandOutput("cd " + quoted(path("outside")) + " && grep -r . | sort"), outsideBefore);
    EXPECT_TRUE(std::filesystem::is_symlink(path("dest/sub")));

    // One entry whose name in the destination became a link: refused the same way.
    swap = [this] { std::filesystem::create_symlink(path("outside/marker"), path("dest/f3")); };
    EXPECT_EQ(errorOf([&] { moveOrCopyFile(archives, prefix + "t/sub/f3", path("dest"), false); }),
              "Unsafe entry name in ZIP archive: t/sub/f3");
    EXPECT_EQ(get("outside/marker"), "marker");
}

// Reading an entry stops at the limit the caller gives (the machine's text limit) before the memory is taken,
// for a whole read, a line and the old content that "wa" collects.
TEST_F(ZipTest, ReadingAnEntryStopsAtTheLimit) {
    const std::string archive = pythonArchive("big.zip", {{"big", std::string(5000, 'x')}, {"small", "fits"}});
    const std::string prefix = openZipBuiltin(archives, archive);
    for (const bool whole : {true, false}) {
        const int32_t ref = openFile(archives, prefix + "big", "r");
        EXPECT_THROW(readFile(ref, whole, false, 4096), TextLimitReached) << whole;
        closeFile(ref);
    }
    EXPECT_THROW(openFile(archives, prefix + "big", "wa", nullptr, 4096), TextLimitReached);
    const int32_t ref = openFile(archives, prefix + "small", "r");
    EXPECT_EQ(readFile(ref, true, false, 4), "fits");
    closeFile(ref);
    put("plain", std::string(5000, 'p'));
    const int32_t plain = openFile(archives, path("plain"), "r");
    EXPECT_THROW(readFile(plain, true, false, 4096), TextLimitReached);
    closeFile(plain);
}

}  // namespace
