// The Ulmo_ functions through zevhost over the real plug-in: the small functions' transcripts, parameter
// blocks and the deployment settings, and log-in and document transfer against a stub of the document
// service on loopback that records every request. openssl and oathtool are the counterparts.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/net/net_test_support.h"
#include "tests/support/file_helpers.h"
#include "ulmo/legacy_codecs.h"
#include "ulmo/parameter_blocks.h"

using namespace std::string_literals;

namespace {

namespace fs = std::filesystem;

using zevtest::readFile;
using zevtest::writeFile;

// Sixty-four hex digits, a 256-bit key. The plug-in gets it through the environment and openssl
// takes the same digits as its -K argument. Tests also build unusable settings from it by cutting
// off or replacing one digit.
const std::string kKeyHex = "0F1E2D3C4B5A69788796A5B4C3D2E1F00F1E2D3C4B5A69788796A5B4C3D2E1F0";
// Goes into the plug-in's settings and is looked for again in the recorded request, where it must
// stand in the xmlns:ns1 attribute.
const std::string kNamespace = "urn:test:Documentservice/";

// What one session leaves behind. lines holds the standard output split at newlines, so lines[i]
// answers the i-th command of the session; exitCode stays -1 unless the shell ended normally.
struct HostRun {
    int exitCode = -1;
    std::string out;
    std::string err;
    std::vector<std::string> lines;
};

// A text argument of a zevhost call line.
std::string arg(const std::string& text) {
    // The text is escaped in a single pass, so a backslash added for one character is not escaped
    // a second time: a"b becomes "a\"b" with its enclosing quotes. Other bytes, such as the two of
    // æ, go through unchanged.
    std::string out = "\"";
    for (char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default: out += c;
        }
    }
    return out + "\"";
}

// Without texts the line has no parentheses at all, which differs from one empty text: {} gives
// call F, while {""} gives call F(""). Several arguments are joined by a semicolon and a space, as
// in call F("a"; "b").
std::string call(const std::string& function, const std::vector<std::string>& texts = {}) {
    std::string line = "call " + function;
    if (texts.empty()) return line;
    line += "(";
    for (size_t i = 0; i < texts.size(); ++i) line += (i ? "; " : "") + arg(texts[i]);
    return line + ")";
}

// The transcript line of a text result.
std::string text(const std::string& value, int code = 0) {
    // Uses the same escapes as arg() but adds no closing quote. That is why text("ERR:-1, ") can
    // also serve as the expected beginning of a line whose remainder is not fixed.
    std::string out = "rc=" + std::to_string(code) + " type=text text=";
    for (char c : value) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default: out += c;
        }
    }
    return out;
}

std::string hexOf(const std::string& bytes) { return hexEncode(bytes); }

// Gives each test its own scratch folder, service stub and settings. Every session() starts a new
// zevhost process, so a log-in or document key held in the plug-in's memory lasts from one command
// to the next within a session but not into the following session. Files in the store and the
// request log do carry over.
class ZevhostUlmo : public ::testing::Test {
protected:
    // store, desktop and temporary end in a slash so that a file name can be appended directly;
    // dir does not, and log is a file.
    std::string dir, store, log, desktop, temporary;
    std::unique_ptr<nettest::ServerProcess> stub;
    // Both stay 0 until SetUp has read them from the stub; port serves http and securePort serves
    // https.
    int port = 0, securePort = 0;
    // The settings of the next session; nullopt unsets one.
    std::map<std::string, std::optional<std::string>> settings;

    void SetUp() override {
        // mkdtemp replaces the six X characters in place, so pattern holds the real folder name
        // afterwards. It needs a writable buffer, hence the std::string and data().
        std::string pattern = (fs::temp_directory_path() / "zevhostulmoXXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        store = dir + "/store/";
        log = dir + "/requests.log";
        desktop = dir + "/home/Desktop/";
        temporary = dir + "/t/";
        // The folders exist before the stub starts, since it is handed the store's path.
        // create_directories also makes the parent home/, which session() passes on as HOME.
        for (const std::string& folder : {store, desktop, temporary}) fs::create_directories(folder);
        const nettest::TestCertificates& certificates = nettest::certificates();
        stub = std::make_unique<nettest::ServerProcess>(std::vector<std::string>{
            nettest::python, std::string(ZEV_SOURCE_DIR) + "/tests/zevhost_ulmo/document_service_stub.py", store, log,
            certificates.certPath, certificates.keyPath});
        const std::vector<int> ports = stub->ports();
        // If the stub did not come up, its own error output is the useful message, so that is
        // printed. The assertion also guards the two index reads below it.
        ASSERT_EQ(ports.size(), 2u) << readFile(nettest::scratch() + "server.err");
        port = ports[0];
        securePort = ports[1];
        // A complete configuration to start from; a test that wants something missing or malformed
        // changes its entry before calling session(). CURL_CA_BUNDLE names the test authority's
        // certificate, needed for the https log-in with the stub's own certificate.
        settings = {{"ZEV_PARAMETER_BLOCK_KEY", kKeyHex},
                    {"ZEV_PARAMETER_BLOCK_FALLBACK_PASSPHRASE", "fjord"},
                    {"ZEV_DOCUMENT_SERVICE_NAMESPACE", kNamespace},
                    {"CURL_CA_BUNDLE", certificates.caPath}};
    }
    void TearDown() override {
        // The stub goes first because it works with the store and the log inside the folder
        // removed next.
        stub.reset();
        std::error_code ignored;
        // With the error_code overload a failed removal does not throw, so leftovers cannot turn a
        // passed test into a failed one.
        fs::remove_all(dir, ignored);
    }

    // The route picks how the stub answers: an empty one gives the normal service, while names
    // such as "refuse", "drop" or "nonxml" ask for one particular kind of answer.
    std::string url(const std::string& route = "") const {
        return "http://127.0.0.1:" + std::to_string(port) + "/Documentservice/" + route;
    }

    // Runs all commands in one zevhost process, in order, and returns one transcript line per
    // command. The checks that hold for every run sit here too: exit code 0, no sanitizer report
    // and as many lines as commands.
    HostRun session(const std::vector<std::string>& commands) {
        std::string unset, assigned;
        // env expects its -u options ahead of the assignments, so the two kinds are collected in
        // separate strings and joined in that order.
        for (const auto& [name, value] : settings) {
            if (value) assigned += " " + name + "=" + nettest::quoted(*value);
            else unset += " -u " + name;
        }
        // assigned begins with a space, so XDG_CONFIG_HOME is set to the empty string, which by
        // the XDG convention means the default under HOME. Together with HOME and TMPDIR this
        // keeps the run inside the test's folder and away from the user's real desktop.
        std::string command = "env" + unset + " HOME=" + nettest::quoted(dir + "/home") + " TMPDIR=" + nettest::quoted(temporary) +
                              " XDG_CONFIG_HOME=" + assigned + " " + nettest::quoted(ZEVHOST_PROGRAM);
        for (const std::string& c : commands) command += " -c " + nettest::quoted(c);
        // With /dev/null as input the program cannot sit waiting for a terminal. The two output
        // streams go to separate files so that diagnostics do not shift the numbering of the
        // transcript lines.
        command += " < /dev/null > " + nettest::quoted(dir + "/run.out") + " 2> " + nettest::quoted(dir + "/run.err");
        const int status = std::system(command.c_str());
        HostRun run;
        // std::system returns a wait status rather than an exit code. If the shell did not exit
        // normally there is no code to extract, and -1 makes the check below fail.
        run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        run.out = readFile(dir + "/run.out");
        run.err = readFile(dir + "/run.err");
        size_t start = 0;
        // A last piece without a newline is not counted as a line. Newlines inside a result are
        // escaped in the transcript, so they do not split it.
        for (size_t end; (end = run.out.find('\n', start)) != std::string::npos; start = end + 1)
            run.lines.push_back(run.out.substr(start, end - start));
        EXPECT_EQ(run.exitCode, 0) << run.err;
        // The undefined-behaviour sanitizer by default reports and carries on, so a run can end
        // with exit code 0 in spite of a report. Searching the error output catches that case.
        for (const char* alarm : {"AddressSanitizer", "runtime error:", "LeakSanitizer", "LEAK:"})
            EXPECT_EQ(run.err.find(alarm), std::string::npos) << run.err;
        EXPECT_EQ(run.lines.size(), commands.size()) << run.out << run.err;
        // EXPECT_EQ does not stop the test, and the callers index lines by command number. Padding
        // with empty strings keeps those reads in range after a short run, which has already been
        // marked as failed.
        run.lines.resize(commands.size());
        return run;
    }

    // The requests the stub recorded since the last call, and forgets them.
    std::vector<nlohmann::json> takeRequests() {
        std::vector<nlohmann::json> requests;
        // The log holds one JSON object per line, in the order the requests arrived; the callers
        // rely on that order when they index the result.
        const std::string recorded = readFile(log);
        size_t start = 0;
        for (size_t end; (end = recorded.find('\n', start)) != std::string::npos; start = end + 1)
            requests.push_back(nlohmann::json::parse(recorded.substr(start, end - start)));
        std::error_code ignored;
        // Removing the log makes the next call start from an empty list, so a test can call this
        // just before a session to have that session's first request at index 0. A log that does
        // not exist is no error here.
        fs::remove(log, ignored);
        return requests;
    }

    // A parameter block of key text "k", made here with the exchange's own routines (which test_ulmo checks
    // against openssl): no zevhost run needed.
    static std::string block(const std::string& plain) {
        // Both the key and the IV come from the passphrase, so equal plain text gives an equal
        // block. BlocksThroughTheFunctions depends on this when it compares the plug-in's output
        // with this one.
        const DerivedKey derived = derive_key_from_passphrase("k");
        return encryptedParameterBlock(plain, derived.key, derived.iv);
    }

    // A parameter block written by the plug-in under the key text (empty: the settings).
    std::string pluginBlock(const std::string& plain, const std::string& keyText = "k") {
        // An empty key text means that the argument is left out altogether, not passed as "". The
        // one-argument form is the one that takes its key from the settings.
        const std::string write = call("Ulmo_EncryptParBlock2Base64", keyText.empty() ? std::vector<std::string>{plain}
                                                                                      : std::vector<std::string>{plain, keyText});
        const HostRun run = session({write, write});
        EXPECT_EQ(run.lines.at(0), run.lines.at(1));  // the same input, the same block
        const std::string prefix = "rc=0 type=text text=";
        EXPECT_EQ(run.lines.at(0).rfind(prefix, 0), 0u) << run.lines.at(0);
        std::string value;
        const std::string escaped = run.lines.at(0).substr(prefix.size());
        // Undoes the transcript's escapes, so that the two characters \r become one carriage
        // return again and an escaped quote or backslash becomes itself. The result can then be
        // compared with block() or passed through call(), which escapes it anew.
        for (size_t i = 0; i < escaped.size(); ++i) {
            if (escaped[i] == '\\' && i + 1 < escaped.size()) {
                const char c = escaped[++i];
                value += c == 'n' ? '\n' : c == 'r' ? '\r' : c;
            } else {
                value += escaped[i];
            }
        }
        return value;
    }

    // The derived IV is left out: the openssl commands in these tests take the IV from the first
    // 16 bytes of the data instead.
    static std::string hexKeyOf(const std::string& passPhrase) {
        return hexEncode(derive_key_from_passphrase(passPhrase).key);
    }

    // Returns the 16 raw bytes of a random IV followed by the ciphertext, so ten bytes of text
    // give 16 + 16 = 32 bytes, and two calls with the same text differ. The text goes through a
    // file because it may hold any byte, zero included. hexKey must be 64 digits for AES-256.
    std::string opensslEncrypt(const std::string& hexKey, const std::string& plain) {
        const std::string iv = nettest::shell("openssl rand 16");
        writeFile(dir + "/plain.in", plain);
        return iv + nettest::shell("openssl enc -aes-256-cbc -K " + hexKey + " -iv " + hexOf(iv) + " -in " +
                                   nettest::quoted(dir + "/plain.in"));
    }
};

// The tag is five characters long and a code six, so <OTP>123456</OTP> gives 123456. A body
// without the tag gives an empty string, which the callers' length check then rejects.
std::string otpOf(const std::string& body) {
    const size_t at = body.find("<OTP>");
    return at == std::string::npos ? "" : body.substr(at + 5, 6);
}

// Compares the whole header line, letter case and spacing included.
bool hasHeader(const nlohmann::json& request, const std::string& line) {
    for (const auto& header : request["headers"])
        if (header.get<std::string>() == line) return true;
    return false;
}

// The colon is part of the comparison, so a longer header name that merely starts the same does
// not match. This form suits checks that a header is absent whatever its value would be.
bool hasHeaderNamed(const nlohmann::json& request, const std::string& name) {
    for (const auto& header : request["headers"])
        if (header.get<std::string>().rfind(name + ":", 0) == 0) return true;
    return false;
}

}  // namespace

// All rows run in one session and are compared by position, so a row's expected text must stay
// next to its call.
TEST_F(ZevhostUlmo, SmallFunctions) {
    // SHA-512 yields 64 bytes, so 128 hex digits are expected, in lower case, unlike the upper
    // case of the Text2Hex rows.
    const std::string abc =
        "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4423"
        "643ce80e2a9ac94fa54ca49f";
    // An empty text is hashed like any other input and does not count as an error.
    const std::string empty =
        "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce47d0d13c5d85f2b0ff8318d2877eec2f63b931bd"
        "47417a81a538327af927da3e";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"call Ulmo_Version", text("1.7.8.4")},
        {call("Ulmo_Version", {""}), text("1.7.8.4")},
        {call("Ulmo_Version", {"short"}), text("1.7.8.4")},
        {call("Ulmo_Version", {"long"}), text("VELDRAN ZEV Plugin 1.7.8.4")},
        {call("Ulmo_Version", {"Long"}), text("VELDRAN ZEV Plugin 1.7.8.4")},
        {call("Ulmo_Version", {"platform"}), text("Linux")},
        {call("Ulmo_Version", {"autoupdate"}), text("01070804")},
        {call("Ulmo_Version", {"full"}), text("")},
        {call("Ulmo_SHA512_digestHex", {"abc"}), text(abc)},
        {call("Ulmo_SHA512_digestHex", {""}), text(empty)},
        {call("Ulmo_Text2Hex", {"æ"}), text("C3A6")},
        {call("Ulmo_Text2Hex", {"A"}), text("41")},
        {call("Ulmo_Text2Hex", {""}), text("")},
        {call("Ulmo_Text2HexInv", {"æ"}), text("3C59")},
        {call("Ulmo_Text2HexInv", {"A"}), text("BE")},
        {call("Ulmo_Text2HexInv", {""}), text("")},
        {"call Ulmo_AMQP_Initialize", "rc=0 type=invalid text="},
        {call("Ulmo_AMQP_Send", {"f", "p"}), "rc=0 type=invalid text="},
        {call("Ulmo_AMQP_Listen", {"q", "1", "s", "0"}), "rc=0 type=invalid text="},
        {"call Ulmo_AMQP_Close", "rc=0 type=invalid text="},
        {call("Ulmo_SetDocumentEncryptionKey", {""}), text("ERROR: Key cannot be blank")},
        {call("Ulmo_SetDocumentEncryptionKey", {std::string(64, 'A'), "hex"}),
         text("ERROR: HEX Keys has to be 64 characters")},
        {call("Ulmo_SetDocumentEncryptionKey", {"k", "other"}), text("")},
        {call("Ulmo_SetDocumentEncryptionKey", {"k", "std"}), text("OK")},
        {call("Ulmo_GetPHPSampleEncryptDecryptCode", {"k", "Both"}),
         text("ERROR: Invalid option applied (Should be ENCRYPT, DECRYPT, or HEX")},
    };
    std::vector<std::string> commands;
    for (const auto& c : cases) commands.push_back(c.first);
    const HostRun run = session(commands);
    ASSERT_EQ(run.lines.size(), cases.size());
    // EXPECT instead of ASSERT lets the remaining rows be checked after a mismatch, and the call
    // is printed to tell which row it was.
    for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(run.lines[i], cases[i].second) << cases[i].first;
}

// Checks the block format in both directions: the plug-in reads what openssl wrote, and openssl
// reads what the plug-in wrote.
TEST_F(ZevhostUlmo, BlocksThroughTheFunctions) {
    const std::string written = pluginBlock("USER:anne\rNOTE:æ");
    const std::string hexKey = hexKeyOf("k");
    // Shows that block() and the plug-in agree byte for byte, which is what entitles the other
    // tests to make their blocks without a zevhost run.
    EXPECT_EQ(written, block("USER:anne\rNOTE:æ"));
    // An openssl block with a random IV in front, in the Norwegian frame.
    writeFile(dir + "/openssl.bin", opensslEncrypt(hexKey, "FROM:openssl"));
    // Text stands in front of the frame, and base64 ends its output with a newline: here 32 bytes
    // become 44 characters plus that newline. The reader has to pass over all of this to find the
    // block.
    const std::string fromOpenssl = "x\r========== PARAMETERE =========\r" +
                                    nettest::shell("base64 " + nettest::quoted(dir + "/openssl.bin")) +
                                    "\r======= SLUTT PARAMETERE ======";
    // The same kind of block, but on a single line and without a frame, to show that a log-in
    // takes bare base64 as well.
    writeFile(dir + "/login.bin", opensslEncrypt(hexKey, "ENDPOINT-URL:" + url() + "\rUSER:ossl"));
    const std::string opensslLogIn = nettest::shell("base64 -w 0 " + nettest::quoted(dir + "/login.bin"));
    const HostRun run = session({
        call("Ulmo_DecryptBase64_2ParBlock", {written, "k"}),
        call("Ulmo_DecryptBase64_2ParBlock", {written, "wrong"}),
        call("Ulmo_DecryptBase64_2ParBlock", {fromOpenssl, "k"}),
        call("Ulmo_DecryptBase64_2ParBlock", {"no * base64", "k"}),
        call("Ulmo_DecryptBase64_2ParBlock", {"YWJj", "k"}),
        call("Ulmo_DecryptBase64_2ParBlock", {"======= END PARAMETERS ======", "k"}),
        call("Ulmo_EncryptParBlock2Base64", {"PHPDEC", "k"}),
        call("Ulmo_EncryptParBlock2Base64", {"x", "k", ""}),
        call("Ulmo_AuthBase64Encrypted", {opensslLogIn, "k"}),
        call("Ulmo_GetPHPSampleEncryptDecryptCode", {"k"}),
    });
    EXPECT_EQ(run.lines[0], text("USER:anne\rNOTE:æ"));
    // A wrong key text is reported through the result code. Only the code is compared, and the
    // space after it keeps a longer number from matching.
    EXPECT_EQ(run.lines[1].substr(0, 9), "rc=14003 ");
    EXPECT_EQ(run.lines[2], text("FROM:openssl"));
    EXPECT_EQ(run.lines[3], text("ERROR: Not a valid BAS64 Parameter block!"));
    // Four base64 digits hold three bytes, too few for the 16-byte IV, so well-formed base64 gets
    // the same message as the malformed text above it.
    EXPECT_EQ(run.lines[4], text("ERROR: Not a valid BAS64 Parameter block!"));
    EXPECT_EQ(run.lines[5].substr(0, 6), "rc=-1 ");
    // The plain text PHPDEC asks for sample code instead of a block, and the derived key must
    // appear in it. The backslashes in the pattern are the transcript's own escapes for the quotes
    // and the carriage return.
    EXPECT_NE(run.lines[6].find("    $key = \\\"" + hexKey + "\\\";\\r"), std::string::npos) << run.lines[6];
    // An explicitly empty third argument gives a framed block. Only its heading is compared, as a
    // prefix, and the base64 after it is left open.
    EXPECT_EQ(run.lines[7].rfind(text("\r========== PARAMETERS =========\r"), 0), 0u);
    EXPECT_EQ(run.lines[8], text("OK\rWelcome ossl"));
    EXPECT_EQ(run.lines[9], text(hexKey));
    // The block decrypts with openssl under the 64 digits the sample function gives, its own IV in front.
    writeFile(dir + "/block.b64", written + "\n");
    const std::string bytes = nettest::shell("base64 -d " + nettest::quoted(dir + "/block.b64"));
    // openssl takes the IV as a hex argument and expects nothing but ciphertext in the file, so
    // the first 16 bytes are cut off here and passed with -iv.
    writeFile(dir + "/block.bin", bytes.substr(16));
    EXPECT_EQ(nettest::shell("openssl enc -d -aes-256-cbc -K " + hexKey + " -iv " + hexOf(bytes.substr(0, 16)) +
                             " -in " + nettest::quoted(dir + "/block.bin")),
              "USER:anne\rNOTE:æ");
}

// Covers calls without a key text: which key they use, and what they answer when either of the two
// settings behind them is missing or unusable.
TEST_F(ZevhostUlmo, NoKeyBlocksNeedTheSettings) {
    const std::string noKey = pluginBlock("USER:anne", "");
    writeFile(dir + "/block.b64", noKey + "\n");
    const std::string bytes = nettest::shell("base64 -d " + nettest::quoted(dir + "/block.b64"));
    writeFile(dir + "/block.bin", bytes.substr(16));
    // The configured digits are used as the key directly, with no passphrase derivation: openssl
    // gets kKeyHex itself and not hexKeyOf() of it.
    EXPECT_EQ(nettest::shell("openssl enc -d -aes-256-cbc -K " + kKeyHex + " -iv " + hexOf(bytes.substr(0, 16)) +
                             " -in " + nettest::quoted(dir + "/block.bin")),
              "USER:anne");

    const std::string keyMissing = text("ERROR: The setting ZEV_PARAMETER_BLOCK_KEY is not configured", -1);
    // Three unusable keys: unset, 63 digits, and 64 characters of which the last is not a hex
    // digit. All three are reported as not configured.
    for (const std::optional<std::string>& bad :
         {std::optional<std::string>(), std::optional<std::string>(kKeyHex.substr(1)),
          std::optional<std::string>(kKeyHex.substr(1) + "G")}) {
        settings["ZEV_PARAMETER_BLOCK_KEY"] = bad;
        const HostRun run = session({call("Ulmo_EncryptParBlock2Base64", {"x"}),
                                     call("Ulmo_AuthBase64Encrypted", {noKey}),
                                     call("Ulmo_EncryptParBlock2Base64", {"x", "k"})});
        EXPECT_EQ(run.lines[0], keyMissing);
        EXPECT_EQ(run.lines[1], keyMissing);
        // With a key text of its own the call succeeds under the same bad setting, since the
        // configured key is not needed then.
        EXPECT_EQ(run.lines[2].substr(0, 5), "rc=0 ");
    }
    // The good key is put back so that the next run lacks the fallback passphrase and nothing
    // else; that alone is enough to make the call fail.
    settings["ZEV_PARAMETER_BLOCK_KEY"] = kKeyHex;
    settings["ZEV_PARAMETER_BLOCK_FALLBACK_PASSPHRASE"] = std::nullopt;
    const HostRun run = session({call("Ulmo_EncryptParBlock2Base64", {"x"})});
    EXPECT_EQ(run.lines[0], text("ERROR: The setting ZEV_PARAMETER_BLOCK_FALLBACK_PASSPHRASE is not configured", -1));
    // The log-in attempts in the loop were turned down before anything went over the network.
    EXPECT_TRUE(takeRequests().empty());
}

// The missing setting must stop both kinds of log-in and a save locally, and each reports it in
// its usual error form.
TEST_F(ZevhostUlmo, WithoutTheNamespaceNothingIsSent) {
    settings["ZEV_DOCUMENT_SERVICE_NAMESPACE"] = std::nullopt;
    // The file has to exist, because an unreadable one has an error message of its own and the
    // setting would not be the one reported.
    writeFile(dir + "/a.txt", "a");
    const std::string missing = "ERROR: The setting ZEV_DOCUMENT_SERVICE_NAMESPACE is not configured";
    const HostRun run = session({call("Ulmo_Auth", {"u", "p", "k", url()}),
                                 call("Ulmo_AuthBase64Encrypted", {block("ENDPOINT-URL:" + url() + "\rUSER:u"), "k"}),
                                 call("Ulmo_SaveDocument", {dir + "/a.txt", "docs"})});
    EXPECT_EQ(run.lines[0], text("ERR:-1, " + missing));
    EXPECT_EQ(run.lines[1], text("ERR:-1, " + missing));
    EXPECT_EQ(run.lines[2], text("SOAP ERROR\rError code:-1\r" + missing));
    EXPECT_TRUE(takeRequests().empty());
}

// Ulmo_Auth takes user, password, a key text and the address. The session goes through the stub's
// kinds of answer and ends with a fetch that must be turned down.
TEST_F(ZevhostUlmo, PlainLogIn) {
    const HostRun run = session({
        call("Ulmo_Auth", {"anne", "p", "ignored", url()}),
        call("Ulmo_Auth", {"anne", "p", "", url("refuse")}),
        call("Ulmo_Auth", {"anne", "p", "", "http://127.0.0.1:1/Documentservice/"}),
        call("Ulmo_Auth", {"anne", "p", "", url("drop")}),
        call("Ulmo_Auth", {"anne", "p", "", url("nonxml")}),
        call("Ulmo_Auth", {"anne", "p", "", url("bare")}),
        call("Ulmo_Auth", {"anne", "p", "", url("twobodies")}),
        call("Ulmo_GetDocument", {"a", "b"}),
    });
    EXPECT_EQ(run.lines[0], text("OK\rWelcome anne"));
    EXPECT_EQ(run.lines[1], text("ERR:403, Forbidden here"));
    // The wording after the code depends on the network failure, so just the beginning is
    // compared; the next check makes sure that some reason follows it.
    EXPECT_EQ(run.lines[2].rfind(text("ERR:-1, "), 0), 0u) << run.lines[2];
    EXPECT_GT(run.lines[2].size(), text("ERR:-1, ").size());
    EXPECT_EQ(run.lines[3].rfind(text("ERR:-1, "), 0), 0u) << run.lines[3];
    // An answer that is not XML yields no status and no message, so all that remains of the usual
    // two-part text is the carriage return between them.
    EXPECT_EQ(run.lines[4], text("\r"));
    // An answer with unprefixed element names and one with two bodies must both be read like the
    // ordinary answer.
    EXPECT_EQ(run.lines[5], text("OK\rWelcome anne"));
    EXPECT_EQ(run.lines[6], text("OK\rWelcome anne"));
    // Ulmo_Auth makes no log-in state.
    EXPECT_EQ(run.lines[7], text("ERROR: Du må kalle 'Ulmo_Auth' før du kaller Ulmo_GetDocument!! "));
    const std::vector<nlohmann::json> requests = takeRequests();
    // Seven log-ins were tried, but the one to port 1 did not reach the stub, and the fetch was
    // refused locally. The dropped connection counts, since the stub had recorded its request.
    ASSERT_EQ(requests.size(), 6u);
    const std::string body = requests[0]["body"];
    EXPECT_TRUE(hasHeader(requests[0], "Content-Type: text/xml"));
    EXPECT_TRUE(hasHeader(requests[0], "SoapAction: GetDocument"));
    // A log-in through Ulmo_Auth has no fields for a Basic user or a one-time code, so neither may
    // show up in the request.
    EXPECT_FALSE(hasHeaderNamed(requests[0], "Authorization"));
    EXPECT_NE(body.find("xmlns:ns1=\"" + kNamespace + "\">\n"), std::string::npos);
    EXPECT_NE(body.find("            <Key>TEST</Key>\n"), std::string::npos);
    EXPECT_EQ(body.find("OTP"), std::string::npos);
}

// Follows the log-in state across several blocks: a refused or undecryptable block leaves the
// earlier log-in in force, and an accepted one replaces it completely.
TEST_F(ZevhostUlmo, LogInWithABlock) {
    const std::string secret = "JBFHX9CSUMMI2IFV";
    // The user name and the password contain & and <, which have to be escaped in the XML request
    // yet shown unescaped in the welcome text.
    const std::string full = block("ENDPOINT-URL:" + url() + "\rUSER:a&b\rPASSWORD:<pw\rOTP-SECRET:" + secret +
                                   "\rBASICAUTH-USER:basic\rBASICAUTH-PASS:pass");
    const std::string refused = block("ENDPOINT-URL:" + url("refuse") + "\rUSER:other");
    const std::string secure = block("ENDPOINT-URL:https://127.0.0.1:" + std::to_string(securePort) +
                                     "/Documentservice/\rUSER:tls");
    // Made by the plug-in because block() knows just the key text "k", while this one has to use
    // the configured key.
    const std::string noKey = pluginBlock("ENDPOINT-URL:" + url() + "\rUSER:plain", "");
    writeFile(store + "doc.txt", "document");
    takeRequests();
    // The order matters: the first fetch comes after two failed log-ins and must still work with
    // the first block's data, and the second fetch must work with the last block's.
    const HostRun run = session({
        call("Ulmo_AuthBase64Encrypted", {full, "k"}),
        call("Ulmo_AuthBase64Encrypted", {refused, "k"}),
        call("Ulmo_AuthBase64Encrypted", {full, "wrong"}),
        call("Ulmo_GetDocument", {"doc.txt", "", dir + "/"}),
        call("Ulmo_AuthBase64Encrypted", {secure, "k"}),
        call("Ulmo_AuthBase64Encrypted", {noKey}),
        call("Ulmo_GetDocument", {"doc.txt", "", dir + "/"}),
    });
    EXPECT_EQ(run.lines[0], text("OK\rWelcome a&b"));
    EXPECT_EQ(run.lines[1], text("ERR:403, Forbidden here"));
    EXPECT_EQ(run.lines[2].substr(0, 9), "rc=14003 ");
    EXPECT_EQ(run.lines[3], text("Found\rPath \r" + dir + "/doc.txt"));
    EXPECT_EQ(run.lines[4], text("OK\rWelcome tls"));
    EXPECT_EQ(run.lines[5], text("OK\rWelcome plain"));
    EXPECT_EQ(run.lines[6], text("Found\rPath \r" + dir + "/doc.txt"));
    const std::vector<nlohmann::json> requests = takeRequests();
    ASSERT_EQ(requests.size(), 6u);  // the wrong key sent nothing
    // The codes are listed from one 30-second step back, with two further steps: the previous, the
    // current and the next one. A run that crosses a step boundary therefore still finds its code.
    const std::string codes = nettest::shell("oathtool --totp -b -N 'now - 30 sec' -w 2 " + secret);
    for (int i : {0, 2}) {  // the accepted block, then the kept log-in after the refusal
        const std::string body = requests[i]["body"];
        EXPECT_NE(body.find("<UN>a&amp;b</UN>"), std::string::npos);
        EXPECT_NE(body.find("<PW>&lt;pw</PW>"), std::string::npos);
        EXPECT_EQ(otpOf(body).size(), 6u);
        // The newline makes the code match up to the end of a line of oathtool's output.
        EXPECT_NE(codes.find(otpOf(body) + "\n"), std::string::npos) << otpOf(body) << " not in " << codes;
        // The HTTP Basic form of the block's BASICAUTH-USER and BASICAUTH-PASS, sent along with
        // the user and password inside the body.
        EXPECT_TRUE(hasHeader(requests[i], "Authorization: Basic YmFzaWM6cGFzcw=="));
    }
    EXPECT_NE(std::string(requests[2]["body"]).find("<FileName>doc.txt</FileName>"), std::string::npos);
    // The later log-ins replaced all eight fields: no secret, no Basic user.
    for (int i : {3, 4, 5}) {
        // Requests 3 and 4 are the tls and plain log-ins and 5 is the last fetch. Their blocks
        // lack these fields, so a value left over from the first block would show here.
        EXPECT_EQ(std::string(requests[i]["body"]).find("OTP"), std::string::npos);
        EXPECT_FALSE(hasHeaderNamed(requests[i], "Authorization"));
    }
}

// The arguments of Ulmo_GetDocument are name, path, local folder and local name. The calls vary
// which of them are empty and where the file ends up.
TEST_F(ZevhostUlmo, FetchingDocuments) {
    const std::string logIn = call("Ulmo_AuthBase64Encrypted", {block("ENDPOINT-URL:" + url() + "\rUSER:u"), "k"});
    // The s suffix makes a std::string of known length; as a plain literal the text would end at
    // its zero byte.
    writeFile(store + "report.pdf", "PDF bytes\r\n\x00\xff"s);
    writeFile(store + "empty.txt", "");
    writeFile(store + "as_encrypted", "sent as it is");
    // Folder and name together pass 300 characters, while each part stays below the 255 bytes
    // Linux allows for one name. The whole path has to survive both in the file system and in the
    // reply.
    const std::string longFolder = dir + "/" + std::string(200, 'f') + "/";
    const std::string longName = std::string(100, 'n');
    fs::create_directories(longFolder);
    fs::create_directories(dir + "/out_encrypted");
    takeRequests();
    const HostRun run = session({
        logIn,
        call("Ulmo_GetDocument", {"", "docs/2024/report.pdf"}),
        call("Ulmo_GetDocument", {"report.pdf", "docs", "[TEMP]"}),
        call("Ulmo_GetDocument", {"", "report.pdf", dir + "/", "named.bin"}),
        call("Ulmo_GetDocument", {"report.pdf", "", longFolder, longName}),
        call("Ulmo_GetDocument", {"empty.txt", "", dir + "/"}),
        call("Ulmo_GetDocument", {"missing.txt", "", dir + "/"}),
        call("Ulmo_GetDocument", {"as", "", dir + "/out_encrypted/"}),
        call("Ulmo_GetDocument", {"report.pdf", "", dir + "/nofolder/"}),
    });
    const std::string pdf = "PDF bytes\r\n\x00\xff"s;
    // With an empty name the path is split after its last slash, so docs/2024/report.pdf becomes
    // the path docs/2024/ and the name report.pdf. With no folder given the file lands on the
    // desktop under HOME.
    EXPECT_EQ(run.lines[1], text("Found\rPath docs/2024/\r" + desktop + "report.pdf"));
    EXPECT_EQ(readFile(desktop + "report.pdf"), pdf);
    // [TEMP] stands for the temporary folder, here the TMPDIR that session() sets. The path is
    // shown as it was given, without an added slash.
    EXPECT_EQ(run.lines[2], text("Found\rPath docs\r" + temporary + "report.pdf"));
    EXPECT_EQ(readFile(temporary + "report.pdf"), pdf);
    // This path holds no slash, so it is taken as the name and the path part stays empty.
    EXPECT_EQ(run.lines[3], text("Found\rPath \r" + dir + "/named.bin"));
    EXPECT_EQ(run.lines[4], text("Found\rPath \r" + longFolder + longName));
    EXPECT_EQ(readFile(longFolder + longName), pdf);
    EXPECT_EQ(run.lines[5], text("Found\rPath \r" + dir + "/empty.txt\rNo content in file"));
    // An empty document is reported as found, but no local file is made for it.
    EXPECT_FALSE(fs::exists(dir + "/empty.txt"));
    EXPECT_EQ(run.lines[6], text("Missing\rNo such document\r" + dir + "/missing.txt\rNo content in file"));
    // No document key: an "_encrypted" answer is written as it came, in a folder whose name holds the marker.
    EXPECT_EQ(run.lines[7], text("Found\rPath \r" + dir + "/out_encrypted/as"));
    EXPECT_EQ(readFile(dir + "/out_encrypted/as"), "sent as it is");
    // A missing local folder is not created; the reply carries the local error and the full name
    // that could not be opened.
    EXPECT_EQ(run.lines[8], text("FoundERROR LOCAL:\rPath /ERROR: Problems opening the file\r" + dir +
                                 "/nofolder/report.pdf"));
    const std::vector<nlohmann::json> requests = takeRequests();
    ASSERT_GE(requests.size(), 2u);
    // Request 0 is the log-in, so 1 is the first fetch. It must carry the split name and path in
    // separate elements.
    const std::string body = requests[1]["body"];
    EXPECT_NE(body.find("            <FileName>report.pdf</FileName>\n            <Path>docs/2024/</Path>\n"),
              std::string::npos);
}

// Documents of megabytes, every byte value in them, arrive byte for byte: plain and encrypted by openssl under
// the document key, from answers with prefixed and with bare element names, into a fresh file and over an
// older one.
TEST_F(ZevhostUlmo, DocumentsOfMegabytesArriveByteForByte) {
    // 3 << 20 is 3,145,728 bytes.
    std::string document(3 << 20, '\0');
    uint32_t state = 2024;
    // A generator with a fixed seed, so each run gets the same bytes; the unsigned arithmetic
    // wraps by definition. The low bits of such a generator repeat after short periods, so the
    // byte is taken from bits 23 to 30: the shift leaves nine bits and the cast keeps eight.
    for (char& c : document) c = static_cast<char>((state = state * 1103515245u + 12345u) >> 23);
    writeFile(store + "big.bin", document);
    // The length is a multiple of 16, so the padding adds a whole block: with the IV in front the
    // stored file is 3,145,760 bytes.
    writeFile(store + "big.enc_encrypted", opensslEncrypt(hexKeyOf("k"), document));
    const std::string out = dir + "/out/";
    fs::create_directories(out);
    // Its 22 bytes must be gone afterwards; a write that appended would fail the size check.
    writeFile(out + "older.bin", "an older, shorter file");
    // shape is there for failure messages; route selects the stub's form of answer, and localName
    // keeps the results of the cases apart.
    struct Case {
        const char* shape;
        std::string route, fileName, localName;
    };
    const std::vector<Case> cases = {
        {"plain, prefixed", "", "big.bin", "plain.bin"},
        {"plain, bare names", "bare", "big.bin", "bare.bin"},
        {"plain, over an older file", "", "big.bin", "older.bin"},
        {"encrypted, prefixed", "", "big.enc", "decrypted.bin"},
        {"encrypted, bare names", "bare", "big.enc", "decrypted_bare.bin"},
    };
    std::vector<std::string> commands;
    for (const Case& c : cases) {
        commands.push_back(call("Ulmo_AuthBase64Encrypted",
                                {block("ENDPOINT-URL:" + url(c.route) + "\rUSER:u\rDOCENCRYPTION-KEY:" + hexKeyOf("k")),
                                 "k"}));
        commands.push_back(call("Ulmo_GetDocument", {c.fileName, "", out, c.localName}));
    }
    const HostRun run = session(commands);
    ASSERT_EQ(run.lines.size(), 2 * cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const bool encrypted = c.fileName == "big.enc";
        EXPECT_EQ(run.lines[2 * i + 1], text("Found\rPath \r" + out + c.localName +
                                             (encrypted ? "\r\rDecrypted file" : "")))
            << c.shape;
        const std::string written = readFile(out + c.localName);
        EXPECT_EQ(written.size(), document.size()) << c.shape;
        // The comparison is done outside the macro because EXPECT_EQ would print megabytes on a
        // mismatch.
        EXPECT_TRUE(written == document) << c.shape;
    }
}

// Unusable answers and unusable keys must end in an error or an empty reply, with no file left in
// the target folder.
TEST_F(ZevhostUlmo, HostileAnswersWriteNothing) {
    writeFile(store + "report.pdf", "PDF");
    // Ten bytes are not even a full IV. The 32 bytes of the next file are an IV and one block, so
    // there the length is fine and the key is what fails.
    writeFile(store + "short_encrypted", "0123456789");
    writeFile(store + "long_encrypted", std::string(32, 'L'));
    // Log-ins and fetches alternate because endpoint and document key both come from the block.
    // The log-in over "drop" fails, so the one after it supplies what the fetch of "short" uses.
    const HostRun run = session({
        call("Ulmo_AuthBase64Encrypted", {block("ENDPOINT-URL:" + url("badfile") + "\rUSER:u"), "k"}),
        call("Ulmo_GetDocument", {"report.pdf", "", dir + "/"}),
        call("Ulmo_SetDocumentEncryptionKey", {"k"}),
        call("Ulmo_AuthBase64Encrypted", {block("ENDPOINT-URL:" + url("drop") + "\rUSER:u\rDOCENCRYPTION-KEY:" +
                                                std::string(64, 'A')), "k"}),
        call("Ulmo_AuthBase64Encrypted", {block("ENDPOINT-URL:" + url() + "\rUSER:u\rDOCENCRYPTION-KEY:" +
                                                std::string(64, 'A')), "k"}),
        call("Ulmo_GetDocument", {"short", "", dir + "/"}),
        call("Ulmo_AuthBase64Encrypted", {block("ENDPOINT-URL:" + url() + "\rUSER:u\rDOCENCRYPTION-KEY:" +
                                                std::string(63, 'A') + "X"), "k"}),
        call("Ulmo_GetDocument", {"long", "", dir + "/"}),
        call("Ulmo_AuthBase64Encrypted", {block("ENDPOINT-URL:" + url("nonxml") + "\rUSER:u"), "k"}),
        call("Ulmo_GetDocument", {"report.pdf", "", dir + "/"}),
    });
    EXPECT_EQ(run.lines[0], text("OK\rWelcome u"));
    EXPECT_EQ(run.lines[1].substr(0, 6), "rc=-1 ");  // a "File" that is not base64
    EXPECT_EQ(run.lines[3].rfind(text("ERR:-1, "), 0), 0u);
    EXPECT_EQ(run.lines[5].substr(0, 6), "rc=-1 ");  // "Encrypted file is empty"
    EXPECT_EQ(run.lines[7].substr(0, 6), "rc=-1 ");  // a document key that is not hex
    EXPECT_EQ(run.lines[8], text("\r"));             // a malformed 200 answer is a log-in all the same
    EXPECT_EQ(run.lines[9], text("\r\r" + dir + "/report.pdf\rNo content in file"));
    // Both the plain name and the name with the marker are looked for, so a ciphertext left behind
    // would be noticed too.
    for (const char* name : {"report.pdf", "short", "short_encrypted", "long", "long_encrypted"}) EXPECT_FALSE(fs::exists(dir + "/" + name));
}

// Two sessions: the first uploads one encrypted document, which openssl then checks; the second
// uploads it again and fetches it under various folders and names.
TEST_F(ZevhostUlmo, EncryptedDocuments) {
    const std::string hexKey = hexKeyOf("k");
    const std::string logIn = call("Ulmo_AuthBase64Encrypted", {block("ENDPOINT-URL:" + url() + "\rUSER:u"), "k"});
    // The bytes of value 1 at the end look like block padding. Code that stripped more than the
    // real padding would shorten the document, and the comparisons with original would show it.
    const std::string original = "secret document\n" + std::string(100, '\x01');
    writeFile(dir + "/src/plain.txt", original);
    writeFile(store + "fromserver.txt_encrypted", opensslEncrypt(hexKey, "encrypted by the server"));
    const std::string otherKey = hexKeyOf("other");
    // The 16 bytes in front are the same IV that openssl gets as hex. Key, IV and text are all
    // fixed because a wrong key can by chance produce valid padding, about once in 256 random
    // tries, and the test would then fail now and then.
    const std::string fixed = "\x00\x11\x22\x33\x44\x55\x66\x77\x88\x99\xaa\xbb\xcc\xdd\xee\xff"s +
                              nettest::shell("printf 'fixed document' | openssl enc -aes-256-cbc -K " + otherKey +
                                             " -iv 00112233445566778899aabbccddeeff");
    writeFile(store + "fixed.bin_encrypted", fixed);
    writeFile(dir + "/fixed.cipher", fixed.substr(16));
    // Checked: under the key of "k" this ciphertext fails its padding.
    EXPECT_NE(std::system(("openssl enc -d -aes-256-cbc -K " + hexKey + " -iv 00112233445566778899aabbccddeeff -in " +
                           nettest::quoted(dir + "/fixed.cipher") + " > /dev/null 2>&1").c_str()),
              0);
    takeRequests();
    const HostRun first = session({
        logIn,
        call("Ulmo_SetDocumentEncryptionKey", {"k", "std"}),
        call("Ulmo_SaveDocument", {dir + "/src/plain.txt", "docs", "New"}),
    });
    EXPECT_EQ(first.lines[2], text("Saved\rStored in docs\rplain.txt\rEncrypted file"));
    // Read before the second session, which stores the document again under the same name. The
    // marker is on the stored name, while the reply above shows the name without it.
    const std::string stored = readFile(store + "plain.txt_encrypted");
    writeFile(dir + "/stored.cipher", stored.substr(16));
    EXPECT_EQ(nettest::shell("openssl enc -d -aes-256-cbc -K " + hexKey + " -iv " + hexOf(stored.substr(0, 16)) +
                             " -in " + nettest::quoted(dir + "/stored.cipher")),
              original);
    fs::create_directories(dir + "/back");
    fs::create_directories(dir + "/out_encrypted");
    // A new process knows nothing of the first one's log-in or key, so both are set again.
    const HostRun second = session({
        logIn,
        call("Ulmo_SetDocumentEncryptionKey", {"k"}),
        call("Ulmo_SaveDocument", {dir + "/src/plain.txt", "docs"}),
        call("Ulmo_GetDocument", {"plain.txt", "docs", dir + "/back/"}),
        call("Ulmo_GetDocument", {"plain.txt", "docs", dir + "/back/", "copy_encrypted.txt"}),
        call("Ulmo_GetDocument", {"plain.txt", "docs"}),
        call("Ulmo_GetDocument", {"fromserver.txt", ""}),
        call("Ulmo_GetDocument", {"fixed.bin", "", dir + "/back/"}),
        call("Ulmo_GetDocument", {"plain.txt", "docs", dir + "/out_encrypted/"}),
    });
    EXPECT_NE(readFile(store + "plain.txt_encrypted"), stored);  // a fresh IV for every upload
    EXPECT_EQ(second.lines[3], text("Found\rPath docs\r" + dir + "/back/plain.txt\r\rDecrypted file"));
    EXPECT_EQ(readFile(dir + "/back/plain.txt"), original);
    EXPECT_EQ(second.lines[4], text("Found\rPath docs\r" + dir + "/back/copy_encrypted.txt\r\rDecrypted file"));
    // The file name is cut from the marker on, extension included, so copy_encrypted.txt is
    // written as copy; the reply still shows the requested name.
    EXPECT_EQ(readFile(dir + "/back/copy"), original);
    // When no folder is given and the file was decrypted, the reply has an additional filelinux:
    // part with the desktop folder.
    EXPECT_EQ(second.lines[5], text("Found\rPath docs\r" + desktop + "plain.txt\rfilelinux:" + desktop + "\rDecrypted file"));
    EXPECT_EQ(readFile(desktop + "fromserver.txt"), "encrypted by the server");
    // This document was encrypted under another key, so decryption fails on its padding and no
    // local file may remain.
    EXPECT_EQ(second.lines[7].substr(0, 9), "rc=14003 ");
    EXPECT_FALSE(fs::exists(dir + "/back/fixed.bin"));
    // Only the file-name part is cut, never a folder whose name holds the marker.
    EXPECT_EQ(readFile(dir + "/out_encrypted/plain.txt"), original);
}

// Covers the save modes, files that cannot be read, a document key of the wrong length and a
// service that stores under another name.
TEST_F(ZevhostUlmo, StoringDocuments) {
    writeFile(dir + "/a.txt", "abc");
    const std::string logIn = call("Ulmo_AuthBase64Encrypted", {block("ENDPOINT-URL:" + url() + "\rUSER:u"), "k"});
    const std::string tenCharacterKey =
        call("Ulmo_AuthBase64Encrypted", {block("ENDPOINT-URL:" + url() + "\rUSER:u\rDOCENCRYPTION-KEY:0123456789"), "k"});
    writeFile(store + "b.txt_encrypted", "undecrypted");
    takeRequests();
    // An empty mode and the two spellings of new are sent as NEW; everything else tried here, even
    // x, is sent as UPDATE.
    const std::vector<std::pair<std::string, std::string>> modes = {
        {"", "NEW"}, {"NEW", "NEW"}, {"New", "NEW"}, {"update", "UPDATE"}, {"x", "UPDATE"}};
    std::vector<std::string> commands = {logIn, call("Ulmo_SaveDocument", {dir + "/a.txt", "docs/"})};
    for (const auto& mode : modes) commands.push_back(call("Ulmo_SaveDocument", {dir + "/a.txt", "docs/", mode.first, "r.txt"}));
    commands.push_back(call("Ulmo_SaveDocument", {dir + "/missing.txt", "docs/"}));
    // A folder exists but is not a document, and must get the same message as a missing file.
    commands.push_back(call("Ulmo_SaveDocument", {dir, "docs/"}));
    commands.push_back(tenCharacterKey);
    commands.push_back(call("Ulmo_SaveDocument", {dir + "/a.txt", "docs/"}));
    commands.push_back(call("Ulmo_GetDocument", {"b.txt", "", dir + "/"}));
    commands.push_back(call("Ulmo_AuthBase64Encrypted", {block("ENDPOINT-URL:" + url("plainname") + "\rUSER:u"), "k"}));
    commands.push_back(call("Ulmo_SetDocumentEncryptionKey", {"k"}));
    commands.push_back(call("Ulmo_SaveDocument", {dir + "/a.txt", "d", "", "x"}));
    const HostRun run = session(commands);
    EXPECT_EQ(run.lines[1], text("Saved\rStored in docs/\ra.txt\rFile NOT encrypted"));
    EXPECT_EQ(readFile(store + "a.txt"), "abc");
    EXPECT_EQ(run.lines[7], text("ERROR: The document could not be opened: Filename: " + dir + "/missing.txt"));
    EXPECT_EQ(run.lines[8], text("ERROR: The document could not be opened: Filename: " + dir));
    // With a key of the wrong length a save is refused and does not fall back to sending the
    // document unencrypted.
    EXPECT_EQ(run.lines[10], text("ERROR: Wrong size of Doc encryption key"));
    EXPECT_EQ(run.lines[11], text("Found\rPath \r" + dir + "/b.txt"));  // a 10-character key decrypts nothing
    EXPECT_EQ(readFile(dir + "/b.txt"), "undecrypted");
    const std::vector<nlohmann::json> requests = takeRequests();
    // Log-in and first save, five modes, then two log-ins, one fetch and the last save: 11
    // requests. The two unreadable files and the save under the ten-character key sent nothing.
    ASSERT_EQ(requests.size(), 2 + modes.size() + 1 + 1 + 1 + 1);
    for (size_t i = 0; i < modes.size(); ++i) {
        const std::string body = requests[2 + i]["body"];
        EXPECT_NE(body.find("<Key>" + modes[i].second + "</Key>"), std::string::npos) << modes[i].first;
        EXPECT_TRUE(hasHeader(requests[2 + i], "SoapAction: SaveDocument"));
    }
    // The service answered with a name without the marker: it is shown as it came.
    EXPECT_EQ(run.lines[14], text("Saved\rStored in d\rstored.pdf\rEncrypted file"));
}
