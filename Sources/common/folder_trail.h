#pragma once
// The folders a walk that follows links is inside, by identity, so that a link back to one of them (a loop) is
// met once instead of being walked round until the path grows too long.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <optional>
#include <string>
#include <type_traits>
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

// Walks a tree depth first on a stack of its own, so that no depth exhausts the thread's stack. open(trail, place)
// enters the folder at place in the trail (or raises) and lists its items; visit(place, item) handles one item and
// answers the place of a subfolder to walk before the next item, or none. A folder is left when its items run out.
template <typename Place, typename Open, typename Visit>
void walkFolderTree(Place root, Open open, Visit visit) {
    using Items = std::invoke_result_t<Open&, FolderTrail&, const Place&>;
    struct Frame {
        Place place;
        Items items;
        size_t next = 0;
    };
    std::vector<Frame> frames;
    FolderTrail trail;
    const auto enter = [&](Place place) {
        Items items = open(trail, place);
        frames.push_back(Frame{std::move(place), std::move(items), 0});
    };
    enter(std::move(root));
    while (!frames.empty()) {
        Frame& top = frames.back();
        if (top.next == top.items.size()) {
            frames.pop_back();
            trail.leave();
            continue;
        }
        std::optional<Place> below = visit(top.place, top.items[top.next++]);
        if (below) enter(std::move(*below));  // top is not used past this point
    }
}
