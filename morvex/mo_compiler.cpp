// The MO compiler: the GNU layout, little-endian, revision 0, no hash table and no padding.
#include "morvex/po_file.h"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <unordered_set>

namespace {

constexpr uint32_t moMagic = 0x950412de;
constexpr size_t moHeaderSize = 28;

}  // namespace

// Shifting gives the same bytes on a host of either byte order: 28 becomes 1c 00 00 00.
void appendLe32(std::string& out, uint32_t word) {
    for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((word >> shift) & 0xFF);
}

// Builds the key that readers look up: context "menu" and msgid "Open" give the nine bytes of
// "menu\x04Open".
std::string moSource(const PoEntry& entry) {
    std::string source;
    if (!entry.msgctxt.empty()) {
        source = entry.msgctxt;
        source += '\x04';
    }
    source += entry.msgid;
    if (!entry.msgidPlural.empty()) {
        // Appended as a char, since a "\0" literal would end at once and add nothing.
        source += '\0';
        source += entry.msgidPlural;
    }
    return source;
}

// Without a plural only the first form counts. With one, empty forms are kept too, so that each
// form's position stays its plural index: "a", "", "c" become "a\0\0c".
std::string moTranslation(const PoEntry& entry) {
    if (entry.msgidPlural.empty()) return entry.msgstr.empty() ? std::string() : entry.msgstr[0];
    std::string translation;
    for (size_t i = 0; i < entry.msgstr.size(); ++i) {
        if (i > 0) translation += '\0';
        translation += entry.msgstr[i];
    }
    return translation;
}

void addMoPair(std::vector<MoPair>& pairs, const PoEntry& entry) {
    // An empty msgid without context is the header's key, which compileMo has already filled; with
    // a context it is an ordinary entry.
    if (entry.fuzzy || (entry.msgid.empty() && entry.msgctxt.empty())) return;
    // Untranslated (no first form), as msgfmt leaves it out: readers then show the source text, not "".
    if (entry.msgstr.empty() || entry.msgstr[0].empty()) return;
    pairs.push_back({moSource(entry), moTranslation(entry)});
}

std::string compileMo(const PoFile& file) {
    std::vector<MoPair> pairs;
    pairs.reserve(file.entries.size() + 1);
    pairs.push_back({"", poHeaderText(file)});  // the header of the PO text written beside it
    for (const std::string& key : file.keyOrder) {
        auto found = file.entries.find(key);
        if (found != file.entries.end()) addMoPair(pairs, found->second);
    }
    // Entries that keyOrder does not list are still compiled; the set is built only when the sizes
    // differ.
    if (file.keyOrder.size() != file.entries.size()) {
        std::unordered_set<std::string> listed(file.keyOrder.begin(), file.keyOrder.end());
        for (const auto& [key, entry] : file.entries)
            if (!listed.count(key)) addMoPair(pairs, entry);
    }
    // std::string compares its bytes as unsigned values; a prefix sorts first, so the header stays in front.
    std::stable_sort(pairs.begin(), pairs.end(),
                     [](const MoPair& a, const MoPair& b) { return a.source < b.source; });

    size_t count = pairs.size();
    // Each pair takes 8 bytes (length, offset) in each of two tables: with 2 pairs the translation
    // table starts at 44 and the strings at 60.
    size_t stringsStart = moHeaderSize + 16 * count;
    size_t total = stringsStart;
    for (const MoPair& pair : pairs) total += pair.source.size() + pair.translation.size() + 2;
    // Checked before anything is written, because the casts below would silently cut larger
    // lengths and offsets.
    if (total > std::numeric_limits<uint32_t>::max()) throw std::runtime_error("MO file too large");

    std::string out;
    out.reserve(total);
    appendLe32(out, moMagic);
    appendLe32(out, 0);  // revision
    appendLe32(out, static_cast<uint32_t>(count));
    appendLe32(out, moHeaderSize);
    appendLe32(out, static_cast<uint32_t>(moHeaderSize + 8 * count));
    appendLe32(out, 0);  // hash table size
    appendLe32(out, 0);  // hash table offset
    // Runs on through both tables, so it must follow the order in which the strings are appended
    // below. The lengths leave out the closing NUL, the offsets step over it.
    size_t offset = stringsStart;
    for (const MoPair& pair : pairs) {
        appendLe32(out, static_cast<uint32_t>(pair.source.size()));
        appendLe32(out, static_cast<uint32_t>(offset));
        offset += pair.source.size() + 1;
    }
    for (const MoPair& pair : pairs) {
        appendLe32(out, static_cast<uint32_t>(pair.translation.size()));
        appendLe32(out, static_cast<uint32_t>(offset));
        offset += pair.translation.size() + 1;
    }
    for (const MoPair& pair : pairs) out.append(pair.source).push_back('\0');
    for (const MoPair& pair : pairs) out.append(pair.translation).push_back('\0');
    return out;
}
