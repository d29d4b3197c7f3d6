// The PO writer (a fixed layout, one line per value), the POT merge and the atomic save of catalogue files.
#include "common/gcc_false_positives.h"
#include "common/files/file_layer.h"
#include "morvex/output_registry.h"
#include "morvex/po_file.h"
#include "morvex/text_utils.h"
#include "pocatalog/po_catalog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

namespace fs = std::filesystem;

namespace {

// Used by headerLines when the header has no text in form 0. Each item ends in a line feed because
// writePo quotes item by item and poHeaderText simply joins them. There is no Language item:
// headerLines puts one behind Language-Team when the catalogue has a language.
const char* const defaultHeaderLines[] = {
    "Project-Id-Version: Morvex i18n\n",
    "POT-Creation-Date: \n",
    "PO-Revision-Date: \n",
    "Last-Translator: \n",
    "Language-Team: \n",
    "MIME-Version: 1.0\n",
    "Content-Type: text/plain; charset=UTF-8\n",
    "Content-Transfer-Encoding: 8bit\n",
    "Plural-Forms: nplurals=2; plural=(n != 1);\n",
    "X-Generator: Poedit 3.6\n",
};

bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// One comment line per piece of text: a line feed inside would otherwise start a line that is no comment.
void commentLines(std::string& out, const char* marker, const std::string& text) {
    size_t pos = 0;
    while (true) {
        // The loop runs at least once, so an empty text still gives one line with the bare marker.
        // "a\nb" with the marker "# " gives "# a" and "# b"; a text that ends in a line feed gives
        // a bare marker line last.
        size_t end = text.find('\n', pos);
        out += marker;
        out.append(text, pos, end == std::string::npos ? std::string::npos : end - pos);
        out += '\n';
        if (end == std::string::npos) break;
        pos = end + 1;
    }
}

void commentLines(std::string& out, const char* marker, const std::vector<std::string>& texts) {
    for (const std::string& text : texts) commentLines(out, marker, text);
}

// Splits form 0 of the header into pieces that each end in a line feed, then makes the Language
// line agree with file.language. An empty language leaves the pieces as they are.
std::vector<std::string> headerLines(const PoFile& file) {
    std::vector<std::string> lines;
    const std::string form0 = file.header.msgstr.empty() ? std::string() : file.header.msgstr[0];
    if (form0.empty()) {
        lines.assign(std::begin(defaultHeaderLines), std::end(defaultHeaderLines));
    } else {
        size_t pos = 0;
        while (pos < form0.size()) {
            size_t end = form0.find('\n', pos);
            if (end == std::string::npos) {
                std::string last = form0.substr(pos);
                // Only a last piece without a line feed loses its carriage return here, and it
                // gets the line feed that the other pieces already have.
                if (!last.empty() && last.back() == '\r') last.pop_back();
                lines.push_back(last + "\n");
                break;
            }
            lines.push_back(form0.substr(pos, end + 1 - pos));
            pos = end + 1;
        }
    }
    if (file.language.empty()) return lines;
    std::string languageLine = "Language: " + file.language + "\n";
    for (std::string& line : lines)
        if (startsWith(line, "Language:")) {
            line = languageLine;
            return lines;
        }
    // No Language line to replace, so a new one goes right behind Language-Team. The insertion
    // shifts the vector, which is harmless because the function returns at once.
    for (size_t i = 0; i < lines.size(); ++i)
        if (startsWith(lines[i], "Language-Team:")) {
            lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(i) + 1, languageLine);
            return lines;
        }
    // Reached only with a header text of the file's own, since the default lines contain
    // Language-Team. With three lines the new one goes to index 3, the end; with eight it goes to
    // index 5.
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(std::min<size_t>(5, lines.size())), languageLine);
    return lines;
}

// One obsolete entry among the lines kept at the end: the lines [begin, end) and the entry they hold.
struct ObsoleteEntry {
    // Indexes into the vector given to obsoleteEntries. They hold only while that vector keeps its
    // lines in place, so mergePot marks lines first and removes them afterwards.
    size_t begin;
    size_t end;
    PoEntry entry;
};

// The line as it read before the entry became obsolete: "#~ msgid" as "msgid", "#~| msgid" as "#| msgid".
std::string activeForm(const std::string& line) {
    if (!startsWith(line, "#~")) return line;
    if (line.size() > 2 && line[2] == '|') return std::string(line).erase(1, 1);  // the '~' dropped
    // "#~ msgid" loses three characters and "#~msgid" two; "#~" alone becomes an empty line.
    return line.substr(line.size() > 2 && line[2] == ' ' ? 3 : 2);
}

// Turns the lines back into active PO text and lets parsePo read them, so obsolete entries follow
// the same rules for escapes, comments and plural forms as live ones.
void addObsoleteEntry(const std::vector<std::string>& lines, size_t begin, size_t end,
                      std::vector<ObsoleteEntry>& found) {
    std::string text;
    for (size_t i = begin; i < end; ++i) text += activeForm(lines[i]) + "\n";
    PoFile unit;
    try {
        parsePo(unit, text);
    } catch (const std::exception&) {
        return;  // not readable as an entry: it stays as it is
    }
    // A range that gives no entry, such as one of comments alone, or more than one is not
    // recorded. mergePot then never marks its lines, and they stay among the kept ones.
    if (unit.keyOrder.size() == 1) found.push_back({begin, end, std::move(unit.entries.begin()->second)});
}

// The obsolete entries of the kept lines. An entry ends at an empty line or where the next one's msgctxt or
// msgid follows its msgstr; comment lines after its last "#~" line belong to the next one.
std::vector<ObsoleteEntry> obsoleteEntries(const std::vector<std::string>& lines) {
    std::vector<ObsoleteEntry> found;
    constexpr size_t none = std::string::npos;
    size_t begin = none, lastObsolete = none;
    bool sawMsgstr = false;
    // Ends the open range before the index end and resets the state for the next one. Without an
    // open range it only resets, so several empty lines in a row do no harm.
    auto close = [&](size_t end) {
        if (begin != none && end > begin) addObsoleteEntry(lines, begin, end, found);
        begin = none;
        sawMsgstr = false;
    };
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (line.empty()) {
            close(i);
            continue;
        }
        // A plain comment line may open the range too, which is how the comments in front of an
        // obsolete entry come back with it.
        if (begin == none) begin = i;
        if (!startsWith(line, "#~")) continue;
        std::string active = trimWhitespace(activeForm(line));
        bool startsEntry = startsWith(active, "msgctxt") || (startsWith(active, "msgid") && !startsWith(active, "msgid_plural"));
        // A msgid right after a msgctxt belongs to the same entry; only a msgstr seen before makes
        // it the start of another one.
        if (startsEntry && sawMsgstr) {
            // Take msgid at index 0, msgstr at 1, a comment at 2 and the next msgid at 3. At index
            // 3 lastObsolete is 1, so the split is 2: the first entry is [0, 2) and the comment
            // opens the second.
            size_t split = lastObsolete + 1;
            close(split);
            begin = split;
        }
        if (startsWith(active, "msgstr")) sawMsgstr = true;
        lastObsolete = i;
    }
    close(lines.size());
    return found;
}

}  // namespace

// GCC 12's -Wrestrict is a false positive on this std::string concatenation (GCC bugs 105329, 105651).
ZEV_RESTRICT_FALSE_POSITIVE_BEGIN
std::string quotePoString(const std::string& text) { return "\"" + poEscape(text) + "\""; }
ZEV_RESTRICT_FALSE_POSITIVE_END

std::string poHeaderText(const PoFile& file) {
    std::string text;
    for (const std::string& line : headerLines(file)) text += line;
    return text;
}

// Appends one entry and the empty line that ends it. The comment kinds come in a fixed order in
// front of the keywords, since the reader attaches comments to the msgctxt or msgid that follows.
void writePoEntry(std::string& out, const PoEntry& entry, size_t pluralForms) {
    commentLines(out, "# ", entry.translatorComments);
    commentLines(out, "#. ", entry.extractedComments);
    commentLines(out, "#: ", entry.references);
    // All flag items are joined into one line. The flags {"c-format"} with fuzzy set give "#,
    // c-format, fuzzy"; an item that already contains "fuzzy" prevents a second one. Clearing the
    // fuzzy member alone does not take such an item out.
    if (entry.fuzzy || !entry.flags.empty()) {
        std::string line;
        bool hasFuzzy = false;
        for (size_t i = 0; i < entry.flags.size(); ++i) {
            if (i > 0) line += ", ";
            line += entry.flags[i];
            if (entry.flags[i].find("fuzzy") != std::string::npos) hasFuzzy = true;
        }
        if (entry.fuzzy && !hasFuzzy) line += entry.flags.empty() ? "fuzzy" : ", fuzzy";
        commentLines(out, "#, ", line);
    }
    commentLines(out, "#| ", entry.previous);
    if (!entry.msgctxt.empty()) out += "msgctxt " + quotePoString(entry.msgctxt) + "\n";
    out += "msgid " + quotePoString(entry.msgid) + "\n";
    if (!entry.msgidPlural.empty()) {
        out += "msgid_plural " + quotePoString(entry.msgidPlural) + "\n";
        if (entry.msgstr.empty()) {
            for (size_t i = 0; i < pluralForms; ++i) out += "msgstr[" + std::to_string(i) + "] \"\"\n";
        } else {
            for (size_t i = 0; i < entry.msgstr.size(); ++i)
                out += "msgstr[" + std::to_string(i) + "] " + quotePoString(entry.msgstr[i]) + "\n";
        }
    } else {
        // Without a msgid_plural only form 0 is written, even if msgstr holds more forms.
        out += "msgstr " + quotePoString(entry.msgstr.empty() ? std::string() : entry.msgstr[0]) + "\n";
    }
    out += "\n";
}

std::string writePo(const PoFile& file) {
    std::string out;
    for (const std::string& line : file.headerComments) out += line + "\n";
    // The header entry is written even for an empty catalogue. Its msgstr starts empty, and each
    // header line follows as a quoted continuation line.
    out += "msgid \"\"\nmsgstr \"\"\n";
    for (const std::string& line : headerLines(file)) out += quotePoString(line) + "\n";
    out += "\n";
    // Read once from the header for entries that have no forms yet. A catalogue without a header
    // gets 2, which agrees with the Plural-Forms of the default lines.
    size_t pluralForms = pluralFormCount(file);
    for (const std::string& key : file.keyOrder) {
        auto found = file.entries.find(key);
        if (found != file.entries.end()) writePoEntry(out, found->second, pluralForms);
    }
    // Different sizes mean that the order and the map have come apart. Entries whose key is not in
    // keyOrder are then written last, in the map's own order, instead of being lost.
    if (file.keyOrder.size() != file.entries.size()) {
        std::unordered_set<std::string> written(file.keyOrder.begin(), file.keyOrder.end());
        for (const auto& [key, entry] : file.entries)
            if (!written.count(key)) writePoEntry(out, entry, pluralForms);
    }
    // The obsolete entries and trailing comments as read, without empty lines at either end or twice in a row.
    bool lastWasEmpty = true;
    size_t end = file.keptAtEnd.size();
    while (end > 0 && file.keptAtEnd[end - 1].empty()) --end;
    // lastWasEmpty starts as true because the header or the last entry has just written an empty
    // line.
    for (size_t i = 0; i < end; ++i) {
        const std::string& line = file.keptAtEnd[i];
        if (line.empty() && lastWasEmpty) continue;
        out += line + "\n";
        lastWasEmpty = line.empty();
    }
    return out;
}

bool mergePot(const PoFile& pot, PoFile& po, bool withExtractedComments, bool withReferences, bool /*unused*/) {
    // An obsolete copy left beside the revived entry would define the message twice.
    std::vector<ObsoleteEntry> obsolete = obsoleteEntries(po.keptAtEnd);
    // A multimap, as the same message may be obsolete several times. The pointers lead into the
    // vector obsolete, which must not grow or shrink from here on.
    std::unordered_multimap<std::string, const ObsoleteEntry*> obsoleteByKey;
    for (const ObsoleteEntry& old : obsolete) obsoleteByKey.emplace(makeEntryKey(old.entry), &old);
    std::vector<bool> dropped(po.keptAtEnd.size(), false);
    for (const std::string& key : pot.keyOrder) {
        // The key includes the context, so the same msgid under another msgctxt counts as missing
        // and is added.
        if (po.entries.count(key)) continue;
        auto source = pot.entries.find(key);
        if (source == pot.entries.end()) continue;
        PoEntry entry;
        auto [first, last] = obsoleteByKey.equal_range(key);
        // equal_range promises no file order, so the smallest begin decides: the first copy wins,
        // as in the reader. The lines of all copies are marked, not just those of the one used.
        const ObsoleteEntry* earliest = nullptr;
        for (auto it = first; it != last; ++it) {
            const ObsoleteEntry& old = *it->second;
            if (!earliest || old.begin < earliest->begin) earliest = &old;
            std::fill(dropped.begin() + static_cast<std::ptrdiff_t>(old.begin),
                      dropped.begin() + static_cast<std::ptrdiff_t>(old.end), true);
        }
        if (earliest) entry = earliest->entry;  // its translation, comments and flags, as msgmerge keeps them
        // A revived entry can get a new msgidPlural here while its old msgstr forms stay. The
        // POT's msgstr, flags and translator comments are not taken over.
        entry.msgctxt = source->second.msgctxt;
        entry.msgid = source->second.msgid;
        entry.msgidPlural = source->second.msgidPlural;
        if (withExtractedComments) entry.extractedComments = source->second.extractedComments;
        if (withReferences) entry.references = source->second.references;
        // The order and the map must grow together; writePo compares their sizes.
        po.keyOrder.push_back(key);
        po.entries.emplace(key, std::move(entry));
    }
    // Removal waits until all keys are done, because the marks and ranges use the old indexes.
    // Empty lines around removed entries may remain, and writePo folds them.
    if (std::find(dropped.begin(), dropped.end(), true) != dropped.end()) {
        std::vector<std::string> kept;
        for (size_t i = 0; i < po.keptAtEnd.size(); ++i)
            if (!dropped[i]) kept.push_back(std::move(po.keptAtEnd[i]));
        po.keptAtEnd = std::move(kept);
    }
    return true;
}

void saveAtomically(const std::string& target, const std::string& bytes) {
    // A link stays a link: the file it leads to is the one replaced. rename replaces it in one step, so there is
    // no moment without the file.
    const files::ReplaceOptions options{true, true};
    std::string real = target;
    struct stat status {};
    // lstat looks at the link itself, where stat would follow it. If the name does not exist yet
    // or the link cannot be resolved, real stays the target as given.
    if (::lstat(target.c_str(), &status) == 0 && S_ISLNK(status.st_mode)) {
        std::error_code ec;
        fs::path resolved = fs::weakly_canonical(target, ec);
        if (!ec) real = resolved.string();
    }
    fs::path parent = fs::path(real).parent_path();
    if (!parent.empty()) fs::create_directories(parent);
    const std::string folder = parent.empty() ? std::string() : parent.string() + "/";
    files::ReplacingFile file;
    files::Failure failed = file.begin(real, options);
    // Must come before the general test below, which would report this refusal as a temporary file
    // that could not be opened.
    if (failed.step == files::Failure::notRegular)
        throw std::runtime_error("Rename failed to " + target + ": " + failed.reason());
    if (failed) throw std::runtime_error("Failed to open temp file: " + folder + file.temporaryName());
    if ((failed = file.write(bytes))) throw std::runtime_error("Failed to write temp file: " + folder + file.temporaryName());
    const std::string temporary = folder + file.temporaryName();
    // A failed commit gets the rename message with its reason only if the rename step failed;
    // other steps count as a failed write.
    if ((failed = file.commit())) {
        if (failed.step == files::Failure::rename)
            throw std::runtime_error("Rename failed to " + target + ": " + failed.reason());
        throw std::runtime_error("Failed to write temp file: " + temporary);
    }
}

