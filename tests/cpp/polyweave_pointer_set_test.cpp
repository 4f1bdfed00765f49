// The open-addressed set of addresses against std::unordered_set: the same answers
// to every insert and lookup, through growth, emptying and refilling.
#include <gtest/gtest.h>

#include <random>
#include <unordered_set>
#include <vector>

#include "polyweave/pointer_set.hpp"

namespace polyweave {
namespace {

TEST(PointerSet, AnswersAsAnUnorderedSet) {
    // Addresses a few bytes apart and far apart, as records of one pool and of
    // several give them; the null address is a key like any other.
    std::vector<char> block(3000 * 88);
    std::vector<const void*> keys{nullptr};
    for (size_t i = 0; i < 3000; ++i) keys.push_back(block.data() + i * 88);
    for (size_t i = 1; i <= 200; ++i) keys.push_back(reinterpret_cast<const void*>(uintptr_t(i) << 40));
    std::mt19937_64 rng(7);
    PointerSet set;
    std::unordered_set<const void*> literal;
    EXPECT_FALSE(set.contains(keys[1]));
    for (int round = 0; round < 200000; ++round) {
        const uint64_t pick = rng() % 1000;
        // Sets of every size between clears: some stay small, some grow to thousands.
        const size_t span = round % 7 == 0 ? keys.size() : 40;
        const void* p = keys[rng() % span];
        if (pick == 0) {
            set.clear();
            literal.clear();
        } else if (pick < 500) {
            ASSERT_EQ(set.insert(p), literal.insert(p).second) << "round " << round;
        } else {
            ASSERT_EQ(set.contains(p), literal.count(p) != 0) << "round " << round;
        }
        ASSERT_EQ(set.size(), literal.size());
    }
    for (const void* p : keys) set.insert(p);
    set.clear();
    for (const void* p : keys) ASSERT_FALSE(set.contains(p));
    for (const void* p : keys) ASSERT_TRUE(set.insert(p));
    for (const void* p : keys) ASSERT_FALSE(set.insert(p));
    EXPECT_EQ(set.size(), keys.size());
}

}  // namespace
}  // namespace polyweave
