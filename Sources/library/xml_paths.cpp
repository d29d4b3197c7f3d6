#include "library/xml_paths.h"

#include <cstring>
#include <stdexcept>

#include "library/json_paths.h"

using nlohmann::json;
using tinyxml2::XMLDocument;
using tinyxml2::XMLElement;
using tinyxml2::XMLNode;

const char* const intermediateRootName = "intermediateRoot";

namespace {

bool isIntermediateRoot(const XMLElement& element) { return std::strcmp(element.Name(), intermediateRootName) == 0; }

// "name[n]": the name before '[' and n (1 without brackets).
struct ElementStep {
    std::string name;
    int32_t n = 1;
};

ElementStep readElementStep(const std::string& component) {
    ElementStep step;
    const size_t open = component.find('[');
    if (open == std::string::npos) {
        step.name = component;
        return step;
    }
    step.name = component.substr(0, open);
    step.n = readIndexText(component.substr(open + 1));
    return step;
}

// The n-th child element called name (1-based); with create the missing ones are appended.
XMLElement* childElement(XMLDocument& document, XMLElement& parent, const ElementStep& step, bool create,
                         const std::string& path) {
    XMLElement* found = nullptr;
    int32_t seen = 0;
    if (step.n >= 1) {
        for (XMLElement* child = parent.FirstChildElement(step.name.c_str()); child != nullptr;
             child = child->NextSiblingElement(step.name.c_str())) {
            if (++seen == step.n) {
                found = child;
                break;
            }
        }
        if (found == nullptr && create) {
            while (seen < step.n) {
                found = parent.InsertEndChild(document.NewElement(step.name.c_str()))->ToElement();
                ++seen;
            }
        }
    }
    if (found == nullptr)
        throw std::runtime_error("XML path referencing non-existent node: " + step.name + ", at path: " + path);
    return found;
}

bool isDigitsOnly(const std::string& text) {
    for (const char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

// A copy of source and the siblings after it in a document of their own, so that a store into source's
// document never reads what it changes.
const XMLElement& copyRunApart(XMLDocument& apart, const XMLElement& source) {
    for (const XMLNode* node = &source; node != nullptr; node = node->NextSibling())
        apart.InsertEndChild(node->DeepClone(&apart));
    return *apart.FirstChildElement();
}

}  // namespace

XMLElement* findXmlNode(XMLDocument& document, const std::string& path, bool create) {
    const std::vector<std::string> components = splitPathComponents(path);
    if (create) checkPathDepth(components, path);
    XMLElement* root = document.RootElement();
    size_t next = 0;
    if (root == nullptr) {
        if (!create) throw std::runtime_error("XML not initialized (findXmlNode)");
        if (components.empty()) return nullptr;
        root = document.InsertFirstChild(document.NewElement(readElementStep(components[0]).name.c_str()))->ToElement();
        next = 1;
    }
    XMLElement* current = root;
    for (size_t k = next; k < components.size(); ++k) {
        if (k == 0 && components[0] == current->Name()) continue;
        current = childElement(document, *current, readElementStep(components[k]), create, path);
    }
    return current;
}

void copyXmlInto(XMLDocument& document, const XMLElement& source, XMLElement& target) {
    const XMLNode* node = isIntermediateRoot(source) ? source.FirstChild() : &source;
    for (; node != nullptr; node = node->NextSibling()) target.InsertEndChild(node->DeepClone(&document));
}

void insertXmlAtPath(XMLDocument& target, const std::string& storePath, const XMLElement& given, bool append) {
    XMLDocument apart;
    const XMLElement& source = given.GetDocument() == &target ? copyRunApart(apart, given) : given;
    std::string path = storePath;
    bool plus = false;
    if (!path.empty() && path.back() == '+') {
        plus = true;
        path.pop_back();
    }
    const std::vector<std::string> components = splitPathComponents(path);
    checkPathDepth(components, storePath);
    const std::string first = components.empty() ? std::string() : components[0];
    XMLElement* root = target.RootElement();
    if (root == nullptr) {
        root = target.InsertFirstChild(target.NewElement(first.c_str()))->ToElement();
        if (components.size() < 2) {
            copyXmlInto(target, source, *root);
            return;
        }
    } else if (components.size() < 2) {
        // A wrapper gives all its child nodes, in order; anything else comes whole.
        if (isIntermediateRoot(source)) {
            for (const XMLNode* node = source.FirstChild(); node != nullptr; node = node->NextSibling())
                root->InsertEndChild(node->DeepClone(&target));
        } else {
            root->InsertEndChild(source.DeepClone(&target));
        }
        return;
    }
    XMLElement* current = root;
    std::string previous = first;
    for (size_t k = 1; k < components.size(); ++k) {
        const std::string& component = components[k];
        const bool last = k + 1 == components.size();
        XMLElement* element = nullptr;
        XMLNode* parent = current;
        std::string name = component;
        if (isDigitsOnly(component) && !previous.empty()) {
            const int32_t steps = component.empty() ? 0 : readIndexText(component);
            element = current;
            for (int32_t s = 0; s < steps; ++s) {
                element = element->NextSiblingElement(previous.c_str());
                if (element == nullptr) throw std::runtime_error("Index out of range.");
            }
            name = previous;
            parent = current->Parent();
        } else {
            element = current->FirstChildElement(component.c_str());
            if (element == nullptr && !last)
                element = current->InsertEndChild(target.NewElement(component.c_str()))->ToElement();
            previous = component;
        }
        if (!last) {
            current = element;
            continue;
        }
        if (append || element == nullptr) {
            XMLElement* made = parent->InsertEndChild(target.NewElement(name.c_str()))->ToElement();
            copyXmlInto(target, source, *made);
        } else {
            if (!plus) element->DeleteChildren();
            copyXmlInto(target, source, *element);
        }
    }
}

void setXmlTextAtPath(XMLDocument& document, const std::string& path, const std::string& text, bool append) {
    const std::vector<std::string> components = splitPathComponents(path);
    if (components.empty()) return;
    checkPathDepth(components, path);
    XMLElement* root = document.RootElement();
    XMLElement* current = nullptr;
    if (root != nullptr && components[0] == root->Name())
        current = root;
    else
        current = document.InsertFirstChild(document.NewElement(components[0].c_str()))->ToElement();
    for (size_t k = 1; k < components.size(); ++k) {
        XMLElement* child = current->FirstChildElement(components[k].c_str());
        if (child == nullptr) child = current->InsertEndChild(document.NewElement(components[k].c_str()))->ToElement();
        current = child;
    }
    if (append && xmlElementText(*current) != nullptr) {
        XMLElement* sibling = document.NewElement(current->Name());
        sibling->SetText(text.c_str());
        current->Parent()->InsertEndChild(sibling);
        return;
    }
    current->SetText(text.c_str());
}

int32_t xmlSizeAt(const XMLElement* element, const std::string& path) {
    if (element == nullptr) return -1;
    bool atStart = true;
    for (const std::string& component : splitPathComponents(path)) {
        if (atStart && component == element->Name()) continue;
        atStart = false;
        element = element->FirstChildElement(component.c_str());
        if (element == nullptr) return -1;
    }
    int32_t count = 0;
    for (const XMLElement* child = element->FirstChildElement(); child != nullptr; child = child->NextSiblingElement())
        ++count;
    return count == 0 ? 1 : count;
}

std::vector<std::string> listXmlKeys(const XMLElement* element, const std::string& path) {
    std::vector<std::string> keys;
    if (element == nullptr) return keys;
    for (const std::string& component : splitPathComponents(path)) {
        element = element->FirstChildElement(component.c_str());
        if (element == nullptr) return keys;
    }
    for (const XMLElement* child = element->FirstChildElement(); child != nullptr; child = child->NextSiblingElement())
        keys.emplace_back(child->Name());
    return keys;
}

bool xmlAttributesDocument(const XMLElement& element, XMLDocument& document) {
    if (element.FirstAttribute() == nullptr) return false;
    document.Clear();
    XMLElement* root = document.InsertFirstChild(document.NewElement(intermediateRootName))->ToElement();
    for (const tinyxml2::XMLAttribute* attribute = element.FirstAttribute(); attribute != nullptr;
         attribute = attribute->Next()) {
        XMLElement* child = document.NewElement(attribute->Name());
        child->SetText(attribute->Value());
        root->InsertEndChild(child);
    }
    return true;
}

bool hasXmlAttributes(const XMLElement& element) { return element.FirstAttribute() != nullptr; }

void setXmlAttributesFrom(const XMLElement& source, XMLElement& target) {
    for (const XMLElement* child = source.FirstChildElement(); child != nullptr; child = child->NextSiblingElement()) {
        const char* text = xmlElementText(*child);
        if (child->Name() != nullptr && text != nullptr) target.SetAttribute(child->Name(), text);
    }
}

const char* xmlElementText(const XMLElement& element) {
    const XMLNode* node = element.FirstChild();
    while (node != nullptr && node->ToComment() != nullptr) node = node->NextSibling();
    return node != nullptr && node->ToText() != nullptr ? node->Value() : nullptr;
}

void xmlElementsToJson(json& object, const XMLNode* first, bool startWithChildren) {
    if (first == nullptr) return;
    const XMLNode* node = startWithChildren ? first : first->FirstChild();
    for (; node != nullptr; node = node->NextSibling()) {
        const XMLElement* element = node->ToElement();
        if (element == nullptr) continue;
        const std::string name = element->Name();
        if (const char* text = xmlElementText(*element)) object[name] = text;
        for (const tinyxml2::XMLAttribute* attribute = element->FirstAttribute(); attribute != nullptr;
             attribute = attribute->Next())
            object[name + "_" + attribute->Name()] = attribute->Value();
        json children;
        xmlElementsToJson(children, element, false);
        if (!children.is_null() && !children.empty()) object[name] = std::move(children);
    }
}

json xmlDocumentToJson(const XMLDocument& document) {
    json result;
    xmlElementsToJson(result, document.RootElement(), true);
    return result;
}

json xmlNodeToJson(const XMLElement* element) {
    json result;
    xmlElementsToJson(result, element, true);
    return result;
}

namespace {

void appendJsonItem(const std::string& key, const json& value, XMLElement& parent, XMLDocument& document) {
    if (value.is_object()) {
        XMLElement* element = document.NewElement(key.c_str());
        parent.InsertEndChild(element);
        const auto attributes = value.find("attributes");
        if (attributes != value.end() && attributes->is_object())
            for (auto member = attributes->begin(); member != attributes->end(); ++member)
                element->SetAttribute(member.key().c_str(), member->get<std::string>().c_str());
        jsonNodeToXml(value, *element, document);
        return;
    }
    if (value.is_array()) {
        if (value.empty()) parent.InsertEndChild(document.NewElement(key.c_str()));
        for (const json& item : value) {
            XMLElement* element = document.NewElement(key.c_str());
            parent.InsertEndChild(element);
            if (item.is_string()) element->SetText(item.get_ref<const std::string&>().c_str());
            else if (item.is_object() || item.is_array()) jsonNodeToXml(item, *element, document);
            else if (!item.is_null()) (void)item.get<std::string>();  // type error 302
        }
        return;
    }
    const std::string text = value.get<std::string>();  // type error 302 for anything but a string
    XMLElement* element = document.NewElement(key.c_str());
    element->SetText(text.c_str());
    parent.InsertEndChild(element);
}

}  // namespace

void jsonNodeToXml(const json& node, XMLElement& parent, XMLDocument& document) {
    if (node.is_object()) {
        for (auto member = node.begin(); member != node.end(); ++member)
            appendJsonItem(member.key(), *member, parent, document);
    } else if (node.is_array()) {
        for (size_t i = 0; i < node.size(); ++i) appendJsonItem(std::to_string(i), node[i], parent, document);
    } else {
        appendJsonItem(std::string(), node, parent, document);
    }
}

void jsonToXml(const json& node, XMLDocument& document) {
    document.Clear();
    XMLElement* root = document.NewElement("Root");
    document.InsertFirstChild(root);
    jsonNodeToXml(node, *root, document);
}
