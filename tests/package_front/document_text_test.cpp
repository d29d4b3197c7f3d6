// Function results that are documents or references to them, as text.
#include <gtest/gtest.h>

#include "core/document_holders.h"
#include "library/document_text.h"
#include "vm/document_references.h"
#include "vm/virtual_machine.h"
#include "../vm/vm_test_support.h"

namespace {

// The message of what the call throws; empty when it throws nothing.
template <class Call>
std::string messageOf(Call call) {
  // Catches only what derives from std::exception; anything else leaves this helper and fails the
  // calling test.
  try {
    call();
  } catch (const std::exception& e) {
    return e.what();
  }
  return std::string();
}

// Parses the text straight into the document that the new XML value holds.
RuntimeValue xmlValue(const char* text) {
  RuntimeValue value(XML);
  value.xml()->document.Parse(text);
  return value;
}

TEST(DocumentText, XmlValuesAndReferences) {
  // A root with only text gives that text and an empty root gives an empty string; a root with a
  // child element gives the whole document, with declaration and indentation.
  struct Case {
    const char* document;
    const char* text;
  } cases[] = {
      {"<a>x</a>", "x"},
      {"<a/>", ""},
      {"<a><b>t</b></a>", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<a>\n    <b>t</b>\n</a>\n"},
  };
  for (const Case& c : cases) {
    // A new machine for each case, so that the value pushed below lands in slot 0, the slot the
    // reference names.
    VirtualMachine machine;
    machine.reset();
    EXPECT_EQ(xmlValueToText(machine, xmlValue(c.document)), c.text) << c.document;
    machine.local_stack.push_back(xmlValue(c.document));
    EXPECT_EQ(xmlValueToText(machine, machineReference(machine, XMLref, 0)), c.text) << c.document;
  }
  VirtualMachine machine;
  machine.reset();
  // Slot 0 exists but holds a string, so it is the type that is refused here and not the index.
  machine.local_stack.push_back(RuntimeValue(STRING));
  EXPECT_THROW(xmlValueToText(machine, machineReference(machine, XMLref, 0)), std::runtime_error);   // not an XML variable
  // No such slot, and no package with a global 0: the designator is refused as the machine's index checks do.
  EXPECT_EQ(messageOf([&] { xmlValueToText(machine, machineReference(machine, XMLref, 7)); }), "Array check error: 7 pc: 0");
  // -1 designates global 0, which is why the message names 0 and not -1.
  EXPECT_EQ(messageOf([&] { xmlValueToText(machine, machineReference(machine, XMLref, -1)); }), "Array check error: 0 pc: 0");
  EXPECT_THROW(xmlValueToText(machine, RuntimeValue(STRING)), std::runtime_error);
  EXPECT_THROW(xmlValueToText(machine, RuntimeValue(XML)), std::runtime_error);  // no root element
}

TEST(DocumentText, JsonReferences) {
  VirtualMachine machine;
  machine.reset();
  RuntimeValue json(JSON);
  json.json()->document = nlohmann::json::parse(R"({"a":[1,"\u00e6"]})");
  machine.local_stack.push_back(json);
  EXPECT_EQ(jsonReferenceText(machine, machineReference(machine, JSONref, 0)),
            "{\n    \"a\": [\n        1,\n        \"\xC3\xA6\"\n    ]\n}");
  // Indexes in the path count from 1: a[2] is the second element, and a[0] below is out of range.
  // A string result keeps its JSON quotes.
  EXPECT_EQ(jsonReferenceText(machine, machineReference(machine, JSONref, 0, "a[2]")), "\"\xC3\xA6\"");
  EXPECT_EQ(messageOf([&] { jsonReferenceText(machine, machineReference(machine, JSONref, 0, "a[0]")); }),
            "Array index for JSON array is out of range");
  EXPECT_EQ(messageOf([&] { jsonReferenceText(machine, machineReference(machine, JSONref, 3)); }), "Array check error: 3 pc: 0");
  // Goes into slot 1, behind the JSON value. The slot exists but is no JSON, so the message
  // differs from that for the missing slot 3.
  machine.local_stack.push_back(RuntimeValue(INTEGER));
  EXPECT_EQ(messageOf([&] { jsonReferenceText(machine, machineReference(machine, JSONref, 1)); }), "JSON allocation error. ");
}

}  // namespace
