// The PO catalogue of --update-pos: what the reader makes of PO text, the writer's exact layout, a write read
// back, the POT merge and the atomic save.
#include "morvex/po_file.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace fs = std::filesystem;
using namespace morvex_test;

namespace {

// Turns the bytes a failure message would hide into printable tags, so expected strings can spell
// them out. Byte 0x04 matters most: it joins msgctxt and msgid in an entry's key, so context
// "menu" with msgid "Open" shows as menu<04>Open.
std::string visible(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\x04') out += "<04>";
        else if (c == '\n') out += "<LF>";
        else if (c == '\r') out += "<CR>";
        else if (c == '\t') out += "<TAB>";
        else out += c;
    }
    return out;
}

// Separates the items with ';' and keeps empty ones, so the position of a plural form stays
// readable: forms "", "" and "xy" become ";;xy".
std::string joined(const std::vector<std::string>& items) {
    std::string out;
    for (size_t i = 0; i < items.size(); ++i) out += (i ? ";" : "") + visible(items[i]);
    return out;
}

// The catalogue in one line per entry, in keyOrder, then the header and language.
std::string describe(const PoFile& file) {
    std::string out;
    for (const std::string& key : file.keyOrder) {
        // Looks the key up with at(), so a key listed in keyOrder but absent from entries throws
        // instead of quietly adding an empty entry, as operator[] would.
        const PoEntry& e = file.entries.at(key);
        out += "[" + visible(key) + "]";
        if (!e.msgidPlural.empty()) out += " pl=" + visible(e.msgidPlural);
        // Tells an entry with no forms at all (" -") from one whose single form is empty ("
        // str="). The reader keeps these two apart, and the expected strings below rely on it.
        out += e.msgstr.empty() ? " -" : " str=" + joined(e.msgstr);
        if (e.fuzzy) out += " fuzzy";
        if (!e.translatorComments.empty()) out += " #=" + joined(e.translatorComments);
        if (!e.extractedComments.empty()) out += " #.=" + joined(e.extractedComments);
        if (!e.references.empty()) out += " #:=" + joined(e.references);
        if (!e.flags.empty()) out += " #,=" + joined(e.flags);
        if (!e.previous.empty()) out += " #|=" + joined(e.previous);
        out += "\n";
    }
    // The header text and the language are printed separately because they can disagree: a second
    // header replaces the text while the language of the first one stays.
    if (!file.header.msgstr.empty()) out += "header=" + visible(file.header.msgstr[0]) + "\n";
    if (!file.language.empty()) out += "lang=" + file.language + "\n";
    return out;
}

// Parses and describes in one step. The size check catches a key listed twice or an entry missing
// from keyOrder, and describe() would not reveal the latter because it walks keyOrder.
std::string parsed(const std::string& text) {
    PoFile file;
    EXPECT_TRUE(parsePo(file, text));
    EXPECT_EQ(file.keyOrder.size(), file.entries.size());
    return describe(file);
}

// Each case parses a small PO text and compares its one-line description. In the case with mixed
// indexes, msgstr "a" and msgstr[] "c" both set form 0, so the later "c" stands, and " +1x" is
// read as 1 the way stoi does, with blanks and a sign before the number and the rest ignored; the
// result is "c;d".
TEST(PoReader, ReadsEntriesCommentsAndHeader) {
    struct Case {
        const char* text;
        const char* expected;
    } cases[] = {
        {"msgctxt \"menu\"\nmsgid \"Open\"\nmsgstr \"\xC3\x96" "ffnen\"\n", "[menu<04>Open] str=\xC3\x96" "ffnen\n"},
        // the first entry of a key wins; a context makes another key
        {"msgid \"a\"\nmsgstr \"1\"\n\nmsgid \"a\"\nmsgstr \"2\"\n\nmsgctxt \"c\"\nmsgid \"a\"\nmsgstr \"3\"\n",
         "[a] str=1\n[c<04>a] str=3\n"},
        // a second header replaces the header, not the language
        {"msgid \"\"\nmsgstr \"\"\n\"Project-Id-Version: X\\n\"\n\"Language: de_DE\\n\"\n\nmsgid \"a\"\nmsgstr \"b\"\n\n"
         "msgid \"\"\nmsgstr \"Language: fr\\n\"\n",
         "[a] str=b\nheader=Language: fr<LF>\nlang=de_DE\n"},
        {"msgid \"\"\nmsgstr \"Language:  nb \\n\"\n", "header=Language:  nb <LF>\nlang=nb\n"},
        {"msgid \"\"\nmsgstr \"language: nb\\nLanguage : nb\\n\"\n", "header=language: nb<LF>Language : nb<LF>\n"},
        // forms are made up to the index; a continuation goes to the last form named
        {"msgid \"f\"\nmsgid_plural \"fs\"\nmsgstr[2] \"x\"\n\"y\"\n", "[f] pl=fs str=;;xy\n"},
        {"msgid \"f\"\nmsgstr[1] \"b\"\nmsgstr \"a\"\nmsgstr[] \"c\"\nmsgstr[ +1x] \"d\"\n", "[f] str=c;d\n"},
        // a negative index, or one beyond any plural rule, is ignored with its continuation lines
        {"msgid \"f\"\nmsgstr[-1] \"x\"\n\"y\"\nmsgstr[2000000000] \"z\"\n\"w\"\nmsgstr[100] \"v\"\n", "[f] -\n"},
        {"msgid \"f\"\nmsgstr[99] \"x\"\n", nullptr},  // the last index taken: checked below
        // the comment kinds and the fuzzy flag
        {"# tr\n#. ex\n#: a.zev:1\n#, fuzzy, c-format\n#| msgid \"old\"\nmsgid \"a\"\nmsgstr \"\"\n",
         "[a] str= fuzzy #=tr #.=ex #:=a.zev:1 #,=fuzzy, c-format #|=msgid \"old\"\n"},
        {"#, c-format\nmsgid \"a\"\nmsgstr \"\"\n", "[a] str= #,=c-format\n"},
        {"#~ msgid \"old\"\n#~ msgstr \"alt\"\n#\n#x note\n#.\n#:x\nmsgid \"a\"\n", "[a] - #=x note #.= #:=\n"},
        // comments attach at msgctxt and msgid lines only: those before a msgstr go to the next entry
        {"msgid \"a\"\n# late\nmsgstr \"1\"\nmsgid \"b\"\nmsgstr \"2\"\n", "[a] str=1\n[b] str=2 #=late\n"},
        {"#. c1\nmsgctxt \"k\"\n#. c2\nmsgid \"a\"\n", "[k<04>a] - #.=c2\n"},
        // CR LF line ends, no final line feed, "msgidx", indented keywords, a '#' after blanks
        {"msgid \"a\"\r\nmsgstr \"b\"\r\n\r\nmsgid \"c\"\r\nmsgstr \"d\"", "[a] str=b\n[c] str=d\n"},
        {"msgidx \"a\"\n  msgstr \"b\"\n  # not a comment\n\t\"c\"\n", "[a] str=bc\n"},
        {"\"lost\"\nmsgid \"a\"\n\"b\"\nmsgid_plural \"p\"\n\"q\"\nmsgstr[0] \"\"\n", "[ab] pl=pq str=\n"},
        // an entry without msgid and msgctxt and without forms is nothing
        {"# alone\nmsgid \"\"\n\nmsgid \"a\"\n", "[a] -\n"},
    };
    for (const Case& c : cases) {
        // The index 99 case has no expected text, since its description would need 99 semicolons;
        // it is checked on its own after the loop.
        if (!c.expected) continue;
        EXPECT_EQ(parsed(c.text), c.expected) << c.text;
    }
    PoFile file;
    parsePo(file, "msgid \"f\"\nmsgstr[99] \"x\"\n");
    // This has to be an ASSERT: the next line reads element 99, which would be out of bounds in a
    // shorter vector. If the entry were missing, operator[] would create one without forms and the
    // size check would stop the test here.
    ASSERT_EQ(file.entries["f"].msgstr.size(), 100u);
    EXPECT_EQ(file.entries["f"].msgstr[99], "x");
}

// An index that is no number, or does not fit an int, fails the whole parse, unlike 2000000000
// above, which fits and is merely ignored. The limits are tried one step outside the 32-bit range,
// at 2147483648 and -2147483649.
TEST(PoReader, BadIndexesFailTheParse) {
    struct Case {
        const char* line;
        const char* error;
    } cases[] = {
        {"msgstr[a] \"x\"", "invalid stoi argument"},
        {"msgstr[ ] \"x\"", "invalid stoi argument"},
        {"msgstr[2147483648] \"x\"", "stoi argument out of range"},
        {"msgstr[-2147483649] \"x\"", "stoi argument out of range"},
        {"msgstr[99999999999999999999999] \"x\"", "stoi argument out of range"},
    };
    for (const Case& c : cases) {
        PoFile file;
        try {
            parsePo(file, std::string("msgid \"a\"\n") + c.line + "\n");
            // Reached only when the parse accepts the line without throwing.
            ADD_FAILURE() << c.line;
        } catch (const std::runtime_error& e) {
            // The handler takes std::runtime_error, while std::stoi throws std::invalid_argument
            // and std::out_of_range, which derive from std::logic_error. The parser therefore has
            // to raise its own error with exactly this text; one escaping from stoi would fail the
            // test.
            EXPECT_STREQ(e.what(), c.error) << c.line;
        }
    }
}

// Octal escapes take at most three digits, so \1012 is 'A' followed by '2'. Hex escapes take all
// the hex digits that follow and keep the low byte, so \x4142 gives 0x42, 'B'. A backslash before
// anything that forms no escape is dropped, as \q gives q and \xg gives xg.
TEST(PoReader, UnquotesLines) {
    struct Case {
        const char* line;
        const char* value;
    } cases[] = {
        {"msgid \"a\\tb\\nc\\rd\\\"e\\\\f\\qg\"", "a\tb\nc\rd\"e\\fqg"},
        {"msgid \"stops\" here \"not\"", "stops"},
        {"msgid \"no end", "no end"},
        {"msgid \"ends in \\", "ends in \\"},
        {"msgid none", ""},
        // every escape gettext reads, as msgfmt reads them
        {"msgid \"\\a\\b\\f\\v\"", "\a\b\f\v"},
        {"msgid \"\\101\\1012\\7\\777\"", "AA2\a\xFF"},
        {"msgid \"\\x41\\x4142\\xc3\\xA9 \\xg\"", "AB\xC3\xA9 xg"},
        {"msgid \"\\\"\\x22\" after", "\"\""},  // an escaped quote does not close the string
    };
    for (const Case& c : cases) EXPECT_EQ(unquotePoLine(c.line), c.value) << c.line;
    // Kept out of the table because the result holds NUL bytes, at which a const char* comparison
    // would stop. \0 ends at the 'x', and \400 is 256, whose low byte is 0, so the result is the
    // four bytes z, NUL, x, NUL.
    EXPECT_EQ(unquotePoLine("msgid \"z\\0x\\400\""), std::string("z\0x\0", 4));
    EXPECT_EQ(trimSpaces(" \t\v\f\r\nx y\n "), "x y");
}

// Builds an entry with the other fields at their defaults. Without msgstr it has no forms, which
// the writer still has to turn into an empty msgstr line.
PoEntry entry(const std::string& msgid, std::vector<std::string> msgstr = {}) {
    PoEntry e;
    e.msgid = msgid;
    e.msgstr = std::move(msgstr);
    return e;
}

// Covers what the writer adds or leaves out. A plural entry without forms gets two empty ones,
// msgstr[0] and msgstr[1], while an entry without a plural writes its first form and drops the
// others, so {"x", "y"} gives only "x".
TEST(PoWriter, WritesEntriesInTheFixedLayout) {
    PoEntry fuzzyCFormat = entry("a", {"b"});
    fuzzyCFormat.fuzzy = true;
    fuzzyCFormat.flags = {"c-format"};
    PoEntry fuzzyFirst = fuzzyCFormat;
    // The flag text already names fuzzy, so the set fuzzy field must not add it again; with
    // "c-format" alone it is appended as "c-format, fuzzy".
    fuzzyFirst.flags = {"fuzzy, c-format"};
    PoEntry fuzzyAlone = entry("a");
    fuzzyAlone.fuzzy = true;
    PoEntry notFuzzy = entry("a");
    notFuzzy.flags = {"c-format", "no-wrap"};
    PoEntry plural = entry("file");
    plural.msgidPlural = "files";
    PoEntry pluralForms = plural;
    pluralForms.msgstr = {"fil", "filer", "filen"};
    PoEntry all = entry("a", {"b"});
    all.msgctxt = "menu";
    all.previous = {"msgid \"x\""};
    all.flags = {"c-format"};
    all.references = {"r.zev:1"};
    all.extractedComments = {"ex"};
    // The empty comment must come out as a line of its own, "# " with its trailing blank.
    all.translatorComments = {"tr", ""};
    PoEntry multiLine = entry("a");
    // Without a comment mark on the second piece, msgid "two" would be read back as the start of
    // an entry.
    multiLine.translatorComments = {"one\nmsgid \"two\""};
    multiLine.extractedComments = {"x\n"};
    multiLine.references = {"r:1\nr:2"};
    multiLine.flags = {"c-format\nfuzzy"};
    multiLine.previous = {"p\nq"};
    struct Case {
        PoEntry entry;
        const char* text;
    } cases[] = {
        {fuzzyCFormat, "#, c-format, fuzzy\nmsgid \"a\"\nmsgstr \"b\"\n\n"},
        {fuzzyFirst, "#, fuzzy, c-format\nmsgid \"a\"\nmsgstr \"b\"\n\n"},
        {fuzzyAlone, "#, fuzzy\nmsgid \"a\"\nmsgstr \"\"\n\n"},
        {notFuzzy, "#, c-format, no-wrap\nmsgid \"a\"\nmsgstr \"\"\n\n"},
        {plural, "msgid \"file\"\nmsgid_plural \"files\"\nmsgstr[0] \"\"\nmsgstr[1] \"\"\n\n"},
        {pluralForms, "msgid \"file\"\nmsgid_plural \"files\"\nmsgstr[0] \"fil\"\nmsgstr[1] \"filer\"\nmsgstr[2] \"filen\"\n\n"},
        {entry("a", {"x", "y"}), "msgid \"a\"\nmsgstr \"x\"\n\n"},
        {entry("tab\tlf\nquote\"back\\cr\r\xC3\xA6"), "msgid \"tab\\tlf\\nquote\\\"back\\\\cr\\r\xC3\xA6\"\nmsgstr \"\"\n\n"},
        {all, "# tr\n# \n#. ex\n#: r.zev:1\n#, c-format\n#| msgid \"x\"\nmsgctxt \"menu\"\nmsgid \"a\"\nmsgstr \"b\"\n\n"},
        // a line feed inside a comment starts another comment line of the same kind
        {multiLine, "# one\n# msgid \"two\"\n#. x\n#. \n#: r:1\n#: r:2\n#, c-format\n#, fuzzy\n#| p\n#| q\nmsgid \"a\"\nmsgstr \"\"\n\n"},
    };
    for (const Case& c : cases) {
        // Text already in the string must survive, since writePoEntry appends to it; writePo's
        // callers get the header followed by the entries in one string.
        std::string out = "prefix\n";
        writePoEntry(out, c.entry);
        EXPECT_EQ(out, std::string("prefix\n") + c.text);
    }
}

// An existing "Language:" line is replaced where it stands, and just the first one: "Language: fr"
// after "Language: en" stays. "Language-Team:" does not count as that line, but the new line goes
// right after it. With neither present it goes after the fifth line, as the case of seven lines
// shows, or at the end of a shorter header.
TEST(PoWriter, WritesTheHeaderAndItsLanguageLine) {
    const std::string defaults =
        "\"Project-Id-Version: Morvex i18n\\n\"\n\"POT-Creation-Date: \\n\"\n\"PO-Revision-Date: \\n\"\n"
        "\"Last-Translator: \\n\"\n\"Language-Team: \\n\"\n";
    const std::string defaultsRest =
        "\"MIME-Version: 1.0\\n\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n"
        "\"Content-Transfer-Encoding: 8bit\\n\"\n\"Plural-Forms: nplurals=2; plural=(n != 1);\\n\"\n"
        "\"X-Generator: Poedit 3.6\\n\"\n";
    struct Case {
        std::vector<std::string> headerForms;
        std::string language;
        std::string lines;
    } cases[] = {
        {{}, "", defaults + defaultsRest},
        {{""}, "de", defaults + "\"Language: de\\n\"\n" + defaultsRest},
        {{"A: 1\nB: 2\nC: 3"}, "nb", "\"A: 1\\n\"\n\"B: 2\\n\"\n\"C: 3\\n\"\n\"Language: nb\\n\"\n"},
        {{"A: 1\r"}, "", "\"A: 1\\n\"\n"},
        {{"A: 1\r\nLanguage: en\nLanguage: fr\n"}, "de", "\"A: 1\\r\\n\"\n\"Language: de\\n\"\n\"Language: fr\\n\"\n"},
        {{"Language-Team: x\nB: 2\n"}, "de", "\"Language-Team: x\\n\"\n\"Language: de\\n\"\n\"B: 2\\n\"\n"},
        {{"1\n2\n3\n4\n5\n6\n7\n"}, "de", "\"1\\n\"\n\"2\\n\"\n\"3\\n\"\n\"4\\n\"\n\"5\\n\"\n\"Language: de\\n\"\n\"6\\n\"\n\"7\\n\"\n"},
    };
    for (const Case& c : cases) {
        PoFile file;
        file.header.msgstr = c.headerForms;
        // The header's comments and fuzzy mark are set to show that the writer drops them: the
        // expected text starts straight at msgid "".
        file.header.translatorComments = {"not written"};
        file.header.fuzzy = true;
        file.language = c.language;
        file.entries["a"] = entry("a");
        file.keyOrder = {"a"};
        EXPECT_EQ(writePo(file), "msgid \"\"\nmsgstr \"\"\n" + c.lines + "\nmsgid \"a\"\nmsgstr \"\"\n\n") << c.lines;
    }
}

// The input is deliberately not in the writer's layout: it has continuation lines, "#x odd" and
// comments on the header. So the written text is not compared with the input, but the catalogue
// read from each is, and a second write must then give the same bytes as the first.
TEST(PoWriter, AWriteReadsBackTheSameCatalogue) {
    const std::string text =
        "# Credits\n#, fuzzy\nmsgid \"\"\nmsgstr \"\"\n\"Language: de\\n\"\n\"Plural-Forms: nplurals=2; plural=(n != 1);\\n\"\n"
        "\"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
        "# translator\n#x odd\n#. extracted\n#: a.zev:1 b.zev:2\n#, fuzzy, c-format\n#| msgid \"Helo\"\nmsgid \"Hello\"\n"
        "msgstr \"Hallo\"\n\nmsgctxt \"menu\"\nmsgid \"Tab\\there \\\"q\\\"\\\\\"\nmsgstr \"\"\n\"Tab\\nda\"\n\n"
        "#, c-format\nmsgid \"%d file\"\nmsgid_plural \"%d files\"\nmsgstr[0] \"%d Datei\"\nmsgstr[1] \"%d Dateien\"\n\n"
        "#, c-format\nmsgid \"fuzzy only\"\nmsgstr \"\"\n";
    PoFile first, second;
    parsePo(first, text);
    std::string written = writePo(first);
    parsePo(second, written);
    EXPECT_EQ(describe(second), describe(first));
    EXPECT_EQ(writePo(second), written);
    fs::path dir = makeTempFolder();
    writeFile(dir / "de.po", written);
    // Needs gettext's msgfmt. With -c it also checks the header and the c-format placeholders, so
    // it judges the output independently of this reader; the compiled result is discarded.
    ProcessResult check = runProcess({"msgfmt", "-c", "-o", "/dev/null", (dir / "de.po").string()});
    EXPECT_EQ(check.code, 0) << check.err << written;
    fs::remove_all(dir);
}

// BEL, BS, FF and VT go back as their escapes, so a rewrite keeps the text msgfmt reads.
TEST(PoWriter, ControlCharactersAreWrittenAsTheirEscapes) {
    // \101 and \x42 stand for the printable A and B, so they come back as plain letters, not as
    // the escapes they were read from.
    const std::string text = "msgid \"Ring\\a \\b\\f\\v \\101\\x42\"\nmsgstr \"Ding\\a\"\n\n";
    PoFile file;
    parsePo(file, text);
    // Stops the test if nothing was parsed, because entries.begin() is dereferenced below.
    ASSERT_EQ(file.keyOrder, std::vector<std::string>{"Ring\a \b\f\v AB"});
    std::string out;
    writePoEntry(out, file.entries.begin()->second);
    EXPECT_EQ(out, "msgid \"Ring\\a \\b\\f\\v AB\"\nmsgstr \"Ding\\a\"\n\n");
    // Control characters without a letter escape, here 0x01 and 0x1B, are written raw. NUL becomes
    // \000 with all three digits, so a digit following it in the text cannot be read as part of
    // the escape. The explicit length keeps the NUL in the input.
    EXPECT_EQ(quotePoString(std::string("\x01\x1B\0", 3)), "\"\x01\x1B\\000\"");
}

TEST(PoWriter, CommentsHoldingLineFeedsStayPoText) {
    PoFile file;
    PoEntry e = entry("Hello", {"Hallo"});
    // A single comment item holding text that looks like a complete entry, the worst case for a
    // writer that marks only the first line.
    e.translatorComments = {"AI attempt rejected: \"Hallo\nmsgid \"x\"\nmsgstr \"y\"\n\""};
    e.extractedComments = {"line one\nline two"};
    file.entries["Hello"] = e;
    file.keyOrder = {"Hello"};
    // The header has no text, so the writer fills in its default lines around this language,
    // including the charset.
    file.language = "de";
    std::string written = writePo(file);
    PoFile back;
    parsePo(back, written);
    ASSERT_EQ(back.keyOrder, std::vector<std::string>{"Hello"});  // no entry made of a comment's pieces
    // The three line feeds cut the one comment into four lines, the last being a lone quote, and
    // the reader returns each line as an item. The text survives, but not the grouping into one
    // item.
    EXPECT_EQ(back.entries["Hello"].translatorComments.size(), 4u);
    fs::path dir = makeTempFolder();
    writeFile(dir / "de.po", written);
    ProcessResult check = runProcess({"msgfmt", "-c", "-o", "/dev/null", (dir / "de.po").string()});
    EXPECT_EQ(check.code, 0) << check.err << written;
    fs::remove_all(dir);
}

// Entries are matched by context and msgid. Those already in the PO file keep their place,
// translation and comments, and "gone" stays although the POT lacks it. A new entry brings its
// plural, but neither its form "x" nor its c-format flag, and the POT's header is not taken over.
TEST(PoMerge, AddsMissingPotEntriesAtTheEnd) {
    PoFile pot, po;
    parsePo(pot,
            "msgid \"\"\nmsgstr \"Project-Id-Version: POT\\n\"\n\n#. first\n#: a:1\nmsgid \"one\"\nmsgstr \"\"\n\n"
            "#. new comment\n#: b:2\n#, c-format\nmsgctxt \"k\"\nmsgid \"two\"\nmsgid_plural \"twos\"\nmsgstr[0] \"x\"\n\n"
            "#. second\nmsgid \"three\"\nmsgstr \"\"\n");
    parsePo(po,
            "msgid \"\"\nmsgstr \"Language: de\\n\"\n\n# mine\nmsgid \"three\"\nmsgstr \"drei\"\n\n#, fuzzy\nmsgid \"one\"\n"
            "msgstr \"eins\"\n\nmsgid \"gone\"\nmsgstr \"weg\"\n");
    // The first switch copies the extracted comments and the second the references: here "two"
    // arrives with "new comment" but without b:2.
    EXPECT_TRUE(mergePot(pot, po, true, false, true));
    EXPECT_EQ(describe(po),
              "[three] str=drei #=mine\n[one] str=eins fuzzy #,=fuzzy\n[gone] str=weg\n[k<04>two] pl=twos - #.=new comment\n"
              "header=Language: de<LF>\nlang=de\n");
    PoFile again = po;
    // All the keys are present by now, so merging again changes nothing, even with references
    // switched on: "one" does not gain a:1.
    mergePot(pot, again, false, true, false);
    EXPECT_EQ(describe(again), describe(po));
    PoFile fresh;
    mergePot(pot, fresh, false, true, false);
    // An empty catalogue takes all the entries in POT order. "three" comes out bare because it has
    // just an extracted comment, which this call does not copy.
    EXPECT_EQ(describe(fresh), "[one] - #:=a:1\n[k<04>two] pl=twos - #:=b:2\n[three] -\n");
}

class AtomicSave : public TempFolderTest {};

TEST_F(AtomicSave, ReplacesTheTargetAndNeverWritesThroughALink) {
    // Nothing here creates new/sub, so the save has to make the missing folders itself.
    fs::path target = dir / "new" / "sub" / "de.po";
    // Counts the names starting with a dot, taken as temporary files a save failed to remove. The
    // link de.po.tmp planted below does not start with one and is not counted.
    auto leftovers = [](const fs::path& folder) {
        size_t hidden = 0;
        for (const auto& entry : fs::directory_iterator(folder)) hidden += entry.path().filename().string()[0] == '.';
        return hidden;
    };
    saveAtomically(target.string(), "one");
    EXPECT_EQ(readFile(target), "one");
    EXPECT_EQ(leftovers(target.parent_path()), 0u);

    // A read-only file in a writable folder is replaced.
    chmod(target.c_str(), 0444);
    // Opening a file of mode 0444 for writing fails for an ordinary user, but renaming another
    // file over it needs write permission on the folder alone.
    saveAtomically(target.string(), "two");
    EXPECT_EQ(readFile(target), "two");

    // A link planted where a fixed temporary name would be is left alone, never written through.
    writeFile(dir / "victim", "keep");
    fs::create_symlink(dir / "victim", target.string() + ".tmp");
    saveAtomically(target.string(), "three");
    EXPECT_EQ(readFile(dir / "victim"), "keep");
    EXPECT_EQ(readFile(target), "three");
    // symlink_status does not follow links, so this proves that the name itself is a regular file
    // and not a link to one.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(target)));
    EXPECT_TRUE(fs::is_symlink(target.string() + ".tmp"));

    // A folder at the name is refused before anything is written; a FIFO too, at once.
    writeFile(dir / "folder.mo" / "inside", "x");
    // Opening a FIFO for writing normally blocks until a reader appears, and a rename would
    // silently replace it. The save therefore has to look at the type of the target first.
    ASSERT_EQ(::mkfifo((dir / "fifo.mo").c_str(), 0600), 0);
    const std::pair<fs::path, std::string> cases[] = {
        {dir / "folder.mo", "Rename failed to " + (dir / "folder.mo").string() + ": Is a directory"},
        {dir / "fifo.mo", "Rename failed to " + (dir / "fifo.mo").string() + ": not a regular file"},
    };
    for (const auto& [blocked, message] : cases) {
        try {
            saveAtomically(blocked.string(), "bytes");
            ADD_FAILURE() << blocked;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(e.what(), message);
        }
    }
    // After both refusals the folder's content and the FIFO are untouched, and no temporary file
    // is left beside them.
    EXPECT_EQ(readFile(dir / "folder.mo" / "inside"), "x");
    EXPECT_TRUE(fs::is_fifo(dir / "fifo.mo"));
    EXPECT_EQ(leftovers(dir), 0u);
}

}  // namespace
