#pragma once
// The key of the AI service from a reference, so that the key itself need not stand on a command line:
// "env:NAME", "keychain:service/account", "file:path", or else the reference is the key.
// The key is never printed, logged, written to a file or handed to a child process.
#include <filesystem>
#include <string>

// The text with every occurrence of the key replaced by a fixed mask (a service may echo the key back).
std::string maskApiKey(std::string text, const std::string& key);
// The key, trailing CR and LF bytes removed; empty when the reference leads nowhere.
std::string resolveApiKey(const std::string& reference);
// The secret stored for "ZEV:" + service + "/" + account: the Secret Service when a session bus answers, else
// the kernel user keyring; empty when there is none or service or account is not valid UTF-8.
std::string readKeychain(const std::string& service, const std::string& account);
std::string credentialTarget(const std::string& service, const std::string& account);
bool isValidUtf8(const std::string& text);
// A stored secret as the key: a secret stored as UTF-16 text (most of its first units below 256) becomes UTF-8
// without a final 0 unit; any other secret stays byte for byte.
std::string decodeStoredSecret(const std::string& bytes);
// The whole file, or "" when it cannot be read.
std::string readKeyFile(const std::filesystem::path& path);
// "Morvex" in the configuration folder ($APPDATA, else $XDG_CONFIG_HOME, else $HOME/.config); empty when none is set.
std::filesystem::path appDataFolder();
