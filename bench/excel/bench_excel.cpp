// Writes the same 100,000 cells twice, once by the ZEV script bench_excel.zev run through zevhost (the
// plug-in's whole path: compile, run, close-save) and once with libxlsxwriter, and prints both times and
// their ratio. Usage: bench_excel [folder]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <xlsxwriter.h>

namespace {

double seconds(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The cells of bench_excel.zev: per row a distinct text, two numbers and two dates, all under one format.
bool writeWithXlsxwriter(const std::string& path)
{
    lxw_workbook* workbook = workbook_new(path.c_str());
    if (!workbook) return false;
    lxw_worksheet* sheet = workbook_add_worksheet(workbook, "Data");
    lxw_format* format = workbook_add_format(workbook);
    format_set_font_name(format, "Arial");
    lxw_format* dateFormat = workbook_add_format(workbook);
    format_set_font_name(dateFormat, "Arial");
    format_set_num_format_index(dateFormat, 14);
    lxw_datetime day = {2024, 1, 1, 0, 0, 0};
    char text[32];
    for (int row = 1; row <= 20000; ++row) {
        std::snprintf(text, sizeof text, "item %d", row);
        worksheet_write_string(sheet, row - 1, 0, text, format);
        worksheet_write_number(sheet, row - 1, 1, row * 1.5, format);
        worksheet_write_datetime(sheet, row - 1, 2, &day, dateFormat);
        worksheet_write_number(sheet, row - 1, 3, row, format);
        worksheet_write_datetime(sheet, row - 1, 4, &day, dateFormat);
    }
    return workbook_close(workbook) == LXW_NO_ERROR;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string folder = argc > 1 ? argv[1] : "/tmp";
    const std::string zevPath = folder + "/bench_excel_zev.xlsx";
    const std::string peerPath = folder + "/bench_excel_xlsxwriter.xlsx";

    auto start = std::chrono::steady_clock::now();
    const std::string command = std::string("'") + ZEVHOST_PROGRAM + "' run '" + BENCH_SCRIPT + "' write_cells '" +
                                zevPath + "' > /dev/null 2>&1";
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "zevhost run failed: %s\n", command.c_str());
        return 1;
    }
    const double zevSeconds = seconds(start);

    start = std::chrono::steady_clock::now();
    if (!writeWithXlsxwriter(peerPath)) {
        std::fprintf(stderr, "libxlsxwriter failed\n");
        return 1;
    }
    const double peerSeconds = seconds(start);

    std::printf("100000 cells: ZEV through zevhost %.3f s, libxlsxwriter %.3f s, ratio %.2f\n", zevSeconds, peerSeconds,
                zevSeconds / peerSeconds);
    return 0;
}
