#pragma once
// A private folder per test, shell commands with their output, and the environment put back afterwards.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/loaded_package.h"
#include "library/open_files.h"
#include "library/zip_archives.h"
#include "tests/support/child_process.h"
#include "tests/support/file_helpers.h"

namespace zevtest {

namespace fs = std::filesystem;

// Standard output of a shell command (standard error dropped unless asked for).
inline std::string commandOutput(const std::string& command, int* status = nullptr) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    char chunk[4096];
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, pipe)) > 0) out.append(chunk, got);
    const int rc = pclose(pipe);
    if (status) *status = rc;
    return out;
}

// Debian's interpreter when there is one: a version manager's shim costs a second a start.
inline std::string python() {
    return std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
}

inline std::string quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// A mount made by a child process in a mount namespace of its own (a user namespace too when not root), so
// nothing is left mounted on the machine; the parent reaches it through the child's root. Without bindFrom it is
// a file system that is really full (a tmpfs of a few KB, filled to the last byte); with it, bindFrom bound at
// the mount point. folder() is empty when no mount is allowed here.
class PrivateMount {
public:
    explicit PrivateMount(const std::filesystem::path& mountPoint, const std::filesystem::path& bindFrom = {}) {
        std::filesystem::create_directories(mountPoint);
        int ready[2];
        if (pipe(ready) != 0 || pipe(release_) != 0) return;
        const uid_t uid = geteuid();
        const gid_t gid = getegid();
        child_ = fork();
        if (child_ == 0) {
            close(ready[0]);
            close(release_[1]);
            const char answer = prepare(mountPoint, bindFrom, uid, gid) ? 'y' : 'n';
            (void)!write(ready[1], &answer, 1);
            char ignored;
            (void)!read(release_[0], &ignored, 1);  // until the parent lets go
            _exit(0);
        }
        close(ready[1]);
        close(release_[0]);
        char answer = 'n';
        if (child_ > 0 && read(ready[0], &answer, 1) == 1 && answer == 'y')
            folder_ = "/proc/" + std::to_string(child_) + "/root" + mountPoint.string();
        close(ready[0]);
    }
    ~PrivateMount() {
        if (release_[1] >= 0) close(release_[1]);
        if (child_ > 0) waitpid(child_, nullptr, 0);
    }
    PrivateMount(const PrivateMount&) = delete;
    PrivateMount& operator=(const PrivateMount&) = delete;
    const std::string& folder() const { return folder_; }

    // In the calling process (a child of the test's own): makes the mount in a new mount namespace.
    static bool prepare(const std::filesystem::path& mountPoint, const std::filesystem::path& bindFrom, uid_t uid,
                        gid_t gid);

private:
    static bool writeText(const char* file, const std::string& text) {
        const int fd = open(file, O_WRONLY);
        if (fd < 0) return false;
        const bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
        close(fd);
        return ok;
    }

    pid_t child_ = -1;
    int release_[2] = {-1, -1};
    std::string folder_;
};
using FullFileSystem = PrivateMount;

inline bool PrivateMount::prepare(const std::filesystem::path& mountPoint, const std::filesystem::path& bindFrom,
                                  uid_t uid, gid_t gid) {
    if (uid != 0) {
        if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
        writeText("/proc/self/setgroups", "deny");
        if (!writeText("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1\n") ||
            !writeText("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1\n"))
            return false;
    } else if (unshare(CLONE_NEWNS) != 0) {
        return false;
    }
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
    if (!bindFrom.empty()) return mount(bindFrom.c_str(), mountPoint.c_str(), nullptr, MS_BIND, nullptr) == 0;
    if (mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=16k,mode=0777") != 0) return false;
    const int fd = open((mountPoint / "filler").c_str(), O_WRONLY | O_CREAT, 0644);
    if (fd < 0) return false;
    const char block[512] = {};
    while (write(fd, block, sizeof block) > 0) {
    }
    const bool full = errno == ENOSPC;
    close(fd);
    return full;
}

// Runs work on a thread of its own with a stack of stackBytes and waits for it; false when no such thread can be
// made. A walk that calls itself per level shows there as a crash long before the default 8 MiB would.
inline bool onThreadWithStack(size_t stackBytes, const std::function<void()>& work) {
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, stackBytes);
    pthread_t thread;
    const auto run = [](void* data) -> void* {
        (*static_cast<const std::function<void()>*>(data))();
        return nullptr;
    };
    const bool made = pthread_create(&thread, &attributes, run, const_cast<std::function<void()>*>(&work)) == 0;
    if (made) pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
    return made;
}

// Runs body in a child process that sees bindFrom bound at mountPoint (in a mount namespace of its own) and
// answers what body answered (an exception's text included); none when no mount is allowed here.
inline std::optional<std::string> inBindMount(const std::filesystem::path& mountPoint,
                                              const std::filesystem::path& bindFrom,
                                              const std::function<std::string()>& body) {
    const uid_t uid = geteuid();
    const gid_t gid = getegid();
    const std::string text = inChild([&] {
        if (!PrivateMount::prepare(mountPoint, bindFrom, uid, gid)) return std::string("n");
        try {
            return "y" + body();
        } catch (const std::exception& e) {
            return std::string("y") + e.what();
        }
    });
    if (text.empty() || text[0] != 'y') return std::nullopt;
    return text.substr(1);
}

class FilesTest : public ::testing::Test {
protected:
    fs::path dir;
    std::vector<ZipArchiveEntry> archives;
    std::map<std::string, std::optional<std::string>> savedEnvironment;

    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "zevfilesXXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = fs::canonical(pattern);
    }
    void TearDown() override {
        for (ZipArchiveEntry& slot : archives) discardZipArchive(slot);
        clearOpenFiles();
        for (const auto& [name, value] : savedEnvironment) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
    // Sets (or with null unsets) a variable for this test only.
    void setEnvironment(const std::string& name, const char* value) {
        if (!savedEnvironment.count(name)) {
            const char* old = std::getenv(name.c_str());
            savedEnvironment[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value)
            setenv(name.c_str(), value, 1);
        else
            unsetenv(name.c_str());
    }
    std::string path(const std::string& name) const { return (dir / name).string(); }
    void put(const std::string& name, const std::string& content) const { writeFile(dir / name, content); }
    std::string get(const std::string& name) const { return readFile(dir / name); }
    // An archive made by python3's zipfile from (name, content) pairs; a name ending in "/" is a folder entry.
    std::string pythonArchive(const std::string& name, const std::vector<std::pair<std::string, std::string>>& entries) {
        const std::string archive = path(name);
        std::string script = "import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1], 'w')\n";
        for (const auto& [entry, content] : entries) {
            std::string bytes;
            for (unsigned char c : content) {
                char hex[8];
                std::snprintf(hex, sizeof hex, "\\x%02x", c);
                bytes += hex;
            }
            std::string entryBytes;
            for (unsigned char c : entry) {
                char hex[8];
                std::snprintf(hex, sizeof hex, "\\x%02x", c);
                entryBytes += hex;
            }
            script += "z.writestr(b'" + entryBytes + "'.decode('utf-8'), b'" + bytes + "')\n";
        }
        script += "z.close()\n";
        put(name + ".py", script);
        int status = 0;
        commandOutput(python() + " " + quoted(path(name + ".py")) + " " + quoted(archive), &status);
        EXPECT_EQ(status, 0);
        return archive;
    }
};

}  // namespace zevtest
