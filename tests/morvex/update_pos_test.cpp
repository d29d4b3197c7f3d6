// Morvex --update-pos end to end on folders made here: the POT choice, the language filter, the console lines,
// the files it writes (checked by GNU msgfmt) and what it leaves alone when something fails.
#include "morvex/update_pos.h"
#include "pocatalog/po_catalog.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <map>

namespace fs = std::filesystem;
using namespace morvex_test;

namespace {

const std::string controlInKey = "\xE2\x9D\x8C The key of --use-openAI-apikey holds a control character\n";

class UpdatePos : public TempFolderTest {
protected:
    void files(const std::map<std::string, std::string>& contents) {
        for (const auto& [name, text] : contents) writeFile(dir / name, text);
    }
    ProcessResult update(std::vector<std::string> extra = {}, const std::string& folder = "t") {
        std::vector<std::string> arguments{"-f", folder, "--update-pos"};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        return runMorvex(arguments, dir);
    }
    void expectMsgfmtAccepts(const fs::path& po) {
        ProcessResult check = runProcess({"msgfmt", "-c", "-o", "/dev/null", po.string()});
        EXPECT_EQ(check.code, 0) << po << "\n" << check.err << readFile(po);
    }
};

// The names in the "new strings added" lines, in order.
std::string processedNames(const std::string& out) {
    std::string names;
    size_t pos = 0;
    while ((pos = out.find("\": ", pos)) != std::string::npos) {
        size_t start = out.rfind('\n', pos);
        start = start == std::string::npos ? 1 : start + 2;
        names += (names.empty() ? "" : " ") + out.substr(start, pos - start);
        pos += 3;
    }
    return names;
}

TEST_F(UpdatePos, MergesTheScannedPotIntoEveryPoFile) {
    writeFile(dir / "src" / "main.zev", "_(\"Hello\")\n_n(\"one file\", \"%d files\", n)\n");
    ASSERT_EQ(runMorvex({"--scan", "src/main.zev", "-f", "out"}, dir).code, 0);
    fs::path folder = dir / "out" / "TranslationFiles";
    writeFile(folder / "de.po",
              "msgid \"\"\nmsgstr \"\"\n\"Language: de\\n\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
              "msgid \"Hello\"\nmsgstr \"\"\n\"Hal\"\n\"lo\"\n");
    writeFile(folder / "nb.po", "msgid \"Hello\"\nmsgstr \"Hei\"\n");
    writeFile(folder / "sv.po",
              "msgid \"\"\nmsgstr \"Language: sv\\n\"\n\nmsgid \"Hello\"\nmsgstr \"Hej\"\nmsgid \"one file\"\nmsgstr \"\"\n"
              "msgid \"%d files\"\nmsgstr \"\"");
    ProcessResult result = update({"--create_mo"}, "out");
    EXPECT_EQ(result.code, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out,
              "\"de.po\": 2 new strings added\n\"nb.po\": 2 new strings added\n\"sv.po\": 0 new strings added\n"
              "Updated 3 PO files using out/TranslationFiles/messages.pot\n");
    EXPECT_EQ(readFile(folder / "de.po"),
              "msgid \"\"\nmsgstr \"\"\n\"Language: de\\n\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
              "msgid \"Hello\"\nmsgstr \"Hallo\"\n\nmsgid \"%d files\"\nmsgstr \"\"\n\nmsgid \"one file\"\nmsgstr \"\"\n\n");
    EXPECT_EQ(readFile(folder / "sv.po"),
              "msgid \"\"\nmsgstr \"\"\n\"Language: sv\\n\"\n\nmsgid \"Hello\"\nmsgstr \"Hej\"\n\nmsgid \"one file\"\n"
              "msgstr \"\"\n\nmsgid \"%d files\"\nmsgstr \"\"\n\n");
    std::string nb = readFile(folder / "nb.po");
    EXPECT_EQ(nb.rfind("msgid \"\"\nmsgstr \"\"\n\"Project-Id-Version: Morvex i18n\\n\"\n", 0), 0u) << nb;
    EXPECT_NE(nb.find("\"X-Generator: Poedit 3.6\\n\"\n\nmsgid \"Hello\"\nmsgstr \"Hei\"\n"), std::string::npos) << nb;
    for (const char* name : {"de", "nb", "sv"}) {
        expectMsgfmtAccepts(folder / (std::string(name) + ".po"));
        EXPECT_TRUE(fs::is_regular_file(folder / (std::string(name) + ".mo"))) << name;
    }
    PoCatalog catalogue;
    ASSERT_TRUE(catalogue.load((folder / "de.mo").string()));
    EXPECT_EQ(catalogue.translate("Hello"), "Hallo");

    // A second run has nothing to add and writes the same bytes.
    std::string de = readFile(folder / "de.po");
    ProcessResult again = update({}, "out");
    EXPECT_EQ(again.out.substr(0, 32), "\"de.po\": 0 new strings added\n\"nb");
    EXPECT_EQ(readFile(folder / "de.po"), de);
    EXPECT_EQ(readFile(folder / "nb.po"), nb);
}

TEST_F(UpdatePos, ScanAndUpdateChooseTheSamePot) {
    struct Case {
        std::vector<std::string> pots;
        std::string chosen;
    } cases[] = {
        {{"app.pot", "Messages.POT"}, "Messages.POT"},
        {{"b.pot", "a.pot"}, "a.pot"},
        {{"B.pot", "a.pot"}, "a.pot"},
        {{"z.POT", "x.txt"}, "z.POT"},
    };
    writeFile(dir / "src.zev", "_(\"Scanned\")");
    for (const Case& c : cases) {
        fs::remove_all(dir / "t");
        for (const std::string& pot : c.pots) writeFile(dir / "t" / pot, "msgid \"from " + pot + "\"\nmsgstr \"\"\n");
        writeFile(dir / "t" / "de.po", "");
        ProcessResult result = update();
        EXPECT_EQ(result.out, "\"de.po\": 1 new strings added\nUpdated 1 PO files using t/" + c.chosen + "\n");
        EXPECT_NE(readFile(dir / "t" / "de.po").find("msgid \"from " + c.chosen + "\""), std::string::npos);
        ProcessResult scan = runMorvex({"--scan", "src.zev", "-f", "t"}, dir);
        EXPECT_NE(scan.out.find("Successfully updated POT file: \"t/" + c.chosen + "\"\n"), std::string::npos)
            << scan.out;
    }
}

TEST_F(UpdatePos, TheLanguageFilterPicksFilesByName) {
    files({{"t/messages.pot", "msgid \"a\"\nmsgstr \"\"\n"}});
    for (const char* name : {"app_de.po", "nb.po", "App_NB.po", "de_AT.po", "fr.po", "app_de_at.po"})
        files({{std::string("t/") + name, ""}});
    const std::string all = "app_de.po app_de_at.po App_NB.po de_AT.po fr.po nb.po";
    struct Case {
        std::vector<std::string> arguments;
        std::string names;
    } cases[] = {
        {{"--lang", "de,nb"}, "app_de.po App_NB.po nb.po"},
        {{"--lang", "NB,,De"}, "app_de.po App_NB.po nb.po"},
        {{"--lang", "de_at"}, "app_de_at.po de_AT.po"},
        {{"--lang", ","}, ""},
        {{"--lang", ""}, all},
        {{}, all},
    };
    for (const Case& c : cases) {
        ProcessResult result = update(c.arguments);
        EXPECT_EQ(result.code, 0);
        EXPECT_EQ(processedNames(result.out), c.names) << result.out;
    }
}

TEST_F(UpdatePos, EndsBeforeAnyPoFileWhenThePotCannotBeUsed) {
    const std::string po = "msgid \"x\"\nmsgstr \"y\"";
    struct Case {
        std::map<std::string, std::string> files;
        std::vector<std::string> arguments;
        std::string err;
    } cases[] = {
        {{{"t/de.po", po}}, {}, "No .pot found in folder\n"},
        {{{"t/messages.pot", "msgid \"a\"\nmsgstr[a] \"\"\n"}, {"t/de.po", po}}, {}, "Failed to parse POT\n"},
        {{{"t/messages.pot", "msgid \"a\"\n"}, {"t/de.po", po}, {"t/k.key", "sk-a\nsk-b\n"}},
         {"--use-openAI-apikey", "file:./t/k.key"},
         controlInKey},
    };
    for (const Case& c : cases) {
        fs::remove_all(dir / "t");
        files(c.files);
        ProcessResult result = update(c.arguments);
        EXPECT_EQ(result.code, 1);
        EXPECT_EQ(result.err, c.err);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(readFile(dir / "t" / "de.po"), po);
        EXPECT_FALSE(fs::exists(dir / "t" / "de.po.tmp"));
    }
}

TEST_F(UpdatePos, AFailingFileLeavesTheOthersToBeSaved) {
    const std::string bad = "msgid \"a\"\nmsgstr[a] \"x\"\n";
    files({{"t/messages.pot", "msgid \"new\"\nmsgstr \"\"\n"},
           {"t/bad.po", bad},
           {"t/de.PO", ""},
           {"t/nb.po", ""},
           {"t/nb.mo/inside", "kept"},
           {"t/fr.po", ""},
           {"t/sv.po", ""},
           {"victim", "untouched"}});
    chmod((dir / "t" / "fr.po").c_str(), 0444);
    fs::create_symlink(dir / "victim", dir / "t" / "sv.po.tmp");
    ProcessResult result = update({"--create_mo"});
    EXPECT_EQ(result.code, 0);
    EXPECT_EQ(result.err, "Failed to parse t/bad.po\nerror: Rename failed to t/nb.mo: Is a directory\n");
    EXPECT_EQ(result.out,
              "\"de.PO\": 1 new strings added\n\"fr.po\": 1 new strings added\n\"nb.po\": 1 new strings added\n"
              "\"sv.po\": 1 new strings added\nUpdated 4 PO files using t/messages.pot\n");
    EXPECT_EQ(readFile(dir / "t" / "bad.po"), bad);
    EXPECT_FALSE(fs::exists(dir / "t" / "bad.mo"));
    EXPECT_TRUE(fs::is_regular_file(dir / "t" / "de.mo"));
    EXPECT_EQ(readFile(dir / "t" / "nb.mo" / "inside"), "kept");
    EXPECT_TRUE(fs::is_regular_file(dir / "t" / "nb.mo.tmp"));
    EXPECT_EQ(readFile(dir / "victim"), "untouched");
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir / "t" / "sv.po")));
    for (const char* name : {"de.PO", "fr.po", "nb.po", "sv.po"}) {
        EXPECT_NE(readFile(dir / "t" / name).find("msgid \"new\"\nmsgstr \"\"\n"), std::string::npos) << name;
        expectMsgfmtAccepts(dir / "t" / name);
    }
}

TEST_F(UpdatePos, ARewriteKeepsNotesAndObsoleteEntries) {
    const std::string headerNotes =
        "# German translation of Foo.\n# Copyright (C) 2024 Someone\n# Translator <t@example.org>, 2024.\n#\n#, fuzzy\n";
    const std::string obsolete =
        "#~ msgid \"Old\"\n#~ msgstr \"Alt\"\n\n#, fuzzy\n#~ msgid \"Older\"\n#~ msgstr \"\xC3\x84lter\"\n\n# trailing note\n";
    files({{"t/messages.pot", "msgid \"Hello\"\nmsgstr \"\"\n\n#. greeting\n#: a.zev:1\nmsgid \"Bye\"\nmsgstr \"\"\n"},
           {"t/de.po", headerNotes + "msgid \"\"\nmsgstr \"\"\n\"Language: de\\n\"\n"
                                     "\"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
                                     "msgid \"Hello\"\nmsgstr \"Hallo\"\n\n\n" + obsolete + "\n\n"}});
    ASSERT_EQ(update().code, 0);
    std::string first = readFile(dir / "t" / "de.po");
    EXPECT_EQ(first,
              headerNotes + "msgid \"\"\nmsgstr \"\"\n\"Language: de\\n\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
                            "msgid \"Hello\"\nmsgstr \"Hallo\"\n\n#. greeting\nmsgid \"Bye\"\nmsgstr \"\"\n\n" + obsolete);
    expectMsgfmtAccepts(dir / "t" / "de.po");
    ProcessResult second = update();
    EXPECT_EQ(second.out, "\"de.po\": 0 new strings added\nUpdated 1 PO files using t/messages.pot\n");
    EXPECT_EQ(readFile(dir / "t" / "de.po"), first);
}

TEST_F(UpdatePos, AFolderThatCannotBeListedAndEntriesWithoutStatus) {
    {
        CapturedStreams streams;
        EXPECT_EQ(updatePos((dir / "missing").string(), std::nullopt, {true, false, false}, "", false), 1);
        EXPECT_EQ(streams.err(), "Cannot read " + (dir / "missing").string() + "\n");
        EXPECT_EQ(streams.out(), "");
    }
    files({{"t/z.pot", "msgid \"a\"\n"}, {"t/de.po", ""}});  // a listed "dangling.pot" would come first
    fs::create_symlink(dir / "nowhere.po", dir / "t" / "dangling.po");
    fs::create_symlink(dir / "nowhere.pot", dir / "t" / "dangling.pot");
    CapturedStreams streams;
    EXPECT_EQ(updatePos((dir / "t").string(), std::nullopt, {true, false, false}, "", false), 0);
    EXPECT_EQ(streams.out(), "\"de.po\": 1 new strings added\nUpdated 1 PO files using " + (dir / "t" / "z.pot").string() + "\n");
    EXPECT_EQ(streams.err(), "");
    EXPECT_FALSE(fs::exists(dir / "nowhere.po"));
}

}  // namespace
