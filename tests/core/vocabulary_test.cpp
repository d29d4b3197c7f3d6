/*
 * Pins the instruction encoding, the opcode names, the word sets and the global tables to fixed
 * values, so that an entry added or dropped shows as a wrong count or lookup. The instruction
 * tests work on integers, packing and unpacking words and looking up names by opcode. The
 * vocabulary tests also compare the tables with each other: which words two sets may share, and
 * where each constant gets its value. The tests read shared tables without changing them, so their
 * order does not matter.
 */
#include <gtest/gtest.h>

#include "core/global_tables.h"
#include "core/opcodes.h"
#include "core/vocabulary.h"

namespace {

// A word is the opcode times 4 plus the operand count, which takes the low two bits and so runs
// from 0 to 3. For example 522 = 130 * 4 + 2 and 373 = 93 * 4 + 1.
TEST(InstructionSet, WordsDecodeIntoOpcodeAndOperandCount) {
    EXPECT_EQ(instructionOpcode(500), OP_THROW);
    EXPECT_EQ(instructionOperandCount(500), 0);
    EXPECT_EQ(instructionOpcode(522), OP_ENTER);
    EXPECT_EQ(instructionOperandCount(522), 2);
    EXPECT_EQ(instructionOpcode(373), OP_LDSTR);
    EXPECT_EQ(instructionOperandCount(373), 1);
    EXPECT_EQ(makeInstructionWord(OP_MAX, 2), 261 * 4 + 2);
    EXPECT_EQ(instructionOpcode(makeInstructionWord(OP_NOOP, 3)), OP_NOOP);
    EXPECT_EQ(instructionOpcode(-4), -1);  // arithmetic shift: a negative word is no opcode
}

TEST(InstructionSet, MnemonicTable) {
    int named = 0;
    for (int op = firstOpcode; op <= lastOpcode; ++op)
        if (!opcodeName(op).empty()) ++named;
    EXPECT_EQ(named, 259);
    // The two base32 opcodes have no mnemonic, and numbers outside the table, such as 0, 262 and
    // -1, give an empty name too instead of failing.
    EXPECT_EQ(opcodeName(OP_BASE32_ENCODE), "");
    EXPECT_EQ(opcodeName(OP_BASE32_DECODE), "");
    EXPECT_EQ(opcodeName(0), "");
    EXPECT_EQ(opcodeName(262), "");
    EXPECT_EQ(opcodeName(-1), "");
    EXPECT_EQ(opcodeName(1), "JMP");
    EXPECT_EQ(opcodeName(11), "SKP_Zero");
    EXPECT_EQ(opcodeName(100), "aSin");
    EXPECT_EQ(opcodeName(163), "nxCHAR");
    EXPECT_EQ(opcodeName(203), "BASE64_DECODE");
    EXPECT_EQ(opcodeName(206), "SORTARRAYS");
    EXPECT_EQ(opcodeName(236), "PROPER");
    EXPECT_EQ(opcodeName(261), "MAX");
}

TEST(Vocabulary, SetSizesAndTheOneOverlap) {
    EXPECT_EQ(reservedWords.size(), 44u);
    EXPECT_EQ(builtinFunctionNames.size(), 196u);
    EXPECT_EQ(typeKeywords.size(), 16u);
    EXPECT_EQ(converterNames.size(), 74u);
    EXPECT_EQ(constantNames.size(), 37u);
    EXPECT_EQ(blockKeywords.size(), 6u);
    EXPECT_EQ(arrayElementTypeWords.size(), 9u);
    // Each pair of these five sets is compared once, ten pairs in all. A word found in two of them
    // must be "xmlattributes"; blockKeywords and arrayElementTypeWords take no part.
    const WordSet* sets[] = {&reservedWords, &builtinFunctionNames, &typeKeywords, &converterNames, &constantNames};
    for (size_t a = 0; a < 5; ++a)
        for (size_t b = a + 1; b < 5; ++b)
            for (const auto& word : *sets[a])
                if (sets[b]->count(word)) {
                    EXPECT_EQ(word, "xmlattributes");
                }
    // The keys count exactly as spelled here: "leage2m" and "min_" are found, "league2m" and "min"
    // are not.
    EXPECT_TRUE(converterNames.count("leage2m"));
    EXPECT_FALSE(converterNames.count("league2m"));
    EXPECT_TRUE(builtinFunctionNames.count(std::string_view("min_")));
    EXPECT_FALSE(builtinFunctionNames.count("min"));
    EXPECT_FALSE(arrayElementTypeWords.count("double"));
}

// Every constant resolves through exactly one value table, or is one of the seven fixed names.
TEST(Vocabulary, ConstantsAreCoveredOnce) {
    const char* fixed[] = {"false", "true", "last_error", "http_status_code", "http_headers", "appversion",
                           "pluginversion"};
    for (const auto& name : constantNames) {
        // Adds up the hits over the four tables and the fixed names. A sum of 0 means a constant
        // without a value, 2 one with two competing sources.
        int found = static_cast<int>(numberConstants.count(name) + optionCodes.count(name) +
                                     borderStyleNames.count(name) + platformSelectors.count(name));
        for (const char* f : fixed) found += name == f;
        EXPECT_EQ(found, 1) << name;
    }
    // Together with the loop above, equal totals prove the reverse too: no table has a key that is
    // missing from constantNames. A new constant therefore has to go into constantNames and into
    // one table.
    EXPECT_EQ(numberConstants.size() + optionCodes.size() + borderStyleNames.size() + platformSelectors.size() + 7,
              constantNames.size());
    EXPECT_EQ(optionCodes.at("md5"), "0");
    EXPECT_EQ(optionCodes.at("sha512"), "4");
    EXPECT_EQ(borderStyleNames.at("linetype_mediumdashdotdot"), "mediumDashDotDot");
    EXPECT_EQ(platformSelectors.at("islinux"), 302);
    EXPECT_EQ(bracketPairs.at("["), "]");
}

TEST(GlobalTables, InitialContent) {
    EXPECT_EQ(base32Alphabet.size(), 32u);
    EXPECT_EQ(builtinDateTimeFormats.size(), 42u);
    EXPECT_EQ(builtinDateTimeFormats.at(22), 3);
    EXPECT_EQ(builtinDateTimeFormats.at(78), 3);
    EXPECT_EQ(builtinDateTimeFormats.at(14), 1);
    EXPECT_EQ(builtinDateTimeFormats.at(79), 2);
    // The format numbers have gaps, so a lookup must allow for an absent one.
    for (int absent : {0, 1, 49, 164}) EXPECT_FALSE(builtinDateTimeFormats.count(absent));
    EXPECT_EQ(markdownExtensionDefaults.size(), 8u);
    EXPECT_EQ(markdownParserDefaults.at("code-style"), "solarized-dark");
    EXPECT_EQ(standardDateFormat, "%d.%m.%Y");
    EXPECT_EQ(archiveLibraryVersion, 19);
}

}  // namespace
