/*
 * Compiles short ZEV sources and checks what comes out: package name and description, globals,
 * function labels, instruction text, links, and the exact wording and order of errors and
 * warnings. A test hands a source string to the snippet helpers and compares the tables of the
 * returned result; a few read the shared compilerState instead, which reflects the latest compile.
 * Tests of `use` feed the packageText of one compile to installPackage, so that a later compile
 * can find its functions. The installed packages outlive a compile, which is why those tests clear
 * them before they start and again at the end. Two tests call compilePackage directly in
 * standalone mode with captured output, and must switch that mode off again.
 */
#include <gtest/gtest.h>

#include "compile_snippet.h"
#include "core/loaded_package.h"

namespace {

using zevtest::compileBody;
using zevtest::compileSnippet;
using Code = std::vector<std::string>;
using Texts = std::vector<std::string>;

TEST(Package, EmptyPackageIsTheSingleThrow)
{
    auto result = compileSnippet("package Demo 'Tools';");
    EXPECT_EQ(result.errorCount, 0);
    // Even without a function the code holds one word, the THROW at word 0. This is why the first
    // function of a package gets entry point 1 and not 0 in the frame test below.
    ASSERT_EQ(result.code.size(), 1u);
    EXPECT_EQ(result.code[0].text(), "THROW");
    // The name is folded to lower case, while the description keeps its case.
    EXPECT_EQ(result.packageName, "demo");
    EXPECT_EQ(result.packageDescription, "Tools");
    EXPECT_NE(result.packageText.find("=== END ===\n"), std::string::npos);
}

TEST(Package, PackageStatementForms)
{
    // A wrong description is an error but leaves the default one in place: `Demo 42` still ends as
    // "Nameless package". An empty source is no error at all and gets the name STD, in upper case
    // unlike a name read from the source.
    struct Case {
        const char* source;
        const char* name;
        const char* description;
        Texts errors;
    } cases[] = {
        {"package Demo;", "demo", "Nameless package", {}},
        {"package Demo 42;", "demo", "Nameless package",
         {"package need a description as enclosed in double quotes directly after the package name"}},
        {"", "STD", "Nameless package", {}},
    };
    for (const Case& c : cases) {
        auto result = compileSnippet(c.source);
        EXPECT_EQ(result.packageName, c.name) << c.source;
        EXPECT_EQ(result.packageDescription, c.description) << c.source;
        EXPECT_EQ(result.errors(), c.errors) << c.source;
    }
}

TEST(Package, EmptyNameBecomesStdWithAWarning)
{
    // An empty name in quotes is only a warning, so errorCount stays 0, whereas a source without
    // any package statement gets the same name silently.
    auto result = compileSnippet("package '';\nfunction f()\nend");
    EXPECT_EQ(result.errorCount, 0);
    EXPECT_EQ(result.warnings(), (Texts{"No package name is defined for package, using 'STD' as package name. See "
                                        "manual for info about package info statement"}));
    EXPECT_EQ(compilerState.packageName, "STD");
}

TEST(Package, GlobalDeclarations)
{
    // An error does not remove the global that caused it. `int a = 5;` still records a as INTEGER,
    // a refused type records its name as NOT_DEFINED, and `int a; int a;` records two entries
    // besides its one error. Only `int 5;`, which has no name to record, leaves the table empty.
    struct Case {
        const char* source;
        std::vector<std::pair<std::string, var_types>> globals;
        Texts errors;
    } cases[] = {
        {"int a, b, c;", {{"a", INTEGER}, {"b", INTEGER}, {"c", INTEGER}}, {}},
        {"double a, b;", {{"a", DOUBLE}, {"b", DOUBLE}}, {}},
        {"int a = 5;", {{"a", INTEGER}},
         {"Globals cannot be initialized in declaration. Initialize in code instead: int",
          "Invalid termination of declaration: ="}},
        {"array int g;", {{"g", NOT_DEFINED}}, {"Global declarations cannot be array types in this version: arrayint"}},
        {"container c;", {{"c", NOT_DEFINED}}, {"Undefined data type in local declaration: container"}},
        {"int a; int a;", {{"a", INTEGER}, {"a", INTEGER}}, {"Identifier allready declared: a"}},
        {"int 5;", {}, {"Not a valid globals declaration: 5"}},
    };
    for (const Case& c : cases) {
        auto result = compileSnippet(c.source);
        std::vector<std::pair<std::string, var_types>> globals;
        for (size_t k = 0; k < result.globals.size(); ++k) {
            globals.emplace_back(result.globals[k].name, result.globals[k]._type);
            // A global's index is its place in the table, also for a name declared twice: the two
            // entries of `int a; int a;` have indexes 0 and 1.
            EXPECT_EQ(result.globals[k].index, static_cast<int16_t>(k));
        }
        EXPECT_EQ(globals, c.globals) << c.source;
        EXPECT_EQ(result.errors(), c.errors) << c.source;
    }
}

TEST(Package, UseNeedsAnInstalledPackage)
{
    // Using the package's own name draws two messages, since the check for self-use does not end
    // the handling of that line and the lookup of an installed package still fails. The expected
    // texts hold only while neither nothere nor a is installed, so a test that installs a package
    // must clear it afterwards.
    auto result = compileSnippet("package a; use nothere; use a;");
    EXPECT_EQ(result.errors(),
              (Texts{"The referenced package is not loaded, load the package nothere first, then compile again",
                     "Cannot use itself, not neccessary !",
                     "The referenced package is not loaded, load the package a first, then compile again"}));
}

TEST(Functions, FrameOfParametersAndHoistedLocals)
{
    // x is declared inside the loop but gets its slot in the head of the function, after the
    // parameters: a is slot 0, b slot 1 and x slot 2.
    auto result = compileSnippet("package t;\nfunction F(int a, string b)\nwhile (a < 2)\nint x;\nendwhile\nend");
    ASSERT_EQ(result.errorCount, 0);
    ASSERT_EQ(result.labels.size(), 1u);
    const label& f = result.labels[0];
    // Functions are looked up by the lower-case name; nameCS keeps the spelling of the source.
    EXPECT_EQ(f.name, "f");
    EXPECT_EQ(f.nameCS, "F");
    EXPECT_EQ(f.entry_point, 1);
    EXPECT_EQ(f.par_count, 2);
    EXPECT_EQ(f.parameter_types, (std::vector<var_types>{INTEGER, STRING}));
    EXPECT_EQ(f.parameter_names, (Texts{"a", "b"}));
    auto code = result.function("f");
    Code head;
    // The second bound keeps the loop inside the code when fewer than seven instructions come out;
    // the comparison then fails on the shorter list.
    for (size_t k = 0; k < 7 && k < code.size(); ++k) head.push_back(code[k].text());
    // Each DECL names a slot and then its type: 1 for the two ints, 3 for the string. A parameter
    // is declared and then loaded by LDPARX with the same slot number, while the local is followed
    // by STOZL.
    EXPECT_EQ(head, (Code{"ENTER 0 2", "DECL 0 1", "LDPARX 0", "DECL 1 3", "LDPARX 1", "DECL 2 1", "STOZL 2"}));
    EXPECT_EQ(code.back().text(), "RETURN");
    // The loop clears the local on every pass.
    auto body = result.body();
    EXPECT_NE(std::find(body.begin(), body.end(), "CLEARVARIABLE 2"), body.end());
    // One debug record per parameter and local, after the literals.
    EXPECT_EQ(result.stringLiterals.back(), "loc170@/f/x/2/1\n");
}

TEST(Functions, ArrayParametersAndLocals)
{
    auto result = compileSnippet("package t;\nfunction f(array int a)\narray string s;\nend");
    ASSERT_EQ(result.errorCount, 0);
    // Index 1 is the declaration of the parameter and index 3 that of the local, as ENTER comes
    // first and the load of the parameter lies between them. Arrays carry the element type as a
    // third operand, 1 for int and 3 for string, while the label keeps just ARRAY.
    auto code = result.function("f");
    EXPECT_EQ(code[1].text(), "DECLP 0 9 1");
    EXPECT_EQ(code[3].text(), "DECL 1 9 3");
    EXPECT_EQ(result.labels[0].parameter_types, (std::vector<var_types>{ARRAY}));
}

TEST(Functions, HeaderAndDeclarationMessages)
{
    // Several rows pin what is accepted: parameters may be parted by a semicolon or by nothing,
    // and `int(2)` in an expression is not taken for a declaration. In the `total` row a
    // declaration under the function's own name sets its return type, so the second one redefines
    // it with a warning instead of being a duplicate. `f` and `F` count as the same function.
    struct Case {
        const char* source;
        Texts errors;
        Texts warnings;
    } cases[] = {
        {"function f(a)\nend", {"Identifier in parameter list need type declaration: a"}, {}},
        {"function f int a\nend",
         {"function parameters must be enclosed in parenthesis: int",
          "Not a valid expression – expected '=' or macro/function call: end"},
         {}},
        {"function f(int a + string b)\nend", {"Unexpected charaacter(s) in parameter list: +"}, {}},
        {"function f(int a; string b)\nend", {}, {}},
        {"function f(int a int b)\nend", {}, {}},
        {"function f(array json a)\nend", {"Undefined data type in parameter list: arrayjson",
                                          "Identifier in parameter list need type declaration: a"}, {}},
        {"function f()\nint x;\nint x;\nend", {"Identifier allready declared: x"}, {}},
        {"function total()\nlong total;\nstring total;\nend", {},
         {"Redefining return type of total From LONG to STRING"}},
        {"function f()\nint i;\ni = int(2);\nend", {}, {}},
        {"function f()\nx = 1;\nend", {"Auto declaring feature has been removed"}, {}},
        {"function f()\nbreak;\nend", {"unhandled break from previous function, used outside for/case/repeat/while?"}, {}},
        {"function f()\nend\nfunction F()\nend", {"Function defined twice in this package: f"}, {}},
        {"function f()\nfunctionid 100;\nend\nfunction g()\nfunctionid 100;\nend",
         {"FunctionID 100 is already used by function f"}, {}},
        {"function f()\nprint 1;", {"Missing 'end' of function: f"}, {}},
        {"function f()\nprint y;\nint y;\nend", {"Variable used before its declaration: y"}, {}},
    };
    for (const Case& c : cases) {
        auto result = compileSnippet(std::string("package t;\n") + c.source);
        EXPECT_EQ(result.errors(), c.errors) << c.source;
        EXPECT_EQ(result.warnings(), c.warnings) << c.source;
    }
}

TEST(Functions, LiteralEndDoesNotStopTheLocalScan)
{
    // Locals are collected ahead of the statements. If the text "end" inside the literal were
    // taken for the end of the function, `later` would be missed and its assignment would be
    // refused as undeclared.
    auto result = compileSnippet("package t;\nfunction f()\nstring s;\ns = \"end\";\nint later;\nlater = 1;\nend");
    EXPECT_EQ(result.errorCount, 0);
    EXPECT_EQ(result.errors(), Texts{});
}

TEST(Functions, ReturnTypeFollowsTheReturnStatements)
{
    // Each return with a value sets the type, and the last one stands: INTEGER from 1, then DOUBLE
    // from 1.5. The warning names the returned expression, not the function. A bare return after a
    // typed one is an error instead.
    auto result = compileSnippet("package t;\nfunction f()\nreturn 1;\nreturn 1.5;\nend");
    EXPECT_EQ(result.warnings(), (Texts{"Redefining return type of 1.5 From INTEGER to DOUBLE"}));
    EXPECT_EQ(result.labels[0].return_type, DOUBLE);
    EXPECT_TRUE(result.labels[0].has_return_value);
    auto bare = compileSnippet("package t;\nfunction f()\nreturn 1;\nreturn;\nend");
    EXPECT_EQ(bare.errors(), (Texts{"This function has previously defined return type of INTEGER"}));
}

TEST(Calls, LocalCallsCheckTheirCountsAndResults)
{
    // The body of f mixes two valid calls with three wrong ones. The valid ones come first, so the
    // instruction indexes checked below do not depend on what is emitted for the wrong ones.
    auto result = compileSnippet(
        "package t;\nfunction g(int a, int b)\nreturn a + b;\nend\n"
        "function p()\nend\n"
        "function f()\nint x;\nx = g(1, 2);\ng(1, 2);\nx = g(1, 2, 3);\nx = p();\nx = g(1;\nend");
    // The six messages belong to three statements: one for `g(1, 2, 3)`, two for `x = p()`, whose
    // missing value also has no type to assign, and three for the unclosed `g(1;`.
    EXPECT_EQ(result.errors(), (Texts{"'g' Wrong number of parameters, is 3, should be: 2",
                                      "Call to p, but this function does not return any value - it can only be called "
                                      "as a procedure, not in a calculation...",
                                      "Incompatible types in assignment (No converter for this type): NOT DEFINED "
                                      "should be INTEGER",
                                      "';' Wrong termination of calculation in parameter list",
                                      "'g' Wrong number of parameters, is 1, should be: 2",
                                      "Error evaluating expression"}));
    auto body = result.body("f");
    // g is the first function of the source and therefore label 0. A local CALL holds the entry
    // point followed by the number of arguments.
    const int32_t g = result.labels[0].entry_point;
    ASSERT_GE(body.size(), 6u);
    // body leaves out the frame, so index 0 is already the first argument although f has a local.
    // Each call takes three instructions, two loads and the CALL, and then one more that uses up
    // the result: 0 to 3 for the assignment, 4 to 7 for the plain call.
    EXPECT_EQ(body[0], "LDINT 1");
    EXPECT_EQ(body[2], "CALL " + std::to_string(g) + " 2");
    EXPECT_EQ(body[3], "STOREL 0");
    EXPECT_EQ(body[6], "CALL " + std::to_string(g) + " 2");
    EXPECT_EQ(body[7], "POP 1");  // a returned value nobody reads
}

// The functions are found by name through an index that must follow each new compilation, also one with as
// many functions under other names, and one without the called function.
TEST(Calls, EachCompilationFindsItsOwnFunctions)
{
    auto entryOf = [](const zevtest::CompiledSnippet& result, const std::string& name) {
        for (const label& function : result.labels)
            if (function.name == name) return function.entry_point;
        // No instruction matches an entry of -1, so a missing label shows up as a failed
        // comparison.
        return -1;
    };
    // All three sources have three functions. From the first to the second, g moves from first to
    // second place; from the second to the third it keeps its place while its neighbour changes
    // from h to k.
    for (const char* source : {"package a;\nfunction g()\nend\nfunction h()\nend\nfunction f()\ng();\nend",
                               "package b;\nfunction h()\nend\nfunction g()\nend\nfunction f()\ng();\nend",
                               "package c;\nfunction k()\nend\nfunction g()\nend\nfunction f()\ng();\nend"}) {
        auto result = compileSnippet(source);
        EXPECT_EQ(result.errors(), Texts{}) << source;
        auto body = result.body("f");
        ASSERT_FALSE(body.empty()) << source;
        EXPECT_EQ(body[0], "CALL " + std::to_string(entryOf(result, "g")) + " 0") << source;
    }
    // Again three functions but no g: an index left over from the compile before would still find
    // one, and no error would be reported.
    auto without = compileSnippet("package d;\nfunction h()\nend\nfunction k()\nend\nfunction f()\ng();\nend");
    EXPECT_NE(without.errors(), Texts{});
}

TEST(Calls, ExternalCallsShareOneLinkEntry)
{
    clearInstalledPackages();
    auto library = compileSnippet("package lib;\nfunction twice(int a)\nreturn a * 2;\nend\nfunction other()\nend");
    ASSERT_EQ(library.errorCount, 0);
    ASSERT_TRUE(installPackage(library.packageText));
    auto result = compileSnippet("package app;\nuse lib;\nfunction f()\nint x;\nx = twice(1) + twice(2);\nend");
    EXPECT_EQ(result.errors(), Texts{});
    // Two calls of twice make one entry, and other, which is installed but not called, makes none.
    ASSERT_EQ(result.links.size(), 1u);
    EXPECT_EQ(result.links[0].FunctionName, "twice");
    EXPECT_EQ(result.links[0].inPackage, "lib");
    // The index counts the functions of lib, where twice comes first.
    EXPECT_EQ(result.links[0].labelIndex, 0);
    EXPECT_EQ(result.links[0].par_count, 1);
    EXPECT_EQ(result.links[0].return_type, INTEGER);
    auto body = result.body("f");
    EXPECT_EQ(std::count(body.begin(), body.end(), "CALL 0 0 1"), 2);
    // A second compilation starts with an empty link table.
    auto again = compileSnippet("package app2;\nfunction f()\nend");
    EXPECT_TRUE(again.links.empty());
    clearInstalledPackages();
}

TEST(Limits, ExceptionsAreCountedAndStopTheSave)
{
    // The list has 301 elements, the first without a comma before it.
    std::string list = "x = {";
    for (int k = 0; k < 301; ++k) list += k ? ",1" : "1";
    auto result = compileBody("array int x;\n" + list + "};");
    // The exception has to count as an error, because a compile with errorCount 0 would go on to
    // save the package. Its text goes to the log, and a closing message with the reason is the
    // last of the errors.
    EXPECT_GE(result.errorCount, 1);
    EXPECT_NE(result.log.find("invalid argument exception at pc: "), std::string::npos);
    EXPECT_EQ(result.errors().back(), "Compilation stopped by an exception: stack overflow");
    EXPECT_TRUE(result.packageText.empty());
}

TEST(Limits, CodeAbove32767WordsIsAnError)
{
    std::string body;
    // At three words for a print, 11,000 of them make 33,000 words, just past the limit.
    for (int k = 0; k < 11000; ++k) body += "print 'x';\n";
    auto result = compileBody(body);
    // The two checks differ on purpose: the message is reported once, while the count may be
    // higher.
    EXPECT_GE(result.errorCount, 1);
    EXPECT_EQ(result.errors(), (Texts{"Package too large: the code passes word 32767"}));
    EXPECT_TRUE(result.packageText.empty());
}

}  // namespace

namespace {

TEST(Package, TwoPackagesCannotUseEachOther)
{
    clearInstalledPackages();
    // The order matters: b is installed first without any `use`, so that a can be compiled against
    // it. The second compile of b then closes the circle, which is found through the installed a.
    auto b = compileSnippet("package b;\nfunction one()\nreturn 1;\nend");
    ASSERT_TRUE(installPackage(b.packageText));
    auto a = compileSnippet("package a;\nuse b;\nfunction two()\nreturn one() + 1;\nend");
    ASSERT_EQ(a.errorCount, 0);
    ASSERT_TRUE(installPackage(a.packageText));
    auto again = compileSnippet("package b;\nuse a;\nfunction one()\nreturn 1;\nend");
    EXPECT_EQ(again.errors(), (Texts{"Cannot use another package that also is using this package. Will be impossible "
                                     "to load as both refering each other."}));
    clearInstalledPackages();
}

TEST(Package, StandaloneTmModeWritesOnlyDiagnosticLines)
{
    // These setters change state shared by the whole test program, so they are undone below before
    // the expectations.
    setStandaloneCompiler(true);
    setFormat("TM");
    setSourceFileName("x.zev");
    setDebugLevel(0);
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    compilePackage(tokenize("package t;\nfunction f()\nprint nothere;\nend"), "");
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string err = ::testing::internal::GetCapturedStderr();
    setStandaloneCompiler(false);
    compilerState.tmFormat = false;
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, "x.zev:3:6: error: Undeclared identifier nothere\n");
    // compilePackage is called without the snippet helper here, so the count is read from the
    // shared state.
    EXPECT_EQ(compilerState.errorCount, 1);
}

TEST(Package, StandaloneLogGoesToStandardOutput)
{
    setStandaloneCompiler(true);
    setDebugLevel(0);
    ::testing::internal::CaptureStdout();
    compilePackage(tokenize("package t;\nfunction f()\nprint nothere;\nend"), "");
    const std::string out = ::testing::internal::GetCapturedStdout();
    setStandaloneCompiler(false);
    // Without the TM format the log repeats each source line behind its number, mixed with the
    // messages.
    EXPECT_NE(out.find("\n// 1: package t;\nCompiling package t\n\nNameless package\n\n"), std::string::npos);
    EXPECT_NE(out.find("Undeclared identifier nothere\n>At Line number 3 Position: 6\n"), std::string::npos);
    // An exact match, so the compile log must not turn up in consoleOutput as well.
    EXPECT_EQ(consoleOutput.str(), "Deb level is: 0\n");
}

}  // namespace

// A name past the header's 98 bytes is kept cut to them; a `use` of the whole name finds that package.
TEST(Calls, UseOfANameLongerThanTheHeaderKeeps)
{
    clearInstalledPackages();
    // The first two parts are 3 + 95 = 98 bytes, so the cut falls right before "_and_the_rest".
    const std::string longName = "lib" + std::string(95, 'a') + "_and_the_rest";  // 111 bytes
    auto library = compileSnippet("package " + longName + ";\nfunction twice(int a)\nreturn a * 2;\nend");
    ASSERT_EQ(library.errorCount, 0);
    ASSERT_TRUE(installPackage(library.packageText));
    // The full 111 bytes and the 98 that are kept must both lead to the same installed package and
    // the same link.
    for (const std::string& used : {longName, longName.substr(0, 98)}) {
        auto result = compileSnippet("package app;\nuse " + used + ";\nfunction f()\nint x;\nx = twice(1);\nend");
        EXPECT_EQ(result.errors(), Texts{}) << used.size();
        ASSERT_EQ(result.links.size(), 1u);
        EXPECT_EQ(result.links[0].inPackage, longName.substr(0, 98));
    }
    // These two names differ only after byte 98, so they are the same package once cut. Only the
    // message on self-use appears, as the library installed above answers to the cut name and the
    // lookup succeeds.
    auto itself = compileSnippet("package " + longName + "_again;\nuse " + longName + "_other;\nfunction f()\nend");
    EXPECT_EQ(itself.errors(), Texts{"Cannot use itself, not neccessary !"});
    clearInstalledPackages();
}
