// The AI translation's own logic without a service: the fragment sent, the reply read back, the placeholder
// verdicts, the merge into the catalogue and the stored-secret and key-reference rules.
#include "morvex/ai_translation.h"
#include "morvex/api_key.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

namespace fs = std::filesystem;

namespace {

using Forms = std::vector<std::string>;

TEST(AiTranslation, PlaceholdersAndVerdicts) {
    // The expected placeholders stand in the order of the text. "%5.2d" yields just "%5" and "%4$"
    // just "%4", because the scan keeps the part it recognises. A tag runs from the first < to the
    // next > and needs something between them, so "<<b>" is one placeholder and "<>" is none. The
    // backslashes are characters of the text: \n and \t count as placeholders, \r does not.
    struct Case {
        std::string text;
        Forms placeholders;
    } cases[] = {
        {"%1$s and %2 %3$d %4$", {"%1$s", "%2", "%3$d", "%4"}},
        {"{0} of {name}", {"{0}", "{name}"}},
        {"<b>bold</b> &amp; &x1;", {"<b>", "</b>", "&amp;"}},
        {"line\\nnext\\tx \\r", {"\\n", "\\t"}},
        {"%s %d %5.2d %.s %x", {"%s", "%d", "%5", "%.s"}},
        {"100% <", {}},
        {"<<b> <> x> <a\nb> < y", {"<<b>", "<a\nb>"}},
        {"{} {a b} &; &amp &lt;", {"&lt;"}},
    };
    for (const Case& c : cases) EXPECT_EQ(placeholdersOf(c.text), c.placeholders) << c.text;

    // Numbered, braced and tag placeholders may change places, since each says what it stands for.
    // Unnumbered printf ones must keep their order among themselves, and each must occur as often
    // as in the msgid. An entry without forms is accepted, as there is nothing that could fail.
    struct Verdict {
        std::string msgid;
        Forms forms;
        std::string reason;  // "" accepted
    } verdicts[] = {
        {"Delete %s files?", {"Slett filer?"}, "Placeholder mismatch"},
        {"Delete %s files?", {"Slett %s filer?"}, ""},
        {"%1 of %2", {"%2 av %1"}, ""},
        {"%s %s", {"%s"}, "Placeholder mismatch"},
        {"Name: ", {"Navn:"}, "Trailing whitespace differs"},
        {"Name:", {"Navn:\t"}, "Trailing whitespace differs"},
        {"Name:\n", {"Navn:\r"}, "Trailing whitespace differs"},
        {"Line\n", {"Linje "}, "Trailing whitespace differs"},
        {"Line", {"Linje\n"}, "Trailing whitespace differs"},
        {"Line\n", {"Linje\n"}, ""},
        {"%s has %d files", {"%d filer har %s"}, "Placeholder mismatch"},  // printf takes them in order
        {"%s has %d files", {"%s har %d filer"}, ""},
        {"%s: %.2s", {"%.2s: %s"}, "Placeholder mismatch"},
        {"Open %1$s", {"\xC3\x85pne %1"}, "Placeholder mismatch"},
        {"%1$s of %2$s, %s", {"%s: %2$s av %1$s"}, ""},
        {"<b>%1</b> {n}", {"{n} </b>%1<b>"}, ""},
        {"", {""}, ""},
        {"x", {}, ""},
        {"%d file", {"%d fil", "filer"}, "Placeholder mismatch"},  // every plural form against the singular
        {"Save ", {"Lagre", "Lagre %s"}, "Trailing whitespace differs"},  // the first failure decides
    };
    for (const Verdict& v : verdicts) {
        PlaceholderVerdict verdict = checkPlaceholders(v.msgid, v.forms);
        EXPECT_EQ(verdict.accepted, v.reason.empty()) << v.msgid;
        EXPECT_EQ(verdict.reason, v.reason) << v.msgid;
    }

    // Scanning is linear: runs that a backtracking expression chokes on take no time and give no placeholder.
    for (char c : std::string("<{&%")) {
        std::string run(200000, c);
        EXPECT_EQ(placeholdersOf(run), Forms{}) << c;
        // Just the run of < is closed by the added >, and all 200001 bytes are then one tag; the
        // other three characters have no use for a >.
        EXPECT_EQ(placeholdersOf(run + ">"), c == '<' ? Forms{run + ">"} : Forms{}) << c;
        EXPECT_TRUE(checkPlaceholders(run, {run}).accepted);
    }
}

TEST(AiTranslation, PluralFormsFromTheHeader) {
    // A missing line, a zero, a value that is no number and one that is too large all fall back to
    // 2 forms. Spaces around the equals sign are allowed.
    struct Case {
        std::string pluralForms;  // the header line's value, "-" for no such line
        size_t count;
    } cases[] = {
        {"-", 2},
        {"nplurals=3; plural=(n%10==1 && n%100!=11 ? 0 : n%10>=2 && n%10<=4 && (n%100<10 || n%100>=20) ? 1 : 2);", 3},
        {"nplurals=1; plural=0;", 1},
        {"nplurals = 6; plural=(n==0 ? 0 : n==1 ? 1 : n==2 ? 2 : n%100>=3 && n%100<=10 ? 3 : n%100>=11 ? 4 : 5);", 6},
        {"nplurals=0; plural=0;", 2},
        {"nplurals=x;", 2},
        {"nplurals=99999999999;", 2},
        {"plural=(n != 1);", 2},
    };
    for (const Case& c : cases) {
        std::string header = "msgid \"\"\nmsgstr \"Language: xx\\n\"\n";
        if (c.pluralForms != "-") header += "\"Plural-Forms: " + c.pluralForms + "\\n\"\n";
        PoFile file;
        // The plural entry has no msgstr lines at all, so the number of forms can come from the
        // header alone.
        parsePo(file, header + "\nmsgid \"%d file\"\nmsgid_plural \"%d files\"\n\nmsgid \"one\"\nmsgstr \"\"\n");
        EXPECT_EQ(pluralFormCount(file), c.count) << c.pluralForms;
        std::vector<AiWorkItem> items = collectUntranslated(file);
        ASSERT_EQ(items.size(), 2u);
        EXPECT_EQ(items[0].formCount, c.count);
        // An entry without msgid_plural has one form, whatever the header says.
        EXPECT_EQ(items[1].formCount, 1u);
        std::string forms;
        for (size_t i = 0; i < c.count; ++i) forms += "msgstr[" + std::to_string(i) + "] \"\"\n";
        // The blank line at the end of the expected text matters: without it a fragment with one
        // msgstr line too many would pass as well.
        EXPECT_NE(buildPoFragment(items).find("msgid_plural \"%d files\"\n" + forms + "\n"), std::string::npos);
        EXPECT_NE(writePo(file).find("msgid_plural \"%d files\"\n" + forms + "\n"), std::string::npos) << writePo(file);

        // A proposal with the catalogue's number of forms is taken, one with another number is not.
        for (size_t proposed : {c.count, c.count + 1, c.count - 1}) {
            // A catalogue with one form makes c.count - 1 zero, and an empty proposal is not
            // tested here.
            if (proposed == 0) continue;
            // The merge changes the catalogue, so each proposal starts from a fresh copy.
            PoFile merged = file;
            // The second result is there because the merge wants one result for each item; the
            // first one is under test.
            std::vector<AiResult> results{{0, items[0].key, Forms(proposed, "%d x"), false}, {1, "one", {"en"}, false}};
            mergeAiResults(merged, items, results);
            const PoEntry& entry = merged.entries.at(items[0].key);
            if (proposed == c.count) {
                EXPECT_EQ(entry.msgstr, Forms(proposed, "%d x"));
                EXPECT_FALSE(entry.fuzzy);
            } else {
                // A rejected proposal leaves the stored forms alone and marks the entry fuzzy. The
                // comment quotes the proposed text once, even when several forms were offered.
                EXPECT_TRUE(entry.msgstr.empty()) << proposed;
                EXPECT_TRUE(entry.fuzzy);
                EXPECT_EQ(entry.translatorComments, Forms{"AI attempt rejected: %d x [Plural form count differs]"});
            }
        }
    }
}

TEST(AiTranslation, TheFragmentSentAndTheReplyRead) {
    PoFile file;
    // The entry "done" is translated and left out, while "Open" has a text but is fuzzy and so
    // counts as untranslated. There is no Plural-Forms line, so both plural entries get 2 forms,
    // though one is written with three slots and the other with one.
    parsePo(file,
            "msgid \"\"\nmsgstr \"Language: de\\n\"\n\n"
            "#. shown on the button\n#: a.zev:1\nmsgid \"Say \\\"hi\\\"\\n\\\\\"\nmsgstr \"\"\n\n"
            "msgid \"done\"\nmsgstr \"fertig\"\n\n"
            "#, fuzzy\nmsgctxt \"menu\"\nmsgid \"Open\"\nmsgstr \"Auf\"\n\n"
            "msgid \"%d file\"\nmsgid_plural \"%d files\"\nmsgstr[0] \"\"\nmsgstr[1] \"\"\nmsgstr[2] \"\"\n\n"
            "msgid \"one\"\nmsgid_plural \"many\"\nmsgstr[0] \"\"\n\n"
            "msgid \"tab\there\"\n");
    std::vector<AiWorkItem> items = collectUntranslated(file);
    ASSERT_EQ(items.size(), 5u);
    // The old text "Auf" and the source reference are not sent, but the extracted comment and the
    // msgctxt are. The real tab in the last msgid is written as an escape.
    EXPECT_EQ(buildPoFragment(items),
              "# index: 0\n#. shown on the button\nmsgid \"Say \\\"hi\\\"\\n\\\\\"\nmsgstr \"\"\n\n"
              "# index: 1\nmsgctxt \"menu\"\nmsgid \"Open\"\nmsgstr \"\"\n\n"
              "# index: 2\nmsgid \"%d file\"\nmsgid_plural \"%d files\"\nmsgstr[0] \"\"\nmsgstr[1] \"\"\n\n"
              "# index: 3\nmsgid \"one\"\nmsgid_plural \"many\"\nmsgstr[0] \"\"\nmsgstr[1] \"\"\n\n"
              "# index: 4\nmsgid \"tab\\there\"\nmsgstr \"\"\n\n");

    // Batches hold at most 50 items, so 120 make 50, 50 and 20.
    std::vector<AiWorkItem> many(120, items[0]);
    std::vector<std::vector<AiWorkItem>> batches = makeBatches(many);
    ASSERT_EQ(batches.size(), 3u);
    EXPECT_EQ(batches[0].size(), 50u);
    EXPECT_EQ(batches[2].size(), 20u);
    EXPECT_TRUE(makeBatches({}).empty());

    // The index may stand in any comment kind; an entry without one is dropped; results come in index order.
    std::vector<AiResult> results = parsePoFragment(
        "#. index: 2\nmsgid \"c\"\nmsgstr \"C\"\n\n"
        "# index: 0\n#, fuzzy\nmsgid \"a\"\nmsgstr \"A\"\n\n"
        "#| index:x\n#: index:  1 extra\nmsgid \"b\"\nmsgstr \"B\"\n\n"
        "# index: 4294967296\nmsgid \"d\"\nmsgstr \"D\"\n\n"
        "msgid \"e\"\nmsgstr \"E\"\n");
    // Five entries come in and three remain: 4294967296 is one more than 32 bits can hold, and the
    // last entry has no index. For b the first comment has no number after "index:", so the next
    // one is tried, where the spaces and the word behind the 1 do no harm.
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[0].key, "a");
    EXPECT_TRUE(results[0].fuzzy);
    EXPECT_EQ(results[1].key, "b");
    EXPECT_EQ(results[1].index, 1u);
    EXPECT_EQ(results[2].msgstr, Forms{"C"});
    EXPECT_FALSE(results[2].fuzzy);
    // A form index that is not a number makes the whole reply an error, unlike a missing entry
    // index, which costs one entry.
    EXPECT_THROW(parsePoFragment("msgid \"a\"\nmsgstr[x] \"\"\n"), std::runtime_error);
}

TEST(AiTranslation, FuzzyFlagsAndEntriesMadeFromKeys) {
    // Removing the last flag removes the whole line, several flag lines become one, and a new
    // fuzzy goes to the end. Setting it on an entry that has it must not write it twice.
    struct Case {
        std::string flags;  // as read
        bool fuzzy;
        std::string written;  // the flags line written after the change, "" for none
    } cases[] = {
        {"#, fuzzy\n", false, ""},
        {"#, fuzzy, c-format\n", false, "#, c-format\n"},
        {"#, c-format, fuzzy\n#, no-wrap\n", false, "#, c-format, no-wrap\n"},
        {"#, c-format\n", true, "#, c-format, fuzzy\n"},
        {"#, fuzzy\n", true, "#, fuzzy\n"},
    };
    for (const Case& c : cases) {
        PoFile file;
        parsePo(file, c.flags + "msgid \"a\"\nmsgstr \"b\"\n");
        setEntryFuzzy(file, "a", c.fuzzy);
        std::string written;
        writePoEntry(written, file.entries.at("a"));
        EXPECT_EQ(written, c.written + "msgid \"a\"\nmsgstr \"b\"\n\n") << c.flags;
        // Reading the written entry again shows that the flag in memory and the flags line agree.
        PoFile again;
        parsePo(again, written);
        EXPECT_EQ(again.entries.at("a").fuzzy, c.fuzzy) << c.flags;
    }

    PoFile file;
    // Neither key exists yet, so both calls create their entry. The byte 04 in a key parts the
    // msgctxt from the msgid, and keyOrder records the order of creation.
    addTranslatorComment(file, std::string("menu\x04Open"), "note");
    setEntryForms(file, "Save", {"Lagre"});
    ASSERT_EQ(file.keyOrder, (Forms{std::string("menu\x04Open"), "Save"}));
    EXPECT_EQ(file.entries.at(std::string("menu\x04Open")).msgctxt, "menu");
    EXPECT_EQ(file.entries.at(std::string("menu\x04Open")).msgid, "Open");
    EXPECT_EQ(file.entries.at("Save").msgstr, Forms{"Lagre"});
}

TEST(AiTranslation, MergeByPosition) {
    PoFile file;
    parsePo(file, "msgid \"Delete %s files?\"\nmsgstr \"Old %s\"\n\nmsgid \"Save\"\nmsgstr \"\"\n");
    std::vector<AiWorkItem> batch = collectUntranslated(file);
    // The entry for deleting files is translated, so collectUntranslated leaves it out; it is put
    // in by hand to show what a rejection does to an existing text.
    batch.insert(batch.begin(), AiWorkItem{"Delete %s files?", false, 1, "", "Delete %s files?", "", {}, {}, {}});
    // The indexes 7 and 9 fit no item and the second key is the translation instead of "Save". The
    // merge pairs results with items by position, so the order of both lists has to be the same.
    std::vector<AiResult> results{{7, "Delete %s files?", {"Slett filer?"}, false}, {9, "Lagre", {"Lagre"}, true}};
    mergeAiResults(file, batch, results);
    const PoEntry& rejected = file.entries.at("Delete %s files?");
    // The old translation survives the rejection, but the entry becomes fuzzy and keeps the
    // refused text as a comment.
    EXPECT_EQ(rejected.msgstr, Forms{"Old %s"});
    EXPECT_TRUE(rejected.fuzzy);
    EXPECT_EQ(rejected.translatorComments, Forms{"AI attempt rejected: Slett filer? [Placeholder mismatch]"});
    const PoEntry& changed = file.entries.at("Save");
    EXPECT_EQ(changed.msgstr, Forms{"Lagre"});
    EXPECT_TRUE(changed.fuzzy);
    // The note on the key comes before the one on the fuzzy result. The wrong index of the first
    // result left no such note, since its key fits.
    EXPECT_EQ(changed.translatorComments,
              (Forms{"AI: key mismatch detected; merged by order.", "AI translated (review recommended)."}));
    // The wrong key "Lagre" must not have become an entry of its own.
    EXPECT_EQ(file.keyOrder.size(), 2u);
    try {
        mergeAiResults(file, batch, {results[0]});
        ADD_FAILURE() << "a missing result is an error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Result size mismatch");
    }
}

TEST(ApiKeys, StoredSecretsAndLiteralReferences) {
    // The text is UTF-16 with the low byte first, followed by a two-byte terminator that must not
    // end up in the key. The sizes are given because the literals contain zero bytes.
    std::string utf16 = std::string("s\0k\0-\0\xE5\0", 8) + std::string("\0\0", 2);
    EXPECT_EQ(decodeStoredSecret(utf16), "sk-\xC3\xA5");
    // An odd number of bytes cannot be UTF-16, so the text stays as it is, zero byte included.
    EXPECT_EQ(decodeStoredSecret(std::string("a\0b", 3)), std::string("a\0b", 3));
    // The length is even, but just 8 of the 64 bytes are zero, and the text is expected back
    // unchanged.
    std::string wide;
    for (int i = 0; i < 32; ++i) wide += i % 4 == 0 ? std::string("x\0", 2) : std::string("\x01\x30", 2);
    EXPECT_EQ(decodeStoredSecret(wide), wide);
    EXPECT_EQ(decodeStoredSecret("sk-ascii-secret!"), "sk-ascii-secret!");
    // The units D83D and DE00 join to 0x10000 + 0x3D * 0x400 + 0x200 = 0x1F600, which takes four
    // bytes in UTF-8.
    EXPECT_EQ(decodeStoredSecret(std::string("a\0b\0c\0d\0\x3D\xD8\x00\xDE", 12)), "abcd\xF0\x9F\x98\x80");  // a surrogate pair

    // The line end is part of the value, to show that it is removed from the key.
    setenv("MORVEX_UNIT_KEY", "from-env\r\n", 1);
    // The prefixes count in lower case alone; any other spelling is taken as the key itself. A
    // proper reference that leads to nothing gives an empty key, not the text of the reference.
    struct Case {
        const char* reference;
        const char* key;
    } cases[] = {
        {"env:MORVEX_UNIT_KEY", "from-env"},
        {"Env:MORVEX_UNIT_KEY", "Env:MORVEX_UNIT_KEY"},
        {"ENV:x", "ENV:x"},
        {"FILE:x", "FILE:x"},
        {"Keychain:a/b", "Keychain:a/b"},
        {"sk-literal", "sk-literal"},
        {"keychain:translate", ""},
        {"env:MORVEX_UNIT_KEY_UNSET", ""},
        {"file:/nonexistent/key", ""},
        {"file:/", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(resolveApiKey(c.reference), c.key) << c.reference;
    // The environment belongs to the whole process, so the variable would otherwise stay visible
    // to later tests.
    unsetenv("MORVEX_UNIT_KEY");
    // A part that is not UTF-8 would name another credential.
    EXPECT_EQ(readKeychain("\xFF", "team"), "");
    EXPECT_EQ(readKeychain("translate", "\xC3"), "");
    // ED A0 80 has the shape of a three-byte character but encodes the surrogate D800, which UTF-8
    // does not allow.
    EXPECT_FALSE(isValidUtf8("\xED\xA0\x80"));
    EXPECT_TRUE(isValidUtf8("Bokm\xC3\xA5l \xF0\x9F\x98\x80"));
}

// The format check gives msgfmt -c's verdict on the forms: GNU msgfmt judges the same entry written with them.
class FormatCheck : public morvex_test::TempFolderTest {};

TEST_F(FormatCheck, AgreesWithMsgfmt) {
    // Form 0 serves the count 1 alone, so "eine Datei" may leave out the number, while form 1 has
    // to keep it.
    const std::string two = "nplurals=2; plural=(n != 1);";
    // Forms 0 and 1 serve one count each and may drop the argument; form 2 serves all the others
    // and may not.
    const std::string three = "nplurals=3; plural=(n==1 ? 0 : n==2 ? 1 : 2);";
    // Form 0 serves 1, 21, 31 and so on. That is more than a few counts, so even the first form
    // must keep its arguments here.
    const std::string russian =
        "nplurals=3; plural=(n%10==1 && n%100!=11 ? 0 : n%10>=2 && n%10<=4 && (n%100<10 || n%100>=20) ? 1 : 2);";
    // For 1, 2 and 3 the division gives 10, 5 and 3, which are above 2 and pick form 1. From 4 on
    // it gives 2 or less, so form 0 serves 0 and all larger counts.
    const std::string divides = "nplurals=2; plural=n==0 ? 0 : 10/n > 2;";
    struct Case {
        std::string flag, msgid;
        std::optional<std::string> msgidPlural;
        std::string pluralForms;
        Forms forms;
        bool accepted;
    };
    // What counts is which argument is used and as what type, not the spelling: "%2$d av %1$s"
    // takes the same two arguments as "%s of %d". Named Python arguments may be reordered or
    // repeated but not renamed, dropped or given another type. Shell variables follow the same
    // rule by name, so $HOME_x is another variable than $HOME.
    const std::vector<Case> cases = {
        {"c-format", "Copy %s to %s", std::nullopt, two, {"Kopiere %s nach %s"}, true},
        {"c-format", "Copy %s to %s", std::nullopt, two, {"Kopiere %s nach %s %x %n"}, false},
        {"c-format", "Copy %s", std::nullopt, two, {"Kopier %1$s"}, true},
        {"c-format", "%s of %d", std::nullopt, two, {"%2$d av %1$s"}, true},
        {"python-format", "Hello %(name)s, %(count)d mails", std::nullopt, two, {"Hallo %(nom)s, %(count)d Mails"}, false},
        {"python-format", "Hello %(name)s, %(count)d mails", std::nullopt, two, {"%(count)d Mails, %(name)s"}, true},
        {"python-format", "Hello %(name)s, %(count)d mails", std::nullopt, two, {"Hallo %(name)s"}, false},
        {"python-format", "Hello %(name)s, %(count)d mails", std::nullopt, two, {"Hallo %(name)s, %(count)s"}, false},
        {"python-format", "Hello %(name)s", std::nullopt, two, {"Hallo %(name)r %(name)s"}, true},
        {"python-format", "Hello %(name)s", std::nullopt, two, {"Hallo %(name).0s"}, false},
        {"python-format", "Hello %(name)s", std::nullopt, two, {"Hallo %(name)s %(name)d"}, false},
        {"python-format", "Hello %s %d", std::nullopt, two, {"Hallo %s %i"}, true},
        {"python-format", "Hello %s %d", std::nullopt, two, {"Hallo %d %s"}, false},
        {"python-format", "Hello %s", std::nullopt, two, {"Hallo %(a)s"}, false},
        {"python-format", "Hello %s", std::nullopt, two, {"Hallo %s %%"}, true},
        {"python-format", "Hello %s", std::nullopt, two, {"Hallo %s %"}, false},
        {"python-format", "Hello %s", std::nullopt, two, {"Hallo %a"}, false},
        {"python-format", "Hello %*d", std::nullopt, two, {"Hallo %d"}, false},
        {"python-format", "50% off", std::nullopt, two, {"50% Rabatt"}, false},  // "% o" is octal, "% R" nothing
        {"python-format", "50%", std::nullopt, two, {"50% Rabatt"}, true},      // the msgid is no format string
        {"sh-format", "Home is $HOME", std::nullopt, two, {"Heim ist $HOM"}, false},
        {"sh-format", "Home is $HOME", std::nullopt, two, {"Heim ist ${HOME} $HOME"}, true},
        {"sh-format", "Home is $HOME", std::nullopt, two, {"Heim ist"}, false},
        {"sh-format", "Home is $HOME", std::nullopt, two, {"Heim ist $HOME $1"}, false},
        {"sh-format", "Home is $HOME", std::nullopt, two, {"Heim ist $HOME ${a:b}"}, false},
        {"sh-format", "Home is $HOME", std::nullopt, two, {"Heim ist $HOME_x"}, false},
        // Plural forms: the forms the formula picks for few counts may leave arguments out.
        {"c-format", "one file", "%d files", two, {"eine Datei", "%d Dateien"}, true},
        {"c-format", "one file", "%d files", three, {"eine", "zwei", "%d"}, true},
        {"c-format", "one file", "%d files", three, {"eine", "zwei", "viele"}, false},
        {"c-format", "one file", "%d files", russian, {"%d", "%d", "%d"}, true},
        {"c-format", "%s: one", "%s: %d", russian, {"%s: один", "%s: %d", "%s: %d"}, false},
        // Form 1 for the counts 1 to 3 only; a division by zero in the branch not taken is never computed.
        {"c-format", "one file", "%d files", divides, {"%d", "keine"}, true},
        {"c-format", "one file", "%d files", divides, {"keine", "%d"}, false},
        {"python-format", "%(name)s has one mail", "%(name)s has %(count)d mails", two,
         {"eine Mail", "%(name)s hat %(count)d Mails"}, true},
        {"python-format", "%(name)s has one mail", "%(name)s has %(count)d mails", two,
         {"eine Mail", "%(count)d Mails"}, false},
        {"sh-format", "one file in $DIR", "$N files in $DIR", two, {"eine Datei", "$N Dateien in $DIR"}, true},
        {"sh-format", "one file in $DIR", "$N files in $DIR", two, {"eine Datei $X", "$N Dateien in $DIR"}, false},
    };
    // Each case writes its own file in the test folder, so no case overwrites another.
    int number = 0;
    for (const Case& c : cases) {
        // msgfmt -c looks at the header too, so its usual fields are filled in and the verdict
        // depends on the forms.
        std::string text = "msgid \"\"\nmsgstr \"\"\n\"Project-Id-Version: t\\n\"\n\"PO-Revision-Date: t\\n\"\n"
                           "\"Last-Translator: t\\n\"\n\"Language-Team: t\\n\"\n\"Language: de\\n\"\n"
                           "\"MIME-Version: 1.0\\n\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n"
                           "\"Content-Transfer-Encoding: 8bit\\n\"\n\"Plural-Forms: " + c.pluralForms + "\\n\"\n\n"
                           "#, " + c.flag + "\nmsgid \"" + c.msgid + "\"\n";
        // Two versions of the entry are built side by side: the one with the forms goes to msgfmt,
        // and the one with empty forms is parsed so that collectUntranslated picks it up.
        std::string untranslated = text;
        if (c.msgidPlural) {
            text += "msgid_plural \"" + *c.msgidPlural + "\"\n";
            untranslated = text;
            // The number of forms in a case must match nplurals in its formula, or msgfmt would
            // refuse the file for that reason.
            for (size_t i = 0; i < c.forms.size(); ++i) {
                text += "msgstr[" + std::to_string(i) + "] \"" + c.forms[i] + "\"\n";
                untranslated += "msgstr[" + std::to_string(i) + "] \"\"\n";
            }
        } else {
            text += "msgstr \"" + c.forms[0] + "\"\n";
            untranslated += "msgstr \"\"\n";
        }
        PoFile file;
        parsePo(file, untranslated);
        std::vector<AiWorkItem> items = collectUntranslated(file);
        ASSERT_EQ(items.size(), 1u);
        const bool accepted = checkCatalogueCanHold(items[0], c.forms).accepted;
        const fs::path po = dir / ("case" + std::to_string(number++) + ".po");
        morvex_test::writeFile(po, text);
        // The compiled catalogue is thrown away; the exit code is the verdict.
        morvex_test::ProcessResult msgfmt = morvex_test::runProcess({"msgfmt", "-c", "-o", "/dev/null", po.string()});
        // The expected value is held against msgfmt first and against the program's own check
        // next, so a failure shows which of the two departs from the table.
        EXPECT_EQ(msgfmt.code == 0, c.accepted) << text << msgfmt.err;
        EXPECT_EQ(accepted, c.accepted) << text;
    }
}

}  // namespace
