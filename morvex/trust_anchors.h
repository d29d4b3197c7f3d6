#pragma once
// What every HTTPS transfer of Morvex shares with the plug-in's HTTP client: the certificate authorities
// ($CURL_CA_BUNDLE when set and not empty, else the system store's bundle file; libcurl's compiled-in CA folder
// off, so the chosen bundle alone decides) and the stall limit. Nothing is logged.
#include <curl/curl.h>

// Seconds without receiving anything after which a transfer fails (libcurl's low-speed limit); tests lower it.
extern long transferStallSeconds;

void prepareTransfer(CURL* handle);
