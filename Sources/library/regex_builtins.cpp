#include "library/regex_builtins.h"

#include <algorithm>
#include <boost/regex.hpp>
#include <cstdint>
#include <iterator>
#include <locale>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "common/text_room.h"

namespace {

using CompiledPattern = std::shared_ptr<const boost::regex>;

// Scripts call the same few patterns in loops; compiling is the expensive part. The cache is keyed by the
// pattern's bytes (the flags never vary) and emptied when it grows past a handful of entries.
constexpr size_t patternCacheLimit = 64;
std::mutex patternCacheLock;
std::unordered_map<std::string, CompiledPattern>& patternCache() {
    static std::unordered_map<std::string, CompiledPattern> cache;
    return cache;
}

CompiledPattern compiledPattern(const std::string& pattern) {
    {
        std::lock_guard<std::mutex> guard(patternCacheLock);
        auto found = patternCache().find(pattern);
        if (found != patternCache().end()) return found->second;
    }
    auto made = std::make_shared<boost::regex>();
    // Classes such as \w and \s keep their C meaning whatever locale the host sets.
    made->imbue(std::locale::classic());
    made->assign(pattern, boost::regex::perl);
    std::lock_guard<std::mutex> guard(patternCacheLock);
    auto& cache = patternCache();
    if (cache.size() >= patternCacheLimit) cache.clear();
    cache.emplace(pattern, made);
    return made;
}

}  // namespace

bool regexMatch(const std::string& pattern, const std::string& text) {
    const CompiledPattern expression = compiledPattern(pattern);
    return boost::regex_match(text, *expression);
}

int32_t regexSearch(const std::string& pattern, const std::string& text) {
    const CompiledPattern expression = compiledPattern(pattern);
    boost::smatch match;
    if (!boost::regex_search(text, match, *expression)) return -1;
    return static_cast<int32_t>(match.position(size_t{0}));
}

namespace {

// The capacity a text held to limit may take: limit + 1 bytes, so that passing the limit shows.
size_t heldCapacity(size_t limit) { return limit == SIZE_MAX ? SIZE_MAX : limit + 1; }

// Room for more bytes in out, at most what the limit holds it to.
void makeRoom(std::string& out, size_t more, size_t limit) { makeRoomWithin(out, more, heldCapacity(limit)); }

// Appends the bytes to out; false, with out cut one byte past the limit, when they do not fit.
template <class Iterator>
bool appendHeld(std::string& out, Iterator first, Iterator last, size_t limit) {
    const auto count = static_cast<size_t>(last - first);
    if (out.size() > limit || count > limit - out.size()) {
        const size_t fits = out.size() > limit ? 0 : limit - out.size() + 1;
        makeRoom(out, fits, limit);
        out.append(first, first + static_cast<std::ptrdiff_t>(fits));
        return false;
    }
    makeRoom(out, count, limit);
    out.append(first, last);
    return true;
}

}  // namespace

std::vector<std::string> regexExtract(const std::string& pattern, const std::string& text,
                                      const std::string& separator, size_t limit, bool* tooLong) {
    const CompiledPattern expression = compiledPattern(pattern);
    std::vector<std::string> found;
    if (tooLong) *tooLong = false;
    size_t total = 0;  // what the elements made so far cost: their bytes and their records
    // The records never take more than the limit either: the list grows by doubling up to that many.
    const size_t mostElements = limit / textElementRecordBytes;
    const auto refuse = [&] {
        if (tooLong) *tooLong = true;
        return std::vector<std::string>{};
    };
    // The library's own walk, the one regex_replace makes: anchors and look-behind see the whole text, and
    // after an empty match a non-empty one at the same place is still found.
    for (boost::sregex_iterator next(text.begin(), text.end(), *expression), end; next != end; ++next) {
        if (textElementRecordBytes > limit - total) return refuse();
        const boost::smatch& match = *next;
        std::string element;
        const size_t room = limit - total - textElementRecordBytes;
        bool fits = appendHeld(element, match[0].first, match[0].second, room);
        for (size_t group = 1; fits && group < match.size(); ++group)
            fits = appendHeld(element, separator.begin(), separator.end(), room) &&
                   appendHeld(element, match[group].first, match[group].second, room);
        if (!fits) return refuse();
        total += textElementCost(element.size());
        if (found.size() == found.capacity())
            found.reserve(std::min(std::max<size_t>(16, found.capacity() * 2), mostElements));
        found.push_back(std::move(element));
    }
    return found;
}

namespace {

// Appends to a text held to its limit and stops the replacement once the text has passed it.
struct StopReplacing {};
struct LimitedAppender {
    using iterator_category = std::output_iterator_tag;
    using value_type = void;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = void;
    std::string* out;
    size_t limit;
    LimitedAppender& operator=(char c) {
        makeRoom(*out, 1, limit);
        out->push_back(c);
        if (out->size() > limit) throw StopReplacing{};
        return *this;
    }
    LimitedAppender& operator*() { return *this; }
    LimitedAppender& operator++() { return *this; }
    LimitedAppender operator++(int) { return *this; }
};

}  // namespace

std::string regexReplace(const std::string& pattern, const std::string& text, const std::string& format,
                         size_t limit) {
    const CompiledPattern expression = compiledPattern(pattern);
    std::string out;
    // The library's replace-all, with the text between the matches copied in one piece: every match searched
    // from left to right, replaced by the format expanded for it (with the pattern's traits, as the library's
    // regex_replace expands it).
    auto copiedUpTo = text.begin();
    try {
        for (boost::sregex_iterator next(text.begin(), text.end(), *expression), end; next != end; ++next) {
            const boost::smatch& match = *next;
            if (!appendHeld(out, match.prefix().first, match.prefix().second, limit)) return out;
            match.format(LimitedAppender{&out, limit}, format, boost::format_default, *expression);
            copiedUpTo = match[0].second;
        }
    } catch (const StopReplacing&) {
        return out;
    }
    appendHeld(out, copiedUpTo, text.end(), limit);
    return out;
}
