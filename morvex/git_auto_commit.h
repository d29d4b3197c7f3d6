#pragma once
// Turns the output folder into a git repository when it is not one yet, stages everything and commits.
#include <filesystem>
#include <string>
#include <vector>

// 0: committed, or nothing staged; 1: git init or git add failed; the code of git commit when it failed;
// 2: the folder does not exist; 3: an exception ended the run.
int gitAutoCommit(const std::filesystem::path& outputFolder, const std::string& message);

// Morvex's exit code when the split was written but gitAutoCommit did not commit it.
constexpr int gitCommitFailedExitCode = 4;

// Runs git with the arguments in folder, without a shell; the exit code, or 127 when git could not start.
int runGit(const std::filesystem::path& folder, const std::vector<std::string>& arguments);
