// The PO reader: one pass over the lines, a current entry, the pending comments and a mode.
#include "morvex/po_file.h"

#include "morvex/text_utils.h"
#include "pocatalog/po_catalog.h"

#include <stdexcept>
#include <string_view>

namespace {

// No language has this many plural forms; a larger index is refused so that no text makes huge entries.
constexpr int maxPluralForms = 100;

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

enum class Mode { none, msgctxt, msgid, msgidPlural, msgstr };

// The decimal number of a text as std::stoi reads it (leading white space, a sign, digits, the rest ignored),
// with the errors a catalogue reports.
long long parseFormIndex(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && isSplitterWhitespace(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    size_t digitsStart = i;
    long long value = 0;
    bool outOfRange = false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        if (value > 0x7FFFFFFFLL + 1) outOfRange = true;  // keep reading digits; the value no longer matters
        else value = value * 10 + (text[i] - '0');
    }
    if (i == digitsStart) throw std::runtime_error("invalid stoi argument");
    if (negative) value = -value;
    if (outOfRange || value > 0x7FFFFFFFLL || value < -0x80000000LL) throw std::runtime_error("stoi argument out of range");
    return value;
}

struct PoReader {
    explicit PoReader(PoFile& target) : file(target) {}

    PoFile& file;
    PoEntry current;
    std::vector<std::string> currentRaw;  // the comment lines attached to current, as read
    PoEntry pending;                      // the pending comments, by kind
    std::vector<std::string> pendingRaw;  // the comment and empty lines since the last attach, as read
    Mode mode = Mode::none;
    size_t formIndex = 0;
    bool lastLineObsolete = false;

    void flushEntry() {
        if (!current.msgid.empty() || !current.msgctxt.empty()) {
            std::string key = makeEntryKey(current);
            if (file.entries.find(key) == file.entries.end()) {  // the first entry of a key wins
                file.keyOrder.push_back(key);
                file.entries.emplace(std::move(key), std::move(current));
            }
        } else if (!current.msgstr.empty()) {
            file.header = std::move(current);
            file.headerComments = std::move(currentRaw);
            if (file.language.empty()) file.language = headerField(file.header, "Language");
        }
        current = PoEntry();
        currentRaw.clear();
        mode = Mode::none;
        formIndex = 0;
    }

    static void takeList(std::vector<std::string>& into, std::vector<std::string>& from) {
        if (from.empty()) return;
        into = std::move(from);
        from.clear();
    }

    // Pending comments go to the entry that a msgctxt or msgid line starts; obsolete lines go to the end.
    void attachPending() {
        if (!pending.flags.empty()) {
            current.fuzzy = false;
            for (const std::string& item : pending.flags)
                if (item.find("fuzzy") != std::string::npos) current.fuzzy = true;
        }
        takeList(current.translatorComments, pending.translatorComments);
        takeList(current.extractedComments, pending.extractedComments);
        takeList(current.references, pending.references);
        takeList(current.flags, pending.flags);
        takeList(current.previous, pending.previous);
        for (std::string& line : pendingRaw) {
            if (line.empty() || startsWith(line, "#~")) keepAtEnd(std::move(line));
            else currentRaw.push_back(std::move(line));
        }
        pendingRaw.clear();
    }

    void keepAtEnd(std::string line) {
        if (line.empty() && (file.keptAtEnd.empty() || file.keptAtEnd.back().empty())) return;
        file.keptAtEnd.push_back(std::move(line));
    }

    // An obsolete line takes the comments read since the last entry with it: they are its own, and attached to
    // the next entry they would make that one fuzzy or note it wrongly.
    void obsoleteLine(const std::string& line) {
        pending = PoEntry();
        for (std::string& raw : pendingRaw) keepAtEnd(std::move(raw));
        pendingRaw.clear();
        keepAtEnd(line);
    }

    void commentLine(const std::string& line) {
        if (startsWith(line, "#~")) return obsoleteLine(line);
        pendingRaw.push_back(line);
        if (line.size() < 2) return;  // "#" alone
        char kind = line[1];
        std::string rest = line.size() > 3 ? line.substr(3) : std::string();
        switch (kind) {
        case ' ': pending.translatorComments.push_back(line.substr(2)); break;
        case '.': pending.extractedComments.push_back(rest); break;
        case ':': pending.references.push_back(rest); break;
        case ',': pending.flags.push_back(rest); break;
        case '|': pending.previous.push_back(rest); break;
        default: pending.translatorComments.push_back(line.substr(1)); break;
        }
    }

    void ensureForms(size_t count) {
        if (current.msgstr.size() < count) current.msgstr.resize(count);
    }

    // A "msgstr[N]" line: N between the first '[' and the first ']'.
    void indexedMsgstr(const std::string& line, std::string value) {
        size_t open = line.find('['), close = line.find(']');
        long long index = 0;
        if (open != std::string::npos && close != std::string::npos && close > open + 1)
            index = parseFormIndex(std::string_view(line).substr(open + 1, close - open - 1));
        if (index < 0 || index >= maxPluralForms) {
            mode = Mode::none;  // the line and its continuation lines are ignored
            return;
        }
        mode = Mode::msgstr;
        formIndex = static_cast<size_t>(index);
        ensureForms(formIndex + 1);
        current.msgstr[formIndex] = std::move(value);
    }

    void continuation(const std::string& value) {
        switch (mode) {
        case Mode::none: break;
        case Mode::msgctxt: current.msgctxt += value; break;
        case Mode::msgid: current.msgid += value; break;
        case Mode::msgidPlural: current.msgidPlural += value; break;
        case Mode::msgstr:
            ensureForms(formIndex + 1);
            current.msgstr[formIndex] += value;
            break;
        }
    }

    void keywordLine(const std::string& line) {
        size_t start = 0;
        while (start < line.size() && isSplitterWhitespace(line[start])) ++start;
        std::string_view text = std::string_view(line).substr(start);
        if (startsWith(text, "msgctxt")) {
            flushEntry();
            attachPending();
            mode = Mode::msgctxt;
            current.msgctxt = unquotePoLine(line);
        } else if (startsWith(text, "msgid_plural")) {
            mode = Mode::msgidPlural;
            current.msgidPlural = unquotePoLine(line);
        } else if (startsWith(text, "msgid")) {
            if (mode != Mode::msgctxt) flushEntry();  // else the entry has just received its context
            attachPending();
            mode = Mode::msgid;
            current.msgid = unquotePoLine(line);
        } else if (startsWith(text, "msgstr[")) {
            indexedMsgstr(line, unquotePoLine(line));
        } else if (startsWith(text, "msgstr")) {
            mode = Mode::msgstr;
            formIndex = 0;
            ensureForms(1);
            current.msgstr[0] = unquotePoLine(line);
        } else if (startsWith(text, "\"")) {
            continuation(unquotePoLine(line));
        }
    }

    void read(const std::string& text) {
        size_t pos = 0;
        while (pos < text.size()) {
            size_t end = text.find('\n', pos);
            if (end == std::string::npos) end = text.size();
            size_t length = end - pos;
            if (length > 0 && text[end - 1] == '\r') --length;
            std::string line = text.substr(pos, length);
            pos = end + 1;
            bool obsolete = startsWith(line, "#~");
            if (line.empty()) {
                flushEntry();
                if (!pendingRaw.empty() && !pendingRaw.back().empty()) pendingRaw.emplace_back();
                else if (pendingRaw.empty() && lastLineObsolete) keepAtEnd("");  // keeps obsolete entries apart
            } else if (line[0] == '#') {
                commentLine(line);
            } else {
                keywordLine(line);
            }
            lastLineObsolete = obsolete;
        }
        flushEntry();
        // Comments after the last entry belong to no entry: they stay where they were.
        for (std::string& line : pendingRaw) keepAtEnd(std::move(line));
        while (!file.keptAtEnd.empty() && file.keptAtEnd.back().empty()) file.keptAtEnd.pop_back();
    }
};

}  // namespace

std::string makeEntryKey(const PoEntry& entry) {
    if (entry.msgctxt.empty()) return entry.msgid;
    std::string key = entry.msgctxt;
    key += '\x04';
    key += entry.msgid;
    return key;
}

bool parsePo(PoFile& file, const std::string& text) {
    file.entries.clear();
    file.keyOrder.clear();
    file.header = PoEntry();
    file.language.clear();
    file.headerComments.clear();
    file.keptAtEnd.clear();
    PoReader reader(file);
    reader.read(text);
    return true;
}

std::string unquotePoLine(const std::string& line) {
    size_t i = line.find('"');
    std::string value;
    if (i == std::string::npos) return value;
    for (++i; i < line.size() && line[i] != '"';) {
        if (line[i] == '\\') i = appendPoEscape(line, i, value);  // the plug-in's catalogue reads the same escapes
        else value += line[i++];
    }
    return value;
}

std::string headerField(const PoEntry& header, const std::string& name) {
    if (header.msgstr.empty()) return {};
    const std::string& text = header.msgstr[0];
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        size_t length = end - pos;
        if (length > 0 && text[end - 1] == '\r') --length;
        std::string_view line = std::string_view(text).substr(pos, length);
        if (line.size() > name.size() && startsWith(line, name) && line[name.size()] == ':')
            return trimSpaces(std::string(line.substr(name.size() + 1)));
        pos = end + 1;
    }
    return {};
}

std::string trimSpaces(const std::string& text) { return trimWhitespace(text); }

size_t pluralFormCount(const PoFile& file) {
    std::string forms = headerField(file.header, "Plural-Forms");
    size_t at = forms.find("nplurals");
    if (at == std::string::npos) return 2;
    size_t pos = at + 8;
    while (pos < forms.size() && isSplitterWhitespace(forms[pos])) ++pos;
    if (pos >= forms.size() || forms[pos] != '=') return 2;
    ++pos;
    while (pos < forms.size() && isSplitterWhitespace(forms[pos])) ++pos;
    size_t count = 0, digits = 0;
    for (; pos < forms.size() && forms[pos] >= '0' && forms[pos] <= '9' && digits < 4; ++pos, ++digits)
        count = count * 10 + static_cast<size_t>(forms[pos] - '0');
    return count >= 1 && count < static_cast<size_t>(maxPluralForms) ? count : 2;
}
