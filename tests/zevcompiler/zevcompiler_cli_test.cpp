// Runs the built ZEVcompiler on command lines and source files, with APPDATA pointing at a private folder.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/core/package_builder.h"
#include "tests/support/file_helpers.h"
#include "tests/support/repeated_error_source.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

using zevtest::readFile;
using zevtest::writeFile;

struct RunResult {
    std::string out;
    std::string err;
    int exitCode = -1;
};

const char* const utilSource =
    "package util \"Utilities\";\n"
    "function twice(int x)\n"
    "  return x * 2;\n"
    "end\n";

const char* const appSource =
    "package app \"Application\";\n"
    "use util;\n"
    "function quadruple(int x)\n"
    "  return twice(twice(x));\n"
    "end\n";

// A work folder (the compiler's working directory) and an application-data folder, both fresh per test.
class ZevCompilerRun : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        root = fs::temp_directory_path() / ("zevc-cli-" + std::to_string(::getpid()) + "-" + info->name());
        fs::remove_all(root);
        work = root / "work";
        appData = root / "appdata";
        fs::create_directories(work);
        fs::create_directories(appData);
    }
    void TearDown() override { fs::remove_all(root); }

    fs::path databaseFile() const { return appData / "ZEVcompiler" / "depJSON.json"; }

    RunResult run(const std::vector<std::string>& arguments, const fs::path& appDataFolder) const {
        const fs::path outFile = root / "stdout.txt";
        const fs::path errFile = root / "stderr.txt";
        std::vector<std::string> environment;
        for (char** entry = environ; *entry; ++entry)
            if (std::strncmp(*entry, "APPDATA=", 8) != 0)
                environment.push_back(*entry);
        environment.push_back("APPDATA=" + appDataFolder.string());

        std::vector<char*> argv{const_cast<char*>(ZEVCOMPILER_PATH)};
        for (const std::string& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (const std::string& entry : environment)
            envp.push_back(const_cast<char*>(entry.c_str()));
        envp.push_back(nullptr);

        const pid_t child = ::fork();
        if (child == 0) {
            const int out = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (out < 0 || err < 0 || ::chdir(work.c_str()) != 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0)
                ::_exit(127);
            ::alarm(120);  // a compile that waits on a FIFO ends here instead of holding the test run
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        RunResult result;
        int status = 0;
        if (child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status))
            result.exitCode = WEXITSTATUS(status);
        result.out = readFile(outFile);
        result.err = readFile(errFile);
        return result;
    }
    RunResult run(const std::vector<std::string>& arguments) const { return run(arguments, appData); }

    fs::path root, work, appData;
};

const char* const usage =
    "ZEV Standalone Compiler\n"
    "Usage:\n"
    "  -i <input.zev>      Specify input ZEV file (required)\n"
    "  -o <output.Lunq>  Specify output file (optional)\n"
    "  -d <level>          Debug level (0\xE2\x80\x93" "3)\n"
    "  -f TM               Output format (currently only 'TM' supported)\n"
    "  -v, --version       Show version info\n"
    "  -h, --help          Show this help message\n";

}  // namespace

TEST_F(ZevCompilerRun, CommandLinesGiveTheirTextsStreamsAndExitCodes) {
    writeFile(work / "empty.zev", "");
    writeFile(work / "uses.zev", "package app;\nuse missing;\nfunction f()\nend\n");
    writeFile(work / "ok.zev", "package ok;\nfunction f()\nend\n");
    writeFile(work / "bad.zev", "package bad;\nfunction f(a)\nend\n");
    writeFile(work / "x.Lunq", "package x;\n");
    struct Case {
        std::vector<std::string> arguments;
        std::string out;
        std::string err;
        int exitCode;
    };
    const std::vector<Case> cases = {
        {{"-v"}, "ZEV Standalone Compiler - version 1.7.8.3\n", "", 0},
        {{"--version", "-h"}, "ZEV Standalone Compiler - version 1.7.8.3\n", "", 0},
        {{"-i", "ok.zev", "--help"}, usage, "", 0},
        {{"-f", "tm", "-i", "ok.zev"}, "", "Error: Unknown format specifier: tm\n", 1},
        {{}, "", "Error: No input file provided.\n", 1},
        {{"-o", "x.Lunq", "-i"}, "", "Error: No input file provided.\n", 1},
        {{"-i", "none.zev", "-f", "TM"}, "none.zev:0:0: error: Cannot open file\n", "", 1},
        {{"-i", "/dev/zero", "-f", "TM"}, "/dev/zero:0:0: error: Cannot open file: not a regular file\n", "", 1},
        {{"-i", "empty.zev", "-f", "TM"}, "empty.zev:1:1: error: No tokens found in file\n", "", 1},
        {{"-i", "uses.zev", "-f", "TM"}, "uses.zev:0:0: error: Failed to resolve dependency: missing\n", "", 1},
        {{"-i", "ok.zev", "-d", "two"}, "", "Error: Invalid debug level: two\n", 1},
        {{"-i", "ok.zev", "-d", "4294967296"}, "", "Error: Invalid debug level: 4294967296\n", 1},
        {{"-i", "x.Lunq", "-f", "TM"}, "x.Lunq:0:0: error: Output file would overwrite the input file\n", "", 1},
        {{"-i", "bad.zev", "-f", "TM"}, "", "bad.zev:2:11: error: Identifier in parameter list need type declaration: a\n",
         1},
        {{"-i", "ok.zev", "-f", "TM", "-d", "0"}, "Compiled successfully: ok.Lunq\n", "", 0},
        {{"-i", "ok.zev", "-o", "sub.dir/prog", "-f", "TM"}, "Compiled successfully: sub.dir/prog.Lunq\n", "", 0},
    };
    fs::create_directories(work / "sub.dir");
    for (const Case& c : cases) {
        std::string joined;
        for (const std::string& argument : c.arguments)
            joined += " " + argument;
        SCOPED_TRACE(joined);
        const RunResult result = run(c.arguments);
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.err, c.err);
        EXPECT_EQ(result.exitCode, c.exitCode);
    }
    EXPECT_EQ(readFile(work / "x.Lunq"), "package x;\n");
    EXPECT_TRUE(fs::exists(work / "sub.dir" / "prog.Lunq"));
}

TEST_F(ZevCompilerRun, PlainFormatWritesDiagnosticsToStandardOutput) {
    writeFile(work / "bad.zev", "package bad;\nfunction f(a)\nend\n");
    const RunResult result = run({"-i", "bad.zev"});
    EXPECT_NE(result.out.find("Identifier in parameter list need type declaration: a\n>At Line number 2 Position: 11\n"),
              std::string::npos)
        << result.out;
    EXPECT_EQ(result.out.find("FATAL ERROR"), std::string::npos);
    EXPECT_EQ(result.out.find("Compiled successfully"), std::string::npos);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_FALSE(fs::exists(databaseFile()));
}

TEST_F(ZevCompilerRun, PackagesUsingEachOtherCompileInOrderAndAreRecorded) {
    writeFile(work / "lib" / "util.zev", utilSource);
    writeFile(work / "app" / "app.zev", appSource);

    const RunResult util = run({"-i", "lib/util.zev", "-f", "TM"});
    EXPECT_EQ(util.out, "Compiled successfully: lib/util.Lunq\n");
    EXPECT_EQ(util.err, "");
    EXPECT_EQ(util.exitCode, 0);

    // From another folder: the recorded path is absolute.
    const fs::path appFolder = work / "app";
    const RunResult app = run({"-i", (appFolder / "app.zev").string(), "-o", (appFolder / "app.out").string(),
                               "-f", "TM"});
    EXPECT_EQ(app.out, "Compiled successfully: " + (appFolder / "app.Lunq").string() + "\n");
    EXPECT_EQ(app.err, "");
    EXPECT_EQ(app.exitCode, 0);

    EXPECT_EQ(readFile(databaseFile()),
              "{\n"
              "    \"app\": {\n"
              "        \"dependencies\": [\n"
              "            \"util\"\n"
              "        ],\n"
              "        \"path\": \"" + (appFolder / "app.Lunq").string() + "\"\n"
              "    },\n"
              "    \"util\": {\n"
              "        \"dependencies\": [],\n"
              "        \"path\": \"" + (work / "lib" / "util.Lunq").string() + "\"\n"
              "    }\n"
              "}");
}

TEST_F(ZevCompilerRun, MissingDependencyPackageFileIsReportedAndTheCompileGoesOn) {
    writeFile(work / "util.zev", utilSource);
    writeFile(work / "app.zev", appSource);
    ASSERT_EQ(run({"-i", "util.zev", "-f", "TM"}).exitCode, 0);
    fs::remove(work / "util.Lunq");
    const RunResult app = run({"-i", "app.zev", "-f", "TM"});
    EXPECT_NE(app.out.find("ZEV: error: failed to open package file '" + (work / "util.Lunq").string() +
                           "'\nCompile this package first.\n"),
              std::string::npos)
        << app.out;
    EXPECT_EQ(app.exitCode, 1);  // the compiler then refuses the use of a package that is not loaded
}

TEST_F(ZevCompilerRun, InvalidDependencyPackageFileIsReported) {
    writeFile(work / "util.zev", utilSource);
    writeFile(work / "app.zev", appSource);
    ASSERT_EQ(run({"-i", "util.zev", "-f", "TM"}).exitCode, 0);
    writeFile(work / "util.Lunq", "=== START ===\nQUJD\n");  // no end line
    const RunResult app = run({"-i", "app.zev", "-f", "TM"});
    EXPECT_NE(app.out.find("ZEV: error: failed to load compiled package from '" + (work / "util.Lunq").string() +
                           "'\nCompile this package first.\n"),
              std::string::npos)
        << app.out;
    EXPECT_EQ(app.exitCode, 1);
}

TEST_F(ZevCompilerRun, UnwritablePackageFileIsAFailedCompile) {
    writeFile(work / "ok.zev", "package ok;\nfunction f()\nend\n");
    const RunResult result = run({"-i", "ok.zev", "-o", "no-folder/p", "-f", "TM"});
    EXPECT_EQ(result.out.find("Compiled successfully"), std::string::npos) << result.out;
    EXPECT_NE(result.out + result.err, "");
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_FALSE(fs::exists(databaseFile()));
}

TEST_F(ZevCompilerRun, BrokenDatabaseIsAnExceptionDuringCompile) {
    writeFile(work / "ok.zev", "package ok;\nfunction f()\nend\n");
    writeFile(databaseFile(), "");
    const RunResult result = run({"-i", "ok.zev", "-f", "TM"});
    EXPECT_EQ(result.out.rfind("ok.zev:0:0: error: Exception during compile: [json.exception.parse_error", 0), 0u)
        << result.out;
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(readFile(databaseFile()), "");
}

TEST_F(ZevCompilerRun, FailedDatabaseSaveKeepsTheCompiledPackage) {
    writeFile(work / "ok.zev", "package ok;\nfunction f()\nend\n");
    writeFile(root / "not-a-folder", "");
    const RunResult result = run({"-i", "ok.zev", "-f", "TM"}, root / "not-a-folder");
    EXPECT_EQ(result.out, "Compiled successfully: ok.Lunq\n");
    EXPECT_EQ(result.err.rfind("Error: Failed to create directory " + (root / "not-a-folder" / "ZEVcompiler").string() +
                                   ": ",
                               0),
              0u)
        << result.err;
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_TRUE(fs::exists(work / "ok.Lunq"));
}

// Whatever stands beside the output under the name a fixed temporary file would take (a link to another folder's
// file, a FIFO, a hard link, a source file of that name) is left alone: the package goes to a fresh temporary file
// that is renamed over the output.
TEST_F(ZevCompilerRun, NothingBesideTheOutputIsWrittenThrough) {
    writeFile(work / "ok.zev", "package ok;\nfunction f()\nend\n");
    const fs::path marker = root / "elsewhere" / "marker", part = work / "ok.Lunq.part";
    struct Case {
        const char* label;
        void (*plant)(const fs::path& part, const fs::path& marker);
    };
    const Case cases[] = {
        {"a link", [](const fs::path& p, const fs::path& m) { fs::create_symlink(m, p); }},
        {"a hard link", [](const fs::path& p, const fs::path& m) { fs::create_hard_link(m, p); }},
        {"a FIFO", [](const fs::path& p, const fs::path&) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
        {"a source file", [](const fs::path& p, const fs::path&) { writeFile(p, "package mine;\n"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        fs::remove(part);
        fs::remove(work / "ok.Lunq");
        writeFile(marker, "marker\n");
        c.plant(part, marker);
        // A reader held open on the FIFO: a compile that wrote into it would not wait, and would show.
        const int reader = ::open(part.c_str(), O_RDONLY | O_NONBLOCK);
        const fs::file_status before = fs::symlink_status(part);
        const std::string partBytes = fs::is_regular_file(before) ? readFile(part) : "";
        const RunResult result = run({"-i", "ok.zev", "-f", "TM"});
        if (reader >= 0) ::close(reader);
        EXPECT_EQ(result.out, "Compiled successfully: ok.Lunq\n");
        EXPECT_EQ(readFile(marker), "marker\n");
        EXPECT_EQ(fs::symlink_status(part).type(), before.type());
        if (fs::is_regular_file(before)) {
            EXPECT_EQ(readFile(part), partBytes);
        }
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(work / "ok.Lunq")));
        EXPECT_NE(readFile(work / "ok.Lunq").find("=== START ==="), std::string::npos);
    }
}

// A database that is no regular file, or nested past any real one, is a clear error at once: nothing waits on a
// FIFO, nothing reads a device without end, nothing runs out of stack, and the database is not overwritten.
TEST_F(ZevCompilerRun, ADatabaseThatIsNoRegularFileIsAnErrorAtOnce) {
    writeFile(work / "ok.zev", "package ok;\nfunction f()\nend\n");
    fs::create_directories(databaseFile().parent_path());
    const std::string deep = "{\"a\": " + std::string(200000, '[') + std::string(200000, ']') + "}";
    struct Case {
        const char* label;
        std::function<void(const fs::path&)> plant;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"a FIFO", [](const fs::path& db) { ASSERT_EQ(::mkfifo(db.c_str(), 0600), 0); }, ": not a regular file"},
        {"a link to /dev/zero", [](const fs::path& db) { fs::create_symlink("/dev/zero", db); }, ": not a regular file"},
        {"nested 200,000 deep", [&deep](const fs::path& db) { writeFile(db, deep); }, ": nested deeper than 16 levels"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        fs::remove(databaseFile());
        c.plant(databaseFile());
        const fs::file_status before = fs::symlink_status(databaseFile());
        const RunResult result = run({"-i", "ok.zev", "-f", "TM"});
        EXPECT_EQ(result.out, "ok.zev:0:0: error: Exception during compile: " + databaseFile().string() + c.reason + "\n");
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(fs::symlink_status(databaseFile()).type(), before.type());
    }
    EXPECT_EQ(readFile(databaseFile()), deep);
}

TEST_F(ZevCompilerRun, TmLinesFollowTheEditorErrorFormat) {
    writeFile(work / "errors.zev", "package e;\nfunction f(a, b)\nend\n");
    writeFile(work / "warns.zev", "package \"\";\nfunction g()\nend\n");
    const std::regex editorLine(R"(([^:\n]+):([0-9]+):([0-9]+): (error|warning): [^\n]+\n)");
    for (const char* source : {"errors.zev", "warns.zev"}) {
        SCOPED_TRACE(source);
        const RunResult result = run({"-f", "TM", "-i", source});
        ASSERT_FALSE(result.err.empty());
        std::smatch match;
        for (std::string rest = result.err; !rest.empty(); rest = match.suffix()) {
            ASSERT_TRUE(std::regex_search(rest, match, editorLine, std::regex_constants::match_continuous)) << rest;
            EXPECT_EQ(match[1], source);
        }
    }
    EXPECT_EQ(run({"-f", "TM", "-i", "warns.zev"}).exitCode, 0);
}

// The compiler's own trace lines (a macro's insert, a statement that left a value) stay out of both streams,
// and every TM diagnostic is one line: a token text's line feed is written as \n.
TEST_F(ZevCompilerRun, TmDiagnosticsAreOneLineEachAndTraceLinesStayInternal) {
    writeFile(work / "traced.zev",
              "package traced;\nfunction f()\n  array int total;\n  macro add(int n)\n    total[1] = n;\n  endmacro\n"
              "  add(2);\n  total[1];\n  \"two\nlines\";\nend\n");
    const RunResult tm = run({"-f", "TM", "-i", "traced.zev"});
    EXPECT_EQ(tm.out, "");
    EXPECT_EQ(tm.err,
              "traced.zev:8:10: error: Not a valid expression \xE2\x80\x93 expected '=' or macro/function call: ;\n"
              "traced.zev:10:-5: error: Unexpected token: two\\nlines\n"
              "traced.zev:2:9: warning: Some stack content left: 0 orig: -1\n");
    EXPECT_EQ(tm.exitCode, 1);
    const RunResult plain = run({"-i", "traced.zev"});
    EXPECT_NE(plain.out.find("Unexpected token: two\nlines\n>At Line number 10"), std::string::npos) << plain.out;
    for (const char* internal : {"Next token after insert", "Last statement left something on the stack"}) {
        EXPECT_EQ(plain.out.find(internal), std::string::npos) << internal;
        EXPECT_EQ(tm.err.find(internal), std::string::npos) << internal;
    }
    EXPECT_EQ(plain.exitCode, 1);
}

// A package name longer than the header's 98 bytes is recorded cut to them, and a `use` of the whole name finds
// the package.
TEST_F(ZevCompilerRun, PackagesWithNamesPastTheHeaderFieldCanBeUsed) {
    const std::string longName = "util" + std::string(94, 'u') + "_beyond_the_field";
    const std::string stored = longName.substr(0, 98);
    writeFile(work / "util.zev", "package " + longName + ";\nfunction twice(int x)\n  return x * 2;\nend\n");
    writeFile(work / "app.zev", "package app;\nuse " + longName + ";\nfunction quadruple(int x)\n  return twice(twice(x));\nend\n");
    const RunResult util = run({"-i", "util.zev", "-f", "TM"});
    EXPECT_EQ(util.out, "Compiled successfully: util.Lunq\n");
    EXPECT_EQ(util.err, "");
    const RunResult app = run({"-i", "app.zev", "-f", "TM"});
    EXPECT_EQ(app.out, "Compiled successfully: app.Lunq\n");
    EXPECT_EQ(app.err, "");
    EXPECT_EQ(app.exitCode, 0);
    const std::string database = readFile(databaseFile());
    EXPECT_NE(database.find("\"" + stored + "\": {"), std::string::npos) << database;
    EXPECT_NE(database.find("            \"" + stored + "\"\n"), std::string::npos) << database;
    EXPECT_EQ(database.find(longName), std::string::npos) << database;
}

// Errors that repeat without end: each report quotes a bounded piece of the name, and compiling stops after
// a bounded number of errors, in both forms, with the first error and the exit code as before.
TEST_F(ZevCompilerRun, RepeatedErrorsAreBounded) {
    const std::string source = zevtest::repeatedErrorSource();
    writeFile(work / "big.zev", source);
    const std::string stop = "Compilation stopped after 100 errors.\n";
    for (const bool tm : {false, true}) {
        std::vector<std::string> arguments{"-i", "big.zev"};
        if (tm) arguments.insert(arguments.end(), {"-f", "TM"});
        const RunResult result = run(arguments);
        EXPECT_EQ(result.exitCode, 1) << tm;
        const std::string& report = tm ? result.err : result.out;
        // The plain form echoes the source once; beside that, a few hundred bytes a report.
        EXPECT_LT(result.out.size() + result.err.size(), source.size() + 100 * 1000) << tm;
        const std::string first = (tm ? "big.zev:5:6: error: " : "") + std::string("Undeclared identifier vvvv");
        const size_t at = report.find(first);
        ASSERT_NE(at, std::string::npos) << report.substr(0, 600);
        const size_t end = report.find('\n', at);
        EXPECT_LT(end - at, 500u) << report.substr(at, 600);
        EXPECT_NE(report.substr(at, end - at).find("..."), std::string::npos) << tm;
        EXPECT_EQ(report.substr(report.size() - stop.size()), stop) << tm;
        size_t reports = 0;
        for (size_t at = report.find("Undeclared identifier"); at != std::string::npos;
             at = report.find("Undeclared identifier", at + 1))
            ++reports;
        EXPECT_EQ(reports, 100u) << tm;
    }
}

// Past 100 warnings the rest are counted, not written; one closing warning at the first one left out says how
// many. Warnings still do not fail the compile.
TEST_F(ZevCompilerRun, WarningsPastTheHundredthAreLeftOut) {
    std::string source = "package warn;\nfunction f()\n";
    for (int k = 0; k < 150; ++k)
        source += "array int a" + std::to_string(1000 + k) + " = {\"t\"};\n";
    writeFile(work / "warn.zev", source + "end\n");
    const std::string warning = "Array initializers for array of type INTEGER must conform to that type. Element #1";
    const std::string closing = "Only the first 100 warnings are shown; left out from here on: 50";

    const RunResult tm = run({"-f", "TM", "-i", "warn.zev"});
    EXPECT_EQ(tm.out, "Compiled successfully: warn.Lunq\n");
    EXPECT_EQ(tm.exitCode, 0);
    std::string expected;
    for (int k = 0; k < 100; ++k)
        expected += "warn.zev:" + std::to_string(3 + k) + ":23: warning: " + warning + "\n";
    EXPECT_EQ(tm.err, expected + "warn.zev:103:23: warning: " + closing + "\n");

    const RunResult plain = run({"-i", "warn.zev"});
    EXPECT_EQ(plain.exitCode, 0);
    size_t shown = 0;
    for (size_t at = plain.out.find(warning); at != std::string::npos; at = plain.out.find(warning, at + 1))
        ++shown;
    EXPECT_EQ(shown, 100u);
    EXPECT_NE(plain.out.find(closing + "\n>At Line number 103 Position: 23\n"), std::string::npos);
    EXPECT_TRUE(fs::exists(work / "warn.Lunq"));
}

// A package named by several `use` lines, or reached through several used packages, is loaded once, and the
// database keeps each used name once, in the order of first use.
TEST_F(ZevCompilerRun, RepeatedUsesLoadOnceAndAreRecordedOnce) {
    writeFile(work / "util.zev", utilSource);
    writeFile(work / "alpha.zev", "package alpha;\nuse util;\nfunction two()\n  return twice(1);\nend\n");
    writeFile(work / "beta.zev",
              "package beta;\nuse util;\nuse UTIL;\nuse util;\nfunction four()\n  return twice(2);\nend\n");
    writeFile(work / "app.zev", "package app;\nuse alpha;\nuse beta;\nuse Alpha;\nuse beta;\nfunction f()\n"
                                "  return two() + four();\nend\n");
    for (const char* source : {"util.zev", "alpha.zev", "beta.zev"})
        ASSERT_EQ(run({"-i", source, "-f", "TM"}).exitCode, 0) << source;
    const RunResult app = run({"-i", "app.zev"});
    EXPECT_EQ(app.exitCode, 0) << app.out;
    for (const char* name : {"util", "alpha", "beta"}) {
        const std::string read = std::string("Package read: ") + name + "Size of binary";
        size_t loads = 0;
        for (size_t at = app.out.find(read); at != std::string::npos; at = app.out.find(read, at + 1))
            ++loads;
        EXPECT_EQ(loads, 1u) << name;
    }
    const std::string database = readFile(databaseFile());
    const auto entry = [&](const std::string& name, const std::vector<std::string>& used) {
        std::string text = "    \"" + name + "\": {\n        \"dependencies\": [\n";
        for (size_t k = 0; k < used.size(); ++k)
            text += "            \"" + used[k] + "\"" + (k + 1 < used.size() ? ",\n" : "\n");
        return text + "        ],\n";
    };
    EXPECT_NE(database.find(entry("beta", {"util"})), std::string::npos) << database;
    EXPECT_NE(database.find(entry("app", {"alpha", "beta"})), std::string::npos) << database;
}

// A UTF-16 or UTF-32 file (a Windows editor's "Unicode") compiles as its UTF-8 form does, to the same package;
// one not valid in its encoding is refused with one line that names it, and nothing is written or recorded.
TEST_F(ZevCompilerRun, WideSourceFilesAreDecodedOrRefused) {
    const std::string utf8 = "package wide \"caf\xC3\xA9\";\nfunction f()\n  return 1;\nend\n";
    std::string utf16le = "\xFF\xFE", utf32be = std::string("\0\0\xFE\xFF", 4);
    for (const char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        // The one character past 127 is U+00E9, whose UTF-8 bytes are C3 A9.
        if (byte == 0xC3) continue;
        const char unit = byte == 0xA9 ? static_cast<char>(0xE9) : c;
        utf16le += unit;
        utf16le += '\0';
        utf32be += std::string(3, '\0') + unit;
    }
    writeFile(work / "utf8.zev", "\xEF\xBB\xBF" + utf8);
    ASSERT_EQ(run({"-i", "utf8.zev", "-f", "TM"}).exitCode, 0);
    const std::string expected = readFile(work / "utf8.Lunq");
    for (const auto& [name, bytes] : {std::pair<std::string, std::string>{"utf16le.zev", utf16le}, {"utf32be.zev", utf32be}}) {
        writeFile(work / name, bytes);
        const std::string package = name.substr(0, name.size() - 4) + ".Lunq";
        const RunResult result = run({"-i", name, "-f", "TM"});
        EXPECT_EQ(result.out, "Compiled successfully: " + package + "\n") << name;
        EXPECT_EQ(result.err, "") << name;
        EXPECT_EQ(result.exitCode, 0) << name;
        // The same package (the header line with the compile time aside).
        const auto withoutTime = [](const std::string& text) {
            return std::regex_replace(text, std::regex("Compiled:[^\n]*"), "");
        };
        EXPECT_EQ(withoutTime(readFile(work / package)), withoutTime(expected)) << name;
    }
    EXPECT_NE(readFile(databaseFile()).find("\"wide\": {"), std::string::npos);

    writeFile(work / "bad.zev", utf16le + std::string("\x00\xD8", 2));
    for (const bool tm : {false, true}) {
        std::vector<std::string> arguments{"-i", "bad.zev"};
        if (tm) arguments.insert(arguments.end(), {"-f", "TM"});
        const RunResult bad = run(arguments);
        const std::string line = "bad.zev:1:1: error: The file is not valid UTF-16 LE text (at byte " +
                                 std::to_string(utf16le.size()) + "); save it as UTF-8\n";
        // Without TM the installed bootstrap package's progress lines come first, as before every compile.
        if (tm) {
            EXPECT_EQ(bad.out, line);
        }
        ASSERT_GE(bad.out.size(), line.size()) << tm;
        EXPECT_EQ(bad.out.substr(bad.out.size() - line.size()), line) << tm;
        EXPECT_EQ(bad.err, "") << tm;
        EXPECT_EQ(bad.exitCode, 1) << tm;
        EXPECT_FALSE(fs::exists(work / "bad.Lunq")) << tm;
    }
}

// Byte patterns that once compiled a whole program, or what came before a zero byte, into a package with exit
// 0: a zero byte before more text is refused at its place (also in front, where the file is read as bytes),
// and so is a UTF-8 mark before UTF-16 text, and a wide mark or pattern before text of another encoding, which
// decodes to no program. One line each, exit 1; nothing is written or recorded.
TEST_F(ZevCompilerRun, ZeroBytesAndWideTextOfAnotherEncodingCompileNothing) {
    const std::string program = "package p;\nfunction f()\n  return 1;\nend\n";
    std::string utf16le, utf16be;
    for (const char c : program) {
        utf16le += std::string(1, c) + '\0';
        utf16be += std::string(1, '\0') + c;
    }
    const std::string nulRefusal = "error: The source holds a NUL byte with more text after it; remove the NUL byte\n";
    const auto noProgram = [](const char* encoding) {
        return std::string(":1:1: error: The file read as ") + encoding +
               " text holds no package and no function; save it as UTF-8\n";
    };
    struct Case {
        const char* file;
        std::string bytes;
        std::string out;
    } cases[] = {
        {"nul.zev", std::string("package nul;\nfunction f()\nend\n\0function g()\nend\n", 45), "nul.zev:4:0: " + nulRefusal},
        {"second.zev", "p" + std::string("\0", 1) + program.substr(1), "second.zev:1:1: " + nulRefusal},
        {"cut.zev", std::string("package q;\0\nfunction f()\n  return 1;\nend\n", 40), "cut.zev:1:10: " + nulRefusal},
        {"first.zev", std::string("\0", 1) + program, "first.zev:1:0: " + nulRefusal},
        {"marked.zev", "\xEF\xBB\xBF\xFF\xFE" + utf16le,
         "marked.zev:1:1: error: The file has a UTF-8 mark followed by UTF-16 LE text; save it as UTF-8\n"},
        {"unmarked.zev", "\xEF\xBB\xBF" + utf16le,
         "unmarked.zev:1:1: error: The file has a UTF-8 mark followed by UTF-16 LE text; save it as UTF-8\n"},
        {"lemark.zev", "\xFF\xFE" + program, "lemark.zev" + noProgram("UTF-16 LE")},
        {"bemark.zev", "\xFE\xFF" + program, "bemark.zev" + noProgram("UTF-16 BE")},
        {"crossed.zev", "\xFF\xFE" + utf16be, "crossed.zev" + noProgram("UTF-16 LE")},
        {"pattern.zev", std::string("p\0a\0", 4) + program.substr(2), "pattern.zev" + noProgram("UTF-16 LE")},
    };
    for (const Case& c : cases) {
        writeFile(work / c.file, c.bytes);
        const RunResult result = run({"-i", c.file, "-f", "TM"});
        EXPECT_EQ(result.out, c.out) << c.file;
        EXPECT_EQ(result.err, "") << c.file;
        EXPECT_EQ(result.exitCode, 1) << c.file;
        const std::string stem = std::string(c.file).substr(0, std::string(c.file).size() - 4);
        EXPECT_FALSE(fs::exists(work / (stem + ".Lunq"))) << c.file;
    }
    EXPECT_FALSE(fs::exists(databaseFile()));
    // Zero bytes that only follow the text lose nothing: the source compiles.
    writeFile(work / "padded.zev", program + std::string(3, '\0'));
    const RunResult padded = run({"-i", "padded.zev", "-f", "TM"});
    EXPECT_EQ(padded.out, "Compiled successfully: padded.Lunq\n");
    EXPECT_EQ(padded.exitCode, 0);
}

// Every TM diagnostic stays one line: a CR in a token text is written \r as a line feed is written \n; the
// stop after 100 errors is a line of the same form at the place where compiling stopped; and a damaged used
// package's exception is one line.
TEST_F(ZevCompilerRun, TmLinesStayOneLineEach) {
    writeFile(work / "cr.zev", "package cr;\nfunction f()\n  \"a\rb\";\n  \"c\r\nd\";\nend\n");
    const RunResult cr = run({"-f", "TM", "-i", "cr.zev"});
    // A CR inside a literal counts as a line end, as a CR LF pair does: the tokens stand on the lines after them.
    EXPECT_EQ(cr.err,
              "cr.zev:4:-3: error: Unexpected token: a\\rb\n"
              "cr.zev:6:-4: error: Unexpected token: c\\r\\nd\n")
        << cr.err;

    std::string many = "package many;\nfunction f()\n";
    for (int k = 0; k < 120; ++k) many += "  zz = 1;\n";
    writeFile(work / "many.zev", many + "end\n");
    const RunResult stopped = run({"-f", "TM", "-i", "many.zev"});
    // The hundredth error stands on line 102; the stop line follows it at its place.
    const std::string stopLine = "many.zev:102:8: error: Compilation stopped after 100 errors.\n";
    ASSERT_GE(stopped.err.size(), stopLine.size());
    EXPECT_EQ(stopped.err.substr(stopped.err.size() - stopLine.size()), stopLine);
    const size_t lastError = stopped.err.rfind('\n', stopped.err.size() - stopLine.size() - 1);
    EXPECT_EQ(stopped.err.find("many.zev:102:8: error: ", lastError == std::string::npos ? 0 : lastError + 1),
              lastError == std::string::npos ? 0 : lastError + 1);
    EXPECT_EQ(std::count(stopped.err.begin(), stopped.err.end(), '\n'), 101);
    EXPECT_EQ(stopped.exitCode, 1);

    writeFile(work / "util.zev", utilSource);
    writeFile(work / "app.zev", appSource);
    ASSERT_EQ(run({"-i", "util.zev", "-f", "TM"}).exitCode, 0);
    PackageBuilder damaged("util");
    damaged.beginFunction("twice", {INTEGER}, {"x"}, INTEGER, 0);
    damaged.emit(OP_LDSTR, {40});  // no such string
    damaged.emit(OP_RETURN);
    writeFile(work / "util.Lunq", damaged.text());
    const RunResult app = run({"-i", "app.zev", "-f", "TM"});
    EXPECT_EQ(app.out.rfind("app.zev:0:0: error: Exception during compile: The package is damaged: ", 0), 0u) << app.out;
    EXPECT_EQ(std::count(app.out.begin(), app.out.end(), '\n'), 1) << app.out;
    EXPECT_EQ(app.exitCode, 1);
}
