#pragma once
// The files below a folder as tests compare them: one file's bytes, the sorted list of relative names, or the
// whole tree of names and bytes. Names are relative to the folder, with "/" between their parts.
#include "tests/support/file_helpers.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace zevtest {

// The names of every regular file below root, sorted; empty when root does not exist.
inline std::vector<std::string> treeFiles(const std::filesystem::path& root) {
    std::vector<std::string> names;
    if (!std::filesystem::exists(root)) return names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
        if (entry.is_regular_file()) names.push_back(entry.path().lexically_relative(root).generic_string());
    std::sort(names.begin(), names.end());
    return names;
}

// Every regular file below root with its bytes, ordered by name.
inline std::map<std::string, std::string> treeContents(const std::filesystem::path& root) {
    std::map<std::string, std::string> files;
    for (const std::string& name : treeFiles(root)) files[name] = readFile(root / name);
    return files;
}

// The bytes of root/relative, or "<missing>" when that is no regular file.
inline std::string treeFile(const std::filesystem::path& root, const std::string& relative) {
    std::filesystem::path path = root / relative;
    if (!std::filesystem::is_regular_file(path)) return "<missing>";
    return readFile(path);
}

}  // namespace zevtest
