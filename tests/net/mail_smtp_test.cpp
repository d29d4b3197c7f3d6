// send_email against aiosmtpd on loopback with a login: the envelope of to, cc and bcc, TLS from the start and
// STARTTLS on 587 verified against the test CA, a 587 server without STARTTLS getting no login, mail in the
// clear only for a no word, TLS for every yes word and no connection for any other word, a refused login,
// lone CRs kept from the session, a trickling server, and attachment and image names read back by Python's
// email package.
#include <curl/curl.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ca_bundle/ca_bundle.h"
#include "net/mail_sending.h"
#include "net_test_support.h"

namespace {

using nlohmann::json;

class SmtpMail : public ::testing::Test {
protected:
    void SetUp() override {
        folder = nettest::scratch() + "smtp" + std::to_string(++runs) + "/";
        std::filesystem::create_directories(folder);
    }
    // Starts the server; the port it listens on, or 0.
    int start(const std::string& mode, int port = 0) {
        const nettest::TestCertificates& c = nettest::certificates();
        server = std::make_unique<nettest::ServerProcess>(std::vector<std::string>{
            nettest::python, nettest::script("smtp_server.py"), mode, std::to_string(port), c.certPath, c.keyPath, folder});
        const std::vector<int> ports = server->ports();
        return ports.empty() ? 0 : ports[0];
    }
    static json request(int port, const std::string& useSsl, const std::string& password = "secret") {
        return {{"from", "Ann <ann@example.com>"},
                {"to", "bob@example.com, Carol <carol@example.com>"},
                {"cc", json::array({"dave@example.com"})},
                {"bcc", "hidden@example.com"},
                {"subject", "Loopback"},
                {"body", "Hello over SMTP"},
                {"server",
                 {{"host", "127.0.0.1"}, {"port", std::to_string(port)}, {"user", "mailer"}, {"password", password},
                  {"useSSL", useSsl}}}};
    }
    void TearDown() override { transferTimeLimitSeconds = 600; }
    json received(int n = 1) const {
        const std::string path = folder + "message" + std::to_string(n) + ".json";
        for (int i = 0; i < 50 && !std::filesystem::exists(path); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (!std::filesystem::exists(path)) return json();
        return json::parse(zevtest::readFile(path));
    }
    bool loginAttempted() const { return std::filesystem::exists(folder + "auth1"); }
    bool connected() const { return std::filesystem::exists(folder + "connection1"); }
    // How the server saw the n-th login: "tls", "plain", or "" when there was none.
    std::string login(int n) const {
        const std::string path = folder + "auth" + std::to_string(n);
        return std::filesystem::exists(path) ? zevtest::readFile(path) : std::string();
    }

    static inline int runs = 0;
    std::string folder;
    std::unique_ptr<nettest::ServerProcess> server;
};

void expectDelivered(const json& message) {
    ASSERT_TRUE(message.is_object()) << "nothing received";
    EXPECT_EQ(message["from"], "ann@example.com");
    EXPECT_EQ(message["to"], json::array({"bob@example.com", "carol@example.com", "dave@example.com", "hidden@example.com"}));
    const std::string content = message["content"];
    EXPECT_NE(content.find("To: <bob@example.com>, Carol <carol@example.com>\r\n"), std::string::npos) << content;
    EXPECT_NE(content.find("Cc: <dave@example.com>\r\n"), std::string::npos) << content;
    EXPECT_EQ(content.find("hidden"), std::string::npos) << content;
    EXPECT_NE(content.find("\r\n\r\n\r\nHello over SMTP"), std::string::npos) << content;
}

TEST_F(SmtpMail, InTheClearWhenTheScriptAsksForNoTls) {
    const int port = start("plain");
    ASSERT_NE(port, 0);
    EXPECT_EQ(Send_Mail(request(port, "no")), "OK");
    expectDelivered(received());
    EXPECT_TRUE(loginAttempted());
}

TEST_F(SmtpMail, ARefusedLoginIsTheSendsFailureText) {
    const int port = start("plain");
    ASSERT_NE(port, 0);
    EXPECT_EQ(Send_Mail(request(port, "no", "wrong")),
              std::string("Send mail failed: ") + curl_easy_strerror(CURLE_LOGIN_DENIED) + "\n");
    EXPECT_FALSE(received().is_object());
}

TEST_F(SmtpMail, TlsFromTheStartVerifiedAgainstTheTestCa) {
    const int port = start("tls");
    ASSERT_NE(port, 0);
    {
        nettest::ScopedEnvironment bundle("CURL_CA_BUNDLE", nettest::certificates().caPath.c_str());
        EXPECT_EQ(Send_Mail(request(port, "Yes")), "OK");
        expectDelivered(received());
    }
    nettest::ScopedEnvironment bundle("CURL_CA_BUNDLE", nullptr);
    EXPECT_EQ(Send_Mail(request(port, "Yes")),
              std::string("Send mail failed: ") + curl_easy_strerror(CURLE_PEER_FAILED_VERIFICATION) + "\n");
}

std::string hexOf(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char c : bytes) hex += std::string{digits[c >> 4], digits[c & 0x0F]};
    return hex;
}

// File names arrive as they were given: quoted strings with their quotes escaped, RFC 2231 for any byte outside
// printable ASCII, read back by Python's email package with the default policy.
TEST_F(SmtpMail, AttachmentAndImageNamesArriveExactly) {
    const int port = start("plain");
    ASSERT_NE(port, 0);
    const std::string files = folder + "names/";
    const std::vector<std::string> names = {"q\"uote.txt", "\xC3\xB8 and \xC3\xA5.txt", "tab\there.txt",
                                            "line\r\nBcc: x@example.com.txt", "100% 'x'*(1).txt"};
    json attachments = json::array();
    for (const std::string& name : names) {
        zevtest::writeFile(files + name, name);
        attachments.push_back(files + name);
    }
    const std::string image = "bild \xC3\xB8.png";
    zevtest::writeFile(files + image, nettest::pictureBytes());
    json r = request(port, "no");
    r["attachments"] = attachments;
    r["body"] = {{"html", "<html><img src=\"file://" + files + image + "\"></html>"}};
    ASSERT_EQ(Send_Mail(r), "OK");
    const json message = received();
    ASSERT_TRUE(message.is_object()) << "nothing received";
    const std::string content = message["content"];
    for (const char* written : {"; filename=\"q\\\"uote.txt\"\r\n", "; filename*=utf-8''%C3%B8%20and%20%C3%A5.txt\r\n",
                                "; name*=utf-8''bild%20%C3%B8.png\r\n", "; filename=\"100% 'x'*(1).txt\"\r\n"})
        EXPECT_NE(content.find(written), std::string::npos) << written << "\n" << content;
    zevtest::writeFile(folder + "received.eml", content);
    const json parsed = json::parse(nettest::shell(std::string(nettest::python) + " " + nettest::script("parse_mail.py") +
                                                   " " + nettest::quoted(folder + "received.eml")));
    EXPECT_EQ(parsed["defects"], 0);
    EXPECT_FALSE(parsed.contains("Bcc"));
    std::vector<std::string> attached;
    std::function<void(const json&)> collect = [&](const json& part) {
        if (part.contains("parts")) {
            for (const json& p : part["parts"]) collect(p);
        } else if (part["type"] == "image/png") {
            EXPECT_EQ(part["filename"], image);
            EXPECT_EQ(part["name"], image);
        } else if (part["type"] == "application/octet-stream") {
            attached.push_back(part["filename"]);
            EXPECT_EQ(part["hex"], hexOf(part["filename"])) << "each file holds its own name";
        }
    };
    collect(parsed["body"]);
    EXPECT_EQ(attached, names);
}

// Display names with commas ("surname, first name"), in the text and the array forms of to, cc and bcc and
// in from: every address reaches the envelope, and Python's email package reads each name and address whole
// from the headers.
TEST_F(SmtpMail, NamesWithCommasArriveWhole) {
    const int port = start("plain");
    ASSERT_NE(port, 0);
    json r = request(port, "no");
    r["from"] = "\"Lee, Ann\" <ann@example.com>";
    r["to"] = "\"M\xC3\xBCller, Hans\" <h@example.de>, \"Bob, Jr.\" <bob@example.com>";
    r["cc"] = json::array({"\"Smith, Jane\" <jane@example.com>, carl@example.com", "Dora <dora@example.com>"});
    r["bcc"] = json::array({"\"Hidden, Person\" <hidden@example.com>"});
    ASSERT_EQ(Send_Mail(r), "OK");
    const json message = received();
    ASSERT_TRUE(message.is_object()) << "nothing received";
    EXPECT_EQ(message["from"], "ann@example.com");
    EXPECT_EQ(message["to"], json::array({"h@example.de", "bob@example.com", "jane@example.com", "carl@example.com",
                                          "dora@example.com", "hidden@example.com"}));
    const std::string content = message["content"];
    EXPECT_NE(content.find("\"Bob, Jr.\" <bob@example.com>"), std::string::npos) << content;
    EXPECT_EQ(content.find("Hidden"), std::string::npos) << content;
    zevtest::writeFile(folder + "received.eml", content);
    const json parsed = json::parse(nettest::shell(std::string(nettest::python) + " " + nettest::script("parse_mail.py") +
                                                   " " + nettest::quoted(folder + "received.eml")));
    EXPECT_EQ(parsed["defects"], 0);
    EXPECT_EQ(parsed["addresses"]["From"], json::parse(R"([["Lee, Ann", "ann@example.com"]])"));
    EXPECT_EQ(parsed["addresses"]["To"],
              json::parse("[[\"M\xC3\xBCller, Hans\", \"h@example.de\"], [\"Bob, Jr.\", \"bob@example.com\"]]"));
    EXPECT_EQ(parsed["addresses"]["Cc"], json::parse(R"([["Smith, Jane", "jane@example.com"], ["", "carl@example.com"],
                                                         ["Dora", "dora@example.com"]])"));
    EXPECT_FALSE(parsed.contains("Bcc"));
}

// Lists as Outlook writes them, with "; " between the addresses: every address reaches the envelope and the
// header, none becomes another's display name.
TEST_F(SmtpMail, SemicolonListsReachEveryRecipient) {
    const int port = start("plain");
    ASSERT_NE(port, 0);
    json r = request(port, "no");
    r["to"] = "x@x.org; Yves <y@y.org>";
    r["cc"] = json::array({"c1@example.com;c2@example.com"});
    r["bcc"] = "b1@example.com; b2@example.com;";
    ASSERT_EQ(Send_Mail(r), "OK");
    const json message = received();
    ASSERT_TRUE(message.is_object()) << "nothing received";
    EXPECT_EQ(message["to"], json::array({"x@x.org", "y@y.org", "c1@example.com", "c2@example.com", "b1@example.com",
                                          "b2@example.com"}));
    const std::string content = message["content"];
    EXPECT_NE(content.find("To: <x@x.org>, Yves <y@y.org>\r\n"), std::string::npos) << content;
    EXPECT_NE(content.find("Cc: <c1@example.com>, <c2@example.com>\r\n"), std::string::npos) << content;
}

// Two addresses without a separator are refused before the server is reached: no recipient is dropped.
TEST_F(SmtpMail, AddressesRunTogetherSendNothing) {
    const int port = start("plain");
    ASSERT_NE(port, 0);
    for (const char* to : {"x@x.org y@y.org", "a@b@x.org"}) {
        json r = request(port, "no");
        r["to"] = to;
        EXPECT_THROW(Send_Mail(r), std::runtime_error) << to;
    }
    EXPECT_FALSE(connected());
}

// Port 587 with "useSSL" "Yes" requires STARTTLS: the login never crosses the wire in the clear.
TEST_F(SmtpMail, Port587UpgradesWithStarttlsOrSendsNothing) {
    nettest::ScopedEnvironment bundle("CURL_CA_BUNDLE", nettest::certificates().caPath.c_str());
    if (start("starttls", 587) == 0) GTEST_SKIP() << "127.0.0.1:587 cannot be bound here";
    EXPECT_EQ(Send_Mail(request(587, "Yes")), "OK");
    expectDelivered(received());
    server.reset();

    SetUp();
    ASSERT_EQ(start("plain", 587), 587);
    EXPECT_EQ(Send_Mail(request(587, "Yes")),
              std::string("Send mail failed: ") + curl_easy_strerror(CURLE_USE_SSL_FAILED) + "\n");
    EXPECT_FALSE(loginAttempted());
    EXPECT_FALSE(received().is_object());
}

// "useSSL" gives a plain session only for a no word and asks for TLS for a yes word, in any letter case, around
// spaces; any other text is refused before a connection is made. The server records every connection, and
// whether each login and message came encrypted.
TEST_F(SmtpMail, OnlyANoWordSendsInTheClear) {
    const std::vector<std::string> tls = {"Yes", "yes", "YES", " true ", "\tyEs ", "TRUE", "1", "on", "Y", "y",
                                          "tls", "SSL", " StartTLS "};
    const std::vector<std::string> plain = {"No", "no", "", "false", "0", "off", "none", " NONE ", "\tOff"};
    const std::vector<std::string> refused = {"enabled", "yes please", "2", "n", "ja", "-"};
    nettest::ScopedEnvironment bundle("CURL_CA_BUNDLE", nettest::certificates().caPath.c_str());

    int port = start("tls");
    ASSERT_NE(port, 0);
    for (size_t i = 0; i < tls.size(); ++i) {
        EXPECT_EQ(Send_Mail(request(port, tls[i])), "OK") << tls[i];
        const json message = received(static_cast<int>(i) + 1);
        EXPECT_TRUE(message.is_object() && message["tls"] == true) << tls[i];
        EXPECT_EQ(login(static_cast<int>(i) + 1), "tls") << tls[i];
    }

    server.reset();
    SetUp();
    port = start("plain");
    ASSERT_NE(port, 0);
    for (const std::string& word : refused) {
        try {
            Send_Mail(request(port, word));
            ADD_FAILURE() << "sent with useSSL \"" << word << "\"";
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(std::string(error.what()),
                      "Invalid useSSL value in Send_mail server object (neither yes nor no): " + word);
        }
    }
    EXPECT_FALSE(connected());
    for (const std::string& spelling : tls)
        EXPECT_EQ(Send_Mail(request(port, spelling)),
                  std::string("Send mail failed: ") + curl_easy_strerror(CURLE_SSL_CONNECT_ERROR) + "\n")
            << spelling;
    EXPECT_FALSE(loginAttempted());
    for (size_t i = 0; i < plain.size(); ++i) {
        EXPECT_EQ(Send_Mail(request(port, plain[i])), "OK") << plain[i];
        EXPECT_EQ(login(static_cast<int>(i) + 1), "plain") << plain[i];
    }

    // On 587 TLS means STARTTLS, required: a server that offers none gets no login.
    server.reset();
    SetUp();
    if (start("plain", 587) != 587) GTEST_SKIP() << "127.0.0.1:587 cannot be bound here";
    for (const std::string& spelling : tls)
        EXPECT_EQ(Send_Mail(request(587, spelling)),
                  std::string("Send mail failed: ") + curl_easy_strerror(CURLE_USE_SSL_FAILED) + "\n")
            << spelling;
    EXPECT_FALSE(loginAttempted());
    EXPECT_FALSE(received().is_object());
}

// A lone CR in a body could end a line for a server that reads lines loosely, and a "." after it the data, so
// that the rest of the body became SMTP commands. It goes out encoded: every line the server reads ends in
// CR LF, none is a lone ".", and the mail arrives whole, alone, with its body intact.
TEST_F(SmtpMail, LoneCarriageReturnsNeverReachTheSession) {
    const int port = start("plain");
    ASSERT_NE(port, 0);
    const std::string smuggled = "line1\r.\r\nMAIL FROM:<evil@example.com>\r\nRCPT TO:<victim@example.com>\r\nDATA\r\n"
                                 "forged\r.\rend\r";
    const std::vector<json> bodies = {smuggled, {{"html", "<html>" + smuggled + "</html>"}, {"plain", smuggled}}};
    for (size_t i = 0; i < bodies.size(); ++i) {
        json r = request(port, "no");
        r["body"] = bodies[i];
        ASSERT_EQ(Send_Mail(r), "OK");
        const json message = received(static_cast<int>(i) + 1);
        ASSERT_TRUE(message.is_object()) << "nothing received";
        EXPECT_EQ(message["to"].size(), 4u);
        const std::string content = message["content"];
        for (size_t at = content.find('\r'); at != std::string::npos; at = content.find('\r', at + 1))
            EXPECT_EQ(content.compare(at, 2, "\r\n"), 0) << "a lone CR at " << at << ":\n" << content;
        EXPECT_EQ(content.find("\n.\r\n"), std::string::npos) << content;
        zevtest::writeFile(folder + "lone.eml", content);
        const json parsed = json::parse(nettest::shell(std::string(nettest::python) + " " + nettest::script("parse_mail.py") +
                                                       " " + nettest::quoted(folder + "lone.eml")));
        EXPECT_EQ(parsed["defects"], 0);
    }
    EXPECT_FALSE(received(3).is_object());
}

// A server whose greeting trickles on never stalls; the send still ends at the time limit.
TEST_F(SmtpMail, ATricklingServerEndsAtTheTimeLimit) {
    nettest::ServerProcess trickler({nettest::python, nettest::script("trickle_server.py"), "220 "});
    ASSERT_EQ(trickler.ports().size(), 1u) << trickler.firstLine;
    transferTimeLimitSeconds = 2;
    EXPECT_EQ(Send_Mail(request(trickler.ports()[0], "no")),
              std::string("Send mail failed: ") + curl_easy_strerror(CURLE_OPERATION_TIMEDOUT) + "\n");
}

}  // namespace
