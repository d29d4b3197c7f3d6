#pragma once
// The process-wide translation state and the work shared by the FileMaker functions _, _n,
// ZEV_Load_TranslationPO, ZEV_Clear_Translation, ZEV_UpdatePOT and the opcodes ZEV_TR to ZEV_LOADPO.
// Only translationLock guards the catalogue and the recorded msgids; it is never held across file work.
#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "pocatalog/po_catalog.h"

struct TranslationState {
    std::mutex translationLock;  // plain: never taken twice by one caller, no other lock taken under it
    PoCatalog translationCatalogue;
    std::unordered_set<std::string> missingTranslations;  // msgids looked up without a translation
};

TranslationState& translation_catalogue();

// The translation of msgid; a msgid that answers itself is recorded for the next POT update.
std::string lookupAndRecord(const std::string& msgid);
// Count 1 chooses the singular, every other count the plural.
inline const std::string& pluralChoice(const std::string& singular, const std::string& plural, int64_t count) {
    return count == 1 ? singular : plural;
}
// The opcodes' placeholders: %N for N from the argument count (at most 99) down to 1. A result longer than
// limit bytes is refused (the text-limit error of `operation`) before it is built.
std::string substitutePlaceholders(std::string text, const std::vector<std::string>& arguments, size_t limit,
                                   const char* operation);
// The FileMaker functions' placeholders: %N for N from 1 up to the argument count (at most 9), within the
// language's text limit.
std::string substituteArguments(std::string text, const std::vector<std::string>& arguments, const char* operation);

// Empties the catalogue and the recorded msgids.
void clearTranslations();
// Merge into the catalogue, the lock held while it fills. When the catalogue refuses the content, refusal
// (if given) receives its reason; otherwise it is emptied.
bool loadTranslationBytes(std::string content, std::string* refusal = nullptr);
bool loadTranslationFile(const std::string& path, std::string* refusal = nullptr);
// True when a file of that name opens for reading.
bool isReadableFile(const std::string& path);
// Removes a leading UTF-8 byte-order mark.
void stripByteOrderMark(std::string& text);
// A text without a line break names a catalogue file; one with a line break is catalogue content.
inline bool isCataloguePath(const std::string& text) { return text.find_first_of("\r\n") == std::string::npos; }
// How a text handed to ZEV_Load_TranslationPO loaded.
enum class TextLoad {
    loaded,
    fileFailed,     // it named a readable file that did not load
    contentFailed,  // it held catalogue content that did not load
    noCatalogue,    // it names no readable file and holds no entry (nothing merged): a path that failed
};
// A text that names a readable file loads that file; a text without a line break names a file that is missing;
// any other text is catalogue content, and content without a single entry is a missing path too (one that ends
// in a line break, as a path from a field or a list does). refusal as for loadTranslationBytes.
TextLoad loadTranslationText(const std::string& text, std::string* refusal);
// The answer of a catalogue path that loaded nothing, the same from ZEV and from FileMaker.
inline std::string failedPathReason(const std::string& path) { return "failed to load PO from path: " + path; }
inline std::string failedPathText(const std::string& path) { return "ZEV_Load_TranslationPO: " + failedPathReason(path); }

// The recorded msgids taken out of the state (it is empty afterwards).
std::unordered_set<std::string> takeMissingTranslations();
// Puts msgids back after a failed update, so that a later one still writes them.
void restoreMissingTranslations(const std::unordered_set<std::string>& msgids);
// Loads the POT at path (a missing file reads as empty), adds msgids and saves it there. False when the save
// fails, or when a file there cannot be read or is refused (then reason, when given, says why and the file stays
// as it was); msgids are put back into the recorded set when it fails or raises.
bool writePotUpdate(const std::string& path, const std::unordered_set<std::string>& msgids,
                    std::string* reason = nullptr);
// The answer of a failed update: "ZEV_UpdatePOT: failed", with the reason when there is one.
inline std::string failedPotUpdateText(const std::string& reason) {
    return reason.empty() ? "ZEV_UpdatePOT: failed" : "ZEV_UpdatePOT: failed: " + reason;
}
