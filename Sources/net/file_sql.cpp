/*
 * Runs SQL statements through a host callback and turns the rows handed back into either a grid of
 * cells or one joined text. executeFileSql drives a run: it rewrites the statement, passes the
 * runner a FileSqlRows that fills the query, calls finish, then binds or throws. keepCells picks
 * the path for the whole run, so it must be settled before the first row arrives. The handle
 * functions share fileSqlQueries, where a closed query leaves a null slot so that other handles
 * keep their index.
 */
#include "net/file_sql.h"

#include <stdexcept>

#include "common/console_output.h"

std::vector<std::unique_ptr<FileSqlQuery>> fileSqlQueries;

namespace {
constexpr size_t kJoinedPiece = size_t{1} << 20;
constexpr size_t kPieceSlack = size_t{1} << 12;
}  // namespace

// The reference points into pieces_, so it holds only until the next call, which may add a piece
// and move the strings. A cell longer than the room left still goes whole into its piece, which
// then grows.
std::string& FileSqlRows::piece() {
    if (!pieces_.empty()) {
        std::string& last = pieces_.back();
        // A small result grows as any text does and is moved as it is; past half a piece, a piece takes cells
        // while it has room left for a short one without growing.
        if (last.size() < kJoinedPiece / 2 || last.capacity() - last.size() >= kPieceSlack) return last;
    }
    std::string& next = pieces_.emplace_back();
    if (pieces_.size() > 1) next.reserve(kJoinedPiece);
    return next;
}

// Must precede the first startCell of a row: with keepCells, that call takes rows.back(). The
// separator goes before each row but the first, so none trails.
void FileSqlRows::startRow() {
    FileSqlQuery& query = query_;
    if (query.keepCells) {
        query.rows.emplace_back();
    } else if (query.rowCount > 0) {
        piece() += query.rowSeparator;
    }
    ++query.rowCount;
    cellsInRow_ = 0;
}

// With the default separators, rows (a, b) and (c) join as a, tab, b, CR, c. An empty cell still
// counts, so its column keeps its place.
std::string& FileSqlRows::startCell() {
    FileSqlQuery& query = query_;
    ++cellsInRow_;
    if (query.keepCells) return query.rows.back().emplace_back();
    std::string& text = piece();
    if (cellsInRow_ > 1) text += query.columnSeparator;
    return text;
}

void FileSqlRows::appendRow(const std::vector<std::string>& cells) {
    startRow();
    for (const std::string& cell : cells) startCell() += cell;
}

void FileSqlRows::finish() {
    if (pieces_.size() == 1) {
        query_.joinedRows = std::move(pieces_.front());
    } else if (pieces_.size() > 1) {
        size_t size = 0;
        for (const std::string& piece : pieces_) size += piece.size();
        std::string& joined = query_.joinedRows;
        // The summed size is reserved first, so the appends below never reallocate the joined
        // text.
        joined.reserve(size);
        for (std::string& piece : pieces_) {
            joined += piece;
            std::string().swap(piece);  // given back as soon as it is copied
        }
    }
    pieces_.clear();
}

void executeFileSql(FileSqlQuery& query, const SqlScope& scope, const FileSqlRunner& run) {
    query.queryText = preprocessSql(SqlDialect::fileMaker, scope, query.queryText, query.into);
    // INTO binds the cells one by one.
    if (!query.into.list.empty()) query.keepCells = true;
    // startRow reads rowCount to decide on a separator, so a query run again has to start from
    // zero.
    query.rows.clear();
    query.joinedRows.clear();
    query.rowCount = 0;
    FileSqlRows rows(query);
    const int code = run(query.queryText, query.fileName, rows);
    // Needed before the failure path too: until then joinedRows is empty and the host's message
    // would be lost.
    rows.finish();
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

// Counts kept rows only; a query that joined its rows gives 0 here, whatever its rowCount.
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

std::string takeFileSqlResultText(FileSqlQuery& query) {
    // No INTO check is needed here, since executeFileSql turns keepCells on whenever the INTO list
    // is filled. The text is moved out, so take it once.
    if (!query.keepCells) return std::move(query.joinedRows);
    return fileSqlResultText(query);
}

std::string fileSqlRowsText(const FileSqlQuery& query) {
    if (!query.keepCells) return query.joinedRows;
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
    // With slots 0 and 2 in use and 1 null, the new handle is 1.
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
    // The cast turns -1 into 4294967295, so one comparison refuses negative handles as well as
    // those past the end.
    if (static_cast<uint32_t>(handle) >= fileSqlQueries.size())
        throw std::invalid_argument("SQL ident id is not valid:" + std::to_string(handle));
    if (!fileSqlQueries[static_cast<uint32_t>(handle)])
        throw std::invalid_argument("SQL ident id is not active:" + std::to_string(handle));
    return *fileSqlQueries[static_cast<uint32_t>(handle)];
}

void closeFileSqlQuery(int32_t handle) {
    // Called only for its checks, which throw before the slot is touched.
    fileSqlQueryOf(handle);
    fileSqlQueries[static_cast<uint32_t>(handle)].reset();
}

size_t openFileSqlQueryCount() {
    size_t open = 0;
    for (const auto& query : fileSqlQueries)
        if (query) ++open;
    return open;
}

// Also empties the table itself, so old handles become "not valid" rather than "not active", and
// numbering restarts at 0.
void closeAllFileSqlQueries() { fileSqlQueries.clear(); }
