#include "library/regex_builtins.h"

#include <boost/regex.hpp>
#include <iterator>
#include <locale>
#include <memory>
#include <mutex>
#include <unordered_map>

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

std::vector<std::string> regexExtract(const std::string& pattern, const std::string& text,
                                      const std::string& separator) {
    const CompiledPattern expression = compiledPattern(pattern);
    std::vector<std::string> found;
    // The library's own walk, the one regex_replace makes: anchors and look-behind see the whole text, and
    // after an empty match a non-empty one at the same place is still found.
    for (boost::sregex_iterator next(text.begin(), text.end(), *expression), end; next != end; ++next) {
        const boost::smatch& match = *next;
        std::string element = match.str(0);
        for (size_t group = 1; group < match.size(); ++group) {
            element += separator;
            element += match.str(group);
        }
        found.push_back(std::move(element));
    }
    return found;
}

namespace {

// Appends to a text and stops the replacement once the text has passed its limit.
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
    try {
        boost::regex_replace(LimitedAppender{&out, limit}, text.begin(), text.end(), *expression, format);
    } catch (const StopReplacing&) {
    }
    return out;
}
