/*
 * Picks the source of trusted CA certificates and puts it, with the time limits, on a curl handle.
 * The choice touches no handle, so a caller can inspect it before applying it.
 */
#include "ca_bundle.h"

#include <cstdlib>
#include <filesystem>

extern const char embeddedCaBundle[];
extern const unsigned long embeddedCaBundle_size;

std::string systemCaBundlePath = "/etc/ssl/certs/ca-certificates.crt";
long transferStallSeconds = 300;
long transferTimeLimitSeconds = 600;

CaBundleChoice chooseCaBundle() {
    CaBundleChoice choice;
    const char* environment = std::getenv("CURL_CA_BUNDLE");
    // With an error code passed, a path that cannot be examined counts as no file instead of
    // throwing.
    std::error_code ignored;
    if (environment != nullptr && *environment != '\0') {
        choice.source = CaBundleSource::environment;
        // Not checked for existence: a wrong path does not fall back to the system bundle.
        choice.path = environment;
    } else if (std::filesystem::is_regular_file(systemCaBundlePath, ignored)) {
        choice.source = CaBundleSource::systemFile;
        choice.path = systemCaBundlePath;
    }
    return choice;
}

void applyCaBundle(CURL* handle, const CaBundleChoice& choice) {
    curl_easy_setopt(handle, CURLOPT_CAPATH, nullptr);
    if (choice.source == CaBundleSource::embedded) {
        curl_blob blob{const_cast<char*>(embeddedCaBundle), embeddedCaBundle_size, CURL_BLOB_COPY};
        curl_easy_setopt(handle, CURLOPT_CAINFO, nullptr);
        curl_easy_setopt(handle, CURLOPT_CAINFO_BLOB, &blob);
    } else {
        curl_easy_setopt(handle, CURLOPT_CAINFO, choice.path.c_str());
    }
}

void applyTransferLimits(CURL* handle) {
    // In bytes per second: a steady 2 passes the stall check and ends only at the 600-second
    // total.
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, transferStallSeconds);
    curl_easy_setopt(handle, CURLOPT_TIMEOUT, transferTimeLimitSeconds);
}
