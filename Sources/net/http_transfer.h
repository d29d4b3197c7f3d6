#pragma once
// The transfer under the tree's one HTTP client: one synchronous libcurl request, bounded in its body, its
// header text, its stalls and its whole time, with the trust anchors of the shared CA library. No FileMaker
// layer and no console: the plug-in's built-ins (net/http_client.h) and Morvex's chat request both send
// through it.
#include "ca_bundle/ca_bundle.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct HttpResponse {
    int32_t code = -1;    // the response's status, or -1 when the handle or the transfer failed
    std::string text;     // the body as received, or the failure text
    std::string headers;  // the raw header lines, every block (interim ones too) with its CR LF lines and
                          // the empty line that ends it; empty when the request failed
};

// The language's text limit: no body may pass it.
constexpr size_t httpBodyLimit = size_t{1} << 30;

struct HttpTransferOptions {
    // A body longer than this fails with "Response too large", at once when its announced length passes it;
    // so does one whose memory cannot be had. Only a few megabytes are reserved from an announced length. The
    // header text (every block's lines and the trailer lines after a chunked body) is held to it as well.
    size_t bodyLimit = httpBodyLimit;
    bool httpsOnly = false;  // plain http refused too, redirects included ("Unsupported protocol")
    // The connection itself fails after the stall limit (libcurl's own connect time-out is 300 seconds).
    bool connectWithinStall = false;
    // Told which trust anchors were chosen, before the request (the plug-in's "CA CERT" line); may be null.
    void (*announceCaBundle)(const CaBundleChoice&) = nullptr;
};

// A header line holding CR or LF, or whose name is empty or not an RFC 9110 token, is refused before anything
// is sent: code -1 and a text that shows the line. Only http and https URLs are fetched, redirects included.
// Without a method it is a GET; "POST" (exactly) always posts the body, even an empty one; another method is
// sent as a custom request carrying the body only when it is not empty. Network and HTTP failures are answers,
// not exceptions.
HttpResponse httpTransfer(const std::string& url, const std::string* body, const std::vector<std::string>& headerLines,
                          const std::string* method, const HttpTransferOptions& options);
