/*
 * Runs programs for the tests and collects their exit code and output, with file helpers and a
 * console capture beside that. runProcess sends output to scratch files and reads them back after
 * the program has ended; gitOutput and runMorvex build a command line and go through it.
 * runMorvexWithin forks by itself, because it has to set limits between fork and exec, and reads
 * pipes while Morvex runs. Exit codes follow the shell: the plain code, or 128 plus the signal
 * number.
 */
#include "test_support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>

extern char** environ;

namespace fs = std::filesystem;

namespace morvex_test {

namespace {

// git in the tests never reads the developer's configuration and always has an identity.
struct GitEnvironment {
    // Runs during static initialisation, before main starts a test. Programs started later inherit
    // these variables, since runProcess passes environ on and execv keeps the environment.
    GitEnvironment() {
        setenv("GIT_CONFIG_GLOBAL", "/dev/null", 1);
        setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
        setenv("GIT_AUTHOR_NAME", "Morvex Test", 1);
        setenv("GIT_AUTHOR_EMAIL", "morvex-test@example.invalid", 1);
        setenv("GIT_COMMITTER_NAME", "Morvex Test", 1);
        setenv("GIT_COMMITTER_EMAIL", "morvex-test@example.invalid", 1);
    }
} gitEnvironment;

}  // namespace

fs::path makeTempFolder() {
    std::string pattern = (fs::temp_directory_path() / "morvex-test-XXXXXX").string();
    // mkdtemp replaces the six X in place, which is why pattern is a writable string and holds the
    // real name afterwards.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    return fs::path(pattern);
}

void writeFile(const fs::path& path, const std::string& content) {
    if (path.has_parent_path()) fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

// A file that cannot be opened reads as an empty string; runProcess relies on this when the
// program did not start and no output file was made.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Output goes to files, not pipes, so a program that writes much cannot block while this process
// sits in wait4. When the spawn fails, code keeps its initial -1.
ProcessResult runProcess(const std::vector<std::string>& command, const fs::path& folder) {
    fs::path scratch = makeTempFolder();
    fs::path outFile = scratch / "out", errFile = scratch / "err";
    std::vector<std::string> words = command;
    std::vector<char*> argv;
    // argv points into words, so words must stay unchanged until the spawn is done.
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    pid_t pid = 0;
    ProcessResult result;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        rusage usage{};
        wait4(pid, &status, 0, &usage);
        result.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                            static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
        // A program killed by SIGKILL (9) gives 137.
        result.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    result.out = readFile(outFile);
    result.err = readFile(errFile);
    fs::remove_all(scratch);
    return result;
}

// EXPECT_EQ does not stop the caller: after a failed git the test is marked as failed but runs on
// with whatever was printed.
std::string gitOutput(const fs::path& folder, const std::vector<std::string>& arguments) {
    std::vector<std::string> command{"git"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    ProcessResult result = runProcess(command, folder);
    EXPECT_EQ(result.code, 0) << result.err;
    return result.out;
}

ProcessResult runMorvex(const std::vector<std::string>& arguments, const fs::path& folder) {
    std::vector<std::string> command{MORVEX_PROGRAM};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return runProcess(command, folder);
}

ProcessResult runMorvexWithin(const std::vector<std::string>& arguments, const fs::path& folder, long fileSizeLimit) {
    // The output goes through pipes, which no file-size limit touches; SIGXFSZ is ignored, so that a write past the
    // limit fails with EFBIG as on a full disk, and an alarm ends a Morvex that waits for ever.
    std::vector<std::string> words{MORVEX_PROGRAM};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    int outPipe[2], errPipe[2];
    ProcessResult result;
    if (pipe(outPipe) != 0 || pipe(errPipe) != 0) return result;
    const pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);  // a group of its own, so that what it leaves running can be ended with it
        dup2(outPipe[1], 1);
        dup2(errPipe[1], 2);
        // Descriptors 1 and 2 now hold the write ends, so the four originals go; otherwise Morvex
        // and its children would inherit them.
        for (int fd : {outPipe[0], outPipe[1], errPipe[0], errPipe[1]}) close(fd);
        if (!folder.empty() && chdir(folder.c_str()) != 0) _exit(127);
        signal(SIGXFSZ, SIG_IGN);
        // A limit of 4 blocks is 4 * 512 = 2048 bytes. Soft and hard limit are equal, so an
        // unprivileged program cannot raise it again.
        if (fileSizeLimit >= 0) {
            const rlimit limit{static_cast<rlim_t>(fileSizeLimit) * 512, static_cast<rlim_t>(fileSizeLimit) * 512};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        // A pending alarm survives execv, so it counts down inside Morvex.
        alarm(120);
        execv(argv[0], argv.data());
        _exit(127);
    }
    // The parent has to give up its own write ends, or read would not report the end of the
    // streams after Morvex is gone.
    close(outPipe[1]);
    close(errPipe[1]);
    pollfd streams[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string* texts[2] = {&result.out, &result.err};
    int open = 2;
    int status = 0;
    bool exited = false;
    // Once Morvex has ended, a child it left behind (a git waiting on a FIFO) must not hold the pipes open.
    while (open > 0 && poll(streams, 2, exited ? -1 : 200) >= 0) {
        // While Morvex runs, poll wakes at least every 200 ms so that its end is noticed here even
        // when a child keeps the pipes open. After that the group is killed and poll can wait
        // without a limit for the rest of the output.
        if (!exited && pid > 0 && waitpid(pid, &status, WNOHANG) == pid) {
            exited = true;
            kill(-pid, SIGKILL);
        }
        for (int i = 0; i < 2; ++i) {
            // A hang-up is read as well, because data may still be in the pipe; the stream counts
            // as finished once read returns 0 or fails. poll skips entries whose descriptor is -1.
            if (streams[i].fd < 0 || !(streams[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char chunk[4096];
            const ssize_t got = read(streams[i].fd, chunk, sizeof chunk);
            if (got > 0) {
                texts[i]->append(chunk, static_cast<size_t>(got));
            } else {
                close(streams[i].fd);
                streams[i].fd = -1;
                --open;
            }
        }
    }
    // Both pipes can close before the loop has seen the exit; the status is then fetched here with
    // a blocking wait.
    if (pid > 0 && !exited) waitpid(pid, &status, 0);
    result.code = pid > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    return result;
}

// rdbuf(new) returns the buffer it replaces. outBuffer and errBuffer are declared before the saved
// pointers and so exist when these initialisers use them.
CapturedStreams::CapturedStreams()
    : oldOut(std::cout.rdbuf(outBuffer.rdbuf())), oldErr(std::cerr.rdbuf(errBuffer.rdbuf())) {}

// Puts the old buffers back before the members are destroyed, so the global streams are not left
// pointing at dead buffers. Nested captures must end in reverse order.
CapturedStreams::~CapturedStreams() {
    std::cout.rdbuf(oldOut);
    std::cerr.rdbuf(oldErr);
}

std::string CapturedStreams::out() const { return outBuffer.str(); }
std::string CapturedStreams::err() const { return errBuffer.str(); }

}  // namespace morvex_test
