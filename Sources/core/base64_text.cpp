// Base64 as the package format uses it, and the four-byte integers around the link table.
#include <array>
#include <stdexcept>

#include <boost/archive/iterators/dataflow_exception.hpp>

#include "core/loaded_package.h"

namespace {

constexpr char base64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// 6-bit value of each byte; -1 outside the alphabet. "=" counts as 0 where it is not trailing padding.
constexpr std::array<signed char, 256> buildDecodeTable() {
    std::array<signed char, 256> table{};
    for (auto& entry : table) entry = -1;
    for (int i = 0; i < 64; ++i) table[static_cast<unsigned char>(base64Alphabet[i])] = static_cast<signed char>(i);
    table['='] = 0;
    return table;
}
constexpr auto base64DecodeTable = buildDecodeTable();

constexpr bool isBase64WhiteSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

[[noreturn]] void notBase64() {
    throw boost::archive::iterators::dataflow_exception(
        boost::archive::iterators::dataflow_exception::invalid_base64_character);
}

}  // namespace

std::string base64Decode(const std::string& text) {
    size_t end = text.size();
    if (end == 0) return {};
    if (text[end - 1] == '=') {
        --end;
        if (end > 0 && text[end - 1] == '=') --end;
    }
    std::string out;
    out.reserve(end / 4 * 3 + 3);
    size_t position = 0;
    uint32_t bits = 0;
    int bitsInHand = 0;
    // A byte is produced whenever eight bits are in hand; decoding stops once the input position has reached
    // the end after a byte. A character needed past the end (one significant character too many, or white
    // space after the last one) is an error.
    while (position < end) {
        while (bitsInHand < 8) {
            while (position < end && isBase64WhiteSpace(text[position])) ++position;
            if (position >= end) notBase64();
            signed char value = base64DecodeTable[static_cast<unsigned char>(text[position])];
            if (value < 0) notBase64();
            ++position;
            bits = (bits << 6) | static_cast<uint32_t>(value);
            bitsInHand += 6;
        }
        bitsInHand -= 8;
        out.push_back(static_cast<char>((bits >> bitsInHand) & 0xFF));
        bits &= (1u << bitsInHand) - 1;
    }
    return out;
}

std::string base64Encode(const std::string& bytes, size_t lineLength) {
    size_t characters = (bytes.size() * 8 + 5) / 6;
    std::string out;
    out.reserve(characters + (lineLength ? characters / lineLength : 0));
    size_t written = 0;
    auto put = [&](uint32_t sixBits) {
        if (lineLength && written > 0 && written % lineLength == 0) out.push_back('\n');
        out.push_back(base64Alphabet[sixBits & 0x3F]);
        ++written;
    };
    size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        uint32_t group = (uint32_t(uint8_t(bytes[i])) << 16) | (uint32_t(uint8_t(bytes[i + 1])) << 8) |
                         uint32_t(uint8_t(bytes[i + 2]));
        put(group >> 18);
        put(group >> 12);
        put(group >> 6);
        put(group);
    }
    size_t rest = bytes.size() - i;
    if (rest == 1) {
        uint32_t group = uint32_t(uint8_t(bytes[i])) << 16;
        put(group >> 18);
        put(group >> 12);
    } else if (rest == 2) {
        uint32_t group = (uint32_t(uint8_t(bytes[i])) << 16) | (uint32_t(uint8_t(bytes[i + 1])) << 8);
        put(group >> 18);
        put(group >> 12);
        put(group >> 6);
    }
    return out;
}

int32_t readInt32(const std::string& bytes) {
    if (bytes.size() < 4) throw std::out_of_range("readInt32 needs four bytes");
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = (value << 8) | uint8_t(bytes[i]);
    return static_cast<int32_t>(value);
}

std::string int32Bytes(int32_t value) {
    uint32_t bits = static_cast<uint32_t>(value);
    std::string out(4, '\0');
    for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((bits >> (8 * i)) & 0xFF);
    return out;
}
