#pragma once
// Built-in function calls inside expressions and built-in statements. The mechanism is fixed here; the
// built-ins themselves are rows of their families' tables (compiler/builtin_table.h), so that adding a
// built-in is adding a row.
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>

#include "compiler/lexer.h"

// One call inside an expression, after its arguments were compiled (their types are on the type stack, the
// last argument on top).
struct BuiltinCall {
    Token nameToken;
    std::string name;  // lower case
    Token callToken;   // where every message of the call is reported
    int32_t argumentCount = 0;
    // The type stack's top before the arguments: what lies at or below it belongs to the enclosing expression.
    int32_t typeBase = -1;
};

// compileFactor's door for a TOK_STDFUNCTION name: the argument list, then the rule of the name, or
// "Function not defined - misspelled ?" when the name has no rule.
void compileBuiltinCall(Token name);
// compileStatements' door for a statement beginning with a TOK_STDFUNCTION name; a name without a statement
// row is "Functions must be used in assignements: " + name.
void compileBuiltinStatement(const Token& statementToken);

// Reads a date/time text under a strftime-style format with the classic locale; fields the format does not
// name stay 0. Throws std::runtime_error("Invalid date/time format: " + text) when the text does not fit, or
// names a day past the end of its month.
std::tm parseDateTimeText(const std::string& text, const std::string& format);
