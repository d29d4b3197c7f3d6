/*
 * Checks how path expressions are parsed and matched against a stack of open elements, and how the
 * extract and list tools use them on XML files. The expression tests call the parser and matcher
 * directly; the tool tests write an input into a temporary folder and compare the captured output
 * or the written file. The tools report their number of matches through the global matchCount,
 * which has to be set to zero before a run for the number to mean that run alone.
 */
#include "morvex/element_path_tools.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <array>

namespace fs = std::filesystem;
using namespace morvex_test;

namespace {

std::vector<OpenElement> stackOf(std::initializer_list<OpenElement> entries) { return entries; }

// Empty parts between slashes give no step, so "///" parses to nothing. A quoted value ends at its
// closing quote and what follows is dropped: "Main"tail gives Main. A quote that is never closed
// gives an empty value, and a condition without "=" gives no attribute at all.
TEST(PathExpressions, ParseSteps) {
    struct Case {
        std::string text;
        // Each expected step is tag, attribute name, attribute value, in that order.
        std::vector<std::array<std::string, 3>> steps;
    } cases[] = {
        {"/FMPReport//ScriptCatalog/", {{"FMPReport", "", ""}, {"ScriptCatalog", "", ""}}},
        {"Script:name=\"Main\"tail", {{"Script", "name", "Main"}}},
        {"Script:name=Main", {{"Script", "name", "Main"}}},
        {"Script:name=", {{"Script", "name", ""}}},
        {"Script:name=\"open", {{"Script", "name", ""}}},
        {"Script:noequals", {{"Script", "", ""}}},
        {"a*b/*", {{"a*b", "", ""}, {"*", "", ""}}},
        {"///", {}},
    };
    for (const Case& c : cases) {
        auto steps = parsePathExpression(c.text);
        // Has to be an ASSERT: the loop below indexes the expected steps by the parsed count.
        ASSERT_EQ(steps.size(), c.steps.size()) << c.text;
        for (size_t i = 0; i < steps.size(); ++i) {
            EXPECT_EQ(steps[i].tag, c.steps[i][0]) << c.text;
            EXPECT_EQ(steps[i].attributeName, c.steps[i][1]) << c.text;
            EXPECT_EQ(steps[i].attributeValue, c.steps[i][2]) << c.text;
        }
    }
}

TEST(PathExpressions, MatchTheWholeStack) {
    auto root = stackOf({{"A", {}}});
    auto deep = stackOf({{"A", {}}, {"B", {}}, {"S", {{"name", "Init"}}}});
    auto emptyName = stackOf({{"A", {}}, {"S", {{"name", ""}}}});
    struct Case {
        std::string path;
        std::vector<OpenElement> stack;
        bool expected;
    } cases[] = {
        {"/A", root, true},         {"/A/*", root, false},         {"/A/*", deep, true},
        {"", root, false},          {"///", root, false},          {"*/S", deep, true},
        {"/A/*/S:name=Init", deep, true}, {"/A/*/S:name=\"Init\"", deep, true}, {"/A/*/S:name=Other", deep, false},
        {"/A/B/S", deep, true},     {"/A/B", deep, false},         {"/A/*/*", deep, false},
        {"/A/S:name=", emptyName, true}, {"/A/S:name=", stackOf({{"A", {}}, {"S", {}}}), false},
        {"/A/*/B", deep, false},
    };
    for (const Case& c : cases) EXPECT_EQ(pathMatches(parsePathExpression(c.path), c.stack), c.expected) << c.path;
    // An empty path matches only an empty stack; the table above shows it failing against an open
    // element.
    EXPECT_TRUE(pathMatches({}, {}));
    // The text names the parents only: the innermost element, S here, is left out, so a lone root
    // gives just "/".
    EXPECT_EQ(elementPathText(deep), "/A/B/");
    EXPECT_EQ(elementPathText(root), "/");
}

class ElementTools : public TempFolderTest {
protected:
    // The empty output name sends the result to standard output, where streams collects it. The
    // inner condition applies to extraction only; listing ignores it.
    std::string run(bool extract, const std::string& path, const std::string& inner = "") {
        CapturedStreams streams;
        // Cleared before each call, so that the count a test reads afterwards belongs to this run
        // and not to earlier ones.
        matchCount = 0;
        bool ok = extract ? extractElements(input.string(), path, inner, "") : listNodes(input.string(), path, "");
        EXPECT_TRUE(ok);
        return streams.out();
    }
    fs::path input;
};

TEST_F(ElementTools, ExtractCopiesTheFirstMatchEscaped) {
    input = dir / "in.xml";
    writeFile(input, "<R><S name=\"a&amp;b\" q='say \"hi\"'>x &lt; y<![CDATA[<raw>]]><T/></S><S name=\"second\">a&gt;b</S></R>");
    // Text merged with a CDATA piece carries the CDATA flag: the same characters, written as one section.
    EXPECT_EQ(run(true, "/R/S"), "<S name=\"a&amp;b\" q=\"say &quot;hi&quot;\"><![CDATA[x < y<raw>]]><T></T></S>\n");
    EXPECT_EQ(run(true, "/R/S/T"), "<T></T>\n");
    EXPECT_EQ(run(true, "/R/S:name=second"), "<S name=\"second\">a&gt;b</S>\n");
    EXPECT_EQ(matchCount, 1u);
    // Without a match the output is only the closing newline, and the call still reports success.
    EXPECT_EQ(run(true, "/R/Nothing"), "\n");
    EXPECT_EQ(matchCount, 0u);
}

// Escaped text that holds "]]>" merged with a CDATA piece, CRs, white space in attributes: what comes out is
// still well-formed and, read by xmllint, the same text as the element in the input.
TEST_F(ElementTools, ExtractedXmlIsWellFormedAndMeansTheSameText) {
    input = dir / "in.xml";
    const fs::path extracted = dir / "out.xml";
    const std::string elements[] = {
        "<S>x ]]&gt; y<![CDATA[z]]></S>",
        "<S>]]&gt;]]&gt;<![CDATA[]]]]></S>",
        "<S><![CDATA[a]]>]]&gt;<![CDATA[b]]></S>",
        "<S>]]]&gt;<![CDATA[ > ]]></S>",
        "<S><![CDATA[]]]]><![CDATA[>]]></S>",
        "<S>a<T>]]&gt;<![CDATA[<]]></T>b</S>",
        // what a parser would not read back as it is: a CR, and TAB or LF in an attribute value
        "<S a=\"x&#10;y&#9;z&#13;\">line&#13;next</S>",
        "<S>a&#13;<![CDATA[b]]></S>",
    };
    // Well-formedness alone would not reveal lost or altered characters, so each case is also
    // compared by value with its input.
    for (const std::string& element : elements) {
        writeFile(input, "<R>" + element + "</R>");
        CapturedStreams streams;
        ASSERT_TRUE(extractElements(input.string(), "/R/S", "", extracted.string()));
        ProcessResult lint = runProcess({"xmllint", "--noout", extracted.string()});
        EXPECT_EQ(lint.code, 0) << element << " gives " << readFile(extracted) << "\n" << lint.err;
        for (const std::string value : {"", "/@a", "/T"}) {  // the text, an attribute, a nested text
            // The extracted file has S as its root, hence /R/S on one side and /S on the other.
            // For a node that does not exist, string() yields empty text, so all three queries can
            // run on every element.
            ProcessResult original = runProcess({"xmllint", "--xpath", "string(/R/S" + value + ")", input.string()});
            ProcessResult copy = runProcess({"xmllint", "--xpath", "string(/S" + value + ")", extracted.string()});
            ASSERT_EQ(original.code, 0) << original.err;
            EXPECT_EQ(copy.out, original.out) << value << " of " << element << " gives " << readFile(extracted);
        }
    }
}

// The nested-tag search may read far past the reader's ring: the element still comes out whole.
TEST_F(ElementTools, InnerMatchFindsNestedElementsAtAnyDistance) {
    input = dir / "in.xml";
    std::string filler;
    for (int i = 0; i < 15000; ++i) filler += "<Step n=\"" + std::to_string(i) + "\"/>";
    std::string first = "<Script name=\"A\"><Ref name=\"Other\"/></Script>";
    // The decoy Ref named Other stands before the wanted one in both scripts, so the search must
    // go on past a Ref with the wrong name and must reject the first Script entirely.
    std::string second = "<Script name=\"B\">" + filler + "<Ref name=\"Other\"/><Ref name=\"Init\"/><After/></Script>";
    writeFile(input, "<R>" + first + second + "</R>");
    std::string extracted = run(true, "/R/Script", "Ref:name=Init");
    EXPECT_EQ(matchCount, 1u);
    std::string expected = second;
    // Rewrites every self-closing tag the way the tool prints it: <Ref name="Init"/> becomes <Ref
    // name="Init"></Ref>. The tag name runs from the last "<" before the match to the first space,
    // slash or bracket.
    for (size_t at = 0; (at = expected.find("/>", at)) != std::string::npos;) {
        size_t open = expected.rfind('<', at);
        std::string name = expected.substr(open + 1, expected.find_first_of(" />", open + 1) - open - 1);
        expected.replace(at, 2, "></" + name + ">");
    }
    EXPECT_EQ(extracted, expected + "\n");
    EXPECT_EQ(run(true, "/R/Script", "Ref:name=Missing"), "\n");
    EXPECT_EQ(matchCount, 0u);
}

// With a wildcard, matches can lie at different depths, so the parent's path is printed as well;
// it returns to /R/ for C after B was listed under /R/A/. A path without a wildcard prints no such
// line. Attribute values are listed unescaped, so the quotes around x appear bare.
TEST_F(ElementTools, ListNodesGroupsWildcardMatchesByParent) {
    input = dir / "in.xml";
    writeFile(input, "<R><A k=\"say &quot;x&quot;\"><B/></A><C/></R>");
    EXPECT_EQ(run(false, "/R/*"),
              "\nIn: /R/\nMatch: <A k=\"say \"x\"\">\n\nIn: /R/A/\nMatch: <B>\n\nIn: /R/\nMatch: <C>\n\n");
    EXPECT_EQ(matchCount, 3u);
    EXPECT_EQ(run(false, "/R/C"), "Match: <C>\n\n");
}

TEST_F(ElementTools, ReportsFilesItCannotUse) {
    CapturedStreams streams;
    EXPECT_FALSE(extractElements((dir / "missing.xml").string(), "/R", "", ""));
    EXPECT_FALSE(listNodes((dir / "missing.xml").string(), "/R", ""));
    writeFile(dir / "in.xml", "<R/>");
    // The input is fine here; the call fails because the folder for the output does not exist.
    EXPECT_FALSE(extractElements((dir / "in.xml").string(), "/R", "", (dir / "no" / "such" / "out.xml").string()));
    EXPECT_TRUE(extractElements((dir / "in.xml").string(), "/R", "", (dir / "out.xml").string()));
    // Output to a file has no trailing newline, unlike output to the console.
    EXPECT_EQ(readFile(dir / "out.xml"), "<R></R>");
    EXPECT_NE(streams.err().find("Failed to open input file: " + (dir / "missing.xml").string() + "\n"), std::string::npos);
    EXPECT_NE(streams.err().find("Failed to write output file: "), std::string::npos);
}

}  // namespace
