#pragma once
// The full gettext catalogue of --update-pos: contexts, plural forms, the five comment kinds, the fuzzy flag,
// the header and the order of the entries; its reader, writer, POT merge and the atomic save of catalogue files.
// (The plug-in's smaller PoCatalog keys by msgid alone and is not used here.)
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

struct PoEntry {
    std::string msgctxt;              // empty: no context
    std::string msgid;
    std::string msgidPlural;          // empty: a singular entry
    std::vector<std::string> msgstr;  // by plural form; empty when no msgstr line was read
    bool fuzzy = false;
    std::vector<std::string> translatorComments;  // "# "
    std::vector<std::string> extractedComments;   // "#. "
    std::vector<std::string> references;          // "#: "
    std::vector<std::string> flags;               // "#, " (one item per line, kept whole)
    std::vector<std::string> previous;            // "#| "
};

struct PoFile {
    std::unordered_map<std::string, PoEntry> entries;  // every entry but the header
    std::vector<std::string> keyOrder;                 // each key of entries once, in the order first stored
    PoEntry header;                                    // msgstr form 0 holds the header lines
    std::string language;                              // the header's "Language" value, or empty

    // Lines a rewrite must not lose, kept as read: the comment lines in front of the header, and the obsolete
    // "#~" entries and trailing comments, which go after the last entry ("" stands for an empty line between).
    std::vector<std::string> headerComments;
    std::vector<std::string> keptAtEnd;

    PoFile() = default;
    ~PoFile() = default;
};

// msgctxt, 0x04 and msgid when there is a context, else msgid.
std::string makeEntryKey(const PoEntry& entry);
// Empties the catalogue and reads PO or POT text into it. A "msgstr[" index that is not a number or leaves the
// 32-bit range throws std::runtime_error; every other malformed line is ignored.
bool parsePo(PoFile& file, const std::string& text);
// The value of the quoted string that the line holds, escapes undone.
std::string unquotePoLine(const std::string& line);
// The value of a "Name: value" line of the header's text, or "".
std::string headerField(const PoEntry& header, const std::string& name);
std::string trimSpaces(const std::string& text);
// The nplurals of the header's Plural-Forms line: the number of msgstr forms of a plural entry; 2 when the header
// has none or it does not read.
size_t pluralFormCount(const PoFile& file);

// A double quote, the escaped text and a double quote, on one line.
std::string quotePoString(const std::string& text);
std::string writePo(const PoFile& file);
// A plural entry without forms gets pluralForms empty msgstr lines.
void writePoEntry(std::string& out, const PoEntry& entry, size_t pluralForms = 2);
// The header text that writePo writes: the header's own lines, or the default ones, with the Language line.
std::string poHeaderText(const PoFile& file);
// Adds the POT entries the PO lacks, at its end in POT order; existing entries and the header stay as they are.
// An obsolete "#~" entry of the PO that the POT holds again comes back with its translation, comments and flags.
// The flags: copy extracted comments, copy references, and one without effect.
bool mergePot(const PoFile& pot, PoFile& po, bool withExtractedComments, bool withReferences, bool unused);
// Replaces target with bytes through a fresh temporary file beside it (the file layer): the old file or the
// complete new one, never a mix. The new file keeps the old one's mode; when target is a symbolic link, the file
// it leads to is replaced. A folder, FIFO or device at the name is refused.
void saveAtomically(const std::string& target, const std::string& bytes);

// The MO file of the catalogue: little-endian, revision 0, no hash table.
std::string compileMo(const PoFile& file);
std::string moSource(const PoEntry& entry);
std::string moTranslation(const PoEntry& entry);
struct MoPair {
    std::string source;
    std::string translation;
};
void addMoPair(std::vector<MoPair>& pairs, const PoEntry& entry);
void appendLe32(std::string& out, uint32_t word);
