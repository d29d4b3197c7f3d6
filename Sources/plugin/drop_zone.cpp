// The drop zone's FileMaker functions (ids 33 to 35), its coordinates and its options.
#include "plugin/drop_zone.h"

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <locale>
#include <sstream>
#include <stdexcept>

#include <locale.h>

#include <nlohmann/json.hpp>

#include "common/console_output.h"
#include "excel/colors.h"
#include "plugin/call_helpers.h"
#include "plugin/fm_objects.h"
#include "vm/host_services.h"

// The one zone of the plug-in. A handle of 0 means there is none, which defineDropZone and
// removeDropZone test before they unregister it.
DropZone dropZone;

namespace {

locale_t cLocale() {
    // Created once and kept for the life of the process. Passing it to strtod_l makes "." the
    // decimal point whatever locale the host has set; under a comma locale "0.5" would read as 0.
    static locale_t locale = newlocale(LC_ALL_MASK, "C", nullptr);
    return locale;
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

bool fitsInt32(double value) {
    return std::isfinite(value) && value >= std::numeric_limits<int32_t>::min() &&
           value <= std::numeric_limits<int32_t>::max();
}

// The stream's default form: six significant digits, no trailing zeros.
std::string number(double value) {
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out << value;
    return out.str();
}

std::string trimmed(const std::string& text) {
    size_t start = 0, end = text.size();
    while (start < end && isBlank(text[start])) ++start;
    while (end > start && isBlank(text[end - 1])) --end;
    return text.substr(start, end - start);
}

std::string asciiLower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

std::vector<std::string> optionList(const nlohmann::json& value) {
    std::vector<std::string> items;
    if (value.is_array()) {
        // Array elements are taken as they stand, empty ones and outer blanks included; just the
        // comma form below is trimmed.
        for (const auto& element : value)
            if (element.is_string()) items.push_back(element.get<std::string>());
    } else if (value.is_string()) {
        const std::string text = value.get<std::string>();
        size_t start = 0;
        for (;;) {
            const size_t comma = text.find(',', start);
            std::string piece = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
            size_t a = piece.find_first_not_of(" \t\r\n"), b = piece.find_last_not_of(" \t\r\n");
            // A piece of nothing but blanks is dropped: "pdf, ,png" gives pdf and png.
            if (a != std::string::npos) items.push_back(piece.substr(a, b - a + 1));
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
    }
    return items;
}

// Reads " Yes " and 2 as true and an empty text as false. Words outside the two lists, null,
// arrays and objects give the fallback, so a misspelt value changes nothing.
bool lenientBool(const nlohmann::json& value, bool fallback) {
    if (value.is_boolean()) return value.get<bool>();
    if (value.is_number()) return value.get<double>() != 0.0;
    if (!value.is_string()) return fallback;
    const std::string text = asciiLower(trimmed(value.get<std::string>()));
    for (const char* yes : {"true", "t", "yes", "y", "on", "1"})
        if (text == yes) return true;
    for (const char* no : {"false", "f", "no", "n", "off", "0", ""})
        if (text == no) return false;
    return fallback;
}

// A string is read as a leading decimal number, a number as it is; anything else, and NaN, is an error.
double opacityValue(const nlohmann::json& value) {
    double read;
    if (value.is_number()) {
        read = value.get<double>();
    } else if (value.is_string()) {
        const std::string text = value.get<std::string>();
        char* end = nullptr;
        // Reads as far as the number goes: "0.4x" is 0.4, and "50%" is 50, which the clamp below
        // makes 1 rather than 0.5.
        read = strtod_l(text.c_str(), &end, cLocale());
        if (end == text.c_str()) throw std::invalid_argument("opacity is not a number: " + text);
    } else {
        throw std::invalid_argument("opacity is neither a number nor a text");
    }
    // Tested before the clamp, since max(0.0, NaN) answers 0.0 and the text "nan" would pass as an
    // opacity of 0.
    if (std::isnan(read)) throw std::invalid_argument("opacity is not a number");
    return std::min(1.0, std::max(0.0, read));
}

std::string joined(const std::vector<std::string>& items) {
    std::string out;
    for (size_t i = 0; i < items.size(); ++i) out += (i ? "," : "") + items[i];
    return out;
}

const char* boolText(bool value) { return value ? "true" : "false"; }

uint32_t parameterCount(const FMDataVect* parameters) { return fmCall(FM_DataVect_Size, parameters); }

}  // namespace

// Reads two corners, not a corner and a size: "10 20 110 70" gives x 10, y 20, width 100 and
// height 50. Blanks separate the numbers; a comma makes the next read fail, and text after the
// fourth number is ignored. The four outputs change just on success.
bool parseDropZoneRect(const std::string& text, double& x, double& y, double& width, double& height) {
    double values[4];
    const char* p = text.c_str();
    for (double& value : values) {
        while (isBlank(*p)) ++p;
        char* end = nullptr;
        value = strtod_l(p, &end, cLocale());
        if (end == p) return false;
        if (!fitsInt32(value)) return false;
        p = end;
    }
    const double w = values[2] - values[0], h = values[3] - values[1];
    // Corners that fit can still lie too far apart: from -2000000000 to 2000000000 is 4000000000,
    // above the int32 maximum of 2147483647. Equal corners pass with size 0, reversed ones fail.
    if (!(w >= 0) || !(h >= 0) || !fitsInt32(w) || !fitsInt32(h)) return false;
    x = values[0];
    y = values[1];
    width = w;
    height = h;
    return true;
}

DropZoneOptions parseDropZoneOptions(const std::string& text) {
    DropZoneOptions options;
    if (text.empty()) return options;
    try {
        const nlohmann::json json = nlohmann::json::parse(text);
        if (!json.is_object()) return options;
        auto has = [&](const char* key) { return json.contains(key); };
        if (has("accept")) options.accept = optionList(json["accept"]);
        if (has("extensions")) {
            // A given list replaces the default instead of adding to it, even when it turns out
            // empty.
            options.extensions.clear();
            for (std::string item : optionList(json["extensions"])) {
                item = asciiLower(item);
                // One leading dot goes: ".PDF" becomes "pdf", ".tar.gz" becomes "tar.gz", and a
                // lone "." is left empty and dropped.
                if (!item.empty() && item[0] == '.') item.erase(0, 1);
                if (!item.empty()) options.extensions.push_back(item);
            }
        }
        if (has("allowDirectories"))
            options.allowDirectories = lenientBool(json["allowDirectories"], options.allowDirectories);
        if (has("copyOnDrop")) options.copyOnDrop = lenientBool(json["copyOnDrop"], options.copyOnDrop);
        if (has("highlight")) options.highlight = lenientBool(json["highlight"], options.highlight);
        if (has("border")) options.border = lenientBool(json["border"], options.border);
        // Order matters from here: an opacity that cannot be read throws, and dragOpacity, debug
        // and highlightColor further down keep their defaults though the text names them.
        if (has("opacity")) options.opacity = opacityValue(json["opacity"]);
        if (has("dragOpacity")) options.dragOpacity = opacityValue(json["dragOpacity"]);
        if (has("debug")) options.debug = lenientBool(json["debug"], options.debug);
        if (has("highlightColor") && json["highlightColor"].is_string()) {
            const std::string argb = parseColor(json["highlightColor"].get<std::string>());
            if (!argb.empty()) {
                // Takes two hex digits as a share of 255. "80FF0000" gives {1, 0, 0, 0.502}: the
                // leading alpha pair moves to the end.
                auto byte = [&](size_t at) { return std::stoul(argb.substr(at, 2), nullptr, 16) / 255.0; };
                options.highlightColor = {byte(2), byte(4), byte(6), byte(0)};
            }
        }
        // "throttleMs" is accepted and has no effect.
    } catch (const std::exception&) {
        // The options applied so far stay; the rest keep their defaults.
    }
    return options;
}

// Made for reading in the console, not for parsing back: allowDirectories and accept appear as
// allowDirs and acceptUTIs, and highlightColor is left out.
std::string dropZoneOptionsText(const DropZoneOptions& o) {
    return std::string("opt{highlight=") + boolText(o.highlight) + ", border=" + boolText(o.border) +
           ", copyOnDrop=" + boolText(o.copyOnDrop) + ", allowDirs=" + boolText(o.allowDirectories) +
           ", opacity=" + number(o.opacity) + ", dragOpacity=" + number(o.dragOpacity) + ", extensions=[" +
           joined(o.extensions) + "], acceptUTIs=[" + joined(o.accept) + "], debug=" + boolText(o.debug) + "}";
}

int defineDropZone(const std::string& coordinates, const std::string& scriptName, const std::string& optionsText) {
    double x, y, width, height;
    // Checked before the old zone is touched, so bad coordinates answer -1 and leave it in place.
    if (!parseDropZoneRect(coordinates, x, y, width, height)) return -1;
    if (dropZone.handle != 0) UnregisterDropZone_NoLock();
    // Past this point the old zone is gone, also when no foreground window turns up and the answer
    // is -2.
    const DropZoneOptions options = parseDropZoneOptions(optionsText);
    const zevdesktop::WindowId owner = zevdesktop::foregroundWindow();
    if (owner == 0) return -2;
    return RegisterDropZone(owner, scriptName, options, x, y, width, height);
}

void removeDropZone(int32_t handle) {
    // A handle from an earlier zone no longer matches and does nothing. 0 is ruled out apart, as
    // it would match when there is no zone.
    if (handle != 0 && handle == dropZone.handle) UnregisterDropZone_NoLock();
}

FMErrorCode ZEV_DefineDragAndDrop(int16_t, const FMExprEnv* environment, const FMDataVect* parameters,
                                  FMData* result) {
    return runCallbackFrame([&] {
        probeHostFormatsOnce(environment);
        const uint32_t count = parameterCount(parameters);
        if (count < 2) {
            // Reported as the function's text; no error code is set for it here.
            setTextResult("ERROR: Define Drag and Drop, missing parameters", result);
            return;
        }
        const std::string coordinates = paramAsUtf8(parameters, 0, "");
        const std::string scriptName = paramAsUtf8(parameters, 1, "");
        const std::string options = count > 2 ? paramAsUtf8(parameters, 2, "") : "";
        clearLastError();
        int32_t code = 0;
        // An inner try keeps a failure from skipping the log line below. The code is stored at the
        // end through setLastError, and the frame's closing setLastError(0) then answers it: 7
        // stays 7.
        try {
            setNumberResult(defineDropZone(coordinates, scriptName, options), result);
        } catch (const VUVavize_Exception& e) {
            code = e.errorCode();
        } catch (const std::bad_alloc&) {
            code = 7;
        } catch (...) {
            code = -1;
        }
        try {
            // Assigned after the evaluation has succeeded, so a standard exception keeps the
            // earlier name and does not fail the call.
            dropZone.fileName = getFileName(environment);
        } catch (const std::exception&) {
        }
        consoleOutput << "DD Startet:" << "DropZone{handle=" << dropZone.handle << ", script=\"" << dropZone.scriptName
                      << "\", rel=(" << number(dropZone.x) << "," << number(dropZone.y) << " "
                      << number(dropZone.width) << "x" << number(dropZone.height)
                      << "), " << dropZoneOptionsText(dropZone.options) << "}" << std::endl;
        setLastError(code);
    });
}

FMErrorCode ZEV_UpdateDragAndDrop(int16_t, const FMExprEnv* environment, const FMDataVect* parameters,
                                  FMData* result) {
    return runCallbackFrame([&] {
        probeHostFormatsOnce(environment);
        const uint32_t count = parameterCount(parameters);
        if (count < 1) {
            setTextResult("ERROR: Define Drag and Drop, missing parameters", result);
            return;
        }
        paramAsNumber(parameters, 0, 0);
        if (count > 1) paramAsUtf8(parameters, 1, "");
        clearLastError();
        setLastError(0);
    });
}

FMErrorCode ZEV_RemoveDragAndDrop(int16_t, const FMExprEnv*, const FMDataVect* parameters, FMData* result) {
    return runCallbackFrame([&] {
        if (parameterCount(parameters) < 1) {
            setTextResult("ERROR: ZEV_RemoveDragAndDrop, missing parameters", result);
            return;
        }
        // An unreadable handle becomes 0, which removeDropZone ignores, so the zone stays.
        const int32_t handle = paramAsNumber(parameters, 0, 0);
        clearLastError();
        removeDropZone(handle);
    });
}
