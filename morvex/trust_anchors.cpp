#include "morvex/trust_anchors.h"

#include <cstdlib>
#include <filesystem>

void chooseTrustAnchors(CURL* handle) {
    static const char* const systemBundle = "/etc/ssl/certs/ca-certificates.crt";
    const char* fromEnvironment = std::getenv("CURL_CA_BUNDLE");
    std::error_code error;
    if (fromEnvironment && *fromEnvironment) curl_easy_setopt(handle, CURLOPT_CAINFO, fromEnvironment);
    else if (std::filesystem::exists(systemBundle, error)) curl_easy_setopt(handle, CURLOPT_CAINFO, systemBundle);
    curl_easy_setopt(handle, CURLOPT_CAPATH, nullptr);
}
