// The growth of a text held to a bound, as the SQL results, the HTTP bodies and the regex replacements grow.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <string>

#include "common/text_room.h"

namespace {

// A text grown piece by piece up to its bound never holds room past it, still doubles (a few moves, not one a
// piece), and keeps every byte in its place, also when it moves a step at a time into its new buffer.
TEST(TextRoom, GrowthStaysWithinTheBound) {
    struct Case {
        size_t most, piece;
    } cases[] = {
        {1000, 7},
        {4096, 1000},
        {2 * textMoveStep + 12345, 1000},  // past the size from which the text moves a step at a time
    };
    for (const Case& c : cases) {
        std::string text, expected;
        expected.reserve(c.most);
        int moves = 0;
        for (size_t i = 0; text.size() < c.most; ++i) {
            char number[16];
            std::snprintf(number, sizeof number, "%08zu", i);
            std::string piece = number + std::string(c.piece, static_cast<char>('a' + i % 26));
            piece.resize(std::min(piece.size(), c.most - text.size()));
            const size_t before = text.capacity();
            makeRoomWithin(text, piece.size(), c.most);
            if (text.capacity() != before) ++moves;
            ASSERT_GE(text.capacity(), text.size() + piece.size()) << c.most;
            ASSERT_LE(text.capacity(), c.most) << c.most << " at " << text.size();
            text += piece;
            expected += piece;
        }
        EXPECT_LE(moves, std::bit_width(c.most)) << c.most;
        EXPECT_TRUE(text == expected) << c.most;
    }
}

// Bytes the bound cannot hold still get their room; what prepares the new buffer sees it empty and at its size.
TEST(TextRoom, RoomPastTheBoundIsWhatTheBytesNeed) {
    std::string text = "0123456789";
    size_t prepared = 0;
    makeRoomWithin(text, 100, 50, [&](std::string& fresh) {
        EXPECT_TRUE(fresh.empty());
        prepared = fresh.capacity();
    });
    EXPECT_EQ(text, "0123456789");
    EXPECT_EQ(text.capacity(), 110u);
    EXPECT_EQ(prepared, 110u);
}

}  // namespace
