#pragma once
// Turns the output folder into a git repository when it is not one yet, stages everything and commits.
#include <filesystem>
#include <string>
#include <vector>

// 0: committed, or nothing staged; 1: git init or git add failed, a git command was ended at the time limit,
// FOLDER/.git is no folder of the effective user's own (a link, a "gitdir:" file, another user's repository), or
// a .gitignore or .gitattributes is no regular file or link; the code of git commit when it failed; 2: the folder
// does not exist; 3: an exception ended the run. git finds the repository in the folder alone, with its own
// check of the repository's owner on.
int gitAutoCommit(const std::filesystem::path& outputFolder, const std::string& message);

// Morvex's exit code when the split was written but gitAutoCommit did not commit it.
constexpr int gitCommitFailedExitCode = 4;

// The seconds one git command may take before it is ended (without a terminal, with the processes it started).
extern long gitTimeLimitSeconds;
// runGit's answer for a git command ended at the time limit.
constexpr int gitTimedOut = -1;

// Runs git with the arguments in folder, without a shell, without the variables of a calling git that name another
// repository, and bounded so that it never looks for a repository above folder (unless the folder above holds a
// ':', which the bound cannot name); the exit code, 127 when git could not start, gitTimedOut past the time limit.
int runGit(const std::filesystem::path& folder, const std::vector<std::string>& arguments);
