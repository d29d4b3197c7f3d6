/*
 * Compiles calls of built-in functions and built-in statements by finding their table rows, and
 * reads date texts by a format. For a call, the arguments are compiled first, which leaves their
 * types on the compiler's type stack; the row is then looked up by name and applied to the
 * collected call. A statement goes straight to its row, with no argument handled here. The date
 * reader uses none of this state and reports failure by an exception instead of a compile error.
 */
#include "compiler/builtin_calls.h"

#include <iomanip>
#include <locale>
#include <sstream>
#include <stdexcept>

#include "compiler/builtin_table.h"
#include "compiler/code_emitter.h"
#include "compiler/compiler.h"
#include "core/opcodes.h"

namespace {

constexpr int32_t maxBuiltinArguments = 41;

bool isLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// Months count from 0 as in std::tm, so 1 is February: 29 days in 2000, 28 in 1900. A month out of
// range gives 31 and never indexes the table.
int daysInMonth(int year, int month0)
{
    static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month0 < 0 || month0 > 11) return 31;
    if (month0 == 1 && isLeapYear(year)) return 29;
    return days[month0];
}

}  // namespace

void compileBuiltinCall(Token name)
{
    BuiltinCall call;
    call.nameToken = name;
    call.name = name.text;
    call.callToken = currentToken();
    if (peekToken().text == "(") call.callToken = nextToken();
    // Must be taken before the first argument is compiled, as each argument raises the top.
    call.typeBase = compilerState.typeSp;

    for (;;) {
        Token next = peekToken();
        if (next.kind == TOK_NONE) break;
        // Ends an empty list such as f(), and also a list whose last comma has nothing after it.
        // The kind is tested because a string literal may itself consist of a closing parenthesis.
        if (next.text == ")" && next.kind != TOK_LITERAL) {
            call.callToken = nextToken();
            break;
        }
        compileExpression();
        // Dates become texts at once, while the value is still on top of the stack; the next
        // argument would bury it.
        if (call.name == "format" && compilerState.typeSp >= 0) {
            var_types& top = compilerState.typeStack[compilerState.typeSp];
            {
                if (top == DATE) { top = STRING; emitInstruction(OP_D2A, 0); }
                else if (top == TIME) { top = STRING; emitInstruction(OP_T2A, 0); }
                else if (top == TIMESTAMP) { top = STRING; emitInstruction(OP_TS2A, 0); }
            }
        }
        Token at = currentToken();
        ++call.argumentCount;
        // An argument past the limit is compiled for its own errors only: its type is not kept.
        if (call.argumentCount > maxBuiltinArguments) popType();
        if (at.text == ")" && at.kind != TOK_LITERAL) break;  // the call token stays the "("
        if (at.text != ",") {
            reportCompileError(at, "'" + at.text + "' Wrong termination of calculation in parameter list", 0);
            break;
        }
        // The arguments past the limit are still compiled, so that the call ends at its closing parenthesis.
        const Token& after = peekToken();
        // Equality makes the message appear once: a call with 45 arguments reports at the 41st and
        // stays silent for the other four.
        if (call.argumentCount == maxBuiltinArguments && !(after.text == ")" && after.kind != TOK_LITERAL))
            reportCompileError(at, "'" + call.name + "' Too many parameters: at most " +
                                       std::to_string(maxBuiltinArguments) + " are allowed",
                               0);
    }

    // Looked up only after the arguments, so errors inside them are reported even for an unknown
    // name.
    const BuiltinCallRow* row = findBuiltinCallRow(call.name);
    if (!row) {
        reportCompileError(call.callToken, "Function not defined - misspelled ?", 0);
        return;
    }
    applyBuiltinCallRow(*row, call);
}

void compileBuiltinStatement(const Token& statementToken)
{
    const BuiltinStatementRow* row = findBuiltinStatementRow(statementToken.text);
    if (!row) {
        reportCompileError(statementToken, "Functions must be used in assignements: " + statementToken.text, 0);
        return;
    }
    compileBuiltinStatementRow(*row, statementToken);
}

std::tm parseDateTimeText(const std::string& text, const std::string& format)
{
    std::tm fields{};
    std::istringstream input(text);
    // Month and day names are thus read alike whatever the global locale is.
    input.imbue(std::locale::classic());
    input >> std::get_time(&fields, format.c_str());
    if (input.fail()) throw std::runtime_error("Invalid date/time format: " + text);
    // get_time accepts day 30 in any month, so the month's length is checked here: 2023-02-30
    // under %Y-%m-%d gives month 1 of 2023, which has 28 days, and throws. Without %d the day may
    // have stayed 0, which this test would refuse.
    if (format.find("%d") != std::string::npos &&
        (fields.tm_mday < 1 || fields.tm_mday > daysInMonth(fields.tm_year + 1900, fields.tm_mon)))
        throw std::runtime_error("Invalid date/time format: " + text);
    return fields;
}
