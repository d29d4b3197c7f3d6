// The document service's messages: the printed requests byte for byte (namespace from the environment), the
// one-time code against oathtool, and the answers in the shapes a service may give them.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "ZEV_Crypto/codecs.h"
#include "tests/crypto/crypto_test_support.h"
#include "ulmo/soap_messages.h"

namespace {

// Compares the printed SOAP requests with whole expected texts and feeds hand-written answers to
// the two parsers. The helpers build both sides: header the expected start of a request, answer
// the envelope around a reply, and replacedAll the variants of one text. The namespace in this
// constant must be the one the test environment sets, or the request comparison fails. The
// one-time code depends on the clock, so it is checked against a small range of codes.
const std::string kEnvelopeStart =
    "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
    "xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\" "
    "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
    "xmlns:ns1=\"urn:test:Documentservice/\">\n";

// The values go in as given, so a caller passes them already escaped; otpLine is a whole line with
// its line feed.
std::string header(const std::string& user, const std::string& password, const std::string& key,
                   const std::string& otpLine = "") {
    return kEnvelopeStart +
           "    <SOAP-ENV:Header>\n"
           "        <ns1:Header SOAP-ENV=\"mustUnderstand=&quot;1&quot;\">\n"
           "            <UN>" + user + "</UN>\n"
           "            <PW>" + password + "</PW>\n"
           "            <Key>" + key + "</Key>\n" + otpLine +
           "        </ns1:Header>\n"
           "    </SOAP-ENV:Header>\n";
}

// The prefix includes its colon, and an empty one gives bare tag names. Only "soap" is ever
// declared, so any other prefix reaches the parser undeclared.
std::string answer(const std::string& inner, const std::string& prefix = "soap:") {
    return "<?xml version=\"1.0\"?><" + prefix + "Envelope xmlns:soap=\"x\"><" + prefix + "Body>" + inner + "</" +
           prefix + "Body></" + prefix + "Envelope>";
}

std::string repeated(const std::string& piece, int times) {
    std::string out;
    while (times-- > 0) out += piece;
    return out;
}

// The search goes on behind each match in the original text, so inserted text is not searched
// again and "\n" can become "\r\n". `from` must not be empty: `start` would then stay where it is
// and the loop would not end.
std::string replacedAll(const std::string& text, const std::string& from, const std::string& to) {
    std::string out;
    size_t start = 0;
    for (size_t at; (at = text.find(from, start)) != std::string::npos; start = at + from.size())
        out.append(text, start, at - start).append(to);
    // Adds what follows the last match, or the whole text when there was none.
    return out.append(text, start);
}

}  // namespace

TEST(SoapMessages, RequestsAsPrinted) {
    // "&" and "<" in the credentials are printed as entities, and an empty file name or path still
    // prints its element.
    EXPECT_EQ(buildGetDocumentRequest({"a&b", "<pw", "TEST", ""}, "", ""),
              header("a&amp;b", "&lt;pw", "TEST") +
                  "    <SOAP-ENV:Body>\n"
                  "        <ns1:GetDocumentParams>\n"
                  "            <FileName></FileName>\n"
                  "            <Path></Path>\n"
                  "        </ns1:GetDocumentParams>\n"
                  "    </SOAP-ENV:Body>\n"
                  "</SOAP-ENV:Envelope>\n");
    const std::string file(60, 'z');  // base64 of 80 characters: two lines
    // The 60 bytes make 20 groups of "enp6": 18 fill the first line of 72 characters, two follow,
    // and no line feed comes before the closing tag.
    EXPECT_EQ(buildSaveDocumentRequest({"u", "p", "NEW", ""}, "report.pdf", "docs/2024/", file),
              header("u", "p", "NEW") +
                  "    <SOAP-ENV:Body>\n"
                  "        <ns1:SaveDocumentParams>\n"
                  "            <FileName>report.pdf</FileName>\n"
                  "            <Path>docs/2024/</Path>\n"
                  "            <File>" + repeated("enp6", 18) + "\n" + repeated("enp6", 2) + "</File>\n"
                  "        </ns1:SaveDocumentParams>\n"
                  "    </SOAP-ENV:Body>\n"
                  "</SOAP-ENV:Envelope>\n");
}

TEST(SoapMessages, OneTimeCodeOnlyWithASecret) {
    const std::string secret = "JBFHX9CSUMMI2IFV";
    const std::string request = buildGetDocumentRequest({"u", "p", "", secret}, "a", "b");
    const size_t at = request.find("            <OTP>");
    ASSERT_NE(at, std::string::npos);
    // The twelve blanks and "<OTP>" take 17 characters, so the six digits end at 23, where the
    // closing tag must follow.
    const std::string code = request.substr(at + 17, 6);
    EXPECT_EQ(request.substr(at + 23, 7), "</OTP>\n");
    // Prints three codes in 30-second steps, starting one step back. The request was built a
    // moment earlier, so its code may already belong to the previous step.
    const std::string codes = cryptotest::shell("oathtool --totp -b -N 'now - 30 sec' -w 2 " + secret);
    EXPECT_NE(codes.find(code + "\n"), std::string::npos) << code << " not in " << codes;
    EXPECT_EQ(buildGetDocumentRequest({"u", "p", "", ""}, "a", "b").find("OTP"), std::string::npos);
}

TEST(SoapMessages, HeaderLines) {
    EXPECT_EQ(soapRequestHeaders("GetDocument"), (std::vector<std::string>{"Content-Type: text/xml", "SoapAction: GetDocument"}));
    // An empty action leaves the SoapAction line out instead of sending it without a value.
    EXPECT_EQ(soapRequestHeaders(""), (std::vector<std::string>{"Content-Type: text/xml"}));
}

TEST(SoapMessages, AnswersInEveryShape) {
    const std::string inner =
        "<GetDocumentResponse><Status>OK</Status><Message><!-- note -->Here</Message><File>\n YWJj\nZGVm\n</File>"
        "<FileName>r.pdf</FileName><Type>pdf</Type></GetDocumentResponse>";
    // The third shape puts "a:b:" before the envelope and body names and "x:" before the response
    // element. Its fields must still be found, so elements are matched by the last part of their
    // names.
    for (const std::string& text : {answer(inner), answer(inner, ""), answer(replacedAll(inner, "GetDocumentResponse", "x:GetDocumentResponse"), "a:b:")}) {
        const GetDocumentReply reply = parseGetDocumentResponse(text);
        EXPECT_EQ(reply.status, "OK") << text;
        EXPECT_EQ(reply.message, "Here") << text;
        EXPECT_EQ(reply.file, "abcdef") << text;
        EXPECT_EQ(reply.fileName, "r.pdf") << text;
        EXPECT_EQ(reply.type, "pdf") << text;
    }
    // Two bodies: the first is read.
    const GetDocumentReply first = parseGetDocumentResponse(
        "<Envelope><Body><GetDocumentResponse><Status>1</Status></GetDocumentResponse></Body>"
        "<Body><GetDocumentResponse><Status>2</Status></GetDocumentResponse></Body></Envelope>");
    EXPECT_EQ(first.status, "1");
    // Text that is no XML, is cut off, holds another response or has its envelope below the root
    // gives an empty reply, not an exception.
    for (const std::string& foreign : {std::string("not xml"), std::string(""), std::string("<Envelope><Body>"),
                                       answer("<Other/>"), std::string("<a><Envelope/></a>")}) {
        const GetDocumentReply reply = parseGetDocumentResponse(foreign);
        // The joined text is empty only when all four fields are, so one comparison covers them.
        EXPECT_EQ(reply.status + reply.message + reply.file + reply.fileName, "") << foreign;
    }
    EXPECT_EQ(parseGetDocumentResponse(answer("<GetDocumentResponse><Status>S</Status></GetDocumentResponse>")).file, "");
    // Only text directly inside Status counts; text in a nested element is not collected.
    EXPECT_EQ(parseGetDocumentResponse(answer("<GetDocumentResponse><Status><b>x</b></Status></GetDocumentResponse>")).status,
              "");
    // Unlike a foreign answer, a File element that is no base64 makes the parser throw; the test
    // leaves the exception type open.
    EXPECT_ANY_THROW(parseGetDocumentResponse(answer("<GetDocumentResponse><File>@@</File></GetDocumentResponse>")));
    // Prefixed and bare names are mixed within one response, and each field is still found.
    const SaveDocumentReply saved = parseSaveDocumentResponse(
        answer("<ns:SaveDocumentResponse><ns:Status>OK</ns:Status><Message>m</Message><FileName>f_encrypted</FileName>"
               "</ns:SaveDocumentResponse>"));
    EXPECT_EQ(saved.status + "|" + saved.message + "|" + saved.fileName, "OK|m|f_encrypted");
}

// A file of half a megabyte comes out byte for byte, whatever line ends its base64 has and however its text stands
// in the answer (the answer is let go once parsed: the bytes are decoded from the parsed document).
TEST(SoapMessages, BigFilesDecodeWhateverTheirLineEnds) {
    std::string bytes(512 << 10, '\0');
    // A fixed start value gives the same bytes in every run.
    uint32_t state = 12345;
    // The unsigned product wraps modulo 2^32. The shift takes the byte from the high bits, because
    // the low bits of such a generator repeat after short periods.
    for (char& c : bytes) c = static_cast<char>((state = state * 1103515245u + 12345u) >> 23);
    const std::string lines = base64EncodeWrapped(bytes);
    struct Case {
        const char* shape;
        std::string file;
    };
    // An XML parser turns a literal CR LF into a single line feed, but a carriage return written
    // as "&#13;" stays in the text, so the decoder itself has to skip it.
    const std::vector<Case> cases = {
        {"line feeds", lines},
        {"CR LF", replacedAll(lines, "\n", "\r\n")},
        {"CR as an entity", replacedAll(lines, "\n", "&#13;\n")},
        {"one line", replacedAll(lines, "\n", "")},
        {"white space around", "\r\n  \t" + lines + "\n\n  "},
    };
    for (const Case& c : cases) {
        std::string text = answer("<ns1:GetDocumentResponse><ns1:Status>Found</ns1:Status><ns1:File>" + c.file +
                                  "</ns1:File><ns1:FileName>big.bin</ns1:FileName></ns1:GetDocumentResponse>");
        // The text is handed over and not read again; the checks below therefore name the case by
        // its shape.
        const GetDocumentReply reply = parseGetDocumentResponse(std::move(text));
        EXPECT_EQ(reply.status, "Found") << c.shape;
        EXPECT_EQ(reply.fileName, "big.bin") << c.shape;
        EXPECT_EQ(reply.file.size(), bytes.size()) << c.shape;
        // EXPECT_TRUE on the comparison keeps a mismatch from printing two strings of half a
        // megabyte; the size check above already shows a difference in length.
        EXPECT_TRUE(reply.file == bytes) << c.shape;
    }
}
