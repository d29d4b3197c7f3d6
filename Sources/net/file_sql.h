#pragma once
// FileMaker SQL queries: a statement run by the host against the calling FileMaker file, with its result
// rows kept as texts. Queries made by sql_query live in fileSqlQueries between FileMaker calls and are
// emptied at Shutdown; executesql makes one for its own call only.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "net/sql_statements.h"

// Runs a statement on the host (statement, file name, rows to fill) and answers the FileMaker error code,
// 0 on success.
using FileSqlRunner =
    std::function<int(const std::string& statement, const std::string& fileName,
                      std::vector<std::vector<std::string>>& rows)>;

struct FileSqlQuery {
    int64_t rowCount = 0;
    int64_t boundColumnCount = 0;
    std::string queryText;  // the statement as sent, once executed
    std::string fileName;   // empty: the current file
    std::vector<std::vector<std::string>> rows;
    SqlIntoTexts into;
    std::string columnSeparator = "\t";
    std::string rowSeparator = "\r";

    FileSqlQuery(std::string statement, std::string file)
        : queryText(std::move(statement)), fileName(std::move(file)) {}
};

// Rewrites the statement, runs it, binds INTO on success and fails with "SQL execution error: " + code +
// "\n" + the rows (the host's message) otherwise, after writing the statement to the console.
void executeFileSql(FileSqlQuery& query, const SqlScope& scope, const FileSqlRunner& run);

int64_t fileSqlRowCount(const FileSqlQuery& query);
int64_t fileSqlColumnCount(const FileSqlQuery& query);
// The row's texts; empty for an index past the last row (a negative 32-bit index reads as one).
std::vector<std::string> fileSqlRow(const FileSqlQuery& query, uint32_t row);
// "OK" after an INTO binding, else the rows joined.
std::string fileSqlResultText(const FileSqlQuery& query);
std::string fileSqlRowsText(const FileSqlQuery& query);

// The table of kept queries; a handle is its index, the lowest empty slot is reused.
extern std::vector<std::unique_ptr<FileSqlQuery>> fileSqlQueries;

// sql_query: a new query in the lowest free slot, executed; a failed statement frees its slot again.
int32_t openFileSqlQuery(const std::string& statement, const SqlScope& scope, const FileSqlRunner& run);
// The query of a handle: "SQL ident id is not valid:" / "SQL ident id is not active:" + handle.
FileSqlQuery& fileSqlQueryOf(int32_t handle);
void closeFileSqlQuery(int32_t handle);
// Shutdown: every kept query goes.
size_t openFileSqlQueryCount();
void closeAllFileSqlQueries();
