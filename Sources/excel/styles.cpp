/*
 * Creates, changes, compares, merges and prunes the cell styles of a workbook. The styles sit in
 * one vector and cells refer to them by index, while callers refer to them by name through
 * findStyle. Options arrive as JSON, are applied key by key to a style, and are followed by a step
 * that works out whether its number format shows a date, a time or both. Combined and date
 * variants are derived on demand under generated names, so a repeated request finds the earlier
 * result. Use counts gathered while names are resolved decide which styles the final cleanup
 * keeps; that cleanup moves indices, so it also rewrites those held by the cells.
 */
#include "excel/styles.h"

#include <stdexcept>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "excel/colors.h"
#include "excel/kept_parts.h"

// The absent flags count as well: a font whose name or size was absent differs from one that
// states the same value.
bool fontsEqual(const StyleFont& a, const StyleFont& b)
{
    return a.name == b.name && a.family == b.family && a.size == b.size && a.bold == b.bold && a.italic == b.italic &&
           a.underline == b.underline && a.scheme == b.scheme && colorsEqual(a.color, b.color) &&
           a.underlineWord == b.underlineWord && a.keptElements == b.keptElements && a.nameAbsent == b.nameAbsent &&
           a.sizeAbsent == b.sizeAbsent;
}

// Takes whole styles because the fill fields lie directly in Style, unlike the font and the
// borders, which have structures of their own.
bool fillsEqual(const Style& a, const Style& b)
{
    return colorsEqual(a.fillColor, b.fillColor) && a.fillPattern == b.fillPattern && colorsEqual(a.fillBgColor, b.fillBgColor) &&
           a.keptFill == b.keptFill;
}

bool bordersEqual(const StyleBorders& a, const StyleBorders& b)
{
    return a.top == b.top && a.bottom == b.bottom && a.left == b.left && a.right == b.right && a.diagonal == b.diagonal &&
           colorsEqual(a.topColor, b.topColor) && colorsEqual(a.bottomColor, b.bottomColor) &&
           colorsEqual(a.leftColor, b.leftColor) && colorsEqual(a.rightColor, b.rightColor) &&
           colorsEqual(a.diagonalColor, b.diagonalColor) && a.keptAttributes == b.keptAttributes &&
           a.keptElements == b.keptElements;
}

// Compares appearance only. The name, use count, dateKind and written ids are left out, which lets
// applyStyleOptions find an equal style that goes by another name.
bool stylesEqual(const Style& a, const Style& b)
{
    return fontsEqual(a.font, b.font) && fillsEqual(a, b) && bordersEqual(a.borders, b.borders) && a.numFmt == b.numFmt &&
           a.numFmtId == b.numFmtId && a.horizontal == b.horizontal && a.vertical == b.vertical && a.wrapText == b.wrapText &&
           a.keptXfAttributes == b.keptXfAttributes && a.keptAlignment == b.keptAlignment &&
           a.keptProtection == b.keptProtection;
}

// The match is exact and case-sensitive: "thin" passes, while "Thin" and an empty text do not.
bool isBorderStyleWord(const std::string& text)
{
    static const std::unordered_set<std::string> words{"none", "thin", "medium", "thick", "dotted", "dashed", "double"};
    return words.count(text) != 0;
}

// Kinds are 1 for a date, 2 for a time, 3 for both and 0 for neither. So 14 gives 1, 21 gives 2
// and 22 gives 3. dateStyleIndex relies on the first two when it picks an id for a derived style.
static int32_t builtinFormatKind(int32_t id)
{
    switch (id) {
    case 14: case 15: case 16: case 17: case 27: case 28: case 29: case 30: case 31: case 36:
    case 50: case 51: case 52: case 53: case 54: case 55: case 56: case 57: case 58:
    case 71: case 72: case 73: case 74: case 75:
        return 1;
    case 18: case 19: case 20: case 21: case 32: case 33: case 34: case 35: case 45: case 46: case 47:
    case 76: case 77: case 79: case 80: case 81:
        return 2;
    case 22: case 78:
        return 3;
    default:
        return 0;
    }
}

// The kind of a custom code, read as number formats read it: quoted text, the character after "\\", "_" or
// "*" and "[...]" hold no tokens (but [h], [mm], [ss] are elapsed times); an m next to an h or before an s is
// minutes, any other m a month; AM/PM and A/P mark a time.
static int32_t customFormatKind(const std::string& code)
{
    struct Token {
        char letter;
        size_t at;
    };
    // Letters are collected first and judged afterwards, because the meaning of an m depends on
    // the token after it as well as the one before. Punctuation between them leaves no token, so
    // in "h:mm" the h and the m are neighbours.
    std::vector<Token> tokens;
    bool date = false, time = false;
    for (size_t k = 0; k < code.size(); ++k) {
        const char c = code[k];
        if (c == '"') {
            const size_t close = code.find('"', k + 1);
            // An unclosed quote swallows the rest of the code, as does an unclosed bracket below.
            k = close == std::string::npos ? code.size() : close;
            continue;
        }
        if (c == '\\' || c == '_' || c == '*') {
            // Steps over the character that follows, so the d in "\\d" is literal text and does
            // not make the format a date.
            ++k;
            continue;
        }
        if (c == '[') {
            const size_t close = code.find(']', k + 1);
            const std::string inside = code.substr(k + 1, close == std::string::npos ? 0 : close - k - 1);
            // Elapsed hours, minutes or seconds ([h], [mm], [ss]) are times; colours and conditions say nothing.
            const char first = inside.empty() ? '\0' : static_cast<char>(inside[0] | 0x20);
            // The bracket must hold one letter repeated in either case. [hh] passes, while [Red]
            // fails on its first letter and [magenta] fails on the letters after its m.
            if ((first == 'h' || first == 'm' || first == 's') &&
                inside.find_first_not_of(std::string(1, first) + static_cast<char>(first - 32)) == std::string::npos)
                tokens.push_back({first == 'h' ? 'h' : 's', k});
            k = close == std::string::npos ? code.size() : close;
            continue;
        }
        std::string rest = code.substr(k, 5);
        for (char& letter : rest) letter = (letter >= 'A' && letter <= 'Z') ? static_cast<char>(letter - 'A' + 'a') : letter;
        if (rest == "am/pm" || rest.rfind("a/p", 0) == 0) {
            time = true;
            // The loop's own increment adds the last step, so 5 or 3 characters are skipped in
            // all. Without the skip, the m of "am/pm" would become a token and could count as a
            // month.
            k += rest == "am/pm" ? 4 : 2;
            continue;
        }
        const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        if (lower != 'd' && lower != 'm' && lower != 'y' && lower != 'h' && lower != 's') continue;
        // A run of one letter is one token.
        if (tokens.empty() || tokens.back().letter != lower || tokens.back().at + 1 != k) tokens.push_back({lower, k});
        else tokens.back().at = k;
    }
    for (size_t k = 0; k < tokens.size(); ++k) {
        switch (tokens[k].letter) {
        case 'd': case 'y': date = true; break;
        case 'h': case 's': time = true; break;
        default: {
            // In "m/d/yy h:mm" the first m has no h before it and a d after it, so it is a month;
            // the last follows h and is minutes. Date and time are both set and the result is 3.
            // In "mm:ss" the following s makes the m minutes, giving 2.
            const bool minutes = (k > 0 && tokens[k - 1].letter == 'h') || (k + 1 < tokens.size() && tokens[k + 1].letter == 's');
            (minutes ? time : date) = true;
        }
        }
    }
    return date && time ? 3 : date ? 1 : time ? 2 : 0;
}

// A known built-in id wins over any format text, and the text is read only when the id is
// negative. The result is cached in dateKind, so this has to run again after either field changes.
void numberFormatKind(Style& style)
{
    if (const int32_t kind = builtinFormatKind(style.numFmtId)) {
        style.dateKind = kind;
        return;
    }
    if (style.numFmtId < 0 && !style.numFmt.empty()) {
        style.dateKind = customFormatKind(style.numFmt);
        return;
    }
    style.dateKind = 0;
}

void computeNumberFormatKinds(std::vector<Style>& styles)
{
    for (Style& style : styles) numberFormatKind(style);
}

namespace {

// Touches A to Z only, independent of the locale, so the bytes of multi-byte UTF-8 characters pass
// through unchanged.
std::string lowerAscii(std::string text)
{
    for (char& c : text) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    return text;
}

// Removes blanks inside the text as well as at its ends: " My Style " becomes "MyStyle".
std::string withoutWhiteSpace(const std::string& text)
{
    std::string result;
    for (char c : text)
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\v' && c != '\f') result += c;
    return result;
}

// Each comma-separated piece is recognised by its word, so the order is free: "Middle, Left" sets
// vertical to middle and horizontal to left. If two pieces name the same axis, the later one wins.
// An empty piece, as in "left,", throws, and pieces before a bad one stay applied.
void applyAlignment(Style& style, const std::string& text)
{
    const std::string lowered = lowerAscii(text);
    size_t start = 0;
    while (true) {
        const size_t comma = lowered.find(',', start);
        const std::string piece = withoutWhiteSpace(lowered.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (piece == "left" || piece == "center" || piece == "right") style.horizontal = piece;
        else if (piece == "top" || piece == "middle" || piece == "bottom") style.vertical = piece;
        else throw std::invalid_argument("Invalid Alignment value: " + piece);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
}

void applyBorders(Style& style, const nlohmann::json& borders)
{
    if (!borders.is_object()) return;
    // Borders without a colour of their own contrast with the fill: black on a light fill or none,
    // white on a dark one. The fill colour must therefore be final before this runs.
    std::string defaultColor = "000000";
    if (!colorIsEmpty(style.fillColor)) defaultColor = isLightColor(style.fillColor) ? "000000" : "FFFFFF";
    // The member pointers let one loop serve all five sides, each row tying two JSON keys to the
    // fields they set.
    struct Side {
        const char* key;
        const char* colorKey;
        std::string StyleBorders::*word;
        ColorSpec StyleBorders::*color;
    };
    static const Side sides[] = {
        {"Top", "TopColor", &StyleBorders::top, &StyleBorders::topColor},
        {"Bottom", "BottomColor", &StyleBorders::bottom, &StyleBorders::bottomColor},
        {"Left", "LeftColor", &StyleBorders::left, &StyleBorders::leftColor},
        {"Right", "RightColor", &StyleBorders::right, &StyleBorders::rightColor},
        {"Diagonal", "DiagonalColor", &StyleBorders::diagonal, &StyleBorders::diagonalColor},
    };
    for (const Side& side : sides) {
        if (borders.contains(side.key)) {
            std::string word = borders.at(side.key).get<std::string>();
            checkPartText(word);
            style.borders.*side.word = std::move(word);
        }
        if (borders.contains(side.colorKey)) {
            std::string color = borders.at(side.colorKey).get<std::string>();
            // The word is stored first because the test below looks at the resulting word, which
            // may also come from the style as it was before. A side that has a word but no colour
            // key in this call gets the default colour.
            checkPartText(color);
            (style.borders.*side.color).rgb = std::move(color);
        } else if (!(style.borders.*side.word).empty()) {
            (style.borders.*side.color).rgb = defaultColor;
        }
    }
}

// The key must exist and hold a string, otherwise the JSON library throws. Callers test for the
// key first.
std::string textOption(const nlohmann::json& options, const char* key)
{
    std::string text = options.at(key).get<std::string>();
    checkPartText(text);
    return text;
}

// The option keys in their order; a failing key leaves the ones before it applied.
void applyOptionKeys(Style& style, const nlohmann::json& options)
{
    if (options.contains("Font")) {
        style.font.name = textOption(options, "Font");
        style.font.nameAbsent = false;
    }
    if (options.contains("FontSize")) {
        style.font.size = options.at("FontSize").get<int32_t>();
        style.font.sizeAbsent = false;
    }
    if (options.contains("FontFamily")) style.font.family = textOption(options, "FontFamily");
    if (options.contains("FontScheme")) style.font.scheme = textOption(options, "FontScheme");
    if (options.contains("Decoration")) {
        const std::string decoration = options.at("Decoration").get<std::string>();
        // Both flags are replaced together, so "Bold" alone also switches italic off, and a text
        // with neither word clears both. The search is case-sensitive.
        style.font.bold = decoration.find("Bold") != std::string::npos;
        style.font.italic = decoration.find("Italic") != std::string::npos;
    }
    if (options.contains("Color")) style.font.color.rgb = textOption(options, "Color");
    if (options.contains("ColorTheme")) style.fillColor.theme = textOption(options, "ColorTheme");
    if (options.contains("FillColor")) {
        style.fillColor.rgb = parseColor(options.at("FillColor").get<std::string>());
        // A fill colour implies a solid pattern. FillPattern is handled after it, so a pattern
        // given in the same options replaces this one.
        style.fillPattern = "solid";
        // A dark fill gets a white font unless the options name the font colour themselves.
        if (!options.contains("Color") && !isLightColor(style.fillColor)) style.font.color.rgb = "FFFFFFFF";
    }
    if (options.contains("FillPattern")) style.fillPattern = textOption(options, "FillPattern");
    if (options.contains("FillColorIndex")) style.fillColor.indexed = textOption(options, "FillColorIndex");
    if (options.contains("FillBgColor")) style.fillBgColor.rgb = textOption(options, "FillBgColor");
    if (options.contains("FillBgColorIndex")) style.fillBgColor.indexed = textOption(options, "FillBgColorIndex");
    if (options.contains("NumFormat")) style.numFmt = textOption(options, "NumFormat");
    if (options.contains("NumFormatCode")) style.numFmtId = options.at("NumFormatCode").get<int32_t>();
    if (options.contains("Alignment")) applyAlignment(style, options.at("Alignment").get<std::string>());
    if (options.contains("TextWrap")) {
        const nlohmann::json& wrap = options.at("TextWrap");
        if (wrap.is_boolean()) style.wrapText = wrap.get<bool>();
        else if (wrap.is_number()) style.wrapText = wrap.get<int64_t>() != 0;
        else style.wrapText = true;
    }
    // Comes last because the default border colour depends on the fill colour set above.
    if (options.contains("Borders")) applyBorders(style, options.at("Borders"));
}

// Marks names that applyStyleOptions may take over in a read-only workbook. "Style12" qualifies;
// "style12" and names shorter than five characters do not.
bool beginsWithStyle(const std::string& name) { return name.compare(0, 5, "Style") == 0; }

}  // namespace

// An existing style is changed in place, so every cell that points to it follows. An unknown name
// starts as a copy of style 0 in a writable workbook, or as a blank style in a read-only one,
// where an existing slot is reused if possible. The number format kind is worked out last, once
// all keys are applied.
void applyStyleOptions(Workbook& workbook, const std::string& name, const nlohmann::json& options)
{
    checkPartText(name);
    const int32_t found = findStyle(workbook, name);
    if (found >= 0) {
        Style& style = workbook.styles[static_cast<size_t>(found)];
        applyOptionKeys(style, options);
        numberFormatKind(style);
        return;
    }
    if (!workbook.readOnly) {
        if (workbook.styles.empty()) throw std::runtime_error("No default style found.");
        Style copy = workbook.styles[0];
        copy.name = name;
        appendStyle(workbook, std::move(copy));
        // The reference is taken only after the append, since growing the vector can move its
        // elements.
        Style& style = workbook.styles.back();
        applyOptionKeys(style, options);
        numberFormatKind(style);
        return;
    }
    Style fresh;
    // Keeps a default font name out of the comparison below; the style has one only if the options
    // give it.
    fresh.font.name.clear();
    fresh.name = name;
    applyOptionKeys(fresh, options);
    // The size stands for "nothing found" and is also the index a push_back would fill, so target
    // is right in every branch.
    size_t target = workbook.styles.size();
    for (size_t k = 0; k < workbook.styles.size(); ++k) {
        if (stylesEqual(workbook.styles[k], fresh)) {
            if (beginsWithStyle(workbook.styles[k].name)) target = k;
            // Only the first equal style is considered. If its name does not qualify for renaming,
            // the search ends and the new style needs a slot of its own.
            break;
        }
    }
    if (target < workbook.styles.size()) {
        workbook.styles[target].name = name;
    } else {
        for (size_t k = 0; k < workbook.styles.size(); ++k) {
            // A slot is overwritten only while its use count is 0, because cells of a counted
            // style would otherwise change their look.
            if (beginsWithStyle(workbook.styles[k].name) && workbook.styles[k].useCount == 0) {
                target = k;
                break;
            }
        }
        if (target < workbook.styles.size()) workbook.styles[target] = fresh;
        else workbook.styles.push_back(fresh);
    }
    // Names were changed here without appendStyle, so the index has to be rebuilt before the next
    // lookup by name.
    reindexStyles(workbook);
    numberFormatKind(workbook.styles[target]);
}

// Reports only what is set: empty texts, a size of 0 and a format id of -1 are left out, so a
// missing key means the style says nothing about it.
nlohmann::json styleOptionsJson(const Workbook& workbook, const std::string& name)
{
    const int32_t found = findStyle(workbook, name);
    if (found < 0) throw std::runtime_error("Style not found: " + name);
    const Style& style = workbook.styles[static_cast<size_t>(found)];
    nlohmann::json result = nlohmann::json::object();
    if (!style.name.empty()) result["StyleName"] = style.name;
    if (!style.font.name.empty()) result["Font"] = style.font.name;
    if (style.font.size > 0) result["FontSize"] = style.font.size;
    if (!style.font.family.empty()) result["FontFamily"] = style.font.family;
    if (!style.font.scheme.empty()) result["FontScheme"] = style.font.scheme;
    if (style.font.bold && style.font.italic) result["Decoration"] = "Bold, Italic";
    else if (style.font.bold) result["Decoration"] = "Bold";
    else if (style.font.italic) result["Decoration"] = "Italic";
    if (!colorIsEmpty(style.font.color)) result["Color"] = style.font.color.rgb;
    if (!style.font.color.theme.empty()) result["ColorTheme"] = style.font.color.theme;
    if (!style.horizontal.empty() && !style.vertical.empty()) result["Alignment"] = style.horizontal + ", " + style.vertical;
    else if (!style.horizontal.empty() || !style.vertical.empty()) result["Alignment"] = style.horizontal + style.vertical;
    if (style.wrapText) result["TextWrap"] = true;
    nlohmann::json borders = nlohmann::json::object();
    const StyleBorders& b = style.borders;
    const std::pair<const char*, const std::string*> words[] = {
        {"Top", &b.top}, {"Bottom", &b.bottom}, {"Left", &b.left}, {"Right", &b.right}, {"Diagonal", &b.diagonal}};
    for (const auto& [key, word] : words)
        if (!word->empty()) borders[key] = *word;
    const std::pair<const char*, const ColorSpec*> colors[] = {{"TopColor", &b.topColor},
                                                               {"BottomColor", &b.bottomColor},
                                                               {"LeftColor", &b.leftColor},
                                                               {"RightColor", &b.rightColor},
                                                               {"DiagonalColor", &b.diagonalColor}};
    for (const auto& [key, color] : colors)
        if (!colorIsEmpty(*color)) borders[key] = color->rgb;
    // Left out when no side has a word or a colour, so callers never see an empty Borders object.
    if (!borders.empty()) result["Borders"] = borders;
    if (!style.fillPattern.empty()) result["FillPattern"] = style.fillPattern;
    if (!colorIsEmpty(style.fillColor)) result["FillColor"] = style.fillColor.rgb;
    if (!style.fillColor.indexed.empty()) result["FillColorIndex"] = style.fillColor.indexed;
    if (!colorIsEmpty(style.fillBgColor)) result["FillBgColor"] = style.fillBgColor.rgb;
    if (!style.fillBgColor.indexed.empty()) result["FillBgColorIndex"] = style.fillBgColor.indexed;
    if (!style.numFmt.empty()) result["NumFormat"] = style.numFmt;
    if (style.numFmtId != -1) result["NumFormatCode"] = style.numFmtId;
    return result;
}

void addStyleClone(Workbook& workbook, const std::string& name, const std::string& baseName)
{
    checkPartText(name);
    int32_t base = -1;
    // An empty base name and "Default" both mean the style at index 0, whatever name it carries.
    // With no styles at all, base stays -1 and the call throws.
    if (!workbook.styles.empty()) base = (baseName.empty() || baseName == "Default") ? 0 : findStyle(workbook, baseName);
    if (base < 0) throw std::runtime_error("Style not found: " + (baseName.empty() ? std::string("Default") : baseName));
    Style copy = workbook.styles[static_cast<size_t>(base)];
    copy.name = name;
    // No cell uses the clone yet, and the ids belong to the base style, so neither may be carried
    // over.
    copy.useCount = 0;
    copy.borderId = copy.fillId = copy.fontId = copy.writtenNumFmtId = 0;
    appendStyle(workbook, std::move(copy));
}

// Each successful call adds a use, which is what keeps the style through cleanUnusedStyles. "Head,
// Box" asks for a merged style and resolves to "Head_Box", created on first use and found by that
// name later.
int32_t resolveStyleName(Workbook& workbook, const std::string& name)
{
    const size_t comma = name.find(',');
    if (comma == std::string::npos) {
        const int32_t found = findStyle(workbook, name);
        if (found < 0) throw std::runtime_error("Style not found: " + name);
        ++workbook.styles[static_cast<size_t>(found)].useCount;
        return found;
    }
    // Text after a second comma is ignored: "A,B,C" combines A and B only.
    const size_t second = name.find(',', comma + 1);
    const std::string primary = withoutWhiteSpace(name.substr(0, comma));
    const std::string secondary =
        withoutWhiteSpace(name.substr(comma + 1, second == std::string::npos ? std::string::npos : second - comma - 1));
    const std::string combined = primary + "_" + secondary;
    const int32_t existing = findStyle(workbook, combined);
    if (existing >= 0) {
        ++workbook.styles[static_cast<size_t>(existing)].useCount;
        return existing;
    }
    const int32_t primaryIndex = findStyle(workbook, primary);
    if (primaryIndex < 0) throw std::runtime_error("Primary style not found: " + primary);
    const int32_t secondaryIndex = findStyle(workbook, secondary);
    if (secondaryIndex < 0) throw std::runtime_error("Secondary style not found: " + secondary);
    Style merged = workbook.styles[static_cast<size_t>(primaryIndex)];
    const StyleBorders& from = workbook.styles[static_cast<size_t>(secondaryIndex)].borders;
    merged.name = combined;
    // The primary style has priority: a side is taken from the secondary only where the primary
    // has no word, and word and colour move together. Nothing but borders comes from the
    // secondary.
    auto take = [](std::string& word, ColorSpec& color, const std::string& otherWord, const ColorSpec& otherColor) {
        if (word.empty() && !otherWord.empty()) {
            word = otherWord;
            color = otherColor;
        }
    };
    take(merged.borders.top, merged.borders.topColor, from.top, from.topColor);
    take(merged.borders.bottom, merged.borders.bottomColor, from.bottom, from.bottomColor);
    take(merged.borders.left, merged.borders.leftColor, from.left, from.leftColor);
    take(merged.borders.right, merged.borders.rightColor, from.right, from.rightColor);
    take(merged.borders.diagonal, merged.borders.diagonalColor, from.diagonal, from.diagonalColor);
    merged.useCount = workbook.styles[static_cast<size_t>(primaryIndex)].useCount + 1;
    // The borders reference points into the styles vector, so all copying must be done before this
    // append, which can move the elements.
    appendStyle(workbook, std::move(merged));
    return static_cast<int32_t>(workbook.styles.size() - 1);
}

// Gives a style whose format shows the wanted kind, deriving one if the named style does not. For
// "Total" and kind 1 that is "Total_Date". The kind indexes the suffix table and so must lie
// between 0 and 3.
int32_t dateStyleIndex(Workbook& workbook, const std::string& name, int32_t dateKind)
{
    const int32_t base = findStyle(workbook, name);
    if (base < 0) throw std::runtime_error("Style '" + name + "' not found in workbook.");
    if (workbook.styles[static_cast<size_t>(base)].dateKind == dateKind) return base;
    static const char* const suffixes[] = {"", "_Date", "_Time", "_TimeStamp"};
    const std::string derivedName = name + suffixes[dateKind];
    const int32_t derived = findStyle(workbook, derivedName);
    // With kind 0 the suffix is empty, so this lookup finds the base style again and no copy is
    // made.
    if (derived >= 0) return derived;
    Style copy = workbook.styles[static_cast<size_t>(base)];
    copy.name = derivedName;
    copy.dateKind = dateKind;
    // The ids agree with builtinFormatKind. Kind 3 uses a custom code with id -1, and
    // customFormatKind reads that code as 3 too, so recomputing the kinds later changes nothing.
    copy.numFmtId = dateKind == 1 ? 14 : dateKind == 2 ? 21 : -1;
    copy.numFmt = dateKind == 3 ? "d/m/yy\\ hh:mm:ss;@" : "";
    appendStyle(workbook, std::move(copy));
    return static_cast<int32_t>(workbook.styles.size() - 1);
}

// Packs the used styles to the front in their old order and records where each went. Use counts of
// 1, 0 and 3 give the map 0, -1, 1.
void cleanUnusedStyles(Workbook& workbook)
{
    std::vector<Style>& styles = workbook.styles;
    // Style 0 is kept even when unused, since other functions here take index 0 as the default
    // style.
    if (!styles.empty() && styles[0].useCount == 0) styles[0].useCount = 1;
    std::vector<int32_t> map(styles.size(), -1);
    size_t write = 0;
    for (size_t k = 0; k < styles.size(); ++k) {
        if (styles[k].useCount < 1) continue;
        // The test avoids moving a style onto itself, which could empty its strings.
        if (write != k) styles[write] = std::move(styles[k]);
        map[k] = static_cast<int32_t>(write++);
    }
    // Nothing was dropped, so each index maps to itself and the cells need no pass.
    if (write == styles.size()) return;
    styles.resize(write);
    reindexStyles(workbook);
    // Cells are translated through the map of old indices; one that pointed to a dropped style
    // gets -1. Negative indices and those beyond the old vector are left as they are.
    for (Worksheet& sheet : workbook.sheets)
        for (std::vector<Cell>& row : sheet.rows)
            for (Cell& cell : row)
                if (cell.styleIndex >= 0 && static_cast<size_t>(cell.styleIndex) < map.size())
                    cell.styleIndex = map[static_cast<size_t>(cell.styleIndex)];
    // Gets the same map as the cells, so that both follow the one renumbering.
    remapKeptStyles(workbook, map);
}
