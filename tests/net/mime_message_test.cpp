// The message builder on its own: encoded words and quoted-printable, addresses, the cut into lines, inline
// images, file helpers, and whole messages with fixed UUIDs and clock.
#include <curl/curl.h>
#include <gmock/gmock.h>

#include <clocale>
#include <string>
#include <vector>

#include "net/mail_sending.h"
#include "net/mime_message.h"
#include "net_test_support.h"

namespace {

// Decodes one "=?UTF-8?Q?...?=" word.
std::string decodeWord(const std::string& word) {
    // Both mark checks are non-fatal: decoding goes on after a mismatch, so the caller's
    // comparison of the joined text reports as well.
    EXPECT_EQ(word.rfind("=?UTF-8?Q?", 0), 0u) << word;
    EXPECT_EQ(word.substr(word.size() - 2), "?=") << word;
    std::string bytes;
    // The opening mark "=?UTF-8?Q?" is 10 characters long, and the bound i + 2 < size stops before
    // the closing "?=".
    for (size_t i = 10; i + 2 < word.size(); ++i) {
        if (word[i] == '=') {
            // "=C3" becomes the byte 0xC3: two hex digits are read, and i += 2 together with the
            // loop's ++i steps over all three characters.
            bytes += static_cast<char>(std::stoi(word.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            // An underscore is kept as it is, although Q encoding lets it stand for a space. The
            // encoder writes a space as =20 and a real underscore as =5F, so a bare one would show
            // up as a difference in the text.
            bytes += word[i];
        }
    }
    return bytes;
}

// The words of a folded header value.
std::vector<std::string> foldedWords(const std::string& value) {
    std::vector<std::string> words;
    size_t start = 0;
    // A fold is CR LF and a tab, three characters, which belong to neither word. A value without a
    // fold comes back as a single entry.
    for (size_t fold; (fold = value.find("\r\n\t", start)) != std::string::npos; start = fold + 3)
        words.push_back(value.substr(start, fold - start));
    words.push_back(value.substr(start));
    return words;
}

// Tells whether a decoded word begins and ends on character boundaries. The lead byte gives the
// length, and each byte after it must have the form 10xxxxxx. If a fold split C3 B8, the first
// word would end in a lone C3, which needs two bytes and finds one, so the result is false.
bool wholeUtf8(const std::string& bytes) {
    for (size_t i = 0; i < bytes.size();) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        const size_t length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        if (i + length > bytes.size()) return false;
        for (size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(bytes[i + k]) & 0xC0) != 0x80) return false;
        i += length;
    }
    return true;
}

// One row of the encoder's table. column is where the text starts on its line: 9 for a subject,
// the length of "Subject: ", and 0 for a body. header chooses between encoded words and
// quoted-printable body text. name becomes part of the test's name, so it must be unique and made
// of letters and digits.
struct EncodeCase {
    const char* name;
    std::string text;
    int column;
    bool header;
    std::string expected;
};

class EncodeWords : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(EncodeWords, GiveTheExactText) {
    const EncodeCase& c = GetParam();
    EXPECT_EQ(encodeHeaderWord(c.text, c.column, c.header), c.expected);
}

// "Quarterly report" ends at column 25 and stays plain, while 70 letters from column 9 would end
// at 79 and are encoded even though they are ASCII. The first word then takes 55 of them, giving a
// line of 9 + 10 + 55 + 2 = 76. In a body, a soft break follows once column 76 is reached: after
// 75 letters an encoded "=" still goes on the line whole and ends at 78. A CR stays bare only
// directly before LF; any other is written =0D.
INSTANTIATE_TEST_SUITE_P(
    Table, EncodeWords,
    ::testing::Values(
        EncodeCase{"AsciiSubjectThatFits", "Quarterly report", 9, true, "Quarterly report"},
        EncodeCase{"EmptySubject", "", 9, true, ""},
        EncodeCase{"LetterOslash", "Sm\xC3\xB8rrebr\xC3\xB8" "d i dag", 9, true,
                   "=?UTF-8?Q?Sm=C3=B8rrebr=C3=B8d=20i=20dag?="},
        EncodeCase{"QuestionMarkUnderscoreAndAt", "a?b_c@d", 9, true, "=?UTF-8?Q?a=3Fb=5Fc=40d?="},
        EncodeCase{"LongAsciiFoldsIntoTwoWords", std::string(70, 'a'), 9, true,
                   "=?UTF-8?Q?" + std::string(55, 'a') + "?=\r\n\t=?UTF-8?Q?" + std::string(15, 'a') + "?="},
        EncodeCase{"BodySpaceBeforeLineBreak", "one \ntwo\t\r\nend ", 0, false, "one=20\ntwo=09\r\nend=20"},
        EncodeCase{"BodyEqualsAndAt", "a=b@c", 0, false, "a=3Db=40c"},
        EncodeCase{"BodyControlAndHighBytes", std::string("\x01\x7F\xC3\xA9", 4), 0, false, "=01=7F=C3=A9"},
        EncodeCase{"BodySoftBreakAfterColumn76", std::string(100, 'x'), 0, false,
                   std::string(76, 'x') + "=\r\n" + std::string(24, 'x')},
        EncodeCase{"BodyLineFeedRestartsTheColumn", std::string(70, 'x') + "\n" + std::string(70, 'y'), 0, false,
                   std::string(70, 'x') + "\n" + std::string(70, 'y')},
        EncodeCase{"BodyEncodedByteCanReach78", std::string(75, 'x') + "=", 0, false,
                   std::string(75, 'x') + "=3D=\r\n"},
        EncodeCase{"BodyLoneCrBeforeADot", "line1\r.\r\nMAIL FROM:<e@x>", 0, false, "line1=0D.\r\nMAIL FROM:<e=40x>"},
        EncodeCase{"BodyLoneCrAtTheEnd", "a\r\rb\r", 0, false, "a=0D=0Db=0D"},
        EncodeCase{"BodyCrBeforeLf", "a\r\r\nb", 0, false, "a=0D\r\nb"}),
    [](const auto& info) { return info.param.name; });

// Sixty two-byte characters take six encoded characters each, 360 in all, so several folds are
// certain. Each word is decoded by itself because a mail reader may do the same; a character split
// over two words would be broken in both, even though the joined bytes still matched.
TEST(EncodedWords, ALongSubjectOfOslashFoldsBetweenCharacters) {
    std::string subject;
    for (int i = 0; i < 60; ++i) subject += "\xC3\xB8";
    const std::vector<std::string> words = foldedWords(encodeHeaderWord(subject, 9, true));
    ASSERT_GT(words.size(), 2u);
    std::string joined;
    for (const std::string& word : words) {
        const std::string bytes = decodeWord(word);
        EXPECT_TRUE(wholeUtf8(bytes)) << word;
        EXPECT_LE(word.size(), 10u + 66 + 2) << word;  // a fold waits at most for the end of a character
        joined += bytes;
    }
    EXPECT_EQ(joined, subject);
}

TEST(EncodedWords, ALongMixedSubjectEndsInOneClosingMark) {
    // The literal is split after \xBC and \x9F because a hex escape takes in every hex digit that
    // follows: the b of "ber" and the e after \x9F would otherwise become part of it.
    const std::string subject = "Einladung zur Sitzung \xC3\xBC" "ber die Gr\xC3\xB6\xC3\x9F" "e der neuen R\xC3\xA4ume im "
                                "dritten Stock, bitte p\xC3\xBCnktlich erscheinen";
    const std::string encoded = encodeHeaderWord(subject, 9, true);
    const std::vector<std::string> words = foldedWords(encoded);
    ASSERT_GE(words.size(), 2u);
    std::string joined;
    for (const std::string& word : words) joined += decodeWord(word);
    EXPECT_EQ(joined, subject);
    EXPECT_EQ(encoded.substr(encoded.size() - 2), "?=");
    // Two closing marks in a row would mean the last word was closed once by the fold and again at
    // the end.
    EXPECT_EQ(encoded.find("?=?="), std::string::npos);
}

// Each accepted text is parsed twice, once for the envelope and once for the header, and the two
// forms differ when there is a display name.
struct AddressCase {
    std::string text;
    std::string envelope;  // empty: refused
    std::string display;
};

// The whole text has to match: leading blanks are skipped, but one trailing space is enough for a
// refusal. An "@" in a display name is accepted inside quotes and refused outside them, which
// tells a quoted name from two addresses run together.
TEST(MailAddresses, AcceptWholeMatchesOnly) {
    const std::vector<AddressCase> cases = {
        {"ann@example.com", "<ann@example.com>", "<ann@example.com>"},
        {"   ann@example.com", "<ann@example.com>", "<ann@example.com>"},
        {"<ann@example.com>", "<ann@example.com>", "<ann@example.com>"},
        {"Ann Lee <ann@example.com>", "<ann@example.com>", "Ann Lee <ann@example.com>"},
        {"\tAnn Lee\t <ann@example.com>", "<ann@example.com>", "Ann Lee <ann@example.com>"},
        {"S\xC3\xB8ren <s@example.dk>", "<s@example.dk>", "=?UTF-8?Q?S=C3=B8ren?= <s@example.dk>"},
        // A name with a comma or another special character is written quoted, or as encoded words of its text.
        {"\"Bob, Jr.\" <bob@example.com>", "<bob@example.com>", "\"Bob, Jr.\" <bob@example.com>"},
        {"\"M\xC3\xBCller, Hans\" <h@x.de>", "<h@x.de>", "=?UTF-8?Q?M=C3=BCller=2C=20Hans?= <h@x.de>"},
        {"Lee, Ann <ann@example.com>", "<ann@example.com>", "\"Lee, Ann\" <ann@example.com>"},
        {"Say \"hi\"; ok <s@example.com>", "<s@example.com>", "\"Say \\\"hi\\\"; ok\" <s@example.com>"},
        {"\"Bob Smith\" <b@example.com>", "<b@example.com>", "\"Bob Smith\" <b@example.com>"},
        {"\"S\xC3\xB8ren (DK)\" <s@example.dk>", "<s@example.dk>", "=?UTF-8?Q?S=C3=B8ren=20=28DK=29?= <s@example.dk>"},
        {"ann@example.com> trailing", "", ""},
        {"ann@example.com ", "", ""},
        {"no address here", "", ""},
        {"", "", ""},
        {"ann@exa\nmple.com", "", ""},
        // Two addresses run together are refused, never read as a name and an address or as one address.
        {"x@x.org y@y.org", "", ""},
        {"x@x.org <y@y.org>", "", ""},
        {"a@b@x.org", "", ""},
        {"<a@b@x.org>", "", ""},
        {"Ann <a@b@x.org>", "", ""},
        {"\"x@x.org\" <y@y.org>", "<y@y.org>", "=?UTF-8?Q?x=40x.org?= <y@y.org>"},
    };
    for (const AddressCase& c : cases) {
        // An empty envelope marks a row that must throw. ADD_FAILURE records its failure without
        // throwing, so the catch below does not swallow it. The error has to repeat the text
        // unchanged, line breaks and blanks included.
        if (c.envelope.empty()) {
            try {
                parseMailAddress(c.text, false);
                ADD_FAILURE() << "accepted: " << c.text;
            } catch (const std::runtime_error& error) {
                EXPECT_EQ(std::string(error.what()), "Invalid e-mail address: " + c.text);
            }
            continue;
        }
        EXPECT_EQ(parseMailAddress(c.text, false), c.envelope) << c.text;
        EXPECT_EQ(parseMailAddress(c.text, true), c.display) << c.text;
    }
}

// Every line the message gives, in order.
std::vector<std::string> allLines(std::string message) {
    MessageLines cursor(std::move(message));
    std::vector<std::string> lines;
    // next fills line and returns false at the end of the message, so the loop stops without
    // adding an extra entry.
    for (std::string line; cursor.next(line);) lines.push_back(line);
    return lines;
}

// A last line without a line end is given one, while an empty message yields no line at all, not
// an empty one. The row of 1000 letters shows that length alone does not cut a line: there must be
// a space to cut at.
TEST(MessageLines, EndEveryLineInCrLf) {
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"a\nb", {"a\r\n", "b\r\n"}},
        {"a\r\nb\r\n", {"a\r\n", "b\r\n"}},
        {"a\r\n\r\nb", {"a\r\n", "\r\n", "b\r\n"}},
        {"", {}},
        {std::string(1000, 'x') + "\r\n", {std::string(1000, 'x') + "\r\n"}},  // no space: not cut
        {std::string(800, 'x') + "\r\n", {std::string(800, 'x') + "\r\n"}},
        {"a\r.\r\nb\rc\r", {"a\r\n", ".\r\n", "b\r\n", "c\r\n"}},  // a lone CR ends a line too
    };
    for (const auto& [message, expected] : cases) EXPECT_EQ(allLines(message), expected) << message.size();
}

TEST(MessageLines, CutALongHeaderLineIntoContinuationsThatUnfoldToIt) {
    std::string header = "X-Long:";
    for (int i = 0; header.size() < 2500; ++i) header += " word" + std::to_string(i);
    const std::vector<std::string> cut = allLines("Subject: x\r\n" + header + "\r\nend\r\n");
    // At least five: the subject, the end line, and three or more pieces, since 2500 characters do
    // not fit in two lines of 998.
    ASSERT_GE(cut.size(), 5u);
    EXPECT_EQ(cut.front(), "Subject: x\r\n");
    EXPECT_EQ(cut.back(), "end\r\n");
    std::string unfolded;
    for (size_t i = 1; i + 1 < cut.size(); ++i) {
        const std::string& line = cut[i];
        ASSERT_EQ(line.substr(line.size() - 2), "\r\n");
        if (i > 1) {
            EXPECT_EQ(line[0], ' ') << "a continuation begins with its space";
        }
        // 1000 is the mail limit of 998 characters plus CR LF.
        EXPECT_LE(line.size(), 1000u);
        // Unfolding removes the CR LF and nothing else. The space that begins a continuation is
        // the header's own, so joining the pieces must give back the header exactly, with no space
        // added or lost.
        unfolded += line.substr(0, line.size() - 2);
    }
    EXPECT_EQ(unfolded, header);
}

TEST(InlineImages, BecomeContentIdsInOrder) {
    const std::string folder = nettest::scratch() + "inline/";
    zevtest::writeFile(folder + "one.PNG", nettest::pictureBytes());
    // On a POSIX file system a backslash is an ordinary character, so this creates one file named
    // "C:\pics\two.jpeg" in the folder. The path must keep that name whole to be readable, while
    // the name given to the recipient is cut to "two.jpeg".
    zevtest::writeFile(folder + "C:\\pics\\two.jpeg", nettest::pictureBytes());
    // The extension says PNG but the content does not, so this tag has to stay as it was written,
    // like the one with an http address.
    zevtest::writeFile(folder + "notes.png", "not a picture");
    int next = 0;
    mailUuidSource = [&] { return "id" + std::to_string(++next); };
    const std::string text = "<img src=\"file://" + folder + "notes.png\">";
    std::string html = "<p><img alt=\"a\" src=\"file://" + folder + "one.PNG\" width=\"3\"> and <img src = \"file://" +
                       folder + "C:\\pics\\two.jpeg\">" + text + "<img src=\"http://example.com/x.gif\"></p>";
    const std::vector<InlineImage> images = inlineImagesToCid(html);
    // The source is shared by the whole program and its lambda refers to the local next, so it is
    // cleared before an ASSERT can leave the test.
    mailUuidSource = nullptr;
    // The replacement runs from "<img" to the end of the src value: alt, which stands before src,
    // is gone, while width, which follows it, is kept.
    EXPECT_EQ(html, "<p><img src=\"cid:id1\" width=\"3\"> and <img src=\"cid:id2\">" + text +
                        "<img src=\"http://example.com/x.gif\"></p>");
    ASSERT_EQ(images.size(), 2u);
    EXPECT_EQ(images[0].path, folder + "one.PNG");
    EXPECT_EQ(images[0].fileName, "one.PNG");
    EXPECT_EQ(images[0].mimeType, "image/png");
    EXPECT_EQ(images[0].content, nettest::pictureBytes());
    EXPECT_EQ(images[1].path, folder + "C:\\pics\\two.jpeg");
    EXPECT_EQ(images[1].fileName, "two.jpeg");
    EXPECT_EQ(images[1].contentId, "id2");
}

// The text after the last dot decides the type, in any letter case: "a.tar.pdf" is a PDF. An
// extension not in the table, or none, gives application/octet-stream.
TEST(FileHelpers, TypesNamesAndUnreadableFiles) {
    const std::vector<std::pair<std::string, std::string>> types = {
        {"a.jpg", "image/jpeg"}, {"a.JPEG", "image/jpeg"}, {"a.png", "image/png"},   {"a.gif", "image/gif"},
        {"a.htm", "text/html"},  {"a.html", "text/html"},  {"a.txt", "text/plain"}, {"a.tar.pdf", "application/pdf"},
        {"a.docx", "application/octet-stream"},            {"README", "application/octet-stream"}};
    for (const auto& [name, type] : types) EXPECT_EQ(mimeTypeForFile(name), type) << name;
    EXPECT_EQ(fileNameOfPath("/srv/files/report.pdf"), "report.pdf");
    EXPECT_EQ(fileNameOfPath("C:\\Users\\ann\\photo.png"), "photo.png");
    EXPECT_EQ(fileNameOfPath("plain.txt"), "plain.txt");
    // A file that is there and cannot be read says why.
    const std::vector<std::pair<std::string, std::string>> unreadable = {
        {"/no/such/file.bin", ""},
        {nettest::scratch(), ": Is a directory"},
    };
    // A missing path gives the bare message; the directory gives the system's reason after it.
    for (const auto& [path, reason] : unreadable) {
        try {
            readFileBase64(path);
            ADD_FAILURE() << path;
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(std::string(error.what()), "Cannot open file: " + path + reason);
        }
    }
}

// Printable ASCII goes into a quoted string, with a backslash before each quote and backslash. One
// byte outside that range, a tab included, moves the whole name to the RFC 2231 form: the
// attribute gains a "*" and special characters are percent-encoded instead of escaped, so a quote
// becomes %22.
TEST(FileNameParameters, AreQuotedStringsOrRfc2231Values) {
    struct Case {
        const char* attribute;
        std::string name, written;
    };
    const std::vector<Case> cases = {
        {"filename", "notes.txt", "filename=\"notes.txt\""},
        {"filename", "", "filename=\"\""},
        {"filename", "q\"uote\\.txt", "filename=\"q\\\"uote\\\\.txt\""},
        {"name", "a b;c=d.png", "name=\"a b;c=d.png\""},
        {"name", "\xC3\xB8.png", "name*=utf-8''%C3%B8.png"},
        {"filename", "a\tb\x7F", "filename*=utf-8''a%09b%7F"},
        {"filename", "\xC3\xB8 *'%();\"\\.txt", "filename*=utf-8''%C3%B8%20%2A%27%25%28%29%3B%22%5C.txt"},
    };
    for (const Case& c : cases) EXPECT_EQ(fileNameParameter(c.attribute, c.name), c.written) << c.name;
}

TEST(MailDate, IsEnglishUtcWhateverTheLocale) {
    mailClockSource = [] { return int64_t{1700000000}; };
    // setlocale returns null and changes nothing where the German locale is not installed. The
    // date must be the same either way, and the failure message tells which case ran.
    const char* german = std::setlocale(LC_ALL, "de_DE.UTF-8");
    const std::string date = mailDateText();
    // The locale belongs to the whole process, so it is put back before anything else runs.
    std::setlocale(LC_ALL, "C");
    mailClockSource = nullptr;
    EXPECT_EQ(date, "Tue, 14 Nov 2023 22:13:20 +0000") << (german ? german : "no German locale");
}

TEST(RandomUuids, AreVersionFourAndDistinct) {
    // With no source set, the identifiers come from the built-in random generator, which is what
    // this test is about.
    mailUuidSource = nullptr;
    const std::string id = makeMessageId("<ann@mail.example.com>");
    // Angle brackets, a UUID of 36 characters, the "@" and the 16 characters of "mail.example.com"
    // make 55. The UUID therefore sits at positions 1 to 36 and the "@" at 37.
    ASSERT_EQ(id.size(), 2u + 36 + 1 + 16);
    EXPECT_EQ(id.substr(37), "@mail.example.com>");
    // The 4 that opens the third group is the version, and the 8, 9, a or b that opens the fourth
    // is the variant.
    EXPECT_THAT(id.substr(1, 36), ::testing::MatchesRegex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}"));
    EXPECT_NE(makeMessageId("<a@b>"), makeMessageId("<a@b>"));
}

// Bodies of megabytes go through the tag and image scans without deep recursion.
TEST(LargeBodies, AreScannedWithoutExhaustingTheStack) {
    std::string html;
    while (html.size() < 4'000'000) html += "<b>bold</b> text <img alt=\"no source here\"> ";
    EXPECT_EQ(stripHtmlTags(html).find('<'), std::string::npos);
    const std::string picture = nettest::scratch() + "p.png";
    zevtest::writeFile(picture, nettest::pictureBytes());
    // One tag with three million characters between "<img" and src, so a single match has to span
    // them all; the loop above covers many short tags instead.
    std::string long_tag = "<img " + std::string(3'000'000, 'x') + " src=\"file://" + picture + "\">";
    mailUuidSource = [] { return std::string("big"); };
    const std::vector<InlineImage> images = inlineImagesToCid(long_tag);
    mailUuidSource = nullptr;
    EXPECT_EQ(images.size(), 1u);
    EXPECT_EQ(long_tag, "<img src=\"cid:big\">");
}

}  // namespace

namespace {

TEST(WholeMessages, ToAndCcListsFoldBeforeWidth74) {
    // Identifiers and clock are fixed while the message is built and cleared right after, before
    // the checks, so that later tests get the real ones.
    mailUuidSource = [] { return std::string("id"); };
    mailClockSource = [] { return int64_t{0}; };
    MailContent content;
    content.from = "a@example.com";
    content.to = {"first.person@example.com", "second.person@example.com", "third.person@example.com",
                  "fourth.person@example.com"};
    content.cc = {"Cé <c@example.com>"};
    content.subject = "s";
    const std::string message = buildMailMessage(content);
    mailUuidSource = nullptr;
    mailClockSource = nullptr;
    // 4 + 26 = 30; + 27 + 2 = 59; 59 + 26 >= 74 folds (width 32); 32 + 27 < 74 joins.
    EXPECT_EQ(message.substr(0, message.find("Message-ID")),
              "From: <a@example.com>\r\n"
              "To: <first.person@example.com>, <second.person@example.com>,\r\n"
              "\t<third.person@example.com>, <fourth.person@example.com>\r\n"
              "Cc: =?UTF-8?Q?C=C3=A9?= <c@example.com>\r\n");
    // Clock value 0 is the start of the Unix epoch, and the day is written with two digits.
    EXPECT_NE(message.find("Date: Thu, 01 Jan 1970 00:00:00 +0000\r\n"), std::string::npos);
}

TEST(UploadLines, OneWholeLinePerCall) {
    MessageLines lines = messageLines("one\r\ntwo longer line\r\n");
    char buffer[64];
    // A buffer of size 0 takes nothing and leaves the line in place: the next call still gets
    // "one" with its CR LF, 5 bytes.
    EXPECT_EQ(uploadLineCallback(buffer, 0, 64, &lines), 0u);
    EXPECT_EQ(uploadLineCallback(buffer, 1, 64, &lines), 5u);
    EXPECT_EQ(std::string(buffer, 5), "one\r\n");
    // The second line is 17 bytes with its CR LF and the buffer holds 8. The callback aborts the
    // transfer instead of handing over part of a line.
    EXPECT_EQ(uploadLineCallback(buffer, 1, 8, &lines), static_cast<size_t>(CURL_READFUNC_ABORT));
    // The line that did not fit is already used up, so this call finds the message at its end and
    // returns 0.
    EXPECT_EQ(uploadLineCallback(buffer, 1, 64, &lines), 0u);  // the end of the message
}

}  // namespace
