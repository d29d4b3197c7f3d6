// Placeholders, the INTO clause and the binding of result rows, on a hand-made scope of locals, and the
// FileMaker query table over a runner that stands in for the host.
#include <gtest/gtest.h>

#include "common/console_output.h"
#include "net/file_sql.h"
#include "net/sql_statements.h"

#include <string>
#include <vector>

namespace {

// A function "f" with the locals id, name, day, at, stamp, ratio, big, flag, rows (an array), doc (JSON)
// and a record whose slot lies outside the frame.
struct Scope {
    std::vector<std::string> pool;
    std::vector<RuntimeValue> locals;
    std::vector<std::vector<ArrayElement>> arrays{1};
    SqlScope scope;

    Scope() {
        const char* names[] = {"id", "name", "day", "at", "stamp", "ratio", "big", "flag", "rows", "doc", "x", "y"};
        const var_types types[] = {INTEGER, STRING, DATE, TIME, TIMESTAMP, DOUBLE, LONG, BOOL, ARRAY, JSON,
                                   INTEGER, STRING};
        pool.push_back("f");
        for (int i = 0; i < 12; ++i) {
            pool.push_back("loc170@/f/" + std::string(names[i]) + "/" + std::to_string(i) + "/" +
                           std::to_string(types[i]) + "\n");
            locals.emplace_back(types[i]);
        }
        pool.push_back("loc170@/f/far/12/1\n");
        pool.push_back("loc170@/f/short/3\n");
        pool.push_back("loc170@/f/nodigit/x/1\n");
        pool.push_back("loc170@/f/huge/99999999999/1\n");
        locals[0].intValue = 42;
        locals[1].text = "O'Neil";
        locals[2].longValue = 0;
        locals[3].longValue = 45296;
        locals[4].longValue = -86400 + 3661;
        locals[5].doubleValue = 1234567.5;
        locals[6].longValue = 9007199254740993;
        locals[7].intValue = 1;
        locals[8].intValue = 0;
        scope.stringPool = &pool;
        scope.functionName = "f";
        scope.locals = locals.data();
        scope.localCount = static_cast<int64_t>(locals.size());
        scope.arrayOf = [this](int32_t handle) {
            std::vector<ArrayElement>& array = arrays.at(static_cast<size_t>(handle));
            return SqlArrayTarget{[&array] { array.clear(); },
                                  [&array](RuntimeValue&& value) {
                                      ArrayElement element;
                                      element.value = std::move(value);
                                      array.push_back(std::move(element));
                                  },
                                  STRING};
        };
    }
};

TEST(SqlStatements, PlaceholdersBecomeLiteralsOfTheirDialect) {
    Scope s;
    struct Case {
        const char* statement;
        const char* fileMaker;
        const char* mySql;
    } cases[] = {
        {"SELECT Name FROM Person WHERE Id = :id", "SELECT Name FROM Person WHERE Id = 42",
         "SELECT Name FROM Person WHERE Id = 42"},
        {"x = :name", "x = 'O''Neil'", "x = 'O\\'Neil'"},
        {":day :at :stamp", "DATE '1970-01-01' TIME '12:34:56' TIMESTAMP '1969-12-31 01:01:01'",
         "'1970-01-01' '12:34:56' '1969-12-31 01:01:01'"},
        {":ratio,:big,:flag", "1234567.5,9007199254740993,1", "1234567.5,9007199254740993,1"},
        // Quoted literals are skipped whole, doubled quotes included; capitals find the lower-case name.
        {"'a:id' || 'it''s :id' || :ID", "'a:id' || 'it''s :id' || 42", "'a:id' || 'it''s :id' || 42"},
        // An unclosed quote is no literal for FileMaker SQL; the MySQL server reads the rest as the literal.
        {"'x :id", "'x 42", "'x :id"},
        {"a : b, '12:30', ::id", "a : b, '12:30', :42", "a : b, '12:30', :42"},
        // The inserted text is never searched again.
        {":name:id", "'O''Neil'42", "'O\\'Neil'42"},
        // MySQL leaves alone everything its server reads as one token: texts in ' and " (with backslash escapes
        // and doubled quotes), names in backquotes, the comments "-- ", "#" and "/* */".
        {"\"it's\" :id ':id'", "\"it's\" :id '42'", "\"it's\" 42 ':id'"},
        {"'it\\'s' :id ':id'", "'it\\'s' :id '42'", "'it\\'s' 42 ':id'"},
        // A backslash inside "..." that both readings (with and without escapes) end at the same quote.
        {"\"a\\\\b\" :id \"c\\\\\"", "\"a\\\\b\" 42 \"c\\\\\"", "\"a\\\\b\" 42 \"c\\\\\""},
        // The content of /*! */ and of MariaDB's /*M! */ is SQL: its strings hide a placeholder and its end.
        {"/*! ':id */' , :id */ :id", "/*! ':id */' , 42 */ 42", "/*! ':id */' , 42 */ 42"},
        {"/*!:id*/", "/*!42*/", "/*!42*/"},
        {"\"a\"\":id\" :id", "\"a\"\"42\" 42", "\"a\"\":id\" 42"},
        {"`t:id` `a``:id` :id", "`t42` `a``42` 42", "`t:id` `a``:id` 42"},
        {"`a\\` :id", "`a\\` 42", "`a\\` 42"},  // no backslash escapes in identifiers
        {"-- it's :id\n:id", "-- it's 42\n42", "-- it's :id\n42"},
        {"--\t:id\n:id", "--\t42\n42", "--\t:id\n42"},
        {"1--:id", "1--42", "1--42"},  // no blank after "--": no comment
        {"# :id\r\n:id", "# 42\r\n42", "# :id\r\n42"},
        {"/* it's :id */ :id /* :id", "/* it's 42 */ 42 /* 42", "/* it's :id */ 42 /* :id"},
        {"-- :id", "-- 42", "-- :id"},
        {"\":id", "\"42", "\":id"},
    };
    for (const Case& c : cases) {
        SqlIntoTexts into;
        EXPECT_EQ(preprocessSql(SqlDialect::fileMaker, s.scope, c.statement, into), c.fileMaker) << c.statement;
        EXPECT_EQ(preprocessSql(SqlDialect::mySql, s.scope, c.statement, into), c.mySql) << c.statement;
    }
    s.locals[1].text = "a\\b";
    SqlIntoTexts into;
    EXPECT_EQ(preprocessSql(SqlDialect::mySql, s.scope, ":name", into), "'a\\\\b'");
    EXPECT_EQ(preprocessSql(SqlDialect::mySql, s.scope, ":name", into, [](const std::string&) { return "E"; }),
              "'E'");
    // Under NO_BACKSLASH_ESCAPES a backslash is a byte like any other: 'a\' ends at its second quote.
    EXPECT_EQ(preprocessSql(SqlDialect::mySql, s.scope, "'a\\' :id ':id'", into, {}, false), "'a\\' 42 ':id'");
    EXPECT_EQ(preprocessSql(SqlDialect::mySql, s.scope, "'a\\' :id ':id'", into, {}, true), "'a\\' :id '42'");
    // Where the server's quote mode (ANSI_QUOTES), version or kind could put a placeholder inside a literal or
    // comment, the statement is refused: the value's quotes could end that literal.
    const std::string refusal =
        " stands inside a literal or comment in one reading of the statement and outside in another (a backslash"
        " inside \"...\", which ANSI_QUOTES reads as no escape, a versioned /*!NNNNN */ or /*M! */ comment, which a"
        " server may skip, [...], which MSSQL mode reads as a name, or \"--\" before a byte that a character set"
        " reads as a space); the statement is not sent";
    struct Refused {
        const char* statement;
        const char* token;
        MySqlServerKind server = MySqlServerKind::unknown;
    } refused[] = {
        {"SELECT 1 AS \"a\\\", '\", :name, \"' AS x", ":name"},
        {"\"a\\\"b:id\" :id", ":id"},
        {"SELECT 1 /*!50000 , :id */", ":id"},
        {"SELECT 1 /*!100000 , :id */", ":id"},
        {"SELECT 1 /*!99999 ' */ ' , :name , ' */", ":name"},
        // a skipped versioned comment passes over one nested comment
        {"SELECT 1 /*!99999 /* */ :id */", ":id"},
        // /*M! */: MySQL reads a plain comment, MariaDB SQL
        {"SELECT /*M! 'a */ , :name, ' */ AS x", ":name"},
        {"SELECT /*M! :id */", ":id"},
        {"SELECT /*M!100000 :id */", ":id", MySqlServerKind::mariaDb},
        // [...] is a name under MariaDB's MSSQL mode and bytes elsewhere
        {"SELECT 1 AS [Owner's Name] FROM t WHERE 'see :id' <> ''", ":id"},
        {"SELECT 1 AS [a:id]", ":id", MySqlServerKind::mariaDb},
        {"SELECT 1 AS [a]]:id]", ":id"},
        // "--" before DEL opens a comment in utf8mb4, before 0xA0 in latin1, before neither in others
        {"SELECT 1 AS a --\x7F'\n, ' :name ' AS b", ":name"},
        {"SELECT 1 AS a --\xA0'\n, ' :name ' AS b", ":name", MySqlServerKind::mariaDb},
        {"SELECT 1 --\xFF :id", ":id"},
        {"SELECT 1 --\x7F x\n, 2 --\xA0'\n, ' :name '", ":name"},
        // more such bytes than are read in every combination: a statement with a placeholder is refused
        {"SELECT 1 --\x80\n, 2 --\x81\n, 3 --\x82\n, 4 --\x83\n, 5 --\x84\n, :id", ":id"},
    };
    for (const Refused& r : refused) {
        SqlIntoTexts refusedInto;
        try {
            preprocessSql(SqlDialect::mySql, s.scope, r.statement, refusedInto, {}, true, r.server);
            ADD_FAILURE() << "sent: " << r.statement;
        } catch (const std::runtime_error& error) {
            const std::string token = r.token;
            EXPECT_EQ(std::string(error.what()), "ERROR: SQL placeholder " + token + refusal)
                << r.statement;
        }
    }
    // Read as the server reads it where that server is known, or where the readings agree.
    EXPECT_EQ(preprocessSql(SqlDialect::mySql, s.scope, "SELECT /*M! 'a */ , :id, ' */, :id", into, {}, true,
                            MySqlServerKind::mariaDb),
              "SELECT /*M! 'a */ , :id, ' */, 42");
    EXPECT_EQ(preprocessSql(SqlDialect::mySql, s.scope, "SELECT /*M! :id */ :id", into, {}, true, MySqlServerKind::mySql),
              "SELECT /*M! :id */ 42");
    EXPECT_EQ(preprocessSql(SqlDialect::mySql, s.scope, "SELECT /*M! :id */", into, {}, true, MySqlServerKind::mariaDb),
              "SELECT /*M! 42 */");
    EXPECT_EQ(preprocessSql(SqlDialect::mySql, s.scope, "SELECT /*!50000 1 */ :id", into), "SELECT /*!50000 1 */ 42");
    // Brackets and the bytes after "--" count only where a reading differs: MySQL has no [...] names, and a
    // line with nothing the readings could take apart is read alike whether or not "--" opens a comment.
    EXPECT_EQ(preprocessSql(SqlDialect::mySql, s.scope, "SELECT 1 AS [a:id]", into, {}, true, MySqlServerKind::mySql),
              "SELECT 1 AS [a42]");
    EXPECT_EQ(preprocessSql(SqlDialect::mySql, s.scope, "SELECT [a]]b], ':id', :id", into), "SELECT [a]]b], ':id', 42");
    EXPECT_EQ(preprocessSql(SqlDialect::mySql, s.scope, "SELECT 1 --\x7F note\n, :id", into), "SELECT 1 --\x7F note\n, 42");
    EXPECT_EQ(preprocessSql(SqlDialect::mySql, s.scope, "SELECT 1 --\xC3\xA4 --\x80 --\x81 --\x82 --\x83\n", into),
              "SELECT 1 --\xC3\xA4 --\x80 --\x81 --\x82 --\x83\n");
    // Without backslash escapes both readings of "..." are the same.
    EXPECT_EQ(preprocessSql(SqlDialect::mySql, s.scope, "\"a\\\" :id", into, {}, false), "\"a\\\" 42");
    for (double value : {0.1, 42.5, 1e21, -0.0001234, 1.0 / 3.0})
        EXPECT_EQ(std::stod(sqlDoubleText(value)), value) << sqlDoubleText(value);
    EXPECT_EQ(sqlDoubleText(0.1), "0.1");
    EXPECT_EQ(sqlDoubleText(1e21), "1e+21");
}

TEST(SqlStatements, PlaceholderFailures) {
    Scope s;
    struct Case {
        const char* statement;
        const char* message;
    } cases[] = {
        {"x = :nobody", "ERROR: SQL placeholder :nobody refering to variable name: nobody is not found in the "
                        "current ZEV-Function: f"},
        {"x = :rows", "ERROR SQL placeholder, :rows has inkompatible type"},
        {"x = :doc", "ERROR SQL placeholder, :doc has inkompatible type"},
        {"x = :far", "ERROR: SQL placeholder :far: Loocup on variable formatting wrong loc170@/f/far/12/1\n"},
        {"x = :short", "ERROR: SQL placeholder :short: Loocup on variable formatting wrong loc170@/f/short/3\n"},
        {"x = :nodigit", "invalid stoi argument"},
        {"x = :huge", "stoi argument out of range"},
    };
    for (const Case& c : cases) {
        SqlIntoTexts into;
        try {
            preprocessSql(SqlDialect::fileMaker, s.scope, c.statement, into);
            ADD_FAILURE() << c.statement;
        } catch (const std::exception& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
    // Without a string pool nothing is replaced, but the clause is still cut.
    SqlScope bare;
    SqlIntoTexts into;
    EXPECT_EQ(preprocessSql(SqlDialect::fileMaker, bare, "SELECT :x\nINTO :y", into), "SELECT :x");
    EXPECT_EQ(into.list, ":y");
}

TEST(SqlStatements, IntoClauseIsCutFromTheEnd) {
    Scope s;
    struct Case {
        const char* statement;
        const char* sent;
        const char* clause;
        const char* list;
    } cases[] = {
        {"SELECT a, b FROM T\nINTO :x, :y", "SELECT a, b FROM T", "INTO :x, :y", ":x, :y"},
        {"SELECT a FROM T\r\n  \tinto:x,\r\n   :y\n :z\nORDER BY a", "SELECT a FROM T", "into:x,\r\n   :y\n :z",
         ":x,\r\n   :y\n :z"},
        {"INTO :x", "", "INTO :x", ":x"},
        {"SELECT a FROM T\nINTO :x\nINTO :y", "SELECT a FROM T", "INTO :x", ":x"},
        // Not a clause: no colon, not at a line's start, or a longer word.
        {"SELECT a FROM T\nINTO x", "SELECT a FROM T\nINTO x", "", ""},
        {"SELECT a FROM T INTO :x", "SELECT a FROM T INTO 0", "", ""},
        {"SELECT a FROM T\nINTOX :x", "SELECT a FROM T\nINTOX 0", "", ""},
    };
    for (const Case& c : cases) {
        SqlIntoTexts into;
        EXPECT_EQ(preprocessSql(SqlDialect::fileMaker, s.scope, c.statement, into), c.sent) << c.statement;
        EXPECT_EQ(into.clause, c.clause);
        EXPECT_EQ(into.list, c.list);
    }
}

TEST(SqlStatements, IntoBindsRowsIntoVariablesAndArrays) {
    using Rows = std::vector<std::vector<std::string>>;
    Scope s;
    SqlIntoTexts into{"INTO :x, :y", ":x, :Y"};
    int64_t columns = 0;
    bindSqlInto(SqlDialect::fileMaker, s.scope, into, Rows{{"7 apples", "seven"}}, columns);
    EXPECT_EQ(s.locals[10].intValue, 7);
    EXPECT_EQ(s.locals[11].text, "seven");
    EXPECT_EQ(columns, 2);
    bindSqlInto(SqlDialect::fileMaker, s.scope, into, Rows{}, columns);  // no rows: nothing changes
    EXPECT_EQ(s.locals[11].text, "seven");

    // Several rows need arrays, which are emptied first; a single row appends.
    s.arrays[0].resize(2);
    SqlIntoTexts many{"INTO :rows", ":rows"};
    bindSqlInto(SqlDialect::mySql, s.scope, many, Rows{{"a"}, {"b"}, {"c"}}, columns);
    ASSERT_EQ(s.arrays[0].size(), 3u);
    EXPECT_EQ(s.arrays[0][2].value.text, "c");
    EXPECT_EQ(s.arrays[0][2].value.type, STRING);
    bindSqlInto(SqlDialect::mySql, s.scope, many, Rows{{"d"}}, columns);
    EXPECT_EQ(s.arrays[0].size(), 4u);

    // Dates and the other conversions by the target's type.
    SqlIntoTexts typed{"INTO :day, :at, :ratio, :big", ":day, :at, :ratio, :big"};
    bindSqlInto(SqlDialect::fileMaker, s.scope, typed, Rows{{"1970-01-02", "01:00:00", "2.5x", "-12"}}, columns);
    EXPECT_EQ(s.locals[2].longValue, 86400);
    EXPECT_EQ(s.locals[3].longValue, 3600);
    EXPECT_EQ(s.locals[5].doubleValue, 2.5);
    EXPECT_EQ(s.locals[6].longValue, -12);

    struct Failure {
        const char* list;
        Rows rows;
        const char* message;
    } failures[] = {
        {":x, y", Rows{{"1", "2"}}, "ERROR: SQL INTO List items must be prefixed with a colon (:): y"},
        {":X", Rows{{"1"}, {"2"}},
         "ERROR: SQL-Into list item is not an array, but the result set has more than one record\nVariable: x\n"},
        {":x", Rows{{"1", "2"}}, "ERROR: Number of columns does not match number of INTO variables"},
        {":gone", Rows{{"1"}}, "ERROR: SQL placeholder :gone refering to variable name: gone is not found in the "
                               "current ZEV-Function: f"},
    };
    for (const Failure& f : failures) {
        SqlIntoTexts failing{"INTO", f.list};
        try {
            bindSqlInto(SqlDialect::mySql, s.scope, failing, f.rows, columns);
            ADD_FAILURE() << f.list;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), f.message);
        }
    }
    // FileMaker gives up on a mismatch with two console lines and forgets the clause.
    takeConsoleOutput();
    SqlIntoTexts mismatch{"INTO :x", ":x"};
    bindSqlInto(SqlDialect::fileMaker, s.scope, mismatch, Rows{{"1", "2"}}, columns);
    EXPECT_EQ(takeConsoleOutput(),
              "\nERROR: Number of columns does not match number of INTO variables\nIgnoring the INTO part of the SQL");
    EXPECT_TRUE(mismatch.list.empty());
    EXPECT_TRUE(mismatch.clause.empty());
}

// The host's answer to each statement: the code and rows the test sets, the statement as sent kept.
struct FakeHost {
    int code = 0;
    std::vector<std::vector<std::string>> rows;
    std::string sent;
    FileSqlRunner runner() {
        return [this](const std::string& statement, const std::string& file, FileSqlRows& out) {
            EXPECT_TRUE(file.empty());
            sent = statement;
            for (const auto& row : rows) out.appendRow(row);
            return code;
        };
    }
};

TEST(FileSqlQueries, ResultTextsHandlesAndFailures) {
    Scope s;
    FakeHost host;
    host.rows = {{"a", "b"}, {"a", "b"}, {"a", "b"}};
    FileSqlQuery query("SELECT a, b FROM t WHERE id = :id", "");
    executeFileSql(query, s.scope, host.runner());
    EXPECT_EQ(host.sent, "SELECT a, b FROM t WHERE id = 42");
    EXPECT_EQ(query.queryText, host.sent);
    EXPECT_EQ(fileSqlResultText(query), "a\tb\ra\tb\ra\tb");
    query.rowSeparator = "\n";
    query.columnSeparator = ";";
    EXPECT_EQ(fileSqlResultText(query), "a;b\na;b\na;b");
    EXPECT_EQ(fileSqlRowCount(query), 3);
    EXPECT_EQ(fileSqlColumnCount(query), 2);
    EXPECT_EQ(fileSqlRow(query, 3), std::vector<std::string>{});
    EXPECT_EQ(fileSqlRow(query, static_cast<uint32_t>(-1)), std::vector<std::string>{});
    EXPECT_EQ(fileSqlRow(query, 0), (std::vector<std::string>{"a", "b"}));

    // A failed statement with an INTO clause binds nothing and says why.
    takeConsoleOutput();
    host.code = 8310;
    host.rows = {{"no such table: t"}};
    s.locals[10].intValue = 5;
    FileSqlQuery failing("SELECT x FROM t\nINTO :x", "");
    try {
        executeFileSql(failing, s.scope, host.runner());
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "SQL execution error: 8310\nno such table: t");
    }
    EXPECT_EQ(s.locals[10].intValue, 5);
    EXPECT_EQ(takeConsoleOutput(), "\nSQL Query: SELECT x FROM t\n");

    // Handles: the lowest free slot, also after a failure; close and the two handle messages.
    closeAllFileSqlQueries();
    host.code = 0;
    host.rows = {};
    EXPECT_EQ(openFileSqlQuery("SELECT 1", s.scope, host.runner()), 0);
    EXPECT_EQ(openFileSqlQuery("SELECT 1", s.scope, host.runner()), 1);
    host.code = 8310;
    EXPECT_THROW(openFileSqlQuery("SELECT 1", s.scope, host.runner()), std::runtime_error);
    EXPECT_THROW(openFileSqlQuery("SELECT :nobody", s.scope, host.runner()), std::runtime_error);
    host.code = 0;
    EXPECT_EQ(openFileSqlQuery("SELECT 1", s.scope, host.runner()), 2);
    closeFileSqlQuery(0);
    EXPECT_EQ(openFileSqlQueryCount(), 2u);
    struct Check {
        int32_t handle;
        const char* message;
    } checks[] = {{0, "SQL ident id is not active:0"}, {3, "SQL ident id is not valid:3"},
                  {-1, "SQL ident id is not valid:-1"}};
    for (const Check& c : checks) {
        try {
            fileSqlQueryOf(c.handle);
            ADD_FAILURE() << c.handle;
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
    EXPECT_EQ(openFileSqlQuery("SELECT 1", s.scope, host.runner()), 0);
    closeAllFileSqlQueries();
    EXPECT_EQ(openFileSqlQueryCount(), 0u);
}

// executesql joins the cells as they come; the text is the kept rows joined, cell for cell, also past a megabyte
// and with a cell of megabytes in it, and a failure says why in the same words.
TEST(FileSqlQueries, JoinedResultsReadAsTheKeptRowsJoined) {
    Scope s;
    FakeHost host;
    for (int i = 0; i < 60000; ++i) host.rows.push_back({std::to_string(i), "name " + std::to_string(i), ""});
    host.rows[30000][2] = std::string(3000000, 'y') + "\xC3\xA9";
    host.rows.push_back({});  // a row without cells
    host.rows.push_back({"last"});
    std::string expected;
    for (size_t r = 0; r < host.rows.size(); ++r) {
        if (r > 0) expected += "<r>";
        for (size_t c = 0; c < host.rows[r].size(); ++c) expected += (c > 0 ? "|" : "") + host.rows[r][c];
    }
    FileSqlQuery kept("SELECT a, b, c FROM t", "");
    kept.rowSeparator = "<r>";
    kept.columnSeparator = "|";
    executeFileSql(kept, s.scope, host.runner());
    EXPECT_TRUE(fileSqlResultText(kept) == expected);
    FileSqlQuery joined("SELECT a, b, c FROM t", "");
    joined.keepCells = false;
    joined.rowSeparator = "<r>";
    joined.columnSeparator = "|";
    executeFileSql(joined, s.scope, host.runner());
    EXPECT_EQ(joined.rowCount, static_cast<int64_t>(host.rows.size()));
    const std::string text = takeFileSqlResultText(joined);
    EXPECT_EQ(text.size(), expected.size());
    EXPECT_TRUE(text == expected);

    // A small result, and one of no rows.
    host.rows = {{"a", "b"}, {"c"}};
    FileSqlQuery small("SELECT a, b FROM t", "");
    small.keepCells = false;
    executeFileSql(small, s.scope, host.runner());
    EXPECT_EQ(takeFileSqlResultText(small), "a\tb\rc");
    host.rows = {};
    FileSqlQuery none("SELECT a FROM t", "");
    none.keepCells = false;
    executeFileSql(none, s.scope, host.runner());
    EXPECT_EQ(takeFileSqlResultText(none), "");

    // An INTO clause binds the cells, so they are kept.
    host.rows = {{"7"}};
    FileSqlQuery into("SELECT a FROM t\nINTO :x", "");
    into.keepCells = false;
    executeFileSql(into, s.scope, host.runner());
    EXPECT_EQ(takeFileSqlResultText(into), "OK");
    EXPECT_EQ(s.locals[10].intValue, 7);

    takeConsoleOutput();
    host.code = 8310;
    host.rows = {{"no such table: t"}};
    FileSqlQuery failing("SELECT x FROM t", "");
    failing.keepCells = false;
    try {
        executeFileSql(failing, s.scope, host.runner());
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "SQL execution error: 8310\nno such table: t");
    }
    EXPECT_EQ(takeConsoleOutput(), "\nSQL Query: SELECT x FROM t\n");
}

}  // namespace
