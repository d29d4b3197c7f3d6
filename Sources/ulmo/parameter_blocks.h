#pragma once
// Parameter blocks: a few "KEY:value" lines (CR separated) carried as base64 of IV + AES-256-CBC ciphertext,
// bare or framed between marker lines; the PHP samples that read and write the same layout on a server; and
// the deployment settings that blocks without a key text use.
#include <stdexcept>
#include <string>

// A deployment setting that a call needs is unset or malformed; what() is the text the call answers.
struct MissingSetting : std::runtime_error {
    explicit MissingSetting(const char* variable);
};

// The no-key AES key: ZEV_PARAMETER_BLOCK_KEY hex-decoded (64 hex digits, either case), else MissingSetting.
std::string defaultParameterKey();
// The no-key writer's IV: derived from ZEV_PARAMETER_BLOCK_FALLBACK_PASSPHRASE (not empty), else MissingSetting.
std::string fallbackParameterIv();

// The encrypted form: base64 of the IV followed by the ciphertext of the plain text.
std::string encryptedParameterBlock(const std::string& plainText, const std::string& key, const std::string& iv);
// The framed form around the encrypted form.
std::string framedParameterBlock(const std::string& description, const std::string& encrypted);

// What Ulmo_EncryptParBlock2Base64 answers. `keyText` empty: no key text (the settings are used);
// `description` null: no third parameter.
std::string writeParameterBlock(const std::string& plainText, const std::string& keyText,
                                const std::string* description);

// The readers' common part: the frame cut away and the rest decoded. Not `valid` when nothing decodes or the
// bytes hold no whole IV; `decodeFailed` when the decoder met a foreign character. An end marker at the very
// start of the rest throws std::out_of_range.
struct BlockBytes {
    bool valid = false;
    bool decodeFailed = false;
    std::string iv;
    std::string ciphertext;
};
BlockBytes parameterBlockBytes(const std::string& text);

constexpr const char* kInvalidBlockText = "ERROR: Not a valid BAS64 Parameter block!";

// The value after "KEY:" on the line that starts with it (the text's start or after a CR or LF), up to the
// next CR; empty when no line starts with the key.
std::string extract_tagged_value(const std::string& text, const std::string& key);

// The PHP sample with "[HEXKEY]" replaced.
std::string phpDecryptSample(const std::string& hexKey);
std::string phpEncryptSample(const std::string& hexKey);
// Ulmo_GetPHPSampleEncryptDecryptCode: option (upper-cased here) DECRYPT, ENCRYPT or HEX.
std::string phpSampleForOption(const std::string& keyText, const std::string& option);

// ASCII letters only, byte by byte.
std::string upperCasedAscii(std::string text);
std::string lowerCasedAscii(std::string text);
