#include "library/xml_paths.h"

#include <array>
#include <cstring>
#include <stdexcept>
#include <unordered_map>

#include "common/utf8_decoder.h"
#include "core/document_holders.h"
#include "library/json_paths.h"

using nlohmann::json;
using tinyxml2::XMLDocument;
using tinyxml2::XMLElement;
using tinyxml2::XMLNode;

const char* const intermediateRootName = "intermediateRoot";

namespace {

// One code point of UTF-8 at `at`, advancing it; -1 for a byte sequence that is not valid UTF-8.
int32_t nextCodePoint(std::string_view text, size_t& at) {
    const Utf8Character character = decodeUtf8At(text, at);
    if (!character.valid) return -1;
    at += character.length;
    return static_cast<int32_t>(character.codePoint);
}

bool isNameStartChar(int32_t c) {
    return c == ':' || (c >= 'A' && c <= 'Z') || c == '_' || (c >= 'a' && c <= 'z') || (c >= 0xC0 && c <= 0xD6) ||
           (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) || (c >= 0x370 && c <= 0x37D) ||
           (c >= 0x37F && c <= 0x1FFF) || (c >= 0x200C && c <= 0x200D) || (c >= 0x2070 && c <= 0x218F) ||
           (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) || (c >= 0xF900 && c <= 0xFDCF) ||
           (c >= 0xFDF0 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0xEFFFF);
}

bool isNameChar(int32_t c) {
    return isNameStartChar(c) || c == '-' || c == '.' || (c >= '0' && c <= '9') || c == 0xB7 ||
           (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

}  // namespace

bool isXmlName(std::string_view name) {
    size_t at = 0;
    for (bool first = true; at < name.size(); first = false) {
        const int32_t c = nextCodePoint(name, at);
        if (c < 0 || !(first ? isNameStartChar(c) : isNameChar(c))) return false;
    }
    return !name.empty();
}

XMLElement* newNamedElement(XMLDocument& document, const std::string& name) {
    // A name is never text of the caller's choosing in markup: what is not an XML name is refused.
    if (!isXmlName(name)) throw std::runtime_error("Invalid XML element name: " + name);
    return document.NewElement(name.c_str());
}

namespace {

// Held while a function changes elements of a document: the path reads forget what they learnt when it ends
// (after the documents it made for itself are gone) and when it begins.
struct ChangingElements {
    ChangingElements() { xmlDocumentsChanged(); }
    ~ChangingElements() { xmlDocumentsChanged(); }
    ChangingElements(const ChangingElements&) = delete;
    ChangingElements& operator=(const ChangingElements&) = delete;
};

bool isIntermediateRoot(const XMLElement& element) { return std::strcmp(element.Name(), intermediateRootName) == 0; }

// "name[n]": the name before '[' and n (1 without brackets).
struct ElementStep {
    std::string name;
    int64_t n = 1;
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

// The last child elements the index steps of path reads reached (parent, name, n), so that a read of n + 1 or
// beyond steps on from there: a walk by index visits each element once. Good while no document changed.
struct ReachedChild {
    uint64_t changes = 0;
    const XMLElement* parent = nullptr;
    std::string name;
    int64_t n = 0;
    const XMLElement* child = nullptr;
    uint64_t used = 0;
};
// A few at once: a read's path steps at each level of the document.
thread_local std::array<ReachedChild, 8> reachedChildren;
thread_local uint64_t childReads = 0;

// The n-th child element called name (1-based), or null; seen counts those of that name on the way.
const XMLElement* nthChildElement(const XMLElement& parent, const ElementStep& step, int32_t& seen) {
    seen = 0;
    if (step.n < 1) return nullptr;
    const uint64_t changes = xmlDocumentChanges.load(std::memory_order_relaxed);
    ReachedChild* reached = nullptr;  // this parent's and name's, or the one used longest ago
    for (ReachedChild& candidate : reachedChildren) {
        if (candidate.changes == changes && candidate.parent == &parent && candidate.name == step.name) {
            reached = &candidate;
            break;
        }
        if (reached == nullptr || candidate.used < reached->used) reached = &candidate;
    }
    const bool known = reached->changes == changes && reached->parent == &parent && reached->name == step.name &&
                       reached->n <= step.n;
    const XMLElement* child = known ? reached->child : parent.FirstChildElement(step.name.c_str());
    int64_t count = known ? reached->n : 1;
    for (; child != nullptr && count < step.n; ++count) child = child->NextSiblingElement(step.name.c_str());
    if (child == nullptr) {
        seen = static_cast<int32_t>(count - 1);
        return nullptr;
    }
    seen = static_cast<int32_t>(count);
    if (reached->parent != &parent || reached->name != step.name) reached->name = step.name;
    reached->changes = changes;
    reached->parent = &parent;
    reached->n = count;
    reached->child = child;
    reached->used = ++childReads;
    return child;
}

// The n-th child element called name (1-based); with create one past the last of that name is appended, as
// arrays allow: a larger index would grow the document without bound.
XMLElement* childElement(XMLDocument& document, XMLElement& parent, const ElementStep& step, bool create,
                         const std::string& path) {
    int32_t seen = 0;
    XMLElement* found = const_cast<XMLElement*>(nthChildElement(parent, step, seen));
    if (found == nullptr && create && step.n >= 1) {
        if (step.n > seen + 1) throw std::runtime_error("Index out of range.");
        found = parent.InsertEndChild(newNamedElement(document, step.name))->ToElement();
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

// An index below the first, as normalising "name[0]" (or any index under 1) leaves it: "-" and digits.
void refuseIndexBelowFirst(const std::string& component) {
    if (component.size() > 1 && component[0] == '-' && isDigitsOnly(component.substr(1)))
        throw std::runtime_error("Index out of range.");
}

// The first element a walk or store makes: everything made after it lies inside it (or it is a new root
// in front of the old one), so a refused walk or store deletes it and leaves the document as it was.
class MadeElements {
public:
    explicit MadeElements(XMLDocument& document) : document_(document) {}
    MadeElements(const MadeElements&) = delete;
    MadeElements& operator=(const MadeElements&) = delete;
    ~MadeElements() {
        if (first_ != nullptr && !kept_) document_.DeleteNode(first_);
    }
    // The node just linked into the document; returned for the caller to go on with.
    XMLElement* made(XMLNode* node) {
        if (first_ == nullptr) first_ = node;
        return node->ToElement();
    }
    // What the walk or store has made stays.
    void keep() { kept_ = true; }

private:
    XMLDocument& document_;
    XMLNode* first_ = nullptr;
    bool kept_ = false;
};

// A copy of source and the siblings after it in a document of their own, so that a store into source's
// document never reads what it changes.
const XMLElement& copyRunApart(XMLDocument& apart, const XMLElement& source) {
    for (const XMLNode* node = &source; node != nullptr; node = node->NextSibling())
        apart.InsertEndChild(node->DeepClone(&apart));
    return *apart.FirstChildElement();
}

}  // namespace

XMLElement* findXmlNode(XMLDocument& document, const std::string& path, bool create) {
    if (create) xmlDocumentsChanged();
    const std::vector<std::string> components = splitPathComponents(path);
    if (create) checkPathDepth(components, path);
    XMLElement* root = document.RootElement();
    size_t next = 0;
    MadeElements made(document);
    if (root == nullptr) {
        if (!create) throw std::runtime_error("XML not initialized (findXmlNode)");
        if (components.empty()) return nullptr;
        const ElementStep first = readElementStep(components[0]);
        if (first.n > 1) throw std::runtime_error("Index out of range.");
        root = made.made(document.InsertFirstChild(newNamedElement(document, first.name)));
        next = 1;
    }
    XMLElement* current = root;
    for (size_t k = next; k < components.size(); ++k) {
        if (k == 0 && components[0] == current->Name()) continue;
        const XMLNode* lastBefore = current->LastChild();
        XMLElement* parent = current;
        current = childElement(document, *current, readElementStep(components[k]), create, path);
        if (parent->LastChild() != lastBefore) made.made(parent->LastChild());
    }
    made.keep();
    if (create) xmlDocumentsChanged();
    return current;
}

void copyXmlInto(XMLDocument& document, const XMLElement& source, XMLElement& target) {
    const ChangingElements changing;
    const XMLNode* node = isIntermediateRoot(source) ? source.FirstChild() : &source;
    for (; node != nullptr; node = node->NextSibling()) target.InsertEndChild(node->DeepClone(&document));
}

void insertXmlAtPath(XMLDocument& target, const std::string& storePath, const XMLElement& given, bool append) {
    const ChangingElements changing;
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
    for (const std::string& component : components) refuseIndexBelowFirst(component);
    const std::string first = components.empty() ? std::string() : components[0];
    XMLElement* root = target.RootElement();
    MadeElements made(target);
    if (root == nullptr) {
        root = made.made(target.InsertFirstChild(newNamedElement(target, first)));
        if (components.size() < 2) {
            copyXmlInto(target, source, *root);
            made.keep();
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
            const int64_t steps = component.empty() ? 0 : readIndexText(component);
            element = current;
            for (int64_t s = 0; s < steps; ++s) {
                element = element->NextSiblingElement(previous.c_str());
                if (element == nullptr) throw std::runtime_error("Index out of range.");
            }
            name = previous;
            parent = current->Parent();
        } else {
            element = current->FirstChildElement(component.c_str());
            if (element == nullptr && !last)
                element = made.made(current->InsertEndChild(newNamedElement(target, component)));
            previous = component;
        }
        if (!last) {
            current = element;
            continue;
        }
        if (append || element == nullptr) {
            XMLElement* stored = made.made(parent->InsertEndChild(newNamedElement(target, name)));
            copyXmlInto(target, source, *stored);
        } else {
            if (!plus) element->DeleteChildren();
            copyXmlInto(target, source, *element);
        }
    }
    made.keep();
}

void setXmlTextAtPath(XMLDocument& document, const std::string& path, const std::string& text, bool append) {
    const ChangingElements changing;
    const std::vector<std::string> components = splitPathComponents(path);
    if (components.empty()) return;
    checkPathDepth(components, path);
    for (const std::string& component : components) refuseIndexBelowFirst(component);
    // A text goes into the first element of each name: an index ("name[n]", normalised to "name.n-1") is no
    // step of this store, and is named in its [n] form.
    for (size_t k = 0; k < components.size(); ++k)
        if (!components[k].empty() && isDigitsOnly(components[k])) {
            std::string written = k == 0 ? std::string() : components[k - 1];
            written += '[';
            written += std::to_string(int64_t{readIndexText(components[k])} + 1);
            throw std::runtime_error("An XML text store takes no index: " + written + "]");
        }
    XMLElement* root = document.RootElement();
    XMLElement* current = nullptr;
    MadeElements made(document);
    if (root != nullptr && components[0] == root->Name())
        current = root;
    else
        current = made.made(document.InsertFirstChild(newNamedElement(document, components[0])));
    for (size_t k = 1; k < components.size(); ++k) {
        XMLElement* child = current->FirstChildElement(components[k].c_str());
        if (child == nullptr) child = made.made(current->InsertEndChild(newNamedElement(document, components[k])));
        current = child;
    }
    made.keep();
    if (append && xmlElementText(*current) != nullptr) {
        XMLElement* sibling = document.NewElement(current->Name());
        sibling->SetText(text.c_str());
        current->Parent()->InsertEndChild(sibling);
        return;
    }
    current->SetText(text.c_str());
}

namespace {

// The element a read finds for one component "name" or "name[n]", or null.
const XMLElement* nthChildElement(const XMLElement& parent, const std::string& component) {
    int32_t seen = 0;
    return nthChildElement(parent, readElementStep(component), seen);
}

}  // namespace

int32_t xmlSizeAt(const XMLElement* element, const std::string& path) {
    if (element == nullptr) return -1;
    bool atStart = true;
    for (const std::string& component : splitPathComponents(path)) {
        if (atStart && component == element->Name()) continue;
        atStart = false;
        element = nthChildElement(*element, component);
        if (element == nullptr) return -1;
    }
    int32_t count = 0;
    for (const XMLElement* child = element->FirstChildElement(); child != nullptr; child = child->NextSiblingElement())
        ++count;
    return count == 0 ? 1 : count;
}

std::vector<std::string> listXmlKeys(const XMLElement* element, const std::string& path, bool fromRoot) {
    std::vector<std::string> keys;
    if (element == nullptr) return keys;
    const std::vector<std::string> components = splitPathComponents(path);
    for (size_t k = 0; k < components.size(); ++k) {
        if (k == 0 && fromRoot && components[0] == element->Name()) continue;
        element = nthChildElement(*element, components[k]);
        if (element == nullptr) return keys;
    }
    for (const XMLElement* child = element->FirstChildElement(); child != nullptr; child = child->NextSiblingElement())
        keys.emplace_back(child->Name());
    return keys;
}

bool xmlAttributesDocument(const XMLElement& element, XMLDocument& document) {
    const ChangingElements changing;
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

namespace {

// Marks of an element's own attributes and text inside the list item of a repeated element; no element name
// starts with them, so they never meet a child's name and turn back into attributes and text.
const char attributeMark = '@';
const char* const textMember = "#text";

// What one of several elements of a name gives in their list: its children, else its text, else null; with
// attributes, an object that holds them (and the text) under the marks.
json repeatedElementItem(const XMLElement& element) {
    json children;
    xmlElementsToJson(children, &element, false);
    const bool hasChildren = !children.is_null() && !children.empty();
    const char* text = xmlElementText(element);
    if (element.FirstAttribute() == nullptr) return hasChildren ? std::move(children) : text ? json(text) : json();
    json item = hasChildren ? std::move(children) : json::object();
    if (!hasChildren && text != nullptr) item[textMember] = text;
    for (const tinyxml2::XMLAttribute* attribute = element.FirstAttribute(); attribute != nullptr;
         attribute = attribute->Next())
        item[attributeMark + std::string(attribute->Name())] = attribute->Value();
    return item;
}

}  // namespace

void xmlElementsToJson(json& object, const XMLNode* first, bool startWithChildren) {
    if (first == nullptr) return;
    const XMLNode* start = startWithChildren ? first : first->FirstChild();
    std::unordered_map<std::string, size_t> counts;
    for (const XMLNode* node = start; node != nullptr; node = node->NextSibling())
        if (const XMLElement* element = node->ToElement()) ++counts[element->Name()];
    for (const XMLNode* node = start; node != nullptr; node = node->NextSibling()) {
        const XMLElement* element = node->ToElement();
        if (element == nullptr) continue;
        const std::string name = element->Name();
        if (counts[name] > 1) {
            // Repeated names keep every element, in document order.
            json& list = object[name];
            if (!list.is_array()) list = json::array();
            list.push_back(repeatedElementItem(*element));
            continue;
        }
        if (const char* text = xmlElementText(*element)) object[name] = text;
        for (const tinyxml2::XMLAttribute* attribute = element->FirstAttribute(); attribute != nullptr;
             attribute = attribute->Next())
            object[name + "_" + attribute->Name()] = attribute->Value();
        json children;
        xmlElementsToJson(children, element, false);
        if (!children.is_null() && !children.empty()) object[name] = std::move(children);
    }
}

// XML holds whatever bytes it was given; the JSON made of it must be UTF-8.
json xmlDocumentToJson(const XMLDocument& document) {
    json result;
    xmlElementsToJson(result, document.RootElement(), true);
    requireJsonUtf8Document(result);
    return result;
}

json xmlNodeToJson(const XMLElement* element) {
    json result;
    xmlElementsToJson(result, element, true);
    requireJsonUtf8Document(result);
    return result;
}

namespace {

void appendJsonItem(const std::string& key, const json& value, XMLElement& parent, XMLDocument& document) {
    if (value.is_object()) {
        XMLElement* element = newNamedElement(document, key);
        parent.InsertEndChild(element);
        const auto attributes = value.find("attributes");
        if (attributes != value.end() && attributes->is_object())
            for (auto member = attributes->begin(); member != attributes->end(); ++member) {
                if (!isXmlName(member.key())) throw std::runtime_error("Invalid XML attribute name: " + member.key());
                element->SetAttribute(member.key().c_str(), member->get<std::string>().c_str());
            }
        jsonNodeToXml(value, *element, document);
        return;
    }
    if (value.is_array()) {
        if (value.empty()) parent.InsertEndChild(newNamedElement(document, key));
        for (const json& item : value) {
            XMLElement* element = newNamedElement(document, key);
            parent.InsertEndChild(element);
            if (item.is_string()) element->SetText(item.get_ref<const std::string&>().c_str());
            else if (item.is_object() || item.is_array()) jsonNodeToXml(item, *element, document);
            else if (!item.is_null()) (void)item.get<std::string>();  // type error 302
        }
        return;
    }
    const std::string text = value.get<std::string>();  // type error 302 for anything but a string
    XMLElement* element = newNamedElement(document, key);
    element->SetText(text.c_str());
    parent.InsertEndChild(element);
}

}  // namespace

void jsonNodeToXml(const json& node, XMLElement& parent, XMLDocument& document) {
    const ChangingElements changing;
    if (node.is_object()) {
        for (auto member = node.begin(); member != node.end(); ++member) {
            // The marks of a repeated element's list item give the parent its attributes and text back.
            const std::string& key = member.key();
            if (key == textMember) {
                parent.SetText(member->get<std::string>().c_str());  // type error 302 for anything but a string
            } else if (!key.empty() && key[0] == attributeMark) {
                const std::string attribute = key.substr(1);
                if (!isXmlName(attribute)) throw std::runtime_error("Invalid XML attribute name: " + attribute);
                parent.SetAttribute(attribute.c_str(), member->get<std::string>().c_str());
            } else {
                appendJsonItem(key, *member, parent, document);
            }
        }
    } else if (node.is_array()) {
        for (size_t i = 0; i < node.size(); ++i) appendJsonItem(std::to_string(i), node[i], parent, document);
    } else {
        appendJsonItem(std::string(), node, parent, document);
    }
}

void jsonToXml(const json& node, XMLDocument& document) {
    const ChangingElements changing;
    document.Clear();
    XMLElement* root = document.NewElement("Root");
    document.InsertFirstChild(root);
    jsonNodeToXml(node, *root, document);
}
