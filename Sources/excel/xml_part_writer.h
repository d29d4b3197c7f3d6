#pragma once
// Prints a workbook part straight into a text, byte for byte as tinyxml2's XMLPrinter prints a document in
// its indented form: four blanks per level, an element without content closed in the short form, an
// element with text on one line, attributes in the order given. Building a tinyxml2 tree first gives the
// same bytes at several times the cost; a sheet of a hundred thousand cells is printed without one.
#include <cstdint>
#include <string>
#include <string_view>

class XmlPartWriter {
public:
    explicit XmlPartWriter(std::string& out) : out_(out) {}

    void open(std::string_view name);
    void attribute(std::string_view name, std::string_view value);
    void attribute(std::string_view name, int64_t value);
    void attribute(std::string_view name, uint64_t value);
    void attribute(std::string_view name, int32_t value) { attribute(name, static_cast<int64_t>(value)); }
    // tinyxml2's double form, "%.17g".
    void attributeDouble(std::string_view name, double value);
    // The element's text; an empty text still gives a start and an end tag.
    void text(std::string_view value);
    // A text whose entities are already written.
    void escapedText(std::string_view value);
    void close(std::string_view name);
    // An element printed elsewhere, on a line of its own at the current depth.
    void raw(std::string_view xml);
    // Attributes printed elsewhere (each ` name="value"`), right after open or another attribute.
    void rawAttributes(std::string_view text) { out_ += text; }
    // An element holding only a text: <name>text</name>.
    void textElement(std::string_view name, std::string_view value) {
        open(name);
        text(value);
        close(name);
    }

private:
    void seal();
    void escaped(std::string_view value, bool attributeValue);
    std::string& out_;
    int depth_ = 0;
    int textDepth_ = -1;
    bool justOpened_ = false;
    bool first_ = true;
};

// Appends a value with the printer's entities: & < > in text, also " and ' in attribute values.
void appendXmlEscaped(std::string& out, std::string_view value, bool attributeValue);

// "%.17g" of a double, as tinyxml2 prints double attributes.
std::string xmlDoubleText(double value);
