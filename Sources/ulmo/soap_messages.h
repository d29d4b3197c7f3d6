#pragma once
// The document service's SOAP 1.1 messages: the GetDocument and SaveDocument requests with their header of
// credentials (and a one-time code when there is a secret), the HTTP header lines, sending, and reading the
// two answers, whose elements are matched by their whole name or by the part after their last ":".
#include "net/http_client.h"

#include <functional>
#include <string>
#include <vector>

namespace tinyxml2 {
class XMLDocument;
class XMLElement;
}  // namespace tinyxml2

struct SoapCredentials {
    std::string user;
    std::string password;
    std::string key;
    std::string otpSecret;  // empty: no "OTP" element
};

// The envelope with its header added to an empty document. Throws MissingSetting without a namespace.
tinyxml2::XMLElement* buildSoapEnvelope(tinyxml2::XMLDocument& document, const SoapCredentials& credentials);
std::string buildGetDocumentRequest(const SoapCredentials& credentials, const std::string& fileName,
                                    const std::string& path);
std::string buildSaveDocumentRequest(const SoapCredentials& credentials, const std::string& fileName,
                                     const std::string& path, const std::string& fileBytes);

// "Content-Type: text/xml" and, for a non-empty action, "SoapAction: " + action.
std::vector<std::string> soapRequestHeaders(const std::string& action);

// Builds the body and posts it with the action's header lines, plus Basic authorization when basicUser is
// not empty. A setting the body needs that is missing sends nothing and answers -1 with the setting's text,
// as a transport failure does.
HttpResponse sendSoapRequest(const std::string& url, const std::string& action,
                             const std::function<std::string()>& buildBody, const std::string& basicUser,
                             const std::string& basicPassword);

struct GetDocumentReply {
    std::string status, message, file, fileName, type;
};
struct SaveDocumentReply {
    std::string status, message, fileName;
};
// Not well-formed or foreign answers give empty replies. A "File" that is not base64 throws. The answer is
// taken over and let go once parsed: callers move it in, so that a big one is not held twice.
GetDocumentReply parseGetDocumentResponse(std::string answer);
SaveDocumentReply parseSaveDocumentResponse(std::string answer);
