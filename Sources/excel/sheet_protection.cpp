/*
 * Guards a worksheet with a password that is kept only as a salted hash. Setting a password turns
 * it into UTF-16 bytes, hashes it repeatedly and stores the base64 text with its salt and round
 * count in the sheet. A later change repeats the same computation with the stored salt and count
 * and compares the texts. The writer puts the stored values into the sheet's XML, and the check
 * function throws for callers about to modify a protected sheet.
 */
#include "excel/sheet_protection.h"

#include <stdexcept>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include "ZEV_Crypto/digests.h"
#include "common/utf8_decoder.h"
#include "core/loaded_package.h"
#include "excel/xml_part_writer.h"

namespace {

// Code points above U+FFFF become a surrogate pair. U+1F600 leaves 0xF600 after the subtraction,
// giving units D83D and DE00, so the bytes are 3D D8 00 DE.
std::string utf16LittleEndian(const std::string& text)
{
    std::string bytes;
    auto unit = [&bytes](uint32_t value) {
        bytes += static_cast<char>(value & 0xFF);
        bytes += static_cast<char>((value >> 8) & 0xFF);
    };
    for (size_t k = 0; k < text.size();) {
        const Utf8Character character = decodeUtf8At(text, k);
        k += character.length;
        uint32_t codePoint = character.codePoint;  // U+FFFD for a bad sequence
        if (codePoint >= 0x10000) {
            codePoint -= 0x10000;
            unit(0xD800 + (codePoint >> 10));
            unit(0xDC00 + (codePoint & 0x3FF));
        } else unit(codePoint);
    }
    return bytes;
}

// Hashes the two pieces as one continuous message. The out buffer needs 64 bytes and may be the
// same memory as an input, because the digest is written only after both updates have consumed
// their data.
void sha512(const unsigned char* first, size_t firstLength, const unsigned char* second, size_t secondLength,
            unsigned char* out)
{
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    unsigned int length = 0;
    const bool ok = context && EVP_DigestInit_ex(context, EVP_sha512(), nullptr) == 1 &&
                    EVP_DigestUpdate(context, first, firstLength) == 1 &&
                    EVP_DigestUpdate(context, second, secondLength) == 1 && EVP_DigestFinal_ex(context, out, &length) == 1;
    // Freed before the throw so that a failed digest does not leak the context.
    EVP_MD_CTX_free(context);
    if (!ok) throw std::runtime_error("SHA-512 failed");
}

}  // namespace

std::string protectionHash(const std::string& password, const std::string& salt, int32_t spinCount)
{
    const std::string bytes = utf16LittleEndian(password);
    unsigned char hash[64];
    sha512(reinterpret_cast<const unsigned char*>(salt.data()), salt.size(),
           reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), hash);
    for (int32_t i = 0; i < spinCount; ++i) {
        // The round number goes in low byte first whatever the machine's byte order: round 258
        // gives 02 01 00 00.
        const unsigned char counter[4] = {static_cast<unsigned char>(i & 0xFF), static_cast<unsigned char>((i >> 8) & 0xFF),
                                          static_cast<unsigned char>((i >> 16) & 0xFF),
                                          static_cast<unsigned char>((i >> 24) & 0xFF)};
        sha512(hash, sizeof hash, counter, sizeof counter, hash);
    }
    return base64EncodeBytes(std::string(reinterpret_cast<const char*>(hash), sizeof hash));
}

void setSheetProtection(Worksheet& sheet, const std::string& newPassword, const std::string& oldPassword, int32_t spinCount)
{
    SheetProtection& protection = sheet.protection;
    // The format's bound; beyond it a call would hash for hours.
    if (spinCount > 10'000'000) throw std::invalid_argument("Spin count above 10000000: " + std::to_string(spinCount));
    if (protection.isProtected) {
        if (oldPassword.empty()) throw std::runtime_error("Sheet is protected, You must supply old password as third parameter");
        std::string salt;
        try {
            salt = base64Decode(protection.saltValue);
        } catch (const std::exception&) {
            salt.clear();  // a damaged salt matches no password
        }
        // The stored round count is used here, not the argument, since the old hash can only be
        // reproduced with the values it was made with.
        if (protectionHash(oldPassword, salt, protection.spinCount) != protection.hashValue)
            throw std::runtime_error("Incorrect old password.");
        if (newPassword.empty()) {
            // Resetting the whole structure also drops the old hash, salt and flags.
            protection = SheetProtection{};
            return;
        }
    }
    // A new salt is drawn for each call, so the same password gives a different hash each time.
    unsigned char salt[16];
    if (RAND_bytes(salt, sizeof salt) != 1) throw std::runtime_error("Could not make a random salt for the sheet protection");
    const std::string saltBytes(reinterpret_cast<const char*>(salt), sizeof salt);
    // Built aside and moved in at the end, so an exception while hashing leaves the sheet's
    // previous protection intact.
    SheetProtection updated;
    updated.isProtected = true;
    updated.algorithmName = "SHA-512";
    updated.spinCount = spinCount;
    updated.hashValue = protectionHash(newPassword, saltBytes, spinCount);
    updated.saltValue = base64EncodeBytes(saltBytes);
    updated.sheet = updated.objects = updated.scenarios = true;
    protection = std::move(updated);
}

// Changes nothing itself; a caller has to run it before its first modification, or the exception
// arrives with the sheet half changed.
void checkSheetNotProtected(const Worksheet& sheet)
{
    if (sheet.protection.isProtected)
        throw std::runtime_error(
            "Cannot modify a protected sheet. Either unprotect it with the Excel_SheetProtection function, or open the "
            "document in excel and unprotect it first");
}

// An unprotected sheet gets no element at all, rather than one with its flags at 0.
void writeSheetProtection(XmlPartWriter& out, const Worksheet& sheet)
{
    const SheetProtection& protection = sheet.protection;
    if (!protection.isProtected) return;
    out.open("sheetProtection");
    out.attribute("algorithmName", protection.algorithmName);
    out.attribute("hashValue", protection.hashValue);
    out.attribute("saltValue", protection.saltValue);
    out.attribute("spinCount", protection.spinCount);
    out.attribute("sheet", protection.sheet ? "1" : "0");
    out.attribute("objects", protection.objects ? "1" : "0");
    out.attribute("scenarios", protection.scenarios ? "1" : "0");
    out.close("sheetProtection");
}
