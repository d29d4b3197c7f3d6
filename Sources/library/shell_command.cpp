#include "library/shell_command.h"

#include <cerrno>
#include <fcntl.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// Closes what it holds when the command leaves early.
struct Descriptor {
    int fd = -1;
    ~Descriptor() { close(); }
    void close() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
};

struct SpawnActions {
    posix_spawn_file_actions_t actions;
    bool ready = false;
    ~SpawnActions() {
        if (ready) posix_spawn_file_actions_destroy(&actions);
    }
};

[[noreturn]] void failToExecute(const std::string& line) {
    throw std::runtime_error("Failed to execute command: " + line);
}

}  // namespace

std::string runShellCommand(const std::string& line, const std::string& folder, const std::string& /*shell*/) {
    if (line.size() > maximumCommandLineBytes)
        throw std::runtime_error("Command length exceeds the maximum allowed limit of 1800 bytes.");

    int ends[2];
    if (pipe(ends) != 0) throw std::runtime_error("Failed to create pipe for command output.");
    Descriptor readEnd{ends[0]};
    Descriptor writeEnd{ends[1]};
    if (fcntl(readEnd.fd, F_SETFD, FD_CLOEXEC) != 0) throw std::runtime_error("Failed to set handle information.");

    // In the child, in order: the folder, the pipe as standard output and error, /dev/null as input, and every
    // other descriptor closed.
    SpawnActions spawn;
    if (posix_spawn_file_actions_init(&spawn.actions) != 0) failToExecute(line);
    spawn.ready = true;
    posix_spawn_file_actions_t* actions = &spawn.actions;
    if ((!folder.empty() && posix_spawn_file_actions_addchdir_np(actions, folder.c_str()) != 0) ||
        posix_spawn_file_actions_adddup2(actions, writeEnd.fd, STDOUT_FILENO) != 0 ||
        posix_spawn_file_actions_adddup2(actions, writeEnd.fd, STDERR_FILENO) != 0 ||
        posix_spawn_file_actions_addopen(actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0) != 0 ||
        posix_spawn_file_actions_addclosefrom_np(actions, STDERR_FILENO + 1) != 0)
        failToExecute(line);

    char shellPath[] = "/bin/sh";
    char dashC[] = "-c";
    std::string commandLine = line;
    char* arguments[] = {shellPath, dashC, commandLine.data(), nullptr};
    pid_t child = -1;
    if (posix_spawn(&child, shellPath, actions, nullptr, arguments, environ) != 0) failToExecute(line);
    writeEnd.close();

    std::string output;
    char chunk[4095];
    for (;;) {
        const ssize_t got = read(readEnd.fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        for (ssize_t i = 0; i < got; ++i)
            if (chunk[i] != '\0') output += chunk[i];
    }
    readEnd.close();

    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) throw std::runtime_error("Failed to execute command: " + line);
    }
    const int exitCode = WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
    if (exitCode != 0)
        throw std::runtime_error("Command failed with exit code: " + std::to_string(exitCode) + ". Output: " + output);
    return output;
}

std::string systemCommand(const std::string& command, const std::string& folder, const std::string& shell) {
    std::string output;
    size_t start = 0;
    while (start <= command.size()) {
        size_t end = command.find('\n', start);
        if (end == std::string::npos) end = command.size();
        if (end > start) output += runShellCommand(command.substr(start, end - start), folder, shell);
        start = end + 1;
    }
    return output;
}
