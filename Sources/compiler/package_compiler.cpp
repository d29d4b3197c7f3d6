// The top of the compiler: the package, its use declarations, globals and functions with their frames.

#include <algorithm>
#include <deque>
#include <iostream>
#include <string_view>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "common/console_output.h"
#include "common/free_memory.h"
#include "compiler/code_emitter.h"
#include "compiler/compiler.h"
#include "compiler/source_text.h"
#include "compiler/name_index.h"
#include "core/loaded_package.h"
#include "core/opcodes.h"
#include "core/package_writer.h"

namespace {

// Every identifier is looked up among the functions first, then the locals and the globals.
NameIndex<std::vector<label>> labelIndex;
// Lookups return the first entry of a name, so when a global is declared twice, later uses resolve
// to the earlier one, even though both stand in the list.
NameIndex<std::vector<variable>> globalIndex;
NameIndex<std::vector<variable>> localIndex;
// NameIndex needs only size(), indexing and a name member, so it serves a deque as well as a
// vector. Appending to a deque leaves references to the elements already in it valid.
NameIndex<std::deque<MacroDefinition>> macroIndex;

// Selects which of the three acceptance flags of a TypeWordRow lookupTypeWord reads.
enum DeclarationPlace { GLOBAL_DECLARATION, PARAMETER_DECLARATION, LOCAL_DECLARATION };

// One source type word with what it compiles to and where it may stand. Two words may share a
// type: float and double both give DOUBLE. An array word has ARRAY as its type and keeps the type
// of its elements apart.
struct TypeWordRow {
    const char* word;
    var_types type;
    var_types elementType;  // for the array words
    // Read through lookupTypeWord according to the place of the declaration. The container and
    // array rows are refused for globals, and arrayjson is accepted for locals alone.
    bool global, parameter, local;
};

// Which type words each kind of declaration accepts.
const TypeWordRow typeWordRows[] = {
    {"int", INTEGER, NOT_DEFINED, true, true, true},
    {"string", STRING, NOT_DEFINED, true, true, true},
    {"long", LONG, NOT_DEFINED, true, true, true},
    {"bool", BOOL, NOT_DEFINED, true, true, true},
    {"float", DOUBLE, NOT_DEFINED, true, true, true},
    {"double", DOUBLE, NOT_DEFINED, true, true, true},
    {"date", DATE, NOT_DEFINED, true, true, true},
    {"time", TIME, NOT_DEFINED, true, true, true},
    {"timestamp", TIMESTAMP, NOT_DEFINED, true, true, true},
    {"xml", XML, NOT_DEFINED, true, true, true},
    {"json", JSON, NOT_DEFINED, true, true, true},
    {"jsonref", JSONref, NOT_DEFINED, true, true, true},
    {"xmlref", XMLref, NOT_DEFINED, true, true, true},
    {"container", CONTAINER, NOT_DEFINED, false, true, true},
    {"arraystring", ARRAY, STRING, false, true, true},
    {"arrayint", ARRAY, INTEGER, false, true, true},
    {"arraylong", ARRAY, LONG, false, true, true},
    {"arrayfloat", ARRAY, DOUBLE, false, true, true},
    {"arraybool", ARRAY, BOOL, false, true, true},
    {"arraydate", ARRAY, DATE, false, true, true},
    {"arraytime", ARRAY, TIME, false, true, true},
    {"arraytimestamp", ARRAY, TIMESTAMP, false, true, true},
    {"arrayjson", ARRAY, JSON, false, false, true},
};

// The row of an accepted type word, or null when the place refuses the word.
const TypeWordRow* lookupTypeWord(std::string_view word, DeclarationPlace place)
{
    for (const TypeWordRow& row : typeWordRows) {
        if (word != row.word) continue;
        // The first row with the word decides, so a word may stand in the table once only. For
        // example, arrayjson as a parameter finds its row, reads parameter as false and gives
        // null, the same answer as for an unknown word.
        bool accepted = place == GLOBAL_DECLARATION ? row.global : place == PARAMETER_DECLARATION ? row.parameter : row.local;
        return accepted ? &row : nullptr;
    }
    return nullptr;
}

// Emits the declaration of a slot for parameters, macro parameters and locals. The caller picks
// the opcode; the listing comment is built only when a listing is asked for.
void emitDeclaration(int32_t opcode, int32_t slot, var_types type, var_types elementType, std::string_view name)
{
    // An array carries a third operand, its element type, so the operand count differs: slot 2 as
    // arrayint gives 2, ARRAY, INTEGER, while slot 2 as int gives 2, INTEGER.
    if (type == ARRAY) emitInstruction(opcode, 3, slot, ARRAY, elementType);
    else emitInstruction(opcode, 2, slot, type);
    if (listingLevel() != 0)
        listingComment("Declare variable " + std::string(name) + ": " + typeName(type));
}

// Entered with the cursor on the type word and left on the last token it read, because the loop of
// compilePackage steps over that one. Each pass of the loop takes one name and its terminator.
// With "int a, b" as the first globals, a gets index 0, the comma starts another pass, and b gets
// index 1.
void compileGlobalDeclaration()
{
    CompilerState& s = compilerState;
    // Copied, since the cursor moves on while the type word is still needed for every name of the
    // list and for the error texts.
    Token typeToken = currentToken();
    const TokenText& word = typeToken.text;
    for (;;) {
        Token nameToken = peekToken();
        // The duplicate is reported but still appended below, so the index of each global stays
        // equal to its position in the list.
        if (findGlobal(nameToken.text) >= 0)
            reportCompileError(nameToken, "Identifier allready declared: " + nameToken.text, 0);
        // The offending token is consumed before the return, so the main loop does not read it
        // again as the start of something else.
        if (nameToken.kind != TOK_IDENTIFIER) {
            reportCompileError(nameToken, "Not a valid globals declaration: " + nameToken.text, 0);
            nextToken();
            return;
        }
        const TypeWordRow* row = lookupTypeWord(word, GLOBAL_DECLARATION);
        if (!row) {
            // Tests whether the word begins with "arr". The array words are in the table but
            // refused for globals, so they get a message of their own; container is refused too
            // and falls to the general message.
            if (word.rfind("arr", 0) == 0)
                reportCompileError(typeToken, "Global declarations cannot be array types in this version: " + word, 0);
            else
                reportCompileError(typeToken, "Undefined data type in local declaration: " + word, 0);
        }
        nextToken();
        variable global;
        global.name = nameToken.text;
        // A name with a refused type is still entered, as NOT_DEFINED, so that findGlobal finds
        // it. The error already counted keeps the package from being written.
        global._type = row ? row->type : NOT_DEFINED;
        global.index = static_cast<int16_t>(s.globals.size());
        s.globals.push_back(global);
        // Without a usable type the rest of the list is not read as names, which would repeat the
        // same type error for each of them.
        if (!row) return;
        if (peekToken().text == "=")
            reportCompileError(typeToken,
                               "Globals cannot be initialized in declaration. Initialize in code instead: " + word, 0);
        Token terminator = nextToken();
        if (terminator.kind == TOK_EOSTM) return;
        // The kind is checked as well as the text, because a string literal holding a single comma
        // has the same text as the separator.
        if (terminator.text == "," && terminator.kind != TOK_LITERAL) continue;
        reportCompileError(terminator, "Invalid termination of declaration: " + terminator.text, 0);
        return;
    }
}

// Replaces the default name and description set by resetForCompilation. The description is peeked
// at first and consumed only when it is a literal, so a statement without one leaves its
// terminator unread.
void compilePackageStatement()
{
    CompilerState& s = compilerState;
    Token nameToken = nextToken();
    s.packageName = nameToken.text;
    Token after = peekToken();
    if (after.kind == TOK_LITERAL) {
        nextToken();
        s.packageDescription = after.text;
    } else if (after.kind != TOK_EOSTM) {
        reportCompileError(nameToken,
                           "package need a description as enclosed in double quotes directly after the package name", 0);
    }
    if (!(isStandaloneCompiler() && s.tmFormat))
        compileLog() << "\nCompiling package " << s.packageName << "\n\n" << s.packageDescription << "\n\n";
}

// Checks a used package and adds it to usedPackages. Both names are compared in their stored form,
// since that is what the loaded packages and their links are compared with. Any refusal returns
// before the name is added, except for the use of itself, which is reported and then checked
// further.
void compileUseStatement()
{
    CompilerState& s = compilerState;
    Token nameToken = nextToken();
    const TokenText& name = nameToken.text;
    // Packages are known by the name their header keeps.
    const std::string stored = storedPackageName(std::string(name));
    // Taken from the package name as it is at this point, so a use statement placed before the
    // package statement is checked under the default name.
    const std::string storedOwnName = storedPackageName(std::string(s.packageName));
    if (stored == storedOwnName) reportCompileError(nameToken, "Cannot use itself, not neccessary !", 0);
    // A name used again is kept once. It was found installed before, and under the same own name the check
    // of its links would find what it found then.
    for (size_t k = 0; k < s.usedPackages.size(); ++k)
        if (s.usedPackages[k] == stored && s.usedPackagesOwnNames[k] == storedOwnName) return;
    const LoadedPackage* used = nullptr;
    for (const LoadedPackage& package : loadedPackages)
        if (package.name == stored) {
            used = &package;
            break;
        }
    if (!used) {
        reportCompileError(nameToken,
                           "The referenced package is not loaded, load the package " + name + " first, then compile again",
                           0);
        return;
    }
    // Looks for a cycle of two: if the loaded package already links into the one being compiled,
    // neither could be loaded before the other. Longer cycles are not searched for here.
    for (const linktable& link : used->links)
        if (link.inPackage == storedOwnName) {
            reportCompileError(nameToken,
                               "Cannot use another package that also is using this package. Will be impossible to load "
                               "as both refering each other.",
                               0);
            return;
        }
    // Reached for a known package when the own name has changed since its first use: the link
    // check above has then been run again under the new name, but the package is still listed
    // once.
    for (const std::string& earlier : s.usedPackages)
        if (earlier == stored) return;
    s.usedPackages.push_back(stored);
    s.usedPackagesOwnNames.push_back(storedOwnName);
}

// Brings the shared compilerState and the name indexes back to their start, so that nothing of an
// earlier compilation is seen by the next. The caller's tokens are moved from. The error count is
// not touched here; compilePackage sets it itself.
void resetForCompilation(std::vector<Token>& tokens)
{
    CompilerState& s = compilerState;
    // The old token vector has to be handed back before reset puts the new one in its place.
    recycleTokens(std::move(s.tokens.sourceTokens()));
    s.tokens.reset(std::move(tokens));
    s.tokenCount = s.tokens.size();
    s.cursor = 0;
    s.pc = 0;
    s.lastEchoedLine = 0;
    // The value for an empty type stack; compileFunction compares against the level it finds on
    // entry.
    s.typeSp = -1;
    s.packageName = "STD";
    s.packageDescription = "Nameless package";
    clearConsoleOutput();
    s.code.clear();
    s.labels.clear();
    // Each index is cleared along with its list. The index's own check compares only the size and
    // the last indexed name, so a refilled list that happened to have the same name at that
    // position would pass for the old one.
    labelIndex.clear();
    s.usedPackages.clear();
    s.usedPackagesOwnNames.clear();
    s.locals.clear();
    localIndex.clear();
    s.declaredLocals.clear();
    s.globals.clear();
    globalIndex.clear();
    s.localDebugRecords.clear();
    clearLiteralPools();
    s.links.clear();
    s.breakList.clear();
    s.breakTargets.clear();
    s.macros.clear();
    macroIndex.clear();
    s.forDepth = s.loopDepth = s.parenDepth = s.insideTry = s.insideCatch = 0;
    s.forLoopFloor = -1;
    s.expressionDepth = s.blockDepth = 0;
    s.openMacroExpansions.clear();
    s.macroTokensInserted = 0;
    s.macroTokensRead = 0;
    s.macroBytesRead = 0;
    s.macroBudgetReported = false;
    s.macroUsesTraced = 0;
    s.macroUsesNotTraced = 0;
    s.macroTokensCopied = 0;
    s.numberTextsRead = 0;
    // The token dump of level 3 lists the stream from its start: those places stay while the cursor passes them.
    if (s.debugLevel > 2) s.tokens.keepFirst(s.tokenCount + maxDumpedMacroTokens);
    s.nameComparisons = 0;
    s.mostTokenPiecesHeld = 0;
    s.rangeErrorReported = false;
    s.warningsShown = 0;
    s.warningsLeftOut = 0;
    s.echoSuppressed = false;
}

// An exception ends the compilation: logged as the plug-in always did, and counted as an error so that no
// package is written from a half-compiled source.
void reportCompilationException(const std::string& logText, const std::string& what)
{
    // The text is logged before the error is reported, since the reporting may itself end in an
    // exception.
    consoleOutput << logText;
    // This runs inside a catch handler of runGuarded, and an exception thrown there is not caught
    // by the handlers beside it. Without this try, reaching the error limit here would leave
    // runGuarded.
    try {
        reportCompileError(currentToken(), "Compilation stopped by an exception: " + what, 0);
    } catch (const CompileErrorLimit&) {
    }
}

// Runs a step of the compilation and turns whatever it throws into a counted error, so that
// compilePackage goes on to its dumps and the release of memory. The specific handlers must stay
// before the one for std::exception, from which invalid_argument and system_error derive and which
// would otherwise take them first.
template <class Body>
void runGuarded(Body body)
{
    CompilerState& s = compilerState;
    try {
        body();
    } catch (const CompileErrorLimit&) {
        // The reporter has said that compiling stopped; the errors are counted.
    } catch (const std::invalid_argument& e) {
        reportCompilationException("invalid argument exception at pc: " + std::to_string(s.pc) + ", sp: " +
                                       std::to_string(s.typeSp) + "\n" + e.what() + "\n",
                                   e.what());
    } catch (const std::system_error& e) {
        reportCompilationException(std::string("ERROR: ") + e.code().category().name() + ":" +
                                       std::to_string(e.code().value()) + "\n" + e.code().message() + "\n" + e.what() +
                                       "(pc:" + std::to_string(s.pc) + ")\n",
                                   e.what());
    } catch (const std::exception& e) {
        reportCompilationException(std::string("ERROR - Exception: ") + e.what() + "(pc:" + std::to_string(s.pc) + ")\n",
                                   e.what());
    } catch (...) {
        reportCompilationException("ERROR - Exception: unknown(pc:" + std::to_string(s.pc) + ")\n", "unknown");
    }
}

// The tables go to the writer and come back after it, so that the state keeps them (the end dumps read
// them) without their being copied.
void savePackageFromState(const std::string& outputPath)
{
    CompilerState& s = compilerState;
    // The name and the description are copied; the large tables are swapped in. While savePackage
    // runs, the state's own tables are therefore empty, and a lookup such as findGlobal would find
    // nothing.
    PackageSource package;
    package.packageName = s.packageName;
    package.packageDescription = s.packageDescription;
    // The package starts empty, so one swap hands the tables over and the second gives them back.
    auto swapTables = [&] {
        std::swap(package.code, s.code);
        std::swap(package.labels, s.labels);
        std::swap(package.stringLiterals, s.stringLiterals);
        std::swap(package.numberLiterals, s.numberLiterals);
        std::swap(package.globals, s.globals);
        std::swap(package.links, s.links);
    };
    swapTables();
    try {
        savePackage(package, outputPath, s.tmFormat);
    } catch (...) {
        // The tables must be back before the exception reaches runGuarded, because writeEndDumps
        // still reads the literals and the globals after a failed save.
        swapTables();
        throw;
    }
    swapTables();
    // The name is taken back as the writer left it.
    s.packageName = package.packageName;
}

// Reads the literal pools and the globals, so it has to run before clearLiteralPools.
void writeEndDumps()
{
    CompilerState& s = compilerState;
    std::ostream& log = compileLog();
    log << "\n ======================= E N D ============================= \n";
    log << "\n ===================== STRING LITERALS ======================== \n";
    for (size_t k = 0; k < s.stringLiterals.size(); ++k) log << k << ": " << s.stringLiterals[k] << "\n";
    log << "\n ===================== NUMBER LITERALS ======================== \n";
    for (size_t k = 0; k < s.numberLiterals.size(); ++k) log << k << ": " << s.numberLiterals[k] << "\n";
    log << "\n ===================== GLOBAL VARIABLES ======================== \n";
    for (size_t k = 0; k < s.globals.size(); ++k) log << k << ": " << s.globals[k].name << "\n";
}

// A table of the compilation that grew past an ordinary source's size is given back whole (the next compilation
// fills it anew); a smaller one keeps its memory for the next.
template <class Table>
void releaseIfLarge(Table& table)
{
    constexpr size_t keptTableBytes = 1u << 20;
    // Swapping with a temporary frees the memory when the temporary dies, whereas clear() would
    // keep the capacity. The limit is 1,048,576 bytes of capacity, not of content: a table of
    // 4-byte elements is kept up to a capacity of 262,144 elements, however few it holds.
    if (table.capacity() * sizeof(typename Table::value_type) > keptTableBytes) Table().swap(table);
}

// What only the compilation needed goes back to the allocator, with its capacity: the token stream's pieces and
// the macro bodies, the definitions and the expansions. The source's tokens and the lexer's copy of the source
// are kept for the next tokenize up to the size of an ordinary source; the code and the literal pools likewise.
void releaseCompilationMemory()
{
    CompilerState& s = compilerState;
    s.tokens.releasePieces();
    recycleTokens(std::move(s.tokens.sourceTokens()));
    s.tokens.reset({});
    s.tokenCount = 0;
    s.cursor = 0;
    releaseLexerMemory();
    // A deque has no capacity() for releaseIfLarge to test, so it is swapped away whatever its
    // size.
    std::deque<MacroDefinition>().swap(s.macros);
    macroIndex.clear();
    std::vector<std::pair<int64_t, std::string>>().swap(s.openMacroExpansions);
    releaseIfLarge(s.code);
    releaseIfLarge(s.stringLiterals);
    releaseIfLarge(s.numberLiterals);
    releaseIfLarge(s.labels);
    releaseIfLarge(s.locals);
    releaseIfLarge(s.globals);
    releaseIfLarge(s.localDebugRecords);
    releaseIfLarge(s.links);
    // A large compilation leaves the heap grown: hand the free part back to the system.
    returnFreeMemory();
}

void reportSourceCut()
{
    if (lastSourceCut.line == 0) return;
    // A file saved with a zero byte inside (or in an encoding the bytes do not show) would lose the rest: the
    // readers of sources refuse it before compiling, and a compile of its tokens fails the same way.
    Token place = makeEofToken();
    place.line = lastSourceCut.line;
    place.position = lastSourceCut.position;
    reportCompileError(place, nulByteRefusal, 0);
}

}  // namespace

// Called once per compilation when set. After a compilation without errors it runs before the
// save, while the code and labels are still there; after one with errors it sees the tables as far
// as they were filled.
void (*compilationInspector)() = nullptr;

// The find functions return the position of the first entry of the name, or -1, and bring their
// index up to date as they go, so a name just appended is found at once.
int32_t findGlobal(std::string_view name) { return globalIndex.find(compilerState.globals, name); }
int32_t findLabel(std::string_view name) { return labelIndex.find(compilerState.labels, name); }
int32_t findLocal(std::string_view name) { return localIndex.find(compilerState.locals, name); }
int32_t findMacro(std::string_view name) { return macroIndex.find(compilerState.macros, name); }
// Counts repeated entries as well, which findLocal cannot show; parseParameterList reports one
// error for each.
int32_t countLocals(std::string_view name) { return localIndex.count(compilerState.locals, name); }

// Compiles a token stream into compilerState and, when no error was counted, writes the package to
// outputPath. The order is reset, statements, warnings, save, dumps, release: each of the later
// steps reads what the next one clears.
void compilePackage(std::vector<Token> tokens, std::string outputPath)
{
    CompilerState& s = compilerState;
    resetForCompilation(tokens);
    // Written after the reset, which clears the console output.
    consoleOutput << "Deb level is: " << s.debugLevel << "\n";
    // Must come before reportSourceCut, or the error for a cut source would be wiped and a package
    // written from the part that was read.
    s.errorCount = 0;
    reportSourceCut();

    runGuarded([&] {
        emitInstruction(OP_THROW, 0);
        listingComment("THROW - In case some jumps to 0, we throw an exception");
        while (s.cursor < s.tokenCount) {
            // Copied because the functions called below move the cursor. Each leaves it on the
            // last token it used, and the increment at the end of the loop passes that one.
            Token token = currentToken();
            if (token.kind == TOK_RESERVEDWORD && token.text == "function") compileFunction();
            else if (token.kind == TOK_RESERVEDWORD && token.text == "package") compilePackageStatement();
            else if (token.kind == TOK_RESERVEDWORD && token.text == "use") compileUseStatement();
            else if (token.kind == TOK_TYPEDEF) compileGlobalDeclaration();
            s.cursor += 1;
        }
    });

    // The name starts as STD, so a source without a package statement does not come here; one
    // whose statement stored an empty name does.
    if (s.errorCount == 0 && s.packageName.empty()) {
        Token first = s.tokens.sourceTokens().empty() ? makeEofToken() : s.tokens.sourceTokens().front();
        reportCompileError(first,
                           "No package name is defined for package, using 'STD' as package name. See manual for "
                           "info about package info statement",
                           1);
        s.packageName = "STD";
    }
    reportLeftOutWarnings();  // after the last warning of the compilation
    reportUntracedMacroUses();
    if (s.errorCount == 0) {
        // The debug records travel as string literals, so they must be appended before the save
        // hands the literal pool to the writer.
        for (const LocalDebugRecord& record : s.localDebugRecords) appendStringLiteral(localDebugRecord(record));
        if (compilationInspector) compilationInspector();
        // Guarded apart from the compile loop, so a failure to write is logged and counted like
        // any other error and the clean-up below still runs.
        runGuarded([&] { savePackageFromState(outputPath); });
        s.labels.clear();
        s.code.clear();
        s.localDebugRecords.clear();
    } else if (compilationInspector) {
        compilationInspector();
    }
    if (listingLevel() != 0) writeEndDumps();
    clearLiteralPools();
    if (listingLevel() > 2) {
        std::ostream& log = compileLog();
        // The stream may no longer hold all its tokens, so the dump stops at the places kept from
        // the start. With 150 tokens and 100 kept places, 100 are listed and 50 are reported as
        // left out.
        const int64_t dumped = std::min(s.tokens.size(), s.tokens.keptPlaces());
        s.tokens.forEach(
            [&](const Token& token) {
                log << "Parser_Token: " << token.text << " => " << tokenKindName(token.kind) << "\n";
            },
            dumped);
        if (dumped < s.tokens.size())
            log << "The token dump stops here: " << (s.tokens.size() - dumped) << " more tokens left out\n";
    }
    releaseCompilationMemory();
}

// Compiles one function, from its name to its "end", in this order: parameters, declarations of
// all locals, statements, closing return. The locals, macros and break lists belong to a single
// function and are emptied here.
void compileFunction()
{
    CompilerState& s = compilerState;
    s.locals.clear();
    // Needed even though the index checks its list: if two functions each had ten locals and the
    // tenth had the same name, the check would take the new list for the old and return positions
    // of the former function.
    localIndex.clear();
    s.declaredLocals.clear();
    const int32_t typeSpAtEntry = s.typeSp;

    Token nameToken = nextToken();
    label function;
    function.name = nameToken.text;
    function.nameCS = nameToken.textCS;
    // Taken before the enter instruction is emitted, so that the entry point is that instruction
    // itself.
    function.entry_point = s.pc;
    s.parenDepth = 0;
    s.loopDepth = 0;
    s.echoSuppressed = false;
    s.currentFunctionName = nameToken.text;

    if (!s.breakList.empty())
        reportCompileError(nameToken, "unhandled break from previous function, used outside for/case/repeat/while?", 0);
    s.breakList.clear();
    s.breakTargets.clear();
    s.macros.clear();
    macroIndex.clear();
    if (findLabel(function.name) >= 0)
        reportCompileError(nameToken, "Function defined twice in this package: " + nameToken.text, 0);

    uint32_t nameIndex = appendStringLiteral(nameToken.text);
    if (listingLevel() != 0)
        compileLog() << "\n ===================== START FUNCTION " << nameToken.text << " ENTRY AT" << s.pc
                     << "======================== \n";
    // The parameter count is not known until the list has been parsed, so -1 holds its place and
    // is patched afterwards.
    emitInstruction(OP_ENTER, 2, static_cast<int32_t>(nameIndex), -1);
    listingComment(nameToken.text);
    // Has to be read before another instruction is emitted, as it refers to the last operand
    // written.
    const int32_t parameterCountWord = lastOperandPosition();

    s.echoSuppressed = true;
    ParameterList parameters = parseParameterList(nameToken.text, false);
    s.echoSuppressed = false;
    patchCodeWord(parameterCountWord, static_cast<int32_t>(parameters.names.size()));
    // At this point the locals are exactly the parameters, which count as declared from the start.
    // The ones prescanLocals adds after them begin as false.
    s.declaredLocals.assign(s.locals.size(), true);

    function.par_count = static_cast<int16_t>(parameters.names.size());
    function.parameter_types = parameters.types;
    function.parameter_names = std::move(parameters.names);
    function.parameter_namesCS = std::move(parameters.namesCS);
    // Entered before the body is compiled, so that the function can be found from within itself
    // and prescanLocals can set its return type through the last label.
    s.labels.push_back(std::move(function));
    // A position rather than a reference, which would dangle if the vector grew. From here on the
    // name hides the index of the same name.
    const size_t labelIndex = s.labels.size() - 1;

    prescanLocals();
    compileStatements("end");
    Token endToken = currentToken();
    if (!tokenIsWord(endToken, "end"))
        reportCompileError(endToken, "Missing 'end' of function: " + nameToken.text, 0);

    // Emitted even after an explicit return, so that control cannot run on into the code of the
    // next function.
    emitInstruction(OP_RETURN, 0);
    listingComment("END OF FUNCTION - RETURN IN CASE NOT IN CODE");

    if (listingLevel() != 0) {
        std::ostream& log = compileLog();
        log << "\n ===================== END FUNCTION " << nameToken.text << " ======================== \n";
        log << "\n ===================== LOCAL VARIABLES ======================== \n";
        for (size_t k = 0; k < s.locals.size(); ++k) log << k << ": " << s.locals[k].name << "\n";
        log << "\n ===================== END LOCAL VARIABLES ======================== \n";
    }
    if (s.typeSp > typeSpAtEntry)
        reportCompileError(nameToken, "Some stack content left: " + std::to_string(s.typeSp) + " orig: " +
                                          std::to_string(typeSpAtEntry),
                           1);
    // A break outside every loop and case would jump to position 0.
    if (!s.breakList.empty()) {
        reportCompileError(endToken, "unhandled break from previous function, used outside for/case/repeat/while?", 0);
        s.breakList.clear();
    }
    // Read from the list, because the local label was moved from and the body is compiled after it
    // was stored. Zero means no ID. Only earlier functions are compared, so a clash is reported at
    // the later one.
    const int16_t functionId = s.labels[labelIndex].FunctionID;
    if (functionId != 0)
        for (size_t k = 0; k < labelIndex; ++k)
            if (s.labels[k].FunctionID == functionId)
                reportCompileError(nameToken, "FunctionID " + std::to_string(functionId) +
                                                  " is already used by function " + s.labels[k].nameCS,
                                   0);
}

// Reads the parenthesised list of a function or a macro, enters each parameter as a local and
// emits its code. After an error it goes on with the next token, so several mistakes in one list
// are reported together. Without an opening parenthesis it returns an empty list.
ParameterList parseParameterList(std::string ownerName, bool isMacro)
{
    CompilerState& s = compilerState;
    ParameterList list;
    Token token = nextToken();
    if (token.text != "(") {
        reportCompileError(token, "function parameters must be enclosed in parenthesis: " + token.text, 0);
        return list;
    }
    token = nextToken();
    while (token.text != ")" && token.text != "EOF" && token.kind != TOK_NONE) {
        switch (token.kind) {
        case TOK_IDENTIFIER:
            reportCompileError(token, "Identifier in parameter list need type declaration: " + token.text, 0);
            // Leaves the switch, not the loop: reading continues with the token after this one.
            break;
        case TOK_OPERATOR:
            if (token.text != ",")
                reportCompileError(token, "Unexpected charaacter(s) in parameter list: " + token.text, 0);
            break;
        case TOK_RESERVEDWORD:
            reportCompileError(token, "Unexpected reserved word: " + token.text, 0);
            break;
        case TOK_TYPEDEF: {
            Token nameToken = peekToken();
            if (nameToken.kind != TOK_IDENTIFIER) {
                reportCompileError(nameToken, "Not a valid identifier in parameter list: " + nameToken.text, 0);
                // The bad token has only been peeked at, so the loop reads it next and judges it
                // by its own kind.
                break;
            }
            const TypeWordRow* row = lookupTypeWord(token.text, PARAMETER_DECLARATION);
            if (!row) {
                reportCompileError(token, "Undefined data type in parameter list: " + token.text, 0);
                break;
            }
            nextToken();
            const TokenText& name = nameToken.text;
            // A function's parameters are its first locals, so the slot is the place in the list.
            // A macro's come after the locals already there: with three locals, its first
            // parameter gets slot 3 and its second slot 4.
            int32_t slot = isMacro ? static_cast<int32_t>(s.locals.size()) : static_cast<int32_t>(list.names.size());
            for (int32_t same = countLocals(name); same > 0; --same)
                reportCompileError(nameToken, "Macro/Function parameter '" + name +
                                                  "' conflicts with an existing local variable/parameter",
                                   0);
            variable local;
            local.name = name;
            local._type = row->type;
            local.index = static_cast<int16_t>(slot);
            local.array_type = row->type == ARRAY ? row->elementType : NOT_DEFINED;
            s.locals.push_back(local);
            // compileFunction marks a function's parameters in one go after the list; a macro's
            // are added to a list already in use and must be marked here to keep both lists
            // equally long.
            if (isMacro) s.declaredLocals.resize(s.locals.size(), true);
            s.localDebugRecords.push_back({ownerName, name, slot, row->type});
            emitDeclaration(row->type == ARRAY ? OP_DECLP : OP_DECL, slot, row->type, row->elementType, name);
            // A macro parameter is stored into its slot, while a function parameter is loaded by
            // its number. The number is the size of the list before this name is added, so the
            // first one is 0.
            if (isMacro) emitInstruction(OP_STOZL, 1, slot);
            else emitInstruction(OP_LDPARX, 1, static_cast<int32_t>(list.names.size()));
            listingComment(name);
            list.names.push_back(name);
            list.namesCS.push_back(nameToken.textCS);
            list.types.push_back(row->type);
            break;
        }
        default:
            break;
        }
        token = nextToken();
    }
    return list;
}

// Walks the body once ahead of compileStatements, gives every declared local its slot and emits
// its declaration, then puts the cursor back so that the statements are compiled from the same
// place. The declarations thus precede the code of the statements.
void prescanLocals()
{
    CompilerState& s = compilerState;
    const int64_t remembered = s.cursor;
    // Held by address: the scan only reads the tokens.
    const Token* token = &nextToken();
    s.parenDepth = 0;
    s.loopDepth = 0;
    s.echoSuppressed = true;

    // Only the word "end" closes the body; a string literal "end" does not.
    while (!tokenIsWord(*token, "end") && token->kind != TOK_NONE) {
        // Skips to the closing parenthesis of the macro's header, so that its typed parameters are
        // not taken for locals of the function.
        if (tokenIsWord(*token, "macro") || tokenIsWord(peekToken(), "macro")) {
            while (peekToken().text != ")" && peekToken().kind != TOK_NONE) nextToken();
            token = &nextToken();
            continue;
        }
        // A type word followed by an opening parenthesis, as in "int(", is not a declaration and
        // is passed over.
        if (token->kind != TOK_TYPEDEF || peekToken().text == "(") {
            token = &nextToken();
            continue;
        }
        const Token typeToken = *token;
        for (;;) {
            Token nameToken = peekToken();
            // A repeated name is reported and still gets a slot of its own, so that slots and
            // positions in the list stay equal.
            if (findLocal(nameToken.text) >= 0)
                reportCompileError(nameToken, "Identifier allready declared: " + nameToken.text, 0);
            if (nameToken.kind != TOK_IDENTIFIER) {
                reportCompileError(nameToken, "Not a valid variable declaration: " + nameToken.text, 0);
                nextToken();
                break;
            }
            const TypeWordRow* row = lookupTypeWord(typeToken.text, LOCAL_DECLARATION);
            if (!row) reportCompileError(typeToken, "Undefined data type in local declaration: " + typeToken.text, 0);
            const var_types type = row ? row->type : NOT_DEFINED;
            const var_types elementType = row ? row->elementType : NOT_DEFINED;
            label& function = s.labels.back();
            // Declaring the function's own name sets its return type and takes no slot. In a
            // function f with one parameter, "int f, a" gives f the return type INTEGER and puts a
            // in slot 1.
            if (nameToken.text == function.name) {
                if (function.return_type != NOT_DEFINED && function.return_type != type)
                    reportCompileError(typeToken, "Redefining return type of " + nameToken.text + " From " +
                                                      typeName(function.return_type) + " to " + typeName(type),
                                       1);
                function.return_type = type;
                function.has_return_value = true;
                nextToken();
            } else {
                nextToken();
                int32_t slot = static_cast<int32_t>(s.locals.size());
                variable local;
                local.name = nameToken.text;
                local._type = type;
                local.index = static_cast<int16_t>(slot);
                local.array_type = elementType;
                s.locals.push_back(local);
                s.declaredLocals.push_back(false);
                s.localDebugRecords.push_back({s.currentFunctionName, nameToken.text, slot, type});
                emitDeclaration(OP_DECL, slot, type, elementType, nameToken.text);
                if (peekToken().text == "=") skipBracketedBlock();
                emitInstruction(OP_STOZL, 1, slot);
                listingComment(nameToken.text);
            }
            // Stops after the first name, so that an unknown type word is reported once and not
            // for every name of the list.
            if (!row) break;
            Token terminator = nextToken();
            if (terminator.kind == TOK_EOSTM) break;
            // Inside parentheses a comma ends the declaration; outside them it announces another
            // name of the same type.
            if (terminator.text == "," && terminator.kind != TOK_LITERAL && s.parenDepth > 0) break;
            if (terminator.text == "," && terminator.kind != TOK_LITERAL) continue;
            reportCompileError(terminator, "Invalid termination of declaration: " + terminator.text, 0);
            break;
        }
        // Taken without advancing, so that if the declaration ran into the word "end", the loop
        // test still sees it and stops.
        token = &currentToken();
    }
    s.echoSuppressed = false;
    // Only the reading position goes back. The locals, their slots and the emitted code stay for
    // compileStatements.
    s.cursor = remembered;
    s.parenDepth = 0;
}
