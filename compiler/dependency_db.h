#pragma once
// The compiler's dependency database: which package file each compiled package was written to, and which
// packages its source used. Kept as depJSON.json in the user's application-data folder and rewritten whole.
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

struct DependencyEntry {
    std::string path;                       // the package file, absolute
    std::vector<std::string> dependencies;  // used names in the order of first use, "bootstrap" included
};

struct DependencyDb {
    std::map<std::string, DependencyEntry> packageEntries;
    std::map<std::string, bool> visited;  // scratch state of resolve

    // False when there is no such file (the database stays as it was). A file that cannot be read (no regular
    // file, past the size bound) throws files::FileError, a malformed or too deeply nested one the JSON
    // library's exception or a runtime_error.
    bool load(const std::string& path);
    // Writes the whole database through a temporary file and a rename. A failure is reported on `errors`.
    bool save(const std::string& path, std::ostream& errors = std::cerr) const;
    // Appends the packages to install for `name`, every package after the ones it uses. False when `name` or
    // one of its dependencies is unknown; the names appended so far stay in `list`.
    bool resolve(const std::string& name, std::vector<std::string>& list);
    // The same for several names in one walk: a package reached from several of them is appended once. False
    // at the first name (other than "bootstrap") that cannot be resolved, which is left in `unresolved`.
    bool resolveAll(const std::vector<std::string>& names, std::vector<std::string>& list, std::string& unresolved);
    void add(const std::string& name, const std::string& packageFile, const std::vector<std::string>& usedNames);
    std::optional<std::string> pathOf(const std::string& name) const;
    bool contains(const std::string& name) const;

private:
    // One depth-first walk from `name`; the packages in `visited` are not entered again.
    bool walk(const std::string& name, std::vector<std::string>& list);
};

// The built-in package is always installed, so it never needs an entry of its own.
inline constexpr const char* bootstrapPackageName = "bootstrap";

// <application-data folder>/ZEVcompiler/depJSON.json
std::string dependencyFilePath();
// APPDATA when set, else $XDG_CONFIG_HOME, else $HOME/.config, else the working folder.
std::string applicationDataFolder();
