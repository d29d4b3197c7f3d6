#include "vm/document_references.h"

#include <stdexcept>

#include "core/document_holders.h"
#include "library/document_text.h"
#include "vm/virtual_machine.h"

namespace {

// The variable a reference names: a local slot (0 or more) or global ~n of the package that ran last.
const RuntimeValue* designatedVariable(const VirtualMachine& machine, const RuntimeValue& reference) {
    const int32_t designator = reference.intValue;
    if (designator >= 0)
        return isValidIndex(machine.local_stack, designator) ? &machine.local_stack[designator] : nullptr;
    const LoadedPackage* package = machine.currentPackage;
    if (package == nullptr || !isValidIndex(package->globalValues, ~designator)) return nullptr;
    return &package->globalValues[~designator];
}

}  // namespace

std::string xmlValueToText(VirtualMachine& machine, const RuntimeValue& value) {
    if (value.type != XML && value.type != XMLref) throw std::runtime_error("Invalid type for XML to string conversion.");
    const XmlHolder* holder = value.xml();
    if (value.type == XMLref) {
        // A reference into a document: the whole document for now; paths come with the XML path built-ins.
        if (!value.text.empty()) throw std::runtime_error("Instruction XML2STRING is not available in this build");
        const RuntimeValue* variable = designatedVariable(machine, value);
        holder = variable != nullptr ? variable->xml() : nullptr;
    }
    if (holder == nullptr) throw std::runtime_error("XML allocation error.");
    return xmlDocumentText(holder->document);
}

std::string jsonReferenceText(VirtualMachine& machine, const RuntimeValue& reference) {
    if (!reference.text.empty()) throw std::runtime_error("Instruction JSON2STRING is not available in this build");
    const RuntimeValue* variable = designatedVariable(machine, reference);
    const JsonHolder* holder = variable != nullptr ? variable->json() : nullptr;
    if (holder == nullptr) throw std::runtime_error("JSON allocation error. ");
    return jsonToText(holder->document);
}
