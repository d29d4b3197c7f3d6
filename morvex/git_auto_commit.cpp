#include "morvex/git_auto_commit.h"

#include "morvex/output_registry.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <iostream>

namespace fs = std::filesystem;

extern char** environ;

int runGit(const fs::path& folder, const std::vector<std::string>& arguments) {
    std::vector<std::string> words{"git"};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    std::cout.flush();  // keep our lines and git's in the order they happen
    std::cerr.flush();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child runs in the output folder; our own current folder never changes.
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, "git", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return 127;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return 127;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

namespace {

// git is told the repository and the work tree: a .git in the output folder that is no repository then fails
// the command instead of letting git walk up and commit into an enclosing repository.
int runGitInOwnRepository(const fs::path& folder, std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {"--git-dir=.git", "--work-tree=."});
    return runGit(folder, arguments);
}

}  // namespace

int gitAutoCommit(const fs::path& outputFolder, const std::string& message) {
    try {
        if (!fs::exists(outputFolder)) {
            std::cerr << "\xE2\x9D\x8C Output folder does not exist: " << outputFolder << "\n";
            return 2;
        }
        std::error_code ec;
        // git reads .gitattributes whole while it adds: a FIFO or device there would hold it (and us) for ever.
        const fs::file_status attributes = fs::symlink_status(outputFolder / ".gitattributes", ec);
        if (fs::exists(attributes) && !fs::is_regular_file(attributes) && !fs::is_symlink(attributes)) {
            std::cerr << "\xE2\x9D\x8C Not a regular file, nothing is committed: " << outputFolder / ".gitattributes"
                      << "\n";
            return 1;
        }
        if (!fs::exists(fs::symlink_status(outputFolder / ".git", ec))) {
            int code = runGit(outputFolder, {"init"});
            if (code != 0) {
                std::cerr << "\xE2\x9D\x8C Failed to initialize Git repository (code " << code << ")\n";
                return 1;
            }
            // Not reported when it fails; a link planted in its place is replaced, never written through.
            writeOwnedFile(outputFolder / ".gitattributes", "* text=auto eol=lf\n");
            runGitInOwnRepository(outputFolder, {"add", ".gitattributes"});
            runGitInOwnRepository(outputFolder, {"commit", "-m", "Add .gitattributes to enforce LF line endings"});
            std::cout << "\xF0\x9F\x93\x98 Initialized new Git repository in " << outputFolder << "\n";
        }
        int code = runGitInOwnRepository(outputFolder, {"add", "."});
        if (code != 0) {
            std::cerr << "\xE2\x9D\x8C 'git add' failed (code " << code << ")\n";
            return 1;
        }
        if (runGitInOwnRepository(outputFolder, {"diff", "--cached", "--quiet"}) == 0) {
            std::cout << "\xE2\x84\xB9\xEF\xB8\x8F  No staged changes; skipping commit.\n";
            return 0;
        }
        // The message is one argument, passed as it is: no shell ever sees it.
        code = runGitInOwnRepository(outputFolder, {"commit", "-m", message});
        if (code != 0) {
            std::cerr << "\xE2\x9A\xA0\xEF\xB8\x8F  Git commit failed (code " << code << ").\n";
            return code;
        }
        std::cout << "\xE2\x9C\x85 Git auto-commit completed.\n";
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "\xE2\x9D\x8C Exception during git auto-commit: " << e.what() << "\n";
        return 3;
    }
}
