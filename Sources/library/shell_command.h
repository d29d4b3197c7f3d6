#pragma once
// Shell commands: each line runs as /bin/sh -c LINE in a child that makes the working folder current itself
// (a folder is never pasted into a command), with standard output and standard error on one pipe, standard
// input on /dev/null and no other descriptor of the host.
#include <string>

// Lines of over 1790 bytes are refused.
constexpr size_t maximumCommandLineBytes = 1790;

// The command split at line feeds, empty lines skipped, each line run in order; the first failing line raises
// its error and the later ones do not run. The outputs, joined, are the result. The shell is accepted for the
// language's sake and not used.
std::string systemCommand(const std::string& command, const std::string& folder, const std::string& shell);
// One line; raises "Command failed with exit code: <code>. Output: <output>" when it does not exit with 0 (a
// signal counts as 128 + its number). Zero bytes of the output are dropped.
std::string runShellCommand(const std::string& line, const std::string& folder, const std::string& shell);
