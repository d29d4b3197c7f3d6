#include "morvex/output_registry.h"

#include "common/files/file_layer.h"
#include "morvex/text_utils.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <functional>
#include <iomanip>
#include <iostream>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A relative folder made only of ordinary components; false for an absolute path or one that climbs with "..".
bool plainRelativeFolder(const std::string& folder, fs::path& out) {
    if (folder.find('\0') != std::string::npos) return false;
    fs::path given(folder);
    if (given.has_root_path()) return false;
    out.clear();
    for (const fs::path& part : given) {
        if (part.empty() || part == ".") continue;
        if (part == "..") return false;
        out /= diskFileName(part.string());
    }
    return true;
}

bool plainFileName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

// A repository's own folder: named ".git", or holding what one holds (a bare repository, a folder below .git).
bool isGitDirectory(const fs::path& folder) {
    if (folder.filename() == ".git") return true;
    std::error_code ec;
    return fs::is_regular_file(folder / "HEAD", ec) && fs::is_directory(folder / "objects", ec) &&
           fs::is_directory(folder / "refs", ec);
}

}  // namespace

bool writeOwnedFile(const fs::path& path, const std::string& content) {
    // Replaced through the file layer: a failed write leaves the old file whole, a link at the name is replaced
    // and never written through, and a FIFO there is refused at once instead of waiting for a reader.
    return !files::replaceFile(path.string(), content);
}

fs::path translationFilesFolder(const fs::path& root) {
    fs::path folder = root;
    if (!folder.has_filename() && folder.has_parent_path()) folder = folder.parent_path();
    if (folder.has_parent_path() && folder.parent_path() != folder) return folder.parent_path() / "TranslationFiles";
    return folder / "TranslationFiles";
}

bool readWholeFile(const fs::path& path, std::string& out) { return !files::readFile(path.string(), out); }

OutputRegistry::OutputRegistry(const std::string& targetFolder) : root(targetFolder) {
    // The solution folder is judged as the folders below it: a symbolic link there is not written through.
    std::error_code ec;
    if (fs::is_symlink(fs::symlink_status(root, ec))) {
        linkedRoot = true;
        std::cerr << "\xE2\x9D\x8C The solution folder is a symbolic link; nothing is written into it or removed "
                     "from it: "
                  << root << "\n";
        return;
    }
    if (!fs::exists(root)) return;
    // Symbolic links are neither listed nor entered: the registry never writes or removes through them.
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const fs::directory_entry& entry = *it;
        std::string name = entry.path().filename().string();
        fs::file_status status = entry.symlink_status();
        if (name.empty() || name[0] == '.' || fs::is_symlink(status)) {
            if (fs::is_directory(status)) it.disable_recursion_pending();
            continue;
        }
        if (!fs::is_regular_file(status)) continue;
        const std::string key = entry.path().lexically_relative(root).generic_string();
        const size_t slash = key.rfind('/');
        const uint32_t folder = folderNumber(slash == std::string::npos ? std::string() : key.substr(0, slash));
        existingFiles.insert(folder, std::string_view(key).substr(slash == std::string::npos ? 0 : slash + 1));
    }
}

uint32_t OutputRegistry::folderNumber(const std::string& relative) {
    auto [it, added] = folderNumbers.try_emplace(relative, static_cast<uint32_t>(folders.size()));
    if (added) folders.push_back(relative);
    return it->second;
}

OutputRegistry::FolderInfo& OutputRegistry::folderInfo(const std::string& folder) {
    auto [it, added] = foldersByName.try_emplace(folder);
    FolderInfo& info = it->second;
    if (added) {
        fs::path relativeDir;
        info.plain = plainRelativeFolder(folder, relativeDir);
        if (info.plain) info.number = folderNumber(relativeDir.generic_string());
    }
    return info;
}

std::string OutputRegistry::keyOf(uint32_t folder, std::string_view fileName) const {
    const std::string& relative = folders[folder];
    std::string key;
    key.reserve(relative.size() + 1 + fileName.size());
    key += relative;
    if (!relative.empty()) key += '/';
    key += fileName;
    return key;
}

fs::path OutputRegistry::folderPath(uint32_t folder) const { return root / folders[folder]; }

int OutputRegistry::rootDescriptor(bool create) {
    if (rootFolder) return rootFolder.get();
    const fs::path parent = root.has_parent_path() && root.parent_path() != root ? root.parent_path() : fs::path(".");
    if (create) fs::create_directories(parent);
    const auto refused = [&] {
        return fs::filesystem_error("create_directories", root, std::error_code(rootFailure.error, std::generic_category()));
    };
    files::Descriptor above = files::openFolder(parent.string());
    if (!above) {
        rootFailure = files::Failure{files::Failure::open, errno};
        if (!create && rootFailure.missing()) return -1;
        throw refused();
    }
    files::Descriptor opened;
    rootFailure = files::openChildFolder(above.get(), root.filename().string(), create, opened);
    if (rootFailure) {
        // It became a link after the registry judged it: nothing is written into it or removed from it.
        if (rootFailure.step == files::Failure::link || rootFailure.error == ENAMETOOLONG ||
            (!create && rootFailure.error == ENOENT))
            return -1;
        throw refused();
    }
    rootFolder = std::move(opened);
    files.setRoot(rootFolder.get());
    return rootFolder.get();
}

bool OutputRegistry::makeFoldersBelowRoot(const std::string& relative) {
    const int rootFd = rootDescriptor(true);
    if (rootFd < 0) return false;
    files::Descriptor folder;
    const files::Failure failed = files::openFolderBelow(rootFd, relative, true, folder);
    if (!failed) return true;
    if (failed.step == files::Failure::link || failed.step == files::Failure::otherMount ||
        failed.error == ENAMETOOLONG)
        return false;
    throw fs::filesystem_error("create_directories", root / relative,
                               std::error_code(failed.error, std::generic_category()));
}

std::string OutputRegistry::relativeKey(const fs::path& path) const {
    return fs::weakly_canonical(path).lexically_relative(fs::weakly_canonical(root)).generic_string();
}

void OutputRegistry::reportRefused(fs::path folder, std::string fileName) {
    BackgroundFileWriter::Job job;
    job.folder = std::move(folder);
    job.fileName = std::move(fileName);
    job.refuse = true;
    files.push(std::move(job));
}

void OutputRegistry::write(const std::string& folder, const std::string& name, std::string content, bool noHarvest) {
    if (files.hasError()) files.drain();  // what the writer ran into ends the split here, as it would have
    if (linkedRoot) {
        ++generated;
        return;
    }
    FolderInfo& info = folderInfo(folder);
    if (!info.plain || !plainFileName(name)) {
        ++generated;
        reportRefused(root / folder, name);
        return;
    }
    // Each folder is checked (and made) once per run; the registry itself is what creates them.
    if (!info.usable) info.usable = makeFoldersBelowRoot(folders[info.number]);
    const bool foldersUsable = info.usable;
    const uint32_t folderNo = info.number;

    std::string fileName = diskFileName(name);
    if (writtenFiles.contains(folderNo, fileName)) {
        fs::path namePath(name);
        const std::string stem = namePath.stem().string();
        const std::string extension = namePath.extension().string();
        for (int n = 1; writtenFiles.contains(folderNo, fileName); ++n)
            fileName = diskFileName(stem + "_" + std::to_string(n) + extension);
    }
    writtenFiles.insert(folderNo, fileName);
    const bool existedBefore = existingFiles.erase(folderNo, fileName);

    if (harvest && !noHarvest) {
        try {
            pot.parseText(content, PoCatalog::LiteralRules::fileMaker);  // calculations and script steps
        } catch (const std::exception& e) {
            std::cerr << "parseText error: " << e.what() << "\n";
        }
    }
    ++generated;

    if (!foldersUsable) {
        reportRefused(folderPath(folderNo), std::move(fileName));
        return;
    }
    BackgroundFileWriter::Job job;
    job.folder = folderPath(folderNo);
    job.relative = folders[folderNo];
    job.fileName = std::move(fileName);
    job.content = std::move(content);
    job.create = !existedBefore;
    files.push(std::move(job));
}

void OutputRegistry::drain() { files.drain(); }

void OutputRegistry::printSummary() {
    files.drain();
    double percent = generated == 0 ? 0.0 : static_cast<double>(unchanged) * 100.0 / generated;
    // The fixed format stays set: the closing timing line of the run shows one decimal too.
    std::cout << "Files generated: " << generated << " - written: " << written << ", unchanged: " << unchanged
              << " (" << std::fixed << std::setprecision(1) << percent << "% unchanged)" << std::endl;
}

void OutputRegistry::EnableTranslation(bool on) {
    harvest = on;
    if (!on) return;
    try {
        fs::path folder = translationFilesFolder(root);
        fs::create_directories(folder);
        fs::path potFile = folder / "messages.pot";
        std::error_code ec;
        if (fs::exists(fs::symlink_status(potFile, ec)) && !pot.load(potFile.string())) {
            std::cerr << "Warning: failed to load existing POT: " << potFile << "\n";
            if (!pot.loadError.empty()) {  // refused: kept as it is rather than rewritten without its entries
                std::cerr << "Warning: " << pot.loadError << "; no texts are harvested into it\n";
                harvest = false;
            } else {
                potUnreadable = true;  // saving now would lose the entries of earlier runs
            }
        }
    } catch (const std::exception& e) {
        std::cerr << "EnableTranslation error: " << e.what() << "\n";
        harvest = false;
    }
}

void OutputRegistry::FinalizeTranslation() {
    files.drain();
    if (!harvest) return;
    try {
        fs::path folder = translationFilesFolder(root);
        fs::create_directories(folder);
        fs::path potFile = folder / "messages.pot";
        if (potUnreadable || !writeOwnedFile(potFile, pot.potText())) {
            std::cerr << "Warning: failed to save POT: " << potFile << "\n";
            potFailed = true;
        }
    } catch (const std::exception& e) {
        std::cerr << "FinalizeTranslation error: " << e.what() << "\n";
        potFailed = true;
    }
}

void OutputRegistry::clean() {
    files.drain();
    if (linkedRoot) return;
    std::vector<std::string> stale;
    stale.reserve(existingFiles.size());
    existingFiles.forEach([&](uint32_t folder, std::string_view name) { stale.push_back(keyOf(folder, name)); });
    std::sort(stale.begin(), stale.end());
    // Nothing inside a git directory is ever removed, wherever on the way to the file that directory lies.
    std::unordered_map<std::string, bool> insideGit;
    std::function<bool(const fs::path&)> withinGitDirectory = [&](const fs::path& folder) {
        auto found = insideGit.find(folder.native());
        if (found != insideGit.end()) return found->second;
        bool inside = isGitDirectory(folder) ||
                      (folder.has_relative_path() && folder.parent_path() != folder && withinGitDirectory(folder.parent_path()));
        insideGit.emplace(folder.native(), inside);
        return inside;
    };
    const int rootFd = stale.empty() ? -1 : rootDescriptor(false);
    // Each stale name goes by unlinkat in its folder, opened below the solution folder part by part and never
    // through a link: a folder swapped for a link since the walk is not entered.
    files::Descriptor folder;
    std::string folderRelative;
    files::Failure folderFailed;
    for (const std::string& key : stale) {
        if (key.empty() || key[0] == '.') continue;
        // Files directly in the solution folder are never removed.
        const size_t slash = key.rfind('/');
        if (slash == std::string::npos) continue;
        fs::path path = root / key;
        if (withinGitDirectory(fs::absolute(path).lexically_normal().parent_path())) continue;
        const std::string relative = key.substr(0, slash), name = key.substr(slash + 1);
        if (!folder || relative != folderRelative) {
            folder = files::Descriptor();
            folderRelative = relative;
            folderFailed = rootFd < 0 ? rootFailure : files::openFolderBelow(rootFd, relative, false, folder);
        }
        if (folderFailed) {
            std::cerr << "\xE2\x9A\xA0\xEF\xB8\x8F Could not remove " << path << ": " << folderFailed.reason() << "\n";
            continue;
        }
        // A name the file system folds onto a file of this run (ABC.txt found, abc.txt written) is that file.
        if (files.wroteFile(folder.get(), name)) continue;
        // A file, or a folder that is empty, as the walk found it; a link at the name goes as a link.
        int removed = ::unlinkat(folder.get(), name.c_str(), 0);
        if (removed != 0 && errno == EISDIR) removed = ::unlinkat(folder.get(), name.c_str(), AT_REMOVEDIR);
        if (removed == 0) {
            std::cout << "\xF0\x9F\x97\x91\xEF\xB8\x8F Removed obsolete file: " << path << "\n";
        } else {
            const std::error_code ec(errno, std::generic_category());
            std::cerr << "\xE2\x9A\xA0\xEF\xB8\x8F Could not remove " << path << ": " << ec.message() << "\n";
        }
    }
}
