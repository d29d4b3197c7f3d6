/*
 * Turns language tags in mixed spellings into one form and gives them English names for display. A
 * tag is first cleaned (separators, spaces, letter case), then looked up among the aliases, and
 * the result is the key into the name table. The later steps rely on that order, since both
 * lookups are exact and case-sensitive. The two maps are built from constant arrays at first use
 * and then shared, read-only.
 */
#include "morvex/language_tags.h"

#include "morvex/text_utils.h"

namespace {

// Keys must be in lower case, because normalizeLanguageTag lowers the tag before it looks here.
// The right side is returned as it stands, neither cleaned nor looked up again, so it must already
// be in final form. Entries such as "iw" change the language code, while "en-us" gives what
// cleaning alone would give.
const char* const aliasPairs[][2] = {
    {"iw", "he-IL"}, {"ji", "yi"}, {"in", "id"}, {"no", "nb-NO"},
    {"ca", "ca-ES"}, {"en-ca", "en-CA"}, {"en-us", "en-US"}, {"en-gb", "en-GB"},
    {"en-au", "en-AU"}, {"en-nz", "en-NZ"}, {"en-ie", "en-IE"}, {"en-za", "en-ZA"},
    {"en-in", "en-IN"}, {"fr-ca", "fr-CA"}, {"fr-fr", "fr-FR"}, {"fr-be", "fr-BE"},
    {"fr-ch", "fr-CH"}, {"pt-br", "pt-BR"}, {"pt-pt", "pt-PT"}, {"de-de", "de-DE"},
    {"de-at", "de-AT"}, {"de-ch", "de-CH"}, {"es-es", "es-ES"}, {"es-mx", "es-MX"},
    {"es-ar", "es-AR"}, {"es-cl", "es-CL"}, {"es-co", "es-CO"}, {"es-pe", "es-PE"},
    {"zh-cn", "zh-CN"}, {"zh-tw", "zh-TW"}, {"zh-hk", "zh-HK"}, {"zh-sg", "zh-SG"},
    {"ja-jp", "ja-JP"}, {"ko-kr", "ko-KR"}, {"ru-ru", "ru-RU"}, {"uk-ua", "uk-UA"},
};

// Keys must be spelled exactly as normalizeLanguageTag returns them: "nb-NO" is found, "nb-no"
// would never be. The names are UTF-8; the letter after an escaped byte must not be a hex digit,
// or the compiler would read it as part of the escape.
const char* const namePairs[][2] = {
    {"en", "English"}, {"en-US", "English (United States)"}, {"en-GB", "English (United Kingdom)"},
    {"en-CA", "English (Canada)"}, {"fr", "French"}, {"fr-CA", "French (Canada)"},
    {"nb-NO", "Norwegian Bokm\xC3\xA5l"}, {"nn-NO", "Norwegian Nynorsk"}, {"sv-SE", "Swedish (Sweden)"},
    {"da-DK", "Danish (Denmark)"}, {"de-DE", "German (Germany)"}, {"nl-NL", "Dutch (Netherlands)"},
    {"es-ES", "Spanish (Spain)"}, {"pt-BR", "Portuguese (Brazil)"}, {"it-IT", "Italian (Italy)"},
    {"ja-JP", "Japanese"}, {"zh-CN", "Chinese (Simplified)"}, {"zh-TW", "Chinese (Traditional)"},
    {"ca-ES", "Catalan"}, {"af-ZA", "Afrikaans (South Africa)"}, {"am-ET", "Amharic (Ethiopia)"},
    {"ar-SA", "Arabic (Saudi Arabia)"}, {"az-AZ", "Azerbaijani (Azerbaijan)"}, {"be-BY", "Belarusian (Belarus)"},
    {"bg-BG", "Bulgarian (Bulgaria)"}, {"bn-IN", "Bengali (India)"}, {"bs-BA", "Bosnian (Bosnia and Herzegovina)"},
    {"cs-CZ", "Czech (Czech Republic)"}, {"cy-GB", "Welsh (United Kingdom)"}, {"de-AT", "German (Austria)"},
    {"de-CH", "German (Switzerland)"}, {"el-GR", "Greek (Greece)"}, {"en-AU", "English (Australia)"},
    {"en-IE", "English (Ireland)"}, {"en-IN", "English (India)"}, {"en-NZ", "English (New Zealand)"},
    {"en-ZA", "English (South Africa)"}, {"es-AR", "Spanish (Argentina)"}, {"es-CL", "Spanish (Chile)"},
    {"es-CO", "Spanish (Colombia)"}, {"es-MX", "Spanish (Mexico)"}, {"es-PE", "Spanish (Peru)"},
    {"et-EE", "Estonian (Estonia)"}, {"fa-IR", "Persian (Iran)"}, {"fi-FI", "Finnish (Finland)"},
    {"fil-PH", "Filipino (Philippines)"}, {"fr-BE", "French (Belgium)"}, {"fr-CH", "French (Switzerland)"},
    {"fr-FR", "French (France)"}, {"ga-IE", "Irish (Ireland)"}, {"gl-ES", "Galician (Spain)"},
    {"gu-IN", "Gujarati (India)"}, {"he-IL", "Hebrew (Israel)"}, {"hi-IN", "Hindi (India)"},
    {"hr-HR", "Croatian (Croatia)"}, {"hu-HU", "Hungarian (Hungary)"}, {"id-ID", "Indonesian (Indonesia)"},
    {"is-IS", "Icelandic (Iceland)"}, {"it-CH", "Italian (Switzerland)"}, {"jv-ID", "Javanese (Indonesia)"},
    {"km-KH", "Khmer (Cambodia)"}, {"kn-IN", "Kannada (India)"}, {"ko-KR", "Korean (South Korea)"},
    {"lo-LA", "Lao (Laos)"}, {"lt-LT", "Lithuanian (Lithuania)"}, {"lv-LV", "Latvian (Latvia)"},
    {"ml-IN", "Malayalam (India)"}, {"mr-IN", "Marathi (India)"}, {"ms-MY", "Malay (Malaysia)"},
    {"ne-NP", "Nepali (Nepal)"}, {"nl-BE", "Dutch (Belgium)"}, {"pa-IN", "Punjabi (India)"},
    {"pl-PL", "Polish (Poland)"}, {"pt-PT", "Portuguese (Portugal)"}, {"ro-RO", "Romanian (Romania)"},
    {"ru-RU", "Russian (Russia)"}, {"si-LK", "Sinhala (Sri Lanka)"}, {"sk-SK", "Slovak (Slovakia)"},
    {"sl-SI", "Slovenian (Slovenia)"}, {"sq-AL", "Albanian (Albania)"}, {"sr-RS", "Serbian (Serbia)"},
    {"sv-FI", "Swedish (Finland)"}, {"sw-KE", "Swahili (Kenya)"}, {"ta-IN", "Tamil (India)"},
    {"te-IN", "Telugu (India)"}, {"th-TH", "Thai (Thailand)"}, {"tr-TR", "Turkish (Turkey)"},
    {"uk-UA", "Ukrainian (Ukraine)"}, {"ur-PK", "Urdu (Pakistan)"}, {"vi-VN", "Vietnamese (Vietnam)"},
    {"zh-HK", "Chinese (Hong Kong)"}, {"zh-SG", "Chinese (Singapore)"}, {"zu-ZA", "Zulu (South Africa)"},
};

// N is deduced from the array, so a table can grow without a count to keep up to date.
template <size_t N>
std::map<std::string, std::string> buildMap(const char* const (&pairs)[N][2]) {
    std::map<std::string, std::string> map;
    // emplace keeps the first entry when a key appears twice; a later duplicate has no effect.
    for (const auto& pair : pairs) map.emplace(pair[0], pair[1]);
    return map;
}

// Changes a to z alone, whatever the locale, and leaves the bytes of other UTF-8 letters as they
// are.
std::string upperAscii(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

}  // namespace

const std::map<std::string, std::string>& LanguageAliases() {
    // Built on the first call; the reference handed out stays valid while the program runs.
    static const std::map<std::string, std::string> aliases = buildMap(aliasPairs);
    return aliases;
}

const std::map<std::string, std::string>& LanguageTable() {
    static const std::map<std::string, std::string> table = buildMap(namePairs);
    return table;
}

std::vector<std::string> splitTagParts(const std::string& tag) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= tag.size()) {
        size_t end = tag.find('-', start);
        if (end == std::string::npos) end = tag.size();
        // Empty parts are dropped, so "zh--TW-" gives zh and TW, and a tag of hyphens alone gives
        // no parts.
        if (end > start) parts.push_back(tag.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// Lowers the whole text before raising its first letter, so "hANT" becomes "Hant". A first
// character outside a to z stays as it is.
std::string titleCase(const std::string& text) {
    std::string result = lowerAscii(text);
    if (!result.empty() && result[0] >= 'a' && result[0] <= 'z') result[0] = static_cast<char>(result[0] - 'a' + 'A');
    return result;
}

// Sets the case of up to three parts by their length: "zh_hant_tw" becomes "zh-Hant-TW". Parts of
// other lengths, and those after the third, keep the case they came in.
std::string cleanLanguageTag(const std::string& text) {
    std::string tag = text;
    for (char& c : tag)
        if (c == '_') c = '-';
    tag = trimWhitespace(tag);
    if (tag.empty()) return tag;
    std::vector<std::string> parts = splitTagParts(tag);
    // With nothing but hyphens there is no parts[0] to change, so the trimmed text goes back as it
    // is.
    if (parts.empty()) return tag;
    parts[0] = lowerAscii(parts[0]);
    if (parts.size() > 1) {
        size_t length = parts[1].size();
        // Four characters are treated as a script (Hant), two or three as a region (US); digits
        // pass through both unchanged.
        if (length == 4) parts[1] = titleCase(parts[1]);
        else if (length == 2 || length == 3) parts[1] = upperAscii(parts[1]);
    }
    if (parts.size() > 2) {
        // The third part is changed only when the second was not of the same kind. In "en-us-gb"
        // the second part takes the region's place, so the result is "en-US-gb".
        size_t length = parts[2].size(), before = parts[1].size();
        if (length == 4 && before != 4) parts[2] = titleCase(parts[2]);
        else if ((length == 2 || length == 3) && before != 2 && before != 3) parts[2] = upperAscii(parts[2]);
    }
    return joinStrings(parts, "-");
}

std::string normalizeLanguageTag(const std::string& text) {
    std::string tag = cleanLanguageTag(text);
    // The whole tag must match: "NO" is cleaned to "no" and becomes "nb-NO", but "iw-IL" finds no
    // alias and stays.
    auto alias = LanguageAliases().find(lowerAscii(tag));
    return alias == LanguageAliases().end() ? tag : alias->second;
}

std::string languageDisplayName(const std::string& text) {
    std::string tag = normalizeLanguageTag(text);
    auto name = LanguageTable().find(tag);
    if (name != LanguageTable().end()) return name->second;
    // Reached when the table has no name for the tag: "en-sg" gives "English (en-SG)", while a tag
    // such as "xx-yy" is shown as "xx-YY".
    if (tag.rfind("en", 0) == 0) return "English (" + tag + ")";
    return tag;
}

// Both halves start from the same raw text, so the name and the tag in brackets agree: "en_us"
// gives "English (United States) [en-US]".
std::string languageLabel(const std::string& text) {
    return languageDisplayName(text) + " [" + normalizeLanguageTag(text) + "]";
}
