#include "library/shell_command.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

#include "common/text_room.h"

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

struct SpawnAttributes {
    posix_spawnattr_t attributes;
    bool ready = false;
    ~SpawnAttributes() {
        if (ready) posix_spawnattr_destroy(&attributes);
    }
};

[[noreturn]] void failToExecute(const std::string& line) {
    throw std::runtime_error("Failed to execute command: " + line);
}

// The shell of one line, the leader of a process group of its own. Left before it was waited for (output
// past the limit, no memory for it), the whole group is ended and the shell waited for, so that neither a
// command printing for ever nor what it started in the background outlives the call.
struct ChildGroup {
    pid_t pid = -1;
    ~ChildGroup() {
        if (pid <= 0) return;
        kill(-pid, SIGKILL);
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    // The exit code (128 + the signal's number for a shell ended by a signal).
    int wait(const std::string& line) {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0) {
            if (errno != EINTR) {
                pid = -1;
                failToExecute(line);
            }
        }
        pid = -1;
        return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
    }
};

// Runs one line and appends what it prints (zero bytes dropped) to output, which may grow to limit bytes.
void runLineInto(std::string& output, const std::string& line, const std::string& folder, size_t limit) {
    if (line.size() > maximumCommandLineBytes)
        throw std::runtime_error("Command length exceeds the maximum allowed limit of 1800 bytes.");
    const size_t start = output.size();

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
    // A process group of its own, which can be ended whole.
    SpawnAttributes attributes;
    if (posix_spawnattr_init(&attributes.attributes) != 0) failToExecute(line);
    attributes.ready = true;
    if (posix_spawnattr_setpgroup(&attributes.attributes, 0) != 0 ||
        posix_spawnattr_setflags(&attributes.attributes, POSIX_SPAWN_SETPGROUP) != 0)
        failToExecute(line);

    char shellPath[] = "/bin/sh";
    char dashC[] = "-c";
    std::string commandLine = line;
    char* arguments[] = {shellPath, dashC, commandLine.data(), nullptr};
    ChildGroup child;
    if (posix_spawn(&child.pid, shellPath, actions, &attributes.attributes, arguments, environ) != 0) {
        child.pid = -1;
        failToExecute(line);
    }
    writeEnd.close();

    char chunk[4095];
    for (;;) {
        const ssize_t got = read(readEnd.fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        const char* const begin = chunk;
        const char* const end = begin + got;
        const size_t kept = static_cast<size_t>(got) - static_cast<size_t>(std::count(begin, end, '\0'));
        if (kept > limit - output.size()) throw TextLimitReached(limit);  // the child's group ends with it
        makeRoomWithin(output, kept, limit);
        for (const char* piece = begin; piece < end;) {
            const char* const zero = std::find(piece, end, '\0');
            output.append(piece, zero);
            piece = zero == end ? end : zero + 1;
        }
    }
    readEnd.close();

    const int exitCode = child.wait(line);
    if (exitCode != 0)
        throw std::runtime_error("Command failed with exit code: " + std::to_string(exitCode) +
                                 ". Output: " + output.substr(start));
}

}  // namespace

std::string runShellCommand(const std::string& line, const std::string& folder, const std::string& /*shell*/,
                            size_t limit) {
    std::string output;
    runLineInto(output, line, folder, limit);
    return output;
}

std::string systemCommand(const std::string& command, const std::string& folder, const std::string& /*shell*/,
                          size_t limit) {
    std::string output;
    size_t start = 0;
    while (start <= command.size()) {
        size_t end = command.find('\n', start);
        if (end == std::string::npos) end = command.size();
        if (end > start) runLineInto(output, command.substr(start, end - start), folder, limit);
        start = end + 1;
    }
    return output;
}
