/*
 * Turns plain "KEY:value" text into an encrypted base64 block and takes such blocks apart again.
 * The writer picks a key and IV, either from a pass phrase or from the deployment settings, puts
 * the IV in front of the ciphertext, encodes both and frames them on request. The reader undoes
 * the frame and the base64 and splits off the IV, but leaves decryption to its caller, whose plain
 * text can then be searched by tag. The same derived key can also be handed out inside PHP samples
 * that use this layout.
 */
#include "ulmo/parameter_blocks.h"

#include "core/global_tables.h"
#include "ulmo/legacy_codecs.h"

#include <cctype>

namespace {

// Both languages are accepted when reading, while framedParameterBlock writes the English pair.
constexpr const char* kStartMarker = "========== PARAMETERS =========";
constexpr const char* kStartMarkerNorwegian = "========== PARAMETERE =========";
constexpr const char* kEndMarker = "======= END PARAMETERS ======";
constexpr const char* kEndMarkerNorwegian = "======= SLUTT PARAMETERE ======";

constexpr const char* kDecryptSample =
    "// PHP Function to decrypt\r"
    "function decrypt_AES_CBC ($encryptedText) {\r"
    "    $method = \"aes-256-cbc\";\r"
    "    $key = \"[HEXKEY]\";\r"
    "    $bkey = hex2bin($key);\r"
    "    $decoded = base64_decode($encryptedText);\r"
    "    $iv = substr($decoded, 0, 16);\r"
    "    $data = substr($decoded, 16);\r"
    "    return openssl_decrypt( $data, $method, $bkey, OPENSSL_RAW_DATA, $iv );\r"
    "}\r";

// The IV line gives the right length because md5 yields 32 hex digits, which hex2bin turns into 16
// bytes.
constexpr const char* kEncryptSample =
    "// PHP Function to encrypt\r"
    "function encrypt_AES_CBC ($plaintext) {\r"
    "    $method = \"aes-256-cbc\";\r"
    "    $key = \"[HEXKEY]\";\r"
    "    $bkey = hex2bin($key);\r"
    "    $iv = hex2bin(md5(microtime().rand()));\r"
    "    $data = openssl_encrypt($plaintext, $method, $bkey, OPENSSL_RAW_DATA, $iv);\r"
    "    return base64_encode($iv.$data);\r"
    "}\r";

std::string withHexKey(std::string sample, const std::string& hexKey) {
    const std::string placeholder = "[HEXKEY]";
    // Moving on by the length of the inserted key keeps the search out of text that was just put
    // in, so the loop ends whatever the key contains.
    for (size_t at = 0; (at = sample.find(placeholder, at)) != std::string::npos; at += hexKey.size())
        sample.replace(at, placeholder.size(), hexKey);
    return sample;
}

bool isHexKeyText(const std::string& text) {
    if (text.size() != 64) return false;
    // The unsigned type matters: isxdigit is undefined for negative values, which a plain char
    // above 127 can be.
    for (unsigned char c : text)
        if (!std::isxdigit(c)) return false;
    return true;
}

// The first marker wins wherever it stands, even if the second occurs earlier. When neither is
// found, markerLength still holds the second one's length, so callers must test for npos before
// using it.
size_t findEither(const std::string& text, const char* first, const char* second, size_t& markerLength) {
    size_t at = text.find(first);
    markerLength = std::char_traits<char>::length(first);
    if (at == std::string::npos) {
        at = text.find(second);
        markerLength = std::char_traits<char>::length(second);
    }
    return at;
}

}  // namespace

MissingSetting::MissingSetting(const char* variable)
    : std::runtime_error(std::string("ERROR: The setting ") + variable + " is not configured") {}

std::string defaultParameterKey() {
    // Testing the form first makes a malformed setting answer as MissingSetting, not as the
    // std::invalid_argument that hexDecode would throw.
    if (!isHexKeyText(parameterBlockKeyText)) throw MissingSetting(parameterBlockKeyVariable);
    return hexDecode(parameterBlockKeyText);
}

std::string fallbackParameterIv() {
    if (parameterBlockFallbackPassPhrase.empty()) throw MissingSetting(parameterBlockFallbackPassPhraseVariable);
    return derive_key_from_passphrase(parameterBlockFallbackPassPhrase).iv;
}

std::string encryptedParameterBlock(const std::string& plainText, const std::string& key, const std::string& iv) {
    return base64_encode(iv + aes_cbc_encrypt(key, plainText, iv));
}

std::string framedParameterBlock(const std::string& description, const std::string& encrypted) {
    return description + "\r" + kStartMarker + "\r" + encrypted + "\r" + kEndMarker;
}

std::string writeParameterBlock(const std::string& plainText, const std::string& keyText,
                                const std::string* description) {
    std::string key, iv;
    if (!keyText.empty()) {
        DerivedKey derived = derive_key_from_passphrase(keyText);
        // The two sample words work only together with a key text; without one they are encrypted
        // like other plain text. A sample is returned bare, even when a description was given.
        if (plainText == "PHPDEC") return phpDecryptSample(hexEncode(derived.key));
        if (plainText == "PHPENC") return phpEncryptSample(hexEncode(derived.key));
        key = derived.key;
        iv = derived.iv;
    } else {
        key = defaultParameterKey();
        iv = fallbackParameterIv();
    }
    const std::string encrypted = encryptedParameterBlock(plainText, key, iv);
    return description ? framedParameterBlock(*description, encrypted) : encrypted;
}

BlockBytes parameterBlockBytes(const std::string& text) {
    std::string rest = text;
    size_t markerLength = 0;
    size_t at = findEither(rest, kStartMarker, kStartMarkerNorwegian, markerLength);
    // The extra 1 skips the CR after the marker. The size test comes first because substr throws
    // when its start lies beyond the end, as with a text that stops right at the marker.
    if (at != std::string::npos) rest = at + markerLength + 1 >= rest.size() ? "" : rest.substr(at + markerLength + 1);
    at = findEither(rest, kEndMarker, kEndMarkerNorwegian, markerLength);
    if (at != std::string::npos) {
        if (at == 0) throw std::out_of_range("The end marker stands at the start of the parameter block");
        // Cuts from the CR before the end marker onwards. At position 0 there is no such CR and at
        // - 1 would wrap around, hence the throw above.
        rest.erase(at - 1);
    }
    BlockBytes block;
    const std::string bytes = base64_decode(rest, block.decodeFailed);
    // A failed decode gives no bytes and ends here too. Exactly 16 bytes are a valid block with an
    // empty ciphertext.
    if (bytes.size() < 16) return block;
    block.valid = true;
    block.iv = bytes.substr(0, 16);
    block.ciphertext = bytes.substr(16);
    return block;
}

std::string extract_tagged_value(const std::string& text, const std::string& key) {
    const std::string pattern = key + ":";
    for (size_t at = 0; (at = text.find(pattern, at)) != std::string::npos; ++at) {
        // A hit inside a longer tag is passed over: looking for "USER" in
        // "BASICAUTH-USER:a\rUSER:b", the first hit follows a "-" and is skipped, the second
        // follows a CR and gives "b".
        if (at != 0 && text[at - 1] != '\r' && text[at - 1] != '\n') continue;
        const size_t start = at + pattern.size();
        const size_t end = text.find('\r', start);
        return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    }
    return std::string();
}

std::string phpDecryptSample(const std::string& hexKey) { return withHexKey(kDecryptSample, hexKey); }
std::string phpEncryptSample(const std::string& hexKey) { return withHexKey(kEncryptSample, hexKey); }

std::string phpSampleForOption(const std::string& keyText, const std::string& option) {
    const std::string wanted = upperCasedAscii(option);
    const std::string hexKey = hexEncode(derive_key_from_passphrase(keyText).key);
    if (wanted == "DECRYPT") return phpDecryptSample(hexKey);
    if (wanted == "ENCRYPT") return phpEncryptSample(hexKey);
    if (wanted == "HEX") return hexKey;
    return "ERROR: Invalid option applied (Should be ENCRYPT, DECRYPT, or HEX";
}

std::string upperCasedAscii(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

std::string lowerCasedAscii(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}
