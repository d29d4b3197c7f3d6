// Shell commands against /bin/sh and coreutils: output, exit codes, the working folder, the descriptors the
// child gets, and that every child is waited for.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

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
