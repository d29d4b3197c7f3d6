/*
 * Keeps two kinds of set in open-addressing tables, probed slot by slot under a power-of-two mask.
 * For names, a hash of folder and name leads through find to a slot, whose 32-bit place leads to
 * the bytes in a block; erasing leaves a marker that lookups pass over until grow rebuilds the
 * table. For file identities, the device picks a table and the inode a block of 64 bits, with no
 * removal. Both searches for something absent end at a free slot, so insertion enlarges a table
 * before it can fill up.
 */
#include "morvex/output_names.h"

#include <cstring>
#include <stdexcept>

namespace {

constexpr size_t entryHeader = 2 * sizeof(uint32_t);
// Must stay 65536: a place keeps the start within the block in its low 16 bits and the block's
// number in the high 16, as entryAt splits them.
constexpr size_t blockSize = 1u << 16;
constexpr size_t maxBlocks = 1u << 16;

}  // namespace

uint32_t OutputNameSet::hashOf(uint32_t folder, std::string_view name) {
    uint64_t hash = 0xcbf29ce484222325ull ^ folder;
    for (unsigned char c : name) hash = (hash ^ c) * 0x100000001b3ull;
    // The high half is folded in because find masks off all but the low bits.
    return static_cast<uint32_t>(hash ^ (hash >> 32));
}

const char* OutputNameSet::entryAt(uint32_t offset) const {
    // Takes the offset of a live slot, not a marker: 65542 is place 65541, byte 5 of block 1.
    const uint32_t place = offset - 1;
    return blocks[place >> 16].get() + (place & 0xFFFF);
}

uint32_t OutputNameSet::folderAt(uint32_t offset) const {
    uint32_t folder;
    // Copied rather than read through a pointer, since entries lie end to end and may start at an
    // unaligned address.
    std::memcpy(&folder, entryAt(offset), sizeof folder);
    return folder;
}

std::string_view OutputNameSet::nameAt(uint32_t offset) const {
    const char* entry = entryAt(offset);
    uint32_t length;
    std::memcpy(&length, entry + sizeof(uint32_t), sizeof length);
    // The view points into the block, which stays put when later names are added.
    return {entry + entryHeader, length};
}

size_t OutputNameSet::find(uint32_t folder, std::string_view name, uint32_t hash, bool& found) const {
    found = false;
    // Needs a table that is not empty: contains and erase return early when nothing is live, and
    // insert grows first.
    const size_t mask = slots.size() - 1;
    size_t firstErased = SIZE_MAX;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
        const Slot& slot = slots[i];
        if (slot.offset == emptySlot) return firstErased != SIZE_MAX ? firstErased : i;
        // The name may lie beyond an erased slot, so the search goes on and only remembers the
        // slot for reuse.
        if (slot.offset == erasedSlot) {
            if (firstErased == SIZE_MAX) firstErased = i;
        } else if (slot.hash == hash && folderAt(slot.offset) == folder && nameAt(slot.offset) == name) {
            found = true;
            return i;
        }
    }
}

bool OutputNameSet::contains(uint32_t folder, std::string_view name) const {
    if (live == 0) return false;
    bool found;
    find(folder, name, hashOf(folder, name), found);
    return found;
}

bool OutputNameSet::insert(uint32_t folder, std::string_view name) {
    // Erased slots count as taken, as they lengthen searches too. Of 64 slots 44 may be taken; the
    // next insert calls grow, which has to come before find because it moves the slots.
    if ((taken + 1) * 10 > slots.size() * 7) grow();
    const uint32_t hash = hashOf(folder, name);
    bool found;
    size_t at = find(folder, name, hash, found);
    if (found) return false;
    const size_t entrySize = entryHeader + name.size();
    if (name.size() >= UINT32_MAX) throw std::length_error("output file name too long");
    if (blocks.empty() || blockUsed + entrySize > blockSize) {
        // The last place of the last block would read as an erased slot.
        if (blocks.size() + 1 >= maxBlocks) throw std::length_error("too many output file names");
        // A longer entry gets a block of its own, and blockUsed then exceeds blockSize, so the
        // next name opens a new block.
        blocks.push_back(std::make_unique<char[]>(entrySize > blockSize ? entrySize : blockSize));
        blockUsed = 0;
    }
    // The added 1 keeps the first place apart from emptySlot: block 2, start 20 gives 131093.
    const uint32_t offset = static_cast<uint32_t>(((blocks.size() - 1) << 16) | blockUsed) + 1;
    const uint32_t length = static_cast<uint32_t>(name.size());
    char* entry = blocks.back().get() + blockUsed;
    blockUsed += entrySize;
    std::memcpy(entry, &folder, sizeof folder);
    std::memcpy(entry + sizeof folder, &length, sizeof length);
    std::memcpy(entry + entryHeader, name.data(), name.size());
    // A reused erased slot is already counted in taken.
    if (slots[at].offset == emptySlot) ++taken;
    slots[at] = {offset, hash};
    ++live;
    return true;
}

bool OutputNameSet::erase(uint32_t folder, std::string_view name) {
    if (live == 0) return false;
    bool found;
    size_t at = find(folder, name, hashOf(folder, name), found);
    if (!found) return false;
    // Marking it empty would cut off names that were placed further along the same probe run.
    slots[at].offset = erasedSlot;  // its bytes stay in their block
    --live;
    return true;
}

// Doubles the table when the names fill it; a table full of erased slots is only rebuilt.
void OutputNameSet::grow() {
    // Leaves the table at most half full: 44 live names in 64 slots give 128, while 10 live and 34
    // erased stay at 64.
    size_t size = slots.empty() ? 64 : slots.size();
    while ((live + 1) * 10 > size * 5) size *= 2;
    std::vector<Slot> old;
    old.swap(slots);
    slots.assign(size, Slot{});
    taken = live;
    const size_t mask = size - 1;
    for (const Slot& slot : old) {
        if (slot.offset == emptySlot || slot.offset == erasedSlot) continue;
        // The kept hash places the slot again without reading the name, whose bytes do not move.
        size_t i = slot.hash & mask;
        while (slots[i].offset != emptySlot) i = (i + 1) & mask;
        slots[i] = slot;
    }
}

namespace {

size_t blockSlot(uint64_t key, size_t mask) {
    uint64_t x = key * 0x9E3779B97F4A7C15ull;
    return static_cast<size_t>(x ^ (x >> 29)) & mask;
}

}  // namespace

// The slot of the block with key, or SIZE_MAX when there is none.
size_t FileIdentitySet::findBlock(const Inodes& inodes, uint64_t key) {
    if (inodes.slots.empty()) return SIZE_MAX;
    const size_t mask = inodes.slots.size() - 1;
    for (size_t i = blockSlot(key, mask);; i = (i + 1) & mask) {
        if (inodes.slots[i].key == key) return i;
        if (inodes.slots[i].key == 0) return SIZE_MAX;
    }
}

bool FileIdentitySet::contains(uint64_t device, uint64_t inode) const {
    for (const Inodes& inodes : devices) {
        if (inodes.device != device) continue;
        // Inode 130 lies in the block with key 3, at bit 2; the added 1 keeps key 0 for free
        // slots.
        const size_t at = findBlock(inodes, (inode >> 6) + 1);
        return at != SIZE_MAX && (inodes.slots[at].bits >> (inode & 63) & 1);
    }
    return false;
}

void FileIdentitySet::insert(uint64_t device, uint64_t inode) {
    Inodes* inodes = nullptr;
    for (Inodes& candidate : devices)
        if (candidate.device == device) inodes = &candidate;
    if (!inodes) {
        devices.emplace_back();
        inodes = &devices.back();
        inodes->device = device;
    }
    const uint64_t key = (inode >> 6) + 1, bit = uint64_t{1} << (inode & 63);
    // A block already there takes the bit without using a slot, so the table need not grow.
    if (const size_t at = findBlock(*inodes, key); at != SIZE_MAX) {
        inodes->slots[at].bits |= bit;
        return;
    }
    if ((inodes->live + 1) * 10 > inodes->slots.size() * 7) {
        std::vector<Block> old;
        old.swap(inodes->slots);
        inodes->slots.assign(old.empty() ? 16 : old.size() * 2, Block{});
        const size_t mask = inodes->slots.size() - 1;
        for (const Block& kept : old) {
            if (kept.key == 0) continue;
            size_t i = blockSlot(kept.key, mask);
            while (inodes->slots[i].key != 0) i = (i + 1) & mask;
            inodes->slots[i] = kept;
        }
    }
    // Worked out anew, as the table may just have doubled; the key is known to be absent, so the
    // first free slot is its place.
    const size_t mask = inodes->slots.size() - 1;
    size_t i = blockSlot(key, mask);
    while (inodes->slots[i].key != 0) i = (i + 1) & mask;
    inodes->slots[i] = {key, bit};
    ++inodes->live;
}
