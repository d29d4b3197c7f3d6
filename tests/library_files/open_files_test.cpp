// The open-file table on plain files: reference reuse, line and whole reads in text and binary mode, the
// write modes, the failure texts and kinds, home expansion and the release of every descriptor at Shutdown.
#include <cerrno>
#include <functional>
#include <stdexcept>
#include <system_error>

#include "tests/library_files/files_test_support.h"

namespace {

using zevtest::FilesTest;

int32_t openPlain(std::vector<ZipArchiveEntry>& archives, const std::string& path, const std::string& mode) {
    return openFile(archives, path, mode);
}

size_t descriptorCount() {
    size_t n = 0;
    for ([[maybe_unused]] const auto& item : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
    return n;
}

TEST_F(FilesTest, ReferencesReuseTheLowestFreeSlot) {
    put("a.txt", "a");
    const int32_t first = openPlain(archives, path("a.txt"), "r");
    closeFile(first);
    EXPECT_EQ(openPlain(archives, path("a.txt"), "r"), first);
    EXPECT_EQ(openPlain(archives, path("a.txt"), "r"), 1);
    closeFile(0);
    EXPECT_EQ(openPlain(archives, path("a.txt"), "r"), 0);
    EXPECT_EQ(openPlain(archives, path("a.txt"), "r"), 2);
    EXPECT_EQ(openFileCount(), 3u);
}

struct LineCase {
    std::string content;
    std::vector<std::string> lines;  // readline answers in order
};

TEST_F(FilesTest, ReadlineInTextModeReadsCrLfAsLf) {
    const std::string eof = endOfFileText;
    const std::vector<LineCase> cases = {
        {"a\r\nb", {"a", "b", eof, eof}},
        {"", {eof, eof}},
        {"l1\n\nl3\n", {"l1", "", "l3", eof}},
        {"x\ry\r\n", {"x\ry", eof}},  // a lone CR stays
        {"a\r", {"a\r", eof}},         // so does a CR at the end, with no LF after it
        {"\r\n\r\n", {"", "", eof}},
    };
    for (const LineCase& c : cases) {
        put("lines.txt", c.content);
        const int32_t ref = openPlain(archives, path("lines.txt"), "r");
        for (const std::string& line : c.lines) EXPECT_EQ(readFile(ref, false), line) << c.content;
        closeFile(ref);
    }
}

TEST_F(FilesTest, WholeReadsTranslateOnlyInTextMode) {
    put("text.txt", "one\r\ntwo\r\nthree\r\n\r");
    int32_t ref = openPlain(archives, path("text.txt"), "r");
    EXPECT_EQ(readFile(ref, false), "one");
    EXPECT_EQ(readFile(ref, false), "two");
    EXPECT_EQ(readFile(ref, true), "three\n\r");  // the rest after two lines
    EXPECT_EQ(readFile(ref, true), "");
    closeFile(ref);

    ref = openPlain(archives, path("text.txt"), "rb");
    EXPECT_EQ(readFile(ref, true), "one\r\ntwo\r\nthree\r\n\r");
    closeFile(ref);

    put("empty.txt", "");
    ref = openPlain(archives, path("empty.txt"), "r");
    EXPECT_EQ(readFile(ref, true), "");
    EXPECT_EQ(readFile(ref, false), endOfFileText);
}

TEST_F(FilesTest, WriteModesWriteTheTextAsGivenAndFlushAtOnce) {
    struct WriteCase {
        std::string before;  // empty: no file yet
        std::string mode;
        std::string expected;
    };
    const std::vector<WriteCase> cases = {
        {"", "w", "a\nb\r\n"},
        {"old", "w", "a\nb\r\n"},
        {"old", "wa", "olda\nb\r\n"},
        {"old", "wb", "a\nb\r\n"},
        {"old", "ab", "olda\nb\r\n"},
        {"", "ab", "a\nb\r\n"},
    };
    for (const WriteCase& c : cases) {
        std::filesystem::remove(path("out.txt"));
        if (!c.before.empty()) put("out.txt", c.before);
        const int32_t ref = openPlain(archives, path("out.txt"), c.mode);
        writeFile(ref, "a\n");
        writeFile(ref, "b\r\n");
        EXPECT_EQ(get("out.txt"), c.expected) << c.mode;  // on disk before the close
        closeFile(ref);
    }
}

TEST_F(FilesTest, FailuresKeepTheirTextsAndKinds) {
    put("a.txt", "a");
    // An unknown mode: invalid-argument error, and the claimed slot stays claimed until closed.
    testing::internal::CaptureStderr();
    try {
        openPlain(archives, path("a.txt"), "x");
        ADD_FAILURE();
    } catch (const std::invalid_argument& e) {
        EXPECT_EQ(std::string(e.what()), "Invalid access mode: x/" + path("a.txt"));
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Unsupported access mode: x\n");
    EXPECT_EQ(openPlain(archives, path("a.txt"), "r"), 1);
    closeFile(0);
    EXPECT_EQ(openPlain(archives, path("a.txt"), "r"), 0);

    // A stream that does not open: a system error with errno and glibc's wording.
    try {
        openPlain(archives, path("missing/x.txt"), "w");
        ADD_FAILURE();
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code().value(), ENOENT);
        EXPECT_EQ(std::string(e.what()),
                  "failed to open(w) for file: " + path("missing/x.txt") + ": No such file or directory");
    }
    EXPECT_TRUE(openFiles[2].inUse);  // claimed, with no stream
    EXPECT_EQ(openFiles[2].output, nullptr);
    try {
        writeFile(2, "x");  // nothing can reach a file that never opened
        ADD_FAILURE();
    } catch (const std::system_error& e) {
        EXPECT_EQ(std::string(e.what()), "failed to write(w) for file: " + path("missing/x.txt") + ": Bad file descriptor");
    }

    const int32_t reader = openPlain(archives, path("a.txt"), "r");
    const int32_t writer = openPlain(archives, path("b.txt"), "w");
    struct ErrorCase {
        std::function<void()> call;
        std::string text;
    };
    const std::vector<ErrorCase> cases = {
        {[&] { writeFile(reader, "x"); }, "File is opened in (r) mode, cannot write: " + path("a.txt")},
        {[&] { readFile(writer, true); }, "File is opened in Write mode, cannot read: " + path("b.txt")},
        {[&] { closeFile(-1); }, "File reference outside range:  -1"},
        {[&] { closeFile(99); }, "File reference outside range:  99"},
        {[&] { readFile(99, true); }, "File reference outside range (read): 99"},
        {[&] { writeFile(-3, "x"); }, "File reference outside range (write): -3"},
    };
    for (const ErrorCase& c : cases) {
        try {
            c.call();
            ADD_FAILURE() << c.text;
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(std::string(e.what()), c.text);
        }
    }
    const int32_t binary = openPlain(archives, path("a.txt"), "rb");
    EXPECT_THROW(readFile(binary, false), std::invalid_argument);

    // A closed reference: read and write raise the range texts, close does nothing.
    closeFile(reader);
    closeFile(reader);
    EXPECT_THROW(readFile(reader, true), std::invalid_argument);
    EXPECT_THROW(writeFile(reader, "x"), std::invalid_argument);
}

// On a full disk every write mode answers with the system error and its reason, never true; so does every
// later write, and a close that cannot write what is still buffered.
TEST_F(FilesTest, WritesToAFullDiskRaiseTheReason) {
    zevtest::FullFileSystem full(dir / "full");
    const bool mounted = !full.folder().empty();
    const std::string target = mounted ? full.folder() + "/out.txt" : "/dev/full";
    const std::string reason = ": No space left on device";
    for (const std::string mode : {"w", "wb", "wa", "ab"}) {
        const int32_t ref = openPlain(archives, target, mode);
        for (const std::string& text : {std::string("data"), std::string(70000, 'x'), std::string("more")}) {
            try {
                writeFile(ref, text);
                ADD_FAILURE() << mode;
            } catch (const std::system_error& e) {
                EXPECT_EQ(e.code().value(), ENOSPC) << mode;
                EXPECT_EQ(std::string(e.what()), "failed to write(" + mode + ") for file: " + target + reason);
            }
        }
        EXPECT_NO_THROW(closeFile(ref));  // reported once, by the write
        EXPECT_FALSE(openFiles[ref].inUse);
        if (mounted) {
            EXPECT_EQ(std::filesystem::file_size(target), 0u) << mode;
        }
    }

    // Bytes left in the stream's buffer go out at the close, which says when they cannot.
    const int32_t ref = openPlain(archives, target, "w");
    *openFiles[ref].output << "buffered";
    try {
        closeFile(ref);
        ADD_FAILURE();
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code().value(), ENOSPC);
        EXPECT_EQ(std::string(e.what()), "failed to close(w) for file: " + target + reason);
    }
    EXPECT_FALSE(openFiles[ref].inUse);
    EXPECT_EQ(openFileCount(), 0u);
}

TEST_F(FilesTest, TildeIsTheHomeFolder) {
    setEnvironment("HOME", dir.c_str());
    EXPECT_EQ(expandHomePath("~/x.txt"), path("x.txt"));
    EXPECT_EQ(expandHomePath("/a/~b"), "/a/~b");
    const int32_t ref = openPlain(archives, "~/x.txt", "w");
    writeFile(ref, "home");
    EXPECT_EQ(openFiles[ref].name, path("x.txt"));
    EXPECT_EQ(get("x.txt"), "home");
    setEnvironment("HOME", nullptr);
    EXPECT_EQ(expandHomePath("~/x.txt"), "~/x.txt");
}

TEST_F(FilesTest, ClearingTheTableReleasesEveryDescriptor) {
    put("a.txt", "a");
    const size_t before = descriptorCount();
    for (int i = 0; i < 4; ++i) openPlain(archives, path("a.txt"), i % 2 ? "r" : "wa");
    EXPECT_EQ(descriptorCount(), before + 4);
    clearOpenFiles();
    EXPECT_EQ(descriptorCount(), before);
    EXPECT_TRUE(openFiles.empty());
    EXPECT_EQ(openFiles.capacity(), 0u);
    EXPECT_THROW(readFile(0, true), std::invalid_argument);
}

}  // namespace
