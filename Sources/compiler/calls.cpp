// Calls of functions of this package (a direct CALL) and of used packages (through the link table).
#include "compiler/code_emitter.h"
#include "compiler/compiler.h"
#include "core/loaded_package.h"
#include "core/opcodes.h"

namespace {

// Checked after each compiled argument, so an endless list ends after the 101st even when a comma
// follows.
constexpr int32_t maxCallArguments = 101;

// Compiles the argument list after the name; returns the number of arguments compiled.
int32_t compileCallArguments()
{
    // Works by peeking before it moves: the current token is still the name on entry, and for a
    // regular list it is the closing ")" on return. For "f(a, b)" the loop runs twice and stops on
    // ")" with count 2.
    int32_t count = 0;
    if (peekToken().text == "(") nextToken();
    Token next = peekToken();
    // The kind is compared as well as the text, because a string literal can have ")" as its text
    // and is then an argument.
    if (next.text == ")" && next.kind != TOK_LITERAL) {
        nextToken();
        return 0;
    }
    while (peekToken().kind != TOK_NONE) {
        compileExpression();
        ++count;
        Token at = currentToken();
        if (at.text == ")" && at.kind != TOK_LITERAL) break;
        if (at.text != "," || at.kind == TOK_LITERAL) {
            // The expression before the bad token has been compiled and counted, so the caller
            // still pops its type.
            reportCompileError(at, "'" + at.text + "' Wrong termination of calculation in parameter list", 0);
            break;
        }
        if (count >= maxCallArguments) break;
    }
    return count;
}

// Runs after the argument types are popped and settles what the call leaves: a type when the
// caller needs the value, an emitted pop when it does not, and nothing for a procedure called as a
// statement.
void applyCallResult(const Token& name, bool hasReturnValue, var_types returnType, int valueRequired)
{
    if (hasReturnValue && valueRequired) {
        pushType(returnType);
        if (returnType == NOT_DEFINED)
            reportCompileError(name,
                               "Call to " + name.text +
                                   ", but it has no return type referenced, should be predeclared using <type> function "
                                   "name in that function, alternatively the return statement makes the return type get "
                                   "value from return expression - probably missing return statement or return without "
                                   "value",
                               0);
    } else if (hasReturnValue) {
        // No type was pushed for this unwanted value, so only the emitted code has to drop it; the
        // type stack is already right.
        emitInstruction(OP_POP, 1, 1);
    } else if (valueRequired) {
        reportCompileError(name,
                           "Call to " + name.text +
                               ", but this function does not return any value - it can only be called as a procedure, "
                               "not in a calculation...",
                           0);
        pushType(NOT_DEFINED);  // the calculation around the call still finds an operand
    }
}

void checkCallCount(const Token& name, int32_t count, int32_t parCount)
{
    if (count != parCount)
        reportCompileError(name, "'" + name.text + "' Wrong number of parameters, is " + std::to_string(count) +
                                     ", should be: " + std::to_string(parCount),
                           0);
}

}  // namespace

// Arguments are compiled first so that their code precedes the CALL. The operand and the pops use
// the number of arguments found, not the number declared, which keeps the type stack balanced
// after a wrong-count error.
void compileLocalCall(const Token& name, const label& callee, int valueRequired)
{
    const int32_t count = compileCallArguments();
    checkCallCount(name, count, callee.par_count);
    emitInstruction(OP_CALL, 2, callee.entry_point, count);
    if (listingLevel() != 0)
        listingComment("CALL " + name.text + " (" + std::to_string(count) + " parameters)");
    for (int32_t k = 0; k < count; ++k) popType();
    applyCallResult(name, callee.has_return_value, callee.return_type, valueRequired);
}

bool resolveExternalCall(const Token& name, int valueRequired)
{
    CompilerState& s = compilerState;
    // The order of usedPackages decides between packages that have a function of the same name. If
    // one lacks it, the search goes on with the next used package.
    for (const std::string& used : s.usedPackages) {
        for (size_t p = 0; p < loadedPackages.size(); ++p) {
            const LoadedPackage& package = loadedPackages[p];
            if (package.name != used) continue;
            for (size_t f = 0; f < package.functions.size(); ++f) {
                const label& callee = package.functions[f];
                if (callee.name != name.text) continue;
                int32_t linkIndex = -1;
                // An entry already made under this function name is reused, so two calls of one
                // function share one link.
                for (size_t k = 0; k < s.links.size(); ++k)
                    if (s.links[k].FunctionName == name.text) {
                        linkIndex = static_cast<int32_t>(k);
                        break;
                    }
                if (linkIndex < 0) {
                    // The callee's signature is copied into the link, because compileExternalCall
                    // checks and types the call from the link alone.
                    linktable link;
                    link.FunctionName = name.text;
                    link.inPackage = package.name;
                    link.labelIndex = static_cast<int32_t>(f);
                    link.PackageIndex = static_cast<int32_t>(p);
                    link.par_count = callee.par_count;
                    link.return_type = callee.return_type;
                    link.parameter_types = callee.parameter_types;
                    link.has_return_value = callee.has_return_value;
                    s.links.push_back(link);
                    linkIndex = static_cast<int32_t>(s.links.size() - 1);
                }
                compileExternalCall(name, linkIndex, valueRequired);
                return true;
            }
            break;  // the first installed package of that name decides
        }
    }
    // No token has been consumed and no code emitted here, so the caller is free to treat the name
    // as something else.
    return false;
}

// linkIndex must be a valid position in links. It stays valid while nested calls are compiled,
// since resolveExternalCall only appends entries.
void compileExternalCall(const Token& name, int32_t linkIndex, int valueRequired)
{
    const int32_t count = compileCallArguments();
    // Copied: compiling the arguments may add link entries.
    const linktable link = compilerState.links[static_cast<size_t>(linkIndex)];
    checkCallCount(name, count, link.par_count);
    // Same opcode as a local call, but with three operands instead of two: 0, the link index and
    // the argument count.
    emitInstruction(OP_CALL, 3, 0, linkIndex, count);
    if (listingLevel() != 0)
        listingComment("CALL-Ext " + name.text + " (" + std::to_string(count) + " parameters) - In package: " +
                       link.inPackage);
    for (int32_t k = 0; k < count; ++k) popType();
    applyCallResult(name, link.has_return_value, link.return_type, valueRequired);
}
