// The callbacks' helpers: error slot, parameter readers, result setters, exception frame, scripts, paths.
#include "plugin_test_support.h"

#include "common/console_output.h"
#include "plugin/call_helpers.h"
#include "plugin/fm_objects.h"

#include <cstdlib>
#include <cstring>

namespace {

using Helpers = PluginTest;

// Each step passes one code to setLastError and checks both what it answers and what stays in
// lastErrorCode. The two can differ: once 8309 is kept, later calls answer 0 while the slot still
// holds 8309.
TEST_F(Helpers, ErrorSlotKeepsTheFirstCode) {
  struct Step {
    int32_t code;
    // Unsigned, where the kept code is signed: a kept -1 is answered as 0xFFFF.
    uint16_t answer;
    int16_t kept;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  } cases[] = {
      {"first wins", {{5, 5, 5}, {9, 5, 5}}},
      {"8309 kept reads as success", {{8309, 8309, 8309}, {0, 0, 8309}, {4, 0, 8309}}},
      {"0 keeps the slot open", {{0, 0, 0}, {3, 3, 3}}},
      {"-1 travels as 0xFFFF", {{-1, 0xFFFF, -1}, {2, 0xFFFF, -1}}},
  };
  for (const auto& c : cases) {
    // Without this, the 5 kept by the first case would win over the codes of the next one.
    EXPECT_EQ(clearLastError(), 0);
    for (const auto& step : c.steps) {
      EXPECT_EQ(setLastError(step.code), step.answer) << c.name;
      EXPECT_EQ(lastErrorCode, step.kept) << c.name;
    }
  }
  clearLastError();
  setLastError(5);
  // With true as second argument the new code replaces the kept 5; without it the answer would be
  // 5.
  EXPECT_EQ(setLastError(9, true), 9);  // overwrite
  EXPECT_EQ(lastErrorCode, 9);
}

// Valid bytes become the text up to the first zero byte. Invalid ones throw code 10100 and leave
// the result unset.
TEST_F(Helpers, BytesResultAcceptsOnlyWellFormedUtf8) {
  struct Case {
    std::vector<char> bytes;
    bool valid;
    const char* text;
  } cases[] = {
      {{'a', 'b', 'c'}, true, "abc"},
      {{'a', 'b', 0, 'c', 'd'}, true, "ab"},
      {{'\xC3', '\xA6'}, true, "\xC3\xA6"},
      {{'\xF4', '\x8F', '\xBF', '\xBF'}, true, "\xF4\x8F\xBF\xBF"},  // U+10FFFF
      {{'\xC3'}, false, ""},                                          // truncated
      {{'\xE2', '\x82'}, false, ""},                                  // truncated
      {{'\xC0', '\xAF'}, false, ""},                                  // overlong
      {{'\xE0', '\x80', '\xAF'}, false, ""},                          // overlong
      {{'\xED', '\xA0', '\x80'}, false, ""},                          // surrogate
      {{'\xF4', '\x90', '\x80', '\x80'}, false, ""},                  // above U+10FFFF
      {{'\xFF'}, false, ""},                                          // no such lead byte
      {{'\x80'}, false, ""},                                          // lone continuation
  };
  for (const auto& c : cases) {
    FmData result;
    // A copy, because setBytesResult lengthens the vector it is given and the original size is
    // needed for the last check.
    std::vector<char> bytes = c.bytes;
    if (c.valid) {
      setBytesResult(bytes, result);
      EXPECT_EQ(fmhost::dataText(result), c.text);
    } else {
      try {
        setBytesResult(bytes, result);
        // Reached only when nothing was thrown; it records the failure and lets the checks below
        // still run.
        ADD_FAILURE() << "accepted invalid UTF-8";
      } catch (const VUVavize_Exception& e) {
        EXPECT_EQ(e.errorCode(), 10100);
        EXPECT_STREQ(e.what(), "VUVavize_Exception");
      }
      FMErrorSlot err;
      EXPECT_EQ(FM_Data_GetNativeType(result, err), kFMTypeInvalid);  // no result set
    }
    // Holds for refused input as well: the vector is one byte longer even when the call has
    // thrown.
    EXPECT_EQ(bytes.size(), c.bytes.size() + 1);  // a zero byte was appended
  }
}

TEST_F(Helpers, CallbackFrameMapsExceptionsToCodes) {
  struct Case {
    const char* name;
    // A plain function pointer, so the lambdas capture nothing; they reach the frame by throwing
    // or through the shared lastErrorCode.
    void (*work)();
    uint16_t code;
  } cases[] = {
      {"own exception", [] { throw VUVavize_Exception(10100); }, 10100},
      {"allocation failure", [] { throw std::bad_alloc(); }, 7},
      {"other exception", [] { throw std::invalid_argument("x"); }, 0xFFFF},
      {"not even a standard exception", [] { throw 42; }, 0xFFFF},
      {"success", [] {}, 0},
      {"kept code wins over success", [] { setLastError(12); }, 12},
      {"kept code wins over an exception", [] { setLastError(12); throw std::bad_alloc(); }, 12},
  };
  for (const auto& c : cases) {
    // The frame has to drop this code before the work runs: the success case expects 0, not 77,
    // while a 12 set during the work is kept and wins even over bad_alloc.
    lastErrorCode = 77;  // stale code of an earlier call
    EXPECT_EQ(runCallbackFrame(c.work), c.code) << c.name;
  }
}

// Every parameter is stored as text, also one like "42.9", so the number reader has to convert it.
FmDataVect textParameters(const std::vector<std::string>& texts) {
  FmDataVect parameters;
  for (const auto& t : texts) {
    FmData data;
    setTextResult(t, data);
    parameters.push(data);
  }
  return parameters;
}

TEST_F(Helpers, ParameterReaders) {
  FmDataVect parameters = textParameters({"\xC3\xA6", "42.9", "abc", "\xF0\x9F\x98\x80"});
  EXPECT_EQ(paramAsUtf8(parameters, 0, ""), "\xC3\xA6");
  EXPECT_EQ(paramAsUtf8(parameters, 3, ""), "\xF0\x9F\x98\x80");
  // Only indexes 0 to 3 exist; the fallback is for a missing parameter.
  EXPECT_EQ(paramAsUtf8(parameters, 9, "fallback"), "fallback");
  // The fraction is dropped, not rounded: 42.9 gives 42.
  EXPECT_EQ(paramAsNumber(parameters, 1, -5), 42);
  EXPECT_EQ(paramAsNumber(parameters, 2, -5), 0);  // FileMaker reads no digits as 0
  EXPECT_EQ(paramAsNumber(parameters, 9, -5), -5);

  char buffer[8];
  // The filler shows which bytes a call has written and whether it ended the text with a zero.
  std::memset(buffer, '#', sizeof buffer);
  EXPECT_EQ(paramAsBytes(parameters, 0, buffer, sizeof buffer), 1u);  // one UTF-16 unit, two bytes
  EXPECT_EQ(std::string(buffer), "\xC3\xA6");
  std::memset(buffer, '#', sizeof buffer);
  // Index 4 is the first past the end: the answer is 0 and the buffer is left untouched.
  EXPECT_EQ(paramAsBytes(parameters, 4, buffer, sizeof buffer), 0u);
  EXPECT_EQ(buffer[0], '#');
  // The answer counts UTF-16 units of the parameter, not bytes written: the emoji has 2 units and
  // needs 4 bytes, so the answer is 2 although the buffer holds only the closing zero.
  EXPECT_EQ(paramAsBytes(parameters, 3, buffer, 2), 2u);  // the emoji does not fit: nothing cut in half
  EXPECT_EQ(buffer[0], '\0');
}

TEST_F(Helpers, TextConversionsUpToTheFirstZero) {
  // Two UTF-16 units, a surrogate pair, have to become one sequence of four UTF-8 bytes.
  FmText astral(std::u16string(u"\U0001F600"));
  EXPECT_EQ(fmTextToUtf8(astral), "\xF0\x9F\x98\x80");
  // The length 5 is given because the constructor would otherwise stop at the zero itself and the
  // conversion would never meet it.
  FmText withZero(std::u16string(u"ab\0cd", 5));
  EXPECT_EQ(fmTextToUtf8(withZero), "ab");
  EXPECT_EQ(fmTextToUtf8(nullptr), "");
  FmData result;
  setTextResult(std::string("ab\0cd", 5), result);
  EXPECT_EQ(fmhost::dataText(result), "ab");
}

TEST_F(Helpers, NumberAndBinaryResults) {
  FmData number;
  setNumberResult(2.5, number);
  FMErrorSlot err;
  EXPECT_EQ(FM_Data_GetNativeType(number, err), kFMTypeNumber);
  // 2.5 has an exact binary form, so it can be compared without a tolerance.
  EXPECT_EQ(FM_FixPt_AsFloat(FM_Data_GetAsNumber(number, err), err), 2.5);

  FmBinaryData binary;
  FmText name("only-a-name.txt");
  fmCall(FM_BinaryData_AddFNAMData, binary.get(), name.get());
  FmData container;
  setBinaryResult(container, binary);
  EXPECT_EQ(FM_Data_GetNativeType(container, err), kFMTypeBinary);  // forced, though it holds only a name
}

TEST_F(Helpers, PerformScriptGoesThroughTheHostQueue) {
  send(kFMCallIdle);  // stores the record with the host's start-script call
  // Drops what was printed so far, so that the comparison below sees only the output of the two
  // script calls.
  consoleOutput.str("");
  FmData parameter;
  setTextResult("/tmp/dropped.txt", parameter);
  EXPECT_EQ(performScript("On Drop", "", parameter), 0);
  // A script may be started without a parameter: null is passed, and the call still answers 0.
  EXPECT_EQ(performScript("Other", "Invoices", nullptr), 0);
  EXPECT_EQ(consoleOutput.str(), "\nAfterStartScript:0\n\nAfterStartScript:0\n");
  auto scripts = fmhost::startedScripts();
  // Ends the test on a wrong count, as the lines below index both entries.
  ASSERT_EQ(scripts.size(), 2u);
  EXPECT_EQ(scripts[0].scriptName, "On Drop");
  EXPECT_EQ(scripts[0].fileName, "");
  EXPECT_EQ(scripts[0].control, 3);
  EXPECT_EQ(scripts[0].parameterText, "/tmp/dropped.txt");
  EXPECT_EQ(scripts[1].fileName, "Invoices");

  // performScript takes the host's call from this shared record. With none there it answers 0xFFFF
  // and prints no AfterStartScript line.
  record.startScript = nullptr;  // a host without the call
  consoleOutput.str("");
  EXPECT_EQ(performScript("On Drop", "", nullptr), 0xFFFF);
  EXPECT_EQ(consoleOutput.str(), "");
}

TEST_F(Helpers, FolderPathsComeFromTheHost) {
  // Set without a closing slash, while the path expected back has one.
  setenv("TMPDIR", "/var/tmp/zev", 1);
  EXPECT_EQ(getTemporaryPath(fmhost::environment()), "/var/tmp/zev/");
  setenv("HOME", "/home/someone", 1);
  // Names a directory that does not exist, so that no configuration of the account running the
  // test is found there; the path expected is Desktop under HOME.
  setenv("XDG_CONFIG_HOME", "/nonexistent", 1);
  EXPECT_EQ(getDesktopPath(fmhost::environment()), "/home/someone/Desktop/");
}

// Inserted text is not searched again: "aaa" with "a" replaced by "aa" gives six letters, where a
// new search from the start would never end. An empty search text leaves the input as it is.
TEST_F(Helpers, ReplaceAllOccurrences) {
  struct Case {
    const char *text, *search, *replacement, *result;
  } cases[] = {{"a\\b\\c", "\\", "/", "a/b/c"}, {"aaa", "a", "aa", "aaaaaa"}, {"", "a", "b", ""},
               {"abc", "x", "y", "abc"},        {"abc", "", "y", "abc"}};
  for (const auto& c : cases) EXPECT_EQ(replaceAllOccurrences(c.text, c.search, c.replacement), c.result);
}

}  // namespace
