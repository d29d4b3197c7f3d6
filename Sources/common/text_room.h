#pragma once
// The growth of a text held to a bound: the results of the SQL clients, the HTTP bodies and the regex
// replacements grow by appending, and none may take room past what its bound lets it hold.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

// A text would pass its limit: raised before the memory is taken; the machine reports it as its text-too-long
// error, naming the built-in.
struct TextLimitReached : std::length_error {
    explicit TextLimitReached(size_t limit)
        : std::length_error("the text would exceed " + std::to_string(limit) + " bytes"), limit(limit) {}
    size_t limit;
};

// What one text element of an array costs against the text limit: its bytes and its record, so that many
// small (or empty) elements are held to the limit as one long text is.
constexpr size_t textElementRecordBytes = sizeof(std::string);
constexpr size_t textElementCost(size_t bytes) { return textElementRecordBytes + bytes; }

// What a growing text of that size or more moves at a time into its new buffer.
constexpr size_t textMoveStep = size_t{16} << 20;

// Room for `more` bytes in text, whose capacity may reach `most` (or what the bytes need, when that is more).
// The capacity doubles, as appending would make it, but never past most: the new buffer is a fresh text of
// exactly that room, as reserve would double past it. A text of a step or more moves into it a step at a time,
// and the pages of each step moved are handed back to the system at once: a doubling holds the text and one
// step beside it, not the text twice. The old buffer is not read again. prepare sees the fresh buffer before
// anything is written into it. A failure to allocate leaves the text as it was.
template <class Prepare>
void makeRoomWithin(std::string& text, size_t more, size_t most, Prepare&& prepare) {
    const size_t needed = text.size() + more;
    if (needed <= text.capacity()) return;
    std::string grown;
    grown.reserve(std::min(std::max(needed, text.capacity() * 2), std::max(most, needed)));
    prepare(grown);
    if (text.size() < textMoveStep) {
        grown.append(text);
    } else {
        const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
        const char* const old = text.data();
        for (size_t at = 0; at < text.size(); at += textMoveStep) {
            const size_t length = std::min(textMoveStep, text.size() - at);
            grown.append(old + at, length);
            const uintptr_t begin = (reinterpret_cast<uintptr_t>(old + at) + page - 1) & ~(page - 1);
            const uintptr_t end = reinterpret_cast<uintptr_t>(old + at + length) & ~(page - 1);
            if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
        }
    }
    text.swap(grown);
}

inline void makeRoomWithin(std::string& text, size_t more, size_t most) {
    makeRoomWithin(text, more, most, [](std::string&) {});
}
