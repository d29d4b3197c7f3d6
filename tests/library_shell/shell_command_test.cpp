// Shell commands against /bin/sh and coreutils: output, exit codes, the working folder, the descriptors the
// child gets, and that every child is waited for.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/text_room.h"
#include "library/shell_command.h"

namespace fs = std::filesystem;

namespace {

class ShellCommand : public testing::Test {
protected:
    void SetUp() override {
        folder = fs::temp_directory_path() / ("zev_shell_" + std::to_string(getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override {
        // No child is left behind.
        EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
        EXPECT_EQ(errno, ECHILD);
        fs::remove_all(folder);
    }
    fs::path folder;
};

std::string errorOf(const std::string& command, const std::string& workingFolder = "") {
    try {
        systemCommand(command, workingFolder, "/bin/bash");
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return "(no error)";
}

TEST_F(ShellCommand, OutputsOfEveryLine) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"echo a\necho b", "a\nb\n"},
        {"echo a\n\necho b\n", "a\nb\n"},
        {"echo out; echo err >&2", "out\nerr\n"},  // one pipe for both
        {"printf 'a\\0b'", "ab"},                  // zero bytes dropped, the rest kept
        {"cat", ""},                               // standard input is at its end at once
        {"echo $0", "/bin/sh\n"},                  // the shell argument is not used
        {"head -c 10000 /dev/zero | tr '\\0' x | head -c 9000", std::string(9000, 'x')},
        {"", ""},
    };
    for (const auto& [command, expected] : cases)
        EXPECT_EQ(systemCommand(command, "", "/bin/bash"), expected) << command;
}

TEST_F(ShellCommand, Failures) {
    EXPECT_EQ(errorOf("printf 'x\\n'; exit 1"), "Command failed with exit code: 1. Output: x\n");
    EXPECT_EQ(errorOf("kill -9 $$"), "Command failed with exit code: 137. Output: ");
    EXPECT_EQ(errorOf("pwd", (folder / "missing").string()), "Failed to execute command: pwd");
    // The first failing line stops the rest.
    EXPECT_EQ(errorOf("echo one\nfalse\ntouch " + (folder / "later").string()),
              "Command failed with exit code: 1. Output: ");
    EXPECT_FALSE(fs::exists(folder / "later"));
}

TEST_F(ShellCommand, LineLengthLimit) {
    const std::string fits = "echo " + std::string(maximumCommandLineBytes - 5, 'a');
    EXPECT_EQ(systemCommand(fits, "", ""), std::string(maximumCommandLineBytes - 5, 'a') + "\n");
    EXPECT_EQ(errorOf(fits + "a"), "Command length exceeds the maximum allowed limit of 1800 bytes.");
    // The limit is per line.
    EXPECT_EQ(systemCommand(fits + "\n" + fits, "", "").size(), 2 * (maximumCommandLineBytes - 4));
}

// The output of all lines together is held to the limit as it is read: up to it every byte comes, one more and
// the command is refused, whatever its exit code, a command that prints for ever too. Dropped zero bytes do
// not count.
TEST_F(ShellCommand, OutputIsHeldToTheLimit) {
    struct Case {
        std::string command;
        size_t limit;
        const char* output;  // null: refused
    };
    const std::vector<Case> cases = {
        {"printf 12345", 5, "12345"},
        {"printf 123456", 5, nullptr},
        {"printf 'a\\0\\0\\0b'", 2, "ab"},
        {"echo 12345\necho 12345", 12, "12345\n12345\n"},
        {"echo 12345\necho 12345", 11, nullptr},
        {"printf 123456; exit 3", 5, nullptr},
        {"yes", 100000, nullptr},
        {"", 0, ""},
    };
    for (const Case& c : cases) {
        try {
            const std::string output = systemCommand(c.command, "", "", c.limit);
            EXPECT_TRUE(c.output != nullptr && output == c.output) << c.command << ": " << output;
        } catch (const TextLimitReached& e) {
            EXPECT_EQ(c.output, nullptr) << c.command;
            EXPECT_EQ(e.limit, c.limit);
            EXPECT_EQ(std::string(e.what()), "the text would exceed " + std::to_string(c.limit) + " bytes");
        }
    }
}

// Past the limit the command's whole process group ends, what it started in the background too, and the shell
// is waited for (TearDown checks that no child is left).
TEST_F(ShellCommand, PastTheLimitTheWholeProcessGroupEnds) {
    const fs::path pidFile = folder / "background.pid";
    EXPECT_THROW(systemCommand("sleep 300 & echo $! > '" + pidFile.string() + "'; yes", "", "", 4096), TextLimitReached);
    std::ifstream in(pidFile);
    pid_t background = 0;
    ASSERT_TRUE(in >> background) << "the command wrote no pid";
    // The background sleep was ended with its group: its end is seen on a descriptor of the process, at once
    // where it is already gone. The wait is only a bound for a sleep that lives on, which then fails the test.
    const int process = static_cast<int>(syscall(SYS_pidfd_open, background, 0));
    if (process < 0) {
        EXPECT_EQ(errno, ESRCH) << "the background process cannot be watched";
        return;
    }
    pollfd ended{process, POLLIN, 0};
    const int ready = poll(&ended, 1, 30000);
    close(process);
    EXPECT_EQ(ready, 1) << "the background sleep outlived the refused command";
    if (ready != 1) kill(background, SIGKILL);
}

// The folder is entered by the child, never pasted into the command: its quotes, ";" and "$(...)" run nothing.
TEST_F(ShellCommand, WorkingFolderIsNeverACommand) {
    const fs::path odd = folder / "a b'c\"d;e$(touch pwned)`touch pwned2`";
    fs::create_directories(odd);
    EXPECT_EQ(systemCommand("pwd", odd.string(), ""), odd.string() + "\n");
    EXPECT_EQ(systemCommand("ls -A", odd.string(), ""), "");
    EXPECT_FALSE(fs::exists(folder / "pwned"));
    EXPECT_FALSE(fs::exists("pwned"));
    EXPECT_FALSE(fs::exists("pwned2"));
}

TEST_F(ShellCommand, ChildGetsOnlyItsThreeDescriptors) {
    const int file = open((folder / "held").c_str(), O_CREAT | O_WRONLY, 0600);  // inheritable
    ASSERT_GE(file, 0);
    ASSERT_EQ(dup2(file, 50), 50);
    // Built-ins only, so the shell itself opens nothing while it looks.
    const std::string check = "[ -e /proc/$$/fd/50 ] && echo leaked || echo closed; readlink /proc/$$/fd/0; "
                              "n=3; while [ $n -lt 256 ]; do [ -e /proc/$$/fd/$n ] && printf '%s ' $n; n=$((n+1)); done";
    const std::string output = systemCommand(check, "", "");
    close(50);
    close(file);
    EXPECT_EQ(output.substr(0, output.find('\n')), "closed");
    EXPECT_NE(output.find("/dev/null\n"), std::string::npos) << output;
    EXPECT_EQ(output.substr(output.rfind('\n') + 1), "") << output;  // nothing above standard error
}

}  // namespace
