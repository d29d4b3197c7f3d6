#include "net/mysql_client.h"

#include <dlfcn.h>
#include <mysql.h>
#include <errmsg.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <stdexcept>

#include "common/console_output.h"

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

std::string integerText(const MySqlColumn& column, const std::string& received) {
    char buffer[32];
    std::to_chars_result written{};
    if (column.flags & UNSIGNED_FLAG) {
        uint64_t value = 0;
        const auto parsed = std::from_chars(received.data(), received.data() + received.size(), value);
        if (parsed.ec != std::errc()) return received;
        written = std::to_chars(buffer, buffer + sizeof buffer, value);
    } else {
        int64_t value = 0;
        const auto parsed = std::from_chars(received.data(), received.data() + received.size(), value);
        if (parsed.ec != std::errc()) return received;
        written = std::to_chars(buffer, buffer + sizeof buffer, value);
    }
    return std::string(buffer, written.ptr);
}

// BIT values come as big-endian bytes.
std::string bitText(const std::string& received) {
    uint64_t value = 0;
    for (unsigned char byte : received) value = value << 8 | byte;
    return std::to_string(value);
}

// Six significant digits when they read back as the same value of the column's type, else the shortest
// text that does.
template <class Number>
std::string floatingText(const std::string& received) {
    Number value{};
    const auto parsed = std::from_chars(received.data(), received.data() + received.size(), value);
    if (parsed.ec != std::errc()) return received;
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
std::string withMicroseconds(const std::string& received) {
    const size_t point = received.find('.');
    std::string whole = received.substr(0, point);
    std::string fraction = point == std::string::npos ? std::string() : received.substr(point + 1);
    fraction.resize(6, '0');
    return whole + "." + fraction;
}

std::string timeText(const std::string& received) {
    std::string text = withMicroseconds(received);
    const bool negative = !text.empty() && text[0] == '-';
    if (negative) text.erase(0, 1);
    const size_t colon = text.find(':');
    if (colon == 1) text.insert(0, 1, '0');
    return (negative ? "-" : "") + text;
}

std::string binaryText(const std::string& bytes) {
    if (bytes.empty()) return "{}";
    std::string text = "{ ";
    char buffer[8];
    for (size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(buffer, sizeof buffer, "0x%02x", static_cast<unsigned char>(bytes[i]));
        if (i) text += ", ";
        text += buffer;
    }
    return text + " }";
}

// The client library's own errors: 2000 to 2999, and 5000 to 5999 for those MariaDB's library added.
bool isClientError(unsigned code) { return (code >= 2000 && code < 3000) || (code >= 5000 && code < 6000); }

std::string errorCodeText(unsigned code) {
    return (isClientError(code) ? "mysql.client:" : "mysql.common-server:") + std::to_string(code);
}

struct StatementFailure {
    std::string code;
    std::string diagnostics;
};

StatementFailure failureOf(st_mysql* session) {
    const unsigned code = mysql_errno(session);
    StatementFailure failure{errorCodeText(code), {}};
    if (!isClientError(code)) failure.diagnostics = mysql_error(session);
    return failure;
}

void copyResult(MYSQL_RES* result, MySqlRows& rows) {
    const unsigned count = mysql_num_fields(result);
    const MYSQL_FIELD* fields = mysql_fetch_fields(result);
    for (unsigned i = 0; i < count; ++i)
        rows.columns.push_back(MySqlColumn{std::string(fields[i].name, fields[i].name_length),
                                           static_cast<int>(fields[i].type), fields[i].flags,
                                           fields[i].charsetnr, fields[i].decimals});
    while (MYSQL_ROW row = mysql_fetch_row(result)) {
        const unsigned long* lengths = mysql_fetch_lengths(result);
        std::vector<std::optional<std::string>>& copy = rows.rows.emplace_back();
        copy.reserve(count);
        for (unsigned i = 0; i < count; ++i) {
            if (row[i] == nullptr)
                copy.emplace_back();
            else
                copy.emplace_back(std::string(row[i], lengths[i]));
        }
    }
}

// Runs one statement with the text protocol and keeps its whole first result; the further results of a
// CALL are read and dropped, so the next statement finds the connection ready.
bool runStatement(MySqlConnection& connection, const std::string& sql, MySqlRows& rows, StatementFailure& failure) {
    st_mysql* session = connection.session;
    if (!connection.connected || session == nullptr) {
        failure = {errorCodeText(connection.connectError ? connection.connectError : CR_SERVER_GONE_ERROR), {}};
        return false;
    }
    if (mysql_real_query(session, sql.data(), sql.size()) != 0) {
        failure = failureOf(session);
        return false;
    }
    MYSQL_RES* result = mysql_store_result(session);
    if (result == nullptr && mysql_field_count(session) != 0) {
        failure = failureOf(session);
        return false;
    }
    if (result) {
        copyResult(result, rows);
        mysql_free_result(result);
    }
    for (;;) {
        const int next = mysql_next_result(session);
        if (next < 0) break;
        if (next > 0) {
            failure = failureOf(session);
            return false;
        }
        if (MYSQL_RES* further = mysql_store_result(session)) mysql_free_result(further);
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

void setSessionOptions(st_mysql* session) {
    const unsigned protocol = MYSQL_PROTOCOL_TCP;  // also for "localhost", never the local socket
    mysql_optionsv(session, MYSQL_OPT_PROTOCOL, &protocol);
    mysql_optionsv(session, MYSQL_SET_CHARSET_NAME, "utf8mb4");
    const unsigned localInfile = 0;
    mysql_optionsv(session, MYSQL_OPT_LOCAL_INFILE, &localInfile);
    mysql_optionsv(session, MARIADB_OPT_RESTRICTED_AUTH, "mysql_native_password,caching_sha2_password");
    const char* ca = std::getenv("ZEV_MYSQL_CA");
    if (ca != nullptr && *ca != '\0') {
        const my_bool on = 1;
        mysql_optionsv(session, MYSQL_OPT_SSL_CA, ca);
        mysql_optionsv(session, MYSQL_OPT_SSL_ENFORCE, &on);
        mysql_optionsv(session, MYSQL_OPT_SSL_VERIFY_SERVER_CERT, &on);
    } else {
        // TLS when the server offers it, without verification: servers make their own certificates.
        mysql_ssl_set(session, nullptr, nullptr, nullptr, nullptr, nullptr);
        const my_bool off = 0;
        mysql_optionsv(session, MYSQL_OPT_SSL_VERIFY_SERVER_CERT, &off);
    }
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
    if (!mysql_real_connect(connection.session, connection.host.c_str(), connection.user.c_str(),
                            connection.password.c_str(),
                            connection.database.empty() ? nullptr : connection.database.c_str(), port, nullptr, 0)) {
        connection.connectError = mysql_errno(connection.session);
        std::cerr << "Error(Connect): " << mysql_error(connection.session) << std::endl;
        return;
    }
    connection.connected = true;
    keepAlive(connection.session);
    MySqlRows probe;
    StatementFailure failure;
    if (!runStatement(connection, "SELECT 'Hello World!'", probe, failure))
        throw std::runtime_error(mysql_error(connection.session));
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

std::string mysqlEscapedText(MySqlConnection& connection, const std::string& text) {
    if (!connection.connected || connection.session == nullptr) return backslashEscapedSql(text);
    std::string escaped(text.size() * 2 + 1, '\0');
    const unsigned long length =
        mysql_real_escape_string(connection.session, escaped.data(), text.data(), text.size());
    escaped.resize(length);
    return escaped;
}

std::string mysqlFieldText(const MySqlColumn& column, const std::optional<std::string>& field) {
    if (!field) return {};
    const std::string& received = *field;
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
    default: break;
    }
    if (isBinaryColumn(column)) return binaryText(received);
    return received;
}

std::string mysqlExecute(MySqlConnection& connection, const SqlScope& scope, const std::string& statement) {
    const std::string sql = preprocessSql(SqlDialect::mySql, scope, statement, connection.into,
                                          [&](const std::string& text) { return mysqlEscapedText(connection, text); });
    connection.rowCount = 0;
    MySqlRows result;
    StatementFailure failure;
    if (!runStatement(connection, sql, result, failure)) {
        logFailure(failure, sql);
        return failureText(failure);
    }
    connection.rowCount = static_cast<int64_t>(result.rows.size());
    if (connection.into.clause.empty()) {
        std::ostringstream text;
        for (size_t i = 0; i < result.rows.size(); ++i) {
            const auto& row = result.rows[i];
            connection.columnCount = static_cast<int64_t>(row.size());
            for (size_t j = 0; j < row.size(); ++j) {
                if (row[j]) text << mysqlFieldText(result.columns[j], row[j]);
                if (row.size() != 1) text << connection.columnSeparator;
            }
            if (i + 1 < result.rows.size()) text << connection.rowSeparator;
        }
        return text.str();
    }
    std::vector<std::vector<std::string>> texts;
    texts.reserve(result.rows.size());
    for (const auto& row : result.rows) {
        std::vector<std::string>& rowTexts = texts.emplace_back();
        for (size_t j = 0; j < row.size(); ++j) rowTexts.push_back(mysqlFieldText(result.columns[j], row[j]));
    }
    bindSqlInto(SqlDialect::mySql, scope, connection.into, texts, connection.columnCount);
    return "OK";
}

int32_t mysqlQuery(MySqlConnection& connection, const SqlScope& scope, const std::string& statement) {
    SqlIntoTexts ignored;  // mysql_query cuts an INTO clause and binds nothing
    const std::string sql = preprocessSql(SqlDialect::mySql, scope, statement, ignored,
                                          [&](const std::string& text) { return mysqlEscapedText(connection, text); });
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
    if (!runStatement(connection, sql, resultSet.rows, failure)) {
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
