/*
 * Plays the server side of the MySQL protocol on a thread of its own, one scripted role per
 * object. The constructor opens the port and starts serve, which accepts a client and hands it to
 * play. That method walks through greeting, optional TLS, log-in and statements, with readPacket
 * and send as the way in and out for packets. The waits for the socket run in steps of 50 ms, so
 * the destructor's stop flag is noticed between them. The test's thread shares two atomic flags
 * and the received bytes, which a mutex guards.
 */
#pragma once
// A MySQL server of the test's own on 127.0.0.1 that misbehaves on purpose. It takes one connection at a time,
// greets it naming a log-in method (with TLS on offer when given a certificate), and after the log-in answers
// the connect probe and then plays its part: silence, rows without end, a result cut off, a field that claims
// 2^40 bytes. It keeps every byte the client sent at the MySQL layer (inside TLS, the bytes TLS carried).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace zevtest {

class MySqlPeer {
public:
    enum class Part {
        silentAfterAccept,  // never greets
        silentAfterGreeting,  // greets, then never answers the log-in
        silentAfterLogin,   // answers the probe, then never answers again
        answers,            // every statement gives one row "answer"
        endlessRows,        // a result whose rows never end
        endlessEmptyRows,   // the same with rows of one empty field
        cutRows,            // three rows, then the connection is closed
        hugeField,          // a row whose field claims 2^40 bytes
    };
    // The tests fill this by position, so the order of the fields is part of its use: part,
    // method, cachingAnswer, certificate, key. The last two are paths of PEM files.
    struct Setup {
        Part part = Part::answers;
        std::string method = "mysql_native_password";
        // caching_sha2_password: 3 accepts the scramble when it fits "secret", 4 asks for the full log-in
        // (and accepts the password "secret" when it comes).
        int cachingAnswer = 3;
        std::string certificate, key;  // TLS on offer when set
    };

    explicit MySqlPeer(Setup setup) : setup_(std::move(setup)) {
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        const int on = 1;
        setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        // The address starts zeroed, so the port asked for is 0 and the system picks a free one.
        // getsockname then tells which, and peers of several tests cannot collide.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(listener_, 8);
        socklen_t length = sizeof address;
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
        if (!setup_.certificate.empty()) {
            tls_ = SSL_CTX_new(TLS_server_method());
            SSL_CTX_use_certificate_chain_file(tls_, setup_.certificate.c_str());
            SSL_CTX_use_PrivateKey_file(tls_, setup_.key.c_str(), SSL_FILETYPE_PEM);
        }
        // The thread starts last because serve uses the listener and the TLS context. The socket
        // already listens by then, so a client may connect as soon as the constructor returns.
        thread_ = std::thread([this] { serve(); });
    }
    // The thread must have ended before the listener is closed and the context freed, since it
    // uses both until it sees stop_.
    ~MySqlPeer() {
        stop_ = true;
        thread_.join();
        close(listener_);
        if (tls_) SSL_CTX_free(tls_);
    }
    MySqlPeer(const MySqlPeer&) = delete;
    MySqlPeer& operator=(const MySqlPeer&) = delete;

    int port = 0;

    // Returns a copy taken under the lock, because the serving thread may append while the test
    // searches the text.
    std::string received() {
        std::lock_guard<std::mutex> lock(mutex_);
        return received_;
    }
    // Whether a client finished a log-in (the probe arrived).
    bool loggedIn() const { return loggedIn_; }

private:
    static constexpr uint32_t longPassword = 1, longFlag = 4, connectWithDb = 8, protocol41 = 0x200,
                              ssl = 0x800, transactions = 0x2000, secureConnection = 0x8000,
                              multiResults = 0x20000, pluginAuth = 0x80000;
    // Twenty fixed bytes, which the greeting sends in two pieces of 8 and 12. The expected
    // scramble in play is computed from the same bytes.
    const std::string nonce_ = "abcdefghijklmnopqrst";

    Setup setup_;
    int listener_ = -1;
    SSL_CTX* tls_ = nullptr;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> loggedIn_{false};
    std::mutex mutex_;
    std::string received_;

    // One client connection. While tls is null the bytes go over the socket in the clear; play
    // sets it once the client asks for TLS, and serve frees it.
    struct Channel {
        int fd = -1;
        SSL* tls = nullptr;
    };

    // Waits for the socket to be readable, giving up when the peer is stopped.
    bool readable(const Channel& channel) {
        // TLS may already have decrypted more than was read. Those bytes no longer show on the
        // socket, so poll alone would wait for data that is already here.
        if (channel.tls && SSL_pending(channel.tls) > 0) return true;
        while (!stop_) {
            pollfd p{channel.fd, POLLIN, 0};
            if (poll(&p, 1, 50) > 0) return true;
        }
        return false;
    }
    // Waits until the socket takes more bytes, giving up when the peer is stopped.
    bool writable(const Channel& channel) {
        while (!stop_) {
            pollfd p{channel.fd, POLLOUT, 0};
            // A client that hung up also ends the poll. Returning false then is what stops the
            // endless rows.
            if (poll(&p, 1, 50) > 0) return (p.revents & (POLLERR | POLLHUP)) == 0;
        }
        return false;
    }
    // A read may bring only part of what was asked, so the loop goes on until size is used up. A
    // closed connection or an error gives false, and the bytes read so far are of no use.
    bool readExact(Channel& channel, char* data, size_t size) {
        while (size > 0) {
            if (!readable(channel)) return false;
            const long n = channel.tls ? SSL_read(channel.tls, data, static_cast<int>(size))
                                       : static_cast<long>(recv(channel.fd, data, size, 0));
            if (n <= 0) return false;
            data += n;
            size -= static_cast<size_t>(n);
        }
        return true;
    }
    // The header holds the length in three bytes, lowest first, and a sequence number that is not
    // checked: 05 00 00 01 announces five bytes. Only complete payloads are recorded, without
    // their headers.
    bool readPacket(Channel& channel, std::string& payload) {
        unsigned char header[4];
        if (!readExact(channel, reinterpret_cast<char*>(header), 4)) return false;
        payload.assign(header[0] | header[1] << 8 | header[2] << 16, '\0');
        if (!readExact(channel, payload.data(), payload.size())) return false;
        std::lock_guard<std::mutex> lock(mutex_);
        received_.append(payload);
        return true;
    }
    // Puts the same four-byte header before the payload, so a payload must stay below 16 MB. A
    // partial write counts as failure. MSG_NOSIGNAL turns a write to a closed connection into an
    // error instead of a signal that would end the test program.
    bool send(Channel& channel, uint8_t sequence, const std::string& payload) {
        std::string packet;
        packet += static_cast<char>(payload.size() & 0xff);
        packet += static_cast<char>(payload.size() >> 8 & 0xff);
        packet += static_cast<char>(payload.size() >> 16 & 0xff);
        packet += static_cast<char>(sequence);
        packet += payload;
        if (channel.tls) return SSL_write(channel.tls, packet.data(), static_cast<int>(packet.size())) > 0;
        return ::send(channel.fd, packet.data(), packet.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(packet.size());
    }
    // Lowest byte first: le(1045, 2) gives 15 04.
    static std::string le(uint64_t value, int bytes) {
        std::string out;
        for (int i = 0; i < bytes; ++i) out += static_cast<char>(value >> (8 * i) & 0xff);
        return out;
    }
    // The length is a single byte, which the protocol reads as a plain length only up to 250. The
    // longest text passed in is the row of 200 characters; an empty text becomes one zero byte.
    static std::string lenenc(const std::string& text) { return static_cast<char>(text.size()) + text; }
    static std::string sha256(const std::string& data) {
        unsigned char digest[32];
        unsigned length = 0;
        EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha256(), nullptr);
        return std::string(reinterpret_cast<char*>(digest), length);
    }
    // The length is given because the text contains zero bytes; without it the string would end at
    // the first one and be empty.
    static std::string ok() { return std::string("\x00\x00\x00\x02\x00\x00\x00", 7); }
    static std::string eof() { return std::string("\xfe\x00\x00\x02\x00", 5); }
    static std::string failure(const std::string& message) {
        return "\xff" + le(1045, 2) + "#28000" + message;
    }
    // The byte 0c announces the 12 bytes of fixed fields after it: 2 + 4 + 1 + 2 + 3. Changing one
    // of their widths means changing this byte too.
    static std::string column(const std::string& name) {
        return lenenc("def") + lenenc("") + lenenc("") + lenenc("") + lenenc(name) + lenenc(name) + "\x0c" +
               le(45, 2) + le(1000, 4) + "\xfd" + le(0, 2) + std::string(3, '\0');
    }
    // A one-column result header with its column and the EOF after it, from sequence 1.
    bool header(Channel& channel, uint8_t& sequence) {
        // The client's command had number 0, so the answer starts at 1. The three packets leave
        // the sequence at 4, where the caller goes on with its rows.
        sequence = 1;
        return send(channel, sequence++, "\x01") && send(channel, sequence++, column("v")) &&
               send(channel, sequence++, eof());
    }
    bool oneRow(Channel& channel, const std::string& value) {
        uint8_t sequence = 1;
        return header(channel, sequence) && send(channel, sequence++, lenenc(value)) && send(channel, sequence++, eof());
    }

    // The auth data and the method a handshake response names.
    struct Response {
        uint32_t capabilities = 0;
        std::string data, method;
    };
    // Skips the 32 fixed bytes and the user name up to its zero byte, then takes a length byte
    // with the auth data, the database if the client announced one, and the method. A request for
    // TLS is just the 32 bytes and comes back with capabilities only.
    static Response parseResponse(const std::string& p) {
        Response r;
        if (p.size() < 32) return r;
        r.capabilities = static_cast<uint8_t>(p[0]) | static_cast<uint8_t>(p[1]) << 8 |
                         static_cast<uint8_t>(p[2]) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(p[3])) << 24;
        size_t at = p.find('\0', 32);
        if (at == std::string::npos) return r;
        ++at;
        if (at >= p.size()) return r;
        const size_t length = static_cast<uint8_t>(p[at++]);
        r.data = p.substr(at, length);
        at += length;
        // If the database name has no end, find gives npos and adding 1 wraps to 0. The test for
        // at > 0 in the next line catches that, and the method stays empty.
        if (r.capabilities & connectWithDb) at = p.find('\0', at) + 1;
        if (at > 0 && at < p.size()) r.method = p.substr(at, p.find('\0', at) - at);
        return r;
    }

    void serve() {
        while (!stop_) {
            pollfd p{listener_, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            Channel channel;
            channel.fd = accept(listener_, nullptr, nullptr);
            if (channel.fd < 0) continue;
            play(channel);
            // Reached however play ended, a failed TLS handshake included, so play may return
            // anywhere without cleaning up.
            if (channel.tls) {
                SSL_shutdown(channel.tls);
                SSL_free(channel.tls);
            }
            close(channel.fd);
        }
    }

    void play(Channel& channel) {
        // Reading on keeps the connection open without an answer. Returning at once would close
        // it, and the client would see a hang-up instead of silence.
        if (setup_.part == Part::silentAfterAccept) {
            std::string ignored;
            while (readPacket(channel, ignored)) {
            }
            return;
        }
        uint32_t capabilities = longPassword | longFlag | connectWithDb | protocol41 | transactions |
                                secureConnection | multiResults | pluginAuth;
        if (tls_) capabilities |= ssl;
        // The capabilities travel as two separate halves of 16 bits. The 21 counts the 20 nonce
        // bytes and the zero byte after them. The zero bytes are added as single characters,
        // because a literal would end at them.
        const std::string greeting = "\x0a" + std::string("8.0.99-zev-peer") + '\0' + le(7, 4) + nonce_.substr(0, 8) +
                                     '\0' + le(capabilities & 0xffff, 2) + "\x2d" + le(2, 2) +
                                     le(capabilities >> 16, 2) + static_cast<char>(21) + std::string(10, '\0') +
                                     nonce_.substr(8) + '\0' + setup_.method + '\0';
        if (!send(channel, 0, greeting)) return;
        std::string payload;
        if (!readPacket(channel, payload)) return;
        if (setup_.part == Part::silentAfterGreeting) {
            while (readPacket(channel, payload)) {
            }
            return;
        }
        // The greeting was 0 and the response 1, so the next packet is 2. With TLS the client's
        // request takes number 1 and the real response 2, hence the 3 below.
        uint8_t sequence = 2;
        Response response = parseResponse(payload);
        if (payload.size() == 32 && (response.capabilities & ssl) && tls_) {
            channel.tls = SSL_new(tls_);
            SSL_set_fd(channel.tls, channel.fd);
            if (SSL_accept(channel.tls) != 1) return;
            if (!readPacket(channel, payload)) return;
            response = parseResponse(payload);
            sequence = 3;
        }
        // The client answered with another method, so it is told to switch and gets the nonce
        // again. Its next packet is the auth data alone, without the fields of a handshake
        // response, and takes up a sequence number.
        if (response.method != setup_.method) {
            if (!send(channel, sequence++, "\xfe" + setup_.method + '\0' + nonce_ + '\0')) return;
            if (!readPacket(channel, payload)) return;
            response.data = payload;
            ++sequence;
        }
        if (setup_.method == "caching_sha2_password") {
            const std::string hashed = sha256("secret");
            // The scramble is SHA-256 of the password, XORed with SHA-256 over the twice-hashed
            // password and the nonce. Only the caching method is checked; with
            // mysql_native_password whatever data came is accepted.
            std::string expected = sha256(sha256(hashed) + nonce_);
            for (size_t i = 0; i < expected.size(); ++i) expected[i] = static_cast<char>(expected[i] ^ hashed[i]);
            if (setup_.cachingAnswer == 3) {
                if (response.data != expected) {
                    send(channel, sequence, failure("Access denied: wrong scramble"));
                    return;
                }
                if (!send(channel, sequence++, "\x01\x03")) return;
            } else {
                if (!send(channel, sequence++, "\x01\x04")) return;
                if (!readPacket(channel, payload)) return;
                ++sequence;
                // The full log-in carries the password in the clear with a zero byte after it. It
                // then stands in received_, where a test can look for it.
                if (payload != std::string("secret") + '\0') {
                    send(channel, sequence, failure("Access denied: no password"));
                    return;
                }
            }
        }
        if (!send(channel, sequence, ok())) return;
        bool probed = false;
        while (readPacket(channel, payload)) {
            if (payload.empty() || payload[0] == 0x01) return;  // COM_QUIT
            // The first command after the log-in is taken as the probe, whatever it says, and gets
            // its row in every role that comes this far. The role starts with the second command.
            if (!probed) {
                probed = true;
                loggedIn_ = true;
                if (!oneRow(channel, "Hello World!")) return;
                continue;
            }
            switch (setup_.part) {
            case Part::silentAfterLogin:
                while (readPacket(channel, payload)) {
                }
                return;
            case Part::answers:
                if (!oneRow(channel, "answer")) return;
                break;
            case Part::endlessRows:
            case Part::endlessEmptyRows: {
                if (!header(channel, sequence)) return;
                const std::string row = lenenc(std::string(setup_.part == Part::endlessRows ? 200 : 0, 'r'));
                // The sequence is one byte and wraps from 255 to 0, as the protocol expects. The
                // loop ends when the client hangs up, a write fails or the peer is stopped.
                while (writable(channel) && send(channel, sequence++, row)) {
                }
                return;
            }
            case Part::cutRows:
                if (!header(channel, sequence)) return;
                // No packet marks the end of the rows; the return makes serve close the connection
                // in the middle of the result.
                for (int i = 0; i < 3; ++i) send(channel, sequence++, lenenc("row"));
                return;
            case Part::hugeField:
                if (!header(channel, sequence)) return;
                // The byte fe announces a length of eight bytes, here 2^40, but the whole packet
                // is 12 bytes long: 1 + 8 + 3. The connection stays open, so the client has to
                // notice the false length itself.
                send(channel, sequence++, "\xfe" + le(uint64_t{1} << 40, 8) + "abc");
                send(channel, sequence++, eof());
                break;
            // Both roles returned before the log-in was answered; with these labels the switch
            // names every value of Part.
            case Part::silentAfterAccept:
            case Part::silentAfterGreeting: return;
            }
        }
    }
};

}  // namespace zevtest
