// Morvex --update-pos end to end on folders made here: the POT choice, the language filter, the console lines,
// the files it writes (checked by GNU msgfmt) and what it leaves alone when something fails.
#include "morvex/update_pos.h"
#include "pocatalog/po_catalog.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <map>

namespace fs = std::filesystem;
using namespace morvex_test;

namespace {

// The three escaped bytes are the UTF-8 form of U+274C, a cross mark, and the space after \x8C
// also ends the hex escape. This is the whole standard error text expected when a key file holds
// two lines.
const std::string controlInKey = "\xE2\x9D\x8C The key of --use-openAI-apikey holds a control character\n";

// Fixture whose helpers take paths relative to the test's own folder, dir. Morvex is started in
// that folder too, which is why the expected console lines can hold short paths such as
// t/messages.pot.
class UpdatePos : public TempFolderTest {
protected:
    // Writes each text under its relative name, replacing a file that is already there but
    // removing nothing else. Cases that need a fresh folder therefore delete t first, and rely on
    // writeFile to create it again.
    void files(const std::map<std::string, std::string>& contents) {
        for (const auto& [name, text] : contents) writeFile(dir / name, text);
    }
    // Puts the extra arguments after --update-pos and hands the folder over as a relative name,
    // because Morvex prints the POT path with the folder as it was given.
    ProcessResult update(std::vector<std::string> extra = {}, const std::string& folder = "t") {
        std::vector<std::string> arguments{"-f", folder, "--update-pos"};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        return runMorvex(arguments, dir);
    }
    // Runs the msgfmt checks with the compiled result thrown away. A refusal is a non-fatal
    // failure that prints the tool's message and the whole PO text, so a loop over several files
    // still gets to the rest.
    void expectMsgfmtAccepts(const fs::path& po) {
        ProcessResult check = runProcess({"msgfmt", "-c", "-o", "/dev/null", po.string()});
        EXPECT_EQ(check.code, 0) << po << "\n" << check.err << readFile(po);
    }
};

// The names in the "new strings added" lines, in order.
std::string processedNames(const std::string& out) {
    std::string names;
    size_t pos = 0;
    // The search is for a closing quote, a colon and a space, which follow the name in each
    // per-file line. The closing "Updated" line has no such sequence, so a run that matches no
    // file gives an empty string.
    while ((pos = out.find("\": ", pos)) != std::string::npos) {
        size_t start = out.rfind('\n', pos);
        // The name starts after its opening quote: at index 1 on the first line, and two past the
        // preceding newline on later ones. For "de.po": at the start of the output, pos is 6 and
        // start is 1, so five characters are taken.
        start = start == std::string::npos ? 1 : start + 2;
        names += (names.empty() ? "" : " ") + out.substr(start, pos - start);
        pos += 3;
    }
    return names;
}

TEST_F(UpdatePos, MergesTheScannedPotIntoEveryPoFile) {
    // The plural call counts as two separate messages here, so the POT holds three texts: "Hello",
    // "one file" and "%d files". That is where the 2 for de.po and nb.po, which know only "Hello",
    // and the 0 for sv.po come from.
    writeFile(dir / "src" / "main.zev", "_(\"Hello\")\n_n(\"one file\", \"%d files\", n)\n");
    // Fatal on failure, because the POT that the rest of the test merges is the one this scan
    // writes.
    ASSERT_EQ(runMorvex({"--scan", "src/main.zev", "-f", "out"}, dir).code, 0);
    fs::path folder = dir / "out" / "TranslationFiles";
    writeFile(folder / "de.po",
              "msgid \"\"\nmsgstr \"\"\n\"Language: de\\n\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
              "msgid \"Hello\"\nmsgstr \"\"\n\"Hal\"\n\"lo\"\n");
    // This catalogue has no header entry, so the update has to supply one; the checks on nb below
    // look at how it begins and ends.
    writeFile(folder / "nb.po", "msgid \"Hello\"\nmsgstr \"Hei\"\n");
    // The header sits on one line, the entries have no empty lines between them and the last line
    // has no newline. With nothing to add, the file is still rewritten in the regular layout,
    // keeping its own entry order.
    writeFile(folder / "sv.po",
              "msgid \"\"\nmsgstr \"Language: sv\\n\"\n\nmsgid \"Hello\"\nmsgstr \"Hej\"\nmsgid \"one file\"\nmsgstr \"\"\n"
              "msgid \"%d files\"\nmsgstr \"\"");
    // The folder named is out, while the catalogues are in its TranslationFiles subfolder, where
    // the scan put the POT. Other tests cover catalogues lying directly in the named folder.
    ProcessResult result = update({"--create_mo"}, "out");
    EXPECT_EQ(result.code, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out,
              "\"de.po\": 2 new strings added\n\"nb.po\": 2 new strings added\n\"sv.po\": 0 new strings added\n"
              "Updated 3 PO files using out/TranslationFiles/messages.pot\n");
    // The translation read as "Hal" and "lo" comes back as one string, and the two new entries
    // follow the existing one with empty translations.
    EXPECT_EQ(readFile(folder / "de.po"),
              "msgid \"\"\nmsgstr \"\"\n\"Language: de\\n\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
              "msgid \"Hello\"\nmsgstr \"Hallo\"\n\nmsgid \"%d files\"\nmsgstr \"\"\n\nmsgid \"one file\"\nmsgstr \"\"\n\n");
    EXPECT_EQ(readFile(folder / "sv.po"),
              "msgid \"\"\nmsgstr \"\"\n\"Language: sv\\n\"\n\nmsgid \"Hello\"\nmsgstr \"Hej\"\n\nmsgid \"one file\"\n"
              "msgstr \"\"\n\nmsgid \"%d files\"\nmsgstr \"\"\n\n");
    std::string nb = readFile(folder / "nb.po");
    // Searching backwards from position 0 can only match at the very start, so a result of 0 means
    // "begins with this text". The same idiom is used for headers further down.
    EXPECT_EQ(nb.rfind("msgid \"\"\nmsgstr \"\"\n\"Project-Id-Version: Morvex i18n\\n\"\n", 0), 0u) << nb;
    EXPECT_NE(nb.find("\"X-Generator: Poedit 3.6\\n\"\n\nmsgid \"Hello\"\nmsgstr \"Hei\"\n"), std::string::npos) << nb;
    for (const char* name : {"de", "nb", "sv"}) {
        expectMsgfmtAccepts(folder / (std::string(name) + ".po"));
        EXPECT_TRUE(fs::is_regular_file(folder / (std::string(name) + ".mo"))) << name;
    }
    // Reads the compiled file back through the catalogue class, which shows that the joined
    // "Hallo" also reached the MO and not just the PO text.
    PoCatalog catalogue;
    ASSERT_TRUE(catalogue.load((folder / "de.mo").string()));
    EXPECT_EQ(catalogue.translate("Hello"), "Hallo");

    // A second run has nothing to add and writes the same bytes.
    std::string de = readFile(folder / "de.po");
    ProcessResult again = update({}, "out");
    // The de.po line takes 29 characters with its newline, and the 3 after it begin the nb.po
    // line. The cut at 32 thus pins the zero count for de.po alone; the file comparisons below
    // cover the bytes of both.
    EXPECT_EQ(again.out.substr(0, 32), "\"de.po\": 0 new strings added\n\"nb");
    EXPECT_EQ(readFile(folder / "de.po"), de);
    EXPECT_EQ(readFile(folder / "nb.po"), nb);
}

// The cases fix the order of choice: a messages.pot in any letter case wins over other names,
// otherwise the first name does. "B.pot" against "a.pot" shows that the comparison ignores case,
// since plain byte order would put "B" first. The extension may be in capitals as well.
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
        // Each template's only msgid names the template itself, so the merged de.po shows which
        // one was really read, independently of the path printed.
        for (const std::string& pot : c.pots) writeFile(dir / "t" / pot, "msgid \"from " + pot + "\"\nmsgstr \"\"\n");
        writeFile(dir / "t" / "de.po", "");
        ProcessResult result = update();
        EXPECT_EQ(result.out, "\"de.po\": 1 new strings added\nUpdated 1 PO files using t/" + c.chosen + "\n");
        EXPECT_NE(readFile(dir / "t" / "de.po").find("msgid \"from " + c.chosen + "\""), std::string::npos);
        // The scan comes after the update because it changes the chosen POT. The count of 1 above
        // depends on that POT still holding nothing but its planted msgid.
        ProcessResult scan = runMorvex({"--scan", "src.zev", "-f", "t"}, dir);
        EXPECT_NE(scan.out.find("Successfully updated POT file: \"t/" + c.chosen + "\"\n"), std::string::npos)
            << scan.out;
    }
}

// A filter entry matches, in any letter case, the whole name before .po or the part after an
// underscore. So "de" takes app_de.po but neither de_AT.po nor app_de_at.po, which need "de_at".
// Empty items in the list are skipped: "," selects no file, while an empty filter selects all.
TEST_F(UpdatePos, TheLanguageFilterPicksFilesByName) {
    files({{"t/messages.pot", "msgid \"a\"\nmsgstr \"\"\n"}});
    for (const char* name : {"app_de.po", "nb.po", "App_NB.po", "de_AT.po", "fr.po", "app_de_at.po"})
        files({{std::string("t/") + name, ""}});
    // This is also the order of processing, which ignores case: App_NB.po comes after
    // app_de_at.po, where byte order would put the capital first.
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
        // The files are not reset between cases, so later runs find nothing to add. Only the names
        // are compared, since a file with 0 new strings still gets its line. A filter that matches
        // nothing is a success too.
        ProcessResult result = update(c.arguments);
        EXPECT_EQ(result.code, 0);
        EXPECT_EQ(processedNames(result.out), c.names) << result.out;
    }
}

TEST_F(UpdatePos, EndsBeforeAnyPoFileWhenThePotCannotBeUsed) {
    // The text ends without a newline, which a rewrite would add even with no new strings, so the
    // comparison below also notices a save that merged nothing.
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
    // The third case has a usable POT and stops on the key file instead: the newline between its
    // two lines is the control character reported. In each case the run ends with code 1, prints
    // nothing on standard output and does not touch de.po.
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
    // The plural index is a letter instead of a number, which is what makes this text fail to
    // parse.
    const std::string bad = "msgid \"a\"\nmsgstr[a] \"x\"\n";
    // Each name sets up a different condition in one run: bad.po does not parse, de.PO has its
    // extension in capitals, and nb.mo is a folder with something in it, so a compiled file cannot
    // be renamed onto it.
    files({{"t/messages.pot", "msgid \"new\"\nmsgstr \"\"\n"},
           {"t/bad.po", bad},
           {"t/de.PO", ""},
           {"t/nb.po", ""},
           {"t/nb.mo/inside", "kept"},
           {"t/fr.po", ""},
           {"t/sv.po", ""},
           {"victim", "untouched"}});
    // Mode 0444 keeps an ordinary user from writing into the file, but replacing it by a rename
    // needs write permission on the folder only. The update of fr.po is therefore expected to
    // succeed.
    chmod((dir / "t" / "fr.po").c_str(), 0444);
    // A save that opened this name for writing would follow the link and overwrite victim, which
    // the checks at the end would show.
    fs::create_symlink(dir / "victim", dir / "t" / "sv.po.tmp");
    ProcessResult result = update({"--create_mo"});
    EXPECT_EQ(result.code, 1);  // a file could not be written
    EXPECT_EQ(result.err, "Failed to parse t/bad.po\nerror: Rename failed to t/nb.mo: Is a directory\n");
    // nb.po counts among the 4 although its MO failed: the PO was saved before the compile step,
    // and the total is about PO files. bad.po gets no line of its own here, only its message on
    // standard error.
    EXPECT_EQ(result.out,
              "\"de.PO\": 1 new strings added\n\"fr.po\": 1 new strings added\n\"nb.po\": 1 new strings added\n"
              "\"sv.po\": 1 new strings added\nUpdated 4 PO files using t/messages.pot\n");
    EXPECT_EQ(readFile(dir / "t" / "bad.po"), bad);
    EXPECT_FALSE(fs::exists(dir / "t" / "bad.mo"));
    EXPECT_TRUE(fs::is_regular_file(dir / "t" / "de.mo"));
    EXPECT_EQ(readFile(dir / "t" / "nb.mo" / "inside"), "kept");
    // No temporary file is left beside the catalogues, also after the failed rename; the link planted under the
    // old fixed temporary name is left alone.
    for (const auto& entry : fs::directory_iterator(dir / "t")) EXPECT_NE(entry.path().filename().string()[0], '.');
    EXPECT_TRUE(fs::is_symlink(dir / "t" / "sv.po.tmp"));
    EXPECT_EQ(readFile(dir / "victim"), "untouched");
    // The status is taken without following links. Had the planted link itself been renamed over
    // sv.po, the catalogue would now be a link to victim and this would fail.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir / "t" / "sv.po")));
    for (const char* name : {"de.PO", "fr.po", "nb.po", "sv.po"}) {
        EXPECT_NE(readFile(dir / "t" / name).find("msgid \"new\"\nmsgstr \"\"\n"), std::string::npos) << name;
        expectMsgfmtAccepts(dir / "t" / name);
    }
}

// A PO file that cannot be read or parsed is reported and left alone, the others are updated, and the run fails.
TEST_F(UpdatePos, AFileThatCannotBeReadOrParsedFailsTheRun) {
    const std::string bad = "msgid \"a\"\nmsgstr[a] \"x\"\n";
    struct Case {
        const char* label;
        // Creates the bad file for the case. It has to run after the folder is emptied and
        // refilled, or its file would be deleted again.
        std::function<void()> plant;
        std::string err;
    } cases[] = {
        {"a file that does not parse", [&] { writeFile(dir / "t" / "bad.po", bad); }, "Failed to parse t/bad.po\n"},
        // A regular file whose read fails: the memory of the reading process itself, from address 0.
        {"a file that cannot be read", [&] { fs::create_symlink("/proc/self/mem", dir / "t" / "bad.po"); },
         "Cannot read t/bad.po\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Removing the folder deletes a link inside it without following it, so the target of a
        // planted link is not affected.
        fs::remove_all(dir / "t");
        files({{"t/messages.pot", "msgid \"new\"\nmsgstr \"\"\n"}, {"t/de.po", ""}});
        c.plant();
        ProcessResult result = update({"--create_mo"});
        EXPECT_EQ(result.code, 1);
        EXPECT_EQ(result.err, c.err);
        EXPECT_EQ(result.out, "\"de.po\": 1 new strings added\nUpdated 1 PO files using t/messages.pot\n");
        EXPECT_NE(readFile(dir / "t" / "de.po").find("msgid \"new\"\nmsgstr \"\"\n"), std::string::npos);
        expectMsgfmtAccepts(dir / "t" / "de.po");
        EXPECT_FALSE(fs::exists(dir / "t" / "bad.mo"));
    }
    // Relies on the order of the cases: the last one planted the link, and the run must have left
    // it as a link instead of replacing it with a regular file.
    EXPECT_TRUE(fs::is_symlink(dir / "t" / "bad.po"));
}

// No PO file can be saved (a file-size limit of nothing stands in for a folder that takes no file): the run goes
// through every file as before, keeps each one whole, and fails.
TEST_F(UpdatePos, ARunThatSavesNothingFails) {
    // The files hold a comment each instead of being empty, so that one cut to nothing by a failed
    // write would differ from what was planted.
    files({{"t/messages.pot", "msgid \"new\"\nmsgstr \"\"\n"}, {"t/de.po", "# de\n"}, {"t/nb.po", "# nb\n"}});
    ProcessResult result = runMorvexWithin({"--update-pos", "-f", "t"}, dir, 0);
    EXPECT_EQ(result.code, 1) << result.err;
    EXPECT_NE(result.out.find("Updated 0 PO files using t/messages.pot\n"), std::string::npos) << result.out;
    EXPECT_EQ(readFile(dir / "t" / "de.po"), "# de\n");
    EXPECT_EQ(readFile(dir / "t" / "nb.po"), "# nb\n");
    for (const auto& entry : fs::directory_iterator(dir / "t")) EXPECT_NE(entry.path().filename().string()[0], '.');
}

TEST_F(UpdatePos, ARewriteKeepsNotesAndObsoleteEntries) {
    // The notes in front of the header entry include a fuzzy flag for the header itself, and both
    // must come back unchanged above the empty msgid.
    const std::string headerNotes =
        "# German translation of Foo.\n# Copyright (C) 2024 Someone\n# Translator <t@example.org>, 2024.\n#\n#, fuzzy\n";
    const std::string obsolete =
        "#~ msgid \"Old\"\n#~ msgstr \"Alt\"\n\n#, fuzzy\n#~ msgid \"Older\"\n#~ msgstr \"\xC3\x84lter\"\n\n# trailing note\n";
    // The input has surplus empty lines before and after the obsolete block, which the rewrite
    // reduces to the regular spacing. The new entry brings its "#." comment from the POT but not
    // its "#:" reference, and goes in before the obsolete block, not at the end of the file.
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
    // Running again on the written file shows that the layout is stable: nothing is added, and
    // notes and spacing do not grow from run to run.
    ProcessResult second = update();
    EXPECT_EQ(second.out, "\"de.po\": 0 new strings added\nUpdated 1 PO files using t/messages.pot\n");
    EXPECT_EQ(readFile(dir / "t" / "de.po"), first);
}

// The MO's answers as Python's gettext module reads them: "msgid=translation" per msgid, joined by "|".
std::string pythonAnswers(const fs::path& mo, const std::vector<std::string>& msgids) {
    // With -c, the file path is sys.argv[1] and the msgids follow from index 2. Python's gettext
    // returns the msgid itself when the MO has no translation, so "Old=Old" in an answer means
    // that no usable entry was compiled.
    std::vector<std::string> command{"python3", "-c",
                                     "import gettext, sys\n"
                                     "t = gettext.GNUTranslations(open(sys.argv[1], 'rb'))\n"
                                     "print('|'.join(m + '=' + t.gettext(m) for m in sys.argv[2:]), end='')\n",
                                     mo.string()};
    command.insert(command.end(), msgids.begin(), msgids.end());
    ProcessResult result = runProcess(command);
    EXPECT_EQ(result.code, 0) << result.err;
    return result.out;
}

TEST_F(UpdatePos, ObsoleteEntriesKeepTheirCommentsAndComeBackWhenThePotHoldsThem) {
    const std::string header = "msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n\n";
    struct Case {
        std::string pot;      // entries after a header
        std::string po;       // as read, after the header
        std::string written;  // as written, after the header
        std::string added;    // the count printed
        std::string answers;  // the MO's answers for Next, Old and Gone
    } cases[] = {
        // Comments before a mid-file obsolete entry stay with it; the next entry keeps its own state.
        {"msgid \"Next\"\nmsgstr \"\"\n",
         "msgid \"First\"\nmsgstr \"F\"\n\n# gone since 2.0\n#, fuzzy\n#~ msgid \"Gone\"\n#~ msgstr \"Borte\"\n\n"
         "msgid \"Next\"\nmsgstr \"Neste\"\n",
         "msgid \"First\"\nmsgstr \"F\"\n\nmsgid \"Next\"\nmsgstr \"Neste\"\n\n"
         "# gone since 2.0\n#, fuzzy\n#~ msgid \"Gone\"\n#~ msgstr \"Borte\"\n",
         "0", "Next=Neste|Old=Old|Gone=Gone"},
        // The POT brings an obsolete entry back: translated, with its note, not fuzzy, and written once.
        {"msgid \"Next\"\nmsgstr \"\"\n\n#. on the menu\nmsgid \"Old\"\nmsgstr \"\"\n",
         "msgid \"Next\"\nmsgstr \"Neste\"\n\n# kept note\n#~ msgid \"Old\"\n#~ msgstr \"Gammel\"\n\n"
         "#~ msgid \"Gone\"\n#~ msgstr \"Borte\"\n",
         "msgid \"Next\"\nmsgstr \"Neste\"\n\n# kept note\n#. on the menu\nmsgid \"Old\"\nmsgstr \"Gammel\"\n\n"
         "#~ msgid \"Gone\"\n#~ msgstr \"Borte\"\n",
         "1", "Next=Neste|Old=Gammel|Gone=Gone"},
        // Obsolete entries without an empty line between them, one in a context; a fuzzy one stays fuzzy.
        {"msgctxt \"menu\"\nmsgid \"Old\"\nmsgstr \"\"\n\nmsgid \"Gone\"\nmsgstr \"\"\n",
         "#~ msgid \"Old\"\n#~ msgstr \"Gammel\"\n#, fuzzy\n#~ msgctxt \"menu\"\n#~ msgid \"Old\"\n#~ msgstr \"Meny\"\n"
         "#~ msgid \"Gone\"\n#~ msgstr \"Borte\"\n",
         "#, fuzzy\nmsgctxt \"menu\"\nmsgid \"Old\"\nmsgstr \"Meny\"\n\nmsgid \"Gone\"\nmsgstr \"Borte\"\n\n"
         "#~ msgid \"Old\"\n#~ msgstr \"Gammel\"\n",
         "2", "Next=Next|Old=Old|Gone=Borte"},
    };
    for (const Case& c : cases) {
        fs::remove_all(dir / "t");
        files({{"t/messages.pot", header + c.pot}, {"t/nb.po", header + c.po}});
        ProcessResult result = update({"--create_mo"});
        EXPECT_EQ(result.err, "") << c.po;
        // Entries brought back from the obsolete block count as new strings: the last case prints
        // 2 although both translations were already in the file.
        EXPECT_EQ(result.out, "\"nb.po\": " + c.added + " new strings added\nUpdated 1 PO files using t/messages.pot\n");
        EXPECT_EQ(readFile(dir / "t" / "nb.po"), header + c.written) << c.po;
        expectMsgfmtAccepts(dir / "t" / "nb.po");
        // In the last case "Old" answers with itself for two reasons: the revived entry is fuzzy
        // and belongs to the context "menu", which a plain lookup does not search, and the entry
        // without a context stays obsolete.
        EXPECT_EQ(pythonAnswers(dir / "t" / "nb.mo", {"Next", "Old", "Gone"}), c.answers) << c.po;
        // Nothing more to revive: a second run writes the same bytes.
        update({"--create_mo"});
        EXPECT_EQ(readFile(dir / "t" / "nb.po"), header + c.written) << c.po;
    }
}

// The escapes gettext reads keep their text through the merge, the rewrite and the MO: BEL, BS, FF and VT are
// written back as their escapes, octal and hex ones as the bytes they stand for.
TEST_F(UpdatePos, EscapedTextsKeepTheirTranslations) {
    const std::string header = "msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n\n";
    // The doubled backslashes put the escapes themselves into the files. There \x41 is "A" and
    // \102 is octal for "B", so the rewritten msgid reads TabAB. Only "New" is missing from the
    // catalogue, which gives the count of 1.
    files({{"t/messages.pot", header + "msgid \"Ring\\a\"\nmsgstr \"\"\n\nmsgid \"Tab\\x41\\102 \\f\\v\\b\"\nmsgstr \"\"\n\n"
                                        "msgid \"New\\a\"\nmsgstr \"\"\n"},
           {"t/nb.po", header + "msgid \"Ring\\a\"\nmsgstr \"Ding\\a\"\n\nmsgid \"Tab\\x41\\102 \\f\\v\\b\"\nmsgstr \"Fane\"\n"}});
    ProcessResult result = update({"--create_mo"});
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, "\"nb.po\": 1 new strings added\nUpdated 1 PO files using t/messages.pot\n");
    EXPECT_EQ(readFile(dir / "t" / "nb.po"),
              header + "msgid \"Ring\\a\"\nmsgstr \"Ding\\a\"\n\nmsgid \"TabAB \\f\\v\\b\"\nmsgstr \"Fane\"\n\n"
                       "msgid \"New\\a\"\nmsgstr \"\"\n\n");
    expectMsgfmtAccepts(dir / "t" / "nb.po");
    // Here the escapes are single, so Python is asked with the real control characters. "New" has
    // an empty translation and is answered with its own msgid.
    EXPECT_EQ(pythonAnswers(dir / "t" / "nb.mo", {"Ring\a", "TabAB \f\v\b", "New\a"}),
              "Ring\a=Ding\a|TabAB \f\v\b=Fane|New\a=New\a");
}

// A catalogue in another charset would be left in two by the template's UTF-8 texts: it is reported and kept as
// it is, the others are updated; one that is UTF-8 under another label is updated as before.
TEST_F(UpdatePos, CataloguesInAnotherCharsetAreLeftAsTheyAre) {
    auto headed = [](const std::string& charset) {
        return "msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=" + charset + "\\n\"\n\n";
    };
    const std::string russian = "msgid \"Hello\"\nmsgstr \"\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82\"\n";
    // latin.po is labelled ISO-8859-1, but its bytes C3 B8 are valid UTF-8, so it is the one that
    // gets updated. The literal is split before "ble" because b is a hex digit and would otherwise
    // be read as part of the \x86 escape.
    files({{"t/messages.pot", headed("UTF-8") + "msgid \"Hello\"\nmsgstr \"\"\n\nmsgid \"\xC3\x86" "ble\"\nmsgstr \"\"\n"},
           {"t/utf8.txt", headed("KOI8-R") + russian},
           {"t/latin.po", headed("ISO-8859-1") + "msgid \"Hello\"\nmsgstr \"Hall\xC3\xB8\"\n"}});
    // The KOI8-R bytes are made by iconv from a file whose .txt name keeps it out of the update. A
    // failure is fatal, since ru.po would not hold the bytes under test.
    ASSERT_EQ(runProcess({"sh", "-c", "iconv -f UTF-8 -t KOI8-R t/utf8.txt > t/ru.po"}, dir).code, 0);
    const std::string koi8 = readFile(dir / "t" / "ru.po");
    ProcessResult result = update({"--create_mo"});
    EXPECT_EQ(result.err, "error: t/ru.po: its header names the charset KOI8-R; only UTF-8 catalogues are updated "
                          "(msgconv -t UTF-8 converts it)\n");
    EXPECT_EQ(result.out, "\"latin.po\": 1 new strings added\nUpdated 1 PO files using t/messages.pot\n");
    EXPECT_EQ(readFile(dir / "t" / "ru.po"), koi8);
    EXPECT_FALSE(fs::exists(dir / "t" / "ru.mo"));
    EXPECT_NE(readFile(dir / "t" / "latin.po").find("msgid \"\xC3\x86" "ble\""), std::string::npos);
    // A refused catalogue fails the run, after the other files were updated; so does it alone.
    EXPECT_EQ(result.code, 1);
    // With latin.po gone, ru.po is the only catalogue left, so this run shows that the refusal
    // alone gives code 1 and a total of 0.
    fs::remove(dir / "t" / "latin.po");
    ProcessResult alone = update();
    EXPECT_EQ(alone.code, 1);
    EXPECT_EQ(alone.err, result.err);
    EXPECT_EQ(alone.out, "Updated 0 PO files using t/messages.pot\n");
    EXPECT_EQ(readFile(dir / "t" / "ru.po"), koi8);
}

// A catalogue labelled with another charset whose texts are ASCII says UTF-8 once the merge gives it a UTF-8 text,
// so tools that trust the label read it right; one that gains only ASCII keeps its label, and one whose own bytes
// are no UTF-8 is refused rather than left in two charsets.
TEST_F(UpdatePos, AMergeThatAddsUtf8TextsLabelsTheCatalogueUtf8) {
    // The charset stands between two other header fields, so comparing with the whole header also
    // shows that a changed label leaves its neighbours as they were.
    auto headed = [](const std::string& charset) {
        return "msgid \"\"\nmsgstr \"\"\n\"Language: de\\n\"\n\"Content-Type: text/plain; charset=" + charset +
               "\\n\"\n\"Plural-Forms: nplurals=2; plural=(n != 1);\\n\"\n\n";
    };
    const std::string size = "Gr\xC3\xB6\xC3\x9F" "e";
    // CHARSET is the placeholder xgettext leaves in new templates, not a real charset. The
    // existing texts are plain ASCII under each of these labels, so the file can become UTF-8
    // without converting a byte.
    for (const char* charset : {"ISO-8859-1", "CHARSET", "ASCII"}) {
        SCOPED_TRACE(charset);
        fs::remove_all(dir / "t");
        files({{"t/messages.pot", "msgid \"Save\"\nmsgstr \"\"\n\nmsgid \"" + size + "\"\nmsgstr \"\"\n"},
               {"t/de.po", headed(charset) + "msgid \"Save\"\nmsgstr \"Speichern\"\n"}});
        ProcessResult result = update({"--create_mo"});
        EXPECT_EQ(result.code, 0) << result.err;
        EXPECT_EQ(result.out, "\"de.po\": 1 new strings added\nUpdated 1 PO files using t/messages.pot\n");
        const std::string written = readFile(dir / "t" / "de.po");
        EXPECT_EQ(written.rfind(headed("UTF-8"), 0), 0u) << written;
        expectMsgfmtAccepts(dir / "t" / "de.po");
        // msgconv decodes the file by its label. Under a leftover ISO-8859-1, the bytes C3 B6
        // would be taken for two characters and encoded again, and the search for the msgid below
        // would fail.
        ProcessResult converted = runProcess({"msgconv", "-t", "UTF-8", (dir / "t" / "de.po").string()});
        EXPECT_EQ(converted.code, 0) << converted.err;
        EXPECT_NE(converted.out.find("msgid \"" + size + "\""), std::string::npos) << converted.out;
    }
    // Only ASCII gained: the label stays.
    files({{"t/messages.pot", "msgid \"Save\"\nmsgstr \"\"\n\nmsgid \"Open\"\nmsgstr \"\"\n"},
           {"t/de.po", headed("ISO-8859-1") + "msgid \"Save\"\nmsgstr \"Speichern\"\n"}});
    ProcessResult ascii = update();
    EXPECT_EQ(ascii.code, 0) << ascii.err;
    EXPECT_EQ(readFile(dir / "t" / "de.po").rfind(headed("ISO-8859-1"), 0), 0u);
    expectMsgfmtAccepts(dir / "t" / "de.po");
    // An obsolete entry in the file's own Latin-1 that the template brings back keeps file and label as they are.
    const std::string revived = headed("ISO-8859-1") + "#~ msgid \"Size\"\n#~ msgstr \"Gr\xF6\xDF" "e\"\n";
    // The file's F6 and DF bytes are not UTF-8, but the template contributes only the ASCII msgid
    // "Size". Nothing is mixed, so the entry is revived with its bytes unchanged.
    files({{"t/messages.pot", "msgid \"Size\"\nmsgstr \"\"\n"}, {"t/de.po", revived}});
    ProcessResult kept = update();
    EXPECT_EQ(kept.code, 0) << kept.err;
    EXPECT_EQ(readFile(dir / "t" / "de.po"), headed("ISO-8859-1") + "msgid \"Size\"\nmsgstr \"Gr\xF6\xDF" "e\"\n\n");
    expectMsgfmtAccepts(dir / "t" / "de.po");
    // Latin-1 in a comment: the UTF-8 text cannot join it under either label.
    const std::string latin = "# \xDC" "bersetzer\n" + headed("ISO-8859-1") + "msgid \"Save\"\nmsgstr \"Speichern\"\n";
    // The template's text is not ASCII this time and is new to the catalogue, so the merge would
    // have to add UTF-8 beside the lone DC byte in the comment. The file must come out byte for
    // byte as it was.
    files({{"t/messages.pot", "msgid \"" + size + "\"\nmsgstr \"\"\n"}, {"t/de.po", latin}});
    ProcessResult refused = update();
    EXPECT_EQ(refused.code, 1);
    EXPECT_EQ(refused.err, "error: t/de.po: its header names the charset ISO-8859-1; only UTF-8 catalogues are updated "
                           "(msgconv -t UTF-8 converts it)\n");
    EXPECT_EQ(readFile(dir / "t" / "de.po"), latin);
}

// Each catalogue has one translated plural entry and gains one untranslated one. The POT offers
// two empty forms in every case, while the written entry must have as many as the catalogue's own
// header asks for: three for ru, one for ja, six for ar.
TEST_F(UpdatePos, NewPluralEntriesGetTheFormsOfTheCataloguesPluralForms) {
    struct Case {
        std::string name;
        std::string pluralForms;
        int forms;
        std::string answers;  // Python's ngettext of the translated entry for 1, 2, 5 and 11
    } cases[] = {
        {"ru", "nplurals=3; plural=(n%10==1 && n%100!=11 ? 0 : n%10>=2 && n%10<=4 && (n%100<10 || n%100>=20) ? 1 : 2);",
         3, "f0 f1 f2 f2"},
        {"ja", "nplurals=1; plural=0;", 1, "f0 f0 f0 f0"},
        {"ar", "nplurals=6; plural=(n==0 ? 0 : n==1 ? 1 : n==2 ? 2 : n%100>=3 && n%100<=10 ? 3 : n%100>=11 ? 4 : 5);", 6,
         "f1 f2 f3 f4"},
        {"nb", "nplurals=2; plural=(n != 1);", 2, "f0 f1 f1 f1"},
    };
    files({{"t/messages.pot", "msgid \"%d file\"\nmsgid_plural \"%d files\"\nmsgstr[0] \"\"\nmsgstr[1] \"\"\n"}});
    for (const Case& c : cases) {
        std::string header = "msgid \"\"\nmsgstr \"\"\n\"Language: " + c.name + "\\n\"\n"
                             "\"Content-Type: text/plain; charset=UTF-8\\n\"\n";
        header += "\"Plural-Forms: " + c.pluralForms + "\\n\"\n";
        // forms is the empty msgstr list expected on the new entry. translated numbers its texts
        // f0, f1 and so on, so an answer tells which form the plural rule picked.
        std::string forms, translated;
        for (int i = 0; i < c.forms; ++i) {
            forms += "msgstr[" + std::to_string(i) + "] \"\"\n";
            translated += "msgstr[" + std::to_string(i) + "] \"f" + std::to_string(i) + " %d\"\n";
        }
        fs::path po = dir / "t" / (c.name + ".po");
        writeFile(po, header + "\nmsgid \"%d row\"\nmsgid_plural \"%d rows\"\n" + translated);
        // The language filter limits the run to this case's catalogue, as those of earlier cases
        // are still in the folder.
        ProcessResult result = update({"--create_mo", "--lang", c.name});
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(readFile(po), header + "\nmsgid \"%d row\"\nmsgid_plural \"%d rows\"\n" + translated +
                                    "\nmsgid \"%d file\"\nmsgid_plural \"%d files\"\n" + forms + "\n");
        expectMsgfmtAccepts(po);
        ProcessResult python = runProcess(
            {"python3", "-c",
             "import gettext, sys\nt = gettext.GNUTranslations(open(sys.argv[1], 'rb'))\n"
             "print(' '.join(t.ngettext('%d row', '%d rows', n).split()[0] for n in (1, 2, 5, 11)),"
             " t.ngettext('%d file', '%d files', 2), end='')\n",
             (dir / "t" / (c.name + ".mo")).string()});
        // For ru, 1 gives form 0, 2 gives form 1 and 5 gives form 2. 11 ends in 1 but is excluded
        // by the n%100 test, so it gives form 2 as well. The untranslated entry falls back to the
        // English plural for 2, hence the "%d files" at the end.
        EXPECT_EQ(python.out, c.answers + " %d files") << c.name << python.err;
    }
}

TEST_F(UpdatePos, SavingKeepsTheModeAndTheLink) {
    files({{"t/messages.pot", "msgid \"new\"\nmsgstr \"\"\n"}, {"t/de.po", ""}, {"t/sv.po", ""}, {"real/nb.po", ""}});
    // Neither 0600 nor 0640 is what a new file gets under the common umask of 022, which is 0644.
    // A save that replaced the file without carrying its mode over would be noticed.
    chmod((dir / "t" / "de.po").c_str(), 0600);
    chmod((dir / "t" / "sv.po").c_str(), 0640);
    // The target is relative to the folder of the link, so it leads to real/nb.po beside t.
    fs::create_symlink("../real/nb.po", dir / "t" / "nb.po");
    ProcessResult result = update({"--create_mo"});
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, "\"de.po\": 1 new strings added\n\"nb.po\": 1 new strings added\n\"sv.po\": 1 new strings added\n"
                          "Updated 3 PO files using t/messages.pot\n");
    // Keeps the permission, set-id and sticky bits and drops the file type, which st_mode holds as
    // well.
    auto mode = [](const fs::path& path) {
        struct stat status {};
        EXPECT_EQ(stat(path.c_str(), &status), 0) << path;
        return status.st_mode & 07777;
    };
    EXPECT_EQ(mode(dir / "t" / "de.po"), 0600u);
    EXPECT_EQ(mode(dir / "t" / "sv.po"), 0640u);
    ASSERT_TRUE(fs::is_symlink(dir / "t" / "nb.po"));
    // The update must write to the file behind the link and leave the link's own text as it was,
    // still relative. The MO, by contrast, goes beside the link in t.
    EXPECT_EQ(fs::read_symlink(dir / "t" / "nb.po"), "../real/nb.po");
    EXPECT_NE(readFile(dir / "real" / "nb.po").find("msgid \"new\"\nmsgstr \"\"\n"), std::string::npos);
    expectMsgfmtAccepts(dir / "real" / "nb.po");
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir / "t" / "nb.mo")));
    for (const char* leftover : {"t/de.po.tmp", "t/nb.po.tmp", "real/nb.po.tmp"}) EXPECT_FALSE(fs::exists(dir / leftover));
}

TEST_F(UpdatePos, AFileNameIsPrintedAsItIsBetweenDoubleQuotes) {
    files({{"t/messages.pot", "msgid \"a\"\nmsgstr \"\"\n"}, {"t/we\"ird\\x.po", ""}, {"t/\xC3\xA6 \xC3\xB8.po", ""}});
    ProcessResult result = update();
    // The quote and the backslash inside the name appear unescaped. Streaming a
    // std::filesystem::path directly would escape both, so this fixes the plain form of the line.
    EXPECT_EQ(result.out, "\"we\"ird\\x.po\": 1 new strings added\n\"\xC3\xA6 \xC3\xB8.po\": 1 new strings added\n"
                          "Updated 2 PO files using t/messages.pot\n");
}

TEST_F(UpdatePos, AFolderThatCannotBeListedAndEntriesWithoutStatus) {
    {
        // updatePos is called in this process, so its output has to be captured. The inner block
        // ends this capture before the second one starts, which keeps the texts of the two calls
        // apart.
        CapturedStreams streams;
        EXPECT_EQ(updatePos((dir / "missing").string(), std::nullopt, {true, false, false}, "", false), 1);
        EXPECT_EQ(streams.err(), "Cannot read " + (dir / "missing").string() + "\n");
        EXPECT_EQ(streams.out(), "");
    }
    files({{"t/z.pot", "msgid \"a\"\n"}, {"t/de.po", ""}});  // a listed "dangling.pot" would come first
    fs::create_symlink(dir / "nowhere.po", dir / "t" / "dangling.po");
    fs::create_symlink(dir / "nowhere.pot", dir / "t" / "dangling.pot");
    CapturedStreams streams;
    // Links without a target are passed over silently, both as template and as catalogue, and the
    // run still returns 0. That differs from a file that exists but cannot be read, which fails
    // the run.
    EXPECT_EQ(updatePos((dir / "t").string(), std::nullopt, {true, false, false}, "", false), 0);
    EXPECT_EQ(streams.out(), "\"de.po\": 1 new strings added\nUpdated 1 PO files using " + (dir / "t" / "z.pot").string() + "\n");
    EXPECT_EQ(streams.err(), "");
    // Writing through the dangling link would have created its target, so this shows that the link
    // was not opened for saving.
    EXPECT_FALSE(fs::exists(dir / "nowhere.po"));
}

}  // namespace
