// The two lookups of installed functions: by lower-case name (ZEV_run) and by FileMaker function id
// (ZUZO_ functions). The first function with a key, in package-list and function order, wins.
#include <unordered_map>

#include "core/loaded_package.h"

namespace {
// The values are positions in loadedPackages and its functions, not pointers. They survive a
// reallocation of the vectors, but any change of order or content calls for a rebuild.
std::unordered_map<std::string, FunctionLocation> functionsByName;
std::unordered_map<int32_t, FunctionLocation> functionsById;

std::string asciiLower(const std::string& text) {
    std::string out = text;
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}
}  // namespace

void rebuildFunctionIndex() {
    // Both maps must be empty first, because emplace keeps an existing key and would hold on to
    // old locations.
    functionsByName.clear();
    functionsById.clear();
    for (size_t p = 0; p < loadedPackages.size(); ++p) {
        const auto& functions = loadedPackages[p].functions;
        for (size_t f = 0; f < functions.size(); ++f) {
            FunctionLocation location{static_cast<int32_t>(p), static_cast<int32_t>(f)};
            // The name is stored as it stands, while findFunctionByName lower-cases what it is
            // asked for. A function is therefore found by name only if its name field is already
            // in lower case.
            functionsByName.emplace(functions[f].name, location);
            if (functions[f].FunctionID > 0) functionsById.emplace(functions[f].FunctionID, location);
        }
    }
}

bool findFunctionByName(const std::string& name, FunctionLocation& location) {
    auto found = functionsByName.find(asciiLower(name));
    if (found == functionsByName.end()) return false;
    location = found->second;
    return true;
}

bool findFunctionById(int32_t functionId, FunctionLocation& location) {
    auto found = functionsById.find(functionId);
    if (found == functionsById.end()) return false;
    location = found->second;
    return true;
}

bool findLinkTarget(int32_t packageIndex, int32_t linkIndex, FunctionLocation& location) {
    if (packageIndex < 0 || static_cast<size_t>(packageIndex) >= loadedPackages.size()) return false;
    const auto& links = loadedPackages[packageIndex].links;
    if (linkIndex < 0 || static_cast<size_t>(linkIndex) >= links.size()) return false;
    const linktable& link = links[linkIndex];
    // The stored indexes may date from before the target package was replaced. Package and
    // function names are compared too, so labelIndex 2 fails when the target now has two
    // functions, or another function in that place.
    if (!link.resolved || link.PackageIndex < 0 || static_cast<size_t>(link.PackageIndex) >= loadedPackages.size())
        return false;
    const LoadedPackage& target = loadedPackages[link.PackageIndex];
    if (target.name != link.inPackage || link.labelIndex < 0 ||
        static_cast<size_t>(link.labelIndex) >= target.functions.size() ||
        target.functions[link.labelIndex].name != link.FunctionName)
        return false;
    location = {link.PackageIndex, link.labelIndex};
    return true;
}

void clearInstalledPackages() {
    for (LoadedPackage& package : loadedPackages)
        for (ZipArchiveEntry& entry : package.openZipArchives)
            if (entry.open && closeZipArchiveEntry) closeZipArchiveEntry(entry);
    // Swapping with an empty vector also gives back the storage, which clear() would keep. The
    // popped-slot flag is judged afterwards, from the emptied list.
    std::vector<LoadedPackage>().swap(loadedPackages);
    notePoppedSlotReaders();
    functionsByName.clear();
    functionsById.clear();
}
