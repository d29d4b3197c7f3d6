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

extern char** environ;

namespace fs = std::filesystem;

namespace {

std::map<std::string, std::string> contents(const PoCatalog& catalogue) {
    std::map<std::string, std::string> out;
    for (const auto& [key, entry] : catalogue.allEntries()) out[key] = entry.msgstr;
    return out;
}

std::map<std::string, std::string> parsed(const std::string& text) {
    PoCatalog catalogue;
    EXPECT_TRUE(catalogue.loadBytes(text));
    return contents(catalogue);
}

class CatalogueFiles : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "pocatalog-test-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path write(const std::string& name, const std::string& content) {
        std::ofstream(dir / name, std::ios::binary) << content;
        return dir / name;
    }
    std::string read(const fs::path& path) {
        std::ostringstream text;
        text << std::ifstream(path, std::ios::binary).rdbuf();
        return text.str();
    }
    // Runs GNU gettext's tools on our files; the exit code.
    int run(std::vector<std::string> command) {
        std::vector<char*> argv;
        for (std::string& word : command) argv.push_back(word.data());
        argv.push_back(nullptr);
        pid_t pid;
        if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    fs::path dir;
};

TEST(PoText, ReadsEntriesAsTheMinimalReaderDefines) {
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
    std::string windows = "\xEF\xBB\xBFmsgid \"a\"\r\nmsgstr \"A\"\r\n\r\nmsgid \"b\"\rmsgstr \"B\"\r\n";
    EXPECT_EQ(parsed(windows), parsed(plain));
    EXPECT_EQ(parsed(plain).size(), 2u);
}

TEST(PoCatalog, AddTranslateAndMergeRules) {
    PoCatalog catalogue;
    catalogue.add("");
    catalogue.add("Save");
    EXPECT_EQ(catalogue.allEntries().size(), 1u);
    catalogue.loadBytes("msgid \"Save\"\nmsgstr \"Lagre\"\n");
    EXPECT_EQ(catalogue.translate("Save"), "Lagre");
    catalogue.add("Save");  // keeps the translation
    EXPECT_EQ(catalogue.translate("Save"), "Lagre");
    EXPECT_EQ(catalogue.translate("Missing"), "Missing");
    catalogue.loadBytes("msgid \"Save\"\nmsgstr \"\"\n");  // a later empty translation wins
    EXPECT_EQ(catalogue.translate("Save"), "Save");
    catalogue.language = "nb";
    catalogue.clear();
    EXPECT_TRUE(catalogue.allEntries().empty());
    EXPECT_TRUE(catalogue.language.empty());
}

TEST(PoCatalog, PotTextIsSortedEscapedAndHeaded) {
    PoCatalog catalogue;
    EXPECT_EQ(catalogue.potText(),
              "msgid \"\"\nmsgstr \"\"\n\"Project-Id-Version: Morvex i18n\\n\"\n\"POT-Creation-Date: \\n\"\n"
              "\"PO-Revision-Date: \\n\"\n\"Last-Translator: \\n\"\n\"Language-Team: \\n\"\n\"MIME-Version: 1.0\\n\"\n"
              "\"Content-Type: text/plain; charset=UTF-8\\n\"\n\"Content-Transfer-Encoding: 8bit\\n\"\n"
              "\"X-Generator: PoCatalog\\n\"\n\n");
    for (const char* id : {"b", "\xC3\xA9", "a\"\\\t\r\n", "B", "ab"}) catalogue.add(id);
    catalogue.language = "nb";
    std::string text = catalogue.potText();
    EXPECT_NE(text.find("\"Language: nb\\n\"\n\nmsgid"), std::string::npos);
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
    fs::create_directories(dir / "v1.2");
    std::ofstream(dir / "v1.2" / "catalogue", std::ios::binary) << po;
    EXPECT_TRUE(folderDot.load((dir / "v1.2" / "catalogue").string()));
    EXPECT_EQ(folderDot.translate("a"), "A");
    EXPECT_FALSE(missing.load((dir / "none.po").string()));
    fs::create_directories(dir / "folder.po");
    EXPECT_FALSE(missing.load((dir / "folder.po").string()));  // a read error, not an exception
    PoCatalog notMo;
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
    for (const char* order : {"little", "big"}) {
        fs::path mo = dir / (std::string(order) + ".mo");
        ASSERT_EQ(run({"msgfmt", "--check", std::string("--endianness=") + order, "-o", mo.string(), pot.string()}), 0);
        std::string bytes = read(mo);
        ASSERT_GE(bytes.size(), 4u);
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
    for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    return out;
}

// One entry: header (28 bytes), the two descriptor tables, then the strings.
std::string moWith(uint32_t count, uint32_t idTable, uint32_t translationTable, uint32_t idLength, uint32_t idOffset,
                   uint32_t strLength, uint32_t strOffset) {
    std::string mo = word(0x950412de) + word(0) + word(count) + word(idTable) + word(translationTable) + word(0) + word(0);
    mo += word(idLength) + word(idOffset) + word(strLength) + word(strOffset);
    mo += std::string("key\0value\0", 10);
    return mo;
}

TEST(MoReader, ChecksEveryOffsetAndLength) {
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
        EXPECT_EQ(catalogue.readMo(c.bytes), c.result) << c.name;
        EXPECT_EQ(contents(catalogue), c.expected) << c.name;
    }
}

// `count` entries with msgids "k0", "k1", ... whose translations all point at one string of `shared` bytes.
std::string moSharing(uint32_t count, uint32_t shared) {
    std::string ids;
    std::vector<uint32_t> idOffsets;
    const uint32_t tables = 28 + 16 * count;
    for (uint32_t i = 0; i < count; ++i) {
        idOffsets.push_back(tables + static_cast<uint32_t>(ids.size()));
        ids += "k" + std::to_string(i) + '\0';
    }
    const uint32_t sharedOffset = tables + static_cast<uint32_t>(ids.size());
    std::string mo = word(0x950412de) + word(0) + word(count) + word(28) + word(28 + 8 * count) + word(0) + word(0);
    for (uint32_t i = 0; i < count; ++i)
        mo += word(static_cast<uint32_t>(std::to_string(i).size() + 1)) + word(idOffsets[i]);
    for (uint32_t i = 0; i < count; ++i) mo += word(shared) + word(sharedOffset);
    return mo + ids + std::string(shared, 't') + '\0';
}

// A small file whose entries all point at one long string would expand to gigabytes in memory: it is refused
// before the first entry is stored, with a reason; modest sharing still loads.
TEST(MoReader, RefusesStringsThatWouldExpandPastItsSize) {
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

TEST_F(CatalogueFiles, SavePotReportsAFolderThatIsMissing) {
    PoCatalog catalogue;
    EXPECT_FALSE(catalogue.savePot((dir / "missing" / "messages.pot").string()));
    catalogue.add("x");
    fs::path pot = dir / "messages.pot";
    ASSERT_TRUE(catalogue.savePot(pot.string()));
    EXPECT_EQ(read(pot), catalogue.potText());
}

}  // namespace
