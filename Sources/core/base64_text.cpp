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

std::string base64Decode(std::string_view text) {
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
        // Whole groups of four alphabet characters, the common case, four characters at a time.
        if (bitsInHand == 0) {
            while (end - position >= 4) {
                const signed char a = base64DecodeTable[static_cast<unsigned char>(text[position])];
                const signed char b = base64DecodeTable[static_cast<unsigned char>(text[position + 1])];
                const signed char c = base64DecodeTable[static_cast<unsigned char>(text[position + 2])];
                const signed char d = base64DecodeTable[static_cast<unsigned char>(text[position + 3])];
                if ((a | b | c | d) < 0) break;
                const uint32_t group = uint32_t(a) << 18 | uint32_t(b) << 12 | uint32_t(c) << 6 | uint32_t(d);
                out.push_back(static_cast<char>(group >> 16));
                out.push_back(static_cast<char>((group >> 8) & 0xFF));
                out.push_back(static_cast<char>(group & 0xFF));
                position += 4;
            }
            if (position >= end) break;
        }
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
    const size_t characters = (bytes.size() * 8 + 5) / 6;
    const size_t breaks = lineLength && characters > 0 ? (characters - 1) / lineLength : 0;
    // Room for the two "=" that callers writing padded base64 append, so that appending them copies nothing.
    std::string out;
    out.reserve(characters + breaks + 2);
    out.resize(characters + breaks);
    char* put = out.data();
    // Characters left before the next line feed; a line feed goes only between characters.
    size_t untilBreak = lineLength ? lineLength : characters + 1;
    auto emit = [&](uint32_t sixBits) {
        if (untilBreak == 0) {
            *put++ = '\n';
            untilBreak = lineLength;
        }
        *put++ = base64Alphabet[sixBits & 0x3F];
        --untilBreak;
    };
    const unsigned char* in = reinterpret_cast<const unsigned char*>(bytes.data());
    size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const uint32_t group = uint32_t(in[i]) << 16 | uint32_t(in[i + 1]) << 8 | uint32_t(in[i + 2]);
        if (untilBreak >= 4) {
            put[0] = base64Alphabet[group >> 18];
            put[1] = base64Alphabet[(group >> 12) & 0x3F];
            put[2] = base64Alphabet[(group >> 6) & 0x3F];
            put[3] = base64Alphabet[group & 0x3F];
            put += 4;
            untilBreak -= 4;
            continue;
        }
        emit(group >> 18);
        emit(group >> 12);
        emit(group >> 6);
        emit(group);
    }
    const size_t rest = bytes.size() - i;
    if (rest == 1) {
        const uint32_t group = uint32_t(in[i]) << 16;
        emit(group >> 18);
        emit(group >> 12);
    } else if (rest == 2) {
        const uint32_t group = uint32_t(in[i]) << 16 | uint32_t(in[i + 1]) << 8;
        emit(group >> 18);
        emit(group >> 12);
        emit(group >> 6);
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
