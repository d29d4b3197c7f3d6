#pragma once
// Shell commands: each line runs as /bin/sh -c LINE in a child that makes the working folder current itself
// (a folder is never pasted into a command), with standard output and standard error on one pipe, standard
// input on /dev/null and no other descriptor of the host.
#include <string>

// Lines of over 1790 bytes are refused.
constexpr size_t maximumCommandLineBytes = 1790;
// The most output a command may give unless the caller sets its own bound: the machine's text limit.
constexpr size_t shellOutputLimit = size_t{1} << 30;

// The command split at line feeds, empty lines skipped, each line run in order; the first failing line raises
// its error and the later ones do not run. The outputs, joined, are the result. The shell is accepted for the
// language's sake and not used. The joined outputs are held to limit bytes: the output is counted as it is
// read, and a line that would print past it is ended with its whole process group (a command that prints for
// ever too) and raises TextLimitReached (common/text_room.h), whatever its exit code.
std::string systemCommand(const std::string& command, const std::string& folder, const std::string& shell,
                          size_t limit = shellOutputLimit);
// One line; raises "Command failed with exit code: <code>. Output: <output>" when it does not exit with 0 (a
// signal counts as 128 + its number). Zero bytes of the output are dropped. The output is held to limit bytes
// as above.
std::string runShellCommand(const std::string& line, const std::string& folder, const std::string& shell,
                            size_t limit = shellOutputLimit);
