// Paths of "ZIP<n>:" and a long name through every built-in that reads the archive prefix, with no archive and
// with an open one, on the main thread and on a thread of a 512 KB stack. Each run is a child process, so a
// crash shows as the child's death and the test run goes on.
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <stdexcept>

#include "library/files_folders.h"
#include "tests/library_files/files_test_support.h"

namespace {

using zevtest::FilesTest;

// The message of what work throws, or "" when it returns.
std::string thrownText(const std::function<void()>& work) {
    try {
        work();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

// True when work, run in a child process (on a thread of stackBytes, or on the child's own thread with 0),
// answered true and the child ended normally.
bool answersInChild(size_t stackBytes, const std::function<bool()>& work) {
    const pid_t child = fork();
    if (child == 0) {
        if (stackBytes == 0) _exit(work() ? 0 : 1);
        bool answer = false;
        if (!zevtest::onThreadWithStack(stackBytes, [&] { answer = work(); })) _exit(3);
        _exit(answer ? 0 : 1);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST_F(FilesTest, LongArchiveNamesAnswerOnAnyStack) {
    put("source.txt", "s");
    const std::string source = path("source.txt");
    const std::string open = openZipBuiltin(archives, path("open.zip"));
    ASSERT_EQ(open, "ZIP<0>:");
    struct LongCase {
        std::string prefix;
        size_t length;
        size_t stack;
    };
    std::vector<LongCase> cases;
    for (const char* prefix : {"ZIP<999>:", "ZIP<0>:"})
        for (size_t length : {size_t{30000}, size_t{1000000}})
            for (size_t stack : {size_t{0}, size_t{512 * 1024}}) cases.push_back({prefix, length, stack});
    for (const LongCase& c : cases) {
        const std::string name = c.prefix + std::string(c.length, 'q');
        const bool closed = c.prefix == "ZIP<999>:";
        const auto work = [&] {
            bool ok = !fileExistsBuiltin(archives, name) && !directoryExistsBuiltin(archives, name);
            const std::string opened = thrownText([&] { openFile(archives, name, "r"); });
            const std::string listed = thrownText([&] { listFilesText(archives, name, 0); });
            const std::string copied = thrownText([&] { moveOrCopyFile(archives, source, name, false); });
            const std::string moved = thrownText([&] { moveOrCopyFile(archives, name, path("out"), true); });
            if (closed) {
                ok = ok && opened == "Invalid ZIP index: 999" && listed == "Invalid ZIP prefix - List_files" &&
                     copied == "Invalid Destination zip prefix" && moved == "Invalid Source zip prefix";
            } else {
                // A name this long is written (or refused) by the archive library; reading it back out fails.
                ok = ok && listed.empty() && !moved.empty();
            }
            return ok;
        };
        EXPECT_TRUE(answersInChild(c.stack, work)) << c.prefix << " " << c.length << " stack " << c.stack;
    }
}

TEST_F(FilesTest, ArchivePrefixReadAsThePatternReadIt) {
    struct PathCase {
        std::string path;
        int32_t slot;
        std::string entry;
    };
    const std::vector<PathCase> cases = {
        {"ZIP<007>:a", 7, "a"},      {"ZIP<1>", -1, ""},      {"ZIP<1>x", -1, ""},   {"ZIP<1a>:x", -1, ""},
        {"ZIP<1>:a\nb", -1, ""},     {"ZIP<1>:a\rb", -1, ""}, {"ZIP<1>:>:", 1, ">:"}, {"ZIP<", -1, ""},
        {"ZIP<" + std::string(20, '9') + ">:a", INT32_MAX, "a"},
    };
    for (const PathCase& c : cases) {
        std::string entry;
        EXPECT_EQ(parseZipPath(c.path, entry), c.slot) << c.path.substr(0, 20);
        EXPECT_EQ(entry, c.entry) << c.path.substr(0, 20);
    }
}

}  // namespace
