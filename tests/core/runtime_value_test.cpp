/*
 * Checks how a RuntimeValue is made, copied, moved, retyped and destroyed, with the tag in type
 * deciding which of its other members count. makeValue builds the values, which then pass through
 * copyValue, assignment, std::move, retypeValue or destroyValue, and the tests look at the fields
 * and the payload afterwards. A payload exists just for XML and JSON, so much of the checking is
 * about who owns that document: a copy gets its own, a move hands it over, a new tag lets it go.
 * ArrayElement carries the copy rules down a tree of nested elements.
 */
#include <gtest/gtest.h>

#include <tinyxml2.h>

#include "core/document_holders.h"
#include "core/runtime_value.h"

namespace {

// Sets all four scalar fields whatever the tag, even those the tag does not use, so a copy that
// carries too much is noticed. The numbers differ from each other, so a mix-up between fields
// shows as well.
RuntimeValue filled(var_types tag) {
    RuntimeValue value = makeValue(tag);
    value.text = "t";
    value.intValue = 7;
    value.longValue = 8;
    value.doubleValue = 9.5;
    return value;
}

TEST(RuntimeValue, MakeValueGivesHoldersOnlyToDocuments) {
    for (int tag = 0; tag <= 15; ++tag) {
        RuntimeValue value = makeValue(static_cast<var_types>(tag));
        EXPECT_EQ(value.type, tag);
        EXPECT_TRUE(value.text.empty());
        EXPECT_EQ(value.intValue, 0);
        EXPECT_EQ(value.longValue, 0);
        EXPECT_EQ(value.doubleValue, 0.0);
        // Compares two conditions, so it fails both when a document tag lacks its holder and when
        // another tag has one.
        EXPECT_EQ(value.payload != nullptr, tag == XML || tag == JSON) << tag;
    }
    EXPECT_EQ(makeValue(XML).xml()->document.FirstChild(), nullptr);
    EXPECT_TRUE(makeValue(JSON).json()->document.is_null());
    EXPECT_EQ(makeValue(XML).xml()->id, 0);
}

// Which fields a copy carries, by tag: the others stay zero.
TEST(RuntimeValue, CopyCarriesOnlyTheFieldsOfItsTag) {
    struct Case {
        var_types tag;
        bool text, intValue, longValue, doubleValue;
    };
    // XML and JSON are left out because their copies own a payload. For STRING the row means that
    // "t" arrives while 7, 8 and 9.5 become zero; for LONG both integers arrive, but not the text
    // or the double.
    const Case cases[] = {
        {STRING, true, false, false, false},     {DOUBLE, false, false, false, true},
        {JSONref, true, true, true, false},      {XMLref, true, true, true, false},
        {INTEGER, false, true, true, false},     {LONG, false, true, true, false},
        {DATE, false, true, true, false},        {TIME, false, true, true, false},
        {TIMESTAMP, false, true, true, false},   {BOOL, false, true, true, false},
        {ARRAY, false, true, true, false},       {CONTAINER, false, true, true, false},
        {NOT_DEFINED, false, true, true, false},
    };
    for (const Case& c : cases) {
        RuntimeValue source = filled(c.tag);
        RuntimeValue copy = copyValue(source);
        EXPECT_EQ(copy.type, c.tag);
        EXPECT_EQ(copy.text, c.text ? "t" : "") << c.tag;
        EXPECT_EQ(copy.intValue, c.intValue ? 7 : 0) << c.tag;
        EXPECT_EQ(copy.longValue, c.longValue ? 8 : 0) << c.tag;
        EXPECT_EQ(copy.doubleValue, c.doubleValue ? 9.5 : 0.0) << c.tag;
        EXPECT_EQ(copy.payload, nullptr);
        RuntimeValue overDocument = makeValue(XML);  // assignment over a living document frees it
        overDocument = source;
        EXPECT_EQ(overDocument.type, c.tag);
        EXPECT_EQ(overDocument.payload, nullptr);
        // The target starts with the tag LONG and other numbers in all four fields. With a STRING
        // source, 70, 80 and 90.5 must turn into zeros and "old" into "t", just as in a fresh
        // copy.
        RuntimeValue stale = filled(LONG);  // nothing of the old value survives an assignment
        stale.text = "old";
        stale.intValue = 70;
        stale.longValue = 80;
        stale.doubleValue = 90.5;
        stale = source;
        EXPECT_EQ(stale.text, copy.text) << c.tag;
        EXPECT_EQ(stale.intValue, copy.intValue) << c.tag;
        EXPECT_EQ(stale.longValue, copy.longValue) << c.tag;
        EXPECT_EQ(stale.doubleValue, copy.doubleValue) << c.tag;
    }
}

TEST(RuntimeValue, DocumentsAreCopiedDeeply) {
    RuntimeValue xml = makeValue(XML);
    xml.xml()->id = 4;
    ASSERT_EQ(xml.xml()->document.Parse("<?xml version=\"1.0\"?><!-- c --><a x=\"1\"><b>text</b><c><d/></c></a>"),
              tinyxml2::XML_SUCCESS);
    RuntimeValue xmlCopy = copyValue(xml);
    // ASSERT, since with a shared payload the later edits to the copy would change the source too.
    ASSERT_NE(xmlCopy.payload, xml.payload);
    EXPECT_EQ(xmlCopy.xml()->id, 4);
    tinyxml2::XMLPrinter compact(nullptr, true);
    xmlCopy.xml()->document.Print(&compact);
    // The printer's indentation does not come back as text nodes.
    EXPECT_STREQ(compact.CStr(), "<?xml version=\"1.0\"?><!-- c --><a x=\"1\"><b>text</b><c><d/></c></a>");
    // Edits the copy and then reads the source: x becomes "2" in one document and must still be
    // "1" in the other.
    xmlCopy.xml()->document.FirstChildElement("a")->SetAttribute("x", "2");
    EXPECT_STREQ(xml.xml()->document.FirstChildElement("a")->Attribute("x"), "1");

    RuntimeValue json = makeValue(JSON);
    json.json()->document = {{"k", {1, 2}}};
    // Goes through the copy constructor instead of copyValue; both have to duplicate the document.
    RuntimeValue jsonCopy = json;
    jsonCopy.json()->document["k"].push_back(3);
    EXPECT_EQ(json.json()->document.dump(), "{\"k\":[1,2]}");
    EXPECT_EQ(jsonCopy.json()->document.dump(), "{\"k\":[1,2,3]}");

    RuntimeValue array = makeValue(ARRAY);
    array.intValue = 3;
    EXPECT_EQ(copyValue(array).intValue, 3);  // a second handle to the same user array
}

TEST(RuntimeValue, MovesAndRetypesFreeWhatTheOldTagOwned) {
    RuntimeValue json = makeValue(JSON);
    json.json()->document = 5;
    RuntimeValue moved = std::move(json);
    // The moved-from value gives up its pointer, so the document has one owner and is freed once.
    EXPECT_EQ(json.payload, nullptr);
    EXPECT_EQ(moved.json()->document, 5);
    // Retyping replaces the JSON document with a new XML one, after which json() answers null. The
    // next retype, to STRING, leaves no payload at all.
    retypeValue(moved, XML);
    ASSERT_NE(moved.xml(), nullptr);
    EXPECT_EQ(moved.json(), nullptr);
    retypeValue(moved, STRING);
    EXPECT_EQ(moved.payload, nullptr);
    RuntimeValue text = makeValue(STRING);
    text.text = "x";
    destroyValue(text);
    EXPECT_EQ(text.type, NOT_DEFINED);
    EXPECT_TRUE(text.text.empty());
    RuntimeValue self = makeValue(JSON);
    // An assignment that freed its target before reading the source would lose the document here.
    self = *&self;
    EXPECT_NE(self.json(), nullptr);
}

TEST(RuntimeValue, ArrayElementsCopyTheirNestedTree) {
    ArrayElement root;
    root.tagText = "root";
    root.tagNumber = 1;
    root.value = makeValue(JSON);
    root.value.json()->document = "doc";
    ArrayElement child;
    child.tagText = "child";
    child.value = makeValue(STRING);
    child.value.text = "c";
    // Gives the copy a third level to follow: root holds child and an empty element, and child
    // holds one empty element.
    child.nested.push_back(ArrayElement{});
    root.nested.push_back(child);
    root.nested.push_back(ArrayElement{});

    ArrayElement copy = copyArrayElement(root);
    ASSERT_EQ(copy.nested.size(), 2u);
    EXPECT_EQ(copy.nested[0].tagText, "child");
    EXPECT_EQ(copy.nested[0].value.text, "c");
    EXPECT_EQ(copy.nested[0].nested.size(), 1u);
    EXPECT_EQ(copy.tagNumber, 1);
    EXPECT_NE(copy.value.payload, root.value.payload);
    // The nested values are separate as well: changing the copied child must leave "c" in the
    // source tree.
    copy.nested[0].value.text = "changed";
    EXPECT_EQ(root.nested[0].value.text, "c");
}

}  // namespace
