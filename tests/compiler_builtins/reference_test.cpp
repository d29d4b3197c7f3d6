// The reference in docs/reference/ against the compiler's words: every built-in, statement word, type word,
// converter and constant has an entry (a level-3 heading that names it in backticks), and no entry names a
// word the compiler does not know.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>

#include "compiler/builtin_table.h"
#include "core/vocabulary.h"

namespace {

namespace fs = std::filesystem;

// Word -> the reference files whose headings name it.
std::map<std::string, std::set<std::string>> headingWords() {
    std::map<std::string, std::set<std::string>> words;
    const fs::path folder = fs::path(ZEV_SOURCE_DIR) / "docs" / "reference";
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        if (entry.path().extension() != ".md") continue;
        std::ifstream in(entry.path());
        std::string line;
        while (std::getline(in, line)) {
            // The trailing space in the prefix matters: it limits the match to level 3, since a
            // "#### " heading has a fourth "#" where the space is expected.
            if (line.rfind("### ", 0) != 0) continue;
            // Backticks are taken in pairs. After a pair, open moves to the closing backtick, so
            // the next search starts behind it: "### `a`, `b`" yields a and b, not the ", "
            // between them.
            for (size_t open = line.find('`'); open != std::string::npos; open = line.find('`', open + 1)) {
                const size_t close = line.find('`', open + 1);
                if (close == std::string::npos) break;
                // A word is entered together with a file name, so no set in this map is empty; the
                // test below relies on that when it dereferences files.begin().
                words[line.substr(open + 1, close - open - 1)].insert(entry.path().filename().string());
                open = close;
            }
        }
    }
    return words;
}

std::set<std::string> compilerWords() {
    std::set<std::string> words;
    // Names that stand both in a word set and in a built-in table count once, because everything
    // is merged into one set.
    for (const WordSet* set : {&reservedWords, &builtinFunctionNames, &typeKeywords, &converterNames, &constantNames})
        words.insert(set->begin(), set->end());
    for (const auto& table : {numericBuiltinCalls(), textBuiltinCalls(), fileBuiltinCalls(), networkBuiltinCalls(),
                              cryptoBuiltinCalls(), spreadsheetBuiltinCalls(), dialogBuiltinCalls()})
        for (const BuiltinCallRow& row : table) words.emplace(row.name);
    for (const BuiltinStatementRow& row : builtinStatements()) words.emplace(row.name);
    return words;
}

TEST(Reference, NamesEveryWordOfTheCompilerAndNoOther) {
    const auto documented = headingWords();
    const std::set<std::string> known = compilerWords();
    // With an empty set the loop below would find nothing missing and pass without comparing a
    // word.
    ASSERT_GT(known.size(), 300u);  // the tables were read
    std::string missing;
    for (const std::string& word : known)
        if (!documented.contains(word)) missing += " " + word;
    EXPECT_EQ(missing, "") << "words without an entry in docs/reference/";
    std::string unknown;
    for (const auto& [word, files] : documented)
        if (!known.contains(word)) unknown += " " + word + " (" + *files.begin() + ")";
    EXPECT_EQ(unknown, "") << "entries that name no word of the compiler";
}

// The words language.md lists as unable to name a variable are the compiler's own sets.
std::set<std::string> listedWords(const std::string& page, const std::string& item) {
    std::ifstream in(fs::path(ZEV_SOURCE_DIR) / "docs" / "reference" / page);
    std::string line, text;
    bool inside = false;
    while (std::getline(in, line)) {
        // The end of an item is tested before its start. The line that opens the wanted item is
        // itself a bullet, so in the other order it would switch inside off again at once. Wrapped
        // lines match neither test and stay part of the item.
        if (line.rfind("  - ", 0) == 0 || line.rfind("- ", 0) == 0 || line.empty()) inside = false;
        if (line.rfind("  - " + item, 0) == 0) inside = true;
        // Text from the first " (" to the end of the line is dropped, so backticked words in a
        // remark are not collected. Without a " (" find gives npos and substr keeps the whole
        // line.
        if (inside) text += line.substr(0, line.find(" (")) + " ";
    }
    std::set<std::string> words;
    for (size_t open = text.find('`'); open != std::string::npos; open = text.find('`', open + 1)) {
        const size_t close = text.find('`', open + 1);
        if (close == std::string::npos) break;
        words.insert(text.substr(open + 1, close - open - 1));
        open = close;
    }
    return words;
}

TEST(Reference, ListsTheWordsThatCannotNameAVariable) {
    EXPECT_EQ(listedWords("language.md", "the reserved words:"),
              std::set<std::string>(reservedWords.begin(), reservedWords.end()));
    EXPECT_EQ(listedWords("language.md", "the type words:"),
              std::set<std::string>(typeKeywords.begin(), typeKeywords.end()));
    std::set<std::string> constants;
    // The page is expected to list the linetype_ constants as a single entry, so they are left out
    // here and replaced by the one literal linetype_... below.
    for (const std::string& word : constantNames)
        if (word.rfind("linetype_", 0) != 0) constants.insert(word);
    constants.insert("linetype_...");
    EXPECT_EQ(listedWords("language.md", "the constants:"), constants);
}

}  // namespace
