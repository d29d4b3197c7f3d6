#include "library/document_text.h"

#include <iomanip>
#include <ostream>
#include <stdexcept>
#include <streambuf>

namespace {

// Thrown by the writers below once their text has passed its limit; it ends the writing there.
struct TextFull {};

// Keeps what is written up to one byte past the limit.
class LimitedTextBuffer : public std::streambuf {
public:
    explicit LimitedTextBuffer(size_t limit) : limit(limit) {}
    std::string text;

protected:
    std::streamsize xsputn(const char* data, std::streamsize size) override {
        const size_t taken = std::min(static_cast<size_t>(size), limit - text.size() + 1);
        text.append(data, taken);
        if (text.size() > limit) throw TextFull{};
        return size;
    }
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        const char character = traits_type::to_char_type(c);
        xsputn(&character, 1);
        return c;
    }

private:
    size_t limit;
};

// Stops printing at the first write that takes its text past the limit.
class LimitedXmlPrinter : public tinyxml2::XMLPrinter {
public:
    explicit LimitedXmlPrinter(size_t limit) : tinyxml2::XMLPrinter(nullptr, false), limit(limit) {}

protected:
    void Write(const char* data, size_t size) override {
        tinyxml2::XMLPrinter::Write(data, size);
        stopPastLimit();
    }
    void Putc(char ch) override {
        tinyxml2::XMLPrinter::Putc(ch);
        stopPastLimit();
    }

private:
    void stopPastLimit() const {
        if (static_cast<size_t>(CStrSize()) - 1 > limit) throw TextFull{};  // the size counts the final zero
    }
    size_t limit;
};

}  // namespace

std::string jsonToText(const nlohmann::json& json, size_t limit) {
    if (limit == SIZE_MAX) return json.dump(4);
    // The stream form of dump(4): the width is the indentation, the fill (a space) its character.
    LimitedTextBuffer buffer(limit);
    std::ostream out(&buffer);
    out.exceptions(std::ios::badbit);  // a TextFull from the buffer comes through the stream
    try {
        out << std::setw(4) << json;
    } catch (const TextFull&) {
    }
    return std::move(buffer.text);
}

std::string xmlElementToText(const tinyxml2::XMLElement& element, size_t limit) {
    if (element.FirstChild() == nullptr) return std::string();
    if (element.FirstChildElement() != nullptr || element.GetText() == nullptr) {
        LimitedXmlPrinter printer(limit);
        try {
            element.Accept(&printer);
        } catch (const TextFull&) {
        }
        const auto printed = static_cast<size_t>(printer.CStrSize()) - 1;  // the last write may pass the cut
        return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n") +
               std::string(printer.CStr(), printed > limit ? limit + 1 : printed);
    }
    return element.GetText();
}

std::string xmlDocumentText(const tinyxml2::XMLDocument& document) {
    const tinyxml2::XMLElement* root = document.RootElement();
    if (root == nullptr) throw std::runtime_error("Specified key not found in XML document.");
    return xmlElementToText(*root);
}
