// The file layer on its own: replacing never writes through what stands at the name, a failed write leaves the
// old file whole, reading never waits on a FIFO nor reads past its bound, and walks below a folder never follow a
// link. Everything happens in a scratch folder of the test's own; the links lead to a second scratch folder that
// holds a marker file.
#include "common/files/file_layer.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/descriptors.h"
#include "tests/support/file_helpers.h"

namespace fs = std::filesystem;
using zevtest::readFile;
using zevtest::writeFile;

namespace {

class FileLayer : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "zevlayerXXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = fs::canonical(pattern);
        fs::create_directories(dir / "work");
        writeFile(dir / "elsewhere" / "marker", "marker\n");
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
    // Names in the work folder other than those given.
    std::vector<std::string> leftovers(const std::vector<std::string>& expected) const {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(dir / "work")) {
            const std::string name = entry.path().filename().string();
            if (std::find(expected.begin(), expected.end(), name) == expected.end()) found.push_back(name);
        }
        return found;
    }
    fs::path dir;
};

TEST_F(FileLayer, ReplacingNeverWritesThroughWhatStandsAtTheName) {
    const fs::path target = dir / "work" / "out";
    const fs::path marker = dir / "elsewhere" / "marker";
    struct Case {
        const char* label;
        void (*plant)(const fs::path& target, const fs::path& marker);
        bool replaced;  // the name now holds the new bytes as a file of its own
    };
    const Case cases[] = {
        {"a link to another folder's file", [](const fs::path& t, const fs::path& m) { fs::create_symlink(m, t); }, true},
        {"a dangling link", [](const fs::path& t, const fs::path& m) { fs::create_symlink(m.string() + ".new", t); }, true},
        {"a hard link", [](const fs::path& t, const fs::path& m) { fs::create_hard_link(m, t); }, true},
        {"a FIFO", [](const fs::path& t, const fs::path&) { ASSERT_EQ(::mkfifo(t.c_str(), 0600), 0); }, false},
        {"a folder", [](const fs::path& t, const fs::path&) { fs::create_directory(t); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        fs::remove_all(target);
        c.plant(target, marker);
        const files::Failure failed = files::replaceFile(target.string(), "new bytes");
        EXPECT_EQ(static_cast<bool>(failed), !c.replaced) << failed.reason();
        EXPECT_EQ(readFile(marker), "marker\n");
        EXPECT_FALSE(fs::exists(marker.string() + ".new"));
        if (c.replaced) {
            EXPECT_FALSE(fs::is_symlink(target));
            EXPECT_EQ(readFile(target), "new bytes");
        } else {
            EXPECT_EQ(failed.step, files::Failure::notRegular);
        }
        EXPECT_EQ(leftovers({"out"}), std::vector<std::string>{});
    }

    // Where a link stays a link, the file it leads to is replaced, once, and the link is left as it was.
    fs::remove_all(target);
    fs::create_symlink(marker, target);
    EXPECT_FALSE(files::replaceFile(target.string(), "through the link", {true, false}));
    EXPECT_TRUE(fs::is_symlink(target));
    EXPECT_EQ(readFile(marker), "through the link");

    // The permissions of the file replaced stay.
    fs::remove_all(target);
    writeFile(target, "old");
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_FALSE(files::replaceFile(target.string(), "new"));
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

// A file-size limit stands in for a full disk: the write of the new bytes fails half way. The old file stays
// whole and no temporary file is left; a new file cut short is removed. Run in a child, as the limit is the
// process's.
TEST_F(FileLayer, AFailedWriteLeavesTheOldFileWhole) {
    const fs::path target = dir / "work" / "out";
    const std::string old(3000, 'o');
    writeFile(target, old);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit small{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &small);
        const std::string big(100000, 'n');
        const files::Failure replaced = files::replaceFile(target.string(), big);
        files::Descriptor folder = files::openFolder((dir / "work").string());
        const files::Failure created = files::createFileAt(folder.get(), "fresh", big);
        _exit(replaced.step == files::Failure::write && replaced.error == EFBIG && created.step == files::Failure::write
                  ? 0
                  : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(readFile(target), old);
    EXPECT_EQ(leftovers({"out"}), std::vector<std::string>{});
}

TEST_F(FileLayer, ReadingTakesOnlyRegularFilesUpToTheLimit) {
    const fs::path work = dir / "work";
    ASSERT_EQ(::mkfifo((work / "fifo").c_str(), 0600), 0);
    fs::create_directory(work / "folder");
    writeFile(work / "ten", "0123456789");
    fs::create_symlink(dir / "elsewhere" / "marker", work / "link");
    struct Case {
        std::string path;
        size_t limit;
        files::Failure::Step step;
        std::string bytes;
    };
    const std::vector<Case> cases = {
        {(work / "fifo").string(), 100, files::Failure::notRegular, ""},
        {"/dev/zero", 100, files::Failure::notRegular, ""},
        {(work / "folder").string(), 100, files::Failure::notRegular, ""},
        {(work / "missing").string(), 100, files::Failure::open, ""},
        {(work / "ten").string(), 9, files::Failure::tooLarge, ""},
        {(work / "ten").string(), 10, files::Failure::none, "0123456789"},
        {(work / "link").string(), 100, files::Failure::none, "marker\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::string bytes = "stale";
        const files::Failure failed = files::readFile(c.path, bytes, c.limit);
        EXPECT_EQ(failed.step, c.step) << failed.reason();
        if (!failed) {
            EXPECT_EQ(bytes, c.bytes);
        }
    }
    EXPECT_TRUE((files::Failure{files::Failure::open, ENOENT}.missing()));
    // Without following: the link itself is refused.
    std::string bytes;
    EXPECT_EQ(files::readFile(-1, (work / "link").string(), bytes, 100, false).step, files::Failure::link);
    try {
        files::readFileOrThrow((work / "fifo").string());
        ADD_FAILURE() << "no error";
    } catch (const files::FileError& e) {
        EXPECT_EQ(std::string(e.what()), (work / "fifo").string() + ": not a regular file");
    }
}

TEST_F(FileLayer, FoldersBelowAreOpenedWithoutFollowingALink) {
    const fs::path work = dir / "work";
    fs::create_directories(work / "a" / "b");
    fs::create_directory_symlink(dir / "elsewhere", work / "a" / "link");
    files::Descriptor root = files::openFolder(work.string());
    ASSERT_TRUE(root);
    files::Descriptor found;
    EXPECT_FALSE(files::openFolderBelow(root.get(), "a/b", false, found));
    EXPECT_FALSE(files::openFolderBelow(root.get(), "a/new/deeper", true, found));
    EXPECT_TRUE(fs::is_directory(work / "a" / "new" / "deeper"));
    EXPECT_EQ(files::openFolderBelow(root.get(), "a/link", true, found).step, files::Failure::link);
    EXPECT_EQ(files::openFolderBelow(root.get(), "a/link/sub", true, found).step, files::Failure::link);
    EXPECT_EQ(files::openFolderBelow(root.get(), "a/../a", false, found).step, files::Failure::open);
    EXPECT_FALSE(fs::exists(dir / "elsewhere" / "sub"));

    // Emptying removes the link, not what it leads to.
    std::string where;
    EXPECT_FALSE(files::findOtherMount(root.get(), work.string(), where));
    EXPECT_FALSE(files::emptyFolder(root.get(), work.string(), where)) << where;
    EXPECT_TRUE(fs::is_empty(work));
    EXPECT_EQ(readFile(dir / "elsewhere" / "marker"), "marker\n");
}

// Walks with too few descriptors to hold even one folder besides the one being listed stop with the reason and
// the folder they reached, before anything is removed, in a child whose limit leaves one descriptor free.
TEST_F(FileLayer, WalksOutOfDescriptorsStopWithTheReason) {
    const fs::path work = dir / "work";
    fs::create_directories(work / "a" / "b" / "c");
    writeFile(work / "a" / "b" / "c" / "f", "f");
    files::Descriptor root = files::openFolder(work.string());
    ASSERT_TRUE(root);
    int answer[2];
    ASSERT_EQ(pipe(answer), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(answer[0]);
        std::string text = "no limit";
        if (zevtest::leaveFreeDescriptors(1)) {
            std::string where;
            const files::Failure looked = files::findOtherMount(root.get(), work.string(), where);
            text = looked.reason() + "|" + where;
            const files::Failure emptied = files::emptyFolder(root.get(), work.string(), where);
            text += "|" + emptied.reason() + "|" + where;
        }
        (void)!::write(answer[1], text.data(), text.size());
        _exit(0);
    }
    ::close(answer[1]);
    std::string text;
    char chunk[512];
    ssize_t got;
    while ((got = ::read(answer[0], chunk, sizeof chunk)) > 0) text.append(chunk, static_cast<size_t>(got));
    ::close(answer[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const std::string a = (work / "a").string();
    EXPECT_EQ(text, "Too many open files|" + a + "|Too many open files|" + a);
    EXPECT_EQ(readFile(work / "a" / "b" / "c" / "f"), "f");
}

}  // namespace
