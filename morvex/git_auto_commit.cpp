#include "morvex/git_auto_commit.h"

#include "morvex/output_registry.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <iostream>
#include <optional>
#include <string_view>
#include <thread>

namespace fs = std::filesystem;

extern char** environ;

long gitTimeLimitSeconds = 600;

namespace {

// Variables through which a calling git (a hook running Morvex, say) would point ours at its own repository.
constexpr std::string_view repositoryVariables[] = {
    "GIT_DIR",         "GIT_WORK_TREE",       "GIT_IMPLICIT_WORK_TREE",    "GIT_INDEX_FILE",
    "GIT_COMMON_DIR",  "GIT_OBJECT_DIRECTORY", "GIT_ALTERNATE_OBJECT_DIRECTORIES",
    "GIT_PREFIX",      "GIT_INTERNAL_SUPER_PREFIX", "GIT_SHALLOW_FILE", "GIT_GRAFT_FILE",
    "GIT_NAMESPACE",   "GIT_CEILING_DIRECTORIES",   "GIT_DISCOVERY_ACROSS_FILESYSTEM"};

bool isRepositoryVariable(const char* entry) {
    std::string_view text(entry);
    std::string_view name = text.substr(0, text.find('='));
    for (std::string_view variable : repositoryVariables)
        if (name == variable) return true;
    return false;
}

// The folder above folder, where git's search for a repository stops so that it looks in folder alone; none when
// the variable that names it cannot (its list is separated by ':').
std::optional<std::string> ceilingOf(const fs::path& folder) {
    std::error_code ec;
    fs::path real = fs::canonical(folder, ec);
    if (ec) real = fs::absolute(folder, ec);
    const std::string above = real.parent_path().string();
    if (above.find(':') != std::string::npos) return std::nullopt;
    return above;
}

// Waits for the child until the deadline; false when it is still running then. A child that cannot be waited for
// counts as one that could not start (127).
bool waitUntil(pid_t pid, std::chrono::steady_clock::time_point deadline, int& status) {
    const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));  // close-on-exec by itself
    while (true) {
        pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid || (done < 0 && errno != EINTR)) {
            if (done < 0) status = 127 << 8;
            if (pidfd >= 0) close(pidfd);
            return true;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            if (pidfd >= 0) close(pidfd);
            return false;
        }
        if (pidfd >= 0) {
            pollfd exited{pidfd, POLLIN, 0};
            poll(&exited, 1, static_cast<int>(std::min<long long>(left.count(), 60000)));
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min<long long>(left.count(), 20)));
        }
    }
}

}  // namespace

int runGit(const fs::path& folder, const std::vector<std::string>& arguments) {
    std::vector<std::string> words{"git"};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    // git finds the repository in the folder itself and never above it, so that its own check of the
    // repository's owner stays on (naming the repository with --git-dir would turn it off).
    std::vector<char*> environment;
    for (char** entry = environ; *entry; ++entry)
        if (!isRepositoryVariable(*entry)) environment.push_back(*entry);
    std::string ceiling;
    if (std::optional<std::string> above = ceilingOf(folder)) {
        ceiling = "GIT_CEILING_DIRECTORIES=" + *above;
        environment.push_back(ceiling.data());
    }
    environment.push_back(nullptr);

    std::cout.flush();  // keep our lines and git's in the order they happen
    std::cerr.flush();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child runs in the output folder; our own current folder never changes.
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    // Without a terminal (cron, CI) git gets a process group of its own, so that past the time limit it is ended
    // with whatever it started (a hook, say). At a terminal it stays in the foreground group, where a prompt of
    // its (a passphrase) can read and Ctrl-C reaches it.
    const bool ownGroup = !isatty(STDIN_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    if (ownGroup) {
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attributes, 0);
    }
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, "git", &actions, &attributes, argv.data(), environment.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return 127;
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(gitTimeLimitSeconds);
    if (!waitUntil(pid, deadline, status)) {
        kill(ownGroup ? -pid : pid, SIGKILL);
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        return gitTimedOut;
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

namespace {

// git in the folder's own repository. When no ceiling can keep git's search in the folder, the repository is
// named instead: git then skips its own check of the owner, and only ours (isOwnRepositoryFolder) holds.
int runGitInOwnRepository(const fs::path& folder, std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "--work-tree=.");
    if (!ceilingOf(folder)) arguments.insert(arguments.begin(), "--git-dir=.git");
    return runGit(folder, arguments);
}

// "code N", or "timeout" when git was ended at the time limit.
std::string outcome(int code) { return code == gitTimedOut ? "timeout" : "code " + std::to_string(code); }

// Whether FOLDER/.git is a folder of the effective user, judged without following a link: a link, a "gitdir:"
// file or another user's folder would have git commit elsewhere or run commands that someone else configured.
bool isOwnRepositoryFolder(const fs::path& gitFolder) {
    struct stat status {};
    return ::lstat(gitFolder.c_str(), &status) == 0 && S_ISDIR(status.st_mode) && status.st_uid == geteuid();
}

// git opens every .gitignore and .gitattributes it meets and reads it whole: a FIFO or a device there would hold
// it (and us) for ever. The first such name that is no regular file or link, or none.
std::optional<fs::path> blockingIgnoreOrAttributesFile(const fs::path& outputFolder) {
    std::error_code ec;
    fs::recursive_directory_iterator it(outputFolder, fs::directory_options::skip_permission_denied, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        std::error_code statusError;
        const fs::file_status status = it->symlink_status(statusError);
        if (name == ".git" && fs::is_directory(status)) {
            it.disable_recursion_pending();
            continue;
        }
        if (name != ".gitignore" && name != ".gitattributes") continue;
        if (fs::exists(status) && !fs::is_regular_file(status) && !fs::is_symlink(status)) return it->path();
    }
    return std::nullopt;
}

bool refusedNotOwnRepository(const fs::path& outputFolder) {
    if (isOwnRepositoryFolder(outputFolder / ".git")) return false;
    std::cerr << "\xE2\x9D\x8C " << outputFolder / ".git"
              << " is no repository of the output folder's own, nothing is committed\n";
    return true;
}

}  // namespace

int gitAutoCommit(const fs::path& outputFolder, const std::string& message) {
    try {
        if (!fs::exists(outputFolder)) {
            std::cerr << "\xE2\x9D\x8C Output folder does not exist: " << outputFolder << "\n";
            return 2;
        }
        std::error_code ec;
        if (std::optional<fs::path> blocking = blockingIgnoreOrAttributesFile(outputFolder)) {
            std::cerr << "\xE2\x9D\x8C Not a regular file, nothing is committed: " << *blocking << "\n";
            return 1;
        }
        if (!fs::exists(fs::symlink_status(outputFolder / ".git", ec))) {
            int code = runGit(outputFolder, {"init"});
            if (code != 0) {
                std::cerr << "\xE2\x9D\x8C Failed to initialize Git repository (" << outcome(code) << ")\n";
                return 1;
            }
            if (refusedNotOwnRepository(outputFolder)) return 1;
            // Not reported when it fails; a link planted in its place is replaced, never written through.
            writeOwnedFile(outputFolder / ".gitattributes", "* text=auto eol=lf\n");
            if ((code = runGitInOwnRepository(outputFolder, {"add", ".gitattributes"})) == gitTimedOut) {
                std::cerr << "\xE2\x9D\x8C 'git add' failed (timeout)\n";
                return 1;
            }
            code = runGitInOwnRepository(outputFolder, {"commit", "-m", "Add .gitattributes to enforce LF line endings"});
            if (code == gitTimedOut) {
                std::cerr << "\xE2\x9A\xA0\xEF\xB8\x8F  Git commit failed (timeout).\n";
                return 1;
            }
            std::cout << "\xF0\x9F\x93\x98 Initialized new Git repository in " << outputFolder << "\n";
        } else if (refusedNotOwnRepository(outputFolder)) {
            return 1;
        }
        int code = runGitInOwnRepository(outputFolder, {"add", "."});
        if (code != 0) {
            std::cerr << "\xE2\x9D\x8C 'git add' failed (" << outcome(code) << ")\n";
            return 1;
        }
        code = runGitInOwnRepository(outputFolder, {"diff", "--cached", "--quiet", "--no-ext-diff"});
        if (code == gitTimedOut) {
            std::cerr << "\xE2\x9D\x8C 'git diff' failed (timeout)\n";
            return 1;
        }
        if (code == 0) {
            std::cout << "\xE2\x84\xB9\xEF\xB8\x8F  No staged changes; skipping commit.\n";
            return 0;
        }
        // The message is one argument, passed as it is: no shell ever sees it.
        code = runGitInOwnRepository(outputFolder, {"commit", "-m", message});
        if (code != 0) {
            std::cerr << "\xE2\x9A\xA0\xEF\xB8\x8F  Git commit failed (" << outcome(code) << ").\n";
            return code == gitTimedOut ? 1 : code;
        }
        std::cout << "\xE2\x9C\x85 Git auto-commit completed.\n";
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "\xE2\x9D\x8C Exception during git auto-commit: " << e.what() << "\n";
        return 3;
    }
}
