/*
 * Wraps httpTransfer for plain fetches and for requests with a method and body, and adds text
 * helpers for headers. httpGet and httpRequest pass the body limit and a console announcer, which
 * httpTransfer calls back once it has chosen the CA bundle. selectCaBundle goes through the same
 * steps for a caller's own handle.
 */
#include "net/http_client.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>

#include "ZEV_Crypto/codecs.h"
#include "ZEV_Crypto/digests.h"
#include "ca_bundle/ca_bundle.h"
#include "common/console_output.h"

namespace {

constexpr int32_t sha1Digest = 1;

// The "CA CERT" line of a bundle file on the plug-in's console.
void announceCaBundle(const CaBundleChoice& choice) {
    if (choice.source == CaBundleSource::environment) consoleOutput << "CA CERT (env): " << choice.path << "\n";
    else if (choice.source == CaBundleSource::systemFile) consoleOutput << "CA CERT (fallback): " << choice.path << "\n";
}

}  // namespace

HttpResponse httpGet(const std::string& url, const std::vector<std::string>& headerLines, size_t bodyLimit) {
    HttpTransferOptions options;
    options.bodyLimit = bodyLimit;
    options.announceCaBundle = announceCaBundle;
    // With a null method, httpTransfer sets neither a custom request nor post fields, which leaves
    // libcurl at its default, GET.
    return httpTransfer(url, nullptr, headerLines, nullptr, options);
}

HttpResponse httpRequest(const std::string& url, const std::string& body, const std::vector<std::string>& headerLines,
                         const std::string& method, size_t bodyLimit) {
    HttpTransferOptions options;
    options.bodyLimit = bodyLimit;
    options.announceCaBundle = announceCaBundle;
    return httpTransfer(url, &body, headerLines, &method, options);
}

std::string basicAuthHeader(const std::string& user, const std::string& password, const std::string& mode) {
    if (mode.empty() || mode == "plain") return "Authorization: Basic " + base64EncodeLine(user + ":" + password);
    if (mode == "sha1") return user + ":{SHA}" + base64EncodeBio(digestBytes(sha1Digest, password), false);
    throw std::runtime_error("Unknown mode in http_basic_auth: " + mode);
}

std::vector<std::string> splitHeaderLines(const std::string& text) {
    std::vector<std::string> lines;
    for (size_t start = 0; start < text.size();) {
        // Without a further break, find_first_of gives npos, which min turns into the text's end.
        // "A: 1\r\n\r\nB: 2" yields ends 4, 6 and 12; the second equals its start and adds
        // nothing.
        const size_t end = std::min(text.find_first_of("\r\n", start), text.size());
        if (end > start) lines.push_back(text.substr(start, end - start));
        start = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
    }
    return lines;
}

void selectCaBundle(CURL* handle) {
    // Chosen once, so the path announced is the one applied.
    const CaBundleChoice choice = chooseCaBundle();
    announceCaBundle(choice);
    applyCaBundle(handle, choice);
}
