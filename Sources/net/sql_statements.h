#pragma once
// What both SQL clients do to a statement around its execution: the INTO clause is cut off, the placeholders
// (":name") are replaced by the running function's local variables written as SQL literals, and after the
// statement ran the result rows are stored into the INTO variables. FileMaker SQL and MySQL differ only in
// the literals they write and in how a column-count mismatch ends the binding.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/runtime_value.h"

enum class SqlDialect { fileMaker, mySql };

// The user array an ARRAY variable holds.
struct SqlArrayTarget {
    std::function<void()> clear;
    std::function<void(RuntimeValue&&)> append;
    int32_t elementType = NOT_DEFINED;
};

// What the statement sees of the function that runs it. Variables are found through the local-variable
// debug records of the package's string pool; without a pool nothing is replaced or bound.
struct SqlScope {
    const std::vector<std::string>* stringPool = nullptr;
    std::string functionName;
    RuntimeValue* locals = nullptr;  // the running frame's locals, slot 0 first
    int64_t localCount = 0;
    std::function<SqlArrayTarget(int32_t handle)> arrayOf;  // throws for a handle that names no array
};

// The INTO clause cut from the last statement of its owner (a FileMaker query or a MySQL connection).
struct SqlIntoTexts {
    std::string clause;  // from the keyword to the end of its variable list
    std::string list;    // the variable list alone, from its first colon
};

// The first string of the pool that begins with the key; empty when none does.
std::string findLocalDebugRecord(const std::vector<std::string>& pool, const std::string& key);
// Every single quote written twice.
std::string doubleSqlQuotes(const std::string& text);
// A text placeholder for MySQL when no connection escapes it: backslashes and single quotes escaped with a
// backslash.
std::string backslashEscapedSql(const std::string& text);
// The SQL text of a double: six significant digits when they read back as the same value, else the shortest
// text that does.
std::string sqlDoubleText(double value);

// The local variable a token (":City") names; runtime errors for unknown names and malformed records.
RuntimeValue& findSqlVariable(const SqlScope& scope, const std::string& token, const std::string& name);

// Which server a MySQL connection talks to, where known: /*M! */ comments run on MariaDB only.
enum class MySqlServerKind { unknown, mariaDb, mySql };

// Cuts the INTO clause into `into` and replaces the placeholders; returns the statement to send. A MySQL text
// placeholder is written by `escapeText` (the connection's own escaping, without the quotes) when given.
// FileMaker SQL skips single-quoted literals only; MySQL skips everything its server reads as one token:
// strings and identifiers in ' " ` (with backslash escapes unless `backslashEscapes` is false, as under
// NO_BACKSLASH_ESCAPES) and the comments -- , # and /* */, and reads the content of /*! */ (and, on MariaDB,
// /*M! */) as SQL. Where the server's modes and version could decide whether a placeholder stands inside a
// literal ("..." read with and without backslash escapes, as ANSI_QUOTES reads it; versioned comments run
// or skipped; [...] a name on MariaDB, as MSSQL mode reads it, or bytes; "--" before DEL or a byte above it a
// comment or not, by the character set), the statement is refused with a runtime error naming the placeholder.
std::string preprocessSql(SqlDialect dialect, const SqlScope& scope, const std::string& statement,
                          SqlIntoTexts& into, const std::function<std::string(const std::string&)>& escapeText = {},
                          bool backslashEscapes = true, MySqlServerKind server = MySqlServerKind::unknown);

// Stores the rows (column texts) into the variables of `into.list`; `columnCount` receives each row's count.
// On a column-count mismatch FileMaker SQL writes its two console lines, empties `into` and stops; MySQL fails.
// Rows handed over as spent give their texts to the variables instead of copies.
void bindSqlInto(SqlDialect dialect, const SqlScope& scope, SqlIntoTexts& into,
                 const std::vector<std::vector<std::string>>& rows, int64_t& columnCount);
void bindSqlInto(SqlDialect dialect, const SqlScope& scope, SqlIntoTexts& into,
                 std::vector<std::vector<std::string>>&& rows, int64_t& columnCount);
