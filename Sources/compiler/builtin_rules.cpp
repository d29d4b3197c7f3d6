// The one piece of code that applies a built-in's row: count check, argument types, result type,
// instruction and listing comment, in the order every built-in follows; and the same for the built-ins
// written as statements.
#include <algorithm>
#include <unordered_map>

#include "compiler/builtin_table.h"
#include "compiler/code_emitter.h"
#include "compiler/compiler.h"

namespace {

using CallFamily = std::span<const BuiltinCallRow> (*)();
// The order counts only when two families carry the same name: callIndex goes through them from
// left to right and keeps the row it meets first.
constexpr CallFamily callFamilies[] = {
    numericBuiltinCalls, textBuiltinCalls,        fileBuiltinCalls,   networkBuiltinCalls,
    cryptoBuiltinCalls,  spreadsheetBuiltinCalls, dialogBuiltinCalls,
};

// Built once, on the first look-up; a name keeps its first row.
const std::unordered_map<std::string_view, const BuiltinCallRow*>& callIndex()
{
    // The map holds views of the row names and pointers to the rows, not copies, so the arrays
    // behind the spans must live as long as the program, as the static rows arrays do.
    static const auto index = [] {
        std::unordered_map<std::string_view, const BuiltinCallRow*> built;
        for (CallFamily family : callFamilies)
            for (const BuiltinCallRow& row : family()) built.emplace(row.name, &row);
        return built;
    }();
    return index;
}

const std::unordered_map<std::string_view, const BuiltinStatementRow*>& statementIndex()
{
    // Works like callIndex: the first look-up fills the map, and emplace leaves a name that is
    // already there untouched.
    static const auto index = [] {
        std::unordered_map<std::string_view, const BuiltinStatementRow*> built;
        for (const BuiltinStatementRow& row : builtinStatements()) built.emplace(row.name, &row);
        return built;
    }();
    return index;
}

std::string joinedTypeNames(const std::vector<var_types>& types)
{
    std::string text;
    for (size_t k = 0; k < types.size(); ++k) text += (k ? ", " : "") + typeName(types[k]);
    return text;
}

// Works on its own copy, because the row is shared by all calls of the built-in. An executemysql
// call with 3 arguments turns the operands (1, n) into (1, 3). A fixed operand must not have the
// value of operandArgumentCount, or it would be replaced too.
InstructionSpec withArgumentCount(InstructionSpec instruction, int32_t count)
{
    for (int16_t& operand : instruction.operands)
        if (operand == operandArgumentCount) operand = static_cast<int16_t>(count);
    return instruction;
}

void emitSpec(const InstructionSpec& instruction)
{
    emitInstruction(instruction.opcode, instruction.operandCount, instruction.operands[0], instruction.operands[1],
                    instruction.operands[2]);
}

bool countFits(const ArgumentCount& count, int32_t given)
{
    switch (count.check) {
    case CountCheck::exact: return given == count.minimum;
    case CountCheck::range: return given >= count.minimum && given <= count.maximum;
    case CountCheck::none: break;
    }
    // Only CountCheck::none gets here: any count fits, and a hook such as substringRule does its
    // own counting.
    return true;
}

// How many types a row pops: its exact count, the count held within its range, or what was compiled (also
// after a wrong count: the types are those of the arguments there are).
int32_t typesToPop(const BuiltinCallRow& row, int32_t given)
{
    if ((row.flags & popEveryArgument) || row.types.check == TypeCheck::firstArgument) return given;
    if (!countFits(row.count, given)) return given;
    switch (row.count.check) {
    case CountCheck::exact: return row.count.minimum;
    case CountCheck::range: return std::clamp<int32_t>(given, row.count.minimum, row.count.maximum);
    case CountCheck::none: break;
    }
    return given;
}

// Positions past the last slot share the set of that slot. sameAsFirst is resolved per call: in
// substitute, a STRING as first argument means that the third must be STRING as well.
TypeSet acceptedAt(const ArgumentTypes& types, size_t position, var_types firstType)
{
    TypeSet set = types.accepts[std::min(position, maxTypedPositions - 1)];
    return set == sameAsFirst ? typeBit(firstType) : set;
}

// expectType for a position of one type, expectEitherType for one of two (named in type order).
void expectFromSet(const Token& at, var_types actual, TypeSet accepts)
{
    // Picks the two lowest types of the set. For excel_getsheetid's second argument, INTEGER or
    // STRING, found reaches 2 and both are named; a set of one type leaves second at NOT_DEFINED
    // and goes to expectType.
    var_types first = NOT_DEFINED, second = NOT_DEFINED;
    int found = 0;
    for (int32_t type = NOT_DEFINED; type <= CONTAINER && found < 2; ++type)
        if (accepts & typeBit(static_cast<var_types>(type))) (found++ == 0 ? first : second) = static_cast<var_types>(type);
    if (found == 1) expectType(at, actual, first);
    else expectEitherType(at, actual, first, second);
}

// Tests from the last argument to the first, so with two wrong arguments the later one is reported
// first. Each failure gets its own report: form 0 uses the wording of expectType, any other number
// is a form of wrongTypeMessage.
void eachFailing(CallRuleState& state, const std::vector<var_types>& types, int form)
{
    const ArgumentTypes& rule = state.row.types;
    // Without arguments there is no types.front() to read.
    if (types.empty()) return;
    for (size_t k = types.size(); k-- > 0;) {
        const TypeSet accepts = acceptedAt(rule, k, types.front());
        if (typeInSet(types[k], accepts)) continue;
        if (form == 0) expectFromSet(state.call.callToken, types[k], accepts);
        else state.report(wrongTypeMessage(form, state.call.name, {types[k]}));
    }
}

// Stops at the first misfit. An empty list fits, and its front() is never read because the loop
// doesn't run.
bool allFit(const ArgumentTypes& rule, const std::vector<var_types>& types)
{
    for (size_t k = 0; k < types.size(); ++k)
        if (!typeInSet(types[k], acceptedAt(rule, k, types.front()))) return false;
    return true;
}

// True when the set takes INTEGER but not LONG, so INTEGER or STRING still asks an int. A set that
// also takes LONG leaves the literal as it was compiled.
bool asksInt(TypeSet accepts) { return typeInSet(INTEGER, accepts) && !typeInSet(LONG, accepts); }

// Positions of the row's own type test that ask an int take a literal that fits in 32 bits as one.
void takeIntLiterals(CallRuleState& state, std::vector<var_types>& types)
{
    const ArgumentTypes& rule = state.row.types;
    // Narrowed to the positions that the check looks at: http_get with 3 arguments has tested = 1,
    // so its data and headers are left as they are. The min keeps a call with too few arguments
    // inside the vector.
    size_t tested = types.size();
    if (rule.check == TypeCheck::untested) tested = 0;
    else if (rule.check == TypeCheck::firstArgument) tested = std::min<size_t>(tested, 1);
    else if (rule.check == TypeCheck::firstTwoArguments) tested = std::min<size_t>(tested, 2);
    for (size_t k = 0; k < tested; ++k)
        if (asksInt(acceptedAt(rule, k, types.front()))) state.takeIntLiteral(types, k);
}

void applyTypeCheck(CallRuleState& state)
{
    const ArgumentTypes& rule = state.row.types;
    std::vector<var_types> types = state.popTypes(typesToPop(state.row, state.count()));
    // Has to come before the switch, so that a converted literal is tested as INTEGER and not by
    // its former type.
    takeIntLiterals(state, types);
    switch (rule.check) {
    case TypeCheck::untested: break;
    case TypeCheck::eachForm1: eachFailing(state, types, 1); break;
    case TypeCheck::eachForm2: eachFailing(state, types, 2); break;
    case TypeCheck::eachForm5: eachFailing(state, types, 5); break;
    case TypeCheck::eachForm6: eachFailing(state, types, 6); break;
    case TypeCheck::eachExpect: eachFailing(state, types, 0); break;
    case TypeCheck::form1FirstType:
        // One report for the whole call, whichever position failed; it names the type of the first
        // argument.
        if (!types.empty() && !allFit(rule, types)) state.report(wrongTypeMessage(1, state.call.name, {types.front()}));
        break;
    case TypeCheck::allForm3:
    case TypeCheck::allForm4:
        // One report for the whole call too, but with the types of all arguments in source order.
        if (!allFit(rule, types))
            state.report(wrongTypeMessage(rule.check == TypeCheck::allForm3 ? 3 : 4, state.call.name, types));
        break;
    case TypeCheck::firstArgument:
        // The count is tested first because types is empty without arguments. A format call
        // without any gets this message after the row's noArgumentMessage.
        if (state.count() <= 0 || !typeInSet(types.front(), rule.accepts[0])) {
            state.report(rule.firstMessage);
            // Only sets a mark: applyBuiltinCallRow still pushes the result type and then leaves
            // out the instruction.
            if (state.row.flags & stopOnFailure) state.stop = true;
        }
        break;
    case TypeCheck::firstTwoArguments:
        if (types.size() < 2) break;  // every such row pops at least two
        // Both positions are tested independently, so one call can get both messages.
        if (!typeInSet(types[0], rule.accepts[0])) state.report(rule.firstMessage);
        if (!typeInSet(types[1], rule.accepts[1])) state.report(rule.secondMessage);
        break;
    }
}

}  // namespace

void CallRuleState::report(const std::string& message) const { reportCompileError(call.callToken, message, 0); }

// Gives the types in source order although the last argument lies on top of the stack, hence the
// filling from the end. Asked for 3 with 2 given, it pops into [1] and [0], and [2] stays
// NOT_DEFINED. Asked for fewer than are there, it takes the last ones, which is why
// executeMysqlRule pops the later arguments before it asks for the connection.
std::vector<var_types> CallRuleState::popTypes(int32_t howMany)
{
    std::vector<var_types> types(static_cast<size_t>(std::max(howMany, 0)), NOT_DEFINED);
    // Only the call's own arguments: a rule that asks for more than were given (after a wrong count) gets
    // NOT_DEFINED for the missing ones, at the end, and leaves the enclosing expression's types alone.
    const size_t own = static_cast<size_t>(std::max(compilerState.typeSp - call.typeBase, 0));
    for (size_t k = std::min(types.size(), own); k-- > 0;) types[k] = popType();
    // Kept for resultOfArgument and resultOfNumberArgument, so a hook that pops in several steps
    // leaves the front of its last popTypes here.
    if (!types.empty()) firstType = types.front();
    return types;
}

void CallRuleState::takeIntLiteral(std::vector<var_types>& types, size_t k)
{
    // The instruction of a row that emits before it pops is written already: nothing can go before it.
    if (row.flags & emitBeforePop) return;
    // Number of arguments compiled after this one: for 3 arguments, the first has depth 2 and the
    // last depth 0.
    const int32_t depth = static_cast<int32_t>(types.size() - 1 - k);
    // The conversion is tried for each k; only the first argument also updates firstType, so that
    // a result type taken from it follows the conversion.
    if (::takeIntLiteral(types[k], static_cast<int32_t>(k) + 1, depth) && k == 0) firstType = INTEGER;
}

std::string wrongTypeMessage(int form, const std::string& name, const std::vector<var_types>& types)
{
    const std::string quoted = "'" + name + "'";
    // Forms 1, 2, 5 and 6 name one type only, so eachFailing passes just the failing one; forms 3
    // and 4 list them all.
    const std::string one = types.empty() ? std::string() : typeName(types.front());
    switch (form) {
    case 1: return quoted + " with wrong datatype, " + one;
    case 2: return quoted + " with wrong datatype: " + one;
    case 3: return quoted + " with wrong datatypes: " + joinedTypeNames(types);
    case 4: return quoted + " with wrong datatypes, " + joinedTypeNames(types);
    case 5: return quoted + " with wrong datatype, should be JSON: " + one;
    default: return quoted + " with wrong datatype, shoild be int or float: " + one;
    }
}

const BuiltinCallRow* findBuiltinCallRow(std::string_view name)
{
    const auto& index = callIndex();
    auto found = index.find(name);
    return found == index.end() ? nullptr : found->second;
}

void applyBuiltinCallRow(const BuiltinCallRow& row, BuiltinCall& call)
{
    if (row.refusal) {
        reportCompileError(call.callToken, row.refusal, 0);
        return;
    }
    // The hook or type check works on this state, not on the row. min_ with 3 arguments starts
    // with the operands (3, INTEGER), and minMaxRule then changes the second one, the result and
    // the comment. A null comment becomes an empty text, since a std::string can't be made from
    // null.
    CallRuleState state{row, call, withArgumentCount(row.instruction, call.argumentCount), row.result,
                        row.comment ? row.comment : ""};
    if (row.noArgumentMessage && call.argumentCount == 0) state.report(row.noArgumentMessage);
    if (row.count.check == CountCheck::exact)
        checkArgumentCount(call.callToken, call.name, row.count.minimum, call.argumentCount);
    else if (row.count.check == CountCheck::range)
        checkArgumentCountRange(call.callToken, call.name, row.count.minimum, row.count.maximum, call.argumentCount);

    // For these rows the instruction is written before the types are tested, so a hook could no
    // longer change it or the listing comment.
    const bool early = row.flags & emitBeforePop;
    if (early) {
        emitSpec(state.instruction);
        if (!state.comment.empty()) listingComment(state.comment);
    }
    // A hook replaces the whole type check, literal conversion included, and has to pop the types
    // it wants to test.
    if (row.hook) row.hook(state);
    else applyTypeCheck(state);
    // A rule that took fewer types than arguments were given (a wrong count) leaves none of them behind.
    while (compilerState.typeSp > call.typeBase) popType();

    // Can be settled only now, because firstType is set while the arguments are popped and
    // converted.
    if (state.result == resultOfArgument) state.result = state.firstType;
    // A mod whose first argument is not numeric goes on as INTEGER after its error.
    if (state.result == resultOfNumberArgument) state.result = isNumericType(state.firstType) ? state.firstType : INTEGER;
    // The enclosing expression goes on with the call's result, also after an error.
    pushType(static_cast<var_types>(state.result));
    // Comes after pushType, so the type stack is right even when no instruction is written.
    if (state.stop) return;
    if (!early) {
        emitSpec(state.instruction);
        if (!state.comment.empty()) listingComment(state.comment);
    }
}

// ---------------------------------------------------------------------------------------------------------
// Statements

namespace {

// The token kind keeps a string literal with the text "," from passing as a separator.
bool isComma(const Token& token) { return token.kind == TOK_OPERATOR && token.text == ","; }
bool isClosingParenthesis(const Token& token) { return token.kind != TOK_LITERAL && token.text == ")"; }

// One further argument; returns false when a required one is missing.
// The argument whose type becomes an operand of the instruction.
struct TypeOperand {
    var_types type = NOT_DEFINED;  // stays 0 when the argument is missing
    // Tells an argument left out from one with a wrong type; fits is false for both.
    bool written = false;
    bool fits = false;
};

bool compileDescriptorArgument(const std::string& name, const ArgumentDescriptor& argument, int32_t& count,
                               TypeOperand& typeOperand)
{
    const Token at = currentToken();
    if (isComma(at)) {
        // Starts with the comma as current token and ends on the token after the expression, which
        // the next descriptor or the test for ")" then looks at.
        compileExpression();
        var_types type = popType();
        if (asksInt(argument.accepts)) takeIntLiteral(type, 1, 0);
        // An argument of a wrong type counts as well: it was compiled, and the result is still
        // true because only a missing one makes the statement incomplete.
        count += 1;
        const bool fits = typeInSet(type, argument.accepts);
        if (!fits) {
            if (argument.ordinal)
                reportCompileError(at, std::string(argument.ordinal) + " argument to " + name +
                                           " did not evaluate to the expected type (" + argument.parameter + ")",
                                   0);
            else reportCompileError(at, argument.typeMessage, 0);
        }
        if (argument.typeOperand) typeOperand = {type, true, fits};
        return true;
    }
    // With an ordinal, the optional flag decides whether the argument may be missing; without one,
    // a null missingMessage means that it may.
    if (argument.ordinal) {
        if (argument.optional) return true;
        reportCompileError(at, std::string("Missing ") + argument.ordinal + " parameter (" + argument.parameter +
                                   ") in " + name,
                           0);
        return false;
    }
    if (!argument.missingMessage) return true;
    reportCompileError(at, argument.missingMessage, 0);
    return false;
}

void compileDescriptorStatement(const BuiltinStatementRow& row, const Token& statementToken)
{
    const TokenText& name = statementToken.text;
    const Token opening = nextToken();  // the "(", not checked
    compileExpression();
    var_types firstType = popType();
    if (asksInt(row.firstAccepts)) takeIntLiteral(firstType, 1, 0);
    if (!typeInSet(firstType, row.firstAccepts) && row.firstMessage) reportCompileError(opening, row.firstMessage, 0);

    // The first argument is compiled already; two more after commas make 3.
    int32_t count = 1;
    TypeOperand typeOperand;
    bool complete = true;
    // Goes on after a missing argument, so every further required one that is missing gets its own
    // report.
    for (const ArgumentDescriptor& argument : row.arguments)
        if (argument.used() && !compileDescriptorArgument(name, argument, count, typeOperand)) complete = false;

    // With parenOnlyWhenComplete, a missing argument does not bring a second error about the
    // parenthesis.
    const bool testEnd = row.missingEndMessage && (complete || !(row.flags & parenOnlyWhenComplete));
    if (testEnd && !isClosingParenthesis(currentToken())) reportCompileError(currentToken(), row.missingEndMessage, 0);

    // A type operand that is there only when written is 0 for a type the statement does not take.
    const bool optionalOperand = row.flags & typeOperandWhenWritten;
    // Without typeOperandWhenWritten, the type is passed on even when it did not fit.
    const var_types operandType = optionalOperand && !typeOperand.fits ? NOT_DEFINED : typeOperand.type;
    InstructionSpec instruction = withArgumentCount(row.instruction, count);
    for (int16_t& operand : instruction.operands)
        if (operand == operandArgumentType) operand = static_cast<int16_t>(operandType);
    // Drops the last operand, so in such a row the type operand must be the last one.
    if (optionalOperand && !typeOperand.written) instruction.operandCount -= 1;
    emitSpec(instruction);
    if (row.dropResult) emitInstruction(OP_POP, 1, 1);
    if (row.comment) listingComment(row.comment);
}

// close f; close (f); close_zip p; sql_close q; mysql_close c;
void compileHandleStatement(const BuiltinStatementRow& row, const Token& statementToken)
{
    // No "(" is read first, unlike in compileDescriptorStatement: parentheses are simply part of
    // the expression, so both spellings work.
    compileExpression();
    var_types type = popType();
    if (asksInt(row.firstAccepts)) takeIntLiteral(type, 1, 0);
    // The type name is added to the end of firstMessage, which is not tested for null here, so
    // every handle row needs one.
    if (!typeInSet(type, row.firstAccepts))
        reportCompileError(statementToken, row.firstMessage + typeName(type), 0);
    emitSpec(row.instruction);
    if (row.dropResult) emitInstruction(OP_POP, 1, 1);
    if (row.comment) listingComment(row.comment);
    skipStatement();
}

}  // namespace

const BuiltinStatementRow* findBuiltinStatementRow(std::string_view name)
{
    const auto& index = statementIndex();
    auto found = index.find(name);
    return found == index.end() ? nullptr : found->second;
}

void compileBuiltinStatementRow(const BuiltinStatementRow& row, const Token& statementToken)
{
    switch (row.form) {
    case StatementForm::argumentList: compileDescriptorStatement(row, statementToken); break;
    case StatementForm::handle: compileHandleStatement(row, statementToken); break;
    case StatementForm::refused:
        // Here firstMessage is the complete text, with no type name added, and no instruction is
        // written.
        reportCompileError(statementToken, row.firstMessage, 0);
        skipStatement();
        break;
    case StatementForm::custom: row.compile(statementToken); break;
    }
}
