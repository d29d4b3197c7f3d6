#pragma once
// The gettext catalogue: message ids and their translations, read from PO, POT and MO files or from catalogue
// text in memory, written out as POT text. No lock inside: the owner serialises access.
#include <string>
#include <string_view>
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
    // A catalogue whose header names another charset than UTF-8 is converted to UTF-8 (PO text the same), unless
    // its texts are UTF-8 already; one that cannot be converted is refused with the reason in loadError.
    bool readMo(const std::string& bytes);
    // PO or POT text with LF line ends; malformed lines are ignored. False (nothing stored, loadError says why)
    // only when its header names a charset that cannot be converted or the text is not in it.
    bool parsePoText(const std::string& text);

    // Stores msgid with an empty translation unless it is empty or already present.
    void add(const std::string& msgid);
    // The translation when there is a non-empty one, else the msgid itself.
    std::string translate(const std::string& msgid) const;
    void clear();

    std::string potText() const;
    bool savePot(const std::string& path) const;

    // How the literals of harvested calls read: ZEV's (C-style escapes; a carriage return anywhere is dropped)
    // or FileMaker's calculations (a pilcrow or a return is a return, \¶ a pilcrow, \" and \\ a quote and a
    // backslash, any other backslash stays), so that the msgid is the text FileMaker hands to _.
    enum class LiteralRules { zev, fileMaker };
    // Harvests the texts of _("...") and _n("...", "...") calls (Morvex only; defined in the morvex library).
    bool parseText(const std::string& text, LiteralRules rules = LiteralRules::zev);

    const std::unordered_map<std::string, PotEntry>& allEntries() const { return entries; }
    std::string language;
    // Why the last load was refused; empty when it loaded or an MO failed its header checks.
    std::string loadError;
    // Why the last load could not read its file ("Permission denied", "the file is larger than 1073741824
    // bytes", ...); empty when it read it, and when nothing is at the name.
    std::string readFailure;
    // The entries the last load merged (the header not counted).
    size_t loadedEntries = 0;

private:
    void merge(const std::string& msgid, const std::string& msgstr);

    std::unordered_map<std::string, PotEntry> entries;
};

// Every CR LF pair and every lone CR becomes one LF.
void normalizeLineEndings(std::string& text);
// Backslash, double quote, CR, LF, TAB, BEL, BS, FF and VT as their escapes, NUL as \000; other bytes raw.
std::string poEscape(const std::string& text);
// Every escape gettext reads: \n \r \t \a \b \f \v, one to three octal digits, \x with hex digits; before any
// other character the backslash is dropped, and a backslash that ends the text stays.
std::string poUnescape(const std::string& text);
// Appends the value of the escape whose backslash is text[at]; the index just past it.
size_t appendPoEscape(std::string_view text, size_t at, std::string& out);
// The unescaped content between the first and the last double quote, or "" when there is no such pair.
std::string poUnquote(const std::string& text);
// The charset that a catalogue header's Content-Type names, as gettext finds it: the text after "charset=" up to a
// blank, ';' or the line's end; "" when there is none.
std::string catalogueCharset(const std::string& header);
// The header with the charset that catalogueCharset finds replaced by charset; a header naming none stays as it is.
std::string withCatalogueCharset(std::string header, const std::string& charset);
// UTF-8 itself, no charset, and the "CHARSET" placeholder of a fresh template: the bytes are read as they are.
bool charsetReadsAsIs(const std::string& charset);
