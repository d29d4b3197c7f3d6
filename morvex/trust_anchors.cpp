#include "morvex/trust_anchors.h"

#include <cstdlib>
#include <filesystem>

long transferStallSeconds = 300;

void prepareTransfer(CURL* handle) {
    static const char* const systemBundle = "/etc/ssl/certs/ca-certificates.crt";
    const char* fromEnvironment = std::getenv("CURL_CA_BUNDLE");
    std::error_code error;
    if (fromEnvironment && *fromEnvironment) curl_easy_setopt(handle, CURLOPT_CAINFO, fromEnvironment);
    else if (std::filesystem::exists(systemBundle, error)) curl_easy_setopt(handle, CURLOPT_CAINFO, systemBundle);
    curl_easy_setopt(handle, CURLOPT_CAPATH, nullptr);
    // A service that stops sending must not hang the run; nor one that never completes the connection.
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, transferStallSeconds);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, transferStallSeconds);
}
