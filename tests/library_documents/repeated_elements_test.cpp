// XML turned into JSON and back keeps every element of a repeated name, with its attributes and text; an
// element that appears once converts as it always has.
#include <gtest/gtest.h>

#include "../vm/compiled_program.h"
#include "core/document_holders.h"
#include "library/document_text.h"
#include "library/xml_paths.h"

using nlohmann::json;

namespace {

std::string compact(const tinyxml2::XMLDocument& document) {
    tinyxml2::XMLPrinter printer(nullptr, true);
    document.Print(&printer);
    return printer.CStr();
}

struct Case {
    const char* xml;   // the document
    const char* json;  // what it gives (compact)
    const char* back;  // that JSON turned into XML again, inside the root "Root"
};

TEST(RepeatedElements, ConvertToJsonListsAndBack) {
    const Case cases[] = {
        // A catalogue: each book, its attribute and its children.
        {"<catalog><book book_id=\"1\"><title>A</title></book><book book_id=\"2\"><title>B</title></book>"
         "<book book_id=\"3\"><title>C</title><year>2001</year></book></catalog>",
         R"({"catalog":{"book":[{"@book_id":"1","title":"A"},{"@book_id":"2","title":"B"},)"
         R"({"@book_id":"3","title":"C","year":"2001"}]}})",
         "<catalog><book book_id=\"1\"><title>A</title></book><book book_id=\"2\"><title>B</title></book>"
         "<book book_id=\"3\"><title>C</title><year>2001</year></book></catalog>"},
        // Texts in a list; the empty element that appears once gives no member, as ever.
        {"<r><a>t</a><a>u</a><b/></r>", R"({"r":{"a":["t","u"]}})", "<r><a>t</a><a>u</a></r>"},
        // Text with attributes, a plain text and an empty element in one list.
        {"<r><a x=\"1\" y=\"2\">t</a><a>u</a><a/></r>", R"({"r":{"a":[{"#text":"t","@x":"1","@y":"2"},"u",null]}})",
         "<r><a x=\"1\" y=\"2\">t</a><a>u</a><a/></r>"},
        // Empty elements with attributes, and one with children beside a text.
        {"<r><e k=\"1\"/><e k=\"2\"/><m><c>1</c></m><m>t</m></r>",
         R"({"r":{"e":[{"@k":"1"},{"@k":"2"}],"m":[{"c":"1"},"t"]}})",
         "<r><e k=\"1\"/><e k=\"2\"/><m><c>1</c></m><m>t</m></r>"},
        // Repeats inside repeats.
        {"<r><g n=\"x\"><i>1</i><i>2</i></g><g><i>3</i><j q=\"v\">4</j></g></r>",
         R"({"r":{"g":[{"@n":"x","i":["1","2"]},{"i":"3","j":"4","j_q":"v"}]}})",
         "<r><g n=\"x\"><i>1</i><i>2</i></g><g><i>3</i><j>4</j><j_q>v</j_q></g></r>"},
        // Other names between the repeated ones: each name keeps its own order.
        {"<r><a>1</a><b>2</b><a>3</a></r>", R"({"r":{"a":["1","3"],"b":"2"}})", "<r><a>1</a><a>3</a><b>2</b></r>"},
        // Once only: exactly the old form, attributes beside the element.
        {"<r><s k=\"v\">t</s><u><w>1</w></u></r>", R"({"r":{"s":"t","s_k":"v","u":{"w":"1"}}})",
         "<r><s>t</s><s_k>v</s_k><u><w>1</w></u></r>"},
    };
    for (const Case& c : cases) {
        tinyxml2::XMLDocument document;
        ASSERT_EQ(document.Parse(c.xml), tinyxml2::XML_SUCCESS) << c.xml;
        const json converted = xmlDocumentToJson(document);
        EXPECT_EQ(converted.dump(), c.json) << c.xml;
        tinyxml2::XMLDocument back;
        jsonToXml(converted, back);
        EXPECT_EQ(compact(back), std::string("<Root>") + c.back + "</Root>") << c.xml;
    }
}

// The marks of a list item are read back only as attributes and text: a mark on anything but a text is the
// library's type error, an attribute name that is none is refused by name.
TEST(RepeatedElements, MarksTurnBackOnlyIntoAttributesAndText) {
    const std::pair<const char*, const char*> cases[] = {
        {R"({"a": [{"@id": 7}]})", "[json.exception.type_error.302] type must be string, but is number"},
        {R"({"a": [{"#text": ["x"]}]})", "[json.exception.type_error.302] type must be string, but is array"},
        {R"({"a": [{"@x y": "1"}]})", "Invalid XML attribute name: x y"},
        {R"({"a": [{"@": "1"}]})", "Invalid XML attribute name: "},
    };
    for (const auto& [text, error] : cases) {
        tinyxml2::XMLDocument document;
        std::string message;
        try {
            jsonToXml(json::parse(text), document);
        } catch (const std::exception& e) {
            message = e.what();
        }
        EXPECT_EQ(message, error) << text;
    }
}

using RepeatedElementProgramTest = MachineTest;

// The same through the language: j = x, x = j and a reference's element with its siblings.
TEST_F(RepeatedElementProgramTest, AssignmentsKeepEveryElement) {
    const std::pair<const char*, const char*> rows[] = {
        {"xml x; x = xml(\"<c><b id=\\\"1\\\">A</b><b id=\\\"2\\\">B</b><b id=\\\"3\\\">C</b></c>\"); json j; j = x;"
         " return string(j);",
         "{\n    \"c\": {\n        \"b\": [\n            {\n                \"#text\": \"A\",\n                \"@id\": \"1\"\n"
         "            },\n            {\n                \"#text\": \"B\",\n                \"@id\": \"2\"\n            },\n"
         "            {\n                \"#text\": \"C\",\n                \"@id\": \"3\"\n            }\n        ]\n    }\n}"},
        {"xml x; x = xml(\"<c><b id=\\\"1\\\">A</b><b>B</b></c>\"); json j; j = x; xml y; y = j; return string(y);",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Root>\n    <c>\n        <b id=\"1\">A</b>\n        <b>B</b>\n"
         "    </c>\n</Root>\n"},
        {"xml x; x = xml(\"<c><s><a>1</a><a>2</a></s></c>\"); json j; j = x[\"s\"]; return string(j);",
         "{\n    \"s\": {\n        \"a\": [\n            \"1\",\n            \"2\"\n        ]\n    }\n}"},
    };
    for (const auto& [body, expected] : rows) {
        const int32_t p = compileAndPlace(std::string("package rows;\nfunction f()\n") + body + "\nend\n");
        EXPECT_EQ(callPlaced(p, "f").text, expected) << body;
    }
}

}  // namespace
