#include "morvex/output_names.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>

namespace {

using Entry = std::pair<uint32_t, std::string>;

std::set<Entry> listed(const OutputNameSet& names) {
    std::set<Entry> out;
    names.forEach([&](uint32_t folder, std::string_view name) { out.emplace(folder, std::string(name)); });
    return out;
}

// Against a std::set as the model: many names (the table grows and the names fill many blocks), the same
// name in two folders, names longer than a block, and erased names that come back.
TEST(OutputNameSet, BehavesLikeASetOfFolderAndName) {
    OutputNameSet names;
    std::set<Entry> model;
    EXPECT_TRUE(names.empty());
    EXPECT_FALSE(names.contains(0, ""));
    EXPECT_FALSE(names.erase(0, "x"));
    auto name = [](int i) { return "Script " + std::to_string(i) + ".txt"; };
    for (int i = 0; i < 20000; ++i) {
        const uint32_t folder = static_cast<uint32_t>(i % 3);
        EXPECT_TRUE(names.insert(folder, name(i / 3)) != (model.count({folder, name(i / 3)}) > 0));
        model.emplace(folder, name(i / 3));
    }
    EXPECT_FALSE(names.insert(1, name(7)));
    const std::string longName(70000, 'L'), longer(140001, 'M');
    EXPECT_TRUE(names.insert(4, longName));
    EXPECT_TRUE(names.insert(4, longer));
    EXPECT_TRUE(names.insert(0, ""));
    model.insert({{4, longName}, {4, longer}, {0, ""}});
    EXPECT_TRUE(names.insert(4, "after the long ones"));
    model.emplace(4, "after the long ones");
    EXPECT_EQ(names.size(), model.size());
    EXPECT_TRUE(names.contains(4, longName));
    EXPECT_FALSE(names.contains(4, longName + "x"));
    EXPECT_FALSE(names.contains(3, name(1)));  // the name, but not in that folder

    for (int i = 0; i < 20000; i += 2) {
        const uint32_t folder = static_cast<uint32_t>(i % 3);
        EXPECT_EQ(names.erase(folder, name(i / 3)), model.erase({folder, name(i / 3)}) > 0);
    }
    EXPECT_FALSE(names.contains(0, name(0)));
    EXPECT_TRUE(names.insert(0, name(0)));
    model.emplace(0, name(0));
    // Many erasures and insertions in turn reuse the table rather than filling it with erased slots.
    for (int round = 0; round < 50000; ++round) {
        EXPECT_TRUE(names.insert(9, "churn"));
        EXPECT_TRUE(names.erase(9, "churn"));
    }
    EXPECT_EQ(names.size(), model.size());
    EXPECT_EQ(listed(names), model);
}

// Against a std::set as the model: inodes on two devices (the same numbers on both), inode 0 and the largest,
// repeated inserts and a table that grows many times.
TEST(FileIdentitySet, BehavesLikeASetOfDeviceAndInode) {
    FileIdentitySet identities;
    std::set<std::pair<uint64_t, uint64_t>> model;
    EXPECT_FALSE(identities.contains(1, 0));
    EXPECT_FALSE(identities.contains(1, 7));
    for (uint64_t i = 0; i < 30000; ++i) {
        const uint64_t device = i % 5 == 0 ? 2 : 1, inode = (i * 7919) % 20011;
        identities.insert(device, inode);
        model.emplace(device, inode);
    }
    identities.insert(1, UINT64_MAX);
    model.emplace(1, UINT64_MAX);
    for (uint64_t device : {1u, 2u, 3u}) {
        for (uint64_t inode = 0; inode < 21000; ++inode)
            ASSERT_EQ(identities.contains(device, inode), model.count({device, inode}) > 0) << device << " " << inode;
        for (uint64_t inode : {UINT64_MAX, UINT64_MAX - 1})
            EXPECT_EQ(identities.contains(device, inode), model.count({device, inode}) > 0) << device << " " << inode;
    }
}

}  // namespace
