/*
 * Feeds PO text, hand-built MO bytes and files to PoCatalog and compares the pairs of msgid and
 * msgstr it then holds with the expected ones. Tests on text alone go through parsed() or
 * loadBytes(), while those on the CatalogueFiles fixture write into a temporary folder, run
 * msgfmt, iconv or Python there and load what comes out. Those tools must be on the PATH, or the
 * tests that run them fail. Malformed MO files are put together word by word, because their
 * offsets and lengths have to be wrong in chosen ways. Where a load must be refused without side
 * effects, an entry is loaded first and must still be there, alone, afterwards.
 */
#include "pocatalog/po_catalog.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

// Handed to posix_spawnp so that the tools run with the environment of the test process. POSIX
// leaves it to the program to declare this variable.
extern char** environ;

namespace fs = std::filesystem;

namespace {

// Reduces a catalogue to msgid and msgstr, so that two catalogues, or a catalogue and a literal,
// compare with one EXPECT_EQ whatever else their entries hold.
std::map<std::string, std::string> contents(const PoCatalog& catalogue) {
    std::map<std::string, std::string> out;
    for (const auto& [key, entry] : catalogue.allEntries()) out[key] = entry.msgstr;
    return out;
}

// Uses a fresh catalogue for each call, so nothing carries over between cases. EXPECT_TRUE is
// needed here because gtest's ASSERT macros work only in functions that return void.
std::map<std::string, std::string> parsed(const std::string& text) {
    PoCatalog catalogue;
    EXPECT_TRUE(catalogue.loadBytes(text));
    return contents(catalogue);
}

// Gives each test a temporary folder of its own, removed with all its contents afterwards, so
// tests may reuse file names and run side by side.
class CatalogueFiles : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "pocatalog-test-XXXXXX").string();
        // mkdtemp overwrites the six X's in place, which is why the pattern is a writable string.
        // dir is set only after success; otherwise it stays empty and TearDown has nothing to
        // delete.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path write(const std::string& name, const std::string& content) {
        // The stream is a temporary, closed at the end of this statement, so the content is on
        // disk before the path reaches a tool or a loader. An existing file of that name is
        // replaced.
        std::ofstream(dir / name, std::ios::binary) << content;
        return dir / name;
    }
    std::string read(const fs::path& path) {
        std::ostringstream text;
        // A file that cannot be opened reads as empty text, so callers notice it by comparing the
        // content or its size.
        text << std::ifstream(path, std::ios::binary).rdbuf();
        return text.str();
    }
    // Runs GNU gettext's tools on our files; the exit code.
    int run(std::vector<std::string> command) {
        // The pointers lead into the words of command, which is this function's own copy and lives
        // until the child has ended. The list must end with a null pointer.
        std::vector<char*> argv;
        for (std::string& word : command) argv.push_back(word.data());
        argv.push_back(nullptr);
        pid_t pid;
        // posix_spawnp returns an error number instead of setting errno, so anything but 0 means
        // that no child was started and there is nothing to wait for.
        if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
        int status = 0;
        waitpid(pid, &status, 0);
        // A child ended by a signal has no exit code and gives -1, the same as one that never
        // started, so comparing with 0 catches both.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    fs::path dir;
};

TEST(PoText, ReadsEntriesAsTheMinimalReaderDefines) {
    // The plural case shows how little the reader knows of plurals: the msgid_plural line is
    // passed over, the "x" after it is appended to the still open msgid "f", giving "fx", and
    // msgstr[0] does not count as msgstr, so the translation stays empty. Text runs from the first
    // to the last quote of a line, so a line with a single quote gives empty text.
    struct Case {
        const char* name;
        std::string text;
        std::map<std::string, std::string> expected;
    } cases[] = {
        {"blank line ends an entry", "msgid \"a\"\nmsgstr \"A\"\n\nmsgid \"b\"\nmsgstr \"B\"\n", {{"a", "A"}, {"b", "B"}}},
        {"next msgid ends an entry", "msgid \"a\"\nmsgstr \"A\"\nmsgid \"b\"\nmsgstr \"B\"", {{"a", "A"}, {"b", "B"}}},
        {"continuation lines", "msgid \"\"\n\"Hel\"\n\"lo\"\nmsgstr \"Hal\"\n\"lo\\n\"\n", {{"Hello", "Hallo\n"}}},
        {"header is not stored", "msgid \"\"\nmsgstr \"Language: nb\\n\"\n\nmsgid \"x\"\nmsgstr \"\"\n", {{"x", ""}}},
        {"comments and fuzzy flags skipped", "# c\n#, fuzzy\n#: a.zev:1\nmsgid \"a\"\nmsgstr \"A\"\n", {{"a", "A"}}},
        {"indented hash is no comment but no keyword", "  # msgid \"no\"\nmsgid \"a\"\nmsgstr \"A\"\n", {{"a", "A"}}},
        {"indented keyword", "\t msgid \"a\"\n  msgstr \"A\"\n", {{"a", "A"}}},
        {"plural entry keeps the singular and appends", "msgid \"f\"\nmsgid_plural \"fs\"\n\"x\"\nmsgstr[0] \"F\"\n",
         {{"fx", ""}}},
        {"escapes", "msgid \"t\\tq\\\\ \\q\\\"\"\nmsgstr \"lone\\\"\n", {{"t\tq\\ q\"", "lone\\"}}},
        {"text between first and last quote", "msgid \"a\" \"b\" # note\nmsgstr \"unclosed\n", {{"a\" \"b", ""}}},
        {"second msgstr replaces the first", "msgid \"a\"\nmsgstr \"1\"\nmsgstr \"2\"\n", {{"a", "2"}}},
        {"context ignored, later wins", "msgctxt \"x\"\nmsgid \"a\"\nmsgstr \"1\"\n\nmsgctxt \"y\"\nmsgid \"a\"\nmsgstr \"2\"\n",
         {{"a", "2"}}},
    };
    for (const Case& c : cases) EXPECT_EQ(parsed(c.text), c.expected) << c.name;
}

TEST(PoText, ByteOrderMarkAndCrLfLoadLikePlainLf) {
    std::string plain = "msgid \"a\"\nmsgstr \"A\"\n\nmsgid \"b\"\nmsgstr \"B\"\n";
    // Mixes the line ends on purpose: besides CR LF there is a lone CR after msgid "b", which must
    // end the line as well.
    std::string windows = "\xEF\xBB\xBFmsgid \"a\"\r\nmsgstr \"A\"\r\n\r\nmsgid \"b\"\rmsgstr \"B\"\r\n";
    EXPECT_EQ(parsed(windows), parsed(plain));
    // Without this check the comparison above would also hold if both texts loaded as nothing.
    EXPECT_EQ(parsed(plain).size(), 2u);
}

TEST(PoCatalog, AddTranslateAndMergeRules) {
    PoCatalog catalogue;
    catalogue.add("");
    catalogue.add("Save");
    // Only "Save" counts: adding an empty msgid stores nothing, as that key belongs to the header.
    EXPECT_EQ(catalogue.allEntries().size(), 1u);
    catalogue.loadBytes("msgid \"Save\"\nmsgstr \"Lagre\"\n");
    EXPECT_EQ(catalogue.translate("Save"), "Lagre");
    catalogue.add("Save");  // keeps the translation
    EXPECT_EQ(catalogue.translate("Save"), "Lagre");
    EXPECT_EQ(catalogue.translate("Missing"), "Missing");
    catalogue.loadBytes("msgid \"Save\"\nmsgstr \"\"\n");  // a later empty translation wins
    // The empty text has replaced "Lagre", and translate answers the msgid itself when the stored
    // translation is empty, just as for a missing entry. Loading overwrites where add does not.
    EXPECT_EQ(catalogue.translate("Save"), "Save");
    catalogue.language = "nb";
    catalogue.clear();
    EXPECT_TRUE(catalogue.allEntries().empty());
    EXPECT_TRUE(catalogue.language.empty());
}

TEST(PoCatalog, PotTextIsSortedEscapedAndHeaded) {
    PoCatalog catalogue;
    // An empty catalogue still gives the whole header and the blank line that ends it. There is no
    // Language line as long as language is empty.
    EXPECT_EQ(catalogue.potText(),
              "msgid \"\"\nmsgstr \"\"\n\"Project-Id-Version: Morvex i18n\\n\"\n\"POT-Creation-Date: \\n\"\n"
              "\"PO-Revision-Date: \\n\"\n\"Last-Translator: \\n\"\n\"Language-Team: \\n\"\n\"MIME-Version: 1.0\\n\"\n"
              "\"Content-Type: text/plain; charset=UTF-8\\n\"\n\"Content-Transfer-Encoding: 8bit\\n\"\n"
              "\"X-Generator: PoCatalog\\n\"\n\n");
    // Added out of order to show that sorting goes by byte value: "B" (0x42) comes before the
    // lower case letters, a quote (0x22) sorts before "b" (0x62), so a" precedes ab, and the
    // two-byte letter starting with 0xC3 comes last.
    for (const char* id : {"b", "\xC3\xA9", "a\"\\\t\r\n", "B", "ab"}) catalogue.add(id);
    catalogue.language = "nb";
    std::string text = catalogue.potText();
    EXPECT_NE(text.find("\"Language: nb\\n\"\n\nmsgid"), std::string::npos);
    // The first blank line ends the header. The 2 skips both line feeds, so body starts at the
    // first msgid.
    std::string body = text.substr(text.find("\n\n") + 2);
    EXPECT_EQ(body,
              "msgid \"B\"\nmsgstr \"\"\n\n"
              "msgid \"a\\\"\\\\\\t\\r\\n\"\nmsgstr \"\"\n\n"
              "msgid \"ab\"\nmsgstr \"\"\n\n"
              "msgid \"b\"\nmsgstr \"\"\n\n"
              "msgid \"\xC3\xA9\"\nmsgstr \"\"\n\n");
}

TEST_F(CatalogueFiles, LoadChoosesTheReaderByExtensionOrContent) {
    std::string po = "msgid \"a\"\nmsgstr \"A\"\n";
    PoCatalog upper, folderDot, missing;
    EXPECT_TRUE(upper.load(write("x.PO", po).string()));
    EXPECT_EQ(upper.translate("a"), "A");
    // The dot is in the folder's name and the file itself has no extension, so the reader has to
    // be chosen by content. Taking everything after the last dot of the path would give
    // "2/catalogue".
    fs::create_directories(dir / "v1.2");
    std::ofstream(dir / "v1.2" / "catalogue", std::ios::binary) << po;
    EXPECT_TRUE(folderDot.load((dir / "v1.2" / "catalogue").string()));
    EXPECT_EQ(folderDot.translate("a"), "A");
    EXPECT_FALSE(missing.load((dir / "none.po").string()));
    // A folder with a matching extension exists and may even open as a stream, but reading from it
    // fails, which load must report as false.
    fs::create_directories(dir / "folder.po");
    EXPECT_FALSE(missing.load((dir / "folder.po").string()));  // a read error, not an exception
    PoCatalog notMo;
    // The extension .mo decides here: the PO text inside is not tried as PO and lacks the MO magic
    // number.
    EXPECT_FALSE(notMo.load(write("bad.mo", po).string()));
}

// The POT we write is accepted by GNU msgfmt, and what msgfmt makes from it (in both byte orders) reads back.
TEST_F(CatalogueFiles, MsgfmtAcceptsOurPotAndItsMoFilesLoad) {
    PoCatalog source;
    source.loadBytes("msgid \"Save\"\nmsgstr \"Lagre\"\n\nmsgid \"Tab\\there \\\"q\\\"\"\nmsgstr \"Fane\\tsted\"\n\n"
                     "msgid \"\xC3\xA9t\xC3\xA9\"\nmsgstr \"sommer\"\n");
    source.add("Untranslated");
    fs::path pot = dir / "messages.po";
    ASSERT_TRUE(source.savePot(pot.string()));
    // Both orders are written explicitly, so the byte swapping is tested whatever the order of the
    // host.
    for (const char* order : {"little", "big"}) {
        fs::path mo = dir / (std::string(order) + ".mo");
        ASSERT_EQ(run({"msgfmt", "--check", std::string("--endianness=") + order, "-o", mo.string(), pot.string()}), 0);
        std::string bytes = read(mo);
        ASSERT_GE(bytes.size(), 4u);
        // The magic number 0x950412de begins with 0x95 in a big-endian file and with 0xDE in a
        // little-endian one, so this proves that msgfmt followed the option. The cast matters
        // because char may be signed, and 0xDE would then compare as a negative number.
        EXPECT_EQ(static_cast<unsigned char>(bytes[0]), std::string(order) == "big" ? 0x95 : 0xDE);
        PoCatalog loaded;
        ASSERT_TRUE(loaded.load(mo.string())) << order;
        EXPECT_EQ(loaded.translate("Save"), "Lagre");
        EXPECT_EQ(loaded.translate("Tab\there \"q\""), "Fane\tsted");
        EXPECT_EQ(loaded.translate("\xC3\xA9t\xC3\xA9"), "sommer");
        EXPECT_EQ(loaded.allEntries().count(""), 0u);
        EXPECT_EQ(loaded.allEntries().count("Untranslated"), 0u);  // msgfmt leaves untranslated entries out
    }
}

TEST_F(CatalogueFiles, MoContextsAndPluralsFallOntoTheirMsgid) {
    // In the MO file msgfmt joins context and msgid with the byte 0x04, and singular and plural
    // with a NUL, in the translations too. The loader must cut these apart: "Open" loses its
    // context, and "file" keeps only the first form, "fil". The PO reader, in contrast, leaves
    // such a plural entry without a translation.
    fs::path po = write("plural.po",
                        "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n"
                        "\"Plural-Forms: nplurals=2; plural=(n != 1);\\n\"\n\n"
                        "msgctxt \"menu\"\nmsgid \"Open\"\nmsgstr \"\xC3\x85pne\"\n\n"
                        "msgid \"file\"\nmsgid_plural \"files\"\nmsgstr[0] \"fil\"\nmsgstr[1] \"filer\"\n");
    fs::path mo = dir / "plural.mo";
    ASSERT_EQ(run({"msgfmt", "-o", mo.string(), po.string()}), 0);
    PoCatalog loaded;
    ASSERT_TRUE(loaded.load(mo.string()));
    EXPECT_EQ(loaded.translate("Open"), "\xC3\x85pne");
    EXPECT_EQ(loaded.translate("file"), "fil");
    EXPECT_EQ(loaded.allEntries().count("files"), 0u);
}

// Little-endian MO words.
std::string word(uint32_t value) {
    std::string out(4, '\0');
    // Lowest byte first, whatever the host: word(0x950412de) gives DE 12 04 95 and word(28) gives
    // 1C 00 00 00.
    for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    return out;
}

// One entry: header (28 bytes), the two descriptor tables, then the strings.
std::string moWith(uint32_t count, uint32_t idTable, uint32_t translationTable, uint32_t idLength, uint32_t idOffset,
                   uint32_t strLength, uint32_t strOffset) {
    // Seven words: magic, revision, number of entries, the offsets of the two tables, and size and
    // offset of the hash table, both 0 as there is none.
    std::string mo = word(0x950412de) + word(0) + word(count) + word(idTable) + word(translationTable) + word(0) + word(0);
    mo += word(idLength) + word(idOffset) + word(strLength) + word(strOffset);
    // The length is given because the literal holds NULs. With the tables at 28 and 36 the strings
    // start at 44, "key" at 44 and "value" at 48, and the whole file has 54 bytes.
    mo += std::string("key\0value\0", 10);
    return mo;
}

TEST(MoReader, ChecksEveryOffsetAndLength) {
    // A broken header or table refuses the file, while a broken string costs only its entry or its
    // translation. The table at 50 would need bytes up to 58 of 54. A msgid length of 0xFFFFFFFF
    // at offset 44 adds up to 43 in 32 bits, and a translation length of 0xFFFFFFF0 at 48 to 32,
    // both seemingly inside the file, so a check on a wrapped sum would let them through.
    struct Case {
        const char* name;
        std::string bytes;
        bool result;
        std::map<std::string, std::string> expected;
    } cases[] = {
        {"well formed", moWith(1, 28, 36, 3, 44, 5, 48), true, {{"key", "value"}}},
        {"too short", std::string("\xde\x12\x04\x95", 4) + std::string(10, '\0'), false, {}},
        {"no magic", std::string(40, 'x'), false, {}},
        {"count above the limit", moWith(0x10000001, 28, 36, 3, 44, 5, 48), false, {}},
        {"count overflowing the table size", moWith(0x0FFFFFFF, 28, 36, 3, 44, 5, 48), false, {}},
        {"table beyond the data", moWith(1, 0xFFFFFFF0, 36, 3, 44, 5, 48), false, {}},
        {"translation table runs past the end", moWith(1, 28, 50, 3, 44, 5, 48), false, {}},
        {"msgid outside the data is skipped", moWith(1, 28, 36, 3, 0xFFFFFFFF, 5, 48), true, {}},
        {"msgid length wrapping around", moWith(1, 28, 36, 0xFFFFFFFF, 44, 5, 48), true, {}},
        {"translation outside the data is empty", moWith(1, 28, 36, 3, 44, 0xFFFFFFF0, 48), true, {{"key", ""}}},
        {"empty catalogue", moWith(0, 28, 36, 0, 0, 0, 0), true, {}},
    };
    for (const Case& c : cases) {
        PoCatalog catalogue;
        // Calls readMo directly, so the bytes reach the MO reader even when they have no magic
        // number to be recognised by.
        EXPECT_EQ(catalogue.readMo(c.bytes), c.result) << c.name;
        EXPECT_EQ(contents(catalogue), c.expected) << c.name;
    }
}

// `count` entries with msgids "k0", "k1", ... whose translations all point at one string of `shared` bytes.
std::string moSharing(uint32_t count, uint32_t shared) {
    std::string ids;
    std::vector<uint32_t> idOffsets;
    // The strings start after the header and two tables of 8 bytes per entry. For three entries
    // that is 28 + 48 = 76; the ids "k0", "k1" and "k2" with their NULs take 9 bytes, which puts
    // the shared string at 85.
    const uint32_t tables = 28 + 16 * count;
    for (uint32_t i = 0; i < count; ++i) {
        idOffsets.push_back(tables + static_cast<uint32_t>(ids.size()));
        ids += 'k';
        ids += std::to_string(i);
        ids += '\0';
    }
    const uint32_t sharedOffset = tables + static_cast<uint32_t>(ids.size());
    std::string mo = word(0x950412de) + word(0) + word(count) + word(28) + word(28 + 8 * count) + word(0) + word(0);
    // The length is the digits plus one for the "k"; the closing NUL is not counted in an MO file.
    for (uint32_t i = 0; i < count; ++i)
        mo += word(static_cast<uint32_t>(std::to_string(i).size() + 1)) + word(idOffsets[i]);
    // Each entry repeats the same length and offset, which is how the file stays small while its
    // strings add up to count times shared.
    for (uint32_t i = 0; i < count; ++i) mo += word(shared) + word(sharedOffset);
    return mo + ids + std::string(shared, 't') + '\0';
}

// A small file whose entries all point at one long string would expand to gigabytes in memory: it is refused
// before the first entry is stored, with a reason; modest sharing still loads.
TEST(MoReader, RefusesStringsThatWouldExpandPastItsSize) {
    // The first case takes 306 bytes of strings from a file of 186, well below four times its
    // size. Forty entries of 1 MiB come from a file of little more than 1 MiB. With 1100 entries
    // the sum is 1100 MiB against a text limit of 1024 MiB; it is also far past four times the
    // file's size, yet the text limit is the reason to be named.
    struct Case {
        const char* name;
        uint32_t count, shared;
        const char* reason;  // empty: loads
    } cases[] = {
        {"a few entries share a translation", 3, 100, ""},
        {"many entries share one string", 40, 1 << 20, "more than 4 times the file's"},
        {"the strings pass the text limit", 1100, 1 << 20, "more than the text limit of 1073741824 bytes"},
    };
    for (const Case& c : cases) {
        PoCatalog catalogue;
        ASSERT_TRUE(catalogue.loadBytes("msgid \"kept\"\nmsgstr \"as it was\"\n"));
        const std::string mo = moSharing(c.count, c.shared);
        const bool loaded = catalogue.readMo(mo);
        if (*c.reason == '\0') {
            EXPECT_TRUE(loaded) << c.name;
            // One more than count, because the entry loaded beforehand stays when the MO file is
            // added.
            EXPECT_EQ(catalogue.allEntries().size(), c.count + 1) << c.name;
            EXPECT_EQ(catalogue.loadError, "") << c.name;
            continue;
        }
        EXPECT_FALSE(loaded) << c.name;
        EXPECT_EQ(contents(catalogue), (std::map<std::string, std::string>{{"kept", "as it was"}})) << c.name;
        EXPECT_NE(catalogue.loadError.find("MO catalogue refused: its strings would take"), std::string::npos)
            << c.name << ": " << catalogue.loadError;
        EXPECT_NE(catalogue.loadError.find(c.reason), std::string::npos) << c.name << ": " << catalogue.loadError;
    }
}

// Every escape gettext reads, with the bytes msgfmt makes of it (checked against its MO in the next test); an
// escape gettext does not know keeps today's reading: the backslash is dropped.
TEST(PoText, ReadsEveryEscapeGettextReads) {
    // An octal escape takes at most three digits, so \1012 is "A" and then "2", and \18 is byte 1
    // and then "8". A hex escape takes all the hex digits that follow and keeps the low byte:
    // \x4142 is 0x42, "B". Octal is cut the same way, \400 to 0 and \777 to 0xFF. \x without a
    // digit after it is an unknown escape and gives "x".
    struct Case {
        const char* written;  // between the quotes of a msgid line
        std::string value;
    } cases[] = {
        {R"(a\ab\bf\fv\v)", "a\ab\bf\fv\v"},
        {R"(o\101\1012\7x\18)", "oAA2\ax\0018"},
        {R"(h\x41\x4142\x141\x00041\xc3\xA9)", "hABAA\xC3\xA9"},
        {R"(z\400)", std::string("z\0", 2)},
        {R"(z\777)", "z\xFF"},
        {R"(q\q\x\'\e)", "qqx'e"},
        {R"(n\n\r\t\"\\)", "n\n\r\t\"\\"},
        {R"(end\)", "end\\"},
    };
    for (const Case& c : cases) {
        const std::string text = std::string("msgid \"") + c.written + "\"\nmsgstr \"ok\"\n";
        EXPECT_EQ(parsed(text), (std::map<std::string, std::string>{{c.value, "ok"}})) << c.written;
        // the same in a continuation line and in the translation
        const std::string split = std::string("msgid \"\"\n\"") + c.written + "\"\nmsgstr \"\"\n\"" + c.written + "\"\n";
        EXPECT_EQ(parsed(split), (std::map<std::string, std::string>{{c.value, c.value}})) << c.written;
    }
}

// A catalogue with these escapes answers alike from its PO text and from the MO msgfmt makes of it; the POT we
// write back is one msgfmt reads to the same texts, BEL, BS, FF and VT written as their escapes.
TEST_F(CatalogueFiles, EscapesReadAndWriteAsMsgfmtReadsThem) {
    const std::string po = "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
                           "msgid \"Ring\\a \\b\\f\\v\"\nmsgstr \"Ding\\a\"\n\n"
                           "msgid \"Oct \\101\\102\\7 and hex \\x43\\x0044\"\nmsgstr \"ok \\x44\"\n\n"
                           "msgid \"Plain \\\"q\\\" \\\\ \\t\"\nmsgstr \"Vanlig\"\n";
    const fs::path source = write("escapes.po", po);
    ASSERT_EQ(run({"msgfmt", "-o", (dir / "escapes.mo").string(), source.string()}), 0);
    PoCatalog fromPo, fromMo;
    ASSERT_TRUE(fromPo.load(source.string()));
    ASSERT_TRUE(fromMo.load((dir / "escapes.mo").string()));
    // Comparing the two readers first shows whether they disagree; the fixed texts below then
    // catch a mistake that both would share.
    EXPECT_EQ(contents(fromPo), contents(fromMo));
    const std::map<std::string, std::string> expected = {
        {"Ring\a \b\f\v", "Ding\a"}, {"Oct AB\a and hex CD", "ok D"}, {"Plain \"q\" \\ \t", "Vanlig"}};
    EXPECT_EQ(contents(fromPo), expected);

    EXPECT_EQ(poEscape("\a\b\f\v"), "\\a\\b\\f\\v");
    // NUL is written with three octal digits because a digit may follow: a short \0 before the "1"
    // would read back as \01, a single byte 1. The C++ literal is split for the same reason.
    EXPECT_EQ(poEscape(std::string("n\0" "1", 3)), "n\\0001");
    EXPECT_EQ(poEscape("\x01\x1B\x7F\xC3\xA9"), "\x01\x1B\x7F\xC3\xA9");  // as today: raw, as gettext writes them
    const fs::path pot = dir / "back.po";
    ASSERT_TRUE(fromPo.savePot(pot.string()));
    EXPECT_NE(read(pot).find("msgid \"Ring\\a \\b\\f\\v\"\nmsgstr \"Ding\\a\"\n"), std::string::npos) << read(pot);
    // Closes the circle: what was read from PO is written out, compiled by msgfmt and loaded as
    // MO, and must still give the expected texts.
    ASSERT_EQ(run({"msgfmt", "-o", (dir / "back.mo").string(), pot.string()}), 0);
    PoCatalog again;
    ASSERT_TRUE(again.load((dir / "back.mo").string()));
    EXPECT_EQ(contents(again), expected);
}

// A catalogue whose header names another charset answers UTF-8, from PO text, from the MO msgfmt makes of it
// (which keeps the charset) and from bytes handed in, as Python's gettext decodes that MO.
TEST_F(CatalogueFiles, CataloguesInOtherCharsetsAnswerUtf8) {
    // The texts are kept in UTF-8 and converted for each case. In SHIFT_JIS the first letter of
    // the msgid is the bytes 83 5C, so its second byte looks like a backslash; a reader that undid
    // escapes byte by byte, without regard to the charset, would break the letter.
    struct Case {
        const char* charset;
        std::string msgid, msgstr;  // UTF-8
    } cases[] = {
        {"EUC-KR", "Hello \xEC\x95\x88\xEB\x85\x95", "\xEC\x95\x88\xEB\x85\x95\xED\x95\x98\xEC\x84\xB8\xEC\x9A\x94"},
        {"KOI8-R", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82", "\xD0\x97\xD0\xB4\xD1\x80\xD0\xB0\xD0\xB2\xD1\x81\xD1\x82\xD0\xB2\xD1\x83\xD0\xB9"},
        {"ISO-8859-1", "Gr\xC3\xB6\xC3\x9F" "e", "St\xC3\xB8rrelse \xC3\xA6\xC3\xB8\xC3\xA5"},
        {"ISO-8859-2", "Za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87", "g\xC4\x99\xC5\x9Bl\xC4\x85 ja\xC5\xBA\xC5\x84"},
        {"iso-8859-15", "Price \xE2\x82\xAC", "Pris \xE2\x82\xAC"},
        {"SHIFT_JIS", "\xE3\x82\xBD\xE3\x83\x95\xE3\x83\x88 \\ q", "\xE3\x82\xBD\\"},  // 0x5C inside a letter
    };
    // Collects one command for all cases: after the script and the output file come pairs of MO
    // path and msgid, added in the loop. Python is started once, after the loop, and writes the
    // translations joined by line feeds.
    std::vector<std::string> python = {"python3", "-c",
                                       "import gettext, sys\n"
                                       "a = sys.argv[2:]\n"
                                       "out = [gettext.GNUTranslations(open(a[i], 'rb')).gettext(a[i + 1]) for i in range(0, len(a), 2)]\n"
                                       "open(sys.argv[1], 'wb').write('\\n'.join(out).encode('utf-8'))\n",
                                       (dir / "python.txt").string()};
    std::string pythonExpected;
    for (const Case& c : cases) {
        // The header already names the target charset while the text is still UTF-8. iconv then
        // converts the file as a whole, and the header, being plain ASCII, still reads the same.
        const std::string utf8 = std::string("msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=") +
                                 c.charset + "\\n\"\n\nmsgid \"" + poEscape(c.msgid) + "\"\nmsgstr \"" +
                                 poEscape(c.msgstr) + "\"\n\nmsgid \"plain\"\nmsgstr \"ascii\"\n";
        write("utf8.po", utf8);
        const fs::path po = dir / (std::string(c.charset) + ".po"), mo = dir / (std::string(c.charset) + ".mo");
        // The two paths arrive as $0 and $1 of the shell command and are quoted there, so
        // characters in the folder's name cannot split them.
        ASSERT_EQ(run({"sh", "-c", std::string("iconv -f UTF-8 -t ") + c.charset + " \"$0\" > \"$1\"",
                       (dir / "utf8.po").string(), po.string()}), 0) << c.charset;
        // If the bytes were still the same, the loads below would succeed without converting
        // anything and the case would prove nothing.
        ASSERT_NE(read(po), utf8) << c.charset;
        ASSERT_EQ(run({"msgfmt", "-o", mo.string(), po.string()}), 0) << c.charset;
        const std::map<std::string, std::string> expected = {{c.msgid, c.msgstr}, {"plain", "ascii"}};
        PoCatalog fromPo, fromMo, fromBytes;
        ASSERT_TRUE(fromPo.load(po.string())) << c.charset << fromPo.loadError;
        ASSERT_TRUE(fromMo.load(mo.string())) << c.charset << fromMo.loadError;
        // Bytes handed in carry no file name, so the charset can come only from the header inside
        // them.
        ASSERT_TRUE(fromBytes.loadBytes(read(po))) << c.charset;
        EXPECT_EQ(contents(fromPo), expected) << c.charset;
        EXPECT_EQ(contents(fromMo), expected) << c.charset;
        EXPECT_EQ(contents(fromBytes), expected) << c.charset;
        python.push_back(mo.string());
        python.push_back(c.msgid);
        // The separator goes before each text but the first, to match Python's join, which leaves
        // no line feed at the end.
        pythonExpected += (pythonExpected.empty() ? "" : "\n") + c.msgstr;
    }
    // Python's gettext reads the same MO files to the same texts.
    ASSERT_EQ(run(python), 0);
    EXPECT_EQ(read(dir / "python.txt"), pythonExpected);
}

// In JOHAB the byte 0x5C is a backslash to gettext and Python (glibc's converter makes it a won sign): escapes in
// PO text read as escapes, and a backslash that msgfmt put into the MO stays one.
TEST_F(CatalogueFiles, JohabBackslashesAreBackslashes) {
    // The bytes are spelled out and do not come from iconv, so that 0x5C itself is in the text
    // whatever a converter makes of a backslash. D0 65 is one Korean letter; the "a" entry has an
    // escape right after it, and "path" has an escaped backslash right before it.
    const std::string johab = "msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=JOHAB\\n\"\n\n"
                              "msgid \"a\"\nmsgstr \"\xD0\x65\\tb\"\n\nmsgid \"path\"\nmsgstr \"C:\\\\\xD0\x65\"\n";
    const fs::path po = write("ko.po", johab), mo = dir / "ko.mo";
    const std::map<std::string, std::string> expected = {{"a", "\xED\x95\x9C\tb"}, {"path", "C:\\\xED\x95\x9C"}};
    PoCatalog fromPo, fromMo, fromBytes;
    ASSERT_TRUE(fromPo.load(po.string())) << fromPo.loadError;
    EXPECT_EQ(contents(fromPo), expected);
    ASSERT_TRUE(fromBytes.loadBytes(johab));
    EXPECT_EQ(contents(fromBytes), expected);
    ASSERT_EQ(run({"msgfmt", "-o", mo.string(), po.string()}), 0);
    ASSERT_TRUE(fromMo.load(mo.string())) << fromMo.loadError;
    EXPECT_EQ(contents(fromMo), expected);
    // Python's gettext reads that MO to the same texts.
    ASSERT_EQ(run({"python3", "-c",
                   "import gettext, sys\n"
                   "t = gettext.GNUTranslations(open(sys.argv[1], 'rb'))\n"
                   "open(sys.argv[2], 'wb').write((t.gettext('a') + '|' + t.gettext('path')).encode('utf-8'))\n",
                   mo.string(), (dir / "python.txt").string()}),
              0);
    EXPECT_EQ(read(dir / "python.txt"), expected.at("a") + "|" + expected.at("path"));
}

// What cannot be converted is refused with its reason and stores nothing; UTF-8, no charset and the template's
// placeholder read as today, and so does a catalogue that is UTF-8 under another label.
TEST(PoText, CharsetsThatDoNotConvertAreRefused) {
    // Puts msgstr in as raw bytes, neither escaped nor converted, so a case can hold bytes that do
    // not fit the charset its header names.
    auto headed = [](const std::string& charset, const std::string& msgstr) {
        return "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=" + charset + "\\n\"\n\nmsgid \"a\"\nmsgstr \"" +
               msgstr + "\"\n";
    };
    // C3 A9 under ISO-8859-1 must come out unchanged, as converting it again would give C3 83 C2
    // A9, whereas a lone E9 is not valid UTF-8 and is converted to C3 A9. The //IGNORE suffix
    // would tell iconv to drop what it cannot convert, so a charset name that carries it is
    // refused. In the EUC-KR case B0 A1 is a valid letter and FF FF is not, and one bad spot
    // refuses the whole text.
    struct Case {
        std::string text;
        bool loads;
        std::string result;  // the translation of "a", or a part of the refusal
    } cases[] = {
        {headed("UTF-8", "\xC3\xA9"), true, "\xC3\xA9"},
        {headed("utf8", "\xE9"), true, "\xE9"},  // UTF-8 is never checked, as before
        {headed("CHARSET", "\xE9"), true, "\xE9"},
        {"msgid \"a\"\nmsgstr \"\xE9\"\n", true, "\xE9"},
        {headed("ISO-8859-1", "\xC3\xA9"), true, "\xC3\xA9"},  // UTF-8 already, only labelled otherwise
        {headed("ISO-8859-1", "\xE9"), true, "\xC3\xA9"},
        {headed("NO-SUCH-CHARSET", "\xE9"), false,
         "catalogue refused: its header names the charset \"NO-SUCH-CHARSET\", which cannot be converted to UTF-8"},
        {headed("UTF-7//IGNORE", "\xE9"), false, "the charset \"UTF-7//IGNORE\""},
        {headed("EUC-KR", "\xB0\xA1\xFF\xFF"), false, "catalogue refused: its text is not valid EUC-KR (at byte "},
    };
    for (const Case& c : cases) {
        PoCatalog catalogue;
        // Loaded first so that a refusal can be seen to leave the earlier entries as they were.
        catalogue.loadBytes("msgid \"kept\"\nmsgstr \"as it was\"\n");
        EXPECT_EQ(catalogue.loadBytes(c.text), c.loads) << c.text;
        if (c.loads) {
            EXPECT_EQ(catalogue.translate("a"), c.result) << c.text;
            EXPECT_EQ(catalogue.loadError, "") << c.text;
        } else {
            EXPECT_NE(catalogue.loadError.find(c.result), std::string::npos) << catalogue.loadError;
            EXPECT_EQ(contents(catalogue), (std::map<std::string, std::string>{{"kept", "as it was"}})) << c.text;
        }
    }
}

TEST_F(CatalogueFiles, SavePotReportsAFolderThatIsMissing) {
    PoCatalog catalogue;
    // savePot does not create the folder. The catalogue is still empty here, so only the path can
    // be the cause of the failure.
    EXPECT_FALSE(catalogue.savePot((dir / "missing" / "messages.pot").string()));
    catalogue.add("x");
    fs::path pot = dir / "messages.pot";
    ASSERT_TRUE(catalogue.savePot(pot.string()));
    // The file must equal potText byte for byte, so the tests of potText hold for saved files too.
    EXPECT_EQ(read(pot), catalogue.potText());
}

}  // namespace
