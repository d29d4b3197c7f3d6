#pragma once
// Colours of the spreadsheet engine: the colour-text parser scripts' colours go through, the luminance test
// that picks readable font and border colours against a fill, and the converters between ColorSpec and XML
// elements or JSON objects.
//
// parseColor serves more than workbooks (the desktop drop zone's highlight colour uses it too); it depends
// on nothing else of the engine.
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "excel/workbook_model.h"

class XmlPartWriter;
namespace tinyxml2 {
class XMLElement;
}

// "" for "", else eight upper-case hex digits, alpha first: three, six or eight hex digits with or without
// '#', or one of 18 colour words. std::invalid_argument "Invalid RGB color value: " / "Invalid color format: "
// followed by the text as passed.
std::string parseColor(const std::string& text);

// Brightness test of a fill colour; rewrites rgb in place (drops '#', and the alpha of eight digits).
// std::invalid_argument "Hex color must be a 6-character string:" + text when not six digits then.
bool isLightColor(ColorSpec& color);
// "Invalid hex digit in color." for a non-hex character; "" gives 0.
unsigned long hexColorValue(const std::string& text);
double alphaFromHex(const std::string& text);

bool colorIsEmpty(const ColorSpec& color);
bool colorsEqual(const ColorSpec& a, const ColorSpec& b);

// One colour element (rgb through parseColor, theme, indexed, tint); nothing for an empty colour.
void writeColorElement(XmlPartWriter& out, const ColorSpec& color, const char* elementName);
ColorSpec readColorElement(const tinyxml2::XMLElement* element);
// Keys "rgb" / "color" (parsed), "tint", "alpha" (clamped 0..1), "theme", "indexed".
void readColorObject(const nlohmann::json& value, ColorSpec& color, bool keepAlpha);
