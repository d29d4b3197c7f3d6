// Language tags of PO headers: cleaning, aliases, English names and labels.
#include "morvex/language_tags.h"

#include <gtest/gtest.h>

namespace {

// Separators become single hyphens and outer ones vanish: "-de--at-" gives de-AT. Then language,
// script and region get their own letter case, and an alias may replace the whole tag, as "no"
// becomes nb-NO. A label falls back to the tag itself when no name is known; en-SE and eng get
// "English" with the tag in parentheses instead.
TEST(LanguageTags, TagsNamesAndLabels) {
    struct Case {
        const char* text;
        const char* tag;
        const char* label;
    } cases[] = {
        {"de_DE", "de-DE", "German (Germany) [de-DE]"},
        {" nb_no ", "nb-NO", "Norwegian Bokm\xC3\xA5l [nb-NO]"},
        {"no", "nb-NO", "Norwegian Bokm\xC3\xA5l [nb-NO]"},
        {"NO", "nb-NO", "Norwegian Bokm\xC3\xA5l [nb-NO]"},
        {"iw", "he-IL", "Hebrew (Israel) [he-IL]"},
        {"in", "id", "id [id]"},
        {"ji", "yi", "yi [yi]"},
        {"de", "de", "de [de]"},
        {"en_SE", "en-SE", "English (en-SE) [en-SE]"},
        {"eng", "eng", "English (eng) [eng]"},
        {"zh_hant_tw", "zh-Hant-TW", "zh-Hant-TW [zh-Hant-TW]"},
        {"sr-latn-rs", "sr-Latn-RS", "sr-Latn-RS [sr-Latn-RS]"},
        {"es-419", "es-419", "es-419 [es-419]"},
        {"", "", " []"},
        {" \t\r\n", "", " []"},
        {"ca", "ca-ES", "Catalan [ca-ES]"},
        {"fr", "fr", "French [fr]"},
        {"EN-us", "en-US", "English (United States) [en-US]"},
        {"--", "--", "-- [--]"},
        {"-de--at-", "de-AT", "German (Austria) [de-AT]"},
        {"x-abcd-efgh", "x-Abcd-efgh", "x-Abcd-efgh [x-Abcd-efgh]"},  // a second script stays
        {"ab-cd-ef", "ab-CD-ef", "ab-CD-ef [ab-CD-ef]"},              // a second region stays
        {"ab-12345-hant-x", "ab-12345-Hant-x", "ab-12345-Hant-x [ab-12345-Hant-x]"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(normalizeLanguageTag(c.text), c.tag) << c.text;
        // The label is made from the raw text as well, so it must do the same cleaning by itself.
        EXPECT_EQ(languageLabel(c.text), c.label) << c.text;
    }
    EXPECT_EQ(titleCase("hANT"), "Hant");
    EXPECT_EQ(titleCase("4abc"), "4abc");
    // Empty parts are dropped at both ends and in the middle.
    EXPECT_EQ(splitTagParts("-a--b-"), (std::vector<std::string>{"a", "b"}));
}

TEST(LanguageTags, TheTablesAreCanonical) {
    // The sizes are fixed numbers, so adding or removing an entry means changing them too.
    ASSERT_EQ(LanguageAliases().size(), 36u);
    ASSERT_EQ(LanguageTable().size(), 93u);
    // Every alias is the lower-cased form of something, and every tag is already in its cleaned form.
    for (const auto& [key, tag] : LanguageAliases()) {
        EXPECT_EQ(cleanLanguageTag(tag), tag);
        // Compares lengths only, since cleaning may change the case of a key: "uk-ua" becomes
        // uk-UA, still five characters.
        EXPECT_EQ(cleanLanguageTag(key).size(), key.size()) << key;
    }
    for (const auto& [tag, name] : LanguageTable()) {
        EXPECT_EQ(cleanLanguageTag(tag), tag);
        EXPECT_FALSE(name.empty()) << tag;
    }
    EXPECT_EQ(LanguageTable().at("fil-PH"), "Filipino (Philippines)");
    EXPECT_EQ(LanguageTable().at("bs-BA"), "Bosnian (Bosnia and Herzegovina)");
    // Plain "de" has no entry, which is why its label above is "de [de]".
    EXPECT_EQ(LanguageTable().count("de"), 0u);
    EXPECT_EQ(LanguageAliases().at("uk-ua"), "uk-UA");
}

}  // namespace
