#pragma once
// The MySQL client: connections and stored result sets on MariaDB Connector/C, in two global tables that
// live until the process ends (Shutdown leaves them alone). A connection handle is its index; a result-set
// handle is 16000 + its index.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "net/sql_statements.h"

struct st_mysql;

constexpr int32_t firstResultSetHandle = 16000;

// One column of a result as the server described it.
struct MySqlColumn {
    std::string name;  // the alias when the statement gives one
    int type = 0;      // enum_field_types
    unsigned flags = 0;
    unsigned charset = 0;  // 63: binary
    unsigned decimals = 0;
};

// A whole stored result; a field of a row is absent for NULL.
struct MySqlRows {
    std::vector<MySqlColumn> columns;
    std::vector<std::vector<std::optional<std::string>>> rows;
};

struct MySqlConnection {
    st_mysql* session = nullptr;  // null once closed
    bool connected = false;
    unsigned connectError = 0;  // the client error a statement on an unconnected connection reports
    std::string connectMessage;
    std::string host, port, user, password, database;
    SqlIntoTexts into;
    int64_t rowCount = 0;
    int64_t columnCount = 0;
    bool active = false;
    int32_t slotIndex = 0;
    std::string columnSeparator;
    std::string rowSeparator;

    MySqlConnection(std::string host, std::string port, std::string user, std::string password,
                    std::string database);
    ~MySqlConnection();
    MySqlConnection(const MySqlConnection&) = delete;
    MySqlConnection& operator=(const MySqlConnection&) = delete;
};

struct MySqlResultSet {
    int32_t connectionIndex = 0;
    int64_t rowCount = 0;
    int64_t columnCount = 0;
    bool active = false;
    int32_t slotIndex = 0;
    std::vector<std::string> columnNames;
    int64_t cursor = -1;
    MySqlRows rows;
};

// How long a connection waits on the server: for the TCP connect and the server's greeting, and for each
// read or write after that. Tests shorten them.
struct MySqlTimeouts {
    unsigned connectSeconds = 30;
    unsigned ioSeconds = 300;
};
MySqlTimeouts& mysqlTimeouts();

// Never destroyed: at process exit the TLS library may already be gone.
std::vector<std::unique_ptr<MySqlConnection>>& mysqlConnections();
std::vector<std::unique_ptr<MySqlResultSet>>& mysqlResultSets();

// Resolves and connects (a failure is only written to standard error), then runs the probe statement, whose
// failure throws with the library's message.
void mysqlConnect(MySqlConnection& connection);
// mysql_connect: a connection in the lowest free slot; a failed probe frees the slot again.
int32_t openMySqlConnection(const std::string& host, const std::string& port, const std::string& user,
                            const std::string& password, const std::string& database);

// The connection-handle checks of executemysql, mysql_query and mysql_close ("mySQL ident id ...").
MySqlConnection& mysqlConnectionOf(int32_t handle);
// The checks of mysql_getrowcount and mysql_getcolumncount ("MySQL connection id ...", "NySQL ...").
MySqlConnection& activeMySqlConnectionOf(int32_t handle);
void closeMySqlConnection(int32_t handle);

// The rows are read one at a time and what a result builds is held to `limit` bytes (the machine's text
// limit): past it the statement fails with "Result too large". A statement whose rows were not all read
// (too large, a lost connection, a malformed row) fails, and its connection is dropped: the rest of the
// rows is not waited for.
// executemysql: the result text, "OK" after an INTO binding, or an "ERROR: " text.
std::string mysqlExecute(MySqlConnection& connection, const SqlScope& scope, const std::string& statement,
                         size_t limit);
// mysql_query: the handle of a new result set; a failed statement throws (and frees the slot).
int32_t mysqlQuery(MySqlConnection& connection, const SqlScope& scope, const std::string& statement, size_t limit);

// Result-set checks: "Invalid result-set ID:", "Result-set index out of range:", "Result-set not active:".
MySqlResultSet& resultSetOf(int32_t handle);
// The next row's texts (raw bytes for binary columns); past the last row "rows_view::at".
std::vector<std::string> resultSetRowValues(MySqlResultSet& resultSet);
void releaseResultSet(int32_t handle);

// The text of a field as result texts and the INTO binding write it.
std::string mysqlFieldText(const MySqlColumn& column, const std::optional<std::string>& field);
// Whether the server reads a backslash in quotes as an escape (not under NO_BACKSLASH_ESCAPES).
bool mysqlBackslashEscapes(const MySqlConnection& connection);
// MariaDB or MySQL, as the server's greeting tells; unknown without a connection.
MySqlServerKind mysqlServerKind(const MySqlConnection& connection);
// The escaping a connection applies to a text placeholder, in the server's current mode.
std::string mysqlEscapedText(MySqlConnection& connection, const std::string& text);
