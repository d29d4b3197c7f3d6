#pragma once
// A set of output file names below one root, each a folder number and a file name. The names lie end to end
// in blocks of 64 KiB and an open-addressing table of their places finds them, so a name costs its own bytes
// and a few more, not a string node of its own, and the set grows without copying what it holds: the
// registry of a split of tens of thousands of files stays small.
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

class OutputNameSet {
public:
    bool contains(uint32_t folder, std::string_view name) const;
    // False when the name was there already.
    bool insert(uint32_t folder, std::string_view name);
    // True when the name was there.
    bool erase(uint32_t folder, std::string_view name);
    size_t size() const { return live; }
    bool empty() const { return live == 0; }

    // Calls visit(folder, name) for every name in the set, in no particular order.
    template <typename Visit>
    void forEach(Visit visit) const {
        for (const Slot& slot : slots)
            if (slot.offset != emptySlot && slot.offset != erasedSlot) visit(folderAt(slot.offset), nameAt(slot.offset));
    }

private:
    static constexpr uint32_t emptySlot = 0;
    static constexpr uint32_t erasedSlot = UINT32_MAX;
    struct Slot {
        uint32_t offset = emptySlot;  // 1 + the entry's place: its block times 65536 plus its start in the block
        uint32_t hash = 0;
    };

    static uint32_t hashOf(uint32_t folder, std::string_view name);
    uint32_t folderAt(uint32_t offset) const;
    std::string_view nameAt(uint32_t offset) const;
    // The slot holding the name, or the slot where it would go (the first erased one on the way, if any).
    size_t find(uint32_t folder, std::string_view name, uint32_t hash, bool& found) const;
    void grow();

    const char* entryAt(uint32_t offset) const;

    // Per name: its folder (4 bytes), its length (4 bytes), its bytes. A name longer than a block has one of
    // its own.
    std::vector<std::unique_ptr<char[]>> blocks;
    size_t blockUsed = 0;  // bytes taken in the last block
    std::vector<Slot> slots;  // a power of two in size, never more than 70% taken
    size_t live = 0;          // names in the set
    size_t taken = 0;         // slots that are not empty (names and erased ones)
};

// The files of one run by their identity (device and inode), so that two names the file system takes for one
// file (letter case or Unicode forms folded together, a hard link) are seen to be one. Per device, an
// open-addressing table of 64-inode blocks, each a bit mask: file systems hand out the inodes of files made one
// after another close together, so a split's tens of thousands of files cost about a byte each.
class FileIdentitySet {
public:
    bool contains(uint64_t device, uint64_t inode) const;
    void insert(uint64_t device, uint64_t inode);

private:
    struct Block {
        uint64_t key = 0;   // 1 + the inode's number divided by 64; 0 is a free slot
        uint64_t bits = 0;  // bit n: the inode 64 * (key - 1) + n
    };
    struct Inodes {
        uint64_t device = 0;
        std::vector<Block> slots;  // a power of two in size, at most 70% taken
        size_t live = 0;
    };
    static size_t findBlock(const Inodes& inodes, uint64_t key);
    std::vector<Inodes> devices;
};
