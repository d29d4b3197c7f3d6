#pragma once
// The gettext catalogue: message ids and their translations, read from PO, POT and MO files or from catalogue
// text in memory, written out as POT text. No lock inside: the owner serialises access.
#include <string>
#include <unordered_map>

struct PotEntry {
    std::string msgid;
    std::string msgstr;  // empty: no translation
};

class PoCatalog {
public:
    PoCatalog();

    // Reads the whole file; ".mo" as MO, ".po"/".pot" as PO text, anything else by its content.
    bool load(const std::string& path);
    // MO bytes or PO/POT text, recognised by the MO magic number.
    bool loadBytes(std::string content);
    // GNU MO layout in either byte order; false (nothing stored) when the header or tables do not fit, or when
    // its strings would take more than the text limit or many times the file's size (then loadError says why).
    bool readMo(const std::string& bytes);
    // PO or POT text with LF line ends; malformed lines are ignored, so it always succeeds.
    bool parsePoText(const std::string& text);

    // Stores msgid with an empty translation unless it is empty or already present.
    void add(const std::string& msgid);
    // The translation when there is a non-empty one, else the msgid itself.
    std::string translate(const std::string& msgid) const;
    void clear();

    std::string potText() const;
    bool savePot(const std::string& path) const;

    // Harvests the texts of _("...") and _n("...", "...") calls (Morvex only; defined in the morvex library).
    bool parseText(const std::string& text);

    const std::unordered_map<std::string, PotEntry>& allEntries() const { return entries; }
    std::string language;
    // Why the last MO read was refused; empty when it loaded or failed its header checks.
    std::string loadError;

private:
    void merge(const std::string& msgid, const std::string& msgstr);

    std::unordered_map<std::string, PotEntry> entries;
};

// Every CR LF pair and every lone CR becomes one LF.
void normalizeLineEndings(std::string& text);
std::string poEscape(const std::string& text);
std::string poUnescape(const std::string& text);
// The unescaped content between the first and the last double quote, or "" when there is no such pair.
std::string poUnquote(const std::string& text);
