// Function results that are documents or references to them, as text.
#include <gtest/gtest.h>

#include "core/document_holders.h"
#include "library/document_text.h"
#include "vm/document_references.h"
#include "vm/virtual_machine.h"

namespace {

RuntimeValue xmlValue(const char* text) {
  RuntimeValue value(XML);
  value.xml()->document.Parse(text);
  return value;
}

RuntimeValue reference(var_types tag, int32_t designator, const char* path = "") {
  RuntimeValue value(tag);
  value.intValue = designator;
  value.text = path;
  return value;
}

TEST(DocumentText, XmlValuesAndReferences) {
  struct Case {
    const char* document;
    const char* text;
  } cases[] = {
      {"<a>x</a>", "x"},
      {"<a/>", ""},
      {"<a><b>t</b></a>", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<a>\n    <b>t</b>\n</a>\n"},
  };
  for (const Case& c : cases) {
    VirtualMachine machine;
    machine.reset();
    EXPECT_EQ(xmlValueToText(machine, xmlValue(c.document)), c.text) << c.document;
    machine.local_stack.push_back(xmlValue(c.document));
    EXPECT_EQ(xmlValueToText(machine, reference(XMLref, 0)), c.text) << c.document;
  }
  VirtualMachine machine;
  machine.reset();
  machine.local_stack.push_back(RuntimeValue(STRING));
  EXPECT_THROW(xmlValueToText(machine, reference(XMLref, 0)), std::runtime_error);   // not an XML variable
  EXPECT_THROW(xmlValueToText(machine, reference(XMLref, 7)), std::runtime_error);   // no such slot
  EXPECT_THROW(xmlValueToText(machine, reference(XMLref, -1)), std::runtime_error);  // no package, no global
  EXPECT_THROW(xmlValueToText(machine, RuntimeValue(STRING)), std::runtime_error);
  EXPECT_THROW(xmlValueToText(machine, RuntimeValue(XML)), std::runtime_error);  // no root element
}

TEST(DocumentText, JsonReferences) {
  VirtualMachine machine;
  machine.reset();
  RuntimeValue json(JSON);
  json.json()->document = nlohmann::json::parse(R"({"a":[1,"\u00e6"]})");
  machine.local_stack.push_back(json);
  EXPECT_EQ(jsonReferenceText(machine, reference(JSONref, 0)),
            "{\n    \"a\": [\n        1,\n        \"\xC3\xA6\"\n    ]\n}");
  try {
    jsonReferenceText(machine, reference(JSONref, 0, "a[0]"));
    ADD_FAILURE() << "a path is not resolved yet";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Instruction JSON2STRING is not available in this build");
  }
  try {
    jsonReferenceText(machine, reference(JSONref, 3));
    ADD_FAILURE() << "no such slot";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "JSON allocation error. ");
  }
}

}  // namespace
