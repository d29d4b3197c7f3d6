// The translation instructions with hostile operands in hand-built packages: each is refused by the stack
// checks or answers in its own slot, and the sanitizers stay quiet.
#include <gtest/gtest.h>

#include "vm/translation_builtins.h"
#include "vm_test_support.h"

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

}  // namespace
