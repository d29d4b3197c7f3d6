#include "vm/translation_builtins.h"
#include "common/files/file_layer.h"

#include <fstream>

#include "common/gcc_false_positives.h"
#include "vm/virtual_machine.h"

TranslationState& translation_catalogue() {
    static TranslationState state;  // made at first use, destroyed with the library in reverse member order
    return state;
}

std::string lookupAndRecord(const std::string& msgid) {
    TranslationState& state = translation_catalogue();
    std::lock_guard<std::mutex> hold(state.translationLock);
    std::string translated = state.translationCatalogue.translate(msgid);
    if (translated == msgid) state.missingTranslations.insert(msgid);
    return translated;
}

namespace {
// One pass: every "%N" replaced by the argument, the scan resuming right after each inserted text. The size is
// known before the text is built, so a result past the limit is refused before it takes the memory.
void replaceToken(std::string& text, size_t number, const std::string& argument, size_t limit, const char* operation) {
    // GCC 12's -Wrestrict is a false positive on this std::string concatenation (GCC bugs 105329, 105651).
    ZEV_RESTRICT_FALSE_POSITIVE_BEGIN
    const std::string token = "%" + std::to_string(number);
    ZEV_RESTRICT_FALSE_POSITIVE_END
    uint64_t occurrences = 0;
    for (size_t at = text.find(token); at != std::string::npos; at = text.find(token, at + token.size())) ++occurrences;
    if (occurrences == 0) return;
    const uint64_t size = text.size() - occurrences * token.size() + occurrences * argument.size();
    if (size > limit) VirtualMachine::throwTextTooLong(operation, limit);
    std::string out;
    out.reserve(size);
    size_t done = 0;
    for (size_t at = text.find(token); at != std::string::npos; at = text.find(token, done)) {
        out.append(text, done, at - done);
        out += argument;
        done = at + token.size();
    }
    out.append(text, done, std::string::npos);
    text = std::move(out);
}
}  // namespace

std::string substitutePlaceholders(std::string text, const std::vector<std::string>& arguments, size_t limit,
                                   const char* operation) {
    const size_t count = std::min<size_t>(arguments.size(), 99);
    for (size_t number = count; number >= 1; --number)
        replaceToken(text, number, arguments[number - 1], limit, operation);
    return text;
}

std::string substituteArguments(std::string text, const std::vector<std::string>& arguments, const char* operation) {
    const size_t count = std::min<size_t>(arguments.size(), 9);
    for (size_t number = 1; number <= count; ++number)
        replaceToken(text, number, arguments[number - 1], defaultTextLimit, operation);
    return text;
}

void clearTranslations() {
    TranslationState& state = translation_catalogue();
    std::lock_guard<std::mutex> hold(state.translationLock);
    state.translationCatalogue.clear();
    state.missingTranslations.clear();
}

bool loadTranslationBytes(std::string content, std::string* refusal) {
    TranslationState& state = translation_catalogue();
    std::lock_guard<std::mutex> hold(state.translationLock);
    const bool loaded = state.translationCatalogue.loadBytes(std::move(content));
    if (refusal != nullptr) *refusal = state.translationCatalogue.loadError;
    return loaded;
}

bool loadTranslationFile(const std::string& path, std::string* refusal) {
    TranslationState& state = translation_catalogue();
    std::lock_guard<std::mutex> hold(state.translationLock);
    const bool loaded = state.translationCatalogue.load(path);
    if (refusal != nullptr) {
        const PoCatalog& catalogue = state.translationCatalogue;
        // A file that is there and cannot be read says why, after the words of a path that loaded nothing.
        *refusal = catalogue.readFailure.empty() ? catalogue.loadError
                                                 : failedPathReason(path) + ": " + catalogue.readFailure;
    }
    return loaded;
}

TextLoad loadTranslationText(const std::string& text, std::string* refusal) {
    if (isReadableFile(text)) return loadTranslationFile(text, refusal) ? TextLoad::loaded : TextLoad::fileFailed;
    if (isCataloguePath(text)) return TextLoad::noCatalogue;
    TranslationState& state = translation_catalogue();
    std::lock_guard<std::mutex> hold(state.translationLock);
    const bool loaded = state.translationCatalogue.loadBytes(text);
    if (refusal != nullptr) *refusal = state.translationCatalogue.loadError;
    if (!loaded) return TextLoad::contentFailed;
    return state.translationCatalogue.loadedEntries == 0 ? TextLoad::noCatalogue : TextLoad::loaded;
}

bool isReadableFile(const std::string& path) {
    if (path.empty()) return false;
    // Without blocking: a FIFO at the name is no readable catalogue.
    files::Descriptor probe;
    return !files::openForReading(path, probe);
}

void stripByteOrderMark(std::string& text) {
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
}

std::unordered_set<std::string> takeMissingTranslations() {
    TranslationState& state = translation_catalogue();
    std::unordered_set<std::string> taken;
    std::lock_guard<std::mutex> hold(state.translationLock);
    taken.swap(state.missingTranslations);
    return taken;
}

void restoreMissingTranslations(const std::unordered_set<std::string>& msgids) {
    if (msgids.empty()) return;
    TranslationState& state = translation_catalogue();
    std::lock_guard<std::mutex> hold(state.translationLock);
    state.missingTranslations.insert(msgids.begin(), msgids.end());
}

bool writePotUpdate(const std::string& path, const std::unordered_set<std::string>& msgids, std::string* reason) {
    bool saved = false;
    try {
        PoCatalog pot;
        // A missing file starts empty; one that is there but cannot be read (no right to, past the limit, no
        // regular file) or is refused (a charset that does not convert) is kept as it is rather than rewritten
        // without its entries.
        const bool refused = !pot.load(path) && (!pot.loadError.empty() || !pot.readFailure.empty());
        if (!pot.readFailure.empty() && reason != nullptr) *reason = path + ": " + pot.readFailure;
        for (const std::string& msgid : msgids) pot.add(msgid);
        saved = !refused && pot.savePot(path);
    } catch (...) {
        restoreMissingTranslations(msgids);
        throw;
    }
    if (!saved) restoreMissingTranslations(msgids);
    return saved;
}
