// --update-pos with a key, end to end against the fake chat service over TLS on loopback: the request as it
// arrives, the batches, what each kind of reply does to the PO file, the trust anchors, and every form of key
// reference (the Secret Service on a private session bus, the kernel keyring, files, the environment).
#include "ca_bundle/ca_bundle.h"
#include "chat_service.h"
#include "morvex/chat_request.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <optional>
#include <thread>

namespace fs = std::filesystem;
using namespace morvex_test;
using nlohmann::json;

namespace {

// Fourteen characters. The sizes in TheKeyIsHiddenWhereTheQuotedReplyIsCut are worked out from
// this length, so a key of another length needs new numbers there.
const char* const testKey = "sk-test-7Hq2Zr";
// It has no Plural-Forms or Content-Type line, and ends with the blank line that closes the header
// entry, so a test can append its entries directly.
const char* const header = "msgid \"\"\nmsgstr \"\"\n\"Language: nb_NO\\n\"\n\n";

// The prompt is compared byte for byte, including its final line feed. The label goes into the
// TARGET LANGUAGE line and the name into the "Always output" line, so " []" and "" describe a
// catalogue without a Language header.
std::string expectedPrompt(const std::string& label, const std::string& name) {
    return "You are a professional software localization translator.\nTARGET LANGUAGE: " + label +
           ".\n- Always output " + name + R"(, not any other language.
You will receive a PO fragment with one or more entries. For each entry:
1) Translate ONLY the msgstr lines. NEVER modify msgid, msgctxt, or msgid_plural.
2) Preserve placeholders and formatting EXACTLY:
   - Keep tokens like %1, %2, %s, %d, {name}, {0}, <tags>, HTML entities (&amp;), \n, \" etc.
   - Do not add or remove trailing spaces or line breaks.
3) If a clear, correct translation is NOT possible, add the line "#, fuzzy" before the entry and still provide your best attempt in msgstr.
4) Return STRICT PO text with the SAME entries in the SAME ORDER.
   - Keep the "# index: N" comment for each entry.
   - Do NOT add any commentary outside the PO syntax.
)";
}

// Sets or unsets environment variables for one scope.
class ScopedEnvironment {
public:
    // Takes an empty optional as "unset", which differs from an empty string. The old value is
    // stored at the first call for a name alone, so a second call for the same name, as when a
    // test replaces the MORVEX_AI_BASE_URL of SetUp, does not overwrite the value to restore.
    void set(const std::string& name, const std::optional<std::string>& value) {
        if (!saved.count(name)) {
            // The text is copied into a string at once, because the setenv or unsetenv below may
            // invalidate the pointer that getenv returned.
            const char* old = std::getenv(name.c_str());
            saved[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value) setenv(name.c_str(), value->c_str(), 1);
        else unsetenv(name.c_str());
    }
    // Names that did not exist before are unset again instead of being left empty. Nested scopes
    // unwind in reverse order, so an inner object gives back the values that the outer one had
    // set.
    ~ScopedEnvironment() {
        for (const auto& [name, value] : saved) {
            if (value) setenv(name.c_str(), value->c_str(), 1);
            else unsetenv(name.c_str());
        }
    }

private:
    // The values from before the scope by name; nullopt means that the variable was not set.
    std::map<std::string, std::optional<std::string>> saved;
};

// The tests share one fake service but get their own folder, environment and service state from
// SetUp. The environment is set in the test process, so it counts both for the program the tests
// start and for their direct calls of httpsRequest.
class AiUpdate : public TempFolderTest {
protected:
    static void SetUpTestSuite() { service = new FakeChatService(); }
    static void TearDownTestSuite() {
        delete service;
        service = nullptr;
    }
    // The base class comes first because the last line writes below dir. The reset drops the
    // replies, the table and the request count of the test before, so request numbers start at 1
    // in each test.
    void SetUp() override {
        TempFolderTest::SetUp();
        service->reset();
        env.set("CURL_CA_BUNDLE", testCertificates().ca.string());
        env.set("MORVEX_AI_BASE_URL", service->baseUrl());
        env.set("MORVEX_TEST_KEY", testKey);
        // A template with one text. A PO file without "Save" gains it in the merge and has one
        // more entry to translate, unless the test writes a template of its own.
        writeFile(dir / "t" / "messages.pot", "msgid \"Save\"\nmsgstr \"\"\n");
    }

    // Runs the update with the reference; no output ever holds the key.
    ProcessResult update(const std::string& reference = "env:MORVEX_TEST_KEY") {
        // The folder is given as "t" relative to the working directory dir, which is why the
        // expected output names "t/messages.pot" and a reference such as "file:./key.txt" finds a
        // file in dir.
        ProcessResult result = runMorvex({"-f", "t", "--update-pos", "--use-openAI-apikey", reference}, dir);
        expectNoKey(result);
        return result;
    }
    // Looks at both streams, since a key could leak through a progress line as well as through a
    // quoted error. Tests that start the program without update() call it themselves.
    static void expectNoKey(const ProcessResult& result) {
        EXPECT_EQ(result.out.find(testKey), std::string::npos) << result.out;
        EXPECT_EQ(result.err.find(testKey), std::string::npos) << result.err;
    }
    fs::path po(const std::string& name = "nb.po") const { return dir / "t" / name; }
    // Requests count from 1. In the body, message 0 is the system prompt and message 1 the user's
    // PO fragment; a body that is not JSON throws and so fails the test.
    json fragmentOf(int request) const { return json::parse(service->body(request))["messages"][1]["content"]; }
    std::string requestFragment(int request) const { return fragmentOf(request).get<std::string>(); }
    // The file as a run without the key writes it: the merge alone.
    std::string mergedWithoutKey(const std::string& text, const std::string& name = "nb.po") {
        // The text is written back after the merge has been read, so an update() that follows
        // starts from the same input as this run did. The result serves as the baseline for
        // "nothing but the merge was saved".
        writeFile(po(name), text);
        ProcessResult result = runMorvex({"-f", "t", "--update-pos"}, dir);
        EXPECT_EQ(result.code, 0) << result.err;
        std::string merged = readFile(po(name));
        writeFile(po(name), text);
        return merged;
    }
    // The compiled output is thrown away: the exit code of the checks is what counts, and on
    // failure the whole PO file is shown next to the complaint of msgfmt.
    void expectMsgfmtAccepts(const fs::path& path) {
        ProcessResult check = runProcess({"msgfmt", "-c", "-o", "/dev/null", path.string()});
        EXPECT_EQ(check.code, 0) << check.err << readFile(path);
    }

    static FakeChatService* service;
    // A member, so it is destroyed after the body of each test, later than any ScopedEnvironment
    // local to that body.
    ScopedEnvironment env;
};
FakeChatService* AiUpdate::service = nullptr;

TEST_F(AiUpdate, TheRequestAsItArrivesAndTheTranslationWritten) {
    writeFile(po(), std::string(header) + "msgid \"Save\"\nmsgstr \"\"\n");
    // The table maps a msgid to its translation. A msgid that is not in it is answered with the
    // msgid itself, which many tests below rely on.
    service->table({{"Save", "Lagre"}});
    ProcessResult result = update();
    EXPECT_EQ(result.code, 0) << result.err;
    EXPECT_EQ(result.err, "");
    // "Save" is in the PO already, so the merge adds nothing. The header's nb_NO shows up as the
    // full name with the code written nb-NO.
    EXPECT_EQ(result.out, "\"nb.po\": 0 new strings added\nTranslation of language : Norwegian Bokm\xC3\xA5l [nb-NO]\n"
                          "Updated 1 PO files using t/messages.pot\n");
    // An ASSERT, because head(1) and body(1) below need a first request to exist.
    ASSERT_EQ(service->requestCount(), 1);
    std::string head = service->head(1);
    // rfind with position 0 can match at the start alone, so it is a "starts with" test; the file
    // uses it in this way throughout.
    EXPECT_EQ(head.rfind("POST /v1/chat/completions\n", 0), 0u) << head;
    // The line feeds on both sides make this match a whole header line, so a key with leftover
    // characters behind it would not be found.
    size_t authorization = head.find("\nAuthorization: Bearer " + std::string(testKey) + "\n");
    size_t contentType = head.find("\nContent-Type: application/json\n");
    ASSERT_NE(authorization, std::string::npos) << head;
    ASSERT_NE(contentType, std::string::npos) << head;
    EXPECT_LT(authorization, contentType);

    // The body byte for byte as Python writes the same object compactly with sorted keys.
    writeFile(dir / "parts.json", json::array({expectedPrompt("Norwegian Bokm\xC3\xA5l [nb-NO]", "Norwegian Bokm\xC3\xA5l"),
                                               "# index: 0\nmsgid \"Save\"\nmsgstr \"\"\n\n"})
                                      .dump());
    // The expected body is built by a second JSON writer, so the test does not compare the
    // program's library with itself. The texts travel in a file, which avoids quoting them for the
    // command line, and the bytes go through sys.stdout.buffer so that the locale cannot re-encode
    // the raw UTF-8.
    ProcessResult python = runProcess(
        {"python3", "-c",
         "import json,sys\np,f=json.load(open(sys.argv[1],encoding='utf-8'))\n"
         "o={'model':'gpt-4o-mini','temperature':0.2,'messages':[{'role':'system','content':p},{'role':'user','content':f}]}\n"
         "sys.stdout.buffer.write(json.dumps(o,sort_keys=True,separators=(',',':'),ensure_ascii=False).encode())",
         (dir / "parts.json").string()});
    ASSERT_EQ(python.code, 0) << python.err;
    EXPECT_EQ(service->body(1), python.out);
    // The whole file is compared: the review note stands before the msgid, and the writer ends the
    // entry with a blank line.
    EXPECT_EQ(readFile(po()), std::string(header) + "# AI translated (review recommended).\nmsgid \"Save\"\nmsgstr \"Lagre\"\n\n");
    expectMsgfmtAccepts(po());

    // Without a Language header the label and the name are empty.
    service->reset();
    // No header entry at all. The label is made of the name, a blank and the code in brackets, so
    // two empty parts leave " []", and the output line shows two blanks before the bracket.
    writeFile(po(), "msgid \"Save\"\nmsgstr \"\"\n");
    result = update();
    EXPECT_NE(result.out.find("\nTranslation of language :  []\n"), std::string::npos) << result.out;
    ASSERT_EQ(service->requestCount(), 1);
    EXPECT_EQ(json::parse(service->body(1))["messages"][0]["content"], expectedPrompt(" []", ""));
    // The reset above emptied the table, so the service answered with the msgid.
    EXPECT_NE(readFile(po()).find("msgstr \"Save\""), std::string::npos);
}

// The 120 entries to translate are the fuzzy "old", 118 untranslated texts and the "Save" that the
// merge adds; "done" is translated and must not be sent. Batches of 50 give 50 + 50 + 20, thus
// three requests.
TEST_F(AiUpdate, BatchesOfFiftyEachNumberedFromZero) {
    std::string text = header;
    text += "msgid \"done\"\nmsgstr \"ferdig\"\n\n#, fuzzy\nmsgid \"old\"\nmsgstr \"gammel\"\n\n";
    for (int i = 0; i < 118; ++i)  // with the POT's "Save", 120 entries need work
        text += "msgid \"text " + std::to_string(i) + "\"\nmsgstr \"\"\n\n";
    writeFile(po(), text);
    ProcessResult result = update();
    EXPECT_EQ(result.err, "");
    ASSERT_EQ(service->requestCount(), 3);
    size_t sizes[] = {50, 50, 20};
    for (int request = 1; request <= 3; ++request) {
        std::string fragment = requestFragment(request);
        size_t count = 0;
        // Counts the index lines, one for each entry. The search goes on from at + 1, so the
        // marker just found is not counted twice.
        for (size_t at = fragment.find("# index: "); at != std::string::npos; at = fragment.find("# index: ", at + 1))
            ++count;
        EXPECT_EQ(count, sizes[request - 1]) << request;
        EXPECT_EQ(fragment.rfind("# index: 0\n", 0), 0u);
        // The last index is the batch size less one: 49, 49 and 19. Together with the count and
        // the first index it shows that the numbering starts again with each request.
        EXPECT_NE(fragment.find("# index: " + std::to_string(sizes[request - 1] - 1) + "\n"), std::string::npos);
        EXPECT_EQ(fragment.find("done"), std::string::npos);
    }
    // The fuzzy entry goes out with an empty msgstr: its old translation "gammel" is not shown to
    // the service. Entries keep the order of the file.
    EXPECT_EQ(requestFragment(1).rfind("# index: 0\nmsgid \"old\"\nmsgstr \"\"\n\n# index: 1\nmsgid \"text 0\"\n", 0), 0u);
    std::string written = readFile(po());
    // With "old" and the texts 0 to 116 before it, this entry has at least 118 predecessors and so
    // comes from the third reply. That shows the answers of later batches reach their own entries.
    EXPECT_NE(written.find("msgid \"text 117\"\nmsgstr \"text 117\"\n"), std::string::npos);
    EXPECT_NE(written.find("msgid \"done\"\nmsgstr \"ferdig\"\n"), std::string::npos);
    expectMsgfmtAccepts(po());
}

TEST_F(AiUpdate, WhatEachProposalDoesToTheEntry) {
    // A rejected proposal is kept as a comment with its reason, the entry becomes fuzzy and its
    // msgstr stays as it was. An accepted one replaces the msgstr and removes the fuzzy flag,
    // unless the service marked it fuzzy itself. With plural forms one bad form rejects them all:
    // "filer" lacks the %d, yet the comment quotes the first form, "%d fil". A line feed in a
    // rejected text starts a new "# " line, so the rest of it cannot be read as PO syntax.
    struct Case {
        std::string entry;        // as read, after the header
        json translation;         // the service's answer for the entry's msgid
        std::string written;      // the entry as written
    } cases[] = {
        {"#, fuzzy\nmsgid \"Delete %s files?\"\nmsgstr \"Gamle %s\"\n", "Slett filer?",
         "# AI attempt rejected: Slett filer? [Placeholder mismatch]\n#, fuzzy\nmsgid \"Delete %s files?\"\n"
         "msgstr \"Gamle %s\"\n"},
        {"msgid \"Name: \"\nmsgstr \"\"\n", "Navn:",
         "# AI attempt rejected: Navn: [Trailing whitespace differs]\n#, fuzzy\nmsgid \"Name: \"\nmsgstr \"\"\n"},
        {"msgid \"Line %s\"\nmsgstr \"\"\n", "Linje\nto",
         "# AI attempt rejected: Linje\n# to [Placeholder mismatch]\n#, fuzzy\nmsgid \"Line %s\"\nmsgstr \"\"\n"},
        {"msgid \"Save\"\nmsgstr \"\"\n", {{"text", "Lagre"}, {"fuzzy", true}},
         "# AI translated (review recommended).\n#, fuzzy\nmsgid \"Save\"\nmsgstr \"Lagre\"\n"},
        {"msgid \"Save\"\nmsgstr \"\"\n", {{"text", "Lagre"}, {"msgid", "Sav"}},
         "# AI: key mismatch detected; merged by order.\n# AI translated (review recommended).\nmsgid \"Save\"\n"
         "msgstr \"Lagre\"\n"},
        {"msgid \"%d file\"\nmsgid_plural \"%d files\"\nmsgstr[0] \"\"\nmsgstr[1] \"\"\n",
         {{"text", json::array({"%d fil", "filer"})}},
         "# AI attempt rejected: %d fil [Placeholder mismatch]\n#, fuzzy\nmsgid \"%d file\"\n"
         "msgid_plural \"%d files\"\nmsgstr[0] \"\"\nmsgstr[1] \"\"\n"},
        // printf placeholders out of order, "%1$s" without its conversion, a line feed turned into a blank.
        {"#, c-format\nmsgid \"%s has %d files\"\nmsgstr \"\"\n", "%d filer har %s",
         "# AI attempt rejected: %d filer har %s [Placeholder mismatch]\n#, c-format, fuzzy\nmsgid \"%s has %d files\"\n"
         "msgstr \"\"\n"},
        {"msgid \"Open %1$s\"\nmsgstr \"\"\n", "\xC3\x85pne %1",
         "# AI attempt rejected: \xC3\x85pne %1 [Placeholder mismatch]\n#, fuzzy\nmsgid \"Open %1$s\"\nmsgstr \"\"\n"},
        {"msgid \"Line\\n\"\nmsgstr \"\"\n", "Linje ",
         "# AI attempt rejected: Linje  [Trailing whitespace differs]\n#, fuzzy\nmsgid \"Line\\n\"\nmsgstr \"\"\n"},
        {"#, c-format\nmsgid \"%s has %d files\"\nmsgstr \"\"\n", "%s har %d filer",
         "# AI translated (review recommended).\n#, c-format\nmsgid \"%s has %d files\"\nmsgstr \"%s har %d filer\"\n"},
        // Forms the catalogue cannot hold, their escapes read: msgfmt would refuse the file.
        {"#, fuzzy\nmsgid \"Open\"\nmsgstr \"\xC3\x85pen\"\n", {{"raw", "\\n\xC3\x85pne"}},
         "# AI attempt rejected: \n# \xC3\x85pne [Leading line feed differs]\n#, fuzzy\nmsgid \"Open\"\n"
         "msgstr \"\xC3\x85pen\"\n"},
        {"msgid \"\\nOpen\"\nmsgstr \"\"\n", "\xC3\x85pne",
         "# AI attempt rejected: \xC3\x85pne [Leading line feed differs]\n#, fuzzy\nmsgid \"\\nOpen\"\nmsgstr \"\"\n"},
        {"msgid \"Close\"\nmsgstr \"\"\n", {{"raw", "Lukk\\377"}},
         "# AI attempt rejected: Lukk\\xFF [Not valid UTF-8]\n#, fuzzy\nmsgid \"Close\"\nmsgstr \"\"\n"},
        {"msgid \"Quit\"\nmsgstr \"\"\n", {{"raw", "Avslutt\\x04"}},
         "# AI attempt rejected: Avslutt\\004 [Holds a NUL or 0x04 byte]\n#, fuzzy\nmsgid \"Quit\"\nmsgstr \"\"\n"},
        {"msgid \"Help\"\nmsgstr \"\"\n", {{"raw", "Hjelp\\000x"}},
         "# AI attempt rejected: Hjelp\\000x [Holds a NUL or 0x04 byte]\n#, fuzzy\nmsgid \"Help\"\nmsgstr \"\"\n"},
        // A c-format entry keeps the printf directives of its msgid; numbered ones may move.
        {"#, c-format\nmsgid \"Copy %s\"\nmsgstr \"\"\n", "Kopier %s %x",
         "# AI attempt rejected: Kopier %s %x [Format directives differ]\n#, c-format, fuzzy\nmsgid \"Copy %s\"\n"
         "msgstr \"\"\n"},
        {"#, c-format\nmsgid \"Copy %s\"\nmsgstr \"\"\n", "Kopier %s%n",
         "# AI attempt rejected: Kopier %s%n [Format directives differ]\n#, c-format, fuzzy\nmsgid \"Copy %s\"\n"
         "msgstr \"\"\n"},
        {"#, c-format\nmsgid \"Copy %s\"\nmsgstr \"\"\n", "Kopier %s %f",
         "# AI attempt rejected: Kopier %s %f [Format directives differ]\n#, c-format, fuzzy\nmsgid \"Copy %s\"\n"
         "msgstr \"\"\n"},
        {"#, c-format\nmsgid \"Copy %s\"\nmsgstr \"\"\n", "Kopier %s %i",
         "# AI attempt rejected: Kopier %s %i [Format directives differ]\n#, c-format, fuzzy\nmsgid \"Copy %s\"\n"
         "msgstr \"\"\n"},
        {"#, c-format\nmsgid \"Copy %s\"\nmsgstr \"\"\n", "Kopier %s %u",
         "# AI attempt rejected: Kopier %s %u [Format directives differ]\n#, c-format, fuzzy\nmsgid \"Copy %s\"\n"
         "msgstr \"\"\n"},
        {"msgid \"Copy %s\"\nmsgstr \"\"\n", "Kopier %s %x",
         "# AI translated (review recommended).\nmsgid \"Copy %s\"\nmsgstr \"Kopier %s %x\"\n"},
        {"#, c-format\nmsgid \"%1$s of %2$d\"\nmsgstr \"\"\n", "%2$d av %1$s",
         "# AI translated (review recommended).\n#, c-format\nmsgid \"%1$s of %2$d\"\nmsgstr \"%2$d av %1$s\"\n"},
        // A key that the service echoes back reaches the file hidden, in a translation and in a rejected one.
        {"msgid \"Open\"\nmsgstr \"\"\n", std::string("\xC3\x85pne ") + testKey,
         "# AI translated (review recommended).\nmsgid \"Open\"\nmsgstr \"\xC3\x85pne [API key hidden]\"\n"},
        {"msgid \"Name: \"\nmsgstr \"\"\n", std::string("Navn: ") + testKey,
         "# AI attempt rejected: Navn: [API key hidden] [Trailing whitespace differs]\n#, fuzzy\nmsgid \"Name: \"\n"
         "msgstr \"\"\n"},
        {"#, fuzzy, c-format\nmsgid \"%d saved\"\nmsgstr \"\"\n", "%d lagret",
         "# AI translated (review recommended).\n#, c-format\nmsgid \"%d saved\"\nmsgstr \"%d lagret\"\n"},
    };
    // The template holds a header alone, so the merge adds no "Save" and the entry of the case is
    // the sole one. The exact comparison and the single request below depend on that.
    writeFile(dir / "t" / "messages.pot", "msgid \"\"\nmsgstr \"\"\n");
    for (const Case& c : cases) {
        service->reset();
        // Skips the seven characters of the keyword, blank and quote, then cuts at the next quote.
        // This works because no msgid of the cases holds a quote, and in the plural case msgid
        // stands before msgid_plural, which the search text does not match.
        std::string msgid = c.entry.substr(c.entry.find("msgid \"") + 7);
        msgid = msgid.substr(0, msgid.find('"'));
        // The table is keyed by the text itself, not by its PO spelling, so the escape has to
        // become a real line feed. The cases have "\n" at the very end or the very start, so these
        // two places are enough: "Line\n" is looked up as five characters.
        if (msgid.size() >= 2 && msgid.compare(msgid.size() - 2, 2, "\\n") == 0) msgid.replace(msgid.size() - 2, 2, "\n");
        if (msgid.rfind("\\n", 0) == 0) msgid.replace(0, 2, "\n");
        service->table({{msgid, c.translation}});
        writeFile(po(), std::string(header) + c.entry);
        ProcessResult result = update();
        EXPECT_EQ(result.err, "") << c.entry;
        EXPECT_EQ(service->requestCount(), 1) << c.entry;
        // The added line feed is the blank line that the writer puts after an entry.
        EXPECT_EQ(readFile(po()), std::string(header) + c.written + "\n") << c.entry;
        expectMsgfmtAccepts(po());
    }
    // The accepted "#, fuzzy, c-format" entry (the last case) reads back translated: a second run sends nothing.
    service->reset();
    update();
    EXPECT_EQ(service->requestCount(), 0);
}

// Every proposal keeps the directives of its format flags, read from the PO entry and from the template's entry (a
// new entry has no flags of its own): printf arguments, Python arguments by name and type, shell variables. The
// MO then formats as the program expects, which Python shows for its own format strings.
TEST_F(AiUpdate, ProposalsKeepTheDirectivesOfTheirFormatFlags) {
    // A nullopt in poFlags leaves the entry out of the PO, so it arrives by the merge with the
    // flags of the template. An empty string means that the entry is there without a flag line.
    struct Case {
        std::string potFlags;                // of the template's entry
        std::optional<std::string> poFlags;  // of the PO's entry; none: the entry is new
        std::string msgid, translation;
        bool accepted;
    };
    // The rejected cases change one thing at a time where they can: an extra directive, a renamed
    // argument (name to nom), another type (%(count)d to %(count)s), a lost argument, a lone "$".
    // Named arguments may change places, as "%(count)d Mails, hallo %(name)s" shows.
    const std::vector<Case> cases = {
        {"c-format", std::nullopt, "Copy %s to %s", "Kopiere %s nach %s %x %n", false},
        {"c-format", std::nullopt, "Copy %s to %s", "Kopiere %s nach %s", true},
        {"python-format", std::nullopt, "Hello %(name)s, %(count)d mails", "Hallo %(nom)s, %(count)d Mails", false},
        {"", "python-format", "Hello %(name)s, %(count)d mails", "Hallo %(nom)s, %(count)d Mails", false},
        {"", "python-format", "Hello %(name)s, %(count)d mails", "Hallo %(count)s Mails, %(name)s", false},
        {"", "python-format", "Hello %(name)s, %(count)d mails", "Hallo %(name)s", false},
        {"", "python-format", "Hello %(name)s, %(count)d mails", "%(count)d Mails, hallo %(name)s", true},
        {"", "python-format", "Hello %s, %d mails", "Hallo %s, %x Mails %d", false},
        {"", "python-format", "Hello %s, %d mails", "Hallo %s, %d Mails", true},
        {"sh-format", std::nullopt, "Home is $HOME", "Heim ist $HOM", false},
        {"", "sh-format", "Home is $HOME", "$HOME ist Heim", true},
        {"", "sh-format", "Home is $HOME", "Heim ist $HOME $", false},
        // No flag: only the placeholders are compared.
        {"", "", "Copy %s", "Kopier %s %x", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.msgid + " -> " + c.translation);
        service->reset();
        // Without flags the line is left out altogether, since a bare "#, " would be a flag line
        // of its own.
        const std::string flags = c.potFlags.empty() ? "" : "#, " + c.potFlags + "\n";
        writeFile(dir / "t" / "messages.pot", flags + "msgid \"" + c.msgid + "\"\nmsgstr \"\"\n");
        const std::string poFlags = c.poFlags && !c.poFlags->empty() ? "#, " + *c.poFlags + "\n" : "";
        writeFile(po("de.po"), "msgid \"\"\nmsgstr \"\"\n\"Language: de\\n\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n"
                               "\"Plural-Forms: nplurals=2; plural=(n != 1);\\n\"\n\n" +
                                   (c.poFlags ? poFlags + "msgid \"" + c.msgid + "\"\nmsgstr \"\"\n" : ""));
        service->table({{c.msgid, c.translation}});
        // Calls the program directly because update() has no --create_mo, and the Python check
        // below needs the MO file.
        ProcessResult result = runMorvex({"-f", "t", "--update-pos", "--create_mo", "--use-openAI-apikey",
                                          "env:MORVEX_TEST_KEY"}, dir);
        EXPECT_EQ(result.code, 0) << result.err;
        EXPECT_EQ(service->requestCount(), 1);
        const std::string written = readFile(po("de.po"));
        // A rejection quotes the proposal with the reason for directives, which is another one
        // than the "Placeholder mismatch" of the test before.
        const std::string verdict = c.accepted ? "# AI translated (review recommended).\n"
                                               : "# AI attempt rejected: " + c.translation + " [Format directives differ]\n";
        EXPECT_NE(written.find(verdict), std::string::npos) << written;
        // A rejected proposal leaves the msgstr empty, as it was before the run, and an accepted
        // one is written unchanged.
        EXPECT_NE(written.find("msgstr \"" + std::string(c.accepted ? c.translation : "") + "\"\n"), std::string::npos)
            << written;
        expectMsgfmtAccepts(po("de.po"));
        // Comparing the optional with a string is fine without a value: nullopt is unequal to any
        // text.
        if (c.potFlags == "python-format" || c.poFlags == "python-format") {
            // Uses the MO the way a program would. A msgid with "%(" is formatted with a mapping,
            // any other with a tuple. An argument named nom would end in a KeyError and a nonzero
            // exit code. For a rejected proposal gettext finds no translation and returns the
            // msgid, which formats as well.
            ProcessResult formatted = runProcess(
                {"python3", "-c",
                 "import gettext,sys\nt=gettext.GNUTranslations(open(sys.argv[1],'rb'))\ntext=t.gettext(sys.argv[2])\n"
                 "print(text % ({'name':'Ann','count':2} if '%(' in sys.argv[2] else ('Ann',2)))",
                 po("de.mo").string(), c.msgid});
            EXPECT_EQ(formatted.code, 0) << formatted.err;
        }
    }
}

// The fragment is PO text with every escape the catalogue's own files use: TAB, CR, BEL and VT go out escaped.
TEST_F(AiUpdate, TheFragmentEscapesAsThePoWriterDoes) {
    // A header alone, so the fragment holds the entry under test and nothing else.
    writeFile(dir / "t" / "messages.pot", "msgid \"\"\nmsgstr \"\"\n");
    // Two layers of escaping: the C++ literal puts backslash sequences into the file, and the
    // program reads these as the control characters themselves.
    writeFile(po(), std::string(header) + "msgid \"A\\tB\\rC\\aD\\vE\\\"\\\\\"\nmsgstr \"\"\n");
    ProcessResult result = update();
    EXPECT_EQ(result.err, "");
    ASSERT_EQ(service->requestCount(), 1);
    // Has the same spelling as the file above. A raw TAB or CR here would mean that the fragment
    // is written by other rules than the catalogue.
    EXPECT_EQ(requestFragment(1), "# index: 0\nmsgid \"A\\tB\\rC\\aD\\vE\\\"\\\\\"\nmsgstr \"\"\n\n");
    // The service echoes the msgid, so this covers the way back too: the escapes in the reply are
    // read and then written again as the same sequences.
    EXPECT_NE(readFile(po()).find("msgstr \"A\\tB\\rC\\aD\\vE\\\"\\\\\"\n"), std::string::npos) << readFile(po());
    expectMsgfmtAccepts(po());
}

// A reply past the bound of one batch fails the translation like any failed request: the PO is saved with the
// merge alone and the run fails. An error reply is quoted only in part.
TEST_F(AiUpdate, RepliesPastTheirBoundFailTheRunAndKeepTheMerge) {
    const std::string before = std::string(header) + "msgid \"Save\"\nmsgstr \"\"\n";
    // Taken before the loop, as this run overwrites the PO; each round writes the original text
    // again.
    const std::string merged = mergedWithoutKey(before);
    // A reply without an end, a success of 12 MiB and an error of 12 MiB. The bound applies
    // whatever the status is, and the status is then lost: the message says -1 for all three.
    for (const json& reply : {json{{"endless", true}}, json{{"status", 200}, {"filler", 12 << 20}},
                              json{{"status", 500}, {"filler", 12 << 20}}}) {
        service->reset();
        service->queue(json::array({reply}));
        writeFile(po(), before);
        ProcessResult result = update();
        EXPECT_EQ(result.code, 1) << reply;
        EXPECT_EQ(result.err, "error: OpenAI HTTP -1: Response too large\n") << reply;
        EXPECT_EQ(readFile(po()), merged) << reply;
        // The file still counts as updated, because the merge was saved although the translation
        // failed.
        EXPECT_NE(result.out.find("Updated 1 PO files"), std::string::npos) << result.out;
    }
    service->reset();
    // One MiB stays within the bound, so here the status is reported. Of the 1048576 bytes the
    // message quotes the first 4096, then an ellipsis and the full size.
    service->queue(json::array({{{"status", 500}, {"filler", 1 << 20}}}));
    writeFile(po(), before);
    ProcessResult result = update();
    EXPECT_EQ(result.code, 1);
    EXPECT_EQ(result.err, "error: OpenAI HTTP 500: " + std::string(4096, 'x') + "\xE2\x80\xA6 (1048576 bytes)\n");
    EXPECT_EQ(readFile(po()), merged);
}

// A key that the cut of the quoted error reply would split is hidden whole, as one before the cut is.
TEST_F(AiUpdate, TheKeyIsHiddenWhereTheQuotedReplyIsCut) {
    const std::string key = testKey;
    writeFile(po(), std::string(header) + "msgid \"Save\"\nmsgstr \"\"\n");
    const std::string hidden = "[API key hidden]";
    // The quote is cut at 4096 bytes, the mask has 16 characters and the key 14, and the size in
    // brackets is that of the reply as received. In the first case 4083 + 14 = 4097 bytes came in;
    // with the mask in place of the key, 4096 - 4083 = 13 characters of it remain. In the third,
    // 4000 + 16 leaves room for 80 of the 200 "y". In the last, the cut leaves 6 characters of the
    // key, and the full mask replaces them, so that quote is 4090 + 16 = 4106 bytes long.
    struct Case {
        std::string body, quoted;
    } cases[] = {
        // The cut falls inside the key, or inside its mask.
        {std::string(4083, 'x') + key, (std::string(4083, 'x') + hidden).substr(0, 4096) + "\xE2\x80\xA6 (4097 bytes)"},
        {std::string(4095, 'x') + key, std::string(4095, 'x') + "[\xE2\x80\xA6 (4109 bytes)"},
        {std::string(4000, 'x') + key + std::string(200, 'y'),
         std::string(4000, 'x') + hidden + std::string(80, 'y') + "\xE2\x80\xA6 (4214 bytes)"},
        // A beginning of the key that the cut leaves at the end.
        {std::string(4090, 'x') + key.substr(0, 10) + std::string(100, 'y'),
         std::string(4090, 'x') + hidden + "\xE2\x80\xA6 (4200 bytes)"},
    };
    for (const Case& c : cases) {
        service->reset();
        service->queue(json::array({{{"status", 401}, {"body", c.body}}}));
        // The PO is not rewritten between the cases: a failed run leaves "Save" untranslated, so
        // each run has something to send.
        ProcessResult result = update();
        EXPECT_EQ(result.err, "error: OpenAI HTTP 401: " + c.quoted + "\n");
        // Not even the first four characters of the key may survive, which a search for the whole
        // key would miss.
        EXPECT_EQ(result.err.find(key.substr(0, 4)), std::string::npos) << result.err;
    }
}

// A "<" may open a tag, and tags count as placeholders. Here 20000 possible starts have no closing
// ">", which is costly for a matcher that recurses or tries again from each position.
TEST_F(AiUpdate, LongRunsOfLessThanSignsAreTranslatedAndSaved) {
    const std::string run(20000, '<');
    writeFile(po(), std::string(header) + "msgid \"" + run + "\"\nmsgstr \"\"\n\nmsgid \"Save\"\nmsgstr \"\"\n");
    // The run holds no complete tag, so putting it into a translation of "Save" is no placeholder
    // mismatch. The long msgid is not in the table and comes back as itself.
    service->table({{"Save", run + "x"}});
    ProcessResult result = update();
    EXPECT_EQ(result.err, "");
    EXPECT_NE(result.out.find("Updated 1 PO files"), std::string::npos) << result.out;
    std::string written = readFile(po());
    EXPECT_NE(written.find("msgid \"" + run + "\"\nmsgstr \"" + run + "\"\n"), std::string::npos);
    EXPECT_NE(written.find("msgid \"Save\"\nmsgstr \"" + run + "x\"\n"), std::string::npos);
    expectMsgfmtAccepts(po());
}

// An answer marked fuzzy is written but leaves the entry in need of work, so the second run sends
// it again. Each run also puts its own review note above the entry, hence two of them after two
// runs.
TEST_F(AiUpdate, AnEntryThatStaysFuzzyIsSentAgainOnEveryRun) {
    writeFile(po(), std::string(header) + "msgid \"Save\"\nmsgstr \"\"\n");
    service->table({{"Save", {{"text", "Lagre"}, {"fuzzy", true}}}});
    update();
    update();
    EXPECT_EQ(service->requestCount(), 2);
    EXPECT_EQ(readFile(po()), std::string(header) +
                                  "# AI translated (review recommended).\n# AI translated (review recommended).\n"
                                  "#, fuzzy\nmsgid \"Save\"\nmsgstr \"Lagre\"\n\n");
}

TEST_F(AiUpdate, AFailedReplyKeepsTheMergeWithoutProposals) {
    // Two entries need translation, and the text ends without a line feed, so the file differs
    // from its merged form even though no text is new.
    const std::string before = std::string(header) + "msgid \"Save\"\nmsgstr \"\"\n\nmsgid \"Open\"\nmsgstr \"\"";
    const std::string merged = mergedWithoutKey(before);
    // Wraps a raw body in a reply of status 200, so the cases below fail on their content and not
    // on the HTTP status.
    auto ok = [](const std::string& body) { return json{{"status", 200}, {"body", body}}; };
    // Faults that the program detects itself begin with "error: ", while exceptions of the JSON
    // library show as "fatal: ". Both kinds end with exit code 1 and keep the merge. Just the
    // start is compared, since the rest can be the wording of a library.
    struct Case {
        json reply;
        std::string err;  // the start of standard error
    } cases[] = {
        {ok(R"({"choices":[]})"), "error: OpenAI: response missing 'choices'\n"},
        {ok(R"({"choices":null})"), "error: OpenAI: response missing 'choices'\n"},
        {ok(R"([1])"), "error: OpenAI: response missing 'choices'\n"},
        {ok(R"({"choices":[{"message":{}}]})"), "error: OpenAI: response missing 'message.content'\n"},
        {ok(R"({"choices":[{"message":{"content":""}}]})"), "error: OpenAI: empty 'message.content'\n"},
        {ok(R"({"choices":[{"message":{"content":"# index: 0\nmsgid \"Save\"\nmsgstr \"a\u0000b\"\n"}}]})"),
         "error: OpenAI: 'message.content' holds a NUL byte\n"},
        {ok(R"({"choices":[{"message":{"content":"msgid \"Save\"\nmsgstr \"Lagre\"\n"}}]})"),
         "error: Result size mismatch\n"},
        {ok(R"({"choices":[{"message":{"content":"# index: 0\nmsgid \"Save\"\nmsgstr[a] \"\"\n"}}]})"), "error: "},
        {ok(R"({"choices":[{"message":{"content":7}}]})"), "fatal: [json.exception.type_error"},
        {ok(R"({"choices":"x"})"), "fatal: [json.exception.type_error"},
        {ok("not json"), "fatal: [json.exception.parse_error"},
        {{{"status", 401}, {"body", "invalid key"}}, "error: OpenAI HTTP 401: invalid key\n"},
        {{{"status", 429}, {"body", "slow down"}}, "error: OpenAI HTTP 429: slow down\n"},
        {{{"status", 401}, {"body", "Authorization: Bearer " + std::string(testKey) + " (" + testKey + ") refused"}},
         "error: OpenAI HTTP 401: Authorization: Bearer [API key hidden] ([API key hidden]) refused\n"},
        {{{"close", true}}, "error: OpenAI HTTP -1: "},
    };
    for (const Case& c : cases) {
        service->reset();
        service->queue(json::array({c.reply}));
        writeFile(po(), before);
        ProcessResult result = update();
        EXPECT_EQ(result.code, 1) << c.reply;
        EXPECT_EQ(result.err.rfind(c.err, 0), 0u) << c.reply << "\n" << result.err;
        // Exactly one request: the program does not try again by itself, not even after a 429.
        EXPECT_EQ(service->requestCount(), 1) << c.reply;
        // Equality with the merge also shows that no review or rejection note was written for a
        // reply that failed.
        EXPECT_EQ(readFile(po()), merged) << c.reply;
        EXPECT_NE(result.out.find("Updated 1 PO files"), std::string::npos) << result.out;
    }
    // A msgid that is not UTF-8 cannot go into the JSON request: nothing is sent.
    service->reset();
    const std::string notUtf8 = std::string(header) + "msgid \"Sa\xFFve\"\nmsgstr \"\"\n";
    // This call also leaves the unmerged text in the PO, which is why update() follows without
    // another writeFile.
    const std::string notUtf8Merged = mergedWithoutKey(notUtf8);
    ProcessResult invalid = update();
    EXPECT_EQ(invalid.code, 1);
    // The JSON library raises this type_error while writing a string that is not valid UTF-8, so
    // the run fails before a connection is needed.
    EXPECT_EQ(invalid.err.rfind("fatal: [json.exception.type_error.316]", 0), 0u) << invalid.err;
    EXPECT_EQ(service->requestCount(), 0);
    EXPECT_EQ(readFile(po()), notUtf8Merged);

    // A 401 for the first file leaves it with the merge alone; the second is translated and saved.
    service->reset();
    // One queued reply for two files: the first request takes it, and the second is answered from
    // the table again.
    service->queue(json::array({{{"status", 401}, {"body", "no"}}}));
    writeFile(po("a.po"), before);
    writeFile(po("b.po"), before);
    // Removes the default file so that a.po and b.po are the whole folder and the request count of
    // 2 can be exact.
    fs::remove(po());
    ProcessResult result = update();
    EXPECT_EQ(result.code, 1);
    EXPECT_EQ(result.err, "error: OpenAI HTTP 401: no\n");
    EXPECT_EQ(readFile(po("a.po")), merged);
    // "Open" is not in the table, so its echo shows that the second file went through translation
    // after the first had failed.
    EXPECT_NE(readFile(po("b.po")).find("msgid \"Open\"\nmsgstr \"Open\"\n"), std::string::npos);
    EXPECT_EQ(service->requestCount(), 2);
}

// A POT that gained a text: when the service fails the catalogue still gets it, untranslated, with its MO, and
// the run fails after the other files were updated, so a nightly job learns the texts were not translated.
TEST_F(AiUpdate, AFailedTranslationKeepsTheNewTextsAndFailsTheRun) {
    // "Save" is translated here, so the new text is the one entry this file has to send.
    const std::string de = "msgid \"\"\nmsgstr \"\"\n\"Language: de\\n\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
                           "msgid \"Save\"\nmsgstr \"Speichern\"\n";
    writeFile(dir / "t" / "messages.pot", "msgid \"Save\"\nmsgstr \"\"\n\nmsgid \"A brand new text\"\nmsgstr \"\"\n");
    // Builds the nesting that the program reads, choices[0].message.content, and passes it as a
    // string because the body of a queued reply is text.
    const auto reply = [](const std::string& content) {
        return json{{"status", 200}, {"body", json{{"choices", {{{"message", {{"content", content}}}}}}}.dump()}};
    };
    struct Case {
        const char* label;
        json reply;
        std::string err;
    } cases[] = {
        {"a refused key", {{"status", 401}, {"body", "invalid key"}}, "error: OpenAI HTTP 401: invalid key\n"},
        {"no answer", {{"close", true}}, "error: OpenAI HTTP -1: "},
        {"a reply missing entries", reply("msgid \"x\"\nmsgstr \"y\"\n"), "error: Result size mismatch\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        service->reset();
        // The first file with work takes this reply. nb.po comes later and gets a normal answer
        // from the service.
        service->queue(json::array({c.reply}));
        writeFile(po("de.po"), de);
        // A header alone: both texts are new to this file.
        writeFile(po("nb.po"), std::string(header));
        // Removes the MO of the previous case, so the check below can be met by this run alone.
        fs::remove(po("de.mo"));
        ProcessResult result =
            runMorvex({"-f", "t", "--update-pos", "--create_mo", "--use-openAI-apikey", "env:MORVEX_TEST_KEY"}, dir);
        expectNoKey(result);
        EXPECT_EQ(result.code, 1);
        EXPECT_EQ(result.err.rfind(c.err, 0), 0u) << result.err;
        EXPECT_NE(result.out.find("\"de.po\": 1 new strings added\n"), std::string::npos) << result.out;
        EXPECT_NE(result.out.find("Updated 2 PO files using t/messages.pot\n"), std::string::npos) << result.out;
        const std::string written = readFile(po("de.po"));
        EXPECT_NE(written.find("msgid \"Save\"\nmsgstr \"Speichern\"\n"), std::string::npos) << written;
        EXPECT_NE(written.find("msgid \"A brand new text\"\nmsgstr \"\"\n"), std::string::npos) << written;
        // No "AI translated" and no "AI attempt rejected" note: a failed request leaves no trace
        // in the catalogue.
        EXPECT_EQ(written.find("AI "), std::string::npos) << written;
        expectMsgfmtAccepts(po("de.po"));
        // The MO is written although the translation of its PO failed, so the program still gets
        // the older translations.
        EXPECT_TRUE(fs::is_regular_file(po("de.mo")));
        // The other file was translated by the service's next answer.
        EXPECT_NE(readFile(po("nb.po")).find("msgid \"A brand new text\"\nmsgstr \"A brand new text\"\n"),
                  std::string::npos);
        expectMsgfmtAccepts(po("nb.po"));
    }
}

// Calls httpsRequest directly for the transport rules, and at the end runs the program once to see
// that a transport failure reaches its error message.
TEST_F(AiUpdate, TrustAnchorsAndTheHttpsRoutine) {
    std::string chat = service->baseUrl() + "/v1/chat/completions";
    HttpResponse put = httpsRequest(chat, "", {"X-A: 1"}, "PUT");
    HttpResponse post = httpsRequest(chat, "", {}, "POST");
    EXPECT_EQ(put.code, 200);
    EXPECT_EQ(put.text, "ok");
    EXPECT_EQ(post.code, 200);
    ASSERT_EQ(service->requestCount(), 2);
    EXPECT_EQ(service->head(1).rfind("PUT /v1/chat/completions\n", 0), 0u);
    EXPECT_NE(service->head(1).find("\nX-A: 1\n"), std::string::npos);
    // With an empty body a PUT sends no Content-Length, whereas a POST has to state a length of 0.
    EXPECT_EQ(service->head(1).find("Content-Length"), std::string::npos) << service->head(1);
    EXPECT_NE(service->head(2).find("\nContent-Length: 0\n"), std::string::npos) << service->head(2);

    // A certificate of another CA, no CA named (the system store lacks the test CA), and plain HTTP all fail
    // before anything reaches the service.
    service->reset();
    {
        FakeChatService stranger(true);
        HttpResponse refused = httpsRequest(stranger.baseUrl() + "/", "x", {}, "POST");
        EXPECT_EQ(refused.code, -1);
        // With code -1 the text holds the reason of the failure instead of a reply body.
        EXPECT_FALSE(refused.text.empty());
        EXPECT_EQ(stranger.requestCount(), 0);
    }
    {
        // Lives in this block alone, so the test CA is named again for the checks after it. The
        // empty value counts as no CA named.
        ScopedEnvironment noBundle;
        noBundle.set("CURL_CA_BUNDLE", "");
        EXPECT_EQ(httpsRequest(chat, "x", {}, "POST").code, -1);
    }
    std::string plain = "http://" + service->baseUrl().substr(8);
    EXPECT_EQ(httpsRequest(plain + "/", "x", {}, "POST").code, -1);
    env.set("MORVEX_AI_BASE_URL", plain);
    writeFile(po(), std::string(header) + "msgid \"Save\"\nmsgstr \"\"\n");
    ProcessResult result = update();
    EXPECT_EQ(result.err.rfind("error: OpenAI HTTP -1: ", 0), 0u) << result.err;
    // Covers every attempt since the reset: neither the call without a CA nor the two over plain
    // HTTP got a request through.
    EXPECT_EQ(service->requestCount(), 0);
}

// A socket listening on a free loopback port, whose address it fills in; -1 when none could be made.
int loopbackListener(sockaddr_in& address) {
    // The port stays 0 in the address, so the kernel picks a free one at bind, and getsockname
    // then writes the chosen port into the caller's address. On success the caller owns the
    // descriptor and has to close it.
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    address = sockaddr_in{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The order matters, and each step runs only if the one before succeeded: the address can be
    // read back once the socket is bound.
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener, 4) != 0 || getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        // A failure after socket() must not leak the descriptor; if socket() itself failed there
        // is nothing to close.
        if (listener >= 0) close(listener);
        return -1;
    }
    return listener;
}

TEST_F(AiUpdate, AServiceThatStopsSendingEndsTheRequest) {
    // The stall limit is a global that httpsRequest reads in this process, so it is kept here and
    // put back at the end for the tests that follow.
    long saved = transferStallSeconds;
    transferStallSeconds = 1;
    // One that accepts the connection and never answers, and one that reads the request and never answers.
    sockaddr_in address{};
    // No accept() is needed: the kernel completes the connection from the backlog, and the client
    // then waits for a TLS handshake that does not begin.
    const int listener = loopbackListener(address);
    ASSERT_GE(listener, 0);
    HttpResponse silent = httpsRequest("https://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/", "x", {}, "POST");
    EXPECT_EQ(silent.code, -1);
    // The text that libcurl gives for a timeout, which tells this apart from a refused connection
    // or a certificate error.
    EXPECT_EQ(silent.text, "Timeout was reached");
    close(listener);

    // Here the handshake succeeds and the request is read, as the count of 1 below confirms, so
    // the stall happens while waiting for the reply.
    service->queue(json::array({{{"silent", true}}}));
    HttpResponse stalled = httpsRequest(service->baseUrl() + "/v1/chat/completions", "x", {}, "POST");
    EXPECT_EQ(stalled.code, -1);
    EXPECT_EQ(stalled.text, "Timeout was reached");
    EXPECT_EQ(service->requestCount(), 1);
    transferStallSeconds = saved;
}

// The shared time limit ends a request also when the peer trickles without ever stalling: a TLS record that
// never completes, a byte at a time.
TEST(TransferTimeLimit, ATricklingServiceEndsTheRequest) {
    sockaddr_in address{};
    const int listener = loopbackListener(address);
    ASSERT_GE(listener, 0);
    // Set by the test and read by the peer thread, hence atomic.
    std::atomic<bool> done{false};
    std::thread peer([&] {
        // Waits at most 30 seconds for the client, so the thread ends, and join() returns, even if
        // no connection is made. A bare accept() would block without limit.
        pollfd waiting{listener, POLLIN, 0};
        if (poll(&waiting, 1, 30000) <= 0) return;
        const int connection = accept(listener, nullptr, nullptr);
        // The length bytes 0x40 0x00 stand for 16384. At one byte every 200 ms the record would
        // need almost an hour, so the client keeps receiving data without getting a complete
        // record.
        const char record[] = {0x16, 0x03, 0x03, 0x40, 0x00};  // a handshake record of 16 KiB announced
        // MSG_NOSIGNAL makes a send on a closed connection return an error; otherwise SIGPIPE
        // would end the test program once the client has given up.
        bool open = send(connection, record, sizeof record, MSG_NOSIGNAL) == sizeof record;
        // Ends at the first failed send, when the test sets done, or after 150 rounds of 200 ms,
        // which is 30 seconds.
        for (int i = 0; open && !done && i < 150; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            open = send(connection, "x", 1, MSG_NOSIGNAL) == 1;
        }
        close(connection);
    });
    const long saved = transferTimeLimitSeconds;
    // Two seconds for the whole request. A byte arrives five times a second, so the stall limit
    // has no reason to act and this limit has to.
    transferTimeLimitSeconds = 2;
    const HttpResponse response =
        httpsRequest("https://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/", "x", {}, "POST");
    transferTimeLimitSeconds = saved;
    // Comes before join() so that the peer leaves its loop after one more pause at the latest. The
    // listener is closed after the join, because the thread may still be using it.
    done = true;
    peer.join();
    close(listener);
    EXPECT_EQ(response.code, -1);
    EXPECT_EQ(response.text, "Timeout was reached");
}

TEST_F(AiUpdate, EveryFormOfKeyReference) {
    const std::string entry = std::string(header) + "msgid \"Save\"\nmsgstr \"\"\n";
    fs::path config = dir / "config";
    // The key files differ in their ending: LF here, CRLF in the next and none in the third. The
    // check for a whole Authorization line below passes only if the line end was removed.
    writeFile(dir / "appdata" / "Morvex" / "ai.key", std::string(testKey) + "\n");
    writeFile(config / "Morvex" / "ai.key", std::string(testKey) + "\r\n");
    writeFile(dir / "key.txt", testKey);
    // The environment holds changes for one case, where nullopt unsets a variable. With APPDATA
    // and XDG_CONFIG_HOME both unset, HOME points at dir, which has no key file below it, so
    // nothing is sent.
    struct Case {
        std::string reference;
        std::map<std::string, std::optional<std::string>> environment;
        bool sent;
    } cases[] = {
        {"env:MORVEX_TEST_KEY", {}, true},
        {"env:MORVEX_TEST_KEY", {{"MORVEX_TEST_KEY", std::nullopt}}, false},
        {"env:MORVEX_TEST_KEY", {{"MORVEX_TEST_KEY", ""}}, false},
        {"file:ai.key", {{"APPDATA", (dir / "appdata").string()}, {"XDG_CONFIG_HOME", config.string()}}, true},
        {"file:ai.key", {{"APPDATA", std::nullopt}, {"XDG_CONFIG_HOME", config.string()}}, true},
        {"file:ai.key", {{"APPDATA", std::nullopt}, {"XDG_CONFIG_HOME", std::nullopt}, {"HOME", dir.string()}}, false},
        {"file:./key.txt", {}, true},
        {"file:missing.key", {{"APPDATA", (dir / "appdata").string()}}, false},
        {"keychain:translate", {}, false},
    };
    for (const Case& c : cases) {
        service->reset();
        // Made anew in each round, so the changes of one case are undone before the next one
        // starts.
        ScopedEnvironment scoped;
        for (const auto& [name, value] : c.environment) scoped.set(name, value);
        // Written again each time: a case that sent its request has translated the entry, and the
        // next would have nothing to send.
        writeFile(po(), entry);
        ProcessResult result = update(c.reference);
        // A reference that yields no key is not an error: the run succeeds silently with the merge
        // alone, and the output has no "Translation of language" line.
        EXPECT_EQ(result.code, 0) << c.reference;
        EXPECT_EQ(result.err, "") << c.reference;
        EXPECT_EQ(service->requestCount(), c.sent ? 1 : 0) << c.reference;
        if (c.sent) EXPECT_NE(service->head(1).find("\nAuthorization: Bearer " + std::string(testKey) + "\n"), std::string::npos);
        else EXPECT_EQ(result.out.find("Translation of language"), std::string::npos) << c.reference;
    }

    // A line feed inside the key cannot go into a header line: nothing is touched.
    writeFile(dir / "broken.key", "sk-one\nsk-two\n");
    writeFile(po(), entry);
    writeFile(po("de.po"), entry);
    // The last line feed is a line end, but the one between the two parts remains and would split
    // the header line. Unlike a missing key, this stops the run before the merge, so both files
    // stay as written and the output is empty.
    ProcessResult broken = update("file:" + (dir / "broken.key").string());
    EXPECT_EQ(broken.code, 1);
    EXPECT_EQ(broken.err, "\xE2\x9D\x8C The key of --use-openAI-apikey holds a control character\n");
    EXPECT_EQ(broken.out, "");
    EXPECT_EQ(readFile(po()), entry);
    EXPECT_EQ(readFile(po("de.po")), entry);
}

TEST_F(AiUpdate, KeysFromTheSecretServiceAndTheKernelKeyring) {
    writeFile(dir / "secret", std::string(testKey) + "\n");
    // A different value under a neighbouring name, so a lookup that took any entry of the keyring
    // would send the wrong key and fail the header check.
    writeFile(dir / "other-secret", "sk-wrong\n");
    writeFile(po(), std::string(header) + "msgid \"Save\"\nmsgstr \"\"\n");
    // The script points HOME and XDG_RUNTIME_DIR at these folders, so they must exist before it
    // runs. The runtime folder is for its owner alone, as the XDG rules demand.
    fs::create_directories(dir / "home");
    fs::create_directories(dir / "run");
    fs::permissions(dir / "run", fs::perms::owner_all);
    // A private session bus with gnome-keyring unlocked in a temporary HOME; the secrets come from standard input.
    const char* script = R"(set -e
export HOME="$PWD/home" XDG_RUNTIME_DIR="$PWD/run" XDG_DATA_HOME="$PWD/home/.local/share"
printf 'keyring-password' | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1
secret-tool store --label=zev target ZEV:translate/team < secret
secret-tool store --label=zev target ZEV:translate/team/x < secret
secret-tool store --label=zev target ZEV:translate/other < other-secret
"$@" -f t --update-pos --use-openAI-apikey keychain:translate/team
"$@" -f t --update-pos --use-openAI-apikey keychain:translate/team/x
"$@" -f t --update-pos --use-openAI-apikey keychain:translate/nobody
)";
    writeFile(po(), std::string(header) + "#, fuzzy\nmsgid \"Save\"\nmsgstr \"\"\n");
    // The fuzzy answer keeps the entry in need of work. With a plain one the first run would
    // finish the translation and the second would send nothing.
    service->table({{"Save", {{"text", "Lagre"}, {"fuzzy", true}}}});
    // The "sh" after the script becomes $0 and the program path $1, so "$@" in the script is the
    // program to start.
    ProcessResult bus = runProcess({"dbus-run-session", "--", "sh", "-c", script, "sh", MORVEX_PROGRAM}, dir);
    expectNoKey(bus);
    EXPECT_EQ(bus.code, 0) << bus.err;
    // Two requests from three runs: the name "translate/nobody" has no stored secret, so the last
    // run merges only and still exits with 0.
    ASSERT_EQ(service->requestCount(), 2) << bus.out << bus.err;
    for (int request = 1; request <= 2; ++request)
        EXPECT_NE(service->head(request).find("\nAuthorization: Bearer " + std::string(testKey) + "\n"), std::string::npos);

    // Without a session bus: a "user" key in the kernel's user keyring, named for this test run alone.
    service->reset();
    ScopedEnvironment noBus;
    // Without the bus address the Secret Service cannot be asked over the session bus, which
    // leaves the kernel keyring as the source of the key.
    noBus.set("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
    std::string account = "kernel-" + std::to_string(getpid());
    std::string description = "ZEV:translate/" + account;
    // padd reads the secret from standard input, so it does not appear on a command line; @u is
    // the keyring of the user. The description is passed as $1 and needs no quoting inside the
    // script.
    ProcessResult added = runProcess({"sh", "-c", "keyctl padd user \"$1\" @u < secret", "sh", description}, dir);
    // Some systems, such as containers with a restricted kernel interface, do not allow these
    // calls. That says nothing about the program, so the test is skipped instead of failed.
    if (added.code != 0) GTEST_SKIP() << "the kernel refuses keyrings here: " << added.err;
    ProcessResult result = update("keychain:translate/" + account);
    // Removed before the checks, since a failing ASSERT returns from the test and would leave the
    // key in the user's keyring.
    runProcess({"sh", "-c", "keyctl unlink \"$(keyctl search @u user \"$1\")\" @u", "sh", description});
    EXPECT_EQ(result.err, "");
    // The PO is still the one from the runs above, where "Save" stayed fuzzy, so there is an entry
    // to send.
    ASSERT_EQ(service->requestCount(), 1);
    EXPECT_NE(service->head(1).find("\nAuthorization: Bearer " + std::string(testKey) + "\n"), std::string::npos);
}

}  // namespace
