#pragma once
// Hand-made MO catalogues for the tests of what a hostile catalogue may not do.
#include <cstdint>
#include <string>

namespace zevtest {

// Little-endian MO: `count` msgids "k0", "k1", ... whose translations all point at one string of `shared` bytes.
inline std::string moSharingOneString(uint32_t count, uint32_t shared) {
    const auto word = [](uint32_t value) {
        std::string out(4, '\0');
        for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
        return out;
    };
    const uint32_t tables = 28 + 16 * count;
    std::string ids, idTable, translationTable;
    for (uint32_t i = 0; i < count; ++i) {
        std::string id = "k";
        id += std::to_string(i);
        idTable += word(static_cast<uint32_t>(id.size())) + word(tables + static_cast<uint32_t>(ids.size()));
        ids += id + '\0';
    }
    for (uint32_t i = 0; i < count; ++i)
        translationTable += word(shared) + word(tables + static_cast<uint32_t>(ids.size()));
    return word(0x950412de) + word(0) + word(count) + word(28) + word(28 + 8 * count) + word(0) + word(0) + idTable +
           translationTable + ids + std::string(shared, 't') + '\0';
}

}  // namespace zevtest
