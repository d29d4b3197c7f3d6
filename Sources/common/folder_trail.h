#pragma once
// The folders a walk that follows links is inside, by identity, so that a link back to one of them (a loop) is
// met once instead of being walked round until the path grows too long.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <utility>
#include <vector>

class FolderTrail {
public:
    // Enters the folder at path (links followed). False, with ELOOP in error, when the walk is inside it already;
    // false with the system's error when it cannot be looked at.
    bool enter(const std::string& path, int& error) {
        struct stat status;
        if (::stat(path.c_str(), &status) != 0) {
            error = errno;
            return false;
        }
        const std::pair<dev_t, ino_t> identity{status.st_dev, status.st_ino};
        if (std::find(inside.begin(), inside.end(), identity) != inside.end()) {
            error = ELOOP;
            return false;
        }
        inside.push_back(identity);
        return true;
    }
    // Back out of the folder entered last.
    void leave() { inside.pop_back(); }

private:
    std::vector<std::pair<dev_t, ino_t>> inside;
};
