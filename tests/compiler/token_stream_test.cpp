#include "compiler/token_stream.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

// Tokens told apart by their line: source tokens count from 1, body b's from 1000 * (b + 1).
std::vector<Token> numberedTokens(int first, int count)
{
    std::vector<Token> tokens(static_cast<size_t>(count));
    for (int k = 0; k < count; ++k) tokens[static_cast<size_t>(k)].line = first + k;
    return tokens;
}

std::vector<int> lines(const TokenStream& stream)
{
    std::vector<int> out;
    stream.forEach([&](const Token& token) { out.push_back(token.line); });
    return out;
}

// Bodies read in at the start, inside a run, at a run's edge, inside a body and at the end, against the same
// insertions into a plain vector; every place is read by index too, in order and out of order.
TEST(TokenStream, ReadsBodiesWhereTheyWereInsertedAsAVectorWould)
{
    std::mt19937 random(63);
    for (int round = 0; round < 50; ++round) {
        TokenStream stream;
        stream.reset(numberedTokens(1, 1 + static_cast<int>(random() % 40)));
        std::vector<int> model = lines(stream);
        std::vector<const Token*> addresses;
        for (int64_t k = 0; k < stream.size(); ++k) addresses.push_back(&stream[k]);
        for (int body = 0; body < 30; ++body) {
            const int64_t place = static_cast<int64_t>(random() % static_cast<unsigned>(stream.size() + 1));
            const auto kept = stream.keepBody(numberedTokens(1000 * (body + 1), static_cast<int>(random() % 5)));
            // Reads near the place first, as the cursor does before a use.
            if (place > 0) {
                EXPECT_EQ(stream[place - 1].line, model[static_cast<size_t>(place - 1)]);
            }
            stream.insert(place, kept);
            std::vector<int> inserted;
            for (const Token& token : kept) inserted.push_back(token.line);
            model.insert(model.begin() + place, inserted.begin(), inserted.end());
            ASSERT_EQ(stream.size(), static_cast<int64_t>(model.size()));
            for (int64_t k = 0; k < stream.size(); ++k) ASSERT_EQ(stream[k].line, model[static_cast<size_t>(k)]);
            for (int k = 0; k < 20; ++k) {
                const int64_t at = static_cast<int64_t>(random() % static_cast<unsigned>(stream.size()));
                ASSERT_EQ(stream[at].line, model[static_cast<size_t>(at)]);
            }
        }
        EXPECT_EQ(lines(stream), model);
        // The source's tokens never moved.
        for (const Token* token : addresses) {
            bool found = false;
            for (int64_t k = 0; k < stream.size() && !found; ++k) found = &stream[k] == token;
            EXPECT_TRUE(found);
        }
    }
}

TEST(TokenStream, OutsideItsPlacesReadsTheEndToken)
{
    TokenStream stream;
    stream.reset(numberedTokens(1, 3));
    EXPECT_EQ(stream[3].kind, TOK_NONE);
    EXPECT_EQ(stream[-1].text, "EOF");
    stream.reset({});
    EXPECT_TRUE(stream.empty());
    stream.insert(5, stream.keepBody(numberedTokens(7, 2)));
    EXPECT_EQ(lines(stream), (std::vector<int>{7, 8}));
}

// Forgotten pieces read as the end token; the places kept for the token dump and those not passed yet stay, and
// bodies read in after a forget land where they would have without it.
TEST(TokenStream, ForgetsOnlyPassedPiecesPastTheKeptOnes)
{
    for (const int64_t kept : {0, 2}) {
        TokenStream stream;
        stream.reset(numberedTokens(1, 10));
        stream.keepFirst(kept);
        stream.insert(2, stream.keepBody(numberedTokens(1000, 3)));  // 1 2 1000 1001 1002 3 ... 10
        stream.insert(7, stream.keepBody(numberedTokens(2000, 2)));  // ... 1002 3 4 2000 2001 5 ... 10
        const std::vector<int> before = lines(stream);
        stream.forgetBefore(8);
        for (int64_t k = 0; k < stream.size(); ++k) {
            const bool forgotten = k >= kept && k < 7;  // the pieces ending at or before place 8 less one
            EXPECT_EQ(stream[k].kind == TOK_NONE && stream[k].line == 0, forgotten) << kept << " " << k;
            if (!forgotten) {
                EXPECT_EQ(stream[k].line, before[static_cast<size_t>(k)]) << kept << " " << k;
            }
        }
        EXPECT_EQ(stream.size(), 15);
        stream.insert(9, stream.keepBody(numberedTokens(3000, 1)));
        EXPECT_EQ(stream[8].line, 2001);
        EXPECT_EQ(stream[9].line, 3000);
        EXPECT_EQ(stream[10].line, 5);
        EXPECT_EQ(stream[15].line, 10);
        stream.releasePieces();
        EXPECT_EQ(stream.pieceCapacity(), 0u);
        EXPECT_EQ(stream[0].kind, TOK_NONE);
    }
}

}  // namespace
