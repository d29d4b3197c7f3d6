// --git-auto-commit against real git: a commit that fails gives the run its own exit code, and the commit
// only ever goes into the output folder's own repository.
#include "morvex/git_auto_commit.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace morvex_test;

namespace {

const fs::path testData = MORVEX_TEST_DATA;
constexpr int commitFailed = 4;  // the exit code the README gives a split that git did not commit

ProcessResult gitRun(const fs::path& folder, const std::vector<std::string>& arguments) {
    std::vector<std::string> command{"git"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return runProcess(command, folder);
}

std::string git(const fs::path& folder, const std::vector<std::string>& arguments) {
    ProcessResult result = gitRun(folder, arguments);
    EXPECT_EQ(result.code, 0) << result.err;
    return result.out;
}

class MorvexGitCommit : public OwnHomeTest {
protected:
    void SetUp() override {
        OwnHomeTest::SetUp();
        fs::copy(testData / "Sales_fmp12.xml", dir / "Sales_fmp12.xml");
    }
    ProcessResult split(const fs::path& out, const std::string& message = "Split") {
        return runMorvex({"-i", (dir / "Sales_fmp12.xml").string(), "-f", out.string(), "--git-auto-commit", message});
    }
    // The split into a fresh folder that prepare has made ready.
    ProcessResult splitInto(const fs::path& out, const std::function<void(const fs::path&)>& prepare) {
        fs::create_directories(out);
        prepare(out);
        return split(out);
    }
};

// Whatever keeps git from committing, the split stays written and the exit code says it is not committed;
// a commit made, or nothing to commit, is 0.
TEST_F(MorvexGitCommit, AFailedCommitHasAnExitCodeOfItsOwn) {
    struct Case {
        const char* label;
        std::function<void(const fs::path&)> prepare;
        int code;
        const char* message;  // on standard error, or standard output for a success
    };
    const std::vector<Case> cases = {
        {"a pre-commit hook refuses",
         [](const fs::path& out) {
             git(out, {"init", "-q"});
             writeFile(out / ".git" / "hooks" / "pre-commit", "#!/bin/sh\necho 'refused by policy' >&2\nexit 1\n");
             fs::permissions(out / ".git" / "hooks" / "pre-commit", fs::perms::owner_all);
         },
         commitFailed, "\xE2\x9A\xA0\xEF\xB8\x8F  Git commit failed (code 1).\n"},
        {"the folder's .git is a file that names no repository",
         [](const fs::path& out) { writeFile(out / ".git", "gitdir: ../nowhere\n"); }, commitFailed,
         " is no repository of the output folder's own, nothing is committed\n"},
        {"a new folder", [](const fs::path&) {}, 0, "\xE2\x9C\x85 Git auto-commit completed.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        fs::path out = dir / c.label;
        ProcessResult result = splitInto(out, c.prepare);
        EXPECT_EQ(result.code, c.code) << result.out << result.err;
        EXPECT_NE((c.code == 0 ? result.out : result.err).find(c.message), std::string::npos) << result.out << result.err;
        EXPECT_TRUE(fs::is_regular_file(out / "Sales" / "FileInfo" / "FileVersionData.txt"));
        EXPECT_NE(result.out.find("\xE2\x9C\x85 Done. Executed in "), std::string::npos);
        if (c.code == 0) {
            ProcessResult again = split(out);
            EXPECT_EQ(again.code, 0) << again.err;
            EXPECT_NE(again.out.find("No staged changes; skipping commit."), std::string::npos);
        }
    }
    ProcessResult log = gitRun(dir / "a pre-commit hook refuses", {"rev-list", "--all", "--count"});
    EXPECT_EQ(log.out, "0\n");
}

// The output folder lies in a repository that holds a staged file of the user's. When the folder's own .git is
// no repository, git must not walk up: the parent's index and history stay as they were.
TEST_F(MorvexGitCommit, CommitsOnlyIntoTheOutputFoldersOwnRepository) {
    fs::path parent = dir / "parent";
    writeFile(parent / "README.md", "the user's project\n");
    git(parent, {"init", "-q"});
    git(parent, {"add", "README.md"});
    git(parent, {"commit", "-q", "-m", "user"});
    writeFile(parent / "staged.txt", "not ready yet\n");
    git(parent, {"add", "staged.txt"});
    writeFile(dir / "Summary.xml", "<FMPReport type=\"Summary\"><File name=\".git\" link=\"./Sales_fmp12.xml\"/></FMPReport>");

    struct Case {
        const char* label;
        std::function<void(const fs::path&)> prepare;
        fs::path input;
        int code;
        std::string place = "";  // the folder between the project and the output folder
    };
    const std::vector<Case> cases = {
        {"a solution named .git", [](const fs::path&) {}, dir / "Summary.xml", 0},
        {"an empty .git folder", [](const fs::path& out) { fs::create_directories(out / ".git"); },
         dir / "Sales_fmp12.xml", commitFailed},
        {"a .git file that is no repository", [](const fs::path& out) { writeFile(out / ".git", "not a repository\n"); },
         dir / "Sales_fmp12.xml", commitFailed},
        // The user's own project, reached through the folder's .git: its files would leave its index.
        {"a .git link to the project's repository",
         [&parent](const fs::path& out) { fs::create_directory_symlink(parent / ".git", out / ".git"); },
         dir / "Sales_fmp12.xml", commitFailed},
        {"a .git file naming the project's repository",
         [&parent](const fs::path& out) { writeFile(out / ".git", "gitdir: " + (parent / ".git").string() + "\n"); },
         dir / "Sales_fmp12.xml", commitFailed},
        // A ':' separates the folders that bound git's search: the repository is named instead.
        {"an empty .git folder below a name holding ':'", [](const fs::path& out) { fs::create_directories(out / ".git"); },
         dir / "Sales_fmp12.xml", commitFailed, "a:b"},
        {"a new folder below a name holding ':'", [](const fs::path&) {}, dir / "Sales_fmp12.xml", 0, "a:b"},
    };
    int folder = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        fs::path out = parent / c.place / ("out" + std::to_string(folder++));
        fs::create_directories(out);
        c.prepare(out);
        ProcessResult result =
            runMorvex({"-i", c.input.string(), "-f", out.string(), "--git-auto-commit", "Split"});
        EXPECT_EQ(result.code, c.code) << result.out << result.err;
        EXPECT_EQ(git(parent, {"rev-list", "--count", "HEAD"}), "1\n");
        EXPECT_EQ(git(parent, {"diff", "--cached", "--name-only"}), "staged.txt\n");
        if (!fs::is_directory(fs::symlink_status(out / ".git"))) {
            EXPECT_NE(result.err.find("\xE2\x9D\x8C \"" + (out / ".git").string() +
                                      "\" is no repository of the output folder's own, nothing is committed\n"),
                      std::string::npos)
                << result.err;
        }
        if (c.code == 0) {
            EXPECT_EQ(git(out, {"log", "--format=%s"}), "Split\nAdd .gitattributes to enforce LF line endings\n");
        }
    }
}

// A repository another user made in the folder, whose configuration and hooks run commands: none of them runs,
// and nothing is committed; nor into the folder's own .git when the folder itself is another user's (git's own
// check of the owner). Made with a second owner, which needs root.
TEST_F(MorvexGitCommit, ARepositoryOfAnotherOwnerRunsNothing) {
    if (geteuid() != 0) GTEST_SKIP() << "files of another owner can only be made as root here (euid " << geteuid() << ")";
    constexpr uid_t stranger = 4242;
    const fs::path marker = dir / "ran";
    auto plantRepository = [&](const fs::path& out) {
        git(out, {"init", "-q"});
        writeFile(out / ".git" / "hooks" / "pre-commit", "#!/bin/sh\necho hook >> '" + marker.string() + "'\n");
        fs::permissions(out / ".git" / "hooks" / "pre-commit", fs::perms::owner_all);
        writeFile(dir / "monitor", "#!/bin/sh\necho fsmonitor >> '" + marker.string() + "'\nexit 1\n");
        fs::permissions(dir / "monitor", fs::perms::owner_all);
        git(out, {"config", "core.fsmonitor", (dir / "monitor").string()});
    };
    auto chownTree = [](const fs::path& top) {
        ASSERT_EQ(::lchown(top.c_str(), stranger, stranger), 0);
        for (const auto& entry : fs::recursive_directory_iterator(top))
            ASSERT_EQ(::lchown(entry.path().c_str(), stranger, stranger), 0);
    };
    struct Case {
        const char* label;
        std::function<void(const fs::path&)> prepare;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"a .git of another owner",
         [&](const fs::path& out) {
             plantRepository(out);
             chownTree(out / ".git");
         },
         " is no repository of the output folder's own, nothing is committed\n"},
        {"an output folder of another owner",
         [&](const fs::path& out) {
             plantRepository(out);
             ASSERT_EQ(::lchown(out.c_str(), stranger, stranger), 0);
         },
         "detected dubious ownership"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        fs::path out = dir / c.label;
        ProcessResult result = splitInto(out, c.prepare);
        EXPECT_EQ(result.code, commitFailed) << result.out << result.err;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        EXPECT_FALSE(fs::exists(marker)) << readFile(marker);
        EXPECT_EQ(gitRun(out, {"-c", "safe.directory=*", "rev-list", "--all", "--count"}).out, "0\n");
        EXPECT_TRUE(fs::is_regular_file(out / "Sales" / "FileInfo" / "FileVersionData.txt"));
    }
}

// A git command that never ends (a hook that waits, an exclude file that is a FIFO) is ended at the time limit,
// with what it started, and the commit fails.
TEST_F(MorvexGitCommit, AGitCommandPastTheTimeLimitIsEnded) {
    const long saved = gitTimeLimitSeconds;
    gitTimeLimitSeconds = 1;
    struct Case {
        const char* label;
        std::function<void(const fs::path&)> prepare;
        const char* message;
    };
    const fs::path pidFile = dir / "hook.pid";
    const std::vector<Case> cases = {
        {"a pre-commit hook that waits",
         [&](const fs::path& out) {
             git(out, {"init", "-q"});
             writeFile(out / ".git" / "hooks" / "pre-commit",
                       "#!/bin/sh\necho $$ > '" + pidFile.string() + "'\nexec sleep 600\n");
             fs::permissions(out / ".git" / "hooks" / "pre-commit", fs::perms::owner_all);
         },
         "\xE2\x9A\xA0\xEF\xB8\x8F  Git commit failed (timeout).\n"},
        {"an exclude file that is a FIFO",
         [](const fs::path& out) {
             git(out, {"init", "-q"});
             fs::create_directories(out / ".git" / "info");
             fs::remove(out / ".git" / "info" / "exclude");
             ASSERT_EQ(::mkfifo((out / ".git" / "info" / "exclude").c_str(), 0600), 0);
         },
         "\xE2\x9D\x8C 'git add' failed (timeout)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        fs::path out = dir / c.label;
        fs::create_directories(out);
        writeFile(out / "file.txt", "split\n");
        c.prepare(out);
        int code = 0;
        std::string err;
        {
            // As in a nightly job: no terminal on standard input.
            const int savedInput = dup(STDIN_FILENO);
            const int nothing = open("/dev/null", O_RDONLY);
            dup2(nothing, STDIN_FILENO);
            close(nothing);
            CapturedStreams streams;
            code = gitAutoCommit(out, "Split");
            err = streams.err();
            dup2(savedInput, STDIN_FILENO);
            close(savedInput);
        }
        EXPECT_NE(code, 0);
        EXPECT_EQ(err, c.message);
    }
    gitTimeLimitSeconds = saved;
    // The hook's sleep went with git: its process is gone (or a zombie awaiting its new parent).
    const std::string pid = readFile(pidFile).substr(0, readFile(pidFile).find('\n'));
    bool gone = false;
    for (int i = 0; i < 500 && !gone; ++i) {
        std::string stat = fs::exists("/proc/" + pid + "/stat") ? readFile("/proc/" + pid + "/stat") : "";
        gone = stat.empty() || stat.find(") Z ") != std::string::npos;
        if (!gone) ::usleep(20000);
    }
    EXPECT_TRUE(gone) << pid;
}

}  // namespace
