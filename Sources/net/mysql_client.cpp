#include "net/mysql_client.h"

#include <dlfcn.h>
#include <mysql.h>
#include <mysql/plugin_auth.h>
#include <errmsg.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdarg>
#include <functional>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string_view>

#include "ZEV_Crypto/digests.h"
#include "common/console_output.h"
#include "common/text_room.h"

namespace {

constexpr unsigned binaryCharset = 63;

bool isIntegerType(int type) {
    switch (type) {
    case MYSQL_TYPE_TINY: case MYSQL_TYPE_SHORT: case MYSQL_TYPE_LONG: case MYSQL_TYPE_LONGLONG:
    case MYSQL_TYPE_INT24: case MYSQL_TYPE_YEAR:
        return true;
    default:
        return false;
    }
}

bool isStringType(int type) {
    switch (type) {
    case MYSQL_TYPE_VARCHAR: case MYSQL_TYPE_VAR_STRING: case MYSQL_TYPE_STRING: case MYSQL_TYPE_TINY_BLOB:
    case MYSQL_TYPE_MEDIUM_BLOB: case MYSQL_TYPE_LONG_BLOB: case MYSQL_TYPE_BLOB: case MYSQL_TYPE_GEOMETRY:
        return true;
    default:
        return false;
    }
}

// Binary columns are told by their character set: the BINARY flag is also set by "_bin" collations.
bool isBinaryColumn(const MySqlColumn& column) {
    return isStringType(column.type) && column.charset == binaryCharset;
}

std::string integerText(const MySqlColumn& column, std::string_view received) {
    char buffer[32];
    std::to_chars_result written{};
    if (column.flags & UNSIGNED_FLAG) {
        uint64_t value = 0;
        const auto parsed = std::from_chars(received.data(), received.data() + received.size(), value);
        if (parsed.ec != std::errc()) return std::string(received);
        written = std::to_chars(buffer, buffer + sizeof buffer, value);
    } else {
        int64_t value = 0;
        const auto parsed = std::from_chars(received.data(), received.data() + received.size(), value);
        if (parsed.ec != std::errc()) return std::string(received);
        written = std::to_chars(buffer, buffer + sizeof buffer, value);
    }
    return std::string(buffer, written.ptr);
}

// BIT values come as big-endian bytes.
std::string bitText(std::string_view received) {
    uint64_t value = 0;
    for (unsigned char byte : received) value = value << 8 | byte;
    return std::to_string(value);
}

// Six significant digits when they read back as the same value of the column's type, else the shortest
// text that does.
template <class Number>
std::string floatingText(std::string_view received) {
    Number value{};
    const auto parsed = std::from_chars(received.data(), received.data() + received.size(), value);
    if (parsed.ec != std::errc()) return std::string(received);
    char buffer[64];
    auto written = std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(value),
                                 std::chars_format::general, 6);
    Number readBack{};
    std::from_chars(buffer, written.ptr, readBack);
    if (readBack == value) return std::string(buffer, written.ptr);
    written = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, written.ptr);
}

// "h..:mm:ss" or "yyyy-mm-dd hh:mm:ss" with any fraction, written with exactly six fraction digits.
std::string withMicroseconds(std::string_view received) {
    const size_t point = received.find('.');
    std::string whole(received.substr(0, point));
    std::string fraction(point == std::string::npos ? std::string_view() : received.substr(point + 1));
    fraction.resize(6, '0');
    return whole + "." + fraction;
}

std::string timeText(std::string_view received) {
    std::string text = withMicroseconds(received);
    const bool negative = !text.empty() && text[0] == '-';
    if (negative) text.erase(0, 1);
    const size_t colon = text.find(':');
    if (colon == 1) text.insert(0, 1, '0');
    return (negative ? "-" : "") + text;
}

// The length of the text appendBinaryText writes for that many bytes.
size_t binaryTextSize(size_t bytes) { return bytes == 0 ? 2 : 6 * bytes + 2; }

// Appends "{ 0x61, 0x62 }" for the bytes ab, "{}" for none: written in place, since a blob's text is six
// times its size.
void appendBinaryText(std::string& text, std::string_view bytes) {
    if (bytes.empty()) {
        text += "{}";
        return;
    }
    static constexpr char digits[] = "0123456789abcdef";
    const size_t at = text.size();
    text.resize(at + binaryTextSize(bytes.size()));
    char* out = text.data() + at;
    *out++ = '{';
    *out++ = ' ';
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i) {
            *out++ = ',';
            *out++ = ' ';
        }
        const auto byte = static_cast<unsigned char>(bytes[i]);
        *out++ = '0';
        *out++ = 'x';
        *out++ = digits[byte >> 4];
        *out++ = digits[byte & 15];
    }
    *out++ = ' ';
    *out = '}';
}

// Text columns and the kinds without a form of their own (DECIMAL, JSON, ENUM ...): the bytes as received.
bool writtenAsReceived(const MySqlColumn& column) {
    if (isIntegerType(column.type)) return false;
    switch (column.type) {
    case MYSQL_TYPE_BIT: case MYSQL_TYPE_FLOAT: case MYSQL_TYPE_DOUBLE: case MYSQL_TYPE_DATETIME:
    case MYSQL_TYPE_TIMESTAMP: case MYSQL_TYPE_DATETIME2: case MYSQL_TYPE_TIMESTAMP2: case MYSQL_TYPE_TIME:
    case MYSQL_TYPE_TIME2:
        return false;
    default:
        return !isBinaryColumn(column);
    }
}

// The client library's own errors: 2000 to 2999, and 5000 to 5999 for those MariaDB's library added.
bool isClientError(unsigned code) { return (code >= 2000 && code < 3000) || (code >= 5000 && code < 6000); }

std::string errorCodeText(unsigned code) {
    return (isClientError(code) ? "mysql.client:" : "mysql.common-server:") + std::to_string(code);
}

struct StatementFailure {
    std::string code;
    std::string diagnostics;
    std::string message;  // the library's text, client errors included
};

StatementFailure failureOf(st_mysql* session) {
    const unsigned code = mysql_errno(session);
    StatementFailure failure{errorCodeText(code), {}, mysql_error(session)};
    if (!isClientError(code)) failure.diagnostics = failure.message;
    return failure;
}

// Takes one row of a result (its fields, null for NULL, and their lengths); false when the row would pass
// the bound of what it builds.
using MySqlRowSink = std::function<bool(const std::vector<MySqlColumn>&, MYSQL_ROW, const unsigned long*)>;

std::vector<MySqlColumn> columnsOf(MYSQL_RES* result) {
    std::vector<MySqlColumn> columns;
    const unsigned count = mysql_num_fields(result);
    const MYSQL_FIELD* fields = mysql_fetch_fields(result);
    columns.reserve(count);
    for (unsigned i = 0; i < count; ++i)
        columns.push_back(MySqlColumn{std::string(fields[i].name, fields[i].name_length),
                                      static_cast<int>(fields[i].type), fields[i].flags, fields[i].charsetnr,
                                      fields[i].decimals});
    return columns;
}

// A dropped connection: statements on it fail as on one that never connected.
void dropSession(MySqlConnection& connection) {
    if (connection.session) mysql_close(connection.session);
    connection.session = nullptr;
    connection.connected = false;
    connection.connectError = CR_SERVER_GONE_ERROR;
}

// Ends a statement whose rows were not all read: the rest is not waited for (a server may send rows without
// end), so the connection is shut and dropped.
void cutStatement(MySqlConnection& connection, MYSQL_RES* result) {
    const int socket = static_cast<int>(mysql_get_socket(connection.session));
    if (socket >= 0) shutdown(socket, SHUT_RDWR);
    if (result) mysql_free_result(result);
    dropSession(connection);
}

const StatementFailure tooLarge{"Result too large", {}, "Result too large"};

// The library reads a field's 8-byte length as its low 32 bits: a field that claims 2^40 bytes comes out as
// one of 0 bytes, and the rest of the row is dropped. This walks the row packet again (it stays in the
// library's buffer until the next row is read) and refuses a row whose 8-byte lengths differ from the lengths
// the library gave. Only the length bytes in front of each field's data are read; the first byte of every
// prefix but the first is overwritten by the library (it ends the field before).
bool rowIsWhole(const st_mysql* session, MYSQL_ROW row, const unsigned long* lengths, unsigned count) {
    const unsigned char* at = session->net.read_pos;
    if (at == nullptr) return count == 0;
    for (unsigned j = 0; j < count; ++j) {
        if (row[j] == nullptr) {
            ++at;  // the NULL mark
            continue;
        }
        const auto* data = reinterpret_cast<const unsigned char*>(row[j]);
        if (data <= at) return false;
        const size_t prefix = static_cast<size_t>(data - at);
        if (prefix != 1 && prefix != 3 && prefix != 4 && prefix != 9) return false;
        if (prefix == 9) {
            uint64_t length = 0;
            for (size_t i = 8; i > 0; --i) length = length << 8 | at[i];
            if (length != lengths[j]) return false;
        }
        at = data + lengths[j];
    }
    return true;
}

// Reads the rows of a result one at a time (the library keeps none of them) and hands each to the sink,
// which answers false when it cannot take it within its bound. False when not every row arrived: a read
// that failed (a lost connection, a malformed row) or a sink that refused; the failure says which, and the
// connection is then dropped.
bool readRows(MySqlConnection& connection, MYSQL_RES* result, const std::vector<MySqlColumn>& columns,
              const MySqlRowSink& sink, size_t limit, int64_t& rowCount, StatementFailure& failure) {
    st_mysql* session = connection.session;
    const unsigned count = static_cast<unsigned>(columns.size());
    while (MYSQL_ROW row = mysql_fetch_row(result)) {
        const unsigned long* lengths = mysql_fetch_lengths(result);
        if (lengths == nullptr || mysql_num_fields(result) != count) break;
        if (!rowIsWhole(session, row, lengths, count)) {
            failure = {errorCodeText(CR_MALFORMED_PACKET), {}, "Malformed packet"};
            cutStatement(connection, result);
            return false;
        }
        // Every row counts at least a byte, so that rows of empty fields without end are stopped too.
        if (static_cast<uint64_t>(rowCount) >= limit || !sink(columns, row, lengths)) {
            failure = tooLarge;
            cutStatement(connection, result);
            return false;
        }
        ++rowCount;
    }
    if (mysql_errno(session) != 0 || !mysql_eof(result)) {
        failure = failureOf(session);
        if (failure.code == errorCodeText(0)) failure = {errorCodeText(CR_SERVER_LOST), {}, "Lost connection"};
        cutStatement(connection, result);
        return false;
    }
    mysql_free_result(result);
    return true;
}

// Runs one statement with the text protocol and gives the rows of its first result to the sink; the further
// results of a CALL are read and dropped (within the same bound), so the next statement finds the
// connection ready.
bool runStatement(MySqlConnection& connection, const std::string& sql, std::vector<MySqlColumn>& columns,
                  const MySqlRowSink& sink, size_t limit, int64_t& rowCount, StatementFailure& failure) {
    st_mysql* session = connection.session;
    rowCount = 0;
    if (!connection.connected || session == nullptr) {
        failure = {errorCodeText(connection.connectError ? connection.connectError : CR_SERVER_GONE_ERROR), {},
                   "not connected"};
        return false;
    }
    if (mysql_real_query(session, sql.data(), sql.size()) != 0) {
        failure = failureOf(session);
        return false;
    }
    MYSQL_RES* result = mysql_use_result(session);
    if (result == nullptr && mysql_field_count(session) != 0) {
        failure = failureOf(session);
        return false;
    }
    if (result) {
        columns = columnsOf(result);
        if (!readRows(connection, result, columns, sink, limit, rowCount, failure)) return false;
    }
    size_t dropped = 0;
    const MySqlRowSink discard = [&](const std::vector<MySqlColumn>& further, MYSQL_ROW, const unsigned long* lengths) {
        dropped += further.size();
        for (size_t j = 0; j < further.size(); ++j) dropped += lengths[j];
        return dropped <= limit;
    };
    for (;;) {
        const int next = mysql_next_result(session);
        if (next < 0) break;
        if (next > 0) {
            failure = failureOf(session);
            return false;
        }
        if (MYSQL_RES* further = mysql_use_result(session)) {
            int64_t furtherRows = 0;
            if (!readRows(connection, further, columnsOf(further), discard, limit, furtherRows, failure)) return false;
        }
    }
    return true;
}

std::string failureText(const StatementFailure& failure) {
    return "ERROR: " + failure.code + "\n" + "Server diagnostics: " + failure.diagnostics + "\n";
}

void logFailure(const StatementFailure& failure, const std::string& sql) {
    consoleOutput << "ERROR: " << failure.code << "\n"
                  << "Server diagnostics: " << failure.diagnostics << "\nIn SQL: \n"
                  << sql << "\n"
                  << std::flush;
}

// The port text as a TCP port: digits, or a service name; "3306" stands for an empty text.
bool resolvePort(const std::string& text, unsigned& port) {
    if (!text.empty() && text.find_first_not_of("0123456789") == std::string::npos) {
        unsigned value = 0;
        const auto parsed = std::from_chars(text.data(), text.data() + text.size(), value);
        if (parsed.ec != std::errc() || value > 65535) return false;
        port = value;
        return true;
    }
    const servent* service = getservbyname(text.c_str(), "tcp");
    if (service == nullptr) return false;
    port = ntohs(static_cast<uint16_t>(service->s_port));
    return true;
}

// A dead peer ends a blocked statement after about two minutes instead of never.
void keepAlive(st_mysql* session) {
    const int socket = static_cast<int>(mysql_get_socket(session));
    if (socket < 0) return;
    int on = 1, idle = 60, interval = 10, count = 6;
    setsockopt(socket, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    setsockopt(socket, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    setsockopt(socket, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    setsockopt(socket, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
}

bool caConfigured() {
    const char* ca = std::getenv("ZEV_MYSQL_CA");
    return ca != nullptr && *ca != '\0';
}

// TLS whose certificate was checked against the configured CA: the only channel the password itself may
// travel on.
bool verifiedTls(st_mysql* session) {
    if (mysql_get_ssl_cipher(session) == nullptr) return false;
    my_bool verify = 0;
    if (mysql_get_optionv(session, MYSQL_OPT_SSL_VERIFY_SERVER_CERT, &verify) != 0) return false;
    return verify != 0 && caConfigured();
}

constexpr size_t nonceLength = 20;

// caching_sha2_password, in place of the library's plug-in, which sends the password itself whenever the
// server asks for the full log-in. The scramble (the server's cache knows the account) is answered on any
// connection; the full log-in only inside TLS checked against ZEV_MYSQL_CA. Elsewhere it is refused, so that
// neither the server nor anyone between reads the password.
int cachingSha2Authenticate(MYSQL_PLUGIN_VIO* vio, st_mysql* session) {
    unsigned char* packet = nullptr;
    int length = vio->read_packet(vio, &packet);
    if (length < 0) return CR_ERROR;
    if (static_cast<size_t>(length) < nonceLength) return CR_SERVER_HANDSHAKE_ERR;
    const std::string nonce(reinterpret_cast<const char*>(packet), nonceLength);
    const std::string password = session->passwd ? session->passwd : "";
    if (password.empty()) {
        static const unsigned char none = 0;
        return vio->write_packet(vio, &none, 1) ? CR_ERROR : CR_OK;
    }
    const std::string hashed = digestBytes(2, password);  // SHA-256
    std::string scramble = digestBytes(2, digestBytes(2, hashed) + nonce);
    for (size_t i = 0; i < scramble.size(); ++i) scramble[i] = static_cast<char>(scramble[i] ^ hashed[i]);
    if (vio->write_packet(vio, reinterpret_cast<const unsigned char*>(scramble.data()),
                          static_cast<int>(scramble.size())))
        return CR_ERROR;
    length = vio->read_packet(vio, &packet);
    if (length < 0) return CR_ERROR;
    if (length == 2 && packet[0] == 1) {  // the more-data marker, when the library leaves it on
        ++packet;
        length = 1;
    }
    if (length >= 1 && packet[0] == 0) return CR_OK_HANDSHAKE_COMPLETE;  // already the OK packet
    if (length != 1) return CR_SERVER_HANDSHAKE_ERR;
    if (packet[0] == 3) return CR_OK;  // the scramble was accepted; the OK packet follows
    if (packet[0] != 4) return CR_SERVER_HANDSHAKE_ERR;
    if (!verifiedTls(session)) {
        SET_CLIENT_ERROR(session, CR_AUTH_PLUGIN_ERR, "HY000",
                         "Authentication requires a secure connection: the server asked for the password itself "
                         "(caching_sha2_password full authentication), which is sent only over TLS checked "
                         "against ZEV_MYSQL_CA");
        return CR_ERROR;
    }
    return vio->write_packet(vio, reinterpret_cast<const unsigned char*>(password.c_str()),
                             static_cast<int>(password.size() + 1))
               ? CR_ERROR
               : CR_OK;
}

// The library's record of a client authentication plug-in (type 2, interface 1.0). Its own header cannot be
// included: it names a header the package does not ship.
struct AuthenticationPlugin {
    int type;
    unsigned interfaceVersion;
    const char* name;
    const char* author;
    const char* description;
    unsigned version[3];
    const char* license;
    void* api;
    int (*init)(char*, size_t, int, va_list);
    int (*deinit)();
    int (*options)(const char*, const void*);
    int (*authenticate)(MYSQL_PLUGIN_VIO*, st_mysql*);
};

AuthenticationPlugin cachingSha2Plugin = {
    2,
    0x0100,
    "caching_sha2_password",
    "ZEV",
    "caching_sha2_password without sending the password in the clear",
    {1, 0, 0},
    "LGPL",
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    cachingSha2Authenticate,
};

// Registers the plug-in above once, before any connection could load the library's own; when that fails,
// connections allow the native log-in only.
bool ownCachingSha2(st_mysql* session) {
    static const bool registered =
        mysql_client_register_plugin(session, reinterpret_cast<st_mysql_client_plugin*>(&cachingSha2Plugin)) !=
        nullptr;
    return registered;
}

void setSessionOptions(st_mysql* session) {
    const unsigned protocol = MYSQL_PROTOCOL_TCP;  // also for "localhost", never the local socket
    mysql_optionsv(session, MYSQL_OPT_PROTOCOL, &protocol);
    mysql_optionsv(session, MYSQL_SET_CHARSET_NAME, "utf8mb4");
    const unsigned localInfile = 0;
    mysql_optionsv(session, MYSQL_OPT_LOCAL_INFILE, &localInfile);
    mysql_optionsv(session, MARIADB_OPT_RESTRICTED_AUTH,
                   ownCachingSha2(session) ? "mysql_native_password,caching_sha2_password" : "mysql_native_password");
    mysql_optionsv(session, MYSQL_OPT_NONBLOCK, 0);  // for connectWithin; statements block as usual
    const MySqlTimeouts& bounds = mysqlTimeouts();
    mysql_optionsv(session, MYSQL_OPT_CONNECT_TIMEOUT, &bounds.connectSeconds);
    mysql_optionsv(session, MYSQL_OPT_READ_TIMEOUT, &bounds.ioSeconds);
    mysql_optionsv(session, MYSQL_OPT_WRITE_TIMEOUT, &bounds.ioSeconds);
    if (caConfigured()) {
        const my_bool on = 1;
        mysql_optionsv(session, MYSQL_OPT_SSL_CA, std::getenv("ZEV_MYSQL_CA"));
        mysql_optionsv(session, MYSQL_OPT_SSL_ENFORCE, &on);
        mysql_optionsv(session, MYSQL_OPT_SSL_VERIFY_SERVER_CERT, &on);
    } else {
        // TLS when the server offers it, without verification: servers make their own certificates.
        mysql_ssl_set(session, nullptr, nullptr, nullptr, nullptr, nullptr);
        const my_bool off = 0;
        mysql_optionsv(session, MYSQL_OPT_SSL_VERIFY_SERVER_CERT, &off);
    }
}

// Connects within `seconds` as a whole: the TCP connect, TLS and the log-in exchange. The library bounds only
// each wait on its own, so the connect runs without blocking and this loop keeps the deadline; when it passes,
// the socket is shut and the library ends the connect with its lost-connection error.
bool connectWithin(st_mysql* session, const char* host, const char* user, const char* password, const char* database,
                   unsigned port, unsigned seconds) {
    st_mysql* connected = nullptr;
    int status = mysql_real_connect_start(&connected, session, host, user, password, database, port, nullptr, 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    bool shut = false;
    while (status != 0) {
        const int socket = static_cast<int>(mysql_get_socket(session));
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        int wait = shut ? 100 : static_cast<int>(std::max<int64_t>(0, left.count()));
        if (status & MYSQL_WAIT_TIMEOUT) wait = std::min<int>(wait, static_cast<int>(mysql_get_timeout_value_ms(session)));
        pollfd ready{socket, 0, 0};
        if (status & MYSQL_WAIT_READ) ready.events |= POLLIN;
        if (status & MYSQL_WAIT_WRITE) ready.events |= POLLOUT;
        if (status & MYSQL_WAIT_EXCEPT) ready.events |= POLLPRI;
        const int count = poll(&ready, socket >= 0 ? 1 : 0, wait);
        int event = 0;
        if (count > 0) {
            if (ready.revents & (POLLIN | POLLERR | POLLHUP)) event |= MYSQL_WAIT_READ;
            if (ready.revents & (POLLOUT | POLLERR | POLLHUP)) event |= MYSQL_WAIT_WRITE;
            if (ready.revents & POLLPRI) event |= MYSQL_WAIT_EXCEPT;
            event &= status;
        } else if (count == 0 && !shut && std::chrono::steady_clock::now() >= deadline) {
            if (socket >= 0) shutdown(socket, SHUT_RDWR);
            shut = true;
            continue;  // the shut socket turns ready, and the library sees the end
        } else if (count == 0 && (status & MYSQL_WAIT_TIMEOUT)) {
            event = MYSQL_WAIT_TIMEOUT;
        }
        if (event == 0) continue;
        status = mysql_real_connect_cont(&connected, session, event);
    }
    return connected != nullptr;
}

// Connections live until the process ends, in this module's memory. Once one is made the module is pinned,
// so that a host that unloads the plug-in neither unmaps live connections nor leaves them unreachable.
void pinThisModule() {
    static bool pinned = false;
    if (pinned) return;
    pinned = true;
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&pinThisModule), &info) != 0 && info.dli_fname != nullptr)
        dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

template <class Table>
size_t lowestFreeSlot(Table& table) {
    size_t slot = 0;
    while (slot < table.size() && table[slot]) ++slot;
    if (slot == table.size()) table.emplace_back();
    return slot;
}

}  // namespace

MySqlConnection::MySqlConnection(std::string host_, std::string port_, std::string user_, std::string password_,
                                 std::string database_)
    : host(std::move(host_)), port(port_.empty() ? "3306" : std::move(port_)), user(std::move(user_)),
      password(std::move(password_)), database(std::move(database_)) {}

MySqlConnection::~MySqlConnection() {
    if (session) mysql_close(session);
}

namespace {

// Made on first use and never freed. Handle checks only read them: a table made before the module is pinned
// would be lost when the host unloads the plug-in.
std::vector<std::unique_ptr<MySqlConnection>>* connectionTable = nullptr;
std::vector<std::unique_ptr<MySqlResultSet>>* resultSetTable = nullptr;

template <class Row>
size_t madeTableSize(const std::vector<Row>* table) {
    return table == nullptr ? 0 : table->size();
}

}  // namespace

std::vector<std::unique_ptr<MySqlConnection>>& mysqlConnections() {
    if (connectionTable == nullptr) connectionTable = new std::vector<std::unique_ptr<MySqlConnection>>();
    return *connectionTable;
}

std::vector<std::unique_ptr<MySqlResultSet>>& mysqlResultSets() {
    if (resultSetTable == nullptr) resultSetTable = new std::vector<std::unique_ptr<MySqlResultSet>>();
    return *resultSetTable;
}

void mysqlConnect(MySqlConnection& connection) {
    unsigned port = 0;
    if (!resolvePort(connection.port, port)) {
        connection.connectError = CR_CONN_HOST_ERROR;
        std::cerr << "Error(Connect): Service not found: " << connection.port << std::endl;
        return;
    }
    connection.session = mysql_init(nullptr);
    if (connection.session == nullptr) throw std::bad_alloc();
    setSessionOptions(connection.session);
    if (!connectWithin(connection.session, connection.host.c_str(), connection.user.c_str(),
                       connection.password.c_str(), connection.database.empty() ? nullptr : connection.database.c_str(),
                       port, mysqlTimeouts().connectSeconds)) {
        connection.connectError = mysql_errno(connection.session);
        std::cerr << "Error(Connect): " << mysql_error(connection.session) << std::endl;
        return;
    }
    connection.connected = true;
    keepAlive(connection.session);
    std::vector<MySqlColumn> columns;
    int64_t rows = 0;
    StatementFailure failure;
    size_t seen = 0;
    const MySqlRowSink discard = [&seen](const std::vector<MySqlColumn>&, MYSQL_ROW, const unsigned long*) {
        return ++seen <= 16;
    };
    if (!runStatement(connection, "SELECT 'Hello World!'", columns, discard, 1024, rows, failure))
        throw std::runtime_error(failure.message);
    connection.active = true;
}

int32_t openMySqlConnection(const std::string& host, const std::string& port, const std::string& user,
                            const std::string& password, const std::string& database) {
    pinThisModule();
    auto& table = mysqlConnections();
    const size_t slot = lowestFreeSlot(table);
    table[slot] = std::make_unique<MySqlConnection>(host, port, user, password, database);
    try {
        mysqlConnect(*table[slot]);
    } catch (...) {
        table[slot].reset();  // the handle was never handed out
        throw;
    }
    table[slot]->slotIndex = static_cast<int32_t>(slot);
    return static_cast<int32_t>(slot);
}

MySqlConnection& mysqlConnectionOf(int32_t handle) {
    if (handle < 0 || static_cast<size_t>(handle) >= madeTableSize(connectionTable))
        throw std::invalid_argument("mySQL ident id is not valid:" + std::to_string(handle));
    auto& table = *connectionTable;
    if (!table[static_cast<size_t>(handle)])
        throw std::invalid_argument("mySQL ident id is not active:" + std::to_string(handle));
    return *table[static_cast<size_t>(handle)];
}

MySqlConnection& activeMySqlConnectionOf(int32_t handle) {
    if (handle < 0 || static_cast<size_t>(handle) >= madeTableSize(connectionTable))
        throw std::invalid_argument("MySQL connection id is not valid:" + std::to_string(handle));
    MySqlConnection* connection = (*connectionTable)[static_cast<size_t>(handle)].get();
    if (connection == nullptr || !connection->active)
        throw std::invalid_argument("NySQL connection id is not active:" + std::to_string(handle));
    return *connection;
}

void closeMySqlConnection(int32_t handle) {
    mysqlConnectionOf(handle);
    mysqlConnections()[static_cast<size_t>(handle)].reset();
}

bool mysqlBackslashEscapes(const MySqlConnection& connection) {
    return !connection.connected || connection.session == nullptr ||
           (connection.session->server_status & SERVER_STATUS_NO_BACKSLASH_ESCAPES) == 0;
}

MySqlServerKind mysqlServerKind(const MySqlConnection& connection) {
    if (!connection.connected || connection.session == nullptr) return MySqlServerKind::unknown;
    return mariadb_connection(connection.session) ? MySqlServerKind::mariaDb : MySqlServerKind::mySql;
}

std::string mysqlEscapedText(MySqlConnection& connection, const std::string& text) {
    if (!connection.connected || connection.session == nullptr) return backslashEscapedSql(text);
    std::string escaped(text.size() * 2 + 1, '\0');
    const unsigned long length =
        mysql_real_escape_string(connection.session, escaped.data(), text.data(), text.size());
    escaped.resize(length);
    return escaped;
}

MySqlTimeouts& mysqlTimeouts() {
    static MySqlTimeouts bounds;
    return bounds;
}

namespace {

// The text of a field of the kinds that are neither written as received nor binary (numbers, dates and
// times): a few bytes, converted apart.
std::string convertedFieldText(const MySqlColumn& column, std::string_view received) {
    if (isIntegerType(column.type)) return integerText(column, received);
    switch (column.type) {
    case MYSQL_TYPE_BIT: return bitText(received);
    case MYSQL_TYPE_FLOAT: return floatingText<float>(received);
    case MYSQL_TYPE_DOUBLE: return floatingText<double>(received);
    case MYSQL_TYPE_DATETIME:
    case MYSQL_TYPE_TIMESTAMP:
    case MYSQL_TYPE_DATETIME2:
    case MYSQL_TYPE_TIMESTAMP2: return withMicroseconds(received);
    case MYSQL_TYPE_TIME:
    case MYSQL_TYPE_TIME2: return timeText(received);
    default: return std::string(received);
    }
}

// Appends the text of a field that is not NULL; the received bytes are read where they lie.
void appendFieldText(std::string& text, const MySqlColumn& column, std::string_view received) {
    if (writtenAsReceived(column)) text.append(received);
    else if (isBinaryColumn(column)) appendBinaryText(text, received);
    else text += convertedFieldText(column, received);
}

}  // namespace

std::string mysqlFieldText(const MySqlColumn& column, const std::optional<std::string>& field) {
    std::string text;
    if (field) appendFieldText(text, column, *field);
    return text;
}

namespace {

// What a stored field costs beside its bytes, and a stored row beside its fields.
constexpr size_t storedFieldCost = sizeof(std::optional<std::string>);
constexpr size_t storedRowCost = sizeof(std::vector<std::optional<std::string>>);

std::optional<std::string> fieldOf(MYSQL_ROW row, const unsigned long* lengths, size_t j) {
    if (row[j] == nullptr) return std::nullopt;
    return std::string(row[j], lengths[j]);
}

// Appends the text of field j of the row (nothing for NULL) to `text` when the text stays within `limit`.
// Text and binary fields are written straight from the library's row; a binary field's text, six times its
// size, is measured before it is written. The other kinds are a few bytes.
bool appendBoundedFieldText(std::string& text, const MySqlColumn& column, MYSQL_ROW row,
                            const unsigned long* lengths, size_t j, size_t limit) {
    if (row[j] == nullptr) return true;
    const size_t room = limit - std::min(limit, text.size());
    if (lengths[j] > room) return false;
    const std::string_view received(row[j], lengths[j]);
    if (writtenAsReceived(column)) {
        makeRoomWithin(text, received.size(), limit);
        appendFieldText(text, column, received);
        return true;
    }
    if (isBinaryColumn(column)) {
        if (binaryTextSize(received.size()) > room) return false;
        makeRoomWithin(text, binaryTextSize(received.size()), limit);
        appendFieldText(text, column, received);
        return true;
    }
    const std::string piece = convertedFieldText(column, received);
    if (piece.size() > room) return false;
    makeRoomWithin(text, piece.size(), limit);
    text += piece;
    return true;
}

bool appendSeparator(std::string& text, const std::string& separator, size_t limit) {
    if (separator.size() > limit - std::min(limit, text.size())) return false;
    makeRoomWithin(text, separator.size(), limit);
    text += separator;
    return true;
}

}  // namespace

std::string mysqlExecute(MySqlConnection& connection, const SqlScope& scope, const std::string& statement,
                         size_t limit) {
    const std::string sql = preprocessSql(SqlDialect::mySql, scope, statement, connection.into,
                                          [&](const std::string& text) { return mysqlEscapedText(connection, text); },
                                          mysqlBackslashEscapes(connection), mysqlServerKind(connection));
    connection.rowCount = 0;
    std::vector<MySqlColumn> columns;
    StatementFailure failure;
    int64_t rows = 0;
    bool ok = false;
    if (connection.into.clause.empty()) {
        // The text is built as the rows come, in place: no copy of the whole result is kept beside it.
        std::string text;
        int64_t columnCount = connection.columnCount;
        const MySqlRowSink sink = [&](const std::vector<MySqlColumn>& of, MYSQL_ROW row, const unsigned long* lengths) {
            if (rows > 0 && !appendSeparator(text, connection.rowSeparator, limit)) return false;
            columnCount = static_cast<int64_t>(of.size());
            for (size_t j = 0; j < of.size(); ++j) {
                if (!appendBoundedFieldText(text, of[j], row, lengths, j, limit)) return false;
                if (of.size() != 1 && !appendSeparator(text, connection.columnSeparator, limit)) return false;
            }
            return true;
        };
        ok = runStatement(connection, sql, columns, sink, limit, rows, failure);
        if (ok) {
            connection.rowCount = rows;
            connection.columnCount = columnCount;
            return text;
        }
    } else {
        std::vector<std::vector<std::string>> texts;
        size_t held = 0;
        const MySqlRowSink sink = [&](const std::vector<MySqlColumn>& of, MYSQL_ROW row, const unsigned long* lengths) {
            std::vector<std::string>& rowTexts = texts.emplace_back();
            held += sizeof rowTexts;
            for (size_t j = 0; j < of.size(); ++j) {
                std::string one;
                if (!appendBoundedFieldText(one, of[j], row, lengths, j, limit - std::min(limit, held))) return false;
                held += one.size() + sizeof one;
                if (held > limit) return false;
                rowTexts.push_back(std::move(one));
            }
            return true;
        };
        ok = runStatement(connection, sql, columns, sink, limit, rows, failure);
        if (ok) {
            connection.rowCount = rows;
            bindSqlInto(SqlDialect::mySql, scope, connection.into, std::move(texts), connection.columnCount);
            return "OK";
        }
    }
    logFailure(failure, sql);
    return failureText(failure);
}

int32_t mysqlQuery(MySqlConnection& connection, const SqlScope& scope, const std::string& statement, size_t limit) {
    SqlIntoTexts ignored;  // mysql_query cuts an INTO clause and binds nothing
    const std::string sql = preprocessSql(SqlDialect::mySql, scope, statement, ignored,
                                          [&](const std::string& text) { return mysqlEscapedText(connection, text); },
                                          mysqlBackslashEscapes(connection), mysqlServerKind(connection));
    connection.into = ignored;
    auto& table = mysqlResultSets();
    size_t slot = 0;
    while (slot < table.size() && table[slot]->active) ++slot;
    if (slot == table.size()) table.push_back(std::make_unique<MySqlResultSet>());
    MySqlResultSet& resultSet = *table[slot];
    resultSet = MySqlResultSet{};  // a reused slot starts as a new result set: no counts of its last statement
    resultSet.active = true;
    resultSet.slotIndex = static_cast<int32_t>(slot);
    resultSet.connectionIndex = connection.slotIndex;
    resultSet.rows = {};
    StatementFailure failure;
    size_t held = 0;
    auto& stored = resultSet.rows.rows;
    const MySqlRowSink sink = [&](const std::vector<MySqlColumn>& of, MYSQL_ROW row, const unsigned long* lengths) {
        held += storedRowCost;
        for (size_t j = 0; j < of.size(); ++j) held += storedFieldCost + (row[j] ? lengths[j] : 0);
        if (held > limit) return false;
        std::vector<std::optional<std::string>>& copy = stored.emplace_back();
        copy.reserve(of.size());
        for (size_t j = 0; j < of.size(); ++j) copy.push_back(fieldOf(row, lengths, j));
        return true;
    };
    int64_t rows = 0;
    if (!runStatement(connection, sql, resultSet.rows.columns, sink, limit, rows, failure)) {
        logFailure(failure, sql);
        // The handle was never handed out: the slot is free for the next query.
        resultSet.active = false;
        resultSet.rows = {};
        throw std::runtime_error(failureText(failure));
    }
    resultSet.columnNames.clear();
    resultSet.rowCount = resultSet.rows.columns.empty() ? 0 : static_cast<int64_t>(resultSet.rows.rows.size());
    if (resultSet.rowCount > 0) {
        resultSet.columnCount = static_cast<int64_t>(resultSet.rows.columns.size());
        for (const MySqlColumn& column : resultSet.rows.columns) resultSet.columnNames.push_back(column.name);
    }
    resultSet.cursor = -1;
    return firstResultSetHandle + static_cast<int32_t>(slot);
}

MySqlResultSet& resultSetOf(int32_t handle) {
    if (handle < firstResultSetHandle)
        throw std::invalid_argument("Invalid result-set ID:" + std::to_string(handle));
    const auto index = static_cast<size_t>(handle - firstResultSetHandle);
    if (index >= madeTableSize(resultSetTable))
        throw std::invalid_argument("Result-set index out of range:" + std::to_string(handle));
    MySqlResultSet& resultSet = *(*resultSetTable)[index];
    if (!resultSet.active) throw std::invalid_argument("Result-set not active:" + std::to_string(handle));
    return resultSet;
}

std::vector<std::string> resultSetRowValues(MySqlResultSet& resultSet) {
    ++resultSet.cursor;
    if (resultSet.cursor < 0 || resultSet.cursor >= static_cast<int64_t>(resultSet.rows.rows.size()))
        throw std::out_of_range("rows_view::at");
    const auto& row = resultSet.rows.rows[static_cast<size_t>(resultSet.cursor)];
    std::vector<std::string> values;
    values.reserve(row.size());
    for (size_t j = 0; j < row.size(); ++j) {
        const MySqlColumn& column = resultSet.rows.columns[j];
        if (!row[j])
            values.emplace_back();
        else if (isStringType(column.type))
            values.push_back(*row[j]);  // text and binary columns give their bytes
        else
            values.push_back(mysqlFieldText(column, row[j]));
    }
    return values;
}

void releaseResultSet(int32_t handle) {
    MySqlResultSet& resultSet = resultSetOf(handle);
    resultSet.active = false;
    resultSet.rows = {};
    resultSet.columnNames.clear();
}
