// Creating through an XML index reaches at most one past the elements of that name that exist; a larger
// index is refused and the document is left as it was.
#include <gtest/gtest.h>

#include <regex>

#include "../vm/compiled_program.h"
#include "library/xml_paths.h"

namespace {

std::string compact(const tinyxml2::XMLDocument& document) {
    tinyxml2::XMLPrinter printer(nullptr, true);
    document.Print(&printer);
    return printer.CStr();
}

TEST(XmlIndexCreation, OnePastTheLastAtMost) {
    struct Case {
        const char* xml;  // "" for an empty document
        const char* path;
        const char* after;  // the document afterwards
        const char* error;  // "" when the walk succeeds
    };
    const Case cases[] = {
        {"<r><a/></r>", "r.a[2]", "<r><a/><a/></r>", ""},
        {"<r><a/><a/></r>", "a[3]", "<r><a/><a/><a/></r>", ""},
        {"<r/>", "r.a[1].b[1]", "<r><a><b/></a></r>", ""},
        {"", "a.b[1]", "<a><b/></a>", ""},
        {"<r><a/></r>", "r.a[3]", "<r><a/></r>", "Index out of range."},
        {"<r><a/></r>", "r.a[1000]", "<r><a/></r>", "Index out of range."},
        {"<r><a/></r>", "r.a[100000]", "<r><a/></r>", "Index out of range."},
        // What the walk made on the way is taken back.
        {"<r/>", "r.x.y.a[2]", "<r/>", "Index out of range."},
        {"<r/>", "r.b[1].c[2]", "<r/>", "Index out of range."},
        {"<r><x/></r>", "r.x.y[1].a b", "<r><x/></r>", "Invalid XML element name: a b"},
        {"", "a.b[2]", "", "Index out of range."},
        {"", "a[2]", "", "Index out of range."},
    };
    for (const Case& c : cases) {
        tinyxml2::XMLDocument document;
        if (*c.xml != '\0') {
            ASSERT_EQ(document.Parse(c.xml), tinyxml2::XML_SUCCESS) << c.xml;
        }
        std::string error;
        try {
            findXmlNode(document, c.path, true);
        } catch (const std::exception& e) {
            error = e.what();
        }
        EXPECT_EQ(error, c.error) << c.xml << " " << c.path;
        EXPECT_EQ(compact(document), c.after) << c.xml << " " << c.path;
    }
}

using XmlIndexProgramTest = MachineTest;

// last_error's text without the machine's frame and program counter.
std::string caughtMessage(const std::string& text) {
    return std::regex_replace(text, std::regex(R"(ERROR - Exception: (.*)\(pc:[0-9]+\)\n)"), "$1");
}

// Through a reference as scripts make one: the store is refused and the document keeps its elements.
TEST_F(XmlIndexProgramTest, StoreThroughFarIndexIsRefused) {
    const std::pair<const char*, const char*> rows[] = {
        {"r = findelement(x[\"r.a[1000]\"]); r = xml(\"<n>5</n>\");", "Index out of range.|2"},
        {"r = findelement(x[\"r.a[100000]\"]); r = xml(\"<n>5</n>\");", "Index out of range.|2"},
        {"r = findelement(x[\"r.a[3]\"]); r = xml(\"<n>5</n>\");", "|3"},
    };
    for (const auto& [store, expected] : rows) {
        const int32_t p = compileAndPlace(std::string("package rows;\nfunction f()\nxml x; xmlref r; string msg;\n"
                                                      "x = xml(\"<r><a>1</a><a>2</a></r>\");\ntry\n") +
                                          store + "\ncatch\nmsg = last_error;\nendtry\n"
                                                  "return msg + \"|\" + string(sizeof(x));\nend\n");
        EXPECT_EQ(caughtMessage(callPlaced(p, "f").text), expected) << store;
    }
}

}  // namespace
