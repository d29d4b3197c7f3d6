// Morvex's requests to the translation service end at the shared time limit, also when the peer trickles
// without ever stalling: a TLS record that never completes, a byte at a time.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "ca_bundle/ca_bundle.h"
#include "morvex/chat_request.h"

namespace {

TEST(TransferTimeLimit, ATricklingServiceEndsTheRequest) {
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 4), 0);
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    std::atomic<bool> done{false};
    std::thread peer([&] {
        pollfd waiting{listener, POLLIN, 0};
        if (poll(&waiting, 1, 30000) <= 0) return;
        const int connection = accept(listener, nullptr, nullptr);
        const char record[] = {0x16, 0x03, 0x03, 0x40, 0x00};  // a handshake record of 16 KiB announced
        bool open = send(connection, record, sizeof record, MSG_NOSIGNAL) == sizeof record;
        for (int i = 0; open && !done && i < 150; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            open = send(connection, "x", 1, MSG_NOSIGNAL) == 1;
        }
        close(connection);
    });
    const long saved = transferTimeLimitSeconds;
    transferTimeLimitSeconds = 2;
    const HttpResponse response =
        httpsRequest("https://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/", "x", {}, "POST");
    transferTimeLimitSeconds = saved;
    done = true;
    peer.join();
    close(listener);
    EXPECT_EQ(response.status, -1);
    EXPECT_EQ(response.text, "Timeout was reached");
}

}  // namespace
