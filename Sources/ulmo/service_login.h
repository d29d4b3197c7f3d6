#pragma once
// The log-in state of the document service: one per loaded plug-in, in memory only, never saved. The
// FileMaker texts of the state are held as UTF-8, so no FileMaker object outlives a call.
#include <string>

struct ServiceLogin {
    std::string user;
    std::string password;
    std::string requestKey;
    std::string endpointUrl;
    std::string documentKey;  // 64 hex digits when set
    std::string otpSecret;
    std::string basicAuthUser;
    std::string basicAuthPassword;
};

extern ServiceLogin serviceLogin;

// Ulmo_Auth: a test log-in with plain values. Accepted (HTTP 200): the answer's status and message, and the
// OTP secret and Basic credentials of the state emptied; otherwise "ERR:<status>, <body>".
std::string testLogIn(const std::string& user, const std::string& password, const std::string& url);

// Ulmo_AuthBase64Encrypted after the block is decrypted: the log-in with the block's values; accepted, they
// replace the whole state.
std::string logInWithBlock(const std::string& plainBlock);
