// Morvex on a disk that fills up (a file-size limit stands in for it) and on an output tree in which FIFOs stand
// at names it reads or writes: old files stay whole, nothing waits, and no commit follows a run in which a file
// could not be written.
#include "test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <optional>

namespace fs = std::filesystem;
using namespace morvex_test;

namespace {

const fs::path testData = MORVEX_TEST_DATA;

// Every regular file below folder with its bytes.
std::map<std::string, std::string> filesBelow(const fs::path& folder) {
    std::map<std::string, std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.path().string().find("/.git/") != std::string::npos || entry.path().filename() == ".git") continue;
        if (fs::is_regular_file(fs::symlink_status(entry.path())))
            found[fs::relative(entry.path(), folder).string()] = readFile(entry.path());
    }
    return found;
}

class MorvexFileFaults : public OwnHomeTest {
protected:
    void SetUp() override {
        OwnHomeTest::SetUp();
        out = dir / "out";
    }
    std::vector<std::string> split(std::vector<std::string> extra = {}) const {
        std::vector<std::string> arguments{"-i", (testData / "Sales_fmp12.xml").string(), "-f", out.string()};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        return arguments;
    }
    std::string commits() const {
        return runProcess({"git", "--git-dir=.git", "log", "--format=%s"}, out).out;
    }
    fs::path out;
};

// The second run would rewrite every file (each was changed after the first) and the cumulative POT (which holds
// what an earlier --scan harvested); the disk fills up on the way.
TEST_F(MorvexFileFaults, AFullDiskLeavesTheOldFilesWholeAndCommitsNothing) {
    std::string source;
    for (int i = 0; i < 60; ++i) source += "x = _(\"A text harvested from the source, number " + std::to_string(i) + "\");\n";
    writeFile(dir / "src" / "main.zev", source);
    ASSERT_EQ(runMorvex({"--scan", (dir / "src" / "main.zev").string(), "-f", out.string()}).code, 0);
    ProcessResult first = runMorvex(split({"-t", "--git-auto-commit", "first"}));
    ASSERT_EQ(first.code, 0) << first.err;
    const fs::path pot = out / "TranslationFiles" / "messages.pot";
    ASSERT_NE(readFile(pot).find("number 59"), std::string::npos);
    const std::map<std::string, std::string> written = filesBelow(out);
    for (const auto& [name, bytes] : written) writeFile(out / name, bytes + "changed by hand\n");
    const std::map<std::string, std::string> changed = filesBelow(out);
    const std::string before = commits();

    ProcessResult full = runMorvexWithin(split({"-t", "--git-auto-commit", "second"}), dir, 0);
    EXPECT_EQ(full.code, 1) << full.err;
    EXPECT_NE(full.err.find("\xE2\x9D\x8C Write failed: "), std::string::npos) << full.err;
    EXPECT_NE(full.err.find("Warning: failed to save POT: "), std::string::npos) << full.err;
    EXPECT_EQ(full.out.find("Git auto-commit completed"), std::string::npos) << full.out;
    EXPECT_EQ(commits(), before);
    // Each file is the old one or the whole new one, never a part of either.
    size_t kept = 0;
    for (const auto& [name, bytes] : filesBelow(out)) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(changed.count(name));
        const bool old = bytes == changed.at(name);
        EXPECT_TRUE(old || bytes == written.at(name));
        kept += old ? 1 : 0;
    }
    EXPECT_GT(kept, 0u);
    EXPECT_NE(readFile(pot).find("number 59"), std::string::npos);
}

// A FIFO where Morvex reads before it writes (a split file it compares, the POT it extends, a .gitattributes or
// .gitignore git reads) is reported as a file that could not be written, at once; the FIFO stays.
TEST_F(MorvexFileFaults, AFifoAtANameMorvexReadsIsReportedAtOnce) {
    ASSERT_EQ(runMorvex(split({"-t", "--git-auto-commit", "first"})).code, 0);
    writeFile(dir / "src" / "main.zev", "x = _(\"From the source\");\n");
    struct Case {
        const char* label;
        fs::path fifo;
        std::vector<std::string> arguments;
        int code;
        std::string line;  // what the error stream says
    };
    const std::vector<Case> cases = {
        {"a split file", out / "Sales" / "FileInfo" / "FileVersionData.txt", split(), 1,
         "\xE2\x9D\x8C Could not open for write: \"" + (out / "Sales" / "FileInfo" / "FileVersionData.txt").string() + "\"\n"},
        {"the POT of a split", out / "TranslationFiles" / "messages.pot", split({"-t"}), 1,
         "Warning: failed to save POT: \"" + (out / "TranslationFiles" / "messages.pot").string() + "\"\n"},
        {"the POT of --scan", out / "TranslationFiles" / "messages.pot",
         {"--scan", (dir / "src" / "main.zev").string(), "-f", out.string()}, 1,
         "\xE2\x9D\x8C Could not write POT file: \"" + (out / "TranslationFiles" / "messages.pot").string() + "\"\n"},
        {".gitattributes", out / ".gitattributes", split({"--git-auto-commit", "second"}), 4,
         "\xE2\x9D\x8C Not a regular file, nothing is committed: \"" + (out / ".gitattributes").string() + "\"\n"},
        // git opens each of these too while it adds.
        {".gitignore", out / ".gitignore", split({"--git-auto-commit", "second"}), 4,
         "\xE2\x9D\x8C Not a regular file, nothing is committed: \"" + (out / ".gitignore").string() + "\"\n"},
        {".gitignore below", out / "Sales" / "Scripts" / ".gitignore", split({"--git-auto-commit", "second"}), 4,
         "\xE2\x9D\x8C Not a regular file, nothing is committed: \"" + (out / "Sales" / "Scripts" / ".gitignore").string() +
             "\"\n"},
        {".gitattributes below", out / "Sales" / ".gitattributes", split({"--git-auto-commit", "second"}), 4,
         "\xE2\x9D\x8C Not a regular file, nothing is committed: \"" + (out / "Sales" / ".gitattributes").string() + "\"\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const bool existed = fs::exists(fs::symlink_status(c.fifo));
        if (existed) fs::rename(c.fifo, c.fifo.string() + ".saved");
        ASSERT_EQ(::mkfifo(c.fifo.c_str(), 0600), 0);
        ProcessResult result = runMorvexWithin(c.arguments, dir, -1);
        EXPECT_EQ(result.code, c.code) << result.err;
        EXPECT_NE(result.err.find(c.line), std::string::npos) << result.err;
        EXPECT_TRUE(fs::is_fifo(c.fifo));
        fs::remove(c.fifo);
        if (existed) fs::rename(c.fifo.string() + ".saved", c.fifo);
    }
    EXPECT_EQ(commits().find("second"), std::string::npos);
}

}  // namespace
