/*
 * Checks credentials by sending a GetDocument request with an empty file name and path, and
 * updates the shared log-in state when the HTTP code is 200. The state is changed last, after the
 * answer has been parsed, so a refusal or an exception on the way leaves the previous log-in as it
 * was.
 */
#include "ulmo/service_login.h"

#include "ulmo/parameter_blocks.h"
#include "ulmo/soap_messages.h"

#include <utility>

ServiceLogin serviceLogin;

namespace {

// A missing setting arrives with code -1 and therefore reads "ERR:-1, ERROR: The setting ...".
std::string refusal(const HttpResponse& response) {
    return "ERR:" + std::to_string(response.code) + ", " + response.text;
}

std::string verdict(const GetDocumentReply& reply) { return reply.status + "\r" + reply.message; }

}  // namespace

std::string testLogIn(const std::string& user, const std::string& password, const std::string& url) {
    const SoapCredentials credentials{user, password, "TEST", ""};
    HttpResponse response = sendSoapRequest(
        url, "GetDocument", [&] { return buildGetDocumentRequest(credentials, "", ""); }, "", "");
    if (response.code != 200) return refusal(response);
    const std::string result = verdict(parseGetDocumentResponse(std::move(response.text)));
    // User, password and endpoint in the state are not touched here.
    serviceLogin.otpSecret.clear();
    serviceLogin.basicAuthUser.clear();
    serviceLogin.basicAuthPassword.clear();
    return result;
}

std::string logInWithBlock(const std::string& plainBlock) {
    // Collected apart from the shared state so that a refused block changes nothing. A tag absent
    // from the block leaves its field empty.
    ServiceLogin offered;
    offered.endpointUrl = extract_tagged_value(plainBlock, "ENDPOINT-URL");
    offered.user = extract_tagged_value(plainBlock, "USER");
    offered.password = extract_tagged_value(plainBlock, "PASSWORD");
    offered.documentKey = extract_tagged_value(plainBlock, "DOCENCRYPTION-KEY");
    offered.otpSecret = extract_tagged_value(plainBlock, "OTP-SECRET");
    offered.basicAuthUser = extract_tagged_value(plainBlock, "BASICAUTH-USER");
    offered.basicAuthPassword = extract_tagged_value(plainBlock, "BASICAUTH-PASS");

    const SoapCredentials credentials{offered.user, offered.password, "TEST", offered.otpSecret};
    HttpResponse response = sendSoapRequest(
        offered.endpointUrl, "GetDocument", [&] { return buildGetDocumentRequest(credentials, "", ""); },
        offered.basicAuthUser, offered.basicAuthPassword);
    if (response.code != 200) return refusal(response);
    const std::string result = verdict(parseGetDocumentResponse(std::move(response.text)));
    // requestKey is not read from the block, so this assignment empties it.
    serviceLogin = offered;
    return result;
}
