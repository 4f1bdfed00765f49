// The realloc-grown list of marked edges against std::vector: the same entries
// in the same order through growth across many blocks, clearing, refilling and
// swapping.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "polyweave/marked_edges.hpp"

namespace polyweave {
namespace {

Edge* address(size_t i) { return reinterpret_cast<Edge*>(uintptr_t(i) * 80 + 16); }

void expect_same(const MarkedEdges& list, const std::vector<Edge*>& literal) {
    ASSERT_EQ(list.size(), literal.size());
    EXPECT_EQ(list.empty(), literal.empty());
    size_t i = 0;
    for (Edge* e : list) ASSERT_EQ(e, literal[i++]);
    for (size_t k = 0; k < literal.size(); k += 997) ASSERT_EQ(list[k], literal[k]);
}

TEST(MarkedEdges, KeepsEntriesAsAVector) {
    MarkedEdges a, b;
    std::vector<Edge*> la, lb;
    expect_same(a, la);
    std::mt19937_64 rng(5);
    // Large enough that the block moves to pages of its own and is remapped.
    for (int round = 0; round < 12; ++round) {
        const size_t n = round % 3 == 0 ? 3000000 : rng() % 5000;
        for (size_t i = 0; i < n; ++i) {
            a.push_back(address(rng()));
            la.push_back(a[a.size() - 1]);
        }
        expect_same(a, la);
        if (round % 2 == 0) {
            a.swap(b);
            la.swap(lb);
        } else {
            a.clear();
            la.clear();
        }
        expect_same(a, la);
        expect_same(b, lb);
    }
}

}  // namespace
}  // namespace polyweave
