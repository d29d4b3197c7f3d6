#pragma once
// What every HTTPS transfer of Morvex shares with the plug-in's HTTP client: the certificate authorities
// chosen by the shared CA-bundle library ($CURL_CA_BUNDLE, else the system store's bundle file, else the copy
// embedded at build time; libcurl's compiled-in CA folder off) and the time limits. Nothing is logged.
#include <curl/curl.h>

#include "ca_bundle/ca_bundle.h"  // transferStallSeconds

void prepareTransfer(CURL* handle);
