#include "pocatalog/po_catalog.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <vector>

namespace {

constexpr uint32_t moMagic = 0x950412de;
constexpr uint32_t moMagicSwapped = 0xde120495;
constexpr uint32_t moMaxStrings = 0x10000000;
// The language's text limit: no catalogue may hold more text than one script value can.
constexpr uint64_t moStringsLimit = uint64_t{1} << 30;
// Strings may share bytes (gettext shares none), but not so much that a small file fills the memory.
constexpr uint64_t moSharingFactor = 4;

const char* const potHeaderFields[] = {
    "Project-Id-Version: Morvex i18n", "POT-Creation-Date: ",  "PO-Revision-Date: ",
    "Last-Translator: ",               "Language-Team: ",      "MIME-Version: 1.0",
    "Content-Type: text/plain; charset=UTF-8", "Content-Transfer-Encoding: 8bit", "X-Generator: PoCatalog",
};

bool isPoWhitespace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::string trimLeft(const std::string& text) {
    size_t start = 0;
    while (start < text.size() && isPoWhitespace(text[start])) ++start;
    return text.substr(start);
}

void removeByteOrderMark(std::string& text) {
    if (text.size() >= 3 && static_cast<unsigned char>(text[0]) == 0xEF &&
        static_cast<unsigned char>(text[1]) == 0xBB && static_cast<unsigned char>(text[2]) == 0xBF)
        text.erase(0, 3);
}

std::string lowerAscii(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// Every read of MO bytes goes through here: offsets and lengths are checked against the size before use.
struct MoReader {
    const std::string& data;
    bool swapped = false;

    uint32_t wordAt(size_t offset) const {
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i)
            value |= static_cast<uint32_t>(static_cast<unsigned char>(data[offset + i])) << (8 * i);
        if (swapped)
            value = (value >> 24) | ((value >> 8) & 0xFF00) | ((value << 8) & 0xFF0000) | (value << 24);
        return value;
    }
    bool fits(uint64_t offset, uint64_t length) const {
        return offset <= data.size() && length <= data.size() - offset;
    }
    // A descriptor that points outside the data gives an empty string.
    std::string stringAt(uint64_t descriptorOffset) const {
        const uint64_t length = lengthAt(descriptorOffset);
        return length == 0 ? std::string() : data.substr(wordAt(descriptorOffset + 4), length);
    }
    // The length of the string a descriptor names; 0 when it points outside the data.
    uint64_t lengthAt(uint64_t descriptorOffset) const {
        if (!fits(descriptorOffset, 8)) return 0;
        uint32_t length = wordAt(descriptorOffset);
        uint32_t offset = wordAt(descriptorOffset + 4);
        return fits(offset, length) ? length : 0;
    }
};

void cutAtNul(std::string& text) {
    size_t nul = text.find('\0');
    if (nul != std::string::npos) text.erase(nul);
}

}  // namespace

void normalizeLineEndings(std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            out += '\n';
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            out += text[i];
        }
    }
    text.swap(out);
}

std::string poEscape(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '"': out += "\\\""; break;
        case '\r': out += "\\r"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        default: out += c;
        }
    }
    return out;
}

std::string poUnescape(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        char next = text[++i];
        switch (next) {
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        default: out += next;  // \" \' \\ and any other escaped character stand for themselves
        }
    }
    return out;
}

std::string poUnquote(const std::string& text) {
    std::string rest = trimLeft(text);
    if (rest.empty() || rest[0] != '"') return {};
    size_t last = rest.rfind('"');
    if (last == 0) return {};
    return poUnescape(rest.substr(1, last - 1));
}

PoCatalog::PoCatalog() : entries(8) { entries.max_load_factor(1.0f); }

void PoCatalog::merge(const std::string& msgid, const std::string& msgstr) {
    PotEntry& entry = entries[msgid];
    entry.msgid = msgid;
    entry.msgstr = msgstr;
}

bool PoCatalog::load(const std::string& path) {
    loadError.clear();
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    // istream::read turns a failing read (a folder, an I/O error) into a stream state instead of a throw.
    std::string content;
    char block[65536];
    while (in.read(block, sizeof block) || in.gcount() > 0) content.append(block, static_cast<size_t>(in.gcount()));
    if (in.bad()) return false;
    size_t dot = path.rfind('.');
    std::string extension = dot == std::string::npos ? std::string() : lowerAscii(path.substr(dot));
    if (extension == ".mo") return readMo(content);
    if (extension == ".po" || extension == ".pot") {
        removeByteOrderMark(content);
        normalizeLineEndings(content);
        return parsePoText(content);
    }
    return loadBytes(std::move(content));
}

bool PoCatalog::loadBytes(std::string content) {
    loadError.clear();
    if (content.size() >= 4) {
        uint32_t first = MoReader{content}.wordAt(0);
        if (first == moMagic || first == moMagicSwapped) return readMo(content);
    }
    removeByteOrderMark(content);
    normalizeLineEndings(content);
    return parsePoText(content);
}

bool PoCatalog::readMo(const std::string& bytes) {
    loadError.clear();
    if (bytes.size() < 4) return false;
    MoReader reader{bytes};
    uint32_t magic = reader.wordAt(0);
    if (magic != moMagic && magic != moMagicSwapped) return false;
    reader.swapped = magic == moMagicSwapped;
    if (bytes.size() < 28) return false;
    uint64_t count = reader.wordAt(8);
    uint64_t idTable = reader.wordAt(12);
    uint64_t translationTable = reader.wordAt(16);
    if (count > moMaxStrings || !reader.fits(idTable, 8 * count) || !reader.fits(translationTable, 8 * count))
        return false;
    // What the entries would take, counted before the first one is stored.
    uint64_t total = 0;
    for (uint64_t i = 0; i < 2 * count; ++i)
        total += reader.lengthAt(i < count ? idTable + 8 * i : translationTable + 8 * (i - count));
    const std::string taking = "MO catalogue refused: its strings would take " + std::to_string(total) + " bytes, ";
    if (total > moStringsLimit) {
        loadError = taking + "more than the text limit of " + std::to_string(moStringsLimit) + " bytes";
        return false;
    }
    if (total > moSharingFactor * bytes.size()) {
        loadError = taking + "more than " + std::to_string(moSharingFactor) + " times the file's " +
                    std::to_string(bytes.size()) + " bytes";
        return false;
    }
    for (uint64_t i = 0; i < count; ++i) {
        std::string msgid = reader.stringAt(idTable + 8 * i);
        if (msgid.empty()) continue;  // the catalogue header
        std::string msgstr = reader.stringAt(translationTable + 8 * i);
        size_t context = msgid.find('\x04');
        if (context != std::string::npos) msgid.erase(0, context + 1);
        cutAtNul(msgid);  // drops the plural msgid
        cutAtNul(msgstr); // keeps the first plural form
        merge(msgid, msgstr);
    }
    return true;
}

bool PoCatalog::parsePoText(const std::string& text) {
    enum class Mode { none, msgid, msgstr };
    std::string msgid, msgstr;
    Mode mode = Mode::none;
    auto commit = [&] {
        if (!msgid.empty()) {
            merge(msgid, msgstr);
            msgid.clear();
        }
    };
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        if (line.empty()) {
            commit();
            msgstr.clear();
            mode = Mode::none;
            continue;
        }
        if (line[0] == '#') continue;
        std::string t = trimLeft(line);
        if (t.rfind("msgid ", 0) == 0) {
            commit();
            msgstr.clear();
            mode = Mode::msgid;
            msgid = poUnquote(t.substr(5));
        } else if (t.rfind("msgstr ", 0) == 0) {
            mode = Mode::msgstr;
            msgstr = poUnquote(t.substr(6));
        } else if (!t.empty() && t[0] == '"') {
            if (mode == Mode::msgid) msgid += poUnquote(t);
            else if (mode == Mode::msgstr) msgstr += poUnquote(t);
        }
    }
    commit();
    return true;
}

void PoCatalog::add(const std::string& msgid) {
    if (msgid.empty() || entries.count(msgid)) return;
    entries.emplace(msgid, PotEntry{msgid, std::string()});
}

std::string PoCatalog::translate(const std::string& msgid) const {
    auto found = entries.find(msgid);
    if (found != entries.end() && !found->second.msgstr.empty()) return found->second.msgstr;
    return msgid;
}

void PoCatalog::clear() {
    entries.clear();
    language.clear();
}

std::string PoCatalog::potText() const {
    std::string out = "msgid \"\"\nmsgstr \"\"\n";
    for (const char* field : potHeaderFields) out += std::string("\"") + field + "\\n\"\n";
    if (!language.empty()) out += "\"Language: " + poEscape(language) + "\\n\"\n";
    out += "\n";
    std::vector<const PotEntry*> sorted;
    sorted.reserve(entries.size());
    for (const auto& [key, entry] : entries) sorted.push_back(&entry);
    // std::string compares as unsigned bytes (char_traits<char>::compare is memcmp).
    std::sort(sorted.begin(), sorted.end(), [](const PotEntry* a, const PotEntry* b) { return a->msgid < b->msgid; });
    for (const PotEntry* entry : sorted) {
        out += "msgid \"" + poEscape(entry->msgid) + "\"\n";
        out += "msgstr \"" + poEscape(entry->msgstr) + "\"\n\n";
    }
    return out;
}

bool PoCatalog::savePot(const std::string& path) const {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    std::string text = potText();
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.flush();
    return static_cast<bool>(out);
}
