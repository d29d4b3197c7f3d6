// storeComposite on every pair of target and source kind the compiler's conversions never reach, straight
// on a machine: the scalar sources, the references across kinds and the variables without holder.
#include "../vm/vm_test_support.h"
#include "core/document_holders.h"
#include "library/document_text.h"
#include "vm/composite_store.h"

namespace {

RuntimeValue reference(var_types tag, int32_t designator, const std::string& path) {
    RuntimeValue value;
    value.type = tag;
    value.intValue = designator;
    value.text = path;
    return value;
}

TEST(CompositeStore, SourcesOfEveryKind) {
    // Slots: 0 the target, 1 a JSON document, 2 an XML document, 3 a variable without holder.
    struct Case {
        var_types target;
        RuntimeValue source;
        const char* result;  // the target's document as text, or the error
        bool withoutHolder = false;  // the source is made without holder in its slot (a copy makes one)
    };
    RuntimeValue container(CONTAINER);
    const Case cases[] = {
        {JSON, intValue(5), "5"},
        {JSON, boolValue(true), "1"},
        {JSON, longValue(86400, DATE), "86400"},
        {JSON, longValue(4102444800, TIMESTAMP), "4102444800"},
        {JSON, textValue("[1]"), "\"[1]\""},
        {JSON, container, "null"},
        {JSON, reference(JSONref, 1, "a"), "{\n    \"b\": \"1\"\n}"},
        {JSON, reference(XMLref, 2, "r.s"), "{\n    \"s\": \"t\"\n}"},
        {JSON, reference(JSONref, 3, ""), "JSON allocation error. "},
        {JSON, reference(JSONref, 99, ""), "Array check error: 99 pc: 0"},
        {JSON, RuntimeValue(JSON), "JSON Allocation error", true},
        {XML, RuntimeValue(XML), "XML Allocation error", true},
        {XML, intValue(5), "Storing a simple variable to an XML variable"},
        {XML, reference(JSONref, 1, "a"), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Root>\n    <b>1</b>\n</Root>\n"},
        {XML, reference(XMLref, 2, "r.x"), "XML path referencing non-existent node: x, at path: r.x"},
        {XML, reference(XMLref, 3, ""), "XML allocation error (findXmlNode)"},
        {XMLref, intValue(5), "Storing a simple variable to an XMLref variable"},
    };
    for (const Case& c : cases) {
        VirtualMachine machine;
        machine.reset();
        machine.local_stack.emplace_back(c.target);
        machine.local_stack.emplace_back(JSON);
        machine.local_stack[1].json()->document = nlohmann::json::parse(R"({"a": {"b": "1"}})");
        machine.local_stack.emplace_back(XML);
        machine.local_stack[2].xml()->document.Parse("<r><s>t</s></r>");
        machine.local_stack.emplace_back(INTEGER);
        if (c.target == XMLref) machine.local_stack[0] = machineReference(machine, XMLref, 2, "r.s");
        machine.push(c.source);
        if (isReferenceTag(c.source.type)) stampInOpenCall(machine, machine.valueStack[machine.rsp]);
        if (c.withoutHolder) {
            destroyValue(machine.valueStack[machine.rsp]);
            machine.valueStack[machine.rsp].type = c.source.type;
        }
        std::string result;
        try {
            storeComposite(machine, machine.rsp, 0, false, 1);
            const RuntimeValue& target = machine.local_stack[0];
            result = target.type == JSON ? jsonToText(target.json()->document) : xmlDocumentText(target.xml()->document);
        } catch (const std::exception& error) {
            result = error.what();
        }
        EXPECT_EQ(result, c.result) << c.target << " <- " << c.source.type << " " << c.source.text;
    }
}

// A target without holder is refused, never read through.
TEST(CompositeStore, TargetsWithoutHolder) {
    for (const var_types tag : {JSON, XML}) {
        VirtualMachine machine;
        machine.reset();
        machine.local_stack.emplace_back();
        machine.local_stack[0].type = tag;  // no holder
        RuntimeValue source(JSON);
        source.json()->document = nlohmann::json::parse(R"({"k": "v"})");
        machine.push(source);
        try {
            storeComposite(machine, machine.rsp, 0, false, 1);
            ADD_FAILURE() << tag;
        } catch (const std::exception& error) {
            EXPECT_STREQ(error.what(), tag == JSON ? "JSON Allocation error" : "XML Allocation error");
        }
    }
}

}  // namespace
