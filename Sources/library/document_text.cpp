#include "library/document_text.h"

#include <stdexcept>

#include "core/document_holders.h"
#include "vm/virtual_machine.h"

std::string jsonToText(const nlohmann::json& json) { return json.dump(4); }

namespace {

std::string elementText(const tinyxml2::XMLElement& element) {
    if (element.FirstChild() == nullptr) return std::string();
    if (element.FirstChildElement() != nullptr || element.GetText() == nullptr) {
        tinyxml2::XMLPrinter printer(nullptr, false);
        element.Accept(&printer);
        return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n") + printer.CStr();
    }
    return element.GetText();
}

}  // namespace

std::string xmlValueToText(VirtualMachine&, const RuntimeValue& value) {
    if (value.type == XMLref)
        throw std::runtime_error("Instruction XML2STRING is not available in this build");  // references land later
    if (value.type != XML) throw std::runtime_error("Invalid type for XML to string conversion.");
    const XmlHolder* holder = value.xml();
    if (holder == nullptr) throw std::runtime_error("XML allocation error.");
    const tinyxml2::XMLElement* root = holder->document.RootElement();
    if (root == nullptr) throw std::runtime_error("Specified key not found in XML document.");
    return elementText(*root);
}
