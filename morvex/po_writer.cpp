// The PO writer (a fixed layout, one line per value), the POT merge and the atomic save of catalogue files.
#include "morvex/output_registry.h"
#include "morvex/po_file.h"
#include "pocatalog/po_catalog.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <unordered_set>

namespace fs = std::filesystem;

namespace {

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
    for (size_t i = 0; i < lines.size(); ++i)
        if (startsWith(lines[i], "Language-Team:")) {
            lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(i) + 1, languageLine);
            return lines;
        }
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(std::min<size_t>(5, lines.size())), languageLine);
    return lines;
}

}  // namespace

std::string quotePoString(const std::string& text) { return "\"" + poEscape(text) + "\""; }

void writePoEntry(std::string& out, const PoEntry& entry) {
    commentLines(out, "# ", entry.translatorComments);
    commentLines(out, "#. ", entry.extractedComments);
    commentLines(out, "#: ", entry.references);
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
            out += "msgstr[0] \"\"\nmsgstr[1] \"\"\n";
        } else {
            for (size_t i = 0; i < entry.msgstr.size(); ++i)
                out += "msgstr[" + std::to_string(i) + "] " + quotePoString(entry.msgstr[i]) + "\n";
        }
    } else {
        out += "msgstr " + quotePoString(entry.msgstr.empty() ? std::string() : entry.msgstr[0]) + "\n";
    }
    out += "\n";
}

std::string writePo(const PoFile& file) {
    std::string out;
    for (const std::string& line : file.headerComments) out += line + "\n";
    out += "msgid \"\"\nmsgstr \"\"\n";
    for (const std::string& line : headerLines(file)) out += quotePoString(line) + "\n";
    out += "\n";
    for (const std::string& key : file.keyOrder) {
        auto found = file.entries.find(key);
        if (found != file.entries.end()) writePoEntry(out, found->second);
    }
    if (file.keyOrder.size() != file.entries.size()) {
        std::unordered_set<std::string> written(file.keyOrder.begin(), file.keyOrder.end());
        for (const auto& [key, entry] : file.entries)
            if (!written.count(key)) writePoEntry(out, entry);
    }
    // The obsolete entries and trailing comments as read, without empty lines at either end or twice in a row.
    bool lastWasEmpty = true;
    size_t end = file.keptAtEnd.size();
    while (end > 0 && file.keptAtEnd[end - 1].empty()) --end;
    for (size_t i = 0; i < end; ++i) {
        const std::string& line = file.keptAtEnd[i];
        if (line.empty() && lastWasEmpty) continue;
        out += line + "\n";
        lastWasEmpty = line.empty();
    }
    return out;
}

bool mergePot(const PoFile& pot, PoFile& po, bool withExtractedComments, bool withReferences, bool /*unused*/) {
    for (const std::string& key : pot.keyOrder) {
        if (po.entries.count(key)) continue;
        auto source = pot.entries.find(key);
        if (source == pot.entries.end()) continue;
        PoEntry entry;
        entry.msgctxt = source->second.msgctxt;
        entry.msgid = source->second.msgid;
        entry.msgidPlural = source->second.msgidPlural;
        if (withExtractedComments) entry.extractedComments = source->second.extractedComments;
        if (withReferences) entry.references = source->second.references;
        po.keyOrder.push_back(key);
        po.entries.emplace(key, std::move(entry));
    }
    return true;
}

void saveAtomically(const std::string& target, const std::string& bytes) {
    fs::path parent = fs::path(target).parent_path();
    if (!parent.empty()) fs::create_directories(parent);
    std::string temporary = target + ".tmp";
    // A stale temporary file, or a link planted in its place, is removed itself; the new one is made afresh and
    // never through a link.
    ::unlink(temporary.c_str());
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) throw std::runtime_error("Failed to open temp file: " + temporary);
    bool written = writeAllBytes(fd, bytes) && ::fsync(fd) == 0;
    if (::close(fd) != 0) written = false;
    if (!written) throw std::runtime_error("Failed to write temp file: " + temporary);
    // rename replaces an existing target in one step, so there is no moment without the file.
    if (::rename(temporary.c_str(), target.c_str()) != 0)
        throw std::runtime_error("Rename failed to " + target + ": " + std::strerror(errno));
}
