#pragma once
// The language's regular expressions: Boost.Regex with its default Perl syntax and flags, over bytes.
// Positions are byte offsets. A pattern that does not compile, and a match beyond the library's complexity
// limits, throw the library's error.
#include <cstdint>
#include <string>
#include <vector>

// Whether the whole text matches.
bool regexMatch(const std::string& pattern, const std::string& text);
// The byte offset of the first match, -1 when there is none.
int32_t regexSearch(const std::string& pattern, const std::string& text);
// One text per match: the whole match, then each group after the separator. The matches are those
// regexReplace replaces: each search resumes where the last match ended, within the whole text (so "^a" finds
// only the first "a" of "aaa"), and after an empty match the next may start at the same place if it is not empty.
// When the elements would cost more than limit bytes in all (each its bytes and its record, textElementCost of
// common/text_room.h), no array is made: tooLong is set and the result is empty (the elements are counted as
// they are made, so the refusal comes before their memory is taken).
std::vector<std::string> regexExtract(const std::string& pattern, const std::string& text,
                                      const std::string& separator, size_t limit = SIZE_MAX, bool* tooLong = nullptr);
// Every match replaced by the format expanded for it ($&, $0, $1 ..., $$). A result that would pass limit
// bytes is cut off at limit + 1 bytes (so that the caller can refuse it without its being built whole); the
// result grows in steps held to that size.
std::string regexReplace(const std::string& pattern, const std::string& text, const std::string& format,
                         size_t limit = SIZE_MAX);
