/*
 * Rewrites a path's extension as text alone, without consulting the disk.
 */
#include "common/package_paths.h"

#include <filesystem>

std::string withPackageExtension(const std::string& path) {
    std::filesystem::path packageFile(path);
    packageFile.replace_extension("Lunq");
    return packageFile.string();
}
