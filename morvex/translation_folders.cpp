/*
 * Finds the folder of the translation catalogues, lists the catalogues in a folder, and expands
 * scan patterns into files. translationFolder accepts only an existing folder, the scan variant
 * creates a missing one, and the update variant also wants a catalogue inside; an empty string
 * means no usable folder. Each scan pattern adds to one shared list, which expandScanPatterns
 * sorts and rids of duplicates at the end. A pattern with a wildcard in its last component is
 * split into a base folder and a glob for file names; others are taken as plain paths.
 */
#include "morvex/translation_folders.h"

#include "morvex/text_utils.h"

#include <algorithm>
#include <iostream>

namespace fs = std::filesystem;

namespace {

char foldAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool hasWildcard(const std::string& text) { return text.find_first_of("*?") != std::string::npos; }

// Any error, such as a missing path or refused access, counts as "not a directory" and never
// throws.
bool isDirectory(const fs::path& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

// A regular file at path; a failure other than "not found" throws, as the file system reports it.
bool isExistingRegularFile(const fs::path& path) {
    // ec can be set for a missing path as well, so the type decides whether the failure is a real
    // one.
    std::error_code ec;
    fs::file_status status = fs::status(path, ec);
    if (ec && status.type() != fs::file_type::not_found) throw fs::filesystem_error("status", path, ec);
    return fs::is_regular_file(status);
}

// Empty for a bare file name such as "export.xml", which makes the folders built on it relative to
// the current directory.
fs::path parentOfInput(const std::string& inputFile) { return fs::path(inputFile).parent_path(); }

// Resolving links lets a link and its target fall together as duplicates later; if it fails, the
// path is kept as listed.
fs::path canonicalOrSelf(const fs::path& path) {
    std::error_code ec;
    fs::path canonical = fs::weakly_canonical(path, ec);
    return ec ? path : canonical;
}

}  // namespace

// A ".po" alone is enough, not only a template. A folder that cannot be listed answers false.
bool folderHasPot(const fs::path& folder) {
    if (!isDirectory(folder)) return false;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        // Kept apart from ec, which the loop condition tests: one unreadable entry must not end
        // the listing.
        std::error_code statusError;
        if (!it->is_regular_file(statusError)) continue;
        std::string extension = lowerAscii(it->path().extension().string());
        if (extension == ".po" || extension == ".pot") return true;
    }
    return false;
}

// With an input file there is one candidate: "/a/in.xml" gives "/a/split/TranslationFiles", or
// "/out/TranslationFiles" if the output folder is "/out". Without one, the output folder itself
// may serve when it has no TranslationFiles inside.
std::string translationFolder(const std::string& inputFile, const std::string& outputFolder) {
    if (!inputFile.empty()) {
        fs::path candidate = outputFolder.empty() ? parentOfInput(inputFile) / "split" / "TranslationFiles"
                                                  : fs::path(outputFolder) / "TranslationFiles";
        return isDirectory(candidate) ? candidate.string() : std::string();
    }
    if (outputFolder.empty()) return {};
    fs::path nested = fs::path(outputFolder) / "TranslationFiles";
    if (isDirectory(nested)) return nested.string();
    return isDirectory(outputFolder) ? outputFolder : std::string();
}

std::string translationFolderForScan(const std::string& inputFile, const std::string& outputFolder) {
    fs::path candidate;
    if (!inputFile.empty()) {
        candidate = outputFolder.empty() ? parentOfInput(inputFile) / "split" / "TranslationFiles"
                                         : fs::path(outputFolder) / "TranslationFiles";
    } else if (outputFolder.empty()) {
        return {};
    } else {
        fs::path nested = fs::path(outputFolder) / "TranslationFiles";
        // An existing "/out" without the nested folder is used itself and nothing is created; if
        // "/out" is missing, "/out/TranslationFiles" is chosen and both levels are made below.
        if (isDirectory(nested)) candidate = nested;
        else if (isDirectory(outputFolder)) candidate = outputFolder;
        else candidate = nested;
    }
    std::error_code ec;
    if (!fs::exists(candidate, ec)) {
        fs::create_directories(candidate, ec);
        if (ec) {
            std::cerr << "Failed to create directory: " << candidate << " (" << ec.message() << ")\n";
            return {};
        }
    }
    return candidate.string();
}

std::string translationFolderForUpdate(const std::string& inputFile, const std::string& outputFolder) {
    std::string folder = translationFolder(inputFile, outputFolder);
    // Callers get the same empty answer for a missing folder and for one without catalogues.
    if (!folder.empty() && !folderHasPot(folder)) return {};
    return folder;
}

bool pathLessNoCase(const fs::path& a, const fs::path& b) {
    const std::string& left = a.native();
    const std::string& right = b.native();
    size_t common = std::min(left.size(), right.size());
    for (size_t i = 0; i < common; ++i) {
        // Compared as unsigned, so the bytes of non-ASCII characters sort after ASCII whether or
        // not char is signed.
        unsigned char x = static_cast<unsigned char>(foldAscii(left[i]));
        unsigned char y = static_cast<unsigned char>(foldAscii(right[i]));
        if (x != y) return x < y;
    }
    if (left.size() != right.size()) return left.size() < right.size();
    return left < right;  // names that differ only in case are different files here: order them by their bytes
}

bool listCatalogueFiles(const fs::path& folder, std::vector<fs::path>& pots, std::vector<fs::path>& pos) {
    pots.clear();
    pos.clear();
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::error_code statusError;
        if (!it->is_regular_file(statusError)) continue;
        // Only the last extension counts: "de.po.bak" is passed over, and so is a file named just
        // ".po", which has no extension.
        std::string extension = lowerAscii(it->path().extension().string());
        if (extension == ".pot") pots.push_back(it->path());
        else if (extension == ".po") pos.push_back(it->path());
    }
    // Reached by a failed opening and by a listing that broke off; the lists may then be partial
    // and are unsorted.
    if (ec) return false;
    std::sort(pots.begin(), pots.end(), pathLessNoCase);
    std::sort(pos.begin(), pos.end(), pathLessNoCase);
    return true;
}

// Takes the order as given, so the list must be sorted for the choice not to depend on the
// directory's order.
fs::path choosePotFile(const std::vector<fs::path>& pots) {
    for (const fs::path& pot : pots)
        if (lowerAscii(pot.filename().string()) == "messages.pot") return pot;
    return pots.empty() ? fs::path() : pots.front();
}

std::vector<fs::path> expandScanPatterns(const std::vector<std::string>& patterns, bool recursive) {
    std::vector<fs::path> list;
    for (const std::string& pattern : patterns) expandScanPattern(pattern, recursive, list);
    // std::unique drops only neighbours, so identical paths must end up side by side. The byte
    // tie-break in pathLessNoCase ensures it: a, A, a sorts to A, a, a.
    std::sort(list.begin(), list.end(), pathLessNoCase);
    list.erase(std::unique(list.begin(), list.end()), list.end());
    return list;
}

void expandScanPattern(const std::string& pattern, bool recursive, std::vector<fs::path>& list) {
    fs::path path(pattern);
    std::string name = path.filename().string();
    if (hasWildcard(pattern) && hasWildcard(name)) {
        fs::path base = wildcardBaseFolder(path);
        if (isDirectory(base)) {
            if (recursive) collectMatchingFilesRecursive(base, name, list);
            else collectMatchingFiles(base, name, list);
        } else {
            std::cerr << "Warning: search root does not exist or is not a directory: " << base << "\n";
        }
        return;
    }
    // No wildcard, or one only in a folder component: a plain path.
    if (isExistingRegularFile(path)) list.push_back(fs::weakly_canonical(path));
    else std::cerr << "Warning: path not found or not a file: " << path << "\n";
}

bool globMatches(const std::string& name, const std::string& glob) {
    // Walked with one place to go back to (the last "*"), not by a backtracking matcher, which recurses once per
    // character: a pattern of any length is safe on any stack.
    const auto anyCharacter = [](char c) { return c != '\n' && c != '\r'; };
    size_t n = 0;
    size_t g = 0;
    size_t star = std::string::npos;
    size_t starName = 0;
    while (n < name.size()) {
        if (g < glob.size() && glob[g] == '*') {
            // The "*" starts out matching nothing, and a later "*" replaces it as the place to go
            // back to.
            star = g++;
            starName = n;
        } else if (g < glob.size() &&
                   (glob[g] == '?' ? anyCharacter(name[n]) : foldAscii(glob[g]) == foldAscii(name[n]))) {
            ++g;
            ++n;
        } else if (star != std::string::npos && anyCharacter(name[starName])) {
            // On a mismatch the last "*" takes one more character and the rest of the glob starts
            // over. For "a.b.po" and "*.po" the try at ".b" fails on "b", and the one at ".po"
            // reaches the end.
            g = star + 1;
            n = ++starName;
        } else {
            return false;
        }
    }
    while (g < glob.size() && glob[g] == '*') ++g;
    // Only "*" can match the nothing that is left: "a*" accepts "a", "a?" does not.
    return g == glob.size();
}

fs::path wildcardBaseFolder(const fs::path& pattern) {
    fs::path base;
    for (const fs::path& part : pattern) {
        if (hasWildcard(part.string())) break;
        base /= part;
    }
    if (base.empty()) return fs::current_path();
    std::error_code ec;
    if (fs::exists(base, ec) && !fs::is_directory(base, ec)) return base.parent_path();
    return base;
}

// A folder that cannot be opened adds nothing, but an error once the listing runs throws.
void collectMatchingFiles(const fs::path& folder, const std::string& glob, std::vector<fs::path>& list) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) throw fs::filesystem_error("directory_iterator::operator++", folder, ec);
        std::error_code statusError;
        bool regular = it->is_regular_file(statusError);
        // An entry that has vanished since it was listed is skipped; other status errors stop the
        // scan.
        if (statusError && statusError != std::errc::no_such_file_or_directory)
            throw fs::filesystem_error("directory_entry::status", it->path(), statusError);
        if (regular && globMatches(it->path().filename().string(), glob))
            list.push_back(canonicalOrSelf(it->path()));
    }
    // A failed increment turns the iterator into the end iterator, which leaves the loop before
    // the check inside it can run.
    if (ec) throw fs::filesystem_error("directory_iterator::operator++", folder, ec);
}

void collectMatchingFilesRecursive(const fs::path& folder, const std::string& glob, std::vector<fs::path>& list) {
    std::error_code ec;
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    if (ec) {
        std::cerr << "Warning: can't iterate " << folder << " (" << ec.message() << ")\n";
        return;
    }
    for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // Unlike the flat listing, an error here ends the walk without a throw, and files already
        // found stay in the list.
        if (ec) return;
        std::string name = it->path().filename().string();
        std::error_code statusError;
        if (it->is_directory(statusError)) {
            // Must come before the next increment, which would enter the folder. Dot folders are
            // not descended into, though the starting folder may be one, and dot files are still
            // matched.
            if (!name.empty() && name[0] == '.') it.disable_recursion_pending();
            continue;
        }
        if (it->is_regular_file(statusError) && globMatches(name, glob))
            list.push_back(canonicalOrSelf(it->path()));
    }
}
