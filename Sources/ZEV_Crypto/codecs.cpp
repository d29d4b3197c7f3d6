// Base64, base64url, base32 and hex texts.
#include "ZEV_Crypto/codecs.h"

#include <memory>
#include <stdexcept>

#include <openssl/bio.h>
#include <openssl/evp.h>

#include "core/global_tables.h"
#include "core/loaded_package.h"

namespace {

// Takes the count of source bytes because line feeds make the text's own length useless for this.
// One byte past a group of three needs "==", two need "=", and the outer remainder turns 3 into 0
// for full groups.
std::string withPadding(std::string text, size_t byteCount) {
    text.append((3 - byteCount % 3) % 3, '=');
    return text;
}

int hexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// 5-bit value of each byte of the upper-case alphabet; -1 elsewhere.
struct Base32Table {
    signed char value[256];
    // Filled from the alphabet base32Encode writes with, so both directions agree. Built once, on
    // the first base32Decode.
    Base32Table() {
        for (auto& v : value) v = -1;
        for (size_t i = 0; i < base32Alphabet.size(); ++i)
            value[static_cast<unsigned char>(base32Alphabet[i])] = static_cast<signed char>(i);
    }
};

}  // namespace

std::string base64EncodeWrapped(const std::string& bytes) {
    // Padding added after the wrapping cannot overrun the last line, as 72 is a multiple of 4: 52
    // bytes give 70 characters, and "==" fills the line to 72.
    return withPadding(base64Encode(bytes, base64WrappedLineLength), bytes.size());
}

std::string base64EncodeLine(const std::string& bytes) { return withPadding(base64Encode(bytes, 0), bytes.size()); }

std::string base64EncodeBio(const std::string& bytes, bool noNewline) {
    std::unique_ptr<BIO, decltype(&BIO_free_all)> chain(BIO_new(BIO_f_base64()), &BIO_free_all);
    BIO* sink = BIO_new(BIO_s_mem());
    if (!chain || !sink) {
        // The sink is not yet part of the chain here, so it needs its own release; BIO_free
        // accepts null.
        BIO_free(sink);
        throw std::runtime_error("Unable to create the base64 filter");
    }
    if (noNewline) BIO_set_flags(chain.get(), BIO_FLAGS_BASE64_NO_NL);
    // From here the chain owns the sink, and BIO_free_all releases both.
    BIO_push(chain.get(), sink);
    // BIO_write takes an int: feed large inputs in pieces.
    for (size_t done = 0; done < bytes.size();) {
        const int piece = static_cast<int>(std::min<size_t>(bytes.size() - done, 1 << 30));
        if (BIO_write(chain.get(), bytes.data() + done, piece) != piece) throw std::runtime_error("base64 filter failed");
        done += static_cast<size_t>(piece);
    }
    (void)BIO_flush(chain.get());
    char* data = nullptr;
    // The pointer leads into the sink's own buffer, so the bytes are copied into the result before
    // the chain is freed.
    const long length = BIO_get_mem_data(sink, &data);
    return std::string(data, static_cast<size_t>(length > 0 ? length : 0));
}

std::string toBase64Url(std::string base64) {
    // In place: the text may be near the text limit, and a copy would hold it twice.
    std::string out = std::move(base64);
    const size_t padding = out.find('=');
    if (padding != std::string::npos) out.resize(padding);
    for (char& c : out) {
        if (c == '+') c = '-';
        else if (c == '/') c = '_';
    }
    return out;
}

std::string Base64_Encode(const std::string& bytes, int32_t option) {
    switch (option) {
    case 0: return base64EncodeWrapped(bytes);
    case 1: return base64EncodeLine(bytes);
    case 2: return toBase64Url(base64EncodeWrapped(bytes));
    case 3: return toBase64Url(base64EncodeLine(bytes));
    default: throw std::runtime_error("Invalid option in 'Base64_Encode' function");
    }
}

uint64_t base64EncodedSize(uint64_t byteCount, int32_t option) {
    const uint64_t rest = byteCount % 3;
    // A rest of one byte takes 2 characters and a rest of two takes 3. With option 0, 55 bytes
    // make 18 * 4 + 2 = 74 characters, one line feed and two "=", 77 in all.
    const uint64_t characters = byteCount / 3 * 4 + (rest == 0 ? 0 : rest + 1);
    const bool wrapped = option == 0 || option == 2;
    const bool padded = option == 0 || option == 1;
    // Subtracting 1 keeps a full last line free of a line feed: 72 characters give 0, 73 give 1.
    // The test for 0 prevents unsigned wrap-around on empty input.
    const uint64_t lineFeeds = wrapped && characters > 0 ? (characters - 1) / base64WrappedLineLength : 0;
    return characters + lineFeeds + (padded ? (3 - rest) % 3 : 0);
}

std::string base64DecodeText(std::string_view text) { return base64Decode(text); }

std::string base32Encode(const std::string& bytes) {
    std::string out;
    out.reserve((bytes.size() + 4) / 5 * 8);
    uint32_t buffer = 0;
    int pending = 0;
    // At most 4 bits wait between bytes, so the buffer never holds more than 12. The byte 0x66
    // gives 01100 ("M") and leaves 110, which is filled with zeros on the right to 11000 ("Y"),
    // then padded to "MY======".
    for (unsigned char byte : bytes) {
        buffer = (buffer << 8) | byte;
        pending += 8;
        while (pending >= 5) {
            pending -= 5;
            out.push_back(base32Alphabet[(buffer >> pending) & 0x1F]);
        }
        buffer &= (1u << pending) - 1;
    }
    if (pending > 0) out.push_back(base32Alphabet[(buffer << (5 - pending)) & 0x1F]);
    while (out.size() % 8 != 0) out.push_back('=');
    return out;
}

std::string base32Decode(const std::string& text) {
    static const Base32Table table;
    std::string out;
    out.reserve(text.size() * 5 / 8);
    uint32_t buffer = 0;
    int pending = 0;
    for (char c : text) {
        if (c == '=') continue;
        const int value = table.value[static_cast<unsigned char>(c)];
        if (value < 0) break;
        buffer = (buffer << 5) | static_cast<uint32_t>(value);
        pending += 5;
        if (pending >= 8) {
            pending -= 8;
            out.push_back(static_cast<char>((buffer >> pending) & 0xFF));
        }
        // Keeps just the bits not yet written out. Those left at the end, fewer than a byte, are
        // dropped: "MY" brings 10 bits, of which 8 become 0x66.
        buffer &= (1u << pending) - 1;
    }
    return out;
}

std::string hexToBytes(const std::string& hex) {
    // An even length also keeps the second index of each pair inside the text. Empty input gives
    // empty bytes.
    if (hex.size() % 2 != 0) throw std::invalid_argument("Invalid hex input");
    std::string out(hex.size() / 2, '\0');
    for (size_t i = 0; i < out.size(); ++i) {
        const int high = hexDigitValue(hex[2 * i]);
        const int low = hexDigitValue(hex[2 * i + 1]);
        if (high < 0 || low < 0) throw std::invalid_argument("Invalid hex input");
        out[i] = static_cast<char>(high << 4 | low);
    }
    return out;
}

std::string bytesToHex(const std::string& bytes, bool upperCase) {
    const char* digits = upperCase ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    // Reading each byte as unsigned keeps the shifted value between 0 and 15; a negative char
    // would index before the digits.
    for (unsigned char byte : bytes) {
        out.push_back(digits[byte >> 4]);
        out.push_back(digits[byte & 0x0F]);
    }
    return out;
}
