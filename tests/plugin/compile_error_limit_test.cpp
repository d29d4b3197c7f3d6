// ZEV_Compile of a source whose errors repeat without end: the report stays bounded, keeps the first error
// as it was and says where compiling stopped.
#include "fm_call_support.h"
#include "plugin_test_support.h"

#include "common/console_output.h"
#include "../support/repeated_error_source.h"

namespace {

class CompileErrorLimit : public PluginTest {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    ASSERT_EQ(send(kFMCallInit), 65);
    clearConsoleOutput();
  }
};

TEST_F(CompileErrorLimit, RepeatedErrorsAreBounded) {
  const std::string source = zevtest::repeatedErrorSource();
  const zevtest::FmAnswer answer = zevtest::callFm("ZEV_Compile", {zevtest::fmText(source)});
  EXPECT_EQ(answer.code, 0);
  EXPECT_EQ(answer.text.rfind("Compilation errors: 100\n\n", 0), 0u) << answer.text.substr(0, 200);
  // The log echoes the source once; beside that, a few hundred bytes a report.
  EXPECT_LT(answer.text.size(), source.size() + 200 * 1000);
  const std::string first = "\n\nFATAL ERROR: Undeclared identifier vvvv";
  const size_t at = answer.text.find(first);
  ASSERT_NE(at, std::string::npos);
  const size_t end = answer.text.find("\n>At Line number 5 Position: 6\n", at);
  ASSERT_NE(end, std::string::npos);
  EXPECT_LT(end - at, 500u);
  const std::string stop = "\n\nCompilation stopped after 100 errors.\n";
  EXPECT_NE(answer.text.find(stop), std::string::npos);
  // Fewer errors than the limit are all reported, as ever, and nothing says compiling stopped.
  const zevtest::FmAnswer few =
      zevtest::callFm("ZEV_Compile", {zevtest::fmText(zevtest::repeatedErrorSource(20, 99))});
  EXPECT_EQ(few.text.rfind("Compilation errors: 99\n\n", 0), 0u) << few.text.substr(0, 200);
  EXPECT_NE(few.text.find("FATAL ERROR: Undeclared identifier " + std::string(20, 'v') + "\n"), std::string::npos);
  EXPECT_EQ(few.text.find("Compilation stopped"), std::string::npos);
}

}  // namespace
