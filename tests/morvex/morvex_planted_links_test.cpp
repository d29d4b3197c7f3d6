// Morvex on a shared split repository in which someone committed links: a solution folder, the POT catalogue
// or .gitattributes that lead to files of the person who runs the split. Nothing of theirs is written or
// removed; the links that person made (the -f folder, TranslationFiles) are followed as before.
#include "test_support.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace morvex_test;

namespace {

const fs::path testData = MORVEX_TEST_DATA;
const fs::path examples = fs::path(ZEV_TEST_SUPPORT) / ".." / ".." / "examples" / "morvex";

class MorvexPlantedLinks : public TempFolderTest {};

TEST_F(MorvexPlantedLinks, ASolutionFolderThatIsALinkIsNeitherWrittenNorCleaned) {
    struct Case {
        const char* label;
        fs::path input;
        const char* solution;  // the folder planted as a link
        const char* other;     // a solution of the same run that splits as usual, if any
    } cases[] = {
        {"design report summary", testData / "Summary.xml", "Sales", "Contacts"},
        {"FMSaveAsXML export", examples / "Shop.fmp12.xml", "Shop.fmp12", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const fs::path work = dir / c.label, victim = work / "thesis", out = work / "out";
        writeFile(victim / "Scripts" / "chapter 1.txt", "my thesis\n");
        writeFile(victim / "photos" / "beach.jpg", "a photo");
        writeFile(victim / "notes.txt", "notes\n");
        const auto before = zevtest::treeContents(victim);
        fs::create_directories(out);
        fs::create_directory_symlink(victim, out / c.solution);
        for (int run = 0; run < 2; ++run) {
            ProcessResult result = runMorvex({"-i", c.input.string(), "-f", out.string(), "--clean", "-t"});
            EXPECT_EQ(result.code, 1) << result.err;
            const std::string refused = "\xE2\x9D\x8C The solution folder is a symbolic link; nothing is written "
                                        "into it or removed from it: \"" + (out / c.solution).string() + "\"\n";
            EXPECT_NE(result.err.find(refused), std::string::npos) << result.err;
            EXPECT_EQ(result.out.find("Removed obsolete file"), std::string::npos) << result.out;
            EXPECT_EQ(zevtest::treeContents(victim), before);
            EXPECT_TRUE(fs::is_symlink(out / c.solution));
            if (c.other) {
                EXPECT_TRUE(fs::is_regular_file(out / c.other / "FileInfo" / "FileVersionData.txt"));
            }
        }
    }

    // An -f folder that is a link is the user's own: the split goes into its target.
    fs::create_directories(dir / "real");
    fs::create_directory_symlink(dir / "real", dir / "linked");
    ProcessResult result = runMorvex({"-i", (testData / "Sales_fmp12.xml").string(), "-f", (dir / "linked").string(),
                                      "--clean"});
    EXPECT_EQ(result.code, 0) << result.err;
    EXPECT_TRUE(fs::is_regular_file(dir / "real" / "Sales" / "FileInfo" / "FileVersionData.txt"));
}

TEST_F(MorvexPlantedLinks, TheFilesMorvexOwnsAreWrittenInPlaceOfALink) {
    writeFile(dir / "src" / "main.zev", "x = _(\"From the source\");\n");
    struct Case {
        const char* label;
        const char* planted;  // relative to the output folder
        std::vector<std::string> arguments;
        std::string written;  // a part of what the file holds afterwards
    } cases[] = {
        {"POT of a split with -t", "TranslationFiles/messages.pot",
         {"-i", (testData / "Sales_fmp12.xml").string(), "-t"}, "msgid \""},
        {"POT of --scan", "TranslationFiles/messages.pot", {"--scan", (dir / "src" / "main.zev").string()},
         "msgid \"From the source\""},
        {".gitattributes of a new repository", ".gitattributes",
         {"-i", (testData / "Sales_fmp12.xml").string(), "--git-auto-commit", "split"}, "* text=auto eol=lf\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const fs::path work = dir / c.label, out = work / "out", victim = work / "victim.txt";
        writeFile(victim, "precious\n");
        fs::create_directories((out / c.planted).parent_path());
        fs::create_symlink(victim, out / c.planted);
        std::vector<std::string> arguments = c.arguments;
        arguments.insert(arguments.end(), {"-f", out.string()});
        ProcessResult result = runMorvex(arguments);
        EXPECT_EQ(result.code, 0) << result.err;
        EXPECT_EQ(result.err.find("failed to save POT"), std::string::npos) << result.err;
        EXPECT_EQ(readFile(victim), "precious\n");
        EXPECT_FALSE(fs::is_symlink(out / c.planted));
        ASSERT_TRUE(fs::is_regular_file(out / c.planted));
        EXPECT_NE(readFile(out / c.planted).find(c.written), std::string::npos) << readFile(out / c.planted);
    }

    // A TranslationFiles folder that is a link is the user's own: the POT goes into its target.
    fs::create_directories(dir / "shared" / "translations");
    fs::create_directories(dir / "own" / "out");
    fs::create_directory_symlink(dir / "shared" / "translations", dir / "own" / "out" / "TranslationFiles");
    ProcessResult result = runMorvex({"-i", (testData / "Sales_fmp12.xml").string(), "-t", "-f",
                                      (dir / "own" / "out").string()});
    EXPECT_EQ(result.code, 0) << result.err;
    EXPECT_TRUE(fs::is_regular_file(dir / "shared" / "translations" / "messages.pot"));
    EXPECT_TRUE(fs::is_symlink(dir / "own" / "out" / "TranslationFiles"));
}

}  // namespace
