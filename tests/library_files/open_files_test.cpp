// The open-file table on plain files: reference reuse, line and whole reads in text and binary mode, the
// write modes, the failure texts and kinds, home expansion and the release of every descriptor at Shutdown.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <stdexcept>
#include <system_error>

#include "tests/library_files/files_test_support.h"
#include "tests/support/address_space.h"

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
    EXPECT_FALSE(openFiles[2].input);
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

// A FIFO opened for writing never waits for a reader: without one, every write mode fails at once with the
// system error; with one holding it open, the bytes reach it. /dev/null and standard output keep working, a
// regular file is still cut in place (the same file, not a new one), and a FIFO whose reader has gone answers
// "Broken pipe" instead of ending the process. Each case runs in a child, so a wait or a signal ends the child.
TEST_F(FilesTest, WritingToAFifoNeverWaitsForAReader) {
    const std::string fifo = path("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string mode : {"w", "wa", "wb", "ab"}) {
        const std::string answer = zevtest::inChild([&] {
            std::vector<ZipArchiveEntry> none;
            try {
                openFile(none, fifo, mode);
            } catch (const std::system_error& e) {
                return std::string(e.code().category().name()) + ":" + std::to_string(e.code().value()) + " " + e.what();
            }
            return std::string("opened");
        });
        EXPECT_EQ(answer, "generic:" + std::to_string(ENXIO) + " failed to open(" + mode + ") for file: " + fifo +
                              ": No such device or address");
    }

    // A reader holds the FIFO open: the writes reach it, and once it has gone the next write says so.
    const std::string held = zevtest::inChild([&] {
        const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
        if (reader < 0) return std::string("no reader");
        std::vector<ZipArchiveEntry> none;
        const int32_t ref = openFile(none, fifo, "w");
        writeFile(ref, "through the fifo");
        char got[64] = {};
        const ssize_t n = ::read(reader, got, sizeof got);
        std::string text = n > 0 ? std::string(got, static_cast<size_t>(n)) : "nothing";
        ::close(reader);
        try {
            writeFile(ref, "no one reads");
            text += "|written";
        } catch (const std::system_error& e) {
            text += std::string("|") + e.what();
        }
        closeFile(ref);
        return text;
    });
    EXPECT_EQ(held, "through the fifo|failed to write(w) for file: " + fifo + ": Broken pipe");

    // /dev/null, and standard output (a pipe of the child's own here).
    const std::string devices = zevtest::inChild([&] {
        int out[2];
        if (pipe(out) != 0 || dup2(out[1], 1) < 0) return std::string("no pipe");
        std::vector<ZipArchiveEntry> none;
        for (const char* device : {"/dev/null", "/dev/stdout"}) {
            const int32_t ref = openFile(none, device, "w");
            writeFile(ref, std::string("to ") + device + ";");
            closeFile(ref);
        }
        ::close(1);
        ::close(out[1]);
        char got[128] = {};
        const ssize_t n = ::read(out[0], got, sizeof got);
        return n > 0 ? std::string(got, static_cast<size_t>(n)) : std::string("nothing");
    });
    EXPECT_EQ(devices, "to /dev/stdout;");

    // A regular file opened with "w" is the same file, cut in place.
    put("kept.txt", "old content");
    struct stat before {};
    ASSERT_EQ(stat(path("kept.txt").c_str(), &before), 0);
    const int32_t ref = openPlain(archives, path("kept.txt"), "w");
    writeFile(ref, "new");
    closeFile(ref);
    struct stat after {};
    ASSERT_EQ(stat(path("kept.txt").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(get("kept.txt"), "new");
}

// A failed write to a FIFO leaves its bytes in the stream, which writes them again when it goes. However the
// reference is dropped (close, the slot reset of Shutdown, the whole table cleared) that write fails quietly:
// the child lives on to answer.
TEST_F(FilesTest, ADroppedFifoReferenceWhoseReaderHasGoneLeavesTheHostRunning) {
    const std::string fifo = path("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::vector<std::pair<std::string, std::function<void(int32_t)>>> drops = {
        {"close", [](int32_t ref) { closeFile(ref); }},
        {"slot reset", [](int32_t ref) { openFiles[static_cast<size_t>(ref)] = FileSlot(); }},
        {"table cleared", [](int32_t) { clearOpenFiles(); }},
    };
    for (const auto& [how, drop] : drops) {
        const std::string answer = zevtest::inChild([&] {
            const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
            if (reader < 0) return std::string("no reader");
            std::vector<ZipArchiveEntry> none;
            const int32_t ref = openFile(none, fifo, "w");
            ::close(reader);
            try {
                writeFile(ref, "no one reads");
            } catch (const std::system_error&) {
            }
            drop(ref);
            return std::string("running");
        });
        EXPECT_EQ(answer, "running") << how;
    }
}

// A FIFO or a device is refused for reading with the layer's own reason; a folder keeps the system's.
TEST_F(FilesTest, ReadingRefusesWhatIsNoRegularFile) {
    const std::string fifo = path("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_directory(path("folder"));
    struct Case {
        std::string path;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {fifo, "not a regular file"},
        {"/dev/null", "not a regular file"},
        {"/dev/zero", "not a regular file"},
        {path("folder"), "Is a directory"},
    };
    for (const Case& c : cases) {
        for (const std::string mode : {"r", "rb"}) {
            const std::string answer = zevtest::inChild([&] {
                std::vector<ZipArchiveEntry> none;
                try {
                    openFile(none, c.path, mode);
                } catch (const std::system_error& e) {
                    return e.code().message() + "|" + e.what();
                }
                return std::string("opened");
            });
            EXPECT_EQ(answer, c.reason + "|failed to open(" + mode + ") for file: " + c.path + ": " + c.reason);
        }
    }
}

// readline reads in blocks and refuses a line past the limit once that much is read; a line of the limit
// itself, its line feed deep in a block, still reads. A whole read refuses a file whose size is past the limit at
// once, before its memory is taken.
TEST_F(FilesTest, ReadsPastTheLimitAreRefusedWithoutTakingTheirMemory) {
    const size_t limit = 100000;
    // A line of exactly the limit, with its line feed deep in a block, and one past it.
    const std::string fits(limit, 'a');
    put("lines.txt", fits + "\r\nshort\n" + std::string(limit + 1, 'b') + "\nlast");
    int32_t ref = openPlain(archives, path("lines.txt"), "r");
    EXPECT_EQ(readFile(ref, false, false, limit), fits);
    EXPECT_EQ(readFile(ref, false, false, limit), "short");
    EXPECT_THROW(readFile(ref, false, false, limit), TextLimitReached);
    closeFile(ref);

    // Wherever its line feed lies against what was read when the limit was passed, a refused line is dropped
    // whole: readline and read go on at the next line, in a plain file and in an archive entry alike. A long
    // line is read up to limit + 2 bytes (the line, a CR and one byte more).
    struct Case {
        std::string where;
        std::string text;
        std::string lineThenWhole;  // readline, readline, read
        std::string whole;          // readline, read
    };
    const std::string followed = "next\nlast\n";
    const std::vector<Case> cases = {
        {"the last byte read", std::string(limit + 1, 'c') + "\n" + followed, "refused|next|last\n",
         "refused|" + followed},
        {"the byte after the last read", std::string(limit + 2, 'c') + "\n" + followed, "refused|next|last\n",
         "refused|" + followed},
        {"after a carriage return that was read", std::string(limit + 1, 'c') + "\r\n" + followed,
         "refused|next|last\n", "refused|" + followed},
        {"blocks later", std::string(3 * limit, 'c') + "\n" + followed, "refused|next|last\n", "refused|" + followed},
        {"nowhere: the line ends the file", std::string(limit + 2, 'c'), "refused|{{EOF}}|", "refused|"},
    };
    std::vector<std::pair<std::string, std::string>> entries;
    for (size_t i = 0; i < cases.size(); ++i) {
        put("case" + std::to_string(i), cases[i].text);
        entries.emplace_back("case" + std::to_string(i), cases[i].text);
    }
    const std::string zip = openZipBuiltin(archives, pythonArchive("cases.zip", entries));
    const auto reads = [&](const std::string& file, bool secondLine) {
        const int32_t lines = openPlain(archives, file, "r");
        const auto read = [&](bool whole) {
            try {
                return readFile(lines, whole, false, limit);
            } catch (const TextLimitReached&) {
                return std::string("refused");
            }
        };
        std::string out = read(false);
        if (secondLine) out += "|" + read(false);
        out += "|" + read(true);
        closeFile(lines);
        return out;
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        for (const std::string& file : {path("case" + std::to_string(i)), zip + "case" + std::to_string(i)}) {
            EXPECT_EQ(reads(file, true), cases[i].lineThenWhole) << cases[i].where << " " << file;
            EXPECT_EQ(reads(file, false), cases[i].whole) << cases[i].where << " " << file;
        }
    }

    put("whole.txt", std::string(limit + 1, 'w'));
    ref = openPlain(archives, path("whole.txt"), "rb");
    EXPECT_THROW(readFile(ref, true, false, limit), TextLimitReached);
    closeFile(ref);
    ref = openPlain(archives, path("whole.txt"), "r");
    EXPECT_EQ(readFile(ref, true, false, limit + 1).size(), limit + 1);
    closeFile(ref);

    // A sparse file past the machine's limit, with no line feed: refused under a cap on the address space
    // that the limit's worth of memory would pass.
    const std::string sparse = path("sparse");
    {
        const int fd = ::open(sparse.c_str(), O_WRONLY | O_CREAT, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(defaultReadLimitBytes + (size_t{64} << 20))), 0);
        ::close(fd);
    }
    const std::string answer = zevtest::inChild([&] {
        if (!zevtest::capAddressSpace(size_t{256} << 20)) return std::string("no cap");
        std::vector<ZipArchiveEntry> none;
        std::string out;
        for (const std::string mode : {"r", "rb"}) {
            const int32_t whole = openFile(none, sparse, mode);
            try {
                readFile(whole, true);
                out += mode + " read;";
            } catch (const TextLimitReached& e) {
                out += mode + " " + e.what() + ";";
            }
            closeFile(whole);
        }
        return out;
    });
    if (answer == "no cap") GTEST_SKIP() << "the address space cannot be capped here";
    EXPECT_EQ(answer, "r the text would exceed 1073741824 bytes;rb the text would exceed 1073741824 bytes;");
}

// A sparse file of that many bytes (zeros, no line feed) in the test's folder.
void makeSparse(const std::string& file, size_t bytes) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(bytes)), 0);
    ::close(fd);
}

// What a read answers (its size, or the refusal) in a child whose address space is capped at what it has mapped
// plus headroom: a read that takes more memory than that fails there and not in the test run.
std::string readUnderCap(size_t headroom, const std::string& file, bool whole, size_t limit) {
    return zevtest::inChild([&] {
        std::vector<ZipArchiveEntry> none;
        const int32_t ref = openFile(none, file, "r");
        if (!zevtest::capAddressSpace(headroom)) return std::string("no cap");
        try {
            return std::to_string(readFile(ref, whole, false, limit).size());
        } catch (const TextLimitReached& e) {
            return std::string(e.what());
        }
    });
}

// A read takes its file once: a whole read holds the file and a block, never a second buffer of twice its size
// found at the end; a line refused at the limit grows to the limit and a block, never to the next doubling past
// it. Measured in a child with a capped address space. AddressSanitizer keeps the blocks a growing line leaves in
// its quarantine, about as many bytes again as the last one.
TEST_F(FilesTest, AReadTakesItsFileOnce) {
    constexpr size_t mib = size_t{1} << 20;
#if defined(__SANITIZE_ADDRESS__)
    constexpr size_t quarantined = 32 * mib;
#else
    constexpr size_t quarantined = 0;
#endif
    makeSparse(path("whole"), 64 * mib);
    const std::string whole = readUnderCap(64 * mib + 24 * mib, path("whole"), true, defaultReadLimitBytes);
    if (whole == "no cap") GTEST_SKIP() << "the address space cannot be capped here";
    EXPECT_EQ(whole, std::to_string(64 * mib));

    // 32 MiB read, then one step to the limit of 33 MiB (and a block): 65 MiB at the peak; a doubling takes 96.
    makeSparse(path("line"), 40 * mib);
    EXPECT_EQ(readUnderCap(80 * mib + quarantined, path("line"), false, 33 * mib),
              "the text would exceed " + std::to_string(33 * mib) + " bytes");
}

// An archive entry whose recorded size is past the limit is refused before anything of it is inflated: under a
// cap far below its size. One within the limit is read into one block of its size.
TEST_F(FilesTest, AnEntryRecordedPastTheLimitIsRefusedAtOnce) {
    constexpr size_t mib = size_t{1} << 20;
    const std::string archive = path("zeros.zip");
    int status = 0;
    zevtest::commandOutput(zevtest::python() + " -c 'import sys, zipfile\nwith zipfile.ZipFile(sys.argv[1], \"w\", "
                           "zipfile.ZIP_DEFLATED) as z: z.writestr(\"zeros\", bytes(40 << 20))' " +
                               zevtest::quoted(archive),
                           &status);
    ASSERT_EQ(status, 0);
    const std::string answer = zevtest::inChild([&] {
        std::vector<ZipArchiveEntry> own;  // opened here: the child must not move the test's own archive's offset
        const std::string prefix = openZipBuiltin(own, archive);
        const int32_t ref = openFile(own, prefix + "zeros", "r");
        if (!zevtest::capAddressSpace(8 * mib)) return std::string("no cap");
        std::string out;
        try {
            out = std::to_string(readFile(ref, true, false, 16 * mib).size());
        } catch (const TextLimitReached& e) {
            out = e.what();
        }
        try {  // appending to it takes its old content first
            out += "; " + std::to_string(openFile(own, prefix + "zeros", "wa", nullptr, 16 * mib));
        } catch (const TextLimitReached& e) {
            out += std::string("; ") + e.what();
        }
        return out;
    });
    if (answer == "no cap") GTEST_SKIP() << "the address space cannot be capped here";
    const std::string refused = "the text would exceed " + std::to_string(16 * mib) + " bytes";
    EXPECT_EQ(answer, refused + "; " + refused);
    const int32_t ref = openFile(archives, openZipBuiltin(archives, archive) + "zeros", "rb");
    EXPECT_EQ(readFile(ref, true, false, 40 * mib).size(), 40 * mib);
    closeFile(ref);
}

}  // namespace
