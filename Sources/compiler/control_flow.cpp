// if, for, while, repeat, case and try: code shapes with forward jumps patched once their targets are known.
// Each loop and case owns the breaks that leave it.
#include "compiler/code_emitter.h"
#include "compiler/compiler.h"
#include "core/opcodes.h"

namespace {

// Needs level 2 or higher; listingLevel() falls to 0 after the range error, so these lines stop
// there too.
void trace(const char* text)
{
    if (listingLevel() > 1) compileLog() << text;
}

// Emits JMP -1 with a comment and returns the position of its operand.
int32_t emitForwardJump(const char* comment, int32_t placeholder = -1)
{
    // The placeholder is no real target: the caller keeps the returned operand position and must
    // patch it once the destination is known.
    emitInstruction(OP_JMP, 1, placeholder);
    if (comment) listingComment(comment);
    return lastOperandPosition();
}

// With an empty list this does nothing, so callers may pass a target that only has meaning when
// jumps were collected.
void patchAll(const std::vector<int32_t>& operands, int32_t target)
{
    for (int32_t operand : operands) patchCodeWord(operand, target);
}

// Must be paired with closeBreakTarget around the construct's statements, so that the innermost
// open construct is the last entry.
void openBreakTarget()
{
    BreakTarget target;
    target.tryLevel = compilerState.insideTry;
    compilerState.breakTargets.push_back(target);
}

// The jumps are moved out before the entry is removed, and the caller patches them when the exit
// address is known. An open entry must exist, because back() on an empty vector is undefined.
std::vector<int32_t> closeBreakTarget()
{
    std::vector<int32_t> pending = std::move(compilerState.breakTargets.back().pendingJumps);
    compilerState.breakTargets.pop_back();
    return pending;
}

// compileExpression leaves the cursor on the token that ended the expression, so the current token
// is tested here without advancing.
void checkParenthesisedCondition()
{
    Token at = currentToken();
    if (at.text != ")" && at.kind != TOK_LITERAL) reportCompileError(at, "Unexpected token in expression: " + at.text, 0);
}

bool isEnd(const Token& token) { return token.kind == TOK_NONE || token.text == "EOF"; }

}  // namespace

// Each condition is followed by SKP_One and a JMP: a true value skips the JMP and enters the
// block, a false one takes it to the next branch. With SKP_One at 10, the JMP fills 11 and 12 and
// the block starts at 13.
void compileIf()
{
    trace("ENTER ifthenelseendif\n");
    nextToken();  // "("
    compileExpression();
    checkParenthesisedCondition();
    Token then = nextToken();
    if (then.text != "then") reportCompileError(then, "Missing 'then' after if expression: " + then.text, 0);
    // The skip instruction consumes the condition at run time, so its type leaves the compile-time
    // stack as well.
    popType();
    emitInstruction(OP_SKP_One, 0);
    // Holds the operand of the one false-condition jump still without a target; -1 means there is
    // none.
    int32_t pending = emitForwardJump("JMP Address to be patched later");
    std::vector<int32_t> endifJumps;

    // An empty block goes straight to the patch after the loop, which sends the false condition to
    // the same place as the true one.
    if (currentToken().text != "endif") {
        while (!isEnd(currentToken())) {
            compileStatements("else");
            const TokenText ended = currentToken().text;
            if (ended == "else") {
                // This jump takes the finished block past the rest. It has to be emitted before
                // the pending patch: if the block ends at 20, the jump fills 20 and 21 and the
                // false condition must land on 22.
                endifJumps.push_back(emitForwardJump(nullptr));
                if (pending >= 0) patchCodeWord(pending, compilerState.pc);
                // Cleared so that the patch at the end does not redirect a false condition past
                // the else block.
                pending = -1;
            } else if (ended == "elseif") {
                endifJumps.push_back(emitForwardJump(nullptr));
                // No reset is needed here, because the jump after the new condition replaces the
                // value.
                if (pending >= 0) patchCodeWord(pending, compilerState.pc);
                nextToken();  // "("
                compileExpression();
                checkParenthesisedCondition();
                Token elseifThen = nextToken();
                if (elseifThen.text != "then")
                    reportCompileError(elseifThen, "Missing 'then' after elseif expression: " + elseifThen.text, 0);
                emitInstruction(OP_SKP_One, 0);
                popType();
                pending = emitForwardJump("JMP Address to be patched later");
            } else {
                break;  // endif, or the end of the source
            }
        }
    }
    // Without an else, the last false condition leads to the end of the whole construct, where the
    // finished blocks also arrive.
    if (pending >= 0) patchCodeWord(pending, compilerState.pc);
    patchAll(endifJumps, compilerState.pc);
    trace("EXIT ifthenelseendif\n");
}

// The generated order is: initial value and store, then at start the limit test with its exit
// jump, the step, the body, variable plus step, store, and a jump back to start. The step value
// lies on the machine's stack while the body runs, which decides how the exits are arranged.
void compileFor()
{
    CompilerState& s = compilerState;
    trace("ENTER forendfor\n");
    s.forDepth += 1;
    s.loopDepth += 1;

    // If the parenthesis is missing, this same token is taken as the control variable, so the rest
    // of the header can still be read.
    Token control = nextToken();
    if (control.text != "(")
        reportCompileError(control, "FOR loops need parameter list in parenthesis, like: 'for (i = 1, 10, 2) do': " +
                                        control.text,
                           0);
    else control = nextToken();
    // Copied while the cursor is still on the variable; the check for "=" comes only after the
    // variable has been looked up.
    const Token afterControl = peekToken();
    if (control.kind != TOK_IDENTIFIER)
        reportCompileError(control, "FOR loops Control variable must be an identifier: " + control.text, 0);

    const TokenText& name = control.text;
    int32_t index = findLocal(name);
    int32_t store = OP_STOREL, load = OP_LDVARL;
    var_types controlType = INTEGER;
    if (index >= 0) {
        checkDeclaredBeforeUse(index, name, control);
        controlType = s.locals[static_cast<size_t>(index)]._type;
    } else if ((index = findGlobal(name)) >= 0) {
        store = OP_STOREG;
        load = OP_LDVARG;
        controlType = s.globals[static_cast<size_t>(index)]._type;
    } else {
        // After the error the name is still entered as an INTEGER local, so the loads and stores
        // below have a valid slot and later lookups find it. locals and declaredLocals must grow
        // together, since both are indexed by slot.
        reportCompileError(control, "Loop control variable not declared: " + name + " - Auto Declaring Prohibited", 0);
        index = static_cast<int32_t>(s.locals.size());
        variable local;
        local.name = name;
        local._type = INTEGER;
        local.index = static_cast<int16_t>(index);
        s.locals.push_back(local);
        s.declaredLocals.push_back(true);
        emitInstruction(OP_DECL, 2, index, INTEGER);
        if (listingLevel() != 0) listingComment("Declare variable " + name + ": INTEGER");
    }
    if (afterControl.text != "=") reportCompileError(afterControl, "Expected '=' after loop control variable: " + name, 0);
    nextToken();

    compileExpression();
    const var_types initialType = popType();
    emitInstruction(store, 1, index);
    if (listingLevel() != 0) listingComment("Control identifier: " + name);
    if (!isNumericType(initialType))
        reportCompileError(control, "Control identifier evaluation expects numeric result: " + name, 0);

    // Taken after the initial store, so the start value is set once while the limit and step
    // expressions are evaluated again on every pass.
    const int32_t start = s.pc;
    pushType(controlType);
    emitInstruction(load, 1, index);
    listingComment(name);

    compileExpression();
    const Token afterLimit = currentToken();
    const Token stepSign = peekToken();
    popType();
    popType();
    // The direction is fixed at compile time by the token that begins the step: (i = 10, 1, -2)
    // continues while i >= 1, (i = 1, 10, 2) while i <= 10.
    emitInstruction(stepSign.text == "-" ? OP_SKP_GEQ : OP_SKP_LEQ, 0);
    listingComment("<=");
    // Taken before the step is pushed, so this exit leaves nothing of the loop on the stack.
    const int32_t exitJump = emitForwardJump("Jump after loop");

    if (afterLimit.text == ",") {
        compileExpression();
    } else {
        emitInstruction(OP_LDNUM, 1, static_cast<int32_t>(numberLiteralIndex("1")));
        pushType(INTEGER);
        listingComment("Default step variable");
    }

    // The top slot is now the step's type. The body must leave height and type unchanged, because
    // the addition after it consumes the step.
    const int32_t savedSp = s.typeSp;
    const var_types savedType = savedSp >= 0 ? s.typeStack[savedSp] : NOT_DEFINED;
    const int32_t savedFloor = s.forLoopFloor;
    // The floor follows the nesting: 0 in an outermost for loop, 1 in one nested directly in it,
    // and the saved value is put back after the body.
    s.forLoopFloor = s.forDepth - 1;
    openBreakTarget();
    compileStatements("endfor");
    s.forLoopFloor = savedFloor;
    if (s.typeSp != savedSp) {
        reportCompileError(currentToken(), "Stack pointer not the same after content in for-loop finished: before: " +
                                               std::to_string(savedSp) + ", after: " + std::to_string(s.typeSp),
                           1);
        // Compilation goes on from the height before the body, so that the pops below find the
        // step's type again.
        s.typeSp = savedSp;
        if (savedSp >= 0) s.typeStack[savedSp] = savedType;
    } else if (savedSp >= 0 && s.typeStack[savedSp] != savedType) {
        reportCompileError(currentToken(), "Type of steps variable in for loop has changed after content", 0);
    }

    pushType(controlType);
    emitInstruction(load, 1, index);
    listingComment(name);
    // Popped in reverse order of pushing: the variable was loaded last, the step lies below it.
    const var_types variableType = popType();
    const var_types stepType = popType();
    if (isNumericType(stepType) && isNumericType(variableType)) {
        emitInstruction(typedArithmeticOpcode(OP_ADD_II, stepType, variableType), 0);  // the step is below
        pushType(arithmeticResultType(stepType, variableType));
    } else {
        // No addition: the variable's own type stands in, so the store below pops what was pushed for it.
        if (!isNumericType(stepType))
            reportCompileError(control, "For Loop - Increment step error - mismatch typestack types", 0);
        else reportCompileError(control, "Control identifier evaluation expects numeric result: " + name, 0);
        pushType(variableType);
    }
    popType();
    emitInstruction(store, 1, index);
    listingComment(name);
    emitInstruction(OP_JMP, 1, start);
    listingComment("To start of loop");

    std::vector<int32_t> breaks = closeBreakTarget();
    // A break leaves the body with the step still on the stack, so it needs a POP that the normal
    // exit must not run. The jump back to start keeps the loop itself from falling into it.
    if (!breaks.empty()) {
        emitInstruction(OP_POP, 1, 1);
        listingComment("Break exits go here");
    }
    writeJumpTarget(exitJump, s.pc);
    tracePatch(exitJump, s.pc);
    trace("EXIT forendfor\n");
    s.forDepth -= 1;
    s.loopDepth -= 1;
    // The POP and its operand are the last two words: with the POP at 50 and pc at 52, breaks go
    // to 50 and the normal exit to 52. Nothing may be emitted between the POP and this line.
    patchAll(breaks, s.pc - 2);
}

void compileWhile()
{
    CompilerState& s = compilerState;
    trace("ENTER whiledo\n");
    nextToken();  // "("
    const int32_t savedSp = s.typeSp;
    // Taken before the condition, so the jump at the end of the body evaluates it again.
    const int32_t start = s.pc;
    compileExpression();
    // Compares heights before the pop: the condition has to add exactly one value, the one that
    // the skip consumes.
    if (s.typeSp != savedSp + 1)
        reportCompileError(currentToken(), "While evaluation should return only one result", 0);
    const var_types type = popType();
    if (type != INTEGER && type != LONG && type != BOOL)
        reportCompileError(currentToken(), "While expression not resulting in bool type", 1);
    emitInstruction(OP_SKP_One, 0);
    listingComment("Skip into loop if true");
    const int32_t exitJump = emitForwardJump("After endwhile");

    s.loopDepth += 1;
    openBreakTarget();
    compileStatements("endwhile");
    std::vector<int32_t> breaks = closeBreakTarget();
    s.loopDepth -= 1;

    emitInstruction(OP_JMP, 1, start);
    listingComment("JMP back to eval expr again");
    writeJumpTarget(exitJump, s.pc);
    tracePatch(exitJump, s.pc);
    trace("EXIT whiledo\n");
    // A while loop keeps no value of its own on the stack, so breaks and the false condition can
    // share one exit.
    patchAll(breaks, s.pc);
}

// The body comes first and the condition follows it: a true result skips the backward jump and
// falls out of the loop, so the body runs at least once.
void compileRepeat()
{
    CompilerState& s = compilerState;
    trace("ENTER repeatUntil\n");
    s.loopDepth += 1;
    const int32_t start = s.pc;
    openBreakTarget();
    compileStatements("until");
    // With no condition to read, no backward jump is emitted, but the collected breaks are still
    // patched below.
    if (isEnd(currentToken())) {
        reportCompileError(currentToken(), "Missing 'until' after repeat block", 0);
    } else {
        nextToken();  // "("
        const int32_t savedSp = s.typeSp;
        compileExpression();
        if (s.typeSp != savedSp + 1)
            reportCompileError(currentToken(), "Until evaluation should return only one result", 0);
        emitInstruction(OP_SKP_One, 0);
        listingComment("Skip out of loop if true");
        emitInstruction(OP_JMP, 1, start);
        listingComment("Jmp back to start");
        popType();
    }
    patchAll(closeBreakTarget(), s.pc);
    trace("EXIT whiledo\n");
    s.loopDepth -= 1;
}

// The branches are tested in source order. A false condition jumps to the next branch, and a
// finished branch jumps to the common end, so at most one branch runs.
void compileCase()
{
    CompilerState& s = compilerState;
    trace("ENTER case_default_endcase\n");
    Token token = nextToken();
    int32_t pending = -1;
    std::vector<int32_t> endcaseJumps;
    openBreakTarget();
    // Sends the last false condition to the current address. Clearing the value makes a repeated
    // call harmless, and the loop calls it on every way out.
    auto patchPending = [&] {
        if (pending >= 0) patchCodeWord(pending, s.pc);
        pending = -1;
    };
    if (token.text != "endcase") {
        for (;;) {
            const Token branch = currentToken();
            if (isEnd(branch)) {
                patchPending();
                break;
            }
            const Token open = peekToken();
            if (branch.text == "default") {
                patchPending();
                compileStatements("endcase");
                // The loop ends here whatever token stopped the statements, so default is the last
                // branch that is read.
                break;
            }
            if (branch.text != ":")
                reportCompileError(branch, "Case block need each branch to start with a colon: " + branch.text, 0);
            if (open.text != "(")
                reportCompileError(open, "Case branch condition must be enclosed in parenthesis (): " + branch.text, 0);
            patchPending();
            nextToken();  // "("
            compileExpression();
            if (popType() != BOOL) reportCompileError(open, "Result of branch expression is not BOOL: " + open.text, 0);
            emitInstruction(OP_SKP_One, 0);
            listingComment("Jmp into branch");
            pending = emitForwardJump("Jmp into next condition");
            compileStatements("endcase");
            // Any other token is taken as the start of a further branch, and this one then needs a
            // jump over it. The jump is emitted before the next round patches the pending
            // condition, which therefore lands behind it.
            if (currentToken().text != "endcase") {
                endcaseJumps.push_back(emitForwardJump("JMP to endcase"));
            } else {
                patchPending();
                break;
            }
        }
    }
    patchAll(endcaseJumps, s.pc);
    // Breaks inside the case share the address of the finished branches; they leave the case and
    // not a loop around it.
    patchAll(closeBreakTarget(), s.pc);
}

// TRY carries two addresses, the catch block and the end. The normal path jumps over the catch
// block, and both paths meet at ENDTRY.
void compileTry()
{
    CompilerState& s = compilerState;
    trace("ENTER tryendtry\n");
    if (s.insideTry != 0) reportCompileError(currentToken(), "Nested TRY/CATCH/END TRY block is not allowed: ", 0);
    // A counter, so that a nested block, though reported, does not clear the state of the outer
    // one when it ends.
    s.insideTry += 1;
    emitInstruction(OP_TRY, 2, 0, 0);
    // The operands are the last two words emitted: with TRY at 10 they are at 11 and 12, and pc is
    // 13. They must be read before anything else is emitted.
    const int32_t catchOperand = s.pc - 2;
    const int32_t endOperand = s.pc - 1;
    compileStatements("catch");
    // The first block may also stop at endtry. CATCH is then still emitted, so the catch address
    // points to a real instruction.
    const bool catchMissing = tokenIsWord(currentToken(), "endtry");

    const int32_t skipJump = emitForwardJump(nullptr, -10);
    writeJumpTarget(catchOperand, s.pc);
    tracePatch(catchOperand, s.pc);
    trace("ENTER catchblock\n");
    emitInstruction(OP_CATCH, 0);

    if (!catchMissing) {
        const int32_t savedCatch = s.insideCatch;
        s.insideCatch = 1;
        compileStatements("endtry");
        s.insideCatch = savedCatch;
    }
    // Taken before ENDTRY is emitted, so that the normal path and the catch path both run it.
    const int32_t end = s.pc;
    writeJumpTarget(endOperand, end);
    writeJumpTarget(skipJump, end);
    emitInstruction(OP_ENDTRY, 0);
    tracePatch(endOperand, end);
    tracePatch(skipJump, end);
    trace("ENTER catchblock\n");
    s.insideTry -= 1;
}
