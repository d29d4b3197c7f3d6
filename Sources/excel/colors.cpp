/*
 * Turns colour text into the eight-digit hex form that workbook XML takes, and moves ColorSpec
 * values to and from XML elements and JSON. JSON colours are parsed as they are read, whereas XML
 * colours are kept as found and parsed again only when written, so a ColorSpec may hold a word, a
 * '#' form or bare digits. Bad colour text raises std::invalid_argument. The functions share no
 * changing state; isLightColor and readColorObject modify the ColorSpec passed to them.
 */
#include "excel/colors.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <stdexcept>

#include <nlohmann/json.hpp>
#include <tinyxml2.h>

#include "excel/xml_part_writer.h"

namespace {

struct ColorWord {
    const char* word;
    const char* value;
};
constexpr ColorWord colorWords[] = {
    {"black", "000000"}, {"white", "FFFFFF"},  {"red", "FF0000"},    {"green", "00FF00"}, {"blue", "0000FF"},
    {"yellow", "FFFF00"}, {"cyan", "00FFFF"},  {"magenta", "FF00FF"}, {"gray", "808080"},  {"silver", "C0C0C0"},
    {"maroon", "800000"}, {"olive", "808000"}, {"lime", "00FF00"},   {"teal", "008080"},  {"navy", "000080"},
    {"purple", "800080"}, {"orange", "FFA500"}, {"grey", "808080"},
};

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

// Words are looked up before the length tests because "red" has three letters and would otherwise
// be refused as hex digits. The '#' is already gone by then, so "#red" is accepted too.
std::string parseColor(const std::string& text)
{
    if (text.empty()) return "";
    std::string copy = text[0] == '#' ? text.substr(1) : text;
    for (char& c : copy) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    for (const ColorWord& entry : colorWords)
        if (copy == entry.word) return std::string("FF") + entry.value;
    // Each digit is doubled and full alpha put in front: "#1af" gives "FF11AAFF".
    if (copy.size() == 3) {
        std::string result = "FF";
        for (char c : copy) {
            if (!isHex(c)) throw std::invalid_argument("Invalid RGB color value: " + text);
            result += upper(c);
            result += upper(c);
        }
        return result;
    }
    if (copy.size() != 6 && copy.size() != 8) throw std::invalid_argument("Invalid color format: " + text);
    for (char& c : copy) {
        if (!isHex(c)) throw std::invalid_argument("Invalid RGB color value: " + text);
        c = upper(c);
    }
    // Eight digits keep their own alpha; six get FF, so any non-empty result is eight digits long.
    return copy.size() == 6 ? "FF" + copy : copy;
}

// Accumulates without an overflow check; isLightColor passes two digits at a time, such as "1F",
// which gives 1 * 16 + 15 = 31.
unsigned long hexColorValue(const std::string& text)
{
    unsigned long value = 0;
    for (char c : text) {
        int digit;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        else throw std::invalid_argument("Invalid hex digit in color.");
        value = value * 16 + static_cast<unsigned long>(digit);
    }
    return value;
}

// "80" gives 128 / 255, about 0.502. Text that does not start with a hex number counts as opaque,
// and longer text can exceed 1, which is why readColorObject clamps the result.
double alphaFromHex(const std::string& text)
{
    char* end = nullptr;
    const unsigned long value = std::strtoul(text.c_str(), &end, 16);
    if (text.empty() || end == text.c_str()) return 1.0;
    return static_cast<double>(value) / 255.0;
}

// An empty colour counts as light. Yellow "FFFFFF00" is cut to "FFFF00" and scores 0.587 * 255 +
// 0.299 * 255, about 226, so it is light; pure blue scores about 29 and is dark.
bool isLightColor(ColorSpec& color)
{
    if (color.rgb.empty()) return true;
    if (color.rgb[0] == '#') color.rgb.erase(0, 1);
    if (color.rgb.size() == 8) color.rgb.erase(0, 2);
    if (color.rgb.size() != 6) throw std::invalid_argument("Hex color must be a 6-character string:" + color.rgb);
    const double red = static_cast<double>(hexColorValue(color.rgb.substr(0, 2)));
    const double green = static_cast<double>(hexColorValue(color.rgb.substr(2, 2)));
    const double blue = static_cast<double>(hexColorValue(color.rgb.substr(4, 2)));
    return 0.587 * green + 0.299 * red + 0.114 * blue > 128;
}

bool colorIsEmpty(const ColorSpec& color)
{
    return color.rgb.empty() && color.indexed.empty() && color.theme.empty() && std::fabs(color.tint) < 1e-5;
}

// rgb is compared as text, so "red" and "FFFF0000" differ. Alpha is not compared.
bool colorsEqual(const ColorSpec& a, const ColorSpec& b)
{
    return a.rgb == b.rgb && a.indexed == b.indexed && a.theme == b.theme && std::fabs(a.tint - b.tint) < 1e-5;
}

void writeColorElement(XmlPartWriter& out, const ColorSpec& color, const char* elementName)
{
    if (colorIsEmpty(color)) return;
    out.open(elementName);
    if (!color.rgb.empty()) out.attribute("rgb", parseColor(color.rgb));
    if (!color.theme.empty()) out.attribute("theme", color.theme);
    if (!color.indexed.empty()) out.attribute("indexed", color.indexed);
    if (std::fabs(color.tint) > 1e-5) out.attributeDouble("tint", color.tint);
    out.close(elementName);
}

ColorSpec readColorElement(const tinyxml2::XMLElement* element)
{
    ColorSpec color;
    if (!element) return color;
    if (const char* value = element->Attribute("rgb")) color.rgb = value;
    if (const char* value = element->Attribute("indexed")) color.indexed = value;
    if (const char* value = element->Attribute("theme")) color.theme = value;
    if (const char* value = element->Attribute("tint")) {
        char* end = nullptr;
        const double tint = std::strtod(value, &end);
        // Text without a number, and infinities or NaN, count as no tint.
        color.tint = (end == value || !std::isfinite(tint)) ? 0.0 : tint;
    }
    return color;
}

void readColorObject(const nlohmann::json& value, ColorSpec& color, bool keepAlpha)
{
    color.alpha = 1.0;
    if (!value.is_object()) return;
    // "color" is read second and so wins when both keys are present.
    for (const char* key : {"rgb", "color"}) {
        if (!value.contains(key)) continue;
        std::string parsed = parseColor(value.at(key).get<std::string>());
        if (parsed.size() == 8) {
            // "#80FF0000" sets alpha to about 0.502 and leaves rgb "FF0000", or "80FF0000" with
            // keepAlpha.
            color.alpha = std::clamp(alphaFromHex(parsed.substr(0, 2)), 0.0, 1.0);
            if (!keepAlpha) parsed.erase(0, 2);
        }
        color.rgb = parsed;
    }
    if (value.contains("tint")) color.tint = value.at("tint").get<double>();
    // Read after the colour so that an explicit alpha replaces the one taken from the hex digits.
    if (value.contains("alpha")) color.alpha = std::clamp(value.at("alpha").get<double>(), 0.0, 1.0);
    if (value.contains("theme")) color.theme = value.at("theme").get<std::string>();
    if (value.contains("indexed")) color.indexed = value.at("indexed").get<std::string>();
}
