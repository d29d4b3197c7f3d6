// Reads the 100,000 cells of the write benchmark's workbook as texts twice, once by the ZEV script
// bench_excel.zev (read_cells) run through zevhost and once by python3-openpyxl, and prints both times and
// their ratio. Usage: bench_excel_read [folder]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

double timed(const std::string& command)
{
    const auto start = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "failed: %s\n", command.c_str());
        std::exit(1);
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string folder = argc > 1 ? argv[1] : "/tmp";
    const std::string path = folder + "/bench_excel_read.xlsx";
    const std::string zevhost = std::string("'") + ZEVHOST_PROGRAM + "' run '" + BENCH_SCRIPT + "' ";
    timed(zevhost + "write_cells '" + path + "' > /dev/null 2>&1");
    const double zevSeconds = timed(zevhost + "read_cells '" + path + "' > /dev/null 2>&1");
    const double peerSeconds = timed("/usr/bin/python3 -c \"import sys, openpyxl\n"
                                     "ws = openpyxl.load_workbook(sys.argv[1], read_only=True).active\n"
                                     "n = sum(1 for row in ws.iter_rows(max_row=20000, max_col=5) for c in row if str(c.value) is not None)\n"
                                     "assert n == 100000, n\" '" + path + "'");
    std::printf("100000 cells read as texts: ZEV through zevhost %.3f s, python3-openpyxl %.3f s, ratio %.2f\n", zevSeconds,
                peerSeconds, zevSeconds / peerSeconds);
    return 0;
}
