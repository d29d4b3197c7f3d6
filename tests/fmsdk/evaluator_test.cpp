// The host's calculation evaluator under each profile.
#include "fmsdk_test_support.h"

#include <cstdlib>

namespace {

using Evaluator = FreshHost;
using fmhost::LocaleProfile;

// Checks that the profile decides both the decimal mark and the date order of a result. The last
// two expectations differ in letter case and spacing alone, so both spellings of Date must give
// the same answer.
TEST_F(Evaluator, ProbeCalculationsUnderEachProfile) {
  struct Case {
    LocaleProfile profile;
    const char* half;
    const char* date;
  } cases[] = {{LocaleProfile::de, "1,5", "11.12.2019"},
               {LocaleProfile::us, "1.5", "12/11/2019"},
               {LocaleProfile::iso, "1.5", "2019-12-11"}};
  for (const auto& c : cases) {
    fmhost::setLocaleProfile(c.profile);
    EXPECT_EQ(fmhost::evaluate("3/2"), c.half);
    // The arguments run month, day, year, so 12; 11; 2019 is 11 December: de shows 11.12.2019, us
    // shows 12/11/2019.
    EXPECT_EQ(fmhost::evaluate("date ( 12; 11; 2019 )"), c.date);
    EXPECT_EQ(fmhost::evaluate("Date(12;11;2019)"), c.date);
  }
}

TEST_F(Evaluator, ApplicationVersionTellsClientFromServer) {
  // Searching backwards from position 0 can match there and nowhere else, so a result of 0 means
  // the text starts with the prefix.
  EXPECT_EQ(fmhost::evaluate("Get ( ApplicationVersion )").rfind("Pro ", 0), 0u);
  fmhost::setServerMode(true);
  EXPECT_EQ(fmhost::evaluate("Get(ApplicationVersion)").rfind("Server ", 0), 0u);
}

TEST_F(Evaluator, GetFolders) {
  setenv("TMPDIR", "/var/tmp", 1);
  EXPECT_EQ(fmhost::evaluate("Get ( TemporaryPath )"), "/var/tmp/");
  // With TMPDIR gone the path falls back to /tmp, and both answers end in a slash that the
  // variable itself does not have.
  unsetenv("TMPDIR");
  EXPECT_EQ(fmhost::evaluate("Get(TemporaryPath)"), "/tmp/");
  setenv("HOME", "/home/tester", 1);
  setenv("XDG_CONFIG_HOME", "/nonexistent", 1);
  EXPECT_EQ(fmhost::evaluate("Get ( DesktopPath )"), "/home/tester/Desktop/");
  EXPECT_EQ(fmhost::evaluate("Get ( DocumentsPath )"), "/home/tester/Documents/");
  fmhost::setFileName("Invoices");
  EXPECT_EQ(fmhost::evaluate("Get ( FileName )"), "Invoices");
}

TEST_F(Evaluator, LetAssignsVariablesThatReadBack) {
  struct Case {
    LocaleProfile profile;
    const char* let;
    const char* variable;
    const char* value;
  } cases[] = {
      {LocaleProfile::de, "Let($x=2,000000;1)", "$x", "2"},
      {LocaleProfile::us, "Let($x=2.500000;1)", "$x", "2.5"},
      {LocaleProfile::us, "Let($s=\"say \\\"hi\\\" \\\\ there\";1)", "$s", "say \"hi\" \\ there"},
      {LocaleProfile::us, "Let($d=Date(12;11;2019);1)", "$d", "12/11/2019"},
      {LocaleProfile::iso, "Let($t=Time(10;30;15);1)", "$t", "10:30:15"},
      {LocaleProfile::de, "Let($ts=Timestamp ( Date(12;11;2019);Time(9;5;0) );1)", "$ts", "11.12.2019 09:05:00"},
      {LocaleProfile::us, "Let ( $$Global = -3 ; 1 )", "$$global", "-3"},
  };
  for (const auto& c : cases) {
    fmhost::setLocaleProfile(c.profile);
    // Starts at a value that is not success, so the check for 0 below proves that evaluate wrote
    // the code.
    FMErrorCode code = 99;
    EXPECT_EQ(fmhost::evaluate(c.let, &code), "1") << c.let;
    EXPECT_EQ(code, 0);
    // Let answered its second argument, 1, so the assignment shows here, read under the same
    // profile: 2,000000 under de comes back as 2, and $$Global is found as $$global.
    EXPECT_EQ(fmhost::evaluate(c.variable), c.value) << c.let;
  }
  EXPECT_EQ(fmhost::evaluate("$never_set"), "");
}

// Fixes precedence (-2^2 is -4, as the power binds before the sign) and date overflow: February
// 2019 has 28 days, so day 30 becomes 2 March.
TEST_F(Evaluator, ArithmeticAndFailures) {
  struct Case {
    const char* calculation;
    const char* result;
  } cases[] = {
      {"1+1", "2"},       {"2 * (3 + 4) - 1", "13"}, {"-2^2", "-4"},  {"10/4", "2.5"},
      {"\"a\" & 1", "a1"}, {"1/0", "?"},             {"1+", "?"},     {"Foo ( 1 )", "?"},
      {"", "?"},          {"Get ( Nothing )", "?"},  {"(1", "?"},     {"\"open", "?"},
      {"Date(2;30;2019)", "03/02/2019"},
  };
  for (const auto& c : cases) EXPECT_EQ(fmhost::evaluate(c.calculation), c.result) << c.calculation;
  FMErrorCode code = 0;
  fmhost::evaluate("1 +* 2", &code);
  EXPECT_EQ(code, kFMErrorCalculationFailed);
  // Deep nesting fails cleanly instead of overflowing the stack.
  EXPECT_EQ(fmhost::evaluate(std::string(100000, '(') + "1"), "?");
}

TEST_F(Evaluator, CommaIsADecimalOnlyUnderDe) {
  fmhost::setLocaleProfile(LocaleProfile::us);
  EXPECT_EQ(fmhost::evaluate("Let($x=2,5;1)"), "?");
  fmhost::setLocaleProfile(LocaleProfile::de);
  EXPECT_EQ(fmhost::evaluate("Let($x=2,5;1)"), "1");
  // The comma was taken as a decimal mark, so $x holds 2.5 and doubles to 5.
  EXPECT_EQ(fmhost::evaluate("$x * 2"), "5");
}

TEST_F(Evaluator, EvaluateThroughTheLayer) {
  TextObject calculation("3/2");
  DataObject result;
  FMErrorSlot err;
  EXPECT_EQ(FM_ExprEnv_Evaluate(fmhost::environment(), calculation.text, result.data, err), 0);
  EXPECT_EQ(FM_Data_GetNativeType(result.data, err), kFMTypeNumber);
  EXPECT_DOUBLE_EQ(FM_FixPt_AsFloat(FM_Data_GetAsNumber(result.data, err), err), 1.5);
  TextObject broken("3/");
  // The same result object is used again, so the failure must replace the 1.5 it holds with a
  // question mark.
  EXPECT_NE(FM_ExprEnv_Evaluate(fmhost::environment(), broken.text, result.data, err), 0);
  EXPECT_EQ(fmhost::dataText(result.data), "?");
}

}  // namespace
