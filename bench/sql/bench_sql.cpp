// bench_sql [ROWS]: the cost of reading a whole result as one text. executesql of a five-column SELECT on the
// host's SQLite beside the sqlite3 program writing the same rows to /dev/null, and executemysql of them beside
// the mariadb program in batch mode, on a MariaDB server started for the run. Everything runs in one process
// run, one after the other; the ratios are what to compare between builds.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "platform/fmsdk/fmhost.h"
#include "plugin/fm_objects.h"
#include "plugin/plugin_entry.h"
#include "tests/support/mariadb_server.h"

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

void setText(FMData* data, const std::string& text) {
  FmText value(text);
  FmLocale locale;
  fmCall(FM_Data_SetAsText, data, value.get(), locale.get(), kFMTypeText);
}

// One ZEV_run of the function with text arguments; the seconds it took and the length of its answer.
double timedRun(const std::vector<std::string>& arguments, size_t& answerLength) {
  FmDataVect parameters;
  std::vector<FmData> values(arguments.size());
  for (size_t i = 0; i < arguments.size(); ++i) {
    setText(values[i].get(), arguments[i]);
    parameters.push(values[i].get());
  }
  FmData result;
  const Clock::time_point start = Clock::now();
  fmhost::callFunction("ZEV_run", parameters.get(), result.get());
  const double seconds = secondsSince(start);
  const std::string answer = fmhost::dataText(result.get());
  if (answer.rfind("ERROR", 0) == 0) throw std::runtime_error(answer.substr(0, 300));
  answerLength = answer.size();
  return seconds;
}

double timedCommand(const std::string& command) {
  const Clock::time_point start = Clock::now();
  if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
  return secondsSince(start);
}

const char* const package = R"zev(package benchsql;
function fmsql()
  return executesql("SELECT a, b, c, d, e FROM t");
end
function mysql(string port)
  int c;
  c = mysql_connect("127.0.0.1", port, "zev", "secret", "bench");
  return executemysql(c, "SELECT a, b, c, d, e FROM t", "\r", "\t");
end
)zev";

}  // namespace

int main(int argc, char** argv) {
  const long rows = argc > 1 ? std::atol(argv[1]) : 100000;
  const std::string folder = (std::filesystem::temp_directory_path() / ("bench_sql_" + std::to_string(getpid()))).string();
  std::filesystem::create_directories(folder);
  int exitCode = 0;
  try {
    const std::string database = folder + "/bench.db";
    const std::string fill = "CREATE TABLE t (a INTEGER, b TEXT, c REAL, d TEXT, e INTEGER);"
                             "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                             std::to_string(rows) +
                             ") INSERT INTO t SELECT i, 'name ' || i, i * 0.5, '2019-12-11', i % 7 FROM n;";
    zevtest::commandOutput("sqlite3 " + zevtest::shellQuoted(database) + " " + zevtest::shellQuoted(fill));

    FMExternCallRecord record{};
    record.callKind = kFMCallInit;
    record.extensionVersion = 65;
    FMExternCallProc(&record);
    if (record.result != 65) throw std::runtime_error("init answered " + std::to_string(record.result));
    fmhost::openDatabase(database);
    {
      FmDataVect source;
      FmData text;
      setText(text.get(), package);
      source.push(text.get());
      FmData compiled;
      fmhost::callFunction("ZEV_Compile", source.get(), compiled.get());
    }
    size_t length = 0;
    const double zevFileSql = timedRun({"fmsql"}, length);
    const double sqlite = timedCommand("sqlite3 -separator '\t' " + zevtest::shellQuoted(database) +
                                       " 'SELECT a, b, c, d, e FROM t' > /dev/null");
    std::printf("\nexecutesql of %ld rows:   %.3f s (%zu bytes)\n", rows, zevFileSql, length);
    std::printf("sqlite3 writing them:     %.3f s\n", sqlite);
    std::printf("ratio (executesql / sqlite3): %.2f\n", zevFileSql / sqlite);

    std::fflush(stdout);  // the server is forked: no buffered line may be written twice
    zevtest::makeMariaDbData(folder + "/data");
    {
      zevtest::MariaDbServer server(folder + "/data", folder + "/server",
                                    zevtest::portIsFree(3306) ? 3306 : zevtest::unusedPort());
      server.sql("CREATE USER zev@'127.0.0.1' IDENTIFIED BY 'secret'; GRANT ALL ON *.* TO zev@'127.0.0.1';"
                 "CREATE DATABASE bench; USE bench; CREATE TABLE bench.t (a INT, b VARCHAR(40), c DOUBLE, d DATE, e INT);"
                 "INSERT INTO bench.t SELECT seq, CONCAT('name ', seq), seq * 0.5, '2019-12-11', seq % 7 "
                 "FROM seq_1_to_" + std::to_string(rows) + ";");
      const double zevMySql = timedRun({"mysql", std::to_string(server.port)}, length);
      const double mariadb = timedCommand("mariadb --no-defaults -h 127.0.0.1 -P " + std::to_string(server.port) +
                                          " -u zev -psecret -B -N -e 'SELECT a, b, c, d, e FROM bench.t' > /dev/null");
      std::printf("\nexecutemysql of %ld rows: %.3f s (%zu bytes)\n", rows, zevMySql, length);
      std::printf("mariadb -B writing them:  %.3f s\n", mariadb);
      std::printf("ratio (executemysql / mariadb): %.2f\n", zevMySql / mariadb);
    }
    record.callKind = kFMCallShutdown;
    FMExternCallProc(&record);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_sql: %s\n", e.what());
    exitCode = 1;
  }
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  return exitCode;
}
