#include "compiler/dependency_db.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include <nlohmann/json.hpp>

#include "common/files/file_layer.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

const char* nonEmptyEnvironment(const char* name) {
    const char* value = std::getenv(name);
    return value && *value ? value : nullptr;
}

// Far more than any real database (a few hundred bytes a package), far less than would strain memory.
constexpr size_t maxDatabaseBytes = size_t{64} << 20;
constexpr int maxDatabaseDepth = 16;

}  // namespace

std::string applicationDataFolder() {
    if (const char* appData = nonEmptyEnvironment("APPDATA"))
        return appData;
    if (const char* configHome = nonEmptyEnvironment("XDG_CONFIG_HOME"))
        return configHome;
    if (const char* home = nonEmptyEnvironment("HOME"))
        return (fs::path(home) / ".config").string();
    return ".";
}

std::string dependencyFilePath() {
    return (fs::path(applicationDataFolder()) / "ZEVcompiler" / "depJSON.json").string();
}

bool DependencyDb::load(const std::string& path) {
    // Read through the file layer: a FIFO, a device or a file past the bound is an error, never a wait or an
    // endless read. Only a missing file is an empty database.
    std::string text;
    if (const files::Failure failed = files::readFile(path, text, maxDatabaseBytes)) {
        if (failed.missing())
            return false;
        throw files::FileError(path, failed);
    }
    // The database is three levels deep; a document nested far deeper is refused while it is parsed, before
    // anything has to walk it.
    const json::parser_callback_t depthGuard = [&path](int depth, json::parse_event_t event, json&) {
        if ((event == json::parse_event_t::object_start || event == json::parse_event_t::array_start) &&
            depth >= maxDatabaseDepth)
            throw std::runtime_error(path + ": nested deeper than " + std::to_string(maxDatabaseDepth) + " levels");
        return true;
    };
    const json document = json::parse(text, depthGuard);
    // get_ref, at and get<> raise the library's type errors for a top level that is not an object and for
    // members lacking "path" or "dependencies" or holding other types; nothing is copied whole.
    if (!document.is_object())
        (void)document.get<std::map<std::string, json>>();  // the library's own "type must be object" error
    for (const auto& [name, member] : document.get_ref<const json::object_t&>()) {
        DependencyEntry entry;
        entry.path = member.at("path").get<std::string>();
        entry.dependencies = member.at("dependencies").get<std::vector<std::string>>();
        packageEntries[name] = std::move(entry);
    }
    return true;
}

bool DependencyDb::save(const std::string& path, std::ostream& errors) const {
    const fs::path file(path);
    const fs::path folder = file.parent_path();
    std::error_code ec;
    if (!folder.empty() && !fs::exists(folder, ec)) {
        fs::create_directories(folder, ec);
        if (ec) {
            errors << "Error: Failed to create directory " << folder.string() << ": " << ec.message() << "\n";
            return false;
        }
    }

    std::string text;
    try {
        json document = json::object();
        for (const auto& [name, entry] : packageEntries) {
            json member = json::object();
            member["dependencies"] = entry.dependencies;
            member["path"] = entry.path;
            document[name] = std::move(member);
        }
        text = document.dump(4, ' ', false);
    } catch (const std::exception& e) {  // a name or path that is not valid UTF-8
        errors << "Error: " << e.what() << "\n";
        return false;
    }

    // Replaced through the file layer: an interrupted or failed save leaves the old database whole.
    const files::Failure failed = files::replaceFile(path, text, {false, true});
    if (failed) {
        errors << "Error: " << (failed.step == files::Failure::rename ? "Cannot replace " : "Cannot write ") << path
               << ": " << failed.reason() << "\n";
        return false;
    }
    return true;
}

bool DependencyDb::resolve(const std::string& name, std::vector<std::string>& list) {
    visited.clear();
    return walk(name, list);
}

bool DependencyDb::resolveAll(const std::vector<std::string>& names, std::vector<std::string>& list,
                              std::string& unresolved) {
    visited.clear();
    for (const std::string& name : names)
        if (name != bootstrapPackageName && !walk(name, list)) {
            unresolved = name;
            return false;
        }
    return true;
}

bool DependencyDb::walk(const std::string& name, std::vector<std::string>& list) {
    // Depth-first walk with an explicit stack, so a long chain of packages cannot exhaust the call stack.
    struct Pending {
        const std::string* name;
        const DependencyEntry* entry;
        size_t nextDependency;
    };
    std::vector<Pending> pending;
    // False for an unknown package. A package met again in the same walk (also through a cycle) is not
    // walked twice.
    auto enter = [&](const std::string& packageName) {
        if (packageName == bootstrapPackageName || visited[packageName])
            return true;
        visited[packageName] = true;
        const auto found = packageEntries.find(packageName);
        if (found == packageEntries.end())
            return false;
        pending.push_back({&found->first, &found->second, 0});
        return true;
    };

    if (!enter(name))
        return false;
    while (!pending.empty()) {
        Pending& top = pending.back();
        if (top.nextDependency < top.entry->dependencies.size()) {
            const std::string& dependency = top.entry->dependencies[top.nextDependency++];
            if (!enter(dependency))  // may grow `pending`: `top` is not used after this
                return false;
        } else {
            list.push_back(*top.name);
            pending.pop_back();
        }
    }
    return true;
}

void DependencyDb::add(const std::string& name, const std::string& packageFile,
                       const std::vector<std::string>& usedNames) {
    packageEntries[name] = DependencyEntry{packageFile, usedNames};
}

std::optional<std::string> DependencyDb::pathOf(const std::string& name) const {
    const auto found = packageEntries.find(name);
    if (found == packageEntries.end())
        return std::nullopt;
    return found->second.path;
}

bool DependencyDb::contains(const std::string& name) const {
    return packageEntries.count(name) != 0;
}
