#pragma once
// The HTTP client of the language's request built-ins and of the legacy exchange: one synchronous libcurl
// request each, with its own raw response headers for the built-ins that read them.
#include "net/http_transfer.h"

#include <curl/curl.h>

#include <cstdint>
#include <string>
#include <vector>

// A header line holding CR or LF, or whose name is empty or not an RFC 9110 token, is refused before anything
// is sent: code -1 and a text that shows the line. Only http and https URLs are fetched, redirects included.
// A body longer than bodyLimit fails with "Response too large", at once when its announced length passes it;
// so does one whose memory cannot be had. Only a few megabytes are reserved from an announced length. The
// header text, trailer lines included, is held to bodyLimit too.
HttpResponse httpGet(const std::string& url, const std::vector<std::string>& headerLines,
                     size_t bodyLimit = httpBodyLimit);
// "POST" (exactly) always posts the body, even an empty one; another method is sent as a custom request
// carrying the body only when it is not empty.
HttpResponse httpRequest(const std::string& url, const std::string& body, const std::vector<std::string>& headerLines,
                         const std::string& method, size_t bodyLimit = httpBodyLimit);
// Modes "" and "plain": "Authorization: Basic " + base64 of user ":" password. "sha1": the password-file entry
// user + ":{SHA}" + base64 of the password's SHA-1 digest and a line feed. Another mode throws
// std::runtime_error "Unknown mode in http_basic_auth: " + mode.
std::string basicAuthHeader(const std::string& user, const std::string& password, const std::string& mode);
// The header lines of a script's text: CR LF, CR and LF each end a line; empty lines are dropped.
std::vector<std::string> splitHeaderLines(const std::string& text);

// The trust anchors of the handle (see ca_bundle.h), with the "CA CERT" line on the console for a bundle file.
void selectCaBundle(CURL* handle);
