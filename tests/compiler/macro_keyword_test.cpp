#include <gtest/gtest.h>

#include "compile_snippet.h"

namespace {

using zevtest::compileBody;
using zevtest::compileSnippet;
using Code = std::vector<std::string>;
using Texts = std::vector<std::string>;

TEST(Macros, ArgumentsAreStoredThenTheBodyIsCompiledInPlace)
{
    auto result = compileBody("int total;\nmacro add(int n)\ntotal = total + n;\nendmacro\nadd(2);\nadd(3);");
    EXPECT_EQ(result.errors(), Texts{});
    // The definition declares the parameter as local 1 and empties it where it stands (the helper counts
    // those two with the frame).
    auto code = result.function("f");
    ASSERT_GE(code.size(), 5u);
    EXPECT_EQ(code[3].text(), "DECL 1 1");
    EXPECT_EQ(code[4].text(), "STOZL 1");
    EXPECT_EQ(result.body(), (Code{"LDINT 2", "STOREL 1", "LDVARL 0", "LDVARL 1", "ADD_II", "STOREL 0",  //
                                   "LDINT 3", "STOREL 1", "LDVARL 0", "LDVARL 1", "ADD_II", "STOREL 0"}));
    EXPECT_NE(result.log.find("Next token after insert: total"), std::string::npos);
}

TEST(Macros, Messages)
{
    struct Case {
        const char* source;
        Texts errors;
    } cases[] = {
        {"macro m()\nendmacro\nm();", {}},
        {"macro m()\nendmacro\nmacro m()\nendmacro", {"Macro 'm' is already defined"}},
        {"macro m\nendmacro",
         {"Macro definition 'm' is missing a parameter list. Use '()' if no parameters are needed.",
          "function parameters must be enclosed in parenthesis: endmacro"}},
        {"int i;\nmacro m(int a, int b)\nendmacro\nm(1);", {"Wrong number of arguments in macro call to 'm'. Got 1, expected 2"}},
        {"macro m(int a)\nendmacro\nm(1, 2);", {"Too many parameters in macro call to 'm'"}},
        {"macro m(int a)\nendmacro\nm(1,);", {"Expected closing ')' in macro call to 'm'", "Unexpected token: )"}},
        {"macro m(int a)\nprint a;", {"Missing 'endmacro' for macro: m"}},
        {"bool b;\nif (b) then\nmacro m()\nendmacro\nendif",
         {"Macro definitions must appear at the top level of a function, not inside a conditional or loop structure. "
          "Found: 'm'",
          "Not a valid expression \xE2\x80\x93 expected '=' or macro/function call: (",
          "Unexpected token: (", "Unexpected token: )", "This command is not allowed here endmacro, expected: else"}},
        {"macro m()\nm();\nendmacro\nm();", {"Macro expansion nested too deeply: m"}},
    };
    for (const Case& c : cases) {
        auto result = compileBody(c.source);
        EXPECT_EQ(result.errors(), c.errors) << c.source;
    }
}

TEST(Macros, BelongToOneFunction)
{
    auto result = compileSnippet("package t;\nfunction f()\nmacro m()\nendmacro\nend\nfunction g()\nm();\nend");
    EXPECT_EQ(result.errors(),
              (Texts{"Not a valid expression \xE2\x80\x93 expected '=' or macro/function call: (", "Unexpected token: (",
                     "Unexpected token: )"}));
}

std::string repeated(const std::string& text, int times)
{
    std::string out;
    for (int k = 0; k < times; ++k) out += text;
    return out;
}

// Uses one after the other are not limited, however many there are and however many tokens they read in
// together; only nesting (its depth, a macro inside its own expansion) and what one use reads in with the
// uses inside it are, each with a message that names it.
TEST(Macros, OnlyNestingAndTheSizeOfOneExpansionAreLimited)
{
    struct Case {
        const char* name;
        std::string source;
        Texts errors;
    } cases[] = {
        {"3,000 uses of a one-line macro", "int n;\nmacro bump()\nn = n + 1;\nendmacro\n" + repeated("bump();\n", 3000),
         {}},
        {"uses reading in 120,000 tokens together",
         "macro pass()\n" + repeated(";", 4000) + "\nendmacro\n" + repeated("pass();\n", 30), {}},
        {"32 levels of nesting",
         [] {
             std::string macros = "int n;\nmacro m0()\nn = 1;\nendmacro\n";
             for (int k = 1; k < 32; ++k)
                 macros += "macro m" + std::to_string(k) + "()\nm" + std::to_string(k - 1) + "();\nendmacro\n";
             return macros + "m31();";
         }(),
         {}},
        {"33 levels of nesting",
         [] {
             std::string macros = "int n;\nmacro m0()\nn = 1;\nendmacro\n";
             for (int k = 1; k < 33; ++k)
                 macros += "macro m" + std::to_string(k) + "()\nm" + std::to_string(k - 1) + "();\nendmacro\n";
             return macros + "m32();";
         }(),
         {"Macro expansion nested too deeply: m0"}},
        {"a macro used in its own expansion", "macro m()\nm();\nendmacro\nm();", {"Macro expansion nested too deeply: m"}},
    };
    for (const Case& c : cases) {
        auto result = compileBody(c.source);
        EXPECT_EQ(result.errors(), c.errors) << c.name;
        EXPECT_EQ(result.packageText.empty(), !c.errors.empty()) << c.name;
    }

    // Each level uses the one below ten times: one use of the outermost would read in a million bodies.
    std::string macros = "macro m0()\n;\nendmacro\n";
    for (int k = 1; k <= 6; ++k)
        macros += "macro m" + std::to_string(k) + "()\n" + repeated("m" + std::to_string(k - 1) + "();\n", 10) +
                  "endmacro\n";
    auto multiplied = compileBody(macros + "m6();");
    ASSERT_FALSE(multiplied.errors().empty());
    for (const std::string& error : multiplied.errors()) {
        EXPECT_EQ(error.rfind("Macro expansion too large: m", 0), 0u) << error;
        EXPECT_NE(error.find(" (more than 100000 tokens)"), std::string::npos) << error;
    }
    EXPECT_TRUE(multiplied.packageText.empty());
}

// Each use within the limit of one expansion, but together past what one compilation may read in: one error
// names the budget, the uses after it are not read in, and no package is written.
TEST(Macros, WhatAllUsesReadInTogetherIsBoundedPerCompilation)
{
    // 21 uses of 100,000 tokens each: 2,100,000 in all.
    auto result = compileBody("macro pass()\n" + repeated(";", 99999) + "\nendmacro\n" + repeated("pass();\n", 21));
    EXPECT_EQ(result.errors(), Texts{"Macro expansion too large: pass (more than 2000000 tokens in this compilation)"});
    EXPECT_EQ(result.messages.at(0).line, 5 + 21);
    EXPECT_TRUE(result.packageText.empty());

    // Nested uses multiply: m13 reads in 90,103 tokens a use, so the budget runs out at its 23rd line.
    std::string nested = "macro m0()\n;\nendmacro\n";
    for (int k = 1; k <= 13; ++k) {
        const std::string inner = "m" + std::to_string(k - 1) + "();";
        nested += "macro m" + std::to_string(k) + "()\n" + inner + " " + inner + "\nendmacro\n";
    }
    auto multiplied = compileBody(nested + repeated("m13();\n", 40));
    ASSERT_EQ(multiplied.errors().size(), 1u);
    const std::string error = multiplied.errors()[0];
    EXPECT_EQ(error.rfind("Macro expansion too large: m", 0), 0u) << error;
    EXPECT_NE(error.find(" (more than 2000000 tokens in this compilation)"), std::string::npos) << error;
    EXPECT_TRUE(multiplied.packageText.empty());
}

// m0 holds one statement; each m(i) uses m(i-1) twice, up to m10 (1,024 uses of m0 a use of m10).
std::string doublingMacros(const std::string& firstName, const std::string& firstBody)
{
    std::string macros = "macro " + firstName + "()\n" + firstBody + "\nendmacro\n";
    for (int k = 1; k <= 10; ++k) {
        const std::string inner = (k == 1 ? firstName : "m" + std::to_string(k - 1)) + "();";
        macros += "macro m" + std::to_string(k) + "()\n" + inner + " " + inner + "\nendmacro\n";
    }
    return macros;
}

// A token is listed, echoed and read by its length at every use: what all uses read in is bounded by the bytes
// of the bodies' texts too, so that a few kB of source with a long literal, name or number in a body cannot
// answer a listing of many MB (the tokens alone are a sixth of their budget here).
TEST(Macros, WhatAllUsesReadInIsBoundedInBytesToo)
{
    const std::string bytesRefusal = " (more than 4000000 bytes in this compilation)";
    struct Case {
        const char* name;
        std::string source;
        const char* macro;  // the one the refusal names
    } cases[] = {
        {"a long literal", "string t;\n" + doublingMacros("m0", "t = \"" + std::string(5000, 'x') + "\";") +
                               repeated("m10();\n", 25), "m0"},
        {"a long name", "string t;\n" + doublingMacros(std::string(20000, 'q'), "t = \"a\";") + repeated("m10();\n", 5),
         "m1"},
        {"a long number", "double n;\n" + doublingMacros("m0", "n = " + std::string(50000, '7') + ";") +
                              repeated("m10();\n", 100), "m0"},
    };
    for (const Case& c : cases) {
        ASSERT_LT(c.source.size(), 61000u) << c.name;
        for (const int level : {0, 1}) {
            auto result = compileBody(c.source, level);
            EXPECT_EQ(result.errors(), Texts{"Macro expansion too large: " + std::string(c.macro) + bytesRefusal})
                << c.name << level;
            EXPECT_TRUE(result.packageText.empty()) << c.name << level;
            // The budget and what one use adds to it: a few MB of listing.
            EXPECT_LT(result.log.size(), 6000000u) << c.name << level;
        }
    }
    // Within the budget the bodies are read in as ever: 700 uses of a body of 5,000 bytes.
    auto within = compileBody("string t;\nmacro m()\nt = \"" + std::string(4990, 'x') + "\";\nendmacro\n" +
                              repeated("m();\n", 700));
    EXPECT_EQ(within.errors(), Texts{});
    EXPECT_FALSE(within.packageText.empty());
}

// The trace line of a use quotes the macro's name as the next token is quoted: its start and its end.
TEST(Macros, TraceLinesQuoteALongNameBounded)
{
    const std::string name = "a" + std::string(20000, 'q') + "z";
    auto result = compileBody("int n;\nmacro " + name + "()\nn = 1;\nendmacro\n" + repeated(name + "();\n", 20), 1);
    EXPECT_EQ(result.errors(), Texts{});
    size_t lines = 0;
    for (size_t at = result.log.find("Invocation of Macro: "); at != std::string::npos;
         at = result.log.find("Invocation of Macro: ", at + 1)) {
        const std::string line = result.log.substr(at, result.log.find('\n', at) - at);
        EXPECT_LT(line.size(), 500u);
        EXPECT_EQ(line.rfind("Invocation of Macro: aqqq", 0), 0u) << line.substr(0, 60);
        EXPECT_EQ(line.substr(line.size() - 4), "qqqz");
        EXPECT_NE(line.find("..."), std::string::npos);
        ++lines;
    }
    EXPECT_EQ(lines, 20u);
    // The source echo shows each line once; the trace adds a few hundred bytes a use.
    EXPECT_LT(result.log.size(), 22 * name.size() + 20000);
}

// A number in a body is read once, where the macro is defined: its uses take its class and value from the token
// (the text of a long number is not read again at every use), and compile to what the number compiles to.
TEST(Macros, ANumberInABodyIsReadOnce)
{
    const std::string source = "long l;\ndouble d;\nint i;\nmacro m()\nl = 123456789012; d = 2.5; i = 7;\nendmacro\n" +
                               repeated("m();\n", 200) + "i = 8;";
    auto result = compileBody(source);
    EXPECT_EQ(result.errors(), Texts{});
    EXPECT_EQ(compilerState.numberTextsRead, 3 + 1);
    const Code body = result.body();
    ASSERT_EQ(body.size(), 200u * 6 + 2);
    EXPECT_EQ(Code(body.begin(), body.begin() + 6),
              (Code{"LDNUM 0", "STOREL 0", "LDNUM 1", "STOREL 1", "LDINT 7", "STOREL 2"}));
    EXPECT_EQ(Code(body.end() - 8, body.end()),
              (Code{"LDNUM 0", "STOREL 0", "LDNUM 1", "STOREL 1", "LDINT 7", "STOREL 2", "LDINT 8", "STOREL 2"}));
    EXPECT_EQ(result.numberLiterals, (Texts{"123456789012", "2.5"}));
}

// The stream forgets the pieces the cursor has passed: however many nested uses a compilation reads, it holds
// only those of the expansions still open, and after the compilation none.
TEST(Macros, TheTokenStreamHoldsOnlyWhatIsStillToBeRead)
{
    std::string nested = "int n;\nmacro m0()\nn = n + 1;\nendmacro\n";
    for (int k = 1; k <= 8; ++k) {
        const std::string inner = "m" + std::to_string(k - 1) + "();";
        nested += "macro m" + std::to_string(k) + "()\n" + inner + " " + inner + "\nendmacro\n";
    }
    for (const int level : {0, 1}) {
        auto result = compileBody(nested + repeated("m8();\n", 10), level);
        EXPECT_EQ(result.errors(), Texts{}) << level;
        EXPECT_FALSE(result.packageText.empty()) << level;
        // 10 x 511 uses, each leaving up to two pieces behind when nothing was forgotten.
        EXPECT_LT(compilerState.mostTokenPiecesHeld, 100) << level;
        EXPECT_EQ(compilerState.tokens.pieceCapacity(), 0u) << level;
        EXPECT_TRUE(compilerState.macros.empty()) << level;
    }
}

// Each use writes "Next token after insert: " (and from level 1 "Invocation of Macro: "); past the first 10,000
// uses of a compilation they are counted, and one closing line gives their number.
TEST(Macros, TraceLinesAreBoundedPerCompilation)
{
    const std::string source = "macro m()\n;\nendmacro\n" + repeated("m();\n", 10005);
    for (const int level : {0, 1}) {
        auto result = compileBody(source, level);
        EXPECT_EQ(result.errors(), Texts{}) << level;
        const auto count = [&](const std::string& line) {
            size_t found = 0;
            for (size_t at = result.log.find(line); at != std::string::npos; at = result.log.find(line, at + 1)) ++found;
            return found;
        };
        EXPECT_EQ(count("Next token after insert: "), 10000u) << level;
        EXPECT_EQ(count("Invocation of Macro: m\n"), level == 0 ? 0u : 10000u) << level;
        EXPECT_EQ(count("Only the first 10000 macro uses are traced; left out from here on: 5\n"), 1u) << level;
    }
    auto few = compileBody("macro m()\n;\nendmacro\n" + repeated("m();\n", 10000));
    EXPECT_EQ(few.log.find("macro uses are traced"), std::string::npos);
}

TEST(Macros, ExpandingWithoutEndIsBoundedToo)
{
    // Each expansion inserts two more invocations: without a bound this would grow forever.
    auto result = compileBody("macro m()\nm(); m();\nendmacro\nm();");
    EXPECT_GE(result.errorCount, 1);
    EXPECT_TRUE(result.packageText.empty());
}

struct KeywordCase {
    const char* source;
    Code code;
    Texts errors;
};

void PrintTo(const KeywordCase& c, std::ostream* os) { *os << c.source; }

class Keywords : public ::testing::TestWithParam<KeywordCase> {};

// Slots: a 0 ARRAY of INTEGER, x 1 XML, j 2 JSON, i 3 INTEGER; globals g0 INTEGER, b1 ARRAY is not possible,
// so the global array cases use a local.
TEST_P(Keywords, CompileTo)
{
    const KeywordCase& c = GetParam();
    auto result = compileSnippet(std::string("package t;\nint g0, g1, g2, g3;\nfunction f()\n"
                                             "array int a; xml x; json j; int i;\n") +
                                 c.source + "\nend\n");
    EXPECT_EQ(result.body(), c.code) << c.source;
    EXPECT_EQ(result.errors(), c.errors) << c.source;
}

const KeywordCase keywordCases[] = {
    {"clear(i);", {"CLEARVARIABLE 3"}, {}},
    {"clear(g3);", {"CLEARVARIABLE -4"}, {}},
    {"clear(i;", {"CLEARVARIABLE 3"}, {"Clear invalid char terminating, should be ')'"}},
    {"clear(nothere);", {}, {"Identifier not declared"}},
    {"sort_array(a, >a);", {"LDSTR 1", "SORTARRAYS 1"}, {}},
    {"sort_array();", {"LDSTR 1", "SORTARRAYS 1"}, {"At least one array must be specified in sort_array !"}},
    {"sort_array(i);", {"LDSTR 1", "SORTARRAYS 1"}, {"identifier must be of array type"}},
    {"sort_array(a b);", {"LDSTR 1", "SORTARRAYS 1"},
     {"a comma must be used as parameter separators"}},
    {"xmlattributes(x, j);", {"LDVARL 2", "SETXMLATTR 1 1"}, {}},
    {"xmlattributes(x['a'], j);", {"LDSTR 1", "LDVARL 2", "SETXMLATTR 1 2"}, {}},
    {"xmlattributes(j, j);", {"LDVARL 2", "SETXMLATTR 2 1"}, {"First parameter should be an XML variable"}},
    {"throw 'bad';", {"LDSTR 1", "THROW"}, {}},
    {"print (i);", {"LDVARL 3", "PRINT"}, {}},
    {"print_debugg;", {"PRINT_DEBUGG"}, {}},
    {"set_locale 'de_DE';", {"LDSTR 1", "SETOPTION 2"}, {}},
    {"set_markdown_css_path 'a.css';", {"LDSTR 1", "SETOPTION 0"}, {}},
    {"functionid 100;", {}, {}},
    {"functionid 99;", {}, {"FunctionID must be a unique number between 100 and 32767"}},
    {"functionid 32768;", {}, {"FunctionID must be a unique number between 100 and 32767"}},
    {"i = sizeof(a);", {"SIZEOFL 0", "STOREL 3"}, {}},
    {"i = sizeof(j['k']);", {"LDSTR 1", "SIZEOFL 2 1", "STOREL 3"}, {}},
    {"i = sizeof(i);", {"SIZEOFL 3", "STOREL 3"}, {"Sizeof is applicable to complex types only: i"}},
    {"j = findelement(j['k']);", {"LDSTR 1", "FINDELEMENT 2 1", "STOREL 2"}, {}},
    {"j = findelement(j);", {"FINDELEMENT 2 1", "STOREL 2"}, {"Must have a path ref in FindElement; like \"var[<path>]\""}},
    {"x = xmlattributes(x);", {"GETXMLATTR 1 0", "STOREL 1"}, {}},
    {"i = sizeof(nothere);", {"STOREL 3"}, {"Identifier not declared: nothere"}},
};

INSTANTIATE_TEST_SUITE_P(Statements, Keywords, ::testing::ValuesIn(keywordCases));

TEST(Keywords, SortArrayParameterText)
{
    struct Case {
        const char* call;
        const char* text;
    } cases[] = {
        {"sort_array(a, >b);", "{\"sortColumns\":[0,-2],\"sortDirections\":[0,-1]}"},
        {"sort_array(a, b);", "{\"sortColumns\":[0,-2],\"sortDirections\":[1,0]}"},
        {"sort_array(<a);", "{\"sortColumns\":[0],\"sortDirections\":[1]}"},
    };
    for (const Case& c : cases) {
        // b is the second global; globals cannot be arrays, so it draws the type message but keeps its place.
        auto result = compileSnippet(std::string("package t;\nint g, b;\nfunction f()\narray int a;\n") + c.call + "\nend");
        ASSERT_GE(result.stringLiterals.size(), 2u);
        EXPECT_EQ(result.stringLiterals[1], c.text) << c.call;
    }
}

TEST(Keywords, FunctionIdIsRecorded)
{
    auto result = compileSnippet("package t;\nfunction f()\nfunctionid 32767;\nend");
    ASSERT_EQ(result.labels.size(), 1u);
    EXPECT_EQ(result.labels[0].FunctionID, 32767);
}

}  // namespace

namespace {

// A source that ends inside a construct gets a message for it (and for the function left open); no hang.
TEST(EarlyEnd, EveryOpenConstructIsReported)
{
    struct Case {
        const char* tail;
        const char* message;
    } cases[] = {
        {"array int v = {1, 2", "Array initializer not closed with '}' before the end of the source"},
        {"array int a;\nsort_array(a,", "sort_array parameter list not closed with ')' before the end of the source"},
        {"macro m(int a", "Macro header of 'm' not closed before the end of the source"},
        {"int i;\ni = {1,", "Array list not closed with '}' before the end of the source"},
        {"while (true)\nprint 1;", "Missing 'end' of function: f"},
    };
    for (const Case& c : cases) {
        auto result = zevtest::compileSnippet(std::string("package t;\nfunction f()\n") + c.tail);
        auto errors = result.errors();
        EXPECT_NE(std::find(errors.begin(), errors.end(), c.message), errors.end()) << c.tail;
        EXPECT_EQ(errors.back(), "Missing 'end' of function: f") << c.tail;
    }
}

}  // namespace
