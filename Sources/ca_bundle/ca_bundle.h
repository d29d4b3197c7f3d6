#pragma once
// Trust anchors and the time limits of every libcurl transfer of the tree: the plug-in's HTTP client and mail,
// and Morvex's chat service. No FileMaker layer and no output: the caller writes what it wants of the choice.
#include <curl/curl.h>

#include <string>

enum class CaBundleSource { environment, systemFile, embedded };

struct CaBundleChoice {
    CaBundleSource source = CaBundleSource::embedded;
    std::string path;  // the file for the environment and system-file choices
};

// Debian's bundle of the system store; a test may point it elsewhere.
extern std::string systemCaBundlePath;

// CURL_CA_BUNDLE when set and not empty, else the system bundle file when it exists, else the copy of the
// system store embedded at build time.
CaBundleChoice chooseCaBundle();

// Sets the handle's trust anchors to the chosen bundle alone (libcurl's compiled-in CA folder is switched
// off); the embedded copy goes in as a blob that libcurl copies. Peer and host verification stay as they are.
void applyCaBundle(CURL* handle, const CaBundleChoice& choice);

// A transfer that receives nothing for this many seconds fails (libcurl's low-speed limit): nothing may wait on
// a dead peer without end. 300 seconds; tests lower it.
extern long transferStallSeconds;
// A whole transfer, connection included, fails after this many seconds however steadily the peer trickles:
// "Timeout was reached", as for a stall. 600 seconds; tests lower it.
extern long transferTimeLimitSeconds;
void applyTransferLimits(CURL* handle);
