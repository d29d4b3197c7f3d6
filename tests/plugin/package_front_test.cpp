// The package functions as FileMaker calls them: compile, run by name and as ZUZO_ functions, the result
// conversions, the listing, clearing, the signature texts and the bootstrap package.
#include "fm_call_support.h"
#include "plugin_test_support.h"
#include "../support/python_dates.h"

#include "common/console_output.h"
#include "core/global_tables.h"
#include "core/loaded_package.h"
#include "plugin/call_helpers.h"
#include "plugin/function_signatures.h"
#include "vm/host_services.h"
#include "plugin/package_front.h"
#include "vm/virtual_machine.h"

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

using zevtest::callFm;
using zevtest::fmDate;
using zevtest::fmNumber;
using zevtest::fmText;
using zevtest::fmTimestamp;

// Two ways of calling are covered by this source: functions with a functionid also get a ZUZO_
// name (`add` becomes ZUZO_add under id 300), while `plain` has none and is reached by name
// through ZEV_run. `seconds` turns its three parameters into longs, so a test can read the exact
// value that reached the function.
const char* const addSource = R"(package calc "Small sums";
function add(int a, int b)
  functionid 300;
  return a + b;
end
function plain(int a, int b)
  return a * b;
end
function nothing()
  functionid 301;
end
function seconds(date d, time t, timestamp ts)
  functionid 302;
  return string(long(d)) + "/" + string(long(t)) + "/" + string(long(ts));
end
function echo_time(time t)
  functionid 303;
  return t;
end
)";

// Each test starts from a freshly initialised plug-in with an empty console, and leaves the
// process-wide format globals at fixed values for the next one. Console state matters here because
// several error answers are the whole console text, so leftovers would show up in exact
// comparisons.
class PackageFront : public PluginTest {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    // This flag is process-wide. Cleared before the init call, it keeps formats found during an
    // earlier test from being taken as already known.
    hostFormatsProbed = false;
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs on a plug-in
    // that did not initialise.
    ASSERT_EQ(send(kFMCallInit), 65);
    // Cleared after the init call and not before it, so that anything initialising prints is gone
    // as well when the test body begins.
    clearConsoleOutput();
  }
  // The base class tears down first and the globals are put back afterwards, so nothing done in
  // the base teardown can change them again.
  void TearDown() override {
    PluginTest::TearDown();
    hostFormatsProbed = false;
    // Calls into the plug-in can replace these three with what the host reports: the date tests
    // read 03/05/2024 as 5 March, which is not this day-first form, and one test switches to
    // server mode.
    standardDateFormat = "%d.%m.%Y";
    hostDecimalSeparator = ",";
    isFileMakerServer = false;
  }
  // ASSERT macros need a function returning void, hence no result here. A failure ends this helper
  // alone, not the calling test, whose own expectations then fail too.
  void compileCalc() {
    const zevtest::FmAnswer compiled = callFm("ZEV_Compile", {fmText(addSource)});
    ASSERT_EQ(compiled.code, 0);
    // `rfind(text, 0) == 0` is the prefix test used throughout these tests: the search may match
    // at position 0 and nowhere else. On success the answer of ZEV_Compile is the package text
    // itself, which begins with this header.
    ASSERT_EQ(compiled.text.rfind("Zevrant Binary Package", 0), 0u) << compiled.text;
  }
  // Gives the place of the first package of that name, or -1 when there is none. The place is good
  // only until packages are installed or cleared, so look it up again after either.
  int32_t packageIndex(const std::string& name) {
    for (size_t i = 0; i < loadedPackages.size(); ++i)
      if (loadedPackages[i].name == name) return static_cast<int32_t>(i);
    return -1;
  }
};

// "ADD" finds `add`, so names given to ZEV_run match in any letter case. The number 2.9 reaches an
// int parameter as 2 and the text "x" as 0, hence the sum 2.
TEST_F(PackageFront, CompileInstallsAndBothDoorsRunTheFunction) {
  compileCalc();
  // Worked values: 10:30:15 is 10*3600 + 30*60 + 15 = 37815, and 1 o'clock on 2019-12-11 is
  // 1576022400 + 3600 = 1576026000. In the second row of `seconds` the kinds are mixed on purpose:
  // a date parameter drops the clock time of a timestamp, a time parameter drops its day, and a
  // timestamp parameter takes a bare date as midnight.
  struct Case {
    const char* name;
    std::vector<zevtest::FmArgument> arguments;
    const char* type;
    const char* text;
  } cases[] = {
      {"ZEV_run", {fmText("ADD"), fmNumber(1), fmNumber(2)}, "number", "3"},
      {"ZEV_run", {fmText("plain"), fmNumber(6), fmNumber(7)}, "number", "42"},
      {"ZUZO_add", {fmText("2"), fmText("3")}, "number", "5"},
      {"ZUZO_add", {fmNumber(2.9), fmText("x")}, "number", "2"},  // texts read as atoi does
      // Dates and times reach the function as seconds from their FileMaker form.
      {"ZEV_run", {fmText("seconds"), fmDate(1999, 12, 31), fmText("10:30:15"), fmTimestamp(2019, 12, 11, 1, 0, 0)},
       "text", "946598400/37815/1576026000"},
      {"ZEV_run", {fmText("seconds"), fmTimestamp(1999, 12, 31, 5, 0, 0), fmTimestamp(2000, 1, 1, 10, 30, 15),
                   fmDate(2019, 12, 11)},
       "text", "946598400/37815/1576022400"},
      // ... and come back as plain numbers of seconds.
      {"ZEV_run", {fmText("echo_time"), fmText("10:30:15")}, "number", "37815"},
      {"ZUZO_echo_time", {fmText("10:30:15")}, "number", "37815"},
  };
  for (const Case& c : cases) {
    const zevtest::FmAnswer answer = callFm(c.name, c.arguments);
    EXPECT_EQ(answer.code, 0) << c.name;
    // The type is compared as well as the text, because "3" as a number and "3" as a text would
    // look the same in the next check.
    EXPECT_EQ(answer.type, c.type) << c.name << " " << answer.text;
    EXPECT_EQ(answer.text, c.text) << c.name;
  }
}

TEST_F(PackageFront, FailuresAnswerWithTheWholeConsole) {
  compileCalc();
  clearConsoleOutput();
  // Text already on the console must come back in front of the error, which shows that the answer
  // is the entire console and not just the new message.
  consoleOutput << "earlier\n";
  zevtest::FmAnswer answer = callFm("ZEV_run", {fmText("add"), fmNumber(1)});
  // A wrong parameter count is not reported through the return code: the code stays 0 and the
  // message is the result.
  EXPECT_EQ(answer.code, 0);
  EXPECT_EQ(answer.text, "earlier\nERROR: Wrong number of parameters: FM: ZUZO_add(num_a; num_b)\n");
  clearConsoleOutput();
  answer = callFm("ZEV_run", {fmText("Missing"), fmNumber(1)});
  // The console was emptied just before, so the message stands alone; unlike the parameter count
  // error it ends without a newline.
  EXPECT_EQ(answer.text, "The function 'Missing' is not installed - compile or install the source for this function");

  // FileMaker checks the counts of ZUZO_ functions itself; the callback checks again, and an id that lost its
  // function is reported.
  FmDataVect one;
  // An empty text is enough as the single argument, since `add` takes two and the count is refused
  // before any value matters.
  FmData text;
  one.push(text.get());
  FmData result;
  clearConsoleOutput();
  // Calling the callback directly gets past the count check of the host. 300 is the functionid of
  // `add`, and the answer is the same line that ZEV_run gives for a wrong count.
  EXPECT_EQ(zuzoFunctionCallback(300, fmhost::environment(), one.get(), result.get()), 0);
  EXPECT_EQ(fmhost::dataText(result.get()), "ERROR: Wrong number of parameters: FM: ZUZO_add(num_a; num_b)\n");
  clearConsoleOutput();
  // No function of `calc` has id 999. The result object is the one used before, so the new message
  // must replace the old text and not follow it.
  EXPECT_EQ(zuzoFunctionCallback(999, fmhost::environment(), one.get(), result.get()), 0);
  EXPECT_EQ(fmhost::dataText(result.get()),
            "The function with ID'999' is not installed - compile or install the source for this function");
}

// One function for each kind of result: array, double, bool, long and a thrown error. A bool
// arrives as the number 1, and 50000 is chosen above 32767 so that a cut to 16 signed bits would
// show.
TEST_F(PackageFront, ResultsByTag) {
  ASSERT_EQ(callFm("ZEV_Compile", {fmText(R"(package kinds;
function arr()
  functionid 310;
  array int a;
  a[] = 1;
  return a;
end
function dbl()
  functionid 311;
  return 2.5;
end
function flag()
  functionid 312;
  return true;
end
function big()
  functionid 313;
  long l;
  l = 50000;
  return l;
end
function failing()
  functionid 314;
  throw "no";
end
)")}).code, 0);
  // An array result is refused with a different message by each door, so both are listed. For the
  // scalar kinds one door per kind is tried.
  struct Case {
    const char* name;
    std::vector<zevtest::FmArgument> arguments;
    const char* type;
    const char* text;
  } cases[] = {
      {"ZEV_run", {fmText("arr")}, "text", "ERROR: Array types not yet implemented fully"},
      {"ZUZO_arr", {}, "text", "ERROR: Return of Array types not yet supported"},
      {"ZEV_run", {fmText("dbl")}, "number", "2.5"},
      {"ZUZO_flag", {}, "number", "1"},
      {"ZUZO_big", {}, "number", "50000"},
  };
  for (const Case& c : cases) {
    // Error answers can hold the whole console, so without this the text of one row could appear
    // in the answer of the next.
    clearConsoleOutput();
    const zevtest::FmAnswer answer = callFm(c.name, c.arguments);
    EXPECT_EQ(answer.code, 0) << c.name;
    EXPECT_EQ(answer.type, c.type) << c.name;
    EXPECT_EQ(answer.text, c.text) << c.name;
  }
  // The exception text names the function and then the thrown value, "failing:no". Just the
  // beginning is compared, so whatever follows it is left open.
  const zevtest::FmAnswer failed = callFm("ZEV_run", {fmText("failing")});
  EXPECT_EQ(failed.text.rfind("ERROR - Exception: Thrown in: failing:no", 0), 0u) << failed.text;
}

TEST_F(PackageFront, CompileErrorsAndEmptySources) {
  // This text must be gone from the answer below: a compile that really runs starts with an empty
  // console.
  consoleOutput << "from an earlier call";
  // `x` and `y` are never declared, which makes exactly two errors. The count shows that the
  // compiler goes on after the first one.
  zevtest::FmAnswer answer = callFm("ZEV_Compile", {fmText("package bad;\nfunction f()\n  x = 1;\n  y = 2;\nend\n")});
  EXPECT_EQ(answer.code, 0);
  EXPECT_EQ(answer.text.rfind("Compilation errors: 2\n\nDeb level is: 0\n", 0), 0u) << answer.text;
  EXPECT_EQ(answer.text.find("from an earlier call"), std::string::npos);
  // A source with errors leaves no package behind, not even one without functions.
  EXPECT_EQ(packageIndex("bad"), -1);
  // The opposite rule holds for a source of nothing but white space: the call returns before
  // touching the console, so this text must still be its end afterwards.
  consoleOutput << "kept";
  answer = callFm("ZEV_Compile", {fmText("   \n ")});
  EXPECT_EQ(answer.code, 0);
  EXPECT_EQ(answer.type, "invalid");  // no result at all
  EXPECT_EQ(consoleOutput.str().substr(consoleOutput.str().size() - 4), "kept");
}

TEST_F(PackageFront, FileMakerCalculationsAndPlatformConstants) {
  ASSERT_EQ(callFm("ZEV_Compile", {fmText(R"(package ev;
function setv(string s)
  $$v = s;
  return eval("$$v");
end
function plat()
  return string(islinux) + string(iswindows) + string(ismac) + string(isserver) + pluginversion + "|" + appversion;
end
)")}).code, 0);
  // The characters are a\" & Get ( FileName ) & ". In a quoted FileMaker literal both the
  // backslash and the quote need escaping: with the quotes alone escaped, \" becomes \\", which
  // closes the literal and leaves Get ( FileName ) to be evaluated. The text must come back
  // unchanged.
  const std::string tricky = "a\\\" & Get ( FileName ) & \"";
  EXPECT_EQ(callFm("ZEV_run", {fmText("setv"), fmText(tricky)}).text, tricky);
  fmhost::setServerMode(true);
  // Without clearing the flag, the host details found by the calls above would be kept and the
  // change to server mode would go unseen.
  hostFormatsProbed = false;
  const std::string platform = callFm("ZEV_run", {fmText("plat")}).text;
  // The four letters are islinux, iswindows, ismac and isserver in the order `plat` joins them, so
  // this expects a Linux host in server mode. They are followed by the plug-in version up to the
  // bar.
  EXPECT_EQ(platform.substr(0, platform.find('|') + 1), "TFFT1.7.8.4|");
  // Both searches must stop at the same bar, so the application version begins with "Server". The
  // check before it has already made sure that a bar exists; otherwise two failed searches would
  // compare equal.
  EXPECT_EQ(platform.find("|Server"), platform.find('|'));
}

// The second argument of the signature functions is the place in the package in order of
// declaration: 0 is add, 1 add2, 2 f, 3 g and 4 j. A new function put between these shifts the
// numbers below.
TEST_F(PackageFront, SignatureTexts) {
  ASSERT_EQ(callFm("ZEV_Compile", {fmText(R"(package sig;
function add(int a, int b)
  functionid 300;
  return a + b;
end
function add2(int a, int b)
  return a + b;
end
function f()
  functionid 301;
end
function g()
end
function j(JSON j, string s)
  return s;
end
)")}).code, 0);
  const int32_t p = packageIndex("sig");
  // Fatal on purpose: with -1 the calls below would be asked about a package that does not exist.
  ASSERT_GE(p, 0);
  EXPECT_EQ(fmCallPrototype(p, 0), "FM: ZUZO_add(num_a; num_b)\n");
  EXPECT_EQ(declarationPrototype(p, 0), "ZEV: int res = add(int_a, int_b)\n");
  EXPECT_EQ(languageSignature(p, 0), "add(int_a, int_b) ->int");
  EXPECT_EQ(fmSignature(p, 0), "ZUZO_add(num_a; num_b) // ->int\n");
  // Without a functionid the call is shown through ZEV_run, with the quoted function name as its
  // first argument. Compare `add`, which has an id and is shown as ZUZO_add.
  EXPECT_EQ(fmCallPrototype(p, 1), "FM: ZEV_run(\"add2\"; num_a; num_b)\n");
  EXPECT_EQ(fmSignature(p, 1), "ZEV_run(\"add2\"; num_a; num_b) // ->int\n");
  EXPECT_EQ(fmCallPrototype(p, 2), "FM: ZUZO_f()\n");
  EXPECT_EQ(fmCallPrototype(p, 3), "FM: ZEV_run(\"g\")\n");
  // JSON has no type name on the FileMaker side, so the placeholder is an empty prefix, the
  // underscore and the parameter name. The language signature below does name the type, as JSON_j.
  EXPECT_EQ(fmCallPrototype(p, 4), "FM: ZEV_run(\"j\"; _j; text_s)\n");
  EXPECT_EQ(languageSignature(p, 4), "j(JSON_j, string_s) ->string");
  EXPECT_EQ(vmTypeName(CONTAINER), "");
  EXPECT_EQ(fmTypeName(XML), "PTREE");
}

// The listing runs in order of installation: bootstrap opens it and the package compiled here
// closes it. The test therefore compares the two ends and leaves the text between them free.
TEST_F(PackageFront, ListingAndClearing) {
  const std::string ruler(57, '=');
  ASSERT_EQ(callFm("ZEV_Compile", {fmText("package two \"Two functions\";\nfunction a(string s)\n  functionid "
                                          "320;\n  return s;\nend\nfunction b()\n  return 1;\nend\n")})
                .code,
            0);
  const zevtest::FmAnswer listing = callFm("ZEV_GetAllPrototypes");
  // Function `a` has an id and `b` has none, so both call forms appear in one listing. Blank lines
  // and rulers are part of the comparison, so any change of layout has to be repeated here.
  const std::string expectedTail = "\n\n" + ruler + "\nPackage: two\nTwo functions\n" +
                                   "For use from other ZEV packages, you need to have the following statement below "
                                   "the package header\nUSE two;\n\n" +
                                   "FM: ZUZO_a(text_s)\n   ==> Return type = text\nZEV: string res = a(string_s)\n\n\n" +
                                   "FM: ZEV_run(\"b\")\n   ==> Return type = num\nZEV: int res = b()\n\n\n" + "\n" +
                                   ruler + "\n";
  // Checked first because the sizes are unsigned: with a shorter listing the subtraction below
  // would wrap round and `substr` would throw.
  ASSERT_GE(listing.text.size(), expectedTail.size());
  EXPECT_EQ(listing.text.substr(listing.text.size() - expectedTail.size()), expectedTail);
  EXPECT_EQ(listing.text.rfind(ruler + "\nPackage: bootstrap\n", 0), 0u);

  // Clearing leaves the bootstrap package in place, and the user packages lose their registered
  // functions too, as the following checks show.
  EXPECT_EQ(callFm("ZEV_ClearPackages").text, "OK");
  ASSERT_EQ(loadedPackages.size(), 1u);
  EXPECT_EQ(loadedPackages[0].name, "bootstrap");
  // 25 is the number of bootstrap functions registered with ids from 200 up, the same count as in
  // BootstrapFunctions; 34 is the number of the remaining registrations. Adding a function to
  // either group means changing its term.
  EXPECT_EQ(fmhost::registeredFunctions().size(), 34u + 25u);
  EXPECT_THROW(callFm("ZUZO_a", {fmText("x")}), fmhost::HostError);  // unregistered
  // A real call shows that the bootstrap functions still run after clearing, not just that they
  // are registered.
  EXPECT_EQ(callFm("ZUZO_AddMod10", {fmText("7992739871")}).text, "79927398713");
}

TEST_F(PackageFront, ConsoleAndTimer) {
  consoleOutput << "line";
  EXPECT_EQ(callFm("ZEV_GetConsolleOutput").text, "line");
  // Reading the console also empties it, so the second reading finds nothing.
  EXPECT_EQ(callFm("ZEV_GetConsolleOutput").text, "");
  // The timer starts on its first reading (no other test of this program reads it).
  EXPECT_EQ(callFm("ZEV_GetDuration_uSec").text, "0");
  EXPECT_EQ(callFm("ZEV_StartDurationTimer").text, "1");
  // The elapsed time differs from run to run, so the check asks for no more than a number that is
  // not negative.
  EXPECT_GE(std::stod(callFm("ZEV_GetDuration_uSec").text), 0.0);
}

TEST_F(PackageFront, TheDebugLevelStaysForLaterCompilations) {
  const char* source = "package dbg;\nfunction f()\n  return 1;\nend\n";
  // The optional second argument sets the debug level, here 2. The next call leaves it out and
  // must still compile at level 2.
  callFm("ZEV_Compile", {fmText(source), fmNumber(2)});
  callFm("ZEV_Compile", {fmText(source)});
  EXPECT_NE(consoleOutput.str().find("Deb level is: 2"), std::string::npos);
  // Besides checking that 0 is accepted, this puts the level back. It outlives a call, and
  // CompileErrorsAndEmptySources expects level 0 in its answer.
  callFm("ZEV_Compile", {fmText(source), fmNumber(0)});
  EXPECT_NE(consoleOutput.str().find("Deb level is: 0"), std::string::npos);
}

// A UTF-16 source file (a Windows editor's "Unicode") compiles and installs as its UTF-8 form would; one not
// valid in its encoding is refused with one line naming it, given as compile errors are.
TEST_F(PackageFront, CompileFileDecodesWideSourcesOrRefusesThem) {
  // The process id in the name keeps test programs running at the same time out of each other's
  // files.
  const std::filesystem::path dir = std::filesystem::path(ZEV_BINARY_DIR) / ("zev_wide_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string source = "package widefile;\nfunction seven()\n  functionid 990;\n  return 7;\nend\n";
  // These two bytes are the byte order mark of big-endian UTF-16.
  std::string utf16be = "\xFE\xFF";
  // Puts a zero byte in front of every character, which is right only while the source is plain
  // ASCII. The zero is built with a count because a literal "\0" converted to a string would be
  // empty.
  for (const char c : source) utf16be += std::string(1, '\0') + c;
  // The stream is a temporary, so it is flushed and closed at the end of this statement and the
  // file is complete before the compile call reads it. Binary mode keeps the bytes as they are.
  std::ofstream(dir / "wide.zev", std::ios::binary) << utf16be;
  const zevtest::FmAnswer answer = callFm("ZEV_CompileFile", {fmText((dir / "wide.zev").string())});
  EXPECT_EQ(answer.code, 0);
  // The answer of ZEV_CompileFile is the path of the package file it wrote: the source path with
  // its extension replaced by .Lunq.
  EXPECT_EQ(answer.text, (dir / "wide.Lunq").string());
  bool installed = false;
  for (const LoadedPackage& package : loadedPackages)
    installed = installed || (package.name == "widefile" && package.functions.size() == 1);
  EXPECT_TRUE(installed);

  const std::string bad = (dir / "bad.zev").string();
  // 11 bytes are the 2 of the mark, four whole units at 2 to 9, and one lone byte at 10. That is
  // the "at byte 10" of the message, counted from 0.
  std::ofstream(bad, std::ios::binary) << utf16be.substr(0, 11);  // the last unit cut short
  const zevtest::FmAnswer refused = callFm("ZEV_CompileFile", {fmText(bad)});
  EXPECT_EQ(refused.code, 0);
  EXPECT_EQ(refused.text, "Compilation errors: 1\n\n" + bad +
                              ":1:1: error: The file is not valid UTF-16 BE text (at byte 10); save it as UTF-8\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "bad.Lunq"));

  // A zero byte in front is no UTF-16 BE: the source is refused at it, and nothing is compiled or installed;
  // UTF-16 behind a UTF-8 mark is refused naming it, and so is a wide mark before UTF-8 text, which decodes to
  // no program (it once installed as an empty package "STD").
  const size_t packagesBefore = loadedPackages.size();
  const std::string first = (dir / "first.zev").string();
  std::ofstream(first, std::ios::binary) << std::string("\0", 1) + "package nulfirst;\nfunction f()\nend\n";
  EXPECT_EQ(callFm("ZEV_CompileFile", {fmText(first)}).text,
            "Compilation errors: 1\n\n" + first +
                ":1:0: error: The source holds a NUL byte with more text after it; remove the NUL byte\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "first.Lunq"));
  const std::string crossed = (dir / "crossed.zev").string();
  // Behind a little-endian mark two ASCII bytes make one unit, so "pa" reads as U+6170: valid
  // text, but no program. The added newline makes the length even; an odd one would run into the
  // cut-short unit error instead of the one tested here.
  std::ofstream(crossed, std::ios::binary) << "\xFF\xFE" + source + (source.size() % 2 ? "\n" : "");  // whole units
  EXPECT_EQ(callFm("ZEV_CompileFile", {fmText(crossed)}).text,
            "Compilation errors: 1\n\n" + crossed +
                ":1:1: error: The file read as UTF-16 LE text holds no package and no function; save it as UTF-8\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "crossed.Lunq"));
  const std::string marked = (dir / "marked.zev").string();
  std::ofstream(marked, std::ios::binary) << "\xEF\xBB\xBF" + utf16be;
  const zevtest::FmAnswer markRefused = callFm("ZEV_CompileFile", {fmText(marked)});
  EXPECT_EQ(markRefused.text, "Compilation errors: 1\n\n" + marked +
                                  ":1:1: error: The file has a UTF-8 mark followed by UTF-16 BE text; save it as UTF-8\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "marked.Lunq"));
  EXPECT_EQ(loadedPackages.size(), packagesBefore);
  std::filesystem::remove_all(dir);
}

// A text with a NUL byte before more text would compile only what stands before it: refused as a compile error
// at the NUL's place, and nothing is installed. Zero bytes that only follow the text lose nothing.
TEST_F(PackageFront, CompileRefusesATextWithANulByteBeforeMoreText) {
  // Compared after the refused sources, and again after the padded one, which must add exactly one
  // package.
  const size_t packagesBefore = loadedPackages.size();
  struct Case {
    // Kept as a std::string with an explicit length, because building it from a plain literal
    // would stop at the first NUL. The places are counted from 0: the NUL after "p" is at 1, the
    // one after "package q;" at 10.
    std::string source;
    const char* place;
  } cases[] = {
      {std::string("p\0ackage p;\nfunction f()\n  return 1;\nend\n", 40), ">At Line number 1 Position: 1\n"},
      {std::string("package q;\0\nfunction f()\n  return 1;\nend\n", 40), ">At Line number 1 Position: 10\n"},
  };
  for (const Case& c : cases) {
    const zevtest::FmAnswer answer = callFm("ZEV_Compile", {zevtest::fmTextWithZeros(c.source)});
    EXPECT_EQ(answer.code, 0);
    EXPECT_EQ(answer.text, std::string("Compilation errors: 1\n\n\n\nFATAL ERROR: The source holds a NUL byte with more "
                                       "text after it; remove the NUL byte\n") + c.place);
  }
  EXPECT_EQ(loadedPackages.size(), packagesBefore);
  // The program is 45 characters long and the length 47 takes in two zero bytes after it. With
  // nothing but zeros behind the text, it compiles.
  const zevtest::FmAnswer padded =
      callFm("ZEV_Compile", {zevtest::fmTextWithZeros(std::string("package padded;\nfunction f()\n  return 1;\nend\n\0\0", 47))});
  EXPECT_EQ(padded.text.rfind("Zevrant Binary Package", 0), 0u) << padded.text.substr(0, 200);
  EXPECT_EQ(loadedPackages.size(), packagesBefore + 1);
}

TEST_F(PackageFront, CompileFileWritesBesideTheSourceAndNeverOverIt) {
  const std::filesystem::path dir = std::filesystem::path(ZEV_BINARY_DIR) / ("zev_front_" + std::to_string(getpid()));
  // The dot in the directory name is the point: `noext` has no extension of its own, so the result
  // must be v1.2/noext.Lunq and not a name cut at the dot of the directory.
  std::filesystem::create_directories(dir / "v1.2");
  // The Windows line ends show that a source with CR LF compiles too.
  const std::string source = "package filed;\r\nfunction one()\r\n  return 1;\r\nend\r\n";
  for (const char* name : {"app.zev", "app.source", "v1.2/noext", "twice.Lunq"}) {
    std::ofstream(dir / name) << source;
  }
  // app.zev and app.source both give app.Lunq, so an existing package file may be replaced. For
  // twice.Lunq the output would be the source itself, which is refused.
  struct Case {
    const char* source;
    const char* package;  // "" = refused
  } cases[] = {
      {"app.zev", "app.Lunq"}, {"app.source", "app.Lunq"}, {"v1.2/noext", "v1.2/noext.Lunq"}, {"twice.Lunq", ""}};
  for (const Case& c : cases) {
    const std::string path = (dir / c.source).string();
    const zevtest::FmAnswer answer = callFm("ZEV_CompileFile", {fmText(path)});
    if (*c.package == '\0') {
      EXPECT_EQ(answer.code, 0xFFFF) << c.source;
      // The size shows that the refused call did not overwrite or cut the source.
      EXPECT_EQ(std::filesystem::file_size(path), source.size());
      continue;
    }
    EXPECT_EQ(answer.code, 0) << c.source;
    EXPECT_EQ(answer.text, (dir / c.package).string());
    EXPECT_TRUE(std::filesystem::exists(dir / c.package));
  }
  // A source file that does not exist gives the same error code as the refused overwrite.
  EXPECT_EQ(callFm("ZEV_CompileFile", {fmText((dir / "none.zev").string())}).code, 0xFFFF);

  // A package file made on Windows installs.
  std::ifstream written(dir / "app.Lunq", std::ios::binary);
  // The extra brackets round the first iterator keep this from being parsed as the declaration of
  // a function.
  std::string text((std::istreambuf_iterator<char>(written)), std::istreambuf_iterator<char>());
  std::ofstream(dir / "crlf.Lunq", std::ios::binary) << replaceAllOccurrences(text, "\n", "\r\n");
  // `filed` is still installed from the compilations above. It has to go first, or the call of
  // `one` below would succeed without the install having done anything.
  callFm("ZEV_ClearPackages");
  clearConsoleOutput();
  // ZEV_InstallFile sets no result; whether it worked is told on the console.
  EXPECT_EQ(callFm("ZEV_InstallFile", {fmText((dir / "crlf.Lunq").string())}).type, "invalid");
  // Taking the text from the last "ZEV Binary" to the end shows that the success line is the final
  // thing printed.
  EXPECT_EQ(consoleOutput.str().substr(consoleOutput.str().rfind("ZEV Binary")),
            "ZEV Binary Successfully installed. Use the ZEV_GetAllPrototypes to see what functions are in it");
  EXPECT_EQ(callFm("ZEV_run", {fmText("one")}).text, "1");
  clearConsoleOutput();
  // Text between the markers that is not base64 is refused with a message on the console, so the
  // check looks there and not at the answer.
  callFm("ZEV_Install_base64Text", {fmText("=== START ===\nnot base64 !\n=== END ===\n")});
  EXPECT_NE(consoleOutput.str().find("ZEV Binary could not be installed. Recompile the source to get a valid ZEV "
                                     "base64 text"),
            std::string::npos)
      << consoleOutput.str();
  std::filesystem::remove_all(dir);
}

TEST_F(PackageFront, BootstrapFunctions) {
  int exported = 0;
  for (const auto& f : fmhost::registeredFunctions()) {
    // The functions exported by the bootstrap package have ids from 200 up; lower ones are passed
    // over. The exported ones take a fixed number of parameters, so minimum and maximum must
    // agree.
    if (f.id < 200) continue;
    ++exported;
    EXPECT_EQ(f.minimumParameters, f.maximumParameters) << f.name;
  }
  EXPECT_EQ(exported, 25);
  // Returns the registered prototype, or "(none)" for a name that is not registered. The fallback
  // is wrapped in std::string because both returns must have the same type for the lambda to
  // compile.
  const auto registered = [](const std::string& name) {
    for (const auto& f : fmhost::registeredFunctions())
      if (f.name == name) return f.prototype;
    return std::string("(none)");
  };
  EXPECT_EQ(registered("ZUZO_SaveFile"), "ZUZO_SaveFile( text_filename; text_content )");
  EXPECT_EQ(registered("ZUZO_NumFormat"), "ZUZO_NumFormat( num_num; text_comma )");
  // Functions of the package without a ZUZO_ registration stay callable by name, as the ZEV_run
  // call of bootstrap_AreWeLoaded further down shows.
  EXPECT_EQ(registered("ZUZO_bootstrap_AreWeLoaded"), "(none)");
  EXPECT_EQ(registered("ZUZO_find_in_array"), "(none)");
  ASSERT_EQ(packageIndex("bootstrap"), 0);

  // Some rows fix edge cases: 2.999 with two decimals gives 2,99, so digits are cut and not
  // rounded; a leading dot as in .profile starts no extension; a trailing slash is skipped to find
  // the name "b". The two platform rows depend on running under Linux, which has no argument in
  // the two-parameter form.
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    const char* text;
  } cases[] = {
      {"ZUZO_AddMod10", {"7992739871"}, "79927398713"},
      {"ZUZO_AddMod10", {"12a"}, "ERROR: Expects only digits as parameter: 12a"},
      {"ZUZO_AddMod11", {"12345"}, "123455"},
      {"ZUZO_AddMod11", {"0"}, "0-"},
      {"ZUZO_GetExtentionFromPath", {"/a/b.tar.gz"}, "gz"},
      {"ZUZO_GetExtentionFromPath", {"C:\\Users\\me\\.profile"}, ""},
      {"ZUZO_GetExtentionFromPath", {"/a/README"}, ""},
      {"ZUZO_GetFilenameFromPath", {"/a/b/"}, "b"},
      {"ZUZO_GetFilenameFromPath", {"plain"}, "plain"},
      {"ZUZO_GetDirectoriesFromPath", {"/a/b/c.txt"}, "/a/b/"},
      {"ZUZO_GetDirectoriesFromPath", {"plain"}, ""},
      {"ZUZO_NumFormat", {"1234567.891", ","}, "1 234 567,89"},
      {"ZUZO_NumFormatDec", {"2.999", ",", "2"}, "2,99"},
      {"ZUZO_GetPlatformString", {"mac", "win"}, ""},
      {"ZUZO_GetPlatformStringFull", {"mac", "win", "linux", "ios"}, "linux"},
  };
  for (const Case& c : cases) {
    std::vector<zevtest::FmArgument> arguments;
    // All arguments go in as texts, even the numeric ones, so the conversion to the declared
    // parameter types is exercised as well.
    for (const std::string& argument : c.arguments) arguments.push_back(fmText(argument));
    EXPECT_EQ(callFm(c.name, arguments).text, c.text) << c.name << " " << c.arguments[0];
  }
  clearConsoleOutput();
  callFm("ZUZO_AddMod11", {fmText("12345")});
  // The function also prints its weighted sum: 5*2 + 4*3 + 3*4 + 2*5 + 1*6 = 50. From it 11 - 50 %
  // 11 = 5 is the digit appended in the table above.
  EXPECT_EQ(consoleOutput.str(), "50");
  EXPECT_EQ(callFm("ZEV_run", {fmText("bootstrap_AreWeLoaded")}).text, "Yes");
  // LOADFILE in capitals is found as well. Just the start of the exception text is compared, since
  // the rest describes the failed file access.
  EXPECT_EQ(callFm("ZEV_run", {fmText("LOADFILE"), fmText("/nonexistent")}).text.rfind("ERROR - Exception: ", 0), 0u);
}

}  // namespace

namespace {

// Calls one after the other share the front's kept machine; none may see what the one before it left: an
// open TRY block and its error, values and locals of a run that failed half-way, a parameter of another type,
// a run option, stacks grown far beyond their usual size.
TEST_F(PackageFront, EveryCallStartsOnAMachineAsGoodAsNew) {
  // Each function leaves or looks for one kind of leftover: `caught` returns from inside its catch
  // block before endtry, `outside` reads last_error with no block open, `failing` throws with a
  // local set, `count` adds to a local it never initialises, and the markdown functions set or
  // rely on run options. Keep these habits when editing, since they are what is tested.
  ASSERT_EQ(callFm("ZEV_Compile", {fmText(R"(package fresh;
function caught()
  functionid 320;
  try
    throw "first";
  catch
    return last_error;
  endtry
end
function outside()
  functionid 321;
  return last_error;
end
function failing(string s, int n)
  int kept;
  kept = n;
  throw s;
end
function count(int n)
  functionid 322;
  int k;
  k = k + n;
  return k;
end
function deep(int n)
  if (n <= 0) then
    return 0;
  endif
  return deep(n - 1) + 1;
end
function styled(string root, string path)
  set_markdown_html_root(root);
  set_markdown_css_path("leak.css");
  return markdown2html(path, "github,none");
end
function rooted(string root, string path)
  set_markdown_html_root(root);
  return markdown2html(path, "github,none");
end
function bare(string path)
  return markdown2html(path, "github,none");
end
)")}).code, 0);
  const std::string outsideText = "LAST_ERROR used outside catch block\n";
  // `caught` runs directly before `outside` through each door. Were its block still open,
  // `outside` would see the error "first" instead of giving the complaint about last_error.
  EXPECT_EQ(callFm("ZEV_run", {fmText("caught")}).text.rfind("ERROR - Exception: Thrown in: caught:first", 0), 0u);
  EXPECT_EQ(callFm("ZEV_run", {fmText("outside")}).text, outsideText);
  EXPECT_EQ(callFm("ZUZO_caught", {}).text.rfind("ERROR - Exception: Thrown in: caught:first", 0), 0u);
  EXPECT_EQ(callFm("ZUZO_outside", {}).text, outsideText);
  // The second round begins on a machine that has since run other functions successfully, so the
  // mixture is tried in both orders.
  for (int round = 0; round < 2; ++round) {
    const zevtest::FmAnswer failed = callFm("ZEV_run", {fmText("failing"), fmText("half-way"), fmNumber(5)});
    EXPECT_EQ(failed.text.rfind("ERROR - Exception: Thrown in: failing:half-way", 0), 0u) << failed.text;
    // `failing` left a text in its first parameter and 5 in a local. `count` has an int first and
    // starts its own local from 0, so 0 + 3 gives 3; a leftover 5 would give 8.
    EXPECT_EQ(callFm("ZEV_run", {fmText("count"), fmNumber(3)}).text, "3");
    EXPECT_EQ(callFm("ZUZO_count", {fmText("4")}).text, "4");
    EXPECT_EQ(callFm("ZEV_run", {fmText("outside")}).text, outsideText);
  }
  const std::filesystem::path root = std::filesystem::path(ZEV_BINARY_DIR) / ("zev_fresh_" + std::to_string(getpid()));
  // This is the layout in which the markdown theme is looked up below the root directory, with
  // network.url holding the address of the style sheet.
  std::filesystem::create_directories(root / "themes/markdown/github");
  std::ofstream(root / "themes/markdown/github/network.url") << "https://cdn.test/gh.css";
  std::ofstream(root / "page.md") << "# Title\n";
  const std::string page = (root / "page.md").string();
  const std::string styled = callFm("ZEV_run", {fmText("styled"), fmText(root.string()), fmText(page)}).text;
  // First proof that the option takes effect at all; without it the absence of leak.css in the
  // next answer would mean nothing.
  EXPECT_NE(styled.find("leak.css"), std::string::npos) << styled;
  const std::string rooted = callFm("ZEV_run", {fmText("rooted"), fmText(root.string()), fmText(page)}).text;
  EXPECT_NE(rooted.find("gh.css"), std::string::npos) << rooted;
  // `rooted` sets the root but no style sheet path, so it must fall back to the one of the theme.
  // Finding leak.css here would mean that the path survived from the previous run.
  EXPECT_EQ(rooted.find("leak.css"), std::string::npos) << rooted;
  // Run again so that both options have been set immediately before `bare`, which sets neither.
  callFm("ZEV_run", {fmText("styled"), fmText(root.string()), fmText(page)});
  const std::string bare = callFm("ZEV_run", {fmText("bare"), fmText(page)}).text;
  // Without the root the themes come from beside the program, which has none here.
  EXPECT_NE(bare.find("/themes/markdown/github/network.url'"), std::string::npos) << bare;
  EXPECT_EQ(bare.find(root.string()), std::string::npos) << bare;
  std::filesystem::remove_all(root);
  // The recursion goes 20000 calls deep and adds 1 on the way back from each, so the result equals
  // the argument. The two small calls after it must work normally on the stacks grown by it.
  EXPECT_EQ(callFm("ZEV_run", {fmText("deep"), fmNumber(20000)}).text, "20000");
  EXPECT_EQ(callFm("ZEV_run", {fmText("count"), fmNumber(2)}).text, "2");
  EXPECT_EQ(callFm("ZEV_run", {fmText("outside")}).text, outsideText);
}

}  // namespace

namespace {

// ZEV_run keeps its last lookup by name; a new version of the package, clearing all packages and a package
// installed afterwards are each seen by the next call.
TEST_F(PackageFront, TheLookupByNameFollowsInstallsAndClears) {
  // A function declared before it moves `which` to another place in the package.
  const auto version = [](const std::string& package, const std::string& answer, bool movedDown = false) {
    // With `movedDown` the function `before` takes the first place and answers "wrong". A lookup
    // that kept the old place would run it, so the mistake would show in the text.
    return "package " + package + ";\n" + (movedDown ? "function before()\n  return \"wrong\";\nend\n" : "") +
           "function which()\n  return \"" + answer + "\";\nend\n";
  };
  ASSERT_EQ(callFm("ZEV_Compile", {fmText(version("later", "first"))}).code, 0);
  EXPECT_EQ(callFm("ZEV_run", {fmText("which")}).text, "first");
  EXPECT_EQ(callFm("ZEV_run", {fmText("WHICH")}).text, "first");
  // Compiling a package of the same name replaces the earlier one, and `which` is now second in
  // it. The lookup kept from the calls above must not be used.
  ASSERT_EQ(callFm("ZEV_Compile", {fmText(version("later", "second", true))}).code, 0);
  EXPECT_EQ(callFm("ZEV_run", {fmText("which")}).text, "second");
  EXPECT_EQ(callFm("ZEV_ClearPackages").text, "OK");
  clearConsoleOutput();
  // The name was found a moment ago, so this answer proves that clearing also drops the kept
  // lookup.
  EXPECT_EQ(callFm("ZEV_run", {fmText("which")}).text,
            "The function 'which' is not installed - compile or install the source for this function");
  ASSERT_EQ(callFm("ZEV_Compile", {fmText(version("other", "third", true))}).code, 0);
  // The previous call for this name failed. That failure must not be remembered once a package
  // with the function is installed.
  EXPECT_EQ(callFm("ZEV_run", {fmText("which")}).text, "third");
}

// The last lookup by name answers a call only for the very name it was made for: a name of the same length,
// one in other letter case, one ended by U+0000 (read up to it), a name too long to be kept and an unknown
// one each get their own answer, in any order.
TEST_F(PackageFront, TheLastLookupByNameAnswersOnlyItsOwnName) {
  // The second long name is this one plus an "x", so the two agree in their first 70 characters. A
  // comparison that looked at a shortened copy would confuse them.
  const std::string longName(70, 'l');
  ASSERT_EQ(callFm("ZEV_Compile", {fmText("package names;\nfunction one()\n  return \"one\";\nend\n"
                                           "function onf()\n  return \"onf\";\nend\n"
                                           "function " + longName + "()\n  return \"long\";\nend\n"
                                           "function " + longName + "x()\n  return \"longer\";\nend\n")})
                .code,
            0);
  // Builds the call from UTF-16 units with their exact length, which lets a name hold U+0000 or
  // letters outside ASCII. The return code is checked with EXPECT because ASSERT cannot be used in
  // a lambda that returns a value.
  const auto call = [](std::u16string_view name) {
    FmText text(name);
    FmLocale locale;
    FmData parameter;
    fmCall(FM_Data_SetAsText, parameter.get(), text.get(), locale.get(), kFMTypeText);
    FmDataVect parameters;
    parameters.push(parameter.get());
    FmData result;
    EXPECT_EQ(fmhost::callFunction("ZEV_run", parameters.get(), result.get()), 0);
    return fmhost::dataText(result.get());
  };
  const std::u16string longUnits(70, u'l');
  // The two escaped bytes are U+00F8 in UTF-8, the form in which the name given as UTF-16 comes
  // back in the message.
  const std::string missing =
      "The function '\xC3\xB8ne' is not installed - compile or install the source for this function";
  // The order of the rows is the test, since each follows a particular earlier lookup: "one" twice
  // uses the kept one, "onf" has the same length, the long names alternate, and the unknown name
  // is asked before and after a known one. The length 6 keeps the part behind the U+0000.
  const struct {
    std::u16string name;
    std::string answer;
  } calls[] = {
      {u"one", "one"},         {u"one", "one"},         {u"onf", "onf"},      {u"one", "one"},
      {u"ONE", "one"},         {u"oNf", "onf"},         {std::u16string(u"one\0nf", 6), "one"},
      {u"onf", "onf"},         {longUnits, "long"},     {longUnits + u"x", "longer"},
      {longUnits, "long"},     {u"\u00F8ne", missing}, {u"one", "one"},      {u"\u00F8ne", missing},
  };
  for (const auto& c : calls) {
    // The answer for the unknown name is the whole console, so earlier output would make the
    // comparison fail.
    clearConsoleOutput();
    EXPECT_EQ(call(c.name), c.answer) << c.answer;
  }
}

// A text for a date, time or timestamp parameter reads as the converters read it (the host's format and the
// ISO forms), through both doors; a text none reads fails the call naming the parameter and the text, with
// the same error result through both.
TEST_F(PackageFront, DateTextsReadAsTheConvertersReadThem) {
  compileCalc();
  const std::string unread = "ERROR - Exception: Parameter d: \"garbage\" is not a date";
  // In the first row 2024-03-05 is 1709596800 and the clock time adds 37815, which gives
  // 1709634615. The second row has the same day in the month-first form of the host, and 10:30
  // without seconds gives 37800. A number such as 5 is no date either and is quoted in the message
  // like a text.
  struct Case {
    const char* name;
    std::vector<zevtest::FmArgument> arguments;
    std::string text;
    // No row sets this, so all of them expect 0: a text that cannot be read is told by the result
    // and not by the return code.
    int code = 0;
  } cases[] = {
      {"ZEV_run", {fmText("seconds"), fmText("2024-03-05"), fmText("10:30:15"), fmText("2024-03-05T10:30:15")},
       "1709596800/37815/1709634615"},
      {"ZEV_run", {fmText("seconds"), fmText("03/05/2024"), fmText("10:30"), fmText("03/05/2024 10:30:15")},
       "1709596800/37800/1709634615"},
      {"ZEV_run", {fmText("seconds"), fmText("2024-03-05"), fmText("1:00:00"), fmText("2024-03-05")},
       "1709596800/3600/1709596800"},
      {"ZEV_run", {fmText("seconds"), fmText("garbage"), fmText("10:30:15"), fmText("2024-03-05")}, unread},
      {"ZEV_run", {fmText("seconds"), fmText("2024-03-05"), fmText("later"), fmText("2024-03-05")},
       "ERROR - Exception: Parameter t: \"later\" is not a time"},
      {"ZEV_run", {fmText("seconds"), fmText("2024-03-05"), fmText("10:30:15"), fmText("soon")},
       "ERROR - Exception: Parameter ts: \"soon\" is not a timestamp"},
      // an empty field gives the empty value as it always has
      {"ZEV_run", {fmText("seconds"), fmText(""), fmText(""), fmText("")}, "-1/0/-1"},
      {"ZUZO_seconds", {fmText("2024-03-05"), fmText("10:30:15"), fmText("03/05/2024 10:30:15")},
       "1709596800/37815/1709634615"},
      // the ZUZO_ door answers a text none reads as ZEV_run does: the error result, code 0
      {"ZUZO_seconds", {fmText("garbage"), fmText("10:30:15"), fmText("2024-03-05")}, unread},
      {"ZUZO_seconds", {fmText("next monday"), fmText("10:30:15"), fmText("2024-03-05")},
       "ERROR - Exception: Parameter d: \"next monday\" is not a date"},
      {"ZUZO_seconds", {fmNumber(5), fmText("10:30:15"), fmText("2024-03-05")},
       "ERROR - Exception: Parameter d: \"5\" is not a date"},
      {"ZEV_run", {fmText("seconds"), fmNumber(5), fmText("10:30:15"), fmText("2024-03-05")},
       "ERROR - Exception: Parameter d: \"5\" is not a date"},
      {"ZUZO_seconds", {fmText("2024-03-05"), fmText("later"), fmText("2024-03-05")},
       "ERROR - Exception: Parameter t: \"later\" is not a time"},
      {"ZUZO_seconds", {fmText("2024-03-05"), fmText("10:30:15"), fmText("soon")},
       "ERROR - Exception: Parameter ts: \"soon\" is not a timestamp"},
  };
  // The console is not cleared between rows although each answer is compared in full, so a refused
  // text must leave nothing that appears in the answer of the next call.
  for (const Case& c : cases) {
    const zevtest::FmAnswer answer = callFm(c.name, c.arguments);
    EXPECT_EQ(answer.code, c.code) << c.name;
    EXPECT_EQ(answer.text, c.text) << c.name;
  }
}

// Date and timestamp texts given by FileMaker read through both doors as the converters read them, with
// the values Python computes: ISO days before 1900, clock times of HH:MM, the host's day with one.
TEST_F(PackageFront, DateTextsFromFileMakerReadAsPythonReadsThem) {
  compileCalc();
  // Runs before the loop reads `standardDateFormat`, so that the global holds the format of the
  // host by then. It is fatal because the readings below are worthless if a plain ISO day already
  // fails.
  ASSERT_EQ(callFm("ZEV_run", {fmText("seconds"), fmText("2024-03-05"), fmText("10:30:15"), fmText("2024-03-05")}).text,
            "1709596800/37815/1709596800");
  // The format in use is handed over so that Python reads the host's day form in the same way. A
  // reading of -1 stands for a text that Python does not accept.
  for (const zevtest::PythonDateReading& r : zevtest::pythonDateReadings(zevtest::isoDateTexts(), standardDateFormat)) {
    // The same text is given for the date and the timestamp. The date is asked first because `d`
    // comes before `ts`: a text that neither accepts fails at `d`, while one that is a date but no
    // timestamp fails at `ts`. The time stays at 10:30:15, hence the fixed 37815.
    const std::string expected =
        r.date == -1        ? "ERROR - Exception: Parameter d: \"" + r.text + "\" is not a date"
        : r.timestamp == -1 ? "ERROR - Exception: Parameter ts: \"" + r.text + "\" is not a timestamp"
                            : std::to_string(r.date) + "/37815/" + std::to_string(r.timestamp);
    EXPECT_EQ(callFm("ZEV_run", {fmText("seconds"), fmText(r.text), fmText("10:30:15"), fmText(r.text)}).text, expected)
        << r.text;
    EXPECT_EQ(callFm("ZUZO_seconds", {fmText(r.text), fmText("10:30:15"), fmText(r.text)}).text, expected) << r.text;
  }
}

}  // namespace
