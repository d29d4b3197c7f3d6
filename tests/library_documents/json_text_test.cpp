// A JSON value read as text gives what string(j) gives: the JSON text of an object or list, a member's own
// text for a text, number or boolean; and a package an older compiler stored reads the same.
#include <gtest/gtest.h>

#include <regex>

#include "../support/file_helpers.h"
#include "../vm/compiled_program.h"

namespace {

using JsonTextTest = MachineTest;

std::string ranBody(const std::string& globals, const std::string& body) {
    const int32_t p = compileAndPlace("package rows;\n" + globals + "function f()\n" + body + "\nend\n");
    std::string result = callPlaced(p, "f").text;
    if (result.rfind("ERROR - Exception: ", 0) == 0) result = result.substr(0, result.rfind("(pc:"));
    return result;
}

TEST_F(JsonTextTest, JsonReadAsTextIsItsJsonText) {
    const std::string document = "json j; j = json(\"{\\\"t\\\": \\\"x\\\", \\\"n\\\": 7, \\\"f\\\": 2.5, \\\"b\\\": true, "
                                 "\\\"z\\\": null, \\\"o\\\": {\\\"k\\\": 1}, \\\"l\\\": [1, 2]}\"); string s; ";
    const std::pair<std::string, std::string> rows[] = {
        // The whole value, into a local and into a global.
        {"json j; j[\"a\"] = 1; string s; s = j; return s;", "{\n    \"a\": 1\n}"},
        {"json j; string s; s = j; return s;", "null"},
        {"json j; j[\"a\"] = 1; g = j; return g;", "{\n    \"a\": 1\n}"},
        // An object or list at a path.
        {document + "s = j[\"o\"]; return s;", "{\n    \"k\": 1\n}"},
        {document + "s = j[\"l\"]; return s;", "[\n    1,\n    2\n]"},
        // string() of a member's text, number or boolean, as the text read gives it.
        {document + "return string(j[\"t\"]) + \"|\" + string(j[\"n\"]) + \"|\" + string(j[\"f\"]) + \"|\" + string(j[\"b\"]);",
         "x|7|2.500000|true"},
        {document + "return string(j[\"o\"]);", "{\n    \"k\": 1\n}"},
        // A missing member and a null read as before.
        {document + "s = j[\"q\"]; return s;", "?"},
        {document + "return string(j[\"q\"]);", "ERROR - Exception: JSON2STRING but no JSON parameter"},
        {document + "return string(j[\"z\"]);", "ERROR - Exception: JSON2STRING but no JSON parameter"},
    };
    for (const auto& [body, expected] : rows) EXPECT_EQ(ranBody("string g;\n", body), expected) << body;
}

// document_texts.Lunq was compiled from document_texts.zev by an older compiler.
TEST_F(JsonTextTest, StoredPackageReadsJsonAndXmlRight) {
    int32_t package = installStoredPackage("tests/library_documents/document_texts.Lunq", "documenttexts");
    ASSERT_GE(package, 0);
    const std::pair<const char*, std::string> cases[] = {
        {"repeated", "1B3|<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Root>\n    <c>\n        <b id=\"1\">A</b>\n"
                     "        <b id=\"2\">B</b>\n        <b id=\"3\">C</b>\n        <d>e</d>\n    </c>\n</Root>\n"},
        {"whole_as_text", "{\n    \"a\": 1,\n    \"o\": {\n        \"k\": \"v\"\n    }\n}"},
        {"member_texts", "x|7|true"},
        {"object_member_as_text", "{\n    \"k\": 1\n}"},
        {"index_past_one", "Index out of range.|<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<r>\n    <a>1</a>\n</r>\n"},
    };
    for (const auto& [function, expected] : cases)
        EXPECT_EQ(std::regex_replace(runInstalled(package, placedFunction(package, function), {}).text,
                                     std::regex(R"(ERROR - Exception: (.*)\(pc:[0-9]+\)\n)"), "$1"),
                  expected)
            << function;
}

}  // namespace
