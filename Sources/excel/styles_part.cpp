/*
 * Builds the text of the style sheet part in two halves. Four passes first reduce the borders,
 * number formats, fonts and fills of the styles in use to lists of distinct entries and store each
 * style's position in those lists on the style itself. The second half prints the lists and then
 * one xf per style from the stored positions, followed by the differential formats and table
 * styles. The lists hold pointers into workbook.styles, so that vector must not grow or be
 * reordered until they are printed. Parts kept from an opened package are put back at the places
 * the schema gives them.
 */
#include "excel/styles_part.h"

#include <cmath>

#include "excel/colors.h"
#include "excel/conditional_formats.h"
#include "excel/kept_parts.h"
#include "excel/styles.h"
#include "excel/xml_part_writer.h"
#include "excel/xml_namespaces.h"

namespace {

// Decides whether a style gets a fill of its own; one without any of these keeps fillId 0, the
// "none" fill. The tint is compared with a small threshold, so 0.000001 counts as no tint.
bool hasFillInformation(const Style& style)
{
    return !style.fillPattern.empty() || !style.keptFill.empty() || !style.fillColor.rgb.empty() || !style.fillColor.indexed.empty() ||
           !style.fillColor.theme.empty() || std::fabs(style.fillColor.tint) >= 1e-5;
}

// Serves cell borders and differential formats alike. The array fixes the order of the sides,
// which the schema prescribes, and a side without a style is still written as an element, only
// without the style attribute.
void writeBorderSides(XmlPartWriter& out, const StyleBorders& borders)
{
    const std::pair<const char*, std::pair<const std::string*, const ColorSpec*>> sides[] = {
        {"left", {&borders.left, &borders.leftColor}},
        {"right", {&borders.right, &borders.rightColor}},
        {"top", {&borders.top, &borders.topColor}},
        {"bottom", {&borders.bottom, &borders.bottomColor}},
        {"diagonal", {&borders.diagonal, &borders.diagonalColor}},
    };
    for (const auto& [name, side] : sides) {
        out.open(name);
        if (!side.first->empty()) out.attribute("style", *side.first);
        writeColorElement(out, *side.second, "color");
        out.close(name);
    }
}

}  // namespace

std::string writeStylesPart(Workbook& workbook)
{
    std::vector<Style>& styles = workbook.styles;
    // Style 0 has to take part in the passes below: as the first style in use its border and font
    // get position 0, which the base xf and the xfs of unused styles refer to.
    if (!styles.empty() && styles[0].useCount == 0) styles[0].useCount = 1;
    // Clears the positions of an earlier save. The passes skip unused styles and styles without a
    // fill, and those must end up with 0 rather than an old number.
    for (Style& style : styles) style.borderId = style.fillId = style.fontId = style.writtenNumFmtId = 0;

    std::vector<const StyleBorders*> borders;
    std::vector<std::pair<int32_t, const std::string*>> codes;
    std::vector<const StyleFont*> fonts;
    std::vector<const Style*> fills;  // after the two fixed fills
    for (Style& style : styles) {
        if (style.useCount < 1) continue;
        // Linear search for an equal entry; k stops at the list's size when there is none, which
        // is then the new entry's position. Three styles with borders A, B, A get 0, 1, 0 and the
        // list holds two entries. The passes below work the same way.
        size_t k = 0;
        while (k < borders.size() && !bordersEqual(*borders[k], style.borders)) ++k;
        if (k == borders.size()) borders.push_back(&style.borders);
        style.borderId = static_cast<int32_t>(k);
    }
    for (Style& style : styles) {
        if (style.useCount < 1) continue;
        // A style without a custom code refers to a built-in format, whose id is written as it is
        // and needs no numFmt element.
        if (style.numFmt.empty()) {
            style.writtenNumFmtId = style.numFmtId;
            continue;
        }
        size_t k = 0;
        while (k < codes.size() && *codes[k].second != style.numFmt) ++k;
        // Ids below 164 belong to the built-in formats, so custom codes are numbered from there in
        // order of first use: the second distinct code gets 165. Ids the codes had before are not
        // reused.
        if (k == codes.size()) codes.push_back({static_cast<int32_t>(164 + k), &style.numFmt});
        style.writtenNumFmtId = codes[k].first;
    }
    for (Style& style : styles) {
        if (style.useCount < 1) continue;
        size_t k = 0;
        while (k < fonts.size() && !fontsEqual(*fonts[k], style.font)) ++k;
        if (k == fonts.size()) fonts.push_back(&style.font);
        style.fontId = static_cast<int32_t>(k);
    }
    // The format reserves fill positions 0 and 1 for "none" and "gray125", so a style's own new
    // fill starts at 2. Both are locals the fills list points to and have to live until it is
    // printed.
    const Style noFill = [] { Style s; s.fillPattern = "none"; return s; }();
    const Style grayFill = [] { Style s; s.fillPattern = "gray125"; return s; }();
    fills = {&noFill, &grayFill};
    for (Style& style : styles) {
        if (style.useCount < 1 || !hasFillInformation(style)) continue;
        size_t k = 0;
        while (k < fills.size() && !fillsEqual(*fills[k], style)) ++k;
        if (k == fills.size()) fills.push_back(&style);
        style.fillId = static_cast<int32_t>(k);
    }

    std::string text;
    text.reserve(4096);
    XmlPartWriter out(text);
    out.open("styleSheet");
    out.attribute("xmlns", kSpreadsheetMlNamespace);
    out.attribute("xmlns:mc", kMarkupCompatibilityNamespace);
    out.attribute("xmlns:x14ac", kX14acNamespace);
    out.attribute("xmlns:x16r2", kX16r2Namespace);
    out.attribute("xmlns:xr", kXrNamespace);
    const KeptWorkbookParts* kept = workbook.kept.get();
    // Kept root attributes can declare further prefixes, so the ignorable list is merged from the
    // three fixed ones and what was kept. Without kept parts the three stand alone.
    out.attribute("mc:Ignorable", kept ? mergedIgnorable("x14ac x16r2 xr", kept->stylesIgnorable, kept->stylesRootAttributes)
                                       : std::string("x14ac x16r2 xr"));
    if (kept) out.rawAttributes(kept->stylesRootAttributes);
    // The element is left out when no style in use has a custom code.
    if (!codes.empty()) {
        out.open("numFmts");
        out.attribute("count", static_cast<uint64_t>(codes.size()));
        for (const auto& [id, code] : codes) {
            out.open("numFmt");
            out.attribute("numFmtId", id);
            out.attribute("formatCode", *code);
            out.close("numFmt");
        }
        out.close("numFmts");
    }
    out.open("fonts");
    out.attribute("count", static_cast<uint64_t>(fonts.size()));
    for (const StyleFont* font : fonts) {
        out.open("font");
        // Absent name and size are flags of their own, so a font that lacked the element is
        // written without it instead of with an empty or zero value.
        if (!font->nameAbsent) {
            out.open("name");
            out.attribute("val", font->name);
            out.close("name");
        }
        if (!font->family.empty()) {
            out.open("family");
            out.attribute("val", font->family);
            out.close("family");
        }
        if (!font->sizeAbsent) {
            out.open("sz");
            out.attribute("val", font->size);
            out.close("sz");
        }
        writeColorElement(out, font->color, "color");
        if (!font->scheme.empty()) {
            out.open("scheme");
            out.attribute("val", font->scheme);
            out.close("scheme");
        }
        if (font->bold) { out.open("b"); out.close("b"); }
        if (font->italic) { out.open("i"); out.close("i"); }
        if (font->underline) {
            out.open("u");
            // A bare u element means a single underline; only the other kinds need the word.
            if (!font->underlineWord.empty()) out.attribute("val", font->underlineWord);
            out.close("u");
        }
        out.raw(font->keptElements);
        out.close("font");
    }
    out.close("fonts");
    out.open("fills");
    out.attribute("count", static_cast<uint64_t>(fills.size()));
    for (const Style* fill : fills) {
        // A kept fill is a complete fill element and replaces everything built below. It still
        // takes one place in the list, so the count and the fillId values stay right.
        if (!fill->keptFill.empty()) {
            out.raw(fill->keptFill);
            continue;
        }
        out.open("fill");
        out.open("patternFill");
        if (!fill->fillPattern.empty()) out.attribute("patternType", fill->fillPattern);
        writeColorElement(out, fill->fillColor, "fgColor");
        // An explicit background colour wins. A fill with only a foreground colour gets the fixed
        // index 64, and one with neither gets no bgColor at all.
        if (!colorIsEmpty(fill->fillBgColor)) writeColorElement(out, fill->fillBgColor, "bgColor");
        else if (!colorIsEmpty(fill->fillColor)) {
            out.open("bgColor");
            out.attribute("indexed", "64");
            out.close("bgColor");
        }
        out.close("patternFill");
        out.close("fill");
    }
    out.close("fills");
    out.open("borders");
    out.attribute("count", static_cast<uint64_t>(borders.size()));
    for (const StyleBorders* border : borders) {
        out.open("border");
        // Attributes have to go out before the first side is opened, while the border's start tag
        // can still take them.
        out.rawAttributes(border->keptAttributes);
        writeBorderSides(out, *border);
        out.raw(border->keptElements);
        out.close("border");
    }
    out.close("borders");
    // The single base record that the xfId 0 of each cell xf and the "Normal" cell style point to.
    // It uses position 0 of every list.
    out.open("cellStyleXfs");
    out.attribute("count", "1");
    out.open("xf");
    out.attribute("numFmtId", "0");
    out.attribute("fontId", "0");
    out.attribute("fillId", "0");
    out.attribute("borderId", "0");
    out.close("xf");
    out.close("cellStyleXfs");
    out.open("cellXfs");
    out.attribute("count", static_cast<uint64_t>(styles.size()));
    for (const Style& style : styles) {
        out.open("xf");
        // An unused style still takes its place with an all-zero xf. If style 3 of 5 is unused,
        // cells holding 4 go on finding their own format.
        if (style.useCount < 1) {
            for (const char* name : {"numFmtId", "fontId", "fillId", "borderId", "xfId"}) out.attribute(name, "0");
            out.close("xf");
            continue;
        }
        out.attribute("numFmtId", style.writtenNumFmtId);
        out.attribute("fontId", style.fontId);
        out.attribute("fillId", style.fillId);
        out.attribute("borderId", style.borderId);
        out.attribute("xfId", "0");
        // Position 0 is what the base record has too, so only a differing part is marked as
        // applied.
        if (style.fontId > 0) out.attribute("applyFont", "1");
        if (style.borderId > 0) out.attribute("applyBorder", "1");
        if (style.fillId > 0) out.attribute("applyFill", "1");
        if (style.writtenNumFmtId > 0) out.attribute("applyNumberFormat", "1");
        // Worked out before the xf's children, since applyAlignment is an attribute and must
        // precede the alignment element.
        const bool aligned = !style.horizontal.empty() || !style.vertical.empty() || style.wrapText || !style.keptAlignment.empty();
        if (aligned) out.attribute("applyAlignment", "1");
        out.rawAttributes(style.keptXfAttributes);
        if (aligned) {
            out.open("alignment");
            if (!style.horizontal.empty()) out.attribute("horizontal", style.horizontal);
            // "middle" is the model's word; the format calls it "center".
            if (!style.vertical.empty()) out.attribute("vertical", style.vertical == "middle" ? "center" : style.vertical);
            if (style.wrapText) out.attribute("wrapText", "1");
            out.rawAttributes(style.keptAlignment);
            out.close("alignment");
        }
        out.raw(style.keptProtection);
        out.close("xf");
    }
    out.close("cellXfs");
    out.open("cellStyles");
    out.attribute("count", "1");
    out.open("cellStyle");
    out.attribute("name", "Normal");
    out.attribute("xfId", "0");
    out.attribute("builtinId", "0");
    out.close("cellStyle");
    out.close("cellStyles");
    // Has to come before the dxfs element, whose count and entries are taken from dxfStyles after
    // this call.
    assignExpressionRuleDxfs(workbook);
    out.open("dxfs");
    out.attribute("count", static_cast<uint64_t>(workbook.dxfStyles.size()));
    for (size_t k = 0; k < workbook.dxfStyles.size(); ++k) {
        const Style& dxf = workbook.dxfStyles[k];
        // Read elements correspond to the first dxfStyles by position. With 2 read elements and 3
        // styles, only the third is built from the model, so formats must be appended, not
        // inserted.
        if (k < workbook.readDxfElements.size()) {
            // A read format goes back as read; the printer takes it as text of the dxfs element.
            out.escapedText(workbook.readDxfElements[k]);
            continue;
        }
        out.open("dxf");
        // The schema's order: fill before border.
        if (!colorIsEmpty(dxf.fillColor)) {
            out.open("fill");
            out.open("patternFill");
            // A differential format carries the colour of a plain fill in bgColor, whereas a
            // cell's fill has it in fgColor.
            writeColorElement(out, dxf.fillColor, "bgColor");
            out.close("patternFill");
            out.close("fill");
        }
        // Comparing with default borders leaves the element out when no side was set.
        if (!bordersEqual(dxf.borders, StyleBorders{})) {
            out.open("border");
            if (!dxf.borders.outline.empty()) out.attribute("outline", dxf.borders.outline);
            writeBorderSides(out, dxf.borders);
            out.close("border");
        }
        out.close("dxf");
    }
    out.close("dxfs");
    const bool tableStylesOfModel = !workbook.defaultTableStyle.empty() || !workbook.defaultPivotStyle.empty() ||
                                    !workbook.tableStyleNames.empty();
    // The kept element is used only while the model holds no table style settings; a single
    // default or name in the model replaces it as a whole.
    if (kept && !kept->tableStyles.empty() && !tableStylesOfModel) {
        out.raw(kept->tableStyles);
    } else {
        out.open("tableStyles");
        if (!workbook.defaultTableStyle.empty()) out.attribute("defaultTableStyle", workbook.defaultTableStyle);
        if (!workbook.defaultPivotStyle.empty()) out.attribute("defaultPivotStyle", workbook.defaultPivotStyle);
        out.attribute("count", static_cast<uint64_t>(workbook.tableStyleNames.size()));
        for (const std::string& name : workbook.tableStyleNames) {
            out.open("style");
            out.attribute("name", name);
            out.close("style");
        }
        out.close("tableStyles");
    }
    if (kept) out.raw(kept->colors);
    if (kept && !kept->stylesExtensions.empty()) {
        out.raw(kept->stylesExtensions);
    } else {
        out.open("extLst");
        out.close("extLst");
    }
    out.close("styleSheet");
    return text;
}
