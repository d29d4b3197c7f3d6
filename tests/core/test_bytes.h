/*
 * Turns bytes into upper-case hex pairs separated by spaces, and such text back into bytes.
 */
#pragma once
// Hex helpers for byte-level expectations: "7F 01 13" <-> bytes.
#include <cstdio>
#include <sstream>
#include <string>

inline std::string hexBytes(const std::string& bytes) {
    std::string out;
    char buffer[4];
    for (unsigned char c : bytes) {
        std::snprintf(buffer, sizeof buffer, "%02X", c);
        if (!out.empty()) out += ' ';
        out += buffer;
    }
    return out;
}

// Pairs may be separated by any whitespace; std::stoi throws std::invalid_argument on a word that
// does not start as hex.
inline std::string bytesFromHex(const std::string& hex) {
    std::string out;
    std::istringstream in(hex);
    std::string pair;
    while (in >> pair) out.push_back(static_cast<char>(std::stoi(pair, nullptr, 16)));
    return out;
}
