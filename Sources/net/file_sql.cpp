#include "net/file_sql.h"

#include <stdexcept>

#include "common/console_output.h"

std::vector<std::unique_ptr<FileSqlQuery>> fileSqlQueries;

void executeFileSql(FileSqlQuery& query, const SqlScope& scope, const FileSqlRunner& run) {
    query.queryText = preprocessSql(SqlDialect::fileMaker, scope, query.queryText, query.into);
    query.rows.clear();
    const int code = run(query.queryText, query.fileName, query.rows);
    query.rowCount = static_cast<int64_t>(query.rows.size());
    // Only a statement that succeeded is bound: a failed one holds the host's message, which must not reach
    // the script's variables.
    if (code == 0) {
        if (!query.into.list.empty()) bindSqlInto(SqlDialect::fileMaker, scope, query.into, query.rows,
                                                  query.boundColumnCount);
        return;
    }
    const std::string message = "SQL execution error: " + std::to_string(code) + "\n" + fileSqlRowsText(query);
    consoleOutput << "\nSQL Query: " << query.queryText << "\n" << std::flush;
    throw std::runtime_error(message);
}

int64_t fileSqlRowCount(const FileSqlQuery& query) { return static_cast<int64_t>(query.rows.size()); }

int64_t fileSqlColumnCount(const FileSqlQuery& query) {
    return query.rows.empty() ? 0 : static_cast<int64_t>(query.rows[0].size());
}

std::vector<std::string> fileSqlRow(const FileSqlQuery& query, uint32_t row) {
    if (row >= query.rows.size()) return {};
    return query.rows[row];
}

std::string fileSqlResultText(const FileSqlQuery& query) {
    return query.into.list.empty() ? fileSqlRowsText(query) : "OK";
}

std::string fileSqlRowsText(const FileSqlQuery& query) {
    std::string text;
    for (size_t i = 0; i < query.rows.size(); ++i) {
        const std::vector<std::string>& row = query.rows[i];
        for (size_t j = 0; j < row.size(); ++j) {
            text += row[j];
            if (j + 1 < row.size()) text += query.columnSeparator;
        }
        if (i + 1 < query.rows.size()) text += query.rowSeparator;
    }
    return text;
}

int32_t openFileSqlQuery(const std::string& statement, const SqlScope& scope, const FileSqlRunner& run) {
    size_t slot = 0;
    while (slot < fileSqlQueries.size() && fileSqlQueries[slot]) ++slot;
    if (slot == fileSqlQueries.size()) fileSqlQueries.emplace_back();
    fileSqlQueries[slot] = std::make_unique<FileSqlQuery>(statement, std::string());
    try {
        executeFileSql(*fileSqlQueries[slot], scope, run);
    } catch (...) {
        // The handle was never handed out: the slot is free for the next query.
        fileSqlQueries[slot].reset();
        throw;
    }
    return static_cast<int32_t>(slot);
}

FileSqlQuery& fileSqlQueryOf(int32_t handle) {
    if (static_cast<uint32_t>(handle) >= fileSqlQueries.size())
        throw std::invalid_argument("SQL ident id is not valid:" + std::to_string(handle));
    if (!fileSqlQueries[static_cast<uint32_t>(handle)])
        throw std::invalid_argument("SQL ident id is not active:" + std::to_string(handle));
    return *fileSqlQueries[static_cast<uint32_t>(handle)];
}

void closeFileSqlQuery(int32_t handle) {
    fileSqlQueryOf(handle);
    fileSqlQueries[static_cast<uint32_t>(handle)].reset();
}

size_t openFileSqlQueryCount() {
    size_t open = 0;
    for (const auto& query : fileSqlQueries)
        if (query) ++open;
    return open;
}

void closeAllFileSqlQueries() { fileSqlQueries.clear(); }
