/*
 * Checks how scan patterns become a sorted list of files and how the folder for translation files
 * is chosen. The ScanPatterns tests build a small source tree, make it the current folder and
 * compare what expandScanPatterns returns, with its warnings, as paths relative to that tree. The
 * matcher and the sort order are also tested alone, without files. The TranslationFolders tests
 * create folders step by step and ask again after a step, so the order of their lines matters.
 */
#include "morvex/translation_folders.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace morvex_test;

namespace {

class ScanPatterns : public TempFolderTest {
protected:
    void SetUp() override {
        TempFolderTest::SetUp();
        // The temporary folder may be reached through a symbolic link. The canonical form is
        // needed because expand() compares paths as text with lexically_relative.
        base = fs::canonical(dir);
        // D.zev and d.zev are two files here, so the tree needs a file system that tells case
        // apart.
        for (const char* name : {"src/b.zev", "src/D.zev", "src/d.zev", "src/notes.txt", "src/x+(1)[a].zev",
                                 "src/sub/deep.zev", "src/.hidden/secret.zev", "src/.dot.zev"})
            writeFile(base / name, "_(\"x\")");
        previous = fs::current_path();
        fs::current_path(base);
    }
    void TearDown() override {
        // Leaves the tree before the base class deletes it, so that later tests do not start in a
        // removed folder.
        fs::current_path(previous);
        TempFolderTest::TearDown();
    }
    // The capture has to be in place before the expansion, as warnings go to std::cerr. Pass err
    // to get them; without it they are swallowed.
    std::vector<std::string> expand(const std::vector<std::string>& patterns, bool recursive, std::string* err = nullptr) {
        CapturedStreams streams;
        std::vector<std::string> names;
        for (const fs::path& path : expandScanPatterns(patterns, recursive))
            names.push_back(path.lexically_relative(base).generic_string());
        if (err) *err = streams.err();
        return names;
    }
    fs::path base, previous;
};

TEST_F(ScanPatterns, ExpandsSortsAndRemovesDuplicates) {
    using List = std::vector<std::string>;
    // The second pattern finds the same files again, as case is ignored, yet they are listed once.
    // A star also matches the leading dot of .dot.zev.
    EXPECT_EQ(expand({"src/*.zev", "src/*.ZEV"}, false), (List{"src/.dot.zev", "src/b.zev", "src/D.zev", "src/d.zev", "src/x+(1)[a].zev"}));
    // Recursion reaches src/sub but leaves out the hidden folder src/.hidden.
    EXPECT_EQ(expand({"src/*.zev"}, true),
              (List{"src/.dot.zev", "src/b.zev", "src/D.zev", "src/d.zev", "src/sub/deep.zev", "src/x+(1)[a].zev"}));
    // Plus, brackets and parentheses stand for themselves, and src/./b.zev counts as the same file
    // as src/b.zev.
    EXPECT_EQ(expand({"src/x+(1)[a].zev", "src/b.zev", "src/./b.zev"}, false), (List{"src/b.zev", "src/x+(1)[a].zev"}));
    EXPECT_EQ(expand({"src/?.zev"}, false), (List{"src/b.zev", "src/D.zev", "src/d.zev"}));
    EXPECT_EQ(expand({"src/x+(1)[a]*"}, false), (List{"src/x+(1)[a].zev"}));
    // Patterns are resolved against the current folder, while the expected name is still relative
    // to base.
    fs::current_path(base / "src");
    EXPECT_EQ(expand({"*.txt"}, false), (List{"src/notes.txt"}));
}

// A pattern of any length: read without a matcher that recurses per character, in a child so that a crash
// ends the child and not the run.
TEST_F(ScanPatterns, LongPatternsAreSafe) {
    const pid_t child = fork();
    if (child == 0) {
        CapturedStreams streams;
        // The first pattern fits no file. In the second the long run of stars means the same as
        // one star, which leaves b.zev as the single match.
        const bool none = expandScanPatterns({"src/" + std::string(100000, 'a') + "*"}, true).empty() &&
                          expandScanPatterns({"src/*" + std::string(100000, '*') + "b.zev"}, false).size() == 1;
        // _exit ends the child at once, so it neither runs TearDown on the shared folder nor
        // reports test results of its own.
        _exit(none ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST_F(ScanPatterns, WarnsAboutWhatItCannotUse) {
    std::string err;
    EXPECT_TRUE(expand({"src"}, false, &err).empty());
    EXPECT_EQ(err, "Warning: path not found or not a file: \"src\"\n");
    // A star in the folder part is not expanded: src/sub/deep.zev exists, but the pattern is taken
    // as a plain path and reported.
    EXPECT_TRUE(expand({"src/*/deep.zev"}, false, &err).empty());
    EXPECT_EQ(err, "Warning: path not found or not a file: \"src/*/deep.zev\"\n");
    EXPECT_TRUE(expand({"nowhere/*.zev"}, false, &err).empty());
    EXPECT_EQ(err, "Warning: search root does not exist or is not a directory: \"nowhere\"\n");
}

TEST(ScanPatternParts, GlobsAndTheOrder) {
    struct GlobCase {
        std::string name, glob;
        bool matches;
    };
    // "abcabd" against "*ab?" needs the star to grow: stopping at the first "ab" leaves "abd"
    // unmatched, so it has to take "abc". Neither wildcard matches a line break, and case is
    // folded for ASCII letters but not for the two-byte umlauts.
    const std::vector<GlobCase> cases = {
        {"a.zev", "*.zev", true},          {"a.ZEV", "*.zev", true},        {"a.zevx", "*.zev", false},
        {".zev", "*.zev", true},           {"ab", "a?", true},              {"a", "a?", false},
        {"a+(b)[c]{d}|^$\\", "a+(b)[c]{d}|^$\\", true}, {"aXb", "a.b", false}, {"a\nb", "a*b", false},
        {"a\rb", "a?b", false},            {"abcabd", "*ab?", true},        {"acb", "a*b*c", false},
        {"", "*", true},                   {"x", "", false},                {"\xC3\x84.zev", "\xC3\xA4*", false},
    };
    for (const GlobCase& c : cases) EXPECT_EQ(globMatches(c.name, c.glob), c.matches) << c.name << " " << c.glob;
    EXPECT_TRUE(pathLessNoCase("b.zev", "D.zev"));
    // Names equal but for case fall back to byte order, D (68) before d (100), which keeps the
    // sort order definite.
    EXPECT_TRUE(pathLessNoCase("D.zev", "d.zev"));
    EXPECT_FALSE(pathLessNoCase("d.zev", "D.zev"));
    EXPECT_TRUE(pathLessNoCase("ab", "abc"));
    EXPECT_FALSE(pathLessNoCase("x", "x"));
}

class TranslationFolders : public TempFolderTest {};

// An output folder must exist to count. Its TranslationFiles subfolder is preferred to the folder
// itself, and output goes before input. From the input alone the answer is split/TranslationFiles
// beside the file.
TEST_F(TranslationFolders, FoundFromInputAndOutput) {
    std::string input = (dir / "Summary.xml").string();
    std::string output = (dir / "out").string();
    EXPECT_EQ(translationFolder(input, output), "");
    EXPECT_EQ(translationFolder("", ""), "");
    EXPECT_EQ(translationFolder("", output), "");
    fs::create_directories(dir / "out");
    EXPECT_EQ(translationFolder("", output), output);
    fs::create_directories(dir / "out" / "TranslationFiles");
    EXPECT_EQ(translationFolder("", output), (dir / "out" / "TranslationFiles").string());
    EXPECT_EQ(translationFolder(input, output), (dir / "out" / "TranslationFiles").string());
    fs::create_directories(dir / "split" / "TranslationFiles");
    EXPECT_EQ(translationFolder(input, ""), (dir / "split" / "TranslationFiles").string());

    EXPECT_EQ(translationFolderForUpdate("", output), "");  // no catalogue in it yet
    // An empty nb.po is enough, so the file's presence counts and not its content.
    writeFile(dir / "out" / "TranslationFiles" / "nb.po", "");
    EXPECT_TRUE(folderHasPot(dir / "out" / "TranslationFiles"));
    EXPECT_EQ(translationFolderForUpdate("", output), (dir / "out" / "TranslationFiles").string());
}

// An existing output folder is used as it is, while a new one is created with TranslationFiles
// inside.
TEST_F(TranslationFolders, ScanFolderIsCreatedWhenNeeded) {
    CapturedStreams streams;
    EXPECT_EQ(translationFolderForScan("", ""), "");
    fs::create_directories(dir / "plain");
    EXPECT_EQ(translationFolderForScan("", (dir / "plain").string()), (dir / "plain").string());
    EXPECT_EQ(translationFolderForScan("", (dir / "new").string()), (dir / "new" / "TranslationFiles").string());
    EXPECT_TRUE(fs::is_directory(dir / "new" / "TranslationFiles"));
    EXPECT_EQ(translationFolderForScan((dir / "in" / "Summary.xml").string(), ""),
              (dir / "in" / "split" / "TranslationFiles").string());
    EXPECT_TRUE(fs::is_directory(dir / "in" / "split" / "TranslationFiles"));
    writeFile(dir / "file", "x");
    // "file" is a regular file, so no folder can be made below it; the result is empty and the
    // failure goes to std::cerr.
    EXPECT_EQ(translationFolderForScan("", (dir / "file" / "sub").string()), "");
    EXPECT_NE(streams.err().find("Failed to create directory: "), std::string::npos);
}

}  // namespace
