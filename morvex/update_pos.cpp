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

#include <filesystem>
#include <iostream>
#include <stdexcept>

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

// Merges the POT into one PO file and saves it (and its MO); a failure is reported and leaves the PO file as it
// was, unless only the MO could not be saved. saveFailed: the file (or its MO) could not be saved, or it was
// refused for its charset.
void updateOne(const fs::path& path, const PoFile& pot, MergeOptions options, const std::string& apiKey,
               bool createMo, int& updated, bool& saveFailed) {
    PoFile po;
    bool unreadable = false;
    if (!readCatalogue(path, po, unreadable)) {
        std::cerr << maskApiKey((unreadable ? "Cannot read " : "Failed to parse ") + path.string(), apiKey) << "\n";
        return;
    }
    // The template's texts are UTF-8: merged into a file in another charset they would leave it in two. Such a
    // file is left as it is (unless it is UTF-8 already, only labelled otherwise).
    const std::string charset = catalogueCharset(po.header.msgstr.empty() ? std::string() : po.header.msgstr[0]);
    if (!charsetReadsAsIs(charset) && !isPoFileUtf8(po)) {
        std::cerr << maskApiKey("error: " + path.string() + ": its header names the charset " + charset +
                                    "; only UTF-8 catalogues are updated (msgconv -t UTF-8 converts it)",
                                apiKey)
                  << "\n";
        saveFailed = true;  // left as it was, as a file that could not be saved: the run fails
        return;
    }
    size_t before = po.entries.size();
    if (!mergePot(pot, po, options.extractedComments, options.references, options.unused)) {
        std::cerr << maskApiKey("Merge failed for " + path.string(), apiKey) << "\n";
        return;
    }
    // No message shows the key, whatever a file name or a service's reply holds.
    std::cout << maskApiKey('"' + path.filename().string() + "\": ", apiKey) << po.entries.size() - before
              << " new strings added" << std::endl;
    try {
        if (!apiKey.empty()) {
            std::string label = languageLabel(normalizeLanguageTag(cleanLanguageTag(po.language)));
            std::cout << maskApiKey("Translation of language : " + label, apiKey) << std::endl;
            aiTranslateLanguage(po, apiKey, "gpt-4o-mini", po.language);
        }
        const std::string poText = writePo(po);
        saveFailed = true;  // until the saves below are done
        saveAtomically(path.string(), poText);
        ++updated;
        if (createMo) saveAtomically(fs::path(path).replace_extension(".mo").string(), compileMo(po));
        saveFailed = false;
    } catch (const std::runtime_error& e) {  // file-system errors included
        std::cerr << "error: " << maskApiKey(e.what(), apiKey) << "\n";
    } catch (const std::exception& e) {
        std::cerr << "fatal: " << maskApiKey(e.what(), apiKey) << "\n";
    } catch (...) {
        std::cerr << "fatal: unknown exception\n";
    }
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
    bool anySaveFailed = false;
    for (const fs::path& path : pos) {
        if (!matchesLanguageFilter(languageFilter, path.string())) continue;
        bool saveFailed = false;
        updateOne(path, pot, mergeOptions, apiKey, createMo, updated, saveFailed);
        anySaveFailed = anySaveFailed || saveFailed;
    }
    std::cout << "Updated " << updated << " PO files using " << potPath.string() << "\n";
    // The other files were still updated; a file that could not be written makes the run fail.
    return anySaveFailed ? 1 : 0;
}
