// The encoding and cryptography built-ins on the machine's stack.
#include "vm/crypto_builtins.h"

#include <stdexcept>
#include <string>
#include <vector>

#include "ZEV_Crypto/aes.h"
#include "ZEV_Crypto/codecs.h"
#include "ZEV_Crypto/digests.h"
#include "ZEV_Crypto/otp.h"
#include "ZEV_Crypto/signing.h"
#include "core/opcodes.h"
#include "vm/container_builtins.h"
#include "vm/host_services.h"
#include "vm/text_date_cases.h"
#include "vm/virtual_machine.h"

namespace {

// The first of n arguments, after the depth check.
int32_t firstArgument(VirtualMachine& m, int32_t n) {
    // The arguments lie at consecutive indices that end at rsp, so with rsp 7 and n 3 the first
    // one is at 5. Without the depth check the index could fall below the bottom of the stack.
    m.checkStackDepth(n, m.pc);
    return m.rsp - n + 1;
}

// Writes the result over the slot at index and makes that slot the top, which drops the arguments
// above it. A caller must have read all its arguments by then.
void storeText(VirtualMachine& m, int32_t index, std::string&& text) {
    slot::storeText(m.valueStack[index], std::move(text));
    m.rsp = index;
}

// The text is returned by value, so it does not depend on the scratch string, which ends with this
// call.
std::string textAt(const VirtualMachine& m, int32_t index) {
    std::string scratch;
    return slot::textOf(m, index, scratch);
}

// The text signing writes: "base64url" unless the format argument sets it (a text as it stands; an integer 3
// gives "base64url", another integer "base64"; other values leave the default).
std::string signFormat(const RuntimeValue* format) {
    // A null pointer stands for a format argument that the call did not give.
    if (format == nullptr) return "base64url";
    if (format->type == STRING) return format->text;
    if (format->type == INTEGER) return format->intValue == 3 ? "base64url" : "base64";
    return "base64url";
}

// The container's file name without its kind prefix ("file:", "image:" ...) and the data of its file's stream.
void readContainer(const VirtualMachine& m, const RuntimeValue& value, std::string& data, std::string& name) {
    data = Container_GetData(m, value, "");
    name = Container_GetFileName(m, value);
}

// A text is handed to textKeySource, and a container gives the data and name of its file. A value
// of another type raises no error here: it yields a default KeySource, and the signing function
// has to deal with that.
KeySource keySourceAt(const VirtualMachine& m, int32_t index) {
    const RuntimeValue& value = m.valueStack[index];
    if (value.type == STRING) return textKeySource(value.text);
    if (value.type != CONTAINER) return {};
    KeySource source;
    source.kind = KeySourceKind::container;
    readContainer(m, value, source.keyText, source.keyName);
    return source;
}

}  // namespace

void base64EncodeBuiltin(VirtualMachine& m, int32_t argumentCount) {
    const int32_t n = argumentCount < 1 ? 1 : argumentCount;
    m.checkStackDepth(n, m.pc);
    int32_t option = 0;
    // The option lies above the text, so it is taken off first; after that rsp is the text's slot
    // in both forms, and the result can be stored there.
    if (n == 2) {
        option = m.getintfromstack(m.rsp);
        --m.rsp;
    }
    std::string scratch;
    const std::string& plain = slot::textOf(m, m.rsp, scratch);
    // The size is worked out and checked before encoding, so a text over the limit is refused
    // before its encoded form is built.
    m.requireTextFits("BASE64_ENCODE", base64EncodedSize(plain.size(), option));  // line feeds too
    std::string encoded = Base64_Encode(plain, option);
    slot::storeText(m.valueStack[m.rsp], std::move(encoded));
}

// Works on the text field directly instead of through slot::textOf, so a value with another tag is
// not converted to a text first.
void textCodecBuiltin(VirtualMachine& m, int32_t opcode) {
    m.checkStackDepth(1, m.pc);
    RuntimeValue& value = m.valueStack[m.rsp];
    if (opcode == OP_BASE64_DECODE) value.text = base64DecodeText(value.text);
    else if (opcode == OP_BASE32_ENCODE) {
        // Base 32 turns five bytes into eight characters, and the added 8 covers a last partial
        // group: 7 bytes give 7 / 5 * 8 + 8 = 16. For whole groups it is an upper bound: 10 bytes
        // need 16 characters and are counted as 24.
        m.requireTextFits("BASE32_ENCODE", value.text.size() / 5 * 8 + 8);
        value.text = base32Encode(value.text);
    }
    else value.text = base32Decode(value.text);
}

void cipherBuiltin(VirtualMachine& m, bool encrypt) {
    const int32_t base = firstArgument(m, 4);
    const int32_t method = m.getintfromstack(base);
    const int32_t form = m.getintfromstack(base + 3);
    // Both texts are in use at the same time, so each needs its own scratch string; with a shared
    // one, converting the data could overwrite the key.
    std::string keyScratch, dataScratch;
    const std::string& key = slot::textOf(m, base + 1, keyScratch);
    const std::string& data = slot::textOf(m, base + 2, dataScratch);
    std::string result = encrypt ? aesEncrypt(method, key, data, form) : aesDecrypt(method, key, data, form);
    // The check stands before storeText, so the four arguments are still in place when the result
    // is refused.
    if (encrypt) m.requireTextFits("ENCRYPT", result.size());  // the padded cipher text, in base 64 or hex
    storeText(m, base, std::move(result));
}

void genHashBuiltin(VirtualMachine& m, int32_t mode) {
    // Indexed by mode - 2, so the order of the names must follow modes 2 to 5.
    static const char* const notImplemented[] = {"create_key", "create_iv", "sign_rsa", "verify_rsa"};
    if (mode == 0) {
        const int32_t base = firstArgument(m, 3);
        std::string scratch;
        std::string digest = digestText(m.getintfromstack(base), slot::textOf(m, base + 1, scratch),
                                        m.getintfromstack(base + 2));
        storeText(m, base, std::move(digest));
    } else if (mode == 1) {
        const int32_t base = firstArgument(m, 4);
        std::string keyScratch, dataScratch;
        // The numbers are the first and last arguments, with the key and the data between them.
        // The digest form above has the same layout with one text, hence three arguments instead
        // of four.
        std::string mac = hmacText(m.getintfromstack(base), slot::textOf(m, base + 1, keyScratch),
                                   slot::textOf(m, base + 2, dataScratch), m.getintfromstack(base + 3));
        storeText(m, base, std::move(mac));
    } else if (mode >= 2 && mode <= 5) {
        // A call compiled elsewhere would read its last argument as its result (a signature check passing that
        // never ran): refuse it, the compiler's words, taking nothing from the stack.
        throw std::runtime_error(std::string(notImplemented[mode - 2]) + " is not yet implemented");
    } else {
        throw std::runtime_error("GENHASH with unknown option: " + std::to_string(mode));
    }
}

// Takes no argument, so there is no depth check and no slot to reuse: the new text is pushed above
// whatever is on the stack.
void otpSecretBuiltin(VirtualMachine& m) {
    RuntimeValue value(STRING);
    value.text = generateOtpSecret(20);
    m.push(value);
}

void otpCodeBuiltin(VirtualMachine& m, int32_t argumentCount) {
    const int32_t n = argumentCount < 1 ? 1 : argumentCount;
    const int32_t base = firstArgument(m, n);
    const int32_t offset = n >= 2 ? m.getintfromstack(base + 1) : 0;
    // The optional arguments count as 0 when absent. The offset is read with two or more
    // arguments, the counter only with exactly three.
    const int32_t counter = n == 3 ? m.getintfromstack(base + 2) : 0;
    storeText(m, base, totpCode(textAt(m, base), offset, counter));
}

void verifyOtpBuiltin(VirtualMachine& m, int32_t argumentCount) {
    // The secret and the code are read in any case, so a smaller count is raised to 2 and the
    // depth check covers both.
    const int32_t n = argumentCount < 2 ? 2 : argumentCount;
    const int32_t base = firstArgument(m, n);
    const int32_t window = n == 3 ? m.getintfromstack(base + 2) : 0;
    const bool valid = checkOtpCode(textAt(m, base), textAt(m, base + 1), window);
    RuntimeValue& result = m.valueStack[base];
    // The answer replaces the secret as a BOOL of 1 or 0, and lowering rsp to base drops the code
    // and the window.
    setValueTag(result, BOOL);
    result.intValue = valid ? 1 : 0;
    m.rsp = base;
}

void signDataBuiltin(VirtualMachine& m, int32_t mode, int32_t argumentCount) {
    // Every mode reads two arguments at least.
    const int32_t n = argumentCount < 2 ? 2 : argumentCount;
    const int32_t base = firstArgument(m, n);
    // Points into the stack, so it may be used only until a result is stored; each mode builds its
    // result in a local first.
    const RuntimeValue* format = n >= 3 ? &m.valueStack[base + 2] : nullptr;
    if (mode == 1) {
        // The fourth argument is passed as an empty text when the call has fewer than four.
        std::string signature = signWithCertificate(textAt(m, base), keySourceAt(m, base + 1), signFormat(format),
                                                    n >= 4 ? textAt(m, base + 3) : std::string());
        storeText(m, base, std::move(signature));
    } else if (mode == 2) {
        std::string mac = hmacSha256Text(textAt(m, base), textAt(m, base + 1), signFormat(format));
        storeText(m, base, std::move(mac));
    } else if (mode == 3) {
        // The chain is complete before the array is allocated, so an error while extracting it
        // leaves no unused array behind.
        std::vector<std::string> chain = ExtractCertChainBase64(keySourceAt(m, base), textAt(m, base + 1));
        const int32_t handle = m.allocateUserArray(STRING, true);
        m.User_arrays[handle].setTexts(std::move(chain));
        RuntimeValue& result = m.valueStack[base];
        setValueTag(result, ARRAY);
        // The stack value carries only the handle, an index into User_arrays; the texts themselves
        // stay in that table.
        result.intValue = handle;
        result.text.clear();
        m.rsp = base;
    } else {
        throw std::runtime_error("Invalid sign mode");
    }
}
