#pragma once
// A cap on the open files of the calling process that leaves exactly n more to open. Only for a child process
// made for it.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>

namespace zevtest {

// False when the limit cannot be set. The gaps below the highest descriptor in use are filled (with copies of
// standard input), as the next open would take them first.
inline bool leaveFreeDescriptors(int n) {
    int highest = 2;
    for (const auto& item : std::filesystem::directory_iterator("/proc/self/fd"))
        highest = std::max(highest, std::stoi(item.path().filename().string()));
    const rlimit limit{static_cast<rlim_t>(highest + 1 + n), static_cast<rlim_t>(highest + 1 + n)};
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
    int fd;
    while ((fd = dup(0)) >= 0 && fd < highest + 1) {
    }
    if (fd >= 0) close(fd);
    return true;
}

}  // namespace zevtest
