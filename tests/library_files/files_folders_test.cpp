// Folders made, listed and removed, the protected folders, plain copies and moves, sizes and times against
// stat, and the standard folders against the environment and xdg-user-dir.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/un.h>
#include <unistd.h>

#include <functional>
#include <stdexcept>

#include "library/files_folders.h"
#include "tests/library_files/files_test_support.h"
#include "tests/support/descriptors.h"

namespace {

using zevtest::commandOutput;
using zevtest::FilesTest;
using zevtest::quoted;

TEST_F(FilesTest, ProtectedFoldersAreJudgedOnTheResolvedPath) {
    std::filesystem::create_directories(path("x"));
    std::filesystem::create_symlink("/etc", path("etclink"));
    struct DeletableCase {
        std::string path;
        bool deletable;
    };
    const std::vector<DeletableCase> cases = {
        {"/", false},
        {"/usr/share", false},
        {"/home", false},
        {"/home/someone/tmp", false},
        {"/etc/", false},
        {"/var/tmp/x", false},
        {path("x") + "/../../../etc", false},
        {"/tmp/x/../../etc", false},
        {path("etclink") + "/ssl", false},  // through a link to /etc
        {path("etclink/."), false},
        {path("etclink"), true},  // the link itself is removed as a link
        {"C:/", false},
        {"C:/Users/me/tmp", false},
        {"C:\\Windows\\Temp", false},
        {"E:\\", false},
        {"e:", false},
        {"c:/windows", true},  // the Windows set is compared with case
        {"C:/Program Files (x86)", true},
        {path("x"), true},
        {"/usrx", true},
        {"/tmp", false},  // the shared temporary folder itself; what scripts make below it stays removable
        {"/tmp/", false},
        {"/tmp//", false},
        {"/tmp/x", true},
    };
    for (const DeletableCase& c : cases) EXPECT_EQ(isDeletable(c.path), c.deletable) << c.path;
    EXPECT_TRUE(isDriveRoot("Z:/"));
    EXPECT_FALSE(isDriveRoot("C:/"));
    EXPECT_FALSE(isDriveRoot("D:/x"));
}

// A link written with a trailing "/", "//" or "/." is walked into by the removal: it is judged by its target.
TEST_F(FilesTest, LinksWrittenAsFoldersAreJudgedByTheirTarget) {
    std::filesystem::create_symlink("/usr", path("usrlink"));
    std::filesystem::create_symlink("/proc", path("proclink"));
    put("scratch/kept.txt", "k");
    std::filesystem::create_symlink(path("scratch"), path("scratchlink"));
    std::filesystem::create_symlink(path("usrlink"), path("chain"));  // a link to a link to /usr
    struct LinkCase {
        std::string link;
        std::string written;
        bool deletable;
    };
    std::vector<LinkCase> cases;
    for (const char* link : {"usrlink", "proclink", "chain"}) {
        for (const char* tail : {"/", "//", "/."}) cases.push_back({link, tail, false});
        cases.push_back({link, "", true});  // the link itself, removed as a link
    }
    for (const char* tail : {"", "/", "//", "/."}) cases.push_back({"scratchlink", tail, true});
    for (const LinkCase& c : cases) EXPECT_EQ(isDeletable(path(c.link) + c.written), c.deletable) << c.link << c.written;
    // The refusal comes before anything is removed: the removal is tried only where the check refused it, on a
    // folder of the kernel's that nothing could be removed from anyway.
    for (const char* tail : {"/", "//", "/."}) {
        const std::string written = path("proclink") + tail;
        ASSERT_FALSE(isDeletable(written)) << written;
        try {
            deleteDirectoryBuiltin(written);
            ADD_FAILURE() << written;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), "ERROR: Trying to delete a protected directory: " + written);
        }
    }
    // A link to a scratch folder: without "/" the link goes and the folder stays; with "/" the folder is emptied.
    EXPECT_EQ(deleteDirectoryBuiltin(path("scratchlink")), "OK");
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(path("scratchlink"))));
    EXPECT_EQ(get("scratch/kept.txt"), "k");
    std::filesystem::create_symlink(path("scratch"), path("scratchlink"));
    const std::string emptied = deleteDirectoryBuiltin(path("scratchlink") + "/");
    EXPECT_FALSE(std::filesystem::exists(path("scratch/kept.txt"))) << emptied;
}

// temporary_directory() is pointed at a scratch folder: the real one is never the target here.
TEST_F(FilesTest, TheTemporaryFolderItselfIsProtected) {
    put("tmp/made-by-a-script/f.txt", "f");
    put("tmp/other.txt", "o");
    std::filesystem::create_symlink(path("tmp"), path("tmplink"));
    for (const std::string& temporary : {path("tmp"), path("tmp") + "/", path("tmplink") + "/"}) {
        setEnvironment("TMPDIR", temporary.c_str());
        const std::string folder = standardFolder(50);
        ASSERT_EQ(folder.back(), '/');
        const std::string bare = folder.substr(0, folder.size() - 1);
        for (const std::string& written : {folder, bare, folder + "", bare + "//", folder + ".", path("tmp")}) {
            ASSERT_FALSE(isDeletable(written)) << temporary << " " << written;
            try {
                deleteDirectoryBuiltin(written);
                ADD_FAILURE() << written;
            } catch (const std::runtime_error& e) {
                EXPECT_EQ(std::string(e.what()), "ERROR: Trying to delete a protected directory: " + written);
            }
            EXPECT_EQ(get("tmp/other.txt"), "o");
        }
        EXPECT_TRUE(isDeletable(folder + "made-by-a-script"));
    }
    EXPECT_EQ(deleteDirectoryBuiltin(standardFolder(50) + "made-by-a-script"), "OK");
    EXPECT_FALSE(std::filesystem::exists(path("tmp/made-by-a-script")));
    EXPECT_EQ(get("tmp/other.txt"), "o");
}

// Each written form removes what it removed before; a link met inside is removed as a link, its folder kept.
TEST_F(FilesTest, WrittenFormsRemoveWhatTheyNamed) {
    struct FormCase {
        std::string written;
        std::string answer;   // "OK", or the error raised
        bool folderStays;     // the folder d itself (emptied when it stays)
        bool linkStays;       // the link dlink to d
    };
    const std::vector<FormCase> cases = {
        {"d", "OK", false, true},
        {"d/", "OK", false, true},
        {"d//", "OK", false, true},
        {"d/sub/..", "OK", true, true},
        {"d/.", "ERROR: " + path("d/.") + ":Invalid argument", true, true},
        {"dlink", "OK", true, false},  // the link goes, its folder stays whole
        {"dlink/", "OK", true, true},
    };
    for (const FormCase& c : cases) {
        std::filesystem::remove_all(path("d"));
        std::filesystem::remove(path("dlink"));
        put("d/f.txt", "f");
        put("d/sub/g.txt", "g");
        put("outside/kept.txt", "k");
        std::filesystem::create_symlink(path("outside"), path("d/sub/outlink"));
        std::filesystem::create_symlink(path("d"), path("dlink"));
        std::string answer;
        try {
            answer = deleteDirectoryBuiltin(path(c.written));
        } catch (const std::runtime_error& e) {
            answer = e.what();
        }
        EXPECT_EQ(answer, c.answer) << c.written;
        EXPECT_EQ(std::filesystem::exists(path("d")), c.folderStays) << c.written;
        EXPECT_EQ(std::filesystem::is_symlink(path("dlink")), c.linkStays) << c.written;
        const bool emptied = !std::filesystem::exists(path("d")) || std::filesystem::is_empty(path("d"));
        EXPECT_EQ(emptied, c.written != "dlink") << c.written;
        EXPECT_EQ(get("outside/kept.txt"), "k") << c.written;
    }
}

// A folder mounted below the one named (a scratch folder standing in for the temporary folder, bound in a mount
// namespace of the test's own) is refused before anything is removed: the mounted folder keeps its files, and so
// does the folder named.
TEST_F(FilesTest, AFolderMountedBelowTheOneNamedIsNotEntered) {
    put("tp/tmp/a.txt", "keep");
    put("tp/tmp/sub/b.txt", "keep");
    for (const char* name : {"victim/first.txt", "victim/deep/inner/x.txt", "victim/z.txt"}) put(name, "v");
    for (const std::string& inner : {std::string("victim/inner"), std::string("victim/deep/inner")}) {
        SCOPED_TRACE(inner);
        std::filesystem::create_directories(path(inner));
        const std::optional<std::string> answer = zevtest::inBindMount(path(inner), path("tp/tmp"), [this] {
            return deleteDirectoryBuiltin(path("victim"));
        });
        if (!answer) GTEST_SKIP() << "no mount namespace can be made here";
        EXPECT_EQ(*answer, "ERROR: " + path(inner) + ":on another device (a mount point); not entered");
        EXPECT_EQ(get("tp/tmp/a.txt"), "keep");
        EXPECT_EQ(get("tp/tmp/sub/b.txt"), "keep");
        EXPECT_EQ(get("victim/first.txt"), "v");
        EXPECT_EQ(get("victim/z.txt"), "v");
    }
}

// A second process swaps the folder (or a folder above it) for a link to the temporary folder between the
// judgement and the removal: what was opened and judged is removed, and the temporary folder (a scratch folder
// here, as everything the links lead to) keeps every file.
TEST_F(FilesTest, AFolderSwappedAfterItsJudgementIsNotFollowed) {
    setEnvironment("TMPDIR", path("tp/tmp").c_str());
    struct SwapCase {
        std::string written;
        std::string swapped;  // the entry replaced by a link at the seam
        std::string target;   // where that link leads
    };
    const std::vector<SwapCase> cases = {
        {"victim/", "victim", "tp/tmp"},
        {"victim//", "victim", "tp/tmp"},
        {"victim/.", "victim", "tp/tmp"},
        {"victim/sub/..", "victim", "tp/tmp"},
        {"victim", "victim", "tp/tmp"},
        {"par/tmp", "par", "tp"},  // the folder above: par/tmp becomes the temporary folder itself
        {"par/tmp/", "par", "tp"},
    };
    static std::function<void()> swap;
    deleteDirectoryJudged = [](const std::string&) { swap(); };
    struct Unhook {
        ~Unhook() { deleteDirectoryJudged = nullptr; }
    } unhook;
    const std::vector<std::string> temporaryFiles = {"tp/tmp/a.txt", "tp/tmp/b.txt", "tp/tmp/sub/c.txt"};
    for (const SwapCase& c : cases) {
        for (const char* folder : {"tp", "victim", "victim.moved", "par", "par.moved"}) {
            if (std::filesystem::is_symlink(path(folder)))
                std::filesystem::remove(path(folder));  // a link left by the case before
            else
                std::filesystem::remove_all(path(folder));
        }
        for (const std::string& file : temporaryFiles) put(file, "keep");
        put("victim/sub/v.txt", "v");
        put("par/tmp/p.txt", "p");
        swap = [&] {
            std::filesystem::rename(path(c.swapped), path(c.swapped + ".moved"));
            std::filesystem::create_symlink(path(c.target), path(c.swapped));
        };
        std::string answer;
        try {
            answer = deleteDirectoryBuiltin(path(c.written));
        } catch (const std::runtime_error& e) {
            answer = e.what();
        }
        for (const std::string& file : temporaryFiles) EXPECT_EQ(get(file), "keep") << c.written << " " << answer;
        // The folder that was judged is the one emptied.
        const std::string judged = c.swapped == "par" ? "par.moved/tmp/p.txt" : "victim.moved/sub/v.txt";
        EXPECT_FALSE(std::filesystem::exists(path(judged))) << c.written << " " << answer;
    }
}

// The temporary folder mounted a second time under another name (a bind mount, in a mount namespace of a child
// process, so nothing stays mounted) is the same folder, and refused as such.
TEST_F(FilesTest, TheTemporaryFolderUnderAnotherMountIsProtected) {
    setEnvironment("TMPDIR", path("tmp").c_str());
    put("tmp/a.txt", "keep");
    std::filesystem::create_directories(path("bound"));
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    const uid_t uid = geteuid();
    const pid_t child = fork();
    if (child == 0) {
        close(report[0]);
        char answer = 's';  // skipped: no mount allowed here
        const bool inNamespace = uid == 0 ? unshare(CLONE_NEWNS) == 0 : unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0;
        if (inNamespace && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
            mount(path("tmp").c_str(), path("bound").c_str(), nullptr, MS_BIND, nullptr) == 0) {
            answer = 'd';  // deleted
            try {
                deleteDirectoryBuiltin(path("bound"));
            } catch (const std::runtime_error& e) {
                const std::string refused = "ERROR: Trying to delete a protected directory: " + path("bound");
                answer = e.what() == refused ? 'r' : 'e';
            } catch (...) {
                answer = 'e';
            }
        }
        (void)!write(report[1], &answer, 1);
        _exit(0);
    }
    close(report[1]);
    char answer = 'x';
    (void)!read(report[0], &answer, 1);
    close(report[0]);
    waitpid(child, nullptr, 0);
    if (answer == 's') GTEST_SKIP() << "no mount namespace here";
    EXPECT_EQ(answer, 'r');
    EXPECT_EQ(get("tmp/a.txt"), "keep");
}

TEST_F(FilesTest, FoldersMadeAndRemoved) {
    EXPECT_EQ(createDirectoryBuiltin(path("a/b/c")), "OK");
    EXPECT_EQ(createDirectoryBuiltin(path("a/b/c")), "OK");
    put("a/b/c/f.txt", "f");
    put("plain", "p");
    EXPECT_THROW(createDirectoryBuiltin(path("plain/sub")), std::invalid_argument);
    EXPECT_EQ(deleteDirectoryBuiltin(path("plain")), "ERROR: Not a directory " + path("plain"));
    EXPECT_EQ(deleteDirectoryBuiltin(path("missing")), "ERROR: Not a directory " + path("missing"));
    try {
        deleteDirectoryBuiltin("/proc");
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "ERROR: Trying to delete a protected directory: /proc");
    }
    EXPECT_EQ(deleteDirectoryBuiltin(path("a")), "OK");
    EXPECT_FALSE(std::filesystem::exists(path("a")));

    try {
        deleteFileBuiltin("");
        ADD_FAILURE();
    } catch (const std::invalid_argument& e) {
        EXPECT_EQ(std::string(e.what()), "Delete_file: file path is empty");
    }
    EXPECT_EQ(deleteFileBuiltin(path("plain")), "OK");
    EXPECT_EQ(deleteFileBuiltin(path("plain")), "OK");  // already gone
    EXPECT_FALSE(std::filesystem::exists(path("plain")));
}

TEST_F(FilesTest, PlainCopiesAndMovesAnswerErrorsAsText) {
    put("a.txt", "A");
    put("tree/x/y.txt", "Y");
    EXPECT_EQ(moveOrCopyFile(archives, path("a.txt"), path("b.txt"), false), "OK");
    EXPECT_EQ(get("b.txt"), "A");
    const std::string onto = moveOrCopyFile(archives, path("a.txt"), path("b.txt"), false);
    EXPECT_EQ(onto.rfind("Error: ", 0), 0u) << onto;
    EXPECT_NE(onto.find("File exists"), std::string::npos) << onto;
    EXPECT_EQ(moveOrCopyFile(archives, path("tree"), path("tree2"), false), "OK");
    EXPECT_EQ(get("tree2/x/y.txt"), "Y");
    EXPECT_EQ(moveOrCopyFile(archives, path("b.txt"), path("c.txt"), true), "OK");
    EXPECT_FALSE(std::filesystem::exists(path("b.txt")));
    EXPECT_EQ(get("c.txt"), "A");
    // A source that is not there is an error with the reason, for a move and a copy alike (a copy of a link
    // that leads nowhere too); nothing appears at the destination.
    std::filesystem::create_symlink(path("none"), path("dangling"));
    const std::vector<std::pair<std::string, bool>> absent = {{"none", true}, {"none", false}, {"dangling", false}};
    for (const auto& [source, isMove] : absent) {
        const std::string missing = moveOrCopyFile(archives, path(source), path("d"), isMove);
        EXPECT_EQ(missing.rfind("Error: ", 0), 0u) << missing;
        EXPECT_NE(missing.find("No such file or directory"), std::string::npos) << missing;
    }
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(path("d"))));
}

// A FIFO, a device or a socket holds no file to copy: the answer says so, as open's does, and nothing appears.
TEST_F(FilesTest, CopiesOfWhatIsNoRegularFileAnswerTheReason) {
    const std::string fifo = path("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_symlink(fifo, path("fifolink"));
    const std::string socketPath = path("socket");
    const int socketFd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(socketFd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    socketPath.copy(address.sun_path, socketPath.size());
    ASSERT_EQ(::bind(socketFd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ::close(socketFd);
    for (const std::string& source :
         {fifo, path("fifolink"), std::string("/dev/null"), std::string("/dev/zero"), socketPath}) {
        EXPECT_EQ(moveOrCopyFile(archives, source, path("copy"), false), "Error: not a regular file: " + source);
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(path("copy")))) << source;
    }
}

// A copy is a new file with the source's bytes and exactly its permissions, whatever the umask. It is made only
// where nothing is, not even a link, so nothing is written through one; a failure answers in boost's words and
// leaves nothing at the destination.
TEST_F(FilesTest, CopiesAreNewFilesWithTheSourceBytesAndPermissions) {
    std::string bytes;
    for (size_t i = 0; i < 200000; ++i) bytes += static_cast<char>(i * 7 % 251);
    const mode_t umaskBefore = ::umask(022);
    for (const mode_t mode : {mode_t{0444}, mode_t{0640}, mode_t{0666}, mode_t{0755}}) {
        char octal[16];
        std::snprintf(octal, sizeof octal, "mode%o", static_cast<unsigned>(mode));
        const std::string name = octal;
        put(name, bytes);
        ASSERT_EQ(::chmod(path(name).c_str(), mode), 0);
        EXPECT_EQ(moveOrCopyFile(archives, path(name), path(name + ".copy"), false), "OK") << mode;
        struct stat copied {};
        ASSERT_EQ(::stat(path(name + ".copy").c_str(), &copied), 0);
        EXPECT_EQ(copied.st_mode & 07777, mode);
        EXPECT_EQ(get(name + ".copy"), bytes) << mode;
    }
    ::umask(umaskBefore);

    put("a.txt", "A");
    put("b.txt", "B");
    std::filesystem::create_directory(path("outside"));
    std::filesystem::create_symlink(path("outside/made"), path("link"));
    zevtest::FullFileSystem full(dir / "full");
    struct Case {
        std::string source, destination, reason;
    };
    std::vector<Case> cases = {
        {path("a.txt"), path("b.txt"), "File exists [system:17]"},
        {path("a.txt"), path("a.txt"), "File exists [system:17]"},
        {path("a.txt"), path("link"), "File exists [system:17]"},
        {path("none"), path("d"), "No such file or directory [system:2]"},
        {path("a.txt"), path("nofolder/d"), "No such file or directory [system:2]"},
    };
    if (!full.folder().empty())
        cases.push_back({path("mode640"), full.folder() + "/copy", "No space left on device [system:28]"});
    for (const Case& c : cases)
        EXPECT_EQ(moveOrCopyFile(archives, c.source, c.destination, false),
                  "Error: boost::filesystem::copy_file: " + c.reason + ": \"" + c.source + "\", \"" + c.destination + "\"");
    EXPECT_EQ(get("b.txt"), "B");
    EXPECT_FALSE(std::filesystem::exists(path("outside/made")));
    EXPECT_FALSE(std::filesystem::exists(path("d")));
    if (!full.folder().empty()) {
        EXPECT_FALSE(std::filesystem::exists(full.folder() + "/copy"));
    }
}

// A chain of folders named "d", depth levels below top (made by descriptor, as no path can name the bottom), a
// file at every hundredth level, and at the bottom a link to the folder outside that must survive (none when
// outside is empty).
void makeDeepChain(const std::string& top, size_t depth, const std::string& outside) {
    int at = ::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(at, 0);
    for (size_t level = 0; level < depth; ++level) {
        if (level % 100 == 0) {
            const int file = ::openat(at, "f", O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
            ASSERT_GE(file, 0);
            ::close(file);
        }
        ASSERT_EQ(::mkdirat(at, "d", 0700), 0);
        const int next = ::openat(at, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(at);
        ASSERT_GE(next, 0);
        at = next;
    }
    if (!outside.empty()) ASSERT_EQ(::symlinkat(outside.c_str(), at, "out"), 0);
    ::close(at);
}

// How many levels of "d" lie below top, and how many files "f" the chain holds, walked by descriptor.
std::pair<size_t, size_t> chainShape(const std::string& top) {
    size_t levels = 0, files = 0;
    int at = ::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    while (at >= 0) {
        struct stat status;
        if (::fstatat(at, "f", &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(status.st_mode)) ++files;
        const int next = ::openat(at, "d", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        ::close(at);
        at = next;
        if (at >= 0) ++levels;
    }
    return {levels, files};
}

// Removes what makeDeepChain made, whatever a failed removal left: the folder below the top is moved up in
// place of its parent, one level at a time, so no path ever grows.
void removeDeepChain(const std::string& top) {
    const int at = ::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (at < 0) return;
    for (;;) {
        ::unlinkat(at, "d/f", 0);
        ::unlinkat(at, "d/out", 0);
        if (::renameat(at, "d/d", at, "up") != 0) break;
        ::unlinkat(at, "d", AT_REMOVEDIR);
        ::renameat(at, "up", at, "d");
    }
    ::unlinkat(at, "d", AT_REMOVEDIR);
    ::unlinkat(at, "f", 0);
    ::close(at);
}

// The answer of delete_directory on a thread with a stack of stackBytes (an exception's text included).
std::string deletedOnThread(const std::string& path, size_t stackBytes) {
    std::string answer;
    const bool ran = zevtest::onThreadWithStack(stackBytes, [&] {
        try {
            answer = deleteDirectoryBuiltin(path);
        } catch (const std::exception& e) {
            answer = e.what();
        }
    });
    return ran ? answer : "no thread";
}

// No depth crashes the walk: a tree 5000 folders deep goes on a thread of a 256 KB stack (a walk that calls
// itself per level would need far more), links inside removed as links. Run in a child, so a crash is the child's end; the chain is taken down level by level afterwards
// whatever happened.
TEST_F(FilesTest, AFolderOfAnyDepthIsDeletedOnASmallStack) {
    put("outside/kept.txt", "k");
    std::filesystem::create_directories(path("deep"));
    makeDeepChain(path("deep"), 5000, path("outside"));
    const std::string answer = zevtest::inChild([&] { return deletedOnThread(path("deep"), size_t{256} << 10); }, 600);
    removeDeepChain(path("deep"));
    EXPECT_EQ(answer, "OK");
    EXPECT_FALSE(std::filesystem::exists(path("deep")));
    EXPECT_EQ(get("outside/kept.txt"), "k");
}

// Out of descriptors on a deep tree: with no more than the judgement of the folder itself needs, the walk closes
// the folders nearest the top and reopens them later below the one still held, and the whole tree goes.
TEST_F(FilesTest, ADeepTreeIsDeletedWithFewDescriptors) {
    put("outside/kept.txt", "k");
    std::filesystem::create_directories(path("deep"));
    makeDeepChain(path("deep"), 300, path("outside"));
    put("deep/side/a.txt", "a");  // a second branch at the top
    const std::string answer = zevtest::inChild([&] {
        if (!zevtest::leaveFreeDescriptors(4)) return std::string("no limit");
        try {
            return deleteDirectoryBuiltin(path("deep"));
        } catch (const std::exception& e) {
            return std::string(e.what());
        }
    });
    const bool gone = !std::filesystem::exists(path("deep"));
    removeDeepChain(path("deep"));
    std::error_code ignored;
    std::filesystem::remove_all(path("deep"), ignored);
    EXPECT_EQ(answer, "OK");
    EXPECT_TRUE(gone);
    EXPECT_EQ(get("outside/kept.txt"), "k");
}

// No depth crashes a folder copy either, to the disk or into an archive: a tree 1500 folders deep (as deep as a
// path can name it) is copied on a thread of a 256 KB stack, run in a child so that a crash is the child's end.
TEST_F(FilesTest, AFolderOfAnyDepthIsCopiedOnASmallStack) {
    constexpr size_t depth = 1500;
    std::filesystem::create_directories(path("deep"));
    makeDeepChain(path("deep"), depth, "");
    const std::string archive = path("deep.zip");
    const std::string answer = zevtest::inChild([&] {
        std::string out;
        const bool ran = zevtest::onThreadWithStack(size_t{256} << 10, [&] {
            try {
                std::vector<ZipArchiveEntry> table;
                out = moveOrCopyFile(table, path("deep"), path("copy"), false);
                const std::string prefix = openZipBuiltin(table, archive);
                out += " " + moveOrCopyFile(table, path("deep"), prefix + "t/", false);
                closeZipBuiltin(table, prefix);
            } catch (const std::exception& e) {
                out += e.what();
            }
        });
        return ran ? out : "no thread";
    }, 600);
    const std::pair<size_t, size_t> copied = chainShape(path("copy"));
    const std::string entries = commandOutput("unzip -Z1 " + quoted(archive) + " | awk '/f$/ {n++} END {print n}'");
    removeDeepChain(path("deep"));
    removeDeepChain(path("copy"));
    EXPECT_EQ(answer, "OK OK");
    EXPECT_EQ(copied, (std::pair<size_t, size_t>{depth, depth / 100}));
    EXPECT_EQ(entries, std::to_string(depth / 100) + "\n");
}

// A folder copy that a full disk (or a file size limit) cuts short gives the reason and leaves no file cut short
// under its own name: every file in the copy holds its source's bytes whole. A FIFO inside is refused by name.
TEST_F(FilesTest, AFolderCopyCutShortLeavesNoFileCutShort) {
    put("src/a.txt", "small");
    put("src/r20", std::string(300000, 'r'));
    put("src/sub/r30", std::string(300000, 's'));
    const auto copiesWhole = [&](const std::string& copy) {
        std::string differing;
        for (const auto& item : std::filesystem::recursive_directory_iterator(copy)) {
            if (!item.is_regular_file()) continue;
            const std::string relative = std::filesystem::relative(item.path(), copy).string();
            if (zevtest::readFile(item.path()) != get("src/" + relative)) differing += relative + " ";
        }
        return differing;
    };
    const std::string limited = zevtest::inChild([&] {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit size{100000, 100000};
        if (::setrlimit(RLIMIT_FSIZE, &size) != 0) return std::string("no limit");
        std::vector<ZipArchiveEntry> none;
        return moveOrCopyFile(none, path("src"), path("limited"), false);
    });
    EXPECT_EQ(limited.rfind("Error: boost::filesystem::copy_file: File too large [system:27]: \"" + path("src/"), 0), 0u)
        << limited;
    EXPECT_EQ(copiesWhole(path("limited")), "");

    zevtest::FullFileSystem full(dir / "full");
    if (!full.folder().empty()) {
        const std::string answer = moveOrCopyFile(archives, path("src"), full.folder() + "/copy", false);
        EXPECT_EQ(answer.rfind("Error: boost::filesystem::copy_file: No space left on device [system:28]: ", 0), 0u)
            << answer;
        EXPECT_EQ(copiesWhole(full.folder() + "/copy"), "");
    }

    put("withfifo/sub/x", "x");
    ASSERT_EQ(::mkfifo(path("withfifo/sub/pipe").c_str(), 0600), 0);
    ::unlink(path("withfifo/sub/x").c_str());
    EXPECT_EQ(moveOrCopyFile(archives, path("withfifo"), path("fifocopy"), false),
              "Error: not a regular file: " + path("withfifo/sub/pipe"));
    EXPECT_TRUE(std::filesystem::is_directory(path("fifocopy/sub")));
}

// Links inside a copied folder are followed, and a link back to a folder the copy is inside stops it where it
// stands, on the disk and into an archive, instead of copying the tree again at every level until the path is
// too long.
TEST_F(FilesTest, ALinkBackIntoTheCopiedFolderStopsTheCopy) {
    put("src/a.txt", "a");
    put("elsewhere/e.txt", "e");
    std::filesystem::create_directory_symlink(path("elsewhere"), path("src/b"));
    std::filesystem::create_directory_symlink(path("src"), path("src/loop"));
    EXPECT_EQ(moveOrCopyFile(archives, path("src"), path("copy"), false),
              "Error: boost::filesystem::copy: Too many levels of symbolic links [system:40]: \"" + path("src/loop") +
                  "\", \"" + path("copy/loop") + "\"");
    EXPECT_FALSE(std::filesystem::exists(path("copy/loop/loop")));

    const std::string prefix = openZipBuiltin(archives, path("loop.zip"));
    std::string raised;
    try {
        moveOrCopyFile(archives, path("src"), prefix + "t/", false);
    } catch (const std::exception& e) {
        raised = e.what();
    }
    EXPECT_NE(raised.find("Too many levels of symbolic links"), std::string::npos) << raised;
    EXPECT_EQ(listFilesText(archives, prefix + "t/", 0), "t/a.txt\rt/b/e.txt\r");  // in the order of list_files
}

TEST_F(FilesTest, ListingsAreSortedWithCaseIgnored) {
    for (const char* name : {"b.txt", "A.txt", "a.txt", "_x", "Zeta", "sub/inner", "Alpha/q"}) put(name, "");
    struct ListCase {
        int32_t mode;
        std::string expected;
    };
    const std::vector<ListCase> cases = {
        // "_" sorts before the letters, as with strcasecmp, which folds to lower case.
        {0, "_x\rA.txt\ra.txt\rAlpha/\rb.txt\rsub/\rZeta\r"},
        {1, "Alpha/\rsub/\r"},
        {2, "_x\rA.txt\ra.txt\rb.txt\rZeta\r"},
        {3, ""},
        {-1, ""},
    };
    for (const ListCase& c : cases) EXPECT_EQ(listFilesText(archives, path(""), c.mode), c.expected) << c.mode;
    EXPECT_EQ(listFilesText(archives, path("none"), 0), "");
    EXPECT_EQ(listFilesText(archives, path("b.txt"), 0), "");
}

TEST_F(FilesTest, SizesAndTimesAgreeWithStat) {
    put("s.txt", std::string(12345, 'x'));
    commandOutput("touch -d '2040-03-04 05:06:07 UTC' " + quoted(path("s.txt")));  // past 2038
    const std::string stat = commandOutput("stat -c '%s %Y' " + quoted(path("s.txt")));
    EXPECT_EQ(std::to_string(fileSizeOfPath(path("s.txt"))) + " " + std::to_string(modifiedSecondsOfPath(path("s.txt"))) +
                  "\n",
              stat);
    EXPECT_EQ(modifiedSecondsOfPath(path("s.txt")), 2214450367);
    const int32_t ref = openFile(archives, path("s.txt"), "r");
    EXPECT_EQ(fileSizeOfReference(ref), 12345);
    EXPECT_EQ(modifiedSecondsOfReference(ref), 2214450367);
    EXPECT_THROW(fileSizeOfPath(path("none")), std::exception);
    for (int32_t bad : {-1, ref + 1, 99}) {
        EXPECT_THROW(fileSizeOfReference(bad), std::invalid_argument);
        EXPECT_THROW(modifiedSecondsOfReference(bad), std::invalid_argument);
    }
    // An entry of an archive is no file on disk.
    const std::string prefix = openZipBuiltin(archives, path("z.zip"));
    const int32_t entry = openFile(archives, prefix + "s.txt", "w");
    try {
        fileSizeOfReference(entry);
        ADD_FAILURE();
    } catch (const std::invalid_argument& e) {
        EXPECT_EQ(std::string(e.what()), "Not a valid file index");
    }
    std::filesystem::remove(path("s.txt"));
    try {
        modifiedSecondsOfReference(ref);
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()).rfind("ERROR: ", 0), 0u);
    }
}

TEST_F(FilesTest, StandardFoldersFollowTheEnvironment) {
    const std::string home = path("home");
    std::filesystem::create_directories(home + "/.config");
    setEnvironment("HOME", home.c_str());
    setEnvironment("XDG_CONFIG_HOME", nullptr);
    setEnvironment("XDG_DATA_HOME", nullptr);
    setEnvironment("TMPDIR", nullptr);

    // Without a user-dirs file: the folders under home.
    EXPECT_EQ(standardFolder(50), "/tmp/");
    EXPECT_EQ(standardFolder(51), home + "/Desktop/");
    EXPECT_EQ(standardFolder(52), home + "/Documents/");
    EXPECT_EQ(standardFolder(53), home + "/");
    EXPECT_EQ(standardFolder(54), home + "/.local/share/");

    // With one: as xdg-user-dir names them.
    zevtest::writeFile(home + "/.config/user-dirs.dirs",
                       "# written by a test\nXDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"
                       "XDG_DOCUMENTS_DIR=\"" + dir.string() + "/docs//\"\n");
    for (const auto& [selector, key] : {std::pair{51, "DESKTOP"}, std::pair{52, "DOCUMENTS"}}) {
        const std::string expected = commandOutput("xdg-user-dir " + std::string(key));
        ASSERT_FALSE(expected.empty());
        std::string folder = expected.substr(0, expected.size() - 1);
        while (!folder.empty() && folder.back() == '/') folder.pop_back();
        EXPECT_EQ(standardFolder(selector), folder + "/") << key;
    }
    EXPECT_EQ(standardFolder(51), home + "/Schreibtisch/");

    setEnvironment("TMPDIR", (dir.string() + "/t//").c_str());
    setEnvironment("XDG_DATA_HOME", (dir.string() + "/data").c_str());
    EXPECT_EQ(standardFolder(50), dir.string() + "/t/");
    EXPECT_EQ(standardFolder(54), dir.string() + "/data/");
    EXPECT_EQ(standardFolder(99), "");
    for (int32_t selector : {50, 51, 52, 53, 54}) {
        const std::string folder = standardFolder(selector);
        EXPECT_EQ(folder.back(), '/');
        EXPECT_EQ(folder.find('\\'), std::string::npos);
    }
}

}  // namespace
