#include "pocatalog/po_catalog.h"

#include "common/files/file_layer.h"
#include "common/utf8_check.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <fstream>
#include <utility>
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

int hexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

void cutAtNul(std::string& text) {
    size_t nul = text.find('\0');
    if (nul != std::string::npos) text.erase(nul);
}

// One converter per catalogue; every text of it goes through convert.
class Utf8Converter {
public:
    explicit Utf8Converter(const std::string& charset) : charset(charset) {
        // Only plain names: an iconv option ("//IGNORE") in a file's header must not change how it converts.
        bool plain = !charset.empty();
        for (char c : charset)
            if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                  c == '_' || c == '.' || c == ':'))
                plain = false;
        // glibc's Shift_JIS turns the backslash byte into a yen sign; gettext and Python read it as a backslash,
        // as Windows' code page 932 does, and so must the escapes.
        const std::string name = lowerAscii(charset);
        const bool shiftJis = name == "shift_jis" || name == "shift-jis" || name == "sjis" || name == "ms_kanji";
        // glibc's JOHAB does the same with a won sign, which JOHAB has nowhere else; it is turned back.
        johab = name == "johab" || name == "cp1361";
        if (plain) handle = iconv_open("UTF-8", shiftJis ? "CP932" : charset.c_str());
    }
    ~Utf8Converter() {
        if (known()) iconv_close(handle);
    }
    Utf8Converter(const Utf8Converter&) = delete;
    Utf8Converter& operator=(const Utf8Converter&) = delete;

    bool known() const { return handle != reinterpret_cast<iconv_t>(-1); }
    std::string unknownError() const {
        return "catalogue refused: its header names the charset \"" + charset + "\", which cannot be converted to UTF-8";
    }
    std::string invalidError(const std::string& where) const {
        return "catalogue refused: its text is not valid " + charset + " (" + where + ")";
    }
    // text in UTF-8; false, with failedAt the offset of the first byte sequence the charset does not have, when it
    // holds one.
    bool convert(std::string& text, size_t& failedAt) {
        iconv(handle, nullptr, nullptr, nullptr, nullptr);
        std::string out(text.size() * 2 + 16, '\0');
        char* in = text.data();
        size_t inLeft = text.size();
        size_t done = 0;
        bool flushed = false;
        while (!flushed) {
            char* to = out.data() + done;
            size_t outLeft = out.size() - done;
            const bool flushing = inLeft == 0;  // the last call ends a shift state
            const size_t result = flushing ? iconv(handle, nullptr, nullptr, &to, &outLeft)
                                           : iconv(handle, &in, &inLeft, &to, &outLeft);
            done = out.size() - outLeft;
            if (result != static_cast<size_t>(-1)) {
                flushed = flushing;
            } else if (errno == E2BIG) {
                out.resize(out.size() * 2);
            } else {
                failedAt = text.size() - inLeft;
                return false;
            }
        }
        out.resize(done);
        if (johab) wonSignsToBackslashes(out);
        text.swap(out);
        return true;
    }

private:
    static void wonSignsToBackslashes(std::string& text) {
        static constexpr std::string_view wonSign = "\xE2\x82\xA9";
        size_t kept = 0;
        for (size_t i = 0; i < text.size();) {
            if (text.compare(i, wonSign.size(), wonSign) == 0) {
                text[kept++] = '\\';
                i += wonSign.size();
            } else {
                text[kept++] = text[i++];
            }
        }
        text.resize(kept);
    }

    std::string charset;
    bool johab = false;
    iconv_t handle = reinterpret_cast<iconv_t>(-1);
};

using CataloguePairs = std::vector<std::pair<std::string, std::string>>;

// The minimal reader: the entries of PO text in the order read, and the header entry's msgstr.
void readPoEntries(const std::string& text, CataloguePairs& pairs, std::string& header) {
    enum class Mode { none, msgid, msgstr };
    std::string msgid, msgstr;
    Mode mode = Mode::none;
    bool inEntry = false, headerSeen = false;
    auto commit = [&] {
        if (!msgid.empty()) {
            pairs.emplace_back(std::move(msgid), msgstr);
            msgid.clear();
        } else if (inEntry && !headerSeen) {  // the entry of the empty msgid is the header; it is never stored
            header = msgstr;
            headerSeen = true;
        }
        inEntry = false;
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
            inEntry = true;
        } else if (t.rfind("msgstr ", 0) == 0) {
            mode = Mode::msgstr;
            msgstr = poUnquote(t.substr(6));
        } else if (!t.empty() && t[0] == '"') {
            if (mode == Mode::msgid) msgid += poUnquote(t);
            else if (mode == Mode::msgstr) msgstr += poUnquote(t);
        }
    }
    commit();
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
        case '\a': out += "\\a"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\v': out += "\\v"; break;
        case '\0': out += "\\000"; break;  // a raw NUL would end the string for every gettext tool
        default: out += c;
        }
    }
    return out;
}

size_t appendPoEscape(std::string_view text, size_t at, std::string& out) {
    if (at + 1 >= text.size()) {
        out += '\\';  // a backslash that ends the text stays
        return at + 1;
    }
    const char next = text[at + 1];
    switch (next) {
    case 'n': out += '\n'; return at + 2;
    case 'r': out += '\r'; return at + 2;
    case 't': out += '\t'; return at + 2;
    case 'a': out += '\a'; return at + 2;
    case 'b': out += '\b'; return at + 2;
    case 'f': out += '\f'; return at + 2;
    case 'v': out += '\v'; return at + 2;
    default: break;
    }
    size_t i = at + 1;
    if (next >= '0' && next <= '7') {  // one to three octal digits; the value's low byte counts
        unsigned value = 0;
        for (size_t end = std::min(text.size(), i + 3); i < end && text[i] >= '0' && text[i] <= '7'; ++i)
            value = value * 8 + static_cast<unsigned>(text[i] - '0');
        out += static_cast<char>(value & 0xFF);
        return i;
    }
    if (next == 'x' && i + 1 < text.size() && hexDigitValue(text[i + 1]) >= 0) {
        unsigned value = 0;  // every hex digit is read; the last two give the byte
        for (++i; i < text.size() && hexDigitValue(text[i]) >= 0; ++i)
            value = ((value << 4) | static_cast<unsigned>(hexDigitValue(text[i]))) & 0xFF;
        out += static_cast<char>(value);
        return i;
    }
    out += next;  // \" \' \\ and any other escaped character stand for themselves
    return at + 2;
}

std::string poUnescape(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        if (text[i] == '\\') {
            i = appendPoEscape(text, i, out);
        } else {
            out += text[i++];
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

namespace {

// Where the charset's name stands in a catalogue header: its start and its length; npos when there is none.
std::pair<size_t, size_t> charsetPlace(const std::string& header) {
    const size_t at = header.find("charset=");
    if (at == std::string::npos) return {std::string::npos, 0};
    size_t end = at + 8;
    while (end < header.size() && !isPoWhitespace(header[end]) && header[end] != ';') ++end;
    return {at + 8, end - at - 8};
}

}  // namespace

std::string catalogueCharset(const std::string& header) {
    const auto [start, length] = charsetPlace(header);
    return start == std::string::npos ? std::string() : header.substr(start, length);
}

std::string withCatalogueCharset(std::string header, const std::string& charset) {
    const auto [start, length] = charsetPlace(header);
    if (start != std::string::npos) header.replace(start, length, charset);
    return header;
}

bool charsetReadsAsIs(const std::string& charset) {
    const std::string name = lowerAscii(charset);
    return name.empty() || name == "charset" || name == "utf-8" || name == "utf8";
}

PoCatalog::PoCatalog() : entries(8) { entries.max_load_factor(1.0f); }

void PoCatalog::merge(const std::string& msgid, const std::string& msgstr) {
    PotEntry& entry = entries[msgid];
    entry.msgid = msgid;
    entry.msgstr = msgstr;
}

bool PoCatalog::load(const std::string& path) {
    loadError.clear();
    readFailure.clear();
    loadedEntries = 0;
    // Through the file layer: a folder, a FIFO or a device is false at once, and the read is bounded.
    std::string content;
    if (const files::Failure failed = files::readFile(path, content)) {
        if (!failed.missing()) readFailure = failed.reason();
        return false;
    }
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
    loadedEntries = 0;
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
    loadedEntries = 0;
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
    CataloguePairs pairs;
    std::string header;
    bool headerSeen = false;
    for (uint64_t i = 0; i < count; ++i) {
        std::string msgid = reader.stringAt(idTable + 8 * i);
        std::string msgstr = reader.stringAt(translationTable + 8 * i);
        if (msgid.empty()) {  // the catalogue header
            if (!headerSeen) header = msgstr;
            headerSeen = true;
            continue;
        }
        size_t context = msgid.find('\x04');
        if (context != std::string::npos) msgid.erase(0, context + 1);
        cutAtNul(msgid);  // drops the plural msgid
        cutAtNul(msgstr); // keeps the first plural form
        pairs.emplace_back(std::move(msgid), std::move(msgstr));
    }
    const std::string charset = catalogueCharset(header);
    auto isUtf8 = [](const std::pair<std::string, std::string>& pair) {
        return isWellFormedUtf8(pair.first) && isWellFormedUtf8(pair.second);
    };
    if (!charsetReadsAsIs(charset) && !std::all_of(pairs.begin(), pairs.end(), isUtf8)) {  // as for PO text
        Utf8Converter converter(charset);
        if (!converter.known()) {
            loadError = converter.unknownError();
            return false;
        }
        size_t failedAt = 0;
        for (size_t i = 0; i < pairs.size(); ++i)
            if (!converter.convert(pairs[i].first, failedAt) || !converter.convert(pairs[i].second, failedAt)) {
                loadError = converter.invalidError("in entry " + std::to_string(i + 1) + ", at byte " +
                                                   std::to_string(failedAt));
                return false;
            }
    }
    for (const auto& [msgid, msgstr] : pairs) merge(msgid, msgstr);
    loadedEntries = pairs.size();
    return true;
}

bool PoCatalog::parsePoText(const std::string& text) {
    loadedEntries = 0;
    CataloguePairs pairs;
    std::string header;
    readPoEntries(text, pairs, header);
    const std::string charset = catalogueCharset(header);
    // Text in another charset is turned into UTF-8 whole and read again: in some charsets a backslash byte is
    // part of a letter. Text that is UTF-8 already (handed in from FileMaker, or a mislabelled file) stays.
    if (!charsetReadsAsIs(charset) && !isWellFormedUtf8(text)) {
        Utf8Converter converter(charset);
        if (!converter.known()) {
            loadError = converter.unknownError();
            return false;
        }
        std::string converted = text;
        size_t failedAt = 0;
        if (!converter.convert(converted, failedAt)) {
            loadError = converter.invalidError("at byte " + std::to_string(failedAt));
            return false;
        }
        pairs.clear();
        readPoEntries(converted, pairs, header);
    }
    for (const auto& [msgid, msgstr] : pairs) merge(msgid, msgstr);
    loadedEntries = pairs.size();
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
    // Replaced whole: a failed save leaves the old catalogue as it was.
    return !files::replaceFile(path, potText());
}
