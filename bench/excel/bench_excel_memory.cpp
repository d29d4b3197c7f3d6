// The memory a workbook costs per cell: a grid of numbers (1,000 columns, 1,000 rows unless given) written
// from excel_create to the closed file and opened again to read, each by the ZEV script bench_excel.zev run
// through zevhost, beside python3-openpyxl writing and loading the same grid. Each run is a process of its
// own; its peak resident set less that of the same run over one row, divided by the cells, is the figure.
// Usage: bench_excel_memory [folder [rows]]
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace {

// The peak resident set, in KB, of a program run with these arguments, its output dropped.
long peakKb(const std::vector<std::string>& arguments)
{
    std::vector<char*> argv;
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    rusage usage{};
    if (spawned != 0 || wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "failed: %s\n", arguments[0].c_str());
        std::exit(1);
    }
    return usage.ru_maxrss;
}

const char* kOpenpyxl = R"(import sys, openpyxl
path, rows, columns = sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
if sys.argv[1] == 'write':
    wb = openpyxl.Workbook(); ws = wb.active; ws.title = 'Data'
    for r in range(1, rows + 1): ws.append([r * c for c in range(1, columns + 1)])
    wb.save(path)
else:
    print(openpyxl.load_workbook(path).active['A1'].value)
)";

}  // namespace

int main(int argc, char** argv)
{
    const std::string folder = argc > 1 ? argv[1] : "/tmp";
    const long rows = argc > 2 ? std::atol(argv[2]) : 1000;
    const long columns = 1000;
    const double cells = static_cast<double>(rows - 1) * columns;
    const std::string zevhost = ZEVHOST_PROGRAM, script = BENCH_SCRIPT;
    const std::string small = folder + "/bench_excel_memory_1.xlsx", large = folder + "/bench_excel_memory.xlsx";
    const std::string peerSmall = folder + "/bench_excel_memory_peer_1.xlsx", peer = folder + "/bench_excel_memory_peer.xlsx";
    auto zev = [&](const std::vector<std::string>& rest) {
        std::vector<std::string> arguments{zevhost, "run", script};
        arguments.insert(arguments.end(), rest.begin(), rest.end());
        return peakKb(arguments);
    };
    auto openpyxl = [&](const char* what, const std::string& path, long n) {
        return peakKb({"/usr/bin/python3", "-c", kOpenpyxl, what, path, std::to_string(n), std::to_string(columns)});
    };
    const std::string rowText = std::to_string(rows), columnText = std::to_string(columns);
    const long zevWrite = zev({"write_grid", large, rowText, columnText}) - zev({"write_grid", small, "1", columnText});
    const long zevRead = zev({"open_grid", large}) - zev({"open_grid", small});
    const long peerWrite = openpyxl("write", peer, rows) - openpyxl("write", peerSmall, 1);
    const long peerRead = openpyxl("read", peer, rows) - openpyxl("read", peerSmall, 1);
    auto perCell = [cells](long kb) { return kb * 1024.0 / cells; };
    std::printf("%.0f cells (%ld rows of %ld numbers), peak bytes per cell: ZEV through zevhost written %.0f, read %.0f "
                "(read/written %.2f); python3-openpyxl written %.0f, read %.0f; ZEV/openpyxl read %.2f\n",
                cells, rows, columns, perCell(zevWrite), perCell(zevRead), static_cast<double>(zevRead) / zevWrite,
                perCell(peerWrite), perCell(peerRead), static_cast<double>(zevRead) / peerRead);
    return 0;
}
