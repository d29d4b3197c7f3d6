// Packages that use files, zip archives and folders, run by zevhost over the real plug-in: a round trip
// through `zevhost run`, the edge cases of the open-file table as one session, references that outlive their
// archive or the plug-in's shutdown, and the bootstrap package's file functions.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/file_helpers.h"

namespace {

namespace fs = std::filesystem;
using zevtest::readFile;
using zevtest::writeFile;

// Result of one finished zevhost process. exitCode keeps -1 when the shell did not exit normally,
// so a check against 0 fails then too.
struct HostRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Wraps text in single quotes for the shell. A quote inside closes the string, adds an escaped
// quote and reopens it: it's becomes 'it'\''s'.
std::string quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Gives each test its own temporary directory holding a home folder and the compiled-on-demand
// package source. Tests start zevhost as a separate process, so what they check is its output, its
// exit code and the files it leaves behind.
class ZevhostFiles : public ::testing::Test {
protected:
    std::string dir;
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "zevhostfilesXXXXXX").string();
        // mkdtemp replaces the XXXXXX in place, which is why it gets the string's own buffer and
        // dir is taken from pattern only afterwards.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        fs::create_directories(dir + "/home");
        writeFile(dir + "/files.zev", program);
    }
    void TearDown() override {
        std::error_code ignored;
        // The error_code overload reports a failed removal instead of throwing, so cleanup cannot
        // turn a passed test into a failed one.
        fs::remove_all(dir, ignored);
    }

    // zevhost with a test HOME; each script line becomes one -c command.
    HostRun zevhost(const std::vector<std::string>& arguments) {
        // The variables are set through env for the child alone. Emptying both XDG variables keeps
        // the settings of whoever runs the tests out of the folder results, which must follow
        // HOME. Each path is quoted because std::system hands the line to a shell.
        std::string command = "env HOME=" + quoted(dir + "/home") + " TMPDIR=" + quoted(dir + "/t") +
                              " XDG_CONFIG_HOME= XDG_DATA_HOME= " + quoted(ZEVHOST_PROGRAM);
        for (const std::string& a : arguments) command += " " + quoted(a);
        // Input from /dev/null means zevhost can never wait for a terminal. Each run overwrites
        // run.out and run.err, so both are read into the HostRun before returning.
        command += " < /dev/null > " + quoted(dir + "/run.out") + " 2> " + quoted(dir + "/run.err");
        const int status = std::system(command.c_str());
        HostRun run;
        // std::system returns a wait status, not the exit code: on Linux an exit code of 3 arrives
        // as 768 and has to be decoded.
        run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        run.out = readFile(dir + "/run.out");
        run.err = readFile(dir + "/run.err");
        return run;
    }
    // All lines run in one zevhost process, in order, so open files and compiled packages carry
    // over from one line to the next.
    HostRun session(const std::vector<std::string>& lines) {
        std::vector<std::string> arguments;
        for (const std::string& line : lines) {
            arguments.push_back("-c");
            arguments.push_back(line);
        }
        return zevhost(arguments);
    }
    std::string compile() const { return "call ZEV_Compile(textfile:" + dir + "/files.zev)"; }
    // The transcript lines of a session after the first (the compile's listing).
    static std::vector<std::string> lines(const std::string& out) {
        std::vector<std::string> all;
        size_t start = 0;
        // Only text ended by a newline counts as a line: "a\nb" gives just "a". The first line is
        // kept, so index 0 is the output of the first command.
        for (size_t end; (end = out.find('\n', start)) != std::string::npos; start = end + 1)
            all.push_back(out.substr(start, end - start));
        return all;
    }
    // The texts are searched as well as the exit code, because a sanitizer can print a report and
    // let the program go on, as UBSan does by default with "runtime error:".
    static void expectSanitizersSilent(const HostRun& run) {
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.err.find("AddressSanitizer"), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("runtime error:"), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("LeakSanitizer"), std::string::npos) << run.err;
    }

    // The package the tests call by function name, so renaming a function here means changing the
    // strings in the tests. In this raw string \r\n stays as backslash sequences for the package
    // language to interpret, and the zev delimiter lets )" appear inside the text.
    static constexpr const char* program = R"zev(package hostfiles;
function roundTrip(string dir)
  int f;
  string out;
  f = open(dir + "/t.txt", "w");
  write(f, "a\r\nb");
  close(f);
  f = open(dir + "/t.txt", "wa");
  write(f, "\nc");
  close(f);
  f = open(dir + "/t.txt", "r");
  out = readline(f);
  out = out + "|" + readline(f);
  out = out + "|" + read(f);
  close(f);
  f = open(dir + "/t.txt", "rb");
  out = out + "|" + read(f);
  close(f);
  f = open(dir + "/b.bin", "wb");
  write(f, "x\r\n");
  close(f);
  f = open(dir + "/b.bin", "ab");
  write(f, "y");
  close(f);
  return out + "|" + string(file_size(dir + "/b.bin"));
end
function reuse(string path)
  int a;
  int b;
  int c;
  a = open(path, "r");
  b = open(path, "r");
  close(a);
  c = open(path, "r");
  close(b);
  close(c);
  return string(a) + string(b) + string(c);
end
function lines(string path, int n)
  int f;
  int i;
  string out;
  out = "";
  f = open(path, "r");
  for (i = 1, n)
    out = out + readline(f) + "|";
  endfor
  out = out + "[" + read(f) + "]";
  close(f);
  return out;
end
function writeToReader(string path)
  int f;
  string err;
  f = open(path, "r");
  try
    write(f, "x");
  catch
    err = last_error;
  endtry
  close(f);
  return err;
end
function atHome()
  int f;
  f = open("~/x.txt", "w");
  write(f, "home");
  close(f);
  return "written";
end
function closeMinusOne()
  close(-1);
  return "closed";
end
function openOne(string path)
  int f;
  f = open(path, "r");
  return f;
end
function readRef(int f)
  return read(f);
end
function writeRef(int f)
  return write(f, "more");
end
function closeRef(int f)
  close(f);
  return "closed";
end
function descriptors()
  return list_files("/proc/self/fd/");
end
function folders()
  return temporary_directory() + "|" + desktop_directory() + "|" + documents_directory() + "|" + home_directory() + "|" + applicationsupport_directory();
end
function openEntry(string archive, string entry, string mode)
  string z;
  int f;
  z = open_zip(archive);
  f = open(z + entry, mode);
  if (mode == "w") then
    write(f, "pending");
  endif
  return f;
end
)zev";
};

TEST_F(ZevhostFiles, ARoundTripThroughZevhostRun) {
    const HostRun run = zevhost({"run", dir + "/files.zev", "roundTrip", dir});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // Two readline calls give a and b without their line ends, \r\n included, and read gives the
    // remaining c. The binary read returns all bytes unchanged, and 4 is the size of b.bin: x, \r,
    // \n, y.
    EXPECT_EQ(run.out, "a|b|c|a\r\nb\nc|4\n");
    // Mode "wa" added "\nc" after the first write, and text mode left the \r\n as written.
    EXPECT_EQ(readFile(dir + "/t.txt"), "a\r\nb\nc");
    EXPECT_EQ(readFile(dir + "/b.bin"), "x\r\ny");
}

// A client names the standard folders itself; a server takes the first three from FileMaker's Get functions.
TEST_F(ZevhostFiles, StandardFoldersOfClientAndServer) {
    const std::string home = dir + "/home";
    HostRun run = zevhost({"run", dir + "/files.zev", "folders"});
    EXPECT_EQ(run.out, dir + "/t/|" + home + "/Desktop/|" + home + "/Documents/|" + home + "/|" + home + "/.local/share/\n")
        << run.err;
    run = zevhost({"--server", "run", dir + "/files.zev", "folders"});
    // In server mode the last two folders come back empty, hence the two bars at the end with
    // nothing after them.
    EXPECT_EQ(run.out, dir + "/t/|" + home + "/Desktop/|" + home + "/Documents/||\n") << run.err;
}

TEST_F(ZevhostFiles, TheEdgeCasesOfOpenFiles) {
    writeFile(dir + "/crlf.txt", "a\r\nb");
    writeFile(dir + "/empty.txt", "");
    writeFile(dir + "/four.txt", "1\n2\n3\n4");
    // One call of ZEV_run: arguments is the text placed after the function name, already quoted
    // and separated by semicolons, or empty for a function without parameters.
    struct EdgeCase {
        std::string function;
        std::string arguments;
        std::string expected;  // the start of the transcript line
    };
    const std::string crlf = "\"" + dir + "/crlf.txt\"";
    // The cases share one session, and each function that opens a file closes it again, so the
    // next starts with free slots. In reuse, a gets 0 and b gets 1; closing a frees 0, which c
    // receives, giving 010. Reading lines past the end yields {{EOF}} each time, while read there
    // yields nothing, hence []. The transcript shows a newline as \n.
    const std::vector<EdgeCase> cases = {
        {"reuse", crlf, "rc=0 type=text text=010"},
        {"lines", crlf + "; 4", "rc=0 type=text text=a|b|{{EOF}}|{{EOF}}|[]"},
        {"lines", "\"" + dir + "/empty.txt\"; 1", "rc=0 type=text text={{EOF}}|[]"},
        {"lines", "\"" + dir + "/four.txt\"; 2", "rc=0 type=text text=1|2|[3\\n4]"},
        {"writeToReader", crlf, "rc=0 type=text text=File is opened in (r) mode, cannot write: " + dir + "/crlf.txt"},
        {"atHome", "", "rc=0 type=text text=written"},
        {"closeMinusOne", "", "rc=0 type=text text=ERROR - Exception: File reference outside range:  -1"},
    };
    // The compile comes first, so case i is at index i + 1 in both the script and the transcript.
    std::vector<std::string> script = {compile()};
    for (const EdgeCase& c : cases)
        script.push_back("call ZEV_run(\"" + c.function + "\"" + (c.arguments.empty() ? "" : "; " + c.arguments) + ")");
    const HostRun run = session(script);
    const std::vector<std::string> out = lines(run.out);
    // Stops the test here if a line is missing or extra, since the loop below indexes out without
    // further checks.
    ASSERT_EQ(out.size(), cases.size() + 1) << run.out << run.err;
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(out[i + 1].substr(0, cases[i].expected.size()), cases[i].expected) << script[i + 1];
    // The ~ in atHome was resolved against the HOME given to the child process.
    EXPECT_EQ(readFile(dir + "/home/x.txt"), "home");
}

// A reference opened before shutdown and init is out of range after them, and the plug-in keeps no
// descriptor of it.
TEST_F(ZevhostFiles, ShutdownClosesEveryFile) {
    writeFile(dir + "/a.txt", "a");
    // The descriptors function lists /proc/self/fd, so this test depends on a system with that
    // folder. Its listings are compared as text before the open, during it and after the restart.
    const HostRun run = session({compile(), "call ZEV_run(\"descriptors\")", "call ZEV_run(\"openOne\"; \"" + dir + "/a.txt\")",
                                 "call ZEV_run(\"descriptors\")", "shutdown", "init", compile(),
                                 "call ZEV_run(\"descriptors\")", "call ZEV_run(\"readRef\"; 0)"});
    expectSanitizersSilent(run);
    const std::vector<std::string> out = lines(run.out);
    // Nine commands give eight lines, because shutdown and init together add only one. From there
    // on the index is one less than the position in the script.
    ASSERT_EQ(out.size(), 8u) << run.out;
    EXPECT_EQ(out[2], "rc=0 type=number text=0");
    EXPECT_NE(out[1], out[3]);  // one descriptor more while the file is open
    EXPECT_EQ(out[4], "65");
    EXPECT_EQ(out[1], out[6]);  // and none left of it after shutdown
    EXPECT_EQ(out[7], "rc=0 type=text text=ERROR - Exception: File reference outside range (read): 0");
}

// References into an archive whose package was replaced or cleared, or that are open at shutdown: errors,
// never a freed archive; the archive itself stays as it was.
TEST_F(ZevhostFiles, ArchiveReferencesOutliveTheirPackage) {
    const std::string archive = dir + "/keep.zip";
    // Takes the system Python if present, otherwise whichever python3 is on the PATH. It builds an
    // archive with the single entry a.txt.
    const std::string python = fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
    ASSERT_EQ(std::system((python + " -c 'import sys, zipfile; z = zipfile.ZipFile(sys.argv[1], \"w\"); "
                           "z.writestr(\"a.txt\", \"A\"); z.close()' " + quoted(archive)).c_str()),
              0);
    // The beginning of a call, left open: each use appends the entry name, the mode and the
    // closing bracket.
    const std::string open = "call ZEV_run(\"openEntry\"; \"" + archive + "\"; ";
    // Reference 0 is a writer with pending content and 1 a reader. Compiling again replaces the
    // package that opened both, and ZEV_ClearPackages later does the same to a new reader.
    const HostRun run = session({compile(), open + "\"n.txt\"; \"w\")", open + "\"a.txt\"; \"r\")", compile(),
                                 "call ZEV_run(\"readRef\"; 1)", "call ZEV_run(\"writeRef\"; 0)",
                                 "call ZEV_run(\"closeRef\"; 0)", "call ZEV_run(\"closeRef\"; 1)",
                                 open + "\"a.txt\"; \"r\")", "call ZEV_ClearPackages()", compile(),
                                 "call ZEV_run(\"readRef\"; 0)", open + "\"a.txt\"; \"r\")", "shutdown"});
    expectSanitizersSilent(run);
    const std::vector<std::string> out = lines(run.out);
    ASSERT_EQ(out.size(), 13u) << run.out;
    const std::string closed = "rc=0 type=text text=ERROR - Exception: ZIP archive not opened: ";
    EXPECT_EQ(out[1], "rc=0 type=number text=0");
    EXPECT_EQ(out[2], "rc=0 type=number text=1");
    // The prefix is compared with one more character, the reference number, and whatever follows
    // on the line is ignored.
    EXPECT_EQ(out[4].substr(0, closed.size() + 1), closed + "1");
    EXPECT_EQ(out[5].substr(0, closed.size() + 1), closed + "0");
    EXPECT_EQ(out[6].substr(0, closed.size() + 1), closed + "0");  // its content can no longer be written
    // Closing the reader succeeds even without its archive, as it has nothing left to write.
    EXPECT_EQ(out[7], "rc=0 type=text text=closed");
    // Slot 0 is handed out again, so the failed close of the writer still released it.
    EXPECT_EQ(out[8], "rc=0 type=number text=0");
    EXPECT_EQ(out[11].substr(0, closed.size() + 1), closed + "0");
    // The reader in slot 0 was never closed after the packages were cleared, so it still holds the
    // slot and the new file gets 1.
    EXPECT_EQ(out[12], "rc=0 type=number text=1");
    // unzip -Z1 prints just the entry names, one per line. n.txt must be absent, since its pending
    // content never reached the archive.
    EXPECT_EQ(std::system(("unzip -Z1 " + quoted(archive) + " > " + quoted(dir + "/names")).c_str()), 0);
    EXPECT_EQ(readFile(dir + "/names"), "a.txt\n");
}

TEST_F(ZevhostFiles, TheBootstrapFileFunctions) {
    const std::string f = dir + "/";
    // No compile is needed here, so index 0 is the output of ZUZO_SaveFile. The write and close
    // calls use the fixed reference 0, which holds only because the output file is the first one
    // left open; out[5] checks it.
    const HostRun run = session({
        "call ZUZO_SaveFile(\"" + f + "s.txt\"; \"line1\\nline2\")",
        "call ZUZO_LoadFile(\"" + f + "s.txt\")",
        "call ZUZO_FileExists(\"" + f + "s.txt\")",
        "call ZUZO_FileExists(\"" + f + "none.txt\")",
        "call ZUZO_DirectoryExists(\"" + dir + "\")",
        "call ZUZO_OpenOutputFile(\"" + f + "o.txt\")",
        "call ZUZO_WriteOutputMacFileUTF8(0; \"a\\rb\")",
        "call ZUZO_WriteOutputWinFileUTF8(0; \"c\\rd\")",
        "call ZUZO_WriteOutputWinFileIso8859_1(0; \"\xC3\xA9\\r\")",
        "call ZUZO_CloseFile(0)",
        "call ZUZO_Save_Logg(\"log\\rline\"; \"../name\")",
        "call ZUZO_Append_Logg(\"x\\ry\"; \"" + f + "app.txt\")",
        "call ZUZO_Append_Logg(\"z\"; \"" + f + "app.txt\")",
    });
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const std::vector<std::string> out = lines(run.out);
    ASSERT_EQ(out.size(), 13u) << run.out << run.err;
    EXPECT_EQ(out[1], "rc=0 type=text text=line1\\nline2");
    // Only the last two characters are compared, which leaves the reported type open.
    EXPECT_EQ(out[2].substr(out[2].size() - 2), "=1") << out[2];
    EXPECT_EQ(out[3].substr(out[3].size() - 2), "=0") << out[3];
    EXPECT_EQ(out[4].substr(out[4].size() - 2), "=1") << out[4];
    EXPECT_EQ(out[5], "rc=0 type=number text=0");
    // The Mac function turns \r into \n, the two Win functions turn it into \r\n, and the last one
    // also converts the two UTF-8 bytes C3 A9 into the single byte E9. Nothing is added between
    // writes, so b and c touch.
    EXPECT_EQ(readFile(f + "o.txt"), "a\nbc\r\nd\xE9\r\n");
    // The second call appends z directly after y, without a separator.
    EXPECT_EQ(readFile(f + "app.txt"), "x\nyz");

    // The log file lands in the documents folder of the test HOME, the name kept inside it.
    const std::string logs = dir + "/home/Documents/ZEVLoggFiles";
    std::vector<fs::path> written;
    for (const auto& item : fs::directory_iterator(logs)) written.push_back(item.path());
    // Must hold before written[0] is used below.
    ASSERT_EQ(written.size(), 1u);
    const std::string name = written[0].filename().string();
    // The 14 characters are the length of _name_logg.txt. The ../ of the requested name is gone,
    // and what precedes this ending is not checked.
    EXPECT_EQ(name.substr(name.size() - 14), "_name_logg.txt") << name;
    EXPECT_EQ(out[10], "rc=0 type=text text=" + written[0].string());
    EXPECT_EQ(readFile(written[0]), "log\nline");
}

}  // namespace
