// ZEV programs compiled with the real compiler and run by the machine, using files, zip archives and folders
// the way scripts do; the instructions' stack effects; the standard folders of a server through the host; the
// spreadsheet engine's adapters.
#include <tinyxml2.h>

#include <system_error>

#include "../vm/compiled_program.h"
#include "library/files_folders.h"
#include "tests/library_files/files_test_support.h"
#include "vm/file_builtins.h"
#include "vm/host_services.h"
#include "vm/runtime_tables.h"

namespace {

using zevtest::commandOutput;
using zevtest::quoted;

// Gives each test its own temporary folder, on top of the machine that MachineTest prepares.
class FileProgramTest : public MachineTest {
protected:
    zevtest::fs::path dir;
    void SetUp() override {
        MachineTest::SetUp();
        std::string pattern = (zevtest::fs::temp_directory_path() / "zevprogXXXXXX").string();
        // mkdtemp writes the folder's final name over the six X's in place, so it needs the
        // string's own writable buffer, and dir is taken from it only afterwards.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override {
        // The tables are emptied before the folder goes, so that files a test left open do not
        // outlive it. The error code overload keeps a failed removal from throwing out of the
        // teardown.
        clearInstalledPackages();
        clearOpenFiles();
        std::error_code ignored;
        zevtest::fs::remove_all(dir, ignored);
        MachineTest::TearDown();
    }
    std::string path(const std::string& name) const { return (dir / name).string(); }
};

// Script functions that each return one text or value for the tests to compare. failing picks its
// fault by number and answers the caught message, or "none" when nothing was raised. afterClose
// closes the archive while a file in it is still open, and folder maps numbers 50 to 53 to a
// folder function each, with the application support folder for any other number.
const char* const fileProgram = R"zev(package files;
function writeThree(string path)
  int f;
  f = open(path, "w");
  write(f, "one\r\ntwo\n");
  close(f);
  f = open(path, "wa");
  write(f, "three");
  close(f);
  f = open(path, "ab");
  write(f, "\r\n");
  close(f);
  return string(file_size(path));
end
function readLines(string path, string mode, int lines)
  int f;
  int i;
  string out;
  out = "";
  f = open(path, mode);
  for (i = 1, lines)
    out = out + readline(f) + "|";
  endfor
  out = out + "[" + read(f) + "]";
  close(f);
  return out;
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
function failing(string path, int which)
  int f;
  string err;
  err = "none";
  try
    if (which == 1) then
      f = open(path, "r");
      write(f, "x");
    endif
    if (which == 2) then
      close(-1);
    endif
    if (which == 3) then
      f = open(path, "q");
    endif
    if (which == 4) then
      f = open(path + "/missing/x", "r");
    endif
    if (which == 5) then
      f = open("/dev/full", "wb");
      write(f, "x");
    endif
  catch
    err = last_error;
  endtry
  return err;
end
function zipped(string archive, string folder)
  string z;
  int f;
  string got;
  z = open_zip(archive);
  f = open(z + "a.txt", "w");
  write(f, "A");
  close(f);
  got = copy_file(folder, z + "docs/");
  close_zip(z);
  z = open_zip(archive);
  f = open(z + "a.txt", "r");
  got = got + "|" + read(f) + "|" + list_files(z);
  close(f);
  close_zip(z);
  return got + "|" + z;
end
function afterClose(string archive)
  string z;
  int f;
  string err;
  z = open_zip(archive);
  f = open(z + "a.txt", "r");
  close_zip(z);
  try
    err = read(f);
  catch
    err = last_error;
  endtry
  close(f);
  return err;
end
function folders(string base)
  string out;
  out = create_directory(base + "/x/y");
  out = out + "|" + string(directory_exists(base + "/x")) + string(file_exists(base + "/x"));
  out = out + "|" + list_files(base, 1);
  out = out + "|" + delete_directory(base + "/x");
  out = out + "|" + delete_directory(base + "/x");
  return out;
end
function stamp(string path)
  int f;
  timestamp byPath;
  string out;
  f = open(path, "r");
  byPath = modified_date(path);
  out = string(byPath, "%Y-%m-%d %H:%M:%S") + "|" + string(file_size(f));
  close(f);
  return out;
end
function folder(int which)
  if (which == 50) then
    return temporary_directory();
  endif
  if (which == 51) then
    return desktop_directory();
  endif
  if (which == 52) then
    return documents_directory();
  endif
  if (which == 53) then
    return home_directory();
  endif
  return applicationsupport_directory();
end
)zev";

TEST_F(FileProgramTest, ProgramsReadAndWriteFiles) {
    const int32_t p = compileAndPlace(fileProgram);
    const std::string file = path("t.txt");
    // The first write puts down 9 bytes, the "wa" append 5 and the "ab" append 2, which makes 16.
    // The line ends reach the disk as they were written, CR LF and LF alike.
    EXPECT_EQ(callPlaced(p, "writeThree", {textValue(file)}).text, "16");
    EXPECT_EQ(zevtest::readFile(file), "one\r\ntwo\nthree\r\n");
    struct ReadCase {
        std::string mode;
        int32_t lines;
        std::string expected;
    };
    // Mode "r" turns CR LF into LF and "rb" keeps the bytes. readline drops the line end, and past
    // the last line it answers {{EOF}} instead of raising: five reads of three lines give two such
    // marks, and the read that follows is empty.
    const std::vector<ReadCase> cases = {
        {"r", 0, "[one\ntwo\nthree\n]"},
        {"r", 2, "one|two|[three\n]"},
        {"r", 5, "one|two|three|{{EOF}}|{{EOF}}|[]"},
        {"rb", 0, "[one\r\ntwo\nthree\r\n]"},
    };
    for (const ReadCase& c : cases)
        EXPECT_EQ(callPlaced(p, "readLines", {textValue(file), textValue(c.mode), intValue(c.lines)}).text, c.expected)
            << c.mode << c.lines;
    zevtest::writeFile(path("empty"), "");
    EXPECT_EQ(callPlaced(p, "readLines", {textValue(path("empty")), textValue("r"), intValue(1)}).text, "{{EOF}}|[]");
    // The two files get references 0 and 1. Closing the first frees 0, which the third open takes
    // again, hence "010".
    EXPECT_EQ(callPlaced(p, "reuse", {textValue(file)}).text, "010");
    EXPECT_EQ(openFileCount(), 0u);

    // In the order of the script's numbers: entry i belongs to which = i + 1. They are compared as
    // beginnings, since the machine adds its program counter after the message. Number 4 goes
    // through a regular file as if it were a folder, which is error 20, and number 5 writes to
    // /dev/full, where each write fails with error 28.
    const std::vector<std::string> errors = {
        "File is opened in (r) mode, cannot write: " + file,
        "File reference outside range:  -1",
        "Invalid access mode: q/" + file,
        // A system error reaches the catch block with its category and code first.
        "ERROR: generic:20\nNot a directory\nfailed to open(r) for file: " + file + "/missing/x: Not a directory(pc:",
        "ERROR: generic:28\nNo space left on device\nfailed to write(wb) for file: /dev/full: No space left on device(pc:",
    };
    // The capture spans all five faults, so the check after the loop also shows that only the
    // unknown mode prints anything, and prints it once.
    testing::internal::CaptureStderr();
    for (size_t i = 0; i < errors.size(); ++i)
        EXPECT_EQ(callPlaced(p, "failing", {textValue(file), intValue(static_cast<int32_t>(i + 1))}).text.substr(0, errors[i].size()),
                  errors[i]);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Unsupported access mode: q\n");
}

// The machine's text limit holds for what a program reads: a line, or a whole file, past it is refused with the
// machine's text-limit error, before its memory is taken; what fits reads as always.
TEST_F(FileProgramTest, ReadsAreHeldToTheMachinesTextLimit) {
    const int32_t p = compileAndPlace(fileProgram);
    const int32_t readLines = placedFunction(p, "readLines");
    const size_t limit = 4096;
    // The first line is 4097 bytes, one more than the limit, so reading that line is refused as
    // well as reading the whole file. The short second line plays no part in the refusal.
    zevtest::writeFile(path("long.txt"), std::string(limit + 1, 'x') + "\nshort\n");
    zevtest::writeFile(path("fits.txt"), std::string(2000, 'y') + "\n");  // the program adds to what it reads
    struct Case {
        std::string file;
        int32_t lines;
        std::string answer;
    };
    const std::vector<Case> cases = {
        {"long.txt", 1, "ERROR - Exception: READLINE: the text would exceed 4096 bytes(pc:"},
        {"long.txt", 0, "ERROR - Exception: READ: the text would exceed 4096 bytes(pc:"},
        {"fits.txt", 1, std::string(2000, 'y') + "|[]"},
        {"fits.txt", 0, "[" + std::string(2000, 'y') + "\n]"},
    };
    for (const Case& c : cases) {
        // The limit is handed to this run alone, and the same script function serves both ways of
        // reading: 0 lines goes straight to read, 1 line calls readline first.
        const RuntimeValue result = runInstalled(
            p, readLines, {textValue(path(c.file)), textValue("r"), intValue(c.lines)}, -1, limit);
        EXPECT_EQ(result.text.substr(0, c.answer.size()), c.answer) << c.file << " " << c.lines;
    }
    // A refused read ends the script function before its close(f), so the table is emptied here.
    clearOpenFiles();
}

TEST_F(FileProgramTest, ProgramsUseArchivesAndFolders) {
    const int32_t p = compileAndPlace(fileProgram);
    zevtest::writeFile(path("src/b.txt"), "B");
    const std::string archive = path("p.zip");
    // The script writes one entry directly and copies a folder in under docs/, closes the archive
    // and opens it again, so the text A and the list come from the stored archive. list_files ends
    // each name with a CR, and the reference at the end is the one the second open_zip gave.
    EXPECT_EQ(callPlaced(p, "zipped", {textValue(archive), textValue(path("src"))}).text,
              "OK|A|a.txt\rdocs/b.txt\r|ZIP<0>:");
    // An outside program reads the entry, so the archive is not checked only by the code that
    // wrote it.
    EXPECT_EQ(commandOutput("unzip -p " + quoted(archive) + " docs/b.txt"), "B");
    // rfind from position 0 gives 0 only when the text begins with the message. The script can
    // still close the file after its archive is gone, which the empty table below confirms.
    EXPECT_EQ(callPlaced(p, "afterClose", {textValue(archive)}).text.rfind("ERROR - Exception: ZIP archive not opened: 0(pc:", 0), 0u);
    EXPECT_EQ(openFileCount(), 0u);

    // create_directory makes the missing parents too, and file_exists is false for a folder. The
    // first delete removes x although it holds y; the second answers an error text rather than
    // raising, so the script goes on.
    EXPECT_EQ(callPlaced(p, "folders", {textValue(path("f"))}).text,
              "OK|TF|x/\r|OK|ERROR: Not a directory " + path("f") + "/x");
    // A date after January 2038, whose seconds no longer fit a signed 32-bit number. The 1 after
    // it is the size of the file, which holds just "B".
    commandOutput("touch -d '2040-03-04 05:06:07 UTC' " + quoted(path("src/b.txt")));
    EXPECT_EQ(callPlaced(p, "stamp", {textValue(path("src/b.txt"))}).text, "2040-03-04 05:06:07|1");
}

// The instructions' own stack effects: WRITE leaves false when it raises; FILEINFO's modified_date by path
// is a TIMESTAMP, by reference a LONG of the same seconds.
TEST_F(FileProgramTest, InstructionsLeaveTheirResultsInPlace) {
    zevtest::writeFile(path("a.txt"), "a");
    commandOutput("touch -d '2040-03-04 05:06:07 UTC' " + quoted(path("a.txt")));
    // An empty archive list: the paths opened with it are plain files.
    std::vector<ZipArchiveEntry> none;
    const int32_t reader = openFile(none, path("a.txt"), "r");
    VirtualMachine machine;
    machine.reset();
    machine.push(intValue(reader));
    machine.push(textValue("x"));
    // Two values were pushed and one is left: rsp is the index of the top value, so 0 means that
    // false has taken the place of both the reference and the text, even though the call threw.
    EXPECT_THROW(writeFileOp(machine), std::invalid_argument);
    EXPECT_EQ(machine.rsp, 0);
    EXPECT_EQ(machine.valueStack[0].type, BOOL);
    EXPECT_EQ(machine.valueStack[0].intValue, 0);
    // So does a write whose bytes do not reach the disk.
    const int32_t full = openFile(none, "/dev/full", "w");
    // The false left by the case before is cleared, so that this result lands at index 0 too.
    machine.reset();
    machine.push(intValue(full));
    machine.push(textValue("x"));
    EXPECT_THROW(writeFileOp(machine), std::system_error);
    EXPECT_EQ(machine.rsp, 0);
    EXPECT_EQ(machine.valueStack[0].type, BOOL);
    EXPECT_EQ(machine.valueStack[0].intValue, 0);
    closeFile(full);

    machine.reset();
    machine.push(textValue(path("a.txt")));
    machine.push(intValue(reader));
    // Query 6 takes a file reference and query 5 a path. Each replaces its argument with the
    // result, so this one appears at index 1 above the path pushed first.
    EXPECT_TRUE(fileQueryBuiltin(machine, 6, 1));
    EXPECT_EQ(machine.valueStack[1].type, LONG);
    EXPECT_EQ(machine.valueStack[1].longValue, 2214450367);
    // Dropping the LONG makes the path the top value again, ready as the argument of query 5.
    --machine.rsp;
    EXPECT_TRUE(fileQueryBuiltin(machine, 5, 1));
    EXPECT_EQ(machine.valueStack[0].type, TIMESTAMP);
    EXPECT_EQ(machine.valueStack[0].longValue, 2214450367);
    // An unknown query number is answered with false, not with an exception.
    EXPECT_FALSE(fileQueryBuiltin(machine, 7, 1));
}

// Stands in for the host: it records each calculation and returns it behind a fixed folder, so an
// answer shows which calculation produced it. The other two services are not needed here and
// answer empty.
class FolderHost : public HostServices {
public:
    std::vector<std::string> calculations;
    std::string evaluate(const void*, const std::string& calculation) override {
        calculations.push_back(calculation);
        return "/srv/fm/" + calculation;
    }
    HostAnswer evaluateData(const void*, const std::string&) override { return {}; }
    std::unique_ptr<HostContainer> newContainer() override { return nullptr; }
};

TEST_F(FileProgramTest, AServerNamesItsFoldersThroughTheHost) {
    const int32_t p = compileAndPlace(fileProgram);
    FolderHost host;
    // Both globals outlast this test while the host is a local variable, so the pointer must be
    // cleared and the flag lowered before the test ends.
    hostServices = &host;
    isFileMakerServer = true;
    std::vector<std::string> answers;
    for (int32_t which : {50, 51, 52, 53, 54}) answers.push_back(callPlaced(p, "folder", {intValue(which)}).text);
    isFileMakerServer = false;
    // The host is still set, but with the server flag down the home folder comes from the
    // machine's own standard folders.
    const std::string onClient = callPlaced(p, "folder", {intValue(53)}).text;
    hostServices = nullptr;
    EXPECT_EQ(answers, (std::vector<std::string>{"/srv/fm/Get(TemporaryPath)", "/srv/fm/Get(DesktopPath)",
                                                 "/srv/fm/Get(DocumentsPath)", "", ""}));
    // Five folders were asked for on the server and one on the client, yet only 50, 51 and 52
    // reached the host. Numbers 53 and 54 give an empty text without a calculation, and so the
    // client call added none.
    EXPECT_EQ(host.calculations.size(), 3u);
    EXPECT_EQ(onClient, standardFolder(53));
    // Without a host a server cannot name them: the machine's refusal.
    isFileMakerServer = true;
    // The answer is kept and the flag lowered before the check, so the flag is down again whatever
    // the check finds.
    const std::string refused = callPlaced(p, "folder", {intValue(50)}).text;
    isFileMakerServer = false;
    EXPECT_NE(refused.find("Instruction FILEINFO is not available in this build"), std::string::npos) << refused;
}

TEST_F(FileProgramTest, TheSpreadsheetAdaptersKeepTheStack) {
    zevtest::writeFile(path("book.xml"), "<a x=\"1\">  x <b>&amp;</b></a>");
    VirtualMachine machine;
    machine.reset();
    // A marker under the adapters' work: they use the machine's stack for their arguments and
    // results, and must leave both this value and the depth as they found them.
    machine.push(textValue("below"));
    const int32_t depth = machine.rsp;
    const int32_t ref = nativeOpenFile(machine, path("book.xml"), "r");
    EXPECT_EQ(machine.rsp, depth);
    std::unique_ptr<tinyxml2::XMLDocument> document = nativeParseXmlFile(machine, ref);
    EXPECT_STREQ(document->FirstChildElement("a")->FirstChildElement("b")->GetText(), "&");
    EXPECT_STREQ(document->FirstChildElement("a")->FirstChild()->Value(), "  x ");  // white space kept
    nativeCloseFile(machine, ref);

    const int32_t out = nativeOpenFile(machine, path("out.txt"), "wb");
    nativeWriteFile(machine, out, "written\r\n");
    nativeCloseFile(machine, out);
    EXPECT_EQ(zevtest::readFile(path("out.txt")), "written\r\n");
    const int32_t back = nativeOpenFile(machine, path("out.txt"), "r");
    // A script's read in mode "r" would turn this CR LF into LF; the adapter hands the bytes over
    // as stored.
    EXPECT_EQ(nativeReadFile(machine, back), "written\r\n");  // unchanged also in mode "r"
    EXPECT_EQ(machine.rsp, depth);
    EXPECT_EQ(machine.valueStack[0].text, "below");
    // Listed before bad.xml is written, so only these two names are expected.
    EXPECT_EQ(List_files(machine, dir.string(), 2), (std::vector<std::string>{"book.xml", "out.txt"}));

    struct AdapterError {
        std::function<void()> call;
        std::string text;
    };
    zevtest::writeFile(path("bad.xml"), "<a><b></a>");
    const int32_t bad = nativeOpenFile(machine, path("bad.xml"), "r");
    // Each call must throw with a message that begins as given and leave the stack at its earlier
    // depth. The write case uses back, which is a valid reference but was opened for reading.
    const std::vector<AdapterError> cases = {
        {[&] { nativeParseXmlFile(machine, bad); }, "Failed to parse XML content: "},
        {[&] { nativeReadFile(machine, 77); }, "File reference outside range (read): 77"},
        {[&] { nativeWriteFile(machine, back, "x"); }, "File is opened in (r) mode, cannot write: " + path("out.txt")},
        {[&] { nativeCloseFile(machine, -2); }, "File reference outside range:  -2"},
        {[&] { nativeOpenFile(machine, path("none/x"), "r"); }, "failed to open(r) for file: " + path("none/x")},
    };
    for (const AdapterError& c : cases) {
        try {
            c.call();
            // Reached only when the call did not throw. It records a failure without leaving the
            // loop, so the remaining cases still run.
            ADD_FAILURE() << c.text;
        } catch (const std::exception& e) {
            EXPECT_EQ(std::string(e.what()).rfind(c.text, 0), 0u) << e.what();
        }
        EXPECT_EQ(machine.rsp, depth) << c.text;
    }
    // A stack index below any valid one must be refused before the stack is touched. The inner
    // catch checks the message and throws the error on, so that EXPECT_THROW can check its type.
    machine.rsp = -5;
    EXPECT_THROW(
        {
            try {
                nativeReadFile(machine, back);
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "Invalid rsp value for local_stack.");
                throw;
            }
        },
        std::runtime_error);
}

// Shutdown's owner of the runtime tables destroys every open file, streams and readers with it.
TEST_F(FileProgramTest, ShutdownEmptiesTheOpenFileTable) {
    zevtest::writeFile(path("a.txt"), "a");
    std::vector<ZipArchiveEntry> none;
    // Three files take references 0, 1 and 2, and closing 0 leaves a gap before two open ones, so
    // the clearing meets both closed and open entries.
    for (const char* mode : {"r", "w", "r"}) openFile(none, path("a.txt"), mode);
    closeFile(0);
    resetRuntimeTables();
    clearRuntimeTables();
    EXPECT_TRUE(openFiles.empty());
    EXPECT_EQ(runtimeTableNames().front(), "open files");
    clearRuntimeTables();  // on an empty table: nothing
    EXPECT_TRUE(openFiles.empty());
}

}  // namespace
