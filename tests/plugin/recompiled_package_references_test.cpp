// A reference one package keeps to another package's global, across a recompile of that other package: the
// new version's globals are other variables, even where one stands at the same number, so the reference
// raises the error of a package no longer installed and no variable of the new version is read or written.
#include "fm_call_support.h"
#include "plugin_test_support.h"

#include "common/console_output.h"

namespace {

using zevtest::callFm;
using zevtest::fmText;

class RecompiledPackageReferences : public PluginTest {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    ASSERT_EQ(send(kFMCallInit), 65);
    clearConsoleOutput();
  }
  void compile(const std::string& source) {
    const zevtest::FmAnswer compiled = callFm("ZEV_Compile", {fmText(source)});
    ASSERT_EQ(compiled.code, 0) << compiled.text;
    ASSERT_EQ(compiled.text.rfind("Zevrant Binary Package", 0), 0u) << compiled.text;
  }
  static std::string run(const std::string& function) { return callFm("ZEV_run", {fmText(function)}).text; }
};

// The first version of sa: its global 0 is the one sb keeps a reference to.
const char* const firstVersion = R"(package sa;
json amine;
function sa_ref()
  amine["pin"] = "A-1";
  return findelement(amine["pin"]);
end
function sa_text()
  return string(amine);
end
)";

// sa again, with another variable at number 0 (the same functions, so that sb's calls still link).
std::string secondVersion(const std::string& declaration, const std::string& setting) {
  return "package sa;\n" + declaration + "\njson amine;\nfunction sa_ref()\n  " + setting +
         "\n  return findelement(amine[\"pin\"]);\nend\nfunction sa_text()\n  return string(secret);\nend\n";
}

const char* const keeper = R"(package sb;
use sa;
jsonref keep;
function sb_keep()
  keep = sa_ref();
  return string(keep);
end
function sb_read()
  return string(keep);
end
function sb_write()
  keep = "written";
  return "stored";
end
)";

const std::string gone = "Reference to a global of a package that is no longer installed";

TEST_F(RecompiledPackageReferences, RaiseAndTouchNoVariableOfTheNewVersion) {
  struct Case {
    const char* form;
    std::string declaration, setting, secretText;
  } cases[] = {
      {"a json at the same number", "json secret;", "secret[\"key\"] = \"S-9\";", "{\n    \"key\": \"S-9\"\n}"},
      {"a text at the same number", "string secret;", "secret = \"S-9\";", "S-9"},
  };
  for (const Case& c : cases) {
    compile(firstVersion);
    compile(keeper);
    EXPECT_EQ(run("sb_keep"), "\"A-1\"") << c.form;
    EXPECT_EQ(run("sb_write"), "stored") << c.form;
    EXPECT_EQ(run("sa_text"), "{\n    \"pin\": \"written\"\n}") << c.form;

    compile(secondVersion(c.declaration, c.setting));
    // sa_ref of the new version sets its variable at number 0
    run("sa_ref");
    for (const char* function : {"sb_read", "sb_write"}) {
      const std::string result = run(function);
      EXPECT_NE(result.find(gone), std::string::npos) << c.form << " " << function << ": " << result;
    }
    EXPECT_EQ(run("sa_text"), c.secretText) << c.form;
  }
}

}  // namespace
