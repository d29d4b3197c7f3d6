#include "morvex/trust_anchors.h"

void prepareTransfer(CURL* handle) {
    applyCaBundle(handle, chooseCaBundle());
    applyTransferLimits(handle);
    // A service that never completes the connection must not hang the run either.
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, transferStallSeconds);
}
