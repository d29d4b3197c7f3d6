// A running package function can reach the plug-in again: FileMaker evaluates its calculations, and a
// calculation may call plug-in functions. Here the host's evaluation is wrapped so that the calculation
// "reenter" calls the package-management functions while the package function that asked is still running.
#include "../plugin/fm_call_support.h"
#include "../plugin/plugin_test_support.h"

#include "core/loaded_package.h"

#include <dlfcn.h>

#include <map>

namespace {

std::map<std::string, zevtest::FmAnswer> reentryAnswers;

using Evaluate = FMErrorCode (*)(const FMExprEnv*, const FMText*, FMData*, FMErrorSlot&);

Evaluate hostEvaluate() {
  static const auto original =
      reinterpret_cast<Evaluate>(dlsym(RTLD_NEXT, "_Z19FM_ExprEnv_EvaluatePK9FMExprEnvPK6FMTextP6FMDataRi"));
  return original;
}

void reenterThePlugin() {
  const std::string source = "package inner;\nfunction g()\n  return 1;\nend\n";
  reentryAnswers["ZEV_Compile"] = zevtest::callFm("ZEV_Compile", {zevtest::fmText(source)});
  reentryAnswers["ZEV_CompileFile"] = zevtest::callFm("ZEV_CompileFile", {zevtest::fmText("/nonexistent.zev")});
  reentryAnswers["ZEV_Install_base64Text"] = zevtest::callFm("ZEV_Install_base64Text", {zevtest::fmText("x")});
  reentryAnswers["ZEV_InstallFile"] = zevtest::callFm("ZEV_InstallFile", {zevtest::fmText("/nonexistent")});
  reentryAnswers["ZEV_ClearPackages"] = zevtest::callFm("ZEV_ClearPackages");
  reentryAnswers["ZUZO_AddMod10"] = zevtest::callFm("ZUZO_AddMod10", {zevtest::fmText("7992739871")});
}

}  // namespace

// The host's evaluation, with the re-entering calculation added.
FMErrorCode FM_ExprEnv_Evaluate(const FMExprEnv* environment, const FMText* expression, FMData* result,
                                FMErrorSlot& err) {
  const std::string calculation = fmhost::textToUtf8(expression);
  if (calculation == "rerun") {
    reentryAnswers["ZEV_run"] = zevtest::callFm("ZEV_run", {zevtest::fmText("add"), zevtest::fmNumber(2), zevtest::fmNumber(3)});
    reentryAnswers["ZUZO_add"] = zevtest::callFm("ZUZO_add", {zevtest::fmText("4"), zevtest::fmText("5")});
  }
  if (calculation == "reenter" || calculation == "rerun") {
    if (calculation == "reenter") reenterThePlugin();
    FmText answer(std::string_view("done"));
    FmLocale locale;
    FM_Data_SetAsText(result, answer.get(), locale.get(), kFMTypeText, err);
    return 0;
  }
  return hostEvaluate()(environment, expression, result, err);
}

namespace {

using Reentry = PluginTest;

TEST_F(Reentry, WhatWouldFreeTheRunningPackageIsRefused) {
  ASSERT_NE(hostEvaluate(), nullptr);
  ASSERT_EQ(send(kFMCallInit), 65);
  ASSERT_EQ(zevtest::callFm("ZEV_Compile", {zevtest::fmText(R"(package outer;
function f()
  string s;
  s = eval("reenter");
  return s + "!";
end
)")}).code, 0);
  const size_t installed = loadedPackages.size();
  const zevtest::FmAnswer answer = zevtest::callFm("ZEV_run", {zevtest::fmText("f")});
  EXPECT_EQ(answer.text, "done!");
  for (const char* name :
       {"ZEV_Compile", "ZEV_CompileFile", "ZEV_Install_base64Text", "ZEV_InstallFile", "ZEV_ClearPackages"}) {
    EXPECT_EQ(reentryAnswers[name].code, 0) << name;
    EXPECT_EQ(reentryAnswers[name].text,
              std::string("ERROR: ") + name + " cannot be used while a package function is running");
  }
  // Running another function is harmless and allowed.
  EXPECT_EQ(reentryAnswers["ZUZO_AddMod10"].text, "79927398713");
  EXPECT_EQ(loadedPackages.size(), installed);
  // Once the function has returned, the functions work again.
  EXPECT_EQ(zevtest::callFm("ZEV_ClearPackages").text, "OK");
}

// A function run from inside a running one gets a machine of its own: the outer run's locals and stack
// values are still there when the inner call has returned.
TEST_F(Reentry, ARunInsideARunLeavesTheOuterRunAlone) {
  ASSERT_EQ(send(kFMCallInit), 65);
  ASSERT_EQ(zevtest::callFm("ZEV_Compile", {zevtest::fmText(R"(package nested;
function outer(int a, string tag)
  int kept;
  kept = a * 10;
  return tag + string(kept) + "/" + eval("rerun") + "/" + string(kept + a);
end
function add(int x, int y)
  functionid 330;
  int sum;
  sum = x + y;
  return sum;
end
)")}).code, 0);
  reentryAnswers.clear();
  const zevtest::FmAnswer answer =
      zevtest::callFm("ZEV_run", {zevtest::fmText("outer"), zevtest::fmNumber(7), zevtest::fmText("t")});
  EXPECT_EQ(answer.text, "t70/done/77");
  EXPECT_EQ(reentryAnswers["ZEV_run"].text, "5");
  EXPECT_EQ(reentryAnswers["ZUZO_add"].text, "9");
  EXPECT_EQ(zevtest::callFm("ZEV_run", {zevtest::fmText("add"), zevtest::fmNumber(1), zevtest::fmNumber(1)}).text, "2");
}

}  // namespace
