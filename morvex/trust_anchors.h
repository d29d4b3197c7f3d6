#pragma once
// The certificate authorities that Morvex's HTTPS requests trust: $CURL_CA_BUNDLE when set and not empty, else
// the system store's bundle file. libcurl's compiled-in CA folder is off, so the chosen bundle alone decides.
// Nothing is logged.
#include <curl/curl.h>

void chooseTrustAnchors(CURL* handle);
