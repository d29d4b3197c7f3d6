/*
 * Builds the SOAP requests as tinyxml2 trees, posts them and reads the answers into plain structs.
 * A request starts from the envelope with its credentials header, gains a body with the action's
 * parameters and is printed to a string. sendSoapRequest receives the builder as a callback, so
 * that a missing setting found while building becomes an ordinary response. On the way back the
 * answer is parsed, the path Envelope, Body, answer element is followed, and child texts are
 * copied out before the document goes out of scope.
 */
#include "ulmo/soap_messages.h"

#include "ZEV_Crypto/codecs.h"
#include "ZEV_Crypto/otp.h"
#include "core/global_tables.h"
#include "ulmo/parameter_blocks.h"

#include <tinyxml2.h>

#include <cstring>
#include <string_view>

using tinyxml2::XMLDocument;
using tinyxml2::XMLElement;

namespace {

XMLElement* addChild(XMLDocument& document, XMLElement* parent, const char* name) {
    // The document allocates and owns the element, so the returned pointer must not be deleted or
    // used after the document is gone.
    XMLElement* child = document.NewElement(name);
    parent->InsertEndChild(child);
    return child;
}

void addTextChild(XMLDocument& document, XMLElement* parent, const char* name, const std::string& text) {
    // SetText takes a C string, so a text ends at its first NUL byte. Markup characters need no
    // escaping here, since the printer does it.
    addChild(document, parent, name)->SetText(text.c_str());
}

std::string printed(const XMLDocument& document) {
    tinyxml2::XMLPrinter printer;
    document.Print(&printer);
    // CStrSize counts the terminating NUL, which must not become part of the string: a text of 10
    // characters reports 11. The test keeps a size of 0 from going negative.
    return std::string(printer.CStr(), static_cast<size_t>(printer.CStrSize() > 0 ? printer.CStrSize() - 1 : 0));
}

// Whole name, or the part after the last ":".
bool nameMatches(const char* name, const char* wanted) {
    // With "Status" wanted, both "Status" and "ns1:Status" match; "ns1:SubStatus" does not,
    // because the whole part after the colon is compared.
    if (std::strcmp(name, wanted) == 0) return true;
    const char* colon = std::strrchr(name, ':');
    return colon != nullptr && std::strcmp(colon + 1, wanted) == 0;
}

// Looks at direct children only and returns the first match, so later elements of the same name
// are ignored.
const XMLElement* childNamed(const tinyxml2::XMLNode* parent, const char* wanted) {
    for (const XMLElement* child = parent->FirstChildElement(); child; child = child->NextSiblingElement())
        if (nameMatches(child->Name(), wanted)) return child;
    return nullptr;
}

// The first child that is not a comment, when it is text; a view into the document, valid while it lives.
std::string_view elementTextView(const XMLElement* parent, const char* wanted) {
    const XMLElement* element = childNamed(parent, wanted);
    // A missing element and an empty one give the same empty view, so callers cannot tell them
    // apart.
    if (!element) return {};
    for (const tinyxml2::XMLNode* node = element->FirstChild(); node; node = node->NextSibling()) {
        if (node->ToComment()) continue;
        if (const tinyxml2::XMLText* text = node->ToText()) return text->Value() ? text->Value() : "";
        return {};
    }
    return {};
}

std::string elementText(const XMLElement* parent, const char* wanted) {
    return std::string(elementTextView(parent, wanted));
}

// The parsed answer. The document keeps a copy of the text of its own, so the answer is let go at once: a
// document of hundreds of megabytes is then held once, not twice, while its "File" is decoded.
void parseTakingOver(XMLDocument& document, std::string& answer) {
    document.Parse(answer.data(), answer.size());
    // Swapping with a temporary frees the buffer at once, whereas clear() would normally keep its
    // capacity.
    std::string().swap(answer);
}

// Envelope / Body / the answer element, or null.
const XMLElement* answerElement(const XMLDocument& document, const char* name) {
    // A failed parse is caught here, before a partly built tree can be searched. Each later step
    // tolerates a null from the one before.
    if (document.Error()) return nullptr;
    const XMLElement* envelope = childNamed(&document, "Envelope");
    const XMLElement* body = envelope ? childNamed(envelope, "Body") : nullptr;
    return body ? childNamed(body, name) : nullptr;
}

XMLElement* requestParameters(XMLDocument& document, const SoapCredentials& credentials, const char* name) {
    XMLElement* envelope = buildSoapEnvelope(document, credentials);
    return addChild(document, addChild(document, envelope, "SOAP-ENV:Body"), name);
}

}  // namespace

XMLElement* buildSoapEnvelope(XMLDocument& document, const SoapCredentials& credentials) {
    // Tested before anything is added, so the document is still unchanged when this throws.
    // sendSoapRequest turns the exception into a response.
    if (documentServiceNamespace.empty()) throw MissingSetting(documentServiceNamespaceVariable);
    XMLElement* envelope = document.NewElement("SOAP-ENV:Envelope");
    document.InsertEndChild(envelope);
    envelope->SetAttribute("xmlns:SOAP-ENV", "http://schemas.xmlsoap.org/soap/envelope/");
    envelope->SetAttribute("xmlns:SOAP-ENC", "http://schemas.xmlsoap.org/soap/encoding/");
    envelope->SetAttribute("xmlns:xsi", "http://www.w3.org/2001/XMLSchema-instance");
    envelope->SetAttribute("xmlns:xsd", "http://www.w3.org/2001/XMLSchema");
    envelope->SetAttribute("xmlns:ns1", documentServiceNamespace.c_str());
    XMLElement* header = addChild(document, addChild(document, envelope, "SOAP-ENV:Header"), "ns1:Header");
    header->SetAttribute("SOAP-ENV", "mustUnderstand=\"1\"");
    addTextChild(document, header, "UN", credentials.user);
    addTextChild(document, header, "PW", credentials.password);
    addTextChild(document, header, "Key", credentials.key);
    // The code is computed while the body is being built, so a stored request body would carry an
    // ageing code. Build a new one for each sending.
    if (!credentials.otpSecret.empty()) addTextChild(document, header, "OTP", totpCode(credentials.otpSecret, 0, 0));
    return envelope;
}

std::string buildGetDocumentRequest(const SoapCredentials& credentials, const std::string& fileName,
                                    const std::string& path) {
    XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
    XMLElement* parameters = requestParameters(document, credentials, "ns1:GetDocumentParams");
    addTextChild(document, parameters, "FileName", fileName);
    addTextChild(document, parameters, "Path", path);
    return printed(document);
}

std::string buildSaveDocumentRequest(const SoapCredentials& credentials, const std::string& fileName,
                                     const std::string& path, const std::string& fileBytes) {
    XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
    XMLElement* parameters = requestParameters(document, credentials, "ns1:SaveDocumentParams");
    addTextChild(document, parameters, "FileName", fileName);
    addTextChild(document, parameters, "Path", path);
    // Base64 lets arbitrary file bytes, NUL included, pass through the C string of addTextChild
    // and through XML.
    addTextChild(document, parameters, "File", base64EncodeWrapped(fileBytes));
    return printed(document);
}

std::vector<std::string> soapRequestHeaders(const std::string& action) {
    std::vector<std::string> lines = {"Content-Type: text/xml"};
    if (!action.empty()) lines.push_back("SoapAction: " + action);
    return lines;
}

HttpResponse sendSoapRequest(const std::string& url, const std::string& action,
                             const std::function<std::string()>& buildBody, const std::string& basicUser,
                             const std::string& basicPassword) {
    std::string body;
    try {
        // The body is built inside the try because that is where MissingSetting is thrown. Other
        // exceptions from the builder go on to the caller.
        body = buildBody();
    } catch (const MissingSetting& missing) {
        HttpResponse refused;
        refused.code = -1;
        refused.text = missing.what();
        return refused;
    }
    std::vector<std::string> headers = soapRequestHeaders(action);
    // An empty user name means no authorization header, even if a password is given.
    if (!basicUser.empty()) headers.push_back(basicAuthHeader(basicUser, basicPassword, ""));
    return httpRequest(url, body, headers, "POST");
}

GetDocumentReply parseGetDocumentResponse(std::string answer) {
    GetDocumentReply reply;
    XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
    parseTakingOver(document, answer);
    const XMLElement* element = answerElement(document, "GetDocumentResponse");
    if (!element) return reply;
    reply.status = elementText(element, "Status");
    reply.message = elementText(element, "Message");
    // This view points into the document and avoids a second copy of a possibly huge text. It must
    // be used before the function returns.
    const std::string_view file = elementTextView(element, "File");
    reply.fileName = elementText(element, "FileName");
    reply.type = elementText(element, "Type");
    // White space is skipped wherever it stands: the shared decoder refuses it after the last character, and
    // services end their base64 lines with a line feed.
    const size_t first = file.find_first_not_of(" \t\n\v\f\r");
    // For " QUJD\n" first is 1 and the last character stands at 4, so 4 - 1 + 1 = 4 characters,
    // "QUJD", are decoded. A text of white space alone, or none, leaves reply.file empty without
    // calling the decoder.
    if (first != std::string_view::npos)
        reply.file = base64DecodeText(file.substr(first, file.find_last_not_of(" \t\n\v\f\r") - first + 1));
    return reply;
}

SaveDocumentReply parseSaveDocumentResponse(std::string answer) {
    SaveDocumentReply reply;
    XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
    parseTakingOver(document, answer);
    const XMLElement* element = answerElement(document, "SaveDocumentResponse");
    // Callers recognise an unusable answer by its empty fields, since nothing is thrown for it
    // here.
    if (!element) return reply;
    reply.status = elementText(element, "Status");
    reply.message = elementText(element, "Message");
    reply.fileName = elementText(element, "FileName");
    return reply;
}
