// FileMaker SQL, run by SQLite on the host's database (in memory unless the host names a file).
#include "platform/fmsdk/fmsdk_internal.h"

#include <sqlite3.h>

#include <cctype>
#include <cmath>
#include <cstring>
#include <memory>

namespace {

using fmhost::detail::QueryRows;

struct DatabaseCloser {
  void operator()(sqlite3* db) const { sqlite3_close(db); }
};
struct StatementFinalizer {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};

std::unique_ptr<sqlite3, DatabaseCloser> database;
std::string databasePath;

sqlite3* openedDatabase() {
  if (!database) fmhost::openDatabase(databasePath);
  return database.get();
}

// Binds one parameter: numbers as numbers, dates and times in SQL's ISO forms, everything else as text.
int bindParameter(sqlite3_stmt* statement, int position, const FMData& data) {
  using namespace fmhost::detail;
  switch (data.type) {
    case kFMTypeInvalid: return sqlite3_bind_null(statement, position);
    case kFMTypeNumber:
      if (data.number == std::trunc(data.number) && std::fabs(data.number) < 9e15)
        return sqlite3_bind_int64(statement, position, static_cast<sqlite3_int64>(data.number));
      return sqlite3_bind_double(statement, position, data.number);
    case kFMTypeBoolean: return sqlite3_bind_int(statement, position, data.boolean ? 1 : 0);
    case kFMTypeDate:
    case kFMTypeTime:
    case kFMTypeTimeStamp: {
      int32_t y, m, d;
      civilFromDayNumber(data.dateTime.dayNumber, y, m, d);
      int64_t s = data.dateTime.microsecondOfDay / 1000000;
      char buffer[64];
      if (data.type == kFMTypeDate)
        std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", y, m, d);
      else if (data.type == kFMTypeTime)
        std::snprintf(buffer, sizeof buffer, "%02lld:%02lld:%02lld", static_cast<long long>(s / 3600),
                      static_cast<long long>(s / 60 % 60), static_cast<long long>(s % 60));
      else
        std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02lld:%02lld:%02lld", y, m, d,
                      static_cast<long long>(s / 3600), static_cast<long long>(s / 60 % 60),
                      static_cast<long long>(s % 60));
      return sqlite3_bind_text(statement, position, buffer, -1, SQLITE_TRANSIENT);
    }
    default: {
      std::string text = fmhost::dataText(&data);
      return sqlite3_bind_text(statement, position, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    }
  }
}

// The cell SQLite holds in the column: a number (integer or real), an empty text for NULL, else its text.
QueryRows::Cell columnCell(sqlite3_stmt* statement, int column) {
  QueryRows::Cell cell;
  switch (sqlite3_column_type(statement, column)) {
    case SQLITE_INTEGER:
      cell.kind = QueryRows::kInteger;
      cell.integer = sqlite3_column_int64(statement, column);
      break;
    case SQLITE_FLOAT:
      cell.kind = QueryRows::kReal;
      cell.real = sqlite3_column_double(statement, column);
      break;
    case SQLITE_NULL: cell.kind = QueryRows::kNull; break;
    default: {
      const char* bytes = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
      const int size = sqlite3_column_bytes(statement, column);
      cell.kind = QueryRows::kText;
      if (bytes) cell.text = std::string_view(bytes, static_cast<size_t>(size));
      break;
    }
  }
  return cell;
}

bool isWordByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The length of a DATE, TIME or TIMESTAMP keyword (any letter case) that starts at `at` as a whole word and is
// followed, after blanks, by a quote; 0 otherwise. `skip` receives the keyword and blanks together.
size_t typedLiteralKeyword(const std::string& sql, size_t at, size_t& skip) {
  if (at > 0 && isWordByte(sql[at - 1])) return 0;
  static const char* const keywords[] = {"timestamp", "date", "time"};
  for (const char* keyword : keywords) {
    const size_t length = std::strlen(keyword);
    if (sql.size() - at < length) continue;
    bool same = true;
    for (size_t i = 0; i < length && same; ++i)
      same = static_cast<char>(std::tolower(static_cast<unsigned char>(sql[at + i]))) == keyword[i];
    if (!same) continue;
    size_t next = at + length;
    if (next < sql.size() && isWordByte(sql[next])) continue;
    while (next < sql.size() && (sql[next] == ' ' || sql[next] == '\t' || sql[next] == '\r' || sql[next] == '\n'))
      ++next;
    if (next >= sql.size() || sql[next] != '\'') continue;
    skip = next - at;
    return length;
  }
  return 0;
}

// FileMaker writes typed literals (DATE '2019-12-11'); SQLite has none, so outside quoted texts and quoted
// names the keyword goes and the plain quoted text stays.
std::string withPlainDateLiterals(const std::string& sql) {
  std::string plain;
  plain.reserve(sql.size());
  for (size_t at = 0; at < sql.size();) {
    const char c = sql[at];
    if (c == '\'' || c == '"') {
      size_t end = sql.find(c, at + 1);
      end = end == std::string::npos ? sql.size() : end + 1;
      plain.append(sql, at, end - at);
      at = end;
      continue;
    }
    size_t skip = 0;
    if (typedLiteralKeyword(sql, at, skip) != 0) {
      at += skip;
      continue;
    }
    plain += c;
    ++at;
  }
  return plain;
}

// A failed statement answers with SQLite's message as its one result row, as FileMaker's answer says why.
FMErrorCode failedStatement(sqlite3* db, FMRowVect* result) {
  FMData message;
  message.type = kFMTypeText;
  message.text.units = fmhost::utf8ToUtf16(sqlite3_errmsg(db));
  FMDataVect row;
  row.items.push_back(std::move(message));
  result->push(std::move(row));
  return kFMErrorSqlFailed;
}

}  // namespace

namespace fmhost {

void openDatabase(const std::string& path) {
  sqlite3* db = nullptr;
  // The layer is called from the host's one thread, so the connection needs no lock of its own (SQLite's
  // serialized mode would take one on every read of a cell).
  int rc = sqlite3_open_v2(path.empty() ? ":memory:" : path.c_str(), &db,
                           SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  std::unique_ptr<sqlite3, DatabaseCloser> opened(db);
  if (rc != SQLITE_OK)
    throw HostError("cannot open the SQL database " + path + ": " + (db ? sqlite3_errmsg(db) : "out of memory"));
  database = std::move(opened);
  databasePath = path;
}

}  // namespace fmhost

using namespace fmhost::detail;

FMErrorCode FM_ExprEnv_ExecuteFileSQL(const FMExprEnv* environment, const FMText* statement, const FMText* fileName,
                                      const FMDataVect* parameters, FMRowVect* result, FMErrorSlot& err) {
  return guarded<FMErrorCode>(err, kFMErrorSqlFailed, [&]() -> FMErrorCode {
    need(environment);
    need(fileName);
    need(result);
    const std::string sql = withPlainDateLiterals(fmhost::textToUtf8(need(statement)));
    sqlite3* db = openedDatabase();
    const char* next = sql.c_str();
    const char* end = next + sql.size();
    size_t parameterIndex = 0;
    // Rows go straight into the result; a failure takes back what this run appended.
    const FMRowVect::Mark rowsBefore = result->mark();
    const auto rollBack = [&] { result->dropAfter(rowsBefore); };
    const auto failed = [&] {
      rollBack();
      return failedStatement(db, result);
    };
    try {
      std::vector<QueryRows::Cell> cells;
      // Several statements may follow one another; placeholders are numbered across all of them.
      while (next < end) {
        sqlite3_stmt* raw = nullptr;
        const char* tail = nullptr;
        if (sqlite3_prepare_v2(db, next, static_cast<int>(end - next), &raw, &tail) != SQLITE_OK)
          return failed();
        std::unique_ptr<sqlite3_stmt, StatementFinalizer> prepared(raw);
        next = tail;
        if (!raw) continue;  // blanks or a comment
        int placeholders = sqlite3_bind_parameter_count(raw);
        for (int p = 1; p <= placeholders; ++p, ++parameterIndex) {
          bool given = parameters && parameterIndex < parameters->items.size();
          int rc = given ? bindParameter(raw, p, parameters->items[parameterIndex]) : sqlite3_bind_null(raw, p);
          if (rc != SQLITE_OK) return failed();
        }
        for (;;) {
          int rc = sqlite3_step(raw);
          if (rc == SQLITE_DONE) break;
          if (rc != SQLITE_ROW) return failed();
          const int columns = sqlite3_column_count(raw);
          cells.clear();
          for (int c = 0; c < columns; ++c) cells.push_back(columnCell(raw, c));
          result->addQueryRow(result->queryRows.append(cells));
        }
      }
    } catch (...) {
      rollBack();  // a failed call changes nothing
      throw;
    }
    return 0;
  });
}
