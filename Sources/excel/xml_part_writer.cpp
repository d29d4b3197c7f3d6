/*
 * Appends indented XML to the caller's string as the calls arrive, without building a tree. open
 * leaves its start tag without the '>' so that attributes can follow; the next child, text or raw
 * piece goes through seal, which writes it. depth_ counts the open elements, and textDepth_ holds
 * the level of an element with text, or -1; while it is set, no line breaks are added. Names are
 * not remembered, so close must get the name of the matching open, innermost element first.
 */
#include "excel/xml_part_writer.h"

#include <charconv>

void XmlPartWriter::seal()
{
    if (justOpened_) {
        out_ += '>';
        justOpened_ = false;
    }
}

void XmlPartWriter::open(std::string_view name)
{
    seal();
    if (textDepth_ < 0 && !first_) out_ += '\n';
    out_.append(static_cast<size_t>(depth_) * 4, ' ');
    out_ += '<';
    out_ += name;
    justOpened_ = true;
    first_ = false;
    ++depth_;
}

void XmlPartWriter::escaped(std::string_view value, bool attributeValue) { appendXmlEscaped(out_, value, attributeValue); }

void appendXmlEscaped(std::string& out_, std::string_view value, bool attributeValue)
{
    size_t start = 0;
    for (size_t k = 0; k < value.size(); ++k) {
        const char* entity = nullptr;
        switch (value[k]) {
        case '&': entity = "&amp;"; break;
        case '<': entity = "&lt;"; break;
        case '>': entity = "&gt;"; break;
        case '"': entity = attributeValue ? "&quot;" : nullptr; break;
        case '\'': entity = attributeValue ? "&apos;" : nullptr; break;
        default: break;
        }
        if (entity) {
            // Plain characters are copied in runs: for "a<b" this appends "a", the entity follows,
            // start becomes 2, and the append after the loop adds "b".
            out_.append(value.data() + start, k - start);
            out_ += entity;
            start = k + 1;
        }
    }
    out_.append(value.data() + start, value.size() - start);
}

void XmlPartWriter::attribute(std::string_view name, std::string_view value)
{
    out_ += ' ';
    out_ += name;
    out_ += "=\"";
    escaped(value, true);
    out_ += '"';
}

void XmlPartWriter::attribute(std::string_view name, int64_t value)
{
    // The longest int64_t takes 20 characters with its sign, so to_chars cannot run out of room.
    char buffer[24];
    auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    attribute(name, std::string_view(buffer, static_cast<size_t>(end - buffer)));
}

void XmlPartWriter::attribute(std::string_view name, uint64_t value)
{
    char buffer[24];
    auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    attribute(name, std::string_view(buffer, static_cast<size_t>(end - buffer)));
}

void XmlPartWriter::attributeDouble(std::string_view name, double value)
{
    attribute(name, xmlDoubleText(value));
}

void XmlPartWriter::text(std::string_view value)
{
    // depth_ already counts this element, so one less is the value close has after its own
    // decrement, where the match resets textDepth_.
    textDepth_ = depth_ - 1;
    seal();
    escaped(value, false);
}

void XmlPartWriter::escapedText(std::string_view value)
{
    textDepth_ = depth_ - 1;
    seal();
    out_ += value;
}

void XmlPartWriter::close(std::string_view name)
{
    --depth_;
    if (justOpened_) {
        out_ += "/>";
    } else {
        if (textDepth_ < 0) {
            out_ += '\n';
            out_.append(static_cast<size_t>(depth_) * 4, ' ');
        }
        out_ += "</";
        out_ += name;
        out_ += '>';
    }
    if (textDepth_ == depth_) textDepth_ = -1;
    if (depth_ == 0) out_ += '\n';
    justOpened_ = false;
}

void XmlPartWriter::raw(std::string_view xml)
{
    // Returning before seal lets a parent with no other content still close as "/>".
    if (xml.empty()) return;
    seal();
    if (textDepth_ < 0 && !first_) out_ += '\n';
    out_.append(static_cast<size_t>(depth_) * 4, ' ');
    out_ += xml;
    first_ = false;
}

std::string xmlDoubleText(double value)
{
    // "%.17g" without the process locale's decimal mark.
    char buffer[40];
    // 17 significant digits tell any two doubles apart; 0.1 prints as 0.10000000000000001.
    auto end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 17).ptr;
    return std::string(buffer, static_cast<size_t>(end - buffer));
}
