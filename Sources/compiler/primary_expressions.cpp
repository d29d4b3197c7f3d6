// Operands: literals, constants, variables with indexes and paths, FileMaker references, calls, converters,
// built-in calls and the special forms that take a variable instead of a value.
#include <string_view>
#include <stdexcept>

#include "common/shared_time.h"
#include "compiler/builtin_calls.h"
#include "compiler/code_emitter.h"
#include "compiler/compiler.h"
#include "core/numeric_text.h"
#include "core/opcodes.h"
#include "core/vocabulary.h"

namespace {

bool isCompositeType(var_types type) { return type == ARRAY || type == XML || type == JSON || type == JSONref || type == XMLref; }
bool isJsonLike(var_types type) { return type == JSON || type == JSONref; }
bool isXmlLike(var_types type) { return type == XML || type == XMLref; }

}  // namespace

// Sorts a number's text into a class and stores the class in the token, so the text need not be
// parsed again for that token. The class settles both the pushed type and the load instruction in
// compileNumber.
void readNumberToken(Token& t)
{
    compilerState.numberTextsRead += 1;
    int64_t value = 0;
    // Both tests must hold: whole-number text that parseIntegerText cannot turn into a 64-bit
    // value falls through to NUMBER_DOUBLE instead of being cut.
    if (numberTextType(t.text) == LONG && parseIntegerText(t.text, value)) {
        if (integerLiteralType(value) == INTEGER) {
            t.numberClass = NUMBER_INTEGER;
            // The value is kept in the token for this class alone. The other classes are loaded
            // from their text through the literal table, so numberValue is not set for them.
            t.numberValue = static_cast<int16_t>(value);
        } else {
            // 3000000000 is above INT32_MAX (2147483647) and becomes NUMBER_LONG, while 2000000000
            // stays within it. Both compile to type LONG; the split decides whether compileNumber
            // marks the literal.
            t.numberClass = value >= INT32_MIN && value <= INT32_MAX ? NUMBER_LONG_INT32 : NUMBER_LONG;
        }
    } else {
        t.numberClass = NUMBER_DOUBLE;
    }
}

namespace {

// Takes the token by value because an unread number is classified here on demand; the class lands
// in this copy and the caller's token stays as it was.
void compileNumber(Token t)
{
    if (t.numberClass == NUMBER_UNREAD) readNumberToken(t);
    switch (t.numberClass) {
    case NUMBER_INTEGER:
        pushType(INTEGER);
        // The second argument of emitInstruction is the number of operands that follow. A small
        // integer travels inside the instruction; the cases below pass an index into the literal
        // table.
        emitInstruction(OP_LDINT, 1, t.numberValue);
        break;
    case NUMBER_LONG_INT32:
    case NUMBER_LONG:
        pushType(LONG);
        // The mark belongs to the entry just pushed, so it has to follow pushType. applyNegation
        // reads it back and carries it over to the negated value.
        if (t.numberClass == NUMBER_LONG_INT32) markIntLiteral();
        emitInstruction(OP_LDNUM, 1, static_cast<int32_t>(numberLiteralIndex(t.text)));
        break;
    default:
        pushType(DOUBLE);
        emitInstruction(OP_LDNUM, 1, static_cast<int32_t>(numberLiteralIndex(t.text)));
        break;
    }
    listingComment(t.text);
}

// Resolves a name in a fixed order: function, local, global, external call. The first hit wins, so
// a local hides a global of the same name, and a function name hides both.
void compileIdentifier(const Token& t)
{
    CompilerState& s = compilerState;
    const TokenText& name = t.text;
    if (int32_t function = findLabel(name); function >= 0) {
        label callee = s.labels[static_cast<size_t>(function)];
        // The last argument is 1 here, where the result is used as an operand;
        // compileCallStatement passes 0 for a call written as a statement.
        compileLocalCall(t, callee, 1);
        return;
    }
    if (int32_t index = findLocal(name); index >= 0) {
        // A copy, so the type tests after the index expression do not depend on s.locals staying
        // in place while that expression is compiled.
        const variable local = s.locals[static_cast<size_t>(index)];
        checkDeclaredBeforeUse(index, name, t);
        if (peekToken().text == "[") {
            if (!isCompositeType(local._type))
                reportCompileError(t, "Cannot use array index on non-composite-type type identifier", 0);
            nextToken();
            compileExpression();
            // compileExpression has already stepped onto the token that ended the index, so the
            // closer is the current token and must not be fetched with nextToken.
            Token closer = currentToken();
            if (closer.text != "]")
                reportCompileError(closer,
                                   "Composite type index calculation terminated with different parenhesis type than "
                                   "started: " + closer.text,
                                   0);
            // The index value is on the machine's stack by now, put there by the expression; the
            // operand names only the local's slot.
            emitInstruction(OP_LDARRVAL, 1, index);
            listingComment(name);
            // Swaps the index type for the element type. An array gives its declared element type,
            // while an element of a JSON or XML variable keeps the type of the variable: v[path]
            // on a JSONref is a JSONref.
            popType();
            pushType(local._type == ARRAY ? local.array_type : local._type);
            return;
        }
        pushType(local._type);
        emitInstruction(OP_LDVARL, 1, index);
        listingComment(name);
        return;
    }
    if (int32_t index = findGlobal(name); index >= 0) {
        pushType(s.globals[static_cast<size_t>(index)]._type);
        emitInstruction(OP_LDVARG, 1, index);
        listingComment(name);
        return;
    }
    if (resolveExternalCall(t, 1)) {
        listingComment(name);
        return;
    }
    // No instruction is emitted for an unknown name, but INTEGER is pushed so that the surrounding
    // operator still finds an operand type and compiling can go on to report further errors.
    reportCompileError(t, "Undeclared identifier " + name, 0);
    pushType(INTEGER);
}

// Looks a named constant up in the vocabulary tables first and then among the fixed names. The
// table that holds the name sets the type: DOUBLE for numberConstants, INTEGER for optionCodes,
// STRING for borderStyleNames, BOOL for platformSelectors.
void compileConstant(const Token& t)
{
    const TokenText& name = t.text;
    auto comment = [&](const std::string& value) {
        // The joined text is built only when a listing is wanted, which spares the string work in
        // a normal compile.
        if (listingLevel() != 0) listingComment(name + "==>" + value);
    };
    if (auto found = numberConstants.find(name); found != numberConstants.end()) {
        pushType(DOUBLE);
        emitInstruction(OP_LDNUM, 1, static_cast<int32_t>(numberLiteralIndex(found->second)));
        comment(found->second);
    } else if (auto code = optionCodes.find(name); code != optionCodes.end()) {
        pushType(INTEGER);
        // The code is stored as text, so it goes through the number literal table although the
        // pushed type is INTEGER.
        emitInstruction(OP_LDNUM, 1, static_cast<int32_t>(numberLiteralIndex(code->second)));
        comment(code->second);
    } else if (auto style = borderStyleNames.find(name); style != borderStyleNames.end()) {
        pushType(STRING);
        emitInstruction(OP_LDSTR, 1, static_cast<int32_t>(stringLiteralIndex(style->second)));
        comment(style->second);
    } else if (name == "true" || name == "false") {
        pushType(BOOL);
        // Booleans use the two-operand form of OP_LDINT, with 1 as the second operand; integer
        // literals use the form with one operand.
        emitInstruction(OP_LDINT, 2, name == "true" ? 1 : 0, 1);
    } else if (name == "last_error") {
        pushType(STRING);
        emitInstruction(OP_LASTERROR, 0);
    } else if (name == "http_status_code") {
        pushType(INTEGER);
        emitInstruction(OP_HTTPSTATUS, 0);
    } else if (name == "http_headers") {
        pushType(STRING);
        emitInstruction(OP_HTTPHEADERS, 0);
    } else if (name == "appversion" || name == "pluginversion") {
        pushType(STRING);
        // Both version names share one opcode, and the first operand selects which is meant. The
        // platform tests below use the same opcode with a selector from their table, but push
        // BOOL.
        emitInstruction(OP_FILEINFO, 2, name == "appversion" ? 304 : 305, 0);
    } else if (auto selector = platformSelectors.find(name); selector != platformSelectors.end()) {
        pushType(BOOL);
        emitInstruction(OP_FILEINFO, 2, selector->second, 0);
    } else {
        reportCompileError(t, "ERROR: Constant not found: " + name, 0);
        pushType(NOT_DEFINED);
    }
}

// Ties a literal's layout to the format that parses it and to the type it yields. A new form needs
// all three to agree, because the format is applied only to text that has passed the shape.
struct DateTimeForm {
    const char* shape;  // "9" stands for one ASCII digit, every other byte for itself
    const char* format;
    var_types type;
};

// The shapes are 10, 8 and 19 characters long, so a text can match one of them at most and their
// order does not matter.
const DateTimeForm dateTimeForms[] = {
    {"9999-99-99", "%Y-%m-%d", DATE},
    {"99:99:99", "%H:%M:%S", TIME},
    {"9999-99-99T99:99:99", "%Y-%m-%dT%H:%M:%S", TIMESTAMP},
};

// Checks layout and not ranges: "12:30:45" and "99:99:99" both match the time shape, and "1:30:45"
// fails on its length alone. Comparing the sizes first also keeps shape[k] within bounds.
bool matchesShape(const std::string& text, std::string_view shape)
{
    if (text.size() != shape.size()) return false;
    for (size_t k = 0; k < text.size(); ++k) {
        if (shape[k] == '9' ? (text[k] < '0' || text[k] > '9') : text[k] != shape[k]) return false;
    }
    return true;
}

// Turns a literal such as !2024-01-31! into a count of seconds plus a type. After an error it
// still pushes one type and emits one load, with the value 0, so the expression around it stays
// balanced.
void compileDateLiteral(const Token& t)
{
    const TokenText& text = t.text;
    int64_t value = 0;
    var_types type = NOT_DEFINED;
    // The length test covers a lone "!", which is its own first and last character; without it,
    // size() - 2 would wrap around in the substr below.
    if (text.size() < 2 || text.front() != '!' || text.back() != '!') {
        reportCompileError(t, "Invalid date/time literal format: " + text, 0);
    } else {
        // For !12:30:45!, ten characters in all, this takes the eight between the marks, which is
        // the length of the time shape.
        const std::string inner(text.substr(1, text.size() - 2));
        const DateTimeForm* form = nullptr;
        for (const DateTimeForm& candidate : dateTimeForms)
            if (matchesShape(inner, candidate.shape)) {
                form = &candidate;
                break;
            }
        if (!form) {
            reportCompileError(t, "Unrecognized date/time format: " + inner, 0);
        } else {
            type = form->type;
            try {
                std::tm fields = parseDateTimeText(inner, form->format);
                // A time has no date of its own, so it is placed on 1 January 1970. tm_year counts
                // from 1900 and tm_mon from 0, hence 70 and 0.
                if (type == TIME) {
                    fields.tm_year = 70;
                    fields.tm_mon = 0;
                    fields.tm_mday = 1;
                }
                value = timeFieldsToSeconds(fields);
            } catch (const std::exception& e) {
                reportCompileError(t, std::string("Error parsing date/time literal: ") + e.what(), 0);
                value = 0;
            }
        }
    }
    pushType(type);
    // The seconds are 64 bits wide and the operand is an int32_t, so the value goes into the
    // literal table as text and its index is passed, followed by the type.
    emitInstruction(OP_LDDATETIME, 2, static_cast<int32_t>(numberLiteralIndex(std::to_string(value))), type);
    listingComment(text);
}

// The values index the texts table in compileVariableForm, so the order here and the rows there
// must change together.
enum VariableForm { FORM_SIZEOF, FORM_LIST_KEYS, FORM_FINDELEMENT, FORM_HAS_XMLATTRIBUTES, FORM_XMLATTRIBUTES };

struct VariableFormText {
    const char* notIdentifier;
    const char* missingCloser;  // for a local (and a global unless listed below)
};

// The built-ins that take a variable (and an optional path) rather than a value.
void compileVariableForm(VariableForm form)
{
    static const VariableFormText texts[] = {
        {"Expected identifier after sizeof ( x ) function", "Invalid termination of JSON path calculation"},
        {"Expected identifier after sizeof ( x ) function", "Invalid termination of JSON path calculation"},
        {"Expected identifier after FindElement ( x ) function", "Invalid termination of JSON/XML path calculation"},
        {"Expected identifier after has_XMLattributes ( x ) function", "Invalid termination of XML path calculation"},
        {"Expected identifier after XMLattributes ( x ) function", "Invalid termination of XML path calculation"},
    };
    CompilerState& s = compilerState;
    const VariableFormText& text = texts[form];
    if (peekToken().text == "(") nextToken();
    // The variable's own token is read instead of compiling an expression, since these forms need
    // to know which variable is meant and would lose that once its value was loaded.
    const Token argument = nextToken();
    // Each way out of the function ends here, so one result type is pushed and one further token
    // consumed whether or not an error was reported.
    auto finish = [&](var_types result) {
        pushType(result);
        nextToken();  // the closing parenthesis
    };
    // This is also the normal result type of four of the forms. FindElement alone replaces it
    // further down, when the variable turns out to be XML.
    var_types fallbackResult = form == FORM_SIZEOF ? INTEGER : form == FORM_LIST_KEYS ? STRING
                               : form == FORM_FINDELEMENT ? JSONref : form == FORM_HAS_XMLATTRIBUTES ? BOOL : XML;
    if (argument.kind != TOK_IDENTIFIER) {
        reportCompileError(argument, text.notIdentifier, 0);
        finish(fallbackResult);
        return;
    }
    const TokenText& name = argument.text;
    int32_t index = findLocal(name);
    bool isLocal = index >= 0;
    var_types type = NOT_DEFINED;
    if (isLocal) {
        checkDeclaredBeforeUse(index, name, argument);
        type = s.locals[static_cast<size_t>(index)]._type;
    } else {
        index = findGlobal(name);
        if (index < 0) {
            reportCompileError(argument, "Identifier not declared: " + name, 0);
            finish(fallbackResult);
            return;
        }
        type = s.globals[static_cast<size_t>(index)]._type;
    }
    // A single operand carries both scope and slot: a local keeps its index and a global gets the
    // complement. Global 0 becomes -1 and global 3 becomes -4, so a negative operand means a
    // global and ~ restores its index.
    const int32_t variableOperand = isLocal ? index : ~index;

    // A wrong variable type is reported without leaving the function, so a path after a JSON or
    // XML variable is still parsed and its own errors show up in the same run.
    switch (form) {
    case FORM_SIZEOF:
        if (!isCompositeType(type)) reportCompileError(argument, "Sizeof is applicable to complex types only: " + name, 0);
        break;
    case FORM_LIST_KEYS:
        if (!isCompositeType(type))
            reportCompileError(argument, (isLocal ? "Sizeof is applicable to complex types only: "
                                                  : "key_list is applicable to complex types only: ") + name, 0);
        break;
    case FORM_FINDELEMENT:
        if (type == ARRAY) reportCompileError(argument, "FindElement works on JSON and XML objects only", 0);
        else if (!isJsonLike(type) && !isXmlLike(type))
            reportCompileError(argument, "FindElement is applicable to JSON/XML types only: " + name, 0);
        break;
    case FORM_HAS_XMLATTRIBUTES:
    case FORM_XMLATTRIBUTES: {
        bool hasForm = form == FORM_HAS_XMLATTRIBUTES;
        if (type == ARRAY || isJsonLike(type))
            reportCompileError(argument, hasForm ? "has_XMLattributes works on XML objects only"
                                                 : "XMLattributes works on XML objects only", 0);
        else if (!isXmlLike(type))
            reportCompileError(argument, (hasForm ? "has_XMLattributes is applicable to XML types only: "
                                                  : "XMLattributes is applicable to XML types only: ") + name, 0);
        break;
    }
    }

    bool hasPath = false;
    if (peekToken().text == "[" && (isJsonLike(type) || isXmlLike(type))) {
        nextToken();
        // An empty path is caught before compileExpression, which would otherwise be handed "]" as
        // its first operand.
        if (peekToken().text == "]") {
            reportCompileError(nextToken(), "Syntax error []", 0);
            finish(fallbackResult);
            return;
        }
        compileExpression();
        Token closer = currentToken();
        if (closer.text != "]") {
            const char* message = text.missingCloser;
            if (form == FORM_LIST_KEYS && !isLocal) message = "Invalid termination of JSON/XML path calculation";
            reportCompileError(closer, message, 0);
        }
        // Only the compile-time type goes away. The path value stays on the machine's stack for
        // the instruction emitted below.
        popType();
        hasPath = true;
    }

    var_types result = fallbackResult;
    switch (form) {
    case FORM_SIZEOF:
        // Here the opcode tells local from global, so the plain index is used and not the
        // complement. A second operand of 1 says that a path value is on the stack.
        if (hasPath) emitInstruction(isLocal ? OP_SIZEOFL : OP_SIZEOFG, 2, index, 1);
        else emitInstruction(isLocal ? OP_SIZEOFL : OP_SIZEOFG, 1, index);
        break;
    case FORM_LIST_KEYS:
        if (hasPath) emitInstruction(OP_LISTKEYS, 2, variableOperand, 1);
        else emitInstruction(OP_LISTKEYS, 1, variableOperand);
        break;
    case FORM_FINDELEMENT:
        // The path is what FindElement searches by, so its absence is an error; the instruction is
        // emitted all the same to keep the rest of the compile in step.
        if (!hasPath) reportCompileError(argument, "Must have a path ref in FindElement; like \"var[<path>]\"", 0);
        emitInstruction(OP_FINDELEMENT, 2, variableOperand, 1);
        result = isXmlLike(type) ? XMLref : JSONref;
        break;
    case FORM_HAS_XMLATTRIBUTES:
        // Unlike sizeof and list_keys, the XML attribute forms send the path flag each time, as 0
        // or 1.
        emitInstruction(OP_HASXMLATTR, 2, variableOperand, hasPath ? 1 : 0);
        break;
    case FORM_XMLATTRIBUTES:
        emitInstruction(OP_GETXMLATTR, 2, variableOperand, hasPath ? 1 : 0);
        break;
    }
    listingComment(name);
    finish(result);
}

// container_getdata ( local [, name] ) and container_getfilename ( local ).
void compileContainerQuery(bool getData)
{
    CompilerState& s = compilerState;
    const char* displayName = getData ? "container_getdata" : "Container_GetFileName";
    Token argument = nextToken();
    // When "(" is missing, the token just read is taken as the argument itself, so a forgotten
    // parenthesis does not also produce an undeclared identifier error.
    if (argument.text != "(") reportCompileError(argument, std::string(displayName) + " expected (': " + argument.text, 0);
    else argument = nextToken();
    // Only locals are searched, so a global container is reported as not declared.
    const int32_t index = findLocal(argument.text);
    if (index < 0) {
        reportCompileError(argument, "Identifier not declared: " + argument.text, 0);
        pushType(STRING);
        return;
    }
    const TokenText& name = argument.text;
    if (s.locals[static_cast<size_t>(index)]._type != CONTAINER)
        reportCompileError(argument, "First parameter must be a container " + name, 0);
    checkDeclaredBeforeUse(index, name, argument);
    bool hasName = false;
    // Both branches end with the closing parenthesis as the current token: the name expression
    // stops on it, and without a name it is fetched explicitly.
    if (getData && peekToken().text == ",") {
        nextToken();
        compileExpression();
        if (popType() != STRING)
            reportCompileError(currentToken(), "Type of second parameter must be string " + currentToken().text, 0);
        hasName = true;
    } else {
        nextToken();
    }
    Token closer = currentToken();
    if (closer.text != ")")
        reportCompileError(closer, std::string(getData ? "Parameter list for Container_GetData not terminated: "
                                                       : "Parameter list for Container_GetFileName not terminated: ") +
                                       closer.text,
                           0);
    if (getData) {
        // The second operand tells the machine whether a name value is waiting on its stack.
        emitInstruction(OP_CONTAINER_GETDATA, 2, index, hasName ? 1 : 0);
        if (listingLevel() != 0) listingComment("Container get data: " + name);
    } else {
        emitInstruction(OP_CONTAINER_GETFILENAME, 1, index);
        if (listingLevel() != 0) listingComment("Container_GetFileName: " + name);
    }
    pushType(STRING);
}

// Accepts a FileMaker reference or an expression starting with a string or an identifier, leaves
// the reference text on the machine's stack and lets OP_GETCONTAINER turn it into a container.
void compileGetContainer()
{
    CompilerState& s = compilerState;
    Token argument = nextToken();
    if (argument.text != "(") reportCompileError(argument, "GetContainer expected (': " + argument.text, 0);
    else argument = nextToken();
    if (argument.kind == TOK_FILEMAKER) {
        // The reference is loaded as text with no OP_EVAL after it, unlike in compileFactor: the
        // container is fetched by its name and not by an evaluated value.
        emitInstruction(OP_LDSTR, 1, static_cast<int32_t>(stringLiteralIndex(argument.text)));
        nextToken();
    } else if (argument.kind == TOK_LITERAL || argument.kind == TOK_IDENTIFIER) {
        // The token had to be read to learn its kind. Moving the cursor back lets
        // compileExpression see it again; otherwise "a" in "a" + x would be lost.
        s.cursor -= 1;  // the expression starts at the argument
        compileExpression();
        popType();
    } else {
        reportCompileError(argument, "GetContainer unexpected: " + argument.text, 0);
    }
    if (listingLevel() != 0) listingComment("\"" + argument.text + "\" - GetContainer");
    emitInstruction(OP_GETCONTAINER, 0);
    pushType(CONTAINER);
}

// Sends the names that need special argument handling to their own compilers before the general
// built-in call. xmlattributes is not among them because it arrives as a reserved word, straight
// from compileFactor.
void compileStandardFunction(const Token& t)
{
    const TokenText& name = t.text;
    if (name == "sizeof") compileVariableForm(FORM_SIZEOF);
    else if (name == "list_keys") compileVariableForm(FORM_LIST_KEYS);
    else if (name == "findelement") compileVariableForm(FORM_FINDELEMENT);
    else if (name == "has_xmlattributes") compileVariableForm(FORM_HAS_XMLATTRIBUTES);
    else if (name == "container_getdata") compileContainerQuery(true);
    else if (name == "container_getfilename") compileContainerQuery(false);
    else if (name == "getcontainer") compileGetContainer();
    else if (name == "jsonarray") compileTypeConverter(t);
    else compileBuiltinCall(t);
}

// Handles the token kinds that compileFactor has no case for. bracketPairs gives the closer that
// belongs to each opener; a token that is no opener is reported as unknown.
void compileBracketOrUnknown(const Token& t)
{
    auto pair = t.kind != TOK_LITERAL ? bracketPairs.find(t.text) : bracketPairs.end();
    if (pair == bracketPairs.end()) {
        reportCompileError(t, "Error: Not identified token: " + t.text, 0);
        pushType(NOT_DEFINED);  // keeps the operators around it balanced
        return;
    }
    compileExpression();
    // A condition inside the brackets may be followed by an inline if. The kind test keeps a
    // string literal "?" from being taken for the operator.
    if (currentToken().text == "?" && currentToken().kind != TOK_LITERAL) {
        compileInlineIf();
        popType();
    }
    Token closer = currentToken();
    if (closer.text != pair->second)
        reportCompileError(closer, "Expression not terminated with same type of parenthesis as started: " + closer.text,
                           0);
}

// Runs after the operand's code has been emitted and lets the type choose the operation: BOOL is
// inverted, a number is multiplied by -1. The operand's type stays on the type stack as the type
// of the result.
void applyNegation(const Token& operand)
{
    var_types type = popType();
    // The mark is asked for after popType because it describes the popped entry, and it must be
    // set again because pushType makes a new one. 2147483647 keeps its mark when negated;
    // 2147483648 was never marked, as it does not fit in 32 bits.
    const bool intLiteral = poppedIntLiteral(1);
    pushType(type);
    if (intLiteral) markIntLiteral();  // minus a literal that fits in 32 bits still fits
    if (type == BOOL) {
        emitInstruction(OP_INVERSE, 0);
        listingComment("INVERSE");
    } else if (isNumericType(type)) {
        emitInstruction(OP_LDNUM, 1, static_cast<int32_t>(numberLiteralIndex("-1")));
        listingComment("-1");
        // INTEGER is the type of the -1 just loaded. It never enters the type stack, since the
        // multiplication consumes it at once.
        emitInstruction(typedArithmeticOpcode(OP_MUL_II, type, INTEGER), 0);
    } else {
        reportCompileError(operand, "cannot negate a non-numeric type: " + operand.text, 0);
    }
}

}  // namespace

// Returns false when there is no operand to read, with nothing pushed or emitted; true means that
// an operand was handled, possibly with errors reported.
bool compileFactor()
{
    Token t = nextToken();
    bool negate = false;
    // One sign is taken at most. A second operator token goes on to compileBracketOrUnknown as if
    // it were the operand.
    if (t.kind == TOK_OPERATOR && (t.text == "-" || t.text == "!")) {
        negate = true;
        t = nextToken();
    }
    // An empty string literal has empty text and is still a valid operand, hence the exception for
    // TOK_LITERAL.
    if (t.kind == TOK_NONE || (t.text.empty() && t.kind != TOK_LITERAL)) return false;

    if (t.text == "?" && t.kind != TOK_LITERAL) {
        compileInlineIf();
    } else {
        switch (t.kind) {
        case TOK_NUMBER: compileNumber(t); break;
        case TOK_LITERAL:
            pushType(STRING);
            emitInstruction(OP_LDSTR, 1, static_cast<int32_t>(stringLiteralIndex(t.text)));
            if (listingLevel() != 0) listingComment("\"" + t.text + "\"");
            break;
        case TOK_FILEMAKER:
            pushType(STRING);
            emitInstruction(OP_LDSTR, 1, static_cast<int32_t>(stringLiteralIndex(t.text)));
            if (listingLevel() != 0) listingComment("\"" + t.text + "\" - FileMaker");
            // Replaces the reference text on the machine's stack with its value. An assignment to
            // a reference uses the same opcode with an operand, see compileFileMakerAssignment.
            emitInstruction(OP_EVAL, 0);
            break;
        case TOK_IDENTIFIER: compileIdentifier(t); break;
        case TOK_CONSTANT: compileConstant(t); break;
        case TOK_DATELITERAL: compileDateLiteral(t); break;
        case TOK_TYPEDEF: compileTypeConverter(t); break;
        case TOK_CONVERTER: compileUnitConverter(t); break;
        case TOK_STDFUNCTION: compileStandardFunction(t); break;
        case TOK_RESERVEDWORD:
            if (t.text == "xmlattributes") {
                compileVariableForm(FORM_XMLATTRIBUTES);
            } else {
                reportCompileError(t, "Error: Not identified token: " + t.text, 0);
                pushType(NOT_DEFINED);
            }
            break;
        default: compileBracketOrUnknown(t); break;
        }
    }
    if (negate) applyNegation(t);
    return true;
}
