// The transfer under the HTTP client: one synchronous libcurl request with its bounds (the limit of the body
// and of the header text, the stall and total-time limits, the schemes), the body and the raw header blocks
// collected.
#include "net/http_transfer.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string_view>

#include "common/text_room.h"

namespace {

struct HandleCloser {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct ListCloser {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// At most this much is reserved from the length a peer announces: the announcement costs nothing to send, so
// the buffer grows with the bytes that really come.
constexpr size_t announcedReserve = size_t{4} << 20;

// What one transfer receives. Nothing is shared between requests, so scripts on several threads each keep
// their own headers.
struct Received {
    CURL* handle = nullptr;
    size_t limit = 0;
    size_t announced = 0;  // the length of the last header block, 0 when it gave none
    std::string body, headers;
    bool tooLarge = false;
    std::exception_ptr failure;  // thrown in a callback, rethrown once libcurl has returned
};

// Each 4 KiB page of a fresh buffer costs a fault when first written; for a body of megabytes, huge pages make
// those faults 512 times fewer. Given before the buffer is first written, so the copy into it takes them too.
void adviseHugePages(std::string& buffer) {
    constexpr uintptr_t hugePage = uintptr_t{2} << 20;
    if (buffer.capacity() < 4 * hugePage) return;
    const auto start = reinterpret_cast<uintptr_t>(buffer.data());
    const uintptr_t begin = (start + hugePage - 1) & ~(hugePage - 1);
    const uintptr_t end = (start + buffer.capacity()) & ~(hugePage - 1);
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);  // only a hint
}

// Room for n more bytes: twice the capacity, but no more than the announced length while the body stays within
// it, nor than the limit (which the caller has checked n against).
void makeRoom(Received& received, size_t n) {
    const size_t needed = received.body.size() + n;
    const size_t most = received.announced >= needed ? std::min(received.announced, received.limit) : received.limit;
    makeRoomWithin(received.body, n, most, adviseHugePages);
}

size_t appendBody(char* data, size_t size, size_t count, void* state) {
    auto& received = *static_cast<Received*>(state);
    const size_t n = size * count;
    if (n > received.limit - received.body.size()) {
        received.tooLarge = true;
        return 0;  // libcurl ends the transfer
    }
    try {
        makeRoom(received, n);
        received.body.append(data, n);
    } catch (const std::bad_alloc&) {
        received.tooLarge = true;  // no memory for the body: as a body past the limit
        return 0;
    } catch (...) {
        received.failure = std::current_exception();
        return 0;
    }
    return n;
}

size_t appendHeader(char* data, size_t size, size_t count, void* state) {
    auto& received = *static_cast<Received*>(state);
    const size_t n = size * count;
    // The header lines of every block, and the trailer lines after a chunked body, are one text held to the
    // limit as the body is: a peer may send lines for ever.
    if (n > received.limit - received.headers.size()) {
        received.tooLarge = true;
        return 0;
    }
    try {
        makeRoomWithin(received.headers, n, received.limit);
        received.headers.append(data, n);
        // At the end of a header block the announced length is known: refuse it at once when it passes the
        // limit, else reserve the first part of it.
        if (n == 2 && data[0] == '\r' && data[1] == '\n') {
            curl_off_t length = -1;
            received.announced = 0;
            if (curl_easy_getinfo(received.handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length > 0) {
                if (static_cast<uint64_t>(length) > received.limit) {
                    received.tooLarge = true;
                    return 0;
                }
                received.announced = static_cast<size_t>(length);
                received.body.reserve(std::min(received.announced, announcedReserve));
            }
        }
    } catch (const std::bad_alloc&) {
        received.tooLarge = true;
        return 0;
    } catch (...) {
        received.failure = std::current_exception();
        return 0;
    }
    return n;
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

}  // namespace

HttpResponse httpTransfer(const std::string& url, const std::string* body, const std::vector<std::string>& headerLines,
                          const std::string* method, const HttpTransferOptions& options) {
    for (const std::string& line : headerLines) {
        std::string refusal = headerLineRefusal(line);
        if (!refusal.empty()) return {-1, std::move(refusal), {}};
    }
    std::unique_ptr<CURL, HandleCloser> handle(curl_easy_init());
    if (!handle) return {-1, "Failed to initialize libcurl.", {}};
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
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, options.httpsOnly ? "https" : "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, options.httpsOnly ? "https" : "http,https");
    const CaBundleChoice trust = chooseCaBundle();
    if (options.announceCaBundle != nullptr) options.announceCaBundle(trust);
    applyCaBundle(h, trust);
    if (method != nullptr) {
        const bool post = *method == "POST";
        if (!post) curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method->c_str());
        if (post || !body->empty()) {
            curl_easy_setopt(h, CURLOPT_POSTFIELDS, body->data());
            curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
        }
    }
    Received received;
    received.handle = h;
    received.limit = options.bodyLimit;
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, appendBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &received);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, appendHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &received);
    applyTransferLimits(h);
    if (options.connectWithinStall) curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, transferStallSeconds);
    const CURLcode result = curl_easy_perform(h);
    if (received.failure) std::rethrow_exception(received.failure);
    if (received.tooLarge) return {-1, "Response too large", {}};
    if (result != CURLE_OK) return {-1, curl_easy_strerror(result), {}};
    long code = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &code);
    return {static_cast<int32_t>(code), std::move(received.body), std::move(received.headers)};
}
