#pragma once
// The fixed vocabulary of the language: word sets that give the lexer its token kinds, the join sets for
// two-word forms, and the value tables of the predefined constants. Keys are lower case and compared exactly.
// Built before the first call and read-only afterwards; the hash tables accept std::string_view keys.
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

struct VocabularyHash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
};
using WordSet = std::unordered_set<std::string, VocabularyHash, std::equal_to<>>;
template <class Value>
using WordMap = std::unordered_map<std::string, Value, VocabularyHash, std::equal_to<>>;

extern const WordSet reservedWords;         // 44, TOK_RESERVEDWORD
extern const WordSet builtinFunctionNames;  // 196, TOK_STDFUNCTION
extern const WordSet typeKeywords;          // 16, TOK_TYPEDEF
extern const WordSet converterNames;        // 74, TOK_CONVERTER
extern const WordSet constantNames;         // 37, TOK_CONSTANT

extern const std::set<std::string, std::less<>> blockKeywords;          // joined to a preceding "end"
extern const std::set<std::string, std::less<>> arrayElementTypeWords;  // joined to a preceding "array"

extern const WordMap<std::string> numberConstants;   // "pi", "e": number texts
extern const WordMap<std::string> optionCodes;       // encoding, digest and cipher method numbers as texts
extern const WordMap<std::string> borderStyleNames;  // linetype_* -> spreadsheet border style
extern const WordMap<int32_t> platformSelectors;     // ismac 300, iswindows 301, islinux 302, isserver 303
extern const std::map<std::string, std::string, std::less<>> bracketPairs;  // opening -> closing bracket
