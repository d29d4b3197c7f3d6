// bench_walks [scale]: loops that FileMaker developers write every day, each at n and 4n, beside their peer in
// the same run: a walk by character over a text local (mid(t, i, 1) and a comparison, ASCII and UTF-8) and
// lower(upper(t)) beside Python 3's str doing the same, XML read by index (x["r.item[i].name"] for every i)
// beside the same reads of the same document as JSON, and bytes, mid, left, pos and == of a 6 MB text local
// beside the same of a 6-byte one. Each line prints both times (CPU seconds), the ratio, and
// the growth from n to 4n with the growth per doubling (2 is linear).
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iostream>
#include <locale>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "common/console_output.h"
#include "compiler/compiler.h"
#include "compiler/lexer.h"
#include "core/loaded_package.h"
#include "core/package_writer.h"
#include "vm/virtual_machine.h"
#include "bench/bench_package.h"

namespace {

// The default of -1 seconds marks a workload with no measurement. row() divides only by times
// above zero, so such a run shows as a ratio of 0.00 instead of a meaningless number.
struct Run {
    double seconds = -1.0;
    std::string result;
};

// Calls one script function on a fresh machine, its arguments pushed in the order given. An
// unknown name returns the default Run without running anything. The clock covers runFunction
// alone, so building and pushing large texts is not counted.
Run runZev(const char* function, const std::vector<RuntimeValue>& arguments) {
    FunctionLocation location;
    if (!findFunctionByName(function, location)) return {};
    VirtualMachine machine;
    machine.reset();
    for (const RuntimeValue& argument : arguments) machine.push(argument);
    RuntimeValue result;
    const std::clock_t start = std::clock();
    runFunction(machine, result, location);
    Run run;
    run.seconds = static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
    // An integer result becomes decimal text so that it can be compared with what the peer prints;
    // for other types the text field is taken as it is.
    run.result = result.type == INTEGER ? std::to_string(result.intValue) : result.text;
    return run;
}

RuntimeValue text(const std::string& value) {
    RuntimeValue v(STRING);
    v.text = value;
    return v;
}
RuntimeValue number(int32_t value) {
    RuntimeValue v(INTEGER);
    v.intValue = value;
    return v;
}

// Appends whole pieces, so a UTF-8 character is never cut, and the text can exceed the request by
// up to one piece less a byte: 8,388,608 bytes asked of a 23-byte piece give 8,388,629. The piece
// must not be empty, or the loop would not end.
std::string repeated(const std::string& piece, size_t bytes) {
    std::string out;
    out.reserve(bytes + piece.size());
    while (out.size() < bytes) out += piece;
    return out;
}

// Builds the same records in either notation, so one index path fits both. For n = 2 the JSON is
// {"r":{"item":[{"id":1,"name":"n"},{"id":2,"name":"n"}]}}.
std::string items(int n, bool asJson) {
    std::string out = asJson ? "{\"r\":{\"item\":[" : "<r>";
    for (int i = 1; i <= n; ++i) {
        if (asJson) out += std::string(i > 1 ? "," : "") + "{\"id\":" + std::to_string(i) + ",\"name\":\"n\"}";
        else out += "<item><id>" + std::to_string(i) + "</id><name>n</name></item>";
    }
    return out + (asJson ? "]}}" : "</r>");
}

// Python's runs by workload name, from one run of the peer over the texts in files.
std::map<std::string, Run> runPython(const std::map<std::string, std::string>& texts, const std::string& folder) {
    std::string command = "python3 " + std::string(ZEV_BENCH_DIR) + "/walks_peer.py";
    for (const auto& [name, content] : texts) {
        const std::string path = folder + "/" + name + ".txt";
        // The temporary stream closes at the end of this statement, so the file is complete before
        // Python starts.
        std::ofstream(path, std::ios::binary) << content;
        command += " " + name + "=" + path;
    }
    std::map<std::string, Run> runs;
    FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
    if (pipe == nullptr) return runs;
    char line[512];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        std::istringstream fields(line);
        // The classic locale keeps the point as decimal separator when the seconds are parsed,
        // whatever the global locale is.
        fields.imbue(std::locale::classic());
        std::string name;
        Run run;
        // A line must hold a name, seconds and a result without blanks; others are skipped, and
        // their workloads stay out of the map.
        if (fields >> name >> run.seconds >> run.result) runs[name] = run;
    }
    pclose(pipe);
    // The folder has to be empty again, because main removes it with rmdir, which refuses a folder
    // with files in it.
    for (const auto& entry : texts) std::remove((folder + "/" + entry.first + ".txt").c_str());
    return runs;
}

void row(const char* what, const char* peer, const Run& zevSmall, const Run& zevLarge, const Run& peerSmall,
         const Run& peerLarge) {
    // From n to 4n is two doublings, so the square root of this growth is the growth per doubling:
    // 4 gives 2 (linear), 16 gives 4 (quadratic).
    const double growth = zevSmall.seconds > 0 ? zevLarge.seconds / zevSmall.seconds : 0.0;
    const double peerGrowth = peerSmall.seconds > 0 ? peerLarge.seconds / peerSmall.seconds : 0.0;
    // The note on differing results shows the 4n pair even if only the n pair differs. Its
    // temporary string lives until printf returns, which keeps the c_str() pointer valid.
    std::printf("%-22s %-13s %9.4f %9.4f %9.4f %9.4f %7.2f %7.2f %6.2f %6.2f%s\n", what, peer, zevSmall.seconds,
                zevLarge.seconds, peerSmall.seconds, peerLarge.seconds,
                peerSmall.seconds > 0 ? zevSmall.seconds / peerSmall.seconds : 0.0,
                peerLarge.seconds > 0 ? zevLarge.seconds / peerLarge.seconds : 0.0, growth, std::sqrt(growth),
                zevSmall.result == peerSmall.result && zevLarge.result == peerLarge.result
                    ? ""
                    : ("  results differ: " + zevLarge.result + " / " + peerLarge.result).c_str());
    (void)peerGrowth;
}

}  // namespace

int main(int argc, char** argv) {
    const double scale = argc > 1 ? std::atof(argv[1]) : 1.0;
    // Has to come before the first runZev, which finds its functions by name.
    if (!installBenchmarkPackage(std::string(ZEV_BENCH_DIR) + "/walks.zev", "countO")) return 1;
    // mkdtemp replaces the X's in place, so this must be a writable array, and folder points into
    // it.
    char folderTemplate[] = "/tmp/bench_walks_XXXXXX";
    const char* folder = mkdtemp(folderTemplate);
    if (folder == nullptr) return 1;

    const auto walkBytes = static_cast<size_t>(30000 * scale);
    const auto caseBytes = static_cast<size_t>((8 << 20) * scale);
    const auto xmlItems = static_cast<int>(5000 * scale);
    const std::string asciiPiece = "foo,bar;";
    const std::string utf8Piece = "f\xC3\xB6o,b\xC3\xA4r;";  // "föo,bär;"
    const std::string casePiece = "Hello World, 42 Times! ";
    const std::map<std::string, std::string> texts = {
        {"walk_ascii_n", repeated(asciiPiece, walkBytes)},    {"walk_ascii_4n", repeated(asciiPiece, 4 * walkBytes)},
        {"walk_utf8_n", repeated(utf8Piece, walkBytes)},      {"walk_utf8_4n", repeated(utf8Piece, 4 * walkBytes)},
        {"case_n", repeated(casePiece, caseBytes)},           {"case_4n", repeated(casePiece, 4 * caseBytes)},
    };
    // The name's prefix picks the script function: names starting with "walk" run countO, the
    // others cased. Python reports under the same names, which pairs the runs below.
    std::map<std::string, Run> zev;
    for (const auto& [name, content] : texts)
        zev[name] = runZev(name.rfind("walk", 0) == 0 ? "countO" : "cased", {text(content)});
    const Run xmlSmall = runZev("xmlReads", {text(items(xmlItems, false)), number(xmlItems)});
    const Run xmlLarge = runZev("xmlReads", {text(items(4 * xmlItems, false)), number(4 * xmlItems)});
    const Run jsonSmall = runZev("jsonReads", {text(items(xmlItems, true)), number(xmlItems)});
    const Run jsonLarge = runZev("jsonReads", {text(items(4 * xmlItems, true)), number(4 * xmlItems)});
    // This size ignores scale, which changes only the number of reads. Both texts get equal
    // counts, so a ratio near 1 means a read's cost does not depend on the text's length.
    const std::string big = repeated("hello world ", size_t{6} << 20);
    const auto readCount = static_cast<int32_t>(10000 * scale);
    const Run bigSmall = runZev("reads", {text(big), number(readCount)});
    const Run bigLarge = runZev("reads", {text(big), number(4 * readCount)});
    const Run shortSmall = runZev("reads", {text("hello "), number(readCount)});
    const Run shortLarge = runZev("reads", {text("hello "), number(4 * readCount)});
    std::map<std::string, Run> python = runPython(texts, folder);
    rmdir(folder);

    std::printf("%-22s %-13s %9s %9s %9s %9s %7s %7s %6s %6s\n", "workload", "peer", "zev n", "zev 4n", "peer n",
                "peer 4n", "ratio n", "ratio4n", "grow4n", "/2x");
    // Indexing python with a name it never reported adds a default Run, so the row still prints,
    // with ratios of 0.00.
    row("mid walk, ASCII", "python3 str", zev["walk_ascii_n"], zev["walk_ascii_4n"], python["walk_ascii_n"],
        python["walk_ascii_4n"]);
    row("mid walk, UTF-8", "python3 str", zev["walk_utf8_n"], zev["walk_utf8_4n"], python["walk_utf8_n"],
        python["walk_utf8_4n"]);
    row("lower(upper(t))", "python3 str", zev["case_n"], zev["case_4n"], python["case_n"], python["case_4n"]);
    row("XML read by index", "same as JSON", xmlSmall, xmlLarge, jsonSmall, jsonLarge);
    row("reads of a 6 MB local", "6-byte local", bigSmall, bigLarge, shortSmall, shortLarge);
    std::printf("sizes: walks %zu and %zu bytes, case %zu and %zu bytes, %d and %d items, %d and %d reads\n",
                walkBytes, 4 * walkBytes, caseBytes, 4 * caseBytes, xmlItems, 4 * xmlItems, readCount, 4 * readCount);
    return 0;
}
