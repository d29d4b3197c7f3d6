// bench_sql [ROWS]: the cost of reading a whole result as one text. executesql of a five-column SELECT on the
// host's SQLite beside the sqlite3 program writing the same rows to /dev/null, and its peak memory in a fresh
// process beside the result's size; executemysql of them beside the mariadb program in batch mode, on a MariaDB
// server started for the run. Everything runs in one process run, one after the other; the ratios are what to
// compare between builds.
//
// bench_sql memory [MB]: the peak resident memory of executemysql of a big result (MB millions of bytes,
// default 256) beside the result's size. A MariaDB server started for the run on 127.0.0.1 holds a table whose
// rows give exactly that many bytes, and one binary field whose text is about as long; each shape (the result
// stored into a variable, given straight to bytes, the binary field) runs in a fresh child process that loads
// the plug-in as a host does and calls ZEV_run, and the child's peak (getrusage) is printed beside the result's
// size and the goal.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>

#include "bench/plugin_host.h"
#include "bench/process_memory.h"
#include "tests/support/mariadb_server.h"

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

using benchhost::setText;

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
function lengthsql(string unused)
  return bytes(executesql("SELECT a, b, c, d, e FROM t"));
end
function mysql(string port)
  int c;
  c = mysql_connect("127.0.0.1", port, "zev", "secret", "bench");
  return executemysql(c, "SELECT a, b, c, d, e FROM t", "\r", "\t");
end
function storedbig(string port)
  int c;
  string t;
  c = mysql_connect("127.0.0.1", port, "zev", "secret", "bench");
  t = executemysql(c, "SELECT v FROM big");
  return bytes(t);
end
function lengthbig(string port)
  int c;
  c = mysql_connect("127.0.0.1", port, "zev", "secret", "bench");
  return bytes(executemysql(c, "SELECT v FROM big"));
end
function lengthblob(string port)
  int c;
  c = mysql_connect("127.0.0.1", port, "zev", "secret", "bench");
  return bytes(executemysql(c, "SELECT b FROM document"));
end
)zev";

// The scratch folder of the run while it exists, for a signal to remove it too.
char scratchPath[4096] = {};

// Runs the work in a scratch folder of this run's own under the temporary folder, removed afterwards; 1 when
// the work failed.
int inScratchFolder(const std::function<void(const std::string&)>& work) {
  std::string folder = (std::filesystem::temp_directory_path() / "bench_sql_XXXXXX").string();
  if (folder.size() >= sizeof scratchPath || mkdtemp(folder.data()) == nullptr) {
    std::fprintf(stderr, "bench_sql: cannot make a scratch folder\n");
    return 1;
  }
  std::memcpy(scratchPath, folder.c_str(), folder.size() + 1);
  int exitCode = 0;
  try {
    work(folder);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_sql: %s\n", e.what());
    exitCode = 1;
  }
  scratchPath[0] = '\0';
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  return exitCode;
}

// What one shape cost in its child process.
struct MemoryFigures {
  long resultBytes = -1;  // the function's answer: the result's size
  long startKb = 0;       // resident before the call (plug-in loaded, package installed)
  long peakKb = 0;        // the child's peak resident memory (getrusage)
};

// The processes a signal must not leave behind: the server and the measuring child.
volatile sig_atomic_t serverProcess = -1;
volatile sig_atomic_t measuringProcess = -1;

// Ends the child processes and removes the scratch folder (by rm, since only calls that are safe in a signal
// handler may be made here), then ends this process by the same signal.
void endOnSignal(int signalNumber) {
  for (const pid_t process : {static_cast<pid_t>(measuringProcess), static_cast<pid_t>(serverProcess)})
    if (process > 0) {
      kill(process, SIGTERM);
      waitpid(process, nullptr, 0);
    }
  if (scratchPath[0] != '\0') {
    const pid_t remover = fork();
    if (remover == 0) {
      execl("/bin/rm", "rm", "-rf", "--one-file-system", "--", scratchPath, static_cast<char*>(nullptr));
      _exit(127);
    }
    if (remover > 0) waitpid(remover, nullptr, 0);
  }
  signal(signalNumber, SIG_DFL);
  raise(signalNumber);
}

// Runs the function in a fresh child process that loads the plug-in (on the SQLite database, when one is
// named), calls it once through ZEV_run with the text argument and hands back the answer and its resident
// memory before the call; the peak is the child's own.
MemoryFigures measureShape(const char* function, const std::string& argument, const std::string& database = "") {
  int channel[2];
  if (pipe(channel) != 0) throw std::runtime_error("cannot make a pipe");
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t child = fork();
  if (child < 0) throw std::runtime_error("cannot start a child process");
  if (child == 0) {
    for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP}) signal(signalNumber, SIG_DFL);
    close(channel[0]);
    MemoryFigures figures;
    int code = 1;
    try {
      FMExternCallRecord record{};
      benchhost::startPlugin(record, package);
      if (!database.empty()) fmhost::openDatabase(database);
      figures.startKb = benchmemory::residentKb();
      FmDataVect parameters;
      FmData name, portText;
      setText(name.get(), function);
      setText(portText.get(), argument);
      parameters.push(name.get());
      parameters.push(portText.get());
      FmData result;
      fmhost::callFunction("ZEV_run", parameters.get(), result.get());
      const std::string answer = fmhost::dataText(result.get());
      if (answer.find_first_not_of("0123456789") != std::string::npos || answer.empty())
        std::fprintf(stderr, "bench_sql: %s answered %s\n", function, answer.substr(0, 300).c_str());
      else
        figures.resultBytes = std::atol(answer.c_str());
      code = figures.resultBytes >= 0 ? 0 : 1;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "bench_sql: %s\n", e.what());
    }
    const bool written = write(channel[1], &figures, sizeof figures) == static_cast<ssize_t>(sizeof figures);
    _exit(written ? code : 1);
  }
  measuringProcess = child;
  close(channel[1]);
  MemoryFigures figures;
  const bool read = ::read(channel[0], &figures, sizeof figures) == static_cast<ssize_t>(sizeof figures);
  close(channel[0]);
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  measuringProcess = -1;
  if (!read || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw std::runtime_error(std::string("the child process running ") + function + " failed");
  figures.peakKb = usage.ru_maxrss;
  return figures;
}

int timeBenchmark(long rows) {
  return inScratchFolder([rows](const std::string& folder) {
    const std::string database = folder + "/bench.db";
    const std::string fill = "CREATE TABLE t (a INTEGER, b TEXT, c REAL, d TEXT, e INTEGER);"
                             "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                             std::to_string(rows) +
                             ") INSERT INTO t SELECT i, 'name ' || i, i * 0.5, '2019-12-11', i % 7 FROM n;";
    zevtest::commandOutput("sqlite3 " + zevtest::shellQuoted(database) + " " + zevtest::shellQuoted(fill));

    // The peak of the query in a fresh process, its text given straight to bytes, before this process loads
    // the plug-in itself.
    const MemoryFigures figures = measureShape("lengthsql", "", database);

    FMExternCallRecord record{};
    benchhost::startPlugin(record, package);
    fmhost::openDatabase(database);
    size_t length = 0;
    const double zevFileSql = timedRun({"fmsql"}, length);
    const double sqlite = timedCommand("sqlite3 -separator '\t' " + zevtest::shellQuoted(database) +
                                       " 'SELECT a, b, c, d, e FROM t' > /dev/null");
    std::printf("\nexecutesql of %ld rows:   %.3f s (%zu bytes)\n", rows, zevFileSql, length);
    std::printf("sqlite3 writing them:     %.3f s\n", sqlite);
    std::printf("ratio (executesql / sqlite3): %.2f\n", zevFileSql / sqlite);
    if (figures.resultBytes != static_cast<long>(length))
      throw std::runtime_error("executesql gave " + std::to_string(figures.resultBytes) + " bytes in the child, not " +
                               std::to_string(length));
    const double peakBytes = figures.peakKb * 1024.0;
    std::printf("executesql peak memory: %.1f MB = %.2f times the result (%.2f over the %.0f MB at the start)   "
                "goal <= 3\n",
                peakBytes / 1e6, peakBytes / static_cast<double>(length),
                (figures.peakKb - figures.startKb) * 1024.0 / static_cast<double>(length), figures.startKb * 1024.0 / 1e6);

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
    benchhost::stopPlugin(record);
  });
}

int memoryBenchmark(double megabytes) {
  const long bytes = static_cast<long>(megabytes * 1e6);
  constexpr long rowBytes = 1000;
  // The machine's texts hold at most 1 GiB, and a result of nothing measures nothing.
  if (bytes < rowBytes || bytes > (long{1} << 30)) {
    std::fprintf(stderr, "bench_sql memory: the result must be 0.001 to 1073.7 MB\n");
    return 2;
  }
  const long rows = bytes / rowBytes;
  const long rest = bytes % rowBytes;
  for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP}) signal(signalNumber, endOnSignal);
  return inScratchFolder([&](const std::string& folder) {
    zevtest::makeMariaDbData(folder + "/data");
    std::fflush(stdout);  // the server is forked: no buffered line may be written twice
    zevtest::MariaDbServer server(folder + "/data", folder + "/server",
                                  zevtest::portIsFree(3306) ? 3306 : zevtest::unusedPort());
    serverProcess = server.processId();
    struct Forgotten {
      ~Forgotten() { serverProcess = -1; }  // before the server stops, so a signal never ends a reused id
    } forgotten;
    // Rows of 1000 bytes that differ from each other (the row number, then letters), and one row of the rest:
    // read without separators, they give exactly the bytes asked for. MyISAM gives them in the order written.
    std::string fill = "CREATE USER zev@'127.0.0.1' IDENTIFIED BY 'secret'; GRANT ALL ON *.* TO zev@'127.0.0.1';"
                       "CREATE DATABASE bench; USE bench; CREATE TABLE big (v VARCHAR(1000)) ENGINE=MyISAM;"
                       "INSERT INTO big SELECT CONCAT(LPAD(seq, 10, '0'), REPEAT(CHAR(97 + seq % 26), 990)) "
                       "FROM seq_1_to_" + std::to_string(rows) + ";";
    if (rest > 0) fill += "INSERT INTO big VALUES (REPEAT('z', " + std::to_string(rest) + "));";
    // One binary field whose text ("{ 0x61, 0x61, ... }", six bytes a byte) is about as long.
    const long blobBytes = (bytes - 2) / 6;
    fill += "CREATE TABLE document (b LONGBLOB) ENGINE=MyISAM; INSERT INTO document VALUES (REPEAT('a', " +
            std::to_string(blobBytes) + "));";
    server.sql("SET GLOBAL max_allowed_packet = 1073741824");  // for the sessions after this one
    server.sql(fill);

    std::printf("\nexecutemysql of a %.1f MB result (%ld bytes, %ld rows) from a MariaDB server on loopback;\n"
                "peak resident memory of a fresh process that loads the plug-in and calls ZEV_run once\n",
                bytes / 1e6, bytes, rows + (rest > 0 ? 1 : 0));
    const struct {
      const char* function;
      const char* shape;
      long resultBytes;
    } shapes[] = {{"storedbig", "t = executemysql(c, sql); bytes(t)", bytes},
                  {"lengthbig", "bytes(executemysql(c, sql))", bytes},
                  {"lengthblob", "bytes(...) of one binary field", 6 * blobBytes + 2}};
    for (const auto& shape : shapes) {
      const MemoryFigures figures = measureShape(shape.function, std::to_string(server.port));
      if (figures.resultBytes != shape.resultBytes)
        throw std::runtime_error(std::string(shape.function) + " gave " + std::to_string(figures.resultBytes) +
                                 " bytes, not " + std::to_string(shape.resultBytes));
      const auto result = static_cast<double>(shape.resultBytes);
      const double peakBytes = figures.peakKb * 1024.0;
      std::printf("%-36s peak %7.1f MB = %.2f times the result (%.2f over the %.0f MB at the start)   goal <= 2.3\n",
                  shape.shape, peakBytes / 1e6, peakBytes / result, (figures.peakKb - figures.startKb) * 1024.0 / result,
                  figures.startKb * 1024.0 / 1e6);
    }
    if (megabytes < 1000)
      std::printf("(a smaller result than the 1 GB of the goal; `bench_sql memory 1006` measures that one)\n");
  });
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "memory") == 0) return memoryBenchmark(argc > 2 ? std::atof(argv[2]) : 256);
  return timeBenchmark(argc > 1 ? std::atol(argv[1]) : 100000);
}
