#pragma once
// Missing translations of a catalogue filled by the AI chat service: the entries that need work go out in
// batches of 50 as a PO fragment; each proposal that comes back is checked for its placeholders and trailing
// white space and merged with a comment for the reviewer.
#include "morvex/po_file.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct AiWorkItem {
    std::string key;
    bool hasPlural = false;
    size_t formCount = 1;
    std::string msgctxt;
    std::string msgid;
    std::string msgidPlural;
    std::vector<std::string> extractedComments;
    // The checked format flags ("c-format", "python-format", "sh-format") of the PO entry and of the template's
    // entry: msgfmt -c checks the directives of every form against them.
    std::vector<std::string> formatFlags;
    // For a plural entry, by form: whether the catalogue's plural formula picks the form for many counts, so that
    // msgfmt -c wants all of msgid_plural's directives in it; empty when the formula does not read.
    std::vector<bool> oftenForms;
};

struct AiResult {
    uint32_t index = 0;
    std::string key;
    std::vector<std::string> msgstr;
    bool fuzzy = false;
};

struct PlaceholderVerdict {
    bool accepted;
    std::string reason;
};

// pot: the template merged into the file, whose entries' format flags the proposals are checked by as well.
void aiTranslateLanguage(PoFile& file, const std::string& key, const std::string& model, const std::string& language,
                         const PoFile* pot = nullptr);
std::string translationPrompt(const std::string& label, const std::string& name);
std::vector<AiWorkItem> collectUntranslated(const PoFile& file, const PoFile* pot = nullptr);
std::vector<std::vector<AiWorkItem>> makeBatches(const std::vector<AiWorkItem>& items);
std::string buildPoFragment(const std::vector<AiWorkItem>& batch);
std::string escapeFragmentText(const std::string& text);
std::vector<AiResult> parsePoFragment(const std::string& reply);
std::optional<uint32_t> findIndexComment(const std::vector<std::string>& comments);
std::vector<std::string> placeholdersOf(const std::string& text);
PlaceholderVerdict checkPlaceholders(const std::string& msgid, const std::vector<std::string>& forms);
// Whether the catalogue can hold the forms as the item's translation, their escapes already read: valid UTF-8
// without NUL or 0x04, a leading line feed exactly when the msgid has one, and under each format flag of the item
// the directives of the msgid: the same printf arguments by position and type, the same Python arguments by name
// or position and type, the same shell variables. A plural entry's forms are held to msgid_plural as msgfmt -c
// holds them: a form the plural formula picks for few counts may leave arguments out. msgfmt -c refuses the file
// otherwise.
PlaceholderVerdict checkCatalogueCanHold(const AiWorkItem& item, const std::vector<std::string>& forms);
// The arguments that a text's directives take under a format flag, in a form that compares equal exactly when
// msgfmt -c takes one text for the other; none when the text is no valid format string of that kind.
std::optional<std::vector<std::string>> formatArguments(const std::string& flag, const std::string& text);
// By form, whether the catalogue's plural formula (its header's Plural-Forms) picks the form for at least 5 of the
// counts 0 to 1000, as msgfmt -c judges; empty when the formula does not read or gives a form out of range.
std::vector<bool> oftenPluralForms(const PoFile& file);
void mergeAiResults(PoFile& file, const std::vector<AiWorkItem>& batch, const std::vector<AiResult>& results);
void setEntryForms(PoFile& file, const std::string& key, const std::vector<std::string>& forms);
void setEntryFuzzy(PoFile& file, const std::string& key, bool fuzzy);
void addTranslatorComment(PoFile& file, const std::string& key, const std::string& comment);
