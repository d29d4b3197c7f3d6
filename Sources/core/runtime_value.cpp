#include "core/runtime_value.h"

#include <tinyxml2.h>

#include "core/document_holders.h"

namespace {

void* makeHolder(var_types tag) {
    if (tag == XML) return new XmlHolder();
    if (tag == JSON) return new JsonHolder();
    return nullptr;
}

void freeHolder(var_types tag, void* payload) {
    if (!payload) return;
    if (tag == XML) {
        xmlDocumentsChanged();  // its address may come back as another document's
        delete static_cast<XmlHolder*>(payload);
    } else if (tag == JSON)
        delete static_cast<JsonHolder*>(payload);
}

// A copy of the source's holder by the copy rules; null for tags without one.
void* copyHolder(const RuntimeValue& source) {
    if (!source.payload) return source.type == XML || source.type == JSON ? makeHolder(source.type) : nullptr;
    if (source.type == XML) return cloneXmlHolder(*static_cast<const XmlHolder*>(source.payload)).release();
    if (source.type == JSON) {
        const auto& from = *static_cast<const JsonHolder*>(source.payload);
        auto holder = new JsonHolder();
        holder->id = from.id;
        try {
            holder->document = from.document;
        } catch (...) {
            delete holder;
            throw;
        }
        return holder;
    }
    return nullptr;
}

// Fills a value whose holder is already freed and whose fields are zero from `source`.
void copyFields(RuntimeValue& target, const RuntimeValue& source) {
    target.type = source.type;
    if (source.type == XML || source.type == JSON)
        target.payload = copyHolder(source);
    else
        copyPlainFields(target, source);
}

void zeroFields(RuntimeValue& value) {
    value.type = NOT_DEFINED;
    value.text.clear();
    value.intValue = 0;
    value.longValue = 0;
    value.doubleValue = 0.0;
    value.payload = nullptr;
}

}  // namespace

std::atomic<uint64_t> xmlDocumentChanges{0};

std::unique_ptr<XmlHolder> cloneXmlHolder(const XmlHolder& source) {
    auto holder = std::make_unique<XmlHolder>();
    holder->id = source.id;
    tinyxml2::XMLPrinter printer(nullptr, false, 0);
    source.document.Print(&printer);
    // The printed form does not always read back (deep nesting, names such as "0" or ""): the library's own
    // deep copy then, so a copy never comes back empty.
    if (holder->document.Parse(printer.CStr()) != tinyxml2::XML_SUCCESS) {
        holder->document.Clear();
        source.document.DeepCopy(&holder->document);
    }
    return holder;
}

void* RuntimeValue::newHolder(var_types tag) { return makeHolder(tag); }

void RuntimeValue::releaseHolder(var_types tag, void* payload) { freeHolder(tag, payload); }

RuntimeValue::RuntimeValue(const RuntimeValue& source) { copyFields(*this, source); }

RuntimeValue::RuntimeValue(RuntimeValue&& source) noexcept
    : type(source.type),
      text(std::move(source.text)),
      intValue(source.intValue),
      longValue(source.longValue),
      doubleValue(source.doubleValue),
      payload(source.payload) {
    source.payload = nullptr;
    source.type = NOT_DEFINED;
}

RuntimeValue& RuntimeValue::operator=(const RuntimeValue& source) {
    if (this == &source) return *this;
    if (source.type == XML || source.type == JSON) {
        // Build the new holder first so that a failed copy leaves this value as it was.
        RuntimeValue copy(source);
        *this = std::move(copy);
        return *this;
    }
    // The machine's common case: no document, and the text buffer is reused.
    bool carriesText = source.type == STRING || source.type == JSONref || source.type == XMLref;
    if (carriesText)
        text = source.text;
    else
        text.clear();
    freeHolder(type, payload);
    payload = nullptr;
    type = source.type;
    intValue = 0;
    longValue = 0;
    doubleValue = 0.0;
    switch (source.type) {
    case STRING:
        break;
    case DOUBLE:
        doubleValue = source.doubleValue;
        break;
    case JSONref:
    case XMLref:
        intValue = source.intValue;
        longValue = source.longValue;
        break;
    default:
        intValue = source.intValue;
        longValue = source.longValue;
        break;
    }
    return *this;
}

RuntimeValue& RuntimeValue::operator=(RuntimeValue&& source) noexcept {
    if (this == &source) return *this;
    freeHolder(type, payload);
    type = source.type;
    text = std::move(source.text);
    intValue = source.intValue;
    longValue = source.longValue;
    doubleValue = source.doubleValue;
    payload = source.payload;
    source.payload = nullptr;
    source.type = NOT_DEFINED;
    return *this;
}

RuntimeValue makeValue(var_types tag) { return RuntimeValue(tag); }

RuntimeValue copyValue(const RuntimeValue& source) { return RuntimeValue(source); }

void destroyValue(RuntimeValue& value) {
    freeHolder(value.type, value.payload);
    zeroFields(value);
    std::string().swap(value.text);
}

void retypeValue(RuntimeValue& value, var_types tag) {
    void* holder = makeHolder(tag);  // may throw: the value is still intact then
    freeHolder(value.type, value.payload);
    zeroFields(value);
    value.type = tag;
    value.payload = holder;
}

ArrayElement copyArrayElement(const ArrayElement& source) { return ArrayElement(source); }
