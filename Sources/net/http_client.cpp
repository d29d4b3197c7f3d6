#include "net/http_client.h"

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string_view>

#include "ZEV_Crypto/codecs.h"
#include "ZEV_Crypto/digests.h"
#include "ca_bundle/ca_bundle.h"
#include "common/console_output.h"

std::string lastResponseHeaders;

namespace {

constexpr int32_t sha1Digest = 1;

struct HandleCloser {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct ListCloser {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

size_t appendBody(char* data, size_t size, size_t count, void* body) {
    static_cast<std::string*>(body)->append(data, size * count);
    return size * count;
}

size_t appendHeader(char* data, size_t size, size_t count, void*) {
    lastResponseHeaders.append(data, size * count);
    return size * count;
}

// RFC 9110's token characters, the only ones a field name may hold.
bool isTokenCharacter(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

// The line with its CR and LF shown as escapes, for the refusal text.
std::string shownLine(const std::string& line) {
    std::string shown;
    for (char c : line) shown += c == '\r' ? std::string("\\r") : c == '\n' ? std::string("\\n") : std::string(1, c);
    return shown;
}

// Why a header line may not be sent, or empty when it may. A CR or LF would end the line early and let the
// text after it become further headers or a second request. The name is what libcurl takes for it: the text
// before the first ":", or, in a line without one, before the first ";".
std::string headerLineRefusal(const std::string& line) {
    if (line.find_first_of("\r\n") != std::string::npos)
        return "Invalid HTTP header line (it holds a line break): " + shownLine(line);
    size_t nameEnd = line.find(':');
    if (nameEnd == std::string::npos) nameEnd = line.find(';');
    const std::string_view name = std::string_view(line).substr(0, nameEnd);
    bool token = !name.empty();
    for (char c : name) token = token && isTokenCharacter(static_cast<unsigned char>(c));
    if (!token) return "Invalid HTTP header line (its name is empty or not a token): " + shownLine(line);
    return {};
}

HttpResponse perform(const std::string& url, const std::string* body, const std::vector<std::string>& headerLines,
                     const std::string* method) {
    lastResponseHeaders.clear();
    for (const std::string& line : headerLines) {
        std::string refusal = headerLineRefusal(line);
        if (!refusal.empty()) return {-1, std::move(refusal)};
    }
    std::unique_ptr<CURL, HandleCloser> handle(curl_easy_init());
    if (!handle) return {-1, "Failed to initialize libcurl."};
    CURL* h = handle.get();
    std::unique_ptr<curl_slist, ListCloser> headers;
    for (const std::string& line : headerLines) {
        curl_slist* grown = curl_slist_append(headers.get(), line.c_str());
        if (grown == nullptr) throw std::bad_alloc();
        headers.release();
        headers.reset(grown);
    }
    if (headers) curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    // Only the web's schemes: URLs come from FileMaker data, and file://, gopher:// and the like would read the
    // host's files or write raw bytes to any port. A refused scheme fails with "Unsupported protocol".
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    selectCaBundle(h);
    if (method != nullptr) {
        const bool post = *method == "POST";
        if (!post) curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method->c_str());
        if (post || !body->empty()) {
            curl_easy_setopt(h, CURLOPT_POSTFIELDS, body->data());
            curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
        }
    }
    std::string received;
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, appendBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &received);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, appendHeader);
    applyStallLimit(h);
    const CURLcode result = curl_easy_perform(h);
    if (result != CURLE_OK) return {-1, curl_easy_strerror(result)};
    long code = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &code);
    return {static_cast<int32_t>(code), std::move(received)};
}

}  // namespace

HttpResponse httpGet(const std::string& url, const std::vector<std::string>& headerLines) {
    return perform(url, nullptr, headerLines, nullptr);
}

HttpResponse httpRequest(const std::string& url, const std::string& body, const std::vector<std::string>& headerLines,
                         const std::string& method) {
    return perform(url, &body, headerLines, &method);
}

std::string basicAuthHeader(const std::string& user, const std::string& password, const std::string& mode) {
    if (mode.empty() || mode == "plain") return "Authorization: Basic " + base64EncodeLine(user + ":" + password);
    if (mode == "sha1") return user + ":{SHA}" + base64EncodeBio(digestBytes(sha1Digest, password), false);
    throw std::runtime_error("Unknown mode in http_basic_auth: " + mode);
}

std::vector<std::string> splitHeaderLines(const std::string& text) {
    std::vector<std::string> lines;
    for (size_t start = 0; start < text.size();) {
        const size_t end = std::min(text.find_first_of("\r\n", start), text.size());
        if (end > start) lines.push_back(text.substr(start, end - start));
        start = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
    }
    return lines;
}

std::string copyLastResponseHeaders() { return lastResponseHeaders; }

void selectCaBundle(CURL* handle) {
    const CaBundleChoice choice = chooseCaBundle();
    if (choice.source == CaBundleSource::environment) consoleOutput << "CA CERT (env): " << choice.path << "\n";
    else if (choice.source == CaBundleSource::systemFile) consoleOutput << "CA CERT (fallback): " << choice.path << "\n";
    applyCaBundle(handle, choice);
}
