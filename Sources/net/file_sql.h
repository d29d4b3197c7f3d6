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

struct FileSqlQuery;

// Where the host hands a result's cells, row by row: kept as texts of their own (sql_query, an INTO clause), or
// joined into the result text with the query's separators (executesql), so each cell is held once. The joined
// text is made in pieces of about a megabyte and put together by finish(), once the host has let go of its
// rows: it never grows by a copy of itself while the host's rows are held too.
class FileSqlRows {
public:
    explicit FileSqlRows(FileSqlQuery& query) : query_(query) {}
    void startRow();
    // The text that the next cell's text is appended to.
    std::string& startCell();
    void appendRow(const std::vector<std::string>& cells);
    // The joined rows into the query.
    void finish();

private:
    std::string& piece();
    FileSqlQuery& query_;
    size_t cellsInRow_ = 0;
    std::vector<std::string> pieces_;
};

// Runs a statement on the host (statement, file name, where the rows go) and answers the FileMaker error code,
// 0 on success.
using FileSqlRunner =
    std::function<int(const std::string& statement, const std::string& fileName, FileSqlRows& rows)>;

struct FileSqlQuery {
    int64_t rowCount = 0;
    int64_t boundColumnCount = 0;
    std::string queryText;  // the statement as sent, once executed
    std::string fileName;   // empty: the current file
    // Cells kept one by one; otherwise (no INTO clause) only joinedRows, the rows joined by the separators.
    bool keepCells = true;
    std::vector<std::vector<std::string>> rows;
    std::string joinedRows;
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
// The same, taking the joined rows out of a query that kept no cells.
std::string takeFileSqlResultText(FileSqlQuery& query);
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
