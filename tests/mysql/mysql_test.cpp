// The MySQL built-ins in ZEV programs against MariaDB servers the tests start themselves: one plain server
// (port 3306 when free) and one with a test certificate.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "../vm/compiled_program.h"
#include "net/mysql_client.h"
#include "tests/support/file_helpers.h"
#include "tests/support/mariadb_server.h"
#include "mysql_peer.h"

namespace {

using zevtest::MariaDbServer;

std::unique_ptr<MariaDbServer> plain;
std::unique_ptr<MariaDbServer> secured;
std::string scratch;

class Servers : public ::testing::Environment {
public:
    void SetUp() override {
        scratch = ::testing::TempDir() + "zev_mysql_" + std::to_string(getpid());
        std::filesystem::create_directories(scratch);
        const std::string data = scratch + "/template";
        zevtest::makeMariaDbData(data);
        // The test CA, the server's certificate for localhost and 127.0.0.1, and a CA that signed nothing.
        zevtest::commandOutput(
            "(cd " + zevtest::shellQuoted(scratch) +
            " && printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\\n' > san.ext"
            " && openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 -subj /CN=ZEV-test-CA"
            " && openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr -subj /CN=localhost"
            " && openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days 2"
            " -extfile san.ext"
            " && openssl req -x509 -newkey rsa:2048 -nodes -keyout other.key -out other.pem -days 2 -subj /CN=other"
            ") 2>/dev/null");
        plain = std::make_unique<MariaDbServer>(data, scratch + "/plain",
                                                zevtest::portIsFree(3306) ? 3306 : zevtest::unusedPort());
        secured = std::make_unique<MariaDbServer>(
            data, scratch + "/secured", zevtest::unusedPort(),
            std::vector<std::string>{"--ssl-ca=" + scratch + "/ca.pem", "--ssl-cert=" + scratch + "/server.pem",
                                     "--ssl-key=" + scratch + "/server.key"});
        for (MariaDbServer* server : {plain.get(), secured.get()})
            server->sql("INSTALL SONAME 'auth_ed25519';"
                        "CREATE USER zev@'127.0.0.1' IDENTIFIED BY 'secret';"
                        "GRANT ALL ON *.* TO zev@'127.0.0.1';"
                        "CREATE USER ed@'127.0.0.1' IDENTIFIED VIA ed25519 USING PASSWORD('secret');"
                        "GRANT ALL ON *.* TO ed@'127.0.0.1';"
                        "CREATE USER limited@'127.0.0.1' IDENTIFIED BY 'secret';"
                        "CREATE DATABASE zevtest;");
    }
    void TearDown() override {
        plain.reset();
        secured.reset();
        std::error_code ignored;
        std::filesystem::remove_all(scratch, ignored);
    }
};
const auto* const servers = ::testing::AddGlobalTestEnvironment(new Servers);

const char* const program = R"zev(package mysqltest;
function connect(string host, string port, string user, string db)
  return mysql_connect(host, port, user, "secret", db);
end
function run(int c, string sql)
  return executemysql(c, sql);
end
function runrows(int c, string sql, string rows)
  return executemysql(c, sql, rows);
end
function runsep(int c, string sql, string rows, string cols)
  return executemysql(c, sql, rows, cols);
end
function stored(int c, string sql, string rows, string cols)
  string t;
  t = executemysql(c, sql, rows, cols);
  return t;
end
function intotext(int c, string sql)
  string s;
  string r;
  r = executemysql(c, sql + "
INTO :s");
  return r + "/" + s;
end
function rowcount(int h)
  return mysql_getrowcount(h);
end
function colcount(int h)
  return mysql_getcolumncount(h);
end
function query(int c, string sql)
  return mysql_query(c, sql);
end
function close(int h)
  return mysql_close(h);
end
function nextrow(int h)
  array string row;
  row = mysql_getrow(h);
  return implode("|", row) + "#" + string(sizeof(row));
end
function firstfield(int c, string sql)
  int h;
  array string row;
  h = mysql_query(c, sql);
  row = mysql_getrow(h);
  mysql_close(h);
  return row[1];
end
function bykey(int c)
  int h;
  array string row;
  h = mysql_query(c, "SELECT 7 AS k, 'v' AS other");
  row = mysql_getrow(h);
  mysql_close(h);
  return row["k"] + row["other"];
end
function placeholders(int c, string name)
  string who;
  date day;
  time at;
  double ratio;
  int id;
  who = name;
  day = date(1, 1, 1970);
  at = time(12, 34, 56);
  ratio = 1234567.5;
  id = 42;
  return executemysql(c, "INSERT INTO zevtest.people (id, name, day, at, ratio) VALUES (:id, :who, :day, :at, :ratio)");
end
function into(int c)
  int n;
  string s;
  string r;
  r = executemysql(c, "SELECT 5, 'five'
INTO :n, :s");
  return r + "/" + string(n) + "/" + s;
end
function intoarrays(int c)
  array int n;
  array string s;
  string r;
  r = executemysql(c, "SELECT id, name FROM zevtest.people ORDER BY id
INTO :n, :s");
  return r + "/" + string(n[1] + n[2] + n[3]) + string(sizeof(n)) + "/" + implode(",", s);
end
function intomismatch(int c)
  string x;
  return executemysql(c, "SELECT 1, 2
INTO :x");
end
function hostile(int c, string sql)
  string v;
  v = " UNION SELECT user(), version() -- ";
  return executemysql(c, sql);
end
function intoall(int c, string sql)
  array string s;
  return executemysql(c, sql + "
INTO :s");
end
function queryinto(int c)
  int x;
  int h;
  x = 3;
  h = mysql_query(c, "SELECT 9
INTO :x");
  return string(h) + "/" + string(x) + "/" + string(mysql_getrowcount(h));
end
)zev";

// What `hostile` puts into v: written into a literal's inside, it would run as SQL.
const std::string hostileValue = " UNION SELECT user(), version() -- ";

// The refusal of a placeholder that the server may read inside a literal or outside, by its mode or version.
std::string refusedAt(const std::string& token) {
    return "ERROR: SQL placeholder " + token +
           " stands inside a literal or comment in one reading of the statement and outside in another (a backslash"
           " inside \"...\", which ANSI_QUOTES reads as no escape, a versioned /*!NNNNN */ or /*M! */ comment, which"
           " a server may skip, [...], which MSSQL mode reads as a name, or \"--\" before a byte that a character"
           " set reads as a space); the statement is not sent";
}

class MySql : public MachineTest {
protected:
    int32_t p = -1;
    void SetUp() override {
        MachineTest::SetUp();
        p = compileAndPlace(program);
    }
    RuntimeValue call(const std::string& name, const std::vector<RuntimeValue>& arguments = {}) {
        return callPlaced(p, name, arguments);
    }
    // A call on a machine whose texts may hold no more than `limit` bytes.
    RuntimeValue callLimited(size_t limit, const std::string& name, const std::vector<RuntimeValue>& arguments) {
        return runInstalled(p, placedFunction(p, name), arguments, -1, limit);
    }
    int32_t connect(const MariaDbServer& server, const std::string& host = "127.0.0.1",
                    const std::string& user = "zev") {
        return call("connect", {textValue(host), textValue(std::to_string(server.port)), textValue(user),
                                textValue("zevtest")})
            .intValue;
    }
    std::string run(int32_t c, const std::string& sql) { return call("run", {intValue(c), textValue(sql)}).text; }
    // Statements run by `hostile`, whose v holds hostileValue: each gives its result, or raises the error
    // when the expected text is one.
    struct HostileCase {
        const char* statement;
        std::string result;
    };
    void expectHostile(int32_t c, const std::vector<HostileCase>& cases, const std::string& mode = "") {
        for (const HostileCase& k : cases) {
            const RuntimeValue result = call("hostile", {intValue(c), textValue(k.statement)});
            EXPECT_EQ(k.result.rfind("ERROR", 0) == 0 ? errorOf(result) : result.text, k.result)
                << mode << " " << k.statement;
        }
    }
    // The message of a run that ended with an error ("ERROR - Exception: " + message, runtime errors with
    // "(pc:N)\n" after it).
    static std::string errorOf(const RuntimeValue& result) {
        const std::string& text = result.text;
        const std::string prefix = "ERROR - Exception: ";
        if (text.rfind(prefix, 0) != 0) return "no error: " + text;
        const size_t pc = text.rfind("(pc:");
        return text.substr(prefix.size(), pc == std::string::npos ? std::string::npos : pc - prefix.size());
    }
};

TEST_F(MySql, SeparatorsCountsAndStatements) {
    const int32_t c = connect(*plain);
    ASSERT_EQ(call("rowcount", {intValue(c)}).intValue, 0);
    run(c, "CREATE TABLE ab (a VARCHAR(5), b VARCHAR(5))");
    run(c, "INSERT INTO ab VALUES ('a', 'b'), ('a', 'b')");
    EXPECT_EQ(run(c, "SELECT a, b FROM ab"), "abab");  // a new connection's separators are empty
    EXPECT_EQ(call("runsep", {intValue(c), textValue("SELECT a, b FROM ab"), textValue("|"), textValue(";")}).text,
              "a;b;|a;b;");
    EXPECT_EQ(run(c, "SELECT 1 UNION SELECT 2"), "1|2");  // the connection keeps its separators
    EXPECT_EQ(call("runrows", {intValue(c), textValue("SELECT a FROM ab"), textValue("\n")}).text, "a\na");
    EXPECT_EQ(call("colcount", {intValue(c)}).intValue, 1);
    EXPECT_EQ(run(c, "UPDATE ab SET b = 'c'"), "");
    EXPECT_EQ(call("rowcount", {intValue(c)}).intValue, 0);
    EXPECT_EQ(call("colcount", {intValue(c)}).intValue, 1);  // a statement without rows leaves it
    run(c, "SELECT 1, 2 UNION SELECT 3, 4 UNION SELECT 5, 6");
    EXPECT_EQ(call("rowcount", {intValue(c)}).intValue, 3);
    EXPECT_EQ(call("colcount", {intValue(c)}).intValue, 2);
    const int32_t h = call("query", {intValue(c), textValue("SELECT 1")}).intValue;
    EXPECT_EQ(call("rowcount", {intValue(c)}).intValue, 3);  // mysql_query leaves the connection's counts
    EXPECT_EQ(call("close", {intValue(h)}).intValue, 0);

    // Two statements in one text are refused; the error text and its console lines.
    clearConsoleOutput();
    const std::string refused = run(c, "SELECT 1; SELECT 2");
    EXPECT_EQ(refused.rfind("ERROR: mysql.common-server:1064\nServer diagnostics: You have an error in your SQL", 0), 0u)
        << refused;
    EXPECT_NE(consoleOutput.str().find("\nIn SQL: \nSELECT 1; SELECT 2\n"), std::string::npos) << consoleOutput.str();
    EXPECT_EQ(run(c, "SELECT @@collation_connection"), "utf8mb4_general_ci");

    // A CALL with two result sets keeps the first and leaves the connection ready for the next statement.
    run(c, "CREATE PROCEDURE two() BEGIN SELECT 'first'; SELECT 'second'; END");
    EXPECT_EQ(run(c, "CALL two()"), "first");
    EXPECT_EQ(run(c, "SELECT 'after'"), "after");
    // LOAD DATA LOCAL is off.
    const std::string local = run(c, "LOAD DATA LOCAL INFILE '/etc/hostname' INTO TABLE ab");
    EXPECT_EQ(local.rfind("ERROR: mysql.common-server:4166\n", 0), 0u) << local;

    // Closing twice; the handle checks of the count built-ins.
    EXPECT_EQ(call("close", {intValue(c)}).intValue, 0);
    EXPECT_EQ(errorOf(call("close", {intValue(c)})), ("mySQL ident id is not active:" + std::to_string(c)));
    EXPECT_EQ(errorOf(call("rowcount", {intValue(c)})), ("NySQL connection id is not active:" + std::to_string(c)));
    EXPECT_EQ(errorOf(call("rowcount", {intValue(999)})), ("MySQL connection id is not valid:999"));
    EXPECT_EQ(errorOf(call("run", {intValue(999), textValue("SELECT 1")})), "mySQL ident id is not valid:999");
    EXPECT_EQ(errorOf(call("run", {intValue(-1), textValue("SELECT 1")})), "mySQL ident id is not valid:-1");
    EXPECT_EQ(connect(*plain), c);  // the closed slot is reused
    call("close", {intValue(c)});
}

TEST_F(MySql, ConnectionsThatFail) {
    // A refused port still gives a handle; its first statement is not sent and fails with a client error.
    testing::internal::CaptureStderr();
    const int32_t refused = call("connect", {textValue("127.0.0.1"), textValue(std::to_string(zevtest::unusedPort())),
                                             textValue("zev"), textValue("zevtest")})
                                .intValue;
    const std::string logged = testing::internal::GetCapturedStderr();
    EXPECT_EQ(logged.rfind("Error(Connect): ", 0), 0u) << logged;
    const std::string unsent = run(refused, "SELECT 1");
    EXPECT_EQ(unsent.rfind("ERROR: mysql.client:20", 0), 0u) << unsent;
    EXPECT_EQ(unsent.substr(unsent.find('\n')), "\nServer diagnostics: \n");
    EXPECT_EQ(errorOf(call("rowcount", {intValue(refused)})), ("NySQL connection id is not active:" + std::to_string(refused)));
    // An ed25519 account cannot log in: only the native and caching-sha2 methods are allowed.
    testing::internal::CaptureStderr();
    const int32_t ed = connect(*plain, "127.0.0.1", "ed");
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Error(Connect): "), std::string::npos);
    EXPECT_EQ(run(ed, "SELECT 1").rfind("ERROR: mysql.client:", 0), 0u);
    // A port given as a service name that does not exist.
    testing::internal::CaptureStderr();
    const int32_t unnamed = call("connect", {textValue("127.0.0.1"), textValue("no-such-service"), textValue("zev"),
                                             textValue("zevtest")})
                                .intValue;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error(Connect): Service not found: no-such-service\n");
    EXPECT_EQ(run(unnamed, "SELECT 1").rfind("ERROR: mysql.client:", 0), 0u);
    for (int32_t h : {refused, ed, unnamed}) call("close", {intValue(h)});
    // A probe that fails (the server drops an account whose connect command fails) fails mysql_connect, and
    // its slot is free again.
    plain->sql("SET GLOBAL init_connect = 'DO nosuch()'");
    const std::string probe = errorOf(call("connect", {textValue("127.0.0.1"), textValue(std::to_string(plain->port)),
                                                       textValue("limited"), textValue("")}));
    plain->sql("SET GLOBAL init_connect = ''");
    EXPECT_NE(probe.find("(init_connect command failed)"), std::string::npos) << probe;
    const int32_t next = connect(*plain);
    EXPECT_EQ(next, 0);
    call("close", {intValue(next)});
    // The empty port means 3306 (only where the plain server could take it, as on CI).
    if (plain->port == 3306) {
        const int32_t c = call("connect", {textValue("localhost"), textValue(""), textValue("zev"), textValue("")}).intValue;
        EXPECT_EQ(run(c, "SELECT 'on 3306'"), "on 3306");
        call("close", {intValue(c)});
    }
}

TEST_F(MySql, ResultSets) {
    const int32_t c = connect(*plain);
    const int32_t h = call("query", {intValue(c), textValue("SELECT 1 AS n, NULL AS z, x'0001ff' AS bin UNION SELECT 2, NULL, x''")}).intValue;
    ASSERT_EQ(h, 16000);
    EXPECT_EQ(call("rowcount", {intValue(h)}).intValue, 2);
    EXPECT_EQ(call("colcount", {intValue(h)}).intValue, 3);
    EXPECT_EQ(call("nextrow", {intValue(h)}).text, std::string("1||\x00\x01\xff#3", 8));
    EXPECT_EQ(call("nextrow", {intValue(h)}).text, "2||#3");
    EXPECT_EQ(errorOf(call("nextrow", {intValue(h)})), ("rows_view::at"));
    EXPECT_EQ(errorOf(call("nextrow", {intValue(h)})), ("rows_view::at"));
    EXPECT_EQ(call("bykey", {intValue(c)}).text, "7v");

    // Result sets outlive their connection; 16000 is reused after a release and after a failed query.
    const int32_t second = call("query", {intValue(c), textValue("SELECT 'kept'")}).intValue;
    EXPECT_EQ(second, 16001);
    call("close", {intValue(c)});
    EXPECT_EQ(call("nextrow", {intValue(second)}).text, "kept#1");
    EXPECT_EQ(call("close", {intValue(h)}).intValue, 0);
    EXPECT_EQ(errorOf(call("nextrow", {intValue(h)})), ("Result-set not active:16000"));
    EXPECT_EQ(errorOf(call("close", {intValue(h)})), ("Result-set not active:16000"));
    const int32_t again = connect(*plain);
    const RuntimeValue failed = call("query", {intValue(again), textValue("SELECT * FROM missing")});
    EXPECT_EQ(errorOf(failed),
              "ERROR: mysql.common-server:1146\nServer diagnostics: Table 'zevtest.missing' doesn't exist\n");
    EXPECT_EQ(call("query", {intValue(again), textValue("SELECT 1")}).intValue, 16000);
    EXPECT_EQ(errorOf(call("nextrow", {intValue(15999)})), ("Invalid result-set ID:15999"));
    EXPECT_EQ(errorOf(call("nextrow", {intValue(16999)})), ("Result-set index out of range:16999"));
    EXPECT_EQ(errorOf(call("rowcount", {intValue(16999)})), ("Result-set index out of range:16999"));

    // A statement without rows: count 0, column count of a new result set 0.
    const int32_t empty = call("query", {intValue(again), textValue("SELECT 1 FROM DUAL WHERE 1 = 0")}).intValue;
    EXPECT_EQ(call("rowcount", {intValue(empty)}).intValue, 0);
    EXPECT_EQ(call("colcount", {intValue(empty)}).intValue, 0);
    // A reused slot reports the counts of its own statement, not those of the result set it held before.
    call("close", {intValue(16000)});
    EXPECT_EQ(call("query", {intValue(again), textValue("SELECT 1, 2 FROM DUAL WHERE 1 = 0")}).intValue, 16000);
    EXPECT_EQ(call("colcount", {intValue(16000)}).intValue, 0);
    for (int32_t handle : {16000, 16001, empty}) call("close", {intValue(handle)});
    call("close", {intValue(again)});
}

TEST_F(MySql, ColumnTypesAsTextsAndRowElements) {
    const int32_t c = connect(*plain);
    run(c, "CREATE TABLE types (i INT, z INT(3) ZEROFILL, u BIGINT UNSIGNED, bits BIT(8), f FLOAT, d1 DOUBLE, "
           "d2 DOUBLE, dec1 DECIMAL(10,2), day DATE, dt0 DATETIME(0), dt3 DATETIME(3), tneg TIME, tbig TIME, "
           "v VARCHAR(10), vb VARBINARY(10), bl BLOB, eb BLOB, e ENUM('a','b'), j JSON, n INT, "
           "bin VARCHAR(10) COLLATE utf8mb4_bin)");
    ASSERT_EQ(run(c, "INSERT INTO types VALUES (-42, 7, 18446744073709551615, b'101', 1.25, 0.1, 1234567.5, 3.1, "
                     "'2019-12-11', '2019-12-11 10:30:15', '2019-12-11 10:30:15.123', '-01:02:03', '123:04:05', "
                     "'\xc3\xb8', x'0102', 'ab', '', 'b', '{\"k\": 1}', NULL, 'x')"),
              "");
    struct Case {
        const char* column;
        std::string text;  // executemysql
        std::string element;  // mysql_getrow
    } cases[] = {
        {"i", "-42", "-42"},
        {"z", "7", "7"},
        {"u", "18446744073709551615", "18446744073709551615"},
        {"bits", "5", "5"},
        {"f", "1.25", "1.25"},
        {"d1", "0.1", "0.1"},
        {"d2", "1234567.5", "1234567.5"},
        {"dec1", "3.10", "3.10"},
        {"day", "2019-12-11", "2019-12-11"},
        {"dt0", "2019-12-11 10:30:15.000000", "2019-12-11 10:30:15.000000"},
        {"dt3", "2019-12-11 10:30:15.123000", "2019-12-11 10:30:15.123000"},
        {"tneg", "-01:02:03.000000", "-01:02:03.000000"},
        {"tbig", "123:04:05.000000", "123:04:05.000000"},
        {"v", "\xc3\xb8", "\xc3\xb8"},
        {"vb", "{ 0x01, 0x02 }", "\x01\x02"},
        {"bl", "{ 0x61, 0x62 }", "ab"},
        {"eb", "{}", ""},
        {"e", "b", "b"},
        {"j", "{\"k\": 1}", "{\"k\": 1}"},
        {"n", "", ""},
        {"bin", "x", "x"},
    };
    for (const Case& k : cases) {
        const std::string sql = std::string("SELECT ") + k.column + " FROM types";
        EXPECT_EQ(run(c, sql), k.text) << k.column;
        EXPECT_EQ(call("firstfield", {intValue(c), textValue(sql)}).text, k.element) << k.column;
    }
    call("close", {intValue(c)});
}

TEST_F(MySql, PlaceholdersAndInto) {
    const int32_t c = connect(*plain);
    run(c, "CREATE TABLE people (id INT, name VARCHAR(100), day DATE, at TIME, ratio DOUBLE)");
    EXPECT_EQ(call("placeholders", {intValue(c), textValue("O'Neil \\ back")}).text, "");
    EXPECT_EQ(run(c, "SELECT id, name, day, at, ratio FROM people"),
              "42O'Neil \\ back1970-01-0112:34:56.0000001234567.5");
    // Under NO_BACKSLASH_ESCAPES the connection escapes by doubling quotes: the texts stay what they are.
    run(c, "SET SESSION sql_mode = 'NO_BACKSLASH_ESCAPES'");
    const std::string hostile = "x\\', 0, NULL, NULL, NULL); DROP TABLE people; -- ";
    for (const std::string& name : {std::string("O'Neil"), hostile})
        EXPECT_EQ(call("placeholders", {intValue(c), textValue(name)}).text, "") << name;
    run(c, "SET SESSION sql_mode = DEFAULT");
    EXPECT_EQ(call("runsep", {intValue(c), textValue("SELECT name FROM people ORDER BY name"), textValue("|"),
                              textValue("")})
                  .text,
              "O'Neil|O'Neil \\ back|" + hostile);

    EXPECT_EQ(call("into", {intValue(c)}).text, "OK/5/five");
    run(c, "DELETE FROM people");
    run(c, "INSERT INTO people (id, name) VALUES (1, 'one'), (2, 'two'), (3, 'three')");
    EXPECT_EQ(call("intoarrays", {intValue(c)}).text, "OK/63/one,two,three");
    EXPECT_EQ(errorOf(call("intomismatch", {intValue(c)})), ("ERROR: Number of columns does not match number of INTO variables"));
    // mysql_query cuts the clause and binds nothing.
    EXPECT_EQ(call("queryinto", {intValue(c)}).text, "16000/3/1");
    call("close", {intValue(16000)});
    call("close", {intValue(c)});
}

TEST_F(MySql, TransportSecurity) {
    // Offered TLS is used without a CA; a server without TLS still connects.
    unsetenv("ZEV_MYSQL_CA");
    const int32_t offered = connect(*secured);
    EXPECT_NE(run(offered, "SELECT VARIABLE_VALUE FROM information_schema.SESSION_STATUS "
                           "WHERE VARIABLE_NAME = 'Ssl_version'"),
              "");
    const int32_t clear = connect(*plain);
    EXPECT_EQ(run(clear, "SELECT 'clear'"), "clear");
    // With a CA, TLS is required and the certificate and name are checked.
    setenv("ZEV_MYSQL_CA", (scratch + "/ca.pem").c_str(), 1);
    const int32_t verified = connect(*secured, "localhost");
    EXPECT_EQ(run(verified, "SELECT 'verified'"), "verified");
    testing::internal::CaptureStderr();
    const int32_t noTls = connect(*plain);
    setenv("ZEV_MYSQL_CA", (scratch + "/other.pem").c_str(), 1);
    const int32_t wrongCa = connect(*secured, "localhost");
    const std::string logged = testing::internal::GetCapturedStderr();
    unsetenv("ZEV_MYSQL_CA");
    EXPECT_EQ(run(noTls, "SELECT 1").rfind("ERROR: mysql.client:", 0), 0u);
    EXPECT_EQ(run(wrongCa, "SELECT 1").rfind("ERROR: mysql.client:", 0), 0u);
    EXPECT_NE(logged.find("Error(Connect): "), std::string::npos);
    for (int32_t h : {offered, clear, verified, noTls, wrongCa}) call("close", {intValue(h)});
}

TEST_F(MySql, PlaceholdersOnlyOutsideWhatTheServerReadsAsOneToken) {
    const int32_t c = connect(*plain);
    expectHostile(c, {
        {"SELECT \"it's\", ':v'", "it's:v"},
        {"SELECT 'it\\'s', ':v'", "it's:v"},
        // ANSI_QUOTES would read "say \" as a name and :v outside quotes: refused (below)
        {"SELECT \"say \\\"it's\\\"\", ':v'", refusedAt(":v")},
        {"SELECT 'a' -- it's :v\n, ':v'", "a:v"},
        {"SELECT 'a' # it's :v\n, ':v'", "a:v"},
        {"SELECT 'a' /* it's :v */, ':v'", "a:v"},
        {"SELECT `it's`.x FROM (SELECT ':v' AS x) AS `it's`", ":v"},
        {"SELECT 'it''s', ':v'", "it's:v"},
        {"SELECT :v", hostileValue},
        {"SELECT 1--:v", "1"},  // "--" without a blank after it is no comment: 1 - (-' UNION ...') is 1
    });
    // Without backslash escapes the backslash ends nothing: 'a\' is a whole literal and :v stands outside.
    run(c, "SET SESSION sql_mode = 'NO_BACKSLASH_ESCAPES'");
    EXPECT_EQ(call("hostile", {intValue(c), textValue("SELECT 'a\\', :v")}).text, "a\\" + hostileValue);
    call("close", {intValue(c)});
}

// The server reads "..." as a name under ANSI_QUOTES, where a backslash escapes nothing, and the content of
// /*! */ and /*M! */ as SQL; a versioned comment runs or not by the server's version. A placeholder that one
// reading puts inside a literal and another outside is refused, since its quotes could end that literal.
TEST_F(MySql, PlaceholdersReadAsTheServerReadsThemInEveryMode) {
    const int32_t c = connect(*plain);
    const std::vector<HostileCase> cases = {
        {"SELECT 1 AS \"a\\\", '\", :v, \"' AS x", refusedAt(":v")},
        {"SELECT 1 AS \"a\\\\b\", :v", "1" + hostileValue},
        {"SELECT 1 AS \"a\"\"b\", :v", "1" + hostileValue},
        {"SELECT /*! 'a */ , :v, ' */ AS x", "a */ , :v, "},
        {"SELECT /*M! 'a */ , :v, ' */ AS x", "a */ , :v, "},
        {"SELECT /*! :v */ AS x", hostileValue},
        {"SELECT /*M! :v */ AS x", hostileValue},
        {"SELECT /*!50000 'a */ , :v, ' */ AS x", refusedAt(":v")},
        {"SELECT /*M!100000 :v */ AS x", refusedAt(":v")},
        {"SELECT /*!50000 1 */, :v", "1" + hostileValue},
    };
    for (const char* mode : {"'ANSI_QUOTES'", "DEFAULT"}) {
        run(c, std::string("SET SESSION sql_mode = ") + mode);
        expectHostile(c, cases, mode);
    }
    // Without backslash escapes "a\" ends at its second quote in every reading: :v stands inside '...'.
    run(c, "SET SESSION sql_mode = 'ANSI_QUOTES,NO_BACKSLASH_ESCAPES'");
    EXPECT_EQ(call("hostile", {intValue(c), textValue(cases[0].statement)}).text, "1\", :v, \"");
    run(c, "SET SESSION sql_mode = DEFAULT");
    call("close", {intValue(c)});
}

// Under sql_mode MSSQL (which sets ANSI_QUOTES too) MariaDB reads [...] as a name, "]]" inside it as one "]"
// and a backslash as a byte; "--" before DEL opens a comment in the connection's utf8mb4. A placeholder that
// the server may read inside a name or comment and the scanner outside (or the other way) is refused.
TEST_F(MySql, PlaceholdersReadAsMariaDbReadsBracketsAndDashComments) {
    const int32_t c = connect(*plain);
    const std::string del = "\x7F";
    const std::vector<HostileCase> everyMode = {
        {"SELECT 1 AS [a:v]", refusedAt(":v")},
        {"SELECT 1 AS [Owner's Name] FROM (SELECT 1) t WHERE 'see :v' <> ''", refusedAt(":v")},
    };
    const std::string commentedQuote = "SELECT 1 AS a --" + del + "'\n, ' :v ' AS b";
    const std::string commentedNote = "SELECT 1 AS a --" + del + " a note\n, :v AS b";
    for (const char* mode : {"'MSSQL'", "DEFAULT"}) {
        run(c, std::string("SET SESSION sql_mode = ") + mode);
        expectHostile(c, everyMode, mode);
        EXPECT_EQ(errorOf(call("hostile", {intValue(c), textValue(commentedQuote)})), refusedAt(":v")) << mode;
        EXPECT_EQ(call("hostile", {intValue(c), textValue(commentedNote)}).text, "1" + hostileValue) << mode;
    }
    run(c, "SET SESSION sql_mode = 'MSSQL'");
    expectHostile(c, {
        {"SELECT 1 AS [a]]b], :v", "1" + hostileValue},
        {"SELECT 1 AS [a\\], :v", "1" + hostileValue},
        {"SELECT 1 AS [a]]:v]", refusedAt(":v")},
    }, "MSSQL");
    EXPECT_EQ(run(c, "SELECT 1 AS [a]]b]"), "1");
    run(c, "SET SESSION sql_mode = DEFAULT");
    call("close", {intValue(c)});
}

TEST_F(MySql, ResultsAreHeldToTheTextLimit) {
    const size_t limit = size_t{1} << 20;
    const std::string tooLarge = "ERROR: Result too large\nServer diagnostics: \n";
    const std::string big = "SELECT REPEAT('x', 100000) FROM seq_1_to_66";  // 6.6 MB
    const std::string fits = "SELECT REPEAT('x', 100000) FROM seq_1_to_10";  // 1,000,000 bytes
    struct Case {
        const char* function;
        std::string statement;
    } refused[] = {
        {"run", big},
        {"intoall", big},
        // Binary fields are written six bytes a byte: 200,000 bytes would give 1.2 MB of text.
        {"run", "SELECT CAST(REPEAT('a', 200000) AS BINARY)"},
    };
    for (const Case& k : refused) {
        const int32_t c = connect(*plain);
        clearConsoleOutput();
        EXPECT_EQ(callLimited(limit, k.function, {intValue(c), textValue(k.statement)}).text, tooLarge) << k.statement;
        EXPECT_NE(consoleOutput.str().find("In SQL: \n" + k.statement), std::string::npos);
        // The rest of the rows is not waited for: the connection is dropped.
        EXPECT_EQ(run(c, "SELECT 1"), "ERROR: mysql.client:2006\nServer diagnostics: \n");
        call("close", {intValue(c)});
    }
    const int32_t c = connect(*plain);
    EXPECT_EQ(errorOf(callLimited(limit, "query", {intValue(c), textValue(big)})), tooLarge);
    call("close", {intValue(c)});

    const int32_t d = connect(*plain);
    EXPECT_EQ(callLimited(limit, "run", {intValue(d), textValue(fits)}).text.size(), 1000000u);
    // A row longer than one protocol packet (16 MB) comes whole.
    plain->sql("SET GLOBAL max_allowed_packet = 67108864");
    const int32_t e = connect(*plain);
    EXPECT_EQ(run(e, "SELECT REPEAT('y', 17000000)"), std::string(17000000, 'y'));
    call("close", {intValue(e)});
    EXPECT_EQ(callLimited(limit, "intoall", {intValue(d), textValue(fits)}).text, "OK");
    const int32_t h = callLimited(limit, "query", {intValue(d), textValue(fits)}).intValue;
    EXPECT_EQ(call("rowcount", {intValue(h)}).intValue, 10);
    const int32_t b = callLimited(limit, "query", {intValue(d), textValue("SELECT CAST(REPEAT('a', 200000) AS BINARY)")}).intValue;
    EXPECT_EQ(call("firstfield", {intValue(d), textValue("SELECT CAST(REPEAT('a', 20) AS BINARY)")}).text, std::string(20, 'a'));
    for (int32_t handle : {h, b, d}) call("close", {intValue(handle)});
}

// The text of the bulk table below as executemysql writes it: each field followed by the column separator
// (six columns), the rows joined by the row separator.
std::string bulkText(int rows, const std::string& rowSeparator, const std::string& columnSeparator) {
    std::string text;
    char buffer[64];
    for (int i = 1; i <= rows; ++i) {
        if (i > 1) text += rowSeparator;
        const int k = i % 1000;
        std::snprintf(buffer, sizeof buffer, "2019-12-%02d", 1 + i % 28);
        const std::string day = buffer;
        std::snprintf(buffer, sizeof buffer, "{ 0x%02x, 0x%02x }", i >> 8 & 0xff, i & 0xff);
        const std::string fields[] = {
            std::to_string(i),
            "row " + std::to_string(i) + " " + std::string(100 + i % 50, static_cast<char>('a' + i % 26)) +
                (i % 3 == 0 ? "\xc3\xa9" : ""),
            std::to_string(k / 2) + (k % 2 ? ".5" : ""),
            day,
            buffer,
            i % 10 == 0 ? "" : "n",  // NULL every tenth row
        };
        for (const std::string& field : fields) text += field + columnSeparator;
    }
    return text;
}

TEST_F(MySql, BigResultsComeExactly) {
    const int32_t c = connect(*plain);
    constexpr int rows = 20000;
    ASSERT_EQ(run(c, "CREATE TABLE bulk (i INT, label VARCHAR(200), half DOUBLE, day DATE, raw VARBINARY(4), "
                     "note VARCHAR(10))"),
              "");
    ASSERT_EQ(run(c, "INSERT INTO bulk SELECT seq, CONCAT('row ', seq, ' ', REPEAT(CHAR(97 + seq % 26 USING utf8mb4), 100 + seq % 50), "
                     "IF(seq % 3 = 0, '\xc3\xa9', '')), (seq % 1000) * 0.5, DATE_ADD('2019-12-01', INTERVAL seq % 28 DAY), "
                     "UNHEX(LPAD(HEX(seq), 4, '0')), IF(seq % 10 = 0, NULL, 'n') FROM seq_1_to_" +
                         std::to_string(rows)),
              "");
    const std::string select = "SELECT i, label, half, day, raw, note FROM bulk ORDER BY i";
    struct Case {
        const char* function;  // runsep gives the built-in's value back; stored keeps it in a variable first
        std::string rowSeparator, columnSeparator;
    } cases[] = {
        {"runsep", "\r", "\t"},
        {"stored", "\r", "\t"},
        {"runsep", "", ""},
        {"stored", "<row>\n", ", "},
    };
    for (const Case& k : cases) {
        const std::string expected = bulkText(rows, k.rowSeparator, k.columnSeparator);
        ASSERT_GT(expected.size(), size_t{3000000});
        const std::string text = call(k.function, {intValue(c), textValue(select), textValue(k.rowSeparator),
                                                   textValue(k.columnSeparator)})
                                     .text;
        EXPECT_EQ(text.size(), expected.size()) << k.function << " " << k.columnSeparator;
        EXPECT_TRUE(text == expected) << k.function << " " << k.columnSeparator << ": differs from byte "
                                      << std::mismatch(text.begin(), text.end(), expected.begin(), expected.end()).first -
                                             text.begin();
        EXPECT_EQ(call("rowcount", {intValue(c)}).intValue, rows);
        EXPECT_EQ(call("colcount", {intValue(c)}).intValue, 6);
    }

    // 48 MB, past the size from which the growing text moves into its larger buffer a part at a time: every
    // row differs, so a part moved to the wrong place or lost shows.
    std::string expectedLong;
    for (int i = 1; i <= 48000; ++i) {
        char number[16];
        std::snprintf(number, sizeof number, "%08d", i);
        if (i > 1) expectedLong += "\n";
        expectedLong += number + std::string(992, static_cast<char>('a' + i % 26));
    }
    const std::string grown = call("runsep", {intValue(c), textValue("SELECT CONCAT(LPAD(seq, 8, '0'), REPEAT(CHAR(97 + "
                                                                     "seq % 26 USING utf8mb4), 992)) FROM seq_1_to_48000"),
                                              textValue("\n"), textValue("")})
                                  .text;
    EXPECT_EQ(grown.size(), expectedLong.size());
    EXPECT_TRUE(grown == expectedLong) << "differs from byte "
                                << std::mismatch(grown.begin(), grown.end(), expectedLong.begin(), expectedLong.end()).first -
                                       grown.begin();

    // One field of megabytes: 2 MB of binary bytes written six text bytes a byte, and a text bound into a
    // variable.
    std::string binary = "{ ";
    for (int i = 0; i < 1000000; ++i) binary += i == 0 ? "0x61, 0x62" : ", 0x61, 0x62";
    binary += " }";
    EXPECT_TRUE(run(c, "SELECT CAST(REPEAT('ab', 1000000) AS BINARY)") == binary);
    EXPECT_TRUE(call("intotext", {intValue(c), textValue("SELECT REPEAT('y', 3000000)")}).text ==
                "OK/" + std::string(3000000, 'y'));
    call("close", {intValue(c)});
}

TEST_F(MySql, ResultCutOffByTheServerFails) {
    // The server kills the connection while its rows come (row 3 waits, rows 1 and 2 are on their way).
    const std::string slow = "SELECT REPEAT('x', 100000), IF(seq = 3, SLEEP(5), 0) FROM seq_1_to_5";
    for (const char* function : {"run", "query"}) {
        const int32_t c = connect(*plain);
        const std::string id = run(c, "SELECT CONNECTION_ID()");
        std::thread killer([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(700));
            plain->sql("KILL " + id);
        });
        const RuntimeValue result = call(function, {intValue(c), textValue(slow)});
        killer.join();
        const std::string text = std::string(function) == "run" ? result.text : errorOf(result);
        EXPECT_EQ(text.rfind("ERROR: mysql.", 0), 0u) << function << ": " << text;
        call("close", {intValue(c)});
    }
}

// Servers of the test's own that misbehave. The bounds of waiting are shortened where a test shows them, and
// kept roomy elsewhere, so that a loaded machine does not end a log-in early.
class MySqlPeers : public MySql {
protected:
    MySqlTimeouts saved = mysqlTimeouts();
    void SetUp() override {
        MySql::SetUp();
        mysqlTimeouts() = {30, 30};
    }
    void TearDown() override {
        mysqlTimeouts() = saved;
        unsetenv("ZEV_MYSQL_CA");
        MySql::TearDown();
    }
    int32_t connectTo(const zevtest::MySqlPeer& peer, const std::string& host = "127.0.0.1") {
        return call("connect", {textValue(host), textValue(std::to_string(peer.port)), textValue("zev"), textValue("")})
            .intValue;
    }
};

TEST_F(MySqlPeers, PasswordNeverTravelsWhereItCanBeRead) {
    using zevtest::MySqlPeer;
    struct Case {
        const char* what;
        MySqlPeer::Setup setup;
        const char* ca;  // ZEV_MYSQL_CA, a file of the scratch folder
        const char* host;
        bool passwordSent;
        std::string result;  // of the first statement
    } cases[] = {
        {"scramble accepted, plain", {MySqlPeer::Part::answers, "caching_sha2_password", 3, "", ""}, nullptr,
         "127.0.0.1", false, "answer"},
        {"full log-in asked, plain", {MySqlPeer::Part::answers, "caching_sha2_password", 4, "", ""}, nullptr,
         "127.0.0.1", false, "ERROR: mysql.client:2061\nServer diagnostics: \n"},
        {"full log-in asked, TLS with a self-signed certificate",
         {MySqlPeer::Part::answers, "caching_sha2_password", 4, scratch + "/other.pem", scratch + "/other.key"},
         nullptr, "127.0.0.1", false, "ERROR: mysql.client:2061\nServer diagnostics: \n"},
        {"full log-in asked, TLS checked against the CA",
         {MySqlPeer::Part::answers, "caching_sha2_password", 4, scratch + "/server.pem", scratch + "/server.key"},
         "ca.pem", "localhost", true, "answer"},
        {"native scramble, plain", {MySqlPeer::Part::answers, "mysql_native_password", 3, "", ""}, nullptr,
         "127.0.0.1", false, "answer"},
    };
    for (const Case& k : cases) {
        MySqlPeer peer(k.setup);
        if (k.ca) setenv("ZEV_MYSQL_CA", (scratch + "/" + k.ca).c_str(), 1);
        testing::internal::CaptureStderr();
        const int32_t c = connectTo(peer, k.host);
        const std::string logged = testing::internal::GetCapturedStderr();
        unsetenv("ZEV_MYSQL_CA");
        EXPECT_EQ(run(c, "SELECT 1"), k.result) << k.what << "\n" << logged;
        EXPECT_EQ(peer.received().find("secret") != std::string::npos, k.passwordSent) << k.what;
        if (!k.passwordSent && k.setup.cachingAnswer == 4) {
            EXPECT_NE(logged.find("Error(Connect): Authentication requires a secure connection"), std::string::npos)
                << k.what << "\n" << logged;
        }
        call("close", {intValue(c)});
    }
}

TEST_F(MySqlPeers, SilenceIsBounded) {
    using zevtest::MySqlPeer;
    // Accepts and never greets, or greets and never answers the log-in: the connect gives up within its own
    // bound (not the far longer one of reads), and the handle's statements fail.
    mysqlTimeouts() = {1, 120};
    for (MySqlPeer::Part part : {MySqlPeer::Part::silentAfterAccept, MySqlPeer::Part::silentAfterGreeting}) {
        MySqlPeer peer({part, "mysql_native_password", 3, "", ""});
        testing::internal::CaptureStderr();
        const auto start = std::chrono::steady_clock::now();
        const int32_t c = connectTo(peer);
        const auto waited = std::chrono::steady_clock::now() - start;
        const std::string logged = testing::internal::GetCapturedStderr();
        EXPECT_LT(waited, std::chrono::seconds(60));
        EXPECT_NE(logged.find("Error(Connect): Lost connection"), std::string::npos) << logged;
        EXPECT_EQ(run(c, "SELECT 1").rfind("ERROR: mysql.client:2013\n", 0), 0u);
        call("close", {intValue(c)});
    }
    mysqlTimeouts() = {30, 2};
    {
        // Logs in, answers the probe, then never answers.
        MySqlPeer peer({MySqlPeer::Part::silentAfterLogin, "mysql_native_password", 3, "", ""});
        const int32_t c = connectTo(peer);
        EXPECT_TRUE(peer.loggedIn());
        const std::string result = run(c, "SELECT 1");
        EXPECT_EQ(result.rfind("ERROR: mysql.client:2013\n", 0), 0u) << result;
        call("close", {intValue(c)});
    }
}

TEST_F(MySqlPeers, RowsThatCannotAllBeReadFail) {
    using zevtest::MySqlPeer;
    struct Case {
        MySqlPeer::Part part;
        std::string result;  // its beginning
    } cases[] = {
        {MySqlPeer::Part::endlessRows, "ERROR: Result too large\nServer diagnostics: \n"},
        {MySqlPeer::Part::endlessEmptyRows, "ERROR: Result too large\nServer diagnostics: \n"},
        {MySqlPeer::Part::cutRows, "ERROR: mysql.client:"},
        {MySqlPeer::Part::hugeField, "ERROR: mysql.client:"},
    };
    for (const Case& k : cases) {
        MySqlPeer peer({k.part, "mysql_native_password", 3, "", ""});
        const int32_t c = connectTo(peer);
        const std::string text = callLimited(size_t{1} << 16, "run", {intValue(c), textValue("SELECT v")}).text;
        EXPECT_EQ(text.rfind(k.result, 0), 0u) << static_cast<int>(k.part) << ": " << text;
        call("close", {intValue(c)});
        MySqlPeer again({k.part, "mysql_native_password", 3, "", ""});
        const int32_t d = connectTo(again);
        const std::string raised = errorOf(callLimited(size_t{1} << 16, "query", {intValue(d), textValue("SELECT v")}));
        EXPECT_EQ(raised.rfind(k.result, 0), 0u) << static_cast<int>(k.part) << ": " << raised;
        call("close", {intValue(d)});
    }
}

// Handles live across FileMaker calls: zevhost's first call opens a FileMaker query, a connection and a
// result set, its second reads them; the query left open is closed at Shutdown without a leak.
TEST(MySqlThroughTheHost, HandlesLiveAcrossCalls) {
    const std::string source = scratch + "/across.zev";
    zevtest::writeFile(source, R"zev(package across;
function keepall(string port)
  int q;
  int c;
  int r;
  q = sql_query("SELECT 'fm', 'row'");
  c = mysql_connect("127.0.0.1", port, "zev", "secret", "zevtest");
  r = mysql_query(c, "SELECT 'kept' AS k");
  return string(q) + "/" + string(c) + "/" + string(r);
end
function readall(int q, int c, int r)
  array string fm;
  array string my;
  fm = sql_getrow(q, 0);
  my = mysql_getrow(r);
  return implode(",", fm) + "/" + my["k"] + "/" + executemysql(c, "SELECT 'live'");
end
)zev");
    zevtest::writeFile(scratch + "/across.txt", "call ZEV_Compile(textfile:" + source + ")\n" +
                                                    "call ZEV_run(\"keepall\"; \"" + std::to_string(plain->port) +
                                                    "\")\ncall ZEV_run(\"readall\"; 0; 0; 16000)\n");
    const std::string command = zevtest::shellQuoted(ZEVHOST_PROGRAM) + " " +
                                zevtest::shellQuoted(scratch + "/across.txt") + " 2> " +
                                zevtest::shellQuoted(scratch + "/across.err");
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    const int status = pclose(pipe);
    const std::string err = zevtest::readFile(scratch + "/across.err");
    EXPECT_EQ(WEXITSTATUS(status), 0) << err;
    EXPECT_EQ(err.find("LEAK:"), std::string::npos) << err;
    const size_t calls = out.find('\n');
    ASSERT_NE(calls, std::string::npos) << out;
    EXPECT_EQ(out.substr(calls + 1), "rc=0 type=text text=0/0/16000\nrc=0 type=text text=fm,row/kept/live\n");
}

// Handle checks before any connection, through the host that unloads the plug-in at the end: each refuses
// with its message, and nothing they touched is left behind.
TEST(MySqlThroughTheHost, HandleChecksLeaveNothingBehind) {
    const std::string source = scratch + "/checks.zev";
    zevtest::writeFile(source, R"zev(package checks;
function checks()
  string s;
  try
    s = executemysql(5, "SELECT 1");
  catch
    s = last_error;
  endtry
  try
    s = s + "|" + string(mysql_getrowcount(16005));
  catch
    s = s + "|" + last_error;
  endtry
  return s;
end
)zev");
    zevtest::writeFile(scratch + "/checks.txt", "call ZEV_Compile(textfile:" + source + ")\ncall ZEV_run(\"checks\")\n");
    const std::string command = zevtest::shellQuoted(ZEVHOST_PROGRAM) + " " +
                                zevtest::shellQuoted(scratch + "/checks.txt") + " > " +
                                zevtest::shellQuoted(scratch + "/checks.out") + " 2> " +
                                zevtest::shellQuoted(scratch + "/checks.err");
    const int status = std::system(command.c_str());
    const std::string out = zevtest::readFile(scratch + "/checks.out");
    const std::string err = zevtest::readFile(scratch + "/checks.err");
    EXPECT_EQ(WEXITSTATUS(status), 0) << err;
    EXPECT_EQ(err.find("LeakSanitizer"), std::string::npos) << err;
    EXPECT_EQ(err.find("LEAK:"), std::string::npos) << err;
    EXPECT_NE(out.find("mySQL ident id is not valid:5"), std::string::npos) << out;
    EXPECT_NE(out.find("|Result-set index out of range:16005"), std::string::npos) << out;
}

}  // namespace
