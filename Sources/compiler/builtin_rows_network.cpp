// The built-ins that talk to databases and servers: FileMaker SQL, MySQL, HTTP requests and e-mail.
#include "compiler/builtin_table.h"
#include "compiler/compiler.h"

namespace {

constexpr int16_t n = operandArgumentCount;
constexpr TypeSet str = typeBit(STRING);
constexpr TypeSet integer = typeBit(INTEGER);

// executemysql(connection, statement, ...): the connection has its own message.
void executeMysqlRule(CallRuleState& state)
{
    for (int32_t k = state.count() - 1; k > 0; --k) expectType(state.call.callToken, popType(), STRING);
    if (state.popTypes(1).front() != INTEGER) state.report("MYSQL need connection-id as first parameter, as type int");
}

const BuiltinCallRow rows[] = {
    // Runs a FileMaker SQL query and gives the handle of its result.
    {"sql_query", exactly(1), typed(TypeCheck::eachExpect, {str}), emit(OP_SQL_EXECUTE, 0), INTEGER},
    // Runs a FileMaker SQL statement and gives its result as text (optional separators).
    {"executesql", countRange(1, 3), typed(TypeCheck::eachExpect, {str}), emit(OP_SQL_EXECUTE, 1, n), STRING, nullptr,
     nullptr, popEveryArgument},
    // One row of a query result.
    {"sql_getrow", exactly(2), typed(TypeCheck::eachExpect, {integer, integer}), emit(OP_SQL_GETROW), ARRAY},
    // Number of rows, or of columns, of a query result.
    {"sql_getrowcount", exactly(1), typed(TypeCheck::eachExpect, {integer}), emit(OP_SQL_GETPAR, 0), INTEGER},
    {"sql_getcolumncount", exactly(1), typed(TypeCheck::eachExpect, {integer}), emit(OP_SQL_GETPAR, 1), INTEGER},
    // Frees a query result.
    {"sql_close", exactly(1), typed(TypeCheck::eachExpect, {integer}), emit(OP_SQL_SETPAR, 0), INTEGER},
    // Connects to a MySQL server (host, port, user, password, database) and gives the connection handle.
    {"mysql_connect", exactly(5), typed(TypeCheck::eachExpect, {str}), emit(OP_MYSQL_CONNECT, 0), INTEGER, nullptr,
     nullptr, popEveryArgument},
    // Runs a MySQL statement and gives its result as text.
    {"executemysql", countRange(2, 4), untested(), emit(OP_MYSQL_EXECUTE, 1, n), STRING, nullptr, executeMysqlRule},
    // Runs a MySQL query and gives the handle of its stored result.
    {"mysql_query", exactly(2), typed(TypeCheck::eachExpect, {integer, str}), emit(OP_MYSQL_EXECUTE, 0), INTEGER},
    // The next row of a stored result.
    {"mysql_getrow", exactly(1), typed(TypeCheck::eachExpect, {integer}), emit(OP_MYSQL_GETROW), ARRAY},
    // Number of rows, or of columns, of a stored result.
    {"mysql_getrowcount", exactly(1), typed(TypeCheck::eachExpect, {integer}), emit(OP_MYSQL_GETPAR, 0), INTEGER},
    {"mysql_getcolumncount", exactly(1), typed(TypeCheck::eachExpect, {integer}), emit(OP_MYSQL_GETPAR, 1), INTEGER},
    // Closes a connection or frees a stored result.
    {"mysql_close", exactly(1), typed(TypeCheck::eachExpect, {integer}), emit(OP_MYSQL_SETPAR, 0), INTEGER},
    // HTTP requests: the URL first, then the data and the headers; the response body as text.
    {"http_get", countRange(1, 3), firstArgument(str, "First argument of HTTP_GET must be a string"),
     emit(OP_HTTP_GET, n), STRING, nullptr, nullptr, 0, "HTTP_GET needs at least an UTL"},
    {"http_post", countRange(2, 4), firstArgument(str, "First argument of HTTP_POST must be a string"),
     emit(OP_HTTP_POST, n), STRING, nullptr, nullptr, 0, "HTTP_POST needs at least an URL and some data"},
    {"http_put", countRange(2, 4), firstArgument(str, "First argument of HTTP_PUT must be a string"),
     emit(OP_HTTP_PUT, n), STRING, nullptr, nullptr, 0, "HTTP_PUT needs at least an URL and some data"},
    {"http_delete", countRange(2, 4), firstArgument(str, "First argument of HTTP_DELETE must be a string"),
     emit(OP_HTTP_DELETE, n), STRING},
    {"http_patch", countRange(2, 4), firstArgument(str, "First argument of HTTP_PATCH must be a string"),
     emit(OP_HTTP_PATCH, n), STRING, nullptr, nullptr, 0, "HTTP_PATCH needs at least an URL and some data"},
    // The value of a basic-authentication header for a user and password.
    {"http_basic_auth", countRange(2, 3), typed(TypeCheck::eachExpect, {str}), emit(OP_HTTP_BASIC_AUTH, n), STRING},
    // Sends the mail that a JSON request describes.
    {"send_email", exactly(1), typed(TypeCheck::eachForm5, {typeBit(JSON)}), emit(OP_SENDEMAIL), STRING},
};

}  // namespace

std::span<const BuiltinCallRow> networkBuiltinCalls() { return rows; }
