/*
 * Turns a key reference into the key text, and masks a key inside other text. resolveApiKey
 * chooses the source by prefix; a keychain reference goes through readKeychain, which asks the
 * Secret Service, falls back to the kernel keyring and has decodeStoredSecret convert the raw
 * bytes. A missing or unreadable source gives an empty string, so empty is the sign of failure. No
 * key is kept between calls.
 */
#include "morvex/api_key.h"

#include "common/utf8_check.h"
#include "common/utf8_encoder.h"
#include "morvex/output_registry.h"
#include "morvex/text_utils.h"

#include <keyutils.h>
#include <libsecret/secret.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace fs = std::filesystem;

namespace {

std::string environmentValue(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Wipes a copy of the secret before its memory goes back.
void wipe(std::string& text) {
    // Through a volatile pointer the zeroing counts as visible work; plain stores just before
    // clear() could be dropped as dead.
    volatile char* bytes = text.data();
    for (size_t i = 0; i < text.size(); ++i) bytes[i] = 0;
    text.clear();
}

// Any item whose attribute "target" matches, whatever schema stored it. False when the service does not answer.
bool readSecretService(const std::string& target, std::string& secret) {
    static const SecretSchema anySchema = {
        "org.freedesktop.Secret.Generic", SECRET_SCHEMA_DONT_MATCH_NAME,
        {{"target", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    GError* error = nullptr;
    // The binary lookup gives bytes with a length: a UTF-16 secret holds zero bytes, at which a C
    // string would end.
    SecretValue* value =
        secret_password_lookup_binary_sync(&anySchema, nullptr, &error, "target", target.c_str(), nullptr);
    if (error) {
        g_error_free(error);
        return false;
    }
    if (value) {
        gsize length = 0;
        const gchar* bytes = secret_value_get(value, &length);
        secret.assign(bytes, length);
        secret_value_unref(value);
    }
    // A lookup without a match also ends here, with secret unchanged; true then keeps readKeychain
    // from trying the kernel keyring.
    return true;
}

// A "user" key of that description in the user keyring; a kernel or sandbox that refuses keyrings has none.
std::string readKernelKeyring(const std::string& target) {
    key_serial_t id = keyctl_search(KEY_SPEC_USER_KEYRING, "user", target.c_str(), 0);
    if (id < 0) return "";
    void* buffer = nullptr;
    long length = keyctl_read_alloc(id, &buffer);
    if (length < 0 || !buffer) return "";
    std::string secret(static_cast<const char*>(buffer), static_cast<size_t>(length));
    std::memset(buffer, 0, static_cast<size_t>(length));
    free(buffer);
    return secret;
}

// Reads little-endian units; bytes must hold at least 2 * units bytes. The bytes 3D D8 00 DE are
// the units D83D and DE00, and 0x10000 + (0x3D << 10) + 0x200 gives the single character U+1F600.
void appendUtf16AsUtf8(std::string& out, const std::string& bytes, size_t units) {
    auto unit = [&](size_t i) {
        return static_cast<uint32_t>(static_cast<unsigned char>(bytes[2 * i])) |
               static_cast<uint32_t>(static_cast<unsigned char>(bytes[2 * i + 1])) << 8;
    };
    for (size_t i = 0; i < units; ++i) {
        uint32_t u = unit(i);
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units && unit(i + 1) >= 0xDC00 && unit(i + 1) <= 0xDFFF) {
            appendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (unit(i + 1) - 0xDC00));
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            appendUtf8(out, 0xFFFD);  // a lone surrogate has no UTF-8 form
        } else {
            appendUtf8(out, u);
        }
    }
}

}  // namespace

bool isValidUtf8(const std::string& text) { return isWellFormedUtf8(text); }

std::string credentialTarget(const std::string& service, const std::string& account) {
    return "ZEV:" + service + "/" + account;
}

std::string decodeStoredSecret(const std::string& bytes) {
    if (bytes.empty() || bytes.size() % 2 != 0) return bytes;
    // The high bytes of at most the first 32 units decide: with 32 probed, at least 24 must be
    // zero for the secret to be read as UTF-16.
    size_t units = bytes.size() / 2, probe = units < 32 ? units : 32, narrow = 0;
    for (size_t i = 0; i < probe; ++i)
        if (bytes[2 * i + 1] == 0) ++narrow;
    if (narrow < probe * 3 / 4) return bytes;
    // One terminating zero unit is left out, or the key would end in a NUL byte.
    if (bytes[bytes.size() - 2] == 0 && bytes[bytes.size() - 1] == 0) --units;
    std::string text;
    appendUtf16AsUtf8(text, bytes, units);
    return text;
}

std::string readKeychain(const std::string& service, const std::string& account) {
    // An invalid part would otherwise name another credential ("ZEV:/account").
    if (!isValidUtf8(service) || !isValidUtf8(account)) return "";
    std::string target = credentialTarget(service, account), secret;
    // Without a session bus address the service is not asked at all; the keyring's answer replaces
    // whatever secret held.
    if (std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr || !readSecretService(target, secret))
        secret = readKernelKeyring(target);
    std::string key = decodeStoredSecret(secret);
    wipe(secret);
    return key;
}

std::string readKeyFile(const fs::path& path) {
    std::error_code error;
    if (!fs::is_regular_file(path, error)) return "";  // a folder or a device is no key file
    std::string bytes;
    if (!readWholeFile(path, bytes)) return "";
    return bytes;
}

fs::path appDataFolder() {
    std::string base = environmentValue("APPDATA");
    if (base.empty()) base = environmentValue("XDG_CONFIG_HOME");
    if (base.empty()) {
        std::string home = environmentValue("HOME");
        if (home.empty()) return {};
        base = home + "/.config";
    }
    return fs::path(base) / "Morvex";
}

std::string resolveApiKey(const std::string& reference) {
    std::string key;
    if (reference.rfind("env:", 0) == 0) {
        key = environmentValue(reference.c_str() + 4);
    } else if (reference.rfind("keychain:", 0) == 0) {
        std::string rest = reference.substr(9);
        size_t slash = rest.find('/');
        // The first slash separates the parts, so an account may contain slashes but a service may
        // not: "svc/team/bob" means service "svc", account "team/bob". Without a slash the key
        // stays empty.
        if (slash != std::string::npos) key = readKeychain(rest.substr(0, slash), rest.substr(slash + 1));
    } else if (reference.rfind("file:", 0) == 0) {
        fs::path path(reference.substr(5));
        // A bare file name is looked up in the configuration folder; "./name" has a parent path
        // and is used as given.
        if (!path.has_parent_path()) path = appDataFolder() / path;
        key = readKeyFile(path);
    } else {
        key = reference;
    }
    // A line end would end the header line that carries the key.
    while (!key.empty() && (key.back() == '\n' || key.back() == '\r')) key.pop_back();
    return key;
}

std::string maskApiKey(std::string text, const std::string& key) {
    // An empty key is found at every position, so the loop below would insert masks without end.
    if (key.empty()) return text;
    static const std::string mask = "[API key hidden]";
    // The search resumes behind the inserted mask: a key such as "hidden" occurs in the mask
    // itself and would otherwise be replaced again forever.
    for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + mask.size()))
        text.replace(at, key.size(), mask);
    return text;
}
