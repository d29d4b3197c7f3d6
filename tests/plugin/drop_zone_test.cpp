// The drop zone's coordinates and options, and its callbacks' safeguards for too few parameters.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/fmsdk/fmhost.h"
#include "plugin/drop_zone.h"
#include "plugin/fm_objects.h"
#include "plugin_test_support.h"

namespace {

// The text of untouched options. The highlight colour is not part of it, so the cases compare the
// colour separately.
const std::string defaults =
    "opt{highlight=true, border=true, copyOnDrop=true, allowDirs=false, opacity=0.12, dragOpacity=0.25, "
    "extensions=[], acceptUTIs=[], debug=false}";

// Gives the default text with one passage exchanged. The passage must occur in it: otherwise find
// gives npos and replace throws std::out_of_range. The search is case-sensitive, so "opacity=0.12"
// cannot match inside dragOpacity.
std::string withDefaults(const std::string& from, const std::string& to) {
    std::string text = defaults;
    text.replace(text.find(from), from.size(), to);
    return text;
}

// Keys are taken in the order of the JSON text, not alphabetically: debug sorts before opacity,
// yet it stays false when it is written after a faulty opacity. Numbers outside 0 to 1 are
// clamped, so 2 gives 1 and -4 gives 0, and a text counts by its leading number, so "0.3abc" gives
// 0.3.
TEST(DropZoneOptions, KeysAppliedInOrderUntilTheFirstError) {
    struct Case {
        const char* json;
        std::string text;
        std::array<double, 4> color;  // red, green, blue, alpha
    };
    const std::array<double, 4> blue{0.0, 0.48, 1.0, 1.0};
    // Eight hex digits carry the alpha first: 80FF0000 is full red with alpha 128/255. Six digits
    // give alpha 1. A bad colour such as 12345 ends the work like a bad opacity, so debug before
    // it is kept.
    const Case cases[] = {
        {"", defaults, blue},
        {"[1, 2]", defaults, blue},
        {"not json", defaults, blue},
        {R"({"opacity": 2})", withDefaults("opacity=0.12", "opacity=1"), blue},
        {R"({"opacity": "0.3"})", withDefaults("opacity=0.12", "opacity=0.3"), blue},
        {R"({"opacity": "0.3abc", "dragOpacity": -4})",
         withDefaults("opacity=0.12, dragOpacity=0.25", "opacity=0.3, dragOpacity=0"), blue},
        // opacity of the wrong kind stops the work: what came before it stays
        {R"({"highlight": false, "opacity": true, "debug": true, "highlightColor": "red"})",
         withDefaults("highlight=true", "highlight=false"), blue},
        {R"({"opacity": "abc", "debug": true})", defaults, blue},
        // NaN is an error like a text without a number
        {R"({"border": "off", "opacity": "nan", "debug": 1})", withDefaults("border=true", "border=false"), blue},
        {R"({"extensions": "PDF, .png"})", withDefaults("extensions=[]", "extensions=[pdf,png]"), blue},
        {R"({"extensions": ["pdf", ".PNG", 3]})", withDefaults("extensions=[]", "extensions=[pdf,png]"), blue},
        {R"({"accept": "pdf, .PNG, ,jpg"})", withDefaults("acceptUTIs=[]", "acceptUTIs=[pdf,.PNG,jpg]"), blue},
        {R"({"accept": 5})", defaults, blue},
        {R"({"allowDirectories": "Yes "})", withDefaults("allowDirs=false", "allowDirs=true"), blue},
        {R"({"allowDirectories": "maybe"})", defaults, blue},
        {R"({"border": 0, "copyOnDrop": null})", withDefaults("border=true", "border=false"), blue},
        {R"({"highlightColor": "#FF8800"})", defaults, {1.0, 136 / 255.0, 0.0, 1.0}},
        {R"({"highlightColor": "80FF0000"})", defaults, {1.0, 0.0, 0.0, 128 / 255.0}},
        {R"({"highlightColor": "navy"})", defaults, {0.0, 0.0, 128 / 255.0, 1.0}},
        {R"({"highlightColor": ""})", defaults, blue},
        {R"({"highlightColor": 255})", defaults, blue},
        {R"({"debug": true, "highlightColor": "12345", "throttleMs": 5})", withDefaults("debug=false", "debug=true"),
         blue},
    };
    for (const Case& c : cases) {
        const DropZoneOptions options = parseDropZoneOptions(c.json);
        EXPECT_EQ(dropZoneOptionsText(options), c.text) << c.json;
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(options.highlightColor[k], c.color[k], 1e-12) << c.json << " " << k;
    }
}

// The text holds two corners, and the parser gives a position and a size: 10 20 310 220 becomes x
// 10, y 20, width 310 - 10 = 300 and height 220 - 20 = 200. A right edge left of the left edge is
// refused, and so are numbers that are not finite; text after the fourth number is ignored.
TEST(DropZoneOptions, CoordinatesText) {
    struct Case {
        const char* text;
        bool valid;
        double x = 0, y = 0, width = 0, height = 0;
    };
    // The size is checked as well as the corners. From -2147483648 to -1 the width is 2147483647,
    // the largest 32-bit value, and passes; to 2147483647 it would be 4294967295 and is refused,
    // although both corners fit.
    const Case cases[] = {
        {"10 20 310 220", true, 10, 20, 300, 200},
        {"  0.5\t1.5 2.5 3.5  ", true, 0.5, 1.5, 2, 2},
        {"10 20 310 220 trailing", true, 10, 20, 300, 200},
        {"10 20 5 220", false},
        {"10 20 310", false},
        {"", false},
        {"0 0 inf 10", false},
        {"0 0 1e300 10", false},
        {"0 0 nan 10", false},
        {"-2147483648 0 2147483647 10", false},  // the width leaves the 32-bit range
        {"-2147483648 0 -1 10", true, -2147483648.0, 0, 2147483647.0, 10},
    };
    for (const Case& c : cases) {
        // No case expects -7, so an output the parser forgets to set shows up in the comparisons.
        // For refused texts the outputs are not looked at.
        double x = -7, y = -7, width = -7, height = -7;
        EXPECT_EQ(parseDropZoneRect(c.text, x, y, width, height), c.valid) << c.text;
        if (!c.valid || !parseDropZoneRect(c.text, x, y, width, height)) continue;
        EXPECT_EQ(x, c.x) << c.text;
        EXPECT_EQ(y, c.y) << c.text;
        EXPECT_EQ(width, c.width) << c.text;
        EXPECT_EQ(height, c.height) << c.text;
    }
}

// The alpha is the opacity times the alpha of the colour, scaled to 255 and rounded: 0.12 * 255 =
// 30.6 gives 31, and opacity 1 with colour alpha 128/255 gives 128. The zone is a global, so it is
// put back to its defaults before and after.
TEST(DropZoneOptions, AlphaAndColourOfTheZone) {
    dropZone = DropZone{};
    EXPECT_EQ(currentAlpha(), 31);
    // Red is in the highest byte and blue in the lowest. The default green of 0.48 gives 0.48 *
    // 255 = 122.4, so 122 or 0x7A.
    EXPECT_EQ(zoneColor(), 0x007AFFu);
    dropZone.options = parseDropZoneOptions(R"({"opacity": 1, "highlightColor": "80FFFFFF"})");
    EXPECT_EQ(currentAlpha(), 128);
    dropZone.options = parseDropZoneOptions(R"({"opacity": 1})");
    EXPECT_EQ(currentAlpha(), 255);
    dropZone = DropZone{};
}

// FileMaker never calls below the registered minimum; the callbacks answer a text of their own all the same.
class DropZoneFunctions : public PluginTest {};

// Calls the callbacks through their pointers, past the host's own check of the parameter count,
// which would otherwise stop such calls.
TEST_F(DropZoneFunctions, TooFewParametersGiveTheirTexts) {
    ASSERT_EQ(send(kFMCallInit), 65);
    struct Case {
        FMExternalFunction callback;
        int parameters;
        const char* text;
    };
    const Case cases[] = {
        {ZEV_DefineDragAndDrop, 1, "ERROR: Define Drag and Drop, missing parameters"},
        {ZEV_UpdateDragAndDrop, 0, "ERROR: Define Drag and Drop, missing parameters"},
        {ZEV_RemoveDragAndDrop, 0, "ERROR: ZEV_RemoveDragAndDrop, missing parameters"},
    };
    for (const Case& c : cases) {
        FmDataVect parameters;
        for (int i = 0; i < c.parameters; ++i) {
            FmData data;
            FmText text("0 0 10 10");
            FmLocale locale;
            fmCall(FM_Data_SetAsText, data.get(), text.get(), locale.get(), kFMTypeText);
            parameters.push(data.get());
        }
        FmData result;
        // The error code stays 0 even when parameters are missing; the calculation learns of the
        // mistake only through the result text.
        EXPECT_EQ(c.callback(33, fmhost::environment(), parameters.get(), result.get()), 0) << c.text;
        EXPECT_EQ(fmhost::dataText(result.get()), c.text);
    }
}

}  // namespace
