// Times JSON paths in a ZEV program (10,000 list appends and 10,000 key reads at depth 5), jsonToText of a
// 1 MB document and sort_array over three arrays of 100,000 rows (a STRING and a DOUBLE key), and the same
// work in Python 3 (dicts and lists, json.dumps, sorted) in the same run, and prints the time ratios. Both
// sides time themselves in CPU seconds, so start-up does not count.
// Usage: bench_documents [scale]: scale 1 (default) = the full sizes.
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <ctime>
#include <fstream>
#include <iostream>
#include <locale>
#include <map>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "common/console_output.h"
#include "compiler/compiler.h"
#include "compiler/lexer.h"
#include "core/loaded_package.h"
#include "core/package_writer.h"
#include "library/document_text.h"
#include "vm/array_cases.h"
#include "vm/virtual_machine.h"
#include "bench/bench_package.h"

namespace {

// std::clock counts the processor time of this process, so the Python child's work never enters
// these figures.
double cpuSeconds(std::clock_t start) { return static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC; }

// About 1 MB of JSON: records with texts, numbers, flags, nested objects and arrays.
nlohmann::json megabyteDocument() {
    nlohmann::json document = nlohmann::json::object();
    // The whole document is dumped again before each batch, so it ends with the first batch of 500
    // records that brings the compact text to 1,000,000 bytes. Ids run on across batches: batch 2
    // starts at 1000.
    for (int i = 0; document.dump().size() < 1000000; ++i) {
        nlohmann::json batch = nlohmann::json::array();
        for (int k = 0; k < 500; ++k) {
            const int id = i * 500 + k;
            // Braced pairs that start with a string become objects, while the three strings of
            // "tags" become an array. The name literal is split before "e" because e is a hex
            // digit and would otherwise be read as part of the \x9F escape.
            batch.push_back({{"id", id},
                             {"name", "Kunde " + std::to_string(id) + " Gr\xC3\xBC\xC3\x9F" "e"},
                             {"active", id % 2 == 0},
                             {"tags", {"a", "b", std::to_string(id % 7)}},
                             {"address", {{"city", "Z\xC3\xBCrich"}, {"zip", 8000 + id % 100}}}});
        }
        document["batch" + std::to_string(i)] = std::move(batch);
    }
    return document;
}

// Returns -1.0 and leaves shown alone when the function is missing. Otherwise shown receives the
// result as text, converted from the number if it is an INTEGER, so that the table can print it.
double timeListPaths(int32_t n, std::string& shown) {
    FunctionLocation location;
    if (!findFunctionByName("listpaths", location)) return -1.0;
    VirtualMachine machine;
    machine.reset();
    RuntimeValue argument(INTEGER);
    argument.intValue = n;
    machine.push(argument);
    RuntimeValue result;
    const std::clock_t start = std::clock();
    runFunction(machine, result, location);
    const double elapsed = cpuSeconds(start);
    shown = result.type == INTEGER ? std::to_string(result.intValue) : result.text;
    return elapsed;
}

// Fills three parallel arrays in which index i belongs to one row, and times only the sort, not
// the filling.
double timeSortArray(int32_t n) {
    VirtualMachine machine;
    machine.reset();
    const int32_t texts = machine.allocateUserArray(STRING, false);
    const int32_t numbers = machine.allocateUserArray(DOUBLE, false);
    const int32_t rows = machine.allocateUserArray(INTEGER, false);
    for (int32_t i = 0; i < n; ++i) {
        ArrayElement text;
        text.value = RuntimeValue(STRING);
        // 7919 and 1000 share no factor, so the keys run through 1,000 different texts in
        // scattered order (i = 1 gives "919", i = 2 gives "838"). With 100,000 rows each text
        // occurs 100 times, which leaves many ties for the second key.
        text.value.text = std::to_string((int64_t{i} * 7919) % 1000);
        machine.userArray(texts).append(std::move(text));
        ArrayElement number;
        number.value = RuntimeValue(DOUBLE);
        // The product needs 64 bits: at i = 99,999 it is over 10 billion. For i = 1 the remainder
        // is 4659 and the key 1553.0.
        number.value.doubleValue = static_cast<double>((int64_t{i} * 104729) % 10007) / 3.0;
        machine.userArray(numbers).append(std::move(number));
        ArrayElement row;
        row.value = RuntimeValue(INTEGER);
        row.value.intValue = i;
        machine.userArray(rows).append(std::move(row));
    }
    const std::clock_t start = std::clock();
    // The flags match the arrays by position: texts and numbers are the keys, and rows, marked 0,
    // is not one.
    sort_array(machine, {texts, numbers, rows}, {1, 1, 0});
    return cpuSeconds(start);
}

// Python's timings by workload name, or empty when python3 is missing or failed.
std::map<std::string, double> timePython(const std::string& arguments) {
    std::map<std::string, double> timings;
    // popen starts a shell, so it can succeed even without python3; that case shows up only in the
    // exit status read by pclose.
    FILE* pipe = popen(("python3 " + std::string(ZEV_BENCH_DIR) + "/peers.py " + arguments + " 2>/dev/null").c_str(), "r");
    if (pipe == nullptr) return timings;
    char line[256];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        std::istringstream fields(line);
        // The classic locale makes the decimal sign a point whatever the global locale is. Lines
        // that do not hold a name and a number are skipped.
        fields.imbue(std::locale::classic());
        std::string name;
        double seconds = -1.0;
        if (fields >> name >> seconds) timings[name] = seconds;
    }
    // A failed script may have printed some timings already; they are dropped, so the table never
    // shows a partial set.
    if (pclose(pipe) != 0) timings.clear();
    return timings;
}

}  // namespace

int main(int argc, char** argv) {
    // The scale changes the path and row counts only: 0.1 gives 1,000 paths and 10,000 rows, while
    // the document stays at about 1 MB.
    const double scale = argc > 1 ? std::atof(argv[1]) : 1.0;
    const std::string dir = ZEV_BENCH_DIR;
    if (!installBenchmarkPackage(dir + "/programs.zev", "listpaths")) return 1;
    const auto paths = static_cast<int32_t>(10000 * scale);
    const auto sortRows = static_cast<int32_t>(100000 * scale);

    const nlohmann::json document = megabyteDocument();
    const std::string documentFile = "/tmp/bench_documents_" + std::to_string(::getpid()) + ".json";
    // The temporary stream closes the file at the end of this statement, before Python is given
    // its path.
    std::ofstream(documentFile) << document.dump();

    std::string shown;
    const double zevPaths = timeListPaths(paths, shown);
    std::clock_t start = std::clock();
    const size_t textSize = jsonToText(document).size();
    const double zevText = cpuSeconds(start);
    const double zevSort = timeSortArray(sortRows);
    // Python gets the same counts and the same document. timePython waits for the script to end,
    // so the file can be removed right after it.
    const std::map<std::string, double> python =
        timePython(std::to_string(paths) + " " + documentFile + " " + std::to_string(sortRows));
    std::remove(documentFile.c_str());

    // The name is also the key into Python's timings, so it must equal what the script prints.
    // Without a match the Python column shows -1.0 and the ratio 0.00.
    auto row = [&](const char* name, double zev, const std::string& detail) {
        const auto peer = python.find(name);
        const double py = peer == python.end() ? -1.0 : peer->second;
        std::printf("%-11s %10.4f %10.4f %9.2f  %s\n", name, zev, py, py > 0 ? zev / py : 0.0, detail.c_str());
    };
    std::printf("%-11s %10s %10s %9s  %s\n", "workload", "zev s", "python s", "zev/py", "detail");
    row("listpaths", zevPaths, "result " + shown);
    row("jsontotext", zevText, std::to_string(textSize) + " bytes of text");
    row("sortarray", zevSort, std::to_string(sortRows) + " rows, 3 arrays");
    return 0;
}
