#include "library/document_text.h"

#include <stdexcept>

std::string jsonToText(const nlohmann::json& json) { return json.dump(4); }

std::string xmlElementToText(const tinyxml2::XMLElement& element) {
    if (element.FirstChild() == nullptr) return std::string();
    if (element.FirstChildElement() != nullptr || element.GetText() == nullptr) {
        tinyxml2::XMLPrinter printer(nullptr, false);
        element.Accept(&printer);
        return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n") + printer.CStr();
    }
    return element.GetText();
}

std::string xmlDocumentText(const tinyxml2::XMLDocument& document) {
    const tinyxml2::XMLElement* root = document.RootElement();
    if (root == nullptr) throw std::runtime_error("Specified key not found in XML document.");
    return xmlElementToText(*root);
}
