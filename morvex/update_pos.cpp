#include "morvex/update_pos.h"

#include "common/utf8_check.h"

#include "morvex/ai_translation.h"
#include "morvex/api_key.h"
#include "morvex/language_tags.h"
#include "morvex/output_registry.h"
#include "morvex/po_file.h"
#include "morvex/text_utils.h"
#include "morvex/translation_folders.h"
#include "pocatalog/po_catalog.h"

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <unordered_map>

namespace fs = std::filesystem;

namespace {

// Reads and parses a catalogue file; false when it cannot be read (unreadable set) or parsed.
bool readCatalogue(const fs::path& path, PoFile& file, bool& unreadable) {
    std::string text;
    unreadable = !readWholeFile(path, text);
    if (unreadable) return false;
    try {
        parsePo(file, text);
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

// Whether every text of the entries is UTF-8.
bool isPoFileUtf8(const PoFile& file) {
    for (const auto& [key, entry] : file.entries) {
        if (!isWellFormedUtf8(entry.msgctxt) || !isWellFormedUtf8(entry.msgid) || !isWellFormedUtf8(entry.msgidPlural))
            return false;
        for (const std::string& form : entry.msgstr)
            if (!isWellFormedUtf8(form)) return false;
    }
    return true;
}

// A byte below 0x20, or 0x7F, would break the header line that carries the key.
bool holdsControlCharacter(const std::string& key) {
    for (char c : key)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return true;
    return false;
}

// Runs one step of a file's update; an exception is reported on standard error ("error: " for runtime errors,
// file-system errors included, else "fatal: "), and the answer is false.
template <class Step>
bool reportedStep(const std::string& apiKey, Step&& step) {
    try {
        step();
        return true;
    } catch (const std::runtime_error& e) {
        std::cerr << "error: " << maskApiKey(e.what(), apiKey) << "\n";
    } catch (const std::exception& e) {
        std::cerr << "fatal: " << maskApiKey(e.what(), apiKey) << "\n";
    } catch (...) {
        std::cerr << "fatal: unknown exception\n";
    }
    return false;
}

bool holdsNonAscii(const std::string& text) {
    return std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

// Each entry's lines as the writer writes them, by key.
std::unordered_map<std::string, std::string> writtenEntries(const PoFile& file) {
    std::unordered_map<std::string, std::string> written;
    for (const auto& [key, entry] : file.entries) writePoEntry(written[key], entry);
    return written;
}

// Whether an entry that is new or changed since before holds UTF-8 text beyond ASCII (an obsolete entry of the
// file's own charset that the merge brings back does not count).
bool addsUtf8Text(const PoFile& file, const std::unordered_map<std::string, std::string>& before) {
    for (const auto& [key, entry] : file.entries) {
        std::string written;
        writePoEntry(written, entry);
        if (!holdsNonAscii(written) || !isWellFormedUtf8(written)) continue;
        auto old = before.find(key);
        if (old == before.end() || old->second != written) return true;
    }
    return false;
}

// The charset refusal's text, after "error: ".
std::string charsetRefusal(const fs::path& path, const std::string& charset) {
    return path.string() + ": its header names the charset " + charset +
           "; only UTF-8 catalogues are updated (msgconv -t UTF-8 converts it)";
}

// Merges the POT into one PO file, lets the service translate it, and saves it (and its MO). A file that cannot be
// read, parsed or saved, or that is refused for its charset, is reported and left as it was (unless only its MO
// could not be saved); when the translation fails, the merge is saved without its proposals. failed: any of
// these happened.
void updateOne(const fs::path& path, const PoFile& pot, MergeOptions options, const std::string& apiKey,
               bool createMo, int& updated, bool& failed) {
    PoFile po;
    bool unreadable = false;
    if (!readCatalogue(path, po, unreadable)) {
        std::cerr << maskApiKey((unreadable ? "Cannot read " : "Failed to parse ") + path.string(), apiKey) << "\n";
        failed = true;
        return;
    }
    // The template's texts are UTF-8: merged into a file in another charset they would leave it in two. Such a
    // file is left as it is (unless it is UTF-8 already, only labelled otherwise).
    const std::string charset = catalogueCharset(po.header.msgstr.empty() ? std::string() : po.header.msgstr[0]);
    if (!charsetReadsAsIs(charset) && !isPoFileUtf8(po)) {
        std::cerr << maskApiKey("error: " + charsetRefusal(path, charset), apiKey) << "\n";
        failed = true;
        return;
    }
    // A file labelled with another charset (or the template's "CHARSET") that gains UTF-8 texts must say so.
    const std::string label = lowerAscii(charset);
    const bool labelledOtherwise = !charset.empty() && label != "utf-8" && label != "utf8";
    std::unordered_map<std::string, std::string> before;
    if (labelledOtherwise) before = writtenEntries(po);
    size_t entriesBefore = po.entries.size();
    if (!mergePot(pot, po, options.extractedComments, options.references, options.unused)) {
        std::cerr << maskApiKey("Merge failed for " + path.string(), apiKey) << "\n";
        failed = true;
        return;
    }
    // No message shows the key, whatever a file name or a service's reply holds.
    std::cout << maskApiKey('"' + path.filename().string() + "\": ", apiKey) << po.entries.size() - entriesBefore
              << " new strings added" << std::endl;
    if (!apiKey.empty()) {
        std::string languageText = languageLabel(normalizeLanguageTag(cleanLanguageTag(po.language)));
        std::cout << maskApiKey("Translation of language : " + languageText, apiKey) << std::endl;
        // Translated on a copy: a failed run keeps the merge, with none of its proposals.
        PoFile translated = po;
        if (reportedStep(apiKey, [&] { aiTranslateLanguage(translated, apiKey, "gpt-4o-mini", po.language, &pot); }))
            po = std::move(translated);
        else
            failed = true;
    }
    const bool saved = reportedStep(apiKey, [&] {
        std::string poText = writePo(po);
        if (labelledOtherwise && addsUtf8Text(po, before)) {
            if (!isWellFormedUtf8(poText)) throw std::runtime_error(charsetRefusal(path, charset));
            po.header.msgstr[0] = withCatalogueCharset(po.header.msgstr[0], "UTF-8");
            poText = writePo(po);
        }
        saveAtomically(path.string(), poText);
        ++updated;
        if (createMo) saveAtomically(fs::path(path).replace_extension(".mo").string(), compileMo(po));
    });
    failed = failed || !saved;
}

}  // namespace

bool matchesLanguageFilter(const std::optional<std::vector<std::string>>& languageFilter, const std::string& path) {
    if (!languageFilter) return true;
    std::string name = lowerAscii(fs::path(path).filename().string());
    for (const std::string& item : *languageFilter) {
        std::string language = lowerAscii(item);
        if (name == language + ".po" || name.find("_" + language + ".po") != std::string::npos) return true;
    }
    return false;
}

int updatePos(const std::string& folder, const std::optional<std::vector<std::string>>& languageFilter,
              MergeOptions mergeOptions, const std::string& apiKeyReference, bool createMo) {
    std::vector<fs::path> pots, pos;
    if (!listCatalogueFiles(folder, pots, pos)) {
        std::cerr << "Cannot read " << folder << "\n";
        return 1;
    }
    if (pots.empty()) {
        std::cerr << "No .pot found in folder\n";
        return 1;
    }
    fs::path potPath = choosePotFile(pots);
    PoFile pot;
    bool unreadable = false;
    if (!readCatalogue(potPath, pot, unreadable)) {
        if (unreadable) std::cerr << "Cannot read " << potPath.string() << "\n";
        else std::cerr << "Failed to parse POT\n";
        return 1;
    }
    std::string apiKey = apiKeyReference.empty() ? std::string() : resolveApiKey(apiKeyReference);
    if (holdsControlCharacter(apiKey)) {
        std::cerr << "\xE2\x9D\x8C The key of --use-openAI-apikey holds a control character\n";
        return 1;
    }
    int updated = 0;
    bool anyFailed = false;
    for (const fs::path& path : pos) {
        if (!matchesLanguageFilter(languageFilter, path.string())) continue;
        bool failed = false;
        updateOne(path, pot, mergeOptions, apiKey, createMo, updated, failed);
        anyFailed = anyFailed || failed;
    }
    std::cout << "Updated " << updated << " PO files using " << potPath.string() << "\n";
    // The other files were still updated; a file that could not be read, translated or written makes the run fail.
    return anyFailed ? 1 : 0;
}
