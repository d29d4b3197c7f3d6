// How the compiler's work grows with the source, counted rather than timed: tokens copied for macros and names
// compared to find declarations stay proportional to the source whatever its shape.
#include <gtest/gtest.h>

#include <string>

#include "compile_snippet.h"

namespace {

using zevtest::compileBody;
using zevtest::compileSnippet;
using Code = std::vector<std::string>;
using Texts = std::vector<std::string>;

std::string repeated(const std::string& piece, int times)
{
    std::string out;
    for (int k = 0; k < times; ++k) out += piece;
    return out;
}

// "n = n + 1;" is 6 tokens; a body holds the "(" of its header before them.
std::string bumpMacro(const std::string& name, int lines)
{
    return "macro " + name + "()\n" + repeated("n = n + 1;\n", lines) + "endmacro\n";
}

struct MacroCopyCase {
    const char* name;
    std::string source;
    int64_t bodyTokens;  // the tokens of every definition's body together
    int32_t errors;
};

TEST(Growth, MacroBodiesAreCopiedOnlyAtTheirDefinition)
{
    const MacroCopyCase cases[] = {
        // The tokens after a use stay where they are, however many uses come before them.
        {"uses before a long tail", "package t;\nfunction f()\nint n;\n" + bumpMacro("bump", 1) +
                                        repeated("bump();\n", 300) + "end\n" + repeated(";", 20000),
         7, 0},
        {"uses inside a body", "package t;\nfunction f()\nint n;\n" + bumpMacro("inner", 2) +
                                   "macro outer()\ninner(); inner();\nendmacro\n" + repeated("outer();\n", 100) +
                                   "end\n" + repeated(";", 5000),
         13 + 9, 0},
        // A body over the expansion budget is refused at every use, without being copied for it.
        {"refused uses", "package t;\nfunction f()\nint n;\n" + bumpMacro("big", 16667) + repeated("big();\n", 50) +
                             "end\n",
         100003, 50},
    };
    for (const MacroCopyCase& c : cases) {
        auto result = compileSnippet(c.source);
        EXPECT_EQ(result.errorCount, c.errors) << c.name;
        EXPECT_EQ(compilerState.macroTokensCopied, c.bodyTokens) << c.name;
    }
}

TEST(Growth, ExpandedTokensReadInTheOrderOfTheirUses)
{
    // The token dump of debug level 3 lists the tokens as the compiler read them: each body after its use.
    auto result = compileBody("int n;\nmacro a()\nn = 1;\nendmacro\nmacro b()\na(); n = 2;\nendmacro\nb();\nn = 3;", 3);
    EXPECT_EQ(result.errors(), Texts{});
    std::string order;
    for (size_t at = result.log.find("Parser_Token: "); at != std::string::npos;
         at = result.log.find("Parser_Token: ", at + 1))
        order += result.log.substr(at + 14, result.log.find(" => ", at) - at - 14) + " ";
    EXPECT_EQ(order, "package t ; function f ( ) int n ; macro a ( ) n = 1 ; endmacro macro b ( ) a ( ) ; n = 2 ; "
                     "endmacro b ( ) ( a ( ) ( n = 1 ; ; n = 2 ; ; n = 3 ; end ");
    EXPECT_EQ(result.body(), (Code{"LDINT 1", "STOREL 0", "LDINT 2", "STOREL 0", "LDINT 3", "STOREL 0"}));
}

struct NameCase {
    const char* name;
    std::string (*source)(int count);
};

std::string numbered(const char* prefix, int count, const char* before, const char* separator, const char* after)
{
    std::string out;
    for (int k = 0; k < count; ++k) out += (k == 0 ? before : separator) + std::string(prefix) + std::to_string(k) + after;
    return out;
}

const NameCase nameCases[] = {
    {"locals", [](int count) {
         return "package t;\nfunction f()\n" + numbered("v", count, "int ", "int ", ";\n") +
                numbered("v", count, "", "", " = 1;\n") + "end\n";
     }},
    {"parameters", [](int count) {
         return "package t;\nfunction f(" + numbered("p", count, "int ", ", int ", "") + ")\n" +
                numbered("p", count, "", "", " = 1;\n") + "end\n";
     }},
    {"macro parameters", [](int count) {
         return "package t;\nfunction f()\nmacro m(" + numbered("p", count, "int ", ", int ", "") + ")\nendmacro\n" +
                numbered("p", count, "", "", " = 1;\n") + "end\n";
     }},
    {"globals", [](int count) {
         return "package t;\n" + numbered("g", count, "int ", "int ", ";\n") + "function f()\n" +
                numbered("g", count, "", "", " = 1;\n") + "end\n";
     }},
    {"macros", [](int count) {
         return "package t;\nfunction f()\n" + numbered("m", count, "macro ", "macro ", "()\nendmacro\n") +
                numbered("m", count, "", "", "();\n") + "end\n";
     }},
};

TEST(Growth, DeclaringAndFindingNamesComparesAFewNamesEach)
{
    constexpr int count = 2000;
    for (const NameCase& c : nameCases) {
        auto result = compileSnippet(c.source(count));
        EXPECT_EQ(result.errors(), Texts{}) << c.name;
        EXPECT_LE(compilerState.nameComparisons, 8 * count) << c.name;
    }
}

struct ScopeCase {
    const char* source;
    Code body;
    Texts errors;
};

TEST(Growth, DuplicatesAndShadowingKeepTheirRules)
{
    const ScopeCase cases[] = {
        // The first of two locals of one name is the one found.
        {"function f()\nint x;\nstring x;\nx = 1;\nend", {"LDINT 1", "STOREL 0"}, {"Identifier allready declared: x"}},
        // A local hides a global of its name; another global is found beside it.
        {"int g;\nint h;\nfunction f()\nint g;\ng = 1;\nh = 2;\nend", {"LDINT 1", "STOREL 0", "LDINT 2", "STOREG 1"}, {}},
        {"int a;\nint a;\nfunction f()\na = 1;\nend", {"LDINT 1", "STOREG -1"}, {"Identifier allready declared: a"}},
        // A parameter is reported once for every earlier local of its name.
        {"function f(int a, int a, int a)\nend", {},
         {"Macro/Function parameter 'a' conflicts with an existing local variable/parameter",
          "Macro/Function parameter 'a' conflicts with an existing local variable/parameter",
          "Macro/Function parameter 'a' conflicts with an existing local variable/parameter"}},
        {"function f(int a)\nint b;\nmacro m(int a, int b)\nendmacro\nend", {},
         {"Macro/Function parameter 'a' conflicts with an existing local variable/parameter",
          "Macro/Function parameter 'b' conflicts with an existing local variable/parameter"}},
        // The locals of one function are not those of the next.
        {"function g()\nint x;\nend\nfunction f()\nint y;\nx = 1;\nend", {},
         {"Auto declaring feature has been removed"}},
        // The function's own name in a declaration gives its return type, not a local.
        {"function f()\nint f;\nint x;\nx = 1;\nend", {"LDINT 1", "STOREL 0"}, {}},
    };
    for (const ScopeCase& c : cases) {
        auto result = compileSnippet("package t;\n" + std::string(c.source));
        EXPECT_EQ(result.errors(), c.errors) << c.source;
        if (c.errors.empty()) {
            EXPECT_EQ(result.body(), c.body) << c.source;
        }
    }
    // A new compilation starts with none of the last one's names.
    compileSnippet("package t;\nint a;\nint b;\nfunction f()\nint x;\nint y;\nend");
    auto result = compileSnippet("package t;\nint b;\nfunction f()\nint y;\ny = 3;\nb = 4;\nend");
    EXPECT_EQ(result.errors(), Texts{});
    EXPECT_EQ(result.body(), (Code{"LDINT 3", "STOREL 0", "LDINT 4", "STOREG 0"}));
}

}  // namespace
