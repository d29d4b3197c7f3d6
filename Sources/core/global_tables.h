#pragma once
// Process-wide tables with fixed initial content, built before the first call. The read-only ones may be read
// from any thread; the writable texts belong to the code that replaces them (host probe, set_locale).
#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>

extern const std::string base32Alphabet;  // RFC 4648
// Spreadsheet built-in number format -> 1 date, 2 time, 3 date and time; absent: no date or time format.
extern const std::unordered_map<int32_t, int32_t> builtinDateTimeFormats;

extern std::string standardDateFormat;     // "%d.%m.%Y" until the host probe replaces it
extern std::string hostDecimalSeparator;   // "," until the host probe replaces it
extern std::string localeName;             // "en_US.UTF8" until set_locale replaces it

extern const std::unordered_map<std::string, std::string> markdownExtensionDefaults;
extern const std::unordered_map<std::string, std::string> markdownParserDefaults;
extern const std::pair<std::string, std::string> scriptTagPair;
extern const std::pair<std::string, std::string> scriptSourceTagPair;
extern const std::pair<std::string, std::string> stylesheetLinkTagPair;
extern const std::pair<std::string, std::string> styleTagPair;

// The legacy parameter-block key, 64 hexadecimal digits. A deployment setting: read at load from the
// environment variable ZEV_PARAMETER_BLOCK_KEY; empty when it is not set (the legacy exchange then has no key).
extern const std::string parameterBlockKeyText;
constexpr const char* parameterBlockKeyVariable = "ZEV_PARAMETER_BLOCK_KEY";
// The pass phrase whose derived IV the legacy writer uses for blocks written without a key text
// (ZEV_PARAMETER_BLOCK_FALLBACK_PASSPHRASE), and the document service's namespace URI
// (ZEV_DOCUMENT_SERVICE_NAMESPACE). Deployment settings read like the key; empty when not set.
extern const std::string parameterBlockFallbackPassPhrase;
constexpr const char* parameterBlockFallbackPassPhraseVariable = "ZEV_PARAMETER_BLOCK_FALLBACK_PASSPHRASE";
extern const std::string documentServiceNamespace;
constexpr const char* documentServiceNamespaceVariable = "ZEV_DOCUMENT_SERVICE_NAMESPACE";

// The portable archive writes this library version and accepts any up to it.
constexpr uint16_t archiveLibraryVersion = 19;
