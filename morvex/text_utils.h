#pragma once
// Small text operations shared by both splitters. Texts are UTF-8 byte strings and are never decoded; white
// space is exactly the six ASCII bytes space, TAB, LF, VT, FF and CR.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

inline bool isSplitterWhitespace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::string collapseWhitespace(const std::string& text);
// Appends collapseWhitespace(text) to out, without a text of its own in between.
void appendCollapsedWhitespace(std::string& out, std::string_view text);
std::string curlyQuote(const std::string& text);
std::string trimWhitespace(const std::string& text);
// The part of text that trimWhitespace keeps, without a copy.
std::string_view trimmedView(std::string_view text);
// ASCII letters lower-cased, every other byte unchanged (never the process locale).
std::string lowerAscii(std::string text);
void ensureTrailingNewline(std::string& text);
std::string safeFileName(const std::string& name);
// A file or folder name as it goes to disk: one that would start with "." gets a leading "_" (no output is
// hidden, or lands in ".git"), and one longer than the file system's 255 bytes is cut on a character boundary
// and told apart by a short hash of the whole name, its extension kept. Every other name is unchanged.
std::string diskFileName(const std::string& name);
constexpr size_t maxFileNameBytes = 255;
// safeFileName of a theme's name, with "." and ".." (a folder that is not below ThemeCatalog) given as "_" and "__".
std::string themeStem(const std::string& name);
std::string indentLinesTab(const std::string& text);
std::string indentLines(const std::string& text, int32_t level);
std::string indentLinesTwoTabs(const std::string& text);
std::string joinStrings(const std::vector<std::string>& items, const std::string& separator);
std::string onOffText(const std::string& label, bool isOn, int32_t optionId, int32_t shownMask);
std::string shortcutText(int32_t keyCode, int32_t modifiers);
std::string predicateName(const std::string& name);
// fileTime: 100-nanosecond ticks since 1601-01-01 UTC; local date "%Y-%m-%d" and time "%H:%M:%S".
void fileTimeToDateTime(int64_t fileTime, std::string& date, std::string& time);
