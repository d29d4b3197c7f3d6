#pragma once
// The tests' chat-completion service: the fake of tests/support/fake_chat_server.py over TLS on 127.0.0.1, with
// a test CA made by openssl (and a second CA whose certificates the first does not vouch for).
#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <sys/types.h>

namespace morvex_test {

struct TestCertificates {
    std::filesystem::path ca, serverCert, serverKey;  // the server's certificate names 127.0.0.1
    std::filesystem::path otherCa, otherServerCert, otherServerKey;
};
// Made once per test program.
const TestCertificates& testCertificates();

class FakeChatService {
public:
    // Starts the service with the certificate and key given (the test CA's by default).
    explicit FakeChatService(bool otherCa = false);
    ~FakeChatService();
    FakeChatService(const FakeChatService&) = delete;
    FakeChatService& operator=(const FakeChatService&) = delete;

    std::string baseUrl() const { return "https://127.0.0.1:" + std::to_string(port); }
    int requestCount() const;
    // "METHOD PATH" and the header lines, in order; the body. Requests count from 1.
    std::string head(int request) const;
    std::string body(int request) const;
    void queue(const nlohmann::json& replies) const;
    void table(const nlohmann::json& translations) const;
    // Forgets the requests so far and the canned replies.
    void reset();

private:
    std::filesystem::path folder;
    pid_t pid = -1;
    int port = 0;
};

}  // namespace morvex_test
