// zevhost as a program: transcripts on standard output compared as text, messages on standard error.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/support/file_helpers.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace {

using zevtest::readFile;
using zevtest::writeFile;

// One finished run of a shell command: the exit code and the full text of both output streams,
// copied out of the files the run wrote. The code starts at -1, and runCommand puts -1 back when
// the shell did not end by exiting, so no real exit code (0 to 255) can be mistaken for that.
struct HostRun {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// A folder of this test process's own, so that parallel runs never share files.
const std::string& scratch() {
  // The static is set up once, at the first call, so the folder exists as soon as any test asks
  // for its name, and later calls return the same string. The path ends in a slash: callers append
  // file names directly, and code that needs the folder without the slash has to cut it off
  // itself.
  static const std::string folder = [] {
    std::string path = ::testing::TempDir() + "zevhost_test_" + std::to_string(getpid()) + "/";
    mkdir(path.c_str(), 0700);
    return path;
  }();
  return folder;
}

// Removes the scratch folder when the tests are done.
class ScratchCleanup : public ::testing::Environment {
 public:
  // scratch() makes the folder if no test has asked for it yet, so there is a path to remove in
  // any case. The error_code overload keeps a failed removal from throwing, so it does not change
  // the outcome of the tests.
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(scratch(), ignored);
  }
};
// The variable exists for its initializer, which registers the environment before main runs.
// GoogleTest takes ownership of the object and deletes it, so it must come from new and must not
// be deleted here.
const auto* const cleanup = ::testing::AddGlobalTestEnvironment(new ScratchCleanup);

// Wraps a text in single quotes, inside which the shell expands nothing. A single quote cannot
// stand within such quotes, so each one closes the quoting, adds an escaped quote and opens it
// again: O'Neil becomes 'O'\''Neil'. An empty text becomes '', which still reaches the program as
// an argument of its own.
std::string quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Runs the command (a program, quoted for the shell, maybe after variables to set) with the arguments (each
// quoted) and the text on standard input.
HostRun runCommand(std::string command, const std::vector<std::string>& arguments, const std::string& input) {
  // Every run uses the same three file names and overwrites the files of the run before. That
  // works because the runs of one process follow each other and the results are copied into
  // HostRun before returning. Two calls at the same time would mix their input and output.
  const std::string base = scratch() + "zevhost_run";
  writeFile(base + ".in", input);
  for (const auto& a : arguments) command += " " + quoted(a);
  // The redirections come last, so in a command such as "cd folder && program" they belong to the
  // program alone, and a message from cd would not land in the .err file. Standard input is always
  // a file, an empty one when the caller gives no text, so the program meets the end of input
  // instead of waiting.
  command += " < " + base + ".in > " + base + ".out 2> " + base + ".err";
  int status = std::system(command.c_str());
  HostRun run;
  // std::system answers a wait status, not an exit code, so it has to be unpacked: exit code 2
  // would otherwise show up as 512 on Linux. A program the shell cannot find gives the shell's own
  // code 127.
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.out = readFile(base + ".out");
  run.err = readFile(base + ".err");
  return run;
}

// Runs zevhost with the arguments and the text on standard input.
HostRun zevhost(const std::vector<std::string>& arguments, const std::string& input = "") {
  return runCommand(quoted(ZEVHOST_PROGRAM), arguments, input);
}

// Puts the echo plug-in in front of the caller's arguments, because options have to come before a
// word such as run, after which the arguments belong to that command. The vector is taken by
// value, so the caller's list stays as it was.
HostRun withEcho(std::vector<std::string> arguments, const std::string& input = "") {
  arguments.insert(arguments.begin(), {"--plugin", ECHO_PLUGIN});
  return zevhost(arguments, input);
}

// The bootstrap package's 25 functions, registered at init, and then the 34 built-in ones.
TEST(ZevhostPlugin, ListShowsTheBootstrapAndThe34FunctionsExactly) {
  // The whole listing is compared with the stored file, so a function added, dropped, renamed or
  // moved makes this fail until list.txt is brought up to date. The handshake test compares with
  // the same file after a second init.
  HostRun run = zevhost({"-c", "list"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, readFile(EXPECTED_DIR "/list.txt"));
}

// The commands come on standard input, and each answer is one line. The versions 49 and 256 are
// refused with -1, while 50 and 255 are accepted with 65: the two pairs mark both ends of the
// accepted range. A shutdown stands before each new series of inits, and the list at the end shows
// that a shut-down plug-in registers everything again.
TEST(ZevhostPlugin, HandshakeStringsAndInitAnswers) {
  HostRun run = zevhost({"--plugin", ZEV_PLUGIN}, R"(getstring 128
getstring 129
getstring 131
getstring 130
getstring 132
shutdown
init 49
init 256
init 50
shutdown
init 255
list
)");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  std::string expected =
      "VELDRAN ZEV Plugin\n"
      "ZEV Plugin ver 1.7.8.4 - ZEV project\n"
      "QZRT1YnYYnn\n"
      "(none)\n"
      "(none)\n"
      "-1\n"
      "-1\n"
      "65\n"
      "65\n" +
      readFile(EXPECTED_DIR "/list.txt");
  EXPECT_EQ(run.out, expected);
  // The refused inits of this run were commands, whose answers go to standard output as plain
  // numbers. The message searched for here belongs to the init zevhost does on its own at the
  // start, as the next two tests show, and that one succeeded.
  EXPECT_EQ(run.err.find("init answered"), std::string::npos) << run.err;  // only the loader's progress lines
}

TEST(ZevhostPlugin, RefusedRegistrationLeavesNothingRegistered) {
  // The init at the start is refused at id 18, so the functions registered before it have to be
  // taken back: the list command prints no line at all. The init given as a command then adds the
  // only output, -2. A refused init does not make the exit code nonzero.
  HostRun run = zevhost({"--refuse-id", "18", "-c", "list", "-c", "init"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.out, "-2\n");  // the second init is refused at id 18 again
  EXPECT_NE(run.err.find("init answered -2"), std::string::npos) << run.err;
}

TEST(ZevhostPlugin, ExtensionVersionOption) {
  // The option sets the version for the init at the start. 49 is the value just below the accepted
  // range that the handshake test also uses, and here the refusal shows as a message on standard
  // error and an empty list.
  HostRun run = zevhost({"--extn", "49", "-c", "list"});
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find("init answered -1"), std::string::npos) << run.err;
}

TEST(ZevhostPlugin, CompileAndCallAsFileMakerWould) {
  // The name "ADD" finds the function add, and ZUZO_add turns the texts "2" and "3" into numbers,
  // giving 5. The last two calls fail on purpose: one has a parameter too few, the other names a
  // function that was not compiled.
  HostRun run = zevhost({"-c", "call ZEV_Compile(\"package p;\\nfunction add(int a, int b)\\n functionid 300;\\n return a + b;\\nend\\n\")",
                         "-c", "console", "-c", "call ZEV_run(\"ADD\"; 1; 2)", "-c", "call ZUZO_add(\"2\"; \"3\")",
                         "-c", "call ZEV_run(\"add\"; 1)", "-c", "call ZEV_run(\"f\"; 1)"});
  const std::string out = run.out;
  // rfind with position 0 can match only at the very start, so this is a prefix check that does
  // not search the rest of the text. Many tests below use the same form.
  EXPECT_EQ(out.rfind("rc=0 type=text text=Zevrant Binary Package\\n", 0), 0u) << out;
  // The leading line break ties the block to the start of a line after the console text, and the
  // lines in one piece prove that nothing was printed between the calls. Mistakes in a call still
  // have rc=0: the message is the result. A \\n is a line break inside the result, escaped by the
  // transcript, and \n ends the transcript's own line.
  EXPECT_NE(out.find("\nrc=0 type=number text=3\n"
                     "rc=0 type=number text=5\n"
                     "rc=0 type=text text=ERROR: Wrong number of parameters: FM: ZUZO_add(num_a; num_b)\\n\n"
                     "rc=0 type=text text=ERROR: Wrong number of parameters: FM: ZUZO_add(num_a; num_b)\\n"
                     "The function 'f' is not installed - compile or install the source for this function\n"),
            std::string::npos)
      << out;
}

// Containers are passed by reference: each parameter keeps its own entry, and a missing one stays "no data".
TEST(ZevhostPlugin, ContainerParametersKeepTheirEntries) {
  // Both files are three bytes long, so only the name can tell them apart in the answer. Were the
  // two parameters to share an entry, second() would hand back first.bin, or both names would show
  // the same one. The call with the number 5 gives a container parameter nothing to hold, and the
  // answer is NO DATA.
  writeFile(scratch() + "first.bin", "one");
  writeFile(scratch() + "second.bin", "two");
  HostRun run = zevhost({"-c", "call ZEV_Compile(\"package c;\\nfunction second(container a, container b)\\n"
                                 " return b;\\nend\\nfunction back(container c)\\n return c;\\nend\\n\")",
                         "-c", "call ZEV_run(\"second\"; file:" + scratch() + "first.bin; file:" + scratch() +
                                   "second.bin)",
                         "-c", "call ZEV_run(\"back\"; 5)"});
  EXPECT_NE(run.out.find("\nrc=0 type=binary streams=FNAM:\"second.bin\" FILE:3\n"
                         "rc=0 type=text text=NO DATA\n"),
            std::string::npos)
      << run.out;
}

// ZUZO_ functions get their dates as texts, read in the order the host shows dates.
TEST(ZevhostPlugin, DateTextsFollowTheHostProfile) {
  // From 11 December to 1 January are 20 days to the end of the month and one more, 21. The first
  // date is chosen because it can be read both ways: with day and month swapped it would be 12
  // November, and the answer would be 50. The second date reads the same in either order.
  struct Case {
    const char* locale;
    const char* first;
    const char* last;
  } cases[] = {{"de", "11.12.2019", "01.01.2020"}, {"us", "12/11/2019", "01/01/2020"}, {"iso", "2019-12-11", "2020-01-01"}};
  for (const Case& c : cases) {
    // textfile: hands over the content of the file as a text parameter, so the source needs no
    // escaping on the command line. The second call passes real dates, which do not depend on the
    // locale; both have to give 21, so a wrong reading of the texts shows as a difference between
    // the two lines.
    HostRun run = zevhost({"--locale", c.locale, "-c", "call ZEV_Compile(textfile:" ZEV_SOURCE_DIR "/examples/dates.zev)",
                           "-c", std::string("call ZUZO_days_between(\"") + c.first + "\"; \"" + c.last + "\")", "-c",
                           "call ZEV_run(\"days_between\"; date:2019-12-11; date:2020-01-01)"});
    EXPECT_NE(run.out.find("rc=0 type=number text=21\nrc=0 type=number text=21\n"), std::string::npos)
        << c.locale << run.out;
  }
}

// ZEV_run reads a date given as text as the date converter does: the host's order or the ISO form. A text
// neither reads fails the call, naming the parameter and the text.
TEST(ZevhostPlugin, RunReadsDateTextsAsTheConverterDoes) {
  // The first date is in ISO form under every locale and the second in the host's own form, so
  // under de and us a single call has to read both forms. The host form is the first of January,
  // where day and month are equal: these rows check which forms are accepted, and the test above
  // checks the order.
  struct Case {
    const char* locale;
    const char* hostForm;
  } cases[] = {{"de", "01.01.2020"}, {"us", "01/01/2020"}, {"iso", "2020-01-01"}};
  for (const Case& c : cases) {
    HostRun run = zevhost({"--locale", c.locale, "-c", "call ZEV_Compile(textfile:" ZEV_SOURCE_DIR "/examples/dates.zev)",
                           "-c", std::string("call ZEV_run(\"days_between\"; \"2019-12-11\"; \"") + c.hostForm + "\")",
                           "-c", "call ZEV_run(\"days_between\"; \"garbage\"; date:2020-01-01)"});
    EXPECT_NE(run.out.find("rc=0 type=number text=21\n"
                           "rc=0 type=text text=ERROR - Exception: Parameter first: \\\"garbage\\\" is not a date\n"),
              std::string::npos)
        << c.locale << run.out;
  }
}

TEST(ZevhostPlugin, RunCompilesAFileAndCallsOneFunction) {
  // The exit code tells a caller whether the result is an error text: 0 for an answer, 1 for a
  // failure, with the text on standard output in both cases. run prints the result unescaped and
  // adds one line break. The message about the parameters ends in a line break of its own, so it
  // shows two, and the one about the missing function shows one.
  struct Case {
    std::vector<std::string> arguments;
    int exitCode;
    const char* out;
  } cases[] = {
      {{"greet", "World"}, 0, "Hello, World!\n"},
      {{"add", "40", "2"}, 0, "42\n"},
      {{"shout", "big deal"}, 0, "BIG_DEAL\n"},
      {{"greet"}, 1, "ERROR: Wrong number of parameters: FM: ZUZO_greet(text_name)\n\n"},
      {{"missing"}, 1, "The function 'missing' is not installed - compile or install the source for this function\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments = {"run", ZEV_SOURCE_DIR "/examples/greetings.zev"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    HostRun run = zevhost(arguments);
    EXPECT_EQ(run.exitCode, c.exitCode) << c.arguments[0] << run.err;
    EXPECT_EQ(run.out, c.out) << c.arguments[0];
    // The loader's last line ("Size of binary: ...") is ended before the result, so a terminal shows them apart.
    EXPECT_TRUE(run.err.empty() || run.err.back() == '\n') << run.err;
  }
  const std::string dir = scratch();
  // The function assigns to x without declaring it. Only the first line of the answer and the
  // empty line after it are compared, because the rest describes the error in detail. A failed
  // compilation ends the run with 1, and f is not called.
  writeFile(dir + "broken.zev", "package broken;\nfunction f()\n  x = 1;\nend\n");
  HostRun broken = zevhost({"run", dir + "broken.zev", "f"});
  EXPECT_EQ(broken.exitCode, 1);
  EXPECT_EQ(broken.out.rfind("Compilation errors: 1\n\n", 0), 0u) << broken.out;
}

// On a server the working folder holds no themes: pages take those installed beside the plug-in, unless a
// root is set; one word is the page style alone.
TEST(ZevhostPlugin, MarkdownPagesUseTheThemesBesideThePlugin) {
  // The folder pages/ holds three things apart: work/ is the current folder of the runs and has a
  // document but no themes, own/ is a root with a theme of its own, and pages.zev calls the
  // converter. The current folder has to stay without themes, or the pages could take them from
  // there.
  const std::string dir = scratch() + "pages/";
  writeFile(dir + "work/doc.md", "# Title\n");
  writeFile(dir + "own/themes/markdown/github/network.url", "https://cdn.test/own.css");
  writeFile(dir + "pages.zev", R"zev(package pages;
function page(string path, string theme)
  return markdown2html(path, theme);
end
function rooted(string root, string path)
  set_markdown_html_root root;
  return markdown2html(path, "github");
end
)zev");
  // The address is cut off before the version number, so a newer style sheet in the installed
  // theme does not break the test.
  const std::string github = "href='https://cdnjs.cloudflare.com/ajax/libs/github-markdown-css/";
  struct Case {
    std::vector<std::string> call;
    std::string shows;
    bool highlights;
  };
  // Each row gives the function with its parameters, a text the page must contain and whether it
  // starts the code highlighter. One word, or "none" as the second word, leaves the highlighter
  // out; a second name such as monokai brings it in. The last row sets a root, and the style sheet
  // must then come from own/ and no longer from the themes beside the plug-in.
  const std::vector<Case> cases = {
      {{"page", dir + "work/doc.md", "github"}, github, false},
      {{"page", dir + "work/doc.md", "github,none"}, github, false},
      {{"page", dir + "work/doc.md", "solarized-dark,monokai"}, "<h1 id=\"toc_0\">Title</h1>", true},
      {{"rooted", dir + "own", dir + "work/doc.md"}, "href='https://cdn.test/own.css'", false},
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments = {"run", dir + "pages.zev"};
    arguments.insert(arguments.end(), c.call.begin(), c.call.end());
    // The change of folder is part of the shell command, so it holds for this run only and the
    // test process stays where it is. zevhost has to be named by a path that works from any
    // folder.
    HostRun run = runCommand("cd " + quoted(dir + "work") + " && " + quoted(ZEVHOST_PROGRAM), arguments, "");
    EXPECT_EQ(run.exitCode, 0) << c.call[2] << ": " << run.out << run.err;
    EXPECT_EQ(run.out.rfind("<!DOCTYPE html>", 0), 0u) << c.call[2] << ": " << run.out;
    EXPECT_NE(run.out.find(c.shows), std::string::npos) << c.call[2] << ": " << run.out;
    EXPECT_EQ(run.out.find("hljs.initHighlightingOnLoad") != std::string::npos, c.highlights) << c.call[2];
  }
}

// Documents built by a package reach FileMaker as text: JSON and JSON references as indented JSON, XML
// through string().
TEST(ZevhostPlugin, RunAnswersJsonAndXmlDocuments) {
  // Whole results are compared, which fixes the layout as well as the data: four spaces of indent,
  // and keys in alphabetical order, so qty stands before sku although the program gives sku first.
  // An index of [] appends an element, and counting starts at 1: lines[1] is the only element of
  // its list. The XML text ends in a line break, so run's own makes an empty line after it.
  const std::string dir = scratch();
  writeFile(dir + "documents.zev", R"zev(package documents;
function order(string id)
  json j;
  j["id"] = id;
  j["lines[]"] = json("sku", "A-1", "qty", 2);
  j["lines[]"] = json("sku", "B-2", "qty", 1);
  return j;
end
function firstLine()
  json j;
  j = json("{\"lines\": [{\"sku\": \"A-1\"}]}");
  return string(findelement(j["lines[1]"]));
end
function page(string title)
  xml x;
  x["html.head.title"] = title;
  x["html.body.p[]"] = "one";
  x["html.body.p[]"] = "two";
  return string(x);
end
)zev");
  struct Case {
    std::vector<std::string> arguments;
    const char* out;
  } cases[] = {
      {{"order", "17"},
       "{\n    \"id\": \"17\",\n    \"lines\": [\n        {\n            \"qty\": 2,\n            \"sku\": \"A-1\"\n"
       "        },\n        {\n            \"qty\": 1,\n            \"sku\": \"B-2\"\n        }\n    ]\n}\n"},
      {{"firstLine"}, "{\n    \"sku\": \"A-1\"\n}\n"},
      {{"page", "T"},
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<html>\n    <head>\n        <title>T</title>\n    </head>\n"
       "    <body>\n        <p>one</p>\n        <p>two</p>\n    </body>\n</html>\n\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments = {"run", dir + "documents.zev"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    HostRun run = zevhost(arguments);
    EXPECT_EQ(run.exitCode, 0) << c.arguments[0] << run.err;
    EXPECT_EQ(run.out, c.out) << c.arguments[0];
  }
}

// FileMaker SQL from ZEV programs on the host's SQLite database, which the sqlite3 program fills: each call's
// result and the console text it leaves.
TEST(ZevhostPlugin, FileMakerSqlOnTheHostsDatabase) {
  // Process ids come round again, and a folder left by an earlier run could still hold this
  // database. sqlite3 would then open it and fail at the first CREATE TABLE, so the file goes
  // first.
  const std::string database = scratch() + "file_sql.db";
  std::filesystem::remove(database);
  // The three rows of t are alike, so a joined result shows its separators clearly. The table
  // empty serves the query without rows. The name O'Neil, with the quote doubled as SQL wants it,
  // checks that a value put into a query or read from one keeps its quote.
  writeFile(scratch() + "file_sql.sql",
            "CREATE TABLE t (a TEXT, b TEXT); INSERT INTO t VALUES ('a', 'b'), ('a', 'b'), ('a', 'b');\n"
            "CREATE TABLE empty (x TEXT);\n"
            "CREATE TABLE person (id INTEGER, name TEXT, born TEXT);\n"
            "INSERT INTO person VALUES (42, 'O''Neil', '1970-01-01'), (7, 'Ann', '2019-12-11');\n");
  ASSERT_EQ(std::system(("sqlite3 " + quoted(database) + " < " + quoted(scratch() + "file_sql.sql")).c_str()), 0);
  // Rows count from 0: of three, row 0 answers a,b, while 3 and -1 answer an empty row and no
  // error. The last parameter of joined decides which separators count: with 1 they are the
  // defaults, a tab between columns and \r between rows; with 2 the given row separator is used;
  // with 3 both are, even empty ones, which gives ababab.
  struct Case {
    const char* call;
    const char* text;     // the result, C-escaped as the transcript shows it
    const char* console;  // the console text after the call
  } cases[] = {
      {"\"norows\"", "0/0/0//0", ""},
      {"\"rowat\"; 0", "32/2:a,b", ""},
      {"\"rowat\"; 3", "32/0:", ""},
      {"\"rowat\"; -1", "32/0:", ""},
      {"\"joined\"; \"\"; \"\"; 1", "a\\tb\\ra\\tb\\ra\\tb", ""},
      {"\"joined\"; \"|\"; \"\"; 2", "a\\tb|a\\tb|a\\tb", ""},
      {"\"joined\"; \"\\n\"; \";\"; 3", "a;b\\na;b\\na;b", ""},
      {"\"joined\"; \"\"; \"\"; 3", "ababab", ""},
      {"\"joined\"; \"<r>\"; \"--\"; 3", "a--b<r>a--b<r>a--b", ""},
      {"\"intoone\"", "OK/ab", ""},
      {"\"intothree\"", "OK/3/b,b,b", ""},
      {"\"intozero\"", "OK/kept", ""},
      {"\"intofew\"", "a\\tb/kept",
       "\\nERROR: Number of columns does not match number of INTO variables\\nIgnoring the INTO part of the SQL"},
      {"\"count\"; -1", "SQL ident id is not valid:-1", ""},
      {"\"count\"; 5", "SQL ident id is not valid:5", ""},
      {"\"reuse\"", "010/SQL ident id is not active:0", ""},
      {"\"sent\"", "ERROR - Exception: SQL execution error: 8310\\nno such column: nosuch(pc:#)\\n",
       "\\nSQL Query: SELECT nosuch FROM person WHERE id = 42 AND name = 'O''Neil' AND born = DATE '1970-01-01' "
       "AND at = TIME '12:34:56' AND v = 1234567.5\\n"},
      {"\"bydate\"", "O'Neil", ""},
      {"\"quoted\"", ":id\\tO'Neil", ""},
      {"\"unknown\"",
       "ERROR - Exception: ERROR: SQL placeholder :nobody refering to variable name: nobody is not found in the "
       "current ZEV-Function: unknown(pc:#)\\n",
       ""},
      {"\"arrayvar\"", "ERROR - Exception: ERROR SQL placeholder, :arr has inkompatible type(pc:#)\\n", ""},
      {"\"failinto\"", "before/ERROR - Exception: SQL execution error: 8310\\nno such table: missing(pc:#)\\n",
       "\\nSQL Query: SELECT a FROM missing\\n"},
      {"\"failedthenok\"", "failed/0", "\\nSQL Query: SELECT * FROM missing\\n"},
  };
  // Each command line gives exactly one line of output, because line breaks inside a result or the
  // console text are escaped. So a case makes two lines, the result and the console text, and the
  // expected text can be built in the same loop. A console text must not carry over into the next
  // case.
  std::string script = "call ZEV_Compile(textfile:" ZEV_SOURCE_DIR "/tests/zevhost/data/file_sql.zev)\nconsole\n";
  std::string expected;
  for (const Case& c : cases) {
    script += std::string("call ZEV_run(") + c.call + ")\nconsole\n";
    expected += std::string("rc=0 type=text text=") + c.text + "\n" + c.console + "\n";
  }
  // A query kept by one call is read by the next; one left open is closed at Shutdown.
  script += "call ZEV_run(\"keep\")\ncall ZEV_run(\"readkept\"; 0)\n";
  expected += "rc=0 type=number text=0\nrc=0 type=text text=a,b\n";
  HostRun run = zevhost({"--sqlite", database}, script);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err.find("LEAK:"), std::string::npos) << run.err;
  // Finds the end of the second line, since the answer to the compilation and its console text are
  // not compared. If there is no line break at all, npos + 1 wraps round to 0, the search gives
  // npos once more, and the assertion below stops the test.
  const size_t compiled = run.out.find('\n', run.out.find('\n') + 1);
  ASSERT_NE(compiled, std::string::npos) << run.out;
  // LAST_ERROR names the instruction's position, which the compiler decides.
  EXPECT_EQ(std::regex_replace(run.out.substr(compiled + 1), std::regex("\\(pc:[0-9]+\\)"), "(pc:#)"), expected);
}

// A result of tens of thousands of rows, past a megabyte, comes from executesql byte for byte as the rows read:
// numbers as FileMaker writes them, NULL as nothing, UTF-8 kept, a long cell whole, a cell cut at its U+0000.
TEST(ZevhostPlugin, BigFileMakerSqlResultsComeBackByteForByte) {
  // The database is filled by one recursive query, and the expected text is computed below from
  // the same rules, so no large file has to be kept. The order of the WHEN branches matters, since
  // the first that fits wins: 1001 is 7 times 143 and gives NULL, although it also fits the rule
  // for k % 1000 = 1.
  const std::string database = scratch() + "big_result.db";
  std::filesystem::remove(database);
  constexpr int count = 60000;
  ASSERT_EQ(std::system(("sqlite3 " + quoted(database) +
                         " \"CREATE TABLE r (k INTEGER, v TEXT, w REAL, z INTEGER); WITH RECURSIVE n(k) AS (SELECT 1 "
                         "UNION ALL SELECT k + 1 FROM n WHERE k < " + std::to_string(count) +
                         ") INSERT INTO r SELECT k, CASE WHEN k % 7 = 0 THEN NULL WHEN k = 5 THEN CAST(X'41004243' AS "
                         "TEXT) WHEN k = 6 THEN replace(hex(zeroblob(100000)), '0', 'q') WHEN k = 8 THEN "
                         "replace(hex(zeroblob(50)), '0', 'e') || char(233) WHEN k % 1000 = 1 THEN char(233, 128512) "
                         "|| ' ' || k ELSE 'name ' || k END, k * 0.5, -k FROM n;\"")
                            .c_str()),
            0);
  writeFile(scratch() + "big_result.zev", "package bigresult;\nfunction rows()\n return executesql(\"SELECT k, v, w, z "
                                          "FROM r ORDER BY k\", \"<r>\", \"|\");\nend\n");
  // Keep this chain in the order of the CASE in the query above, or rows that fit two rules will
  // differ. For k = 5 the cell holds A, a zero character and BC, and only A comes back. For k = 6
  // the hex text of 100000 zero bytes is 200000 characters long.
  std::string expected;
  for (int k = 1; k <= count; ++k) {
    std::string v = "name " + std::to_string(k);
    if (k % 7 == 0) v = "";
    else if (k == 5) v = "A";
    else if (k == 6) v = std::string(200000, 'q');
    else if (k == 8) v = std::string(100, 'e') + "\xC3\xA9";
    else if (k % 1000 == 1) v = "\xC3\xA9\xF0\x9F\x98\x80 " + std::to_string(k);
    // Builds k * 0.5 from whole numbers, so no formatting of floating-point values gets into the
    // expected text: 3 gives 1 and .5, while 4 gives 2 without a decimal point, as whole numbers
    // are written.
    const std::string w = std::to_string(k / 2) + (k % 2 ? ".5" : "");
    expected += (k > 1 ? "<r>" : "") + std::to_string(k) + "|" + v + "|" + w + "|-" + std::to_string(k);
  }
  HostRun run = zevhost({"--sqlite", database, "run", scratch() + "big_result.zev", "rows"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  // 3 << 19 is 1572864 bytes. The check keeps the test meaningful: with a smaller row count the
  // comparison could still pass, yet it would no longer cover a result of the size it is meant
  // for.
  ASSERT_GT(expected.size(), size_t{3} << 19);  // past a megabyte and a half
  EXPECT_EQ(run.out.size(), expected.size() + 1);
  // EXPECT_TRUE on the comparison, instead of EXPECT_EQ, keeps a failure from printing both texts
  // of several megabytes. The message gives the first differing byte instead. mismatch gets both
  // ends, so it also stops properly when one text is shorter than the other.
  EXPECT_TRUE(run.out == expected + "\n") << "the first difference at byte "
                                          << std::mismatch(run.out.begin(), run.out.end(), expected.begin(),
                                                           expected.end()).first - run.out.begin();
}

// A package whose name passes the header's 98 bytes is installed under the cut name; a `use` of the whole name
// finds it.
TEST(ZevhostPlugin, PackagesWithLongNamesCanBeUsed) {
  // "lib" and 95 times l are exactly 98 bytes, so the cut falls right before "_past_the_field",
  // and the whole name is 113 bytes long. To move the limit, change the 95 here together with the
  // 98 in the check of the console text.
  const std::string longName = "lib" + std::string(95, 'l') + "_past_the_field";
  writeFile(scratch() + "long_lib.zev", "package " + longName + ";\nfunction twice(int x)\n return x * 2;\nend\n");
  writeFile(scratch() + "long_app.zev",
            "package longapp;\nuse " + longName + ";\nfunction four(int x)\n return twice(twice(x));\nend\n");
  HostRun run = zevhost({"-c", "call ZEV_Compile(textfile:" + scratch() + "long_lib.zev)", "-c",
                         "call ZEV_Compile(textfile:" + scratch() + "long_app.zev)", "-c", "call ZEV_run(\"four\"; 5)"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out.find("not loaded"), std::string::npos) << run.out;
  // The blank after the 98 bytes is part of the check: it shows that the name ends there and that
  // nothing of the tail follows. The result 20 is 5 doubled twice, which needs the library to be
  // found under its long name.
  EXPECT_NE(run.out.find("=== Package name: " + longName.substr(0, 98) + " "), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("\nrc=0 type=number text=20\n"), std::string::npos) << run.out;
}

// Round numbers reach the machine, and come back from FileMaker SQL, as plain decimal texts.
TEST(ZevhostPlugin, RoundNumbersTravelAsPlainDecimals) {
  // Values such as 100000, 2000000.0 and 0.000001 are those that common number formatting turns
  // into an exponent form like 1e+05. They are sent in both directions here, as parameters and as
  // cells of a query, and any letter e in an answer would make the comparison fail.
  const std::string database = scratch() + "round_numbers.db";
  std::filesystem::remove(database);
  ASSERT_EQ(std::system(("sqlite3 " + quoted(database) +
                         " 'CREATE TABLE n (a INTEGER, b REAL); INSERT INTO n VALUES (100000000, 2000000.0), "
                         "(200000, 0.000001);'")
                            .c_str()),
            0);
  writeFile(scratch() + "round_numbers.zev",
            "package roundnumbers;\nfunction rows()\n functionid 1101;\n return executesql(\"SELECT a, b FROM n\");\nend\n");
  HostRun run = zevhost({"--sqlite", database},
                        "call ZEV_Compile(textfile:" ZEV_SOURCE_DIR "/examples/greetings.zev)\n"
                        "call ZEV_Compile(textfile:" + scratch() + "round_numbers.zev)\n"
                        "call ZUZO_add(100000; 1)\ncall ZUZO_add(200000; 1)\ncall ZUZO_add(1000000; 0.5)\n"
                        "call ZUZO_greet(1000000)\ncall ZEV_run(\"greet\"; 0.000001)\ncall ZUZO_rows()\n"
                        "call ZUZO_add(200000; 0)\n");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  // Two packages are compiled first, each with one line of output, so the comparison starts after
  // the second line break. A further compilation at the top of the script would need one more line
  // skipped here.
  const size_t compiled = run.out.find('\n', run.out.find('\n') + 1);
  ASSERT_NE(compiled, std::string::npos) << run.out;
  EXPECT_EQ(run.out.substr(compiled + 1),
            "rc=0 type=number text=100001\n"
            "rc=0 type=number text=200001\n"
            "rc=0 type=number text=1000000\n"
            "rc=0 type=text text=Hello, 1000000!\n"
            "rc=0 type=text text=Hello, 0.000001!\n"
            "rc=0 type=text text=100000000\\t2000000\\r200000\\t0.000001\n"
            "rc=0 type=number text=200000\n");
}

TEST(ZevhostEcho, ArgumentFormsAndOutputForms) {
  const std::string dir = scratch();
  // The text ends in a control character, which the transcript has to show as \x01, beside a line
  // break shown as \n. The picture is only four bytes long, which is enough to be passed as a PNGf
  // stream and is the 4 in the expected line.
  writeFile(dir + "words.txt", "two\nlines\x01");
  writeFile(dir + "dot.png", "\x89PNG");
  // The lines go through two levels of escaping: C++ takes off the first, and zevhost reads what
  // is left, such as \" or \t, inside the quoted text. The paragraph sign becomes \r on the way. A
  // semicolon within quotes does not separate, and empty counts as a parameter, so Count gets 3.
  // Echo() leaves its result untouched, which shows as type invalid.
  HostRun run = withEcho({"--locale", "de"}, "call Echo(\"say \\\"hi\\\" \\\\ \xC2\xB6 tab\\tend\")\n"
                                          "call Echo(42)\n"
                                          "call Echo(-1.5)\n"
                                          "call Echo(0.1)\n"
                                          "call Echo(date:2019-12-11)\n"
                                          "call Echo(time:10:30:15)\n"
                                          "call Echo(ts:2019-12-11 10:30:15)\n"
                                          "call Echo(bool:1)\n"
                                          "call Echo(empty)\n"
                                          "call Echo()\n"
                                          "call Echo(textfile:" + dir + "words.txt)\n"
                                          "call Echo(file:" + dir + "dot.png)\n"
                                          "call Count(1; \"a;b\"; empty)\n"
                                          "call Count\n"
                                          "call Fail(3)\n"
                                          "call Fail(-1)\n");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out,
            "rc=0 type=text text=say \\\"hi\\\" \\\\ \\r tab\\tend\n"
            "rc=0 type=number text=42\n"
            "rc=0 type=number text=-1.5\n"
            "rc=0 type=number text=0.1\n"
            "rc=0 type=date text=11.12.2019\n"
            "rc=0 type=time text=10:30:15\n"
            "rc=0 type=timestamp text=11.12.2019 10:30:15\n"
            "rc=0 type=boolean text=1\n"
            "rc=0 type=invalid text=\n"
            "rc=0 type=invalid text=\n"
            "rc=0 type=text text=two\\nlines\\x01\n"
            "rc=0 type=binary streams=FNAM:\"dot.png\" PNGf:4\n"
            "rc=0 type=number text=3\n"
            "rc=0 type=number text=0\n"
            "rc=3 type=invalid text=\n"
            "rc=-1 type=invalid text=\n");
}

// The same date is sent under each locale, and only its text form may differ, because the host
// writes dates in the order of its profile. An unknown locale is an error in the options and ends
// with 2 before any command runs.
TEST(ZevhostEcho, DatesFollowTheLocaleOption) {
  struct Case {
    const char* locale;
    const char* line;
  } cases[] = {{"de", "rc=0 type=date text=11.12.2019\n"},
               {"us", "rc=0 type=date text=12/11/2019\n"},
               {"iso", "rc=0 type=date text=2019-12-11\n"}};
  for (const auto& c : cases) EXPECT_EQ(withEcho({"--locale", c.locale, "-c", "call Echo(date:2019-12-11)"}).out, c.line);
  HostRun bad = withEcho({"--locale", "fr"});
  EXPECT_EQ(bad.exitCode, 2);
}

TEST(ZevhostEcho, MalformedLinesAreReportedAndTheRunGoesOn) {
  // Nine of these lines are wrong, each in its own way. The comment and the empty line are skipped
  // without a message, and the last call must still answer, so one bad line neither stops the run
  // nor changes the exit code. The messages keep the order of the lines.
  HostRun run = withEcho({}, "call Echo(\"open\n"
                         "call Echo(1; 2)\n"
                         "call Echo(nonsense)\n"
                         "call Missing()\n"
                         "call Echo(date:2019-13-01)\n"
                         "call Echo(textfile:/nonexistent/file)\n"
                         "frobnicate\n"
                         "getstring 999\n"
                         "init x\n"
                         "# a comment\n"
                         "\n"
                         "call Echo(7)\n");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.out, "rc=0 type=number text=7\n");
  std::vector<std::string> messages;
  size_t start = 0;
  // Cuts the text at each line break. Text after the last line break would not be counted, but
  // zevhost ends its messages with one. The indexes used below are the places of the bad lines: 0
  // for the open quote, 3 for the missing function, 6 for the unknown command.
  for (size_t end; (end = run.err.find('\n', start)) != std::string::npos; start = end + 1)
    messages.push_back(run.err.substr(start, end - start));
  ASSERT_EQ(messages.size(), 9u) << run.err;
  EXPECT_EQ(messages[0], "zevhost: call: missing ) at the end of: Echo(\"open");
  EXPECT_EQ(messages[1], "zevhost: call: Echo takes 0 to 1 parameters, not 2");
  EXPECT_EQ(messages[3], "zevhost: call: no function named Missing is registered");
  EXPECT_EQ(messages[6], "zevhost: unknown command: frobnicate");
}

TEST(ZevhostEcho, ScriptsStartedByThePlugin) {
  // The echo plug-in passes an empty file name and the control value 3, and both come back in the
  // record, next to the name and the parameter. The second scripts command prints nothing: listing
  // the started scripts also empties the list, which the drop-zone test below relies on.
  HostRun run = withEcho({"-c", "call Start(\"On Drop\"; \"/tmp/a.txt\")", "-c", "scripts", "-c", "scripts"});
  EXPECT_EQ(run.out,
            "rc=0 type=invalid text=\n"
            "script name=\"On Drop\" file=\"\" control=3 parameter=\"/tmp/a.txt\"\n");
}

TEST(ZevhostEcho, PluginOutputGoesToStandardError) {
  // Standard output carries the transcript alone, so that it can be compared as text. What a
  // plug-in prints to the same stream has to be moved to standard error, or a line of its own
  // would end up between the answers.
  HostRun run = withEcho({"-c", "call Print"});
  EXPECT_EQ(run.out, "rc=0 type=invalid text=\n");
  EXPECT_EQ(run.err, "progress line from the plug-in\n");
}

TEST(ZevhostEcho, OwnMessagesStartOnAFreshLine) {
  // PrintOpen leaves its line without an end and does not flush it. Even so its text must come
  // before the next message, and the line has to be closed first, both before a message and at the
  // end of the run. The second half checks the opposite case: after a line that was closed, no
  // empty line may be added.
  HostRun run = withEcho({"-c", "call PrintOpen", "-c", "bogus", "-c", "call PrintOpen"});
  EXPECT_EQ(run.err, "Size of binary: 130\nzevhost: unknown command: bogus\nSize of binary: 130\n");
  run = withEcho({"-c", "call Print", "-c", "bogus"});
  EXPECT_EQ(run.err, "progress line from the plug-in\nzevhost: unknown command: bogus\n");
}

TEST(ZevhostEcho, ScriptFileInput) {
  // The path of a file as the only argument makes zevhost read its commands from there. The answer
  // to getstring 128 is the name the echo plug-in gives itself. A command file that cannot be
  // opened ends with 2, like a wrong option.
  const std::string script = scratch() + "commands.zevhost";
  writeFile(script, "call Echo(\"from a file\")\ngetstring 128\n");
  HostRun run = withEcho({script});
  EXPECT_EQ(run.out, "rc=0 type=text text=from a file\nEcho\n");
  EXPECT_EQ(withEcho({"/nonexistent/commands"}).exitCode, 2);
}

TEST(ZevhostEcho, ObjectsLeftAliveFailTheRun) {
  // The call itself succeeds, so only the count taken after the shutdown can find the text that
  // was never deleted. The message names the type and the number, one FMText. Other tests search
  // for LEAK in the errors to show that nothing was left behind.
  HostRun run = withEcho({"-c", "call Leak"});
  EXPECT_NE(run.exitCode, 0);
  EXPECT_NE(run.err.find("LEAK: FileMaker objects still alive after shutdown: FMText=1"), std::string::npos)
      << run.err;
}

TEST(ZevhostEcho, RunCompilesThenCallsTheFunction) {
  const std::string source = scratch() + "example.zev";
  writeFile(source, "text \"with quotes\" \\ and \xC2\xB6 as written\n");
  // run reads each argument as call does where it can: 42 becomes a number, date: a date and
  // quoted text loses its quotes, while a bare word is taken as text. The echo plug-in answers
  // with the type in front of each value, which makes this visible. Without --locale the date is
  // in the us order.
  HostRun run = withEcho({"run", source, "greet", "42", "word", "\"quoted\"", "date:2019-12-11"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "greet|number:42|text:word|text:quoted|date:12/11/2019\n");
  EXPECT_EQ(run.err, "");

  run = withEcho({"run", source, "source"});
  // The source passes unchanged, with its quotes, backslash and paragraph sign, unlike a quoted
  // text in a call line, where escapes are read. The second line break at the end is the one run
  // adds.
  EXPECT_EQ(run.out, "text \"with quotes\" \\ and \xC2\xB6 as written\n\n");  // the source untouched

  // A result that starts as an error text makes the exit code 1. The console text then goes to
  // standard error to help find the cause; after the successful run above, standard error stayed
  // empty.
  run = withEcho({"run", source, "fail"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out, "ERROR: it failed\n");
  EXPECT_EQ(run.err, "the console text\n");

  run = withEcho({"run", "/nonexistent.zev", "f"});  // the plug-in loaded: a source it cannot read is an error
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.err, "zevhost: cannot read /nonexistent.zev\n");
}

// Under AddressSanitizer, zevhost does not let LeakSanitizer track the plug-in's dynamic TLS: once the plug-in is
// unloaded those ranges can be stale, and the leak check at exit crashed now and then. The default holds whatever
// other options the environment names.
TEST(ZevhostPlugin, LeakCheckAtExitIgnoresThePluginsDynamicTls) {
#if !defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "not a sanitizer build";
#else
  // help=1 makes the sanitizer's run-time print all its options with their current values to
  // standard error. That way the test reads the default zevhost has built in, while the
  // environment sets other options at the same time.
  HostRun run = runCommand("ASAN_OPTIONS=help=1:detect_leaks=1 " + quoted(ZEVHOST_PROGRAM), {"-c", "list"}, "");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  const size_t flag = run.err.find("intercept_tls_get_addr");
  ASSERT_NE(flag, std::string::npos) << run.err;
  // The search starts at the option's name, so it finds the value in that option's own entry.
  // "Current Value: " is 15 characters long, which is the offset to the word after it, and false
  // has 5. A change to the text searched for needs a new offset.
  const size_t value = run.err.find("Current Value: ", flag);
  ASSERT_NE(value, std::string::npos);
  EXPECT_EQ(run.err.substr(value + 15, 5), "false");
#endif
}

TEST(ZevhostPlugin, ExportsOnlyItsEntryPoints) {
  // The plug-in is loaded into the test process itself here, without zevhost. RTLD_NOW resolves
  // its functions at once, so a missing one shows as a failed load with a reason in dlerror, and
  // RTLD_LOCAL keeps its names from being used by libraries loaded later.
  void* module = dlopen(ZEV_PLUGIN, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(module, nullptr) << dlerror();
  for (const char* name : {"FMExternCallProc", "ZEV_StartObservingFrontWindow", "ZEV_StopObservingFrontWindow",
                           "ZEV_RebindToCurrentFrontWindow"})
    EXPECT_NE(dlsym(module, name), nullptr) << name;
  // These names must stay hidden, so that the plug-in cannot clash with others in the same host.
  // The last two are C++ names in their mangled form, handleInit(unsigned short) and
  // registerBuiltinFunctions(). A change of parameters changes the mangled name, and the check
  // would then pass without testing anything, so keep them in step.
  for (const char* name : {"lastErrorCode", "consoleOutput", "_Z10handleInitt", "_Z24registerBuiltinFunctionsv"})
    EXPECT_EQ(dlsym(module, name), nullptr) << name;
  dlclose(module);
}

TEST(ZevhostOptions, PluginThatCannotLoad) {
  // Exit code 2 stands for a run that could not begin: a plug-in that does not load, an unknown
  // option, or an option without its value. It stays 2 with run as well, which keeps it apart from
  // the 1 that run gives for a failed compilation or call.
  HostRun run = zevhost({"--plugin", "/nonexistent/ZEV_Plugin.so", "-c", "list"});
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_NE(run.err.find("cannot load the plug-in"), std::string::npos);
  EXPECT_EQ(zevhost({"--bogus"}).exitCode, 2);
  EXPECT_EQ(zevhost({"--extn"}).exitCode, 2);
  EXPECT_EQ(zevhost({"--plugin", "/nonexistent.so", "run", "x.zev", "f"}).exitCode, 2);
}

// The shared objects the loader started in a run under LD_DEBUG=files ("calling init: PATH" on standard error),
// by file name.
std::map<std::string, std::string> startedObjects(const std::string& err) {
  // Matches the lines the glibc loader writes for each object it starts. The path ends at the
  // first blank. The map is keyed by file name, so of two objects with the same name the later one
  // stays. Paths are normalised as text, without following links, so that they can be compared
  // with paths built by the test.
  static const std::regex line(R"(calling init: (\S+))");
  std::map<std::string, std::string> objects;
  for (std::sregex_iterator it(err.begin(), err.end(), line), end; it != end; ++it) {
    const std::filesystem::path path = (*it)[1].str();
    objects[path.filename().string()] = path.lexically_normal().string();
  }
  return objects;
}

// A build tree copied elsewhere runs on its own files: the copied zevhost starts the copied FileMaker layer and
// desktop and, without --plugin, the plug-in beside itself, else the copied tree's Sources/ZEV_Plugin.so, else
// the one of the tree it was built in. --plugin still names any other.
TEST(ZevhostOptions, CopiedBuildTreeLoadsItsOwnPlugin) {
  namespace fs = std::filesystem;
  const fs::path built = ZEV_BINARY_DIR;
  const fs::path tree = scratch() + "copied_build";
  // Gives the place of a built file in the copy: its path relative to the build folder, put under
  // the copy's root. Sources/ZEV_Plugin.so in the build folder becomes
  // copied_build/Sources/ZEV_Plugin.so. It works only for files inside ZEV_BINARY_DIR, since any
  // other relative path would climb out of the copy.
  auto inTree = [&](const char* file) { return (tree / fs::path(file).lexically_relative(built)).string(); };
  for (const char* file : {ZEVHOST_PROGRAM, FMSDK_LIBRARY, DESKTOP_LIBRARY, ZEV_PLUGIN}) {
    fs::create_directories(fs::path(inTree(file)).parent_path());
    fs::copy_file(file, inTree(file), fs::copy_options::overwrite_existing);
  }
  const std::string program = inTree(ZEVHOST_PROGRAM);
  const std::string treePlugin = inTree(ZEV_PLUGIN);
  const std::string besidePlugin = (fs::path(program).parent_path() / "ZEV_Plugin.so").string();
  // The copied plug-in has to sit where zevhost looks for it in a tree. If the build puts it
  // elsewhere, the cases below would fail in a confusing way, so the test stops here with a clear
  // message.
  ASSERT_EQ(treePlugin, (tree / "Sources/ZEV_Plugin.so").string());

  // The cases build on each other and must run in this order. The first two use the copy as it is,
  // the third adds the echo plug-in beside the program, and the fourth removes both plug-ins, so
  // that only the one of the original build is left. Each step takes away or overrides the choice
  // before it.
  struct Case {
    const char* layout;
    std::function<void()> arrange;
    std::vector<std::string> arguments;
    std::string out;
    std::string pluginName;
    std::string pluginPath;
  } cases[] = {
      {"as copied", [] {}, {"run", ZEV_SOURCE_DIR "/examples/greetings.zev", "greet", "World"}, "Hello, World!\n",
       "ZEV_Plugin.so", treePlugin},
      {"--plugin", [] {}, {"--plugin", ECHO_PLUGIN, "-c", "getstring 128"}, "Echo\n",
       fs::path(ECHO_PLUGIN).filename().string(), ECHO_PLUGIN},
      {"a plug-in beside zevhost", [&] { fs::copy_file(ECHO_PLUGIN, besidePlugin); }, {"-c", "getstring 128"},
       "Echo\n", "ZEV_Plugin.so", besidePlugin},
      {"no plug-in in the copy", [&] { fs::remove(besidePlugin); fs::remove(treePlugin); }, {"-c", "getstring 128"},
       "VELDRAN ZEV Plugin\n", "ZEV_Plugin.so", fs::path(ZEV_PLUGIN).lexically_normal().string()},
  };
  for (const Case& c : cases) {
    c.arrange();
    // LD_DEBUG makes the loader report on standard error and leaves the transcript on standard
    // output alone. So one run shows both what the plug-in answered and from which path it was
    // loaded, which matters where the echo plug-in lies under the name ZEV_Plugin.so.
    HostRun run = runCommand("LD_DEBUG=files " + quoted(program), c.arguments, "");
    EXPECT_EQ(run.exitCode, 0) << c.layout << "\n" << run.err;
    EXPECT_EQ(run.out, c.out) << c.layout;
    const auto started = startedObjects(run.err);
    // at() would throw for a library that was never started. The count before it turns that case
    // into an empty path, which then fails as an ordinary comparison and names the layout.
    EXPECT_EQ(started.count(c.pluginName) ? started.at(c.pluginName) : "", c.pluginPath) << c.layout;
    EXPECT_EQ(started.count("libzevfmsdk.so") ? started.at("libzevfmsdk.so") : "", inTree(FMSDK_LIBRARY)) << c.layout;
    EXPECT_EQ(started.count("libzevdesktop.so") ? started.at("libzevdesktop.so") : "", inTree(DESKTOP_LIBRARY))
        << c.layout;
  }
}

}  // namespace

namespace {

// Each function ends in one value the transcript can show. loadTwice puts two files into one
// container to see how their streams combine, and describe joins file name, picture size and byte
// count, so that a single line shows what arrived with a container parameter.
const char* const containerSource = R"zev(package pictures;
function load(string path)
  container c;
  container_loadfile(c, path);
  return c;
end
function loadTwice(string first, string second)
  container c;
  container_loadfile(c, first);
  container_loadfile(c, second);
  return c;
end
function size(string path)
  return get_imagesize(path);
end
function describe(container c)
  return container_getfilename(c) + "|" + get_imagesize(c) + "|" + string(bytes(container_getdata(c)));
end
function fetch(string calculation)
  container c;
  c = getcontainer(calculation);
  return c;
end
function run(string command, string folder)
  return systemcommand(command, folder);
end
)zev";

// Containers through the plug-in: made from files (a picture the test draws), returned to FileMaker as binary
// data, and read back as parameters.
TEST(ZevhostPlugin, ContainersFromFilesAndCalculations) {
  const std::string dir = scratch();
  // Debian's python3, which has python3-pil, whatever python3 comes first on the PATH.
  ASSERT_EQ(std::system(("/usr/bin/python3 -c \"from PIL import Image; Image.new('RGB', (640, 480), (9, 99, 199)).save('" + dir +
                         "pic.png')\"").c_str()),
            0);
  writeFile(dir + "notes.txt", "plain text");
  writeFile(dir + "doc.pdf", "%PDF-1.4");
  writeFile(dir + "pictures.zev", containerSource);
  // The size of the picture file depends on the library that wrote it, so the expected byte counts
  // are taken from the file itself and not written down as numbers.
  const std::string png = readFile(dir + "pic.png");
  const std::string call = "call ZEV_run(\"";
  // The calculation passes three levels of quoting: in C++, in the call line and in the
  // calculation, which finally reads "image:pic.png" in quotes, a text. The other calculation,
  // 3/2, gives a number and so has to be refused.
  HostRun run = zevhost({"-c", "call ZEV_Compile(textfile:" + dir + "pictures.zev)",
                         "-c", call + "load\"; \"" + dir + "pic.png\")",
                         "-c", call + "loadTwice\"; \"" + dir + "pic.png\"; \"" + dir + "doc.pdf\")",
                         "-c", call + "loadTwice\"; \"" + dir + "pic.png\"; \"" + dir + "pic.png\")",
                         "-c", call + "size\"; \"" + dir + "pic.png\")",
                         "-c", call + "size\"; \"" + dir + "notes.txt\")",
                         "-c", call + "describe\"; file:" + dir + "pic.png)",
                         "-c", call + "fetch\"; \"\\\"image:pic.png\\\"\")",
                         "-c", call + "fetch\"; \"3/2\")",
                         "-c", call + "run\"; \"pwd\"; \"" + dir + "\")"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  const std::string size = std::to_string(png.size());
  // A second file of another type adds its stream and leaves name and picture size as they were;
  // the PDF's 8 bytes are the length of "%PDF-1.4". The same type twice is an error, because a
  // container holds each stream type once.
  EXPECT_NE(run.out.find("\nrc=0 type=binary streams=FNAM:\"pic.png\" SIZE:640x480 PNGf:" + size + "\n"
                         "rc=0 type=binary streams=FNAM:\"pic.png\" SIZE:640x480 PNGf:" + size + " PDF :8\n"
                         "rc=0 type=text text=ERROR - Exception: Stream 'PNGf' already exists in the container"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("\nrc=0 type=text text=640x480\n"
                         "rc=0 type=text text=0x0\n"
                         "rc=0 type=text text=pic.png|0x0|" + size + "\n"
                         "rc=0 type=binary streams=FNAM:\"image:pic.png\"\n"
                         "rc=0 type=text text=ERROR - Exception: Type mismatch: Expected a container or text."),
            std::string::npos)
      << run.out;
  // scratch() ends in a slash and pwd prints none, so the last character is cut off. The \\n is
  // the line break that pwd itself prints, kept in the result.
  EXPECT_NE(run.out.find("\nrc=0 type=text text=" + dir.substr(0, dir.size() - 1) + "\\n\n"), std::string::npos)
      << run.out;
}

// The choosers answer "cancelled" (""), and the bootstrap's functions over them take their server branches
// under --server.
TEST(ZevhostPlugin, ChoosersAndTheBootstrapFunctions) {
  const std::string dir = scratch();
  // Without queued answers every chooser acts as if the user had cancelled it, and the result is
  // an empty text with rc=0, not an error. The server run has no one to ask: SaveFileDialogue then
  // joins folder and file name itself, giving sub/a.txt, although the folder sub does not exist.
  HostRun client = zevhost({"-c", "call ZEV_run(\"SelectFileOnly\"; \"" + dir + "\"; \"Pick\")",
                            "-c", "call ZEV_run(\"SelectFolder\"; \"Pick\")",
                            "-c", "call ZEV_run(\"SaveFileDialogue\"; \"Save\"; \"" + dir + "\"; \"a.txt\")",
                            "-c", "call ZEV_run(\"SelectAndGetFile\"; \"" + dir + "\"; \"Pick\")"});
  EXPECT_EQ(client.exitCode, 0) << client.err;
  EXPECT_EQ(client.out, "rc=0 type=text text=\nrc=0 type=text text=\nrc=0 type=text text=\nrc=0 type=text text=\n");
  HostRun server = zevhost({"--server", "-c", "call ZEV_run(\"SelectFileOnly\"; \"" + dir + "\"; \"Pick\")",
                            "-c", "call ZEV_run(\"SaveFileDialogue\"; \"Save\"; \"" + dir + "sub\"; \"a.txt\")"});
  EXPECT_EQ(server.exitCode, 0) << server.err;
  EXPECT_EQ(server.out, "rc=0 type=text text=\nrc=0 type=text text=" + dir + "sub/a.txt\n");
}

// openssl with the arguments, its chatter dropped; whether it succeeded.
bool openssl(const std::string& arguments) { return std::system(("openssl " + arguments + " 2>/dev/null").c_str()) == 0; }

// What openssl makes of a key: the base64 of its SHA-256 signature of "data" and of its certificate's DER.
struct SignedData {
  // The order of the two members matters: the function below fills them by position, and the tests
  // take them apart by position too. Swapping them would compile without a word.
  std::string signature, certificate;
};

// A new folder with an RSA key (in the file `keyFile`), its self-signed certificate "cert.pem" and a file
// "data", and openssl's answers for them.
SignedData keyCertificateAndSignature(const std::string& d, const std::string& keyFile) {
  std::filesystem::create_directories(d);
  // EXPECT and not ASSERT, because ASSERT returns without a value and so cannot be used in a
  // function that returns one. -nodes leaves the key unencrypted, which lets the signing tests use
  // it with an empty password.
  EXPECT_TRUE(openssl("req -x509 -newkey rsa:2048 -nodes -keyout " + d + keyFile + " -subj /CN=Host -days 2 -out " + d +
                      "cert.pem"));
  writeFile(d + "data", "data");
  // An RSA signature in this form has no random part, so the same key and data give the same bytes
  // each time, and the plug-in's answer can be compared with openssl's as text. -w0 stops base64
  // from breaking lines, which would not match the one-line result.
  EXPECT_EQ(std::system(("openssl dgst -sha256 -sign " + d + keyFile + " " + d + "data | base64 -w0 > " + d + "sig").c_str()), 0);
  EXPECT_EQ(std::system(("openssl x509 -in " + d + "cert.pem -outform DER | base64 -w0 > " + d + "der").c_str()), 0);
  return {readFile(d + "sig"), readFile(d + "der")};
}

// The package both signing tests call: sign(data, key, password) and chain(bundle, password), the count and
// the certificates.
const char* const signingPackage =
    "call ZEV_Compile(\"package s;\\nfunction sign(string data, container key, string pw)\\n"
    " return signwithcert(data, key, 0, pw);\\nend\\n"
    "function chain(container bundle, string pw)\\n array string c;\\n"
    " c = extractcertchainbase64(bundle, pw);\\n return string(sizeof(c)) + \\\":\\\" + "
    "implode(\\\"|\\\", c);\\nend\\n\")";

}  // namespace

// Keys and bundles in containers: the file name decides PKCS#12 (whatever its case), and PEM data sign
// whatever the name; the plug-in's answers equal openssl's.
TEST(ZevhostPlugin, SigningKeysAndChainsInContainers) {
  const std::string d = scratch() + "keys/";
  const auto [signature, certificate] = keyCertificateAndSignature(d, "key.txt");
  ASSERT_TRUE(openssl("pkcs12 -export -inkey " + d + "key.txt -in " + d + "cert.pem -passout pass:pw -out " + d +
                      "Bundle.PFX"));
  // Four files for the two functions: a bundle with its extension in capitals, a PEM key under the
  // name .txt, the bundle again for its chain, and a certificate without a key. The first two hold
  // the same key and must give the same signature; the last has nothing to sign with and must say
  // so. The chain of a self-signed certificate is itself, hence 1:.
  HostRun run = zevhost({"-c", signingPackage,
                         "-c", "call ZEV_run(\"sign\"; \"data\"; file:" + d + "Bundle.PFX; \"pw\")",
                         "-c", "call ZEV_run(\"sign\"; \"data\"; file:" + d + "key.txt; \"\")",
                         "-c", "call ZEV_run(\"chain\"; file:" + d + "Bundle.PFX; \"pw\")",
                         "-c", "call ZEV_run(\"sign\"; \"data\"; file:" + d + "cert.pem; \"\")"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("\nrc=0 type=text text=" + signature + "\nrc=0 type=text text=" + signature +
                         "\nrc=0 type=text text=1:" + certificate +
                         "\nrc=0 type=text text=ERROR - Exception: Unable to parse private key"),
            std::string::npos)
      << run.out;
}

// A bundle in RC2-40, the cipher of older exports, signs where OpenSSL's legacy provider is installed; where
// it cannot be loaded (no module in OPENSSL_MODULES) the failure says that the cipher cannot be read and how
// to export the bundle again, never "possibly wrong password", while a 3DES bundle still signs and a wrong
// password keeps its message.
TEST(ZevhostPlugin, ClassicBundlesWithAndWithoutTheLegacyProvider) {
  const std::string d = scratch() + "legacy/";
  const auto [signature, certificate] = keyCertificateAndSignature(d, "key.pem");
  // An empty folder, given to OpenSSL below as the place of its modules, so that the legacy
  // provider cannot be found whether or not the machine has it installed.
  std::filesystem::create_directories(d + "no_modules");
  const std::string bundle = "-inkey " + d + "key.pem -in " + d + "cert.pem -passout pass:pw -out " + d;
  ASSERT_TRUE(openssl("pkcs12 -export -legacy " + bundle + "old.p12"));
  ASSERT_TRUE(openssl("pkcs12 -export -certpbe PBE-SHA1-3DES -keypbe PBE-SHA1-3DES " + bundle + "des.p12"));
  // Both runs get exactly these calls, so the only difference between them is the provider.
  // old.p12 needs it; des.p12 does not and shows that the rest of the PKCS#12 code still works
  // without it.
  const std::vector<std::string> calls = {
      "-c", signingPackage,
      "-c", "call ZEV_run(\"sign\"; \"data\"; file:" + d + "old.p12; \"pw\")",
      "-c", "call ZEV_run(\"chain\"; file:" + d + "old.p12; \"pw\")",
      "-c", "call ZEV_run(\"sign\"; \"data\"; file:" + d + "old.p12; \"wrong\")",
      "-c", "call ZEV_run(\"sign\"; \"data\"; file:" + d + "des.p12; \"pw\")"};
  HostRun legacy = zevhost(calls);
  EXPECT_EQ(legacy.exitCode, 0) << legacy.err;
  // pc:27 and, further down, pc:56 are places in the compiled code of sign and chain. Editing
  // signingPackage, or a change in the code the compiler makes of it, moves them and calls for new
  // numbers here. The three bytes before "possibly" are a long dash in UTF-8.
  EXPECT_NE(legacy.out.find("\nrc=0 type=text text=" + signature + "\nrc=0 type=text text=1:" + certificate + "\nrc=0 type=text text=ERROR -"
                            " Exception: PKCS12 parse failed \xE2\x80\x94 possibly wrong password(pc:27)\\n"
                            "\nrc=0 type=text text=" + signature + "\n"),
            std::string::npos)
      << legacy.out;
  HostRun without = runCommand("OPENSSL_MODULES=" + quoted(d + "no_modules") + " " + quoted(ZEVHOST_PROGRAM), calls, "");
  EXPECT_EQ(without.exitCode, 0) << without.err;
  const std::string unreadable = " \xE2\x80\x94 the bundle is encrypted with a cipher this OpenSSL cannot read (RC2-40 of"
                                 " older exports needs OpenSSL's legacy provider, which is not installed); export it"
                                 " again with AES where it can be read: openssl pkcs12 -legacy -in old.p12 -nodes -out"
                                 " both.pem, then openssl pkcs12 -export -in both.pem -out new.p12";
  // The wrong password still gets the password message here, although the cipher cannot be read,
  // so the two causes have to be told apart in each call. Both functions must give the same
  // advice, since a user may meet either first.
  EXPECT_NE(without.out.find("\nrc=0 type=text text=ERROR - Exception: PKCS12 parse failed" + unreadable +
                             "(pc:27)\\n\nrc=0 type=text text=ERROR - Exception: Failed to parse PKCS12 structure" +
                             unreadable + "(pc:56)\\n\nrc=0 type=text text=ERROR - Exception: PKCS12 parse failed"
                             " \xE2\x80\x94 possibly wrong password(pc:27)\\n\nrc=0 type=text text=" + signature + "\n"),
            std::string::npos)
      << without.out;
}

namespace {

// flag turns each answer into a letter, so the result of ask lists the answers in the order of the
// dialogs. The byte FF in the alert is not valid UTF-8 and is gone from the text the desktop logs.
// An empty second label in confirm makes a box with a single button.
const char* dialogSource = R"zev(package dlg;
function flag(bool b)
  if (b) then
    return "T";
  endif
  return "F";
end
function ask()
  string r;
  alert(url_decode("a%FFb") + " 😀");
  r = flag(confirm("Go on?"));
  r = r + flag(confirm("Save?", "Save", "Discard"));
  r = r + flag(confirm("Only", "Yes", ""));
  r = r + "/" + request("Name?", "Ann", "Take", "Drop");
  return r;
end
function long_default(string d)
  return request("Long?", d);
end
)zev";

// The workbook example run as a FileMaker call would run it: the file it closes reads back in openpyxl.
TEST(ZevhostPlugin, WorkbookExampleMakesAFileOtherProgramsRead) {
  const std::string path = scratch() + "example.xlsx";
  HostRun run = zevhost({"run", ZEV_SOURCE_DIR "/examples/workbook.zev", "make_workbook", path});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "'Data'!B6\n");
  // The result and the archive are checked before the search for openpyxl, so a machine without it
  // still tests that much. unzip -t reads every part and compares its checksum.
  EXPECT_EQ(std::system(("unzip -tq " + quoted(path) + " > /dev/null").c_str()), 0);
  if (std::system("/usr/bin/python3 -c 'import openpyxl' 2> /dev/null") != 0) GTEST_SKIP() << "no python3-openpyxl";
  writeFile(scratch() + "read_example.py",
            "import sys, openpyxl\n"
            "b = openpyxl.load_workbook(sys.argv[1])\n"
            "d, t = b['Data'], b['Totals']\n"
            "print([[c.value for c in r] for r in d.iter_rows()])\n"
            "print(t['A1'].value, t.protection.sheet, t.sheet_view.showGridLines, d.merged_cells.ranges[0])\n"
            "print(d.column_dimensions['A'].width, d.row_dimensions[1].height, d['C4'].number_format)\n");
  const std::string out = scratch() + "read_example.out";
  ASSERT_EQ(std::system(("/usr/bin/python3 " + quoted(scratch() + "read_example.py") + " " + quoted(path) + " > " + out).c_str()), 0);
  // The whole content is compared as Python prints it. The dates and the time come back as such,
  // not as numbers, which also depends on the cell formats, and the formula comes back as text
  // because openpyxl does not compute it.
  EXPECT_EQ(readFile(out),
            "[['Monthly figures', None, None], ['Month', 'Amount', 'Booked'], ['  January', 3.14159265, "
            "datetime.datetime(2040, 1, 31, 0, 0)], ['February', 42, datetime.datetime(2041, 2, 28, 12, 30)], "
            "['Reminder_x0007_', 1e-07, datetime.time(8, 15)], [None, '=SUM(B3:B5)', None]]\n"
            "=Data!B6*2 True False A1:C1\n"
            "24.0 28.0 d/m/yy\\ hh:mm:ss;@\n");
}

// Pictures from a file and from a container (a file: argument) and a chart of each group: openpyxl reads the
// pictures, anchors and charts back, and the private folder of container pictures is gone after the close and,
// for a workbook left open, after the shut-down.
TEST(ZevhostPlugin, ChartsExampleWithAPictureFromAContainer) {
  if (std::system("/usr/bin/python3 -c 'import openpyxl, PIL' 2> /dev/null") != 0) GTEST_SKIP() << "no python3-openpyxl/PIL";
  const std::string dir = scratch() + "charts/";
  std::filesystem::create_directories(dir);
  ASSERT_EQ(std::system(("/usr/bin/python3 -c \"import sys; from PIL import Image; Image.new('RGB', (200, 100)).save(sys.argv[1]); "
                         "Image.new('RGB', (120, 80)).save(sys.argv[2])\" " + quoted(dir + "a.png") + " " + quoted(dir + "b.png"))
                            .c_str()),
            0);
  // Counts the entries whose name starts with the prefix of the private picture folders; each
  // comparison adds 0 or 1. It is called after both runs, when the answer must be 0.
  auto pictureFolders = [&dir] {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
      count += entry.path().filename().string().rfind("zev_pictures_", 0) == 0;
    return count;
  };
  const char* previous = std::getenv("TMPDIR");
  // The pointer from getenv may become invalid with the next setenv, so the value is copied first.
  // Afterwards the pointer is used only to tell a variable that was not set from one that was set,
  // perhaps to an empty text.
  const std::string kept = previous ? previous : "";
  // The child processes inherit the variable, so their temporary folders land in dir, where the
  // test can count them. It is put back before the first check, so a failed assertion cannot leave
  // it changed for the tests that follow.
  setenv("TMPDIR", dir.c_str(), 1);
  HostRun run = zevhost({"-c", "call ZEV_Compile(textfile:" ZEV_SOURCE_DIR "/examples/charts.zev)", "-c",
                         "call ZEV_run(\"make_charts\"; \"" + dir + "charts.xlsx\"; \"" + dir + "a.png\"; file:" + dir + "b.png)",
                         "-c", "console"});
  // This program never closes its workbook, so only the shutdown can remove the picture's folder.
  // The run above covers the other way, where the folder goes when the workbook is closed.
  HostRun open = zevhost({"-c", "call ZEV_Compile(\"package q;\\nfunction keep(string path, container c)\\n int wb;\\n"
                                " wb = excel_create(path);\\n return excel_addimage(wb, c);\\nend\\n\")",
                          "-c", "call ZEV_run(\"keep\"; \"" + dir + "open.xlsx\"; file:" + dir + "b.png)", "-c", "shutdown"});
  if (previous) setenv("TMPDIR", kept.c_str(), 1);
  else unsetenv("TMPDIR");
  EXPECT_NE(run.out.find("rc=0 type=text text=done\n"), std::string::npos) << run.out << run.err;
  // The console text proves that the picture's folder was really made inside dir. Without this
  // line, a count of 0 below would also come out if the folders had been made somewhere else.
  EXPECT_NE(run.out.find("AddImageFromContainer: b.png\\nSize:120,80\\nSavedAs:" + dir + "zev_pictures_"), std::string::npos)
      << run.out;
  EXPECT_NE(open.out.find("rc=0 type=number text=0\n"), std::string::npos) << open.out << open.err;  // picture 0 of slot 0
  EXPECT_EQ(pictureFolders(), 0);

  const std::string out = dir + "check.out";
  ASSERT_EQ(std::system(("/usr/bin/python3 " + quoted(ZEV_SOURCE_DIR "/tests/excel/drawing_parts_check.py") + " " +
                         quoted(dir + "charts.xlsx") + " > " + out + " 2>&1").c_str()),
            0)
      << readFile(out);
  // The list comes from the checking script, one line for each chart and picture in the order of
  // the file. The last two numbers of a picture are its size in pixels, so 200 100 is a.png from
  // the file and 120 80 is b.png from the container.
  EXPECT_EQ(readFile(out),
            "chart Data BarChart clustered 4 0 0.0..9.9 Data!$B$1:$B$6 Data!$A$1:$A$6\n"
            "chart Data BarChart stacked 4 14 None..None Data!$B$1:$B$6 Data!$A$1:$A$6 Data!$C$1:$C$6 Data!$A$1:$A$6\n"
            "chart Data LineChart standard 4 28 1.0..36.0 Data!$C$1:$C$6 Data!$A$1:$A$6\n"
            "chart Data PieChart  13 0  Data!$B$1:$B$6 Data!$A$1:$A$6\n"
            "chart Data DoughnutChart  13 14  Data!$C$1:$C$6 Data!$A$1:$A$6\n"
            "chart Data ScatterChart  13 28 -0.012..990.0 Data!$B$1:$B$6 Data!$C$1:$C$6\n"
            "chart Data BarChart clustered 4 42 None..None Data!$B$1:$B$6 Data!$A$1:$A$6\n"
            "image Pictures 1 0 1 0 3 711200 7 50800 200 100\n"
            "image Pictures 5 457200 1 88900 7 457200 7 88900 120 80\n"
            "image Pictures 0 -177800 19 38100 2 723900 26 0 200 100\n");

  // LibreOffice turns the workbook into ODS: its chart objects carry the classes and ranges of the charts.
  if (std::system("command -v soffice > /dev/null") != 0) GTEST_SKIP() << "no LibreOffice";
  // LibreOffice gets a profile folder of its own, so that neither the user's settings nor an
  // instance already running can get in the way. It goes with the scratch folder.
  const std::string profile = dir + "profile";
  ASSERT_EQ(std::system(("cd " + quoted(dir) + " && soffice -env:UserInstallation=file://" + profile +
                         " --headless --convert-to ods charts.xlsx > /dev/null 2>&1").c_str()),
            0);
  writeFile(dir + "read_ods.py",
            "import sys, zipfile, re\n"
            "z = zipfile.ZipFile(sys.argv[1])\n"
            "objects = sorted(n for n in z.namelist() if re.match(r'Object \\d+/content.xml$', n))\n"
            "rows = []\n"
            "for n in objects:\n"
            "    t = z.read(n).decode()\n"
            "    kind = re.search(r'<chart:chart [^>]*chart:class=\"chart:(\\w+)\"', t).group(1)\n"
            "    ranges = re.findall(r'chart:values-cell-range-address=\"([^\"]*)\"', t)\n"
            "    rows.append(kind + ' ' + ' '.join(ranges))\n"
            "print('\\n'.join(sorted(rows)))\n");
  const std::string ods = dir + "ods.out";
  ASSERT_EQ(std::system(("/usr/bin/python3 " + quoted(dir + "read_ods.py") + " " + quoted(dir + "charts.ods") + " > " + ods + " 2>&1").c_str()),
            0)
      << readFile(ods);
  // LibreOffice calls the pie circle and the doughnut ring. The script sorts the lines, because
  // the order of the objects in the archive is not fixed. Only value ranges are listed, so the
  // stacked chart is known by its two ranges.
  EXPECT_EQ(readFile(ods),
            "bar Data.B1:Data.B6\n"
            "bar Data.B1:Data.B6\n"
            "bar Data.B1:Data.B6 Data.C1:Data.C6\n"
            "circle Data.B1:Data.B6\n"
            "line Data.C1:Data.C6\n"
            "ring Data.C1:Data.C6\n"
            "scatter Data.C1:Data.C6\n");
}

}  // namespace

// alert, confirm and request from queued answers: OK, Cancel, a button the dialog lacks, an empty queue; each
// request as the desktop saw it, with its caption, labels and order.
TEST(ZevhostDialogs, AlertConfirmAndRequestFromQueuedAnswers) {
  writeFile(scratch() + "dlg.zev", dialogSource);
  const std::string longText(600, 'x');
  // The first answer closes the alert and adds no letter. "yes" is no button of the first confirm
  // and gives F, "ok" gives T, and "cancel" is missing from the one-button box and gives F, so the
  // result is FTF with the typed text. The second ask finds no answers left and gives FFF and an
  // empty text.
  HostRun run = zevhost({"-c", "call ZEV_Compile(textfile:" + scratch() + "dlg.zev)",
                         "-c", "ui answer {\"button\": \"ok\"}",
                         "-c", "ui answer {\"button\": \"yes\"}",
                         "-c", "ui answer {\"button\": \"ok\"}",
                         "-c", "ui answer {\"button\": \"cancel\"}",
                         "-c", "ui answer {\"button\": \"ok\", \"text\": \"\xF0\x9F\x98\x80 typed\"}",
                         "-c", "call ZEV_run(\"ask\")",
                         "-c", "ui log",
                         "-c", "call ZEV_run(\"ask\")",
                         "-c", "ui answer {\"button\": \"ok\", \"text\": \"" + longText + "\"}",
                         "-c", "call ZEV_run(\"long_default\"; \"" + longText + "\")",
                         "-c", "ui log",
                         "-c", "ui answer [1]"});
  const std::string out = run.out;
  const std::string firstLog =
      "{\"buttons\":[{\"id\":\"ok\",\"label\":\"OK\"}],\"caption\":\"Alert\",\"kind\":\"message\",\"owner\":null,"
      "\"text\":\"ab \xF0\x9F\x98\x80\"}\n"
      "{\"buttons\":[{\"id\":\"ok\",\"label\":\"OK\"},{\"id\":\"cancel\",\"label\":\"Cancel\"}],"
      "\"caption\":\"Confirmation\",\"kind\":\"message\",\"owner\":null,\"text\":\"Go on?\"}\n"
      "{\"buttons\":[{\"id\":\"ok\",\"label\":\"Save\"},{\"id\":\"cancel\",\"label\":\"Discard\"}],"
      "\"caption\":\"Confirmation\",\"kind\":\"message\",\"owner\":null,\"text\":\"Save?\"}\n"
      "{\"buttons\":[{\"id\":\"ok\",\"label\":\"Yes\"}],\"caption\":\"Confirmation\",\"kind\":\"message\","
      "\"owner\":null,\"text\":\"Only\"}\n"
      "{\"buttons\":[{\"id\":\"ok\",\"label\":\"Take\"},{\"id\":\"cancel\",\"label\":\"Drop\"}],"
      "\"caption\":\"Input Request\",\"default\":\"Ann\",\"kind\":\"input\",\"owner\":null,\"prompt\":\"Name?\"}\n";
  // "yes" is not a button of a two-button box: it counts as closing it.
  EXPECT_NE(out.find("rc=0 type=text text=FTF/\xF0\x9F\x98\x80 typed\n" + firstLog +
                     "rc=0 type=text text=FFF/\n"),
            std::string::npos)
      << out;
  // The 600 characters are cut to 511, both in the answer and in the default text the dialog
  // shows. The line break right after the text in the first check makes sure that nothing longer
  // is accepted.
  const std::string cut(511, 'x');
  EXPECT_NE(out.find("rc=0 type=text text=" + cut + "\n"), std::string::npos) << out;
  EXPECT_NE(out.find("\"caption\":\"Input Request\",\"default\":\"" + cut + "\",\"kind\":\"input\""), std::string::npos)
      << out;
  EXPECT_NE(run.err.find("ui: ui answer needs a JSON object"), std::string::npos) << run.err;
}

// The same answers from a ZEV_UI_SCRIPT file, read when the first dialog opens.
TEST(ZevhostDialogs, AnswersFromAScriptFile) {
  writeFile(scratch() + "dlg.zev", dialogSource);
  writeFile(scratch() + "answers.jsonl", "{\"button\": \"ok\"}\n{\"button\": \"ok\"}\nnot json\n{\"button\": \"cancel\"}\n");
  const std::string command = "ZEV_UI_SCRIPT=" + quoted(scratch() + "answers.jsonl") + " " + quoted(ZEVHOST_PROGRAM) +
                              " run " + quoted(scratch() + "dlg.zev") + " ask > " + scratch() + "script.out 2>/dev/null";
  // The first ok goes to the alert and the second makes the T. After the line that is not JSON,
  // the other two confirms give F and the request adds nothing. The broken line must not end the
  // run with an error.
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(readFile(scratch() + "script.out").substr(0, 5), "TFF/\n") << readFile(scratch() + "script.out");
}

// ---- The headless desktop --------------------------------------------------------------------------------------

namespace {

// Splits a transcript into its lines without their ends. A line break at the very end adds no
// empty element, but an empty line in the middle stays as one, so an empty console text still
// takes its place and the fixed indexes in the tests below stay right.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// zevhost with -c before every command.
HostRun commands(const std::vector<std::string>& list, std::vector<std::string> options = {}) {
  for (const auto& command : list) {
    options.push_back("-c");
    options.push_back(command);
  }
  return zevhost(options);
}

// Reads one output line as JSON. A missing line gives null, and the third argument of parse stops
// it from throwing on a line that is not JSON, so a wrong transcript is more likely to show as a
// failed check than as a stopped test.
nlohmann::json stateAt(const std::vector<std::string>& out, size_t index) {
  return index < out.size() ? nlohmann::json::parse(out[index], nullptr, false) : nlohmann::json();
}

}  // namespace

// A FileMaker window with a 30-pixel toolbar and a 40-pixel layout bar: the overlay sits 70 pixels lower, follows
// a move at the tracker's next tick, brightens under a drag, and a drop starts the script with the paths that
// pass the extensions.
TEST(ZevhostDesktop, DropZoneFollowsItsWindowAndDeliversAcceptedPaths) {
  const std::string d = scratch() + "drops/";
  // Two folders whose names end in accepted extensions must be refused as folders. Of the four
  // files, only Report.PDF and x.png pass: capitals do not matter, pdfx is another extension, and
  // the file named pdf has none.
  std::filesystem::create_directories(d + "folder.pdf");
  std::filesystem::create_directories(d + "folder.png");
  for (const char* name : {"Report.PDF", "x.png", "x.pdfx", "pdf"}) writeFile(d + name, "x");
  // Folder and file name alone make more than 300 characters, past the 260 of the classic Windows
  // path limit, and the path must still arrive uncut. It is split in two because one name may not
  // exceed 255 bytes on common Linux file systems.
  const std::string longFolder = d + std::string(200, 'a') + "/";
  std::filesystem::create_directories(longFolder);
  const std::string longPath = longFolder + std::string(100, 'b') + ".pdf";
  writeFile(longPath, "x");

  // Window commands and ticks print nothing, and neither does scripts when none has started, so
  // the 17 lines come from the calls, the states, the drags and drops, two of the scripts commands
  // and the console. The indexes below depend on this; a command added in the middle shifts all
  // that follow.
  HostRun run = commands({"window new 1 100 50 800 600 FileMaker Pro", "window child 2 1 0 0 800 30 Toolbar",
                          "window child 3 1 0 30 800 40 LayoutBar", "window front 1",
                          "call ZEV_DefineDragAndDrop(\"0 0 200 100\"; \"On Drop\"; \"{\\\"extensions\\\": \\\"pdf, png\\\"}\")",
                          "state", "window move 1 200 80", "tick 119", "state", "tick 1", "state",
                          "drag enter 250 160", "state", "drag over 260 170", "drag leave 0 0", "state",
                          "drop 250 160 " + d + "Report.PDF " + d + "x.png " + d + "x.pdfx " + d + "pdf " + d +
                              "folder.pdf " + d + "folder.png",
                          "scripts", "console",
                          "drop 250 160 " + d + "x.pdfx", "drop 250 160", "drop 5 5 " + d + "x.png", "scripts",
                          "drop 250 160 " + longPath, "scripts"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::vector<std::string> out = lines(run.out);
  ASSERT_EQ(out.size(), 17u) << run.out;
  EXPECT_EQ(out[0], "rc=0 type=number text=1");

  nlohmann::json state = stateAt(out, 1);
  ASSERT_EQ(state["overlays"].size(), 1u) << out[1];
  const nlohmann::json& overlay = state["overlays"][0];
  // The window is at 100,50, and its two bars take 30 and 40 pixels at the top, so the zone at 0,0
  // begins at y = 50 + 70 = 120. After the move to 200,80 the same sum gives 150.
  EXPECT_EQ(overlay["rect"], (nlohmann::json{{"x", 100}, {"y", 120}, {"w", 200}, {"h", 100}}));
  // The opacity 0.12 of 255 is 30.6, rounded to 31. While something is dragged over the zone, 0.25
  // of 255 is 63.75 and gives the 64 checked further down.
  EXPECT_EQ(overlay["alpha"], 31);
  EXPECT_EQ(overlay["color"], "007AFF");
  EXPECT_EQ(overlay["border"], true);
  EXPECT_EQ(overlay["topmost"], true);
  EXPECT_EQ(state["timers"], (nlohmann::json::parse(R"([{"window":1,"id":41935,"period":120,"due":120}])")));
  EXPECT_EQ(state["ole"], 1);
  EXPECT_EQ(state["dropTargets"][0]["references"], 2);  // ours and the one registration holds

  EXPECT_EQ(stateAt(out, 2)["overlays"][0]["rect"]["x"], 100);  // 119 ms: not yet
  EXPECT_EQ(stateAt(out, 3)["overlays"][0]["rect"], (nlohmann::json{{"x", 200}, {"y", 150}, {"w", 200}, {"h", 100}}));
  EXPECT_EQ(out[4], "effect=copy");
  EXPECT_EQ(stateAt(out, 5)["overlays"][0]["alpha"], 64);
  EXPECT_EQ(out[6], "effect=copy");
  EXPECT_EQ(out[7], "effect=none");
  EXPECT_EQ(stateAt(out, 8)["overlays"][0]["alpha"], 31);
  EXPECT_EQ(out[9], "effect=copy");
  EXPECT_EQ(out[10], "script name=\"On Drop\" file=\"zevhost\" control=3 parameter=\"" + d + "Report.PDF\\n" + d +
                         "x.png\"");
  EXPECT_NE(out[11].find("\\nZEV_PerformScript_UTF8:\\nScriptName: On Drop\\nFile: zevhost\\nParameters:" + d +
                         "Report.PDF\\n" + d + "x.png\\n"),
            std::string::npos)
      << out[11];
  EXPECT_EQ(out[11].rfind("DD Startet:DropZone{handle=1, script=\\\"On Drop\\\", rel=(0,0 200x100), opt{highlight=true, "
                          "border=true, copyOnDrop=true, allowDirs=false, opacity=0.12, dragOpacity=0.25, "
                          "extensions=[pdf,png], acceptUTIs=[], debug=false}}\\n",
                          0),
            0u)
      << out[11];
  // Every file rejected, no file list, outside the zone: nothing starts.
  EXPECT_EQ(out[12], "effect=copy");
  EXPECT_EQ(out[13], "effect=copy");
  EXPECT_EQ(out[14], "no target");
  EXPECT_EQ(out[15], "effect=copy");  // the next `scripts` printed nothing before it
  EXPECT_EQ(out[16], "script name=\"On Drop\" file=\"zevhost\" control=3 parameter=\"" + longPath + "\"");
  EXPECT_EQ(run.err.find("LEAK"), std::string::npos) << run.err;
}

TEST(ZevhostDesktop, RemovedAndFailedZonesLeaveNothing) {
  const std::string define = "call ZEV_DefineDragAndDrop(\"10 10 110 60\"; \"S\")";
  // fail makes one step of the next Define go wrong, and only that one: the Defines at the end
  // succeed without being switched back. After each failure the state must be as empty as after a
  // removal, with no overlay, timer or drop target and OLE released, which is what the loop over
  // the three states checks.
  HostRun run = commands({"window new 1 0 0 400 300", "window front 1", define, "call ZEV_RemoveDragAndDrop(2)",
                          "state", "call ZEV_RemoveDragAndDrop(1)", "call ZEV_RemoveDragAndDrop(1)", "state",
                          "fail overlay", define, "state", "fail dragdrop", define, "state", "window front none",
                          define, "window front 1", "call ZEV_DefineDragAndDrop(\"10 10 5 60\"; \"S\")", define,
                          define, "state"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::vector<std::string> out = lines(run.out);
  ASSERT_EQ(out.size(), 15u) << run.out;
  EXPECT_EQ(stateAt(out, 2)["overlays"].size(), 1u);  // handle 2 is not the zone
  const nlohmann::json empty = nlohmann::json::array();
  for (size_t at : {5u, 7u, 9u}) {
    const nlohmann::json state = stateAt(out, at);
    EXPECT_EQ(state["overlays"], empty) << out[at];
    EXPECT_EQ(state["timers"], empty) << out[at];
    EXPECT_EQ(state["dropTargets"], empty) << out[at];
    EXPECT_EQ(state["ole"], 0) << out[at];
  }
  EXPECT_EQ(out[6], "rc=0 type=number text=0");   // fail overlay
  EXPECT_EQ(out[8], "rc=0 type=number text=0");   // fail dragdrop
  EXPECT_EQ(out[10], "rc=0 type=number text=-2");  // no foreground window
  EXPECT_EQ(out[11], "rc=0 type=number text=-1");
  EXPECT_EQ(out[13], "rc=0 type=number text=1");  // a second Define replaces the first
  const nlohmann::json last = stateAt(out, 14);
  EXPECT_EQ(last["overlays"].size(), 1u);
  EXPECT_EQ(last["timers"].size(), 1u);
  EXPECT_EQ(last["ole"], 1);
  EXPECT_EQ(run.err.find("LEAK"), std::string::npos) << run.err;
}

// The preferences window over a package with add(int a, int b): both views, expansion across a switch, copies,
// the layout after a resize, topmost following the foreground, commands inside its loop, and the quit.
TEST(ZevhostDesktop, PreferencesWindow) {
  // The commands after prefs run inside the window's own message loop, which is why init is
  // refused there while a call still works. quit ends the whole run and not only the window, so
  // the list at the end must print nothing.
  HostRun run = commands(
      {"call ZEV_Compile(\"package p;\\nfunction add(int a, int b)\\n functionid 300;\\n return a + b;\\nend\\n\")",
       "window new 1 0 0 800 600", "window new 9 900 0 300 300 --other", "window front 1", "prefs", "prefs show",
       "prefs expand 1", "prefs dblclick 1 0", "clipboard", "prefs click zev", "prefs show", "prefs select 1 0",
       "prefs key ctrl+c", "clipboard", "prefs click zev", "prefs dblclick 1", "clipboard", "prefs click fm",
       "prefs resize 300 150", "prefs show", "window front 9", "state", "window front 1", "call ZEV_run(\"add\"; 2; 3)",
       "tick 10", "prefs", "init", "prefs collapse 1", "prefs quit", "list"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::string out = run.out.substr(run.out.find('\n') + 1);  // after the compile's answer
  // The edit field's text with its first size. The later view reuses the part from the title on
  // and writes another size in front of it.
  const std::string info =
      "EDIT 1 12,12 716x120 \"VELDRAN ZEV Plugin\\r\\nVersion 1.7.8.4\\r\\n\\r\\nThe installed packages and their "
      "functions are listed below. Double-click an entry, or select it and press Ctrl+C, to copy it to the "
      "clipboard.\\r\\n\"\n";
  // The places follow from the window size: at 740x560 the margin is 12, the tree is 740 - 24 =
  // 716 wide and 560 - 144 - 52 = 364 high, and Close sits at 740 - 80 - 12 = 648. At 300x150 the
  // tree's height would be 150 - 196, below zero, and is held at 0. The package p stays expanded
  // when the view changes, and only the text of its function differs.
  const std::string expected =
      "window \"VELDRAN ZEV Plugin Preferences\" 740x560 topmost\n" + info +
      "SysTreeView32 2 12,144 716x364 \"\"\n"
      "  + bootstrap\n"
      "  + p\n"
      "BUTTON 100 648,520 80x28 \"Close\"\n"
      "BUTTON 201 12,522 50x24 checked \"FM\"\n"
      "BUTTON 202 68,522 60x24 \"ZEV\"\n"
      "ZUZO_add(num_a; num_b) // ->int\\n\n"
      "window \"VELDRAN ZEV Plugin Preferences\" 740x560 topmost\n" + info +
      "SysTreeView32 2 12,144 716x364 \"\"\n"
      "  + bootstrap\n"
      "  - p\n"
      "      add -> add(int_a, int_b) ->int\n"
      "BUTTON 100 648,520 80x28 \"Close\"\n"
      "BUTTON 201 12,522 50x24 \"FM\"\n"
      "BUTTON 202 68,522 60x24 checked \"ZEV\"\n"
      "add(int_a, int_b) ->int\n"
      "p\n"
      "window \"VELDRAN ZEV Plugin Preferences\" 300x150 topmost\n"
      "EDIT 1 12,12 276x120" + info.substr(info.find(" \"VELDRAN")) +
      "SysTreeView32 2 12,144 276x0 \"\"\n"
      "  + bootstrap\n"
      "  - p\n"
      "      add -> ZUZO_add(num_a; num_b) // ->int\\n\n"
      "BUTTON 100 208,110 80x28 \"Close\"\n"
      "BUTTON 201 12,112 50x24 checked \"FM\"\n"
      "BUTTON 202 68,112 60x24 \"ZEV\"\n";
  ASSERT_EQ(out.substr(0, expected.size()), expected) << out;
  // The large block above was compared as a prefix, so what follows it is looked at separately:
  // the state taken with the other application in front, and the call made after window 1 came
  // back.
  const std::vector<std::string> rest = lines(out.substr(expected.size()));
  ASSERT_EQ(rest.size(), 2u) << out;  // the state, the call; nothing after the quit
  const nlohmann::json prefs = stateAt(rest, 0)["prefs"];
  EXPECT_EQ(prefs["topmost"], false);  // another application in front
  EXPECT_EQ(prefs["view"], "fm");
  // The value joins two numbers in one, 1 in the upper half and 1 in the lower 16 bits, together
  // 65537. The tree keeps it for its entry so that a click can be led back to the package and the
  // function.
  EXPECT_EQ(prefs["tree"][1]["children"][0]["data"], 1 << 16 | 1);
  EXPECT_EQ(rest[1], "rc=0 type=number text=5");
  EXPECT_NE(run.err.find("'init' is refused while the preferences window is open"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("LEAK"), std::string::npos) << run.err;
}

TEST(ZevhostDesktop, PreferencesWindowClosesWhenTheCommandsRunOut) {
  HostRun run = commands({"window new 1 0 0 800 600", "window front 1", "prefs", "state"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  ASSERT_EQ(lines(run.out).size(), 1u) << run.out;
  EXPECT_NE(stateAt(lines(run.out), 0)["prefs"], nullptr);
  // Close, Return, Escape and the close box each end the window and the loop; the commands after it run outside.
  for (const char* closing : {"prefs click close", "prefs key return", "prefs key escape", "prefs closebox"}) {
    // The state command comes after the closing one. Had the window stayed open, the command would
    // run inside its loop and show the window; a null shows that the loop has ended and the
    // commands go on without it.
    run = commands({"prefs", closing, "state"});
    EXPECT_EQ(stateAt(lines(run.out), 0)["prefs"], nullptr) << closing << run.out;
  }
}

TEST(ZevhostDesktop, FrontWindowObserver) {
  // A start with no window answers 0. A start that works first reports the current place and then
  // answers 1. After stop, the move of window 1 brings no line, which shows that the observer is
  // off. The last start answers 0: window 2 is closed, and another application is in front.
  HostRun run = commands({"observe start", "window new 1 10 20 800 600", "window new 2 50 60 400 300",
                          "window new 9 900 0 300 300 --other", "window front 1", "observe start",
                          "window move 1 15 25", "window resize 1 640 480", "window send 1 WM_SIZING",
                          "window send 1 WM_MOVING", "window send 1 WM_DPICHANGED", "window send 1 WM_PAINT",
                          "observe start", "state", "observe stop", "window move 1 0 0", "observe start",
                          "window front 2", "observe rebind", "window front 9", "observe rebind", "observe stop",
                          "window close 2", "observe start"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::vector<std::string> out = lines(run.out);
  const std::vector<std::string> expected = {
      "rc=0",
      "observer x=10 y=20 w=800 h=600 scale=1", "rc=1",
      "observer x=15 y=25 w=800 h=600 scale=1", "observer x=15 y=25 w=800 h=600 scale=1",  // moved: changed, move
      "observer x=15 y=25 w=640 h=480 scale=1", "observer x=15 y=25 w=640 h=480 scale=1",  // changed, size
      "observer x=15 y=25 w=640 h=480 scale=1", "observer x=15 y=25 w=640 h=480 scale=1",
      "observer x=15 y=25 w=640 h=480 scale=1",  // sizing, moving, DPI; the paint reports nothing
      "observer x=15 y=25 w=640 h=480 scale=1", "rc=1",  // a second start
      "STATE", "rc=0",
      "observer x=0 y=0 w=640 h=480 scale=1", "rc=1",
      "observer x=50 y=60 w=400 h=300 scale=1", "rc=1",  // rebind follows the front window
      "observer x=50 y=60 w=400 h=300 scale=1", "rc=1",  // another application in front: the active window
      "rc=0", "rc=0"};
  ASSERT_EQ(out.size(), expected.size()) << run.out;
  for (size_t i = 0; i < out.size(); ++i) {
    if (expected[i] == "STATE") continue;
    EXPECT_EQ(out[i], expected[i]) << i;
  }
  // chain counts the window procedures laid over a window. Window 1 was started twice by then, yet
  // the count is 1: the second start reported again but did not hook in once more. Window 2 was
  // never observed and has 0.
  const nlohmann::json state = stateAt(out, 12);
  EXPECT_EQ(state["windows"][0]["chain"], 1) << out[12];
  EXPECT_EQ(state["windows"][1]["chain"], 0) << out[12];
}

TEST(ZevhostDesktop, WhatAPluginLeavesBehindIsALeak) {
  // The timer's function lies in the plug-in, so after unloading, the timer would call an address
  // that is gone. The call answers normally, and only the check at the end of the run finds it and
  // makes the exit code nonzero.
  HostRun run = withEcho({"-c", "call LeaveTimer"});
  EXPECT_NE(run.exitCode, 0);
  EXPECT_NE(run.err.find("LEAK: timer 1 on the thread points into the plug-in"), std::string::npos) << run.err;

  // A zone, an observer and a preferences window that a quit left open: shut-down takes them all away.
  run = commands({"window new 1 0 0 800 600", "window front 1", "call ZEV_DefineDragAndDrop(\"0 0 10 10\"; \"S\")",
                  "observe start", "prefs", "prefs quit"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "rc=0 type=number text=1\nobserver x=0 y=0 w=800 h=600 scale=1\nrc=1\n");
  EXPECT_EQ(run.err.find("LEAK"), std::string::npos) << run.err;
}

TEST(ZevhostDesktop, MalformedDesktopCommands) {
  // The first command is right, the next ten are each refused with a message, and the two drags
  // are valid but find no zone, so they answer "no target". That gives the 10 complaints counted
  // below and the two lines of output.
  HostRun run = commands({"window new 1 0 0 10 10", "window new 1 0 0 10 10", "window front 7", "window move 1 x 2",
                          "window send 1 WM_BOGUS", "tick -1", "drag sideways 1 1", "drop 1", "fail window",
                          "observe now", "prefs show", "drag enter 5 5", "drag leave 0 0"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "no target\nno target\n");
  size_t complaints = 0;
  for (size_t at = run.err.find("zevhost: "); at != std::string::npos; at = run.err.find("zevhost: ", at + 1))
    ++complaints;
  EXPECT_EQ(complaints, 10u) << run.err;
}

// With debug on, the window side writes its trace to the console; a refused registration undoes the zone.
TEST(ZevhostDesktop, TraceOfARefusedRegistration) {
  HostRun run = commands({"window new 1 0 0 400 300", "window front 1", "fail dragdrop",
                          "call ZEV_DefineDragAndDrop(\"0 0 50 50\"; \"S\"; \"{\\\"debug\\\": true}\")", "console"});
  const std::vector<std::string> out = lines(run.out);
  ASSERT_EQ(out.size(), 2u) << run.out;
  EXPECT_EQ(out[0], "rc=0 type=number text=0");
  // The console text is one escaped line, so the pattern looks for a backslash and an n, not for a
  // line break. The back reference \1 demands that the window's thread and the current one are the
  // same. WM_DESTROY right after the failed registration is the undoing, and the zone is then
  // described with its empty default values, handle 0 among them.
  const std::regex trace(
      "CreateOverlayWindow\\\\nEnsureClassRegistered\\\\nOWP WM_CREATE \\(1\\)\\\\nRepositionOverlay\\\\n"
      "CORS: r=\\{L=0 T=0 R=50 B=50 W=50 H=50\\}, cs=\\{L=0 T=0 R=400 B=300 W=400 H=300\\}, inset=0\\\\n"
      "OWP WM_WINDOWPOSCHANGED \\(71\\)\\\\nOWP WM_SIZE \\(5\\)\\\\nOWP WM_PAINT \\(15\\)\\\\n"
      "DnD register: owner=0x0000000000000001 root=0x0000000000000001 ownerTid=([0-9]+) curTid=\\1\\\\n"
      "RegisterDragDrop\\(Overlay\\) hr=0x8007000E [^\\\\]+\\\\nOWP WM_DESTROY \\(2\\)\\\\n"
      "DD Startet:DropZone\\{handle=0, script=\\\\\"\\\\\", rel=\\(0,0 0x0\\), opt\\{.*debug=false\\}\\}\\\\n");
  EXPECT_TRUE(std::regex_match(out[1], trace)) << out[1];
}

// ---- Translation through zevhost's `call` ----------------------------------------------------------------------

// Catalogues made by msgfmt, loaded as a path, a container (file:) and pasted text (textfile:); msgids missed on
// one side reach the POT written from the other; a POT harvested by Morvex, and one with translations under an
// old header, keep their entries when updated.
TEST(ZevhostTranslation, CataloguesAndPotFilesThroughTheCallRoute) {
  const std::string d = scratch() + "translation/";
  std::filesystem::create_directories(d + "src");
  writeFile(d + "de.po",
            "msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
            "msgid \"Hello\"\nmsgstr \"Hallo\"\n\nmsgctxt \"menu\"\nmsgid \"File\"\nmsgstr \"Datei\"\n\n"
            "msgid \"%1 file\"\nmsgid_plural \"%1 files\"\nmsgstr[0] \"%1 Datei\"\nmsgstr[1] \"%1 Dateien\"\n");
  // The same catalogue is compiled in both byte orders, so whatever the machine's own order is,
  // one of the two files has to be read with its bytes swapped.
  ASSERT_EQ(std::system(("msgfmt --endianness=big -o " + d + "big.mo " + d + "de.po").c_str()), 0);
  ASSERT_EQ(std::system(("msgfmt --endianness=little -o " + d + "little.mo " + d + "de.po").c_str()), 0);
  writeFile(d + "tr.zev",
            "package tr;\nfunction tr1(string s)\n  return _(s);\nend\n"
            "function pot(string p)\n  return zev_updatepot(p);\nend\n");
  writeFile(d + "old.pot",
            "msgid \"\"\nmsgstr \"\"\n\"Project-Id-Version: Old 0.1\\n\"\n\"Language: de\\n\"\n\n"
            "msgid \"Keep\"\nmsgstr \"Behalten\"\n\n");
  writeFile(d + "src/main.zev", "alert(_(\"Harvested\"));\n");
  // The pattern is quoted so that the shell leaves it alone and the scanner expands it itself. The
  // change of folder makes its output land under out/ in the test's own folder.
  ASSERT_EQ(std::system(("cd " + d + " && " + MORVEX_PROGRAM + " --scan 'src/*.zev' -f out > /dev/null 2>&1").c_str()),
            0);
  const std::string harvested = d + "out/TranslationFiles/messages.pot";

  const std::vector<std::string> lookups = {"call _(\"Hello\")", "call _(\"File\")",
                                            "call _n(\"%1 file\"; \"%1 files\"; 1)",
                                            "call _n(\"%1 file\"; \"%1 files\"; 2)"};
  std::vector<std::string> list = {"call ZEV_Compile(textfile:" + d + "tr.zev)"};
  // The four ways in: a .mo file by path, a .mo file as a container, a .po file by path and the
  // text of a .po file. The catalogue is cleared before each, so that a load that does nothing
  // cannot pass on the entries of the one before.
  for (const std::string& load : {"\"" + d + "big.mo\"", "file:" + d + "little.mo", "\"" + d + "de.po\"",
                                  "textfile:" + d + "de.po"}) {
    list.push_back("call ZEV_Clear_Translation");
    list.push_back("call ZEV_Load_TranslationPO(" + load + ")");
    list.insert(list.end(), lookups.begin(), lookups.end());
  }
  // What one side missed, the other side's update writes; an update takes the recorded msgids with it.
  list.insert(list.end(), {"call ZEV_run(\"tr1\"; \"Missed in ZEV\")", "call ZEV_UpdatePOT(\"" + d + "fm.pot\")",
                           "call _(\"Missed in FileMaker\")", "call ZEV_run(\"pot\"; \"" + d + "zev.pot\")",
                           "call _(\"Added later\")", "call ZEV_UpdatePOT(\"" + harvested + "\")",
                           "call ZEV_UpdatePOT(\"" + d + "old.pot\")"});
  HostRun run = commands(list);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  std::vector<std::string> out = lines(run.out);
  // One line for the compilation, six for each of the four loads (clear, load and four lookups)
  // and seven at the end make 32. The line i of load k is therefore at 1 + 6 * k + i, and the end
  // begins at 25.
  ASSERT_EQ(out.size(), 1u + 4 * 6 + 7) << run.out;
  for (size_t k = 0; k < 4; ++k) {
    const bool mo = k < 2;
    const std::vector<std::string> expected = {"rc=0 type=text text=OK", "rc=0 type=text text=OK",
                                               "rc=0 type=text text=Hallo", "rc=0 type=text text=Datei",
                                               mo ? "rc=0 type=text text=1 Datei" : "rc=0 type=text text=1 file",
                                               "rc=0 type=text text=2 files"};
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(out[1 + 6 * k + i], expected[i]) << k << " " << i;
  }
  const std::vector<std::string> tail = {"Missed in ZEV", "OK", "Missed in FileMaker", "OK", "Added later", "OK",
                                         "OK"};
  for (size_t i = 0; i < tail.size(); ++i) EXPECT_EQ(out[25 + i], "rc=0 type=text text=" + tail[i]) << i;

  // The msgids cross over: the one missed inside a ZEV program is in the file written by a
  // FileMaker call, and the other way round, so both sides must share one record of missed texts.
  // msgfmt -c then confirms that the files are well formed.
  const std::pair<const char*, const char*> pots[] = {{"fm.pot", "Missed in ZEV"}, {"zev.pot", "Missed in FileMaker"}};
  for (const auto& [pot, msgid] : pots) {
    const std::string text = readFile(d + pot);
    EXPECT_NE(text.find("msgid \"" + std::string(msgid) + "\"\nmsgstr \"\"\n"), std::string::npos) << pot << text;
    EXPECT_EQ(std::system(("msgfmt -c -o /dev/null " + d + pot).c_str()), 0) << pot;
  }
  const std::string updated = readFile(harvested);
  EXPECT_NE(updated.find("msgid \"Harvested\""), std::string::npos) << updated;
  EXPECT_NE(updated.find("msgid \"Added later\""), std::string::npos) << updated;
  const std::string old = readFile(d + "old.pot");
  // The header is written anew, so the old project name must be gone, while the entry below it
  // keeps its translation. A lost translation would cost a user work, which makes this the part to
  // watch when the update is changed.
  EXPECT_EQ(old.rfind("msgid \"\"\nmsgstr \"\"\n\"Project-Id-Version: Morvex i18n\\n\"\n", 0), 0u) << old;
  EXPECT_EQ(old.find("Old 0.1"), std::string::npos) << old;
  EXPECT_NE(old.find("msgid \"Keep\"\nmsgstr \"Behalten\"\n"), std::string::npos) << old;
  EXPECT_EQ(std::system(("msgfmt -c -o /dev/null " + d + "old.pot").c_str()), 0) << old;
}

// One workbook with every object a sheet can carry, made by a ZEV example through zevhost: two tables, a
// picture from a file and one from a container, a chart of each kind, rules of all eight kinds, and rows and
// columns moved under formulas on two sheets. xmllint and the schema orders judge the parts, openpyxl reads
// the objects back, LibreOffice computes every sheet into CSV and draws the charts into ODS.
TEST(ZevhostPlugin, WorkbookObjectsExampleReadsBackEverywhere) {
  if (std::system("/usr/bin/python3 -c 'import openpyxl, PIL' 2> /dev/null") != 0) GTEST_SKIP() << "no python3-openpyxl/PIL";
  const std::string dir = scratch() + "objects/";
  std::filesystem::create_directories(dir);
  ASSERT_EQ(std::system(("/usr/bin/python3 -c \"import sys; from PIL import Image; Image.new('RGB', (200, 100)).save(sys.argv[1]); "
                         "Image.new('RGB', (120, 80)).save(sys.argv[2])\" " + quoted(dir + "a.png") + " " + quoted(dir + "b.png"))
                            .c_str()),
            0);
  HostRun run = zevhost({"-c", "call ZEV_Compile(textfile:" ZEV_SOURCE_DIR "/examples/workbook_objects.zev)", "-c",
                         "call ZEV_run(\"make_book\"; \"" + dir + "book.xlsx\"; \"" + dir + "a.png\"; file:" + dir + "b.png)"});
  ASSERT_NE(run.out.find("rc=0 type=text text=done\n"), std::string::npos) << run.out << run.err;

  const std::string out = dir + "check.out";
  // The parentheses put the output of both scripts into one file, errors included, so a failure
  // shows everything. The second script runs only when the first has succeeded, and the expected
  // text has its lines in that order.
  ASSERT_EQ(std::system(("(/usr/bin/python3 " + quoted(ZEV_SOURCE_DIR "/tests/excel/drawing_parts_check.py") + " " + quoted(dir + "book.xlsx") +
                         " && /usr/bin/python3 " + quoted(ZEV_SOURCE_DIR "/tests/excel/workbook_objects_check.py") + " " +
                         quoted(dir + "book.xlsx") + ") > " + out + " 2>&1").c_str()),
            0)
      << readFile(out);
  EXPECT_EQ(readFile(out),
            "image Data 0 0 11 0 2 711200 17 50800 200 100\n"
            "image Data 5 914400 11 914400 7 609600 20 101600 120 80\n"
            "chart Data BarChart clustered 7 0 None..None Data!$B$2:$B$7 Data!$A$2:$A$7\n"
            "chart Data BarChart stacked 7 14 None..None Data!$B$2:$B$7 Data!$A$2:$A$7 Data!$C$2:$C$7 Data!$A$2:$A$7\n"
            "chart Data LineChart standard 7 28 None..None Data!$C$2:$C$7 Data!$A$2:$A$7\n"
            "chart Data PieChart  7 42  Data!$B$2:$B$7 Data!$A$2:$A$7\n"
            "chart Data DoughnutChart  7 56  Data!$C$2:$C$7 Data!$A$2:$A$7\n"
            "chart Data ScatterChart  7 70 0.0..40.0 Data!$B$2:$B$7 Data!$C$2:$C$7\n"
            "chart Data BarChart clustered 7 84 None..None Data!$B$2:$B$7 Data!$A$2:$A$7\n"
            "table Data Items A1:C7 ['Item', 'Amount', 'Square']\n"
            "rule Data 1 colorScale B2:B7\n"
            "rule Data 2 colorScale C2:C7\n"
            "rule Data 3 expression A2:A7\n"
            "rule Data 4 top10 B2:B7\n"
            "rule Data 5 dataBar C2:C7\n"
            "rule Data 6 iconSet B2:B7\n"
            "rule Data 7 duplicateValues A2:A7\n"
            "rule Data 8 aboveAverage C2:C7\n"
            // Calc's rows and columns moved under these: A3+A4 lost A3's row, A10&B10 went right and back.
            "formula Data E2 =SUM('Calc'!B1:B4)\n"
            "formula Data E4 =SUM(Calc!B:B)\n"
            "formula Data E5 =A10&B10\n"
            "table Calc Totals E7:F9 ['Name', 'Total']\n"
            "formula Calc C1 =SUM(B1:B4)\n"
            "formula Calc C2 =SUM(B:B)\n");

  if (std::system("command -v soffice > /dev/null") != 0) GTEST_SKIP() << "no LibreOffice";
  const std::string office = "cd " + quoted(dir) + " && soffice -env:UserInstallation=file://" + dir + "profile --headless ";
  // The last value of the filter settings, -1, makes LibreOffice write every sheet to a file of
  // its own, named after the book and the sheet. Without it only one sheet would come out, and the
  // two files read below would not exist.
  ASSERT_EQ(std::system((office + "--convert-to 'csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false,false,-1' book.xlsx > /dev/null 2>&1 && " +
                         office + "--convert-to ods book.xlsx > /dev/null 2>&1").c_str()),
            0);
  // The formulas are computed by LibreOffice here, which proves that they still point to the right
  // cells after the moves: the cells B1 to B4 of Calc hold 1, 2, 4 and 5, so both sums give 12,
  // and A10&B10 joins a and b from the last row to ab.
  EXPECT_EQ(readFile(dir + "book-Data.csv"),
            "Item,Amount,Square,,\nItem 1,1.5,1,,12\nItem 2,3,4,,\nItem 3,4.5,9,,12\nItem 4,6,16,,ab\nItem 5,7.5,25,,\n"
            "Item 6,9,36,,\n,,,,\n,,,,\na,b,,,\n");
  EXPECT_EQ(readFile(dir + "book-Calc.csv"),
            ",1,12,,,\n,2,12,,,\n,4,,,,\n,5,,,,\n,,,,,\n,,,,,\n,,,,Name,Total\n,,,,x,1\n,,,,y,2\n");
  writeFile(dir + "read_ods.py",
            "import sys, zipfile, re\n"
            "z = zipfile.ZipFile(sys.argv[1])\n"
            "rows = []\n"
            "for n in z.namelist():\n"
            "    if re.match(r'Object \\d+/content.xml$', n):\n"
            "        t = z.read(n).decode()\n"
            "        kind = re.search(r'<chart:chart [^>]*chart:class=\"chart:(\\w+)\"', t).group(1)\n"
            "        rows.append(kind + ' ' + ' '.join(re.findall(r'chart:values-cell-range-address=\"([^\"]*)\"', t)))\n"
            "print('\\n'.join(sorted(rows)))\n");
  const std::string ods = dir + "ods.out";
  ASSERT_EQ(std::system(("/usr/bin/python3 " + quoted(dir + "read_ods.py") + " " + quoted(dir + "book.ods") + " > " + ods + " 2>&1").c_str()), 0)
      << readFile(ods);
  EXPECT_EQ(readFile(ods),  // the area chart falls back to columns
            "bar Data.B2:Data.B7\nbar Data.B2:Data.B7\nbar Data.B2:Data.B7 Data.C2:Data.C7\ncircle Data.B2:Data.B7\n"
            "line Data.C2:Data.C7\nring Data.C2:Data.C7\nscatter Data.C2:Data.C7\n");
}
