// The MO compiler: its exact bytes, its pairs, and what GNU msgfmt, msgunfmt, Python's gettext and the plug-in's
// own catalogue make of its files.
#include "morvex/po_file.h"
#include "pocatalog/po_catalog.h"
#include "test_support.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace morvex_test;

namespace {

// The header that the PO writer gives a catalogue without one.
const std::string defaultHeader =
    "Project-Id-Version: Morvex i18n\nPOT-Creation-Date: \nPO-Revision-Date: \nLast-Translator: \nLanguage-Team: \n"
    "MIME-Version: 1.0\nContent-Type: text/plain; charset=UTF-8\nContent-Transfer-Encoding: 8bit\n"
    "Plural-Forms: nplurals=2; plural=(n != 1);\nX-Generator: Poedit 3.6\n";

// Reads a little-endian 32-bit number by taking the highest byte first: de 12 04 95 gives
// 0x950412de. The cast keeps bytes above 0x7f from being sign-extended, and at() throws on a file
// that is too short.
uint32_t word(const std::string& bytes, size_t offset) {
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes.at(offset + i));
    return value;
}

using Pairs = std::vector<std::pair<std::string, std::string>>;

// The pairs of an MO file, checking the layout on the way: header words, tables, strings back to back.
Pairs readPairs(const std::string& mo) {
    // This value opens each MO file; read in the wrong byte order it would differ. The next word
    // is the format revision, 0.
    EXPECT_EQ(word(mo, 0), 0x950412deu);
    EXPECT_EQ(word(mo, 4), 0u);
    uint32_t n = word(mo, 8);
    EXPECT_EQ(word(mo, 12), 28u);
    // Each table entry takes 8 bytes, so the translations' table follows n entries after the
    // first. For two pairs the tables start at 28 and 44, and the strings at 60.
    EXPECT_EQ(word(mo, 16), 28u + 8 * n);
    EXPECT_EQ(word(mo, 20), 0u);
    EXPECT_EQ(word(mo, 24), 0u);
    // Where the next string has to begin; each entry is held against it, so gaps, overlaps and
    // reordered strings all fail.
    size_t next = 28 + 16 * n;
    Pairs pairs(n);
    // Table 0 holds the source strings and table 1 the translations, and all strings of the first
    // stand before those of the second.
    for (int table = 0; table < 2; ++table)
        for (uint32_t i = 0; i < n; ++i) {
            uint32_t length = word(mo, 28 + 8 * n * table + 8 * i), offset = word(mo, 32 + 8 * n * table + 8 * i);
            EXPECT_EQ(offset, next);
            (table ? pairs[i].second : pairs[i].first) = mo.substr(offset, length);
            // The stored length leaves out the terminating NUL, hence the extra 1 when moving on.
            // A length of 2 at offset 63 puts the next string at 66.
            EXPECT_EQ(mo.at(offset + length), '\0');
            next = offset + length + 1;
        }
    // Nothing may follow the last string's NUL.
    EXPECT_EQ(mo.size(), next);
    return pairs;
}

std::string compiled(const std::string& poText) {
    PoFile file;
    parsePo(file, poText);
    return compileMo(file);
}

TEST(MoCompiler, CompilesTheSmallestCatalogueByteForByte) {
    // Two pairs, the header and "a". After the 28 header bytes come the entries (0, 60) and (1,
    // 61) for the source strings, then (2, 63) and (1, 66) for the translations. The last row
    // holds the strings themselves: empty, "a", "X\n" and "b", each with its NUL, 68 bytes in
    // total.
    const unsigned char expected[] = {
        0xde, 0x12, 0x04, 0x95, 0, 0, 0, 0, 2, 0, 0, 0, 28, 0, 0, 0, 44, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        0, 0, 0, 0, 60, 0, 0, 0, 1, 0, 0, 0, 61, 0, 0, 0,
        2, 0, 0, 0, 63, 0, 0, 0, 1, 0, 0, 0, 66, 0, 0, 0,
        0x00, 0x61, 0x00, 0x58, 0x0a, 0x00, 0x62, 0x00,
    };
    EXPECT_EQ(compiled("msgid \"\"\nmsgstr \"X\\n\"\n\nmsgid \"a\"\nmsgstr \"b\"\n"),
              std::string(reinterpret_cast<const char*>(expected), sizeof expected));
    // A number whose four bytes all differ shows the byte order beyond doubt.
    std::string le;
    appendLe32(le, 0x01020304);
    EXPECT_EQ(le, "\x04\x03\x02\x01");
}

// Pairs are sorted by the unsigned bytes of their keys, so the header with its empty key comes
// first and the key starting with C3 last. A context is joined to its msgid by the byte 04, which
// puts menu + 04 + Open before menuZ. Fuzzy and untranslated entries are left out. For plurals the
// first form decides: "y" lacks it and is dropped, while "z" lacks only the second and keeps an
// empty one after the separator.
TEST(MoCompiler, PairsAndTheirOrder) {
    using namespace std::string_literals;
    struct Case {
        const char* po;
        // Plural keys and values contain NUL bytes, so those literals need the s suffix; a plain
        // literal would end at the first NUL.
        Pairs pairs;
    } cases[] = {
        {"", {{"", defaultHeader}}},
        {"msgid \"a\"\nmsgstr \"b\"\n", {{"", defaultHeader}, {"a", "b"}}},
        {"msgid \"\"\nmsgstr \"X: 1\\n\"\n", {{"", "X: 1\n"}}},
        {"msgid \"\"\nmsgstr \"\"\n", {{"", defaultHeader}}},
        {"msgid \"\"\nmsgstr \"A: 1\"\n", {{"", "A: 1\n"}}},
        {"msgid \"\"\nmsgstr \"A: 1\\n\"\n\"Language-Team: t\\n\"\n\"Language:  de \"\n", {{"", "A: 1\nLanguage-Team: t\nLanguage: de\n"}}},
        {"#, fuzzy\nmsgid \"f\"\nmsgstr \"x\"\n\nmsgid \"u\"\nmsgstr \"\"\n\nmsgid \"none\"\n\nmsgid \"t\"\nmsgstr \"T\"\n",
         {{"", defaultHeader}, {"t", "T"}}},
        {"msgid \"file\"\nmsgid_plural \"files\"\nmsgstr[0] \"fil\"\nmsgstr[1] \"filer\"\n\nmsgid \"x\"\nmsgid_plural \"xs\"\n\n"
         "msgid \"y\"\nmsgid_plural \"ys\"\nmsgstr[0] \"\"\nmsgstr[1] \"Ys\"\n\nmsgid \"z\"\nmsgid_plural \"zs\"\nmsgstr[0] \"Z\"\nmsgstr[1] \"\"\n",
         {{"", defaultHeader}, {"file\0files"s, "fil\0filer"s}, {"z\0zs"s, "Z\0"s}}},
        {"msgid \"\xC3\xA6\"\nmsgstr \"1\"\n\nmsgid \"menuZ\"\nmsgstr \"2\"\n\nmsgctxt \"menu\"\nmsgid \"Open\"\nmsgstr \"3\"\n\n"
         "msgid \"b\"\nmsgstr \"4\"\n\nmsgid \"a\"\nmsgstr \"5\"\n\nmsgctxt \"k\"\nmsgid \"\"\nmsgstr \"6\"\n",
         {{"", defaultHeader}, {"a", "5"}, {"b", "4"}, {"k\x04", "6"}, {"menu\x04Open", "3"}, {"menuZ", "2"},
          {"\xC3\xA6", "1"}}},
    };
    // Going through readPairs means that the layout of each case is checked along with its pairs.
    for (const Case& c : cases) EXPECT_EQ(readPairs(compiled(c.po)), c.pairs) << c.po;
}

class MoCounterparts : public TempFolderTest {};

TEST_F(MoCounterparts, GettextToolsAndReadersAgree) {
    const std::string po =
        "msgid \"\"\nmsgstr \"\"\n\"Project-Id-Version: t\\n\"\n\"Language: nb\\n\"\n\"MIME-Version: 1.0\\n\"\n"
        "\"Content-Type: text/plain; charset=UTF-8\\n\"\n\"Content-Transfer-Encoding: 8bit\\n\"\n"
        "\"Plural-Forms: nplurals=2; plural=(n != 1);\\n\"\n\n"
        "msgid \"Hello\"\nmsgstr \"Hei\"\n\nmsgctxt \"menu\"\nmsgid \"Open\"\nmsgstr \"\xC3\x85pne\"\n\n"
        "msgid \"\xC3\x85r\"\nmsgstr \"Year\"\n\n"
        "msgid \"%d file\"\nmsgid_plural \"%d files\"\nmsgstr[0] \"%d fil\"\nmsgstr[1] \"%d filer\"\n";
    writeFile(dir / "nb.po", po);
    std::string ours = compiled(po);
    writeFile(dir / "nb.mo", ours);

    // The two options make msgfmt comparable: this compiler writes little-endian numbers and no
    // hash table.
    ProcessResult reference = runProcess({"msgfmt", "--no-hash", "--endianness=little", "-o",
                                          (dir / "ref.mo").string(), (dir / "nb.po").string()});
    ASSERT_EQ(reference.code, 0) << reference.err;
    std::string theirs = readFile(dir / "ref.mo");
    // Stops here when the sizes differ, as the comparisons by offset below would then say little.
    ASSERT_EQ(theirs.size(), ours.size());
    // msgfmt writes the offset an empty hash table would have; this compiler writes 0.
    EXPECT_EQ(ours.substr(0, 24), theirs.substr(0, 24));
    // Together with the line above, this compares everything but bytes 24 to 27, the hash table's
    // offset.
    EXPECT_EQ(ours.substr(28), theirs.substr(28));

    ProcessResult listed = runProcess({"msgunfmt", (dir / "nb.mo").string()});
    ASSERT_EQ(listed.code, 0) << listed.err;
    for (const char* line : {"msgid \"Hello\"\nmsgstr \"Hei\"", "msgctxt \"menu\"\nmsgid \"Open\"", "msgstr[1] \"%d filer\"",
                             "msgid \"\xC3\x85r\""})
        EXPECT_NE(listed.out.find(line), std::string::npos) << line << "\n" << listed.out;

    // The plural rule n != 1 picks form 0 for 1 and form 1 for 3. "Open" exists only under the
    // context "menu", so asking without a context has to return the source text.
    ProcessResult python = runProcess(
        {"python3", "-c",
         "import gettext, sys\n"
         "t = gettext.GNUTranslations(open(sys.argv[1], 'rb'))\n"
         "print(t.gettext('Hello'), t.pgettext('menu', 'Open'), t.ngettext('%d file', '%d files', 1),"
         " t.ngettext('%d file', '%d files', 3), t.gettext('Open'), sep='|')\n",
         (dir / "nb.mo").string()});
    EXPECT_EQ(python.out, "Hei|\xC3\x85pne|%d fil|%d filer|Open\n") << python.err;

    PoCatalog catalogue;
    ASSERT_TRUE(catalogue.load((dir / "nb.mo").string()));
    EXPECT_EQ(catalogue.translate("Hello"), "Hei");
    // A key with bytes above 0x7f checks that the plug-in's lookup copes with more than ASCII.
    EXPECT_EQ(catalogue.translate("\xC3\x85r"), "Year");
}

// Untranslated entries and an empty header: the MO holds the pairs that msgfmt makes of the PO text as written,
// and every reader shows the source text where there is no translation.
TEST_F(MoCounterparts, UntranslatedEntriesStayOutAndTheHeaderIsThePosOwn) {
    const std::string po =
        "msgid \"\"\nmsgstr \"\"\n\n"
        "msgid \"Hello\"\nmsgstr \"Hei\"\n\nmsgid \"Save\"\nmsgstr \"\"\n\nmsgid \"Bare\"\n\n"
        "#, fuzzy\nmsgid \"Fuzzy\"\nmsgstr \"Uklar\"\n\n"
        "msgid \"%d file\"\nmsgid_plural \"%d files\"\nmsgstr[0] \"\"\nmsgstr[1] \"%d filer\"\n\n"
        "msgid \"%d row\"\nmsgid_plural \"%d rows\"\nmsgstr[0] \"%d rad\"\nmsgstr[1] \"%d rader\"\n\n"
        "msgid \"%d day\"\nmsgid_plural \"%d days\"\n";
    PoFile file;
    parsePo(file, po);
    // msgfmt gets the text as writePo puts it out, so the empty header has already been replaced
    // by the default one and both compilers start from the same header.
    writeFile(dir / "nb.po", writePo(file));
    std::string ours = compileMo(file);
    writeFile(dir / "nb.mo", ours);
    ProcessResult reference = runProcess({"msgfmt", "-c", "--no-hash", "--endianness=little", "-o",
                                          (dir / "ref.mo").string(), (dir / "nb.po").string()});
    ASSERT_EQ(reference.code, 0) << reference.err << readFile(dir / "nb.po");
    // The same pairs; the header is the PO's own, where msgfmt drops the POT's creation date.
    std::string msgfmtMo = readFile(dir / "ref.mo");
    // readPairs insists on 0 for this word, so the reference is adjusted before it goes through
    // the same layout checks.
    msgfmtMo.replace(24, 4, 4, '\0');  // the offset msgfmt gives its empty hash table
    Pairs pairs = readPairs(ours), theirs = readPairs(msgfmtMo);
    EXPECT_EQ(pairs.front().second, defaultHeader);
    std::string header = defaultHeader;
    // The erased line is 20 characters long, its newline included. Since erase returns the changed
    // string, the comparison sees the header without that line.
    EXPECT_EQ(theirs.front().second, header.erase(header.find("POT-Creation-Date: \n"), 20));
    // The headers differ by that line and were compared above, so both lists are taken from their
    // second pair on.
    EXPECT_EQ(Pairs(pairs.begin() + 1, pairs.end()), Pairs(theirs.begin() + 1, theirs.end()));

    // A missing plural entry falls back to the source form that fits the number: "%d files" for 2,
    // "%d day" for 1. The generator field shows that Python could also parse the header.
    ProcessResult python = runProcess(
        {"python3", "-c",
         "import gettext, sys\n"
         "t = gettext.GNUTranslations(open(sys.argv[1], 'rb'))\n"
         "print(t.gettext('Hello'), t.gettext('Save'), t.gettext('Bare'), t.gettext('Fuzzy'),"
         " t.ngettext('%d file', '%d files', 2), t.ngettext('%d row', '%d rows', 2), t.ngettext('%d day', '%d days', 1),"
         " t.info().get('x-generator'), sep='|')\n",
         (dir / "nb.mo").string()});
    EXPECT_EQ(python.out, "Hei|Save|Bare|Fuzzy|%d files|%d rader|%d day|Poedit 3.6\n") << python.err;

    // The plug-in's catalogue gives the answers it gave when these entries stood in the MO with "".
    PoCatalog catalogue;
    ASSERT_TRUE(catalogue.load((dir / "nb.mo").string()));
    // Plural entries are found by their singular alone and give the first form, so "%d row" yields
    // "%d rad". The first element spells out std::pair so that the type of the list can be
    // deduced.
    for (auto [msgid, shown] : {std::pair{"Hello", "Hei"}, {"Save", "Save"}, {"Bare", "Bare"}, {"Fuzzy", "Fuzzy"},
                                {"%d file", "%d file"}, {"%d row", "%d rad"}})
        EXPECT_EQ(catalogue.translate(msgid), shown) << msgid;
}

}  // namespace
