// Whole messages of send_email's debug file: byte for byte with fixed UUIDs and clock for each body case,
// parsed by Python's email package, and the request errors as a table.
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "common/console_output.h"
#include "net/mail_sending.h"
#include "net/mime_message.h"
#include "ZEV_Crypto/codecs.h"
#include "net_test_support.h"
#include "tests/support/address_space.h"
#include "tests/support/child_process.h"

namespace {

using nlohmann::json;

// Raw text with "\n" line ends and "<TAB>" for tabs, as the CR LF lines of a message file.
std::string crlf(std::string text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // At most five characters are compared, so near the end of the text a shorter rest simply
        // does not match. On a match i moves on by four and the loop adds the fifth, which skips
        // the whole marker.
        if (text.compare(i, 5, "<TAB>") == 0) {
            out += '\t';
            i += 4;
        } else if (text[i] == '\n') {
            out += "\r\n";
        } else {
            out += text[i];
        }
    }
    return out;
}

// The content types of a parsed part, nested in brackets.
std::string partTypes(const json& part) {
    // A part without parts is a leaf and gives its bare type. One with parts recurses, so a
    // message with two texts reads as multipart/alternative[text/plain text/html].
    std::string text = part.value("type", "");
    if (!part.contains("parts")) return text;
    text += "[";
    for (size_t i = 0; i < part["parts"].size(); ++i) text += (i ? " " : "") + partTypes(part["parts"][i]);
    return text + "]";
}

// Fixture that makes a message repeatable: ids count up as u1, u2 and so on, the clock stands
// still, and messages go to a debug file in the scratch folder. A test changes the request, calls
// send, and then compares the returned bytes or calls parsed, which reads the same file.
class MailMessages : public ::testing::Test {
protected:
    void SetUp() override {
        next = 0;
        // The lambda keeps a pointer to this fixture, so the source has to be taken away again
        // before the fixture is destroyed.
        mailUuidSource = [this] { return "u" + std::to_string(++next); };
        // 1700000000 seconds after the epoch is Tue, 14 Nov 2023 22:13:20 UTC, the Date line
        // expected in header.
        mailClockSource = [] { return int64_t{1700000000}; };
        zevtest::writeFile(attachment, "abc");
        zevtest::writeFile(image, nettest::pictureBytes());
        clearConsoleOutput();
    }
    void TearDown() override {
        // An empty source brings back real ids and the real clock. Left in place, the id source
        // would point into a dead fixture when a later test sends mail.
        mailUuidSource = nullptr;
        mailClockSource = nullptr;
    }
    // Builds a request that is valid as it stands; tests then break or extend single fields. A
    // null body leaves the key out altogether, which is itself no error. The port is text because
    // a number is refused, as the table of request errors shows.
    json request(json body, bool withAttachment) const {
        json r = {{"from", "Ann Sender <ann@example.com>"},
                  {"to", "bob@example.com"},
                  {"subject", "Hello"},
                  {"debugg", debugFile},
                  {"server", {{"host", "127.0.0.1"}, {"user", "mailer"}, {"password", "secret"}, {"port", "1"}}}};
        if (!body.is_null()) r["body"] = body;
        if (withAttachment) r["attachments"] = json::array({attachment});
        return r;
    }
    std::string send(const json& r) {
        // A function that returns a value cannot use the ASSERT macros, so a failed send is
        // recorded here and the test goes on.
        EXPECT_EQ(Send_Mail(r), "OK");
        return zevtest::readFile(debugFile);
    }
    // Reads whatever the last send left in the debug file, so it belongs after send. The script's
    // output has to be JSON, otherwise json::parse throws and the test fails.
    json parsed() {
        return json::parse(nettest::shell(std::string(nettest::python) + " " + nettest::script("parse_mail.py") + " " +
                                          nettest::quoted(debugFile)));
    }

    int next = 0;
    const std::string debugFile = nettest::scratch() + "message.eml";
    const std::string attachment = nettest::scratch() + "files/notes.txt";
    const std::string image = nettest::scratch() + "files/dot.png";
};

// Head shared by all body cases. It ends without an empty line because the Content-Type that opens
// each expected body still belongs to the message's header. The first id drawn, u1, goes into
// Message-ID.
const char* const header = R"(From: Ann Sender <ann@example.com>
To: <bob@example.com>
Message-ID: <u1@example.com>
Date: Tue, 14 Nov 2023 22:13:20 +0000
Subject: Hello
MIME-Version: 1.0
X-Mailer: ZEV-Plugin for Claris FileMaker (1.7.8.4)
)";

// The attachment and the end of the mixed message. YWJj is the base64 of abc, the text that SetUp
// writes to notes.txt.
const char* const attachmentPart = R"(--ZEV-Plugin-Mail=MX_u2_
Content-Type: application/octet-stream
Content-Transfer-Encoding: base64
Content-Disposition: attachment; filename="notes.txt"

YWJj
--ZEV-Plugin-Mail=MX_u2_--
)";

// The boundary carries u3 even in a mail without attachment, where no u2 appears. The id for the
// mixed boundary is thus drawn in every case, and changing the order of the draws changes these
// texts.
const char* const alternativeSection = R"(Content-Type: multipart/alternative; boundary="ZEV-Plugin-Mail=ALT_u3_"


--ZEV-Plugin-Mail=ALT_u3_
Content-Type: text/plain; charset="UTF-8"
Content-Transfer-Encoding: quoted-printable

Hi
--ZEV-Plugin-Mail=ALT_u3_
Content-Type: text/html; charset="UTF-8"
Content-Transfer-Encoding: quoted-printable

<html><b>Hi</b></html>
--ZEV-Plugin-Mail=ALT_u3_--


)";

// The picture's id u5 has to appear twice, in the src of the HTML and in Content-ID, as that pair
// links them. The equals sign after src is written =3D, since a bare one starts an escape in
// quoted-printable.
const char* const relatedSection = R"(--ZEV-Plugin-Mail=ALT_u3_
Content-Type: text/plain; charset="UTF-8"
Content-Transfer-Encoding: quoted-printable

See
--ZEV-Plugin-Mail=ALT_u3_
Content-Type: multipart/related;
<TAB>type="text/html";
<TAB>boundary="ZEV-Plugin-Mail=REL_u4_"


--ZEV-Plugin-Mail=REL_u4_
Content-Type: text/html; charset="UTF-8"
Content-Transfer-Encoding: quoted-printable

<html><p>See</p><img src=3D"cid:u5"></html>
--ZEV-Plugin-Mail=REL_u4_
Content-Transfer-Encoding: base64
Content-Disposition: inline; filename="dot.png"
Content-Type: image/png; name="dot.png"
Content-ID: <u5>

iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAAAAAA6fptV
--ZEV-Plugin-Mail=REL_u4_--

--ZEV-Plugin-Mail=ALT_u3_--

)";

TEST_F(MailMessages, EachBodyCaseWholeWithFixedIdsAndClock) {
    const json html = {{"html", "<html><b>Hi</b></html>"}, {"plain", "Hi"}};
    // No plain text is given here, so the See expected in the text/plain part has to come from the
    // HTML with its tags removed.
    const json withImage = {{"html", "<html><p>See</p><img src=\"file://" + image + "\"></html>"}};
    // Serves the mixed messages without pictures. With a picture, the boundary is expected on a
    // folded line of its own after a tab, so those cases spell out their start themselves.
    const std::string mixedStart = "Content-Type: multipart/mixed; boundary=\"ZEV-Plugin-Mail=MX_u2_\"\n\n\n";
    struct Case {
        const char* name;
        json body;
        bool attachment;
        std::string expectedBody;
    };
    const std::vector<Case> cases = {
        {"plain", "Hi there", false,
         "Content-Type: text/plain; charset=\"UTF-8\"\nContent-Transfer-Encoding: quoted-printable\n\n\nHi there\n"},
        {"plain and attachment", "Hi there", true,
         mixedStart +
             "--ZEV-Plugin-Mail=MX_u2_\nContent-Type: text/plain; charset=\"UTF-8\"\nContent-Transfer-Encoding: "
             "quoted-printable\n\nHi there\n" +
             attachmentPart},
        {"html", html, false, alternativeSection},
        {"html and attachment", html, true,
         mixedStart + "--ZEV-Plugin-Mail=MX_u2_\n" + alternativeSection + attachmentPart},
        {"html with image", withImage, false,
         std::string("Content-Type: multipart/alternative;\n<TAB>boundary=\"ZEV-Plugin-Mail=ALT_u3_\"\n\n\n") +
             relatedSection},
        {"html with image and attachment", withImage, true,
         std::string("Content-Type: multipart/mixed;\n<TAB>boundary=\"ZEV-Plugin-Mail=MX_u2_\"\n\n\n"
                     "--ZEV-Plugin-Mail=MX_u2_\nContent-Type: multipart/alternative;\n"
                     "<TAB>boundary=\"ZEV-Plugin-Mail=ALT_u3_\"\nContent-Transfer-Encoding: 7bit\n\n") +
             relatedSection + "\n" + attachmentPart},
    };
    for (const Case& c : cases) {
        // Each message has to draw its ids from u1 again, or the second case would already differ
        // from the expected text in its Message-ID.
        next = 0;
        EXPECT_EQ(send(request(c.body, c.attachment)), crlf(header + c.expectedBody)) << c.name;
    }
}

TEST_F(MailMessages, PythonsEmailPackageReadsEveryBodyCase) {
    mailUuidSource = nullptr;  // real ids: the references must match on their own
    std::string subject;
    // The literals are split after the hex escapes because a following d would be read as one more
    // hex digit. Twelve repeats make 252 bytes, more than a single encoded word of a header may
    // hold, so the subject has to survive being encoded in pieces and joined again, with its final
    // space.
    for (int i = 0; i < 12; ++i) subject += "R\xC3\xB8" "dgr\xC3\xB8" "d med fl\xC3\xB8" "de ";
    const std::vector<std::string> to = {"Bob Builder <bob.builder@construction.example.com>", "carol.long.name@example.org",
                                         "Dave <dave@example.net>", "eve.somebody@example.com"};
    // The same file is used twice to show that each use gets its own id. The equals sign in the
    // text tests the quoted-printable escape, and the alt before src tests that attributes ahead
    // of the source do not hide it.
    const std::string html = "<html><p>See = @ both</p><img alt=\"one\" src=\"file://" + image +
                             "\"><img src=\"file://" + image + "\"></html>";
    struct Case {
        const char* name;
        json body;
        bool attachment;
        std::string structure;  // the content types, nested in brackets
    };
    // The first body has a space before a line break and an equals sign at its end, two spots
    // where quoted-printable must escape to keep the text. The HTML comes both as a bare string
    // and as an object.
    const std::vector<Case> cases = {
        {"plain", "Line one \nLine two =", false, "text/plain"},
        {"plain and attachment", "Line one", true, "multipart/mixed[text/plain application/octet-stream]"},
        {"html", "<html><b>Bold</b> = text</html>", false, "multipart/alternative[text/plain text/html]"},
        {"html and attachment", "<html><b>Bold</b></html>", true,
         "multipart/mixed[multipart/alternative[text/plain text/html] application/octet-stream]"},
        {"html with images", {{"html", html}}, false,
         "multipart/alternative[text/plain multipart/related[text/html image/png image/png]]"},
        {"html with images and attachment", {{"html", html}, {"plain", "Plain text"}}, true,
         "multipart/mixed[multipart/alternative[text/plain multipart/related[text/html image/png image/png]] "
         "application/octet-stream]"},
    };
    // Held in a std::function because the lambda calls itself by name.
    std::function<std::string(const json&)> structureOf = [&](const json& part) {
        std::string text = part["type"];
        if (!part.contains("parts")) return text;
        text += "[";
        for (size_t i = 0; i < part["parts"].size(); ++i) text += (i ? " " : "") + structureOf(part["parts"][i]);
        return text + "]";
    };
    // Collects the parts without children, depth first and so in message order: the texts, then
    // the pictures, then the attachment.
    std::function<void(const json&, std::vector<json>&)> leaves = [&](const json& part, std::vector<json>& out) {
        if (!part.contains("parts")) out.push_back(part);
        else
            for (const json& p : part["parts"]) leaves(p, out);
    };
    for (const Case& c : cases) {
        json r = request(c.body, c.attachment);
        r["subject"] = subject;
        // To goes in as an array and Cc as one comma-separated string, so both accepted forms are
        // covered by the same message.
        r["to"] = to;
        r["cc"] = "Frank <frank@example.com>, grace@example.com";
        r["bcc"] = json::array({"hidden@example.com"});
        send(r);
        const json message = parsed();
        // Python's parser does not stop at malformed mail but notes defects and carries on, so a
        // parse that succeeds proves little without this count.
        EXPECT_EQ(message["defects"], 0) << c.name;
        EXPECT_EQ(message["Subject"], subject) << c.name;
        EXPECT_EQ(message["To"], "Bob Builder <bob.builder@construction.example.com>, carol.long.name@example.org, "
                                 "Dave <dave@example.net>, eve.somebody@example.com")
            << c.name;
        EXPECT_EQ(message["Cc"], "Frank <frank@example.com>, grace@example.com") << c.name;
        // The hidden recipient was part of the request, but the address list of the message must
        // not reveal it.
        EXPECT_FALSE(message.contains("Bcc")) << c.name;
        EXPECT_EQ(message["X-Mailer"], "ZEV-Plugin for Claris FileMaker (1.7.8.4)");
        EXPECT_EQ(structureOf(message["body"]), c.structure) << c.name;
        std::vector<json> parts;
        leaves(message["body"], parts);
        std::vector<std::string> contentIds;
        for (const json& part : parts) {
            if (part["type"] == "image/png") {
                EXPECT_EQ(part["hex"], "89504e470d0a1a0a0000000d49484452000000010000000108000000003a7e9b55");
                EXPECT_EQ(part["filename"], "dot.png");
                contentIds.push_back(part["cid"]);
            }
            if (part["type"] == "application/octet-stream") {
                EXPECT_EQ(part["hex"], "616263");
                EXPECT_EQ(part["filename"], "notes.txt");
            }
        }
        // A second pass is needed because the HTML part stands before the pictures it refers to:
        // its links can be checked only once all content ids are known.
        for (const json& part : parts) {
            if (part["type"] == "text/html" && !contentIds.empty()) {
                const std::string text = part["text"];
                EXPECT_EQ(text.find("file://"), std::string::npos);
                // Stops the test before the two indexed reads below if a picture was lost or
                // added.
                ASSERT_EQ(contentIds.size(), 2u);
                EXPECT_NE(contentIds[0], contentIds[1]);
                // The whole tag is compared, so the first picture's alt is expected to be gone:
                // the tag is written anew with nothing but the cid source.
                for (const std::string& id : contentIds)
                    EXPECT_NE(text.find("<img src=\"cid:" + id + "\">"), std::string::npos) << text;
                EXPECT_NE(text.find("See = @ both"), std::string::npos);
            }
            if (part["type"] == "text/plain") {
                const std::string text = part["text"];
                if (message["body"]["type"] == "text/plain") {
                    // the body begins after one empty line; the last line ends like every other
                    EXPECT_EQ(text, "\n" + c.body.get<std::string>() + "\n") << c.name;
                } else if (c.body.is_string() && c.body.get<std::string>().find("<html>") == std::string::npos) {
                    // Inside a multipart the last line break belongs to the boundary that follows,
                    // so the text comes back without an added newline, unlike the single-part case
                    // above.
                    EXPECT_EQ(text, c.body.get<std::string>()) << c.name;
                } else if (c.body.is_string()) {
                    // The plain text was derived from an HTML string here, so no tag may be left
                    // in it.
                    EXPECT_EQ(text.find('<'), std::string::npos) << text;
                }
            }
        }
    }
    // The folded To header: continuation lines start with a tab, none reaches column 76.
    const std::string file = zevtest::readFile(debugFile);
    // Cuts from To up to the line break before Cc, which relies on Cc following directly. The file
    // holds the message of the last case.
    const std::string toHeader = file.substr(file.find("To: "), file.find("\r\nCc: ") - file.find("To: "));
    EXPECT_NE(toHeader.find(",\r\n\t"), std::string::npos) << toHeader;
    // The last line has no line break after it: end is then set to the size, start moves past it,
    // and both halves of the condition fail.
    for (size_t start = 0, end; (end = toHeader.find("\r\n", start)) != std::string::npos || start < toHeader.size();
         start = end + 2) {
        if (end == std::string::npos) end = toHeader.size();
        // Up to 79 bytes a line pass, with the leading tab counted as one byte.
        EXPECT_LT(end - start, 80u) << toHeader;
    }
}

TEST_F(MailMessages, PlainFromHtmlAndHtmlOnlyWithTheExactTag) {
    // The expected pairs are HTML first, then plain. Null and a number give two empty bodies. A
    // bare string counts as HTML by the lower-case tag, so the upper-case one stays plain text,
    // while an html key needs no such tag. Derived text loses tags but keeps entities, as &amp;
    // shows, and a given plain text wins over the derived one.
    const std::vector<std::pair<json, MailBodies>> cases = {
        {json(), {"", ""}},
        {json(7), {"", ""}},
        {"<HTML><b>x</b></HTML>", {"", "<HTML><b>x</b></HTML>"}},
        {"<html><b>x</b> &amp; y</html>", {"<html><b>x</b> &amp; y</html>", "x &amp; y"}},
        {{{"html", "<p>a</p>"}}, {"<p>a</p>", "a"}},
        {{{"html", "<p>a</p>"}, {"plain", "own"}}, {"<p>a</p>", "own"}},
        {{{"plain", "only"}}, {"", "only"}},
    };
    for (const auto& [body, expected] : cases) {
        json r = {{"body", body}};
        const MailBodies bodies = selectMailBodies(r);
        EXPECT_EQ(bodies.html, expected.html) << body.dump();
        EXPECT_EQ(bodies.plain, expected.plain) << body.dump();
    }
    // Complete tags vanish and leave a, c and d; the last bracket is never closed, so it stays as
    // text.
    EXPECT_EQ(stripHtmlTags("a<b>c</b>d<e"), "acd<e");
    // The space after the comma stays with its piece, and the empty piece after the last comma is
    // dropped.
    EXPECT_EQ(readMailList({{"to", "a@b.c, d@e.f,"}}, "to"), (std::vector<std::string>{"a@b.c", " d@e.f"}));
    // Each string in an array is cut again, and an element that is no string is passed over.
    EXPECT_EQ(readMailList({{"to", json::array({"a@b.c,x@y.z", 5, "d@e.f"})}}, "to"),
              (std::vector<std::string>{"a@b.c", "x@y.z", "d@e.f"}));
    // Addresses are cut only at commas outside quotes and angle brackets; paths at every comma.
    EXPECT_EQ(readMailList({{"cc", "\"Lee, Ann\" <ann@x.de>, <a,b@c.d>,bob@x.de,"}}, "cc"),
              (std::vector<std::string>{"\"Lee, Ann\" <ann@x.de>", " <a,b@c.d>", "bob@x.de"}));
    // An escaped quote does not end the quoted name, so its comma does not cut. A quote left open
    // protects the rest of its string.
    EXPECT_EQ(readMailList({{"bcc", json::array({"\"Bob, \\\"Jr.\\\"\" <bob@example.com>,x@y.z", "\"a, b"})}}, "bcc"),
              (std::vector<std::string>{"\"Bob, \\\"Jr.\\\"\" <bob@example.com>", "x@y.z", "\"a, b"}));
    // A semicolon (Outlook's separator) cuts as a comma does, outside quotes and angle brackets.
    EXPECT_EQ(readMailList({{"to", "x@x.org; y@y.org;"}}, "to"), (std::vector<std::string>{"x@x.org", " y@y.org"}));
    EXPECT_EQ(readMailList({{"bcc", json::array({"\"Lee; Ann\" <ann@x.de>;<a;b@c.d>, x@y.z"})}}, "bcc"),
              (std::vector<std::string>{"\"Lee; Ann\" <ann@x.de>", "<a;b@c.d>", " x@y.z"}));
    EXPECT_EQ(readMailList({{"attachments", "a \"b,c\".txt"}}, "attachments"),
              (std::vector<std::string>{"a \"b", "c\".txt"}));
    // A wrong type and a missing key both give an empty list. Send_Mail then reports the missing
    // tags, as the case with numbers in the next test shows.
    EXPECT_TRUE(readMailList({{"to", 5}}, "to").empty());
    EXPECT_TRUE(readMailList(json::object(), "to").empty());
}

// Each case spoils one thing in a valid request and expects an exception with this exact text.
// Failures after the request was accepted come back as a returned string instead, as the next test
// shows.
TEST_F(MailMessages, RequestErrorsAreATableOfResults) {
    struct Case {
        const char* name;
        std::function<void(json&)> change;
        std::string error;
    };
    // The quoted address is the piece as it was cut, which is why the one after the semicolon
    // keeps its leading space in the error. A missing subject is reported as null because the
    // absent key reads as null.
    const std::vector<Case> cases = {
        {"port as a number", [](json& r) { r["server"]["port"] = 587; },
         "[json.exception.type_error.302] type must be string, but is number"},
        {"empty to array", [](json& r) { r["to"] = json::array(); },
         "Missing the tags: from or to, in Send_mail JSON object"},
        {"to of numbers", [](json& r) { r["to"] = json::array({1, 2}); },
         "Missing the tags: from or to, in Send_mail JSON object"},
        {"empty from", [](json& r) { r["from"] = ""; }, "Missing the tags: from or to, in Send_mail JSON object"},
        {"no server", [](json& r) { r.erase("server"); }, "Missing server config in Send_Mail function"},
        {"server as text", [](json& r) { r["server"] = "smtp.example.com"; },
         "[json.exception.type_error.302] type must be object, but is string"},
        {"empty password", [](json& r) { r["server"]["password"] = ""; },
         "Missing host, user or password in Send_mail server object"},
        {"no host", [](json& r) { r["server"].erase("host"); },
         "Missing host, user or password in Send_mail server object"},
        {"no subject", [](json& r) { r.erase("subject"); },
         "[json.exception.type_error.302] type must be string, but is null"},
        {"bad address in cc", [](json& r) { r["cc"] = "ok@example.com,not an address"; },
         "Invalid e-mail address: not an address"},
        {"two addresses in one piece of to", [](json& r) { r["to"] = "x@x.org y@y.org"; },
         "Invalid e-mail address: x@x.org y@y.org"},
        {"two at signs in bcc", [](json& r) { r["bcc"] = json::array({"ok@example.com; a@b@x.org"}); },
         "Invalid e-mail address:  a@b@x.org"},
        {"missing attachment", [](json& r) { r["attachments"] = "/no/such/file.pdf"; },
         "Cannot open file: /no/such/file.pdf"},
        {"folder as attachment", [](json& r) { r["attachments"] = nettest::scratch(); },
         "Cannot open file: " + nettest::scratch() + ": Is a directory"},
        {"missing inline image", [](json& r) { r["body"] = "<html><img src=\"file:///no/pic.png\"></html>"; },
         "Cannot open file: /no/pic.png"},
    };
    for (const Case& c : cases) {
        json r = request(json(), false);
        c.change(r);
        // Clears away the file of an earlier case or test, so that the check at the end of the
        // loop shows that this request wrote nothing.
        std::filesystem::remove(debugFile);
        try {
            Send_Mail(r);
            ADD_FAILURE() << c.name << " was accepted";
        } catch (const std::exception& error) {
            EXPECT_EQ(std::string(error.what()), c.error) << c.name;
        }
        EXPECT_FALSE(std::filesystem::exists(debugFile)) << c.name;
    }
}

// A debug file that cannot be written fails the send with its path: the message is in no file.
TEST_F(MailMessages, AnUnwritableDebugFileIsTheSendsFailure) {
    // The console text expected below names the fallback certificate file, so a CURL_CA_BUNDLE set
    // on the machine must not take part. The guard has to live until the end of the test.
    nettest::ScopedEnvironment noBundle("CURL_CA_BUNDLE", nullptr);
    const std::string missing = nettest::scratch() + "no/such/folder/m.eml";
    struct Case {
        std::string path, console;
    };
    // Three causes with one outcome: a folder that does not exist, a path that is itself a folder,
    // and a device. On Linux /dev/full can be opened but fails each write for lack of space.
    const std::vector<Case> cases = {
        {missing, "Error opening debug file: " + missing + "\n"},
        {nettest::scratch(), "Error opening debug file: " + nettest::scratch() + "\n"},
        {"/dev/full", "Error opening debug file: /dev/full\n"},  // a device is no file to replace
    };
    for (const Case& c : cases) {
        clearConsoleOutput();
        json r = request(json(), false);
        r["debugg"] = c.path;
        EXPECT_EQ(Send_Mail(r), "Send mail failed: Cannot write debug file: " + c.path + "\n");
        EXPECT_EQ(takeConsoleOutput(), "CA CERT (fallback): /etc/ssl/certs/ca-certificates.crt\n" + c.console);
    }
    // The missing folders must not have been created on the way.
    EXPECT_FALSE(std::filesystem::exists(missing));
}

// Only a file the picture reader knows leaves with the mail; any other src stays as written and the mail goes.
TEST_F(MailMessages, OnlyPicturesAreAttachedFromImageSources) {
    const std::string folder = nettest::scratch() + "sources/";
    zevtest::writeFile(folder + "secret.png", "root:x:0:0:root:/root:/bin/bash\n");
    zevtest::writeFile(folder + "empty.gif", "");
    zevtest::writeFile(folder + "real.jpg", nettest::pictureBytes());  // the content decides, not the name
    struct Case {
        std::string path;
        bool attached;
    };
    // The name proves nothing in either direction: text called .png stays out and a picture called
    // .jpg goes in. /dev/zero has no end, so reading it whole would hang the test.
    const std::vector<Case> cases = {{"/etc/passwd", false},       {folder + "secret.png", false},
                                     {folder + "empty.gif", false}, {"/dev/zero", false},  // only its header is read
                                     {image, true},                 {folder + "real.jpg", true}};
    for (const Case& c : cases) {
        const std::string tag = "<img alt=\"x\" src=\"file://" + c.path + "\">";
        const std::string message = send(request({{"html", "<html>" + tag + "</html>"}, {"plain", "p"}}, false));
        EXPECT_EQ(message.find("Content-ID:") != std::string::npos, c.attached) << c.path;
        EXPECT_EQ(message.find("cid:") != std::string::npos, c.attached) << c.path;
        // This is the base64 of root:x, the first six bytes of secret.png above; it would show up
        // if the file had been encoded into any part.
        EXPECT_EQ(message.find("cm9vdDp4"), std::string::npos) << "the file's base64 left with the mail";
        if (c.attached) continue;
        const json body = parsed()["body"];
        // No related part may remain when no picture was taken. Stopping here also guards the
        // indexed read of the second part below.
        ASSERT_EQ(partTypes(body), "multipart/alternative[text/plain text/html]") << c.path;
        // With the alt still in place, the tag is shown to be untouched and not merely rewritten
        // with its old path.
        EXPECT_EQ(body["parts"][1]["text"], "<html>" + tag + "</html>") << c.path;
    }
}

// The attachments are encoded a chunk at a time, as they are read: the text is the wrapped base64 of the
// whole file at every length around the chunks' edges, and a whole message of them is read back by Python.
TEST_F(MailMessages, AttachmentsEncodedAsTheyAreReadGiveTheWholeFilesText) {
    const std::string folder = nettest::scratch() + "chunks/";
    std::vector<std::string> paths;
    std::string bytes;
    // The pattern repeats after 1792 bytes, which does not divide 55296, so a chunk that was
    // dropped, doubled or swapped changes the result.
    for (size_t i = 0; i < 200000; ++i) bytes += static_cast<char>((i * 131 + i / 7) & 0xFF);
    // 55296 is 1024 times 54, and 54 bytes fill one line of 72 characters. Whole chunks thus end
    // on a full line without padding; the sizes test none, one byte, either side of that edge, two
    // chunks, and an uneven rest.
    for (const size_t size : {size_t{0}, size_t{1}, size_t{55295}, size_t{55296}, size_t{55297}, size_t{110592},
                              size_t{200000}}) {
        const std::string path = folder + "part" + std::to_string(size) + ".bin";
        zevtest::writeFile(path, bytes.substr(0, size));
        EXPECT_EQ(readFileBase64(path), base64EncodeWrapped(bytes.substr(0, size))) << size;
        paths.push_back(path);
    }
    json r = request("Files", false);
    r["attachments"] = paths;
    send(r);
    const json body = parsed()["body"];
    // The text Files is the first part, so attachment i is found at i + 1.
    ASSERT_EQ(body["parts"].size(), paths.size() + 1) << body.dump().substr(0, 300);
    for (size_t i = 0; i < paths.size(); ++i) {
        const std::string expected = zevtest::readFile(paths[i]);
        std::string hex;
        // High digit, then low digit. The byte must be unsigned, as a negative value would index
        // before the digits.
        for (unsigned char c : expected) hex += "0123456789abcdef"[c >> 4], hex += "0123456789abcdef"[c & 15];
        EXPECT_EQ(body["parts"][i + 1]["hex"], hex) << paths[i];
    }
}

// The message is held to the limit as it is built: a message of exactly the limit is written, one byte less
// refuses it, and nothing is written or sent; the script's limit is the bound (see the program tests).
TEST_F(MailMessages, AMessagePastTheLimitIsNeitherWrittenNorSent) {
    const std::string path = nettest::scratch() + "files/data.bin";
    zevtest::writeFile(path, std::string(100000, 'd'));
    // Has to describe the same mail as the request below, or the measured size would not be the
    // size that Send_Mail reaches.
    MailContent content{"Ann Sender <ann@example.com>", {"bob@example.com"}, {}, "Hello", "", "Hi", {path}};
    next = 0;
    const size_t size = buildMailMessage(content).size();
    json r = request("Hi", false);
    r["attachments"] = path;
    // The ids are part of the size: a counter running on from u9 to u10 would lengthen the message
    // and miss the exact limit.
    next = 0;
    EXPECT_EQ(Send_Mail(r, size), "OK");
    std::filesystem::remove(debugFile);
    next = 0;
    EXPECT_EQ(Send_Mail(r, size - 1), "Send mail failed: the message would exceed " + std::to_string(size - 1) + " bytes\n");
    EXPECT_FALSE(std::filesystem::exists(debugFile));
    r.erase("debugg");  // nothing listens on port 1, and nothing is tried
    EXPECT_EQ(Send_Mail(r, size - 1), "Send mail failed: the message would exceed " + std::to_string(size - 1) + " bytes\n");
}

// Past the limit the message is refused from the sizes of the attachments' files before any is read, and
// what fits is held once (the attachments a chunk at a time, the lines made as they are written), the
// pictures of the HTML counted as they are read: each case runs in a child under a cap on its address space of
// 64 MB more than it has mapped (relative, so that it holds under the sanitizers too). The files are sparse:
// they take no disk.
TEST_F(MailMessages, AttachmentsAndPicturesAreHeldToTheLimitWithinACappedAddressSpace) {
    const std::string folder = nettest::scratch() + "large/";
    // Writes the given start and then grows the file to size; the added bytes read as zero. The
    // sizes are built from uint64_t because 2 shifted by 30 does not fit an int.
    const auto sparse = [&](const std::string& name, uint64_t size, const std::string& start = "") {
        zevtest::writeFile(folder + name, start);
        std::filesystem::resize_file(folder + name, size);
        return folder + name;
    };
    const std::string twoGigabytes = sparse("two.bin", uint64_t{2} << 30);
    // One such file takes about 822 MiB as wrapped base64 and fits in 1 GiB; two do not, so only a
    // running total can refuse them.
    const std::string sixHundred = sparse("six.bin", uint64_t{600} << 20);
    const std::string sixteen = sparse("sixteen.bin", uint64_t{16} << 20);
    // Starts with real picture bytes, or the picture reader would leave it out and nothing would
    // count toward the limit.
    const std::string picture = sparse("sixteen.png", uint64_t{16} << 20, nettest::pictureBytes());
    const std::string refused = "Send mail failed: the message would exceed 1073741824 bytes\n";
    std::string pictures = "<html>";
    // One picture takes about 22 MiB encoded, within the limit of 24 MiB, and the second passes
    // it. Holding all eight would need more than the capped memory.
    for (int i = 0; i < 8; ++i) pictures += "<img src=\"file://" + picture + "\">";
    struct Case {
        const char* name;
        json attachments, body;
        size_t limit;
        std::string result;
    };
    // The case that fits has to stay last: the checks after the loop read the file it leaves
    // behind.
    const std::vector<Case> cases = {
        {"an attachment past the limit", json::array({twoGigabytes}), "Hi", size_t{1} << 30, refused},
        {"two that pass it together", json::array({sixHundred, sixHundred}), "Hi", size_t{1} << 30, refused},
        {"pictures that pass it together", json::array(), pictures + "</html>", size_t{24} << 20,
         "Send mail failed: the message would exceed 25165824 bytes\n"},
        {"one that fits", json::array({sixteen}), "Hi", size_t{1} << 30, "OK"},
    };
    for (const Case& c : cases) {
        json r = request(c.body, false);
        r["attachments"] = c.attachments;
        std::filesystem::remove(debugFile);
        // The cap is set inside the child, so the test process keeps its memory. The ids are drawn
        // there too, so the parent's counter stays at 0 and each message starts from u1 again.
        const std::string result = zevtest::inChild([&] {
            if (!zevtest::capAddressSpace(size_t{64} << 20)) return std::string("no cap");
            return Send_Mail(r, c.limit);
        });
        // Skipping leaves the whole test, including the checks after the loop, which would
        // otherwise look for a file that was not written.
        if (result == "no cap") GTEST_SKIP() << "the address space cannot be capped here";
        EXPECT_EQ(result, c.result) << c.name;
        EXPECT_EQ(std::filesystem::exists(debugFile), c.result == "OK") << c.name;
    }
    // The one that fits is whole: its 16 MiB of zero bytes in full lines of 72 characters (54 bytes each), the
    // last 10 bytes on a line of their own with their padding, then the closing boundary.
    std::ifstream written(debugFile, std::ios::binary);
    std::string head(4096, '\0');
    written.read(head.data(), static_cast<std::streamsize>(head.size()));
    const std::string line = std::string(72, 'A') + "\r\n";
    // Zero bytes encode to the letter A, so the first full line of them after an empty line marks
    // where the attachment's data begins.
    const size_t start = head.find("\r\n\r\n" + line);
    ASSERT_NE(start, std::string::npos) << head;
    const std::string tail = std::string(14, 'A') + "==\r\n--ZEV-Plugin-Mail=MX_u2_--\r\n";
    // 16777216 bytes make 310689 full lines of 54 and leave 10 bytes. Those give 14 letters and
    // two padding signs, which the tail holds together with the closing boundary.
    const size_t size = start + 4 + (size_t{16} << 20) / 54 * line.size() + tail.size();
    EXPECT_EQ(std::filesystem::file_size(debugFile), size);
    std::string end(tail.size(), '\0');
    // A read that ran into the end of the file would leave the stream failed, and the seek to the
    // tail would then do nothing.
    written.clear();
    written.seekg(static_cast<std::streamoff>(size - tail.size()));
    written.read(end.data(), static_cast<std::streamsize>(end.size()));
    EXPECT_EQ(end, tail);
}

}  // namespace
