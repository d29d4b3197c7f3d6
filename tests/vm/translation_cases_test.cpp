// The translation instructions with hostile operands in hand-built packages: each is refused by the stack
// checks or answers in its own slot, and the sanitizers stay quiet.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "../support/file_helpers.h"
#include "compiled_program.h"
#include "vm/translation_builtins.h"
#include "vm_test_support.h"
#include "../support/mo_fixtures.h"

namespace {

TEST_F(MachineTest, TranslationInstructionsRefuseHostileOperands) {
    struct Case {
        int opcode;
        int operand;
        int pushed;
        const char* answer;  // the returned text, or the error it holds
    } cases[] = {
        {OP_ZEV_TR, 0, 1, "Stack underflow: 0 pc: "},
        {OP_ZEV_TR, -3, 1, "Stack underflow: -3 pc: "},
        {OP_ZEV_TR, 5, 2, "Stack underflow: 5 pc: "},
        {OP_ZEV_TRN, -1, 1, "Stack underflow: -1 pc: "},
        {OP_ZEV_TRN, 4, 3, "Stack underflow: 4 pc: "},
        {OP_ZEV_TRN, 0, 0, "_n called with insufficient parameters"},
        {OP_ZEV_TRN, 2, 2, "_n called with insufficient parameters"},
        {OP_ZEV_UPDATEPOT, -2, 1, "Stack underflow: -2 pc: "},
        {OP_ZEV_UPDATEPOT, 3, 1, "Stack underflow: 3 pc: "},
        {OP_ZEV_UPDATEPOT, 0, 0, "Stack underflow: 1 pc: "},
        {OP_ZEV_LOADPO, 1, 0, "Stack underflow: 1 pc: "},
        {OP_ZEV_TR, 1, 1, "x"},
    };
    for (const Case& c : cases) {
        clearInstalledPackages();
        PackageBuilder builder("hostile");
        builder.beginFunction("f", {}, {}, STRING);
        for (int k = 0; k < c.pushed; ++k) builder.emit(OP_LDSTR, {builder.stringIndex("x")});
        builder.emit(c.opcode, {c.operand});
        builder.emit(OP_RETURN, {1});
        const RuntimeValue result = runInstalled(placePackage(builder), 0);
        EXPECT_NE(result.text.find(c.answer), std::string::npos) << c.opcode << " " << c.operand << ": " << result.text;
    }
    clearTranslations();
}

// A catalogue whose entries all share one string would take many times its size: it is refused with its
// reason and nothing of it answers a lookup; a translation that would pass the text limit is not built.
TEST(TranslationLimits, ExpandingCataloguesAndResultsAreRefused) {
    std::string folder = ::testing::TempDir() + "mo-limits-XXXXXX";
    ASSERT_NE(mkdtemp(folder.data()), nullptr);
    const std::string mo = folder + "/shared.mo";
    zevtest::writeFile(mo, zevtest::moSharingOneString(40, 1 << 18));
    clearTranslations();
    const int32_t p = compileAndPlace(R"zev(package catalogues;
function load(string path)
  string s;
  try
    s = zev_load_translationpo(path);
  catch
    s = last_error;
  endtry
  return s;
end
function looked(string s)
  return _(s);
end
)zev");
    const std::string answer = callPlaced(p, "load", {textValue(mo)}).text;
    EXPECT_NE(answer.find("ZEV_Load_TranslationPO: MO catalogue refused: its strings would take 10485870 bytes, "
                          "more than 4 times the file's 262963 bytes"),
              std::string::npos)
        << answer;
    EXPECT_EQ(callPlaced(p, "looked", {textValue("k1")}).text, "k1");
    std::filesystem::remove_all(folder);
    clearTranslations();
}

}  // namespace
