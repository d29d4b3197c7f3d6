/*
 * Runs the lunqdump tool as a child process on files made from PackageBuilder texts and checks its
 * exit status and printed text. The test first dumps a complete package and searches the output
 * for separate expected pieces, then feeds the tool a text with no END line and expects a failure.
 * Both runs go through run, which returns the output and passes the exit status back by reference.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "package_builder.h"

namespace {

// If popen fails, status keeps the caller's value, so the test's initial -1 then fails the
// comparison with 0.
std::string run(const std::string& command, int& status) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    status = pclose(pipe);
    return out;
}

TEST(LunqDump, ListsTablesAndDisassembly) {
    const std::string tool = std::string(ZEV_BINARY_DIR) + "/tools/lunqdump/lunqdump";
    if (!std::filesystem::exists(tool)) GTEST_SKIP() << "lunqdump is not built";
    PackageBuilder b("Dumped", "about\rit");
    b.beginFunction("Sum", {INTEGER}, {"N"}, DOUBLE, 300);
    b.emit(OP_LDNUM, {b.numberIndex("2.5")});
    int link = b.addLink("f", "Other", {STRING}, STRING);
    b.emit(OP_LDSTR, {b.stringIndex("x\ny")});
    b.emit(OP_CALL, {0, link, 1});
    b.emit(OP_BASE32_ENCODE);
    b.emit(OP_RETURN, {1});
    b.addGlobal("g", JSON);
    auto path = std::filesystem::temp_directory_path() / ("zev_dump_" + std::to_string(::getpid()) + ".Lunq");
    // Written with CR LF line ends, as on Windows.
    std::string text = b.text(), crlf;
    for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the tool opens the file. Binary mode keeps the line ends as built.
    std::ofstream(path, std::ios::binary) << crlf;

    int status = -1;
    std::string out = run(tool + " " + path.string() + " 2>&1", status);
    std::filesystem::remove(path);
    EXPECT_EQ(status, 0) << out;
    // Sum enters at word 1 because the PackageBuilder constructor puts a THROW at word 0.
    // beginFunction stores "sum" as string 0, so the text with the line break becomes string 1.
    for (const char* expected : {"=== Package name: Dumped", "package_name \"Dumped\"",
                                 "0: Sum (sum) entry 1, id 300, returns DOUBLE, 1 parameters: INTEGER N",
                                 "1: \"x\\ny\"", "0: \"2.5\"", "0: g JSON", "Description: \"about\\rit\"",
                                 "0: Other.f (STRING) -> STRING", "1: ENTER 0 1    ; \"sum\"    <Sum>",
                                 "LDNUM 0    ; \"2.5\"", "CALL 0 0 1    ; Other.f", ": #204", ": RETURN 1"})
        EXPECT_NE(out.find(expected), std::string::npos) << expected << "\n" << out;

    std::ofstream(path) << "=== START ===\nQUJD\n";
    out = run(tool + " " + path.string() + " 2>&1", status);
    std::filesystem::remove(path);
    EXPECT_NE(status, 0);
    EXPECT_NE(out.find("START line but no END line"), std::string::npos) << out;
}

}  // namespace
