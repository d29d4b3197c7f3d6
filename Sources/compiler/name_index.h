#pragma once
// The first entry of each name in a list of named records (functions, globals, locals, macros), and how many
// entries bear it, found by hash instead of by a scan of the list. The index follows its list by itself: a
// list only grows between the clears of a compilation, so what was appended since the last lookup is added at
// the next one, and a list that has shrunk or whose last indexed entry is another one (it was emptied and
// filled again) is indexed anew. Where the list is emptied, clear() says so at once.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "compiler/compiler_state.h"

template <class List>
class NameIndex {
public:
    // The position of the first entry of the name, or -1.
    int32_t find(const List& list, std::string_view name)
    {
        if (list.size() <= scanLimit) {
            size_t k = 0;
            while (k < list.size() && list[k].name != name) ++k;
            compilerState.nameComparisons += static_cast<int64_t>(std::min(k + 1, list.size()));
            return k < list.size() ? static_cast<int32_t>(k) : -1;
        }
        const Slot* slot = lookUp(list, name);
        return slot ? static_cast<int32_t>(slot->first - 1) : -1;
    }

    // The number of entries of the name.
    int32_t count(const List& list, std::string_view name)
    {
        if (list.size() <= scanLimit) {
            int32_t same = 0;
            for (size_t k = 0; k < list.size(); ++k) same += list[k].name == name;
            compilerState.nameComparisons += static_cast<int64_t>(list.size());
            return same;
        }
        const Slot* slot = lookUp(list, name);
        return slot ? static_cast<int32_t>(slot->count) : 0;
    }

    // Emptied at every function for its locals: the table is let go rather than wiped, so that a function of
    // many locals does not make every later one pay for its size.
    void clear()
    {
        slots_.clear();
        indexed_ = 0;
    }

private:
    // A short list (most functions' locals) is read faster than a name is hashed.
    static constexpr size_t scanLimit = 8;

    struct Slot {
        uint32_t first = 0;  // position + 1 of the first entry of the name; 0 is an empty slot
        uint32_t count = 0;
    };
    std::vector<Slot> slots_;
    size_t indexed_ = 0;
    std::string lastIndexedName_;

    static size_t hashName(std::string_view name) { return std::hash<std::string_view>{}(name); }

    const Slot* lookUp(const List& list, std::string_view name)
    {
        sync(list);
        if (slots_.empty()) return nullptr;
        const Slot& slot = slots_[probe(list, name)];
        return slot.first == 0 ? nullptr : &slot;
    }

    // The slot of the name, or the empty slot where it would go.
    size_t probe(const List& list, std::string_view name) const
    {
        const size_t mask = slots_.size() - 1;
        int64_t compared = 0;
        size_t slot = hashName(name) & mask;
        for (;; slot = (slot + 1) & mask) {
            const uint32_t entry = slots_[slot].first;
            if (entry == 0) break;
            compared += 1;
            if (list[entry - 1].name == name) break;
        }
        compilerState.nameComparisons += compared;
        return slot;
    }

    void sync(const List& list)
    {
        if (list.size() < indexed_ || (indexed_ > 0 && list[indexed_ - 1].name != lastIndexedName_)) clear();
        if (indexed_ == list.size()) return;
        if (list.size() * 2 > slots_.size()) {
            size_t size = slots_.empty() ? 64 : slots_.size();
            while (list.size() * 2 > size) size *= 2;
            slots_.assign(size, Slot{});
            indexed_ = 0;
        }
        for (; indexed_ < list.size(); ++indexed_) {
            Slot& slot = slots_[probe(list, list[indexed_].name)];
            if (slot.first == 0) slot.first = static_cast<uint32_t>(indexed_ + 1);
            slot.count += 1;
        }
        lastIndexedName_ = list[indexed_ - 1].name;
    }
};
