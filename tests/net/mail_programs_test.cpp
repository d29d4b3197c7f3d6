// send_email in compiled programs: a JSON value writes the debug file, a failure text comes
// back as the result, and a value of another type is refused.
#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>

#include "../vm/compiled_program.h"
#include "core/opcodes.h"
#include "net_test_support.h"

namespace {

// Checks send_email as a running program sees it: a JSON request goes in as text, json() parses it
// inside the compiled package, and the outcome is read from the returned text and the debug file.
// The fixture compiles and places the package before each of its tests. A send that fails comes
// back as an ordinary result, while a request without recipients raises an error that the program
// can catch. One test emits the instruction itself, to hand it a value that is not JSON.
const char* const programs = R"zev(package mails;
function send(string mailtext)
  json m;
  m = json(mailtext);
  return send_email(m);
end
function caught(string mailtext)
  json m;
  string answer;
  m = json(mailtext);
  try
    answer = send_email(m);
  catch
    answer = "caught: " + last_error;
  endtry
  return answer;
end
)zev";

class MailPrograms : public MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        package = compileAndPlace(programs);
    }
    // The program's functions take a string, so the request is dumped to text. A result of another
    // type is recorded as a failure, but its text is still returned.
    std::string call(const std::string& name, const nlohmann::json& request) {
        const RuntimeValue result = callPlaced(package, name, {textValue(request.dump())});
        EXPECT_EQ(result.type, STRING) << name;
        return result.text;
    }
    nlohmann::json request(int port = 1) const {
        return {{"from", "ann@example.com"},
                {"to", "bob@example.com"},
                {"subject", "From ZEV"},
                {"body", "Hello from a program"},
                {"debugg", debugFile},
                {"server", {{"host", "127.0.0.1"}, {"port", std::to_string(port)}, {"user", "u"}, {"password", "p"},
                            {"useSSL", "no"}}}};
    }
    const std::string debugFile = nettest::scratch() + "program.eml";
    int32_t package = -1;
};

TEST_F(MailPrograms, JsonValuesAreSent) {
    EXPECT_EQ(call("send", request()), "OK");
    EXPECT_NE(zevtest::readFile(debugFile).find("\r\nSubject: From ZEV\r\n"), std::string::npos);
    EXPECT_NE(zevtest::readFile(debugFile).find("\r\n\r\n\r\nHello from a program\r\n"), std::string::npos);

    nlohmann::json refused = request();
    refused.erase("debugg");  // nothing listens on port 1
    EXPECT_EQ(call("send", refused).rfind("Send mail failed: ", 0), 0u);
    nlohmann::json bad = request();
    // An empty recipient list raises an error instead of giving a failure text, so this goes
    // through caught, whose catch branch puts "caught: " before last_error.
    bad["to"] = nlohmann::json::array();
    const std::string caught = call("caught", bad);
    EXPECT_EQ(caught.rfind("caught: ", 0), 0u) << caught;
    EXPECT_NE(caught.find("Missing the tags: from or to, in Send_mail JSON object"), std::string::npos) << caught;
}

// The script's text limit bounds the message: past it nothing is written, and the result says why.
TEST_F(MailPrograms, TheMessageIsHeldToTheScriptsTextLimit) {
    const std::string attachment = nettest::scratch() + "program-files/data.bin";
    // Base64 turns 3000 bytes into 4000 characters, so with its headers the mail passes the limit
    // of 4000 and still fits well within 100000.
    zevtest::writeFile(attachment, std::string(3000, 'd'));
    nlohmann::json withAttachment = request();
    withAttachment["attachments"] = attachment;
    const auto sendLimited = [&](size_t limit) {
        return runInstalled(package, placedFunction(package, "send"), {textValue(withAttachment.dump())}, -1, limit).text;
    };
    // Removed first, so that the check below shows what this call did and not an earlier one.
    std::filesystem::remove(debugFile);
    EXPECT_EQ(sendLimited(4000), "Send mail failed: the message would exceed 4000 bytes\n");
    EXPECT_FALSE(std::filesystem::exists(debugFile));
    EXPECT_EQ(sendLimited(100000), "OK");
    EXPECT_NE(zevtest::readFile(debugFile).find("filename=\"data.bin\""), std::string::npos);
}

TEST_F(MailPrograms, AValueOfAnotherTypeIsRefused) {
    PackageBuilder builder("wrongtype");
    builder.beginFunction("f", {});
    // No json() call comes before the instruction, so it meets plain text. "{}" would parse as
    // JSON, but it is the value's type that decides.
    builder.source.code.push_back(makeInstructionWord(OP_SENDEMAIL, 0));
    builder.emit(OP_RETURN);
    const RuntimeValue result = runInstalled(placePackage(builder), 0, {textValue("{}")});
    EXPECT_EQ(result.text.rfind("ERROR - Exception: Send e_mail with wrong datatype, should be JSON", 0), 0u) << result.text;
}

}  // namespace
