/*
 * Defines the process-wide constants, default texts and deployment settings that other code reads
 * by name. They are filled during static initialisation, so static initialisers in other source
 * files cannot count on them being ready. Environment variables are read once at that point, and
 * later changes to them have no effect here.
 */
#include "core/global_tables.h"

#include <cstdlib>
#include <initializer_list>

namespace {

// Builds the map from three lists that share no id, so their order does not matter. Id 14 gives 1,
// 18 gives 2 and 22 gives 3, while 23 is absent.
std::unordered_map<int32_t, int32_t> buildDateTimeFormats() {
    std::unordered_map<int32_t, int32_t> formats;
    for (int32_t id : {14, 15, 16, 17, 27, 28, 29, 30, 31, 36, 50, 51, 52, 53, 54, 55, 56, 57, 58, 71, 72, 73, 74, 75})
        formats.emplace(id, 1);
    for (int32_t id : {18, 19, 20, 21, 32, 33, 34, 35, 45, 46, 47, 76, 77, 79, 80, 81}) formats.emplace(id, 2);
    for (int32_t id : {22, 78}) formats.emplace(id, 3);
    return formats;
}

// getenv returns null for an unset variable, and a std::string must not be built from null. Unset
// and set-but-empty therefore look the same to readers.
std::string settingFromEnvironment(const char* variableName) {
    const char* value = std::getenv(variableName);
    return value ? std::string(value) : std::string();
}

}  // namespace

const std::string base32Alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
const std::unordered_map<int32_t, int32_t> builtinDateTimeFormats = buildDateTimeFormats();

std::string standardDateFormat = "%d.%m.%Y";
std::string hostDecimalSeparator = ",";
std::string localeName = "en_US.UTF8";

const std::unordered_map<std::string, std::string> markdownExtensionDefaults = {
    {"tables", "1"}, {"fenced-code", "1"}, {"footnotes", "1"}, {"autolink", "1"},
    {"strike", "1"}, {"underline", "1"}, {"quote", "1"}, {"superscript", "1"},
};
const std::unordered_map<std::string, std::string> markdownParserDefaults = {
    {"enable-math", "1"},       {"enable-code", "1"},          {"markdown-style", "github"},
    {"code-style", "solarized-dark"}, {"include-mode", "network"}, {"file-protocol", "0"},
};
const std::pair<std::string, std::string> scriptTagPair = {"<script>\n", "</script>\n"};
const std::pair<std::string, std::string> scriptSourceTagPair = {"<script type='text/javascript' src='",
                                                                 "'></script>\n"};
const std::pair<std::string, std::string> stylesheetLinkTagPair = {
    "<link type='text/css' rel='stylesheet' href='", "'>\n"};
const std::pair<std::string, std::string> styleTagPair = {"<style>\n", "</style>\n"};

const std::string parameterBlockKeyText = settingFromEnvironment(parameterBlockKeyVariable);
const std::string parameterBlockFallbackPassPhrase =
    settingFromEnvironment(parameterBlockFallbackPassPhraseVariable);
const std::string documentServiceNamespace = settingFromEnvironment(documentServiceNamespaceVariable);
