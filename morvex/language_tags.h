#pragma once
// Language tags of PO headers ("de_DE", " nb-no ", "iw") brought into one form, with the English names that the
// AI prompt and the console use.
#include <map>
#include <string>
#include <vector>

// Lower-case tag to canonical tag (36 pairs); tag to English name (93 pairs).
const std::map<std::string, std::string>& LanguageAliases();
const std::map<std::string, std::string>& LanguageTable();

std::vector<std::string> splitTagParts(const std::string& tag);
// Lower-cased with the first byte upper-cased; ASCII letters only.
std::string titleCase(const std::string& text);
std::string cleanLanguageTag(const std::string& text);
std::string normalizeLanguageTag(const std::string& text);
std::string languageDisplayName(const std::string& text);
// The English name, " [", the canonical tag and "]".
std::string languageLabel(const std::string& text);
