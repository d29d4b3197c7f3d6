// The document fuzz driver over seeded pseudo-random inputs, so every build runs it under the sanitizers.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "document_fuzz_driver.h"

TEST(DocumentFuzz, RandomPathsKeysAndValuesNeverCrash) {
    std::mt19937 random(15);
    std::vector<uint8_t> input(256);
    for (int run = 0; run < 1000; ++run) {
        for (uint8_t& byte : input) byte = static_cast<uint8_t>(random());
        zevfuzz::runDocumentSteps(input.data(), input.size());
    }
}
